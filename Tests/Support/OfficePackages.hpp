#pragma once
// Office packages for the package-engine tests, made at test time by the
// office suite and then, for the macro-enabled kinds, given a VBA project by
// Python's zipfile.
#include "Support/TestSupport.hpp"

#include <filesystem>
#include <string>

namespace KestTest {

// The office suite run headless with a profile of its own in `folder`, so
// that runs of parallel tests never meet in one profile.
inline std::string officeCommand(const TempFolder& folder) {
    return "soffice -env:UserInstallation=file://" + (folder.path() / "office-profile").string() + " --headless";
}

// A Word document with a heading, a list and a table, saved by the office suite.
inline std::filesystem::path officeDocx(const TempFolder& folder, const std::string& stem) {
    folder.write(stem + ".html", "<html><head><meta charset=\"utf-8\"></head><body><h1>매크로 문서</h1>"
                                 "<p>본문 <b>굵게</b>.</p><ul><li>하나</li><li>둘</li></ul>"
                                 "<table><tr><td>a</td><td>b</td></tr></table></body></html>");
    runShell("cd " + quoted(folder.path()) + " && " + officeCommand(folder) + " --convert-to 'docx:MS Word 2007 XML' " +
             KestTest::quoted(std::filesystem::path(stem + ".html")) + " >/dev/null 2>&1");
    return folder / (stem + ".docx");
}

// The document as a macro-enabled package: the macro main type, a VBA
// project with its data part, two signature parts and a relationship part of
// its own, each with an Override, the bin Default and the document's
// relationship to the project.
inline std::filesystem::path withMacros(const TempFolder& folder, const std::filesystem::path& docx,
                                        const std::string& name) {
    const std::string script = R"PY(
import sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
zin = zipfile.ZipFile(src)
zout = zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED)
for item in zin.infolist():
    data = zin.read(item.filename)
    if item.filename == '[Content_Types].xml':
        text = data.decode('utf-8')
        text = text.replace('wordprocessingml.document.main+xml', 'PLACEHOLDER')
        text = text.replace('application/vnd.openxmlformats-officedocument.PLACEHOLDER',
                            'application/vnd.ms-word.document.macroEnabled.main+xml')
        extra = ('<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/>'
                 '<Override PartName="/word/vbaData.xml" ContentType="application/vnd.ms-word.vbaData+xml"/>'
                 '<Override PartName="/word/vbaProjectSignature.bin" '
                 'ContentType="application/vnd.ms-office.vbaProjectSignature"/>'
                 '<Override PartName="/word/vbaProjectSignatureAgile.bin" '
                 'ContentType="application/vnd.ms-office.vbaProjectSignatureAgile"/>'
                 '<Override PartName="/word/_rels/vbaProject.bin.rels" '
                 'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>')
        data = text.replace('</Types>', extra + '</Types>').encode('utf-8')
    elif item.filename == 'word/_rels/document.xml.rels':
        text = data.decode('utf-8')
        rel = ('<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" '
               'Target="vbaProject.bin"/>')
        data = text.replace('</Relationships>', rel + '</Relationships>').encode('utf-8')
    zout.writestr(item, data)
zout.writestr('word/vbaProject.bin', b'\xd0\xcf\x11\xe0' + bytes(range(256)) * 8)
zout.writestr('word/VbaData.xml', '<?xml version="1.0"?><wne:vbaSuppData xmlns:wne="http://schemas.microsoft.com/office/word/2006/wordml"/>')
zout.writestr('word/vbaProjectSignature.bin', bytes(range(200)))
zout.writestr('word/vbaProjectSignatureAgile.bin', bytes(range(100)))
zout.writestr('word/_rels/vbaProject.bin.rels',
    '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.microsoft.com/office/2006/relationships/wordVbaData" Target="VbaData.xml"/>'
    '<Relationship Id="rId2" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProjectSignature" '
    'Target="vbaProjectSignature.bin"/></Relationships>')
zout.close()
)PY";
    const std::filesystem::path py = folder.write("macros.py", script);
    const std::filesystem::path out = folder / name;
    runShell("/usr/bin/python3 " + quoted(py) + " " + quoted(docx) + " " + quoted(out));
    return out;
}

// A two-slide presentation as the presentation program saves it from a
// hand-written flat ODP: a title and two bullet levels with speaker notes,
// then a title and a table. `ext` is "pptx" or "odp".
inline std::filesystem::path officeDeck(const TempFolder& folder, const std::string& stem, const std::string& ext) {
    const std::string page = R"(presentation:style-name="pr1" presentation:placeholder="false" svg:x="2cm")";
    folder.write(
        stem + ".fodp",
        R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles><style:style style:name="pr1" style:family="presentation"/></office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default"/></office:master-styles>
 <office:body><office:presentation>
  <draw:page draw:name="p1" draw:master-page-name="Default">
   <draw:frame presentation:class="title" )" +
            page +
            R"( svg:y="1cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>소개</text:p></draw:text-box></draw:frame>
   <draw:frame presentation:class="outline" )" +
            page + R"( svg:y="5cm" svg:width="20cm" svg:height="10cm"><draw:text-box>
    <text:list><text:list-item><text:p>첫째 항목</text:p>
      <text:list><text:list-item><text:p>안쪽 항목</text:p></text:list-item></text:list>
    </text:list-item><text:list-item><text:p>둘째 항목</text:p></text:list-item></text:list>
   </draw:text-box></draw:frame>
   <presentation:notes><draw:frame presentation:class="notes" )" +
            page +
            R"( svg:y="14cm" svg:width="17cm" svg:height="10cm"><draw:text-box><text:p>발표 메모</text:p></draw:text-box></draw:frame></presentation:notes>
  </draw:page>
  <draw:page draw:name="p2" draw:master-page-name="Default">
   <draw:frame presentation:class="title" )" +
            page +
            R"( svg:y="1cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>숫자 표</text:p></draw:text-box></draw:frame>
   <draw:frame svg:x="2cm" svg:y="5cm" svg:width="16cm" svg:height="4cm"><table:table>
     <table:table-column table:number-columns-repeated="2"/>
     <table:table-row><table:table-cell><text:p>이름</text:p></table:table-cell><table:table-cell><text:p>값</text:p></table:table-cell></table:table-row>
     <table:table-row><table:table-cell><text:p>가</text:p></table:table-cell><table:table-cell><text:p>1</text:p></table:table-cell></table:table-row>
   </table:table></draw:frame>
  </draw:page>
 </office:presentation></office:body></office:document>
)");
    runShell("cd " + quoted(folder.path()) + " && " + officeCommand(folder) + " --convert-to " + ext + " " +
             KestTest::quoted(std::filesystem::path(stem + ".fodp")) + " >/dev/null 2>&1");
    return folder / (stem + "." + ext);
}

} // namespace KestTest
