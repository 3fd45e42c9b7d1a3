// test-label: translate
#include "KestCore/Engines/Docs/Tools/DocTranslator.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include "Support/ErrorMessage.hpp"
#include "Support/OllamaStub.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::errorMessage;
using KestTest::OllamaStub;

namespace {

// Upper-cases, and keeps every batch it was handed.
struct Recorder {
    std::vector<std::vector<std::string>> batches;
    // The returned translator keeps a pointer to this Recorder, so the Recorder must outlive it
    // and stay at the same address. Each call builds a fresh translator, yet all of them append to
    // the same list, so batches from successive calls accumulate.
    DocTranslator translator() {
        return DocTranslator([this](const std::vector<std::string>& texts) {
            batches.push_back(texts);
            std::vector<std::string> out;
            for (const auto& t : texts) out.push_back(Unicode::uppercase(t));
            return out;
        });
    }
};

// The count is in whole pieces, not bytes, so a multi-byte piece is never cut. Zero or a negative
// count gives an empty string.
std::string times(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// Both probes are replaced with fixed answers, so the outcome does not depend on what is installed
// or listening on the machine running the tests. Only the port varies.
DocOllama::Link linkTo(int port) {
    DocOllama::Link link = DocOllama::Link::onPort(port);
    link.installed = [] { return true; };
    link.listenerOwners = [](int) { return std::vector<unsigned>{}; };
    return link;
}

} // namespace

TEST(DocTranslator, SegmentsWithoutLettersAreNeverSent) {
    Recorder recorder;
    CancelToken cancel;
    int reports = 0;
    // The dash and the stars are multi-byte but hold no letters, so a test for non-ASCII bytes
    // would not be enough to decide what is sent.
    const std::vector<std::string> plain{"", "  \n", "42", "3.14 %", "—", "★ ★"};
    EXPECT_EQ(recorder.translator().translate(plain, cancel, [&](double) { ++reports; }), plain);
    EXPECT_TRUE(recorder.batches.empty());
    EXPECT_EQ(reports, 0);

    const std::vector<std::string> mixed{"12", "hello", " ", "é"};
    EXPECT_EQ(recorder.translator().translate(mixed, cancel, {}), (std::vector<std::string>{"12", "HELLO", " ", "É"}));
    // Only this call shows up because the first one sent nothing. The two lettered segments travel
    // together, and their results must go back to positions 1 and 3, not 0 and 1.
    EXPECT_EQ(recorder.batches, (std::vector<std::vector<std::string>>{{"hello", "é"}}));
}

TEST(DocTranslator, BatchesHoldAtMost25SegmentsAndStayUnder1800Characters) {
    CancelToken cancel;
    {
        Recorder recorder;
        std::vector<double> reports;
        // Thirty segments of ten characters make only 300 characters, so the split into 25 and 5
        // comes from the segment limit alone.
        const std::vector<std::string> thirty(30, "abcdefghij");
        recorder.translator().translate(thirty, cancel, [&](double f) { reports.push_back(f); });
        ASSERT_EQ(recorder.batches.size(), 2u);
        EXPECT_EQ(recorder.batches[0].size(), 25u);
        EXPECT_EQ(recorder.batches[1].size(), 5u);
        // Progress is reported once per batch, as finished segments over the total: 25 of 30, then
        // 30 of 30.
        EXPECT_EQ(reports, (std::vector<double>{25.0 / 30.0, 1.0}));
    }
    // Characters are user-perceived: "e" with a combining accent is one.
    const std::string accented = "e\u0301";
    struct Case {
        std::vector<int> lengths;
        std::vector<std::size_t> batchSizes;
    };
    // Each accented letter takes three bytes and two code points. The 900 and 899 pair is
    // therefore 1,799 characters but 5,397 bytes, and it shares a batch only if the limit counts
    // perceived characters. In the last case the long middle segment can join neither neighbour,
    // which gives three batches.
    const Case cases[] = {
        {{2000, 5}, {1, 1}},   // a long first segment goes alone
        {{900, 1000}, {1, 1}}, // 1,900 is too many
        {{900, 899}, {2}},     // 1,799 fits
        {{900, 900}, {1, 1}},  // 1,800 is too many
        {{5, 2000, 5}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        std::vector<std::string> segments;
        for (int n : c.lengths) segments.push_back(times(accented, n));
        const auto done = recorder.translator().translate(segments, cancel, {});
        std::vector<std::size_t> sizes;
        for (const auto& b : recorder.batches) sizes.push_back(b.size());
        EXPECT_EQ(sizes, c.batchSizes) << testing::PrintToString(c.lengths);
        EXPECT_EQ(done.size(), segments.size());
    }
}

TEST(DocTranslator, LineFeedsTravelAsReturnSymbols) {
    CancelToken cancel;
    std::vector<std::string> sent;
    struct Case {
        std::string reply;
        std::string result;
    };
    // The symbol is sent with a space on each side, and that pair is removed only when both spaces
    // come back. A space on just one side is kept as part of the text.
    const Case cases[] = {
        {"LINE ONE \u23CE LINE TWO", "LINE ONE\nLINE TWO"},
        {"LINE ONE\u23CELINE TWO", "LINE ONE\nLINE TWO"},
        {"LINE ONE \u23CELINE TWO", "LINE ONE \nLINE TWO"},
        {"LINE ONE\u23CE LINE TWO", "LINE ONE\n LINE TWO"},
    };
    for (const Case& c : cases) {
        DocTranslator translator([&](const std::vector<std::string>& texts) {
            sent = texts;
            return std::vector<std::string>{c.reply};
        });
        EXPECT_EQ(translator.translate({"Line one\nLine two"}, cancel, {}), std::vector<std::string>{c.result});
        EXPECT_EQ(sent, std::vector<std::string>{"Line one \u23CE Line two"});
    }
    // Two answers for one segment cannot be paired up, so the call must fail with the count
    // message instead of dropping one.
    DocTranslator wrong([](const std::vector<std::string>&) { return std::vector<std::string>{"a", "b"}; });
    EXPECT_EQ(errorMessage([&] { wrong.translate({"x"}, cancel, {}); }), DocTranslator::countMessage);
}

TEST(DocTranslator, RepliesAreMatchedByTheirMarkers) {
    using List = std::optional<std::vector<std::string>>;
    struct Case {
        std::string reply;
        std::size_t count;
        List result;
    };
    // Text runs from its marker to the next marker, wherever that stands, and is trimmed; anything
    // before the first marker is dropped. A repeated number keeps its last text, so "old" gives
    // way to "A". Numbers above the count are ignored, even one too large for an integer, but one
    // missing number voids the whole result.
    const Case cases[] = {
        {"[[1]] A\n[[2]] B", 2, List{{"A", "B"}}},
        {"[[2]] B\n[[1]] A", 2, List{{"A", "B"}}},
        {"Here you go:\n[[1]]A\n\n[[2]]   B  \n", 2, List{{"A", "B"}}},
        {"[[1]] A", 2, std::nullopt},
        {"[[1]] old\n[[2]] B\n[[1]] A", 2, List{{"A", "B"}}},
        {"[[1]] A\n[[3]] C\n[[2]] B", 2, List{{"A", "B"}}},
        {"no markers", 1, std::nullopt},
        {"[[99999999999999999999999]] X\n[[1]] A", 1, List{{"A"}}},
        {"[[1]] A [[2]] B", 2, List{{"A", "B"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(DocTranslator::parse(c.reply, c.count), c.result) << c.reply;
}

TEST(DocTranslator, InstructionNamesTheLanguages) {
    TranslateOptions options;
    EXPECT_EQ(DocTranslator::systemText(options),
              "You are a professional translator. Translate each numbered segment into English.\n"
              "Keep the numbering markers like [[1]] exactly, one per segment, in the same order. Preserve Markdown, "
              "inline code, URLs, numbers and placeholders.\n"
              "Output only the translated segments with their markers, no explanations.");
    options.source = "ko";
    const std::string text = DocTranslator::systemText(options);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "You are a professional translator. Translate each numbered segment from Korean into English.");
    EXPECT_EQ(DocTranslator::languageName("ZH-Hant"), "Traditional Chinese");
    EXPECT_EQ(DocTranslator::languageName("sw"), "Swahili");
    // An unknown tag comes back unchanged, with its letter case kept.
    EXPECT_EQ(DocTranslator::languageName("qx-Zz9"), "qx-Zz9");
}

TEST(DocTranslator, ServerRepliesThatDoNotMatchAreAskedAgainOneByOne) {
    OllamaStub stub;
    KEST_REQUIRE_STUB(stub);
    const std::vector<std::string> segments{"one", "two\nlines", "three"};
    const std::vector<std::string> upper{"ONE", "TWO\nLINES", "THREE"};
    struct Case {
        std::string mode;
        std::size_t requests;
    };
    // "missing" costs four requests: the batch of three, then one for each segment.
    const Case cases[] = {{"upper", 1}, {"shuffle", 1}, {"duplicate", 1}, {"missing", 4}, {"bare", 1}};
    for (const Case& c : cases) {
        stub.control({{"tags", Json::array({"llama3", "qwen2.5:7b"})}, {"chat", c.mode}});
        // The stub's counter runs on across the cases, so each case compares against its own
        // starting value.
        const std::size_t before = stub.asked("api/chat");
        CancelToken cancel;
        TranslateOptions options;
        const auto translator = DocTranslator::ollama(options, cancel, linkTo(stub.port()));
        EXPECT_EQ(translator.translate(segments, cancel, {}), upper) << c.mode;
        EXPECT_EQ(stub.asked("api/chat") - before, c.requests) << c.mode;
    }
    // The model is chosen once and named in every request; the batch text is numbered lines.
    const Json log = stub.log();
    EXPECT_EQ(log["bodies"][0]["model"], "qwen2.5:7b");
    EXPECT_EQ(log["users"][0], "[[1]] one\n[[2]] two \u23CE lines\n[[3]] three");
    // "missing" (the last case but one) retried each segment alone.
    const auto& users = log["users"];
    // "bare" made the single last request, so the entry before it is the final retry. It carries
    // the third segment under [[1]] because numbering restarts in every request.
    EXPECT_EQ(users[users.size() - 2], "[[1]] three");

    // A single-segment batch answered without a marker: the whole reply, trimmed.
    stub.control({{"tags", Json::array({"m"})}, {"chat", "bare"}});
    CancelToken cancel;
    const auto translator = DocTranslator::ollama({}, cancel, linkTo(stub.port()));
    EXPECT_EQ(translator.translate({"solo"}, cancel, {}), std::vector<std::string>{"SOLO"});

    // A cancel between batches stops the work.
    Recorder recorder;
    CancelToken stop;
    // Thirty words need two batches, and the token is cancelled while the first is being handled.
    // That batch returns the right number of texts, so the exception can only come from the cancel
    // check, and no partial result is handed back.
    DocTranslator cancelling([&](const std::vector<std::string>& texts) {
        stop.cancel();
        return texts;
    });
    EXPECT_THROW(cancelling.translate(std::vector<std::string>(30, "word"), stop, {}), CancelledError);
}
