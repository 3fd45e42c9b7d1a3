#pragma once
#include <optional>
#include <string>
#include <vector>

namespace KestCore::StoredFilesNotice {

// The one notice of the stored files (library, history, defaults, ...) that
// had to be set aside or left unused since the last call (StoredFile's
// notices, taken), naming each store once; none when there were none.
// `reasons` gets what was wrong with each and where it went, for logs.
std::optional<std::string> take(std::vector<std::string>* reasons = nullptr);

} // namespace KestCore::StoredFilesNotice
