// test-label: doccore
#include "KestCore/Platform/Archives/Deflate.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace KestCore;

// Checks for raw deflate and Brotli that the limit on compressed output is inclusive: a limit of
// exactly the full size succeeds, and one byte less gives tooLarge with no partial bytes.
TEST(Deflate, CompressedOutputStopsAtTheCap) {
    // A fixed seed gives the same hardly compressible noise on every run.
    std::mt19937 random(3);
    std::string noise(300000, '\0');
    for (auto& c : noise) c = static_cast<char>(random() & 0xFF);
    for (const auto codec : {Deflate::Codec::rawDeflate, Deflate::Codec::brotli}) {
        const auto whole = Deflate::compress(codec, noise);
        ASSERT_EQ(whole.status, Deflate::Status::ok);
        EXPECT_EQ(Deflate::compress(codec, noise, whole.bytes.size()).status, Deflate::Status::ok);
        const auto capped = Deflate::compress(codec, noise, whole.bytes.size() - 1);
        EXPECT_EQ(capped.status, Deflate::Status::tooLarge);
        EXPECT_TRUE(capped.bytes.empty());
    }
}
