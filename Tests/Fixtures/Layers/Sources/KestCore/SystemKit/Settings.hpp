#pragma once
#include "KestCore/Kernel/Jobs/Queue.hpp"
#include <nlohmann/json.hpp>
