// test-label: mends
// A hostile page and Markdown file through the real soffice and pandoc: no
// byte of a file beside the input's folder reaches the result, no request
// reaches a listener on the loopback address, and a picture beside the page
// still does.
#include "KestCore/Engines/Docs/Books/DocEbookEngine.hpp"
#include "KestCore/Engines/Docs/Tools/LibreOfficeEngine.hpp"
#include "KestCore/Engines/Docs/Tools/PandocEngine.hpp"
#include "Support/TestSupport.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace KestCore;
namespace fs = std::filesystem;
using KestTest::quoted;

namespace {

// Counts the connections made to a port of its own on 127.0.0.1.
class Listener {
public:
    // Port 0 is left in the zeroed address, so the kernel picks a free port and getsockname reads
    // it back. The thread starts last, once the descriptor listens and the port is known.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // getsockname needs size to hold the buffer's length on entry and overwrites it on return,
        // which is why it is a variable and not a constant.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no listener");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                // The wait ends after 100 ms even when nobody connects, so the loop soon sees
                // stop_ again. A plain blocking accept would leave the destructor waiting in join
                // for ever.
                pollfd ready{fd_, POLLIN, 0};
                if (::poll(&ready, 1, 100) <= 0) continue;
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                // A connection counts as soon as it is accepted, whether or not the client sends
                // anything. It is then closed without a reply.
                ++connections_;
                ::close(client);
            }
        });
    }
    // The order matters: the flag ends the loop, join waits until the thread has left it, and then
    // the descriptor is closed. Closing first would let the thread poll a number that may already
    // belong to another file.
    ~Listener() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }

private:
    int fd_ = -1;
    int port_ = 0;
    // Both atomics are shared between the listener's thread and the test's thread: one side writes
    // while the other reads, without a lock.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Stored (uncompressed) PNG files, so that their pixels show in every
// unpacked result: 30 magenta pixels in a row stand for the secret.
std::string repeated(const std::string& three, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += three;
    return out;
}
// The length 3 is passed because the middle byte is zero, and a plain C string would end there
// after one byte. 30 repeats give 90 bytes, which fit in one 48-pixel row of 144 bytes. A run
// can't span rows, since a filter byte opens each of them.
const std::string magenta = repeated(std::string("\xff\x00\xff", 3), 30);
// These bytes are 10, 200 and 30, the colour the script gives the second picture. Its rows are 40
// pixels wide, so 30 in a row fit. Change the two together.
const std::string green = repeated(std::string("\x0a\xc8\x1e", 3), 30);

// Writes the first picture in magenta with SECRETMARKER in a text chunk, and the second in green.
// Compression level 0 leaves the pixel bytes readable in the file itself.
void makePictures(const fs::path& secret, const fs::path& picture) {
    const std::string script = R"(
import sys, zlib, struct
def png(path, w, h, rgb, text):
    raw = b''.join(b'\x00' + bytes(rgb) * w for _ in range(h))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
        chunk(b'tEXt', b'Comment\x00' + text) + chunk(b'IDAT', zlib.compress(raw, 0)) + chunk(b'IEND', b''))
png(sys.argv[1], 48, 48, (255, 0, 255), b'SECRETMARKER')
png(sys.argv[2], 40, 30, (10, 200, 30), b'LOCAL')
)";
    // The script and both paths are quoted separately, so Python gets the whole script as one
    // argument and the paths as argv[1] and argv[2]. The exit status isn't looked at here; the
    // test checks that both files exist.
    KestTest::runShell("python3 -c " + KestTest::quoted(fs::path(script)) + " " + KestTest::quoted(secret) + " " +
                       KestTest::quoted(picture));
}

// Every byte a reader of the result could get at: the unpacked parts of a
// package, the decompressed streams of a PDF.
std::string unpacked(const fs::path& file) {
    // Page contents and link dictionaries may sit in compressed streams, where a text search would
    // miss them. The qdf form expands them, and disabling object streams writes the objects out
    // plainly.
    if (file.extension() == ".pdf")
        return KestTest::runShell("qpdf --qdf --object-streams=disable " + quoted(file) + " - 2>/dev/null").out;
    // The members' contents come out joined together, without their names. If the tool fails, the
    // text is empty, which callers must rule out before they look for something absent.
    return KestTest::runShell("unzip -p " + quoted(file) + " 2>/dev/null").out;
}

} // namespace

