# The rule for what a plug-in's sources may include (sdk/README.md, "What a plug-in may include"):
#
#   product code   its own folder plugins/<name>/, sdk/ (not sdk/testing/), util/, tabledb/,
#                  platform/, resources/ (read-only data), and outside libraries (Qt, X11, the standard library: <...>)
#   test code      the same, plus sdk/testing/ (the fake host) and uikit/ (a UI thread of the
#                  window kit's own, standing in for the host's)
#
# Test code is a *_test.cpp or *_fuzz.cpp file, anything under x11test/, and a header whose name
# holds "test" or starts with "fake_". A quoted include without a folder is a file of the
# including folder or of the build folder (a moc file); one with ".." is refused.
#
# Used two ways: tolvane_plugin() includes this file and checks a plug-in folder when the build is
# configured, and the build runs it again with -P whenever a file of the folder changes:
#
#   cmake -DROOT=<repository> -DFOLDER=plugins/<name> -DSTAMP=<file> -P PluginIncludeRule.cmake

# Sets OUT to the list of "file: include" texts that break the rule in FOLDER (relative to ROOT).
function(tolvane_plugin_include_errors ROOT FOLDER OUT)
    file(GLOB_RECURSE _files RELATIVE "${ROOT}/${FOLDER}"
         "${ROOT}/${FOLDER}/*.h" "${ROOT}/${FOLDER}/*.hpp" "${ROOT}/${FOLDER}/*.cpp"
         "${ROOT}/${FOLDER}/*.cc" "${ROOT}/${FOLDER}/*.c")
    set(_product_allowed "${FOLDER}/" "sdk/" "util/" "tabledb/" "platform/" "resources/")
    set(_errors "")
    foreach(_file IN LISTS _files)
        get_filename_component(_name "${_file}" NAME_WE)
        set(_test FALSE)
        if(_file MATCHES "(^|/)x11test/" OR _name MATCHES "test|_fuzz$"
           OR _name MATCHES "^fake_")
            set(_test TRUE)
        endif()
        file(STRINGS "${ROOT}/${FOLDER}/${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(_line IN LISTS _lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" _path "${_line}")
            set(_ok FALSE)
            if(_path MATCHES "\\.\\.")
                set(_ok FALSE)
            elseif(NOT _path MATCHES "/")
                set(_ok TRUE)
            elseif(_path MATCHES "^sdk/testing/")
                set(_ok ${_test})
            elseif(_test AND _path MATCHES "^uikit/")
                set(_ok TRUE)
            else()
                foreach(_prefix IN LISTS _product_allowed)
                    string(FIND "${_path}" "${_prefix}" _at)
                    if(_at EQUAL 0)
                        set(_ok TRUE)
                    endif()
                endforeach()
            endif()
            if(NOT _ok)
                list(APPEND _errors "${FOLDER}/${_file}: \"${_path}\"")
            endif()
        endforeach()
    endforeach()
    set(${OUT} "${_errors}" PARENT_SCOPE)
endfunction()

# Stops with the list of offending includes when FOLDER breaks the rule.
function(tolvane_check_plugin_includes ROOT FOLDER)
    tolvane_plugin_include_errors("${ROOT}" "${FOLDER}" _errors)
    if(_errors)
        list(JOIN _errors "\n  " _text)
        message(FATAL_ERROR "a plug-in may include only its own folder, sdk/, util/, tabledb/, "
                            "platform/ and resources/ (tests also sdk/testing/ and uikit/); see sdk/README.md:\n"
                            "  ${_text}")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    tolvane_check_plugin_includes("${ROOT}" "${FOLDER}")
    if(STAMP)
        file(TOUCH "${STAMP}")
    endif()
endif()
