#pragma once
// The row above the studio's section: the section's title and the glass buttons
// of the drag mode, of adding files and of the queue drawer. It owns no state.
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "KestCore/Desk/StudioModel.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace Kestrand {

// A capsule of glass holding a symbol, a text and, for the queue, a count.
class StudioHeaderButton : public PressableButton {
public:
    struct Face {
        std::string symbol;
        QColor symbolInk;
        QString text;
        QFont::Weight weight = QFont::Medium;
        QColor textInk;
        std::optional<int> badge;
        QColor badgeFill;
    };
    explicit StudioHeaderButton(QWidget* parent = nullptr);
    void setFace(Face face);
    const Face& face() const { return face_; }

private:
    void paint(QPainter& painter, const QRectF& frame);
    Face face_;
};

class StudioHeader : public QWidget {
public:
    static constexpr int barHeight = 34;

    struct State {
        std::string section;
        int pending = 0;
        std::size_t jobs = 0;
        bool showQueue = false;
        std::string dragModeLabel;
        QColor accent;
        bool operator==(const State&) const = default;
    };
    struct Actions {
        std::function<void()> dragMode;
        std::function<void()> addFiles;
        std::function<void()> toggleQueue;
    };
    StudioHeader(Actions actions, QWidget* parent = nullptr);

    void setState(const State& state);
    QString title() const;
    StudioHeaderButton* dragModeButton() const { return dragMode_; }
    StudioHeaderButton* addFilesButton() const { return addFiles_; }
    StudioHeaderButton* queueButton() const { return queue_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* title_;
    StudioHeaderButton* dragMode_;
    StudioHeaderButton* addFiles_;
    StudioHeaderButton* queue_;
    QWidget* buttons_ = nullptr;
    QWidget* glass_ = nullptr;
    void apply(const State& state);

    State state_;
    bool applied_ = false;
};

} // namespace Kestrand
