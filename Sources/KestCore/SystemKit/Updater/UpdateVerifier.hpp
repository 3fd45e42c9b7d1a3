#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Whether an unpacked bundle is the one the publisher signed. The bundle
// carries `_signature/files.json`, a list of every other entry in it (sorted
// by byte order: path, type, and for files mode, size and SHA-256) with the
// bundle's id and version, and `_signature/files.sig`, the base64 Ed25519
// signature of that list's exact bytes.
namespace KestCore::UpdateVerifier {

inline constexpr std::uint64_t maxListBytes = 4 << 20;
inline constexpr const char* signatureFolder = "_signature";

// True only when the list is signed by one of `publicKeys` (raw 32-byte
// Ed25519 keys; none: false), names `bundleID` and the version in the
// bundle's bundle.json, and the tree holds exactly the listed entries, as
// seen without following links: no links, devices or set-id bits, every
// file's mode, size and digest as listed.
bool isSignedByUs(const std::filesystem::path& bundle, std::string_view bundleID,
                  const std::vector<std::string>& publicKeys);

// The keys of a configured list: each the base64 of a raw 32-byte key,
// separated by white space, commas or semicolons. Anything else is dropped.
std::vector<std::string> keysFrom(std::string_view configured);

} // namespace KestCore::UpdateVerifier
