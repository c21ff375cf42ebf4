# Small helpers so each folder's CMakeLists.txt stays a few lines long.

# Precompiled headers. Nearly every translation unit spends most of its compile time parsing the
# same Qt and standard headers (and the tests gtest's), which dominates a clean build on a small CI
# machine. Each set is compiled once per build tree in a holder target of its own and reused by
# every target of that kind; a holder links only what all of its users link, so the precompiled
# header has the same definitions and flags as its users (CMake adds -Winvalid-pch, an error under
# our -Werror, should they ever differ). The sets hold system headers only, none of ours; since
# every source sees them, a file that forgets one of their includes still builds here:
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them and shows such a missing include.
# ccache caches the users of a precompiled header only with sloppiness=pch_defines,time_macros in
# its own configuration (ccache.conf or CCACHE_SLOPPINESS); without it they are compiled uncached.
set(ZANDREL_PCH_HEADERS
  <algorithm> <array> <chrono> <cmath> <cstdint> <cstring> <functional> <memory> <mutex>
  <optional> <string> <utility> <vector>
  <QByteArray> <QColor> <QDir> <QFile> <QGuiApplication> <QImage> <QList> <QObject> <QPainter>
  <QPainterPath> <QPointF> <QRectF> <QScreen> <QSizeF> <QString> <QTimer>)
set(ZANDREL_TEST_PCH_HEADERS ${ZANDREL_PCH_HEADERS} <QApplication> <QWidget> <gtest/gtest.h>)

# zandrel_precompiled_headers(<target> library|test): the target reuses the set of its kind.
# Libraries, benches and tools need QtGui (every library links base, which does); tests also have
# QtWidgets and gtest through the test support library.
function(zandrel_precompiled_headers target kind)
  set(holder zandrel_pch_${kind})
  if(NOT TARGET ${holder})
    set(source ${PROJECT_BINARY_DIR}/${holder}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the ${kind} precompiled header once.\n")
    add_library(${holder} STATIC ${source})
    set_target_properties(${holder} PROPERTIES AUTOMOC OFF)
    # The same warnings: -Wpedantic changes the predefined macros, which a user checks.
    zandrel_warnings(${holder})
    if(kind STREQUAL "test")
      target_link_libraries(${holder} PRIVATE Qt6::Widgets GTest::gtest)
      target_precompile_headers(${holder} PRIVATE ${ZANDREL_TEST_PCH_HEADERS})
    else()
      target_link_libraries(${holder} PRIVATE Qt6::Gui)
      target_precompile_headers(${holder} PRIVATE ${ZANDREL_PCH_HEADERS})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
  # Loading a precompiled header costs seconds of its own, more than the moc output of most
  # targets takes to compile (for a target without Q_OBJECT, it is empty).
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

function(zandrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wold-style-cast -Wsuggest-override -Wnon-virtual-dtor
    -Werror -Wno-missing-field-initializers)
endfunction()

# zandrel_add_library(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# One static library per folder under src/; what it links is what it may include.
function(zandrel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  zandrel_warnings(${name})
  zandrel_precompiled_headers(${name} library)
endfunction()

# zandrel_add_test(<name> SOURCES ... DEPS ... LABELS unit|gui|x11 [QT_MAIN] [TIMEOUT s])
# QT_MAIN links the shared test main that creates a QApplication before the tests run.
function(zandrel_add_test name)
  cmake_parse_arguments(ARG "QT_MAIN" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zandrel_test_support GTest::gtest GTest::gmock)
  if(ARG_QT_MAIN)
    target_link_libraries(${name} PRIVATE zandrel_test_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  zandrel_warnings(${name})
  zandrel_precompiled_headers(${name} test)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # A time-out only stops a hang. Instrumented code runs several times slower, more so on a
  # machine with two cores running the tests side by side, so it gets a bound to match.
  if(ZANDREL_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  if(NOT "x11" IN_LIST ARG_LABELS)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# zandrel_hidpi_apart(<test> <case>...): the hidpi runs of an x11 test (scale 2 under a
# compositing manager, one X session per test, see scripts/test), each case (a part of its gtest
# names) in a session of its own and the other cases in one more. Each such case shows a window of
# another process that exits with it, after which xcompmgr may draw no new client's window.
function(zandrel_hidpi_apart name)
  get_test_property(${name} TIMEOUT timeout)
  set(apart "")
  foreach(case ${ARGN})
    add_test(NAME ${name}_${case} COMMAND ${name} --gtest_filter=*${case}*)
    set_tests_properties(${name}_${case} PROPERTIES LABELS hidpi TIMEOUT ${timeout})
    list(APPEND apart "*${case}*")
  endforeach()
  list(JOIN apart ":" filter)
  add_test(NAME ${name}_others COMMAND ${name} --gtest_filter=-${filter})
  set_tests_properties(${name}_others PROPERTIES LABELS hidpi TIMEOUT ${timeout})
endfunction()

# zandrel_add_bench(<name> SOURCES ... DEPS ...)
function(zandrel_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  zandrel_warnings(${name})
  zandrel_precompiled_headers(${name} library)
endfunction()
