#pragma once
#include "../Drawing/Pen.hpp"
