/*
 * Builds the clip editor's window and keeps its widgets in step with one shared ClipEditor. The
 * constructor wires each control to read from and write to the editor, so the view holds no copy
 * of the edit; refresh() then derives titles, visibility and enabled states from the editor alone.
 * Toolbar, keys and pinches end in editor calls too, and export and hand-off pass the editor
 * together with the tool context. The order in the constructor matters: widgets come first, then
 * the texts, the footer and the placing, then the context's hooks, and following the editor last.
 */
#include "Kestrand/Tools/Clip/ClipToolView.hpp"

#include "Kestrand/Tools/Clip/ClipPreviewViews.hpp"
#include "Kestrand/Tools/Clip/ClipTimeline.hpp"
#include "Kestrand/Tools/Clip/MpvPreview.hpp"
#include "Kestrand/Tools/Framework/MusicChooser.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Clip/ClipHandOff.hpp"
#include "KestCore/ToolKit/Clip/ClipTime.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace Kestrand {

namespace K = KestCore;
using K::L10n::t;

namespace {

// The texts are UTF-8 std::strings, as fromStdString expects, so signs such as "×" and "←" come
// through whole.
QString q(const std::string& text) { return QString::fromStdString(text); }

// A small secondary button, as wide as its text, that leaves the keys with the editor.
QToolButton* smallButton(const std::string& text, QWidget* parent) {
    // The button is styled text beside icon, so a caller may leave the text empty and set it
    // later, as the ones named in say() do, or add an icon, as the silence button does.
    auto* button = new QToolButton(parent);
    button->setText(q(text));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont small = button->font();
    small.setPixelSize(11);
    button->setFont(small);
    button->setFocusPolicy(Qt::NoFocus);
    toolSecondary(*button);
    return button;
}

// printf's "%.<digits>g" and "%.<digits>f" without the C library's locale.
std::string general(double value, int digits) {
    // The digits are significant ones and trailing zeros go: 1.26 with 2 digits gives "1.3", 1.0
    // with 6 gives "1". A failed conversion reads "0".
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return written.ec == std::errc() ? std::string(buffer, written.ptr) : "0";
}
std::string decimals(double value, int digits) {
    // Fixed notation writes out the whole integer part, up to 309 digits for the largest double,
    // hence the larger buffer than in general(). Infinity and NaN are shown as 0.
    char buffer[512];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(value) ? value : 0,
                                       std::chars_format::fixed, digits);
    return written.ec == std::errc() ? std::string(buffer, written.ptr) : "0";
}
// Cuts toward zero rather than rounding: 79.9 gives "79" and -42.7 gives "-42". The finite check
// comes before the cast, since casting NaN or infinity to an integer is undefined.
std::string whole(double value) { return std::to_string(std::isfinite(value) ? (long long)std::trunc(value) : 0); }

// One decimal, so a slider value of 2.34 fills the localized text with "2.3".
std::string seconds(double value) { return t("tool.clip.seconds", decimals(value, 1)); }
std::string percent(double value) { return whole(value) + "%"; }

// The ringtone length's upper end for an output of `duration` seconds.
double ringUpper(double duration) {
    // The inner max keeps the upper end from falling below the slider's lower end of 5. A 3 s
    // output gives 5, a 20 s output gives 20, and a longer one than maxRing gives maxRing.
    return std::min(std::max(duration, 5.0), K::ClipEditor::maxRing);
}

// The slider takes no focus, so the arrows stay with the editor.
ToolSlider* unfocused(ToolSlider* slider) {
    // Focus belongs to the inner QSlider, so the policy is set there and not on the wrapper.
    // Returning the argument lets the call wrap a `new` expression. The ring length slider depends
    // on this, as it is made after the constructor's sweep over all children.
    slider->slider()->setFocusPolicy(Qt::NoFocus);
    return slider;
}

ToolToggle* unfocused(ToolToggle* toggle) {
    toggle->toggle()->setFocusPolicy(Qt::NoFocus);
    return toggle;
}

} // namespace

