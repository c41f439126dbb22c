# The run on a sparse file whose first frame lies past 4 GiB. It reads the
# whole hole and takes a while, so it is a test of its own with the label
# "large": `ctest -LE large` leaves it out.
add_executable(ratescope_large_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/large_file_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/mp3_builder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/child_process.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/run_binary.cpp)
target_include_directories(ratescope_large_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(ratescope_large_tests PRIVATE ratescope_flags GTest::gtest GTest::gtest_main)
add_dependencies(ratescope_large_tests ratescope)
target_compile_definitions(ratescope_large_tests PRIVATE RATESCOPE_BINARY="$<TARGET_FILE:ratescope>")
add_test(NAME large_file.offsets_past_4_gib COMMAND ratescope_large_tests)
set_tests_properties(large_file.offsets_past_4_gib PROPERTIES LABELS large TIMEOUT 900)
