// gesture-demo: the desktop's gesture monitor with its tap and window probe, as the application
// runs them, printing what they tell, one line each, so that the window tests and the flood
// benchmark can drive it with xdotool. Not installed.
//
//   gesture-demo [--settings FILE] [--window CLASS X Y W H] [--language ko|en|ja]
//                [--timer SECONDS] [--no-monitor] [--menu-on-drag]
//
// --settings: an application settings object (JSON) given to the monitor. --window: a window of
// this process with that WM_CLASS class. --timer: a repeating timer whose lateness is measured.
// --no-monitor: only the window (a stand-in for another program). --menu-on-drag: every drag
// start tells the recognizer that a menu opened in drag mode, as the hub does (the wheel flips).
// Lines out: "state <name> running=<0|1> keys=<0|1>", "unavailable <text>", "window <id>",
// "began <id> <x> <y>", "ended <x> <y>", "triggered <id> <x> <y>", "cancelled", "flip",
// "after <seconds>" (each hold timer the monitor asks for), answers to the commands below.
// Commands in (one a line): "counts" → "counts events=N queries=N inputs=N moved=N fired=N
// ticks=N late=S"; "finder X Y" → "finder true|false"; "owner X Y" → "owner CLASS|-";
// "front" → "front CLASS|-"; "classes" → "classes A B …"; "menu-open" / "menu-close" (the click
// menu's raw input watch) → "menu watching=<0|1>"; "install"; "remove"; "quit".
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Kestrand/Integration/DesktopGestures.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Start/SessionKind.hpp"

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <xcb/xcb.h>

using namespace Kestrand;
using KestCore::Numbers::text;

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string point(KestCore::Point p) { return text(p.x) + " " + text(p.y); }

// The system clock, telling each one-shot timer asked of it and counting the firings.
class RecordingClock final : public KestCore::Clock {
public:
    explicit RecordingClock(std::shared_ptr<KestCore::Clock> inner) : inner_(std::move(inner)) {}
    TimePoint now() const override { return inner_->now(); }
    std::unique_ptr<KestCore::Timer> every(KestCore::Seconds interval, std::function<void()> tick) override {
        return inner_->every(interval, [this, tick = std::move(tick)] {
            ++fired;
            tick();
        });
    }
    std::unique_ptr<KestCore::Timer> after(KestCore::Seconds delay, std::function<void()> fire) override {
        say("after " + text(delay.count()));
        return inner_->after(delay, [this, fire = std::move(fire)] {
            ++fired;
            fire();
        });
    }
    std::uint64_t fired = 0;

private:
    std::shared_ptr<KestCore::Clock> inner_;
};

struct Options {
    std::optional<std::string> settings;
    std::optional<std::string> windowClass;
    int x = 0, y = 0, width = 0, height = 0;
    std::optional<std::string> language;
    double timer = 0;
    bool monitor = true;
    bool menuOnDrag = false;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    const std::vector<std::string> w(argv + 1, argv + argc);
    for (std::size_t i = 0; i < w.size(); ++i) {
        const auto more = [&](std::size_t n) { return i + n < w.size(); };
        if (w[i] == "--settings" && more(1)) o.settings = w[++i];
        else if (w[i] == "--language" && more(1)) o.language = w[++i];
        else if (w[i] == "--timer" && more(1)) o.timer = std::stod(w[++i]);
        else if (w[i] == "--no-monitor") o.monitor = false;
        else if (w[i] == "--menu-on-drag") o.menuOnDrag = true;
        else if (w[i] == "--window" && more(5)) {
            o.windowClass = w[++i];
            o.x = std::stoi(w[++i]);
            o.y = std::stoi(w[++i]);
            o.width = std::stoi(w[++i]);
            o.height = std::stoi(w[++i]);
        } else return std::nullopt;
    }
    return o;
}

