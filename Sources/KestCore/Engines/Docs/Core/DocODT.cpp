#include "KestCore/Engines/Docs/Core/DocODT.hpp"

#include "KestCore/Engines/Docs/Core/DocError.hpp"

namespace KestCore::DocODT {

DocAttributed read(const std::filesystem::path&) { throw DocError(docUnreadableText); }
DocAttributed read(std::string_view, std::string_view) { throw DocError(docUnreadableText); }

} // namespace KestCore::DocODT
