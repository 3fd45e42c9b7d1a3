// test-label: last-doors
// PIN guesses bounded across all addresses, the connect model's word of a replaced PIN, and the
// message rules of the socket, on a clock moved by hand.
#include "KestCore/SystemKit/Phone/PairingManager.hpp"
#include "KestCore/SystemKit/Phone/WebSocket.hpp"
#include "Support/PhoneConnectBed.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using namespace std::chrono_literals;
namespace WS = KestCore::WebSocket;

namespace {

// A fixed instant handed to the manager as its time, so a pause passes only when a test adds to
// it. The boundary case at exactly ten seconds depends on that.
const PhoneTime start = PhoneTime(std::chrono::seconds(1'900'000'000));

// Counting bytes, so that every PIN is known in advance.
PairingManager::Random counting() {
    // The counter sits behind a shared pointer, so copies of the returned function go on with one
    // sequence. A counter copied with the function would hand out the same bytes again.
    auto next = std::make_shared<std::uint32_t>(0);
    return [next](std::size_t count) {
        std::string bytes(count, '\0');
        const std::uint32_t value = (*next)++;
        // The counter is written high byte first into the first four bytes, and bytes beyond them
        // stay zero. The third call, with value 2, gives 00 00 00 02.
        for (std::size_t i = 0; i < count && i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * (3 - i)));
        return bytes;
    };
}

// Gives a six-digit guess that cannot match, whatever the PIN is: 999999, or 999998 when the PIN
// is 999999 itself.
std::string wrongFor(const std::string& pin) { return pin == "999999" ? "999998" : "999999"; }

} // namespace

TEST(PhoneGuesses, ManyAddressesGetNoMoreGuessesThanOne) {
    PairingManager pairing(start, counting());
    // Forty addresses, four guesses each, all at once: what one address could never make.
    int compared = 0;
    // The rounds are the outer loop, so forty addresses have guessed once before one of them
    // guesses twice. No address makes more than four of the 160 guesses, so a limit per address
    // alone would not stop them.
    for (int round = 0; round < 4; ++round)
        for (int address = 0; address < 40; ++address) {
            // The PIN is read again for each guess, so the guess is also wrong for the PIN that
            // replaces the first one.
            const auto result =
                pairing.pairByPIN(wrongFor(pairing.pin()), "10.0.0." + std::to_string(address), "phone", start);
            if (std::holds_alternative<Pairing::WrongPIN>(result)) ++compared;
        }
    // Time stands still at start, so once the pause begins it outlasts the loop. With a limit of
    // 20, for example, 19 of the 160 guesses would come back as WrongPIN and the other 141 would
    // not.
    EXPECT_EQ(compared, pairing.maxPINFailures - 1) << "the last guess ends the PIN and hears of the pause";
    // A second ended PIN would mean that guesses made in the pause were counted against the
    // replacement.
    EXPECT_EQ(pairing.pinsEndedByGuesses(), 1u);
}

TEST(PhoneGuesses, TheEndedPINIsReplacedAndNothingIsComparedDuringThePause) {
    PairingManager pairing(start, counting());
    const std::string first = pairing.pin();
    PairingResult last;
    // One guess from each address, so only the count across addresses can bring on the lock. The
    // answer to the final guess stays in last.
    for (int address = 0; address < pairing.maxPINFailures; ++address)
        last = pairing.pairByPIN(wrongFor(first), "10.0.1." + std::to_string(address), "phone", start);
    // The pause runs ten seconds from the guess that ended the PIN, and that guess was made at
    // start.
    const PhoneTime resume = start + 10s;
    EXPECT_EQ(last, PairingResult(Pairing::LockedOut{resume}));
    const std::string second = pairing.pin();
    EXPECT_NE(second, first);

    struct Case {
        const char* what;
        std::string pin;
        PhoneTime at;
        bool pairs;
    };
    // The rows share one manager and run in order of time. The last one stands at exactly start +
    // 10s and pairs, so the resume time itself is already outside the pause.
    const Case cases[] = {
        {"the old PIN", first, start + 1s, false},
        {"the new PIN, in the pause", second, start + 9s, false},
        {"the new PIN, after the pause", second, resume, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = pairing.pairByPIN(c.pin, "10.0.2.1", "phone", c.at);
        EXPECT_EQ(std::holds_alternative<Pairing::Paired>(result), c.pairs);
        // The same resume time must come back at 1s and at 9s: trying during the pause does not
        // push its end further away.
        if (!c.pairs && c.at < resume) EXPECT_EQ(result, PairingResult(Pairing::LockedOut{resume}));
    }
    // revokeAll forgets the pause with the rest.
    for (int address = 0; address < pairing.maxPINFailures; ++address)
        pairing.pairByPIN(wrongFor(pairing.pin()), "10.0.3." + std::to_string(address), "phone", resume);
    pairing.revokeAll();
    // The attempt is made at the same instant as the wrong guesses, so only revokeAll can have
    // lifted the pause. The PIN is read after that call because the guesses ended the earlier one.
    EXPECT_TRUE(std::holds_alternative<Pairing::Paired>(pairing.pairByPIN(pairing.pin(), "10.0.4.1", "phone", resume)));
}

TEST(PhoneGuesses, TheConnectModelSaysWhileTheReplacementIsShown) {
    KestTest::Bed bed;
    bed.model->start();
    bed.emit(PhoneEvents::Started{"192.168.1.20", 40123});
    bed.answerPIN("123456", 60, "SECRET");
    EXPECT_FALSE(bed.model->pinReplaced());
    // This event is what sets the next PIN apart from an ordinary renewal. The flag is checked
    // only after the new PIN has been answered.
    bed.emit(PhoneEvents::PINReplaced{});
    // Asked at once, not at the next second.
    ASSERT_EQ(bed.log->pinAsks.size(), 1u);
    bed.answerPIN("654321", 120, "SECRET");
    EXPECT_EQ(bed.model->pin(), "654321");
    EXPECT_TRUE(bed.model->pinReplaced());
    bed.clock->advance(Seconds(1));
    // The same PIN with a second less to live: a repeated answer must not clear the flag while the
    // replacement is still the PIN on show.
    bed.answerPIN("654321", 119, "SECRET");
    EXPECT_TRUE(bed.model->pinReplaced());
    // A PIN that simply ran out is not a replacement.
    bed.clock->advance(Seconds(1));
    // A different PIN arrives with no PINReplaced event before it, so the flag falls.
    bed.answerPIN("111111", 120, "SECRET");
    EXPECT_FALSE(bed.model->pinReplaced());
}

TEST(PhoneGuesses, SocketMessagesKeepTheRFCsRules) {
    using Kind = WS::Answer::Kind;
    const WS::Answer drop{}, pong{Kind::pong}, close{Kind::close};
    // 1002 is the close code for a protocol error and 1007 the one for data that does not fit its
    // message type, here text that is not UTF-8.
    const WS::Answer protocol{Kind::fail, 1002}, data{Kind::fail, 1007};
    // With fin left out the frame is a whole message or the end of one. Passing false leaves the
    // message open for a continuation.
    const auto frame = [](WS::Opcode opcode, std::string payload, bool fin = true) {
        return WS::Frame{fin, opcode, std::move(payload)};
    };
    struct Case {
        const char* what;
        std::vector<WS::Frame> frames;
        WS::Answer last; // the answer to the last frame; every earlier one is dropped or a pong
    };
    // In the UTF-8 rows, c3 needs a continuation byte and 28 is none, and f0 9f 98 lacks its
    // fourth byte. After e0 the second byte must be at least a0, so e0 80 fails at once even
    // though the message is still open. The close rows try both sides of the permitted codes: 4999
    // is accepted and 5000 is not.
    const std::vector<Case> cases = {
        {"a stray continuation", {frame(WS::Opcode::continuation, "x")}, protocol},
        {"data inside a fragmented message",
         {frame(WS::Opcode::binary, "a", false), frame(WS::Opcode::text, "b")}, protocol},
        {"a continuation after the message ended",
         {frame(WS::Opcode::text, "a", false), frame(WS::Opcode::continuation, "b"), frame(WS::Opcode::continuation, "c")},
         protocol},
        {"control frames between fragments",
         {frame(WS::Opcode::text, "a", false), frame(WS::Opcode::ping, ""), frame(WS::Opcode::pong, ""),
          frame(WS::Opcode::continuation, "b")},
         drop},
        {"invalid UTF-8", {frame(WS::Opcode::text, "\xc3\x28")}, data},
        {"an encoded surrogate", {frame(WS::Opcode::text, "\xed\xa0\x80")}, data},
        {"a sequence cut at the message's end", {frame(WS::Opcode::text, "\xf0\x9f\x98")}, data},
        {"a sequence split over three fragments",
         {frame(WS::Opcode::text, "\xf0", false), frame(WS::Opcode::continuation, "\x9f\x98", false),
          frame(WS::Opcode::continuation, "\x80")},
         drop},
        {"a start no ending can finish", {frame(WS::Opcode::text, "\xe0\x80", false)}, data},
        {"binary is not text", {frame(WS::Opcode::binary, "\xff\xfe")}, drop},
        {"a ping", {frame(WS::Opcode::ping, "p")}, pong},
        {"an empty close", {frame(WS::Opcode::close, "")}, close},
        {"a close of 1000 with a reason", {frame(WS::Opcode::close, WS::closePayload(1000) + "bye")}, close},
        {"code 999", {frame(WS::Opcode::close, WS::closePayload(999))}, protocol},
        {"code 1006", {frame(WS::Opcode::close, WS::closePayload(1006))}, protocol},
        {"code 2999", {frame(WS::Opcode::close, WS::closePayload(2999))}, protocol},
        {"code 5000", {frame(WS::Opcode::close, WS::closePayload(5000))}, protocol},
        {"code 4999", {frame(WS::Opcode::close, WS::closePayload(4999))}, close},
        {"one byte of code", {frame(WS::Opcode::close, "\x03")}, protocol},
        {"a reason that is not UTF-8", {frame(WS::Opcode::close, WS::closePayload(1001) + "\xff")}, data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reader remembers an open message and an unfinished character between frames, so a
        // case must start with a new one.
        WS::Messages messages;
        // Writing i + 1 < size() avoids size() - 1, which would wrap around for an empty list.
        for (std::size_t i = 0; i + 1 < c.frames.size(); ++i) {
            // If an earlier frame already failed, the expected failure at the end would prove
            // nothing about the last frame.
            const WS::Answer before = messages.take(c.frames[i]);
            EXPECT_TRUE(before == drop || before == pong) << i;
        }
        EXPECT_EQ(messages.take(c.frames.back()), c.last);
    }
}
