// test-label: email
#include "KestCore/Engines/Docs/Books/DocMIME.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "Support/TestSupport.hpp"

#include <filesystem>

#include <string>
#include <vector>

using namespace KestCore;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Checks how raw mail text becomes a tree of parts and then a message with bodies and attachments.
// The tests climb in that order: splitting head from body, cutting multipart bodies at delimiters,
// nesting up to a depth limit, sorting leaves, and replacing references in a page. The last test
// reads messages from files and requires the same result as the in-memory call, which
// mixedMessage() also feeds. crlf() puts a carriage return before each line feed, so its input
// must use bare line feeds; existing CRLF pairs would get a second carriage return.
std::string crlf(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Texts, alternatives, named and unnamed attachments, an empty one and two embedded messages.
std::string mixedMessage() {
    // The line break before a delimiter belongs to the delimiter, not to the part. That is why the
    // zip part, with only one line break after its blank line, has an empty body, and why the
    // expected texts below end without a line break.
    return crlf(
        "From: =?utf-8?B?7ZmN6ri464+Z?= <hong@example.com>\n"
        "Date: Tue, 1 Dec 2026 10:00:00 +0900\n"
        "Content-Type: multipart/mixed; boundary=\"outer\"\n\n"
        "--outer\nContent-Type: multipart/alternative; boundary=in\n\n"
        "--in\nContent-Type: text/plain; charset=utf-8\n\nplain body\n"
        "--in\nContent-Type: text/html\n\n<p>html body</p>\n"
        "--in--\n"
        "--outer\nContent-Type: text/plain\nContent-Disposition: inline; filename=note.txt\n\nsecond plain\n"
        "--outer\nContent-Type: image/png\nContent-ID: <img1>\nContent-Transfer-Encoding: base64\n\niVBORw0KGgpyZXN0\n"
        "--outer\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nAAEC\n"
        "--outer\nContent-Type: text/calendar\n\nBEGIN:VCALENDAR\n"
        "--outer\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"../../x.pdf\"\n\n%PDF\n"
        "--outer\nContent-Type: application/zip; name=empty.zip\n\n\n"
        "--outer\nContent-Type: message/rfc822\n\nSubject: inner\nContent-Type: text/plain\n\ninner text\n"
        "--outer\nContent-Type: message/rfc822\nContent-Disposition: attachment\n\nSubject: kept\n\nwhole\n"
        "--outer--\n");
}

} // namespace

TEST(DocMIMEParse, SplitsHeadFromBodyAndUnfolds) {
    struct Case {
        std::string input;
        Fields headers;
        std::string body;
    };
    // Folded lines are joined, so "Hello" and " world" give "Hello world", and repeated fields
    // stay separate in their order. A line without a colon is dropped together with its
    // continuation: "continued" must not end up in the value of A. Line endings in the body are
    // kept as they came.
    const std::vector<Case> cases = {
        {"Subject: Hello\n world\nReceived: a\nReceived: b\n\nbody\n",
         {{"Subject", "Hello world"}, {"Received", "a"}, {"Received", "b"}},
         "body\n"},
        {crlf("Subject: Hello\n world\nReceived: a\nReceived: b\n\nbody\n"),
         {{"Subject", "Hello world"}, {"Received", "a"}, {"Received", "b"}},
         "body\r\n"},
        {"A: 1\nno colon here\n continued\nB: 2\n\nx", {{"A", "1"}, {"B", "2"}}, "x"},
        {"A: 1\nB:2", {{"A", "1"}, {"B", "2"}}, ""},                  // no blank line: all header block
        {"\r\nA: not a header", {}, "A: not a header"},               // starts with CRLF, no blank line later
        {"\nbody", {}, "body"},                                       // starts with LF
        {" lead: x\nA:\t v \t\n\n", {{"lead", "x"}, {"A", "v"}}, ""}, // space-led line with no field current
        {"A: \xFF\n\n", {{"A", "\xEF\xBF\xBD"}}, ""},                 // not UTF-8
    };
    for (const Case& c : cases) {
        const DocMIME::Part part = DocMIME::parse(c.input);
        EXPECT_EQ(part.headers, c.headers) << c.input;
        EXPECT_EQ(part.body, c.body) << c.input;
        EXPECT_TRUE(part.parts.empty());
    }
    // Lookup ignores case and returns the first of several equal fields, here "a" and not "b".
    const DocMIME::Part part = DocMIME::parse("Received: a\nRECEIVED: b\n\n");
    EXPECT_EQ(part.header("received"), "a");
    EXPECT_EQ(part.header("Content-Type"), std::nullopt);
    // A part without a Content-Type counts as text/plain, while header() itself still reports the
    // field as absent.
    EXPECT_EQ(part.contentType(), "text/plain");
    // Empty segments before the type are skipped, and the type is trimmed and lowercased.
    EXPECT_EQ(DocMIME::parse("Content-Type: ;; Text/HTML ; charset=x\n\n").contentType(), "text/html");
}

