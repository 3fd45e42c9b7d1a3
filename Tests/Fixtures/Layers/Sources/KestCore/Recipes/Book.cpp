#include "KestCore/Formats/Packages/Package.hpp"