// The default of the constructor's `chooser`; another function can be passed in its place so that
// pickMusic() runs without this dialog.
ClipToolView::MusicChooser ClipToolView::standardChooser() { return chooseMusicFile; }

// Ties the clip window kind to a factory that makes a fresh player, editor and view for each
// context. The same player goes to the editor as its preview service and to the view, so both
// drive one playback.
void ClipToolView::registerKind() {
    ToolLauncher::registerView(K::ToolWindowKind::clip, [](const std::shared_ptr<K::ToolContext>& context) -> QWidget* {
        std::shared_ptr<MpvPreview> player;
        try {
            // The constructor throws when mpv can't be set up. `player` then stays null, and both
            // the editor's services and the view receive that null.
            player = std::make_shared<MpvPreview>();
        } catch (const std::exception&) {
            // Without mpv the poster alone shows; editing and export still work.
        }
        K::ClipEditor::Services services;
        services.preview = player;
        // Opens the annotate tool on the one frame file. Its result is dropped by the empty
        // callback, so nothing flows back into the clip edit.
        services.annotate = [](const K::fs::path& frame) {
            ToolLauncher::open(K::ToolWindowKind::annotate, {frame}, std::nullopt, std::nullopt,
                               [](const K::ToolResult&) {});
        };
        return new ClipToolView(context, K::ClipEditor::make(std::move(services)), player);
    });
}

