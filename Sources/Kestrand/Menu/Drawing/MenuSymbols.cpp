#include "Kestrand/Menu/Drawing/MenuSymbols.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <string>
#include <unordered_map>

namespace Kestrand::MenuSymbols {

namespace {

std::unordered_map<std::string, QImage>& cache() {
    static std::unordered_map<std::string, QImage> images;
    return images;
}

} // namespace

std::optional<QImage> image(std::string_view name, double size, const QColor& colour, QFont::Weight weight,
                            double pixelRatio) {
    std::string key(name);
    key += '|' + KestCore::Numbers::text(size) + '|' + colour.name(QColor::HexArgb).toStdString() + '|' +
           KestCore::Numbers::decimal(int(weight)) + '|' + KestCore::Numbers::text(pixelRatio);
    auto& images = cache();
    if (auto found = images.find(key); found != images.end()) return found->second;
    const std::optional<char32_t> codepoint = IconTable::codepoint(name);
    if (!codepoint || SymbolIcons::fontFamily().isEmpty()) return std::nullopt;
    QImage drawn = SymbolIcons::image(*codepoint, colour, size, pixelRatio > 0 ? pixelRatio : 1);
    if (images.size() > cacheLimit) images.clear();
    images.emplace(std::move(key), drawn);
    return drawn;
}

std::size_t cached() { return cache().size(); }

} // namespace Kestrand::MenuSymbols
