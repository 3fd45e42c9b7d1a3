#pragma once
#include "KestCore/Kernel/Jobs/Queue.hpp"
#include "KestCore/Platform/Json.hpp"
