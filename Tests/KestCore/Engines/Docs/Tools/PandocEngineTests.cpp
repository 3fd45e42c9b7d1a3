// test-label: doc-tools
#include "KestCore/Engines/Docs/Tools/PandocEngine.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Base64.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// Builds the edge by hand with a fixed cost of 10 instead of taking it from the engine's list, so
// a test can also ask for a pair the engine doesn't offer, such as md to pdf.
ConvertRequest request(const fs::path& input, const fs::path& output, const std::string& from, const std::string& to,
                       const fs::path& work) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge = ConversionEdge{from, to, 10, EdgeMode::convert, false, std::nullopt, std::nullopt};
    r.original = from;
    r.work = work;
    return r;
}

// Turns the expected error into its message, so that a test can compare text. An exception of
// another type passes through and fails the test, and a conversion that succeeds gives "no
// failure".
std::string failure(const ConvertRequest& r) {
    CancelToken cancel;
    try {
        PandocEngine().convert(r, {}, cancel);
    } catch (const DocError& error) {
        return error.message();
    }
    return "no failure";
}

// Every byte a reader of the result could see: the file, and each member
// when it is a ZIP package.
std::string everything(const fs::path& file, const fs::path& scratch) {
    std::string all = KestTest::readText(file);
    // ZIP files begin with the letters PK. Members are usually compressed, so searching the
    // package's own bytes would miss text inside them.
    if (all.rfind("PK", 0) == 0) {
        fs::create_directories(scratch);
        // With -o existing files are overwritten without a question, so the command can't stop to
        // wait for an answer.
        KestTest::runShell("unzip -qq -o '" + file.string() + "' -d '" + scratch.string() + "' 2>/dev/null");
        // Member names are added along with the contents, so a leaked file name is found as well
        // as leaked data.
        for (const auto& entry : fs::recursive_directory_iterator(scratch))
            if (entry.is_regular_file())
                all += "\n" + entry.path().filename().string() + "\n" + KestTest::readText(entry.path());
    }
    return all;
}

// The result points into the caller's vector and is valid while that vector lives unchanged; null
// means the pair isn't offered. Don't pass a temporary list.
const ConversionEdge* findEdge(const std::vector<ConversionEdge>& edges, const std::string& from,
                               const std::string& to) {
    auto it = std::find_if(edges.begin(), edges.end(),
                           [&](const ConversionEdge& e) { return e.from.raw == from && e.to.raw == to; });
    return it == edges.end() ? nullptr : &*it;
}

} // namespace

// First checks every offered edge for known ids, for duplicates and for a reader and writer name,
// then compares chosen pairs with their expected cost.
TEST(PandocEngine, OffersWhatTheToolCanDoUnderTheIdsTheFormatListKnows) {
    const auto edges = PandocEngine().edges();
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& edge : edges) {
        EXPECT_TRUE(FormatRegistry::shared().isKnown(edge.from)) << edge.from.raw;
        EXPECT_TRUE(FormatRegistry::shared().isKnown(edge.to)) << edge.to.raw;
        // The insertion reports false when the pair is already in the set, so a pair listed twice
        // fails here.
        EXPECT_TRUE(seen.insert({edge.from.raw, edge.to.raw}).second) << edge.from.raw << "→" << edge.to.raw;
        EXPECT_TRUE(PandocEngine::reader(edge.from)) << edge.from.raw;
        EXPECT_TRUE(PandocEngine::writer(edge.to)) << edge.to.raw;
    }
    struct Case {
        const char* from;
        const char* to;
        int cost; // 0: not offered
    };
    // Offers depend on the pair, not on the target alone: rst to txt and rst to epub exist, while
    // md to txt and md to epub don't. "wiki" is the format id; "mediawiki", Pandoc's own name for
    // it, must not appear as one.
    const Case cases[] = {{"md", "docx", 10}, {"txt", "adoc", 12}, {"md", "txt", 0},   {"rst", "txt", 10},
                          {"md", "pptx", 20}, {"md", "epub", 0},   {"wiki", "md", 10}, {"md", "mediawiki", 0},
                          {"typ", "md", 0},   {"md", "typ", 0},    {"html", "md", 10}, {"rst", "epub", 10}};
    for (const Case& c : cases) {
        const ConversionEdge* edge = findEdge(edges, c.from, c.to);
        if (c.cost == 0) {
            EXPECT_EQ(edge, nullptr) << c.from << "→" << c.to;
        } else {
            // This one must stop the test, because the next line dereferences the pointer.
            ASSERT_NE(edge, nullptr) << c.from << "→" << c.to;
            EXPECT_EQ(edge->cost, c.cost) << c.from << "→" << c.to;
        }
    }
}

