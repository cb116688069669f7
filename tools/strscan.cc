// strscan: the runs of printable characters in files or standard input,
// in 7- or 8-bit bytes or 16- and 32-bit units of either byte order.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <sys/stat.h>

#include "common/alloc.h"
#include "tools/helpers.h"
#include "vusk.h"

namespace
{

// Number of consecutive printable characters a run needs before any of it is printed; shorter runs
// are dropped silently.
int min_length = 4;
// One of s, S, b, l, B, L. It is checked only after option parsing, where it also sets char_width
// to 1, 2 or 4 bytes.
char encoding = 's';
int char_width = 1;
bool include_all_whitespace;
bool print_filenames;
bool print_addresses;
// Used only when print_addresses is set: 8 gives octal, 10 decimal, and any other value hex.
int address_radix = 16;
const char* output_separator;
// The standard-input case and each "-" operand clear this again, so it holds only for files named
// before the next "-".
bool data_sections_only;
const char* strscan_target;

// Where characters come from: pending bytes first, then the stream.
struct Source
{
  FILE* stream;
  // Bytes read before the stream: a section's contents when stream is null, or the pushed-back
  // tail of a character.
  const unsigned char* magic;
  size_t magic_count;
  // Byte offset of the next byte, counted from the base passed to scan; printed addresses come
  // from it.
  uint64_t offset;
  // Room for the trailing bytes of one character, at most three for the 4-byte widths.
  unsigned char pushed[3];
};

[[noreturn]] void
usage(FILE* stream, int status)
{
  fprintf(stream, _("Usage: %s [option(s)] [file(s)]\n"), program_name);
  fprintf(stream, _(" Display printable strings in [file(s)] (stdin by default)\n"));
  fprintf(stream, _(" The options are:\n"));
  fprintf(stream, _("\
  -a - --all                Scan the entire file, not just the data section [default]\n\
  -d --data                 Only scan the data sections in the file\n\
  -f --print-file-name      Print the name of the file before each string\n\
  -n --bytes=[number]       Locate & print any NUL-terminated sequence of at\n\
  -<number>                   least [number] characters (default 4).\n\
  -t --radix={o,d,x}        Print the location of the string in base 8, 10 or 16\n\
  -w --include-all-whitespace Include all whitespace as valid string characters\n\
  -o                        An alias for --radix=o\n\
  -T --target=<VUSKNAME>     Specify the binary file format\n\
  -e --encoding={s,S,b,l,B,L} Select character size and endianness:\n\
                            s = 7-bit, S = 8-bit, {b,l} = 16-bit, {B,L} = 32-bit\n\
  -s --output-separator=<string> String used to separate strings in output.\n\
  @<file>                   Read options from <file>\n\
  -h --help                 Display this information\n\
  -v -V --version           Print the program's version number\n"));
  list_supported_targets(program_name, stream);
  if (status == 0)
    fprintf(stream, _("Report bugs to %s\n"), TOOLS_BUG_ADDRESS);
  exit(status);
}

int
integer_arg(const char* text)
{
  char* end;
  // Base 0 also accepts 0x hex and leading-0 octal; an empty text gives 0, which the min_length
  // check in main rejects.
  unsigned long v = strtoul(text, &end, 0);
  if (*end != '\0')
    fatal_message(_("invalid integer argument %s"), text);
  return static_cast<int>(v);
}

bool
is_printable(long c)
{
  // Values above 255 from the wide encodings are never printable.
  if (c < 0 || c > 255)
    return false;
  if (c == '\t')
    return true;
  if (c >= ' ' && c <= '~')
    return true;
  // Only the 8-bit encoding admits the high bytes; in 7-bit mode they end a run.
  if (encoding == 'S' && c > 127)
    return true;
  if (include_all_whitespace
      && (c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '))
    return true;
  return false;
}

// The next character, or -1 at the end of input.
long
get_char(Source* src)
{
  long result = 0;
  // Bytes are assembled most significant first, which is already the value for b and B. A
  // character cut short by the end of input yields -1, and its partial bytes are lost.
  for (int i = 0; i < char_width; ++i)
    {
      int c;
      if (src->magic_count > 0)
        {
          c = *src->magic++;
          --src->magic_count;
        }
      else if (src->stream != nullptr)
        {
          // The choice is made per byte, so a character can start with pending bytes and finish
          // from the stream.
          c = getc(src->stream);
          if (c == EOF)
            return -1;
        }
      else
        return -1;
      ++src->offset;
      result = (result << 8) | (c & 0xff);
    }
  // The little-endian encodings reverse the assembled bytes: bytes 41 00 read as 0x4100 under l
  // become 0x0041, 'A'.
  switch (encoding)
    {
    case 'l':
      result = ((result & 0xff) << 8) | ((result >> 8) & 0xff);
      break;
    case 'L':
      result = ((result & 0xff) << 24) | ((result & 0xff00) << 8) | ((result >> 8) & 0xff00)
               | ((result >> 24) & 0xff);
      break;
    default:
      break;
    }
  return result;
}

// Puts back all but the first byte of the character C just read, so that
// the scan resumes one byte after that character's start.
void
unget_part_char(long c, Source* src)
{
  // A one-byte character has no tail, and the next read already starts one byte past it.
  if (char_width == 1)
    return;
  src->offset -= char_width - 1;
  if (src->stream == nullptr)
    {
      // Buffer bytes are still in memory, so stepping the pointer back is enough.
      src->magic -= char_width - 1;
      src->magic_count += char_width - 1;
      return;
    }
  // A whole character was read, so nothing was pending any more; its
  // trailing bytes, in file order, become the pending bytes.
  long raw = c;
  // Swapping again undoes get_char's swap and gives the bytes back in file order.
  if (encoding == 'l')
    raw = ((c & 0xff) << 8) | ((c >> 8) & 0xff);
  else if (encoding == 'L')
    raw = ((c & 0xff) << 24) | ((c & 0xff00) << 8) | ((c >> 8) & 0xff00) | ((c >> 24) & 0xff);
  // For B with bytes 41 42 43 44, raw is 0x41424344 and pushed becomes 42 43 44.
  for (int i = 1; i < char_width; ++i)
    src->pushed[i - 1] = static_cast<unsigned char>(raw >> (8 * (char_width - 1 - i)));
  src->magic = src->pushed;
  src->magic_count = char_width - 1;
}

void
print_string_head(const char* name, uint64_t start, const long* chars, int count)
{
  if (print_filenames)
    printf("%s: ", name);
  if (print_addresses)
    switch (address_radix)
      {
      // Addresses are byte offsets. For a stream they are file offsets; for a buffer they are the
      // section's file position plus the offset within it.
      case 8: printf("%7llo ", static_cast<unsigned long long>(start)); break;
      case 10: printf("%7llu ", static_cast<unsigned long long>(start)); break;
      default: printf("%7llx ", static_cast<unsigned long long>(start)); break;
      }
  for (int i = 0; i < count; ++i)
    putchar(static_cast<int>(chars[i]));
}

void
scan(const char* name, FILE* stream, uint64_t offset, const unsigned char* buffer,
     size_t length)
{
  Source src = { stream, buffer, length, offset, { 0, 0, 0 } };
  // Holds the first min_length characters of a candidate run, printed only once the run is long
  // enough.
  long* run = static_cast<long*>(xmalloc(sizeof(long) * (min_length + 1)));
  for (;;)
    {
      uint64_t start;
      int i;
    tryline:
      // After a rejected character, the offset has been stepped back to one byte past that
      // character's start, so each new try begins there. In the wide encodings this finds runs at
      // every byte alignment.
      start = src.offset;
      for (i = 0; i < min_length; ++i)
        {
          long c = get_char(&src);
          // If input ends while a run is still shorter than min_length, the scan ends without
          // printing that run.
          if (c == -1)
            {
              free(run);
              return;
            }
          if (!is_printable(c))
            {
              unget_part_char(c, &src);
              goto tryline;
            }
          run[i] = c;
        }
      // The rest of the run is printed as it is read, so runs of any length need no buffer.
      print_string_head(name, start, run, min_length);
      for (;;)
        {
          long c = get_char(&src);
          // When a run ends at end of input, the separator is still printed. The outer loop's next
          // get_char then returns -1 again, and the scan returns.
          if (c == -1)
            break;
          if (!is_printable(c))
            {
              unget_part_char(c, &src);
              break;
            }
          putchar(static_cast<int>(c));
        }
      if (output_separator != nullptr)
        fputs(output_separator, stdout);
      else
        putchar('\n');
    }
}

// Scans the loaded data sections; false when the whole file is to be
// scanned instead.
bool
scan_sections(const char* filename)
{
  vusk* file = vusk_openr(filename, strscan_target);
  if (file == nullptr)
    return false;
  // Files the library does not take as objects return false, so the caller scans them whole.
  if (!vusk_check_format(file, vusk_object))
    {
      vusk_close(file);
      return false;
    }
  bool any = false;
  // A section is scanned only if all three flags are set and its size is not zero.
  const unsigned int wanted = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
  for (vusk_section* s = file->sections; s != nullptr; s = s->next)
    {
      if ((s->flags & wanted) != wanted || s->size == 0)
        continue;
      unsigned char* contents;
      if (vusk_malloc_and_get_section(file, s, &contents))
        {
          any = true;
          // The section's file position as base makes the printed addresses file offsets, the same
          // as in a whole-file scan.
          scan(filename, nullptr, s->filepos, contents, s->size);
          free(contents);
        }
      else
        nonfatal_message(_("%s: Reading section %s failed: %s"), filename, s->name,
                         vusk_errmsg(vusk_get_error()));
    }
  if (!vusk_close(file))
    {
      report_vusk_error(filename);
      return false;
    }
  // False when no section qualified or none could be read, so such a file is scanned whole
  // instead.
  return any;
}

bool
scan_file(const char* filename)
{
  struct stat st;
  if (stat(filename, &st) < 0)
    {
      if (errno == ENOENT)
        nonfatal_message(_("'%s': No such file"), filename);
      else
        nonfatal_message(_("Warning: could not locate '%s'.  reason: %s"), filename,
                         strerror(errno));
      return false;
    }
  if (S_ISDIR(st.st_mode))
    {
      nonfatal_message(_("Warning: '%s' is a directory"), filename);
      return false;
    }
  if (data_sections_only && scan_sections(filename))
    return true;
  FILE* stream = fopen(filename, "r");
  if (stream == nullptr)
    {
      fprintf(stderr, "%s: ", program_name);
      perror(filename);
      return false;
    }
  scan(filename, stream, 0, nullptr, 0);
  if (fclose(stream) == EOF)
    {
      fprintf(stderr, "%s: ", program_name);
      perror(filename);
      return false;
    }
  return true;
}

const struct option long_options[] = {
  { "all", no_argument, nullptr, 'a' },
  { "data", no_argument, nullptr, 'd' },
  { "print-file-name", no_argument, nullptr, 'f' },
  { "bytes", required_argument, nullptr, 'n' },
  { "radix", required_argument, nullptr, 't' },
  { "include-all-whitespace", no_argument, nullptr, 'w' },
  { "encoding", required_argument, nullptr, 'e' },
  { "target", required_argument, nullptr, 'T' },
  { "output-separator", required_argument, nullptr, 's' },
  { "help", no_argument, nullptr, 'h' },
  { "version", no_argument, nullptr, 'v' },
  { nullptr, no_argument, nullptr, 0 }
};

}  // namespace

int
main(int argc, char** argv)
{
  setlocale(LC_ALL, "");
  tool_start(&argc, &argv, false);

  // The digits of the last option word made of digits ("-10").
  std::string digits_option;
  bool in_digit_word = false;
  int c;
  // The word getopt was in before the last call; comparing it with optind tells whether a digit
  // was the last letter of its word.
  int before = optind;
  while ((c = getopt_long(argc, argv, "adfhHn:wot:e:T:s:Vv0123456789", long_options, nullptr))
         != EOF)
    {
    // Trace of "-10 -5": '1' leaves optind on the word, so the word goes on. '0' moves optind,
    // ending the word with "10". '5' starts a new word and clears the text to "5".
    bool digit = c >= '0' && c <= '9';
    if (digit)
      {
        if (!in_digit_word)
          digits_option.clear();
        digits_option += static_cast<char>(c);
        // getopt moves to the next word after the word's last letter.
        in_digit_word = optind == before;
      }
    else
      in_digit_word = false;
    before = optind;
    switch (c)
      {
      case 'a': data_sections_only = false; break;
      case 'd': data_sections_only = true; break;
      case 'f': print_filenames = true; break;
      case 'H':
      case 'h': usage(stdout, 0);
      case 'n': min_length = integer_arg(optarg); break;
      case 'w': include_all_whitespace = true; break;
      case 'o':
        print_addresses = true;
        address_radix = 8;
        break;
      case 't':
        print_addresses = true;
        // Only a single letter o, d or x is accepted.
        if (optarg[1] != '\0')
          usage(stderr, 1);
        switch (optarg[0])
          {
          case 'o': address_radix = 8; break;
          case 'd': address_radix = 10; break;
          case 'x': address_radix = 16; break;
          default: usage(stderr, 1);
          }
        break;
      case 'T': strscan_target = optarg; break;
      // Only a one-letter argument is kept here; whether the letter is known is checked after the
      // loop.
      case 'e':
        if (optarg[1] != '\0')
          usage(stderr, 1);
        encoding = optarg[0];
        break;
      case 's': output_separator = optarg; break;
      case 'V':
      case 'v': print_tool_version("strscan");
      case '?': usage(stderr, 1);
      default:
        break;
      }
    }

  // Applied after the loop, so a digit option overrides -n whatever their order.
  if (!digits_option.empty())
    min_length = integer_arg(digits_option.c_str());
  // Zero is refused, including the value from an empty -n argument.
  if (min_length < 1)
    fatal_message(_("invalid minimum string length %d"), min_length);

  switch (encoding)
    {
    case 'S':
    case 's': char_width = 1; break;
    case 'b':
    case 'l': char_width = 2; break;
    case 'B':
    case 'L': char_width = 4; break;
    default: usage(stderr, 1);
    }

  // tool_start was told to skip this step, so --help and --version exit before the library's
  // interface check.
  tool_check_library();

  if (optind >= argc)
    {
      // Standard input is read as plain bytes, never through the library, so the data-section mode
      // cannot apply; the exit status here is always 0.
      data_sections_only = false;
      scan("{standard input}", stdin, 0, nullptr, 0);
      return 0;
    }

  bool files_given = false;
  int status = 0;
  for (; optind < argc; ++optind)
    {
      // "-" reads nothing itself; it only switches later files to whole-file scanning.
      if (strcmp(argv[optind], "-") == 0)
        data_sections_only = false;
      else
        {
          files_given = true;
          if (!scan_file(argv[optind]))
            status = 1;
        }
    }
  // When every operand is "-", no file is named, and that counts as a usage error.
  if (!files_given)
    usage(stderr, 1);
  return status;
}
