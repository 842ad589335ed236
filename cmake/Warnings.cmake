# Strict warnings for our own targets only.
add_library(ostrel_warnings INTERFACE)
target_compile_options(ostrel_warnings INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(ostrel_warnings INTERFACE _GLIBCXX_ASSERTIONS)
if(OSTREL_WERROR)
    target_compile_options(ostrel_warnings INTERFACE -Werror)
endif()
