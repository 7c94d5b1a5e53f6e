# The program's own themes: qb_themeart (assets/Themes/ThemeArt.cpp) draws every picture at the
# sizes the theme lists fix and lays out the themes folder (Theme.ini files and style sheets
# from assets/Themes) in the build tree; the Themes package is made from that folder.
add_executable(qb_themeart ${PROJECT_SOURCE_DIR}/assets/Themes/ThemeArt.cpp)
target_include_directories(qb_themeart PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(qb_themeart PRIVATE Qt6::Gui)
set_target_properties(qb_themeart PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(QB_THEMES_DIR ${CMAKE_BINARY_DIR}/themes)
set(QB_THEMES_STAMP ${CMAKE_BINARY_DIR}/themes.stamp)
file(GLOB_RECURSE qb_theme_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/Themes/*)
add_custom_command(OUTPUT ${QB_THEMES_STAMP}
  # A sanitized build runs it too; the platform plug-ins keep memory to the end, so no leak report.
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:qb_themeart>
          ${PROJECT_SOURCE_DIR}/assets/Themes ${QB_THEMES_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${QB_THEMES_STAMP}
  DEPENDS qb_themeart ${qb_theme_sources}
  COMMENT "Theme pictures" VERBATIM)
add_custom_target(qb_themes ALL DEPENDS ${QB_THEMES_STAMP})
