#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace KestCore {

// Bytes from the kernel's random source.
std::vector<unsigned char> randomBytes(std::size_t count);
// A random (version 4) UUID in upper case, as history and job ids are written.
std::string makeUUID();
// True for 8-4-4-4-12 hexadecimal text, either case.
bool isUUID(const std::string& text);

} // namespace KestCore
