# One sanitizer set per build tree, chosen with -DDRAVIK_SANITIZER=address,undefined or =thread.
if(DRAVIK_SANITIZER)
    if(DRAVIK_SANITIZER MATCHES "thread" AND DRAVIK_SANITIZER MATCHES "address")
        message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
    endif()
    set(_flags -fsanitize=${DRAVIK_SANITIZER} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_compile_options(${_flags})
    add_link_options(${_flags})
endif()
