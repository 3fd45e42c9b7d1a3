# Sources are picked up by folder so that new files need no list edits.
macro(kest_core_library)
  file(GLOB_RECURSE KEST_CORE_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/*.cpp)
  add_library(KestCore STATIC ${KEST_CORE_SOURCES})
  target_include_directories(KestCore PUBLIC ${PROJECT_SOURCE_DIR}/Sources ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(KestCore PUBLIC ${KEST_CORE_LIBS})
  target_compile_definitions(KestCore PUBLIC
    KEST_VERSION="${PROJECT_VERSION}"
    KEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(COMMAND kest_core_extras)
    kest_core_extras()
  endif()
endmacro()

macro(kest_programs)
  # The application's code is a library too, so tests can link it.
  file(GLOB_RECURSE KEST_APP_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/Sources/Kestrand/*.cpp)
  list(REMOVE_ITEM KEST_APP_SOURCES ${PROJECT_SOURCE_DIR}/Sources/Kestrand/main.cpp)
  add_library(KestrandApp STATIC ${KEST_APP_SOURCES})
  target_link_libraries(KestrandApp PUBLIC KestCore)
  add_executable(Kestrand ${PROJECT_SOURCE_DIR}/Sources/Kestrand/main.cpp)
  target_link_libraries(Kestrand PRIVATE KestrandApp)
  # main.cpp's GOMP_parallel must be seen by the libraries loaded with it.
  target_link_options(Kestrand PRIVATE "LINKER:--export-dynamic-symbol=GOMP_parallel")

  file(GLOB_RECURSE KEST_WEBP_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/Sources/KestrandWebP/*.cpp)
  # The encoder program links no image layer: the few vips-free files it
  # shares with KestCore are compiled into it.
  add_executable(kestrand-webp ${KEST_WEBP_SOURCES}
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Engines/Visual/Raster/ImageFacts.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/FileIO.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/FolderWalk.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/Numbers.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/ProcessSafety.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/SafeMove.cpp
    ${PROJECT_SOURCE_DIR}/Sources/KestCore/Platform/UUID.cpp)
  target_include_directories(kestrand-webp PRIVATE ${PROJECT_SOURCE_DIR}/Sources)
  target_link_libraries(kestrand-webp PRIVATE PkgConfig::JPEG PkgConfig::PNG PkgConfig::WEBP PkgConfig::WEBPDEMUX
    PkgConfig::LCMS)
endmacro()
