# Builds one plug-in: a shared library loaded by Tolvane from its Plugins folder.
#
#   tolvane_plugin(NAME <target> SOURCES <files...> [DEPS <targets...>]
#                  [OUTPUT_NAME <file name without .so>] [OUTPUT_DIRECTORY <dir>])
#
# The library links the SDK (sdk/) and the DEPS given, which may be pieces of util/, tabledb/ and
# platform/, never of app/. Every symbol is hidden except the plug-in's GetPlugInfo; the file is
# <OUTPUT_NAME or NAME>.so in bin/Plugins unless OUTPUT_DIRECTORY says otherwise.
include_guard(GLOBAL)

set(TOLVANE_PLUGIN_EXPORT_MAP "${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map")

function(tolvane_plugin)
    cmake_parse_arguments(P "" "NAME;OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;DEPS" ${ARGN})
    if(NOT P_NAME OR NOT P_SOURCES)
        message(FATAL_ERROR "tolvane_plugin needs NAME and SOURCES")
    endif()
    foreach(_dep IN LISTS P_DEPS)
        if(TARGET ${_dep})
            get_target_property(_dir ${_dep} SOURCE_DIR)
            if(_dir MATCHES "^${PROJECT_SOURCE_DIR}/app(/|$)")
                message(FATAL_ERROR "plug-in ${P_NAME} must not link ${_dep} of app/")
            endif()
        endif()
    endforeach()
    if(NOT P_OUTPUT_DIRECTORY)
        set(P_OUTPUT_DIRECTORY "${TOLVANE_PLUGIN_DIR}")
    endif()

    add_library(${P_NAME} MODULE ${P_SOURCES})
    target_link_libraries(${P_NAME} PRIVATE tolvane_sdk tolvane_plugin_runtime ${P_DEPS})
    set_target_properties(${P_NAME} PROPERTIES
        PREFIX ""
        SUFFIX ".so"
        LIBRARY_OUTPUT_DIRECTORY "${P_OUTPUT_DIRECTORY}"
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS "${TOLVANE_PLUGIN_EXPORT_MAP}")
    if(P_OUTPUT_NAME)
        set_target_properties(${P_NAME} PROPERTIES OUTPUT_NAME "${P_OUTPUT_NAME}")
    endif()
    # The host loads only libraries in a folder no one but their user (or root) can write to,
    # whatever the umask of the build.
    add_custom_command(TARGET ${P_NAME} POST_BUILD
                       COMMAND chmod go-w "$<TARGET_FILE:${P_NAME}>" "$<TARGET_FILE_DIR:${P_NAME}>")
    # Only GetPlugInfo leaves the library, whatever the static libraries inside it declare.
    target_link_options(${P_NAME} PRIVATE
        "LINKER:--version-script=${TOLVANE_PLUGIN_EXPORT_MAP}" "LINKER:--exclude-libs,ALL")
endfunction()
