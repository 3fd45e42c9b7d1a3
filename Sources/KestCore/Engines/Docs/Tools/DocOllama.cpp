/*
 * Talks to an Ollama server on a loopback port and turns what it finds into a reply, a model name,
 * an availability status or a DocError with a message for the user. HTTP traffic here goes through
 * request(), on which models() and chat() build; pickModel() and the status computation read the
 * model list in turn. A Link carries the port, the clock, the checks of the surroundings and the
 * status cache. status() and listedStatus() read the same cache, but only status() fills it.
 */
#include "KestCore/Engines/Docs/Tools/DocOllama.hpp"

#include "KestCore/Engines/Docs/Core/DocTool.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Fronts/LoopbackHttp.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Kernel/Options/EngineOptions.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <unistd.h>

#include <cmath>

namespace KestCore::DocOllama {

namespace {

// Login accounts lie in this range on Debian; root, service accounts (the
// "ollama" user among them), nobody and systemd's dynamic users do not.
constexpr unsigned firstPersonUid = 1000;
constexpr unsigned lastPersonUid = 59999;

// Copies of a Link share its cache through the shared pointer; each call here makes a new cache.
Link makeLocal(int port) {
    Link link;
    link.port = port;
    link.clock = [] { return std::chrono::steady_clock::now(); };
    link.listenerOwners = [](int p) { return LoopbackHttp::listenerOwners(p); };
    link.installed = [] { return DocTool::find("ollama").has_value(); };
    link.cache = std::make_shared<StatusCache>();
    return link;
}

DocError unreachable(const Link& link) {
    if (isInstalled(link)) return DocError(connectMessage);
    return DocError(InstallGuide::decorate(installMessage, "ollama"));
}

// With this process at uid 1000, a listener owned by 1001 is refused, while one owned by 998, by
// root or by 1000 itself passes. No lookup function, or an empty list of owners, passes too.
void checkListener(const Link& link) {
    if (!link.listenerOwners) return;
    const unsigned me = static_cast<unsigned>(getuid());
    for (unsigned uid : link.listenerOwners(link.port))
        if (uid != me && uid >= firstPersonUid && uid <= lastPersonUid) throw DocError(foreignListenerMessage);
}

EngineStatus unanswered(const Link& link) {
    if (isInstalled(link)) return {false, std::string(notRunningMessage), std::string("ollama")};
    return EngineStatus::missing("ollama", installMessage);
}

EngineStatus compute(const Link& link) {
    const auto list = models(link);
    // An absent list and an empty one mean different things: empty is a server that answers but
    // has no model, absent is one that gave no usable answer, where the installation check decides
    // the message.
    if (list && !list->empty()) return EngineStatus::ready();
    if (list) return {false, std::string(noModelStatusMessage), std::string("ollama")};
    return unanswered(link);
}

std::optional<EngineStatus> cachedStatus(const Link& link) {
    std::lock_guard guard(link.cache->lock);
    // The comparison is strict: an entry 14 s old is used, one exactly 15 s old is computed again.
    if (link.cache->cached && link.clock() - link.cache->cached->first < statusLifetime)
        return link.cache->cached->second;
    return std::nullopt;
}

} // namespace

const Link& Link::local() {
    static const Link link = makeLocal(DocOllama::port);
    return link;
}

Link Link::onPort(int port) { return makeLocal(port); }

std::string httpMessage(long status, std::string_view reply, const std::optional<std::string>& model) {
    // The cut counts bytes and may fall inside a multi-byte character, hence the repair. The "not
    // found" search below sees only this part of the reply.
    const std::string snippet = Unicode::repairedUTF8(reply.substr(0, 300));
    if (status == 404 || snippet.find("not found") != std::string::npos) {
        const std::string name = model ? *model : "번역";
        return "Ollama에 '" + name + "' 모델이 없어요. 터미널에서 ollama pull " + name + " 을 실행하세요.";
    }
    // This advice stands unless the reply is a JSON object with a string under "error"; a reply
    // that does not parse is no failure of its own.
    std::string detail = "Ollama 앱을 다시 시작해 보세요.";
    try {
        const Json parsed = JsonText::parse(reply);
        if (parsed.is_object()) {
            const auto found = parsed.find("error");
            if (found != parsed.end() && found->is_string()) detail = found->get<std::string>();
        }
    } catch (const std::exception&) {}
    return "Ollama가 요청을 처리하지 못했어요 (" + std::to_string(status) + "). " + detail;
}

std::string request(const std::string& path, const Json* body, double timeout, CancelToken* cancel, const Link& link) {
    LoopbackHttp::Request call;
    call.port = link.port;
    call.path = path;
    // Seconds to whole milliseconds, rounded up so that a tiny positive timeout does not become 0:
    // 1.5 gives 1500, 0.0002 gives 1.
    call.timeout = std::chrono::milliseconds(static_cast<long long>(std::ceil(timeout * 1000)));
    std::optional<std::string> model;
    if (body) {
        call.json = JsonText::write(*body, {.indent = -1});
        if (body->is_object()) {
            // Kept only so that an error message can name the model that was asked for.
            const auto found = body->find("model");
            if (found != body->end() && found->is_string()) model = found->get<std::string>();
        }
    }
    LoopbackHttp::Reply reply;
    try {
        reply = LoopbackHttp::send(call, cancel);
    } catch (const LoopbackHttp::Failure& failure) {
        if (failure.tooLarge()) throw DocError(badReplyMessage);
        throw unreachable(link);
    }
    if (reply.status != 200) throw DocError(httpMessage(reply.status, reply.body, model));
    return std::move(reply.body);
}

std::optional<std::vector<std::string>> models(const Link& link) {
    Json parsed;
    try {
        parsed = JsonText::parse(request("api/tags", nullptr, tagsTimeout, nullptr, link));
    } catch (const std::exception&) {
        // A failed connection, a status other than 200 and invalid JSON all end here, so callers
        // that need a reason must find it themselves, as pickModel() does with unreachable().
        return std::nullopt;
    }
    if (!parsed.is_object()) return std::nullopt;
    std::vector<std::string> names;
    const auto list = parsed.find("models");
    // An object without a "models" array counts as a server with no models, not as an absent
    // answer.
    if (list == parsed.end() || !list->is_array()) return names;
    for (const Json& item : *list) {
        if (!item.is_object()) continue;
        const auto name = item.find("name");
        if (name != item.end() && name->is_string()) names.push_back(name->get<std::string>());
    }
    return names;
}

EngineStatus status(const Link& link) {
    if (auto cached = cachedStatus(link)) return std::move(*cached);
    // Computed without holding the lock, so a slow server does not block other readers of the
    // cache. Two threads may therefore both ask the server, and the later store wins.
    EngineStatus computed = compute(link);
    std::lock_guard guard(link.cache->lock);
    link.cache->cached = std::make_pair(link.clock(), computed);
    return computed;
}

EngineStatus listedStatus(const Link& link) {
    if (auto cached = cachedStatus(link)) return std::move(*cached);
    // This result is not stored: an open port says nothing about models, and a cached "ready"
    // would be handed out by status() as well.
    if (link.listenerOwners && !link.listenerOwners(link.port).empty()) return EngineStatus::ready();
    return unanswered(link);
}

bool isInstalled(const Link& link) { return link.installed && link.installed(); }

std::string pickModel(const std::optional<std::string>& preferred, const Link& link) {
    // A name chosen by the caller is not checked against the server's list; if the model is
    // missing, that shows only when a request uses it.
    if (preferred && !preferred->empty()) return *preferred;
    const auto list = models(link);
    if (!list) throw unreachable(link);
    if (list->empty()) throw DocError(TranslateRules::noModelMessage);
    return TranslateRules::chooseModel(std::nullopt, *list);
}

std::string chat(const std::string& model, const std::string& system, const std::string& user, CancelToken& cancel,
                 const Link& link) {
    cancel.check();
    // Checked before every chat request, not once per document, because the program behind the
    // port can change between calls.
    checkListener(link);
    Json body = Json::object();
    body["model"] = model;
    // Asks for the whole answer as one JSON object; a streamed answer would be a series of
    // objects, which the single parse below cannot read.
    body["stream"] = false;
    // Temperature 0 keeps the wording as repeatable as the model allows.
    body["options"] = Json{{"temperature", 0}};
    body["messages"] =
        Json::array({Json{{"role", "system"}, {"content", system}}, Json{{"role", "user"}, {"content", user}}});
    const Json reply = JsonText::parse(request("api/chat", &body, chatTimeout, &cancel, link));
    if (reply.is_object()) {
        const auto message = reply.find("message");
        if (message != reply.end() && message->is_object()) {
            const auto content = message->find("content");
            if (content != message->end() && content->is_string()) return content->get<std::string>();
        }
    }
    throw DocError(badReplyMessage);
}

} // namespace KestCore::DocOllama
