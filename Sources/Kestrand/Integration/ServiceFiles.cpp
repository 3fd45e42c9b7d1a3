#include "Kestrand/Integration/ServiceFiles.hpp"

namespace Kestrand::ServiceFiles {

void refresh() {}

} // namespace Kestrand::ServiceFiles
