#include "KestCore/Platform/TextRecognition.hpp"

#include "KestCore/Platform/UserError.hpp"

namespace KestCore::TextRecognition {

// Not yet bound to an engine: nothing is recognised anywhere.
bool ready() { return false; }

std::vector<std::string> lines(const Image&) { throw UserError("텍스트 인식을 사용할 수 없어요."); }

} // namespace KestCore::TextRecognition
