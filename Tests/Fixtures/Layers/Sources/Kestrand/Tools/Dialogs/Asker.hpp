#pragma once
#include "Kestrand/Tools/Framework/Window.hpp"
