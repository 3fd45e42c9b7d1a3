/*
 * Turns contact cards into rows and rows into cards. Reading goes through table, which unfolds the
 * text into logical lines, splits each with props and collects the values by column until the card
 * ends. Writing goes the other way: column finds the known headers, cell reads the trimmed values,
 * and escape or flat prepares them before fold ends each content line. A cell with several values
 * holds them joined by " / ", which write splits again for phones and emails.
 */
#include "KestCore/Engines/Docs/Data/DocVCard.hpp"

#include "KestCore/Engines/Docs/Books/DocMIME.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <array>

namespace KestCore::DocVCard {

namespace {

std::string_view trimQuotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return text;
}

// The glue goes only between parts that hold text, so {"", "a", "", "b"} with a space gives "a b".
std::string joinNonEmpty(const std::vector<std::string>& parts, std::string_view glue) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += glue;
        out += part;
    }
    return out;
}

constexpr std::array<const char*, 16> headerNames{
    "Name",       "Family Name", "Given Name", "Organization", "Title",   "Mobile",   "Phone", "Work Phone",
    "Home Phone", "Fax",         "Email",      "Work Email",   "Address", "Birthday", "URL",   "Note",
};
// The values index both headerNames and the array of 16 lists in table, so the order here and the
// order of the names must change together.
enum Col {
    name,
    family,
    given,
    org,
    title,
    mobile,
    phone,
    workPhone,
    homePhone,
    fax,
    email,
    workEmail,
    address,
    birthday,
    url,
    note
};

} // namespace

// Yields logical lines in two passes: CR LF is first reduced to LF, then continuation lines are
// glued to the line before. Empty text gives one empty line, and a final line break gives an empty
// last line.
std::vector<std::string> unfold(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        joined += text[i];
    }
    std::vector<std::string> lines;
    std::string_view rest = joined;
    for (;;) {
        const auto end = rest.find('\n');
        const std::string_view piece = rest.substr(0, end);
        if (!lines.empty() && !piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) {
            // Only the first space or tab marks the continuation; further blanks belong to the
            // value.
            lines.back() += piece.substr(1);
        } else if (!lines.empty() && !lines.back().empty() && lines.back().back() == '=' &&
                   asciiUpper(lines.back()).find("QUOTED-PRINTABLE") != std::string::npos) {
            // A trailing "=" in quoted-printable text is a soft line break, so it goes and the
            // next line follows directly. The check for the encoding name keeps other values that
            // end in "=", such as Base64, from swallowing the next line.
            lines.back().pop_back();
            lines.back() += piece;
        } else {
            lines.emplace_back(piece);
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

// Finds the colon between the head and the value, passing over colons in quotes: in
// TEL;TYPE="a:b":1 the result is 14, not 11.
std::optional<std::size_t> colonIndex(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) return i;
    }
    return std::nullopt;
}

