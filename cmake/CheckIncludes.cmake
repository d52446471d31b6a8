# Build step of the include check (see cmake/HirelarkLayers.cmake); run with cmake -P.
#   TARGET     the library or test program checked, for the message
#   LIST_FILE  file holding the ;-separated list of its files
#   ALLOWED    the layer folders its files may include, comma-separated
#   LAYERS     every layer folder, comma-separated
#   FORBID     optional regular expression over the names in #include <...>
#   ROOT       the source tree, to shorten file names in messages
#   HELPERS    optional folder of test helpers: an include found there is a helper, not a layer
#   DONE       written when every file passes
cmake_minimum_required(VERSION 3.25)
file(READ "${LIST_FILE}" files)
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
string(REPLACE "," ";" LAYERS "${LAYERS}")
set(faults "")
foreach(file IN LISTS files)
    if(NOT EXISTS "${file}")
        continue()
    endif()
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    file(RELATIVE_PATH shown "${ROOT}" "${file}")
    foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*\"([^/\"]+)/[^\"]*\"")
            set(folder "${CMAKE_MATCH_1}")
            string(REGEX REPLACE ".*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
            if(HELPERS AND EXISTS "${HELPERS}/${included}")
                continue()
            endif()
            if(folder IN_LIST LAYERS AND NOT folder IN_LIST ALLOWED)
                string(STRIP "${line}" line)
                string(APPEND faults "  ${shown}: ${line}: ${folder}/ is a layer ${TARGET} does not build on\n")
            endif()
        elseif(FORBID AND line MATCHES "#[ \t]*include[ \t]*<([^>]*)>")
            if(CMAKE_MATCH_1 MATCHES "${FORBID}")
                string(STRIP "${line}" line)
                string(APPEND faults "  ${shown}: ${line}: not allowed in ${TARGET}\n")
            endif()
        endif()
    endforeach()
endforeach()
if(faults)
    string(REPLACE ";" ", " allowed_text "${ALLOWED}")
    message(FATAL_ERROR "Include check of ${TARGET} failed; it may include only ${allowed_text}:\n${faults}")
endif()
file(WRITE "${DONE}" "")
