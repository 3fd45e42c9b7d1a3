#include <QWidget>
#include "KestCore/Catalog/Catalog.hpp"
#include "KestrandWebP/Encoder.hpp"
#include "Kestrand/Shell/Window.hpp"