// The base takes the context by move, so from here on the parameter of that name is empty. That is
// why the body writes this->context() to reach the stored one.
ClipToolView::ClipToolView(std::shared_ptr<K::ToolContext> context, std::shared_ptr<K::ClipEditor> editor,
                           std::shared_ptr<MpvPreview> player, MusicChooser chooser, QWidget* parent)
    : ToolView(std::move(context), parent), editor_(std::move(editor)), player_(std::move(player)),
      chooser_(std::move(chooser)) {
    // Puts the editor in the context's slot, which keeps it alive for the hooks below that hold it
    // only weakly.
    this->context()->editor = editor_;
    // The callbacks below capture this reference, not the shared pointer, so they add no owner. It
    // stays tied to the editor passed in here; editor_ is not assigned again.
    K::ClipEditor& e = *editor_;

    // Toolbar. Its buttons take no focus, so Space and the arrows reach the editor.
    play_ = headerButton("play.fill", "tool.clip.transport.play", "Space", [&e] { e.togglePlay(); });
    pause_ = headerButton("pause.fill", "tool.clip.transport.pause", "Space", [&e] { e.togglePlay(); });
    headerSeparator();
    split_ = headerButton("scissors", "tool.clip.split", "C", [&e] { e.split(); });
    delete_ = headerButton("trash", "tool.clip.delete", "Backspace", [&e] { e.deleteSelected(); });
    magnet_ = headerButton("arrow.left.and.line.vertical.and.arrow.right", "tool.clip.magnetOn", "M",
                           [&e] { e.flipMagnet(); });
    headerSeparator();
    // Each press divides or multiplies the zoom by zoomStep, held at minZoom or maxZoom so the
    // last step lands on the limit itself.
    zoomOut_ = headerButton("minus.magnifyingglass", "tool.clip.zoomOut", "Shift+Z",
                            [&e] { e.setZoom(std::max(e.zoom() / K::ClipEditor::zoomStep, K::ClipEditor::minZoom)); });
    zoomIn_ = headerButton("plus.magnifyingglass", "tool.clip.zoomIn", "Z",
                           [&e] { e.setZoom(std::min(e.zoom() * K::ClipEditor::zoomStep, K::ClipEditor::maxZoom)); });
    headerSeparator();
    frame_ = headerButton("camera.viewfinder", "tool.clip.frame", "F", [&e] { e.markFrame(); });
    // The window is moved to the playhead after the mode is flipped, on switching off as well as
    // on, so the flip must come first for moveRing() to see the new mode.
    ringtone_ = headerButton("bell", "tool.clip.ringtone", std::nullopt, [&e] {
        e.setRingtone(!e.ringtone());
        e.moveRing(e.playhead());
    });
    headerSeparator();
    // The last two callbacks tell whether there is a step to take: undo needs a non-empty past,
    // redo a non-empty future.
    historyButtons({"tool.clip.undo", "tool.clip.redo", [&e] { e.undo(); }, [&e] { e.redo(); },
                    [&e] { return !e.history().past.empty(); }, [&e] { return !e.history().future.empty(); }});

    // Main column: preview, divider, transport, timeline.
    auto* column = new QWidget(this);
    auto* stack = vbox(column, 0);
    preview_ = new ClipPreviewView(editor_, player_, column);
    auto* divider = new QFrame(column);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    transport_ = new ClipTransport(editor_, column);
    timeline_ = new ClipTimeline(editor_, column);
    // A starting height only; refresh() sets it again once it is known whether the clip has video.
    timeline_->setFixedHeight(timelineWithVideo);
    // Only the preview has a stretch factor, so it takes the height left over when the window
    // grows.
    stack->addWidget(preview_, 1);
    stack->addWidget(divider);
    stack->addWidget(transport_);
    stack->addWidget(timeline_);

    // Shared by the sliders that change the edit itself. Those sliders pass false as the last
    // argument of setPiece() or changeEdit() and report here; presets, toggles and music buttons,
    // which change a value in one go, pass true and don't. A new control should follow the same
    // split. The weak pointer makes a call after the editor is gone do nothing.
    const auto editing = [weak = std::weak_ptr<K::ClipEditor>(editor_)](bool on) {
        if (const auto held = weak.lock()) held->sliderEditing(on);
    };

    // A. The selected piece.
    auto* piece = new QWidget(this);
    auto* pieceLayout = new QVBoxLayout(piece);
    pieceLayout->setContentsMargins(0, 0, 0, 0);
    pieceHint_ = toolNote({}, 11, true, piece);
    pieceLayout->addWidget(pieceHint_);
    pieceControls_ = new QWidget(piece);
    auto* controls = vbox(pieceControls_, 8);
    // The slider runs over positions 0 to 1, not over speeds; ClipControls converts both ways.
    // With no piece selected it rests at 0.5. The label converts the position again and shows two
    // significant digits, so a speed of 1.26 reads "1.3×".
    speed_ = unfocused(new ToolSlider(
        {},
        {[&e] { return e.selected() ? K::ClipControls::positionForSpeed(e.selected()->speed) : 0.5; },
         [&e](const double& p) {
             const double speed = K::ClipControls::speedForPosition(p);
             e.setPiece([speed](K::ClipPiece& piece) { piece.speed = speed; }, false);
         }},
        {0, 1}, std::nullopt, [](double p) { return general(K::ClipControls::speedForPosition(p), 2) + "×"; }, editing,
        pieceControls_));
    controls->addWidget(speed_);
    auto* presetRow = new QWidget(pieceControls_);
    auto* presets = hbox(presetRow, 6);
    // The presets bypass the position scale and set the speed exactly. Six digits are enough for
    // the labels to read 0.5×, 1×, 1.5× and 2×. Their order is what speedPresets() promises.
    for (const double speed : {0.5, 1.0, 1.5, 2.0}) {
        auto* preset = smallButton(general(speed, 6) + "×", presetRow);
        connect(preset, &QAbstractButton::clicked, this,
                [&e, speed] { e.setPiece([speed](K::ClipPiece& piece) { piece.speed = speed; }, true); });
        presets->addWidget(preset);
        presets_.push_back(preset);
    }
    presets->addStretch(1);
    controls->addWidget(presetRow);
    auto* pitch = toolNote({}, 11, true, pieceControls_);
    controls->addWidget(pitch);
    // The slider is in percent, the piece holds a factor: 0.4 reads 40. A factor above 1 is shown
    // as 100, while the piece keeps its value until the slider is moved.
    volume_ =
        unfocused(new ToolSlider({},
                                 {[&e] { return e.selected() ? std::min(e.selected()->volume, 1.0) * 100 : 100.0; },
                                  [&e](const double& v) {
                                      const double volume = K::ClipControls::volumeForPercent(v);
                                      e.setPiece([volume](K::ClipPiece& piece) { piece.volume = volume; }, false);
                                  }},
                                 {0, 100}, std::nullopt, percent, editing, pieceControls_));
    controls->addWidget(volume_);
    mute_ = unfocused(
        new ToolToggle({},
                       {[&e] { return e.selected() && e.selected()->muted; },
                        [&e](const bool& on) { e.setPiece([on](K::ClipPiece& piece) { piece.muted = on; }, true); }},
                       pieceControls_));
    controls->addWidget(mute_);
    pieceLayout->addWidget(pieceControls_);
    // The title depends on the selection, so refresh() rewrites it and the text block below leaves
    // it out.
    pieceSection_ = new InspectorSection(t("tool.clip.piece"), std::nullopt, piece, this);

    // B. Fades.
    fadeIn_ = unfocused(
        new ToolSlider({},
                       {[&e] { return e.edit().fadeIn; },
                        [&e](const double& v) { e.changeEdit([v](K::ClipEdit& edit) { edit.fadeIn = v; }, false); }},
                       {0, 5}, 0.1, seconds, editing, this));
    fadeOut_ = unfocused(
        new ToolSlider({},
                       {[&e] { return e.edit().fadeOut; },
                        [&e](const double& v) { e.changeEdit([v](K::ClipEdit& edit) { edit.fadeOut = v; }, false); }},
                       {0, 5}, 0.1, seconds, editing, this));
    auto* fades = new InspectorSection({}, std::nullopt, toolColumn({fadeIn_, fadeOut_}, 8, this), this);

    // C. Background music.
    auto* musicRow = new QWidget(this);
    auto* musicLine = hbox(musicRow, 6);
    auto* note = new QLabel(musicRow);
    // With no glyph for this symbol the label simply stays empty. The picture is drawn at the
    // window's pixel ratio to stay sharp on dense screens.
    if (const auto glyph = IconTable::codepoint("music.note"))
        note->setPixmap(SymbolIcons::draw(*glyph, toolSecondaryInk(*this), 14, devicePixelRatioF()));
    musicLine->addWidget(note);
    musicName_ = new ToolMiddleText(12, QFont::Normal, false, musicRow);
    // The name takes the spare width, which pushes the clear and choose buttons to the right edge.
    musicLine->addWidget(musicName_, 1);
    musicClear_ = smallButton({}, musicRow);
    // No music is an empty optional, not an empty path; refresh() hides the clear button and the
    // music controls by that.
    connect(musicClear_, &QAbstractButton::clicked, this,
            [&e] { e.changeEdit([](K::ClipEdit& edit) { edit.music.reset(); }, true); });
    auto* choose = smallButton({}, musicRow);
    connect(choose, &QAbstractButton::clicked, this, [this] { pickMusic(); });
    musicLine->addWidget(musicClear_);
    musicLine->addWidget(choose);
    loop_ = unfocused(
        new ToolToggle({},
                       {[&e] { return e.edit().loopMusic; },
                        [&e](const bool& on) { e.changeEdit([on](K::ClipEdit& edit) { edit.loopMusic = on; }, true); }},
                       this));
    // Percent on the slider, a fraction in the edit: a slider value of 35 is stored as 0.35.
    musicVolume_ = unfocused(new ToolSlider(
        {},
        {[&e] { return e.edit().musicVolume * 100; },
         [&e](const double& v) { e.changeEdit([v](K::ClipEdit& edit) { edit.musicVolume = v / 100; }, false); }},
        {0, 100}, std::nullopt, percent, editing, this));
    musicControls_ = toolColumn({loop_, musicVolume_}, 8, this);
    auto* music = new InspectorSection({}, std::nullopt, toolColumn({musicRow, musicControls_}, 8, this), this);

    // D. Silence removal: the sliders only set what the removal uses.
    threshold_ = unfocused(new ToolSlider(
        {}, {[&e] { return e.silenceThreshold(); }, [&e](const double& v) { e.setSilenceThreshold(v); }}, {-60, -20},
        1.0, [](double v) { return whole(v) + " dB"; }, {}, this));
    minLength_ =
        unfocused(new ToolSlider({}, {[&e] { return e.silenceMin(); }, [&e](const double& v) { e.setSilenceMin(v); }},
                                 {0.2, 3}, 0.1, seconds, {}, this));
    removeSilence_ = smallButton({}, this);
    if (const auto glyph = IconTable::codepoint("waveform.badge.minus"))
        removeSilence_->setIcon(SymbolIcons::icon(*glyph, toolPrimary(*removeSilence_)));
    // Keeps the button at its natural width; otherwise the column could stretch it.
    removeSilence_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(removeSilence_, &QAbstractButton::clicked, this, [&e] { e.removeSilence(); });
    auto* silence =
        new InspectorSection({}, std::nullopt, toolColumn({threshold_, minLength_, removeSilence_}, 8, this), this);

    // E. Ringtone, in ringtone mode only. The length slider's range follows the output.
    auto* ring = new QWidget(this);
    auto* ringLayout = vbox(ring, 8);
    // An empty place for the length slider, which buildRingLength() makes and replaces. With its
    // own holder the slider keeps its spot above the hint however often it is rebuilt.
    ringHolder_ = new QWidget(ring);
    auto* holderLayout = new QVBoxLayout(ringHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    ringLayout->addWidget(ringHolder_);
    auto* ringHint = toolNote({}, 11, true, ring);
    ringLayout->addWidget(ringHint);
    ringSection_ = new InspectorSection({}, std::nullopt, ring, this);

    // F. Keys.
    const std::pair<std::vector<std::string>, const char*> keyRows[] = {{{"Space"}, "tool.clip.key.play"},
                                                                        {{"C"}, "tool.clip.key.split"},
                                                                        {{"M"}, "tool.clip.key.magnet"},
                                                                        {{"Z", "Shift+Z"}, "tool.clip.key.zoom"},
                                                                        {{"←", "→"}, "tool.clip.key.frame"}};
    std::vector<QWidget*> hintRows;
    // Each label is kept with its text key, so the text block below can write it again without
    // rebuilding the rows.
    std::vector<std::pair<QLabel*, const char*>> hintTexts;
    for (const auto& [keysShown, key] : keyRows) {
        auto* row = new KeyHintRow(keysShown, t(key), this);
        hintRows.push_back(row);
        hintTexts.emplace_back(row->textLabel(), key);
    }
    auto* hints = toolColumn(hintRows, 5, this);
    // The inspector has a set width, so a long translation has to wrap instead of widening the
    // column.
    for (QLabel* said : hints->findChildren<QLabel*>()) said->setWordWrap(true);
    auto* keys = new InspectorSection({}, std::nullopt, hints, this);

    // Footer: the status item, then the hand-off.
    auto* leading = new QWidget(this);
    auto* leadingRow = hbox(leading, 10);
    status_ = new QWidget(leading);
    auto* statusRow = hbox(status_, 8);
    progress_ = new QProgressBar(status_);
    // A thousand steps show tenths of a percent; refresh() scales the editor's 0 to 1 progress to
    // this range.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(140);
    statusRow->addWidget(progress_);
    cancel_ = smallButton({}, status_);
    connect(cancel_, &QAbstractButton::clicked, this, [&e] {
        // There may be no token when nothing is running, hence the test. The cancel is only a
        // request on the token; the button hides when the editor stops reporting an export.
        if (e.token()) e.token()->cancel();
    });
    statusRow->addWidget(cancel_);
    noticeHolder_ = new QWidget(status_);
    auto* noticeLayout = new QVBoxLayout(noticeHolder_);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    statusRow->addWidget(noticeHolder_, 1);
    message_ = toolNote({}, 12, false, status_);
    statusRow->addWidget(message_);
    handOff_ = new QPushButton(leading);
    handOff_->setFocusPolicy(Qt::NoFocus);
    // Without this, a push button in a dialog could answer Enter and hand off the edit unasked.
    handOff_->setAutoDefault(false);
    toolSecondary(*handOff_);
    connect(handOff_, &QPushButton::clicked, this, [this] { handOff(); });
    // The hand-off first, so the status after it, whose notice wraps, can take the rest of the footer.
    leadingRow->addWidget(handOff_);
    leadingRow->addWidget(status_, 1);

    // Holds the texts that depend on the language alone; those that also depend on the edit's
    // state are written in refresh(). The locals are captured by value as pointers, since they
    // have no member. ringLength_ needs its test because the slider doesn't exist until ringtone
    // mode is first on.
    say([=, this] {
        pieceHint_->setText(q(t("tool.clip.pieceHint")));
        speed_->setTitle(t("tool.clip.speed"));
        pitch->setText(q(t("tool.clip.pitch")));
        volume_->setTitle(t("tool.clip.volume"));
        mute_->setTitle(t("tool.clip.timeline.muted"));
        fadeIn_->setTitle(t("tool.clip.fadeIn"));
        fadeOut_->setTitle(t("tool.clip.fadeOut"));
        fades->setTitle(t("tool.clip.fades"));
        musicClear_->setText(q(t("tool.merge.music.clear")));
        choose->setText(q(t("tool.merge.music.choose")));
        loop_->setTitle(t("tool.clip.loopMusic"));
        musicVolume_->setTitle(t("tool.clip.musicVolume"));
        music->setTitle(t("tool.merge.music"));
        threshold_->setTitle(t("tool.clip.threshold"));
        minLength_->setTitle(t("tool.clip.minLength"));
        removeSilence_->setText(q(t("tool.clip.removeSilence")));
        silence->setTitle(t("tool.clip.silence"));
        ringHint->setText(q(t("tool.clip.ringHint")));
        ringSection_->setTitle(t("tool.clip.ringSection"));
        if (ringLength_) ringLength_->setTitle(t("tool.clip.ringLength"));
        for (const auto& [label, key] : hintTexts) label->setText(q(t(key)));
        keys->setTitle(t("tool.clip.keys"));
        cancel_->setText(q(t("common.cancel")));
        handOff_->setText(q(t("tool.clip.handOff")));
        handOff_->setToolTip(q(t("tool.clip.handOffTip")));
    });

    // The footer's callback may outlive this view. The QPointer turns null when the view is
    // destroyed, and the callback then does nothing.
    QPointer<ClipToolView> self(this);
    batchFooter(
        std::nullopt,
        [self] {
            if (self) self->exportNow();
        },
        leading);
    place(inspectorWidth, {{}, column, {pieceSection_, fades, music, silence, ringSection_, keys}, {}});
    // No control keeps the focus, the footer's and the transport's neither: Space and the arrows
    // are the editor's.
    for (QWidget* child : findChildren<QWidget*>())
        if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QSlider*>(child)) child->setFocusPolicy(Qt::NoFocus);

    // The hooks hold the editor weakly; the context's editor slot is its one owner.
    std::weak_ptr<K::ClipEditor> weak = editor_;
    std::weak_ptr<MpvPreview> weakPlayer = player_;
    // Any undoable step counts as unsaved work. After undoing everything the past is empty, and
    // closing the window raises no question.
    this->context()->hasUnsavedChanges = [weak] {
        const auto held = weak.lock();
        return held && !held->history().past.empty();
    };
    // Stops running work first, then lets the player close its proxies. Either may be gone or
    // null, and each is tested on its own, so a window without mpv still cancels.
    this->context()->onWindowClose = [weak, weakPlayer] {
        if (const auto held = weak.lock(); held && held->token()) held->token()->cancel();
        if (const auto player = weakPlayer.lock()) player->closeProxies();
    };
    // The result says whether the editor used the key; with the editor gone, none is.
    routeKeys([weak](const K::ToolKey& key) {
        const auto held = weak.lock();
        return held && held->handleKey(key);
    });
    // The magnification is a relative change: 0.25 at zoom 2 gives 2.5, and -0.25 gives 1.5.
    this->context()->magnifyHandler = [weak](const K::ToolMagnify& pinch) {
        const auto held = weak.lock();
        if (!held) return false;
        held->setZoom(held->zoom() * (1 + pinch.magnification));
        return true;
    };
    // Stays last, as by now the widgets that refresh() uses without a test all exist.
    follow(editor_);
}

