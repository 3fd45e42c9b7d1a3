// tool-window-demo: opens tool windows through the launcher, with a stand-in tool view that
// has a text field and logs what reaches the tool, so that the window tests can drive it with
// xdotool. Not installed.
//
//   tool-window-demo LOG KIND [FILE...] [--twice] [--unsaved] [--placeholder] [--stage crop|annotate|clip] [--real [--sink]]
//
// Appends lines to LOG: "window <X id>" per window, "field <x> <y>" (the text field's centre in
// window coordinates), "key <code> <characters> <modifiers>", "result cancelled|saved <n>|other",
// "magnify <change>", "button <text> <x> <y>" (the screen centre of each button of a question
// box when it shows; with --unsaved the tool always holds unsaved edits), "none" when nothing opened, and "live 0" once
// every window has closed; then it ends.
//
// With --placeholder no tool view is registered, so the window shows the placeholder tool;
// then it also logs "state <name>|<counter>|<primary title>|<skip shown>" whenever that changes,
// after "tip <button> <tool tip>" and "footer <button> <x> <y>" (centres in window coordinates).
//
// With --stage crop the window holds the real crop canvas and its model on the first file, the
// keys going to the model; each change logs "crop <readout>|<aspect>|<open|closed>|<x> <y>", the
// last two the crop's bottom-right corner in window coordinates.
//
// With --stage annotate the window holds the real annotate canvas and its editor on the first
// file, the keys going to the editor; each change logs "frame <x> <y> <w> <h>" (the picture on
// the stage, window coordinates) once the picture shows, then
// "annotate <mode>|<shapes, comma-separated>|<texts, comma-separated>|<selected shape or ->|<typing or ->".
//
// With --stage clip the window holds the clip preview, its transport and the timeline over a real editor and
// player on the first file, the keys going to the editor; each change logs "preview <x> <y> <w>
// <h>" (the picture area, window coordinates) and "clip <loading|ready>|<video|sound>|<readout>|
// <pieces>|<magnet text> <on|off>|<zoom>|<tooltip>" and "timeline <x> <y> <w> <h>|<canvas width>|<scroll|fixed>|
// <playhead>|<selected|none>".
//
// With --real the application's own tool views open (registerToolViews). For the crop window it
// logs, whenever they change, "at <button or field> <x> <y>" (window coordinates of every shown
// button, by its text or tool tip, and field, by its accessible name), then
// "crop-window <file>|<readout>|<chosen chips>|<현재 line>|<preview line>|<P enabled>|<primary>|<error>|<w>:<h>"
// (the custom ratio, whole numbers).
// For the image edit window it logs, the same way, "at ..." lines (also "at canvas <x> <y> <w> <h>",
// the picture's rectangle) and "image-edit <file> <counter>|<size line>|<progress>|<error>|<apply
// button or ->|<primary enabled>|<flipH>|<grey>|<rotate>|<fields shown>" (errors with "\\n" for line breaks).
// For the upscale window it gets the kernel's model list (Real-ESRGAN absent here) and logs, whenever
// it changes, "at <button> <x> <y>" for every shown button (model rows by their accessible name,
// "완료 <n>" for each row's done button), then
// "upscale-window <header>|<start title>|<start enabled>|<lit scale>|<status>,<status>,...|<overall %>|<model>".
// For the redaction window it logs, whenever they change, the same "at" lines, "at stage" and
// "frame <x> <y> <w> <h>" (the picture on the stage, window coordinates), "probe <x> <y>" (the
// screen point at the middle of the first region, while there is one), then
// "hide-window <file>|<detail>|<section>|<slider shown>|<primary>|<error>|<placeholder>|<regions>|<selected>|<style>".
// For the background window it logs, from before the first load on, the same "at" lines (also
// "at primary", "at slider <title> <x> <y>" four fifths along each slider, "at handle <title> <x> <y>" and "at preview <x> <y>
// <w> <h>"), "chooser <X id>" when the picture chooser opens, then "background-window <file>
// <counter>|<canvas line>|<fill>|<same or each>|<padding label>|<warning>|<error>|<primary on or
// off>|<preview or the placeholder's title>|<rendering or idle>|<held while a slider is pressed, else free>".
// For the annotate window it logs, the same way, the "at" lines (buttons by text, else accessible
// name: "화살표", "색 파랑"), "frame <x> <y> <w> <h>", "probe <x> <y>" and "pixel <x> <y>" (the middle
// of the first item's first two points, on the screen and in the picture's pixels), then
// "annotate-window <file>|<leading text>|<colour section>|<primary>|<error>|<placeholder>|<shapes>|
// <selected colour or ->|<selected width or ->|<mode>|<typed text or ->|<texts>|<colour:width of each item>".
// For the rename window it logs, the same way, the "at" lines (fields by accessible name), then
// "rename-window <header>|<pattern>|<rename button or ->|<enabled>|<changed>|<message>|<undo shown>".
// For the metadata window it logs, the same way, the "at" lines (fields by accessible name, "at stage"
// a free spot of the field list, in its right padding), then "metadata-window <file> <counter>|<detail>|<changed or ->|<primary>|
// <on or off>|<fallback title or list>|<value of TIFF.Artist or ->|<undo steps>|<focused field or ->".
// A question box also logs "ask <text>" before its buttons.
// For the sheet print window (with the office suite's sheet printing through the kernel's bridge) it
// logs, the same way, the "at" lines (also "at row <sheet> <x> <y>" for each sheet's row), then "sheet-print <file>|<detail>|<selected>|<preview,
// or the placeholder's title>|<rendering or idle>|<primary on or off>|<per sheet>|<landscape of each
// sheet, comma-separated>|<error>".
// For the clip window it logs, the same way, the "at" lines (icon buttons by tool tip), "at handle
// <slider> <x> <y>" (each shown slider's knob), "at timeline <x> <y> <w> <h>", "at ring <x> <y>"
// (the middle of the ringtone window's top band, in ringtone mode) and "at gap <x> <y>" (the middle
// of the first gap block), then "clip-window <file> <counter>|<detail>|<pieces>|<primary>|<hand-off on
// or off>|<frame on or off>|<timeline height>|<undo steps>|<selected speed or ->|<bar and cancel
// or ->|<error>|<message>|<ringtone: lower-upper of the length slider, length, start, or ->|<music
// or ->|<loading or ready>|<zoom>|<playhead>". An options result logs "options <files, or all>
// <media parts as start-end,...>".
// With --sink the window gets a crop sink that logs "sink <file> <x> <y> <w> <h>" (four decimals).
#include "Kestrand/Kernel/ToolBridge.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Annotate/AnnotateRenderer.hpp"
#include "Kestrand/Tools/Annotate/AnnotateStage.hpp"
#include "Kestrand/Tools/Annotate/AnnotateToolView.hpp"
#include "Kestrand/Tools/Background/BackgroundToolView.hpp"
#include "Kestrand/Tools/Clip/ClipPreviewViews.hpp"
#include "Kestrand/Tools/Clip/ClipTimeline.hpp"
#include "Kestrand/Tools/Clip/ClipToolView.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include <QScrollBar>
#include "Kestrand/Tools/Clip/MpvPreview.hpp"
#include "Kestrand/Tools/Crop/CropStage.hpp"
#include "Kestrand/Tools/Crop/CropToolView.hpp"
#include "Kestrand/Tools/PdfPages/PDFPagesToolView.hpp"
#include "Kestrand/Tools/PdfPages/PageGridView.hpp"
#include "Kestrand/Tools/Redact/HideStage.hpp"
#include "Kestrand/Tools/Redact/HideToolView.hpp"
#include "Kestrand/Tools/Metadata/MetadataFieldList.hpp"
#include "Kestrand/Tools/Metadata/MetadataRow.hpp"
#include "Kestrand/Tools/Metadata/MetadataToolView.hpp"
#include "Kestrand/Tools/Rename/RenameToolView.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"
#include "Kestrand/Tools/Framework/ToolPreviewCanvas.hpp"
#include "Kestrand/Tools/ImageEdit/ImageEditToolView.hpp"
#include "Kestrand/Tools/SheetPrint/SheetPrintToolView.hpp"
#include "Kestrand/Tools/Framework/PdfPagesView.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include <QListWidget>
#include "Kestrand/Tools/ToolViews.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/Tools/Upscale/UpscaleToolView.hpp"

