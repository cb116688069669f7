// secsize: the sizes of the sections of objects, executables, core files
// and archive members, as one summary line per file or as a table.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "common/alloc.h"
#include "tools/helpers.h"
#include "vusk.h"

namespace
{

enum { style_berkeley, style_sysv, style_norv };
enum { radix_decimal, radix_octal, radix_hex };

int size_style = style_berkeley;
int size_radix = radix_decimal;
bool show_totals;
bool show_common;
bool show_version;
bool show_help;
const char* size_target;
int return_code;
int files_seen;
uint64_t text_size, data_size, bss_size;
uint64_t total_text, total_data, total_bss;
uint64_t common_size;

// The text of VALUE in the radix.
int
format_number(char* buffer, size_t n, uint64_t value)
{
  const char* format = size_radix == radix_decimal ? "%llu"
                       : size_radix == radix_octal ? "0%llo" : "0x%llx";
  return snprintf(buffer, n, format, static_cast<unsigned long long>(value));
}

int
number_width(uint64_t value)
{
  char buffer[40];
  return format_number(buffer, sizeof buffer, value);
}

void
print_number(int width, uint64_t value)
{
  char buffer[40];
  format_number(buffer, sizeof buffer, value);
  printf("%*s", width, buffer);
}

[[noreturn]] void
usage(FILE* stream, int status)
{
  fprintf(stream, _("Usage: %s [option(s)] [file(s)]\n"), program_name);
  fprintf(stream, _(" Displays the sizes of sections inside binary files\n"));
  fprintf(stream, _(" If no input file(s) are specified, a.out is assumed\n"));
  fprintf(stream, _(" The options are:\n\
  -A|-B|-G  --format={sysv|berkeley|norv}  Select output style (default is %s)\n\
  -o|-d|-x  --radix={8|10|16}         Display numbers in octal, decimal or hex\n\
  -t        --totals                  Display the total sizes (Berkeley only)\n\
            --common                  Display total size for *COM* syms\n\
            --target=<vuskname>        Set the binary file format\n\
            @<file>                   Read options from <file>\n\
  -h        --help                    Display this information\n\
  -v        --version                 Display the program's version\n\
\n"),
          "berkeley");
  list_supported_targets(program_name, stream);
  if (status == 0)
    fprintf(stream, _("Report bugs to %s\n"), TOOLS_BUG_ADDRESS);
  exit(status);
}

enum { OPTION_FORMAT = 200, OPTION_RADIX, OPTION_TARGET, OPTION_COMMON, OPTION_HELP };

const struct option long_options[] = {
  { "common", no_argument, nullptr, OPTION_COMMON },
  { "format", required_argument, nullptr, OPTION_FORMAT },
  { "radix", required_argument, nullptr, OPTION_RADIX },
  { "target", required_argument, nullptr, OPTION_TARGET },
  { "totals", no_argument, nullptr, 't' },
  { "version", no_argument, nullptr, 'V' },
  { "help", no_argument, nullptr, OPTION_HELP },
  { nullptr, no_argument, nullptr, 0 }
};

void
compute_common_size(vusk* file)
{
  common_size = 0;
  if ((file->flags & VUSK_HAS_SYMS) == 0 || (file->flags & (VUSK_EXEC_P | VUSK_DYNAMIC)) != 0)
    return;
  long bound = vusk_symbol_table_bound(file);
  if (bound < 0)
    fatal_vusk_error(file->filename);
  vusk_symbol** symbols = static_cast<vusk_symbol**>(xmalloc(bound));
  long count = vusk_read_symbol_table(file, symbols);
  if (count < 0)
    fatal_vusk_error(file->filename);
  for (long i = 0; i < count; ++i)
    if (vusk_is_com_section(symbols[i]->section)
        && (symbols[i]->flags & VSYM_SECTION_SYM) == 0)
      common_size += symbols[i]->value;
  free(symbols);
}

// ---------------------------------------------------------------- berkeley and norv

void
print_line_values(uint64_t text, uint64_t data, uint64_t bss)
{
  bool berkeley = size_style == style_berkeley;
  int width = berkeley ? 7 : 10;
  const char* sep = berkeley ? "\t" : " ";
  print_number(width, text);
  printf("%s", sep);
  print_number(width, data);
  printf("%s", sep);
  print_number(width, bss);
  printf("%s", sep);
  uint64_t total = text + data + bss;
  if (berkeley)
    {
      unsigned long long all = total;
      printf(size_radix == radix_octal ? "%7llo\t%7llx" : "%7llu\t%7llx", all, all);
    }
  else
    print_number(width, total);
  printf("%s", sep);
}

void
berkeley_or_norv_sum(vusk* file)
{
  text_size = data_size = bss_size = 0;
  bool berkeley = size_style == style_berkeley;
  for (vusk_section* s = file->sections; s != nullptr; s = s->next)
    {
      if ((s->flags & SEC_ALLOC) == 0)
        continue;
      if ((s->flags & SEC_CODE) != 0 || (berkeley && (s->flags & SEC_READONLY) != 0))
        text_size += s->size;
      else if ((s->flags & SEC_HAS_CONTENTS) != 0)
        data_size += s->size;
      else
        bss_size += s->size;
    }
  bss_size += common_size;

  if (files_seen++ == 0)
    {
      if (berkeley)
        puts(size_radix == radix_octal ? _("   text\t   data\t    bss\t    oct\t    hex\tfilename")
                                       : _("   text\t   data\t    bss\t    dec\t    hex\tfilename"));
      else
        puts(_("      text       data        bss      total filename"));
    }
  if (show_totals)
    {
      total_text += text_size;
      total_data += data_size;
      total_bss += bss_size;
    }
  print_line_values(text_size, data_size, bss_size);
  printf("%s", file->filename);
  if (file->my_archive != nullptr)
    printf(" (ex %s)", file->my_archive->filename);
}

// ---------------------------------------------------------------- sysv

bool
sysv_measured(const vusk_section* s)
{
  return s->flags != 0 && !vusk_is_abs_section(s) && !vusk_is_und_section(s)
         && !vusk_is_com_section(s);
}

void
sysv_sizes(vusk* file)
{
  int name_width = 0;
  uint64_t total = 0, highest = 0;
  for (vusk_section* s = file->sections; s != nullptr; s = s->next)
    {
      if (!sysv_measured(s))
        continue;
      int n = static_cast<int>(strlen(s->name));
      if (n > name_width)
        name_width = n;
      total += s->size;
      if (s->vma > highest)
        highest = s->vma;
    }
  if (show_common)
    {
      total += common_size;
      if (name_width < 5)
        name_width = 5;
    }
  int addr_width = number_width(highest);
  if (addr_width < 4)
    addr_width = 4;
  int size_width = number_width(total);
  if (size_width < 4)
    size_width = 4;

  printf("%s  ", file->filename);
  if (file->my_archive != nullptr)
    printf(" (ex %s)", file->my_archive->filename);
  printf(":\n%-*s   %*s   %*s\n", name_width, _("section"), size_width, _("size"), addr_width,
         _("addr"));
  for (vusk_section* s = file->sections; s != nullptr; s = s->next)
    {
      if (!sysv_measured(s))
        continue;
      printf("%-*s   ", name_width, s->name);
      print_number(size_width, s->size);
      printf("   ");
      print_number(addr_width, s->vma);
      printf("\n");
    }
  if (show_common)
    {
      printf("%-*s   ", name_width, "*COM*");
      print_number(size_width, common_size);
      printf("   ");
      print_number(addr_width, 0);
      printf("\n");
    }
  printf("%-*s   ", name_width, _("Total"));
  print_number(size_width, total);
  printf("\n\n");
}

void
print_sizes(vusk* file)
{
  if (show_common)
    compute_common_size(file);
  else
    common_size = 0;
  if (size_style == style_sysv)
    sysv_sizes(file);
  else
    berkeley_or_norv_sum(file);
}

void
summarise(vusk* file)
{
  char** matching;
  if (vusk_check_format(file, vusk_archive))
    return;
  if (vusk_check_format_matches(file, vusk_object, &matching))
    {
      print_sizes(file);
      printf("\n");
      return;
    }
  if (vusk_get_error() == vusk_error_file_ambiguously_recognized)
    {
      report_vusk_error(file->filename);
      list_matching_formats(matching);
      free(matching);
      return_code = 1;
      return;
    }
  if (vusk_check_format_matches(file, vusk_core, &matching))
    {
      print_sizes(file);
      fputs(" (core file", stdout);
      const char* command = vusk_core_file_failing_command(file);
      if (command != nullptr)
        printf(" invoked as %s", command);
      puts(")\n");
      return;
    }
  report_vusk_error(file->filename);
  if (vusk_get_error() == vusk_error_file_ambiguously_recognized)
    {
      list_matching_formats(matching);
      free(matching);
    }
  return_code = 1;
}

void
display_file(const char* filename)
{
  if (get_file_size(filename) < 1)
    {
      return_code = 1;
      return;
    }
  vusk* file = vusk_openr(filename, size_target);
  if (file == nullptr)
    {
      report_vusk_error(filename);
      return_code = 1;
      return;
    }
  if (vusk_check_format(file, vusk_archive))
    {
      vusk_set_error(vusk_error_no_error);
      vusk* last = nullptr;
      for (;;)
        {
          vusk* member = vusk_openr_next_archived_file(file, last);
          if (member == nullptr)
            break;
          summarise(member);
          if (last != nullptr)
            vusk_close(last);
          if (member == last)
            break;
          last = member;
        }
      if (vusk_get_error() != vusk_error_no_more_archived_files)
        {
          report_vusk_error(file->filename);
          return_code = 2;
        }
      if (last != nullptr)
        vusk_close(last);
    }
  else
    summarise(file);
  if (!vusk_close(file))
    {
      report_vusk_error(filename);
      return_code = 1;
    }
}

}  // namespace

