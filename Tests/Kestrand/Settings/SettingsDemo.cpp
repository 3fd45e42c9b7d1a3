// settings-demo: shows one settings page in Themed over a home folder of its own, for the
// settings window tests and for looking at the pages by hand. Not installed.
//
//   settings-demo --page ID [--zoom Z] [--scheme light|dark] [--lang ko|en|ja]
//   settings-demo --history N [--quit-after SECONDS] [--clock system|manual]
//
// Pages: "kit" (a card of each row kind and a folder field), "general" (over the settings
// store of HOME, with the running system's autostart entry, file dialogs and file manager),
// "about" (with an update action), "families" and "watch" (the families and watch folders pages
// over the library file of HOME; the watch page prints "include <x> <y>", the include field of the
// first rule, and "library" after each write of the library), "engines" (the engines page over
// the application's kernel) and "theme" (over the settings store of HOME; prints "well <x> <y>",
// the colour well, and "changed" after each change of the store). With --page it prints "window <X id>"; the kit page also "choose <x> <y>" (the folder
// field's button, in window coordinates) and "folder <path>" whenever the folder field's path
// changes; the general page "login <x> <y>" (the login switch) and "changed" after each change
// of the store.
// "dragModes" (the drag-mode gallery over the user defaults of HOME) prints "window <X id>",
// "button <raw value> <x> <y>" per mode button, and as they change "slice <x> <y> <label>" (the
// menu preview's third item), "caption <text>", "ring <fraction>", "ring complete" and
// "box <height>" (the island box), all in window coordinates.
//
// "presets" (the presets page over the library file of HOME) prints "window <X id>", "row <x>
// <y>" (the first row's centre, in window coordinates), then "editor <X id>" whenever the
// preset editor opens and "closed" when it goes.
//
//   settings-demo --window [--page ID] [--close-action ask|tray|quit] [--zoom Z] [--lang L]
//
// The settings window as the application makes it, over the settings, library and history of
// HOME. Prints "window <X id>" once shown, "row <page> <x> <y>" per sidebar row and "page <id>"
// whenever the page changes (window coordinates); "quit" when the close button asks the
// application to end (the window stays); "question <X id>" with "remember|hide|leave|cancel
// <x> <y>" (in its coordinates) when the close question opens; "remembered"/"forgotten" as its check box
// turns; "hidden" when the window hides.
// SIGUSR1 asks the controller to show the presets page, as an edit request would. On the general
// page it prints "login <x> <y>" (the login switch). With --page donut the menu editor's slot
// is filled as the application fills it (the editor bridge over HOME's library); the page tells
// its ring as --donut-ring does, plus "gap <slot>|none" while a palette drag holds a gap open,
// and once the ring has settled "palette <id> <x> <y>" for each of the first visible palette rows
// (window coordinates).
// "--donut-ring" shows the menu editor's ring alone over the library of HOME through the
// editor bridge, and prints "window <X id>", then "slice <index> <x> <y> <id>" for each slice of
// the selected profile's front (window coordinates, the slice's label anchor), "radius <R>" (in
// window pixels), "centre <x> <y>" (the hub) and "faces <id>..." each time the ring's slices change, and "removing 1" /
// "removing 0" as a dragged slice goes past the ring and back.
//
// "shortcuts" (the gestures page over the settings store of HOME) takes --tap granted|unavailable
// for what the gesture monitor's tap answers (granted unless told), lists the running programs
// through its own X connection on an X11 display, and prints "window <X id>", "state <name>"
// whenever the monitor's state is told, and "changed" after each change of the store.
//
// The second form opens no window: it sets the history limit to N through the application's
// settings store, prints "changed", and quits after SECONDS (or on SIGTERM, SIGINT, SIGHUP) by
// the way the application quits, which writes a save still waiting. A "manual" clock never
// runs the deferred save, so only the way out can write. HOME is used as it is given.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Platform/TerminationSignals.hpp"
#include "Kestrand/Kernel/DonutEditorBridge.hpp"
#include "Kestrand/Kernel/MenuPresenting.hpp"
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Menu/Editor/DonutEditorRing.hpp"
#include "Kestrand/Menu/Editor/DonutEditorView.hpp"
#include "Kestrand/Menu/Gallery/DragModePicker.hpp"
#include "Kestrand/Menu/Gallery/MenuPreview.hpp"
#include "Kestrand/Settings/AboutPage.hpp"
#include "Kestrand/Settings/EnginesPage.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Settings/FamiliesPage.hpp"
#include "Kestrand/Settings/FolderField.hpp"
#include "Kestrand/Settings/GeneralPage.hpp"
#include "Kestrand/Settings/PresetForm.hpp"
#include "Kestrand/Settings/PresetsPage.hpp"
#include "Kestrand/Settings/SettingsRoot.hpp"
#include "Kestrand/Settings/SettingsWindowController.hpp"
#include "Kestrand/Settings/ShortcutsPage.hpp"
#include "Kestrand/Settings/ThemePage.hpp"
#include "Kestrand/Settings/WatchPage.hpp"
#include "Kestrand/Integration/X11WindowProbe.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Surfaces/IslandPreviewBox.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/CollectModel.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <QVBoxLayout>

