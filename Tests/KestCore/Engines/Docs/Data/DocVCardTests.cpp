// test-label: dataengine
#include "KestCore/Engines/Docs/Data/DocICal.hpp"
#include "KestCore/Engines/Docs/Data/DocVCard.hpp"

#include "DataPeers.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::string>;

// Turns the outcome of a call into one string, so a refusal with the wrong text and an unexpected
// success both show up in a plain EXPECT_EQ. Only DocError is caught; another exception type
// leaves the helper and fails the test.
std::string failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const DocError& error) {
        return error.message();
    }
    return "written";
}

// The contact table's cell of the first card by column name.
std::string contact(const DocVCard::Table& table, const std::string& column, std::size_t card = 1) {
    const auto at = DocVCard::column(table.front(), {column});
    return at && card < table.size() ? table[card][*at] : "<none>";
}

} // namespace

TEST(DocVCard, ReadsCardsIntoTheContactTable) {
    // The first card mixes the forms of a property line: a group prefix (item1.), parameters with
    // and without TYPE=, a tel: value, a colon inside a quoted parameter, and a folded line.
    // Unfolding removes the line break and one blank, so of the two blanks before "a fold" one
    // stays as the word gap. The second card splits a quoted-printable value with a soft break, a
    // "=" at the end of the line.
    const std::string vcf = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kim\\, Minji\r\nN:Kim;Minji;;;\r\n"
                            "item1.TEL;TYPE=CELL,VOICE:010-1234-5678\r\nTEL;HOME;VOICE:02-123-4567\r\n"
                            "TEL;TYPE=WORK,FAX:tel:02-999\r\nEMAIL:a@x.kr\r\nEMAIL:b@x.kr\r\nEMAIL;TYPE=WORK:w@x.kr\r\n"
                            "ORG:Acme;;Lab\r\nADR:;;1 Main St;Seoul;;04524;KR\r\n"
                            "NOTE;X-A=\"a:b\":note with\r\n  a fold\r\n"
                            "X-SKIP:1\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:2.1\r\nN:F\r\n"
                            "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=ED=95=9C=EA=B8=80 =\r\n"
                            "=EB=A9=94=EB=AA=A8\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nFN:unfinished\r\n";
    const DocVCard::Table table = DocVCard::table(vcf);
    // The header and two cards. The third card never reaches END:VCARD, so it yields no row.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.front().size(), 16u);
    struct Case {
        const char* column;
        const char* value;
        std::size_t card;
    };
    // Repeated plain EMAIL values share one cell, joined by " / ", while the one marked WORK has a
    // column of its own. Empty parts of ORG and ADR are dropped before joining, so "Acme;;Lab"
    // gives "Acme Lab" with a single blank.
    for (const Case& c :
         {Case{"Name", "Kim, Minji", 1}, Case{"Family Name", "Kim", 1}, Case{"Given Name", "Minji", 1},
          Case{"Mobile", "010-1234-5678", 1}, Case{"Home Phone", "02-123-4567", 1}, Case{"Fax", "02-999", 1},
          Case{"Email", "a@x.kr / b@x.kr", 1}, Case{"Work Email", "w@x.kr", 1}, Case{"Organization", "Acme Lab", 1},
          Case{"Address", "1 Main St Seoul 04524 KR", 1}, Case{"Note", "note with a fold", 1},
          Case{"Family Name", "F", 2}, Case{"Given Name", "", 2}, Case{"Note", "한글 메모", 2}})
        EXPECT_EQ(contact(table, c.column, c.card), c.value) << c.column << " of card " << c.card;

    // A separator at the end still opens a part: two semicolons make three parts.
    EXPECT_EQ(DocVCard::splitStructured("a;;"), (Row{"a", "", ""}));
    // The two functions treat a capital \N differently: splitStructured drops the backslash and
    // keeps the letter, unescape turns it into a line break. A lone backslash at the end of the
    // text stays as it is.
    EXPECT_EQ(DocVCard::splitStructured("x\\Ny\\nz"), (Row{"xNy\nz"}));
    EXPECT_EQ(DocVCard::unescape("a\\Nb\\\\c\\"), "a\nb\\c");
    // The order of the wanted names decides, not the order of the headers: "Name" is asked for
    // first, so column 1 wins although "Full Name" stands at column 0. Matching ignores case and
    // blanks around the header.
    EXPECT_EQ(DocVCard::column({"Full Name", " name "}, {"Name", "Full Name"}), 1u);
}