// Splits one unfolded line into name, parameters and value; a line without a colon or with an
// empty head gives nullopt. For "item1.TEL;TYPE=work,cell:5" the name is TEL, the types are WORK
// and CELL, and the value is 5.
std::optional<Prop> props(std::string_view line) {
    const auto colon = colonIndex(line);
    if (!colon) return std::nullopt;
    const std::vector<std::string_view> head = nonEmptyPieces(line.substr(0, *colon), ';');
    if (head.empty()) return std::nullopt;
    Prop prop;
    prop.name = asciiUpper(head.front());
    if (const auto dot = prop.name.find('.'); dot != std::string::npos) prop.name.erase(0, dot + 1);
    for (std::size_t i = 1; i < head.size(); ++i) {
        const auto eq = head[i].find('=');
        if (eq == std::string_view::npos) {
            // The short form "TEL;CELL:" names a type without "TYPE=". A bare QUOTED-PRINTABLE
            // lands here too, which is why the encoding test below also looks in types.
            prop.types.insert(asciiUpper(head[i]));
            continue;
        }
        const std::string key = asciiUpper(head[i].substr(0, eq));
        const std::string_view value = trimQuotes(head[i].substr(eq + 1));
        // When a key is repeated, the last value stays in params, while types gathers the parts of
        // every TYPE parameter.
        prop.params[key] = std::string(value);
        if (key == "TYPE")
            for (std::string_view part : nonEmptyPieces(value, ',')) prop.types.insert(asciiUpper(part));
    }
    prop.value = std::string(line.substr(*colon + 1));
    const auto encoding = prop.params.find("ENCODING");
    if ((encoding != prop.params.end() && asciiUpper(encoding->second) == "QUOTED-PRINTABLE") ||
        prop.types.count("QUOTED-PRINTABLE")) {
        // Decoding waits until the line has been split, so a colon or semicolon produced by it
        // cannot be mistaken for a separator. Without a CHARSET the bytes are read as UTF-8.
        const auto charset = prop.params.find("CHARSET");
        prop.value = DocMIME::decodeText(DocMIME::quotedPrintable(prop.value, false),
                                         charset != prop.params.end() ? std::string_view(charset->second)
                                                                      : std::string_view("utf-8"));
    }
    return prop;
}

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A lone backslash at the end has nothing to escape and is dropped.
        if (++i == text.size()) break;
        out += (text[i] == 'n' || text[i] == 'N') ? '\n' : text[i];
    }
    return out;
}

// Splits and unescapes in one pass, because after unescaping an escaped semicolon would look like
// a separator: "a\;b;c" gives "a;b" and "c". The result has at least one part, so callers may read
// parts[0] even for empty text.
std::vector<std::string> splitStructured(std::string_view text) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (++i == text.size()) break;
            parts.back() += text[i] == 'n' ? '\n' : text[i];
        } else if (text[i] == ';') {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

Table table(std::string_view text) {
    Table rows{std::vector<std::string>(headerNames.begin(), headerNames.end())};
    // Set only between BEGIN and END. Lines outside a card are skipped, a card that never ends
    // gives no row, and a second BEGIN discards what the open card had gathered.
    std::optional<std::array<std::vector<std::string>, 16>> card;
    // Must be called only while card is set, since it dereferences it. Blank values are dropped
    // here, so they leave no stray " / " in the row.
    auto add = [&](Col col, std::string_view value) {
        value = trimmedSpacesAndTabs(value);
        if (!value.empty()) (*card)[col].emplace_back(value);
    };
    for (const std::string& raw : unfold(text)) {
        const std::string_view line = trimmedSpacesAndTabs(raw);
        const std::string key = asciiUpper(line);
        if (key == "BEGIN:VCARD") {
            card.emplace();
            continue;
        }
        if (!card) continue;
        if (key == "END:VCARD") {
            std::vector<std::string> row;
            for (const auto& values : *card) row.push_back(joinNonEmpty(values, " / "));
            rows.push_back(std::move(row));
            card.reset();
            continue;
        }
        const auto prop = props(line);
        if (!prop) continue;
        const std::string& n = prop->name;
        const auto& types = prop->types;
        if (n == "FN") add(name, unescape(prop->value));
        else if (n == "N") {
            const auto parts = splitStructured(prop->value);
            // The family name comes first in N, then the given name: "N:Doe;Jane;;;" fills the two
            // columns with Doe and Jane. Further components are not kept.
            add(family, parts[0]);
            if (parts.size() > 1) add(given, parts[1]);
        } else if (n == "ORG") add(org, joinNonEmpty(splitStructured(prop->value), " "));
        else if (n == "TITLE") add(title, unescape(prop->value));
        else if (n == "TEL") {
            std::string value = prop->value;
            // Values may be written as telephone URIs; the scheme is cut out so that only the
            // number reaches the cell.
            for (std::size_t at; (at = value.find("tel:")) != std::string::npos;) value.erase(at, 4);
            // The order decides when a number has several types: a TEL with WORK and FAX goes to
            // Fax, and one with WORK and CELL goes to Mobile.
            const Col col = types.count("FAX")    ? fax
                            : types.count("CELL") ? mobile
                            : types.count("WORK") ? workPhone
                            : types.count("HOME") ? homePhone
                                                  : phone;
            add(col, value);
        } else if (n == "EMAIL") add(types.count("WORK") ? workEmail : email, prop->value);
        else if (n == "ADR") add(address, joinNonEmpty(splitStructured(prop->value), " "));
        else if (n == "BDAY") add(birthday, prop->value);
        else if (n == "URL") add(url, unescape(prop->value));
        else if (n == "NOTE") add(note, unescape(prop->value));
    }
    return rows;
}

// The outer loop runs over the wanted names, so their order outranks the column order: for Name,
// then Full Name, the header "Full Name", "Name" gives 1. Among equal cells the leftmost wins.
std::optional<std::size_t> column(const std::vector<std::string>& header, const std::vector<std::string>& names) {
    std::vector<std::string> cells;
    for (const std::string& cell : header) cells.push_back(Unicode::lowercase(trimmedSpacesAndTabs(cell)));
    for (const std::string& wanted : names) {
        const std::string lower = Unicode::lowercase(wanted);
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i] == lower) return i;
    }
    return std::nullopt;
}

