// test-label: user-mends
// Links dropped on a drop area (the studio's zone among them) through the intake the
// application installs: an answer for every link, in our words, in each language.
#include "Kestrand/Integration/BrowserDrop.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/ViewKit/DropView.hpp"

#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace Kestrand;

namespace {

// A drop area with the application's intake behind it, recording what comes out. The intake is
// static and its callbacks point into this Zone, so a Zone must not be moved, and each new one
// installs its own intake.
struct Zone {
    KestTest::TempFolder downloads;
    std::vector<std::string> alerts;
    std::vector<QString> asked;
    DropView::Files submitted;
    std::unique_ptr<DropView> view;

    Zone() {
        KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        BrowserDrop::Desk desk;
        desk.confirm = [this](const QString& host) {
            asked.push_back(host);
            return true;
        };
        desk.alert = [this](const QString& text) { alerts.push_back(text.toStdString()); };
        desk.downloads = downloads.path();
        desk.isLocal = [](std::string_view) { return false; };
        // As the application installs it, with questions and alerts recorded.
        DropView::setIntake({BrowserDrop::types(),
                             [desk](const QMimeData& data, const DropView::Submit& submit) {
                                 return BrowserDrop::receiveQueued(data, submit, desk);
                             },
                             desk.alert});
        view = std::make_unique<DropView>([this](DropView::Files files) { submitted = std::move(files); },
                                          QStringLiteral("변환"), QString(), QColor(0, 80, 255), nullptr);
        view->resize(320, 88);
    }
    void drop(const std::string& link) {
        // The data lives only until this method returns, while a download ends later, so the
        // intake has to take the link out during the drop event.
        QMimeData data;
        data.setData("text/uri-list", QByteArray::fromStdString(link + "\r\n"));
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }
};

} // namespace

TEST(LinkDrop, EveryLinkOnADropAreaGetsAnAnswerInOurWords) {
    // The first two links fail on their scheme alone. Port 1 on this machine has no listener, so
    // the connection is refused, and .invalid is a reserved ending that never resolves.
    struct Case {
        const char* name;
        std::string link;
        std::string ko, en, ja;
    } cases[] = {
        {"an http link", "http://example.org/a.png", "여기서는 https 링크만 내려받을 수 있어요.",
         "Only https links can be downloaded here.", "ここでダウンロードできるのは https のリンクだけです。"},
        {"an ftp link", "ftp://example.org/a.png", "여기서는 https 링크만 내려받을 수 있어요.",
         "Only https links can be downloaded here.", "ここでダウンロードできるのは https のリンクだけです。"},
        {"a host that refuses", "https://127.0.0.1:1/a.png", "내려받지 못했어요: 서버가 연결을 거절했어요.",
         "Download failed: The server refused the connection.", "ダウンロードできませんでした: サーバーが接続を拒否しました。"},
        {"no such host", "https://nohost.invalid/a.png", "내려받지 못했어요: 서버 주소를 찾을 수 없어요.",
         "Download failed: The server's address could not be found.", "ダウンロードできませんでした: サーバーのアドレスが見つかりません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Spelling out the first pair fixes the element type as a C string and a std::string,
        // which lets the other two be plain braces.
        for (const auto& [language, expected] : {std::pair{"ko", c.ko}, {"en", c.en}, {"ja", c.ja}}) {
            KestTest::InterfaceLanguage shown(language);
            // A new Zone for each language, so the alerts start empty and the wait cannot end on
            // an earlier answer.
            Zone zone;
            zone.drop(c.link);
            ASSERT_TRUE(KestTest::pumpUntil([&] { return !zone.alerts.empty(); })) << language;
            // Comparing the whole list also fails on a second alert for the same link.
            EXPECT_EQ(zone.alerts, std::vector<std::string>{expected});
            EXPECT_TRUE(zone.submitted.empty());
            // After a failure the area must be back at rest, ready for another drop.
            EXPECT_EQ(zone.view->look(), DropView::Look::idle);
        }
    }
}
