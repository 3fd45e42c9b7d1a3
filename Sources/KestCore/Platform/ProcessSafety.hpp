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

// For a helper program we start: the environment entry that names us, so the
// helper can end with us even when we are killed outright.
std::pair<std::string, std::string> parentEntry();

// In a helper program: ends it by SIGKILL once the process named by
// parentEntry() ends, and at once when that process is gone already. Without
// the entry, the parent of the moment counts.
void endWithParent();

} // namespace KestCore::ProcessSafety
