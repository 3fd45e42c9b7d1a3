#include "Kestrand/Studio/EnginesSection.hpp"

#include "Kestrand/Kernel/EngineInstaller.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"

#include <QEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Kestrand {

namespace C = StudioControls;
namespace EM = KestCore::StudioEnginesModel;

namespace {

// Passes the length along, so the view needs no terminating zero.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Handed to EM::card as a predicate: true when the installer has a name for this tool on this
// machine.
bool installs(const std::string& tool) {
    return EngineInstaller::installerName(tool, EngineInstaller::machine()).has_value();
}

QLabel* tinted(const QString& text, double points, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(StudioLook::font(points, QFont::Medium));
    setTextColour(*label, colour);
    return label;
}


} // namespace

EnginesSection::EnginesSection(Studio& studio, Parts parts, QWidget* parent)
    : QScrollArea(parent), studio_(studio), parts_(std::move(parts)) {
    plainScrolling(*this);
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* column = vbox(content, 0, {1, 1, 1, 1});
    cards_ = vbox(nullptr, 6);
    column->addLayout(cards_);
    column->addStretch(1);
    setWidget(content);
    // The studio's backdrop shows through, not the window colour.
    content->setAutoFillBackground(false);

    // Job progress changes the desk too: the cards are remade only when what they say changed.
    deskToken_ = studio_.desk().subscribe([this] { refresh(); });
    refresh();
}

// The subscribed callback captures a bare this, so it must be gone before the object is.
EnginesSection::~EnginesSection() { studio_.desk().unsubscribe(deskToken_); }

// Brings the cards in line with the catalogue. rows, cards, shown_ and cardsShown_ are matched by
// index, so they must keep the same order and length.
void EnginesSection::refresh() {
    // The studio's snapshot: availability is never asked while drawing.
    const std::vector<EM::Row> rows = EM::rows(studio_.catalogue());
    std::vector<EM::Card> cards;
    cards.reserve(rows.size());
    for (const EM::Row& row : rows) cards.push_back(EM::card(row, studio_.installing, installs));
    const bool dark = studioDark(*this);
    // The four-iterator form also compares lengths: rows a, b against shown a gives false and
    // leads to a full rebuild. The branch below can therefore index shown_ and cardsShown_ with
    // the row's index.
    const bool sameTools = std::equal(rows.begin(), rows.end(), shown_.begin(), shown_.end(),
                                      [](const EM::Row& row, const Shown& shown) { return row.tool == shown.tool; });
    if (!sameTools || dark != darkShown_) {
        C::clear(cards_);
        shown_.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            shown_.push_back(make(rows[i].tool, cards[i]));
            cards_->addWidget(shown_.back().card);
        }
    } else {
        // Only the cards that say something new are remade, in place: the list keeps its
        // length and stays where the user scrolled it.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (cards[i] == cardsShown_[i]) continue;
            Shown fresh = make(rows[i].tool, cards[i]);
            // replaceWidget hands back the old layout item, which the caller owns; deleting it
            // leaves the old card widget itself alive.
            delete cards_->replaceWidget(shown_[i].card, fresh.card);
            // Shown at once: a card still hidden would leave a gap that pulls the list up.
            fresh.card->show();
            // This can run inside a click on the old card's own button, when the confirm function
            // answers at once. Deletion therefore waits for the event loop, while hiding and
            // detaching take the card off the list now.
            shown_[i].card->hide();
            shown_[i].card->setParent(nullptr);
            shown_[i].card->deleteLater();
            shown_[i] = fresh;
        }
    }
    // Stored only after the loop, which still needs the previous descriptions to compare against.
    cardsShown_ = std::move(cards);
    darkShown_ = dark;
}

EnginesSection::Shown EnginesSection::make(const std::string& tool, const EM::Card& card) {
    const StudioPalette palette{studioDark(*this)};
    const QColor tint = studioColor(card.ready ? palette.success() : palette.warning());
    Shown shown{tool};
    auto* content = new QWidget;
    auto* line = hbox(content, 10);
    auto* icon = new C::SymbolTile(card.symbol, 13.5, QSize(22, 20), 0, 0, content);
    icon->setTint(tint);
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    shown.name = C::text(q(card.name), 13, QFont::Medium, false, content);
    names->addWidget(shown.name);
    if (card.hint) {
        shown.hint = C::text(q(*card.hint), 10, QFont::Normal, true, content);
        shown.hint->setWordWrap(true);
        shown.hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
        names->addWidget(shown.hint);
    }
    line->addLayout(names, 1);
    if (card.button) {
        shown.button = C::smallButton(q(*card.button), content);
        shown.button->setEnabled(card.buttonEnabled);
        QObject::connect(shown.button, &QPushButton::clicked, this, [this, tool] { install(tool); });
        line->addWidget(shown.button, 0, Qt::AlignVCenter);
    }
    auto* status = new QHBoxLayout;
    status->setSpacing(4);
    auto* sign = new C::SymbolTile(card.statusSymbol, 11.5, QSize(14, 14), 0, 0, content);
    sign->setTint(tint);
    status->addWidget(sign, 0, Qt::AlignVCenter);
    shown.status = tinted(q(card.status), 11.5, tint, content);
    status->addWidget(shown.status, 0, Qt::AlignVCenter);
    line->addLayout(status);
    shown.card = new StudioCard(11, 11, content, widget());
    return shown;
}

