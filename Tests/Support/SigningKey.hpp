#pragma once
#include "Support/TestSupport.hpp"

#include <optional>
#include <string>

namespace KestTest {

// An Ed25519 key pair made by openssl in `folder`: the private key stays in
// its PEM file there, the public key is handed out as its raw 32 bytes.
struct SigningKey {
    fs::path privatePem;
    std::string publicRaw;

    // None when openssl is missing or fails.
    static std::optional<SigningKey> make(const TempFolder& folder, const std::string& name);

    // The signature of the file's exact bytes (64 raw bytes), by `openssl
    // pkeyutl -sign -rawin`; empty when openssl fails.
    std::string sign(const fs::path& file) const;
};

} // namespace KestTest
