# One library per module folder: every *.cpp except *_test.cpp and *_fuzz.cpp goes into the
# library, every *_test.cpp into one GoogleTest binary registered with ctest.
#
#   tolvane_module(NAME <target> [DEPS <targets...>] [TEST_DEPS <targets...>] [TEST_ENV <k=v...>]
#                  [EXCLUDE <file names...>])
#
# EXCLUDE leaves sources of the folder out of the library (a folder that builds a second library
# of its own from them).
# A folder without sources yet gives an INTERFACE library, so dependants can already link it.
include_guard(GLOBAL)

function(tolvane_module)
    cmake_parse_arguments(M "" "NAME" "DEPS;TEST_DEPS;TEST_ENV;EXCLUDE" ${ARGN})
    file(GLOB _all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    set(_src "")
    set(_tests "")
    foreach(_f IN LISTS _all)
        get_filename_component(_name "${_f}" NAME)
        if(_name IN_LIST M_EXCLUDE)
            continue()
        endif()
        if(_f MATCHES "_test\\.cpp$")
            list(APPEND _tests "${_f}")
        elseif(NOT _f MATCHES "_fuzz\\.cpp$")
            list(APPEND _src "${_f}")
        endif()
    endforeach()

    if(_src)
        add_library(${M_NAME} STATIC ${_src})
        target_include_directories(${M_NAME} PUBLIC "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
        set_target_properties(${M_NAME} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    else()
        add_library(${M_NAME} INTERFACE)
        target_include_directories(${M_NAME} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${M_NAME} INTERFACE ${M_DEPS})
    endif()

    if(_tests AND TOLVANE_BUILD_TESTS)
        add_executable(${M_NAME}_test ${_tests})
        target_link_libraries(${M_NAME}_test PRIVATE ${M_NAME} ${M_TEST_DEPS}
                              GTest::gmock GTest::gtest_main)
        # The test files of a folder compile as one or two unity sources: parsing GoogleTest,
        # Qt and the standard headers once per batch instead of once per file is most of a
        # test build's cost. A test file's helpers in its anonymous namespace must therefore have
        # names of their own within the folder (or the file sets SKIP_UNITY_BUILD_INCLUSION).
        set_target_properties(${M_NAME}_test PROPERTIES
                              RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
                              UNITY_BUILD ${TOLVANE_UNITY_TESTS}
                              UNITY_BUILD_BATCH_SIZE 16)
        # GCC 12's optimiser reports -Wrestrict, -Warray-bounds and -Wstringop-overread inside
        # libstdc++'s own string and copy code that some test files instantiate (false positives,
        # not reported at -O0 nor by other compilers); the libraries keep these warnings.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${M_NAME}_test PRIVATE
                "$<$<NOT:$<CONFIG:Debug>>:-Wno-restrict;-Wno-array-bounds;-Wno-stringop-overread>")
        endif()
        add_test(NAME ${M_NAME} COMMAND ${M_NAME}_test
                 WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
        set_tests_properties(${M_NAME} PROPERTIES TIMEOUT 1500
                             ENVIRONMENT "${M_TEST_ENV}")
    endif()
endfunction()

# A libFuzzer driver, built only with TOLVANE_FUZZ (see scripts/fuzz.sh), never run by ctest.
#
#   tolvane_fuzz_target(NAME <target> SOURCE <file> DEPS <targets...>)
function(tolvane_fuzz_target)
    cmake_parse_arguments(F "" "NAME;SOURCE" "DEPS" ${ARGN})
    if(NOT TOLVANE_FUZZ)
        return()
    endif()
    add_executable(${F_NAME} ${F_SOURCE})
    target_link_libraries(${F_NAME} PRIVATE ${F_DEPS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
endfunction()
