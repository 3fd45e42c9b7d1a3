#include "KestCore/Platform/ProcessSafety.hpp"

#include <clocale>
#include <csignal>
#include <mutex>

namespace KestCore::ProcessSafety {

void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void useUTF8CharacterType() {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
}

} // namespace KestCore::ProcessSafety
