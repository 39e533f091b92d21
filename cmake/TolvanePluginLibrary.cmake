# The shape of every plug-in library, inside the tree (tolvane_plugin, TolvanePlugin.cmake) and
# outside it (tolvane_add_plugin, the TolvaneSDK package):
#
#   tolvane_plugin_library(<target> <output directory> <SDK targets...>)
#
# makes <target> (a MODULE library already added) a file "<name>.so" in the output directory that
# links the SDK targets given, exports only GetPlugInfo whatever the static libraries inside it
# declare, and is writable by no one but its owner, whatever the umask of the build (the host
# loads nothing else).
include_guard(GLOBAL)

set(TOLVANE_PLUGIN_EXPORT_MAP "${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map")

function(tolvane_plugin_library target directory)
    target_link_libraries(${target} PRIVATE ${ARGN})
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        SUFFIX ".so"
        LIBRARY_OUTPUT_DIRECTORY "${directory}"
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS "${TOLVANE_PLUGIN_EXPORT_MAP}")
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND chmod go-w "$<TARGET_FILE:${target}>" "$<TARGET_FILE_DIR:${target}>")
    target_link_options(${target} PRIVATE
        "LINKER:--version-script=${TOLVANE_PLUGIN_EXPORT_MAP}" "LINKER:--exclude-libs,ALL")
endfunction()
