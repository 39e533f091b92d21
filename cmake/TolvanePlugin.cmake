# Builds one plug-in: a shared library loaded by Tolvane from its Plugins folder.
#
#   tolvane_plugin(NAME <target> SOURCES <files...> [DEPS <targets...>]
#                  [OUTPUT_NAME <file name without .so>] [OUTPUT_DIRECTORY <dir>])
#
# The library links the SDK (sdk/) and the DEPS given: the plug-in's own library (from its folder)
# and pieces of util/, tabledb/ and platform/, or outside libraries; the plug-in's own library may
# link only these too. Its folder's sources may include only what sdk/README.md allows
# (PluginIncludeRule.cmake), checked when the build is configured and whenever a file of the
# folder changes. Anything else stops the build with the offending target or include named.
# Every symbol is hidden except the plug-in's GetPlugInfo; the file is <OUTPUT_NAME or NAME>.so in
# bin/Plugins unless OUTPUT_DIRECTORY says otherwise.
include_guard(GLOBAL)

include("${CMAKE_CURRENT_LIST_DIR}/PluginIncludeRule.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/TolvanePluginLibrary.cmake")
set(TOLVANE_PLUGIN_INCLUDE_RULE "${CMAKE_CURRENT_LIST_DIR}/PluginIncludeRule.cmake")

# Stops when target DEP of plug-in NAME (in folder HOME) comes from a folder a plug-in may not
# link: anything of the repository but sdk/, util/, tabledb/, platform/ and HOME. Imported targets
# (Qt, X11, libcurl) and plain library names are outside libraries.
function(_tolvane_plugin_check_link NAME HOME DEP)
    if(NOT TARGET ${DEP})
        return()
    endif()
    get_target_property(_imported ${DEP} IMPORTED)
    if(_imported)
        return()
    endif()
    get_target_property(_dir ${DEP} SOURCE_DIR)
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${_dir}")
    if(NOT _rel MATCHES "^(sdk|util|tabledb|platform)(/|$)" AND NOT _dir STREQUAL HOME)
        message(FATAL_ERROR "plug-in ${NAME} must not link ${DEP} of ${_rel}/: a plug-in links "
                            "only the SDK, util/, tabledb/ and platform/ (see sdk/README.md)")
    endif()
endfunction()

function(tolvane_plugin)
    cmake_parse_arguments(P "" "NAME;OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;DEPS" ${ARGN})
    if(NOT P_NAME OR NOT P_SOURCES)
        message(FATAL_ERROR "tolvane_plugin needs NAME and SOURCES")
    endif()
    # What the plug-in links, and what its own libraries link in turn.
    foreach(_dep IN LISTS P_DEPS)
        _tolvane_plugin_check_link(${P_NAME} "${CMAKE_CURRENT_SOURCE_DIR}" ${_dep})
        if(TARGET ${_dep})
            get_target_property(_dir ${_dep} SOURCE_DIR)
            if(_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
                get_target_property(_links ${_dep} LINK_LIBRARIES)
                foreach(_link IN LISTS _links)
                    _tolvane_plugin_check_link(${P_NAME} "${CMAKE_CURRENT_SOURCE_DIR}" ${_link})
                endforeach()
            endif()
        endif()
    endforeach()
    # What its folder includes: now, and again at build time whenever a file of it changes.
    file(RELATIVE_PATH _folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    tolvane_check_plugin_includes("${PROJECT_SOURCE_DIR}" "${_folder}")
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/*.hpp"
         "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.cc"
         "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
    set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}_include_rule.stamp")
    add_custom_command(OUTPUT "${_stamp}"
                       COMMAND ${CMAKE_COMMAND} "-DROOT=${PROJECT_SOURCE_DIR}" "-DFOLDER=${_folder}"
                               "-DSTAMP=${_stamp}" -P "${TOLVANE_PLUGIN_INCLUDE_RULE}"
                       DEPENDS ${_sources} "${TOLVANE_PLUGIN_INCLUDE_RULE}"
                       COMMENT "Checking what ${_folder} includes"
                       VERBATIM)
    add_custom_target(${P_NAME}_include_rule DEPENDS "${_stamp}")
    if(NOT P_OUTPUT_DIRECTORY)
        set(P_OUTPUT_DIRECTORY "${TOLVANE_PLUGIN_DIR}")
    endif()

    add_library(${P_NAME} MODULE ${P_SOURCES})
    add_dependencies(${P_NAME} ${P_NAME}_include_rule)
    tolvane_plugin_library(${P_NAME} "${P_OUTPUT_DIRECTORY}" tolvane_sdk tolvane_plugin_runtime
                           ${P_DEPS})
    if(P_OUTPUT_NAME)
        set_target_properties(${P_NAME} PROPERTIES OUTPUT_NAME "${P_OUTPUT_NAME}")
    endif()
endfunction()
