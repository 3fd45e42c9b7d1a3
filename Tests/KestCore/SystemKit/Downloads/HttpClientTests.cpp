// test-label: downloads
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

// Gives Content-Disposition values to HttpClient::dispositionName and compares the file name it
// reads, with an empty string where the header names none.
TEST(HttpClient, ReadsTheSuggestedNameOfAContentDisposition) {
    struct Case {
        const char* value;
        const char* name;
    };
    // filename* wins over filename in either order, but only if it can be decoded: the KOI8-R and
    // the broken value both fall back to known.txt. The ISO-8859-1 byte E9 comes out as é in
    // UTF-8. A semicolon inside quotes does not end the name.
    const Case cases[] = {
        {R"(attachment; filename="report.pdf")", "report.pdf"},
        {R"(attachment; filename=plain.txt)", "plain.txt"},
        {R"(attachment;filename="a; b.txt";size=3)", "a; b.txt"},
        {R"(attachment; filename="say \"hi\".txt")", "say \"hi\".txt"},
        {R"(attachment; FILENAME="upper.txt")", "upper.txt"},
        {R"(attachment; filename*=UTF-8''%ED%95%9C.txt; filename="fallback.txt")", "한.txt"},
        {R"(attachment; filename="fallback.txt"; filename*=utf-8'ko'%ED%95%9C.txt)", "한.txt"},
        {R"(attachment; filename*=ISO-8859-1''caf%E9.txt)", "café.txt"},
        {R"(attachment; filename*=KOI8-R''%C1.txt; filename="known.txt")", "known.txt"},
        {R"(attachment; filename*=broken; filename="known.txt")", "known.txt"},
        {R"(attachment; filename="unterminated)", "unterminated"},
        {R"(inline)", ""},
        {R"(attachment; size=12)", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(HttpClient::dispositionName(c.value), c.name) << c.value;
}
