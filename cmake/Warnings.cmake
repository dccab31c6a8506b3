# Every target of ours compiles with the same warnings; third-party headers are system includes.
function(dravik_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
endfunction()
