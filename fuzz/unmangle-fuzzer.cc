// unmangle on mutated text, as an operand and as standard input. The first
// byte picks the options; the rest is the text.
#define main unmangle_main
#include "tools/unmangle.cc"
#undef main

#include "fuzz/tool-fuzz.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  static const char* const styles[] = { "auto", "norv-v3", "java", "kadra", "dlang", "rust" };
  const int flags = data[0];
  std::vector<std::string> args = { "unmangle" };
  args.push_back(std::string("--format=") + styles[(flags & 7) % 6]);
  if ((flags & 8) != 0)
    args.push_back("--strip-underscore");
  if ((flags & 16) != 0)
    args.push_back("--no-params");
  if ((flags & 32) != 0)
    args.push_back("--types");
  if ((flags & 64) != 0)
    args.push_back("--no-verbose");
  args.push_back((flags & 128) != 0 ? "--no-recursion-limit" : "--recursion-limit");
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Options persist in the tool between runs; these are its defaults.
  demangle_flags = DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS | DEMANGLE_VERBOSE;
  strip_underscore = false;
  // The text is an operand even when it starts with "-".
  std::vector<std::string> operand = args;
  operand.push_back("--");
  operand.push_back(text.c_str());
  fuzz::run_tool(unmangle_main, operand);

  demangle_flags = DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS | DEMANGLE_VERBOSE;
  strip_underscore = false;
  FILE* saved = stdin;
  stdin = fmemopen(const_cast<char*>(text.data()), text.size() > 0 ? text.size() : 1, "r");
  if (stdin == nullptr)
    abort();
  fuzz::run_tool(unmangle_main, args);
  fclose(stdin);
  stdin = saved;
  return 0;
}