#include <csignal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Kestrand;

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

QWidget* kitPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* card = new SettingsCard(KestCore::L10n::t("settings.title"), std::string("Kestrand"));
    card->addRow(new SwitchRow("Switch", true, std::string("Detail")));
    card->addRow(new PickerRow("Picker", {"A", "B", "C"}, 0));
    auto* folder = new FolderField("~/Downloads/Kestrand");
    folder->setObjectName("folder");
    folder->onChanged([](const std::string& path) { say("folder " + path); });
    card->addRow(folder);
    layout->addWidget(card);
    layout->addStretch(1);
    return page;
}

int storeAndQuit(QApplication& application, int history, double quitAfter, bool manual) {
    KestCore::MainQueue::install(std::make_shared<QtMainQueue>(&application));
    std::shared_ptr<KestCore::Clock> clock;
    if (manual) clock = std::make_shared<KestCore::ManualClock>();
    else clock = KestCore::Clock::system(KestCore::MainQueue::main());
    KestCore::SettingsStore store(KestCore::AppSettingsFile::defaultURL(), KestCore::SettingsStore::defaultLegacy(),
                                  true, clock);
    // The application's ways out: a signal quits the loop, and quitting writes what waits.
    TerminationSignals::install([] { QCoreApplication::quit(); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&store] { store.saveIfPending(); });
    store.update([history](KestCore::AppSettings& settings) { settings.historyLimit = history; });
    say(store.savePending() ? "changed" : "changed, nothing waits");
    if (quitAfter >= 0)
        QTimer::singleShot(static_cast<int>(quitAfter * 1000), &application, [] { QCoreApplication::quit(); });
    return application.exec();
}