TEST(DocMIMEParse, SplitsMultipartBodiesAtLineStartDelimiters) {
    struct Case {
        std::string body;
        std::vector<std::string> pieces;
    };
    // A piece starts after the delimiter's whole line and ends before the line break that precedes
    // the next delimiter. In the first case the preamble and epilogue vanish, and the second piece
    // is "\ntwo": its leading line feed is the blank line that ends an empty header block. Two
    // delimiters in a row give an empty piece rather than none.
    const std::vector<Case> cases = {
        {"preamble\n--abc\nA: 1\n\none\n--abc\n\ntwo\n--abc--\nepilogue", {"A: 1\n\none", "\ntwo"}},
        {"--abc\r\n\r\none\r\n--abc--", {"\r\none"}},             // closing delimiter without a line feed
        {"--abc\n\none\n--abc\n\nlast\r\n", {"\none", "\nlast"}}, // no closing delimiter
        {"--abcdef\n\nprefix\n--abc--", {"\nprefix"}},            // a longer line still counts
        {"--abc\n\nx --abc in the middle\n--abc--", {"\nx --abc in the middle"}},
        {"no delimiter at all", {}},
        {"--abc", {""}}, // content starts at the end of the body
        {"--abc\n--abc\n--abc--", {"", ""}},
    };
    for (const Case& c : cases) {
        // The pieces are views, so they are copied into strings to compare them with the expected
        // list.
        const auto pieces = DocMIME::splitMultipart(c.body, "abc");
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces) << c.body;
    }
    std::string many;
    // Parts are numbered from 0, so the 10001st piece starts with 10000. The 49 delimiters after
    // it are not used for cutting.
    for (int i = 0; i < 10050; ++i) many += "--abc\n\n" + std::to_string(i) + "\n";
    const auto pieces = DocMIME::splitMultipart(many, "abc");
    ASSERT_EQ(pieces.size(), 10001u);
    // The last used delimiter's part runs to the end of the body.
    EXPECT_TRUE(std::string(pieces.back()).starts_with("\n10000\n--abc"));
}

TEST(DocMIMEParse, PiecesAreViewsOfTheOneBuffer) {
    // The body needs a name here: the pieces point into it, and a temporary would be gone before
    // they are inspected.
    const std::string body = "--b\n\n" + std::string(1000, 'x') + "\n--b--";
    const auto pieces = DocMIME::splitMultipart(body, "b");
    ASSERT_EQ(pieces.size(), 1u);
    // Together the two bounds show that the piece lies inside the body's own buffer, which a copy
    // would not.
    EXPECT_GE(pieces[0].data(), body.data());
    EXPECT_LE(pieces[0].data() + pieces[0].size(), body.data() + body.size());
}

TEST(DocMIMEParse, NestsContainersBelowTheDepthLimit) {
    // 25 nested multiparts: the entity at depth 20 is a leaf with its whole body.
    std::string message = "Content-Type: multipart/mixed; boundary=b0x\n\n";
    std::string closing;
    // The x after each number keeps the boundaries apart. A delimiter also matches a longer line,
    // so without it --b1 would match the lines of --b10 to --b19 as well.
    for (int level = 1; level < 25; ++level) {
        message += "--b" + std::to_string(level - 1) + "x\nContent-Type: multipart/mixed; boundary=b" +
                   std::to_string(level) + "x\n\n";
        // Prepending puts the closing lines in order from the innermost level outwards, from b23x
        // to b0x; b24x is closed separately after the text part.
        closing = "--b" + std::to_string(level - 1) + "x--\n" + closing;
    }
    message += "--b24x\nContent-Type: text/plain\n\ndeep\n--b24x--\n" + closing;
    const DocMIME::Part root = DocMIME::parse(message);
    // Points into root, which owns the whole tree and must outlive the walk.
    const DocMIME::Part* part = &root;
    // The root is depth 0, so twenty steps reach depth 20. Each container on the way must hold
    // exactly one child, and the assertion stops before parts[0] is read from an empty list.
    for (int depth = 0; depth < 20; ++depth) {
        ASSERT_EQ(part->parts.size(), 1u) << depth;
        part = &part->parts[0];
    }
    EXPECT_TRUE(part->parts.empty());
    EXPECT_EQ(part->contentType(), "multipart/mixed");
    EXPECT_NE(part->body.find("deep"), std::string::npos);
    const DocEmailMessage mail = DocMIME::message(message);
    // The unsplit container is not a readable body, so the message keeps it as an attachment with
    // its multipart type and a generated name.
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].mime, "multipart/mixed");
    EXPECT_EQ(mail.attachments[0].name, "attachment-1.bin");

    // Without a boundary parameter the body cannot be split, so the entity stays a leaf and the
    // delimiter-like line remains in its body.
    EXPECT_TRUE(DocMIME::parse("Content-Type: multipart/mixed\n\n--x\n\ny\n").parts.empty());
    EXPECT_EQ(DocMIME::parse("Content-Type: multipart/mixed\n\n--x\n\ny\n").body, "--x\n\ny\n");
}

