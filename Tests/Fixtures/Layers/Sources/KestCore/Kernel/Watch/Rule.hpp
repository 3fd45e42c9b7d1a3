#pragma once
#include "KestCore/Kernel/Jobs/Queue.hpp"
