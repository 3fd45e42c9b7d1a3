#include "KestCore/Engines/Visual/Reader.hpp"
#include "KestCore/Recipes/Runner.hpp"
#include <QImage>
#include <queue>
#include <QtCore/QString>
#include <nlohmann/json.hpp>
