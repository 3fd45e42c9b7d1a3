#pragma once
#include "Local.hpp"
#  include "../Kernel/Model/Format.hpp"
// #include "KestCore/Catalog/Catalog.hpp"
