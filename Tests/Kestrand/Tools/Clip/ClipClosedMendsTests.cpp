// test-label: user-mends
// The clip editor's tool buttons after a file that fails to open: nothing is open for them to act on.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Clip/ClipToolView.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"

#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

namespace K = KestCore;
using namespace Kestrand;

} // namespace

// Opens a good clip and then a bad one in the same editor and view, and checks that five tool
// buttons follow: enabled while a clip is ready, disabled after the failed load. The media
// services are stubs, so neither path has to exist. Background work runs inline while results wait
// in a manual queue, so each step needs a settle() before its checks.
TEST(ClipClosedMends, AfterAFailedLoadTheClipButtonsAreOff) {
    K::L10n::setLanguage("ko");
    if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    auto context = std::make_shared<K::ToolContext>(K::ToolWindowKind::clip,
                                                    std::vector<K::fs::path>{"/clips/v8.mp4", "/clips/bad.mp4"});
    auto queue = std::make_shared<K::ManualMainQueue>();
    K::ClipEditor::Services s;
    s.queue = queue;
    s.background = [](std::function<void()> work) { work(); };
    // "v8.mp4" probes as 8 s of video with sound; anything else does not open.
    s.media.probe = [](const K::fs::path& url, K::CancelToken&) {
        // Only the file name decides, so the second path throws here and the message should end up
        // in the editor's error().
        if (url.filename() != "v8.mp4") throw K::UserError("열 수 없어요");
        K::MediaInfo info;
        info.duration = 8;
        K::MediaStream stream;
        stream.kind = K::MediaStream::Kind::video;
        info.streams.push_back(stream);
        stream.kind = K::MediaStream::Kind::audio;
        info.streams.push_back(stream);
        return info;
    };
    s.media.levels = [](const K::fs::path&, double, K::CancelToken&) { return std::vector<float>(50, 0.5f); };
    s.media.thumbnails = [](const K::fs::path&, double, int, int, K::CancelToken&) {
        return std::vector<K::MediaThumbnail>{};
    };
    auto editor = K::ClipEditor::make(std::move(s));
    ClipToolView view(context, editor, nullptr, [](QWidget*) { return std::optional<K::fs::path>(); });
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(1120, 760);
    view.show();
    const auto settle = [&] {
        // The limit of 20 rounds ends the loop even if handling one result keeps posting another.
        // The call after it handles Qt events even when the queue was empty from the start.
        for (int round = 0; round < 20 && queue->pending(); ++round) {
            queue->runPending();
            QApplication::processEvents();
        }
        QApplication::processEvents();
    };
    settle();
    ASSERT_TRUE(editor->ready());
    // Both zoom buttons must be enabled at this zoom, otherwise finding them off later would prove
    // nothing.
    editor->setZoom(3);
    settle();
    struct Case {
        const char* name;
        ToolIconButton* button;
    };
    const Case cases[] = {
        {"split", view.splitButton()}, {"zoom out", view.zoomOutButton()}, {"zoom in", view.zoomInButton()},
        {"frame", view.frameButton()}, {"bell", view.ringtoneButton()},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.button->isEnabled()) << c.name << " with a clip open";

    // Moves on to bad.mp4. The test never calls load itself, so the view has to pass the new file
    // to the editor.
    context->advance();
    settle();
    // These two stop the test unless the load really failed, as the button checks below depend on
    // it.
    ASSERT_FALSE(editor->ready());
    ASSERT_TRUE(editor->error());
    for (const Case& c : cases) EXPECT_FALSE(c.button->isEnabled()) << c.name << " with no clip open";
}
