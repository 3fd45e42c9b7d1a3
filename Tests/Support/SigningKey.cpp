/*
 * Makes Ed25519 keys and signatures by running openssl commands through runShell and reading back
 * the files they write. make() records the PEM path that sign() later hands to openssl, so the
 * folder must outlive the key.
 */
#include "Support/SigningKey.hpp"

#include <fstream>

namespace KestTest {

std::optional<SigningKey> SigningKey::make(const TempFolder& folder, const std::string& name) {
    SigningKey key;
    key.privatePem = folder / (name + ".pem");
    const fs::path publicDer = folder / (name + ".pub.der");
    const auto made = runShell("openssl genpkey -algorithm ed25519 -out " + quoted(key.privatePem) +
                               " 2>/dev/null && openssl pkey -in " + quoted(key.privatePem) +
                               " -pubout -outform DER -out " + quoted(publicDer) + " 2>/dev/null");
    if (made.status != 0) return std::nullopt;
    // The DER form is a fixed 12-byte header and the 32 key bytes.
    const std::string der = readText(publicDer);
    // 12 + 32 = 44; with any other length, substr(12) would not give the bare 32 key bytes.
    if (der.size() != 44) return std::nullopt;
    key.publicRaw = der.substr(12);
    return key;
}

std::string SigningKey::sign(const fs::path& file) const {
    const fs::path out = file.string() + ".sig-raw";
    const auto signed_ = runShell("openssl pkeyutl -sign -rawin -inkey " + quoted(privatePem) + " -in " +
                                  quoted(file) + " -out " + quoted(out) + " 2>/dev/null");
    std::string signature = signed_.status == 0 ? readText(out) : std::string();
    std::error_code ignored;
    // The error code overload keeps a missing output, as after a failed run, from throwing.
    fs::remove(out, ignored);
    return signature;
}

} // namespace KestTest
