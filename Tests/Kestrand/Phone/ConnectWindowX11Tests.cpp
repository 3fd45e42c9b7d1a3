// test-label: phone-window-x11
// The connect window for real: connect-demo (KEST_CONNECT_DEMO) under openbox on a virtual
// display, over a phone server on 127.0.0.1. A phone pairs with the PIN the window shows and
// posts a text whose bubble appears and a clipboard text that another program reads back; the window keeps its smallest size; pictures of the
// running, stopped and failed states in build/test-artefacts/phone-window-x11/.
#include "KestCore/Platform/Records/Json.hpp"

#include "QtSupport/X11Desktop.hpp"
#include "Support/LoopbackSockets.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>

namespace {

namespace fs = std::filesystem;

std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

// The lines a program printed so far, read without waiting.
struct Lines {
    int fd;
    std::string text;
    explicit Lines(int out) : fd(out) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
    std::optional<std::string> last(const std::string& head) {
        char buffer[512];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        std::optional<std::string> found;
        for (const std::string& line : KestTest::lines(text))
            if (line.rfind(head, 0) == 0) found = line.substr(head.size());
        return found;
    }
};

struct Desktop {
    KestTest::IsolatedHome home;
    KestTest::WindowManager manager{home.path() / "openbox.err"};
    bool started = manager.ready();
};

void picture(const std::string& window, const std::string& name) {
    shell("import -window " + window + " " + KestTest::quoted(KestTest::artefact("phone-window-x11", name)) +
          " 2>/dev/null");
}

} // namespace

TEST(ConnectWindowX11, APhonePairsWithTheShownPinAndItsTextAppears) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("import");
    KEST_REQUIRE_PROGRAM("xclip");
    Desktop desktop;
    ASSERT_TRUE(desktop.started) << "openbox did not start: " << desktop.manager.said();
    const fs::path home = desktop.home.path();
    KestTest::Background demo({KEST_CONNECT_DEMO, "--folder", (home / "Shared").string(), "--lang", "en", "--end-at", "3"},
                              {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + home.string()}, home / "demo.err", true);
    Lines lines(demo.out);
    ASSERT_TRUE(KestTest::eventually([&] {
        const auto pin = lines.last("pin ");
        return pin && pin->size() == 6 && *pin != "------";
    })) << lines.text << KestTest::readText(home / "demo.err");
    const std::string window = *lines.last("window ");
    const std::string address = *lines.last("address ");
    const int port = std::atoi(address.substr(address.rfind(':') + 1).c_str());
    ASSERT_GT(port, 0) << address;

    // Too small a size is refused by the window's minimum.
    shell("xdotool windowsize --sync " + window + " 500 400 2>/dev/null");
    EXPECT_TRUE(KestTest::eventually([&] {
        int width = 0, height = 0;
        const std::string geometry = shell("xdotool getwindowgeometry " + window);
        const std::size_t at = geometry.find("Geometry: ");
        if (at == std::string::npos) return false;
        std::sscanf(geometry.c_str() + at + 10, "%dx%d", &width, &height);
        return width == 760 && height == 540;
    })) << shell("xdotool getwindowgeometry " + window);

    // A phone types the PIN the window shows and sends a text.
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string pin = *lines.last("pin ");
    const std::string paired = KestTest::request(
        port, "POST /api/pair HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                  "\r\nUser-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)\r\nContent-Length: 10\r\n\r\npin=" +
                  pin);
    const std::size_t cookie = paired.find("kd_s=");
    ASSERT_NE(cookie, std::string::npos) << paired;
    const std::string token = paired.substr(cookie + 5, paired.find(';', cookie) - cookie - 5);
    const std::string body = "hello from the phone";
    const std::string sent = KestTest::request(
        port, "POST /api/text HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host + "\r\nCookie: kd_s=" + token +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                  body);
    EXPECT_EQ(sent.substr(0, 12), "HTTP/1.1 200") << sent;
    EXPECT_TRUE(KestTest::eventually([&] { return lines.last("bubbles ") == "1"; })) << lines.text;
    shell("xdotool windowsize --sync " + window + " 820 600 2>/dev/null");
    picture(window, "running.png");

    // A clipboard text lands on the desktop's clipboard, as another program reads it.
    {
        const std::string copied = "copied on the phone";
        KestTest::request(port, "POST /api/clipboard HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                    "\r\nCookie: kd_s=" + token + "\r\nContent-Length: " +
                                    std::to_string(copied.size()) + "\r\n\r\n" + copied);
        EXPECT_TRUE(KestTest::eventually([&] { return lines.last("bubbles ") == "2"; })) << lines.text;
        EXPECT_EQ(shell("xclip -o -selection clipboard 2>/dev/null"), copied);
    }

    // Another text: the demo then presses End Session.
    KestTest::request(port, "POST /api/text HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                "\r\nCookie: kd_s=" + token + "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body);
    EXPECT_TRUE(KestTest::eventually([&] { return lines.last("status ") == "stopped"; })) << lines.text;
    EXPECT_EQ(lines.last("pin "), "------");
    picture(window, "stopped.png");
}

TEST(ConnectWindowX11, AListenerThatCannotStartShowsWhy) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    KEST_REQUIRE_PROGRAM("import");
    Desktop desktop;
    ASSERT_TRUE(desktop.started) << "openbox did not start: " << desktop.manager.said();
    const fs::path home = desktop.home.path();
    // An address this machine does not have: the bind fails.
    KestTest::Background demo({KEST_CONNECT_DEMO, "--folder", (home / "Shared").string(), "--host", "192.0.2.254",
                               "--lang", "ko"},
                              {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + home.string()}, home / "demo.err", true);
    Lines lines(demo.out);
    ASSERT_TRUE(KestTest::eventually([&] { return lines.last("status ") == "failed"; }))
        << lines.text << KestTest::readText(home / "demo.err");
    ASSERT_TRUE(KestTest::eventually([&] { return lines.last("window ").has_value(); }));
    picture(*lines.last("window "), "failed-ko.png");
}
