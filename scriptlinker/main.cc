// kestrin's entry point.
#include "scriptlinker/run.h"

int main(int argc, char** argv) { quarn::kestrin::kestrin_main(argc, argv); }
