// unmangle: demangles the names given as operands, or filters standard
// input, replacing every word that looks like a symbol name by its
// demangled form and copying everything else byte for byte.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "common/alloc.h"
#include "common/argv.h"
#include "demangle.h"
#include "tools/helpers.h"
#include "vusk.h"

namespace
{

// Demangles each command-line operand onto its own output line or, when there are no operands,
// streams standard input through filter, which gathers runs of symbol characters and passes each
// run to demangle_one while echoing every other byte unchanged. main must first parse options into
// strip_underscore, demangle_flags and the active style, because demangle_one and filter read that
// shared state. demangle_one prints either the demangled text or the original name exactly as
// given.
bool strip_underscore;
// Parameters, qualifiers and verbose output start enabled; -p and -i clear bits, while -t and -r
// set them.
int demangle_flags = DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS | DEMANGLE_VERBOSE;

// A name holds at most this many characters in the filter.
const int max_word = 32766;

void
demangle_one(const char* name)
{
  const char* p = name;
  bool dot = false;
  // A leading '.' or '$' is skipped before demangling, but only '.' is printed again, so a
  // demangled "$name" loses its '$'.
  if (*p == '.' || *p == '$')
    {
      dot = *p == '.';
      ++p;
    }
  if (strip_underscore && *p == '_')
    ++p;
  char* result = cplus_demangle(p, demangle_flags);
  // On failure the whole original name is printed, including any skipped prefix or underscore.
  if (result == nullptr)
    {
      fputs(name, stdout);
      return;
    }
  if (dot)
    putchar('.');
  fputs(result, stdout);
  // The demangled string is heap memory owned here.
  free(result);
}

bool
symbol_char(int c)
{
  // Only ASCII letters, digits, '_', '$' and '.' count, so "a.b" forms a single word while ':' or
  // '-' ends one.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
         || c == '$' || c == '.';
}

[[noreturn]] void
usage(FILE* stream, int status)
{
  fprintf(stream, "Usage: %s [options] [mangled names]\n", program_name);
  fprintf(stream, "Options are:\n"
                  "  [-_|--strip-underscore]     Ignore first leading underscore%s\n", "");
  fprintf(stream, "  [-n|--no-strip-underscore]  Do not ignore a leading underscore%s\n",
          " (default)");
  fprintf(stream,
          "  [-p|--no-params]            Do not display function arguments\n"
          "  [-i|--no-verbose]           Do not show implementation details (if any)\n"
          "  [-R|--recurse-limit]        Enable a limit on recursion whilst demangling.  [Default]\n"
          "  [-r|--no-recurse-limit]     Disable a limit on recursion whilst demangling\n"
          "  [-t|--types]                Also attempt to demangle type encodings\n"
          "  [-s|--format ");
  // The style table ends at a row whose style is 0; the first name is preceded by '{' and the
  // others by ','.
  for (const demangling_style_row* row = demangling_style_table; row->style != 0; ++row)
    fprintf(stream, row == demangling_style_table ? "{%s" : ",%s", row->name);
  fprintf(stream, "}");
  fprintf(stream, "]\n");
  fprintf(stream,
          "  [@<file>]                   Read extra options from <file>\n"
          "  [-h|--help]                 Display this information\n"
          "  [-v|--version]              Show the version information\n"
          "Demangled names are displayed to stdout.\n"
          "If a name cannot be demangled it is just echoed to stdout.\n"
          "If no names are provided on the command line, stdin is read.\n");
  if (status == 0)
    fprintf(stream, _("Report bugs to %s.\n"), TOOLS_BUG_ADDRESS);
  exit(status);
}

// Several spellings share one option code, and the all-zero entry ends the table for getopt_long.
const struct option long_options[] = {
  { "strip-underscore", no_argument, nullptr, '_' },
  { "format", required_argument, nullptr, 's' },
  { "help", no_argument, nullptr, 'h' },
  { "no-params", no_argument, nullptr, 'p' },
  { "no-strip-underscores", no_argument, nullptr, 'n' },
  { "no-verbose", no_argument, nullptr, 'i' },
  { "types", no_argument, nullptr, 't' },
  { "version", no_argument, nullptr, 'v' },
  { "recurse-limit", no_argument, nullptr, 'R' },
  { "recursion-limit", no_argument, nullptr, 'R' },
  { "no-recurse-limit", no_argument, nullptr, 'r' },
  { "no-recursion-limit", no_argument, nullptr, 'r' },
  { nullptr, no_argument, nullptr, 0 }
};

void
filter()
{
  // Only the listed styles are accepted, because the filter's symbol alphabet applies only to
  // them.
  switch (active_demangling_style)
    {
    case DEMANGLING_JAVA:
    case DEMANGLING_AUTO:
    case DEMANGLING_NORV_V3:
    case DEMANGLING_KADRA:
    case DEMANGLING_DLANG:
    case DEMANGLING_RUST:
      break;
    default:
      fprintf(stderr, "%s: %s\n", program_name,
              "Internal error: no symbol alphabet for current style");
      exit(1);
    }
  // One extra byte leaves room for the terminator after max_word characters.
  static char buffer[max_word + 1];
  int length = 0;
  for (;;)
    {
      int c = getchar();
      if (c != EOF && symbol_char(c))
        {
          buffer[length++] = static_cast<char>(c);
          // A longer word is split: with 32770 symbol characters, the first 32766 are demangled,
          // the next character is copied raw, and the last three start a new word.
          if (length < max_word)
            continue;
          // A full buffer is handed over; the next character is copied as
          // it is, whatever it is.
          buffer[length] = '\0';
          demangle_one(buffer);
          length = 0;
          c = getchar();
          if (c == EOF)
            break;
          putchar(c);
          // Flushing at each newline makes every finished output line visible at once when the
          // output is a pipe.
          if (c == '\n')
            fflush(stdout);
          continue;
        }
      // A pending word ends at any non-symbol character or at EOF, and it is printed before that
      // character.
      if (length > 0)
        {
          buffer[length] = '\0';
          demangle_one(buffer);
          length = 0;
        }
      if (c == EOF)
        break;
      putchar(c);
      if (c == '\n')
        fflush(stdout);
    }
  fflush(stdout);
}

}  // namespace

