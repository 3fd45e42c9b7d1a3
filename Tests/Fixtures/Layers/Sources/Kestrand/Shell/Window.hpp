#pragma once
#include "Kestrand/Menu/Panel/Panel.hpp"
#include "Kestrand/Tools/Resize/Resize.hpp"
