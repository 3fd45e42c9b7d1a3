# One static library per layer of Sources/KestCore, each linking only the layers under it.
# Sources are picked up by folder so that new files need no list edits.
include(${CMAKE_CURRENT_LIST_DIR}/KestRooms.cmake)

# kest_layer(<target> <folder> [PUBLIC libs...] [PRIVATE libs...] [EXCLUDE files...])
# A layer whose folder holds no sources yet is an interface, so it can be linked already.
function(kest_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PUBLIC;PRIVATE;EXCLUDE")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Sources/KestCore/${folder}/*.cpp)
  if(arg_EXCLUDE)
    list(REMOVE_ITEM sources ${arg_EXCLUDE})
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${arg_PUBLIC})
  endif()
endfunction()

# The layer libraries some files use, from their quoted "KestCore/<Layer>/..." includes.
function(kest_layers_used files out)
  set(used "")
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^#include \"KestCore/[A-Za-z]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"KestCore/([A-Za-z]+)/.*" "Kest\\1" layer "${line}")
      list(APPEND used ${layer})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES used)
  set(${out} ${used} PARENT_SCOPE)
endfunction()

# Most of a clean build is spent in the JSON library, the standard library and (in Engines) vips,
# parsed again for every file; a layer with many files parses them once. System headers only, so
# an edit to our own headers never rebuilds a precompiled header.
set(KEST_PCH_COMMON <nlohmann/json.hpp> <algorithm> <chrono> <filesystem> <functional> <map> <mutex>
  <optional> <set> <string> <string_view> <vector>)

