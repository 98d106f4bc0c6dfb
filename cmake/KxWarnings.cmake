# One place for the flags every target of the project shares.
# SSE2 is the baseline of x86-64; floating point stays strict: no fast-math and no
# contraction, so a*b+c rounds twice wherever the source says so.
add_library(kx_options INTERFACE)
target_compile_options(kx_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2 -Werror
  -msse2 -mfpmath=sse -ffp-contract=off -fno-fast-math)
# The sanitizers instrument every target of the build, C programs and examples included, so
# that the runtime comes first in each program that loads an instrumented library.
if(KX_SANITIZE AND KX_SANITIZE_THREAD)
  message(FATAL_ERROR "the thread sanitizer does not combine with the address sanitizer")
endif()
if(KX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KX_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # gcc's null-dereference analysis runs after the instrumentation and then sees null paths
  # in inlined library code that no program can take.
  target_compile_options(kx_options INTERFACE -Wno-null-dereference)
endif()
