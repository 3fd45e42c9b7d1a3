# Benchmarks are built, never run by CI; each file says what it compares.
find_package(benchmark REQUIRED)
file(GLOB KEST_BENCH_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Benchmarks/*.cpp)
foreach(src IN LISTS KEST_BENCH_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  add_executable(bench-${name} ${src})
  kest_layers_used(${src} layers)
  target_link_libraries(bench-${name} PRIVATE ${layers} benchmark::benchmark benchmark::benchmark_main)
  # One that measures the application's Qt-free part links it too.
  file(STRINGS ${src} uses_app REGEX "^#include \"Kestrand/")
  if(uses_app)
    target_link_libraries(bench-${name} PRIVATE KestrandCLI)
  endif()
  # One that measures a Qt folder of the application links that folder's library (and those
  # under it): the menu drawing adapter, whole menu frames, the menu panel, the tool windows, the sheet print window, the crop canvas, the annotations, the redaction canvas, the background canvas, the page editor, the metadata window, the notification cards, the view kit's fonts, the settings pages.
  foreach(folder IN ITEMS Menu/Drawing Menu/Surface Menu/Panel Tools/Framework Tools/SheetPrint Tools/Crop Tools/Clip Tools/Annotate Tools/ImageEdit Tools/Redact Tools/Background Tools/Rename Tools/PdfPages Tools/Metadata Feedback ViewKit Surfaces Menu/Gallery Studio Settings Menu/Editor Phone Shell)
    file(STRINGS ${src} uses_folder REGEX "^#include \"Kestrand/${folder}/")
    if(uses_folder)
      string(REPLACE "/" "" library "Kestrand${folder}")
      target_link_libraries(bench-${name} PRIVATE ${library})
    endif()
  endforeach()
endforeach()
# Drivers are whole programs that a benchmark script runs against outside
# programs; each links only the code it calls.
file(GLOB KEST_BENCH_DRIVERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Benchmarks/Drivers/*.cpp)
foreach(src IN LISTS KEST_BENCH_DRIVERS)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  kest_layers_used(${src} layers)
  target_link_libraries(${name} PRIVATE ${layers})
  target_link_options(${name} PRIVATE -Wl,--as-needed)
endforeach()
# The document driver opens the image module as the application does, so that
# its runs load no image layer unless a document holds pictures.
if(TARGET kest-doc-convert)
  set_target_properties(kest-doc-convert PROPERTIES KEST_IMAGE_MODULE ON)
  target_sources(kest-doc-convert PRIVATE ${PROJECT_SOURCE_DIR}/Sources/Kestrand/Start/ImageModuleLoader.cpp
    ${PROJECT_SOURCE_DIR}/Sources/Kestrand/Start/ModuleRoads.cpp)
endif()
# The mail fixture driver writes compound files with the tests' own writer.
if(TARGET kest-mail-fixture)
  target_sources(kest-mail-fixture PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Support/CompoundFile.cpp)
  target_include_directories(kest-mail-fixture PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
endif()
# The page arrangement driver calls the PDF module's code, linked in as the test programs link it.
if(TARGET kest-pdf-arrange)
  target_link_libraries(kest-pdf-arrange PRIVATE KestPdf)
endif()
# The bus driver speaks libdbus itself, as the single-instance server does.
if(TARGET kest-bus-open)
  target_link_libraries(kest-bus-open PRIVATE PkgConfig::DBUS)
  target_compile_definitions(kest-bus-open PRIVATE KEST_APP_ID="${KEST_APP_ID}")
endif()
# The link driver runs a drop area's own transfer, which lives in the application's Qt rooms.
if(TARGET kest-link-fetch)
  target_link_libraries(kest-link-fetch PRIVATE KestrandIntegration)
endif()
