/*
 * Describes what to print, converts it to and from JSON and translates it into the office suite's
 * settings. One field table, jobFields, serves encoding, decoding and hashing, so the three stay
 * in step. printSettings makes an entry for each sheet, lets only overrule the ticks, and rewrites
 * a range with printedRange once rangeIsValid has accepted it. Sheets are found by name, and the
 * first match wins.
 */
#include "KestCore/ToolKit/SheetPrint/SheetPrintJob.hpp"

#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <limits>

namespace KestCore {

namespace {

constexpr auto jobFields() {
    using R = SheetPrintJob;
    using namespace Record;
    // A new member of the job needs an entry here: the defaulted == would compare it anyway, but
    // JSON and hash would silently leave it out.
    return std::tuple{
        optional("source", &R::source).via<FileURLValue<>>(),
        required("sheets", &R::sheets),
        required("onePDFPerSheet", &R::onePDFPerSheet),
        optional("only", &R::only),
    };
}

SheetPrintSettings::Paper paperOf(SheetPaper paper) {
    switch (paper) {
    case SheetPaper::letter: return SheetPrintSettings::Paper::letter;
    case SheetPaper::a3: return SheetPrintSettings::Paper::a3;
    case SheetPaper::legal: return SheetPrintSettings::Paper::legal;
    // A4 leaves the switch for the shared return, which also catches a value outside the enum.
    case SheetPaper::a4: break;
    }
    return SheetPrintSettings::Paper::a4;
}

// The job holds 64-bit numbers that a plain cast could wrap. With a 32-bit int, 3000000000 becomes
// 2147483647; zero and negative values pass unchanged.
int clampedInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

// The office suite's printing reads ranges as two cells of ASCII digits:
// a valid range it would drop is brought into that form.
std::string printedRange(const std::string& range) {
    std::string out;
    for (std::size_t at = 0; at < range.size();) {
        // Steps by whole scalars, as a digit of another script takes several bytes. An
        // Arabic-Indic three after "b" comes out as "b3"; letters, "$" and ":" are copied as they
        // are.
        const auto [scalar, length] = Unicode::scalarAt(range, at);
        if (const int digit = Unicode::decimalDigit(scalar); digit >= 0) out.push_back(char('0' + digit));
        else out.append(range, at, length);
        at += length;
    }
    // The right-hand side is built before out grows, so "$A$1" becomes "$A$1:$A$1".
    if (out.find(':') == std::string::npos) out += ":" + out;
    return out;
}

} // namespace

std::string_view title(SheetPaper paper) {
    switch (paper) {
    case SheetPaper::a4: return "A4";
    case SheetPaper::letter: return "Letter";
    case SheetPaper::a3: return "A3";
    case SheetPaper::legal: return "Legal";
    }
    return "A4";
}

KEST_DEFINE_OPTION_RECORD(SheetMargins)
KEST_DEFINE_OPTION_RECORD(SheetPrintSheet)

bool SheetPrintSheet::rangeIsValid() const {
    if (range.empty()) return true;
    // Compiled once and shared by later calls. The pattern checks form only: "B2:A1" and
    // "ZZZ9999999" pass, while "A1:" and "A:A" do not. A search that fails counts as an invalid
    // range.
    static const std::optional<Regex> pattern =
        Regex::compile(R"(^\$?[A-Za-z]{1,3}\$?\d{1,7}(:\$?[A-Za-z]{1,3}\$?\d{1,7})?$)");
    if (!pattern) return false;
    const auto matches = pattern->findAll(range);
    return matches && !matches->empty();
}

Json SheetPrintJob::toJson() const { return Record::encode(*this, jobFields()); }

SheetPrintJob SheetPrintJob::fromJson(const Json& json, const std::string& path) {
    return Record::decode<SheetPrintJob>(json, path, jobFields());
}

std::size_t SheetPrintJob::hash() const { return Record::hash(*this, jobFields()); }

const SheetPrintSheet* SheetPrintJob::sheet(std::string_view name) const {
    const auto at = std::find_if(sheets.begin(), sheets.end(), [&](const auto& s) { return s.name == name; });
    return at == sheets.end() ? nullptr : &*at;
}

SheetPrintSheet* SheetPrintJob::sheet(std::string_view name) {
    // Casting const away is allowed because this overload runs on a non-const job, so the sheet
    // found is not const either.
    return const_cast<SheetPrintSheet*>(std::as_const(*this).sheet(name));
}

std::vector<SheetPrintSettings> SheetPrintJob::printSettings() const {
    std::vector<SheetPrintSettings> settings;
    settings.reserve(sheets.size() + 1);
    for (const auto& sheet : sheets) {
        auto s = SheetPrintSettings::forSheet(sheet.name);
        // With only set, the ticks do not count: an unticked sheet of that name is printed and
        // ticked ones are not. A name that no sheet has includes nothing.
        s.include = only ? sheet.name == *only : sheet.include;
        // An invalid range goes on as typed, because printedRange expects text the pattern has
        // accepted. An empty one leaves what forSheet set.
        if (!sheet.range.empty()) s.range = sheet.rangeIsValid() ? printedRange(sheet.range) : sheet.range;
        s.paper = paperOf(sheet.paper);
        s.landscape = sheet.landscape;
        // Fit and scale exclude each other: just one side is written, and the other keeps what
        // forSheet set.
        if (sheet.fit) {
            s.fitWidth = clampedInt(sheet.fitWide);
            s.fitHeight = clampedInt(sheet.fitTall);
        } else {
            s.scalePercent = clampedInt(sheet.scale);
        }
        s.marginTop = sheet.margins.top;
        s.marginBottom = sheet.margins.bottom;
        s.marginLeft = sheet.margins.left;
        s.marginRight = sheet.margins.right;
        s.pageOrder = sheet.order == SheetPageOrder::overThenDown ? SheetPrintSettings::PageOrder::leftToRight
                                                                  : SheetPrintSettings::PageOrder::topToBottom;
        settings.push_back(std::move(s));
    }
    // A file whose sheets go by the file's name (a binary workbook, a flat
    // one) has a name no sheet of it carries: the one entry is every sheet's.
    if (settings.size() == 1) {
        // The copy comes second, after the named entry, and repeats its include flag, so a job for
        // "budget" yields one entry for "budget" and one without a sheet name.
        auto every = settings.front();
        every.sheet.reset();
        settings.push_back(std::move(every));
    }
    return settings;
}

} // namespace KestCore