#include <QApplication>
#include <QProgressBar>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace Kestrand;

namespace {

std::string logFile;
bool unsaved = false;

void say(const std::string& line) { std::ofstream(logFile, std::ios::app) << line << '\n'; }

QWidget* standInTool(const std::shared_ptr<KestCore::ToolContext>& context) {
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("field"));
    auto* main = new QWidget;
    auto* column = new QVBoxLayout(main);
    column->addStretch(1);
    column->addWidget(field);
    column->addStretch(1);
    const QString name = context->current() ? QString::fromStdString(context->current()->filename().string()) : "";
    auto* scaffold = new ToolScaffold(0, {{new QLabel(name), nullptr}, main, {}, {}});
    context->keyHandler = [](const KestCore::ToolKey& key) {
        std::string shown = key.characters == "\x7f" ? "DEL" : key.characters;
        if (shown.empty() || static_cast<unsigned char>(shown[0]) < 0x20) shown = "-";
        say("key " + std::to_string(key.keyCode) + " " + shown + " " + std::to_string(key.modifiers));
        return true;
    };
    if (unsaved) context->hasUnsavedChanges = [] { return true; };
    context->magnifyHandler = [](const KestCore::ToolMagnify& zoom) {
        char shown[32];
        std::snprintf(shown, sizeof shown, "magnify %.2f", zoom.magnification);
        say(shown);
        return true;
    };
    return scaffold;
}

// The real crop canvas in the stand-in's frame.
QWidget* cropStageTool(const std::shared_ptr<KestCore::ToolContext>& context) {
    auto model = KestCore::CropModel::make();
    context->editor = model;
    auto* stage = new CropStage(model);
    const QString name = context->current() ? QString::fromStdString(context->current()->filename().string()) : "";
    auto* scaffold = new ToolScaffold(0, {{new QLabel(name), nullptr}, stage, {}, {}});
    std::weak_ptr<KestCore::CropModel> weak = model;
    context->keyHandler = [weak](const KestCore::ToolKey& key) {
        const auto held = weak.lock();
        return held && held->handleKey(key);
    };
    auto last = std::make_shared<std::string>();
    model->subscribe([stage = QPointer<CropStage>(stage), weak, last] {
        const auto held = weak.lock();
        if (!stage || !held || !held->display()) return;
        const double s = held->scale();
        const QPointF corner(held->frame.minX() + held->rect().maxX() * s, held->frame.minY() + held->rect().maxY() * s);
        const QPoint at = stage->mapTo(stage->window(), corner.toPoint());
        const std::string line = "crop " + held->readout() + "|" + held->aspect().label() + "|" +
                                 (held->dial() ? "open" : "closed") + "|" + std::to_string(at.x()) + " " +
                                 std::to_string(at.y());
        if (line == *last) return;
        *last = line;
        say(line);
    });
    if (context->current()) model->load(*context->current(), false);
    return scaffold;
}

// The real annotate canvas in the stand-in's frame.
QWidget* annotateStageTool(const std::shared_ptr<KestCore::ToolContext>& context) {
    namespace K = KestCore;
    auto editor = K::AnnotateEditor::make(std::make_shared<AnnotateTextMeasurer>());
    context->editor = editor;
    auto* stage = new AnnotateStage(editor);
    const QString name = context->current() ? QString::fromStdString(context->current()->filename().string()) : "";
    auto* scaffold = new ToolScaffold(0, {{new QLabel(name), nullptr}, stage, {}, {}});
    std::weak_ptr<K::AnnotateEditor> weak = editor;
    context->keyHandler = [weak](const K::ToolKey& key) {
        const auto held = weak.lock();
        return held && held->handleKey(key);
    };
    auto last = std::make_shared<std::string>();
    const auto report = [stage = QPointer<AnnotateStage>(stage), weak, last] {
        const auto held = weak.lock();
        if (!stage || !held || !held->display()) return;
        const QRect f = stage->fitted().toRect();
        const QPoint corner = stage->mapTo(stage->window(), f.topLeft());
        std::string shapes, texts;
        for (const auto& item : held->doc().items) {
            shapes += (shapes.empty() ? "" : ",") + std::string(K::annotateShapeName(item->shape));
            if (item->shape == K::AnnotateShape::text) texts += (texts.empty() ? "" : ",") + item->text;
        }
        const K::AnnotateItem* selected = held->selected();
        const std::string line = "frame " + std::to_string(corner.x()) + " " + std::to_string(corner.y()) + " " +
                                 std::to_string(f.width()) + " " + std::to_string(f.height()) + "\nannotate " +
                                 std::string(K::annotateModeRaw(held->mode())) + "|" + shapes + "|" + texts + "|" +
                                 (selected ? std::string(K::annotateShapeName(selected->shape)) : "-") + "|" +
                                 (held->editing() ? "typing" : "-");
        if (line == *last) return;
        *last = line;
        say(line);
    };
    editor->subscribe(report);
    // The frame's place in the window changes with the layout, not the editor.
    auto* timer = new QTimer(stage);
    QObject::connect(timer, &QTimer::timeout, stage, report);
    timer->start(100);
    if (context->current()) editor->load(*context->current());
    return scaffold;
}

