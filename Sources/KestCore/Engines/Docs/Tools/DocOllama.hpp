#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The client of the local Ollama server: its models, the choice of one,
// chat requests, and whether translation can run at all. It never starts
// or installs the server; it only looks for an `ollama` program to tell a
// missing installation from a server that is not running.
namespace KestCore::DocOllama {

// The server's own address; tests reach a stub through Link::port alone.
inline constexpr int port = 11434;
inline constexpr double tagsTimeout = 1.5;
inline constexpr double chatTimeout = 600;
inline constexpr std::chrono::seconds statusLifetime{15};

inline constexpr const char* connectMessage =
    "로컬 Ollama에 연결하지 못했어요. Ollama 앱을 열거나 터미널에서 ollama serve 를 실행한 뒤 다시 시도하세요.";
inline constexpr const char* installMessage = "설치 필요: 번역에는 로컬 Ollama가 필요해요.";
inline constexpr const char* noModelStatusMessage =
    "설치 필요: Ollama에 번역 모델이 없어요. 터미널에서 ollama pull qwen2.5 를 실행하세요.";
inline constexpr const char* notRunningMessage =
    "Ollama가 설치되어 있지만 실행 중이 아니에요. Ollama 앱을 열거나 터미널에서 ollama serve 를 실행하세요.";
inline constexpr const char* badReplyMessage = "Ollama 응답을 해석하지 못했어요.";
inline constexpr const char* foreignListenerMessage =
    "다른 사용자의 프로그램이 Ollama 주소를 쓰고 있어서 번역할 내용을 보내지 않았어요.";

// The last computed availability and when; one per server address.
struct StatusCache {
    std::mutex lock;
    std::optional<std::pair<std::chrono::steady_clock::time_point, EngineStatus>> cached;
};

// Where the server is and how its surroundings are looked at. The product
// uses local(); tests make their own with a stub's port and fakes.
struct Link {
    int port = DocOllama::port;
    std::function<std::chrono::steady_clock::time_point()> clock;
    // The user ids of the sockets listening on the port.
    std::function<std::vector<unsigned>(int port)> listenerOwners;
    std::function<bool()> installed;
    std::shared_ptr<StatusCache> cache;

    static const Link& local();
    // local() on another port, with a cache of its own.
    static Link onPort(int port);
};

// The reply bytes of a GET (no body) or a JSON POST to `path`. Throws
// DocError for an HTTP status other than 200 (httpMessage), for a server
// that cannot be reached (connect or install message) and for a reply over
// 64 MiB (badReplyMessage); CancelledError when the token is cancelled.
std::string request(const std::string& path, const Json* body, double timeout, CancelToken* cancel,
                    const Link& link = Link::local());
std::string httpMessage(long status, std::string_view reply, const std::optional<std::string>& model);
// Absent when the server cannot be asked or answers something else than an object.
std::optional<std::vector<std::string>> models(const Link& link = Link::local());
// Cached for 15 s; never throws.
EngineStatus status(const Link& link = Link::local());
// status() as far as it can be told without a request: a server that
// listens counts as ready, its models unasked. Never throws.
EngineStatus listedStatus(const Link& link = Link::local());
bool isInstalled(const Link& link = Link::local());
// Throws DocError.
std::string pickModel(const std::optional<std::string>& preferred, const Link& link = Link::local());
// Refuses to send when another person's program holds the port.
std::string chat(const std::string& model, const std::string& system, const std::string& user, CancelToken& cancel,
                 const Link& link = Link::local());

} // namespace KestCore::DocOllama
