// The connect window over a real phone server on 127.0.0.1 (or --host), its shared folder
// --folder F, in --lang CODE. Prints "window ID" once shown, then "pin DIGITS" and
// "address URL" as the window shows them, "status NAME" and "bubbles N" as they change. With
// --end-at N it presses End Session once N messages are shown. Ends on SIGTERM. A test tool:
// never installed.
#include "Kestrand/Phone/ConnectWindowController.hpp"
#include "Kestrand/Phone/PhoneLink.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"

#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <map>
#include <string>

using namespace Kestrand;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::map<std::string, std::string> options{{"--host", "127.0.0.1"}};
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    if (!options.count("--folder")) {
        std::fprintf(stderr, "connect-demo: --folder FOLDER is needed\n");
        return 2;
    }
    if (options.count("--lang")) KestCore::L10n::setLanguage(options["--lang"]);
    KestCore::MainQueue::install(std::make_shared<QtMainQueue>(&application));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    KestCore::PhoneConnectModel::Setup setup;
    setup.sharedFolder = options["--folder"];
    setup.main = KestCore::MainQueue::main();
    setup.sessions = KestCore::PhoneConnectModel::serverSessions(setup.main, PhoneLink::storedZip());
    setup.clock = KestCore::Clock::system(setup.main);
    setup.clipboard = PhoneLink::desktopClipboard();
    const std::string host = options["--host"];
    setup.interfaces = [host] { return std::vector<KestCore::NetworkAddress::Interface>{{"lo", host}}; };
    KestCore::PhoneConnectModel model(std::move(setup));
    ConnectWindowController controller(model, [] { return KestCore::ThemeSettings{}; }, {});

    std::map<std::string, std::string> printed;
    const auto say = [&](const std::string& key, const std::string& value) {
        if (printed[key] == value) return;
        printed[key] = value;
        std::printf("%s %s\n", key.c_str(), value.c_str());
    };
    const auto report = [&] {
        ConnectView* view = controller.view();
        if (!view) return;
        static const char* names[] = {"running", "failed", "stopped", "starting"};
        say("status", names[static_cast<int>(model.status().kind)]);
        // What the window shows, read from its widgets.
        say("pin", view->pin()->accessibleName().toStdString());
        say("address", view->address()->text().toStdString());
        say("bubbles", std::to_string(view->bubbles().size()));
    };
    model.subscribe(report);
    controller.show(true);
    std::printf("window %llu\n", static_cast<unsigned long long>(controller.window()->winId()));
    report();

    const std::size_t endAt = options.count("--end-at") ? std::stoul(options["--end-at"]) : 0;
    if (endAt > 0)
        model.subscribe([&] {
            ConnectView* view = controller.view();
            if (view && view->bubbles().size() >= endAt && view->endButton()->isVisible())
                QMetaObject::invokeMethod(view->endButton(), [view] { view->endButton()->click(); }, Qt::QueuedConnection);
        });
    return application.exec();
}
