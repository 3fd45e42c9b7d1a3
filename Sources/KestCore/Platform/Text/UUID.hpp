#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace KestCore {

// Bytes from the kernel's random source.
std::vector<unsigned char> randomBytes(std::size_t count);
// A random (version 4) UUID in upper case, as history and job ids are written.
std::string makeUUID();
// A short id tag: the first `length` characters of a new UUID from `source`, lower-cased,
// so always lower-case hexadecimal digits for a length up to 8.
std::string freshTag(std::size_t length, const std::function<std::string()>& source = makeUUID);
// True for 8-4-4-4-12 hexadecimal text, either case.
bool isUUID(const std::string& text);

} // namespace KestCore
