# Interface-text tables and the program's packages, made from the repository's sources.
#
# - qb_langc (tools/langc) turns each text source startup/lang/<code>.txt into the table file
#   lang/Lang<CODE>x32.lang of the build tree; the English one is also compiled into qb_startup.
#   The tests' own tables (tests/startup/lang/<code>.txt, e.g. a partial French one) are made in
#   testlang/ when the tests are built, so they never take the place of a shipped table of the
#   same code and never go into a package.
# - With 7zz present, each package (7-Zip archive with the package password, combined with the
#   package key) is written beside the programs in bin/: Lang_x32.lib (the table files),
#   Misc1.lib (made by the build: the end-of-scan sound ScanEnd.mp3,
#   a short chime synthesised by ffmpeg, and the window icon Icons/IconForm.ico drawn by
#   qb_themeart), ProgressCell.lib (assets/ProgressCell, a placeholder until the real contents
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

# The made part of the Misc1 package.
set(QB_MISC1_DIR ${CMAKE_BINARY_DIR}/misc1)
set(QB_MISC1_STAMP ${CMAKE_BINARY_DIR}/misc1.stamp)
find_program(QB_FFMPEG ffmpeg)
set(qb_misc1_sound "")
if(QB_FFMPEG)
  # Two bell tones, the second a fifth above and a little later, each dying away: under a second.
  set(qb_misc1_sound COMMAND ${QB_FFMPEG} -hide_banner -loglevel error -nostdin -y -f lavfi
      -i "aevalsrc='0.45*sin(2*PI*880*t)*exp(-5*t)+0.35*gte(t,0.14)*sin(2*PI*1318.5*(t-0.14))*exp(-4*(t-0.14))':s=44100:d=0.9"
      -ac 1 -c:a libmp3lame -b:a 96k -map_metadata -1 -fflags +bitexact -flags:a +bitexact
      ${QB_MISC1_DIR}/ScanEnd.mp3)
else()
  message(STATUS "ffmpeg not found: the end-of-scan sound is not made")
endif()
add_custom_command(OUTPUT ${QB_MISC1_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QB_MISC1_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QB_MISC1_DIR}/Icons
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS=report_bugs=0
          $<TARGET_FILE:qb_themeart> --icon ${QB_MISC1_DIR}/Icons/IconForm.ico
  ${qb_misc1_sound}
  COMMAND ${CMAKE_COMMAND} -E touch ${QB_MISC1_STAMP}
  DEPENDS qb_themeart
  COMMENT "Window icon and end-of-scan sound" VERBATIM)
add_custom_target(qb_misc1 ALL DEPENDS ${QB_MISC1_STAMP})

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
  set(QB_PACKAGE_DEPENDS_Misc1 ${QB_MISC1_STAMP})
  set(QB_PACKAGE_DEPENDS_Themes ${QB_THEMES_STAMP})
  set(QB_PACKAGE_GENERATED_DIRS ${QB_MISC1_DIR} ${QB_THEMES_DIR})
  qb_package(Misc1 ${QB_MISC1_DIR})
  qb_package(Themes ${QB_THEMES_DIR})
  qb_package(ProgressCell ${PROJECT_SOURCE_DIR}/assets/ProgressCell)
  add_custom_target(qb_packages ALL DEPENDS ${qb_package_files})
else()
  message(STATUS "7zz not found: the packages are not built")
endif()
# Every table file is there whenever the start-up library is (the tests read them).
add_dependencies(qb_startup qb_lang_tables)
