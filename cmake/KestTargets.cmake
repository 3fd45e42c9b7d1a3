# One static library per layer of Sources/KestCore, each linking only the layers under it.
# Sources are picked up by folder so that new files need no list edits.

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

macro(kest_core_library)
  # The PDF layer lives in the image module (below), never in the platform library.
  file(GLOB KEST_PDF_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Pdf/*.cpp)
  kest_layer(KestPlatform Platform
    PUBLIC nlohmann_json::nlohmann_json Threads::Threads
    PRIVATE PkgConfig::ICU PkgConfig::GLIB PkgConfig::ARCHIVE PkgConfig::XML2 PkgConfig::ZLIB PkgConfig::BROTLI
      ${CMAKE_DL_LIBS}
    EXCLUDE ${KEST_PDF_SOURCES})
  target_include_directories(KestPlatform PUBLIC ${PROJECT_SOURCE_DIR}/Sources)
  target_include_directories(KestPlatform SYSTEM PRIVATE $<TARGET_PROPERTY:PkgConfig::GIO,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(KestPlatform PRIVATE KEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

  kest_layer(KestTexts Texts PUBLIC KestPlatform)
  kest_layer(KestKernel Kernel PUBLIC KestTexts PRIVATE PkgConfig::ICU)

  # What engines and recipes share about file formats: packages, sheets, and the fronts of the
  # outside programs and libraries several of them drive.
  kest_layer(KestFormats Formats PUBLIC KestKernel PRIVATE PkgConfig::ZLIB ${CMAKE_DL_LIBS})
  # Headers only: the loopback HTTP client opens libcurl at its first request.
  target_include_directories(KestFormats SYSTEM PRIVATE $<TARGET_PROPERTY:PkgConfig::CURL,INTERFACE_INCLUDE_DIRECTORIES>)

  kest_layer(KestSystemKit SystemKit PUBLIC KestKernel)
  target_compile_definitions(KestSystemKit PRIVATE KEST_VERSION="${PROJECT_VERSION}")
  kest_layer(KestMenuKit MenuKit PUBLIC KestKernel)
  kest_layer(KestRecipes Recipes PUBLIC KestFormats)
  # The image module: the raster files but the *Facts.cpp ones (the engine list is made of those)
  # and the decoding half of the visual toolkit; everything that links vips and the libraries
  # under it. Compiled once: the test programs link it as KestImage, the application opens it
  # as the module kestrand-image.so at the first conversion that needs it.
  file(GLOB KEST_IMAGE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Sources/KestCore/Engines/Visual/Raster/*.cpp)
  list(FILTER KEST_IMAGE_SOURCES EXCLUDE REGEX "Facts\\.cpp$")
  list(APPEND KEST_IMAGE_SOURCES ${PROJECT_SOURCE_DIR}/Sources/KestCore/Engines/Visual/VisualSupport.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Engines/Visual/VisualBatch.cpp)
  # The SVG scene and its drawing (cairo, pango) load with the image module, never at start.
  file(GLOB KEST_VECTOR_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Sources/KestCore/Engines/Visual/Vector/*.cpp)
  list(FILTER KEST_VECTOR_SOURCES EXCLUDE REGEX "Facts\\.cpp$")
  list(APPEND KEST_IMAGE_SOURCES ${KEST_VECTOR_SOURCES})
  # The PDF quick actions and the PDF layer under them.
  file(GLOB KEST_PDF_RENDER_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Sources/KestCore/Engines/Visual/PDF/*.cpp)
  list(FILTER KEST_PDF_RENDER_SOURCES EXCLUDE REGEX "Facts\\.cpp$")
  list(APPEND KEST_IMAGE_SOURCES ${KEST_PDF_RENDER_SOURCES} ${KEST_PDF_SOURCES})
  set(KEST_IMAGE_LIBRARIES PkgConfig::VIPS PkgConfig::RAW PkgConfig::LCMS PkgConfig::TIFF PkgConfig::CAIRO
    PkgConfig::ZLIB PkgConfig::GMODULE PkgConfig::PANGOCAIRO PkgConfig::QPDF PkgConfig::HEIF PkgConfig::EXIV2 ${CMAKE_DL_LIBS})

  # Its headers hand out vips images, so the rest of the layer sees vips's headers but links none of it.
  kest_layer(KestEngines Engines PUBLIC KestFormats EXCLUDE ${KEST_IMAGE_SOURCES})
  # The document engines' codecs and checksums stay in the application itself.
  target_link_libraries(KestEngines PRIVATE PkgConfig::ZLIB ${CMAKE_DL_LIBS})
  target_include_directories(KestEngines SYSTEM PRIVATE
    $<TARGET_PROPERTY:PkgConfig::AVFORMAT,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:PkgConfig::CRYPTO,INTERFACE_INCLUDE_DIRECTORIES>)
  target_include_directories(KestEngines SYSTEM PUBLIC $<TARGET_PROPERTY:PkgConfig::VIPS,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(KestEngines PUBLIC $<TARGET_PROPERTY:PkgConfig::VIPS,INTERFACE_COMPILE_OPTIONS>)

  # Whatever links the engines gets the image engines linked in, but for the targets marked
  # KEST_IMAGE_MODULE: the application, which opens them as a module, and their own objects.
  target_link_libraries(KestEngines INTERFACE $<$<NOT:$<BOOL:$<TARGET_PROPERTY:KEST_IMAGE_MODULE>>>:KestImage>)
  add_library(KestImageObjects OBJECT ${KEST_IMAGE_SOURCES})
  set_target_properties(KestImageObjects PROPERTIES POSITION_INDEPENDENT_CODE ON KEST_IMAGE_MODULE ON)
  target_link_libraries(KestImageObjects PUBLIC KestEngines ${KEST_IMAGE_LIBRARIES})
  target_include_directories(KestImageObjects SYSTEM PRIVATE
    $<TARGET_PROPERTY:PkgConfig::POPPLER,INTERFACE_INCLUDE_DIRECTORIES>)
  add_library(KestImage STATIC $<TARGET_OBJECTS:KestImageObjects>)
  target_link_libraries(KestImage PUBLIC KestEngines ${KEST_IMAGE_LIBRARIES})
  # The two archives call into each other several levels deep (an image engine, a document
  # writer it uses, an image helper that writer uses): the linker must go round them more than twice.
  set_target_properties(KestEngines KestImage PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)

  kest_layer(KestCatalog Catalog PUBLIC KestEngines KestRecipes)

  foreach(layer KestKernel KestSystemKit)
    target_precompile_headers(${layer} PRIVATE ${KEST_PCH_COMMON})
  endforeach()
  target_precompile_headers(KestEngines PRIVATE ${KEST_PCH_COMMON} <vips/vips8>)
  target_precompile_headers(KestImageObjects PRIVATE ${KEST_PCH_COMMON} <vips/vips8>)

  # For consumers that want the whole core.
  add_library(KestCore INTERFACE)
  target_link_libraries(KestCore INTERFACE
    KestPlatform KestTexts KestKernel KestSystemKit KestMenuKit KestFormats KestRecipes KestEngines KestCatalog)

  if(COMMAND kest_core_extras)
    kest_core_extras()
  endif()
endmacro()

macro(kest_programs)
  # The Qt-free command-line part of the application, a library so that its tests can link it.
  file(GLOB_RECURSE KEST_CLI_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Sources/Kestrand/*.cpp)
  set(KEST_MODULE_LOADER ${PROJECT_SOURCE_DIR}/Sources/Kestrand/ImageModuleLoader.cpp)
  list(REMOVE_ITEM KEST_CLI_SOURCES ${PROJECT_SOURCE_DIR}/Sources/Kestrand/main.cpp ${KEST_MODULE_LOADER})
  add_library(KestrandCLI STATIC ${KEST_CLI_SOURCES})
  target_link_libraries(KestrandCLI PUBLIC KestCatalog KestSystemKit)

  # The Qt 6 Widgets part goes here as its own library beside KestrandCLI, with its files taken
  # out of the list above. It must be a module that application mode opens, never a library the
  # executable links, so that `Kestrand convert` starts without loading Qt.
  add_executable(Kestrand ${PROJECT_SOURCE_DIR}/Sources/Kestrand/main.cpp ${KEST_MODULE_LOADER})
  target_link_libraries(Kestrand PRIVATE KestrandCLI)
  # main.cpp's GOMP_parallel must be seen by the libraries loaded with it.
  target_link_options(Kestrand PRIVATE "LINKER:--export-dynamic-symbol=GOMP_parallel")

  # The image module takes the layers under it from the executable, so that there is one copy of
  # each (one memory budget, one set of settings): the executable holds all of those layers and
  # exports them.
  add_library(kestrand-image MODULE $<TARGET_OBJECTS:KestImageObjects>)
  set_target_properties(kestrand-image PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_libraries(kestrand-image PRIVATE ${KEST_IMAGE_LIBRARIES})
  set_target_properties(Kestrand PROPERTIES ENABLE_EXPORTS ON KEST_IMAGE_MODULE ON)
  target_link_options(Kestrand PRIVATE "LINKER:--whole-archive" $<TARGET_FILE:KestPlatform> $<TARGET_FILE:KestTexts>
    $<TARGET_FILE:KestKernel> $<TARGET_FILE:KestFormats> $<TARGET_FILE:KestEngines> "LINKER:--no-whole-archive")
  add_dependencies(Kestrand kestrand-image)

  file(GLOB_RECURSE KEST_WEBP_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/Sources/KestrandWebP/*.cpp)
  # The encoder program links no image layer: the few vips-free files it
  # shares with KestCore are compiled into it.
  add_executable(kestrand-webp ${KEST_WEBP_SOURCES}
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Engines/Visual/Raster/ImageFacts.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Files/FileIO.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Files/FolderWalk.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Text/Numbers.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Processes/ProcessSafety.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Files/SafeMove.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Records/UUID.cpp)
  target_include_directories(kestrand-webp PRIVATE ${PROJECT_SOURCE_DIR}/Sources)
  target_link_libraries(kestrand-webp PRIVATE PkgConfig::JPEG PkgConfig::PNG PkgConfig::WEBP PkgConfig::WEBPDEMUX
    PkgConfig::LCMS)
endmacro()
