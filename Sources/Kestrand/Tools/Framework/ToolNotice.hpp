#pragma once
// One line of information, warning or error beside the controls it is about.
// The text wraps to the width it is given and is never cut.
#include <QWidget>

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
    Kind kind() const { return kind_; }
    QLabel* textLabel() const { return text_; }

private:
    Kind kind_;
    QLabel* symbol_;
    QLabel* text_;
};

} // namespace Kestrand
