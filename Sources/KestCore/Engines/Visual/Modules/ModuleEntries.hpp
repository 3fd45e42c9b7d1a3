#pragma once
#include "KestCore/Platform/Processes/ModuleLoader.hpp"

// Every module file the executable opens and every entry it looks up in one, in one table.
// Each module defines its entries under these names (extern "C"); a test opens each module
// and finds each entry, and finds no entry of ours missing from the table.
// Not here: kestrand-pdftext.so, the PDF layer's own below the engines (Platform/Pdf/PdfTextModule.hpp),
// and kestrand-app.so, the application's (Kestrand/Start/AppModule.hpp).
namespace KestCore::ModuleEntries {

struct Entry {
    const char* module; // the file, beside the executable
    const char* name;   // the symbol
};

inline constexpr const char* imageModule = "kestrand-image.so";
inline constexpr const char* pdfModule = "kestrand-pdf.so";
inline constexpr const char* vectorModule = "kestrand-vector.so";
inline constexpr const char* tiffModule = "kestrand-tiff.so";

// Their shapes are with each road: Modules/<Road>.hpp.
inline constexpr Entry imageEngine{imageModule, "kestrand_image_engine"};
inline constexpr Entry imageBatch{imageModule, "kestrand_image_batch"};
inline constexpr Entry imageRecipes{imageModule, "kestrand_image_recipes"};
inline constexpr Entry imageHEIC{imageModule, "kestrand_image_heic"};
inline constexpr Entry mediaStills{imageModule, "kestrand_media_stills"};
inline constexpr Entry toolPictures{imageModule, "kestrand_tool_pictures"};
inline constexpr Entry pdfConvert{pdfModule, "kestrand_pdf_convert"};
inline constexpr Entry pdfMerge{pdfModule, "kestrand_pdf_merge"};
inline constexpr Entry pdfDamaged{pdfModule, "kestrand_pdf_damaged"};
inline constexpr Entry pdfPreview{pdfModule, "kestrand_pdf_preview"};
inline constexpr Entry pdfPreviewBytes{pdfModule, "kestrand_pdf_preview_bytes"};
inline constexpr Entry pdfCropBoxes{pdfModule, "kestrand_pdf_cropboxes"};
inline constexpr Entry pdfPagesOpen{pdfModule, "kestrand_pdf_pages_open"};
inline constexpr Entry pdfArrange{pdfModule, "kestrand_pdf_arrange"};
inline constexpr Entry pdfRewrite{pdfModule, "kestrand_pdf_rewrite"};
inline constexpr Entry vectorConvert{vectorModule, "kestrand_vector_convert"};
inline constexpr Entry tiffBind{tiffModule, "kestrand_tiff_bind"};

// The entry's address, its module opened at the first call; fails as ModuleLoader::symbol does.
inline void* symbol(Entry entry) { return ModuleLoader::symbol(entry.module, entry.name); }

inline constexpr Entry all[] = {imageEngine,  imageBatch, imageRecipes, imageHEIC,     mediaStills,     toolPictures,
                                pdfConvert,   pdfMerge,   pdfDamaged,   pdfPreview,    pdfPreviewBytes, pdfCropBoxes,
                                pdfPagesOpen, pdfArrange, pdfRewrite,   vectorConvert, tiffBind};

} // namespace KestCore::ModuleEntries
