#include "KestCore/Engines/Visual/Reader.hpp"
#include "KestCore/Formats/Sheets/Budget.hpp"
#include "KestCore/Engines/Docs/Writer.hpp"
#include "../Docs/Writer.hpp"