TEST(PandocEngine, ChoosesReaderWriterAndOptions) {
    struct Case {
        const char* from;
        const char* to;
        const char* reader;
        const char* writer;
        std::vector<std::string> options;
    };
    // Ids and Pandoc names differ by direction: txt is read as markdown but written as plain. The
    // options are compared as a list, so their order counts too. The title is the input's name
    // without folder and extension: "/in/My notes.rst" gives "My notes".
    const Case cases[] = {
        {"tex", "md", "latex", "markdown", {}},
        {"md", "tex", "markdown", "latex", {"--standalone"}},
        {"txt", "adoc", "markdown", "asciidoc", {"--standalone"}},
        {"rst", "txt", "rst", "plain", {"--wrap=none"}},
        {"md", "pptx", "markdown", "pptx", {}},
        {"html", "md", "html", "markdown", {}},
        {"rst", "epub", "rst", "epub", {"--metadata=title:My notes"}},
        {"md", "html", "markdown", "html", {"--metadata=title:My notes", "--self-contained", "--standalone"}},
        {"wiki", "dbk", "mediawiki", "docbook", {"--standalone"}},
    };
    for (const Case& c : cases) {
        // A missing name becomes "none", which matches no row, so an unsupported id shows up as an
        // ordinary mismatch.
        EXPECT_EQ(PandocEngine::reader(c.from).value_or("none"), c.reader) << c.from;
        EXPECT_EQ(PandocEngine::writer(c.to).value_or("none"), c.writer) << c.to;
        EXPECT_EQ(PandocEngine::writerOptions(c.writer, c.to, "/in/My notes." + std::string(c.from)), c.options)
            << c.from << "→" << c.to;
    }
    EXPECT_FALSE(PandocEngine::reader("pdf"));
    EXPECT_FALSE(PandocEngine::writer("pdf"));
}

