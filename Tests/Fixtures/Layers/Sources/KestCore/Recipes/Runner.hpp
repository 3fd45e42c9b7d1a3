#pragma once
#include "KestCore/Kernel/Model/Format.hpp"
