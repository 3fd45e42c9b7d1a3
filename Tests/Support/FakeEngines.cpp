#include "Support/FakeEngines.hpp"

#include <fstream>
#include <stdexcept>

namespace KestTest {

namespace {

// Empty parts are kept, and the <= adds one after a trailing separator: "a;b;" gives "a", "b" and
// "", and empty text gives one empty part. Callers skip the empties. The parts are views into
// `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

ConversionEdge parseEdge(std::string_view text) {
    std::vector<std::string_view> words;
    for (auto word : split(text, ' '))
        if (!word.empty()) words.push_back(word);
    // In "heic>png 1" the arrow is at index 4, giving "heic" and "png". Spaces around it are not
    // accepted: "heic > png 1" has no arrow in its first word and throws.
    auto arrow = words.empty() ? std::string_view::npos : words[0].find('>');
    if (words.size() < 2 || arrow == std::string_view::npos)
        throw std::invalid_argument("fake edge needs \"from>to cost\": " + std::string(text));
    ConversionEdge edge;
    edge.from = FormatID(words[0].substr(0, arrow));
    edge.to = FormatID(words[0].substr(arrow + 1));
    edge.cost = std::stoi(std::string(words[1]));
    for (size_t i = 2; i < words.size(); ++i) {
        auto word = words[i];
        if (word == "direct") edge.directOnly = true;
        else if (word == "image") edge.imageSources = true;
        else if (word == "notimage") edge.imageSources = false;
        else if (word.substr(0, 5) == "from=") {
            // Engaged before any insert, so a bare "from=" leaves an empty set rather than an
            // unset one.
            edge.originals.emplace();
            for (auto id : split(word.substr(5), ','))
                if (!id.empty()) edge.originals->insert(FormatID(id));
        } else if (auto mode = KestCore::EdgeModes::fromRaw(word)) edge.mode = *mode;
        else throw std::invalid_argument("unknown fake edge word: " + std::string(word));
    }
    return edge;
}

} // namespace

std::vector<ConversionEdge> edges(std::string_view text) {
    std::vector<ConversionEdge> list;
    for (auto part : split(text, ';'))
        if (!trim(part).empty()) list.push_back(parseEdge(trim(part)));
    return list;
}

// displayName is declared before id_, so it copies `id` before the move takes it.
FakeEngine::FakeEngine(std::string id, std::vector<ConversionEdge> edges, EngineStatus status)
    : displayName(id), id_(std::move(id)), edges_(std::move(edges)), status_(std::move(status)) {}

std::vector<fs::path> FakeEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                          CancelToken& cancel) const {
    // The hook runs ahead of cancel.check(), so it also gets a token that is already cancelled.
    if (onConvert) return onConvert(request, progress, cancel);
    cancel.check();
    // ofstream creates no directories, so for a folder target request.output must already exist.
    fs::path file = request.edge.to == FormatID::folder ? request.output / "result" : request.output;
    std::ofstream(file, std::ios::binary) << id_ << ":" << request.input.filename().string();
    if (progress) progress(1);
    return {request.output};
}

KestCore::Preset convertPreset(const std::string& target) {
    KestCore::Preset preset;
    preset.id = "to-" + target;
    preset.name = target + "로";
    preset.target = FormatID(target);
    return preset;
}

std::shared_ptr<const FakeEngine> fakeEngine(std::string id, std::string_view edgeText, EngineStatus status) {
    return std::make_shared<const FakeEngine>(std::move(id), edges(edgeText), std::move(status));
}

FakeBatchEngine::FakeBatchEngine(BatchKind kind, std::set<FormatID> accepts, EngineStatus status)
    : kind_(kind), accepts_(std::move(accepts)), status_(std::move(status)) {}

std::vector<fs::path> FakeBatchEngine::run(const std::vector<fs::path>& inputs, const fs::path& output,
                                           const PresetOptions& options, const fs::path& work,
                                           const ProgressAction& progress, CancelToken& cancel) const {
    if (onRun) return onRun(inputs, output, options, work, progress, cancel);
    cancel.check();
    std::ofstream out(output, std::ios::binary);
    for (const auto& input : inputs) out << input.filename().string() << "\n";
    if (progress) progress(1);
    return {output};
}

std::shared_ptr<const FakeBatchEngine> fakeBatch(BatchKind kind, std::set<FormatID> accepts, EngineStatus status) {
    return std::make_shared<const FakeBatchEngine>(kind, std::move(accepts), std::move(status));
}

EngineStatus unavailable(std::string package) {
    EngineStatus status;
    status.reason = "설치 필요: 테스트 엔진이 없어요.";
    // An empty name leaves `package` at its default instead of setting it to an empty string.
    if (!package.empty()) status.package = std::move(package);
    return status;
}

} // namespace KestTest
