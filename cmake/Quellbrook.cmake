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
#   "...Gui..."      needs widgets (offscreen).
# Every suite also runs under AddressSanitizer + UndefinedBehaviorSanitizer, the widget suites
# offscreen too: dialogs, hints and tips handle file names and theme values from outside.
# Precompiled headers (QB_PCH, GCC builds only): every library and test program parses the Qt,
# standard and GoogleTest headers its files share once, not once per file. A header may be
# listed here only when no file of ours needs a macro set before it.
#
# The sanitizer builds build only the test programs that hold a suite they run (targets
# qb_asan_tests and qb_tsan_tests, found from the TEST(...) lines at configure time), and of
# those only the files that hold such a suite or no test at all (fixtures, helpers), plus the
# programs the tests start; the ASan build also holds the fuzz targets (QB_FUZZ), so the
# libraries are compiled once for both.

set(QB_PCH_HEADERS <QString> <QStringList> <QByteArray> <QList> <QFile> <QDir> <QFileInfo>
  <QObject> <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory>
  <mutex> <string> <vector>)
# Test files whose file-local helpers share names with another test file's: never put in a
# batch of a unity build.
set(QB_UNITY_ALONE StartupRobustnessTest.cpp DBLiteDiskTest.cpp DBLiteTableTest.cpp
  IdCardOverridesTest.cpp MediaInfoStepTest.cpp ImageDecodersTest.cpp TrashTest.cpp
  IdenticalPoolThreadedTest.cpp ScanItemFilesTest.cpp ScanItemSignatureTest.cpp
  WorkRangesTest.cpp IdenticalToolThreadedTest.cpp IdentifyFastFoldersTest.cpp)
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
  # Which sanitizer runs need which files: a sanitizer build compiles only the files that hold a
  # suite it runs, and the files without any test (fixtures, helpers).
  set(asan FALSE)
  set(tsan FALSE)
  set(asan_sources "")
  set(tsan_sources "")
  foreach(src ${sources})
    if(NOT src MATCHES "\\.cpp$")
      list(APPEND asan_sources ${src})
      list(APPEND tsan_sources ${src})
      continue()
    endif()
    file(STRINGS ${src} lines REGEX "^[ \t]*(TYPED_)?TEST(_F|_P)?\\([A-Za-z0-9_]+,")
    set(file_asan FALSE)
    set(file_tsan FALSE)
    if(NOT lines)
      set(file_asan TRUE)
      set(file_tsan TRUE)
    endif()
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*(TYPED_)?TEST(_F|_P)?\\(([A-Za-z0-9_]+),.*" "\\3" suite "${line}")
      if(suite MATCHES "Threaded")
        set(tsan TRUE)
        set(file_tsan TRUE)
      endif()
      set(asan TRUE)
      set(file_asan TRUE)
    endforeach()
    if(file_asan)
      list(APPEND asan_sources ${src})
    endif()
    if(file_tsan)
      list(APPEND tsan_sources ${src})
    endif()
  endforeach()
  # Batches of a unity build are made over the whole list, so a sanitizer build that compiles
  # part of it batches each file with the same neighbours as the normal build (a subset of a
  # batch that compiles compiles too).
  set(batch_of "")
  if(QB_UNITY_TESTS)
    set(n 0)
    foreach(src ${sources})
      get_filename_component(name ${src} NAME)
      if(src MATCHES "\\.cpp$" AND NOT name IN_LIST QB_UNITY_ALONE)
        math(EXPR b "${n} / 8")
        list(APPEND batch_of "${src}=${b}")
        math(EXPR n "${n} + 1")
      endif()
    endforeach()
  endif()
  if(QB_SANITIZE MATCHES "thread")
    if(NOT tsan)
      return()
    endif()
    set(sources ${tsan_sources})
  elseif(QB_SANITIZE MATCHES "address")
    if(NOT asan)
      return()
    endif()
    set(sources ${asan_sources})
  endif()
  add_executable(qb_${folder}_tests ${sources})
  target_link_libraries(qb_${folder}_tests PRIVATE ${ARG_LINKS} qb_test_support)
  qb_precompile(qb_${folder}_tests <gtest/gtest.h> <thread>)
  if(QB_UNITY_TESTS)
    # Test files compiled in batches of eight; a file whose local helpers share a name with
    # another file's stays alone (QB_UNITY_ALONE above).
    set_target_properties(qb_${folder}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    foreach(entry ${batch_of})
      string(REPLACE "=" ";" pair "${entry}")
      list(GET pair 0 src)
      list(GET pair 1 b)
      if(src IN_LIST sources)
        set_source_files_properties(${src} TARGET_DIRECTORY qb_${folder}_tests
          PROPERTIES UNITY_GROUP "batch${b}")
      endif()
    endforeach()
  endif()
  # A suite name holds no '.', so "*Timing*.*" matches exactly the suites named so.
  gtest_discover_tests(qb_${folder}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_FILTER "-*Timing*.*" PROPERTIES LABELS ${folder} TIMEOUT 300)
  gtest_discover_tests(qb_${folder}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_FILTER "*Timing*.*" PROPERTIES LABELS timing TIMEOUT 300)
  if(asan)
    add_dependencies(qb_asan_tests qb_${folder}_tests)
  endif()
  if(tsan)
    add_dependencies(qb_tsan_tests qb_${folder}_tests)
  endif()
endfunction()