// The clip preview and transport over a real editor and player.
QWidget* clipStageTool(const std::shared_ptr<KestCore::ToolContext>& context) {
    namespace K = KestCore;
    auto player = std::make_shared<MpvPreview>();
    K::ClipEditor::Services services;
    services.preview = player;
    auto editor = K::ClipEditor::make(services);
    context->editor = editor;
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* preview = new ClipPreviewView(editor, player, column);
    auto* transport = new ClipTransport(editor, column);
    auto* timeline = new ClipTimeline(editor, column);
    timeline->setFixedHeight(118);
    stack->addWidget(preview, 1);
    stack->addWidget(transport);
    stack->addWidget(timeline);
    const QString name = context->current() ? QString::fromStdString(context->current()->filename().string()) : "";
    auto* scaffold = new ToolScaffold(0, {{new QLabel(name), nullptr}, column, {}, {}});
    std::weak_ptr<K::ClipEditor> weak = editor;
    context->keyHandler = [weak](const K::ToolKey& key) {
        const auto held = weak.lock();
        return held && held->handleKey(key);
    };
    auto last = std::make_shared<std::string>();
    const auto report = [preview = QPointer<ClipPreviewView>(preview), transport = QPointer<ClipTransport>(transport),
                         timeline = QPointer<ClipTimeline>(timeline), weak, last] {
        const auto held = weak.lock();
        if (!preview || !transport || !timeline || !held) return;
        // The window's heights: 118 with video, 150 for sound alone.
        timeline->setFixedHeight(held->hasVideo() || held->loading() ? 118 : 150);
        const QPoint corner = preview->mapTo(preview->window(), QPoint(0, 0));
        const K::ClipTransportState& t = transport->state();
        std::string line = "preview " + std::to_string(corner.x()) + " " + std::to_string(corner.y()) + " " +
                                 std::to_string(preview->width()) + " " + std::to_string(preview->height()) +
                                 "\nclip " + (held->loading() ? "loading" : "ready") + "|" +
                                 (held->hasVideo() ? "video" : "sound") + "|" + t.readout + "|" + t.pieces + "|" +
                                 t.magnetText + (t.magnet ? " on" : " off") + "|" + t.zoom + "|" + t.tooltip;
        const QPoint strip = timeline->mapTo(timeline->window(), QPoint(0, 0));
        line += "\ntimeline " + std::to_string(strip.x()) + " " + std::to_string(strip.y()) + " " +
                std::to_string(timeline->width()) + " " + std::to_string(timeline->height()) + "|" +
                std::to_string(timeline->canvas()->width()) + "|" +
                (timeline->horizontalScrollBar()->isVisible() ? "scroll" : "fixed") + "|" +
                K::Numbers::fixed(held->playhead(), 3) + "|" + (held->selection() ? "selected" : "none");
        if (line == *last) return;
        *last = line;
        say(line);
    };
    editor->subscribe(report);
    auto* timer = new QTimer(column);
    QObject::connect(timer, &QTimer::timeout, column, report);
    timer->start(100);
    report();
    if (context->current()) editor->load(*context->current(), false);
    return scaffold;
}

// "at <accessible name> <x> <y>" for every shown text field, window coordinates.
void addFieldPlaces(QWidget* window, std::vector<std::string>& lines) {
    for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
        if (!field->isVisibleTo(window)) continue;
        const QPoint centre = field->mapTo(window, field->rect().center());
        lines.push_back("at " + field->accessibleName().toStdString() + " " + std::to_string(centre.x()) + " " +
                        std::to_string(centre.y()));
    }
}

// Logs what the real crop window shows, each time it changes.
void watchCropWindow(ToolWindowController* window) {
    auto* timer = new QTimer(window);
    auto last = std::make_shared<std::string>();
    QObject::connect(timer, &QTimer::timeout, window, [window, last] {
        CropToolView* view = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<CropToolView*>(child)) view = found;
        if (!view) return;
        const auto& model = *view->model();
        std::vector<std::string> lines;
        std::string chosen, current, preview, primary, perspective = "-";
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(window)) continue;
            std::string name = button->text().toStdString();
            if (name.empty()) name = button->toolTip().toStdString();
            const QPoint centre = button->mapTo(window, button->rect().center());
            lines.push_back("at " + name + " " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
            if (button->isCheckable() && button->isChecked()) chosen += name + ",";
            if (name.rfind("원근 자르기", 0) == 0) perspective = button->isEnabled() ? "P on" : "P off";
        }
        const QPoint middle = view->stage()->mapTo(window, view->stage()->rect().center());
        lines.push_back("at stage " + std::to_string(middle.x()) + " " + std::to_string(middle.y()));
        addFieldPlaces(window, lines);
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(window)) continue;
            const std::string text = label->text().toStdString();
            if (text.rfind("현재 ", 0) == 0) current = text;
            if (text.rfind("미리보기 ", 0) == 0) preview = text;
        }
        if (auto* button = view->footer()->primaryButton())
            primary = button->text().toStdString() + (button->isEnabled() ? "" : " (off)");
        std::string file;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* label = dynamic_cast<ToolFileLabel*>(child))
                file = label->name().toStdString() + " " + label->counter().toStdString();
        const std::string state = "crop-window " + file + "|" + (model.display() ? model.readout() : "-") + "|" + chosen +
                                  "|" + current + "|" + preview + "|" + perspective + "|" + primary + "|" +
                                  model.error().value_or("") + "|" + std::to_string(int(model.customW())) + ":" +
                                  std::to_string(int(model.customH()));
        if (state == *last) return;
        *last = state;
        for (const auto& line : lines) say(line);
        say(state);
    });
    timer->start(100);
}

// "at <name> <x> <y>" for every shown button of the window: named by its text, else its tool tip,
// else its accessible name; window coordinates of its centre.
std::vector<std::string> buttonPlaces(QWidget* window) {
    std::vector<std::string> lines;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window)) continue;
        std::string name = button->text().toStdString();
        if (name.empty()) name = button->toolTip().toStdString();
        if (name.empty()) name = button->accessibleName().toStdString();
        const QPoint centre = button->mapTo(window, button->rect().center());
        lines.push_back("at " + name + " " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
    }
    return lines;
}

