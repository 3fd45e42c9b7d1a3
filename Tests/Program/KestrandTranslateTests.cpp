// test-label: translate
#include "KestCore/Engines/Docs/Tools/DocOllama.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"

#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::runProgram;
using KestTest::TempFolder;

// With no Ollama server answering, the engine has to be listed as missing, its install hint has to
// be shown, and a translation has to stop with exit 3 and no output.
TEST(KestrandTranslate, WithoutAServerTheEngineIsMissingWithItsHint) {
    ASSERT_TRUE(std::filesystem::exists(KEST_PROGRAM));
    // Asked in this process first, because a server that is running would make the missing state
    // impossible to see.
    if (DocOllama::models(DocOllama::Link::local())) GTEST_SKIP() << "an Ollama server answers on 127.0.0.1:11434";
    KestTest::IsolatedHome home;
    const auto engines = runProgram({"engines"});
    ASSERT_EQ(engines.exit, 0) << engines.err;
    EXPECT_NE(engines.out.find("doc.translate\tmissing\t번역 (Ollama)"), std::string::npos) << engines.out;
    const auto hint = runProgram({"engines", "--install", "ollama"});
    // The expected hint is taken from `InstallGuide` itself, so rewording it there needs no change
    // here. Either output stream may carry it.
    EXPECT_NE((hint.out + hint.err).find(*InstallGuide::how("ollama")), std::string::npos) << hint.out << hint.err;

    TempFolder folder;
    const auto input = folder.write("notes.md", "# Hello\n");
    const auto result =
        runProgram({"convert", input.string(), "--preset", "doc-translate", "-o", (folder / "out").string()});
    EXPECT_EQ(result.exit, 3) << result.err;
    EXPECT_NE(result.err.find("ollama"), std::string::npos) << result.err;
    EXPECT_TRUE(KestTest::fileNames(folder / "out").empty());
}
