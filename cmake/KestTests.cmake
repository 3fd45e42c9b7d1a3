# Each test file names its CTest label on a line "// test-label: NAME".
# Files sharing a label form one test program, kest-tests-NAME. Each program links the core layers
# its files include (so a partial build compiles no layer it does not test) and, when it has files
# under Tests/Kestrand, the application's library; the support library links only the core.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB_RECURSE KEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Tests/Support/*.cpp)
add_library(KestTestSupport STATIC ${KEST_SUPPORT_SOURCES})
target_include_directories(KestTestSupport PUBLIC ${PROJECT_SOURCE_DIR}/Tests)
file(GLOB KEST_SUPPORT_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Tests/Support/*.hpp)
kest_layers_used("${KEST_SUPPORT_SOURCES};${KEST_SUPPORT_HEADERS}" KEST_SUPPORT_LAYERS)
target_link_libraries(KestTestSupport PUBLIC ${KEST_SUPPORT_LAYERS} GTest::gtest GTest::gmock)
target_compile_definitions(KestTestSupport PUBLIC
  KEST_FIXTURES="${PROJECT_SOURCE_DIR}/Tests/Fixtures"
  KEST_BINARY_DIR="${PROJECT_BINARY_DIR}"
  KEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  KEST_VERSION="${PROJECT_VERSION}"
  KEST_PROGRAM="$<TARGET_FILE:Kestrand>"
  KEST_WEBP_PROGRAM="$<TARGET_FILE:kestrand-webp>")
# Test code needs no heavy optimisation (the libraries under test keep theirs), and compiling it
# with one set of flags lets every test program share the support library's precompiled header.
# -pthread is what vips's flags add to the programs that link the engines.
target_compile_options(KestTestSupport PUBLIC $<$<CONFIG:Release>:-O1> -pthread)
target_precompile_headers(KestTestSupport PRIVATE ${KEST_PCH_COMMON} <gtest/gtest.h> <gmock/gmock.h>)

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

# Paints menu geometry to PNG through the Qt adapter; a developer's and the tests' tool, not installed.
add_executable(menukit-render ${PROJECT_SOURCE_DIR}/Tests/Tools/MenuKitRender.cpp)
target_link_libraries(menukit-render PRIVATE KestrandMenuDrawing KestMenuKit)
# The application kernel without windows: the menu's faces, a preset run with scripted answers.
add_executable(kest-kernel ${PROJECT_SOURCE_DIR}/Tests/Tools/KestKernel.cpp)
target_link_libraries(kest-kernel PRIVATE KestrandCLI)
# Shows one sample menu in a window of its own and prints what the menu tells its owner; the
# window tests drive it with xdotool. Not installed.
add_executable(menu-demo ${PROJECT_SOURCE_DIR}/Tests/Tools/MenuDemo.cpp)
target_link_libraries(menu-demo PRIVATE KestrandMenuSurface KestMenuKit)
# A window that drags the files named on its command line, for the menu panel's drop tests.
add_executable(xdnd-source ${PROJECT_SOURCE_DIR}/Tests/Tools/XdndSource.cpp)
target_link_libraries(xdnd-source PRIVATE Qt6::Widgets)

# Holds the clipboard with the files named on its command line, for the clipboard intake's tests.
add_executable(clipboard-owner ${PROJECT_SOURCE_DIR}/Tests/Tools/ClipboardOwner.cpp)
target_link_libraries(clipboard-owner PRIVATE Qt6::Widgets)

# The desktop's gesture monitor, tap and window probe, printing what they tell; the gesture
# window tests and Benchmarks/gesture-flood.sh drive it with xdotool. Not installed.
add_executable(gesture-demo ${PROJECT_SOURCE_DIR}/Tests/Tools/GestureDemo.cpp)
target_link_libraries(gesture-demo PRIVATE KestrandIntegration)

# Holds another program's grab of Ctrl+Alt+U, for the hot key's window tests. Not installed.
add_executable(key-grabber ${PROJECT_SOURCE_DIR}/Tests/Tools/KeyGrabber.cpp)
target_link_libraries(key-grabber PRIVATE PkgConfig::XCB)

# Plays the installed application for the update tests: a bundle's "Kestrand" that checks, installs
# and quits, and reports what the swap started. Not installed.
add_executable(update-driver ${PROJECT_SOURCE_DIR}/Tests/Tools/UpdateDriver.cpp)
target_link_libraries(update-driver PRIVATE KestRecipes KestSystemKit)

# Opens tool windows with a stand-in tool that logs the keys it gets; the tool window tests
# drive it with xdotool. Not installed.
add_executable(tool-window-demo ${PROJECT_SOURCE_DIR}/Tests/Tools/ToolWindowDemo.cpp)
target_link_libraries(tool-window-demo PRIVATE KestrandTools)

# Shows one settings page in its theme, or changes a setting and quits the application's way;
# the settings window tests drive it. Not installed.
add_executable(settings-demo ${PROJECT_SOURCE_DIR}/Tests/Kestrand/Settings/SettingsDemo.cpp)
target_link_libraries(settings-demo PRIVATE KestrandMenuEditor KestrandSettings KestrandPlatform)

# The phone connect window over a real server on loopback; the window tests drive it. Not installed.
add_executable(connect-demo ${PROJECT_SOURCE_DIR}/Tests/Kestrand/Phone/ConnectDemo.cpp)
target_link_libraries(connect-demo PRIVATE KestrandPhone KestFormats)

# Writes the annotated copy of a picture from items given as JSON, printing its name. Not installed.
add_executable(annotate-render ${PROJECT_SOURCE_DIR}/Tests/Tools/AnnotateRender.cpp)
target_link_libraries(annotate-render PRIVATE KestrandToolsAnnotate)

# The phone server on 127.0.0.1 (its own routes with --routes, else stand-ins), printing its events as JSON lines and
# taking commands on its standard input; the phone link's live tests drive it. Not installed.
add_executable(phone-testd ${PROJECT_SOURCE_DIR}/Tests/Tools/PhoneTestd.cpp)
target_link_libraries(phone-testd PRIVATE KestSystemKit KestFormats)

# Widget tests run on Qt's offscreen platform, with one QApplication made by their main.
add_library(KestOffscreenMain STATIC ${PROJECT_SOURCE_DIR}/Tests/QtSupport/OffscreenMain.cpp)
target_link_libraries(KestOffscreenMain PUBLIC Qt6::Widgets GTest::gtest KestTestSupport)
# The core test programs' main; like the widget one, it gives each program a home of its own.
add_library(KestTestMain STATIC ${PROJECT_SOURCE_DIR}/Tests/TestMain.cpp)
target_link_libraries(KestTestMain PUBLIC GTest::gtest KestTestSupport)
# The window tests run each in a virtual display of their own with a session bus; without
# xvfb-run the wrapper says so and the tests skip.
set(KEST_X11_WRAPPER ${PROJECT_SOURCE_DIR}/Tests/QtSupport/x11-session.sh)

list(JOIN KEST_QT_FOLDERS "|" KEST_QT_FOLDERS_PATTERN)
foreach(label IN LISTS KEST_TEST_LABELS)
  set(target kest-tests-${label})
  add_executable(${target} ${KEST_TESTS_${label}})
  kest_layers_used("${KEST_TESTS_${label}}" layers)
  # The application's Qt folders, from their quoted includes.
  set(qt_used OFF)
  foreach(src IN LISTS KEST_TESTS_${label})
    file(STRINGS ${src} qt_lines REGEX "^#include \"Kestrand/(${KEST_QT_FOLDERS_PATTERN})/")
    if(qt_lines)
      set(qt_used ON)
    endif()
  endforeach()
  if(qt_used)
    target_link_libraries(${target} PRIVATE KestrandShell KestOffscreenMain)
    # Qt's own test helpers (QTest's clicks and keys), for the programs that include them.
    foreach(src IN LISTS KEST_TESTS_${label})
      file(STRINGS ${src} qtest_lines REGEX "^#include <QTest>")
      if(qtest_lines)
        find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
        target_link_libraries(${target} PRIVATE Qt6::Test)
        break()
      endif()
    endforeach()
  endif()
  target_link_libraries(${target} PRIVATE ${layers} KestTestSupport $<$<NOT:$<BOOL:${qt_used}>>:KestTestMain>)
  # "x11" and every "<area>-x11" label run on a virtual display.
  if(label MATCHES "(^|-)x11$")
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${KEST_X11_WRAPPER})
  endif()
  # Qt's users are compiled position-independent, the shared header is not.
  if(NOT qt_used)
    target_precompile_headers(${target} REUSE_FROM KestTestSupport)
  endif()
  foreach(src IN LISTS KEST_TESTS_${label})
    if(src MATCHES "^${PROJECT_SOURCE_DIR}/Tests/(Kestrand|Program)/")
      target_link_libraries(${target} PRIVATE KestrandCLI)
    endif()
    # Only the programs that run the built executables wait for them, so a partial build stays small.
    file(STRINGS ${src} uses REGEX "KEST_(WEBP_)?PROGRAM")
    foreach(use IN LISTS uses)
      if(use MATCHES "KEST_PROGRAM")
        add_dependencies(${target} Kestrand)
      endif()
      if(use MATCHES "KEST_WEBP_PROGRAM")
        add_dependencies(${target} kestrand-webp)
      endif()
    endforeach()
    file(STRINGS ${src} uses REGEX "KEST_MENUKIT_RENDER")
    if(uses)
      add_dependencies(${target} menukit-render)
      target_compile_definitions(${target} PRIVATE KEST_MENUKIT_RENDER="$<TARGET_FILE:menukit-render>")
    endif()
    file(STRINGS ${src} uses REGEX "KEST_XDND_SOURCE")
    if(uses)
      add_dependencies(${target} xdnd-source)
      target_compile_definitions(${target} PRIVATE KEST_XDND_SOURCE="$<TARGET_FILE:xdnd-source>")
    endif()
    file(STRINGS ${src} uses REGEX "KEST_CLIPBOARD_OWNER")
    if(uses)
      add_dependencies(${target} clipboard-owner)
      target_compile_definitions(${target} PRIVATE KEST_CLIPBOARD_OWNER="$<TARGET_FILE:clipboard-owner>")
    endif()
    file(STRINGS ${src} uses REGEX "KEST_KEY_GRABBER")
    if(uses)
      add_dependencies(${target} key-grabber)
      target_compile_definitions(${target} PRIVATE KEST_KEY_GRABBER="$<TARGET_FILE:key-grabber>")
    endif()
    file(STRINGS ${src} uses REGEX "KEST_UPDATE_DRIVER")
    if(uses)
      add_dependencies(${target} update-driver)
      target_compile_definitions(${target} PRIVATE KEST_UPDATE_DRIVER="$<TARGET_FILE:update-driver>")
    endif()
    file(STRINGS ${src} uses REGEX "KEST_TOOL_WINDOW_DEMO")
    if(uses)
      add_dependencies(${target} tool-window-demo)
      target_compile_definitions(${target} PRIVATE KEST_TOOL_WINDOW_DEMO="$<TARGET_FILE:tool-window-demo>")
    endif()
    file(STRINGS ${src} uses REGEX "KEST_KERNEL_DRIVER")
    if(uses)
      add_dependencies(${target} kest-kernel)
      target_compile_definitions(${target} PRIVATE KEST_KERNEL_DRIVER="$<TARGET_FILE:kest-kernel>")
    endif()
    file(STRINGS ${src} uses REGEX "KEST_GESTURE_DEMO")
    if(uses)
      add_dependencies(${target} gesture-demo)
      target_compile_definitions(${target} PRIVATE KEST_GESTURE_DEMO="$<TARGET_FILE:gesture-demo>")
    endif()
    file(STRINGS ${src} uses REGEX "KEST_SETTINGS_DEMO")
    if(uses)
      add_dependencies(${target} settings-demo)
      target_compile_definitions(${target} PRIVATE KEST_SETTINGS_DEMO="$<TARGET_FILE:settings-demo>")
    endif()
    file(STRINGS ${src} uses REGEX "KEST_CONNECT_DEMO")
    if(uses)
      add_dependencies(${target} connect-demo)
      target_compile_definitions(${target} PRIVATE KEST_CONNECT_DEMO="$<TARGET_FILE:connect-demo>")
    endif()
    file(STRINGS ${src} uses REGEX "KEST_PHONE_TESTD")
    if(uses)
      add_dependencies(${target} phone-testd)
      target_compile_definitions(${target} PRIVATE KEST_PHONE_TESTD="$<TARGET_FILE:phone-testd>")
    endif()
    file(STRINGS ${src} uses REGEX "KEST_MENU_DEMO")
    if(uses)
      add_dependencies(${target} menu-demo)
      target_compile_definitions(${target} PRIVATE KEST_MENU_DEMO="$<TARGET_FILE:menu-demo>")
    endif()
  endforeach()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${label})
endforeach()

# The include arrows between the layers, and a fixture tree that proves the check finds each kind.
add_test(NAME layers
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/Tests/LayersTest.cmake)
add_test(NAME layers-checker
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}/Tests/Fixtures/Layers
          -DEXPECT=${PROJECT_SOURCE_DIR}/Tests/Fixtures/Layers/expected.txt
          -P ${PROJECT_SOURCE_DIR}/Tests/LayersTest.cmake)
set_tests_properties(layers layers-checker PROPERTIES LABELS layers)

# A sample of the conversion matrix through the built program: one target per
# source family and every three-hop engine chain, each result opened by a peer.
if(KEST_BUILD_BENCHMARKS)
  add_test(NAME matrix-sample
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/matrix --sample ${PROJECT_BINARY_DIR})
  # It takes about two minutes alone; the guard leaves room for a loaded machine.
  set_tests_properties(matrix-sample PROPERTIES LABELS matrix TIMEOUT 600)
endif()