// Logs what the real image edit window shows, each time it changes.
void watchImageEditWindow(ToolWindowController* window) {
    auto* timer = new QTimer(window);
    auto last = std::make_shared<std::string>();
    QObject::connect(timer, &QTimer::timeout, window, [window, last] {
        ImageEditToolView* view = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<ImageEditToolView*>(child)) view = found;
        if (!view) return;
        const auto& editor = *view->editor();
        std::vector<std::string> lines = buttonPlaces(window);
        std::string fields;
        for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
            if (!field->isVisibleTo(window)) continue;
            const QPoint centre = field->mapTo(window, field->rect().center());
            const std::string name = field->accessibleName().toStdString();
            fields += name + ",";
            lines.push_back("at " + name + " " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
        }
        const QRect picture = view->canvas()->pictureRect().toAlignedRect();
        const QPoint corner = view->canvas()->mapTo(window, picture.topLeft());
        lines.push_back("at canvas " + std::to_string(corner.x()) + " " + std::to_string(corner.y()) + " " +
                        std::to_string(picture.width()) + " " + std::to_string(picture.height()));
        std::string file, detail;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* label = dynamic_cast<ToolFileLabel*>(child)) {
                file = label->name().toStdString() + " " + label->counter().toStdString();
                detail = label->detail().toStdString();
            }
        std::string error = editor.error().value_or("");
        for (std::size_t at = error.find('\n'); at != std::string::npos; at = error.find('\n', at))
            error.replace(at, 1, "\\n");
        const auto* apply = view->applyRestButton();
        const auto& s = editor.settings();
        const std::string state =
            "image-edit " + file + "|" + detail + "|" + editor.progress().value_or("") + "|" + error + "|" +
            (apply->isVisibleTo(window) ? apply->text().toStdString() : "-") + "|" +
            (view->footer()->primaryButton()->isEnabled() ? "on" : "off") + "|" + (s.flipH ? "H" : "-") + "|" +
            (s.grayscale ? "G" : "-") + "|" + std::to_string(s.rotate) + "|" + fields +
            (editor.preview() ? "|preview" : "|-");
        if (state == *last) return;
        *last = state;
        for (const auto& line : lines) say(line);
        say(state);
    });
    timer->start(100);
    // Every progress line as it is set: a save run may pass several between two looks.
    ImageEditToolView* view = nullptr;
    for (QWidget* child : window->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<ImageEditToolView*>(child)) view = found;
    if (view) {
        auto editor = view->editor();
        auto shown = std::make_shared<std::optional<std::string>>();
        editor->subscribe([weak = std::weak_ptr(editor), shown] {
            const auto held = weak.lock();
            if (!held || held->progress() == *shown) return;
            *shown = held->progress();
            if (*shown) say("progress " + **shown);
        });
    }
}

// Logs what the real background window shows, each time it changes; the first
// look is taken at once, before the first file can have loaded.
void watchBackgroundWindow(ToolWindowController* window) {
    auto last = std::make_shared<std::string>();
    auto chooser = std::make_shared<QPointer<QWidget>>();
    const auto look = [window, last, chooser] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            dialog && dialog != *chooser && dialog->isVisible()) {
            *chooser = dialog;
            say("chooser " + std::to_string(dialog->winId()));
        }
        BackgroundToolView* view = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<BackgroundToolView*>(child)) view = found;
        if (!view) return;
        const auto& editor = *view->editor();
        std::vector<std::string> lines = buttonPlaces(window);
        const QPoint primary =
            view->footer()->primaryButton()->mapTo(window, view->footer()->primaryButton()->rect().center());
        lines.push_back("at primary " + std::to_string(primary.x()) + " " + std::to_string(primary.y()));
        for (ToolSlider* slider : view->sliders()) {
            // Four fifths along the groove.
            const QRect groove = slider->slider()->rect();
            const QPoint at = slider->slider()->mapTo(window, QPoint(groove.width() * 4 / 5, groove.center().y()));
            lines.push_back("at slider " + slider->slider()->accessibleName().toStdString() + " " +
                            std::to_string(at.x()) + " " + std::to_string(at.y()));
            // The handle's centre, where a drag starts.
            QSlider* s = slider->slider();
            const int length = s->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, s);
            const int x = QStyle::sliderPositionFromValue(s->minimum(), s->maximum(), s->value(), s->width() - length) +
                          length / 2;
            const QPoint handle = s->mapTo(window, QPoint(x, groove.center().y()));
            lines.push_back("at handle " + s->accessibleName().toStdString() + " " + std::to_string(handle.x()) + " " +
                            std::to_string(handle.y()));
        }
        const QRect picture = view->stage()->pictureRect().toAlignedRect();
        const QPoint corner = view->stage()->mapTo(window, picture.topLeft());
        lines.push_back("at preview " + std::to_string(corner.x()) + " " + std::to_string(corner.y()) + " " +
                        std::to_string(picture.width()) + " " + std::to_string(picture.height()));
        const KestCore::BackgroundStyle style = editor.style();
        std::string fill;
        if (const auto* g = style.fill.asGradient()) fill = "gradient " + std::to_string(g->index);
        else if (style.fill.asSolid()) fill = "solid";
        else fill = "picture " + style.fill.asPicture()->file.filename().string();
        std::string shown = editor.preview() ? "preview" : "-";
        if (!editor.preview())
            for (QLabel* label : view->stage()->findChildren<QLabel*>())
                if (!label->text().isEmpty()) shown = label->text().toStdString();
        const bool held = std::any_of(view->sliders().begin(), view->sliders().end(),
                                      [](ToolSlider* slider) { return slider->slider()->isSliderDown(); });
        const std::string state =
            "background-window " + view->fileLabel()->name().toStdString() + " " +
            view->fileLabel()->counter().toStdString() + "|" + view->fileLabel()->detail().toStdString() + "|" + fill +
            "|" + (editor.sameForAll() ? "same" : "each") + "|" + view->sliders()[0]->shownValue().toStdString() + "|" +
            editor.backdropError().value_or("") + "|" + editor.error().value_or("") + "|" +
            (view->footer()->primaryButton()->isEnabled() ? "on" : "off") + "|" + shown + "|" +
            (editor.rendering() ? "rendering" : "idle") + "|" + (held ? "held" : "free");
        if (state == *last) return;
        *last = state;
        for (const auto& line : lines) say(line);
        say(state);
    };
    look();
    auto* timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, look);
    timer->start(100);
}

