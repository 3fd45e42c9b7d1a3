#pragma once
#include "KestCore/Platform/Json.hpp"
