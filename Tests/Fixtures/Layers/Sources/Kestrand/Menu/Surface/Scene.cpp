#include "Kestrand/Menu/Drawing/Pen.hpp"
#include "Kestrand/Shell/Window.hpp"
#include "../Panel/Panel.hpp"
