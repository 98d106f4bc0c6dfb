# One place for the flags every target of the project shares.
# SSE2 is the baseline of x86-64; floating point stays strict: no fast-math and no
# contraction, so a*b+c rounds twice wherever the source says so.
add_library(kx_options INTERFACE)
target_compile_options(kx_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2 -Werror
  -msse2 -mfpmath=sse -ffp-contract=off -fno-fast-math)
if(KX_SANITIZE)
  target_compile_options(kx_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(kx_options INTERFACE -fsanitize=address,undefined)
endif()
