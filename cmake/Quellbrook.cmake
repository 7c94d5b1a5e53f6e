# Build helpers shared by every folder of the tree.
#
# qb_library(<folder> LINKS ...): one static library qb_<folder> from every .cpp in the folder
#   (new files are picked up without editing CMake). Headers are included as "folder/Name.h".
# qb_tests(<folder> LINKS ...): one test program qb_<folder>_tests from tests/<folder>/*.cpp, each
#   GoogleTest case registered with CTest. Suites whose name contains "Threaded" are the threaded
#   tests that CI also runs under ThreadSanitizer; suites containing "Gui" need widgets.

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
  gtest_discover_tests(qb_${folder}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${folder} TIMEOUT 300)
endfunction()
