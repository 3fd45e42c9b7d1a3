// test-label: email
#include "KestCore/Engines/Docs/Books/DocMIME.hpp"
#include "KestCore/Engines/Docs/Mail/DocMSG.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "Support/OutlookMessage.hpp"
#include "Support/TestSupport.hpp"

#include <cstdlib>

using namespace KestCore;
using MailFixtures::Attached;
using MailFixtures::Outlook;

namespace {

// Checks DocMSG in both directions. Outlook files built by MailFixtures::outlookMessage go through
// DocMSG::message, and DocEmailMessage values go out through DocMSG::eml and come back through
// DocMIME::message. fullMessage is the sample shared by the first test and the last, and the last
// compares its reading with msgconvert's, so a mistake shared by the fixture builder and the
// reader would show. Env pins the process time zone where a date is worked out from a delivery
// time.
const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";

// Sector sizes are powers of two: a shift of 9 gives 512 bytes and 12 gives 4096. No deliveryTime
// is set here, so the date a reader reports has to come from the Date header.
Outlook fullMessage(unsigned shift, bool wide) {
    Outlook message;
    message.sectorShift = shift;
    message.wide = wide;
    message.subject = "분기 보고서";
    message.senderName = "홍길동";
    message.smtpAddress = "hong@example.com";
    message.senderAddress = "hong@example.com"; // what the outside reader takes
    message.to = "Kim <kim@example.com>";
    message.cc = "Lee";
    message.body = "본문입니다\r\n";
    message.headers = "Received: from a\r\nDate: Tue, 01 Dec 2026 10:00:00 +0900\r\nX-Mailer: test\r\n";
    // The first attachment holds 9 + 5000 = 5009 bytes, above the 4096 at which a compound file
    // moves a stream out of its mini stream; the 14-byte picture stays below it. The picture has
    // neither name nor type, so a reader has only its content ID and its bytes to go by.
    message.attachments = {{"report.pdf", "application/pdf", std::nullopt, "%PDF-1.4 " + std::string(5000, 'p')},
                        {std::nullopt, std::nullopt, "img1@x", png}};
    return message;
}

// Sets TZ for one scope. Guards may nest, since each destructor puts back the value its own
// constructor found.
struct Env {
    explicit Env(const char* zone) {
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TZ")) saved = old;
        setenv("TZ", zone, 1);
        // The C library keeps the zone it has read, so it must be told to read TZ again after a
        // change.
        tzset();
    }
    ~Env() {
        if (saved) setenv("TZ", saved->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // Empty optional means TZ was not set at all, which differs from being set to an empty string;
    // the destructor then removes the variable.
    std::optional<std::string> saved;
};

} // namespace

// Runs the four pairs of sector size and string kind; the result must not depend on either.
TEST(DocMSG, ReadsBothStringKindsAndSectorSizes) {
    for (const unsigned shift : {9u, 12u})
        for (const bool wide : {true, false}) {
            const DocEmailMessage mail = DocMSG::message(MailFixtures::outlookMessage(fullMessage(shift, wide)));
            EXPECT_EQ(mail.subject, "분기 보고서");
            EXPECT_EQ(mail.from, "홍길동 <hong@example.com>");
            EXPECT_EQ(mail.to, "Kim <kim@example.com>");
            EXPECT_EQ(mail.cc, "Lee");
            EXPECT_EQ(mail.text, "본문입니다\r\n");
            EXPECT_EQ(mail.html, std::nullopt);
            // The header's text comes through unchanged, so this test needs no fixed time zone.
            EXPECT_EQ(mail.date, "Tue, 01 Dec 2026 10:00:00 +0900");
            ASSERT_EQ(mail.rawHeaders.size(), 3u);
            EXPECT_EQ(mail.rawHeaders[0].first, "Received");
            ASSERT_EQ(mail.attachments.size(), 2u);
            EXPECT_EQ(mail.attachments[0].name, "report.pdf");
            EXPECT_EQ(mail.attachments[0].data.size(), 5009u);
            EXPECT_FALSE(mail.attachments[0].isInline);
            // A missing name is replaced by a number counted from 1, so the second attachment
            // becomes 2.
            EXPECT_EQ(mail.attachments[1].name, "attachment-2");
            EXPECT_EQ(mail.attachments[1].mime, "image/png");
            EXPECT_EQ(mail.attachments[1].contentID, "img1@x");
            EXPECT_TRUE(mail.attachments[1].isInline);
        }
}

// Pairs sender fields with the expected From text, and checks in the same messages what becomes of
// incomplete attachments.
TEST(DocMSG, SenderRuleAndAttachmentsWithoutData) {
    struct Case {
        std::optional<std::string> name, smtp, address;
        std::string from;
    };
    // The SMTP address is used where there is one, otherwise a sender address such as c@d. The
    // Exchange path is not shown: the name stands alone, or the result is empty. An empty name
    // counts as none, so c@d appears without brackets.
    const std::vector<Case> cases = {
        {"Name", "a@b", std::nullopt, "Name <a@b>"},
        {std::nullopt, "a@b", std::nullopt, "a@b"},
        {"", std::nullopt, "c@d", "c@d"},
        {"Name", std::nullopt, "/O=EXCHANGE/OU=X", "Name"},
        {std::nullopt, std::nullopt, "/O=EXCHANGE/OU=X", ""},
    };
    for (const Case& c : cases) {
        Outlook message;
        message.senderName = c.name;
        message.smtpAddress = c.smtp;
        message.senderAddress = c.address;
        // The length is given because a plain literal would end at the zero and the case would
        // test nothing.
        message.subject = std::string("s\0", 2); // a trailing zero character is dropped
        // The first has no data and is left out. The second then becomes "attachment-1", so the
        // number counts kept attachments and not places in the message. The third loses its
        // folders and keeps only the last part of its name.
        message.attachments = {{"embedded", std::nullopt, std::nullopt, std::nullopt},
                            {std::nullopt, std::nullopt, std::nullopt, "x"},
                            {"../../evil.txt", "text/plain", std::nullopt, "y"}};
        const DocEmailMessage mail = DocMSG::message(MailFixtures::outlookMessage(message));
        EXPECT_EQ(mail.from, c.from);
        EXPECT_EQ(mail.subject, "s");
        ASSERT_EQ(mail.attachments.size(), 2u);
        EXPECT_EQ(mail.attachments[0].name, "attachment-1");
        EXPECT_EQ(mail.attachments[0].mime, "application/octet-stream");
        EXPECT_EQ(mail.attachments[1].name, "evil.txt");
    }
}

TEST(DocMSG, DeliveryTimeStandsInForAMissingDate) {
    const Env zone("UTC");
    Outlook message;
    // Headers are present but hold no Date, so the delivery time has to serve.
    message.headers = "Received: x\r\n";
    message.deliveryTime = 116444736000000000ull;
    EXPECT_EQ(DocMSG::message(MailFixtures::outlookMessage(message)).date, "Thu, 01 Jan 1970 00:00:00 +0000");
    // Fractions of a second are dropped, not rounded up.
    EXPECT_EQ(DocMSG::mailDate(116444736000000000ull + 9999999), "Thu, 01 Jan 1970 00:00:00 +0000");
    {
        // The same instant reads nine hours later here. The block ends this guard first, which
        // brings UTC back for the checks below.
        const Env seoul("Asia/Seoul");
        EXPECT_EQ(DocMSG::mailDate(116444736000000000ull), "Thu, 01 Jan 1970 09:00:00 +0900");
    }
    // With neither a Date header nor a delivery time the date is empty, not the start of 1970.
    message.deliveryTime.reset();
    EXPECT_EQ(DocMSG::message(MailFixtures::outlookMessage(message)).date, "");
}

TEST(DocMSG, WritesAnInternetMessage) {
    DocEmailMessage mail;
    // Left as it is, the line break would end the Subject header and let the rest pass for a
    // header of its own. It has to become a single space.
    mail.subject = "한 줄\r\n두 줄";
    mail.from = "plain@example.com";
    mail.html = "<p>Hello <b>there</b></p>";
    mail.attachments = {{"a \"quoted\" \\ name.bin", "application/octet-stream", std::string(100, 'x'), "cid1", false},
                        {"empty.txt", "text/plain", "", std::nullopt, true}};
    const std::string text = DocMSG::eml(mail);
    // Compared only up to the boundary's prefix, because the rest changes from call to call. The
    // exact run of lines also shows that the empty To, Cc and Date fields produce no header here.
    EXPECT_TRUE(
        text.starts_with("From: plain@example.com\r\nSubject: =?UTF-8?B?" + Base64::encode("한 줄 두 줄") +
                         "?=\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"=_kestrand_mixed_"));
    // Inside a quoted parameter both the quote and the backslash take a backslash in front.
    EXPECT_NE(text.find("name=\"a \\\"quoted\\\" \\\\ name.bin\""), std::string::npos);
    EXPECT_NE(text.find("Content-Disposition: attachment; filename=\"a \\\"quoted\\\""), std::string::npos);
    EXPECT_NE(text.find("Content-ID: <cid1>\r\n"), std::string::npos);
    // One line break ends the header, one is the blank line, and the third belongs to the next
    // boundary, so the body between them has no bytes.
    EXPECT_NE(text.find("Content-Disposition: inline; filename=\"empty.txt\"\r\n\r\n\r\n--=_kestrand_mixed_"),
              std::string::npos);
    // Base64 in lines of 76.
    const auto body = text.find("eHh4");
    ASSERT_NE(body, std::string::npos);
    // "eHh4" is "xxx" in Base64. The 100 bytes encode to 136 characters, so a full line of 76 is
    // followed by one of 60.
    EXPECT_EQ(text.substr(body + 76, 2), "\r\n");
    EXPECT_NE(DocMSG::eml(mail), text); // fresh boundaries

    // Only display names become encoded words; the addresses stay readable.
    struct Case {
        std::string from, line;
    };
    const std::string hong = "=?UTF-8?B?" + Base64::encode("홍길동") + "?=";
    // An encoded name drops its quotes, a plain ASCII name stays as it is, and each address in a
    // list is handled separately.
    const std::vector<Case> cases = {
        {"홍길동 <hong@example.com>", "From: " + hong + " <hong@example.com>\r\n"},
        {"\"홍길동\" <a@b>, Kim <k@x>", "From: " + hong + " <a@b>, Kim <k@x>\r\n"},
        {"홍길동", "From: " + hong + "\r\n"},
        {"plain@example.com", "From: plain@example.com\r\n"},
    };
    for (const Case& c : cases) {
        DocEmailMessage from;
        from.from = c.from;
        EXPECT_TRUE(DocMSG::eml(from).starts_with(c.line)) << c.from;
        // A bare name or bare address must not gain angle brackets on the way back, and a
        // bracketed address must keep them.
        EXPECT_EQ(DocMIME::message(DocMSG::eml(from)).from.find("<") == std::string::npos,
                  c.from.find('<') == std::string::npos);
    }

    const DocEmailMessage back = DocMIME::message(text);
    EXPECT_EQ(back.subject, "한 줄 두 줄");
    // The message was given only HTML, so this plain text is derived from it, without the tags.
    EXPECT_EQ(back.text, "Hello there\n");
    EXPECT_EQ(back.html, mail.html);
    ASSERT_EQ(back.attachments.size(), 1u); // the empty one is left out on reading
    EXPECT_EQ(back.attachments[0].data, std::string(100, 'x'));
    // Readers that undo quoted pairs get the name back whole.
    const KestTest::TempFolder temp;
    const auto file = temp.write("m.eml", text);
    // iter_attachments passes over the inline text part as a possible body, so one name is
    // printed. Python prints list items in their quoted form, which doubles the backslash, and the
    // C++ literal doubles it again.
    EXPECT_EQ(KestTest::runShell("/usr/bin/python3 -c 'import sys; from email import policy; "
                                 "from email.parser import BytesParser; "
                                 "m = BytesParser(policy=policy.default).parse(open(sys.argv[1], \"rb\")); "
                                 "print([p.get_filename() for p in m.iter_attachments()])' " +
                                 KestTest::quoted(file))
                  .out,
              "['a \"quoted\" \\\\ name.bin']\n");
}

TEST(DocMSG, FixturesPassOutsideReaders) {
    KEST_REQUIRE_PROGRAM("msgconvert");
    const KestTest::TempFolder temp;
    for (const unsigned shift : {9u, 12u}) {
        const auto file =
            temp.write("m" + std::to_string(shift) + ".msg", MailFixtures::outlookMessage(fullMessage(shift, true)));
        const auto listing =
            KestTest::runShell("/usr/bin/python3 -c 'import olefile,sys; f=olefile.OleFileIO(sys.argv[1]); "
                               "print(sorted(\"/\".join(p) for p in f.listdir()))' " +
                               KestTest::quoted(file));
        ASSERT_EQ(listing.status, 0);
        // Attachment folders are numbered from 0, so this is the second one, and its data stream
        // must exist.
        EXPECT_NE(listing.out.find("__attach_version1.0_#00000001/__substg1.0_37010102"), std::string::npos);
        // The ending 001F marks a Unicode string, which is what wide = true asks for.
        EXPECT_NE(listing.out.find("__substg1.0_0037001F"), std::string::npos);

        // Ours against msgconvert's reading: subject, sender and attachment bytes.
        const auto theirs =
            KestTest::runShell("cd " + KestTest::quoted(temp.path()) + " && msgconvert --outfile " +
                               KestTest::quoted(temp / "theirs.eml") + " " + KestTest::quoted(file) + " 2>&1");
        ASSERT_EQ(theirs.status, 0) << theirs.out;
        const DocEmailMessage peer = DocMIME::message(KestTest::readText(temp / "theirs.eml"));
        // Our reading takes the same last step through DocMIME as the peer's, so a difference
        // points to the reading of the .msg file or the writing of the mail.
        const DocEmailMessage ours = DocMIME::message(DocMSG::eml(DocMSG::message(KestTest::readText(file))));
        EXPECT_EQ(ours.subject, peer.subject);
        EXPECT_NE(peer.from.find("hong@example.com"), std::string::npos) << peer.from;
        EXPECT_NE(ours.from.find("hong@example.com"), std::string::npos);
        std::vector<std::string> peerData, ourData;
        for (const auto& a : peer.attachments) peerData.push_back(a.data);
        for (const auto& a : ours.attachments) ourData.push_back(a.data);
        // Sorted on both sides, so the order in which the two writers place attachments does not
        // matter; only the bytes are compared.
        std::sort(peerData.begin(), peerData.end());
        std::sort(ourData.begin(), ourData.end());
        EXPECT_EQ(ourData, peerData);
    }
}
