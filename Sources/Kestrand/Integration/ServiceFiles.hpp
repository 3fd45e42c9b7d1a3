#pragma once

namespace Kestrand::ServiceFiles {

// Brings the file-manager action files that are installed up to date; touches
// nothing while none is installed.
void refresh();

} // namespace Kestrand::ServiceFiles