// The tree check on hand-made trees: what a writer may still open.
TEST(PandocTree, KeepsOnlyReferencesInsideTheInputsFolder) {
    TempFolder folder;
    const fs::path in = folder / "in";
    fs::create_directories(in / "sub");
    // The octal escapes 211 and 032 are the bytes 0x89 and 0x1A, so the file is just the
    // eight-byte PNG signature. That is enough for the check to take it for a picture.
    KestTest::runShell("printf '\\211PNG\\r\\n\\032\\n' > '" + (in / "pic.png").string() + "'");
    fs::copy_file(in / "pic.png", in / "sub" / "b.png");
    folder.write("in/style.css", "p{}");
    folder.write("in/notes.txt", "not a picture");
    // This file has the PNG signature too, so it has to be refused for where it lies and not for
    // what it contains.
    folder.write("secret.png", "\x89PNG\r\n\x1a\n");
    // Both links have harmless names inside the folder but lead out of it, so a check of the
    // written path alone would let them through.
    fs::create_symlink(folder / "secret.png", in / "link.png");
    fs::create_symlink("/etc/hostname", in / "host.png");
    // The root is given with its own symbolic links resolved. Otherwise a temporary folder reached
    // through a link wouldn't match the resolved paths of files inside it.
    const fs::path root = fs::canonical(in);

    struct Case {
        const char* name;
        std::string target;
        // True stands for a writer that loads the target into its result, false for one that just
        // writes the address down.
        bool embeds;
        bool kept;
    };
    // A target needs more than a good destination: "sub/../pic.png" and the absolute path both end
    // at the permitted picture, yet are refused, and so is "pic%2Epng", which decodes to its name.
    // A remote address stays when the writer doesn't load it.
    const Case images[] = {
        {"relative picture", "pic.png", true, true},
        {"picture in a subfolder", "sub/b.png", true, true},
        {"absolute path", "/etc/hostname", true, false},
        {"absolute path to a picture inside", (root / "pic.png").string(), true, false},
        {"climbing out", "../secret.png", true, false},
        {"climbing in and out", "sub/../pic.png", true, false},
        {"link pointing out", "link.png", true, false},
        {"link to a system file", "host.png", true, false},
        {"not a picture", "notes.txt", true, false},
        {"missing", "gone.png", true, false},
        {"percent-encoded", "pic%2Epng", true, false},
        {"home folder", "~/pic.png", true, false},
        {"file URL", "file:///etc/hostname", true, false},
        {"remote, embedding writer", "https://example.com/a.png", true, false},
        {"remote, text writer", "https://example.com/a.png", false, true},
        {"data URL", "data:image/png;base64,iVBORw0KGgo=", true, true},
    };
    for (const Case& c : images) {
        // The target is pasted into the JSON unescaped, so a new row must not contain a quote or a
        // backslash.
        Json doc = JsonText::parse(R"({"pandoc-api-version":[1,22,2,1],"meta":{},"blocks":[{"t":"Para","c":[
            {"t":"Image","c":[["",[],[]],[{"t":"Str","c":"ALT"}],[")" +
                                   c.target + R"(",""]]}]}]})");
        Pandoc::clean(doc, {root, std::nullopt, c.embeds});
        const std::string text = JsonText::write(doc, {.indent = -1});
        // A refused image loses its node, but its description must remain in the text, so ALT is
        // expected in both outcomes.
        EXPECT_EQ(text.find("\"Image\"") != std::string::npos, c.kept) << c.name;
        EXPECT_NE(text.find("ALT"), std::string::npos) << c.name << ": the alt text stays";
    }

    // The rows hide a path in ways a browser undoes: "&#47;" and "&#x2F;" are both a slash, and a
    // tab inside "file:" is ignored. One bad srcset candidate condemns the whole piece. Unclosed
    // tags, styles and comments are refused too, since they would swallow what follows.
    const Case raws[] = {
        {"img to a system file", R"r(<img src="/etc/hostname">)r", true, false},
        {"img inside", R"r(<img src="pic.png" alt="x">)r", true, true},
        {"unquoted, upper case", R"r(<IMG SRC=/etc/hostname>)r", true, false},
        {"character references", R"r(<img src="&#47;etc&#x2F;hostname">)r", true, false},
        {"named references", R"r(<img src="&sol;etc&sol;hostname">)r", true, false},
        {"tab in the scheme", "<img src=\"fi\tle:///etc/hostname\">", true, false},
        {"style sheet link", R"r(<link rel="stylesheet" href="/etc/hostname">)r", true, false},
        {"style sheet inside", R"r(<link rel="stylesheet" href="style.css">)r", true, true},
        {"svg image", R"r(<svg><image xlink:href="/etc/hostname"/></svg>)r", true, false},
        {"lazy image", R"r(<img data-src="../secret.png">)r", true, false},
        {"srcset", R"r(<img srcset="pic.png 1x, /etc/hostname 2x">)r", true, false},
        {"css url", R"r(<div style="background:url( '/etc/hostname' )">x</div>)r", true, false},
        {"css import", R"r(<style>@import "/etc/hostname";</style>)r", true, false},
        {"css import as url", R"r(<style>@import url(../secret.png);</style>)r", true, false},
        {"tag left open", R"r(<img alt=")r", true, false},
        {"style left open", R"r(<style>)r", true, false},
        {"comment left open", R"r(<!-- )r", true, false},
        {"remote script, embedding", R"r(<script src="https://example.com/a.js"></script>)r", true, false},
        {"remote link, text writer", R"r(<a href="https://example.com/">x</a>)r", false, true},
        {"fragment link", R"r(<a href="#top">up</a>)r", true, true},
        {"mail link", R"r(<a href="mailto:me@example.com">me</a>)r", true, true},
        {"plain markup", R"r(<b>bold</b> <br/>)r", true, true},
    };
    for (const Case& c : raws) {
        // The same markup goes in once as a block and once inside a paragraph, so both kinds of
        // raw node must get the same verdict. Building it as JSON values escapes the quotes it
        // contains.
        Json raw = Json::array({"html", c.target});
        Json doc = Json{
            {"pandoc-api-version", {1, 22, 2, 1}},
            {"meta", Json::object()},
            {"blocks", Json::array({Json{{"t", "RawBlock"}, {"c", raw}},
                                    Json{{"t", "Para"}, {"c", Json::array({Json{{"t", "RawInline"}, {"c", raw}}})}}})}};
        Pandoc::clean(doc, {root, std::nullopt, c.embeds});
        const std::string text = JsonText::write(doc, {.indent = -1});
        EXPECT_EQ(text.find("\"RawBlock\"") != std::string::npos, c.kept) << c.name;
        EXPECT_EQ(text.find("\"RawInline\"") != std::string::npos, c.kept) << c.name;
    }
}

// Metadata and attributes can name files as well, without any image or raw node in the body. The
// title and the language attribute must survive, so removing everything would fail too.
TEST(PandocTree, DropsFileMetadataAndAttributesThatLoadFiles) {
    TempFolder folder;
    Json doc = JsonText::parse(R"j({"pandoc-api-version":[1,22,2,1],
        "meta":{"title":{"t":"MetaInlines","c":[{"t":"Str","c":"T"}]},
                "cover-image":{"t":"MetaString","c":"/etc/hostname"},
                "css":{"t":"MetaList","c":[{"t":"MetaString","c":"/etc/hostname"}]},
                "header-includes":{"t":"MetaBlocks","c":[{"t":"RawBlock","c":["html","<link href=\"/etc/hostname\">"]}]}},
        "blocks":[{"t":"Div","c":[["d",[],[["style","background:url(/etc/hostname)"],["lang","ko"],["data-src","/etc/hostname"]]],[]]}]})j");
    Pandoc::clean(doc, {fs::canonical(folder.path()), std::nullopt, true});
    const std::string text = JsonText::write(doc, {.indent = -1});
    // All five bad entries, three in the metadata and two on the Div, contain this word, so a
    // single search covers them.
    EXPECT_EQ(text.find("hostname"), std::string::npos) << text;
    EXPECT_NE(text.find("\"title\""), std::string::npos);
    EXPECT_NE(text.find("\"lang\""), std::string::npos);
}

TEST(PandocEngine, ConvertsWithPandoc) {
    KEST_REQUIRE_PROGRAM("pandoc");
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder folder;
    const fs::path pic = folder / "in" / "pic.png";
    fs::create_directories(pic.parent_path());
    // Stops here if the picture can't be made, since the later checks for an embedded picture
    // would then blame the engine.
    ASSERT_EQ(KestTest::runShell("convert -size 6x6 xc:red '" + pic.string() + "'").status, 0);
    folder.write("in/notes.md", "# Heading\n\nMarkerWord text.\n\n![A picture](pic.png)\n");
    folder.write("in/notes.rst", "Title\n=====\n\nMarkerWord text.\n\n.. image:: pic.png\n");
    folder.write("in/notes.tex",
                 "\\documentclass{article}\\begin{document}\\section{Heading}MarkerWord text.\\end{document}\n");
    struct Case {
        const char* from;
        const char* to;
        const char* member; // a member that holds the picture, for packages
    };
    // A null member skips the listing check. The LaTeX source has no picture, HTML is checked
    // separately below, and for pptx just the text is checked.
    const Case cases[] = {{"md", "docx", "word/media/"},  {"md", "odt", "Pictures/"}, {"md", "html", nullptr},
                          {"rst", "epub", "EPUB/media/"}, {"tex", "md", nullptr},     {"md", "pptx", nullptr}};
    for (const Case& c : cases) {
        const std::string name = std::string(c.from) + "-" + c.to;
        const fs::path out = folder / "out" / (name + "." + c.to);
        CancelToken cancel;
        std::vector<double> reports;
        const auto made = PandocEngine().convert(
            request(folder / "in" / ("notes." + std::string(c.from)), out, c.from, c.to, folder / ("work-" + name)),
            [&](double p) { reports.push_back(p); }, cancel);
        // The engine returns the files it made: exactly one, at the requested path.
        ASSERT_EQ(made, std::vector<fs::path>{out}) << name;
        const std::string all = everything(out, folder / ("unzip-" + name));
        EXPECT_NE(all.find("MarkerWord"), std::string::npos) << name;
        // Progress is reported twice, at 0.1 and at 1.0. The values are compared exactly, so
        // another step in between would fail the test.
        EXPECT_EQ(reports, (std::vector<double>{0.1, 1.0})) << name;
        if (c.member) {
            auto listing = KestTest::runShell("unzip -l '" + out.string() + "'").out;
            EXPECT_NE(listing.find(c.member), std::string::npos) << name << ": the picture is inside\n" << listing;
        }
        // The string is built because comparing two char pointers would compare addresses, not
        // text. HTML has no package to hold the picture, so it must be inside the page as base64.
        if (std::string(c.to) == "html") {
            EXPECT_NE(all.find("data:image/png;base64,"), std::string::npos) << "the picture is embedded";
        }
    }
}

// Tries each hostile source with up to five targets and looks for the contents of two outside
// files, both as plain text and as base64. Being refused is as good as a result without them.
TEST(PandocEngine, KeepsReadersOfTheResultFromFilesOutsideTheInputsFolder) {
    KEST_REQUIRE_PROGRAM("pandoc");
    TempFolder folder;
    const std::string marker = "KestSecretMarker-4b1f9c-only-here";
    // Despite its name the file holds plain text, so its contents can be recognised wherever they
    // turn up.
    const fs::path secret = folder.write("secret/secret.png", marker + "\n");
    const std::string host = KestTest::readText("/etc/hostname");
    const std::string s = secret.string();
    struct Case {
        const char* name;
        const char* ext;
        std::string text;
    };
    const Case cases[] = {
        {"rst include", "rst", "Title\n=====\n\n.. include:: /etc/hostname\n\n.. include:: " + s + "\n"},
        {"rst raw file", "rst", "Title\n=====\n\n.. raw:: html\n   :file: " + s + "\n"},
        {"markdown image", "md", "# T\n\n![x](/etc/hostname) ![y](" + s + ") ![z](../secret/secret.png)\n"},
        {"cover and css", "md", "---\ntitle: T\ncover-image: /etc/hostname\ncss: " + s + "\n---\n\nbody\n"},
        {"raw html", "md",
         "# T\n\n<img src=\"/etc/hostname\"> <img src=\"" + s + "\">\n\n<link rel=\"stylesheet\" href=\"" + s +
             "\">\n\n<style>@import \"" + s + "\"; p{background:url(" + s +
             ")}</style>\n\n<div style=\"background:url(" + s + ")\">x</div>\n"},
        {"link to a secret", "md", "# T\n\n![x](in-link.png)\n"},
        {"latex input", "tex",
         "\\documentclass{article}\\begin{document}\\input{" + s +
             "}\\includegraphics{/etc/hostname}\\end{document}\n"},
    };
    fs::create_directories(folder / "in");
    // The link lies beside the inputs, so "in-link.png" looks like a local picture while its
    // contents are the secret.
    fs::create_symlink(secret, folder / "in" / "in-link.png");
    for (const Case& c : cases) {
        const fs::path input = folder.write("in/" + std::string(c.name) + "." + c.ext, c.text);
        for (const char* to : {"html", "docx", "odt", "epub", "md"}) {
            // Leaves out Markdown to Markdown, the one case where source and target would be the
            // same format.
            if (std::string(to) == c.ext) continue;
            const std::string name = std::string(c.name) + "." + to;
            const fs::path out = folder / "out" / name;
            CancelToken cancel;
            try {
                PandocEngine().convert(request(input, out, c.ext, to, folder / ("work-" + name)), {}, cancel);
            } catch (const DocError&) {
                continue; // a refused input leaks nothing
            }
            const std::string all = everything(out, folder / ("unzip-" + name));
            EXPECT_EQ(all.find(marker), std::string::npos) << name;
            // An embedded file shows up as base64, where the plain search is blind. The 34 bytes
            // encode to 48 characters, and the first 40 stand for bytes 0 to 29, so neither the
            // padding nor a changed ending affects the match.
            EXPECT_EQ(all.find(Base64::encode(marker + "\n").substr(0, 40)), std::string::npos) << name;
            // A very short host name could turn up by chance. The limit also keeps the subtraction
            // below from wrapping: four bytes already encode to eight characters, which leaves
            // four to search for.
            if (host.size() >= 4) {
                EXPECT_EQ(all.find(host), std::string::npos) << name << ": /etc/hostname";
                std::string encoded = Base64::encode(host);
                // The last group of four is cut off because it may carry padding. For a host file
                // of 5 bytes, 8 characters become 4, which stand for the first 3 bytes.
                EXPECT_EQ(all.find(encoded.substr(0, encoded.size() - 4)), std::string::npos) << name;
            }
        }
    }
}

TEST(PandocEngine, RefusesWhatThisPandocCannotDo) {
    TempFolder folder;
    const fs::path adoc = folder.write("a.adoc", "= Title\n\ntext\n");
    KEST_REQUIRE_PROGRAM("pandoc");
    // AsciiDoc can be written but not read, so this pair fails on its source. The next request
    // claims md for the same file, so that it fails on its pdf target instead.
    EXPECT_EQ(failure(request(adoc, folder / "o.md", "adoc", "md", folder / "w1")),
              "Pandoc이 지원하지 않는 조합이에요.");
    EXPECT_EQ(failure(request(adoc, folder / "o.pdf", "md", "pdf", folder / "w2")),
              "Pandoc이 지원하지 않는 조합이에요.");
    EXPECT_FALSE(fs::exists(folder / "o.md"));
    // The ZIP signature makes the file look like a package, but nothing valid follows. The pair
    // itself is supported, so this failure comes from the conversion and has a different message.
    const fs::path broken = folder.write("b.docx", "PK\x03\x04 not really a package");
    const std::string message = failure(request(broken, folder / "b.md", "docx", "md", folder / "w3"));
    // Just the start of the message is fixed; whatever follows it may vary and is printed when the
    // check fails.
    EXPECT_EQ(message.rfind("Pandoc이(가) 이 파일을 변환하지 못했어요.", 0), 0u) << message;
    // A failed conversion must not leave a file at the output path, where it could be taken for a
    // result.
    EXPECT_FALSE(fs::exists(folder / "b.md"));
}
