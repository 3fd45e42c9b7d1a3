// test-label: dataengine
#include "KestCore/Engines/Docs/Data/DocPropertyList.hpp"

#include "DataPeers.hpp"
#include "KestCore/Engines/Docs/Core/DocIO.hpp"
#include "KestCore/Engines/Docs/Core/DocRender.hpp"
#include "KestCore/Engines/Docs/Data/DocDataEngine.hpp"
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Turns the property list into a DocValue, so that it can be compared directly with a tree from
// DocJSON::parse.
DocValue value(std::string_view bytes) { return DocValue::from(DocPropertyList::read(bytes)); }

// Gives the error message, or "read" when the bytes were accepted, so a broken list that gets
// through fails the comparison with the expected message.
std::string failure(std::string_view bytes) {
    try {
        DocPropertyList::read(bytes);
    } catch (const DocError& error) {
        return error.message();
    }
    return "read";
}

// What python's plistlib makes of a file, as JSON with dates and data in our forms.
const std::string canonical = std::string(KestTest::plistCanonical) +
                              "print(json.dumps(fix(plistlib.load(open(sys.argv[1], 'rb'))), sort_keys=True, "
                              "ensure_ascii=False))\n";

} // namespace

TEST(DocPropertyList, ReadsWhatPlistlibWritesInBothForms) {
    KEST_REQUIRE_PYTHON(python, "plistlib");
    KestTest::TempFolder temp;
    const fs::path dir = temp.path();
    // The stream is a temporary, closed at the end of the statement, so the script is complete on
    // disk before python starts. The value big is -(2^53 + 1), which a double cannot hold, so a
    // detour through floating point would show. The 20 items and 300 characters are past the 14
    // that a binary marker byte can count, which forces the separate length field.
    std::ofstream(dir / "make.py")
        << "import plistlib, datetime, sys\n"
           "v = {'name': '한글 이름', 'count': 42, 'big': -9007199254740993, 'ratio': 0.5,\n"
           "     'on': True, 'off': False, 'when': datetime.datetime(2024, 2, 29, 12, 30, 5),\n"
           "     'blob': b'\\x00\\xffdata', 'list': [1, 'two', [3.25], {}],\n"
           "     'nested': {'z': 1, 'a': {'deep': ['x'] * 20}}, 'emoji': '😀',\n"
           "     'long': 'x' * 300}\n"
           "plistlib.dump(v, open(sys.argv[1] + '/x.plist', 'wb'), fmt=plistlib.FMT_XML)\n"
           "plistlib.dump(v, open(sys.argv[1] + '/b.plist', 'wb'), fmt=plistlib.FMT_BINARY)\n";
    std::ofstream(dir / "canonical.py") << canonical;
    ASSERT_EQ(KestTest::runShell(python + " " + KestTest::quoted(dir / "make.py") + " " + KestTest::quoted(dir)).status,
              0);
    for (const char* name : {"x.plist", "b.plist"}) {
        // Python loads the same file and prints it as JSON. Both forms are thus held to plistlib's
        // reading and not to each other.
        const auto theirs = KestTest::runShell(python + " " + KestTest::quoted(dir / "canonical.py") + " " +
                                               KestTest::quoted(dir / name));
        ASSERT_EQ(theirs.status, 0) << name;
        EXPECT_EQ(value(KestTest::readText(dir / name)), DocJSON::parse(theirs.out)) << name;
    }
    // An optional second writer: plistutil makes its own binary from the XML, and our readings of
    // the two must agree.
    if (KestTest::findProgram("plistutil")) {
        ASSERT_EQ(KestTest::runShell("plistutil -i " + KestTest::quoted(dir / "x.plist") + " -o " +
                                     KestTest::quoted(dir / "u.plist") + " -f bin")
                      .status,
                  0);
        EXPECT_EQ(value(KestTest::readText(dir / "u.plist")), value(KestTest::readText(dir / "x.plist")));
    }
}

TEST(DocPropertyList, WritesXMLThatPlistlibAndPlistutilLoad) {
    KEST_REQUIRE_PYTHON(python, "plistlib");
    KestTest::TempFolder temp;
    const fs::path dir = temp.path();
    // Holds two things a property list in XML cannot carry: a null and the control character
    // U+0001. It also lists b before a, to show what happens to key order.
    const DocValue source =
        DocJSON::parse(R"({"b": [1, 2.5, true, null, "a<&>\u0001b"], "a": {"한": "글"}, "e": {}, "f": []})");
    const std::string xml = DocPropertyList::write(DocDataEngine::foundation(source));
    // Keys come out sorted, a first although the source began with b, with one tab for each level
    // below the root.
    EXPECT_NE(xml.find("<dict>\n\t<key>a</key>\n\t<dict>\n\t\t<key>한</key>\n\t\t<string>글</string>\n\t</dict>\n"),
              std::string::npos)
        << xml;
    std::ofstream(dir / "ours.plist") << xml;
    std::ofstream(dir / "canonical.py") << canonical;
    const auto theirs = KestTest::runShell(python + " " + KestTest::quoted(dir / "canonical.py") + " " +
                                           KestTest::quoted(dir / "ours.plist"));
    ASSERT_EQ(theirs.status, 0) << xml;
    // The null has become an empty string and U+0001 is gone, while a<&> survives its escaping.
    // The whole numbers, reals and empty containers keep their kinds.
    EXPECT_EQ(DocJSON::parse(theirs.out),
              DocJSON::parse(R"({"a": {"한": "글"}, "b": [1, 2.5, true, "", "a<&>b"], "e": {}, "f": []})"));
    if (KestTest::findProgram("plistutil")) {
        // The converted output is thrown away; the exit status alone tells whether plistutil could
        // load the file.
        EXPECT_EQ(
            KestTest::runShell("plistutil -i " + KestTest::quoted(dir / "ours.plist") + " -f bin -o /dev/null").status,
            0);
    }
}

