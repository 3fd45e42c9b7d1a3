#include "Kestrand/Integration/BrowserGrab.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QMimeData>
#include <QUrl>

namespace Kestrand {

void BrowserGrab::receive(const QMimeData& data, Done done) const {
    Files files;
    std::optional<std::string> link;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
        else if (!link && url.isValid()) link = url.toString().toStdString();
    }
    if (!files.empty()) return done(std::move(files), std::nullopt);
    if (link) return done({}, KestCore::L10n::t("browser.failed", *link));
    done({}, std::nullopt);
}

} // namespace Kestrand
