// The symbol-table fixtures, compiled into this directory's tests.
#include "tests/linker/symbols/symbols_support.cc"
