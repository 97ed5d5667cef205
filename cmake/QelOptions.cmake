# Compiler settings shared by every target of the project.

if(QEL_SANITIZE)
  add_compile_options(-fsanitize=${QEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QEL_SANITIZE})
endif()

# Single-precision results must match the worked numbers: no fused multiply-add.
add_compile_options(-ffp-contract=off)

# Engine code: no exceptions, no run-time type information, warnings at zero.
add_library(qel_engine_flags INTERFACE)
target_compile_options(qel_engine_flags INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
  -Wall -Wextra -Werror)
target_include_directories(qel_engine_flags INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(qel_engine_flags INTERFACE _FILE_OFFSET_BITS=64)

# Test, benchmark and tool code: warnings at zero, exceptions allowed (GoogleTest).
add_library(qel_test_flags INTERFACE)
target_compile_options(qel_test_flags INTERFACE -Wall -Wextra -Werror)
if(QEL_SANITIZE)
  # GCC 12 gives false maybe-uninitialized reports inside libstdc++ under the sanitizers.
  target_compile_options(qel_test_flags INTERFACE -Wno-maybe-uninitialized)
endif()
target_include_directories(qel_test_flags INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
