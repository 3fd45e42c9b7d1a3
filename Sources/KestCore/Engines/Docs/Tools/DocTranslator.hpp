#pragma once
#include "KestCore/Engines/Docs/Tools/DocOllama.hpp"
#include "KestCore/Kernel/Options/EngineOptions.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// Translates a list of text segments into one of the same length and order:
// segments without letters stay as they are, the others go out in numbered
// batches, and a batch whose reply cannot be matched up goes again one
// segment per request.
class DocTranslator {
public:
    // One text back per text sent, in order; may throw.
    using Batch = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

    static constexpr std::size_t batchSegments = 25;
    // A batch stays under this many characters, but for a long first segment.
    static constexpr std::size_t batchCharacters = 1800;
    static constexpr const char* countMessage = "번역 결과 개수가 맞지 않아요.";

    explicit DocTranslator(Batch batch) : translateBatch(std::move(batch)) {}

    // Bound to the local server with the model chosen once, here. Throws
    // the errors of DocOllama::pickModel.
    static DocTranslator ollama(const TranslateOptions& options, CancelToken& cancel,
                                const DocOllama::Link& link = DocOllama::Link::local());
    // The instruction the model gets.
    static std::string systemText(const TranslateOptions& options);

    // `progress` hears the share of translatable segments done after each
    // batch. Throws CancelledError, DocError (countMessage) or the batch's error.
    std::vector<std::string> translate(std::vector<std::string> segments, CancelToken& cancel,
                                       const std::function<void(double)>& progress) const;

    // The texts of markers 1 to count, or nothing when one is missing.
    static std::optional<std::vector<std::string>> parse(std::string_view reply, std::size_t count);
    static std::string languageName(const std::string& code);

    Batch translateBatch;
};

} // namespace KestCore
