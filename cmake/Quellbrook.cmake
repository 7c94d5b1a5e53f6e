# Build helpers shared by every folder of the tree.
#
# qb_library(<folder> LINKS ...): one static library qb_<folder> from every .cpp in the folder
#   (new files are picked up without editing CMake). Headers are included as "folder/Name.h".
# qb_tests(<folder> LINKS ...): one test program qb_<folder>_tests from tests/<folder>/*.cpp, each
#   GoogleTest case registered with CTest (label: the folder).
#
# What a test suite's name means (CI reads only names and labels, so a new suite falls under
# these rules without any edit to build.sh):
#   "...Timing..."   timing-bound: it depends on the kernel's, a daemon's or the scheduler's
#                    timing, and a loaded machine can miss its window. CTest label "timing";
#                    such a test that fails is run once more in the normal run (never in the
#                    sanitizer runs). Every other failure is final at once.
#   "...Threaded..." runs threads of ours: CI runs it again under ThreadSanitizer.
#   "...Gui..."      needs widgets (offscreen). Every suite except these also runs under
#                    AddressSanitizer + UndefinedBehaviorSanitizer: widget tests exercise Qt's
#                    painting more than our own memory handling.
# Precompiled headers (QB_PCH, GCC builds only): every library and test program parses the Qt,
# standard and GoogleTest headers its files share once, not once per file. A header may be
# listed here only when no file of ours needs a macro set before it.
#
# The sanitizer builds build only the test programs that hold a suite they run (targets
# qb_asan_tests and qb_tsan_tests, found from the TEST(...) lines at configure time), plus the
# programs the tests start; the ASan build also holds the fuzz targets (QB_FUZZ), so the
# libraries are compiled once for both.

set(QB_PCH_HEADERS <QString> <QStringList> <QByteArray> <QList> <QFile> <QDir> <QFileInfo>
  <QObject> <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory>
  <mutex> <string> <vector>)
function(qb_precompile target)
  if(QB_PCH)
    foreach(header ${QB_PCH_HEADERS} ${ARGN})
      target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
  endif()
endfunction()

function(qb_library folder)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  if(NOT sources MATCHES "\\.cpp")
    # A folder without code yet still stands in the chain of libraries.
    add_library(qb_${folder} INTERFACE)
    target_include_directories(qb_${folder} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(qb_${folder} INTERFACE ${ARG_LINKS})
    return()
  endif()
  add_library(qb_${folder} STATIC ${sources})
  qb_precompile(qb_${folder})
  target_include_directories(qb_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qb_${folder} PUBLIC ${ARG_LINKS})
  set_property(GLOBAL APPEND PROPERTY QB_ALL_LIBS qb_${folder})
endfunction()

function(qb_tests folder)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/tests/${folder}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(qb_${folder}_tests ${sources})
  target_link_libraries(qb_${folder}_tests PRIVATE ${ARG_LINKS} qb_test_support)
  qb_precompile(qb_${folder}_tests <gtest/gtest.h> <thread>)
  # A suite name holds no '.', so "*Timing*.*" matches exactly the suites named so.
  gtest_discover_tests(qb_${folder}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_FILTER "-*Timing*.*" PROPERTIES LABELS ${folder} TIMEOUT 300)
  gtest_discover_tests(qb_${folder}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_FILTER "*Timing*.*" PROPERTIES LABELS timing TIMEOUT 300)
  # Which sanitizer runs need this program.
  set(asan FALSE)
  set(tsan FALSE)
  foreach(src ${sources})
    file(STRINGS ${src} lines REGEX "^[ \t]*(TYPED_)?TEST(_F|_P)?\\([A-Za-z0-9_]+,")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*(TYPED_)?TEST(_F|_P)?\\(([A-Za-z0-9_]+),.*" "\\3" suite "${line}")
      if(suite MATCHES "Threaded")
        set(tsan TRUE)
      endif()
      if(NOT suite MATCHES "Gui")
        set(asan TRUE)
      endif()
    endforeach()
  endforeach()
  if(asan)
    add_dependencies(qb_asan_tests qb_${folder}_tests)
  endif()
  if(tsan)
    add_dependencies(qb_tsan_tests qb_${folder}_tests)
  endif()
endfunction()
