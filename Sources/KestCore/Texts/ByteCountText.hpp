#pragma once
#include <cstdint>
#include <string>

namespace KestCore {

// A file size in the current interface language: "147바이트", "147 bytes",
// "27 KB", "1.5 MB". Dialogs, engine messages and windows all write sizes
// through this one.
std::string byteCountText(std::int64_t bytes);

} // namespace KestCore
