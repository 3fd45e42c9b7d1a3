// test-label: process
#include "KestCore/Platform/Processes/ProcessFailure.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Turns made-up process results into the message shown for a failed run, without starting a
// program. The ended helper fills in a result, and processFailure joins it with a set of texts. A
// timeout is looked at first, then success, which gives no message, and then the exit code and the
// end of the error output.
ProcessResult ended(int status, std::string err = {}, bool signaled = false, bool timedOut = false) {
    ProcessResult result;
    result.status = status;
    result.signaled = signaled;
    result.timedOut = timedOut;
    result.standardError = std::move(err);
    return result;
}

} // namespace

TEST(ProcessFailure, WordsEachEnding) {
    const ProcessFailureTexts coded{"magick 응답 시간이 초과됐어요.", "magick이(가) 변환하지 못했어요", "코드", 8};
    // With no word for the code and a tail length of 0, the message is the bare sentence with a
    // full stop.
    const ProcessFailureTexts plain{"엔진 응답 시간이 초과됐어요.", "pandoc이 이 파일을 변환하지 못했어요", {}, 0};
    struct Case {
        const char* what;
        ProcessResult result;
        const ProcessFailureTexts& texts;
        std::optional<std::string> message;
    };
    // The tail is the last 8 bytes: "last one" fits exactly. "한글글" is 9 bytes, so the cut takes
    // the first byte of 한, and its two remaining bytes each become U+FFFD. A tail of nothing but
    // white space is left out, with its colon.
    const std::vector<Case> cases = {
        {"success", ended(0, "warnings only"), coded, std::nullopt},
        {"exit code with tail", ended(2, "bad\n"), coded, "magick이(가) 변환하지 못했어요 (코드 2): bad"},
        {"only the tail is kept", ended(1, "first line\nlast one"), coded,
         "magick이(가) 변환하지 못했어요 (코드 1): last one"},
        {"blank error output", ended(1, " \n\t"), coded, "magick이(가) 변환하지 못했어요 (코드 1)."},
        {"signal number", ended(9, "", true), coded, "magick이(가) 변환하지 못했어요 (코드 9)."},
        {"tail cut inside a character", ended(1, "한글글"), coded,
         "magick이(가) 변환하지 못했어요 (코드 1): \ufffd\ufffd글글"},
        {"invalid bytes",
         ended(3, "\xff"
                  "oops"),
         coded, "magick이(가) 변환하지 못했어요 (코드 3): \xef\xbf\xbdoops"},
        {"deadline before status", ended(0, "late", false, true), coded, "magick 응답 시간이 초과됐어요."},
        {"deadline with a kill", ended(15, "", true, true), plain, "엔진 응답 시간이 초과됐어요."},
        {"no code, no tail", ended(4, "details"), plain, "pandoc이 이 파일을 변환하지 못했어요."},
    };
    for (const auto& c : cases) EXPECT_EQ(processFailure(c.result, c.texts), c.message) << c.what;
}