// Does nothing while an installation runs. The script is looked up before the question, so the
// user is not asked about an installation that cannot start.
void EnginesSection::install(const std::string& tool) {
    if (studio_.installing) return;
    const std::optional<std::filesystem::path> script = EngineInstaller::scriptFile(parts_.script);
    if (!script) {
        studio_.setInfo(std::string(EM::scriptMissing));
        return;
    }
    // The cast gives both branches of the conditional the same type.
    const auto confirm = parts_.confirm ? parts_.confirm : decltype(parts_.confirm)(&EnginesSection::alert);
    confirm(this, tool, [self = QPointer(this), tool, script = *script](bool yes) {
        // One installation at a time, even with two questions answered.
        if (!self || !yes || self->studio_.installing) return;
        // Set before the refresh, because the cards are computed from it.
        self->studio_.installing = tool;
        self->refresh();
        auto main = self->parts_.main ? self->parts_.main : KestCore::MainQueue::main();
        EngineInstaller::installInBackground(tool, script, main, [self, tool](bool worked) {
            if (!self) return;
            Studio& studio = self->studio_;
            // Cleared before the refresh below, whether the installation worked or not; otherwise
            // the cards would still be drawn as installing and install() would keep returning
            // early.
            studio.installing.reset();
            // The program may be where the lookup finds it now.
            studio.rebuildCatalogue();
            studio.setInfo(EM::outcome(tool, worked));
            self->refresh();
        });
    });
}

// The question used when parts_.confirm is empty. It returns without waiting; the answer is true
// only if the confirm button was clicked, so cancelling or closing the box counts as no.
void EnginesSection::alert(QWidget* parent, const std::string& tool, Answer answer) {
    auto* box = new QMessageBox(parent ? parent->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Kestrand"));
    box->setText(QString::fromStdString(EM::question(tool)));
    box->setInformativeText(q(EM::explanation));
    QPushButton* yes = box->addButton(q(EM::confirmButton), QMessageBox::AcceptRole);
    box->addButton(q(EM::cancelButton), QMessageBox::RejectRole);
    box->setDefaultButton(yes);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Answered later: the window's loop keeps running while it is open.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, yes, answer = std::move(answer)](int) { answer(box->clickedButton() == yes); });
    box->open();
}

// Points into shown_, so the result must not be kept across a refresh(), which can replace the
// entry or its widgets.
const EnginesSection::Shown* EnginesSection::shown(const std::string& tool) const {
    for (const Shown& shown : shown_)
        if (shown.tool == tool) return &shown;
    return nullptr;
}

std::vector<std::string> EnginesSection::tools() const {
    std::vector<std::string> out;
    for (const Shown& shown : shown_) out.push_back(shown.tool);
    return out;
}

// Null for an unknown tool as well as for a card without a button.
QPushButton* EnginesSection::installButton(const std::string& tool) const {
    const Shown* found = shown(tool);
    return found ? found->button : nullptr;
}
QLabel* EnginesSection::statusLabel(const std::string& tool) const {
    const Shown* found = shown(tool);
    return found ? found->status : nullptr;
}
QLabel* EnginesSection::nameLabel(const std::string& tool) const {
    const Shown* found = shown(tool);
    return found ? found->name : nullptr;
}
// Null for an unknown tool as well as for a card without a hint.
QLabel* EnginesSection::hintLabel(const std::string& tool) const {
    const Shown* found = shown(tool);
    return found ? found->hint : nullptr;
}

// The studio takes a new snapshot when the section shows and when the window becomes
// active, after its children heard of it: the cards look once it has.
void EnginesSection::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void EnginesSection::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    // A palette change can flip studioDark(), in which case refresh() rebuilds the whole list.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange)
        QTimer::singleShot(0, this, [this] { refresh(); });
}

} // namespace Kestrand
