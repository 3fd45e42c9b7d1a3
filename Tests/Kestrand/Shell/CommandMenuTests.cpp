// test-label: palette
// The command palette's view on the offscreen platform: keys, the input
// method, clicks, and pictures of it in the three languages.
#include "Kestrand/Shell/CommandMenu.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"

#include "KestCore/Texts/L10n.hpp"

#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace KestCore;
using Kestrand::CommandMenu;

namespace {

// Sets the id, name and group and leaves the recipe's other fields at their defaults.
Recipe made(std::string id, std::string name, std::string group) {
    Recipe recipe;
    recipe.id = std::move(id);
    recipe.name = std::move(name);
    recipe.group = std::move(group);
    return recipe;
}

// The order is part of the tests, which address rows by index: 0 is the saved preset, 1 the plain
// action of the same recipe, 2 the split, 5 the packing. The preset's own name does not contain
// "pdf", yet the search for it expects four matches, so the preset has to be found through its
// recipe.
std::vector<DropAction> actions() {
    Profile saved;
    saved.id = "11111111-1111-4111-8111-111111111111";
    saved.name = "보고서 묶기";
    saved.action = "pdf-merge";
    return {{made("pdf-merge", "PDF 합치기", "PDF"), saved},
            {made("pdf-merge", "PDF 합치기", "PDF"), std::nullopt},
            {made("pdf-split", "PDF 나누기", "PDF"), std::nullopt},
            {made("pdf-png", "PDF를 PNG로", "PDF"), std::nullopt},
            {made("image-jpg", "JPG로 바꾸기", "이미지"), std::nullopt},
            {made("zip-pack", "압축하기", "압축")}};
}

// The menu in a panel-sized window, with what it was asked to do.
struct Shown {
    QWidget window;
    // Belongs to window through Qt's parent link, so nothing here deletes it.
    CommandMenu* menu = nullptr;
    std::vector<std::string> chosen;
    int cancelled = 0;

    explicit Shown(std::vector<std::filesystem::path> files = {},
                   Kestrand::ColorScheme::Scheme scheme = Kestrand::ColorScheme::Scheme::light) {
        window.setPalette(Kestrand::ColorScheme::palette(scheme));
        // The same size as CommandPalette::width and height, so scrolling and pictures match the
        // real panel.
        window.resize(458, 398);
        menu = new CommandMenu(
            &window, actions(), std::move(files),
            [this](const DropAction& action) { chosen.push_back(action.id()); }, [this] { ++cancelled; });
        window.show();
        // Lets the show and layout events run before a test asks for row positions or grabs a
        // picture.
        QApplication::processEvents();
    }
    // Keys are sent to the text field, not to the list, so moving and running rows must work while
    // the field is being typed in.
    void press(Qt::Key key) { QTest::keyClick(menu->field(), key); }
    void type(const char* text) { QTest::keyClicks(menu->field(), QString::fromUtf8(text)); }
    void save(const std::string& name) {
        window.grab().save(QString::fromStdString(KestTest::artefact("palette", name + ".png").string()));
    }
};

} // namespace

TEST(CommandMenu, TypingFiltersAndReturnRunsTheSelectedRow) {
    KestTest::InterfaceLanguage language("ko");
    Shown shown;
    shown.type("pdf");
    EXPECT_EQ(shown.menu->model().matches().size(), 4u);
    // From row 0, the preset, Down reaches row 1. Running a row leaves the selection where it is,
    // so the next Down reaches row 2, pdf-split, which the keypad's Enter runs.
    shown.press(Qt::Key_Down);
    shown.press(Qt::Key_Return);
    EXPECT_EQ(shown.chosen, std::vector<std::string>{"pdf-merge"}) << "the second row is the plain action";
    shown.press(Qt::Key_Down);
    shown.press(Qt::Key_Enter);
    EXPECT_EQ(shown.chosen.back(), "pdf-split");
    EXPECT_EQ(shown.menu->field()->text(), "pdf") << "Return never reaches the field";
    // The text becomes "pdfx" and the selection falls back from 2 to 0 although no row is left.
    // Return must cope with that empty list, and the count of choices stays at two.
    shown.type("x");
    EXPECT_EQ(shown.menu->model().selection(), 0u);
    shown.press(Qt::Key_Return);
    EXPECT_EQ(shown.chosen.size(), 2u) << "nothing matches pdfx";
    shown.press(Qt::Key_Escape);
    EXPECT_EQ(shown.cancelled, 1);
}

