#include "KestCore/ToolKit/SheetPrint/SheetPrintJob.hpp"

namespace KestCore {

namespace {

SheetPrintSettings::Paper paperOf(SheetPaper paper) {
    switch (paper) {
    case SheetPaper::letter: return SheetPrintSettings::Paper::letter;
    case SheetPaper::a3: return SheetPrintSettings::Paper::a3;
    case SheetPaper::legal: return SheetPrintSettings::Paper::legal;
    case SheetPaper::a4: break;
    }
    return SheetPrintSettings::Paper::a4;
}

} // namespace

std::vector<SheetPrintSettings> SheetPrintJob::printSettings() const {
    std::vector<SheetPrintSettings> settings;
    settings.reserve(sheets.size());
    for (const auto& sheet : sheets) {
        auto s = SheetPrintSettings::forSheet(sheet.name);
        s.include = only ? sheet.name == *only : sheet.include;
        if (!sheet.range.empty()) s.range = sheet.range;
        s.paper = paperOf(sheet.paper);
        s.landscape = sheet.landscape;
        if (sheet.fit) {
            s.fitWidth = static_cast<int>(sheet.fitWide);
            s.fitHeight = static_cast<int>(sheet.fitTall);
        } else {
            s.scalePercent = static_cast<int>(sheet.scale);
        }
        s.marginTop = sheet.margins.top;
        s.marginBottom = sheet.margins.bottom;
        s.marginLeft = sheet.margins.left;
        s.marginRight = sheet.margins.right;
        s.pageOrder = sheet.order == SheetPageOrder::overThenDown ? SheetPrintSettings::PageOrder::leftToRight
                                                                  : SheetPrintSettings::PageOrder::topToBottom;
        settings.push_back(std::move(s));
    }
    return settings;
}

} // namespace KestCore
