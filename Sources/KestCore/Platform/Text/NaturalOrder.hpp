#pragma once
#include <string_view>

namespace KestCore::NaturalOrder {

// File-name order as people expect it: locale-aware, digits compared by value
// ("Scan 2" before "Scan 10"). One collator for the process, in the user's locale.
int compare(std::string_view a, std::string_view b);
bool less(std::string_view a, std::string_view b);

} // namespace KestCore::NaturalOrder
