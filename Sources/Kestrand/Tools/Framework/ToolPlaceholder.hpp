#pragma once
// What a working area shows while it has nothing to show: a symbol, a title
// and an optional message, centred in all the room it is given.
#include <QWidget>

#include <string>

namespace Kestrand {

class ToolPlaceholder : public QWidget {
public:
    ToolPlaceholder(std::string symbol, std::string title, std::string message = {}, QWidget* parent = nullptr);
};

} // namespace Kestrand
