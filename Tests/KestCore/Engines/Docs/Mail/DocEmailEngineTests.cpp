// test-label: email
#include "KestCore/Engines/Docs/DocEngines.hpp"
#include "KestCore/Engines/Docs/Mail/DocEmailEngine.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "Support/OutlookMessage.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <set>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Messages written by Python's email package, as a mail program would send them.
const char* mailScript = R"PY(
import base64, struct, sys, zlib
from email import policy
from email.message import EmailMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
out = sys.argv[1]
def png():
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(b'\x00\xff\x00\x00')) + chunk(b'IEND', b''))
inner = EmailMessage(policy=policy.SMTP)
inner['Subject'] = '안쪽 메일'
inner['From'] = 'inner@example.com'
inner.set_content('inner text')
m = EmailMessage(policy=policy.SMTP)
m['From'] = '홍길동 <hong@example.com>'
m['To'] = 'kim@example.com'
m['Subject'] = '보고서 & "따옴표"'
m['Date'] = 'Tue, 01 Dec 2026 10:00:00 +0900'
m.set_content('plain 본문\n')
m.add_alternative('<html><body><p>HTML 본문</p><img src="cid:logo@x"><script>alert(1)</script>'
                  '<a href="javascript:alert(2)">x</a></body></html>', subtype='html')
m.get_payload()[1].add_related(png(), 'image', 'png', cid='<logo@x>')
m.add_attachment(b'%PDF-1.4 first', 'application', 'pdf', filename='Report.pdf')
m.add_attachment(b'%PDF-1.4 second', 'application', 'pdf', filename='report.PDF')
m.add_attachment(bytes(range(256)) * 40, 'application', 'octet-stream',
                 filename='아주 긴 한국어 파일 이름으로 된 첨부 문서의 두 번째 판 최종 수정본.bin')
m.add_attachment(inner, filename='inner.eml')
open(out + '/mixed.eml', 'wb').write(bytes(m))
carrier = EmailMessage(policy=policy.SMTP)
carrier['Subject'] = 'carrier'
carrier.set_content('outer text')
forwarded = EmailMessage(policy=policy.SMTP)
forwarded['Subject'] = 'forwarded'
forwarded.set_content('forwarded text')
forwarded.add_attachment(b'inner bytes', 'application', 'octet-stream', filename='deep.bin')
carrier.add_attachment(forwarded, disposition='inline')
open(out + '/inline.eml', 'wb').write(bytes(carrier))
subject = '=?ks_c_5601-1987?B?' + base64.b64encode('똠방각하'.encode('cp949')).decode() + '?='
open(out + '/korean.eml', 'wb').write(('From: a@example.com\r\nSubject: ' + subject +
    '\r\nContent-Type: text/plain; charset=ks_c_5601-1987\r\nContent-Transfer-Encoding: base64\r\n\r\n' +
    base64.b64encode('똠 본문'.encode('cp949')).decode() + '\r\n').encode())
leaf = MIMEText('deep leaf')
for level in range(25):
    box = MIMEMultipart('mixed')
    box.attach(leaf)
    leaf = box
leaf['Subject'] = 'nested'
open(out + '/nested.eml', 'wb').write(leaf.as_bytes())
page = EmailMessage(policy=policy.SMTP)
page['Subject'] = 'saved page'
page['Snapshot-Content-Location'] = 'https://example.com/index.html'
page.set_content('<html><head><link rel="stylesheet" href="https://example.com/s.css"></head><body>'
                 '<img src="https://example.com/a.png"><img src="cid:b@x"><img src="a.png">'
                 '<img src=x onerror="alert(1)"><script>alert(2)</script></body></html>', subtype='html')
page.replace_header('Content-Type', 'text/html; charset=utf-8')
page['Content-Location'] = 'https://example.com/index.html'
page.add_related(png(), 'image', 'png', headers=['Content-Location: https://example.com/a.png'])
page.add_related(png(), 'image', 'png', cid='<b@x>')
page.add_related(b'p{color:red}', 'text', 'css', headers=['Content-Location: https://example.com/s.css'])
open(out + '/page.mhtml', 'wb').write(bytes(page))
hostile = EmailMessage(policy=policy.SMTP)
hostile.set_content('<html><body>' + 'e cid: ' * 2000 + '</body></html>', subtype='html')
hostile.add_related(b'\x00' * 1000000, 'image', 'png', headers=['Content-Location: e', 'Content-ID: <>'])
open(out + '/hostile.mhtml', 'wb').write(bytes(hostile))
)PY";

