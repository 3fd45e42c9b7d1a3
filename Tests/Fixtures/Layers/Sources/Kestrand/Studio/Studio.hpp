#pragma once
#include "Kestrand/Tools/Crop/Crop.hpp"
