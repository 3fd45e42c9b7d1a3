/*
 * Builds a running drag watch from real parts and takes it down again. The constructor installs
 * the process-wide recipes, main queue and language, writes the interface record to a temporary
 * defaults.json, and then makes each part after those it depends on. The panels and the watch
 * receive plain pointers to parts that the rig owns, so the rig has to outlive their use. A
 * QApplication must exist before a rig is made.
 */
#pragma once
// What the drag watch's window tests share: the watch over the application's own surfaces, drop
// receipt, desk and interface settings, on the real clock and the virtual display's X server,
// started.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Shell/DragObserver.hpp"
#include "Kestrand/Shell/DropReceipt.hpp"
#include "Kestrand/Surfaces/FixedPanels.hpp"
#include "Kestrand/Surfaces/FixedView.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace KestTest {

struct DragWatchRig {
    TempFolder temp;
    Kestrand::X11Session x11{true};
    std::unique_ptr<KestCore::InterfaceSettings> settings;
    std::unique_ptr<KestCore::Desk> desk;
    std::shared_ptr<KestCore::Clock> clock;
    std::unique_ptr<Kestrand::DropReceipt> receipt;
    std::unique_ptr<Kestrand::FixedPanels> panels;
    std::unique_ptr<Kestrand::DragWatch> watch;

    // `interface` is the stored interface record (its JSON); `listen` sets what the test hears.
    explicit DragWatchRig(const std::string& interface, const std::function<void(Kestrand::DragWatch::Parts&)>& listen = {}) {
        KestCore::RecipeSetup::install();
        // Comes before the desk and the clock, which are both given MainQueue::main().
        KestCore::MainQueue::install(std::make_shared<Kestrand::QtMainQueue>(qApp));
        KestCore::L10n::setLanguage("ko");
        // The record is pasted in unquoted, so it must be valid JSON: {} gives {"interface.v1":
        // {}}. The temporary stream closes at the end of the statement, so the file is complete
        // before the settings get its path.
        std::ofstream(temp / "defaults.json") << R"({"interface.v1": )" << interface << "}";
        settings = std::make_unique<KestCore::InterfaceSettings>(temp / "defaults.json", Kestrand::recipeCatalogue());
        desk = std::make_unique<KestCore::Desk>(
            KestCore::Desk::Setup{KestCore::MainQueue::main(), temp / "defaults.json", {}, {}});
        clock = KestCore::Clock::system(KestCore::MainQueue::main());
        receipt = std::make_unique<Kestrand::DropReceipt>(clock);
        Kestrand::FixedPanels::Parts parts;
        parts.desk = desk.get();
        parts.settings = settings.get();
        parts.clock = clock;
        parts.navigate = [](const std::string&) {};
        parts.pickFor = [](const KestCore::Recipe&) {};
        parts.content = Kestrand::FixedView::factory();
        panels = std::make_unique<Kestrand::FixedPanels>(std::move(parts));
        Kestrand::DragWatch::Parts watching;
        watching.x11 = &x11;
        watching.panels = panels.get();
        watching.receipt = receipt.get();
        watching.desk = desk.get();
        watching.interface = settings.get();
        watching.clock = clock;
        // Runs once the parts are filled in and before they are moved into the watch, the last
        // moment at which a test can change them.
        if (listen) listen(watching);
        watch = std::make_unique<Kestrand::DragWatch>(std::move(watching));
        watch->start();
    }
    ~DragWatchRig() {
        // The watch points to the panels and the panels point to the desk, so they go in that
        // order while the desk still exists.
        watch.reset();
        panels.reset();
        desk->stopAll();
    }
    // A copy would leave the watch pointing into the other rig, at its x11 for one. Deleting the
    // copies also rules out moves.
    DragWatchRig(const DragWatchRig&) = delete;
    DragWatchRig& operator=(const DragWatchRig&) = delete;
};

} // namespace KestTest