// Logs what the real sheet print window shows, each time it changes.
void watchSheetPrintWindow(ToolWindowController* window) {
    auto last = std::make_shared<std::string>();
    auto* timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, [window, last] {
        SheetPrintToolView* view = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<SheetPrintToolView*>(child)) view = found;
        if (!view) return;
        const auto& editor = *view->editor();
        std::vector<std::string> lines = buttonPlaces(window);
        QListWidget* list = view->sheetList();
        for (int i = 0; i < list->count(); ++i) {
            const QPoint centre = list->viewport()->mapTo(window, list->visualItemRect(list->item(i)).center());
            lines.push_back("at row " + list->item(i)->data(Qt::UserRole).toString().toStdString() + " " +
                            std::to_string(centre.x()) + " " + std::to_string(centre.y()));
        }
        std::string landscape;
        for (const auto& sheet : editor.settings().sheets) landscape += std::string(sheet.landscape ? "1" : "0") + ",";
        const std::string shown = view->placeholderTitle().isEmpty() ? "preview" : view->placeholderTitle().toStdString();
        const std::string state =
            "sheet-print " + view->fileLabel()->name().toStdString() + "|" + view->fileLabel()->detail().toStdString() +
            "|" + editor.selected().value_or("-") + "|" + shown + "|" + (editor.rendering() ? "rendering" : "idle") +
            "|" + (view->footer()->primaryButton()->isEnabled() ? "on" : "off") + "|" +
            (editor.settings().onePDFPerSheet ? "1" : "0") + "|" + landscape + "|" + editor.error().value_or("");
        const std::string all = [&] {
            std::string joined;
            for (const auto& line : lines) joined += line + "\n";
            return joined + state;
        }();
        if (all == *last) return;
        *last = all;
        for (const auto& line : lines) say(line);
        say(state);
    });
    timer->start(100);
}

// Logs what the real upscale window shows, each time it changes.
void watchUpscaleWindow(ToolWindowController* window) {
    auto* timer = new QTimer(window);
    auto last = std::make_shared<std::string>();
    QObject::connect(timer, &QTimer::timeout, window, [window, last] {
        UpscaleToolView* view = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<UpscaleToolView*>(child)) view = found;
        if (!view) return;
        const auto place = [window](QWidget* widget) {
            const QPoint centre = widget->mapTo(window, widget->rect().center());
            return " " + std::to_string(centre.x()) + " " + std::to_string(centre.y());
        };
        std::vector<std::string> lines;
        for (QPushButton* row : view->modelRows())
            lines.push_back("at " + row->accessibleName().toStdString() + place(row) + (row->isEnabled() ? "" : " off"));
        for (QPushButton* button : {view->startButton(), view->cancelButton(), view->closeButton()})
            if (button->isVisibleTo(window)) lines.push_back("at " + button->text().toStdString() + place(button));
        std::string statuses;
        std::string header;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* label = dynamic_cast<ToolFileLabel*>(child)) header = label->name().toStdString();
        for (std::size_t i = 0;; ++i) {
            QPushButton* done = view->rowDoneButton(i);
            if (!done) break;
            if (done->isVisibleTo(window)) lines.push_back("at 완료 " + std::to_string(i) + place(done));
            statuses += (i ? "," : "") + view->rowStatus(i).toStdString();
        }
        std::string lit = "-";
        if (auto* segments = view->scaleSegments())
            for (int i = 0; i < segments->count(); ++i)
                if (segments->segment(i)->isChecked()) lit = segments->segment(i)->text().toStdString();
        const std::string shown = view->overallBar()->isVisibleTo(window)
                                      ? std::to_string(view->overallBar()->value() / 10) + "%"
                                      : "-";
        const std::string state = "upscale-window " + header + "|" + view->startButton()->text().toStdString() + "|" +
                                  (view->startButton()->isEnabled() ? "on" : "off") + "|" + lit + "|" + statuses +
                                  "|" + shown + "|" + view->runner()->model();
        if (state == *last) return;
        *last = state;
        for (const auto& line : lines) say(line);
        say(state);
    });
    timer->start(50);
}

// Logs what the real PDF page editor shows, each time it changes: "at card<N> x y" for each
// card (window coordinates) and "pdfpages-window <file>|<detail>|<status>|<primary>|<selected>".
void watchPdfPagesWindow(ToolWindowController* window) {
    auto* timer = new QTimer(window);
    auto last = std::make_shared<std::string>();
    QObject::connect(timer, &QTimer::timeout, window, [window, last] {
        PDFPagesToolView* view = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<PDFPagesToolView*>(child)) view = found;
        if (!view) return;
        const auto& editor = *view->editor();
        std::vector<std::string> lines = buttonPlaces(window);
        for (int i = 0; i < int(editor.model().pages.size()); ++i) {
            const QPoint centre =
                view->grid()->viewport()->mapTo(window, view->grid()->cardRect(i).center().toPoint());
            lines.push_back("at card" + std::to_string(i + 1) + " " + std::to_string(centre.x()) + " " +
                            std::to_string(centre.y()));
        }
        std::string file, detail, primary;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* label = dynamic_cast<ToolFileLabel*>(child)) {
                file = label->name().toStdString() + " " + label->counter().toStdString();
                detail = label->detail().toStdString();
            }
        if (auto* button = view->footer()->primaryButton())
            primary = button->text().toStdString() + (button->isEnabled() ? "" : " (off)");
        std::string selected;
        for (const int at : editor.model().indices(editor.selection())) selected += std::to_string(at + 1) + " ";
        const std::string state = "pdfpages-window " + file + "|" + detail + "|" + view->status()->text().toStdString() +
                                  "|" + primary + "|" + selected;
        if (state == *last) return;
        *last = state;
        for (const auto& line : lines) say(line);
        say(state);
    });
    timer->start(100);
}

