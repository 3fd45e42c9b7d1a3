/*
 * Builds small spreadsheet packages from XML strings, so a test writes only the cells it is about.
 * Both workbook and spreadsheet wrap the caller's XML in a bare document and pass the named
 * members to package, which writes them into the caller's temp folder and returns the path. The
 * XML goes in unescaped, so callers must pass well-formed fragments that use the namespaces
 * declared here.
 */
#pragma once
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Formats/Sheets/DocSheet.hpp"
#include "Support/TestSupport.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace KestTest {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A package of the given members, written by the document ZIP writer.
inline std::filesystem::path package(const TempFolder& temp, const std::string& name, const Entries& entries) {
    const std::filesystem::path file = temp / name;
    KestCore::DocZipWriter zip(file);
    for (const auto& [member, bytes] : entries) zip.add(member, bytes, true);
    // A ZIP's directory follows its members, so the archive has to be closed before a reader gets
    // the path.
    zip.close();
    return file;
}

inline const std::string spreadsheetNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A one-sheet workbook whose sheet data is `rows` (XML), with optional shared
// strings (the si elements) and styles part.
inline std::filesystem::path workbook(const TempFolder& temp, const std::string& name, const std::string& rows,
                                      const std::string& shared = "", const std::string& styles = "",
                                      const std::string& workbookPr = "") {
    // The sheet is reached through a chain that must agree: r:id "rId1" in the workbook, the
    // relationship of that Id, and its Target, which starts with a slash and so counts from the
    // package root.
    Entries entries{
        {"xl/workbook.xml", "<workbook xmlns=\"" + spreadsheetNS +
                                "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
                                workbookPr +
                                "<sheets><sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"/xl/worksheets/data.xml\"/></Relationships>"},
        {"xl/worksheets/data.xml",
         "<worksheet xmlns=\"" + spreadsheetNS + "\"><sheetData>" + rows + "</sheetData></worksheet>"},
    };
    // An empty argument leaves the part out altogether instead of writing an empty one; no
    // relationship is added either way.
    if (!shared.empty())
        entries.push_back({"xl/sharedStrings.xml", "<sst xmlns=\"" + spreadsheetNS + "\">" + shared + "</sst>"});
    if (!styles.empty())
        entries.push_back({"xl/styles.xml", "<styleSheet xmlns=\"" + spreadsheetNS + "\">" + styles + "</styleSheet>"});
    return package(temp, name, entries);
}

// The leading space lets this follow an element name directly.
inline const std::string odsNamespaces = " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                                         " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
                                         " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";

// An ODS package whose spreadsheet body is `tables` (XML).
inline std::filesystem::path spreadsheet(const TempFolder& temp, const std::string& name, const std::string& tables) {
    // OpenDocument wants mimetype as the first member, and package keeps the order given.
    return package(temp, name,
                   {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                    {"content.xml", "<office:document-content" + odsNamespaces + "><office:body><office:spreadsheet>" +
                                        tables + "</office:spreadsheet></office:body></office:document-content>"}});
}

inline std::vector<std::vector<std::string>> texts(const KestCore::DocSheet& sheet) { return sheet.strings(); }

} // namespace KestTest