TEST(DocMIMEMessage, SortsLeavesIntoBodiesAndAttachments) {
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "rest";
    const std::string message = mixedMessage();
    const DocEmailMessage mail = DocMIME::message(message);
    EXPECT_EQ(mail.from, "홍길동 <hong@example.com>");
    EXPECT_EQ(mail.date, "Tue, 1 Dec 2026 10:00:00 +0900");
    // The first plain text wins: neither note.txt nor the text of the embedded message is
    // appended. Neither of them appears among the attachments below either.
    EXPECT_EQ(mail.text, "plain body");
    EXPECT_EQ(mail.html, "<p>html body</p>");
    struct Expected {
        std::string name, mime;
        std::optional<std::string> contentID;
        bool isInline;
    };
    // A generated number is the position in the finished list. The PDF has its own name but takes
    // place 4, and the empty zip is left out without using a number, so the attached message is
    // number 5. The PDF's file name loses its directories, and only the image, which has a
    // Content-ID, is marked inline.
    const std::vector<Expected> expected = {
        {"attachment-1.png", "image/png", "img1", true},
        {"attachment-2.bin", "application/octet-stream", std::nullopt, false},
        {"attachment-3.bin", "text/calendar", std::nullopt, false},
        {"x.pdf", "application/pdf", std::nullopt, false},
        {"attachment-5.bin", "message/rfc822", std::nullopt, false},
    };
    ASSERT_EQ(mail.attachments.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(mail.attachments[i].name, expected[i].name) << i;
        EXPECT_EQ(mail.attachments[i].mime, expected[i].mime) << i;
        EXPECT_EQ(mail.attachments[i].contentID, expected[i].contentID) << i;
        EXPECT_EQ(mail.attachments[i].isInline, expected[i].isInline) << i;
    }
    EXPECT_EQ(mail.attachments[0].data, png);
    // An embedded message marked as an attachment is kept as written, with its header block and
    // CRLF line endings, instead of being parsed into the outer message.
    EXPECT_EQ(mail.attachments[4].data, "Subject: kept\r\n\r\nwhole");
    // Raw headers keep their order and the spelling of their names, but encoded words in the
    // values are already decoded.
    EXPECT_EQ(mail.rawHeaders.front(), (std::pair<std::string, std::string>{"From", "홍길동 <hong@example.com>"}));
}

TEST(DocMIMEReferences, ReplacesInOnePassWithoutRescanning) {
    struct Case {
        std::string page;
        std::vector<std::pair<std::string, std::string>> references;
        std::string result;
    };
    // Keys match anywhere in the page, so ?v=1 stays behind the replaced address, while b.png
    // alone is no match for the longer key. An empty key is ignored; it would otherwise match at
    // every position.
    const std::vector<Case> cases = {
        {"<img src=\"cid:a\"><img src=\"http://x/b.png\">",
         {{"cid:a", "data:A"}, {"http://x/b.png", "data:B"}},
         "<img src=\"data:A\"><img src=\"data:B\">"},
        {"http://x/b.png?v=1 b.png", {{"http://x/b.png", "D"}}, "D?v=1 b.png"},
        {"eee", {{"e", "e-e"}}, "e-ee-ee-e"}, // inserted text is not searched again
        {"cid:", {{"", "X"}, {"cid:", "Y"}}, "Y"},
    };
    for (const Case& c : cases) EXPECT_EQ(DocMIME::replaceReferences(c.page, c.references), c.result) << c.page;
    try {
        // The third argument lowers the size limit so that a small page can exceed it: 100
        // replacements of 100 bytes make 10,000, over 5,000.
        DocMIME::replaceReferences(std::string(100, 'e'), {{"e", std::string(100, 'x')}}, 5000);
        FAIL();
    } catch (const DocError& error) {
        EXPECT_EQ(error.message(), "내장 리소스를 넣은 페이지가 너무 커요 (최대 1024MB).");
    }
}

