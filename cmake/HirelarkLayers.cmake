# The layers of the program: one static library per folder of src/, and a check that no file includes
# a header of a layer its library does not build on.
#
# hirelark_library(<name> FOLDER <dir> [RECURSE] [USES <layer>...]
#                  [PUBLIC <target>...] [PRIVATE <target>...] [FORBID <regex>] [NO_QT_MODULES <module>...])
#   Builds the static library <name> from every .cpp, .h and .qrc file in src/<dir> (with RECURSE, in its
#   subfolders too). The source list comes from the folder alone, never from a file's name, so a new
#   file is picked up when it is added. <layer>s are the other hirelark libraries this one builds on
#   (linked PUBLIC). An empty folder still makes a library, so that a layer can be filled later.
#
# The include check: every library's files may include headers of its own folder and of the layers
# it builds on, directly or through them, and nothing of a layer above. `#include "<folder>/..."`
# names the layer by its first path part; an include of a known layer's folder outside the allowed
# set stops the build with the file, the line number, the include and the layers the library may
# use. FORBID adds a pattern over `#include <...>` names (for example every Qt header in the layers
# that have no Qt); NO_QT_MODULES names Qt modules none of whose headers may be included, in either
# spelling (<QtWidgets/QTreeView> or <QTreeView>: a bare name is looked up in the module's folder of
# the Qt headers). The check runs as a build step of each library (cmake/CheckIncludes.cmake), again
# whenever one of its files changes, so an include added between two configure runs is caught too.

# Folder of src/ for each layer, bottom to top. A folder not in this list is not a layer.
set(HIRELARK_LAYER_FOLDERS util storage params texts agencydb agencysource cv options submit gui)

function(hirelark_library name)
    cmake_parse_arguments(ARG "RECURSE" "FOLDER;FORBID" "USES;PUBLIC;PRIVATE;NO_QT_MODULES" ${ARGN})
    set(folder "${PROJECT_SOURCE_DIR}/src/${ARG_FOLDER}")
    if(ARG_RECURSE)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h" "${folder}/*.qrc")
    else()
        file(GLOB sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h" "${folder}/*.qrc")
    endif()
    list(SORT sources)
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.(cpp|qrc)$")
    set(library_sources ${sources})
    if(NOT compiled)
        set(empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
        file(CONFIGURE OUTPUT "${empty}" CONTENT "// ${name} has no sources yet.\n")
        list(APPEND library_sources "${empty}")
    endif()
    add_library(${name} STATIC ${library_sources})
    target_link_libraries(${name} PUBLIC ${ARG_USES} ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    hirelark_warnings(${name})

    # The source lists come from globs; when a file is added, the moc step must scan again. A stamp
    # holding the list (rewritten only when the list changes) makes the autogen step depend on it.
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.stamp")
    file(CONFIGURE OUTPUT "${stamp}" CONTENT "${sources}")
    set_property(TARGET ${name} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS "${stamp}")

    # The folders this library may include: its own and those of every layer below it that it uses.
    set(allowed ${ARG_FOLDER})
    foreach(used IN LISTS ARG_USES)
        get_property(below TARGET ${used} PROPERTY HIRELARK_ALLOWED_FOLDERS)
        list(APPEND allowed ${below})
    endforeach()
    list(REMOVE_DUPLICATES allowed)
    set_property(TARGET ${name} PROPERTY HIRELARK_ALLOWED_FOLDERS ${allowed})
    set_property(TARGET ${name} PROPERTY HIRELARK_FORBID "${ARG_FORBID}")
    set_property(TARGET ${name} PROPERTY HIRELARK_NO_QT_MODULES "${ARG_NO_QT_MODULES}")
    hirelark_check_includes(${name} "${stamp}" "${sources}" "${allowed}" "${ARG_FORBID}" "${ARG_NO_QT_MODULES}")
endfunction()

# The folder holding the Qt module folders (QtCore/, QtWidgets/, ...), found from Qt Core's include
# directories; empty when Qt is not found, and then only the <QtWidgets/...> spelling is caught.
function(hirelark_qt_header_root out)
    get_property(known GLOBAL PROPERTY HIRELARK_QT_HEADER_ROOT SET)
    if(NOT known)
        set(root "")
        if(TARGET Qt6::Core)
            get_target_property(dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
            foreach(dir IN LISTS dirs)
                if(dir MATCHES "^(.*)/QtCore/?$")
                    set(root "${CMAKE_MATCH_1}")
                    break()
                endif()
            endforeach()
        endif()
        if(NOT root OR NOT IS_DIRECTORY "${root}/QtCore")
            message(WARNING "Qt's header folder not found: the include check catches only <QtWidgets/...> spellings")
            set(root "")
        endif()
        set_property(GLOBAL PROPERTY HIRELARK_QT_HEADER_ROOT "${root}")
    endif()
    get_property(root GLOBAL PROPERTY HIRELARK_QT_HEADER_ROOT)
    set(${out} "${root}" PARENT_SCOPE)
endfunction()

# Adds the include check of <target> over <files> (listed in <list_file>) as a step its build waits on.
function(hirelark_check_includes target list_file files allowed forbid modules)
    set(done "${CMAKE_CURRENT_BINARY_DIR}/${target}_includes.checked")
    hirelark_qt_header_root(qt_root)
    # Lists travel as comma-separated words: a semicolon would split the command's argument.
    string(REPLACE ";" "," allowed "${allowed}")
    string(REPLACE ";" "," layers "${HIRELARK_LAYER_FOLDERS}")
    string(REPLACE ";" "," modules "${modules}")
    add_custom_command(
        OUTPUT "${done}"
        COMMAND "${CMAKE_COMMAND}" "-DTARGET=${target}" "-DLIST_FILE=${list_file}" "-DALLOWED=${allowed}"
                "-DLAYERS=${layers}" "-DFORBID=${forbid}" "-DMODULES=${modules}" "-DQT_ROOT=${qt_root}"
                "-DROOT=${PROJECT_SOURCE_DIR}" "-DDONE=${done}" "-DHELPERS=${HIRELARK_TEST_HELPERS}"
                -P "${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake"
        DEPENDS ${files} "${list_file}" "${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake"
        COMMENT "Checking the includes of ${target}"
        VERBATIM)
    add_custom_target(${target}_include_check DEPENDS "${done}")
    add_dependencies(${target} ${target}_include_check)
endfunction()
