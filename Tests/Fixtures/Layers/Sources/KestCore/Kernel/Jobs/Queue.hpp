#pragma once
#include <nlohmann/json_fwd.hpp>
#include "KestCore/Platform/Clock.hpp"
#include "KestCore/Texts/Table.hpp"
