#include "KestCore/Formats/Sheets/Budget.hpp"
