#pragma once
// One line of information, warning or error beside the controls it is about.
// The text wraps to the width it is given and is never cut.
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

class QLabel;

namespace Kestrand {

class ToolNotice : public QWidget {
public:
    enum class Kind { info, warning, error };
    struct Look {
        std::string_view symbol;
        QColor symbolColour, textColour; // invalid: the secondary colour
    };
    static Look look(Kind kind);

    ToolNotice(Kind kind, std::string text, QWidget* parent = nullptr);
    // Keeps `box` (a widget with a layout) showing one notice of `text`, or hidden without one;
    // `shown` remembers the text, so an unchanged one is not built again.
    static void showIn(QWidget& box, Kind kind, const std::optional<std::string>& text,
                       std::optional<std::string>& shown);
    Kind kind() const { return kind_; }
    QLabel* textLabel() const { return text_; }

private:
    Kind kind_;
    QLabel* symbol_;
    QLabel* text_;
};

// A place in the inspector for one notice of a kind: hidden without a text, and made again
// only when the text changes.
class ToolNoticeLine : public QWidget {
public:
    ToolNoticeLine(ToolNotice::Kind kind, QWidget* parent = nullptr);
    void setText(const std::optional<std::string>& text);

private:
    ToolNotice::Kind kind_;
    std::optional<std::string> shown_;
};

} // namespace Kestrand
