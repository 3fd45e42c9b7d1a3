#pragma once
// What a working area shows while it has nothing to show: a symbol (or a
// spinner while loading), a title and an optional message, centred in all the
// room it is given.
#include <QWidget>

#include <memory>
#include <string>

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

private:
    bool loading_;
};

// The whole window of a kind whose tool is not there yet: the file label, the
// placeholder and the batch footer, so the window can still be worked through.
QWidget* placeholderTool(const std::shared_ptr<KestCore::ToolContext>& context);

} // namespace Kestrand
