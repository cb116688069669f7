// The symbol-table fixtures (a link with real relocatable and shared
// objects) serve the copy-relocation tests too.
#include "tests/linker/symbols/symbols_support.cc"
