#pragma once
#include "KestCore/Platform/Processes/Runner.hpp"
