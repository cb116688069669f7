// The current error, its texts, and the handlers.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "libvusk/internal.h"

namespace
{

// One error code for the whole process, not per handle, written by fail and vusk_set_error.
vusk_error_type current_error = vusk_error_no_error;
const char* error_program_name;

// Flushes stdout first, so earlier normal output appears before the message. It then prints the
// optional program-name prefix, the formatted text and a newline.
void
default_error_handler(const char* format, va_list args)
{
  fflush(stdout);
  if (error_program_name != nullptr)
    fprintf(stderr, "%s: ", error_program_name);
  vfprintf(stderr, format, args);
  putc('\n', stderr);
}

void
default_assert_handler(const char* message, const char* file, int line)
{
  fflush(stdout);
  fprintf(stderr, "%s: libvusk assertion failed at %s:%d: %s\n",
          error_program_name != nullptr ? error_program_name : "libvusk", file, line, message);
}

// Both handlers can be replaced; each setter returns the previous handler so a caller can restore
// it.
vusk_error_handler_type error_handler = default_error_handler;
vusk_assert_handler_type assert_handler = default_assert_handler;

}  // namespace

vusk_error_type
vusk_get_error()
{
  return current_error;
}

void
vusk_set_error(vusk_error_type error)
{
  current_error = error;
}

const char*
vusk_errmsg(vusk_error_type error)
{
  switch (error)
    {
    case vusk_error_no_error: return "no error";
    // errno is read when the message is asked for, so it reports the latest system failure, not
    // one saved with the code.
    case vusk_error_system_call: return strerror(errno);
    case vusk_error_invalid_target: return "invalid target";
    case vusk_error_wrong_format: return "file in wrong format";
    case vusk_error_wrong_object_format: return "archive object file in wrong format";
    case vusk_error_invalid_operation: return "invalid operation";
    case vusk_error_no_memory: return "memory exhausted";
    case vusk_error_no_symbols: return "no symbols";
    case vusk_error_no_armap: return "archive has no index; run ranlib to add one";
    case vusk_error_no_more_archived_files: return "no more archived files";
    case vusk_error_malformed_archive: return "malformed archive";
    case vusk_error_file_not_recognized: return "file format not recognized";
    case vusk_error_file_ambiguously_recognized: return "file format is ambiguous";
    case vusk_error_no_contents: return "section has no contents";
    case vusk_error_bad_value: return "bad value";
    case vusk_error_file_truncated: return "file truncated";
    case vusk_error_file_too_big: return "file too big";
    case vusk_error_no_debug_section: return "no debug section";
    // This code, and any value not listed, falls through to "invalid error code".
    case vusk_error_invalid_error_code: break;
    }
  return "invalid error code";
}

vusk_error_handler_type
vusk_set_error_handler(vusk_error_handler_type handler)
{
  vusk_error_handler_type old = error_handler;
  error_handler = handler;
  return old;
}

vusk_assert_handler_type
vusk_set_assert_handler(vusk_assert_handler_type handler)
{
  vusk_assert_handler_type old = assert_handler;
  assert_handler = handler;
  return old;
}

void
vusk_set_error_program_name(const char* name)
{
  // Only the pointer is stored, so NAME must stay alive while messages may be printed.
  error_program_name = name;
}

int
vusk_init()
{
  return VUSK_INIT_MAGIC;
}

namespace quarn
{
namespace vusk_impl
{

// Returns false so that callers can write "return fail(code)".
bool
fail(vusk_error_type error)
{
  current_error = error;
  return false;
}

}  // namespace vusk_impl
}  // namespace quarn
