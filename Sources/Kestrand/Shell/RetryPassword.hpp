#pragma once
#include <optional>
#include <string>

class QWidget;

namespace Kestrand {

// Asks again for the password a retry needs ("PDF" or "archive"): the text
// typed when "다시 실행" ends the question, else nothing.
std::optional<std::string> askRetryPassword(const std::string& what, QWidget* parent);

} // namespace Kestrand
