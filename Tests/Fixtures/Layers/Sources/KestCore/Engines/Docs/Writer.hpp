#pragma once
#include "KestCore/Engines/Visual/Reader.hpp"
#include "KestCore/Formats/Packages/Package.hpp"
