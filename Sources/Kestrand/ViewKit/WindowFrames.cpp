/*
 * Carries a window's geometry to and from the user defaults, catching standard exceptions both
 * ways, so a caller sees at most a false from restore().
 */
#include "Kestrand/ViewKit/WindowFrames.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"

#include <QByteArray>
#include <QWidget>

namespace Kestrand::WindowFrames {

bool restore(QWidget& window, const std::string& name) {
    try {
        // A value of another type counts as nothing stored; bytes that restoreGeometry() does not
        // recognise also end in false.
        if (auto value = KestCore::UserDefaults::value(name); value && value->is_string())
            return window.restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(value->get<std::string>())));
    } catch (const std::exception&) {
        // An unreadable defaults file leaves the window where its owner put it.
    }
    return false;
}

void save(const QWidget& window, const std::string& name) {
    try {
        KestCore::UserDefaults::write(KestCore::Json{{name, window.saveGeometry().toBase64().toStdString()}});
    } catch (const std::exception&) {
    }
}

} // namespace Kestrand::WindowFrames
