# Compiler flags shared by every target of the project.
add_library(tessnap_common INTERFACE)
target_compile_options(tessnap_common INTERFACE
    -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Wshadow)
target_compile_definitions(tessnap_common INTERFACE QT_NO_FOREACH _GLIBCXX_ASSERTIONS)
if(TESSNAP_WERROR)
    target_compile_options(tessnap_common INTERFACE -Werror)
endif()
if(TESSNAP_SANITIZE)
    string(REPLACE ";" "," _san "${TESSNAP_SANITIZE}")
    target_compile_options(tessnap_common INTERFACE
        -fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(tessnap_common INTERFACE -fsanitize=${_san})
endif()
