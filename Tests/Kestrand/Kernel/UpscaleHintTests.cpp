// test-label: one-look
// The upscale window's AI model, when it is not installed, tells how to install it in the
// interface's language, with the real Engines folder.
#include "Kestrand/Kernel/ToolBridge.hpp"

#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace Kestrand;

namespace {

// Builds the bridge's environment once for each language and reads the name and detail of its
// second model. A fixed phrase proves that the right text was chosen, and a scan for Korean
// syllables proves that no Korean is mixed into the English or Japanese text. The scan decodes one
// scalar at a time and stops at the first hit; an empty text has none.
bool hasHangul(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto scalar = KestCore::Unicode::scalarAt(text, at);
        // This is the Unicode block of composed Hangul syllables; single jamo letters lie outside
        // it and do not count.
        if (scalar.scalar >= 0xAC00 && scalar.scalar <= 0xD7A3) return true;
        // Moving on by at least one byte keeps the loop from standing still if a scalar is
        // reported with length 0.
        at += std::max<std::size_t>(scalar.length, 1);
    }
    return false;
}

} // namespace

TEST(UpscaleHint, TheInstallHintSpeaksTheInterfacesLanguage) {
    struct Case {
        const char* language;
        const char* says;
        bool hangul;
    };
    const Case cases[] = {{"ko", "설치 방법", true}, {"en", "To install", false}, {"ja", "インストール方法", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        KestTest::InterfaceLanguage scope(c.language);
        ToolBridge::Services services;
        // The engine's reason is Korean on purpose: if it reached the window, the Hangul check
        // would fail for English and Japanese.
        services.upscalerStatus = [] {
            return KestCore::EngineStatus::missing("upscayl", "설치 필요: AI 업스케일 엔진이 설치되어 있지 않아요.");
        };
        const auto models = ToolBridge::environment(services).upscaleModels;
        ASSERT_EQ(models.size(), 2u);
        const auto& ai = models[1];
        EXPECT_FALSE(ai.installed);
        EXPECT_NE(ai.detail.find(c.says), std::string::npos) << ai.detail;
        EXPECT_NE(ai.detail.find(KestCore::InstallGuide::enginesFolderPath()), std::string::npos) << ai.detail;
        // The program's name is the same in each language, so it must survive the translation.
        EXPECT_NE(ai.detail.find("realesrgan-ncnn-vulkan"), std::string::npos) << ai.detail;
        EXPECT_EQ(hasHangul(ai.detail), c.hangul) << ai.detail;
        EXPECT_EQ(hasHangul(ai.name), c.hangul) << ai.name;
    }
}
