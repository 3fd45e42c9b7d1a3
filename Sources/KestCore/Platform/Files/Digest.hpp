#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Checksums and signatures over libcrypto, which is opened at the first call:
// a process that never checks anything never loads it.
namespace KestCore::Digest {

// The SHA-256 of the bytes as 64 lower-case hex digits; none when libcrypto
// cannot be opened.
std::optional<std::string> sha256Hex(std::string_view bytes);

// The SHA-1 of the bytes, the raw 20 bytes; none when libcrypto cannot be
// opened. Only for protocols that name it, never to protect anything.
std::optional<std::string> sha1(std::string_view bytes);

// The SHA-256 of a file's content, read in 1 MiB pieces; none when the file
// cannot be opened or read (errno says why) or libcrypto cannot be opened.
std::optional<std::string> sha256HexOfFile(const std::filesystem::path& file);

// True only when `signature` (64 bytes) is a valid Ed25519 signature of
// `message` under `publicKey` (the raw 32 bytes). A key or signature of the
// wrong length, or no libcrypto, is false.
bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

// The one handle of libcrypto, of the ABI the headers were written for, opened
// at the first call; null when it cannot be opened. Others bind their own calls.
void* cryptoLibrary();

} // namespace KestCore::Digest
