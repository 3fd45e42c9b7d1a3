#pragma once
#include "Kestrand/Tools/Dialogs/Asker.hpp"
#include "Kestrand/Tools/Crop/Crop.hpp"
