#include "Kestrand/Platform/Keys.hpp"
#include "Kestrand/Studio/Studio.hpp"