// The gallery with what a test needs to drive it from outside and to see what happened.
int dragModesPage(QApplication& application, const KestCore::ThemeSettings& theme) {
    auto main = std::make_shared<QtMainQueue>(&application);
    KestCore::MainQueue::install(main);
    KestCore::RecipeSetup::install();
    const std::filesystem::path defaults = KestCore::UserDefaults::defaultPath();
    KestCore::Desk desk(KestCore::Desk::Setup{main, defaults, {}, {}});
    KestCore::InterfaceSettings settings(defaults, recipeCatalogue());
    auto* page = new QWidget;
    auto* pad = new QVBoxLayout(page);
    pad->setContentsMargins(20, 0, 20, 0);
    auto* picker = new DragModePicker(settings, desk, {}, page);
    pad->addWidget(picker);
    Themed window(theme, page);
    window.setWindowTitle("settings-demo");
    window.resize(680, 800);
    window.show();
    const auto point = [&window](QWidget* widget, QPointF at) {
        const QPoint p = widget->mapTo(&window, at.toPoint());
        return std::to_string(p.x()) + " " + std::to_string(p.y());
    };
    QTimer::singleShot(0, &window, [&] {
        say("window " + std::to_string(window.winId()));
        QAbstractButton* island = picker->modeButton(std::nullopt);
        say("button Dynamic_Island " + point(island, island->rect().center()));
        for (auto layout : KestCore::GalleryModel::layouts) {
            QAbstractButton* button = picker->modeButton(layout);
            say("button " + std::string(KestCore::rawValue(layout)) + " " + point(button, button->rect().center()));
        }
    });
    // What changed, looked at on each turn of a short timer (tests wait on the lines).
    struct Seen {
        const void* preview = nullptr;
        QString caption;
        double fraction = -1;
        bool complete = false;
        int box = -1;
    } seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        MenuPreview* preview = picker->isVisible() ? picker->preview() : nullptr;
        if (preview && preview->isVisible() && preview->surface() && preview != seen.preview) {
            seen.preview = preview;
            MenuSurfaceView* surface = preview->surface();
            const auto& state = surface->state();
            const auto& items = state.scene().arrangement->items();
            if (items.size() > 2 && state.currentSlices().size() > 2) {
                const auto at = state.toView(items[2].anchor);
                say("slice " + point(surface, QPointF(at.x, at.y)) + " " + state.currentSlices()[2].label);
            }
        }
        if (picker->caption()->text() != seen.caption) {
            seen.caption = picker->caption()->text();
            if (picker->caption()->isVisible()) say("caption " + seen.caption.toStdString());
        }
        if (preview && preview->surface() && preview->surface()->state().progress) {
            const auto& timeline = preview->surface()->state().progress->timeline;
            if (timeline.fraction != seen.fraction) {
                seen.fraction = timeline.fraction;
                say("ring " + std::to_string(timeline.fraction));
            }
            if (timeline.completedAt && !seen.complete) say("ring complete");
            seen.complete = timeline.completedAt.has_value();
        } else {
            seen.fraction = -1;
            seen.complete = false;
        }
        if (picker->islandBox()->isVisible() && picker->islandBox()->box()->height() != seen.box) {
            seen.box = picker->islandBox()->box()->height();
            if (!picker->islandBox()->moving()) say("box " + std::to_string(seen.box));
            else seen.box = -1;
        }
    });
    watch.start(20);
    return application.exec();
}

