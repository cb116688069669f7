// Process-wide basics of the linker: the program name, the ways out of the
// process and the consistency-check macros every part of quarn uses.
#ifndef QUARN_LINKER_CORE_QUARN_H
#define QUARN_LINKER_CORE_QUARN_H

#include <cstdint>
#include <libintl.h>

// Message-catalogue lookup of a text, and marking a text for the catalogue
// where it is looked up later.
#define _(text) gettext(text)
#define N_(text) (text)

namespace quarn
{

// The first word of the argument vector, unchanged; every message starts with it.
extern const char* linker_program_name;

// Runs the exit cleanup (plugin cleanup handlers), removes a failed
// output and ends the process.
[[noreturn]] void linker_exit(int status);

// Writes "<program>: out of memory\n" with raw writes and exits with status 1.
[[noreturn]] void report_out_of_memory();

// Prints "<program>: internal error in FUNCTION, at FILE:LINE" and exits 1.
[[noreturn]] void report_internal_error(const char* file, int line, const char* function);

// Installs the function that linker_exit runs once before the process
// ends (the plugin registry's cleanup handlers); null removes it.
void set_exit_cleanup(void (*cleanup)());

} // namespace quarn

// A consistency check that holds in every build.
#define quarn_assert(expr)                                                   \
  ((expr) ? static_cast<void>(0)                                             \
          : ::quarn::report_internal_error(__FILE__, __LINE__, __func__))

// Marks code that must never run.
#define quarn_unreachable() ::quarn::report_internal_error(__FILE__, __LINE__, __func__)

#endif // QUARN_LINKER_CORE_QUARN_H