TEST(DocPropertyList, ReadsTheOldTextForm) {
    // This form has no number type, so n is the string "5". Data in hex becomes base64: the bytes
    // 0F A0 give D6A=. The comma before the closing parenthesis adds no empty item, \U takes four
    // hex digits, and both comment styles are skipped.
    EXPECT_EQ(value("{ name = \"A \\\"q\\\" \\U00e9\"; list = (a, b, ); data = <0fA0>; /* c */ n = 5; // x\n}"),
              DocJSON::parse(R"({"data": "D6A=", "list": ["a", "b"], "n": "5", "name": "A \"q\" é"})"));
    // Pairs without surrounding braces still read as one dictionary.
    EXPECT_EQ(value("\"k\" = \"v\";\n\"k2\" = \"w\";\n"), DocJSON::parse(R"({"k": "v", "k2": "w"})"));
}

TEST(DocPropertyList, RefusesHostileAndBrokenListsQuickly) {
    KEST_REQUIRE_PYTHON(python, "struct");
    KestTest::TempFolder temp;
    const fs::path dir = temp.path();
    // Binary lists made by hand: one array holding itself, forty arrays each
    // holding the next one twice (2^40 nodes when expanded), and a reference
    // past the object table.
    std::ofstream(dir / "make.py")
        << "import struct, sys\n"
           "def bplist(objects, top=0, ref=1):\n"
           "    out = b'bplist00'; offsets = []\n"
           "    for o in objects: offsets.append(len(out)); out += o\n"
           "    at = len(out)\n"
           "    for o in offsets: out += struct.pack('>I', o)\n"
           "    return out + b'\\0' * 6 + bytes([4, ref]) + struct.pack('>QQQ', len(objects), top, at)\n"
           "d = sys.argv[1]\n"
           "open(d + '/self.plist', 'wb').write(bplist([bytes([0xA1, 0])]))\n"
           "open(d + '/exp.plist', 'wb').write(bplist([bytes([0xA2, i + 1, i + 1]) for i in range(40)] + "
           "[b'\\x09']))\n"
           "open(d + '/past.plist', 'wb').write(bplist([bytes([0xA1, 7])]))\n"
           "open(d + '/deep.plist', 'wb').write(bplist([b'\\xa1' + struct.pack('>H', i + 1) for i in range(600)] + "
           "[b'\\x09'], 0, 2))\n";
    // The helper bplist writes the header, the objects, a table of 4-byte offsets and the 32-byte
    // trailer: 6 zero bytes, two size bytes and three 8-byte numbers. The deep list needs 2-byte
    // references, since its 600 nested arrays point to indexes above 255.
    ASSERT_EQ(KestTest::runShell(python + " " + KestTest::quoted(dir / "make.py") + " " + KestTest::quoted(dir)).status,
              0);
    // Binary, XML and text failures share this one message, so a caller learns that the list is
    // unreadable but not why.
    const std::string message = "속성 목록(plist)을 읽지 못했어요.";
    for (const char* name : {"self.plist", "exp.plist", "past.plist", "deep.plist"}) {
        // The time matters as much as the message: a reader that expanded the 2^40 nodes before
        // refusing would run far past the limit.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(failure(KestTest::readText(dir / name)), message) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << name;
    }
    // In order: a header with nothing after it, a key without a value, an integer that is not a
    // number, an assignment with no value, and a document that declares its own entity, which is
    // refused and not expanded.
    for (std::string_view broken :
         {std::string_view("bplist00"),
          std::string_view("<?xml version=\"1.0\"?><plist><dict><key>a</key></dict></plist>"),
          std::string_view("<plist><integer>x</integer></plist>"), std::string_view("{ a = ; }"),
          std::string_view(
              "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>")})
        EXPECT_EQ(failure(broken), message) << broken;
}

TEST(DocPropertyList, ASavedWebPageReadsAsItsMainResource) {
    KEST_REQUIRE_PYTHON(python, "plistlib");
    KestTest::TempFolder temp;
    const fs::path dir = temp.path();
    // The page is stored as UTF-8 bytes, matching the encoding named beside it, so the Korean text
    // depends on the resource data being decoded properly.
    std::ofstream(dir / "make.py")
        << "import plistlib, sys\n"
           "page = '<html><head><title>x</title></head><body><h1>제목</h1><p>본문</p></body></html>'\n"
           "v = {'WebMainResource': {'WebResourceData': page.encode(), 'WebResourceMIMEType': "
           "'text/html', 'WebResourceTextEncodingName': 'UTF-8', 'WebResourceURL': "
           "'https://example.org/'}}\n"
           "plistlib.dump(v, open(sys.argv[1] + '/saved.webarchive', 'wb'), "
           "fmt=plistlib.FMT_BINARY)\n";
    ASSERT_EQ(KestTest::runShell(python + " " + KestTest::quoted(dir / "make.py") + " " + KestTest::quoted(dir)).status,
              0);
    const DocDocument document = DocIO::read(dir / "saved.webarchive");
    // The title comes from the file name, not from the page's own title element, which says x.
    EXPECT_EQ(document.title, "saved");
    // Rendering to plain text checks that the heading and the paragraph got through from the
    // embedded page, without tying the test to the document's structure.
    const std::string text = DocRender::text(document);
    EXPECT_NE(text.find("제목"), std::string::npos) << text;
    EXPECT_NE(text.find("본문"), std::string::npos) << text;
}
