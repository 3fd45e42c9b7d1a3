// test-label: history
#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/ReferenceDate.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>

using namespace KestCore;
namespace fs = std::filesystem;

// Checks turning paths into file URLs and back, and keeping dates as seconds counted from the
// start of 2001. Encoding works on bytes rather than characters, and the folder flag adds a
// closing slash where there is none. Decoding gives nothing for text that is not a well-formed
// local file URL. Dates go from the system clock to whole microseconds, then through JSON text and
// back to the same value.
TEST(FileURL, EncodesPathsByteByByte) {
    struct Case {
        const char* path;
        bool folder;
        const char* url;
    };
    const Case cases[] = {
        {"/home/me/a b.png", false, "file:///home/me/a%20b.png"},
        {"/home/me/Out", true, "file:///home/me/Out/"},
        {"/home/me/Out/", true, "file:///home/me/Out/"},
        {"/", true, "file:///"},
        {"/사진/x.png", false, "file:///%EC%82%AC%EC%A7%84/x.png"},
        {"/a/100%?#[]\"<>\\^`{|}", false, "file:///a/100%25%3F%23%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"/a/~-._!$&'()*+,;=:@", false, "file:///a/~-._!$&'()*+,;=:@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileURL::encode(c.path, c.folder), c.url);
        std::string back = c.path;
        // Decoding drops a closing slash, so "/home/me/Out/" comes back as "/home/me/Out"; the
        // size check keeps the root "/" from becoming empty.
        if (back.size() > 1 && back.back() == '/') back.pop_back();
        EXPECT_EQ(FileURL::decode(c.url), fs::path(back));
    }
    std::string allBytes = "/";
    // Zero cannot occur in a path, and a slash would split the name. The bytes above 127 do not
    // form valid UTF-8 here and must survive all the same.
    for (int c = 1; c < 256; ++c)
        if (c != '/') allBytes.push_back(static_cast<char>(c));
    EXPECT_EQ(FileURL::decode(FileURL::encode(allBytes)), fs::path(allBytes));
    // A relative path is first made absolute from the current folder.
    EXPECT_EQ(FileURL::encode("rel/x"), FileURL::encode(fs::current_path() / "rel/x"));
}

TEST(FileURL, DecodesOnlyFileURLs) {
    // The scheme and localhost match in either case, and an escaped slash becomes a real
    // separator.
    struct Good {
        const char* url;
        const char* path;
    };
    const Good good[] = {
        {"file:///x/y", "/x/y"}, {"FILE:///x", "/x"},       {"file://localhost/x", "/x"}, {"file://LocalHost/x/", "/x"},
        {"file:/x", "/x"},       {"file:///a%2fb", "/a/b"}, {"file:///%ea%b0%80", "/가"},
    };
    for (const auto& g : good) {
        SCOPED_TRACE(g.url);
        EXPECT_EQ(FileURL::decode(g.url), fs::path(g.path));
    }
    const char* bad[] = {"",
                         "/x",
                         "x",
                         "http://host/x",
                         "file://host/x",
                         "file://",
                         "file:x",
                         "file:///a b",
                         "file:///a%2",
                         "file:///a%zz",
                         "file:///a%00",
                         "file:///a?b",
                         "file:///a#b",
                         "file:///가"};
    for (const char* url : bad) EXPECT_EQ(FileURL::decode(url), std::nullopt) << url;
}

TEST(ReferenceDate, SecondsSince2001SurviveTheTextRoundTrip) {
    using namespace std::chrono;
    // 978307200 is the Unix time of 1 January 2001 in UTC, so it must give zero.
    EXPECT_EQ(ReferenceDate::seconds(StoredDate(seconds(978307200))), 0.0);
    // One second before that plus half a second gives -0.5: earlier dates are negative and keep
    // their fraction.
    EXPECT_EQ(ReferenceDate::seconds(StoredDate(seconds(978307200 - 1)) + milliseconds(500)), -0.5);
    // A file-system date with nanoseconds keeps its whole microseconds, exactly.
    auto date = system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(1'717'171'717'123'456'789)));
    StoredDate stored = ReferenceDate::stored(date);
    // The last three digits, 789, are cut off; rounding would end in 457.
    EXPECT_EQ(stored.time_since_epoch().count(), 1'717'171'717'123'456);
    Json back = JsonText::parse(JsonText::write(Json::array({ReferenceDate::toJson(stored)})));
    EXPECT_EQ(ReferenceDate::fromJson(back[0], "date"), stored);
    EXPECT_EQ(ReferenceDate::fromJson(Json(0), "date"), StoredDate(seconds(978307200)));
    // Text, a boolean, null and a number some 31,700 years away are all refused.
    for (const Json& bad : {Json("1"), Json(true), Json(1e12), Json(nullptr)})
        EXPECT_THROW(ReferenceDate::fromJson(bad, "date"), JsonError) << bad.dump();
}