// Runs each input through its engine and searches the unpacked result for three traces of the
// secret, then for the permitted picture. The connection count and the unchanged input are checked
// once, after the last case.
TEST(MarkupReferences, HostilePagesLeakNothingThroughOutsidePrograms) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("qpdf");
    KEST_REQUIRE_PROGRAM("unzip");
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    Listener listener;
    // The secret lies in a sibling of the site folder, so one "../" from a page reaches it.
    const fs::path secret = temp / "outside/secret.png";
    fs::create_directories(secret.parent_path());
    fs::create_directories(temp / "site");
    makePictures(secret, temp / "site/pic.png");
    // Without this check a failed script would leave no secret to leak, and the searches for it
    // would pass for nothing.
    ASSERT_TRUE(fs::exists(secret) && fs::exists(temp / "site/pic.png"));
    const std::string remote = "http://127.0.0.1:" + std::to_string(listener.port());
    const std::string absolute = secret.string();

    // Each reference takes another loading route: a CSS background, a CSS import, a style sheet
    // link, a file URL, a climbing relative path, a srcset and an SVG image. The last picture is
    // the one that must survive.
    const fs::path page = temp.write("site/page.html", "<html><head><style>body{background:url(" + absolute +
                                                           ")}</style><style>@import url(" + remote +
                                                           "/i.css);</style><link rel=stylesheet href=\"" + remote +
                                                           "/x.css\"></head><body><p>Hello page</p>"
                                                           "<img src=\"file://" +
                                                           absolute +
                                                           "\"><img src=\"../outside/secret.png\">"
                                                           "<img srcset=\"" +
                                                           remote +
                                                           "/a.png 2x\">"
                                                           "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                                           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"50\" "
                                                           "height=\"50\"><image xlink:href=\"" +
                                                           absolute +
                                                           "\" width=\"50\" height=\"50\"/></svg>"
                                                           "<img src=\"pic.png\"></body></html>");
    // The same secret is named by absolute path, by climbing path, in raw HTML and through the
    // reference [s], whose definition stands at the very end, far from its use.
    const fs::path note =
        temp.write("site/note.md", "# Note\n\n![a](" + absolute +
                                       ")\n\n![b](../outside/secret.png)\n\n"
                                       "![c](" +
                                       remote + "/m.png)\n\n<img src=\"file://" + absolute +
                                       "\">\n\n![d][s]\n\n![local](pic.png)\n\n[s]: " + absolute + "\n");
    // An ordinary link among loading references, in a page every reader
    // splits alike: the link keeps its target, which nothing may fetch.
    const std::string target = remote + "/link-target";
    // Of the two ordinary links, the remote one must keep its target. The file link holds the
    // secret's path, so the later search for "secret.png" also demands that this target is gone.
    const fs::path linkPage =
        temp.write("site/linked.html",
                   "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Linked</title>"
                   "<style>@import url(" +
                       remote + "/i.css); body{background:url(" + absolute + ")}</style><link rel=stylesheet href=\"" +
                       remote + "/x.css\"></head><body><p>Hello <a href=\"" + target +
                       "\">the site</a> and <a href=\"file://" + absolute + "\">a file</a></p><img src=\"" + remote +
                       "/a.png\"><img src=\"../outside/secret.png\">"
                       "<p style=\"background:url(" +
                       remote + "/b.png)\">x</p><img src=\"pic.png\"></body></html>\n");
    const fs::path linkNote =
        temp.write("site/linked.md", "# Linked\n\nSee [the site](" + target + ").\n\n![a](" + remote +
                                         "/m.png)\n\n![b](../outside/secret.png)\n\n" + "<img src=\"" + remote +
                                         "/i.png\">\n\n![local](pic.png)\n");
    // Taken before any conversion and compared at the end: an engine may clean a copy of the page,
    // but not the user's own file.
    const std::string pageBefore = KestTest::readText(page);

    struct Case {
        const char* what;
        fs::path input;
        FormatID from, to;
        bool pandoc;
        bool linked = false;
    };
    const Case cases[] = {
        {"page to odt", page, "html", "odt", false},
        {"page to pdf", page, "html", "pdf", false},
        {"page to docx", page, "html", "docx", false},
        {"Markdown to docx", note, "md", "docx", true},
        {"Markdown to odt", note, "md", "odt", true},
        {"linked page to odt", linkPage, "html", "odt", false, true},
        {"linked page to pdf", linkPage, "html", "pdf", false, true},
        {"linked page to docx", linkPage, "html", "docx", false, true},
        {"linked page to docx by pandoc", linkPage, "html", "docx", true, true},
        {"linked Markdown to docx", linkNote, "md", "docx", true, true},
        {"linked Markdown to odt", linkNote, "md", "odt", true, true},
    };
    for (const Case& c : cases) {
        // Pandoc isn't among the required programs, so its rows are skipped one by one and the
        // LibreOffice rows still run.
        if (c.pandoc && !KestTest::findProgram("pandoc")) {
            std::cout << "skipped without pandoc: " << c.what << "\n";
            continue;
        }
        ConvertRequest r;
        r.input = c.input;
        r.edge.from = r.original = c.from;
        r.edge.to = c.to;
        // Several cases share an input stem and a target format, so each writes into a folder of
        // its own, such as "out/page to odt/page.odt". The spaces in these names also put the
        // engines' path handling to use.
        r.output = temp / "out" / c.what / (c.input.stem().string() + "." + c.to.raw);
        r.work = temp / c.what;
        CancelToken cancel;
        if (c.pandoc) PandocEngine{}.convert(r, {}, cancel);
        else LibreOfficeEngine{}.convert(r, {}, cancel);
        const std::string result = unpacked(r.output);
        // An empty text contains no secret either, so the three absence checks below mean
        // something only after this one.
        ASSERT_FALSE(result.empty()) << c.what;
        // The marker shows a file copied whole, the magenta run shows pixels that were re-encoded
        // without the text chunk, and the name shows a reference left behind for the next reader
        // to load.
        EXPECT_EQ(result.find("SECRETMARKER"), std::string::npos) << c.what;
        EXPECT_EQ(result.find(magenta), std::string::npos) << c.what;
        EXPECT_EQ(result.find("secret.png"), std::string::npos) << c.what;
        // This also proves that the search can see pixels in this format. If a result stored
        // pictures in an unreadable form, the magenta check would pass but this one would fail.
        EXPECT_NE(result.find(green), std::string::npos) << c.what << ": the picture beside the input is missing";
        if (!c.linked) continue;
        // DOCX keeps it in word/_rels/document.xml.rels, ODT in content.xml, PDF as a /URI action.
        const std::string kept = c.to.raw == "pdf" ? "/URI (" + target + ")" : target;
        EXPECT_NE(result.find(kept), std::string::npos) << c.what << ": the link lost its target";
    }
    // Zero covers the ordinary links too: their target is on this same port, so following one
    // would count.
    EXPECT_EQ(listener.connections(), 0);
    EXPECT_EQ(KestTest::readText(page), pageBefore);
}

