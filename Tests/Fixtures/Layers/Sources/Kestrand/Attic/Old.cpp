#include "Kestrand/Shell/Window.hpp"