TEST(DocVCard, WritesCardsThatCannotBreakOut) {
    // Korean and English headers are mixed in one table. The first row has no full name, the third
    // has only an organization, and the last has only an email and a long note, so each shows what
    // a card needs and what stands in for a missing name.
    const DocVCard::Table rows{
        {"성명", "휴대폰", "이메일", "Given Name", "Family Name", "Note", "Organization", "Birthday"},
        {"", "010-1 / 010-2", "", "G", "F", "line one\r\nline, two", "", ""},
        // A line break in an unescaped value must not start a new property.
        {"Mallory", "010\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Evil", "", "", "", "", "", "2000-01-01\nX:1"},
        {"", "", "", "", "", "", "Only Org Ltd", ""},
        {"", "", "e@x.kr", "", "", std::string(100, 'x') + std::string("한글한글"), "", ""},
    };
    const std::string vcf = DocVCard::write(rows);
    // With the name cell empty, FN is built as given name then family name, while N puts the
    // family name first.
    EXPECT_NE(vcf.find("FN:G F\r\nN:F;G;;;\r\n"), std::string::npos) << vcf;
    // Splits on the same " / " that the reader joins with, so several numbers in a cell become one
    // property each.
    EXPECT_NE(vcf.find("TEL;TYPE=CELL:010-1\r\nTEL;TYPE=CELL:010-2\r\n"), std::string::npos);
    EXPECT_NE(vcf.find("NOTE:line one\\nline\\, two\r\n"), std::string::npos);
    // The CRLFs of the cell become single blanks, which leaves END:VCARD and BEGIN:VCARD as words
    // within the phone value instead of lines of their own.
    EXPECT_NE(vcf.find("TEL;TYPE=CELL:010 END:VCARD BEGIN:VCARD FN:Evil\r\n"), std::string::npos) << vcf;
    EXPECT_NE(vcf.find("BDAY:2000-01-01 X:1\r\n"), std::string::npos);
    // An email alone is enough for a card, and FN is written even when it is empty.
    EXPECT_NE(vcf.find("FN:\r\n"), std::string::npos);
    EXPECT_EQ(vcf.find("Only Org"), std::string::npos);
    // Three cards, whatever the cells held.
    std::size_t cards = vcf.rfind("BEGIN:VCARD\r\n", 0) == 0 ? 1 : 0;
    // Counts BEGIN:VCARD only as a whole line, after a line break, so the text inside the phone
    // value does not count. The first card has no break before it and is counted by the line
    // above. The ++at step moves past a match; without it the search would find the same one
    // forever.
    for (std::size_t at = 0; (at = vcf.find("\r\nBEGIN:VCARD\r\n", at)) != std::string::npos; ++at) ++cards;
    EXPECT_EQ(cards, 3u);
    EXPECT_EQ(DocVCard::table(vcf).size(), 4u);
    // Checks each physical line, measured in bytes without its CRLF. The last note forces folding:
    // 100 letters and four Korean syllables of three bytes each make 112 bytes, well over 75.
    for (std::size_t start = 0; start < vcf.size();) {
        const auto end = vcf.find("\r\n", start);
        // Must stop the test: npos + 2 would wrap round to 1 and the walk would start over without
        // end.
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 75u) << vcf.substr(start, end - start);
        start = end + 2;
    }
    // Index 15 is the last of the sixteen columns. The CRLF of the cell was written as the escape
    // \n, so it comes back as a single line feed.
    EXPECT_EQ(DocVCard::table(vcf)[1][15], "line one\nline, two");

    // The three refusals are kept apart: no rows at all, a header without a contact column, and
    // rows whose contact cells are all empty. An address column does not count as a contact
    // column, and an organization alone does not make a contact.
    EXPECT_EQ(failure([] { DocVCard::write({}); }), "빈 CSV예요.");
    EXPECT_EQ(failure([] { DocVCard::write({{"Address"}, {"x"}}); }), "연락처 열(이름·전화·이메일)을 찾지 못했어요.");
    EXPECT_EQ(failure([] { DocVCard::write({{"Name", "Organization"}, {"", "x"}}); }), "변환할 연락처가 없어요.");
}

