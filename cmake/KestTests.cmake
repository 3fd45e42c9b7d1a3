# Each test file names its CTest label on a line "// test-label: NAME".
# Files sharing a label form one test program, kest-tests-NAME.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB_RECURSE KEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Tests/Support/*.cpp)
add_library(KestTestSupport STATIC ${KEST_SUPPORT_SOURCES})
target_include_directories(KestTestSupport PUBLIC ${PROJECT_SOURCE_DIR}/Tests)
target_link_libraries(KestTestSupport PUBLIC KestrandApp GTest::gtest GTest::gmock)
target_compile_definitions(KestTestSupport PUBLIC
  KEST_FIXTURES="${PROJECT_SOURCE_DIR}/Tests/Fixtures"
  KEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
target_compile_definitions(KestTestSupport PRIVATE KEST_PROGRAM="$<TARGET_FILE:Kestrand>")

file(GLOB_RECURSE KEST_TEST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Tests/*Tests.cpp)
set(KEST_TEST_LABELS "")
foreach(src IN LISTS KEST_TEST_SOURCES)
  file(STRINGS ${src} label_line LIMIT_COUNT 1 REGEX "^// test-label: [a-z0-9-]+")
  if(NOT label_line)
    message(FATAL_ERROR "${src} has no '// test-label: NAME' line")
  endif()
  string(REGEX REPLACE "^// test-label: ([a-z0-9-]+).*" "\\1" label "${label_line}")
  list(APPEND KEST_TEST_LABELS ${label})
  list(APPEND KEST_TESTS_${label} ${src})
endforeach()
list(REMOVE_DUPLICATES KEST_TEST_LABELS)

foreach(label IN LISTS KEST_TEST_LABELS)
  add_executable(kest-tests-${label} ${KEST_TESTS_${label}})
  target_link_libraries(kest-tests-${label} PRIVATE KestTestSupport GTest::gtest_main)
  add_dependencies(kest-tests-${label} Kestrand kestrand-webp)
  target_compile_definitions(kest-tests-${label} PRIVATE
    KEST_PROGRAM="$<TARGET_FILE:Kestrand>"
    KEST_WEBP_PROGRAM="$<TARGET_FILE:kestrand-webp>")
  gtest_discover_tests(kest-tests-${label}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${label})
endforeach()
