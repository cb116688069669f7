// The shared helpers of the tools that use the object-file library.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "common/alloc.h"
#include "common/argv.h"
#include "elf/constants.h"
#include "tools/helpers.h"
#include "vusk.h"

// Set by tool_start from argv[0]; it prefixes every message printed here.
const char* program_name;

namespace
{

// The target that set_default_vusk_target installs; failing to set it ends the program.
const char default_target_name[] = "arm-vexo-linux-gnueabi";

void
vmessage(const char* format, va_list args)
{
  // Flushes stdout first so normal output comes before the message, then prints the name prefix
  // and a trailing newline, so callers' formats carry no \n.
  fflush(stdout);
  fprintf(stderr, "%s: ", program_name);
  vfprintf(stderr, format, args);
  putc('\n', stderr);
}

}  // namespace

void
nonfatal_message(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  vmessage(format, args);
  va_end(args);
}

void
fatal_message(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  vmessage(format, args);
  va_end(args);
  // Exits with status 1 through xexit after the message.
  xexit(1);
}

void
report_vusk_error(const char* context)
{
  vusk_error_type e = vusk_get_error();
  // When the library reports no error code, a generic text is printed in its place; CONTEXT, when
  // given, goes between the name and the text.
  const char* text = e == vusk_error_no_error ? _("cause of error unknown") : vusk_errmsg(e);
  fflush(stdout);
  if (context != nullptr)
    fprintf(stderr, "%s: %s: %s\n", program_name, context, text);
  else
    fprintf(stderr, "%s: %s\n", program_name, text);
}

void
fatal_vusk_error(const char* context)
{
  report_vusk_error(context);
  xexit(1);
}

void
set_default_vusk_target()
{
  if (!vusk_set_default_target(default_target_name))
    fatal_message(_("can't set VUSK default target to `%s': %s"), default_target_name,
                  vusk_errmsg(vusk_get_error()));
}

void
list_matching_formats(char** names)
{
  fflush(stdout);
  fprintf(stderr, _("%s: Matching formats:"), program_name);
  // A null list prints only the heading and the newline.
  for (char** p = names; p != nullptr && *p != nullptr; ++p)
    fprintf(stderr, " %s", *p);
  fputc('\n', stderr);
}

void
list_supported_targets(const char* name, FILE* stream)
{
  if (name == nullptr)
    fprintf(stream, _("Supported targets:"));
  else
    fprintf(stream, _("%s: supported targets:"), name);
  const char** list = vusk_target_list();
  for (const char** p = list; p != nullptr && *p != nullptr; ++p)
    fprintf(stream, " %s", *p);
  fputc('\n', stream);
  // Only the array is freed; the target names it points to are not.
  free(list);
}

uint64_t
code_address(vusk* file, const vusk_symbol* sym, uint64_t address)
{
  // For function and indirect-function symbols of ARM files, bit 0 is cleared, so 0x8001 becomes
  // 0x8000; other symbols and machines keep the address.
  if (file->target->machine == quarn::elf::EM_ARM
      && (sym->flags & (VSYM_FUNCTION | VSYM_INDIRECT_FUNCTION)) != 0)
    return address & ~uint64_t(1);
  return address;
}

int64_t
get_file_size(const char* path)
{
  // Every failure returns -1, with a message for all but a null path; a directory is reported
  // separately from other non-regular files.
  if (path == nullptr)
    return -1;
  struct stat st;
  if (stat(path, &st) < 0)
    {
      if (errno == ENOENT)
        nonfatal_message(_("'%s': No such file"), path);
      else
        nonfatal_message(_("Warning: could not locate '%s'.  reason: %s"), path,
                         strerror(errno));
      return -1;
    }
  if (S_ISDIR(st.st_mode))
    {
      nonfatal_message(_("Warning: '%s' is a directory"), path);
      return -1;
    }
  if (!S_ISREG(st.st_mode))
    {
      nonfatal_message(_("Warning: '%s' is not an ordinary file"), path);
      return -1;
    }
  if (st.st_size < 0)
    {
      nonfatal_message(_("Warning: '%s' has negative size, probably it is too large"), path);
      return -1;
    }
  return st.st_size;
}

void
tool_check_library()
{
  // The library's ABI check runs before the default target is set, and a mismatch is fatal.
  if (vusk_init() != VUSK_INIT_MAGIC)
    fatal_message(_("fatal error: libvusk ABI mismatch"));
  set_default_vusk_target();
}

void
tool_start(int* argc, char*** argv, bool check_library)
{
  bindtextdomain(TOOLS_TEXT_DOMAIN, TOOLS_LOCALE_DIR);
  textdomain(TOOLS_TEXT_DOMAIN);
  // program_name is set before the library check, whose failures print it through fatal_message.
  program_name = (*argv)[0];
  xmalloc_set_program_name(program_name);
  vusk_set_error_program_name(program_name);
  argv_expand_response_files(argc, argv);
  if (check_library)
    tool_check_library();
}
