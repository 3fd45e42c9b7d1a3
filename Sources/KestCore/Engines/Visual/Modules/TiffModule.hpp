#pragma once
#include "KestCore/Engines/Visual/Modules/ModuleRoad.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"

#include <filesystem>
#include <vector>

// Binding TIFF scans into one multi-page TIFF with libtiff alone, without
// vips: the test programs link it; the application opens it as a module of
// its own, so that a binding of scans maps none of the image module's
// libraries. The image module links it for its own TIFF pages.
namespace KestCore::TiffModule {

// The multi-page TIFF batch over TIFF inputs only, done when every page of
// every input is one this road reads itself (8- or 16-bit grey or RGB, with
// or without alpha, bilevel; strips or tiles; no colour profile, turn or
// codec beyond LZW, deflate, PackBits and fax) and the options ask nothing
// of the pages but their resolution; nothing otherwise (the image module's).
// Pages are the image module's to the byte. Fails as that batch does (a
// damaged strip with "이미지를 읽을 수 없어요."), and with UserError when
// the module cannot be opened.
ModuleRoad::Made bind(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output,
                      const PresetOptions& options, const ProgressAction& progress, CancelToken& cancel);
// Its entry (ModuleEntries::tiffBind): int (inputs, output, options, progress, cancel, made), 1 when made.
using BindEntry = int (*)(const std::vector<std::filesystem::path>*, const std::filesystem::path*, const PresetOptions*,
                          const ProgressAction*, CancelToken*, std::vector<std::filesystem::path>*);

} // namespace KestCore::TiffModule
