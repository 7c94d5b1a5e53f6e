# Interface-text tables and the program's packages, made from the repository's sources.
#
# - qb_langc (tools/langc) turns each text source startup/lang/<code>.txt into the table file
#   lang/Lang<CODE>x32.lang of the build tree; the English one is also compiled into qb_startup.
#   The tests' own tables (tests/startup/lang/<code>.txt, e.g. a partial French one) are made in
#   testlang/ when the tests are built, so they never take the place of a shipped table of the
#   same code and never go into a package.
# - With 7zz present, each package (7-Zip archive with the package password, combined with the
#   package key) is written beside the programs in bin/: Lang_x32.lib (the table files),
#   Misc1.lib and ProgressCell.lib (from assets/<name>, placeholders until the real contents
#   exist) and Themes.lib (the themes folder drawn by the build, cmake/Themes.cmake).

add_executable(qb_langc ${PROJECT_SOURCE_DIR}/tools/langc/main.cpp ${PROJECT_SOURCE_DIR}/startup/LangTable.cpp
                        ${PROJECT_SOURCE_DIR}/platform/CodePage.cpp)
target_include_directories(qb_langc PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(qb_langc PRIVATE Qt6::Core)
set_target_properties(qb_langc PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(QB_LANG_BUILD_DIR ${CMAKE_BINARY_DIR}/lang)
set(QB_TEST_LANG_BUILD_DIR ${CMAKE_BINARY_DIR}/testlang)
file(GLOB qb_lang_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/startup/lang/*.txt)
set(qb_test_lang_sources "")
if(QB_TESTS)
  file(GLOB qb_test_lang_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/startup/lang/*.txt)
endif()
set(qb_lang_tables "")
set(qb_shipped_lang_tables "")
foreach(source ${qb_lang_sources} ${qb_test_lang_sources})
  get_filename_component(code ${source} NAME_WE)
  string(TOUPPER ${code} code)
  if(source IN_LIST qb_lang_sources)
    set(folder ${QB_LANG_BUILD_DIR})
  else()
    set(folder ${QB_TEST_LANG_BUILD_DIR})
  endif()
  set(table ${folder}/Lang${code}x32.lang)
  add_custom_command(OUTPUT ${table}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND qb_langc table ${source} ${table}
    DEPENDS qb_langc ${source}
    COMMENT "Language table Lang${code}x32.lang" VERBATIM)
  list(APPEND qb_lang_tables ${table})
  if(source IN_LIST qb_lang_sources)
    list(APPEND qb_shipped_lang_tables ${table})
  endif()
endforeach()
add_custom_target(qb_lang_tables ALL DEPENDS ${qb_lang_tables})

set(qb_own_table_cpp ${CMAKE_BINARY_DIR}/generated/OwnLangTable.cpp)
add_custom_command(OUTPUT ${qb_own_table_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND qb_langc embed ${QB_LANG_BUILD_DIR}/LangENx32.lang ${qb_own_table_cpp}
  DEPENDS qb_langc ${QB_LANG_BUILD_DIR}/LangENx32.lang
  COMMENT "Built-in English table" VERBATIM)
target_sources(qb_startup PRIVATE ${qb_own_table_cpp})

include(cmake/Themes.cmake)

find_program(QB_7ZZ 7zz)
set(qb_package_files "")
if(QB_7ZZ)
  function(qb_package name)
    set(out ${CMAKE_BINARY_DIR}/bin/${name}.lib)
    set(depends ${QB_PACKAGE_DEPENDS_${name}})
    foreach(input ${ARGN})
      if(input IN_LIST QB_PACKAGE_GENERATED_DIRS)
        # Made by the build: its stamp file stands for its contents.
      elseif(IS_DIRECTORY ${input})
        file(GLOB_RECURSE files CONFIGURE_DEPENDS ${input}/*)
        list(APPEND depends ${files})
      else()
        list(APPEND depends ${input})
      endif()
    endforeach()
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
      COMMAND qb_langc package ${QB_7ZZ} ${out} ${ARGN}
      DEPENDS qb_langc ${depends}
      COMMENT "Package ${name}.lib" VERBATIM)
    set(qb_package_files ${qb_package_files} ${out} PARENT_SCOPE)
  endfunction()
  qb_package(Lang_x32 ${qb_shipped_lang_tables})
  qb_package(Misc1 ${PROJECT_SOURCE_DIR}/assets/Misc1)
  set(QB_PACKAGE_DEPENDS_Themes ${QB_THEMES_STAMP})
  set(QB_PACKAGE_GENERATED_DIRS ${QB_THEMES_DIR})
  qb_package(Themes ${QB_THEMES_DIR})
  qb_package(ProgressCell ${PROJECT_SOURCE_DIR}/assets/ProgressCell)
  add_custom_target(qb_packages ALL DEPENDS ${qb_package_files})
else()
  message(STATUS "7zz not found: the packages are not built")
endif()
# Every table file is there whenever the start-up library is (the tests read them).
add_dependencies(qb_startup qb_lang_tables)
