# Build step of the include check (see cmake/HirelarkLayers.cmake); run with cmake -P.
#   TARGET     the library or test program checked, for the message
#   LIST_FILE  file holding the ;-separated list of its files
#   ALLOWED    the layer folders its files may include, comma-separated
#   LAYERS     every layer folder, comma-separated
#   FORBID     optional regular expression over the names in #include <...>
#   MODULES    optional Qt modules (comma-separated) none of whose headers may be included
#   QT_ROOT    optional folder of the Qt module folders, to find the module of a bare name (<QTreeView>)
#   ROOT       the source tree, to shorten file names in messages
#   HELPERS    optional folder of test helpers: an include found there is a helper, not a layer
#   DONE       written when every file passes
# Each fault is reported as "file:line: the include: why", one per line, and the build stops.
cmake_minimum_required(VERSION 3.25)
file(READ "${LIST_FILE}" files)
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
string(REPLACE "," ";" LAYERS "${LAYERS}")
string(REPLACE "," ";" MODULES "${MODULES}")
set(faults "")
foreach(file IN LISTS files)
    if(NOT EXISTS "${file}")
        continue()
    endif()
    file(RELATIVE_PATH shown "${ROOT}" "${file}")
    # The file as a list of its lines (empty ones kept, so that positions are line numbers). Characters
    # that mean something to CMake lists are replaced first; they never matter in an include line.
    file(READ "${file}" content)
    string(REPLACE "\\" "/" content "${content}")
    string(REPLACE "[" "(" content "${content}")
    string(REPLACE "]" ")" content "${content}")
    string(REPLACE ";" "," content "${content}")
    string(REPLACE "\n" ";" content "${content}")
    set(number 0)
    foreach(line IN LISTS content)
        math(EXPR number "${number} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]")
            continue()
        endif()
        string(STRIP "${line}" text)
        if(line MATCHES "#[ \t]*include[ \t]*\"([^/\"]+)/[^\"]*\"")
            set(folder "${CMAKE_MATCH_1}")
            string(REGEX REPLACE ".*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
            if(HELPERS AND EXISTS "${HELPERS}/${included}")
                continue()
            endif()
            if(folder IN_LIST LAYERS AND NOT folder IN_LIST ALLOWED)
                string(APPEND faults "  ${shown}:${number}: ${text}: ${folder}/ is a layer ${TARGET} does not build on\n")
            endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]*)>")
            set(name "${CMAKE_MATCH_1}")
            if(FORBID AND name MATCHES "${FORBID}")
                string(APPEND faults "  ${shown}:${number}: ${text}: not allowed in ${TARGET}\n")
                continue()
            endif()
            foreach(module IN LISTS MODULES)
                if(name MATCHES "^${module}/" OR (QT_ROOT AND NOT name MATCHES "/" AND EXISTS "${QT_ROOT}/${module}/${name}"))
                    string(APPEND faults "  ${shown}:${number}: ${text}: a ${module} header, not allowed in ${TARGET}\n")
                    break()
                endif()
            endforeach()
        endif()
    endforeach()
endforeach()
if(faults)
    string(REPLACE ";" ", " allowed_text "${ALLOWED}")
    message(FATAL_ERROR "Include check of ${TARGET} failed; it may include only ${allowed_text}:\n${faults}")
endif()
file(WRITE "${DONE}" "")
