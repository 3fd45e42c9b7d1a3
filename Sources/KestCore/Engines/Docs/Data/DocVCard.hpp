#pragma once
// Contact files (vCard 2.1, 3.0, 4.0) to a contact table and a table back to
// vCard 3.0. The content-line tools serve iCalendar too.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::DocVCard {

using Table = std::vector<std::vector<std::string>>;

struct Prop {
    std::string name;                          // upper case, group prefix removed
    std::map<std::string, std::string> params; // keys upper case
    std::set<std::string> types;               // bare parameters and TYPE parts, upper case
    std::string value;
};

std::vector<std::string> unfold(std::string_view text);
std::optional<std::size_t> colonIndex(std::string_view line);
std::optional<Prop> props(std::string_view line);
std::string unescape(std::string_view text);
std::vector<std::string> splitStructured(std::string_view text);
// One row per complete card under the 16-column header. Never fails.
Table table(std::string_view text);
// The first of `names` found anywhere in the header (compared in lower case,
// the cells trimmed), in the names' order.
std::optional<std::size_t> column(const std::vector<std::string>& header, const std::vector<std::string>& names);
// One content line folded at 75 bytes on character boundaries, ended by CR LF.
std::string fold(std::string_view line);
// Text values escaped; line breaks of any kind become "\n".
std::string escape(std::string_view text);
// A value written without escaping: its line breaks become one space each, so
// a cell cannot start another property or card.
std::string flat(std::string_view text);
// The row's cell at the column, trimmed, or "".
std::string cell(const std::vector<std::string>& row, std::optional<std::size_t> column);
// vCard 3.0 text with CR LF line ends. Throws DocError.
std::string write(const Table& rows);

} // namespace KestCore::DocVCard
