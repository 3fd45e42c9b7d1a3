#include "KestCore/Kernel/Model/Format.hpp"
#include "KestCore/Kernel/Watch/Rule.hpp"
