// The ways out of the process: the normal exit, running out of memory and a
// failed consistency check.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common/filenames.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"

namespace quarn
{

const char* linker_program_name = "quarn";

namespace
{

// Installed by the layer that owns what needs cleaning up.
void (*exit_cleanup)() = nullptr;

} // anonymous namespace

void set_exit_cleanup(void (*cleanup)())
{
  exit_cleanup = cleanup;
}

void linker_exit(int status)
{
  if (link_parameters->options_valid())
    {
      const General_options& options = link_parameters->options();
      // Taken out first: an exit from inside the cleanup does not run it again.
      void (*cleanup)() = exit_cleanup;
      exit_cleanup = nullptr;
      if (cleanup != nullptr)
        cleanup();
      // A failed link leaves no output behind, but never removes anything
      // that is not a plain file or a link (-o /dev/null, a directory).
      if (status != 0)
        unlink_if_ordinary(options.output());
    }
  exit(status);
}

void report_out_of_memory()
{
  // Nothing here may allocate: raw writes only.
  const char* name = linker_program_name;
  if (write(STDERR_FILENO, name, strlen(name)) >= 0)
    {
      static const char message[] = ": out of memory\n";
      if (write(STDERR_FILENO, message, sizeof message - 1) < 0)
        {
          // Nothing more can be said.
        }
    }
  linker_exit(1);
}

void report_internal_error(const char* file, int line, const char* function)
{
  fprintf(stderr, _("%s: internal error in %s, at %s:%d\n"), linker_program_name, function,
          file, line);
  linker_exit(1);
}

} // namespace quarn
