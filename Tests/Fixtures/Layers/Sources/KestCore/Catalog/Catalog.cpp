#include "KestCore/Engines/Visual/Reader.hpp"
#include "KestCore/Recipes/Runner.hpp"
#include "KestCore/SystemKit/Settings.hpp"
