#pragma once
// A window's frame kept between runs in the user defaults, under a name of its
// own, as the base64 text of QWidget::saveGeometry().
#include <string>

class QWidget;

namespace Kestrand::WindowFrames {

// Puts the window where it was last saved; false (window untouched) when
// nothing usable is stored or the defaults cannot be read.
bool restore(QWidget& window, const std::string& name);
// A defaults file that cannot be written keeps its old frame: a frame is not worth an error.
void save(const QWidget& window, const std::string& name);

} // namespace Kestrand::WindowFrames