// The constructor writes the script into its own temp folder and runs it with that folder as
// argument, so the messages land beside make.py. A constructor has no return value, so the outcome
// goes into a field.
struct Fixtures {
    KestTest::TempFolder temp;
    // Turns true only when the script exits with 0. A script that stops halfway may leave some
    // messages behind, so tests assert this field before using a path.
    bool made = false;
    Fixtures() {
        temp.write("make.py", mailScript);
        made = KestTest::runShell("/usr/bin/python3 " + KestTest::quoted(temp / "make.py") + " " +
                                  KestTest::quoted(temp.path()))
                   .status == 0;
    }
    // Builds a path without looking at the disk; a misspelt name shows up later as a failed
    // conversion.
    fs::path operator/(const std::string& name) const { return temp / name; }
};

// Runs the real program as a process of its own, so tests judge exit code, error text and files.
// The output argument is a folder, and the result takes the input's stem: mixed.eml to html gives
// mixed.html.
KestTest::ProgramResult convert(const fs::path& input, const std::string& to, const fs::path& out) {
    return KestTest::runProgram({"convert", input.string(), "--to", to, "-o", out.string()});
}

// Reduces a folder to the set of its files' contents. Names play no part, so two folders can be
// compared even when their unpackers name files differently, and files with equal bytes count
// once.
std::set<std::string> hashesIn(const fs::path& folder) {
    std::set<std::string> out;
    const auto listed =
        KestTest::runShell("cd " + KestTest::quoted(folder) + " && find . -type f -exec sha256sum {} +");
    std::istringstream lines(listed.out);
    // sha256sum prints the 32-byte digest as 64 hex digits, then the file name. Cutting at 64
    // keeps just the digest.
    for (std::string line; std::getline(lines, line);) out.insert(line.substr(0, 64));
    return out;
}

} // namespace

TEST(DocEmailEngine, EdgesAndPlace) {
    const DocEmailEngine engine;
    std::vector<std::string> edges;
    for (const auto& edge : engine.edges()) {
        edges.push_back(edge.from.raw + ">" + edge.to.raw);
        EXPECT_EQ(edge.cost, 10);
    }
    // The comparison is between vectors, so the order of the edges is pinned along with their
    // names. Adding or moving a route in the engine means changing this list too.
    EXPECT_EQ(edges, (std::vector<std::string>{"eml>html", "eml>txt", "eml>zip", "msg>eml", "msg>html", "msg>txt",
                                               "msg>zip", "mhtml>html"}));
    const auto all = DocEngines::all();
    std::vector<std::string> ids;
    for (const auto& e : all) ids.push_back(e->id());
    // Gives the position in the list, or ids.size() for an id that isn't there.
    const auto place = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    // Has to come before the order checks: a missing doc.email would get the place ids.size(), and
    // the Ghostscript comparison below could then pass for an engine that isn't registered.
    ASSERT_LT(place("doc.email"), static_cast<long>(ids.size()));
    EXPECT_LT(place("doc.ghostscript"), place("doc.email"));
    EXPECT_LT(place("doc.email"), place("doc.archive"));
}

TEST(DocEmailEngine, ZipNamesAreUniqueIgnoringCase) {
    DocEmailMessage mail;
    for (const char* name : {"Report.pdf", "report.PDF", "report.pdf", "notes", "NOTES", "pic.png"})
        mail.attachments.push_back({name, "application/octet-stream", "x", std::nullopt, false});
    // back() is pic.png. It is now inline with a content ID, but the message has no HTML yet that
    // shows it, so the first listing still holds six names.
    mail.attachments.back().contentID = "pic";
    mail.attachments.back().isInline = true;
    std::vector<std::string> names;
    for (const auto& [name, index] : DocEmailZip::entries(mail)) names.push_back(name);
    // Clashes are found without regard to case, while each name keeps its own spelling. The number
    // goes before the extension: report.PDF is the second of its kind and becomes "report
    // (2).PDF", report.pdf the third. A name without an extension gets its number followed by a
    // bare dot.
    EXPECT_EQ(names, (std::vector<std::string>{"Report.pdf", "report (2).PDF", "report (3).pdf", "notes", "NOTES (2).",
                                               "pic.png"}));
    // This reference is what takes pic.png out of the list, 6 - 1 = 5; the inline flag and content
    // ID alone did not.
    mail.html = "<img src=\"cid:pic\">";
    EXPECT_EQ(DocEmailZip::entries(mail).size(), 5u); // the picture shown in the HTML stays out
    // Keeps only the last attachment, the picture the HTML shows. Nothing is left to pack, and
    // entries must throw rather than return an empty list.
    mail.attachments.erase(mail.attachments.begin(), mail.attachments.end() - 1);
    try {
        DocEmailZip::entries(mail);
        // Reached only when entries returned normally.
        FAIL();
    } catch (const DocError& error) {
        EXPECT_EQ(error.message(), "첨부 파일이 없는 메일이에요.");
    }
}

