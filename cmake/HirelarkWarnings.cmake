# Warnings for the project's own targets only; third-party headers come in as SYSTEM includes.
function(hirelark_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    # GCC 12 reports -Wrestrict inside libstdc++'s own string concatenation when it inlines
    # `"literal" + std::string` at -O2 and above (GCC bug 105651, fixed in GCC 13): a false positive
    # in the library's header, not in our code.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(HIRELARK_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Collects the sources of one subsystem folder. Widget code (files whose names end in Page, Dialog,
# Form or _f) is set apart so that only the gui library compiles it; main.cpp files belong to programs.
function(hirelark_collect_sources folder out_core out_gui)
    file(GLOB files CONFIGURE_DEPENDS "${folder}/*.cpp")
    set(core "")
    set(gui "")
    foreach(f IN LISTS files)
        get_filename_component(stem "${f}" NAME_WE)
        if(stem STREQUAL "main")
            continue()
        elseif(stem MATCHES "(Page|Dialog|Form|_f)$")
            list(APPEND gui "${f}")
        else()
            list(APPEND core "${f}")
        endif()
    endforeach()
    set(${out_core} "${core}" PARENT_SCOPE)
    set(${out_gui} "${gui}" PARENT_SCOPE)
endfunction()
