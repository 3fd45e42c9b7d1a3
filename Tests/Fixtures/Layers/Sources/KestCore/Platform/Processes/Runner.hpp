#pragma once
#include "../Files/Walk.hpp"
