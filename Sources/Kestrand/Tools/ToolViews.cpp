/*
 * Goes through one table of registration functions, one per tool view, and calls them in order;
 * what a view tells the launcher is left to the view's own function.
 */
#include "Kestrand/Tools/ToolViews.hpp"

#include "Kestrand/Tools/Annotate/AnnotateToolView.hpp"
#include "Kestrand/Tools/Background/BackgroundToolView.hpp"
#include "Kestrand/Tools/Clip/ClipToolView.hpp"
#include "Kestrand/Tools/Crop/CropToolView.hpp"
#include "Kestrand/Tools/Dialogs/AskCompressionToolView.hpp"
#include "Kestrand/Tools/Dialogs/AskPagesToolView.hpp"
#include "Kestrand/Tools/Dialogs/MergeOrderToolView.hpp"
#include "Kestrand/Tools/Metadata/MetadataToolView.hpp"
#include "Kestrand/Tools/PdfPages/PDFPagesToolView.hpp"
#include "Kestrand/Tools/Redact/HideToolView.hpp"
#include "Kestrand/Tools/ImageEdit/ImageEditToolView.hpp"
#include "Kestrand/Tools/Rename/RenameToolView.hpp"
#include "Kestrand/Tools/SheetPrint/SheetPrintToolView.hpp"
#include "Kestrand/Tools/Upscale/UpscaleToolView.hpp"

namespace Kestrand {

void registerToolViews() {
    // The entries are static member functions and one free function, so they share a plain
    // function pointer type and the table can be a compile-time constant.
    static constexpr void (*table[])() = {
        registerAskCompressionToolView,
        AskPagesToolView::registerKind,
        MergeOrderToolView::registerKind,
        CropToolView::registerKind,
        HideToolView::registerKind,
        AnnotateToolView::registerKind,
        ImageEditToolView::registerKind,
        UpscaleToolView::registerKind,
        BackgroundToolView::registerKind,
        RenameToolView::registerKind,
        SheetPrintToolView::registerKind,
        PDFPagesToolView::registerKind,
        MetadataToolView::registerKind,
        ClipToolView::registerKind,
    };
    // Nothing is returned or checked here, and the loop keeps no record of having run, so a second
    // call runs the registrations again.
    for (const auto registerView : table) registerView();
}

} // namespace Kestrand