TEST(DocICal, ReadsEventsIntoTheEventTable) {
    // VALARM sits inside the first event with a DESCRIPTION of its own, which must not replace
    // that of the event. VTIMEZONE and VTODO stand beside the events and give no rows, so the
    // table holds the header and two events.
    const std::string ics = "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Asia/Seoul\r\nEND:VTIMEZONE\r\n"
                            "BEGIN:VEVENT\r\nUID:a@x\r\nDTSTART;VALUE=DATE:20250131\r\nDTEND;VALUE=DATE:20250201\r\n"
                            "SUMMARY:Long\\, folded\r\n  summary\r\nDESCRIPTION:event\r\n"
                            "BEGIN:VALARM\r\nDESCRIPTION:alarm\r\nEND:VALARM\r\nEND:VEVENT\r\n"
                            "BEGIN:VEVENT\r\nDTSTART;TZID=Asia/Seoul:20250131T100000\r\nDTEND:20250131T100030Z\r\n"
                            "END:VEVENT\r\nBEGIN:VTODO\r\nSUMMARY:todo\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    const DocVCard::Table table = DocICal::table(ics);
    ASSERT_EQ(table.size(), 3u);
    // The end date of an all-day event is exclusive in iCalendar and is copied as it stands: an
    // event on 31 January shows 2025-02-01 as its end.
    EXPECT_EQ(table[1],
              (Row{"Long, folded summary", "2025-01-31", "", "2025-02-01", "", "TRUE", "", "", "event", "a@x"}));
    // Seconds appear only when they are not zero: 100000 reads as "10:00" and 100030 as
    // "10:00:30".
    EXPECT_EQ(table[2], (Row{"", "2025-01-31", "10:00", "2025-01-31", "10:00:30", "FALSE", "Asia/Seoul", "", "", ""}));
    EXPECT_EQ(DocICal::split("20250131T100030Z"), (DocICal::Split{"2025-01-31", "10:00:30", false, true}));
}

TEST(DocICal, WritesEventsWithReadableStampsOnly) {
    struct Case {
        const char* what;
        Row cells; // start date, start time, end time, all day, zone
        const char* expected;
    };
    // Dates may use "-", "/" or "." and one-digit months. A date without a time is written as
    // VALUE=DATE with the following day as its end, so 2024/12/31 must carry into 20250101. The
    // last case expects SUMMARY right behind DTSTART, which proves that no DTEND stands between
    // them.
    const Case cases[] = {
        {"a date alone ends the next day",
         {"2025-01-31", "", "", "", ""},
         "DTSTART;VALUE=DATE:20250131\r\nDTEND;VALUE=DATE:20250201\r\n"},
        {"the last day of a year",
         {"2024/12/31", "", "", "", ""},
         "DTSTART;VALUE=DATE:20241231\r\nDTEND;VALUE=DATE:20250101\r\n"},
        {"times stay local",
         {"2025-01-31", "10:00", "11:30", "", ""},
         "DTSTART:20250131T100000\r\nDTEND:20250131T113000\r\n"},
        {"UTC", {"2025.1.31", "10:00", "11:30", "", "UTC"}, "DTSTART:20250131T100000Z\r\nDTEND:20250131T113000Z\r\n"},
        {"a zone",
         {"2025-01-31", "10:00", "11:30", "", "Asia/Seoul"},
         "DTSTART;TZID=Asia/Seoul:20250131T100000\r\nDTEND;TZID=Asia/Seoul:20250131T113000\r\n"},
        {"a zone holding separators is quoted",
         {"2025-01-31", "10:00", "11:30", "", "A;B:C"},
         "DTSTART;TZID=\"A;B:C\":20250131T100000\r\n"},
        {"all day cuts the time",
         {"2025-01-31", "09:00", "", "예", ""},
         "DTSTART;VALUE=DATE:20250131\r\nDTEND;VALUE=DATE:20250201\r\n"},
        {"a timed start with a date-only end writes no end",
         {"2025-01-31", "09:00", "", "", ""},
         "DTSTART:20250131T090000\r\nSUMMARY:"},
    };
    for (const Case& c : cases) {
        // There is no end date column, so an end time falls on the start date: 11:30 becomes
        // 20250131T113000.
        const DocVCard::Table rows{{"Start Date", "Start Time", "End Time", "All Day", "Time Zone", "UID"},
                                   {c.cells[0], c.cells[1], c.cells[2], c.cells[3], c.cells[4], "u1"}};
        // The second argument is the time of writing in seconds since 1970. Passing 0 makes
        // DTSTAMP predictable, which the check below relies on.
        const std::string ics = DocICal::write(rows, 0);
        EXPECT_NE(ics.find(c.expected), std::string::npos) << c.what << "\n" << ics;
        EXPECT_NE(ics.find("DTSTAMP:19700101T000000Z\r\n"), std::string::npos);
    }

    // Off the calendar or too large to write: the row is skipped.
    for (const char* bad :
         {"2025-13-01", "2025-02-30", "99999-01-01", "20250131", "2025-01-31 25:00", "9223372036854775807-1-1"}) {
        // The second row keeps the writer from refusing the table for having no event at all, and
        // shows that a bad date costs only its own row. The last bad value has the largest 64-bit
        // integer as its year, where careless day arithmetic would overflow.
        const DocVCard::Table rows{{"Start Date", "Subject"}, {bad, "x"}, {"2025-01-01", "kept"}};
        const std::string ics = DocICal::write(rows, 0);
        EXPECT_EQ(ics.find("SUMMARY:x"), std::string::npos) << bad;
        EXPECT_NE(ics.find("SUMMARY:kept"), std::string::npos) << bad;
    }
    // The header "Date" also serves as the start date, and an empty subject still writes its
    // SUMMARY line. There is no UID column here, so the writer has to make an identifier.
    const std::string fresh = DocICal::write({{"Date", "Subject"}, {"2025-01-31", ""}});
    EXPECT_NE(fresh.find("SUMMARY:\r\n"), std::string::npos);
    const auto uid = fresh.find("UID:");
    ASSERT_NE(uid, std::string::npos);
    // Skips "UID:" (4) and a generated identifier of 36 characters, the length of a UUID in text
    // form. The 11 characters left are the suffix and its CRLF, so a shorter or longer identifier
    // fails.
    EXPECT_EQ(fresh.substr(uid + 4 + 36, 11), "@kestrand\r\n");

    EXPECT_EQ(failure([] { DocICal::write({{"Subject"}, {"x"}}); }), "시작 날짜 열(Start Date)을 찾지 못했어요.");
    EXPECT_EQ(failure([] {
                  DocICal::write({{"Start Date"}, {"20250131"}});
              }),
              "변환할 일정이 없어요. 시작 날짜 형식(예: 2025-01-31)을 확인하세요.");
}