// WM_CLASS is "instance\0class\0".
void setWindowClass(X11Session& x11, std::uint32_t window, const std::string& name) {
    const std::string both = name + '\0' + name + '\0';
    xcb_change_property(x11.connection(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(both.size()), both.data());
    xcb_flush(x11.connection());
}

} // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::fputs("usage: gesture-demo [--settings FILE] [--window CLASS X Y W H] [--language CODE] "
                   "[--timer SECONDS] [--no-monitor]\n",
                   stderr);
        return 2;
    }
    const SessionEnvironment environment = currentSessionEnvironment();
    const SessionKind kind = decideSession(environment);
    QApplication application(argc, argv);
    KestCore::MainQueue::install(std::make_shared<QtMainQueue>(&application));
    if (options->language) KestCore::L10n::setLanguage(*options->language);
    X11Session x11(kind == SessionKind::x11 || kind == SessionKind::xwayland);

    std::unique_ptr<QWidget> window;
    if (options->windowClass) {
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QString::fromStdString(*options->windowClass));
        window->setGeometry(options->x, options->y, options->width, options->height);
        if (x11.connected()) setWindowClass(x11, static_cast<std::uint32_t>(window->winId()), *options->windowClass);
        window->show();
        say("window " + std::to_string(window->winId()));
    }

    auto clock = std::make_shared<RecordingClock>(KestCore::Clock::system(KestCore::MainQueue::main()));
    std::unique_ptr<DesktopGestures> gestures;
    std::unique_ptr<QLabel> notice;
    std::uint64_t moved = 0;
    std::string lastState;
    KestCore::GestureMonitor* monitor = nullptr;
    if (options->monitor) {
        gestures = std::make_unique<DesktopGestures>(clock, &x11, kind);
        monitor = &gestures->monitor();
        if (options->settings) {
            std::ifstream in(*options->settings);
            std::stringstream body;
            body << in.rdbuf();
            monitor->configure(KestCore::AppSettings::fromJson(KestCore::Json::parse(body.str())));
        }
        monitor->onDragBegan = [monitor, &options](const KestCore::GestureDefinition& d, KestCore::Point at) {
            say("began " + d.id + " " + point(at));
            if (options->menuOnDrag) monitor->recognizer().menuOpenInDragMode = true;
        };
        monitor->onDragMoved = [&moved](KestCore::Point) { ++moved; };
        monitor->onDragEnded = [](KestCore::Point at) { say("ended " + point(at)); };
        monitor->onDragCancelled = [] { say("cancelled"); };
        monitor->onTrigger = [](const KestCore::GestureDefinition& d, KestCore::Point at) {
            say("triggered " + d.id + " " + point(at));
        };
        monitor->onFlip = [] { say("flip"); };
        const auto sayState = [&, monitor] {
            std::string line = "state " + std::string(KestCore::accessibilityStateName(monitor->state())) +
                               " running=" + (monitor->running() ? "1" : "0") +
                               " keys=" + (gestures->tap().selectedEvents() & X11Session::RawEvents::keyPress ? "1" : "0");
            if (line == lastState) return;
            lastState = line;
            say(line);
        };
        monitor->installTap();
        sayState();
        monitor->subscribe(sayState);
        if (monitor->state() == KestCore::AccessibilityState::tapUnavailable) {
            const std::string message = KestCore::L10n::t("gestures.unavailable");
            say("unavailable " + message);
            notice = std::make_unique<QLabel>(QString::fromStdString(message));
            notice->setMargin(24);
            notice->move(40, 40);
            notice->show();
        }
    }

    // Kept for the timer's life: a clock that is gone drops its timers' calls.
    const auto timerClock = KestCore::Clock::system(KestCore::MainQueue::main());
    std::unique_ptr<KestCore::Timer> probeTimer;
    std::uint64_t ticks = 0;
    double late = 0;
    if (options->timer > 0) {
        const auto start = std::chrono::steady_clock::now();
        probeTimer = timerClock->every(KestCore::Seconds(options->timer), [&, start] {
                             ++ticks;
                             const double due = options->timer * double(ticks);
                             const double now =
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                             late = std::max(late, now - due);
                         });
    }

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        std::istringstream words(line);
        std::string command;
        words >> command;
        double px = 0, py = 0;
        words >> px >> py;
        if (command == "quit") {
            QApplication::quit();
        } else if (command == "counts" && gestures) {
            const auto& c = gestures->tap().counts();
            say("counts events=" + std::to_string(c.events) + " queries=" + std::to_string(c.queries) +
                " inputs=" + std::to_string(c.inputs) + " moved=" + std::to_string(moved) +
                " fired=" + std::to_string(clock->fired) + " ticks=" + std::to_string(ticks) + " late=" + text(late));
        } else if (command == "finder" && gestures) {
            say(std::string("finder ") + (gestures->probe().isFileManager({px, py}) ? "true" : "false"));
        } else if (command == "owner" && gestures) {
            say("owner " + gestures->probe().ownerClass({px, py}).value_or("-"));
        } else if (command == "front" && gestures) {
            say("front " + gestures->probe().frontmostClass().value_or("-"));
        } else if (command == "classes" && gestures) {
            std::string out = "classes";
            for (const auto& name : gestures->probe().windowClasses().value_or(std::vector<std::string>{}))
                out += " " + name;
            say(out);
        } else if (command == "menu-open") {
            x11.watchRawInput([](const X11Session::RawInput&) {});
            say(std::string("menu watching=") + (x11.watchingRawInput() ? "1" : "0"));
        } else if (command == "menu-close") {
            x11.stopRawInput();
            say(std::string("menu watching=") + (x11.watchingRawInput() ? "1" : "0"));
        } else if (command == "install" && monitor) {
            monitor->installTap();
        } else if (command == "remove" && monitor) {
            monitor->removeTap();
        } else {
            say("unknown " + command);
        }
    });
    say("ready");
    const int status = QApplication::exec();
    probeTimer.reset();
    gestures.reset();
    return status;
}
