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

# With TOLVANE_UNITY, a target's sources compile as unity sources of up to 32 files each: parsing
# Qt, GoogleTest and the standard headers once per batch instead of once per file is most of a
# build's cost. So helpers in a source's anonymous namespace need names of their own within
# the folder. Sources that include X11 or GLib headers compile on their own: those headers define
# macros (Status, Bool, None, signals) that break Qt's and each other's declarations.
# -Wsubobject-linkage is off in unity sources: it takes every .cpp of a batch for a header, so a
# class of a file that holds a type of the file's anonymous namespace would be reported.
#
#   tolvane_unity(<target> <sources...>)
function(tolvane_unity target)
    if(NOT TOLVANE_UNITY)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 32)
    foreach(_f IN LISTS ARGN)
        file(STRINGS "${_f}" _system_macros REGEX "^#include <(X11|xcb|glib|gio|gtk|gdk)/")
        if(_system_macros)
            set_source_files_properties("${_f}" TARGET_DIRECTORY ${target}
                                        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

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
        tolvane_unity(${M_NAME} ${_src})
    else()
        add_library(${M_NAME} INTERFACE)
        target_include_directories(${M_NAME} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${M_NAME} INTERFACE ${M_DEPS})
    endif()

    if(_tests AND TOLVANE_BUILD_TESTS)
        add_executable(${M_NAME}_test ${_tests})
        target_link_libraries(${M_NAME}_test PRIVATE ${M_NAME} ${M_TEST_DEPS}
                              GTest::gmock GTest::gtest_main)
        set_target_properties(${M_NAME}_test PROPERTIES
                              RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
        tolvane_unity(${M_NAME}_test ${_tests})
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