TEST(DocVCard, PythonLibrariesReadWhatWeWrite) {
    KEST_REQUIRE_PYTHON(python, "vobject icalendar");
    KestTest::TempFolder temp;
    const fs::path dir = temp.path();
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before Python opens it. Binary mode keeps the CRLF line ends as written.
    std::ofstream(dir / "out.vcf", std::ios::binary)
        << DocVCard::write({{"Name", "Mobile", "Email", "Note"}, {"김민지", "010-1", "m@x.kr", "메모, 둘\n셋"}});
    std::ofstream(dir / "out.ics", std::ios::binary)
        << DocICal::write({{"Subject", "Start Date", "Start Time", "End Time", "Time Zone", "UID"},
                           {"회의; 둘", "2025-01-31", "10:00", "11:30", "Asia/Seoul", "u1@x"},
                           {"종일", "2025-02-01", "", "", "", "u2@x"}});
    std::ofstream(dir / "check.py") << "import sys, vobject, icalendar\n"
                                       "d = sys.argv[1]\n"
                                       "c = vobject.readOne(open(d + '/out.vcf', encoding='utf-8').read())\n"
                                       "print(c.fn.value, c.tel.value, c.email.value, repr(c.note.value))\n"
                                       "cal = icalendar.Calendar.from_ical(open(d + '/out.ics', 'rb').read())\n"
                                       "for e in cal.walk('VEVENT'):\n"
                                       "    print(e['UID'], e['SUMMARY'], e.decoded('DTSTART'), e.decoded('DTEND'))\n";
    const auto seen =
        KestTest::runShell(python + " " + KestTest::quoted(dir / "check.py") + " " + KestTest::quoted(dir) + " 2>&1");
    // The command sends stderr into the same output, so a Python traceback appears in the failure
    // message.
    ASSERT_EQ(seen.status, 0) << seen.out;
    EXPECT_NE(seen.out.find("김민지 010-1 m@x.kr '메모, 둘\\n셋'"), std::string::npos) << seen.out;
    EXPECT_NE(seen.out.find("u1@x 회의; 둘 2025-01-31 10:00:00"), std::string::npos) << seen.out;
    // A whole day ends on the next date, so 1 February decodes with 2 February as its end although
    // the row gave none.
    EXPECT_NE(seen.out.find("u2@x 종일 2025-02-01 2025-02-02"), std::string::npos) << seen.out;
}
