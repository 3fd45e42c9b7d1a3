/*
 * Wires one defaults file to both a desk and a settings store and shows the page built on the two,
 * so a test can act through widgets or through the store and then compare the saved JSON. Seed
 * values reach the file before either object is constructed. The acting helpers finish by draining
 * the event queue, so results can be checked on return. A QApplication must already exist, since
 * widgets are created here.
 */
#pragma once
// The interface page over a real desk and store in a temporary defaults file, offscreen.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Settings/InterfacePage.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace KestTest {

// Counts the store's writes.
struct InterfacePageBench {
    KestTest::TempFolder folder;
    std::filesystem::path defaults = folder / "defaults.json";
    QObject context;
    std::unique_ptr<KestCore::Desk> desk;
    std::unique_ptr<KestCore::InterfaceSettings> settings;
    int writes = 0;
    KestCore::InterfaceSettings::Observation heard;
    std::unique_ptr<Kestrand::InterfacePage> page;

    explicit InterfacePageBench(KestCore::Json values = KestCore::Json::object()) {
        KestCore::RecipeSetup::install();
        if (!values.empty()) folder.write("defaults.json", values.dump());
        desk = std::make_unique<KestCore::Desk>(
            KestCore::Desk::Setup{std::make_shared<Kestrand::QtMainQueue>(&context), defaults, {}, {}});
        settings = std::make_unique<KestCore::InterfaceSettings>(defaults, Kestrand::recipeCatalogue());
        // Observing starts before the page is built, so store changes made during its construction
        // count too.
        heard = settings->observe([this](const KestCore::InterfaceConfig&, const KestCore::InterfaceConfig&) { ++writes; });
        Kestrand::InterfacePage::Parts parts;
        parts.defaults = defaults;
        page = std::make_unique<Kestrand::InterfacePage>(*settings, *desk, parts);
        page->resize(860, 720);
        page->show();
        settle();
    }
    // The page goes first, while the settings and desk it was built on still exist.
    ~InterfacePageBench() { page.reset(); }

    void settle() {
        // Events posted by one pass's handlers can run in the next; later timers are not waited
        // for.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    KestCore::Json stored() const { return KestCore::JsonText::parse(KestTest::readText(defaults)).at("interface.v1"); }
    void click(QWidget* widget) {
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton);
        settle();
    }
    void setConfig(const std::function<void(KestCore::InterfaceConfig&)>& change) {
        // Edits a copy, so several changed fields reach the store in one call.
        KestCore::InterfaceConfig config = settings->config();
        change(config);
        settings->setConfig(config);
        settle();
    }
    void chooseSample(const QString& sample) {
        QComboBox* chooser = page->sampleChooser();
        const int index = chooser->findText(sample);
        ASSERT_GE(index, 0);
        chooser->setCurrentIndex(index);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is raised by
        // hand.
        Q_EMIT chooser->activated(index);
        settle();
    }
    // Pictures go under build/test-artefacts/<label>/.
    std::string label = "interfacepage";
    QImage shot(const std::string& name) {
        const QImage image = page->grab().toImage();
        image.save(QString::fromStdString(KestTest::artefact(label, name).string()));
        return image;
    }
};


// The default record with a change.
inline KestCore::Json record(const std::function<void(KestCore::Json&)>& change) {
    // Starts from full defaults, so the change names only the fields that differ.
    KestCore::Json r = KestCore::InterfaceConfig{}.toJson();
    change(r);
    return r;
}

} // namespace KestTest
