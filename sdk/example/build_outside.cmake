# The suite's test of the SDK package: configures and builds sdk/example in a folder of its own,
# as a plug-in author outside the tree would, and checks that the one export is there.
#   cmake -DSOURCE=... -DBINARY=... -DPACKAGE=... -DCOMPILER=... [-DLAUNCHER=...] -P build_outside.cmake
file(REMOVE_RECURSE "${BINARY}")
set(_launcher "")
if(LAUNCHER)
    set(_launcher "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}" -G Ninja
                        "-DCMAKE_PREFIX_PATH=${PACKAGE}" "-DCMAKE_CXX_COMPILER=${COMPILER}"
                        ${_launcher}
                RESULT_VARIABLE _configured)
if(NOT _configured EQUAL 0)
    message(FATAL_ERROR "the example did not configure against ${PACKAGE}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY}" RESULT_VARIABLE _built)
if(NOT _built EQUAL 0)
    message(FATAL_ERROR "the example did not build")
endif()
execute_process(COMMAND nm -D --defined-only "${BINARY}/hello.so" OUTPUT_VARIABLE _symbols
                RESULT_VARIABLE _listed)
if(NOT _listed EQUAL 0 OR NOT _symbols MATCHES " T GetPlugInfo\n")
    message(FATAL_ERROR "hello.so does not export GetPlugInfo:\n${_symbols}")
endif()
