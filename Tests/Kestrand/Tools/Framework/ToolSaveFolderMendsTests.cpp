// test-label: user-mends
// A save of the crop, redaction, background and image-edit tools into a folder that cannot
// be written names that folder, as every other tool's does, and leaves nothing there.
#include "Kestrand/Tools/Background/BackgroundRenderer.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Crop/CropRenderer.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditRenderer.hpp"
#include "KestCore/ToolKit/Redact/HideRenderer.hpp"

#include "Support/TestSupport.hpp"

#include <QImage>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace K = KestCore;

// Writes a real PNG into the folder first, takes the write permission away, then runs four
// renderers on that one source and keeps what each says as text. The folder is unlocked before
// anything is compared, so the expectations run with its permissions already given back. Failure
// messages and leftover files are judged separately.
TEST(ToolSaveFolderMends, EveryImageToolNamesAFolderItCannotWrite) {
    K::L10n::setLanguage("ko");
    KestTest::TempFolder folder;
    const K::fs::path locked = folder / "잠긴 폴더";
    K::fs::create_directory(locked);
    const K::fs::path source = locked / "a.png";
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(source.string()), "PNG"));
    // chmod does not stop root; an immutable folder does.
    const bool root = ::geteuid() == 0;
    ::chmod(locked.c_str(), 0500);
    // The chmod above has already run, so the skip has to give 0700 back before it leaves. chattr
    // can be refused even to root, for instance on a filesystem without the immutable flag.
    if (root && KestTest::runShell("chattr +i " + KestTest::quoted(locked) + " 2>/dev/null").status != 0) {
        ::chmod(locked.c_str(), 0700);
        GTEST_SKIP() << "running as root and chattr cannot lock the folder";
    }
    struct Case {
        const char* tool;
        std::function<void()> save;
    };
    // The crop rectangle lies inside the 40 by 30 picture, so its numbers give the renderer no
    // reason of their own to refuse.
    const Case cases[] = {
        {"crop", [&] { K::CropRenderer::save(source, K::Rect(2, 2, 20, 20), std::nullopt); }},
        {"redaction",
         [&] {
             K::HideRenderer::export_(source,
                                      {K::HideRegion::make(K::Rect(0.1, 0.1, 0.5, 0.5), K::HideStyle::black, 1)});
         }},
        {"background", [&] { Kestrand::BackgroundRenderer::export_(source, K::BackgroundStyle{}); }},
        {"image edit", [&] { K::ImageEditRenderer::export_(source, K::ImageEditSettings{}); }},
    };
    // Just the folder's own name follows the text, not the whole path.
    const std::string expected = std::string(K::ToolImageIO::folderNotWritableText) + "잠긴 폴더";
    std::vector<std::string> said;
    for (const Case& c : cases) {
        try {
            c.save();
            // An entry is pushed on success too, which keeps said[i] in step with cases[i] and
            // makes an unexpected save fail under its tool's name.
            said.push_back("(saved)");
        } catch (const K::ToolError& error) {
            said.push_back(error.what());
        }
    }
    // Listed while still locked; mode 0500 allows reading and entering.
    const auto left = KestTest::fileNames(locked);
    // The immutable flag has to go first, as chmod fails on an immutable folder.
    if (root) KestTest::runShell("chattr -i " + KestTest::quoted(locked));
    ::chmod(locked.c_str(), 0700);
    for (std::size_t i = 0; i < said.size(); ++i) EXPECT_EQ(said[i], expected) << cases[i].tool;
    EXPECT_EQ(left, std::vector<std::string>{"a.png"});
}
