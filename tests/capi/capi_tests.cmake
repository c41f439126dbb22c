# The tests of libratescope: its C interface read from C and C++, the
# Python module over it, what the library exports and needs, and the
# README's examples built against an installed tree.

# The C programs are compiled by the C compiler of the C++ one's family,
# unless one is chosen: a sanitizer's runtime is the compiler's own, and
# the library's and a program's must be the same.
if(NOT CMAKE_C_COMPILER AND NOT DEFINED ENV{CC} AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  string(REGEX REPLACE "clang\\+\\+([^/]*)$" "clang\\1" ratescope_paired_c "${CMAKE_CXX_COMPILER}")
  if(EXISTS "${ratescope_paired_c}")
    set(CMAKE_C_COMPILER "${ratescope_paired_c}")
  endif()
endif()
enable_language(C)

# A C program that reads a record through the interface alone.
add_executable(ratescope_read_record ${CMAKE_CURRENT_LIST_DIR}/read_record.c)
set_target_properties(ratescope_read_record PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_link_libraries(ratescope_read_record PRIVATE ratescope_flags ratescope_shared)
# A sanitized library of C++ needs the C++ part of the sanitizer's runtime,
# which the C++ driver links in.
if(RATESCOPE_SANITIZE)
  set_target_properties(ratescope_read_record PROPERTIES LINKER_LANGUAGE CXX)
endif()
# The header alone, compiled as C89.
add_library(ratescope_header_c89 OBJECT ${CMAKE_CURRENT_LIST_DIR}/header_c89.c)
set_target_properties(ratescope_header_c89 PROPERTIES C_STANDARD 90 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(ratescope_header_c89 PRIVATE -pedantic-errors)
target_link_libraries(ratescope_header_c89 PRIVATE ratescope_flags ratescope_shared)

add_executable(ratescope_capi_tests
  ${CMAKE_CURRENT_LIST_DIR}/c_interface_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/child_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/mp3_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/run_binary.cpp
)
target_include_directories(ratescope_capi_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(ratescope_capi_tests PRIVATE ratescope_flags ratescope_shared GTest::gtest GTest::gtest_main
                      nlohmann_json::nlohmann_json Threads::Threads)
add_dependencies(ratescope_capi_tests ratescope ratescope_read_record ratescope_header_c89)
target_compile_definitions(ratescope_capi_tests PRIVATE
  RATESCOPE_BINARY="$<TARGET_FILE:ratescope>"
  RATESCOPE_READ_RECORD="$<TARGET_FILE:ratescope_read_record>"
  RATESCOPE_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/../data"
  RATESCOPE_SAMPLE="${PROJECT_SOURCE_DIR}/sample/sample.mp3"
  RATESCOPE_SPECTRUM_FILES_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/../audio/make_spectrum_files.sh")
# The test in which two threads analyse at once carries the label
# "threads", which the ThreadSanitizer build runs.
gtest_discover_tests(ratescope_capi_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-c_interface_threads.*")
gtest_discover_tests(ratescope_capi_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "c_interface_threads.*"
                     PROPERTIES LABELS threads)

# What the library exports and the libraries it needs.
add_test(NAME library.exports_and_needs
         COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/library_test.sh" "$<TARGET_FILE:ratescope_shared>"
                 "${PROJECT_SOURCE_DIR}/src/capi/ratescope.h")
set_tests_properties(library.exports_and_needs PROPERTIES SKIP_RETURN_CODE 77)

# Python loads the library into an interpreter built without sanitizers,
# and the README's examples are built without them: neither runs in a
# sanitizer build.
if(NOT RATESCOPE_SANITIZE)
  # Debian's interpreter has Debian's pytest (python3-pytest).
  set(ratescope_python "")
  foreach(candidate /usr/bin/python3 python3)
    find_program(ratescope_python_candidate NAMES ${candidate} NO_CACHE)
    if(ratescope_python_candidate)
      execute_process(COMMAND ${ratescope_python_candidate} -c "import pytest" RESULT_VARIABLE no_pytest
                      OUTPUT_QUIET ERROR_QUIET)
      if(NOT no_pytest)
        set(ratescope_python ${ratescope_python_candidate})
        break()
      endif()
    endif()
    unset(ratescope_python_candidate)
  endforeach()
  if(ratescope_python)
    add_test(NAME python.module
             COMMAND ${ratescope_python} -m pytest -q -p no:cacheprovider "${CMAKE_CURRENT_LIST_DIR}/python_test.py")
    set_tests_properties(python.module PROPERTIES ENVIRONMENT
      "PYTHONPATH=${PROJECT_SOURCE_DIR}/python;RATESCOPE_LIBRARY=$<TARGET_FILE:ratescope_shared>;RATESCOPE_BINARY=$<TARGET_FILE:ratescope>;RATESCOPE_SAMPLE=${PROJECT_SOURCE_DIR}/sample/sample.mp3;RATESCOPE_TEST_DATA=${CMAKE_CURRENT_LIST_DIR}/../data;RATESCOPE_SPECTRUM_FILES_SCRIPT=${CMAKE_CURRENT_LIST_DIR}/../audio/make_spectrum_files.sh")
  else()
    message(WARNING "No python3 with pytest was found (install python3-pytest): the Python module is not tested")
  endif()
  add_test(NAME library.readme_examples
           COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/readme_examples_test.sh" "${PROJECT_SOURCE_DIR}/README.md"
                   "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}/sample/sample.mp3" "$<TARGET_FILE:ratescope>"
                   "${ratescope_python}")
  set_tests_properties(library.readme_examples PROPERTIES SKIP_RETURN_CODE 77)
endif()
