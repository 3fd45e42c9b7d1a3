#pragma once
#include "KestCore/Kernel/Model/Format.hpp"
#include "KestCore/Engines/Docs/Writer.hpp"
