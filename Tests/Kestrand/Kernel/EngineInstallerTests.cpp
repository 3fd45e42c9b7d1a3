// test-label: cli
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Files/Resources.hpp"
#include "Kestrand/Kernel/EngineInstaller.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>

using namespace Kestrand;
using KestCore::CLIBackendError;
namespace fs = std::filesystem;

TEST(EngineInstaller, InstallerNamesForDebianPackages) {
    struct Case {
        const char* package;
        std::optional<std::string> installer;
    };
    // Several package names can lead to one installer name: libreoffice and soffice both give
    // soffice. The lookup is case-sensitive, so "Pandoc" gives nothing.
    const Case cases[] = {
        {"pandoc", "pandoc"},       {"ffmpeg", "ffmpeg"},         {"libreoffice", "soffice"},
        {"soffice", "soffice"},     {"calibre", "ebook-convert"}, {"ebook-convert", "ebook-convert"},
        {"tesseract", "tesseract"}, {"Pandoc", std::nullopt},     {"rhwp", std::nullopt},
        {"whisper", std::nullopt},  {"foo", std::nullopt},
    };
    for (const char* arch : {"x86_64", "aarch64"})
        for (const auto& c : cases)
            EXPECT_EQ(EngineInstaller::installerName(c.package, arch), c.installer) << c.package;
    EXPECT_FALSE(EngineInstaller::machine().empty());
}

TEST(EngineInstaller, MessagesAndScriptStatus) {
    KestTest::TempFolder temp;
    // Turns the outcome of a call into one comparable string: "ok", the error text, or the error
    // text behind "missing:" when the kind is engineMissing. An exception of another type is not
    // caught here and fails the test.
    auto message = [](const std::function<void()>& run) -> std::string {
        try {
            run();
        } catch (const CLIBackendError& error) {
            return (error.kind == CLIBackendError::Kind::engineMissing ? "missing:" : "") + std::string(error.what());
        }
        return "ok";
    };
    EXPECT_EQ(message([] { EngineInstaller::install("foo", {}); }), "앱이 직접 설치하지 않는 엔진이에요: foo");
    // An engine with an entry in InstallGuide gets that advice appended, while "foo" above gets
    // its own name.
    EXPECT_EQ(message([] { EngineInstaller::install("rhwp", {}); }),
              "앱이 직접 설치하지 않는 엔진이에요. " + *KestCore::InstallGuide::how("rhwp"));
    // The name pandoc is known, so this call gets as far as looking for the script, which does not
    // exist.
    EXPECT_EQ(message([&] { EngineInstaller::install("pandoc", {}, temp / "none.sh"); }),
              "엔진 설치 도구를 찾지 못했어요. 앱의 엔진 설정에서 설치해 주세요.");

    fs::path marker = temp / "ran";
    // The argument is written down before the failing exit, so the marker shows both that the
    // script ran and which name it was given.
    fs::path failing = temp.write("fail.sh", "echo \"$1\" > '" + marker.string() + "'; exit 1\n");
    int calls = 0;
    double last = 0;
    // The error carries the package name that was asked for, calibre, although the script itself
    // received ebook-convert.
    EXPECT_EQ(message([&] {
                  EngineInstaller::install(
                      "calibre", [&](double f) { ++calls, last = f; }, failing);
              }),
              std::string("missing:") + CLIBackendError::engineMissing("calibre").what());
    // Progress is reported once, as 1.0, even though the script failed. Reaching 1.0 therefore
    // says nothing about success.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last, 1.0);
    EXPECT_EQ(KestTest::readText(marker), "ebook-convert\n");
    fs::path passing = temp.write("ok.sh", "exit 0\n");
    EXPECT_EQ(message([&] { EngineInstaller::install("pandoc", {}, passing); }), "ok");
}

TEST(EngineInstaller, ScriptRefusesUnknownNames) {
    auto script = KestCore::Resources::file("install-engine.sh");
    ASSERT_TRUE(script);
    // These strings are pasted into a shell command: the first passes no argument, the quoted one
    // arrives as a single argument, semicolon included, and the last puts a second argument after
    // a known name. All four must end with status 2.
    for (const char* args : {"", " nosuch", " 'ffmpeg; rm -rf /'", " ffmpeg extra"}) {
        auto result = KestTest::runShell("/bin/bash '" + script->string() + "'" + args + " 2>&1");
        EXPECT_EQ(result.status, 2) << args << result.out;
    }
}
