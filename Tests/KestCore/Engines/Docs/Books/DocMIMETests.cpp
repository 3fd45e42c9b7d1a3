// test-label: doccore
#include "KestCore/Engines/Docs/Books/DocMIME.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "Support/TestSupport.hpp"

#include <map>
#include <string>
#include <vector>

using namespace KestCore;

// Checks the text decoders that the mail code is built on: transfer encodings, encoded words in
// headers, header parameters and percent escapes. The tests run tables of input and expected
// output, many of them malformed, because these decoders return what they can read, or the input
// as written, instead of failing. The last test runs a Python script that writes real headers and
// feeds its output through the word and parameter decoders, so both are also held against an
// independent writer.
TEST(DocMIMETransfer, UndoesBase64AndQuotedPrintable) {
    struct Case {
        std::string bytes;
        std::optional<std::string> encoding;
        std::string result;
    };
    std::string allBytes, wrapped;
    for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
    const std::string encoded = Base64::encode(allBytes);
    // 256 bytes encode to 344 characters, which makes four lines of 76 and one of 40, so the
    // decoder has to cope with line breaks in the middle of the data.
    for (std::size_t at = 0; at < encoded.size(); at += 76) wrapped += encoded.substr(at, 76) + "\r\n";
    // The encoded text ends in two equals signs and a CRLF. rfind gives the second sign, so one
    // less cuts off both signs and the line break. In quoted-printable, an equals sign right
    // before a line break joins the lines; with a space between them, or with an incomplete escape
    // such as =4, the text stays as written. The encoding's name is trimmed and matched in any
    // case, and an unknown name leaves the bytes alone.
    const std::vector<Case> cases = {
        {wrapped, "base64", allBytes},
        {wrapped.substr(0, wrapped.rfind('=') - 1), "base64", allBytes}, // padding cut off
        {"aGVs\r\nbG8gd29ybGQ\r\n", "base64", "hello world"},
        {"aGVsbG8gd29ybGQ=\r\n", " Base64\t", "hello world"},
        {"aGVsbG8gd29ybGQ", "base64", "hello world"},          // padding missing
        {"aGVs bG8\u00A0gd29y\nbGQ", "base64", "hello world"}, // Unicode white space, padding missing
        {"aGVs*bG8=", "base64", "hello"},                      // outside the alphabet: skipped
        {"aGVsbG8*", "base64", ""},                            // and still unreadable once padded: nothing
        {"aGk=\xFF\xFE", "base64", "hi"},                      // ill-formed bytes are skipped
        {"a=3Db=\r\nc=\nd", "quoted-printable", "a=bcd"},
        {"under_score", "QUOTED-PRINTABLE", "under_score"},
        {"=41=4", "quoted-printable", "A=4"},
        {"x = \r\ny=zz=", "quoted-printable", "x = \r\ny=zz="},
        {"=\r", "quoted-printable", "=\r"},
        {"aGk=", "7bit", "aGk="},
        {"=41", std::nullopt, "=41"},
        {"=41", "x-uuencode", "=41"},
    };
    for (const auto& c : cases) EXPECT_EQ(DocMIME::decodeTransfer(c.bytes, c.encoding), c.result) << c.bytes;
    // With the flag set, as in header words, an underscore means a space and a real underscore has
    // to come as =5F. Body text, as in the under_score case, keeps its underscores.
    EXPECT_EQ(DocMIME::quotedPrintable("a_b=5F", true), "a b_");
}

