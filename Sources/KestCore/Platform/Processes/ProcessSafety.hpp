#pragma once
#include <string>
#include <utility>

namespace KestCore::ProcessSafety {

// A closed pipe (`Kestrand formats | head -1`) must end a write with EPIPE,
// not the process. Safe to call many times; only the first call acts.
void ignoreBrokenPipes();

// Archive and file-name code needs a UTF-8 character type whatever the
// user's locale; call before anything reads names.
void useUTF8CharacterType();

// Descriptors 0, 1 and 2 that were closed when the process started are opened
// on /dev/null, so that no file opened later takes their place and receives
// the program's output. Answers which of the three were closed.
struct ClosedStreams {
    bool input = false, output = false, error = false;
};
ClosedStreams reopenClosedStandardStreams();

// For a helper program we start: the environment entry that names us, so the
// helper can end with us even when we are killed outright.
std::pair<std::string, std::string> parentEntry();

// In a helper program: ends it by SIGKILL once the process named by
// parentEntry() ends, and at once when that process is gone already. Without
// the entry, the parent of the moment counts.
void endWithParent();

} // namespace KestCore::ProcessSafety