int
main(int argc, char** argv)
{
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  tool_start(&argc, &argv, true);

  int c;
  while ((c = getopt_long(argc, argv, "ABGHhVvdfotx", long_options, nullptr)) != EOF)
    switch (c)
      {
      case OPTION_FORMAT:
        switch (*optarg)
          {
          case 'B':
          case 'b': size_style = style_berkeley; break;
          case 'S':
          case 's': size_style = style_sysv; break;
          case 'G':
          case 'g': size_style = style_norv; break;
          default:
            nonfatal_message(_("invalid argument to --format: %s"), optarg);
            usage(stderr, 1);
          }
        break;
      case OPTION_TARGET: size_target = optarg; break;
      case OPTION_RADIX:
        {
          char* end;
          long r = strtol(optarg, &end, 10);
          if (*end == '\0' && r == 10)
            size_radix = radix_decimal;
          else if (*end == '\0' && r == 8)
            size_radix = radix_octal;
          else if (*end == '\0' && r == 16)
            size_radix = radix_hex;
          else
            {
              nonfatal_message(_("Invalid radix: %s\n"), optarg);
              usage(stderr, 1);
            }
        }
        break;
      case OPTION_COMMON: show_common = true; break;
      case 'A': size_style = style_sysv; break;
      case 'B': size_style = style_berkeley; break;
      case 'G': size_style = style_norv; break;
      case 'v':
      case 'V': show_version = true; break;
      case 'd': size_radix = radix_decimal; break;
      case 'x': size_radix = radix_hex; break;
      case 'o': size_radix = radix_octal; break;
      case 't': show_totals = true; break;
      case 'f': break;
      case OPTION_HELP: show_help = true; break;
      case 'h':
      case 'H':
      default: usage(stderr, 1);
      }

  if (show_version)
    print_tool_version("secsize");
  if (show_help)
    usage(stdout, 0);

  if (optind == argc)
    display_file("a.out");
  else
    for (; optind < argc; ++optind)
      display_file(argv[optind]);

  if (show_totals && size_style != style_sysv)
    {
      print_line_values(total_text, total_data, total_bss);
      fputs(_("(TOTALS)\n"), stdout);
    }
  return return_code;
}