int
main(int argc, char** argv)
{
  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  vusk_set_error_program_name(program_name);
  // "@file" operands are expanded in place before getopt_long sees argv.
  argv_expand_response_files(&argc, &argv);

  int c;
  while ((c = getopt_long(argc, argv, "_hinprRs:tv", long_options, nullptr)) != EOF)
    switch (c)
      {
      case '_': strip_underscore = true; break;
      case 'n': strip_underscore = false; break;
      case 'p': demangle_flags &= ~DEMANGLE_PARAMS; break;
      case 'i': demangle_flags &= ~DEMANGLE_VERBOSE; break;
      case 't': demangle_flags |= DEMANGLE_TYPES; break;
      // -R clears the no-limit bit, so a later -r or -R overrides an earlier one.
      case 'R': demangle_flags &= ~DEMANGLE_NO_RECURSION_LIMIT; break;
      case 'r': demangle_flags |= DEMANGLE_NO_RECURSION_LIMIT; break;
      case 's':
        {
          demangling_style style = cplus_demangle_name_to_style(optarg);
          if (style == DEMANGLING_UNKNOWN)
            {
              fprintf(stderr, "%s: unknown demangling style `%s'\n", program_name, optarg);
              exit(1);
            }
          cplus_demangle_set_style(style);
        }
        break;
      // usage never returns, so this case needs no break.
      case 'h': usage(stdout, 0);
      case 'v': print_tool_version("unmangle");
      default: usage(stderr, 1);
      }

  // When operands are given, each one is demangled and standard input is never read.
  if (optind < argc)
    {
      for (; optind < argc; ++optind)
        {
          demangle_one(argv[optind]);
          putchar('\n');
        }
      return 0;
    }
  filter();
  return 0;
}
