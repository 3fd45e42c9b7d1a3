# One libFuzzer target per Tests/Fuzz/<name>.cpp, kest-fuzz-<name>, with its seeds in
# Tests/Fuzz/corpus/<name>/. Label "fuzz": each target replays its seeds, then fuzzes for a fixed time.
set(KEST_FUZZ_SECONDS 30 CACHE STRING "How long each fuzz target runs under ctest")
file(GLOB KEST_FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Tests/Fuzz/*.cpp)
add_custom_target(kest-fuzz)
foreach(src IN LISTS KEST_FUZZ_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  set(target kest-fuzz-${name})
  add_executable(${target} ${src})
  kest_layers_used("${src}" layers)
  # The PDF layer is built into the PDF module's library, not the platform one.
  file(STRINGS ${src} pdf_lines REGEX "^#include \"KestCore/Platform/Pdf/")
  if(pdf_lines)
    list(APPEND layers KestPdf)
  endif()
  target_link_libraries(${target} PRIVATE ${layers})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(kest-fuzz ${target})
  set(corpus ${PROJECT_SOURCE_DIR}/Tests/Fuzz/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "${src} has no seed corpus ${corpus}")
  endif()
  # Every seed and kept regression input once; a crash, leak or slow input fails the test.
  add_test(NAME fuzz-replay-${name} COMMAND ${target} -runs=0 -timeout=10 -rss_limit_mb=2048 ${corpus})
  # New inputs go to a scratch folder in the build tree, never into the seeds.
  set(scratch ${PROJECT_BINARY_DIR}/fuzz-corpus/${name})
  file(MAKE_DIRECTORY ${scratch})
  # A fixed seed: the same tree fuzzes the same way on every run, so a finding is no surprise to CI.
  add_test(NAME fuzz-run-${name} COMMAND ${target} -max_total_time=${KEST_FUZZ_SECONDS} -seed=1 -timeout=10
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix=${scratch}/ ${scratch} ${corpus})
  set_tests_properties(fuzz-replay-${name} fuzz-run-${name} PROPERTIES LABELS fuzz)
  set_tests_properties(fuzz-run-${name} PROPERTIES DEPENDS fuzz-replay-${name})
endforeach()

# qpdf's headers do not build as C++20 under clang with this standard library (a vector of an
# incomplete type); the files that include them need nothing newer than C++17.
set_source_files_properties(${KEST_PDF_SOURCES} PROPERTIES COMPILE_OPTIONS -std=c++17 SKIP_PRECOMPILE_HEADERS ON)
