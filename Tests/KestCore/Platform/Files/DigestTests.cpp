// test-label: update-install
#include "KestCore/Platform/Files/Digest.hpp"
#include "Support/SigningKey.hpp"
#include "Support/TestSupport.hpp"

#include <cerrno>
#include <sys/stat.h>

using namespace KestCore;
using KestTest::SigningKey;
using KestTest::TempFolder;

namespace {

// Checks SHA-256 of bytes and files, and Ed25519 signatures, against fixed vectors and against the
// sha256sum and openssl programs. This helper turns hex digits into the raw bytes the verifier
// takes, and the next one makes repeatable data of a chosen size. File digests are compared with
// both the outside program and the digest of the same bytes in memory. For signatures, one message
// is signed with a new key, and then the message, key or signature is altered one at a time.
std::string unhex(std::string_view digits) {
    std::string out;
    // Takes two digits at a time, so "d75a" gives the bytes 0xd7 and 0x5a; an odd last digit would
    // be dropped.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
    return out;
}

// Bytes that are not the same pattern at every 1 MiB boundary.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // The start must not be zero, because shifting and XORing zero gives zero for ever. It is
    // fixed so that two calls with one size return the same bytes, which the file test relies on.
    std::uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
    }
    return bytes;
}

} // namespace

TEST(Digest, Sha256OfBytesIsLowerCaseHex) {
    struct Case {
        // A std::string with its own length keeps the zero byte inside "a\0b"; a plain C string
        // would end after the "a".
        std::string bytes;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const auto got = Digest::sha256Hex(c.bytes);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.hex);
    }
}

TEST(Digest, Sha256OfAFileMatchesSha256sumAcrossPieceBoundaries) {
    KEST_REQUIRE_PROGRAM("sha256sum");
    TempFolder folder;
    const std::size_t mib = 1 << 20;
    // Empty, one byte, one either side of 1 MiB, exactly 1 MiB, and three full pieces with 7 bytes
    // left over.
    const std::size_t sizes[] = {0, 1, mib - 1, mib, mib + 1, 3 * mib + 7};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const auto file = folder.write("f" + std::to_string(size), pattern(size));
        const auto expected = KestTest::runShell("sha256sum " + KestTest::quoted(file));
        ASSERT_EQ(expected.status, 0);
        const auto got = Digest::sha256HexOfFile(file);
        ASSERT_TRUE(got);
        // The program prints 64 hex digits and then the file name, so only the digits are
        // compared.
        EXPECT_EQ(*got, expected.out.substr(0, 64));
        EXPECT_EQ(*got, *Digest::sha256Hex(pattern(size)));
    }
}

TEST(Digest, Sha256OfAFileThatCannotBeReadIsNone) {
    TempFolder folder;
    // Successful calls do not reset errno, so it is cleared before each attempt to keep an old
    // value from passing the check.
    errno = 0;
    EXPECT_FALSE(Digest::sha256HexOfFile(folder / "missing"));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(Digest::sha256HexOfFile(folder.path()));
    EXPECT_EQ(errno, EISDIR);
    // Root may read a file whatever its permission bits say, so this case only works for other
    // users.
    if (::geteuid() != 0) {
        const auto locked = folder.write("locked", "x");
        ::chmod(locked.c_str(), 0);
        errno = 0;
        EXPECT_FALSE(Digest::sha256HexOfFile(locked));
        EXPECT_EQ(errno, EACCES);
    }
}

TEST(Digest, VerifiesAPublishedEd25519Vector) {
    // The empty message under a published key and its signature.
    const std::string key = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const std::string signature = unhex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                        "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(Digest::verifyEd25519(key, "", signature));
    // A single zero byte is a different message from an empty one: the length counts too.
    EXPECT_FALSE(Digest::verifyEd25519(key, std::string(1, '\0'), signature));
}

TEST(Digest, Ed25519AcceptsOnlyTheExactMessageKeyAndSignature) {
    KEST_REQUIRE_PROGRAM("openssl");
    TempFolder folder;
    const auto ours = SigningKey::make(folder, "ours");
    const auto other = SigningKey::make(folder, "other");
    ASSERT_TRUE(ours && other) << "openssl could not make Ed25519 keys";
    const std::string message = "{\"id\":\"x\",\"files\":[]}\n";
    const std::string signature = ours->sign(folder.write("message", message));
    // The cases below rely on 64 bytes when they change byte 40 and cut the signature to 63.
    ASSERT_EQ(signature.size(), 64u);

    std::string flippedMessage = message;
    // Flips the lowest bit of the "d" in "id", which makes it "ie".
    flippedMessage[3] ^= 1;
    std::string flippedSignature = signature;
    // Byte 40 lies in the second of the two 32-byte halves of an Ed25519 signature.
    flippedSignature[40] ^= 0x10;
    struct Case {
        const char* what;
        // Raw public keys are 32 bytes long, so the cut and lengthened ones have 31 and 33; these
        // must give false like any other mismatch.
        std::string key, message, signature;
        bool valid;
    };
    const Case cases[] = {
        {"exact", ours->publicRaw, message, signature, true},
        {"one bit of the message", ours->publicRaw, flippedMessage, signature, false},
        {"message cut", ours->publicRaw, message.substr(0, message.size() - 1), signature, false},
        {"message longer", ours->publicRaw, message + " ", signature, false},
        {"one bit of the signature", ours->publicRaw, message, flippedSignature, false},
        {"another key", other->publicRaw, message, signature, false},
        {"key cut", ours->publicRaw.substr(0, 31), message, signature, false},
        {"key too long", ours->publicRaw + "x", message, signature, false},
        {"no key", "", message, signature, false},
        {"signature cut", ours->publicRaw, message, signature.substr(0, 63), false},
        {"signature too long", ours->publicRaw, message, signature + "x", false},
        {"no signature", ours->publicRaw, message, "", false},
        {"zero signature", ours->publicRaw, message, std::string(64, '\0'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Digest::verifyEd25519(c.key, c.message, c.signature), c.valid);
    }
    // A large message is signed and checked whole.
    const std::string big = pattern(5 << 20);
    const std::string bigSignature = ours->sign(folder.write("big", big));
    EXPECT_TRUE(Digest::verifyEd25519(ours->publicRaw, big, bigSignature));
    std::string bigChanged = big;
    // Only the last byte differs, so a check that stopped before the end of the 5 MiB would still
    // accept it.
    bigChanged.back() ^= 1;
    EXPECT_FALSE(Digest::verifyEd25519(ours->publicRaw, bigChanged, bigSignature));
}