// The presets page; tells when its editor opens and closes.
int presetsPage(QApplication& application, const KestCore::ThemeSettings& theme) {
    KestCore::LibraryModel library(std::make_shared<KestCore::LibraryStore>(KestCore::LibraryStore::defaultFile()));
    auto* page = new PresetsPage(library);
    Themed window(theme, page);
    window.setWindowTitle("settings-demo");
    window.resize(560, 620);
    window.show();
    QTimer::singleShot(0, &window, [&window, page] {
        say("window " + std::to_string(window.winId()));
        const QRect row = page->rowRect(0);
        const QPoint centre = page->mapTo(&window, row.center());
        say("row " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
    });
    PresetForm* shown = nullptr;
    library.subscribe([&] {
        QTimer::singleShot(0, &window, [&] {
            PresetForm* form = page->editor();
            if (form == shown) return;
            if (shown && !form) say("closed");
            shown = form;
            if (form) say("editor " + std::to_string(form->winId()));
        });
    });
    return application.exec();
}

class NoTap final : public KestCore::GestureTap {
public:
    bool install() override { return false; }
    void remove() override {}
};

int showRequests[2] = {-1, -1};

void askForPresets(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(showRequests[1], &byte, 1);
}

// What the ring shows, told in the coordinates of `in`: "faces <id>..." each time its slices
// change, the places of the settled slices ("slice <index> <x> <y> <id>", "centre", "radius"),
// "removing 1|0" as a dragged slice goes past the ring and back, and "gap <slot>|none" as a
// palette drag opens and closes a gap.
class RingReport {
public:
    RingReport(DonutEditorRing& ring, QWidget& in) : ring_(ring), in_(in) {}
    void look() {
        const auto& logic = ring_.canvas()->logic();
        if (logic.removing() != removing_) {
            removing_ = logic.removing();
            say(removing_ ? "removing 1" : "removing 0");
        }
        if (logic.previewSlot() != gap_) {
            gap_ = logic.previewSlot();
            say(gap_ ? "gap " + std::to_string(*gap_) : std::string("gap none"));
        }
        if (logic.currentSlices() != slices_) {
            slices_ = logic.currentSlices();
            std::string ids;
            for (const auto& slice : *slices_) ids += " " + slice.id;
            say("faces" + ids);
        }
        if (placed_ != slices_ && !logic.previewSlot() && logic.weights().size() == slices_->size() &&
            std::all_of(logic.weights().begin(), logic.weights().end(),
                        [](const auto& entry) { return entry.second.isSettled(); })) {
            placed_ = slices_;
            places();
        }
    }
    bool placed() const { return placed_.has_value(); }

private:
    void places() {
        DonutEditorCanvas* canvas = ring_.canvas();
        const auto& logic = canvas->logic();
        const auto& items = logic.scene().arrangement->items();
        for (std::size_t i = 0; i < items.size() && i < logic.scene().slices.size(); ++i) {
            const auto at = logic.toView(items[i].anchor);
            const QPoint p = canvas->mapTo(&in_, QPointF(at.x, at.y).toPoint());
            say("slice " + std::to_string(i) + " " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " " +
                logic.scene().slices[i].id);
        }
        const auto hub = logic.toView({0, 0});
        const QPoint centre = canvas->mapTo(&in_, QPointF(hub.x, hub.y).toPoint());
        say("centre " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
        say("radius " + std::to_string(logic.radius() * logic.fit()));
    }

    DonutEditorRing& ring_;
    QWidget& in_;
    std::optional<std::vector<KestCore::MenuKit::MenuSlice>> slices_;
    std::optional<std::vector<KestCore::MenuKit::MenuSlice>> placed_;
    std::optional<int> gap_;
    bool removing_ = false;
};

// The settings window over HOME's files, with what a test needs to drive it from outside.
int settingsWindow(QApplication& application, std::map<std::string, std::string>& options) {
    // As in the application: a hidden settings window leaves it running.
    QApplication::setQuitOnLastWindowClosed(false);
    auto main = std::make_shared<QtMainQueue>(&application);
    KestCore::MainQueue::install(main);
    KestCore::SettingsStore store(KestCore::AppSettingsFile::defaultURL());
    store.update([&](KestCore::AppSettings& settings) {
        if (options.count("--lang"))
            settings.language = KestCore::fromRawValue<KestCore::AppLanguage>(options["--lang"])
                                    .value_or(KestCore::AppLanguage::auto_);
        if (options.count("--zoom")) settings.theme.zoom = std::atof(options["--zoom"].c_str());
        if (options.count("--close-action"))
            settings.closeAction = KestCore::fromRawValue<KestCore::CloseAction>(options["--close-action"])
                                       .value_or(settings.closeAction);
    });
    auto clock = KestCore::Clock::system(main);
    KestCore::GestureMonitor monitor(clock, std::make_shared<KestCore::AccessibilityPermission>(clock, [] { return true; }),
                                     std::make_unique<NoTap>(), KestCore::GestureMonitor::Probe{});
    KestCore::HistoryModel history;
    KestCore::CollectModel collect;
    auto libraryStore = std::make_shared<KestCore::LibraryStore>(KestCore::LibraryStore::defaultFile());
    KestCore::LibraryModel library(libraryStore);
    // The menu editor's slot, filled as the application fills it, for a window opened on it.
    std::shared_ptr<DonutEditorBridge> editor;
    DonutEditorView* editorPage = nullptr;
    if (options.count("--page") && options.at("--page") == "donut") {
        KestCore::RecipeSetup::install();
        const KestCore::InterfaceSettings interface(KestCore::UserDefaults::defaultPath(), recipeCatalogue());
        editor = DonutEditorBridge::create(libraryStore, menuLook(interface.config()));
        editor->onError = [](const std::exception_ptr&) { say("save failed"); };
    }
    SettingsWindowController controller(store, [&](SettingsPageBox& box) -> QWidget* {
        SettingsRoot::Parts parts;
        parts.settings = &store;
        parts.library = &library;
        parts.monitor = &monitor;
        parts.history = &history;
        parts.collect = &collect;
        parts.general = GeneralPage::Parts::standard();
        parts.shortcuts = ShortcutsPage::Parts::standard(nullptr);
        if (editor)
            parts.slots.donutEditor = [&](QWidget* parent) -> QWidget* {
                editorPage = new DonutEditorView(editor->sharedModel(), parent);
                editorPage->onShown = [&] { editor->refresh(); };
                return editorPage;
            };
        return new SettingsRoot(std::move(parts), box);
    });
    controller.quit = [] { say("quit"); };
    const auto page = options.count("--page") ? KestCore::settingsPage(options["--page"]) : std::nullopt;
    if (options.count("--page") && !page) {
        std::fprintf(stderr, "settings-demo: unknown page '%s'\n", options["--page"].c_str());
        return 2;
    }
    // A signal is only noted; the show happens on the main thread.
    if (::pipe2(showRequests, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    QSocketNotifier requests(showRequests[0], QSocketNotifier::Read);
    QObject::connect(&requests, &QSocketNotifier::activated, &application, [&] {
        char byte;
        while (::read(showRequests[0], &byte, 1) > 0) controller.show(KestCore::SettingsPage::presets);
    });
    std::signal(SIGUSR1, askForPresets);
    controller.show(page);
    QWidget* window = controller.window();
    auto* root = static_cast<SettingsRoot*>(controller.themed()->content());
    const auto at = [](QWidget* widget, QWidget* in, std::optional<QPoint> point = std::nullopt) {
        const QPoint p = widget->mapTo(in, point.value_or(widget->rect().center()));
        return std::to_string(p.x()) + " " + std::to_string(p.y());
    };
    // The general page's login switch, once the page is laid out.
    const auto sayLogin = [&] {
        QTimer::singleShot(50, window, [&] {
            if (controller.pageBox().page() != KestCore::SettingsPage::general) return;
            auto* general = static_cast<GeneralPage*>(root->pageView(KestCore::SettingsPage::general));
            say("login " + at(general->controls().login->toggle(), window));
        });
    };
    controller.pageBox().subscribe([&] {
        say("page " + std::string(KestCore::settingsPageID(controller.pageBox().page())));
        sayLogin();
    });
    QTimer::singleShot(0, window, [&] {
        say("window " + std::to_string(window->winId()));
        for (KestCore::SettingsPage each : KestCore::settingsPages)
            say("row " + std::string(KestCore::settingsPageID(each)) + " " + at(root->row(each), window));
        say("page " + std::string(KestCore::settingsPageID(controller.pageBox().page())));
        sayLogin();
    });
    struct Seen {
        const QMessageBox* question = nullptr;
        bool visible = true;
        bool remembered = false;
    } seen;
    // The menu editor page: its ring's report, then the palette's first rows once it settled.
    std::unique_ptr<RingReport> ring;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, window, [&] {
        if (editorPage && editorPage->isVisible()) {
            if (!ring) ring = std::make_unique<RingReport>(*editorPage->controls().ring, *window);
            const bool before = ring->placed();
            ring->look();
            if (!before && ring->placed()) {
                QListView* list = editorPage->controls().palette;
                for (int row = 0; row < list->model()->rowCount() && row < 6; ++row) {
                    const QModelIndex index = list->model()->index(row, 0);
                    const QRect shown = list->visualRect(index);
                    if (!list->viewport()->rect().contains(shown.center())) break;
                    say("palette " + list->model()->data(index, DonutEditorView::paletteIDRole).toString().toStdString() + " " +
                        at(list->viewport(), window, shown.center()));
                }
            }
        }
        QMessageBox* question = controller.closeQuestion();
        if (question && question->isVisible() && question != seen.question) {
            seen.question = question;
            say("question " + std::to_string(question->winId()));
            say("remember " + at(question->checkBox(), question));
            const QList<QAbstractButton*> buttons = question->buttons();
            const char* names[] = {"hide", "leave", "cancel"};
            for (qsizetype i = 0; i < buttons.size() && i < 3; ++i) say(std::string(names[i]) + " " + at(buttons[i], question));
        }
        if (!question) seen.question = nullptr;
        if (question && question->checkBox() && question->checkBox()->isChecked() != seen.remembered) {
            seen.remembered = question->checkBox()->isChecked();
            say(seen.remembered ? "remembered" : "forgotten");
        }
        if (window->isVisible() != seen.visible) {
            seen.visible = window->isVisible();
            say(seen.visible ? "shown" : "hidden");
        }
    });
    watch.start(20);
    return application.exec();
}

// The editor's ring over the bridge's model, as the editor page holds it.
int donutRing(QApplication& application) {
    KestCore::MainQueue::install(std::make_shared<QtMainQueue>(&application));
    KestCore::RecipeSetup::install();
    auto store = std::make_shared<KestCore::LibraryStore>(KestCore::LibraryStore::defaultFile());
    const KestCore::InterfaceSettings settings(KestCore::UserDefaults::defaultPath(), recipeCatalogue());
    auto bridge = DonutEditorBridge::create(store, menuLook(settings.config()));
    bridge->onError = [](const std::exception_ptr&) { say("save failed"); };
    DonutEditorRing ring(bridge->sharedModel());
    ring.setWindowTitle("settings-demo");
    ring.resize(560, 560);
    ring.show();
    RingReport report(ring, ring);
    bool told = false;
    // Looked at on each turn of a short timer (tests wait on the lines).
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &ring, [&] {
        if (!told) say("window " + std::to_string(ring.winId()));
        told = true;
        report.look();
    });
    watch.start(20);
    return application.exec();
}

// A tap that takes the session's answer from the command line.
class AnsweringTap final : public KestCore::GestureTap {
public:
    explicit AnsweringTap(bool accepts) : accepts_(accepts) {}
    bool install() override { return accepts_; }
    void remove() override {}

private:
    bool accepts_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--donut-ring") {
        if (argc > 3 && std::string(argv[2]) == "--lang") KestCore::L10n::setLanguage(argv[3]);
        return donutRing(application);
    }
    std::map<std::string, std::string> options;
    // "--window" is the one option without a value.
    bool windowMode = false;
    for (int i = 1; i < argc;) {
        if (std::string(argv[i]) == "--window") {
            windowMode = true;
            ++i;
            continue;
        }
        if (i + 1 < argc) options[argv[i]] = argv[i + 1];
        i += 2;
    }
    if (windowMode) return settingsWindow(application, options);
    if (options.count("--history"))
        return storeAndQuit(application, std::atoi(options["--history"].c_str()),
                            options.count("--quit-after") ? std::atof(options["--quit-after"].c_str()) : -1,
                            options["--clock"] == "manual");

    const std::string page = options["--page"];
    // One name a line: pages are added here by several hands.
    const std::set<std::string> pages{
        "kit",
        "general",
        "about",
        "dragModes",
        "families",
        "watch",
        "shortcuts",
        "engines",
        "theme",
        "presets",
    };
    if (!pages.count(page)) {
        std::string known;
        for (const std::string& name : pages) known += (known.empty() ? "" : ", ") + name;
        std::fprintf(stderr, "settings-demo: unknown page '%s' (pages: %s)\n", page.c_str(), known.c_str());
        return 2;
    }
    if (options.count("--lang")) KestCore::L10n::setLanguage(options["--lang"]);
    KestCore::MainQueue::install(std::make_shared<QtMainQueue>(&application));
    std::unique_ptr<KestCore::SettingsStore> store;
    QWidget* content = nullptr;
    std::unique_ptr<KestCore::GestureMonitor> monitor;
    std::unique_ptr<X11Session> x11;
    std::unique_ptr<X11WindowProbe> probe;
    if (page == "shortcuts") {
        store = std::make_unique<KestCore::SettingsStore>(KestCore::AppSettingsFile::defaultURL());
        const auto clock = KestCore::Clock::system(KestCore::MainQueue::main());
        monitor = std::make_unique<KestCore::GestureMonitor>(
            clock, std::make_shared<KestCore::AccessibilityPermission>(clock, [] { return true; }),
            std::make_unique<AnsweringTap>(options["--tap"] != "unavailable"), KestCore::GestureMonitor::Probe{});
        monitor->subscribe([&monitor] {
            say("state " + std::string(KestCore::accessibilityStateName(monitor->state())));
        });
        monitor->installTap();
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            x11 = std::make_unique<X11Session>(true);
            if (x11->connected()) probe = std::make_unique<X11WindowProbe>(x11.get(), ::getpid());
        }
        store->subscribe([] { say("changed"); });
        content = new ShortcutsPage(*store, *monitor, ShortcutsPage::Parts::standard(probe.get()));
    } else if (page == "general") {
        store = std::make_unique<KestCore::SettingsStore>(KestCore::AppSettingsFile::defaultURL());
        if (options.count("--lang"))
            store->update([&](KestCore::AppSettings& settings) {
                settings.language = KestCore::fromRawValue<KestCore::AppLanguage>(options["--lang"])
                                        .value_or(KestCore::AppLanguage::auto_);
            });
        store->subscribe([] { say("changed"); });
        content = new GeneralPage(*store, SettingsActions(), GeneralPage::Parts::standard());
    } else if (page == "about") {
        SettingsActions actions;
        actions.checkForUpdates = [] { say("update"); };
        actions.openLicenses = [] { say("licenses"); };
        content = new AboutPage(std::move(actions));
    }
    KestCore::ThemeSettings theme;
    if (options.count("--zoom")) theme.zoom = std::atof(options["--zoom"].c_str());
    if (options["--scheme"] == "light") theme.mode = KestCore::ThemeMode::light;
    if (options["--scheme"] == "dark") theme.mode = KestCore::ThemeMode::dark;
    theme.clamp();
    if (page == "dragModes") return dragModesPage(application, theme);
    if (page == "presets") return presetsPage(application, theme);
    if (page == "kit") content = kitPage();
    std::unique_ptr<KestCore::LibraryModel> library;
    if (page == "families" || page == "watch") {
        auto store = std::make_shared<KestCore::LibraryStore>(KestCore::LibraryStore::defaultFile());
        store->onChange = [](const KestCore::Library&) { say("library"); };
        library = std::make_unique<KestCore::LibraryModel>(store);
    }
    if (page == "families") content = new FamiliesPage(*library);
    if (page == "watch") content = new WatchPage(*library, SettingsSlots());
    if (page == "engines") content = new EnginesPage(*AppKernel::shared());
    if (page == "theme") {
        store = std::make_unique<KestCore::SettingsStore>(KestCore::AppSettingsFile::defaultURL());
        store->update([&](KestCore::AppSettings& settings) { settings.theme.mode = theme.mode; });
        store->subscribe([] { say("changed"); });
        content = new ThemePage(*store);
    }
    Themed window(theme, content);
    window.setWindowTitle("settings-demo");
    if (page == "kit") window.resize(520, 320);
    else if (page == "families") window.resize(640, 560);
    else if (page == "watch") window.resize(860, 720);
    else if (page == "engines") window.resize(640, 820);
    else if (page == "theme") window.resize(640, 1000);
    // The theme page's changes show at once around it.
    if (page == "theme") store->subscribe([&window, &store] { window.setTheme(store->settings().theme); });
    else if (page == "shortcuts") window.resize(720, 1100);
    else window.resize(620, page == "general" ? 1180 : 480);
    window.show();
    QTimer::singleShot(0, &window, [&window, content, page] {
        say("window " + std::to_string(window.winId()));
        if (page == "general") {
            const SettingsSwitch* toggle = static_cast<GeneralPage*>(content)->controls().login->toggle();
            const QPoint centre = toggle->mapTo(&window, toggle->rect().center());
            say("login " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
        }
        if (page == "theme") {
            const QWidget* well = static_cast<ThemePage*>(content)->colourWell();
            const QPoint centre = well->mapTo(&window, well->rect().center());
            say("well " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
        }
        if (page == "watch") {
            if (auto* editor = static_cast<WatchPage*>(content)->editor()) {
                const QPoint centre = editor->include()->mapTo(&window, editor->include()->rect().center());
                say("include " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
            }
        }
        if (page != "kit") return;
        const auto* field = window.findChild<FolderField*>("folder");
        if (!field) return;
        const QPoint centre = field->button()->mapTo(&window, field->button()->rect().center());
        say("choose " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
    });
    return application.exec();
}