TEST(DocMIMEMessage, ReadFromAFileGivesTheSameMessageOneAttachmentAtATime) {
    // Bodies over several read blocks, delimiters at a block's edge and in the last bytes of the file.
    std::string big = "Content-Type: multipart/mixed; boundary=edge\n\n";
    const std::size_t block = 1 << 18;
    big += "--edge\nContent-Type: text/html\n\n<p>shown</p>\n";
    for (int i = 0; i < 3; ++i) {
        big += "--edge\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=a.bin\n\n";
        // Makes the body end 3, 2 or 1 bytes before a multiple of the block size. The block edge
        // then falls after both dashes of the next --edge, between them, or just before them, so a
        // delimiter split over two reads must still be found.
        const std::size_t fill = block - big.size() % block - 3 + static_cast<std::size_t>(i);
        // Body i is also i whole blocks longer and has its own letter, so bytes that end up in the
        // wrong attachment show in the comparison.
        big += std::string(fill + block * static_cast<std::size_t>(i), static_cast<char>('a' + i)) + "\n";
    }
    // The closing delimiter ends the file without a line break, so it has to be recognised at the
    // very last byte.
    big += "--edge\nContent-Type: image/png\nContent-ID: <c>\nContent-Transfer-Encoding: base64\n\niVBORw0KGgpyZXN0\n--edge--";
    std::string nested = "Content-Type: multipart/mixed; boundary=b0x\n\n";
    for (int level = 1; level < 25; ++level)
        nested += "--b" + std::to_string(level - 1) + "x\nContent-Type: multipart/mixed; boundary=b" +
                  std::to_string(level) + "x\n\n";
    // No level is closed here, so the parts run to the end of the file as well as passing the
    // depth limit.
    nested += "--b24x\nContent-Type: text/plain\n\ndeep\n";
    const std::vector<std::string> messages = {mixedMessage(), big, nested, "Subject: nothing attached\n\ntext",
                                               "no head, no body"};
    const KestTest::TempFolder temp;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::filesystem::path file = temp.path() / ("m" + std::to_string(i) + ".eml");
        FileIO::writeAtomically(file, messages[i]);
        const DocEmailMessage whole = DocMIME::message(messages[i]);
        // Declared inside the loop because its contents are moved out at the end of each pass.
        std::vector<DocEmailMessage::Attachment> handed;
        const DocFiles::Opened opened(file, DocFiles::mailCap);
        // This overload hands over each attachment by move, together with the message read so far,
        // and returns the message without attachments.
        DocEmailMessage streamed =
            DocMIME::message(opened, [&](DocEmailMessage::Attachment&& attachment, const DocEmailMessage& so) {
                EXPECT_EQ(so.html, whole.html) << i; // known before the first attachment
                handed.push_back(std::move(attachment));
            });
        EXPECT_TRUE(streamed.attachments.empty()) << i;
        // Putting the collected attachments back allows one comparison of the whole message,
        // including their order.
        streamed.attachments = std::move(handed);
        EXPECT_TRUE(streamed == whole) << i;
    }

    // A file that shrinks after it was opened fails instead of giving a shorter attachment.
    const std::filesystem::path cut = temp.path() / "cut.eml";
    FileIO::writeAtomically(cut, big);
    const DocFiles::Opened opened(cut, DocFiles::mailCap);
    // The order matters: the file must be cut after it is opened. Cut earlier, it would just be a
    // shorter message without a closing delimiter, which is accepted.
    std::filesystem::resize_file(cut, big.size() / 2);
    try {
        // The callback ignores what it gets, since attachments ahead of the cut may be delivered
        // before the error.
        DocMIME::message(opened, [](DocEmailMessage::Attachment&&, const DocEmailMessage&) {});
        FAIL();
    } catch (const DocError& error) {
        EXPECT_EQ(error.message(), "읽는 동안 파일이 바뀌었어요.");
    }
}
