#pragma once
#include "Kestrand/Start/Launch.hpp"
#include "Kestrand/Main.cpp"