ClipToolView::~ClipToolView() = default;

// A hidden window should not go on playing. The test matters because togglePlay() flips the state
// and would start a paused clip.
void ClipToolView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (editor_->playing()) editor_->togglePlay();
}

void ClipToolView::load() {
    const auto current = context()->current();
    if (!current) return;
    bool ask = false;
    // Whether to ask about ringtone mode comes from the request that opened the window; without
    // one, or without its media part, the answer is no.
    if (context()->initial && context()->initial->media) ask = context()->initial->media->askRingtone;
    // Set before the load, so the editor already has it when the load begins. The cap bounds it on
    // very dense screens.
    editor_->devicePixelRatio = std::min(devicePixelRatioF(), K::ClipEditor::maxPixelRatio);
    editor_->load(*current, ask);
}

// The first argument is left at its default value; the context tells the editor which files the
// window works on.
void ClipToolView::exportNow() {
    editor_->export_({}, context());
}

void ClipToolView::pickMusic() {
    const auto chosen = chooser_(this);
    // A cancelled dialog leaves the current music as it was, unlike the clear button, which
    // removes it.
    if (!chosen) return;
    const std::string path = chosen->string();
    editor_->changeEdit([&path](K::ClipEdit& edit) { edit.music = path; }, true);
}

void ClipToolView::handOff() {
    const K::ClipEditor& e = *editor_;
    // The same conditions under which refresh() disables the button, tested again because this
    // method is public and can be called without it. Written as !(x > 0), the test also turns away
    // a NaN duration.
    if (e.exporting() || !e.ready() || !(e.edit().outputDuration() > 0)) return;
    context()->finish(K::ClipHandOff::result(e, *context()));
}

