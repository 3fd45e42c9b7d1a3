#pragma once
#include "KestCore/Engines/Visual/Reader.hpp"
#include "KestCore/SystemKit/Settings.hpp"
