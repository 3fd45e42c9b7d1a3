/*
 * Computes SHA-256 and SHA-1 digests and checks Ed25519 signatures through libcrypto functions
 * bound at run time. Both digest sources, a block of memory and a file, feed the same loop in
 * digestOf(), which pulls pieces until it gets an empty one; hex() then turns the raw bytes into
 * text where that is wanted. The library handle and the function table are made once and shared.
 * When either is not to be had, digests come back as none and signatures as false.
 */
#include "KestCore/Platform/Files/Digest.hpp"

#include "KestCore/Platform/Base/SharedLibrary.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

// Two steps are needed: the outer macro lets its argument expand first. With # applied directly,
// the library name would end in the word OPENSSL_SHLIB_VERSION instead of its value.
#define KEST_DIGEST_STRINGIFY2(x) #x
#define KEST_DIGEST_STRINGIFY(x) KEST_DIGEST_STRINGIFY2(x)

namespace KestCore::Digest {

void* cryptoLibrary() {
    // The ABI the headers were written for, and no other.
    static void* const handle = SharedLibrary::open("libcrypto.so." KEST_DIGEST_STRINGIFY(OPENSSL_SHLIB_VERSION));
    return handle;
}

namespace {

struct Crypto {
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_sha1) sha1 = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;
    decltype(&EVP_PKEY_new_raw_public_key) newRawKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;
    decltype(&ERR_clear_error) clearErrors = nullptr;
    // True only when every pointer above is bound; a single missing name turns off digests and
    // signatures alike.
    bool loaded = false;
};

const Crypto& crypto() {
    static const Crypto lib = [] {
        using SharedLibrary::bind;
        Crypto c;
        void* handle = cryptoLibrary();
        if (!handle) return c;
        c.loaded = bind(handle, "EVP_MD_CTX_new", c.newContext) && bind(handle, "EVP_MD_CTX_free", c.freeContext) &&
                   bind(handle, "EVP_sha256", c.sha256) && bind(handle, "EVP_sha1", c.sha1) &&
                   bind(handle, "EVP_DigestInit_ex", c.init) &&
                   bind(handle, "EVP_DigestUpdate", c.update) && bind(handle, "EVP_DigestFinal_ex", c.final) &&
                   bind(handle, "EVP_PKEY_new_raw_public_key", c.newRawKey) &&
                   bind(handle, "EVP_PKEY_free", c.freeKey) && bind(handle, "EVP_DigestVerifyInit", c.verifyInit) &&
                   bind(handle, "EVP_DigestVerify", c.verify) && bind(handle, "ERR_clear_error", c.clearErrors);
        return c;
    }();
    return lib;
}

// unique_ptr calls this for non-null pointers only, and such a pointer came from the loaded table,
// so freeContext is bound by then. The same holds for FreeKey.
struct FreeContext {
    void operator()(EVP_MD_CTX* p) const { crypto().freeContext(p); }
};
struct FreeKey {
    void operator()(EVP_PKEY* p) const { crypto().freeKey(p); }
};
using ContextPtr = std::unique_ptr<EVP_MD_CTX, FreeContext>;
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;

// Passes a missing digest through, so callers can wrap a computation directly. Each byte gives two
// digits, high half first: 0xAF is 10 and 15, hence "af". The bytes are read as unsigned, since a
// negative char would index before the table.
std::optional<std::string> hex(const std::optional<std::string>& raw) {
    if (!raw) return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(raw->size() * 2);
    for (const unsigned char byte : *raw) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

// The raw digest of what `next` hands out (false: stop with no digest) until
// it hands out nothing.
template <class Next> std::optional<std::string> digestOf(decltype(&EVP_sha256) Crypto::*kind, Next&& next) {
    const Crypto& c = crypto();
    if (!c.loaded) return std::nullopt;
    ContextPtr context(c.newContext());
    // kind is a pointer to a member of the table and picks the algorithm. It is followed only
    // after loaded was checked, as it may be null before.
    if (!context || c.init(context.get(), (c.*kind)(), nullptr) != 1) return std::nullopt;
    std::string_view piece;
    for (;;) {
        if (!next(piece)) return std::nullopt;
        // An empty piece means the end, so a source must not hand one out midway. A piece is used
        // up by update before next runs again, which lets a source reuse its buffer.
        if (piece.empty()) break;
        if (c.update(context.get(), piece.data(), piece.size()) != 1) return std::nullopt;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (c.final(context.get(), out, &length) != 1) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out), length);
}

// Hands out all the bytes, then an empty piece. For empty input the first piece already ends the
// loop, and the result is the digest of no bytes, not none.
std::optional<std::string> once(decltype(&EVP_sha256) Crypto::*kind, std::string_view bytes) {
    bool given = false;
    return digestOf(kind, [&](std::string_view& piece) {
        piece = given ? std::string_view() : bytes;
        given = true;
        return true;
    });
}

} // namespace

std::optional<std::string> sha256Hex(std::string_view bytes) {
    return hex(once(&Crypto::sha256, bytes));
}

std::optional<std::string> sha1(std::string_view bytes) { return once(&Crypto::sha1, bytes); }

std::optional<std::string> sha256HexOfFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::vector<char> buffer(1 << 20);
    // Keeps the errno of a failed read apart, because closing the file afterwards may overwrite
    // it.
    int failure = 0;
    auto result = hex(digestOf(&Crypto::sha256, [&](std::string_view& piece) {
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failure = errno;
                return false;
            }
            // At the end of the file got is 0, and the empty piece this makes is the end mark
            // digestOf() waits for.
            piece = std::string_view(buffer.data(), static_cast<std::size_t>(got));
            return true;
        }
    }));
    ::close(fd);
    if (failure) errno = failure;
    return result;
}

bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
    const Crypto& c = crypto();
    // The lengths are checked before any pointer goes to libcrypto, so the fixed sizes of an
    // Ed25519 key and signature hold from here on.
    if (!c.loaded || publicKey.size() != 32 || signature.size() != 64) return false;
    KeyPtr key(c.newRawKey(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
                           publicKey.size()));
    ContextPtr context(c.newContext());
    // Ed25519 takes the message whole and names no digest, hence the null type and the single
    // verify call. Results are compared with 1 because libcrypto also reports errors as negative
    // numbers, which would otherwise count as true.
    bool valid = key && context && c.verifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                 c.verify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    // A refused signature leaves its reason queued on this thread; nobody reads it.
    c.clearErrors();
    return valid;
}

} // namespace KestCore::Digest