TEST(DocEmailEngine, MessagesFromAMailLibrary) {
    const Fixtures fixtures;
    ASSERT_TRUE(fixtures.made);
    const KestTest::TempFolder out;

    auto result = convert(fixtures / "mixed.eml", "html", out.path());
    ASSERT_EQ(result.exit, 0) << result.err;
    const std::string page = KestTest::readText(out / "mixed.html");
    // The subject is escaped for HTML, quotes included. The text form further down must carry the
    // same subject with its plain & and quotes.
    EXPECT_NE(page.find("<title>보고서 &amp; &quot;따옴표&quot;</title>"), std::string::npos);
    // The cid: reference has become a data URL. The 8 signature bytes of a PNG encode to
    // iVBORw0KGgo, and the final "o" holds here because the next byte, the first of a chunk
    // length, is 0.
    EXPECT_NE(page.find("<img src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("javascript:"), std::string::npos);
    EXPECT_NE(page.find("아주 긴 한국어 파일 이름으로 된 첨부 문서의 두 번째 판 최종 수정본.bin"), std::string::npos);

    result = convert(fixtures / "mixed.eml", "txt", out.path());
    ASSERT_EQ(result.exit, 0) << result.err;
    const std::string text = KestTest::readText(out / "mixed.txt");
    // Pins the order of the header lines: sender, recipient, date, subject, attachments. The
    // attachment names appear as sent, so report.PDF has no "(2)" here, and the embedded picture
    // isn't listed before them.
    EXPECT_TRUE(text.starts_with("보낸 사람: 홍길동 <hong@example.com>\n받는 사람: kim@example.com\n"
                                 "날짜: Tue, 01 Dec 2026 10:00:00 +0900\n제목: 보고서 & \"따옴표\"\n"
                                 "첨부: Report.pdf, report.PDF, 아주 긴"))
        << text;
    // The message has both a plain and an HTML body; the text form takes the plain one, after one
    // blank line.
    EXPECT_TRUE(text.ends_with("\n\nplain 본문\n")) << text;

    result = convert(fixtures / "korean.eml", "txt", out.path());
    ASSERT_EQ(result.exit, 0) << result.err;
    // The mail is labelled ks_c_5601-1987 but its bytes are cp949. The syllable 똠 exists only in
    // the larger cp949 set, so a strict reading of the label would lose it in both subject and
    // body. Headers the mail lacks, such as recipient and date, get no line.
    EXPECT_EQ(KestTest::readText(out / "korean.txt"), "보낸 사람: a@example.com\n제목: 똠방각하\n\n똠 본문\n");

    result = convert(fixtures / "inline.eml", "txt", out.path());
    ASSERT_EQ(result.exit, 0) << result.err;
    // deep.bin belongs to the forwarded message, which is attached inline. Its attachment must
    // still be listed for the outer mail.
    EXPECT_NE(KestTest::readText(out / "inline.txt").find("첨부: deep.bin"), std::string::npos);
}

TEST(DocEmailEngine, AttachmentsMatchOutsideUnpackers) {
    KEST_REQUIRE_PROGRAM("unzip");
    const Fixtures fixtures;
    ASSERT_TRUE(fixtures.made);
    const KestTest::TempFolder out;
    auto result = convert(fixtures / "mixed.eml", "zip", out.path());
    ASSERT_EQ(result.exit, 0) << result.err;
    const auto listing = KestTest::runShell("unzip -Z1 " + KestTest::quoted(out / "mixed.zip"));
    // Entries follow the order in the message. The logo has none because the HTML shows it, and
    // the attached message is packed as one file, inner.eml.
    EXPECT_EQ(listing.out, "Report.pdf\nreport (2).PDF\n아주 긴 한국어 파일 이름으로 된 첨부 문서의 두 번째 판 최종 "
                           "수정본.bin\ninner.eml\n");
    fs::create_directories(out / "ours");
    // inner.eml is removed before hashing, so the comparison with the other unpackers covers just
    // the three plain attachments.
    ASSERT_EQ(
        KestTest::runShell("cd " + KestTest::quoted(out / "ours") + " && unzip -q ../mixed.zip && rm inner.eml").status,
        0);
    const std::set<std::string> ours = hashesIn(out / "ours");
    // The two PDFs differ in content, "first" and "second", so they give two hashes; with the
    // binary file that makes three. A smaller set would mean lost or mixed-up data.
    ASSERT_EQ(ours.size(), 3u);
    for (const char* peer : {"munpack", "ripmime"}) {
        if (!KestTest::findProgram(peer)) {
            // A missing peer fails the test but doesn't end it, so the other one still gets its
            // turn.
            ADD_FAILURE() << "needs the program " << peer;
            continue;
        }
        const fs::path folder = out / peer;
        fs::create_directories(folder);
        const std::string command =
            std::string(peer) == "munpack"
                ? "munpack -q -C " + KestTest::quoted(folder) + " " + KestTest::quoted(fixtures / "mixed.eml")
                : "ripmime -i " + KestTest::quoted(fixtures / "mixed.eml") + " -d " + KestTest::quoted(folder);
        ASSERT_EQ(KestTest::runShell(command + " >/dev/null 2>&1").status, 0) << peer;
        const std::set<std::string> theirs = hashesIn(folder);
        // The check goes one way: each of our files must be among theirs. The peers may write
        // more, such as message bodies or the logo, without failing it.
        for (const auto& hash : ours) EXPECT_TRUE(theirs.contains(hash)) << peer << " lacks " << hash;
    }

    // The depth-limited entity travels whole; a message with nothing attached is refused.
    result = convert(fixtures / "nested.eml", "zip", out.path());
    ASSERT_EQ(result.exit, 0) << result.err;
    // The message holds 25 multipart layers around a text leaf and no real attachment. The single
    // entry is the part where descent stopped; it has no file name, so it gets a numbered one.
    EXPECT_EQ(KestTest::runShell("unzip -Z1 " + KestTest::quoted(out / "nested.zip")).out, "attachment-1.bin\n");
    result = convert(fixtures / "korean.eml", "zip", out.path());
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.find("첨부 파일이 없는 메일이에요."), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out / "korean.zip"));
}

