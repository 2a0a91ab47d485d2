# Fails when the binary needs Qt Widgets (or Qt Gui), directly or through a
# library it was linked with.
execute_process(COMMAND ldd ${BINARY} OUTPUT_VARIABLE needed RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ldd ${BINARY} failed")
endif()
if(needed MATCHES "libQt6(Widgets|Gui)")
    message(FATAL_ERROR "${BINARY} needs ${CMAKE_MATCH_0}:\n${needed}")
endif()
if(NOT needed MATCHES "libQt6Core")
    message(FATAL_ERROR "ldd shows no Qt at all for ${BINARY}:\n${needed}")
endif()
message(STATUS "no widgets in ${BINARY}")
