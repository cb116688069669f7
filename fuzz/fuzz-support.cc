#include "fuzz/fuzz-support.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/reloc/target-select.h"

namespace
{

// Thrown where the linker would end the process.
struct Linker_exit
{
  int status;
};

quarn::Link_command_line* command_line = nullptr;

} // namespace

// The fuzz targets are linked with --wrap for these two: every exit of the
// linker comes back to run_guarded, and an internal error is a crash.
extern "C" [[noreturn]] void
__wrap__ZN5quarn11linker_exitEi(int status)
{
  throw Linker_exit{ status };
}

extern "C" [[noreturn]] void
__wrap__ZN5quarn21report_internal_errorEPKciS1_(const char* file, int line,
                                                const char* function)
{
  fprintf(stderr, "quarn: internal error in %s, at %s:%d\n", function, file, line);
  abort();
}

namespace fuzz
{

void
set_up(const char* const* args)
{
  if (command_line != nullptr)
    return;
  quarn::set_link_errors(new quarn::Diagnostics("quarn"));
  std::vector<const char*> words;
  for (const char* const* p = args; *p != nullptr; ++p)
    words.push_back(*p);
  command_line = new quarn::Link_command_line;
  command_line->parse_command_line(static_cast<int>(words.size()), words.data());
  quarn::set_link_options(&command_line->options());
  quarn::install_local_symbol_services();
  // Inputs of another machine are then refused as they are in a link
  // whose first input was for 32-bit little-endian ARM.
  quarn::parameters_force_valid_target();
}

bool
run_guarded(const std::function<void()>& body)
{
  try
    {
      body();
      return true;
    }
  catch (const Linker_exit&)
    {
      return false;
    }
}

} // namespace fuzz

// Input objects, output sections and what a fatal error leaves behind live
// until the process ends, as they do in a link: the leak check would only
// report them.
extern "C" const char*
__asan_default_options()
{
  return "detect_leaks=0";
}