# The .cpp files right in the given folders of Sources/KestCore (not their sub-folders) into `out`.
function(kest_module_sources out)
  set(found "")
  foreach(folder ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Sources/KestCore/${folder}/*.cpp)
    list(APPEND found ${sources})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

macro(kest_core_library)
  # The PDF layer lives in the PDF module (below), never in the platform library.
  kest_module_sources(KEST_PDF_SOURCES Platform/Pdf)
  # The text module (kestrand-pdftext.so) links poppler's C++ front and nothing of ours.
  kest_module_sources(KEST_PDF_TEXT_SOURCES Platform/Pdf/TextModule)
  kest_layer(KestPlatform Platform
    PUBLIC nlohmann_json::nlohmann_json Threads::Threads
    PRIVATE PkgConfig::ICU PkgConfig::GLIB PkgConfig::ARCHIVE PkgConfig::XML2 PkgConfig::ZLIB PkgConfig::DEFLATE PkgConfig::BROTLI
      ${CMAKE_DL_LIBS}
    EXCLUDE ${KEST_PDF_SOURCES} ${KEST_PDF_TEXT_SOURCES})
  target_include_directories(KestPlatform PUBLIC ${PROJECT_SOURCE_DIR}/Sources)
  target_include_directories(KestPlatform SYSTEM PRIVATE $<TARGET_PROPERTY:PkgConfig::GIO,INTERFACE_INCLUDE_DIRECTORIES>)
  # Headers only: the HTTP clients open libcurl at their first transfer (Base/CurlLibrary).
  target_include_directories(KestPlatform SYSTEM PUBLIC $<TARGET_PROPERTY:PkgConfig::CURL,INTERFACE_INCLUDE_DIRECTORIES>)
  # Headers only: Files/Digest opens libcrypto at its first check.
  target_include_directories(KestPlatform SYSTEM PRIVATE $<TARGET_PROPERTY:PkgConfig::CRYPTO,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(KestPlatform PRIVATE KEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

  kest_layer(KestTexts Texts PUBLIC KestPlatform)
  kest_layer(KestKernel Kernel PUBLIC KestTexts PRIVATE PkgConfig::ICU)
  # What engines and recipes share about file formats: packages, sheets, and the fronts of the
  # outside programs and libraries several of them drive.
  kest_layer(KestFormats Formats PUBLIC KestKernel PRIVATE PkgConfig::ZLIB ${CMAKE_DL_LIBS})

  kest_layer(KestMenuKit MenuKit PUBLIC KestKernel)
  # The interface settings store cursor layouts, so the menu's model sits under the settings.
  kest_layer(KestSystemKit SystemKit PUBLIC KestKernel KestMenuKit)
  target_compile_definitions(KestSystemKit PRIVATE KEST_VERSION="${PROJECT_VERSION}" KEST_APP_ID="${KEST_APP_ID}"
    KEST_BUILD="${KEST_BUILD}" KEST_UPDATE_HOST="${KEST_UPDATE_HOST}" KEST_UPDATE_PUBLIC_KEYS="${KEST_UPDATE_PUBLIC_KEYS}")
  # Headers only: the HTTP client asks GIO for the desktop's proxy, opened at first use.
  target_include_directories(KestSystemKit SYSTEM PRIVATE $<TARGET_PROPERTY:PkgConfig::GIO,INTERFACE_INCLUDE_DIRECTORIES>)
  kest_layer(KestRecipes Recipes PUBLIC KestPlatform KestFormats)
  # Each module is its folders (each folder's own files, not its sub-folders); what the executable
  # says about the modules' engines without opening them is Engines/Visual/Facts. Compiled once:
  # the test programs link them as KestImage, KestPdf and KestVector, the application opens them
  # as kestrand-image.so, kestrand-pdf.so and kestrand-vector.so.
  # The image module: everything that links vips and the libraries under it.
  kest_module_sources(KEST_IMAGE_SOURCES Engines/Visual/Raster Engines/Visual/Vector Engines/Visual/PDF)
  # The SVG scene and its drawing (cairo, pango), never loaded at start: a drawing to PNG needs no
  # vips, libpng writes it. The image module links it for everything else it draws.
  kest_module_sources(KEST_VECTOR_MODULE_SOURCES Engines/Visual/Vector/Scene)
  set(KEST_VECTOR_LIBRARIES PkgConfig::CAIRO PkgConfig::PANGOCAIRO PkgConfig::PNG PkgConfig::ZLIB)
  # kestrand-vector.so opens pango and GLib at their first call (Scene/Late).
  kest_module_sources(KEST_VECTOR_LATE_SOURCES Engines/Visual/Vector/Scene/Late)
  # kestrand-image.so opens libheif at its first call (Raster/Late).
  kest_module_sources(KEST_IMAGE_LATE_SOURCES Engines/Visual/Raster/Late)
  # The PDF module: the PDF layer and the page tools, text and tables on it, no vips. A page
  # job would otherwise spend most of its time mapping the image module's libraries. It links
  # qpdf alone: poppler, cairo and pango, and GLib under them, are opened at their first use, as
  # most page jobs draw nothing.
  kest_module_sources(KEST_PDF_MODULE_SOURCES Platform/Pdf Engines/Visual/PDF/Pages)
  set(KEST_PDF_LIBRARIES PkgConfig::QPDF ${CMAKE_DL_LIBS})
  # The TIFF module: the multi-page TIFF writer and the binding of TIFF scans with libtiff alone,
  # no vips. The image module links it for its own TIFF pages.
  kest_module_sources(KEST_TIFF_MODULE_SOURCES Engines/Visual/Tiff)
  set(KEST_TIFF_LIBRARIES PkgConfig::TIFF)
  set(KEST_IMAGE_LIBRARIES PkgConfig::VIPS PkgConfig::RAW PkgConfig::LCMS PkgConfig::TIFF PkgConfig::CAIRO
    PkgConfig::ZLIB PkgConfig::GMODULE PkgConfig::PANGOCAIRO PkgConfig::HEIF PkgConfig::EXIV2 ${CMAKE_DL_LIBS})

  # Its headers hand out vips images, so the rest of the layer sees vips's headers but links none of it.
  kest_layer(KestEngines Engines PUBLIC KestKernel KestFormats
    EXCLUDE ${KEST_IMAGE_SOURCES} ${KEST_PDF_MODULE_SOURCES} ${KEST_VECTOR_MODULE_SOURCES} ${KEST_VECTOR_LATE_SOURCES}
    ${KEST_TIFF_MODULE_SOURCES}
    ${KEST_IMAGE_LATE_SOURCES})
  # The document engines' codecs and checksums stay in the application itself.
  target_link_libraries(KestEngines PRIVATE PkgConfig::ZLIB ${CMAKE_DL_LIBS})
  target_include_directories(KestEngines SYSTEM PRIVATE
    $<TARGET_PROPERTY:PkgConfig::AVFORMAT,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:PkgConfig::CRYPTO,INTERFACE_INCLUDE_DIRECTORIES>)
  target_include_directories(KestEngines SYSTEM PUBLIC $<TARGET_PROPERTY:PkgConfig::VIPS,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(KestEngines PUBLIC $<TARGET_PROPERTY:PkgConfig::VIPS,INTERFACE_COMPILE_OPTIONS>)

  # Whatever links the engines gets the image, PDF and vector engines linked in, but for the targets
  # marked KEST_IMAGE_MODULE: the application, which opens them as modules, and their own objects.
  target_link_libraries(KestEngines INTERFACE $<$<NOT:$<BOOL:$<TARGET_PROPERTY:KEST_IMAGE_MODULE>>>:KestImage>)
  # The PDF and vector modules the same way: KestPdf and KestVector for the test programs,
  # kestrand-pdf.so and kestrand-vector.so for the application; the image module links both.
  add_library(KestPdfObjects OBJECT ${KEST_PDF_MODULE_SOURCES})
  set_target_properties(KestPdfObjects PROPERTIES POSITION_INDEPENDENT_CODE ON KEST_IMAGE_MODULE ON)
  target_link_libraries(KestPdfObjects PUBLIC KestEngines ${KEST_PDF_LIBRARIES})
  target_include_directories(KestPdfObjects SYSTEM PRIVATE
    $<TARGET_PROPERTY:PkgConfig::POPPLER,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:PkgConfig::PANGOCAIRO,INTERFACE_INCLUDE_DIRECTORIES>)
  add_library(kestrand-pdftext MODULE ${KEST_PDF_TEXT_SOURCES})
  set_target_properties(kestrand-pdftext PROPERTIES PREFIX "" SUFFIX ".so")
  target_include_directories(kestrand-pdftext PRIVATE ${PROJECT_SOURCE_DIR}/Sources)
  target_link_libraries(kestrand-pdftext PRIVATE PkgConfig::POPPLERCPP)
  # Whatever reads PDF text finds the module beside it.
  add_dependencies(KestPdfObjects kestrand-pdftext)
  add_library(KestPdf STATIC $<TARGET_OBJECTS:KestPdfObjects>)
  target_link_libraries(KestPdf PUBLIC KestEngines ${KEST_PDF_LIBRARIES})
  add_library(KestVectorObjects OBJECT ${KEST_VECTOR_MODULE_SOURCES})
  set_target_properties(KestVectorObjects PROPERTIES POSITION_INDEPENDENT_CODE ON KEST_IMAGE_MODULE ON)
  target_link_libraries(KestVectorObjects PUBLIC KestEngines ${KEST_VECTOR_LIBRARIES})
  add_library(KestVector STATIC $<TARGET_OBJECTS:KestVectorObjects>)
  target_link_libraries(KestVector PUBLIC KestEngines ${KEST_VECTOR_LIBRARIES})
  add_library(KestTiffObjects OBJECT ${KEST_TIFF_MODULE_SOURCES})
  set_target_properties(KestTiffObjects PROPERTIES POSITION_INDEPENDENT_CODE ON KEST_IMAGE_MODULE ON)
  target_link_libraries(KestTiffObjects PUBLIC KestEngines ${KEST_TIFF_LIBRARIES})
  add_library(KestTiff STATIC $<TARGET_OBJECTS:KestTiffObjects>)
  target_link_libraries(KestTiff PUBLIC KestEngines ${KEST_TIFF_LIBRARIES})
  add_library(KestImageObjects OBJECT ${KEST_IMAGE_SOURCES})
  set_target_properties(KestImageObjects PROPERTIES POSITION_INDEPENDENT_CODE ON KEST_IMAGE_MODULE ON)
  target_link_libraries(KestImageObjects PUBLIC KestEngines ${KEST_IMAGE_LIBRARIES})
  target_include_directories(KestImageObjects SYSTEM PRIVATE
    $<TARGET_PROPERTY:PkgConfig::POPPLER,INTERFACE_INCLUDE_DIRECTORIES>)
  add_library(KestImage STATIC $<TARGET_OBJECTS:KestImageObjects>)
  target_link_libraries(KestImage PUBLIC KestEngines KestPdf KestVector KestTiff ${KEST_IMAGE_LIBRARIES})
  # The archives call into each other several levels deep (an image engine, a document
  # writer it uses, an image helper that writer uses): the linker must go round them more than twice.
  set_target_properties(KestEngines KestImage KestPdf KestVector KestTiff PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)

  kest_layer(KestDesk Desk PUBLIC KestRecipes KestMenuKit KestSystemKit)
  # The tool windows' logic, Qt-free so that every tool model is tested without a display.
  kest_layer(KestToolKit ToolKit PUBLIC KestEngines KestRecipes)
  kest_layer(KestCatalog Catalog PUBLIC KestEngines KestRecipes)

  foreach(layer KestKernel KestSystemKit)
    target_precompile_headers(${layer} PRIVATE ${KEST_PCH_COMMON})
  endforeach()
  target_precompile_headers(KestEngines PRIVATE ${KEST_PCH_COMMON} <vips/vips8>)
  target_precompile_headers(KestImageObjects PRIVATE ${KEST_PCH_COMMON} <vips/vips8>)
  target_precompile_headers(KestPdfObjects PRIVATE ${KEST_PCH_COMMON})
  target_precompile_headers(KestVectorObjects PRIVATE ${KEST_PCH_COMMON})
  target_precompile_headers(KestTiffObjects PRIVATE ${KEST_PCH_COMMON})

  # For consumers that want the whole core.
  add_library(KestCore INTERFACE)
  target_link_libraries(KestCore INTERFACE
    KestPlatform KestTexts KestKernel KestFormats KestSystemKit KestMenuKit KestRecipes KestEngines KestDesk KestToolKit KestCatalog)

  if(COMMAND kest_core_extras)
    kest_core_extras()
  endif()
endmacro()

macro(kest_programs)
  # The Qt-free command-line part of the application, a library so that its tests can link it.
  file(GLOB_RECURSE KEST_CLI_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Sources/Kestrand/*.cpp)
  set(KEST_MODULE_LOADER ${PROJECT_SOURCE_DIR}/Sources/Kestrand/Start/ImageModuleLoader.cpp
    ${PROJECT_SOURCE_DIR}/Sources/Kestrand/Start/ModuleRoads.cpp)
  set(KEST_LATE_LIBRARIES ${PROJECT_SOURCE_DIR}/Sources/Kestrand/Start/LateLibraries.cpp)
  list(REMOVE_ITEM KEST_CLI_SOURCES ${PROJECT_SOURCE_DIR}/Sources/Kestrand/main.cpp ${KEST_MODULE_LOADER}
    ${KEST_LATE_LIBRARIES})
  # The Qt rooms that exist, in their order; "Tools/*" is each tool's folder.
  set(KEST_QT_FOLDERS "")
  foreach(room IN LISTS KEST_APP_ROOMS)
    if(room IN_LIST KEST_APP_QT_FREE_ROOMS)
      continue()
    endif()
    if(room STREQUAL "Tools/*")
      file(GLOB tools LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/Sources/Kestrand
        ${PROJECT_SOURCE_DIR}/Sources/Kestrand/Tools/*)
      list(SORT tools)
      foreach(tool IN LISTS tools)
        if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/Sources/Kestrand/${tool} AND NOT tool IN_LIST KEST_APP_ROOMS)
          list(APPEND KEST_QT_FOLDERS ${tool})
        endif()
      endforeach()
    elseif(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/Sources/Kestrand/${room})
      list(APPEND KEST_QT_FOLDERS ${room})
    endif()
  endforeach()
  foreach(folder IN LISTS KEST_QT_FOLDERS)
    list(FILTER KEST_CLI_SOURCES EXCLUDE REGEX "/Sources/Kestrand/${folder}/")
  endforeach()
  add_library(KestrandCLI STATIC ${KEST_CLI_SOURCES})
  target_link_libraries(KestrandCLI PUBLIC KestCatalog KestSystemKit KestDesk KestToolKit KestMenuKit)
  target_compile_definitions(KestrandCLI PUBLIC KEST_APP_ID="${KEST_APP_ID}")

  # The Qt 6 Widgets part: one library per folder, compiled once. The application opens them as
  # the module kestrand-app.so in application mode only, so that `Kestrand convert` never maps
  # Qt; the module takes every core layer from the executable. Test programs link the static
  # form of each folder instead.
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets DBus Svg)
  kest_pkg(XCB xcb xcb-keysyms xcb-xfixes xcb-xinput)
  kest_pkg(DBUS dbus-1)
  # GIO: the desktop's GSettings, read where the settings portal is missing.
  set(KEST_QT_LIBRARIES Qt6::Widgets Qt6::DBus Qt6::Svg PkgConfig::XCB PkgConfig::GIO)
  set(previous "")
  foreach(folder IN LISTS KEST_QT_FOLDERS)
    # A room holding other rooms (Tools) takes only its own files.
    set(glob GLOB_RECURSE)
    foreach(other IN LISTS KEST_APP_ROOMS)
      if(other MATCHES "^${folder}/")
        set(glob GLOB)
      endif()
    endforeach()
    file(${glob} sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Sources/Kestrand/${folder}/*.cpp)
    # Nested folders (Menu/Drawing) name their library without the slash (KestrandMenuDrawing).
    string(REPLACE "/" "" folder "${folder}")
    add_library(Kestrand${folder}Objects OBJECT ${sources})
    set_target_properties(Kestrand${folder}Objects PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC ON)
    target_include_directories(Kestrand${folder}Objects PRIVATE ${PROJECT_SOURCE_DIR}/Sources
      ${PROJECT_BINARY_DIR}/generated)
    # Generated headers (the icon table) are made with the command-line library.
    add_dependencies(Kestrand${folder}Objects KestrandCLI)
    target_link_libraries(Kestrand${folder}Objects PRIVATE nlohmann_json::nlohmann_json ${KEST_QT_LIBRARIES})
    # Qt's "slots", "signals" and "emit" macros would rewrite core headers that use those words.
    target_compile_definitions(Kestrand${folder}Objects PRIVATE KEST_APP_ID="${KEST_APP_ID}" QT_NO_KEYWORDS)
    add_library(Kestrand${folder} STATIC $<TARGET_OBJECTS:Kestrand${folder}Objects>)
    target_link_libraries(Kestrand${folder} PUBLIC ${previous} KestrandCLI ${KEST_QT_LIBRARIES})
    target_compile_definitions(Kestrand${folder} INTERFACE QT_NO_KEYWORDS)
    list(APPEND KEST_APP_OBJECTS $<TARGET_OBJECTS:Kestrand${folder}Objects>)
    set(previous Kestrand${folder})
  endforeach()
  # The connect window draws its QR code with libqrencode.
  if(TARGET KestrandPhoneObjects)
    target_link_libraries(KestrandPhoneObjects PRIVATE PkgConfig::QRENCODE)
    target_link_libraries(KestrandPhone PUBLIC PkgConfig::QRENCODE)
  endif()
  # The single-instance server reads the bus through libdbus itself; the start reads the font
  # configuration early through fontconfig.
  if(TARGET KestrandPlatformObjects)
    target_link_libraries(KestrandPlatformObjects PRIVATE PkgConfig::DBUS PkgConfig::FONTCONFIG)
    target_link_libraries(KestrandPlatform PUBLIC PkgConfig::DBUS PkgConfig::FONTCONFIG)
  endif()
  if(TARGET KestrandToolsClipObjects)
    target_link_libraries(KestrandToolsClipObjects PRIVATE PkgConfig::MPV)
    target_link_libraries(KestrandToolsClip PUBLIC PkgConfig::MPV)
  endif()
  add_library(kestrand-app MODULE ${KEST_APP_OBJECTS})
  set_target_properties(kestrand-app PROPERTIES PREFIX "" SUFFIX ".so")
  # libmpv is opened by the clip preview when it first plays (Tools/Clip/LateLibraries.cpp).
  target_link_libraries(kestrand-app PRIVATE ${KEST_QT_LIBRARIES} PkgConfig::QRENCODE PkgConfig::DBUS PkgConfig::FONTCONFIG)
  # Of its own names the module exports its entries and what it may share with the executable and
  # libstdc++ (cmake/AppExports.cmake): thousands fewer for ld.so to look up at each start.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6
    OUTPUT_VARIABLE KEST_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(KEST_CORE_ARCHIVES KestPlatform KestTexts KestKernel KestFormats KestEngines KestRecipes KestSystemKit KestDesk
    KestToolKit KestMenuKit KestCatalog KestrandCLI)
  set(app_version ${PROJECT_BINARY_DIR}/kestrand-app.version)
  set(archive_files "")
  foreach(archive IN LISTS KEST_CORE_ARCHIVES)
    list(APPEND archive_files $<TARGET_FILE:${archive}>)
  endforeach()
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/kestrand-app.version.stamp BYPRODUCTS ${app_version}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUT=${app_version}
      "-DARCHIVES=${archive_files}" "-DLIBRARIES=${KEST_LIBSTDCXX}" -P ${PROJECT_SOURCE_DIR}/cmake/AppExports.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/kestrand-app.version.stamp
    DEPENDS ${KEST_CORE_ARCHIVES} ${PROJECT_SOURCE_DIR}/cmake/AppExports.cmake ${PROJECT_SOURCE_DIR}/cmake/WriteIfChanged.cmake
    VERBATIM)
  add_custom_target(kestrand-app-version DEPENDS ${PROJECT_BINARY_DIR}/kestrand-app.version.stamp)
  add_dependencies(kestrand-app kestrand-app-version)
  set_property(TARGET kestrand-app APPEND PROPERTY LINK_DEPENDS ${app_version})
  target_link_options(kestrand-app PRIVATE "LINKER:--version-script=${app_version}")

  add_executable(Kestrand ${PROJECT_SOURCE_DIR}/Sources/Kestrand/main.cpp ${KEST_MODULE_LOADER} ${KEST_LATE_LIBRARIES})
  target_link_libraries(Kestrand PRIVATE KestrandCLI)
  # The libraries whose every function the executable calls has a late line are then not linked
  # at all: they are opened on first use.
  target_link_options(Kestrand PRIVATE "LINKER:--as-needed")
  target_include_directories(Kestrand SYSTEM PRIVATE $<TARGET_PROPERTY:PkgConfig::GLIB,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:PkgConfig::XML2,INTERFACE_INCLUDE_DIRECTORIES>)
  # main.cpp's GOMP_parallel must be seen by the libraries loaded with it.
  target_link_options(Kestrand PRIVATE "LINKER:--export-dynamic-symbol=GOMP_parallel")

  # The image and application modules take the layers under them from the executable, so that
  # there is one copy of each (one memory budget, one set of settings, one kernel): the
  # executable holds all of those layers.
  # The PDF, vector and TIFF modules are shared libraries rather than modules so that the image module
  # can link them: whichever opens first, both use the one copy.
  add_library(kestrand-pdf SHARED $<TARGET_OBJECTS:KestPdfObjects>)
  set_target_properties(kestrand-pdf PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_libraries(kestrand-pdf PRIVATE ${KEST_PDF_LIBRARIES})
  add_library(kestrand-vector SHARED $<TARGET_OBJECTS:KestVectorObjects> ${KEST_VECTOR_LATE_SOURCES})
  set_target_properties(kestrand-vector PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_libraries(kestrand-vector PRIVATE ${KEST_VECTOR_LIBRARIES})
  target_include_directories(kestrand-vector PRIVATE ${PROJECT_SOURCE_DIR}/Sources)
  # The libraries with a late line for every function it calls are then not linked.
  target_link_options(kestrand-vector PRIVATE "LINKER:--as-needed")
  add_library(kestrand-tiff SHARED $<TARGET_OBJECTS:KestTiffObjects>)
  set_target_properties(kestrand-tiff PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_libraries(kestrand-tiff PRIVATE ${KEST_TIFF_LIBRARIES})
  add_library(kestrand-image MODULE $<TARGET_OBJECTS:KestImageObjects> ${KEST_IMAGE_LATE_SOURCES})
  set_target_properties(kestrand-image PROPERTIES PREFIX "" SUFFIX ".so" BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  target_link_libraries(kestrand-image PRIVATE kestrand-pdf kestrand-vector kestrand-tiff ${KEST_IMAGE_LIBRARIES})
  target_include_directories(kestrand-image PRIVATE ${PROJECT_SOURCE_DIR}/Sources)
  target_include_directories(kestrand-image SYSTEM PRIVATE $<TARGET_PROPERTY:PkgConfig::HEIF,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_options(kestrand-image PRIVATE "LINKER:--as-needed")
  set_target_properties(Kestrand PROPERTIES KEST_IMAGE_MODULE ON)
  # Of those layers the executable exports only what the modules use (cmake/ModuleExports.cmake).
  set(exports ${PROJECT_BINARY_DIR}/kestrand-exports.list)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/kestrand-exports.stamp BYPRODUCTS ${exports}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUT=${exports}
      "-DMODULES=$<TARGET_FILE:kestrand-image>;$<TARGET_FILE:kestrand-pdf>;$<TARGET_FILE:kestrand-vector>;$<TARGET_FILE:kestrand-tiff>;$<TARGET_FILE:kestrand-app>"
      -P ${PROJECT_SOURCE_DIR}/cmake/ModuleExports.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/kestrand-exports.stamp
    DEPENDS kestrand-image kestrand-pdf kestrand-vector kestrand-tiff kestrand-app ${PROJECT_SOURCE_DIR}/cmake/ModuleExports.cmake ${PROJECT_SOURCE_DIR}/cmake/WriteIfChanged.cmake
    VERBATIM)
  add_custom_target(kestrand-exports DEPENDS ${PROJECT_BINARY_DIR}/kestrand-exports.stamp)
  add_dependencies(Kestrand kestrand-exports)
  set_property(TARGET Kestrand APPEND PROPERTY LINK_DEPENDS ${exports})
  target_link_options(Kestrand PRIVATE "LINKER:--dynamic-list=${exports}")
  target_link_options(Kestrand PRIVATE "LINKER:--whole-archive" $<TARGET_FILE:KestPlatform> $<TARGET_FILE:KestTexts>
    $<TARGET_FILE:KestKernel> $<TARGET_FILE:KestFormats> $<TARGET_FILE:KestEngines> $<TARGET_FILE:KestSystemKit>
    $<TARGET_FILE:KestDesk> $<TARGET_FILE:KestToolKit> $<TARGET_FILE:KestMenuKit> $<TARGET_FILE:KestrandCLI> "LINKER:--no-whole-archive")
  add_dependencies(Kestrand kestrand-image kestrand-pdf kestrand-vector kestrand-tiff kestrand-app)

  file(GLOB_RECURSE KEST_WEBP_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/Sources/KestrandWebP/*.cpp)
  # The encoder program links no image layer: the few vips-free files it
  # shares with KestCore are compiled into it.
  add_executable(kestrand-webp ${KEST_WEBP_SOURCES}
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Engines/Visual/Facts/ImageFacts.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Files/FileIO.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Files/FolderWalk.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Text/Numbers.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Processes/ProcessSafety.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Files/SafeMove.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Text/UUID.cpp)
  target_include_directories(kestrand-webp PRIVATE ${PROJECT_SOURCE_DIR}/Sources)
  target_link_libraries(kestrand-webp PRIVATE PkgConfig::JPEG PkgConfig::PNG PkgConfig::WEBP PkgConfig::WEBPDEMUX
    PkgConfig::LCMS)
endmacro()