// Logs what the real redaction window shows, each time it changes.
void watchHideWindow(ToolWindowController* window) {
    auto* timer = new QTimer(window);
    auto last = std::make_shared<std::string>();
    QObject::connect(timer, &QTimer::timeout, window, [window, last] {
        HideToolView* view = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<HideToolView*>(child)) view = found;
        if (!view) return;
        const auto& editor = *view->editor();
        std::vector<std::string> lines = buttonPlaces(window);
        const QPoint middle = view->stage()->mapTo(window, view->stage()->rect().center());
        lines.push_back("at stage " + std::to_string(middle.x()) + " " + std::to_string(middle.y()));
        const QRect f = view->stage()->fitted().toRect();
        const QPoint corner = view->stage()->mapTo(window, f.topLeft());
        lines.push_back("frame " + std::to_string(corner.x()) + " " + std::to_string(corner.y()) + " " +
                        std::to_string(f.width()) + " " + std::to_string(f.height()));
        if (!editor.regions().empty()) {
            const KestCore::Rect r = editor.viewRect(editor.regions().front());
            const QPoint probe = view->stage()->mapToGlobal(QPointF(r.midX(), r.midY()).toPoint());
            lines.push_back("probe " + std::to_string(probe.x()) + " " + std::to_string(probe.y()));
        }
        std::string file, detail, section, primary, placeholder;
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (auto* label = dynamic_cast<ToolFileLabel*>(child)) {
                file = label->name().toStdString() + " " + label->counter().toStdString();
                detail = label->detail().toStdString();
            }
            if (auto* shown = dynamic_cast<ToolPlaceholder*>(child); shown && shown->isVisibleTo(window))
                for (QLabel* text : shown->findChildren<QLabel*>())
                    if (!text->text().isEmpty()) placeholder = text->text().toStdString();
        }
        section = view->styleSection()->title().toStdString();
        if (auto* button = view->footer()->primaryButton())
            primary = button->text().toStdString() + (button->isEnabled() ? "" : " (off)");
        const std::string state =
            "hide-window " + file + "|" + detail + "|" + section + "|" +
            (view->strengthSlider()->isVisibleTo(window) ? "slider" : "-") + "|" + primary + "|" +
            editor.error().value_or("") + "|" + placeholder + "|" + std::to_string(editor.regions().size()) + "|" +
            (editor.selected() ? "selected" : "-") + "|" + std::string(KestCore::hideStyleRaw(editor.style()));
        if (state == *last) return;
        *last = state;
        for (const auto& line : lines) say(line);
        say(state);
    });
    timer->start(100);
}

// Logs what the real annotate window shows, each time it changes.
void watchAnnotateWindow(ToolWindowController* window) {
    auto* timer = new QTimer(window);
    auto last = std::make_shared<std::string>();
    QObject::connect(timer, &QTimer::timeout, window, [window, last] {
        AnnotateToolView* view = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<AnnotateToolView*>(child)) view = found;
        if (!view) return;
        namespace K = KestCore;
        const K::AnnotateEditor& editor = *view->editor();
        std::vector<std::string> lines;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(window)) continue;
            std::string name = button->text().toStdString();
            if (name.empty()) name = button->accessibleName().toStdString();
            if (name.empty()) name = button->toolTip().toStdString();
            const QPoint centre = button->mapTo(window, button->rect().center());
            lines.push_back("at " + name + " " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
        }
        const QRect f = view->stage()->fitted().toRect();
        const QPoint corner = view->stage()->mapTo(window, f.topLeft());
        lines.push_back("frame " + std::to_string(corner.x()) + " " + std::to_string(corner.y()) + " " +
                        std::to_string(f.width()) + " " + std::to_string(f.height()));
        std::string shapes, texts, styles;
        for (const auto& item : editor.doc().items) {
            shapes += (shapes.empty() ? "" : ",") + std::string(K::annotateShapeName(item->shape));
            if (item->shape == K::AnnotateShape::text) texts += (texts.empty() ? "" : ",") + item->text;
            styles += (styles.empty() ? "" : ",") + std::to_string(item->color) + ":" + std::to_string(item->width);
        }
        if (!editor.doc().items.empty() && editor.doc().items.front()->points.size() >= 2) {
            const auto& points = editor.doc().items.front()->points;
            const K::Point middle{(points[0].x + points[1].x) / 2, (points[0].y + points[1].y) / 2};
            const double s = editor.scale();
            const QPoint probe = view->stage()->mapToGlobal(
                QPointF(editor.frame.minX() + s * middle.x, editor.frame.minY() + s * middle.y).toPoint());
            lines.push_back("probe " + std::to_string(probe.x()) + " " + std::to_string(probe.y()));
            lines.push_back("pixel " + std::to_string(int(middle.x)) + " " + std::to_string(int(middle.y)));
        }
        std::string file, placeholder, primary;
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (auto* label = dynamic_cast<ToolFileLabel*>(child))
                file = label->name().toStdString() + " " + label->counter().toStdString();
            if (auto* shown = dynamic_cast<ToolPlaceholder*>(child); shown && shown->isVisibleTo(window))
                for (QLabel* text : shown->findChildren<QLabel*>())
                    if (!text->text().isEmpty()) placeholder = text->text().toStdString();
        }
        if (auto* button = view->footer()->primaryButton())
            primary = button->text().toStdString() + (button->isEnabled() ? "" : " (off)");
        const K::AnnotateItem* selected = editor.selected();
        const std::string state =
            "annotate-window " + file + "|" + view->leadingText()->text().toStdString() + "|" +
            view->colourSection()->title().toStdString() + "|" + primary + "|" + editor.error().value_or("") + "|" +
            placeholder + "|" + shapes + "|" +
            (selected ? std::to_string(K::Annotate::colourIndex(selected->color)) : "-") + "|" +
            (selected ? std::to_string(K::Annotate::widthIndex(selected->width)) : "-") + "|" +
            std::string(K::annotateModeRaw(editor.mode())) + "|" + (editor.editing() ? editor.editText() : "-") + "|" +
            texts + "|" + styles;
        if (state == *last) return;
        *last = state;
        for (const auto& line : lines) say(line);
        say(state);
    });
    timer->start(100);
}