TEST(DocMIMEWords, DecodesEncodedWords) {
    struct Case {
        std::string value, text;
    };
    // White space between two encoded words is dropped, but white space next to ordinary text is
    // kept, which is why "lead" keeps both its spaces. If the charset is missing, unknown or does
    // not fit the bytes, a fallback applies: C7 D1 is not valid UTF-8 and is read as Korean. A
    // word with an encoding other than B or Q stays as written.
    const std::vector<Case> cases = {
        {"=?utf-8?B?7ZWc?= =?utf-8?B?6riA?=", "한글"},
        {"=?utf-8?B?7ZWc?=\t \t=?utf-8?B?6riA?= tail", "한글 tail"},
        {"=?utf-8?B?7ZWc?= a b =?utf-8?B?6riA?=", "한 a b 글"},
        {"lead  =?utf-8?q?a_b=5Fc?=", "lead  a b_c"},
        {"=?UTF-8?b?YQ?=", "a"},              // padding missing
        {"=?utf-8*en?Q?caf=C3=A9?=", "café"}, // language suffix
        {"=?*?Q?caf=C3=A9?=", "café"},        // no charset: fallback order
        {"=?x-unknown?Q?=C7=D1?=", "한"},     // unknown charset: fallback order
        {"=?iso-8859-1?Q?caf=E9?=", "café"},
        {"=?utf-8?Q?=C7=D1?=", "한"}, // invalid in its charset: fallback
        {"=?ks_c_5601-1987?B?jGM=?=", "똠"},
        {"=?utf-8?B?!!!?=", ""}, // undecodable: no bytes
        {"price =? 3 and =?utf-8?x?abc?=", "price =? 3 and =?utf-8?x?abc?="},
        {"plain text", "plain text"},
        {"=?utf-8?B?YQ==?==?utf-8?B?Yg==?=", "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(DocMIME::decodeWords(c.value), c.text) << c.value;
}

TEST(DocMIMEParams, ReadsParameters) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        std::string value;
        Map params;
    };
    // Names are lowercased, the last of two equal names wins, and an item without an equals sign
    // is dropped. Numbered pieces are sorted by number, with equal numbers kept in the order they
    // came, and they replace a plain parameter of the same name. Their bytes are joined before the
    // charset is applied: ED from piece 0 and 95 9C from piece 1 only form a character together.
    const std::vector<Case> cases = {
        {"multipart/mixed; Boundary=\"a;b=c\"; charset=utf-8", {{"boundary", "a;b=c"}, {"charset", "utf-8"}}},
        {"text/plain; name=first; NAME=second; junk; x=\"\"", {{"name", "second"}, {"x", ""}}},
        {"a; q=\"\\\"; r=1", {{"q", "\\"}, {"r", "1"}}}, // a backslash escapes nothing
        {"a; title*=utf-8'ko'%ED%95%9C%EA%B8%80", {{"title", "한글"}}},
        {"a; title*=''%C7%D1", {{"title", "한"}}},         // empty charset: fallback order
        {"a; title*=50%25 off", {{"title", "50%25 off"}}}, // no quotes: as written
        {"a; title=plain; title*0=\"Part \"; title*1*=%ED%95%9C", {{"title", "Part 한"}}},
        // A character split over two pieces that stand in reverse order.
        {"a; filename*1*=%95%9C.txt; filename*0*=UTF-8''%ED", {{"filename", "한.txt"}}},
        {"a; f*0*=%C7%D1; f*1=x", {{"f", "한x"}}}, // no charset: read as UTF-8, then the fallback
        {"a; f*2=c; f*0=a; f*1=b; f*1=B", {{"f", "abBc"}}},
        {"a; f*x=1; g*=x'y", {{"f*x", "1"}, {"g", "x'y"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(DocMIME::params(c.value), c.params) << c.value;
}

TEST(DocMIMEPercent, TurnsEscapesIntoBytes) {
    struct Case {
        std::string text, bytes;
    };
    // An escape needs two hex digits, in either case; anything else stays as written. The last
    // expected value is given a length because it contains a zero byte, where a plain literal
    // would end.
    const std::vector<Case> cases = {
        {"", ""}, {"%41%4a%", "AJ%"}, {"%4", "%4"}, {"%zz%2", "%zz%2"}, {"%FF%00", std::string("\xFF\0", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(DocMIME::percentBytes(c.text), c.bytes) << c.text;
    EXPECT_EQ(DocMIME::decode2231("utf-8'en'%ED%95%9C"), "한");
    // Without the two quotes that mark off charset and language the value is not in the extended
    // form, so even %41 is left alone.
    EXPECT_EQ(DocMIME::decode2231("no quotes %41"), "no quotes %41");
}

// Headers written by python's mail package; a Korean text with a character
// that only the extended Korean set has comes from iconv.
TEST(DocMIMEHeaders, DecodesWhatPythonWrites) {
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("iconv");
    KestTest::TempFolder folder;
    // The script prints one name=value line per header and removes the folds so that each value
    // fits on its line. It must not contain a closing parenthesis directly followed by a double
    // quote, which would end the raw literal.
    const auto script = folder.write("headers.py", R"(
import email, re, subprocess
import email.base64mime, email.charset, email.quoprimime
from email import policy
from email.header import Header
from email.message import EmailMessage

m = EmailMessage(policy=policy.SMTP)
m['Subject'] = '한글 제목 테스트 똠방각하 ' * 4
m.set_content('body')
m.add_attachment(b'data', maintype='application', subtype='pdf',
                 filename='아주 긴 한글 첨부 파일 이름입니다 정말로 길어요 보고서 최종본.pdf')
top = email.message_from_bytes(m.as_bytes())
unfold = lambda v: re.sub(r'\r?\n', '', v)
print('subject=' + unfold(top['Subject']))
disposition = unfold([p for p in top.walk() if p.get('Content-Disposition')][0]['Content-Disposition'])
print('disposition=' + disposition)
head, *pieces = [s.strip() for s in disposition.split(';')]
print('reversed=' + '; '.join([head] + pieces[::-1]))
q = email.charset.Charset('utf-8')
q.header_encoding = email.charset.QP
print('q=' + unfold(Header('café = _x 한글, crème brûlée and a naïve façade with déjà vu ' * 2, q).encode()))
korean = subprocess.run(['iconv', '-f', 'UTF-8', '-t', 'CP949'], input='똠방각하 보고서'.encode(),
                        capture_output=True, check=True).stdout
print('kscB=' + email.base64mime.header_encode(korean, 'ks_c_5601-1987'))
print('kscQ=' + email.quoprimime.header_encode(korean, 'ks_c_5601-1987'))
)");
    const auto run = KestTest::runShell("python3 '" + script.string() + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    std::map<std::string, std::string> lines;
    for (std::size_t start = 0; start < run.out.size();) {
        // The last line may lack a line feed; find then returns npos and min turns it into the end
        // of the output.
        const std::size_t end = std::min(run.out.find('\n', start), run.out.size());
        const std::string line = run.out.substr(start, end - start);
        // Splits at the first equals sign only, since the values contain more of them.
        lines[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        start = end + 1;
    }
    // Indexing the map below would silently insert an empty value for a missing name, so the count
    // is checked first.
    ASSERT_EQ(lines.size(), 6u) << run.out;

    std::string subject;
    for (int i = 0; i < 4; ++i) subject += "한글 제목 테스트 똠방각하 ";
    // Makes sure the subject really was split into several words; otherwise the next check would
    // not cover dropping the space between them.
    ASSERT_NE(lines["subject"].find("?= =?"), std::string::npos) << "python wrote no adjacent words";
    EXPECT_EQ(DocMIME::decodeWords(lines["subject"]), subject);

    const std::string name = "아주 긴 한글 첨부 파일 이름입니다 정말로 길어요 보고서 최종본.pdf";
    // Likewise confirms that the file name was split into numbered pieces, so that the reversed
    // header really tests the sorting.
    ASSERT_NE(lines["disposition"].find("filename*1*="), std::string::npos) << lines["disposition"];
    EXPECT_EQ(DocMIME::params(lines["disposition"])["filename"], name);
    EXPECT_EQ(DocMIME::params(lines["reversed"])["filename"], name);

    std::string latin;
    // The text holds both spaces and a real underscore, which Q encoding must write differently,
    // so mixing them up would show.
    for (int i = 0; i < 2; ++i) latin += "café = _x 한글, crème brûlée and a naïve façade with déjà vu ";
    EXPECT_EQ(DocMIME::decodeWords(lines["q"]), latin);

    EXPECT_EQ(DocMIME::decodeWords(lines["kscB"]), "똠방각하 보고서");
    // The prefix checks that ordinary text and its space survive in front of an encoded word.
    EXPECT_EQ(DocMIME::decodeWords("Re: " + lines["kscQ"]), "Re: 똠방각하 보고서");
}