TEST(DocEmailEngine, SavedPageBecomesOneSafePage) {
    const Fixtures fixtures;
    ASSERT_TRUE(fixtures.made);
    const KestTest::TempFolder out;
    const auto result = convert(fixtures / "page.mhtml", "html", out.path());
    ASSERT_EQ(result.exit, 0) << result.err;
    const std::string page = KestTest::readText(out / "page.html");
    EXPECT_NE(page.find("<head><meta http-equiv=\"Content-Security-Policy\""), std::string::npos);
    // The stylesheet is found by its Content-Location. Its 12 bytes, p{color:red}, encode to
    // exactly 16 characters, so there is no padding before the quote.
    EXPECT_NE(page.find("href=\"data:text/css;base64,cHtjb2xvcjpyZWR9\""), std::string::npos);
    std::size_t images = 0;
    // Each search starts one past the last hit; starting at the hit itself would find it again
    // forever.
    for (auto at = page.find("<img src=\"data:image/png;base64,iVBOR"); at != std::string::npos;
         at = page.find("<img src=\"data:image/png;base64,iVBOR", at + 1))
        ++images;
    // One picture is matched by its full Content-Location, the other by its cid: reference.
    EXPECT_EQ(images, 2u);
    EXPECT_NE(page.find("<img src=\"a.png\">"), std::string::npos);
    EXPECT_NE(page.find("<img src=x>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(DocEmailEngine, OutlookMessagesThroughTheProgram) {
    const KestTest::TempFolder temp;
    MailFixtures::Outlook message;
    message.subject = "분기 보고서";
    message.senderName = "홍길동";
    message.smtpAddress = "hong@example.com";
    message.html = "<p>본문 <img src=\"cid:img1\"></p>";
    message.attachments = {{"report.pdf", "application/pdf", std::nullopt, "%PDF-1.4 x"},
                        {"logo.png", "image/png", "img1", std::string("\x89PNG\r\n\x1A\n", 8)}};
    const auto msg = temp.write("mail.msg", MailFixtures::outlookMessage(message));
    const fs::path out = temp / "out";
    auto result = convert(msg, "eml", out);
    ASSERT_EQ(result.exit, 0) << result.err;
    // Python's parser reads the written mail back, so header encoding and MIME structure are
    // checked by a separate implementation. Both attachments must be there, the embedded logo
    // included.
    const auto parsed = KestTest::runShell(
        "/usr/bin/python3 -c 'import sys; from email import policy; from email.parser import BytesParser; "
        "m = BytesParser(policy=policy.default).parse(open(sys.argv[1], \"rb\")); print(m[\"subject\"]); "
        "print(m[\"from\"]); print([p.get_filename() for p in m.iter_attachments()])' " +
        KestTest::quoted(out / "mail.eml"));
    EXPECT_EQ(parsed.out, "분기 보고서\n홍길동 <hong@example.com>\n['report.pdf', 'logo.png']\n");
    result = convert(msg, "zip", out);
    ASSERT_EQ(result.exit, 0) << result.err;
    // The logo is left out because the HTML refers to its content ID img1.
    EXPECT_EQ(KestTest::runShell("unzip -Z1 " + KestTest::quoted(out / "mail.zip")).out, "report.pdf\n");
    result = convert(msg, "html", out);
    ASSERT_EQ(result.exit, 0) << result.err;
    // Here the picture is just the 8 signature bytes: two full groups of three plus two bytes left
    // over, hence 12 characters ending in one "=".
    EXPECT_NE(KestTest::readText(out / "mail.html").find("<img src=\"data:image/png;base64,iVBORw0KGgo=\">"),
              std::string::npos);
}

TEST(DocEmailEngine, BadInputsFailPerFileAndWriteNothing) {
    const KestTest::TempFolder temp;
    std::string shift10 = KestTest::writeCompoundFile({KestTest::stream("A", "x")});
    // Byte 30 of a compound file header is the low byte of the sector shift, where the format
    // allows 9 (512 bytes) or 12 (4096). The signature stays intact, so the file must be reported
    // as damaged, not as a wrong format.
    shift10[30] = 10;
    struct Case {
        std::string name, bytes, to, message;
    };
    const std::vector<Case> cases = {
        {"shift.msg", shift10, "eml", "손상된 메시지 파일이에요."},
        {"short.msg", std::string(511, '\xD0'), "txt", "Outlook 메시지(OLE) 형식이 아니에요."},
        {"text.msg", "Subject: not a compound file\n\nhello\n", "html", "Outlook 메시지(OLE) 형식이 아니에요."},
        {"nohtml.mhtml", "Content-Type: text/plain\n\nhello\n", "html", "MHTML 안에서 HTML 본문을 찾지 못했어요."},
    };
    for (const Case& c : cases) {
        const auto input = temp.write(c.name, c.bytes);
        // A folder per case, so a file left by one can't be blamed on another.
        const fs::path out = temp / ("out-" + c.name);
        const auto result = convert(input, c.to, out);
        EXPECT_EQ(result.exit, 1) << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        // The output folder itself may have been created; what counts is that no file is in it.
        EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << c.name;
    }
    // Past the 512 MB cap of a message; sparse, so the test writes nothing big.
    const fs::path big = temp / "big.eml";
    ASSERT_EQ(KestTest::runShell("truncate -s 600M " + KestTest::quoted(big)).status, 0);
    const auto result = convert(big, "txt", temp / "out-big");
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.find("(최대 512MB)"), std::string::npos) << result.err;
    EXPECT_TRUE(!fs::exists(temp / "out-big") || fs::is_empty(temp / "out-big"));
}

TEST(DocEmailEngine, CancelAfterReadingWritesNothing) {
    const KestTest::TempFolder temp;
    ConvertRequest request;
    request.input = temp.write("m.eml", "Subject: x\r\n\r\nbody\r\n");
    request.output = temp / "out" / "m.txt";
    request.work = temp / "work";
    request.edge.from = FormatID("eml");
    request.edge.to = FormatID("txt");
    request.edge.cost = 10;
    CancelToken cancel;
    std::vector<double> reports;
    // The engine is called directly, because cancelling from inside the progress callback needs
    // the same process. The first report cancels the token, and convert must notice that before it
    // writes.
    EXPECT_ANY_THROW(DocEmailEngine().convert(
        request,
        [&](double value) {
            reports.push_back(value);
            cancel.cancel();
        },
        cancel));
    // Exactly one report, halfway: after the cancel the conversion may not get as far as a second.
    EXPECT_EQ(reports, std::vector<double>{0.5});
    EXPECT_FALSE(fs::exists(request.output));
    CancelToken fresh;
    // The same request must succeed after the cancelled run. It needs a new token, since the old
    // one has been cancelled, and it also shows that an empty progress callback is accepted.
    EXPECT_EQ(DocEmailEngine().convert(request, {}, fresh), std::vector<fs::path>{request.output});
    EXPECT_EQ(KestTest::readText(request.output), "제목: x\n\nbody\n");
}

TEST(DocEmailEngine, HostileInputsEndBounded) {
    KEST_REQUIRE_PROGRAM("time");
    const Fixtures fixtures;
    ASSERT_TRUE(fixtures.made);
    const KestTest::TempFolder temp;
    // A DIFAT sector that lists itself, and a FAT whose directory chain loops.
    MailFixtures::Outlook looping;
    looping.subject = "looping";
    std::string fatLoop = MailFixtures::outlookMessage(looping);
    // A shift of 12 means sectors of 1 << 12 = 4096 bytes, the size the offsets below rely on.
    looping.sectorShift = 12;
    std::string difat = MailFixtures::outlookMessage(looping);
    // Sector n starts at (n + 1) * 4096, because the header takes up the first block. A file of
    // 40960 bytes gives 10 - 1 = 9, and sector 9 starts at 40960, just where the new sector is
    // appended.
    const auto self = static_cast<std::uint32_t>(difat.size() / 4096 - 1);
    std::string sector(4096, '\0');
    // The last four bytes of a DIFAT sector name the next one, here itself. Offset 68 of the
    // header, set below, names the first, so the reader is led into the loop.
    KestTest::put32(sector, 4092, self);
    difat += sector;
    KestTest::put32(difat, 68, self);
    KestTest::put32(fatLoop, 512 + 4 * 1, 1); // the directory's sector follows itself
    std::string delimiters = "Subject: many\nContent-Type: multipart/mixed; boundary=b\n\n";
    // Each part is opened by a delimiter, and no closing "--b--" ever follows. The 10050 parts are
    // more than the zip checked at the end may hold.
    for (int i = 0; i < 10050; ++i) delimiters += "--b\nContent-Type: application/octet-stream\n\nx\n";
    struct Case {
        std::string name, bytes, to;
    };
    const std::vector<Case> cases = {
        {"difat.msg", difat, "txt"},
        {"fat.msg", fatLoop, "txt"},
        {"delimiters.eml", delimiters, "zip"},
        {"hostile.mhtml", KestTest::readText(fixtures / "hostile.mhtml"), "html"},
    };
    for (const Case& c : cases) {
        const auto input = temp.write(c.name, c.bytes);
        // The order of redirections matters: stderr goes into the pipe first, then stdout is
        // dropped. time writes its figure to stderr after the program's own messages, so tail -1
        // picks it out even when the conversion fails.
        const auto timed = KestTest::runShell("/usr/bin/time -f '%M' " + std::string(KEST_PROGRAM) + " convert " +
                                              KestTest::quoted(input) + " --to " + c.to + " -o " +
                                              KestTest::quoted(temp / "out") + " 2>&1 >/dev/null | tail -1");
        // Only peak memory is judged here, about 390 MiB at most; whether the conversion succeeded
        // is checked for some of the cases below.
        EXPECT_LT(std::stol(timed.out), 400000) << c.name << " peak KiB";
    }
    // Two thousand copies of a megabyte would pass the page cap: refused before it is built.
    const auto refused = convert(temp / "hostile.mhtml", "html", temp / "out");
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("내장 리소스를 넣은 페이지가 너무 커요 (최대 1024MB)."), std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(temp / "out" / "hostile.html"));
    // The self-listing sector must not cost the message: reading ends and the subject still comes
    // through.
    EXPECT_NE(KestTest::readText(temp / "out" / "difat.txt").find("제목: looping"), std::string::npos);
    EXPECT_EQ(KestTest::runShell("unzip -Z1 " + KestTest::quoted(temp / "out" / "delimiters.zip") + " | wc -l").out,
              "10001\n");
}
