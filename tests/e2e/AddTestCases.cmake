# Read by CTest (a test include file): asks a Qt Test program for its
# functions and data rows, and adds each as a test of its own, so that none is
# left out and the slow ones run side by side. Set before inclusion:
# CASES_EXE (the program), CASES_PREFIX (test name prefix), CASES_ENV (its
# environment), CASES_TIMEOUT.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${CASES_EXE}" -datatags
                OUTPUT_VARIABLE cases RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR cases STREQUAL "")
    # Not built, or it cannot list itself: a test that fails says so.
    add_test("${CASES_PREFIX}:listing" "${CASES_EXE}" -datatags)
    return()
endif()
string(REPLACE "\n" ";" cases "${cases}")
foreach(line IN LISTS cases)
    # "Class function [data tag]"
    if(NOT line MATCHES "^[^ ]+ ([^ ]+)( (.*))?$")
        continue()
    endif()
    set(function "${CMAKE_MATCH_1}")
    set(tag "${CMAKE_MATCH_3}")
    set(selector "${function}")
    if(NOT tag STREQUAL "")
        set(selector "${function}:${tag}")
    endif()
    string(REPLACE " " "_" name "${CASES_PREFIX}:${selector}")
    add_test("${name}" "${CASES_EXE}" "${selector}")
    set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${CASES_ENV}" TIMEOUT ${CASES_TIMEOUT})
endforeach()
