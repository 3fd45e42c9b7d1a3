#include "KestCore/Engines/Docs/Writer.hpp"
#include "KestCore/Engines/Visual/Reader.hpp"