std::string fold(std::string_view line) {
    std::string out;
    std::size_t count = 0;
    auto put = [&](std::string_view character) {
        // The limit covers the bytes of the line without its CR LF. An ASCII line of 80 bytes
        // gives 75, then a space and the other 5.
        if (count + character.size() > 75) {
            out += "\r\n ";
            // The space that opens the continuation line already takes one of its 75 bytes.
            count = 1;
        }
        out += character;
        count += character.size();
    };
    const bool ascii =
        std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        for (std::size_t i = 0; i < line.size(); ++i) put(line.substr(i, 1));
    } else {
        for (std::string_view character : Graphemes::split(line)) put(character);
    }
    out += "\r\n";
    return out;
}

std::string escape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case '\\': out += "\\\\"; break;
        case '\r':
            // CR LF is consumed as a pair, so it yields one escaped break instead of two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\n";
            break;
        case '\n': out += "\\n"; break;
        case ',': out += "\\,"; break;
        case ';': out += "\\;"; break;
        default: out += text[i];
        }
    }
    return out;
}

std::string flat(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// An unknown column and a row that is too short both read as empty, so write can ask for any cell
// without checking first.
std::string cell(const std::vector<std::string>& row, std::optional<std::size_t> column) {
    if (!column || *column >= row.size()) return {};
    return std::string(trimmedSpacesAndTabs(row[*column]));
}

// Finds all columns once from the header, then writes one card per usable row. It throws for an
// empty table, for a header without any name, phone or email column, and when no row gives a card.
std::string write(const Table& rows) {
    if (rows.empty()) throw DocError("빈 CSV예요.");
    const std::vector<std::string>& header = rows.front();
    auto find = [&](std::vector<std::string> names) { return column(header, names); };
    const auto cName = find({"Name", "Full Name", "Display Name", "이름", "성명"});
    const auto cFamily = find({"Family Name", "Last Name", "성"});
    const auto cGiven = find({"Given Name", "First Name"});
    const auto cOrg = find({"Organization", "Company", "회사", "소속"});
    const auto cTitle = find({"Title", "Job Title", "직함", "직위"});
    struct Typed {
        std::optional<std::size_t> column;
        const char* type;
    };
    // The order matters twice: TEL lines are written in it, and the first filled phone in it
    // stands in for a missing name.
    const std::array<Typed, 5> phones{{
        {find({"Mobile", "Mobile Phone", "휴대폰", "휴대전화", "핸드폰"}), "CELL"},
        {find({"Phone", "Telephone", "전화", "전화번호"}), "VOICE"},
        {find({"Work Phone", "Business Phone", "회사 전화"}), "WORK"},
        {find({"Home Phone", "집 전화"}), "HOME"},
        {find({"Fax", "팩스"}), "FAX"},
    }};
    const std::array<Typed, 2> emails{{
        {find({"Email", "E-mail", "Email Address", "이메일", "메일"}), "INTERNET"},
        {find({"Work Email", "회사 이메일"}), "WORK"},
    }};
    const auto cAddress = find({"Address", "주소"});
    const auto cBirthday = find({"Birthday", "생일"});
    const auto cURL = find({"URL", "Website", "홈페이지"});
    const auto cNote = find({"Note", "Notes", "메모"});

    // An organization, address or note column alone is not enough to treat the table as contacts.
    bool anyContactColumn = cName || cFamily || cGiven;
    for (const Typed& t : phones) anyContactColumn = anyContactColumn || t.column;
    for (const Typed& t : emails) anyContactColumn = anyContactColumn || t.column;
    if (!anyContactColumn) throw DocError("연락처 열(이름·전화·이메일)을 찾지 못했어요.");

    std::string out;
    bool any = false;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        std::string display = cell(row, cName);
        const std::string familyCell = cell(row, cFamily), givenCell = cell(row, cGiven);
        // The given name goes first in the display name, although N below puts the family name
        // first.
        if (display.empty()) display = joinNonEmpty({givenCell, familyCell}, " ");
        if (display.empty()) {
            std::string firstPhone;
            bool anyFilled = false;
            for (const Typed& t : phones) {
                const std::string value = cell(row, t.column);
                if (!value.empty() && firstPhone.empty()) firstPhone = value;
                anyFilled = anyFilled || !value.empty();
            }
            for (const Typed& t : emails) anyFilled = anyFilled || !cell(row, t.column).empty();
            // A row with no name is still used if it has a phone or an email; otherwise it is
            // skipped, even when other cells such as the note are filled.
            if (!anyFilled) continue;
            display = firstPhone;
        }
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        out += fold("FN:" + escape(display));
        // Each cell is escaped before the separators are added, so a semicolon typed in a name
        // does not shift the five components.
        out += fold("N:" + escape(familyCell) + ";" + escape(givenCell) + ";;;");
        if (auto v = cell(row, cOrg); !v.empty()) out += fold("ORG:" + escape(v));
        if (auto v = cell(row, cTitle); !v.empty()) out += fold("TITLE:" + escape(v));
        auto typed = [&](const char* property, const Typed& t) {
            const std::string value = cell(row, t.column);
            std::size_t start = 0;
            while (start <= value.size()) {
                auto end = value.find(" / ", start);
                if (end == std::string::npos) end = value.size();
                const std::string piece = value.substr(start, end - start);
                if (!piece.empty()) out += fold(std::string(property) + ";TYPE=" + t.type + ":" + flat(piece));
                // Steps over the three bytes of " / ". For "010 / 020" start runs 0, 6, 12, which
                // writes two lines and then passes the end; an empty cell writes none.
                start = end + 3;
            }
        };
        for (const Typed& t : phones) typed("TEL", t);
        for (const Typed& t : emails) typed("EMAIL", t);
        // The whole address goes into the third of seven components. As table joins the filled
        // components only, it reads back as the same single text.
        if (auto v = cell(row, cAddress); !v.empty()) out += fold("ADR:;;" + escape(v) + ";;;;");
        if (auto v = cell(row, cBirthday); !v.empty()) out += fold("BDAY:" + flat(v));
        if (auto v = cell(row, cURL); !v.empty()) out += fold("URL:" + flat(v));
        if (auto v = cell(row, cNote); !v.empty()) out += fold("NOTE:" + escape(v));
        out += "END:VCARD\r\n";
        any = true;
    }
    if (!any) throw DocError("변환할 연락처가 없어요.");
    return out;
}

} // namespace KestCore::DocVCard