TEST(CommandMenu, KeysGoToTheInputMethodWhileItComposes) {
    KestTest::InterfaceLanguage language("ko");
    Shown shown;
    // A preedit without a commit string: the letter is still being composed and is not yet part of
    // the field's text.
    QInputMethodEvent composing(QStringLiteral("ㅇ"), {});
    QApplication::sendEvent(shown.menu->field(), &composing);
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) shown.press(key);
    EXPECT_TRUE(shown.chosen.empty());
    EXPECT_EQ(shown.cancelled, 0);
    EXPECT_EQ(shown.menu->model().selection(), 0u);
    QInputMethodEvent committed;
    // Committing ends the composition and filters at once. Just the packing row contains this
    // syllable, and Return runs rows again.
    committed.setCommitString(QStringLiteral("압"));
    QApplication::sendEvent(shown.menu->field(), &committed);
    EXPECT_EQ(shown.menu->model().matches().size(), 1u);
    shown.press(Qt::Key_Return);
    EXPECT_EQ(shown.chosen, std::vector<std::string>{"zip-pack"});
}

TEST(CommandMenu, AClickRunsItsRowAndTheSelectionStays) {
    KestTest::InterfaceLanguage language("ko");
    Shown shown;
    // With no filter typed, index 2 is pdf-split. The click runs it, while the keyboard selection
    // stays on row 0.
    const QRect third = shown.menu->rowRect(2);
    QTest::mouseClick(shown.menu->list(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(shown.chosen, std::vector<std::string>{"pdf-split"});
    EXPECT_EQ(shown.menu->model().selection(), 0u);
    // A press that leaves its row runs nothing.
    QTest::mousePress(shown.menu->list(), Qt::LeftButton, {}, shown.menu->rowRect(3).center());
    QTest::mouseRelease(shown.menu->list(), Qt::LeftButton, {}, shown.menu->rowRect(4).center());
    EXPECT_EQ(shown.chosen.size(), 1u);
}

TEST(CommandMenu, TheSelectedRowIsScrolledIntoView) {
    KestTest::InterfaceLanguage language("ko");
    Shown shown;
    // Five steps from row 0 reach row 5, the last of the six.
    for (int i = 0; i < 5; ++i) shown.press(Qt::Key_Down);
    QWidget* list = shown.menu->list();
    const QRect last = shown.menu->rowRect(5);
    const QPoint top = list->mapTo(&shown.window, last.topLeft());
    const QPoint bottom = list->mapTo(&shown.window, last.bottomLeft());
    // The list moves inside its parent when it scrolls, so row and parent are both mapped to
    // window coordinates. Checking the top and bottom edges makes a half-hidden row fail.
    const QRect viewport(list->parentWidget()->mapTo(&shown.window, QPoint()), list->parentWidget()->size());
    EXPECT_TRUE(viewport.contains(top) && viewport.contains(bottom));
}

TEST(CommandMenu, PicturesInEveryLanguageAndScheme) {
    using Scheme = Kestrand::ColorScheme::Scheme;
    for (const char* code : KestTest::interfaceLanguages) {
        // Set before the menus below are built, so their texts come out in this language.
        KestTest::InterfaceLanguage language(code);
        for (Scheme scheme : {Scheme::light, Scheme::dark}) {
            const std::string suffix = std::string(code) + (scheme == Scheme::dark ? "-dark" : "");
            // Files and a moved selection give one picture, a search without matches the other;
            // Korean in dark is saved as menu-files-ko-dark.png and menu-empty-ko-dark.png.
            Shown files({"/in/보고서.pdf", "/in/b.pdf", "/in/c.pdf"}, scheme);
            files.press(Qt::Key_Down);
            files.save("menu-files-" + suffix);
            Shown empty({}, scheme);
            empty.type("webp");
            empty.save("menu-empty-" + suffix);
        }
    }
}
