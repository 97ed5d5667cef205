# Compiler settings shared by every target of the project.

if(QEL_SANITIZE)
  # The engine has no run-time type information, so UBSan's vptr check cannot
  # work on its classes.
  add_compile_options(-fsanitize=${QEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(QEL_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize=vptr)
    # Not part of "undefined" in GCC or clang: a float out of an integer's
    # range (or NaN) converted to it is undefined behaviour all the same.
    add_compile_options(-fsanitize=float-cast-overflow)
    add_link_options(-fsanitize=float-cast-overflow)
  endif()
  add_link_options(-fsanitize=${QEL_SANITIZE})
  # Sanitizer builds are for the tests: -O1 keeps every check exact at a little
  # over half the compile time of -O2, and line tables are all a report needs.
  add_compile_options(-O1 -g1)
endif()

if(QEL_BUILD_FUZZ)
  # Coverage for every object; the fuzz programs add libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Single-precision results must match the worked numbers: no fused multiply-add.
add_compile_options(-ffp-contract=off)

# Warnings are errors with the project's compiler (g++); the clang fuzz build
# only reports them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QEL_WERROR -Werror)
else()
  set(QEL_WERROR "")
endif()

# Engine code: no exceptions, no run-time type information, warnings at zero.
add_library(qel_engine_flags INTERFACE)
target_compile_options(qel_engine_flags INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
  -Wall -Wextra ${QEL_WERROR})
target_include_directories(qel_engine_flags INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(qel_engine_flags INTERFACE _FILE_OFFSET_BITS=64)

# Test, benchmark and tool code: warnings at zero, exceptions allowed (GoogleTest).
add_library(qel_test_flags INTERFACE)
target_compile_options(qel_test_flags INTERFACE -Wall -Wextra ${QEL_WERROR})
if(QEL_SANITIZE)
  # GCC 12 gives false maybe-uninitialized reports inside libstdc++ under the sanitizers.
  target_compile_options(qel_test_flags INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
endif()
target_include_directories(qel_test_flags INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
