#include "KestCore/Catalog/Catalog.hpp"
#include "../Kernel/Backend.hpp"
