// Linked into the unit-test programs whose objects live until the process
// exits (output data, sections and segments; kestrin's statements,
// expressions and version nodes): the sanitizer's leak check at exit would
// report every one of them. Set here rather than in the environment, so
// that the programs behave the same however they are started.
extern "C" const char*
__asan_default_options()
{
  return "detect_leaks=0";
}
