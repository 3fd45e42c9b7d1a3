#pragma once
#include <string_view>

// The fixed names every Office Open XML package we write carries.
namespace KestCore::OOXMLNames {

inline constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr std::string_view contentTypesNS = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view packageRelNS = "http://schemas.openxmlformats.org/package/2006/relationships";
// Also the stem of the relationship types ("…/officeDocument", "…/worksheet").
inline constexpr std::string_view relNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view spreadsheetNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view drawingNS = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view presentationNS = "http://schemas.openxmlformats.org/presentationml/2006/main";

} // namespace KestCore::OOXMLNames
