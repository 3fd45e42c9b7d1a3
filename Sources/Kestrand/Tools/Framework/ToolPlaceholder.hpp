#pragma once
// What a working area shows while it has nothing to show: a symbol (or a
// spinner while loading), a title and an optional message, centred in all the
// room it is given.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLabel;

namespace KestCore {
class ToolContext;
}

namespace Kestrand {

class ToolPlaceholder : public QWidget {
public:
    static constexpr int messageWidth = 360;
    ToolPlaceholder(std::string symbol, std::string title, std::string message = {}, bool loading = false,
                    QWidget* parent = nullptr);
    bool loading() const { return loading_; }
    // A new title for the same placeholder (a language switch).
    void setTitle(const std::string& title);

private:
    bool loading_;
    QLabel* heading_ = nullptr;
};

// What a picture's working area (a widget with a layout) shows while it has no picture: the
// opening look while loading, else the error or "can't open"; made again only when that
// changes, and passing the pointer through.
class StagePlaceholder {
public:
    void show(QWidget& stage, bool picture, bool loading, const std::optional<std::string>& error);

private:
    QPointer<ToolPlaceholder> placeholder_;
    int state_ = -1;
    std::optional<std::string> title_;
};

// The whole window of a kind whose tool is not there yet: the file label, the
// placeholder and the batch footer, so the window can still be worked through.
QWidget* placeholderTool(const std::shared_ptr<KestCore::ToolContext>& context);

} // namespace Kestrand