// Logs what the real clip window shows, each time it changes.
void watchClipWindow(ToolWindowController* window) {
    auto* timer = new QTimer(window);
    auto last = std::make_shared<std::string>();
    QObject::connect(timer, &QTimer::timeout, window, [window, last] {
        ClipToolView* view = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<ClipToolView*>(child)) view = found;
        if (!view) return;
        namespace K = KestCore;
        const K::ClipEditor& e = *view->editor();
        std::vector<std::string> lines = buttonPlaces(window);
        const auto place = [&](const std::string& name, QWidget* on, QPoint at) {
            const QPoint p = on->mapTo(window, at);
            lines.push_back("at " + name + " " + std::to_string(p.x()) + " " + std::to_string(p.y()));
        };
        for (QWidget* child : window->findChildren<QWidget*>()) {
            auto* slider = dynamic_cast<ToolSlider*>(child);
            if (!slider || !slider->isVisibleTo(window)) continue;
            QSlider* s = slider->slider();
            const int length = s->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, s);
            const int x = QStyle::sliderPositionFromValue(s->minimum(), s->maximum(), s->value(), s->width() - length) +
                          length / 2;
            place("handle " + s->accessibleName().toStdString(), s, QPoint(x, s->rect().center().y()));
        }
        ClipTimeline* timeline = view->timeline();
        const QPoint strip = timeline->mapTo(window, QPoint(0, 0));
        lines.push_back("at timeline " + std::to_string(strip.x()) + " " + std::to_string(strip.y()) + " " +
                        std::to_string(timeline->width()) + " " + std::to_string(timeline->height()));
        const K::TimelineGeometry g = timeline->geometry();
        if (e.ringtone())
            if (const auto ring = K::timelineRingRect(g, e.ringStart(), e.ringLength()))
                place("ring", timeline->canvas(), QPoint(int(ring->midX()), int(ring->minY() + 6)));
        for (const K::ClipSegment& segment : e.edit().segments())
            if (const auto gap = K::timelineGapBefore(g, segment)) {
                place("gap", timeline->canvas(), QPoint(int(gap->midX()), int(gap->midY())));
                break;
            }
        std::string primary;
        if (auto* button = view->footer()->primaryButton())
            primary = button->text().toStdString() + (button->isEnabled() ? "" : " (off)");
        const K::ClipPiece* selected = e.selected();
        std::string ring = "-";
        if (e.ringtone() && view->ringLengthSlider()) {
            ring = "5-" + K::Numbers::fixed(view->ringLengthUpper(), 2) + " " + K::Numbers::fixed(e.ringLength(), 2) +
                   " " + K::Numbers::fixed(e.ringStart(), 2);
        }
        const std::string state =
            "clip-window " + view->fileLabel()->name().toStdString() + " " + view->fileLabel()->counter().toStdString() +
            "|" + view->fileLabel()->detail().toStdString() + "|" + view->transport()->state().pieces + "|" + primary +
            "|" + (view->handOffButton()->isEnabled() ? "on" : "off") + "|" +
            (view->frameButton()->isEnabled() ? "on" : "off") + "|" + std::to_string(timeline->height()) + "|" +
            std::to_string(e.history().past.size()) + "|" + (selected ? K::Numbers::fixed(selected->speed, 2) : "-") +
            "|" + (view->progressBar()->isVisibleTo(window) && view->cancelButton()->isVisibleTo(window) ? "bar" : "-") +
            "|" + e.error().value_or("") + "|" + e.message().value_or("") + "|" + ring + "|" +
            (e.edit().music ? K::fs::path(*e.edit().music).filename().string() : "-") + "|" +
            (e.loading() ? "loading" : "ready") + "|" + K::Numbers::fixed(e.zoom(), 3) + "|" +
            K::Numbers::fixed(e.playhead(), 2);
        if (state == *last) return;
        *last = state;
        for (const auto& line : lines) say(line);
        say(state);
    });
    timer->start(100);
}

// Logs what the placeholder window shows, each time it changes.
// Logs what the real rename window shows, each time it changes.
void watchRenameWindow(ToolWindowController* window) {
    auto* timer = new QTimer(window);
    auto last = std::make_shared<std::string>();
    QObject::connect(timer, &QTimer::timeout, window, [window, last] {
        RenameToolView* view = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<RenameToolView*>(child)) view = found;
        if (!view) return;
        std::vector<std::string> lines = buttonPlaces(window);
        addFieldPlaces(window, lines);
        auto* button = view->renameButton();
        const std::string state =
            "rename-window " + view->fileLabel()->name().toStdString() + "|" + view->patternField()->text().toStdString() +
            "|" + (button ? button->text().toStdString() : "-") + "|" + (button && button->isEnabled() ? "on" : "off") +
            "|" + view->changedLabel()->text().toStdString() + "|" + view->messageLabel()->text().toStdString() + "|" +
            (view->undoButton()->isVisible() ? "undo" : "-");
        if (state == *last) return;
        *last = state;
        for (const auto& line : lines) say(line);
        say(state);
    });
    timer->start(100);
}

// Logs what the real metadata window shows, each time it changes.
void watchMetadataWindow(ToolWindowController* window) {
    auto* timer = new QTimer(window);
    auto last = std::make_shared<std::string>();
    QObject::connect(timer, &QTimer::timeout, window, [window, last] {
        MetadataToolView* view = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<MetadataToolView*>(child)) view = found;
        if (!view) return;
        const auto& editor = *view->editor();
        std::vector<std::string> lines = buttonPlaces(window);
        addFieldPlaces(window, lines);
        QWidget* list = view->fieldList()->viewport();
        const QPoint stage = list->mapTo(window, QPoint(list->width() - 8, list->height() / 2));
        lines.push_back("at stage " + std::to_string(stage.x()) + " " + std::to_string(stage.y()));
        std::string artist = "-";
        for (const auto& field : editor.doc().fields)
            if (field.id() == "TIFF.Artist") artist = field.value;
        auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        auto* primary = view->footer()->primaryButton();
        const std::string panel = view->fallbackTitle().isEmpty() ? "list" : view->fallbackTitle().toStdString();
        const std::string state =
            "metadata-window " + view->fileLabel()->name().toStdString() + " " + view->fileLabel()->counter().toStdString() +
            "|" + view->fileLabel()->detail().toStdString() + "|" +
            (view->changedLabel()->isVisibleTo(view) ? view->changedLabel()->text().toStdString() : "-") + "|" +
            primary->text().toStdString() + "|" + (primary->isEnabled() ? "on" : "off") + "|" + panel + "|" + artist +
            "|" + std::to_string(editor.doc().history.past.size()) + "|" +
            (focused && focused->window() == window ? focused->accessibleName().toStdString() : "-");
        const std::string all = [&] {
            std::string joined;
            for (const auto& line : lines) joined += line + "\n";
            return joined + state;
        }();
        if (all == *last) return;
        *last = all;
        for (const auto& line : lines) say(line);
        say(state);
    });
    timer->start(100);
}

