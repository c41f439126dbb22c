# The tool that makes the benchmark inputs' encoder tags hold, run on
# copies of the test files and checked against a CRC computed in Python.
# Debian's interpreter has Debian's pytest (python3-pytest).
set(ratescope_bench_python "")
foreach(candidate /usr/bin/python3 python3)
  find_program(ratescope_bench_python_candidate NAMES ${candidate} NO_CACHE)
  if(ratescope_bench_python_candidate)
    execute_process(COMMAND ${ratescope_bench_python_candidate} -c "import pytest" RESULT_VARIABLE no_pytest
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT no_pytest)
      set(ratescope_bench_python ${ratescope_bench_python_candidate})
      break()
    endif()
  endif()
  unset(ratescope_bench_python_candidate)
endforeach()
if(ratescope_bench_python)
  add_test(NAME bench.fix_encoder_tag
           COMMAND ${ratescope_bench_python} -m pytest -q -p no:cacheprovider
                   "${CMAKE_CURRENT_LIST_DIR}/fix_encoder_tag_test.py")
  set_tests_properties(bench.fix_encoder_tag PROPERTIES ENVIRONMENT
    "FIX_ENCODER_TAG=$<TARGET_FILE:ratescope_fix_encoder_tag>;RATESCOPE_BINARY=$<TARGET_FILE:ratescope>;RATESCOPE_TEST_DATA=${CMAKE_CURRENT_LIST_DIR}/../data")
else()
  message(WARNING "No python3 with pytest was found (install python3-pytest): the encoder-tag fixer is not tested")
endif()
