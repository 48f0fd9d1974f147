# Project-wide warnings; warnings are errors.
add_compile_options(-Wall -Wextra -Wpedantic -Werror -Wno-unused-parameter)
