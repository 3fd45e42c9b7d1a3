/*
 * Converts an update manifest between its JSON text and a DesktopRelease. decode bounds the length
 * of the text, parses it and passes the value to fromJson, which reads each key by its required
 * type; toJson writes the same eight keys back.
 */
#include "KestCore/SystemKit/Updater/DesktopRelease.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"

namespace KestCore {

DesktopRelease DesktopRelease::fromJson(const Json& value, const std::string& path) {
    const JsonReader in(value, path);
    DesktopRelease r;
    r.version = in.required<std::string>("version");
    r.build = in.required<std::int64_t>("build");
    r.url = in.required<std::string>("url");
    r.sha256 = in.required<std::string>("sha256");
    r.size = in.required<std::int64_t>("size");
    r.minimumSystem = in.required<std::string>("minimumSystem");
    r.releasedAt = in.required<std::string>("releasedAt");
    r.notes = in.required<std::vector<std::string>>("notes");
    // Read by the same parser the transfer will use.
    const auto parts = HttpClient::parse(r.url);
    // A text that parses but names no scheme is refused here too. Another scheme than https still
    // passes; UpdateInstall::download turns that away.
    if (!parts || parts->scheme.empty()) throw JsonError("not a URL", in.pathOf("url"));
    return r;
}

Json DesktopRelease::toJson() const {
    return Json{{"version", version},     {"build", build},
                {"url", url},             {"sha256", sha256},
                {"size", size},           {"minimumSystem", minimumSystem},
                {"releasedAt", releasedAt}, {"notes", notes}};
}

DesktopRelease DesktopRelease::decode(std::string_view body) {
    // Tested before parsing, so an oversized body costs no parse; exactly 1048576 bytes still
    // pass.
    if (body.size() > maxManifestBytes) throw JsonError("manifest larger than 1 MiB", {});
    return fromJson(JsonText::parse(body));
}

} // namespace KestCore
