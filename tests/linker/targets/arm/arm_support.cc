// The input fixtures (ELF writer, clang objects, process set-up) are shared
// with the input-reading tests.
#include "tests/linker/input/input_support.cc"