void watchPlaceholder(ToolWindowController* window) {
    auto* timer = new QTimer(window);
    auto last = std::make_shared<std::string>();
    QObject::connect(timer, &QTimer::timeout, window, [window, last] {
        std::string state;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* label = dynamic_cast<ToolFileLabel*>(child))
                state = label->name().toStdString() + "|" + label->counter().toStdString();
        std::vector<std::string> lines;
        std::string primary, skip = "no";
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->isHidden()) continue;
            const std::string text = button->text().toStdString();
            const QPoint centre = button->mapTo(window, button->rect().center());
            lines.push_back("footer " + text + " " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
            lines.push_back("tip " + text + " " + button->toolTip().toStdString());
            if (button->isDefault()) primary = text;
            else if (text == "건너뛰기") skip = "yes";
        }
        state = "state " + state + "|" + primary + "|" + skip;
        if (state == *last) return;
        *last = state;
        for (const auto& line : lines) say(line);
        say(state);
    });
    timer->start(100);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::vector<std::string> words(argv + 1, argv + argc);
    bool twice = false, placeholder = false, real = false, sink = false;
    std::string stage;
    for (auto at = std::find(words.begin(), words.end(), "--stage"); at != words.end() && at + 1 != words.end();
         at = std::find(words.begin(), words.end(), "--stage")) {
        stage = at[1];
        words.erase(at, at + 2);
    }
    std::erase_if(words, [&](const std::string& w) {
        return (w == "--twice" && (twice = true)) || (w == "--unsaved" && (unsaved = true)) ||
               (w == "--placeholder" && (placeholder = true)) || (w == "--real" && (real = true)) ||
               (w == "--sink" && (sink = true));
    });
    KestCore::MainQueue::install(std::make_shared<QtMainQueue>(&application));
    if (words.size() < 2) {
        std::fputs("usage: tool-window-demo LOG KIND [FILE...] [--twice] [--unsaved] [--placeholder]\n", stderr);
        return 2;
    }
    logFile = words[0];
    const auto kind = KestCore::toolWindowKind(words[1]);
    if (!kind) {
        std::fputs("unknown kind\n", stderr);
        return 2;
    }
    const std::vector<KestCore::fs::path> files(words.begin() + 2, words.end());
    if (real && *kind == KestCore::ToolWindowKind::upscale) {
        // The kernel's list on a machine without Real-ESRGAN.
        ToolBridge::Services services;
        services.upscalerStatus = [] { return KestCore::EngineStatus{}; };
        ToolLauncher::environment() = ToolBridge::environment(services);
    }
    if (real && *kind == KestCore::ToolWindowKind::sheetPrint) {
        // The office suite's sheet printing, as the application's kernel installs it.
        const ToolBridge::Services services = ToolBridge::sheetPrinting(KestCore::Paths::cacheFolder());
        ToolLauncher::environment() = ToolBridge::environment(services);
    }
    // mpv starts only under the C numeric locale, as the application sets it.
    if (real && *kind == KestCore::ToolWindowKind::clip) std::setlocale(LC_NUMERIC, "C");
    if (real) registerToolViews();
    else if (stage == "crop") ToolLauncher::registerView(*kind, cropStageTool);
    else if (stage == "annotate") ToolLauncher::registerView(*kind, annotateStageTool);
    else if (stage == "clip") {
        // mpv starts only under the C numeric locale.
        std::setlocale(LC_NUMERIC, "C");
        ToolLauncher::registerView(*kind, clipStageTool);
    }
    else if (!placeholder) ToolLauncher::registerView(*kind, standInTool);
    const auto completion = [](const KestCore::ToolResult& result) {
        if (std::holds_alternative<KestCore::ToolResults::Cancelled>(result)) say("result cancelled");
        else if (const auto* saved = std::get_if<KestCore::ToolResults::Saved>(&result)) {
            for (const auto& file : saved->files) say("saved " + file.filename().string());
            say("result saved " + std::to_string(saved->files.size()));
        }
        else if (const auto* chosen = std::get_if<KestCore::ToolResults::Options>(&result)) {
            std::string parts;
            if (chosen->options.media && chosen->options.media->parts)
                for (const auto& part : *chosen->options.media->parts)
                    parts += KestCore::Numbers::fixed(part.start, 2) + "-" + KestCore::Numbers::fixed(part.end, 2) + ",";
            std::string files = "all";
            if (chosen->files) {
                files.clear();
                for (const auto& file : *chosen->files) files += (files.empty() ? "" : ",") + file.filename().string();
            }
            say("options " + files + " " + parts);
            say("result other");
        }
        else say("result other");
    };
    bool opened = false;
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
        const auto prepare = [sink](KestCore::ToolContext& context) {
            if (!sink) return;
            context.cropSink = [](const KestCore::fs::path& file, const KestCore::Rect& r) {
                char shown[160];
                std::snprintf(shown, sizeof shown, " %.4f %.4f %.4f %.4f", r.minX(), r.minY(), r.width(), r.height());
                say("sink " + file.filename().string() + shown);
            };
        };
        ToolWindowController* window =
            ToolLauncher::open(*kind, files, std::nullopt, std::nullopt, completion, prepare);
        if (!window) continue;
        opened = true;
        if (placeholder) watchPlaceholder(window);
        if (real && *kind == KestCore::ToolWindowKind::crop) watchCropWindow(window);
        if (real && *kind == KestCore::ToolWindowKind::upscale) watchUpscaleWindow(window);
        if (real && *kind == KestCore::ToolWindowKind::hide) watchHideWindow(window);
        if (real && *kind == KestCore::ToolWindowKind::pdfPages) watchPdfPagesWindow(window);
        if (real && *kind == KestCore::ToolWindowKind::annotate) watchAnnotateWindow(window);
        if (real && *kind == KestCore::ToolWindowKind::imageEdit) watchImageEditWindow(window);
        if (real && *kind == KestCore::ToolWindowKind::background) watchBackgroundWindow(window);
        if (real && *kind == KestCore::ToolWindowKind::rename) watchRenameWindow(window);
        if (real && *kind == KestCore::ToolWindowKind::sheetPrint) watchSheetPrintWindow(window);
        if (real && *kind == KestCore::ToolWindowKind::metadata) watchMetadataWindow(window);
        if (real && *kind == KestCore::ToolWindowKind::clip) watchClipWindow(window);
        // The field's place is known once the window is laid out.
        QTimer::singleShot(200, window, [window] {
            if (auto* field = window->findChild<QLineEdit*>(QStringLiteral("field"))) {
                const QPoint centre = field->mapTo(window, field->rect().center());
                say("field " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
            }
            say("window " + std::to_string(window->winId()));
        });
    }
    if (!opened) {
        say("none");
        return 0;
    }
    QTimer watch;
    QPointer<QWidget> asked;
    // A question is told only once it is on screen and the window manager has stopped moving it: a
    // position read before it is placed sends the test's click beside the button.
    QPointer<QWidget> placing;
    QPoint placedAt;
    int stillTicks = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        const bool shown = box && box != asked && box->isVisible() && box->windowHandle() &&
                           box->windowHandle()->isExposed();
        if (shown) {
            const QPoint at = box->mapToGlobal(QPoint(0, 0));
            if (box != placing || at != placedAt) {
                placing = box;
                placedAt = at;
                stillTicks = 0;
            } else {
                ++stillTicks;
            }
        }
        if (shown && stillTicks >= 2) {
            asked = box;
            say("ask " + box->text().toStdString());
            for (QAbstractButton* button : box->buttons()) {
                const QPoint centre = button->mapToGlobal(button->rect().center());
                say("button " + button->text().toStdString() + " " + std::to_string(centre.x()) + " " +
                    std::to_string(centre.y()));
            }
        }
        if (!ToolLauncher::live().empty()) return;
        say("live 0");
        QApplication::quit();
    });
    watch.start(100);
    return QApplication::exec();
}