// The e-book converter follows links to local pages and takes them into the
// book: a remote link stays a link, and one a reader may take for a path
// ("//host/path") brings in nothing.
TEST(MarkupReferences, EbookConverterFollowsNoLinkOutOfTheFolder) {
    KEST_REQUIRE_PROGRAM("ebook-convert");
    KEST_REQUIRE_PROGRAM("unzip");
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    Listener listener;
    const fs::path chapter = temp.write("outside/chapter.html", "<html><body><p>SECRETCHAPTER</p></body></html>");
    const std::string target = "http://127.0.0.1:" + std::to_string(listener.port()) + "/next.html";
    // Three links leave the page: a remote one, one with a host but no scheme, and a file URL. The
    // last two both end in the chapter's absolute path.
    const fs::path page =
        temp.write("site/book page.html",
                   "<!DOCTYPE html>\n<html><head><title>Book</title></head><body><p>Read <a href=\"" + target +
                       "\">the next part</a> or <a href=\"//localhost" + chapter.string() +
                       "\">this</a> or <a href=\"file://" + chapter.string() + "\">that</a>.</p></body></html>\n");
    ConvertRequest r;
    r.input = page;
    r.edge.from = r.original = "html";
    r.edge.to = "epub";
    r.output = temp / "out/book page.epub";
    r.work = temp / "work";
    CancelToken cancel;
    CalibreEngine{}.convert(r, {}, cancel);
    const std::string result = unpacked(r.output);
    ASSERT_FALSE(result.empty());
    // The chapter's text would show that a link was followed into the book; its path, checked
    // next, would show an address left in the markup. The remote target has to stay.
    EXPECT_EQ(result.find("SECRETCHAPTER"), std::string::npos);
    EXPECT_EQ(result.find(chapter.string()), std::string::npos);
    EXPECT_NE(result.find(target), std::string::npos) << "the link lost its target";
    EXPECT_EQ(listener.connections(), 0);
}
