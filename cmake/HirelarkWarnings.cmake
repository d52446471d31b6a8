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
