#pragma once

namespace KestCore::ProcessSafety {

// A closed pipe (`Kestrand formats | head -1`) must end a write with EPIPE,
// not the process. Safe to call many times; only the first call acts.
void ignoreBrokenPipes();

// Archive and file-name code needs a UTF-8 character type whatever the
// user's locale; call before anything reads names.
void useUTF8CharacterType();

} // namespace KestCore::ProcessSafety
