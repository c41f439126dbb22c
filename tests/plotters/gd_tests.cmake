# The image plotters' tests: the GD binding, the plotter, the chart and the image runs
# of the binary. They read pixels through libgd, and gd_spy.cpp stands in
# for a few libgd functions, passing each call on through dlsym.
target_sources(ratescope_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/plotters/gd_interface_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/plotters/gd_plotter_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/plotters/gd_spy.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/plotters/chart_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/plotters/chart_legend_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/plotters/chart_limits_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/plotters/spectrogram_panel_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/image_mode_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/picture_golden_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/picture_spectrogram_test.cpp
)
# The chart's SVG is read back with libxml2.
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(ratescope_tests PRIVATE PkgConfig::GD PkgConfig::LIBXML2 ${CMAKE_DL_LIBS})

# The drawing module's tests load the module built beside the executable,
# and run copies of a probe that finds it as the program does.
add_executable(ratescope_chart_probe ${CMAKE_CURRENT_SOURCE_DIR}/plotters/chart_probe.cpp)
target_link_libraries(ratescope_chart_probe PRIVATE ratescope_core)
target_sources(ratescope_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/plotters/chart_module_test.cpp
                                       ${CMAKE_CURRENT_SOURCE_DIR}/plotters/chart_module_trust_test.cpp)
add_dependencies(ratescope_tests ratescope-chart ratescope_chart_probe)
target_compile_definitions(ratescope_tests PRIVATE
  RATESCOPE_CHART_MODULE="$<TARGET_FILE:ratescope-chart>"
  RATESCOPE_CHART_PROBE="$<TARGET_FILE:ratescope_chart_probe>"
  RATESCOPE_CHART_MODULE_DIR="${ratescope_module_dir_from_bin}")