void ClipToolView::buildRingLength(double upper) {
    // refresh() calls this each time in ringtone mode, so an unchanged range must return early:
    // rebuilding would destroy the slider under the user's drag. An exact compare is enough, as
    // the same duration gives the same upper end.
    if (ringLength_ && upper == ringUpper_) return;
    ringUpper_ = upper;
    // The old slider goes before the new one is added, so the holder never has two. On the first
    // call the pointer is null, and deleting null does nothing.
    delete ringLength_;
    K::ClipEditor& e = *editor_;
    // The title is passed here because the text block may have run before this slider existed.
    ringLength_ = unfocused(new ToolSlider(
        t("tool.clip.ringLength"),
        {[&e] { return e.ringLength(); },
         [&e](const double& v) {
             // The length is set first, then the window is moved to the start it already has, so
             // moveRing() works with the new length.
             e.setRingLength(v);
             e.moveRing(e.ringStart());
         }},
        {5, upper}, 1.0, [](double v) { return t("tool.clip.seconds", whole(v)); }, {}, ringHolder_));
    ringHolder_->layout()->addWidget(ringLength_);
}

// Writes the editor's whole state into the widgets and may run at any time and any number of
// times. It reads the editor through a const reference; the widgets' own getters fetch the values
// they show.
void ClipToolView::refresh() {
    const K::ClipEditor& e = *editor_;
    const double D = e.edit().outputDuration();
    const bool hasOutput = D > 0;
    // While the next file loads, the edit is still the last file's.
    showFile(hasOutput && e.ready() ? t("tool.clip.result", K::ClipTime::format(D)) : std::string());

    play_->setVisible(!e.playing());
    pause_->setVisible(e.playing());
    delete_->setEnabled(e.selection().has_value());
    const bool magnet = e.edit().magnet;
    magnet_->setOn(magnet);
    // One label serves both the tooltip and the accessible name, so screen readers hear the same
    // state that sighted users see.
    const std::string magnetLabel = t(magnet ? "tool.clip.magnetOn" : "tool.clip.magnetOff");
    magnet_->setToolTip(ToolIconButton::helpText(magnetLabel, "M"));
    magnet_->setAccessibleName(q(magnetLabel));
    // Without an open clip these have nothing to act on.
    const bool open = e.ready();
    split_->setEnabled(open);
    zoomIn_->setEnabled(open);
    // Also off at the lowest zoom, where another step would change nothing.
    zoomOut_->setEnabled(open && e.zoom() > K::ClipEditor::minZoom);
    frame_->setEnabled(open && e.hasVideo());
    ringtone_->setEnabled(open);
    ringtone_->setOn(e.ringtone());
    timeline_->setFixedHeight(e.hasVideo() ? timelineWithVideo : timelineWithoutVideo);

    // Null when no piece is selected. The hint and the controls swap places by it, and the header
    // shows the piece's start and end only when there is one.
    const K::ClipPiece* selected = e.selected();
    pieceHint_->setVisible(!selected);
    pieceControls_->setVisible(selected != nullptr);
    pieceSection_->setTitle(t(selected ? "tool.clip.selected" : "tool.clip.piece"));
    pieceSection_->setTrailing(selected ? std::optional<std::string>(K::ClipTime::format(selected->start) + " – " +
                                                                     K::ClipTime::format(selected->end))
                                        : std::nullopt);
    // Each slider reads its value again through its getter, which brings undo, redo and a changed
    // selection into view. ringLength_ is left out because it may be null; it has its turn below.
    for (ToolSlider* slider : {speed_, volume_, fadeIn_, fadeOut_, musicVolume_, threshold_, minLength_})
        slider->refresh();
    mute_->refresh();
    loop_->refresh();

    const auto& song = e.edit().music;
    // Only the file name is shown: "/music/song.mp3" reads "song.mp3". The edit keeps the full
    // path.
    musicName_->setText(song ? q(K::fs::path(*song).filename().string()) : q(t("common.none")));
    musicClear_->setVisible(song.has_value());
    musicControls_->setVisible(song.has_value());
    // Silence is judged by the levels, so there is nothing to remove until some have arrived.
    removeSilence_->setEnabled(!e.levels().empty());

    ringSection_->setVisible(e.ringtone());
    if (e.ringtone()) {
        // Building comes first: it guarantees that ringLength_ is not null for the next line and
        // that its range fits the present output.
        buildRingLength(ringUpper(D));
        ringLength_->refresh();
        // The end is start plus length: a window from 12 s lasting 30 s ends at 42 s.
        ringSection_->setTrailing(K::ClipTime::format(e.ringStart()) + " – " +
                                  K::ClipTime::format(e.ringStart() + e.ringLength()));
    }

    const bool exporting = e.exporting();
    progress_->setVisible(exporting);
    cancel_->setVisible(exporting);
    // Clamped first, so a progress outside 0 to 1 can't leave the bar's range. 0.4567 becomes 457.
    progress_->setValue(int(std::lround(std::clamp(e.progress(), 0.0, 1.0) * 1000)));
    // One status at a time: the progress wins over an error, and an error over a message. An error
    // held by the editor is hidden while an export runs.
    const std::optional<std::string> error = exporting ? std::nullopt : e.error();
    // noticeShown_ carries what the holder shows from one refresh to the next.
    ToolNotice::showIn(*noticeHolder_, ToolNotice::Kind::error, error, noticeShown_);
    const bool showMessage = !exporting && !error && e.message();
    message_->setVisible(showMessage);
    message_->setText(showMessage ? q(*e.message()) : QString());
    handOff_->setEnabled(!exporting && hasOutput && e.ready());

    std::string primary = "tool.clip.export";
    // Ringtone mode decides before the batch does. Otherwise "next" needs a file after this one:
    // of three files, index 1 gives 2 < 3 and offers the next, index 2 gives 3 < 3 and falls back
    // to the plain export.
    if (e.ringtone()) primary = "tool.clip.saveRingtone";
    else if (context()->files.size() >= 2 && context()->index() + 1 < int(context()->files.size()))
        primary = "tool.clip.exportNext";
    footer()->setPrimaryTitle(t(primary));
    // An export in progress isn't tested here; it is passed to the footer as its busy state
    // instead.
    footer()->setPrimaryEnabled(!e.loading() && hasOutput && e.ready());
    footer()->setBusy(exporting);
}

} // namespace Kestrand
