// lineof: turns code addresses of one executable or object into source
// file names and line numbers, with function names and inlining callers
// when asked; addresses come from the operands or, one per line, from
// standard input.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

#include "common/alloc.h"
#include "demangle.h"
#include "tools/helpers.h"
#include "vusk.h"

namespace
{

bool with_addresses;
bool with_functions;
bool show_inlines;
bool pretty_print;
bool base_names;
bool do_demangle;
int demangle_flags = DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS;

vusk* file;
vusk_symbol** symbols;
vusk_section* only_section;
// The section holding the address looked up, found or not.
vusk_section* pc_section;

uint64_t pc;
bool found;
const char* filename;
const char* functionname;
unsigned int line;
unsigned int discriminator;

[[noreturn]] void
usage(FILE* stream, int status)
{
  fprintf(stream, _("Usage: %s [option(s)] [addr(s)]\n"), program_name);
  fprintf(stream, _(" Convert addresses into line number/file name pairs.\n"));
  fprintf(stream, _(" If no addresses are specified on the command line, they will be read from stdin\n"));
  fprintf(stream, _(" The options are:\n\
  @<file>                Read options from <file>\n\
  -a --addresses         Show addresses\n\
  -b --target=<vuskname>  Set the binary file format\n\
  -e --exe=<executable>  Set the input file name (default is a.out)\n\
  -i --inlines           Unwind inlined functions\n\
  -j --section=<name>    Read section-relative offsets instead of addresses\n\
  -p --pretty-print      Make the output easier to read for humans\n\
  -s --basenames         Strip directory names\n\
  -f --functions         Show function names\n\
  -C --demangle[=style]  Demangle function names\n\
  -R --recurse-limit     Enable a limit on recursion whilst demangling.  [Default]\n\
  -r --no-recurse-limit  Disable a limit on recursion whilst demangling\n\
  -h --help              Display this information\n\
  -v --version           Display the program's version\n\
\n"));
  list_supported_targets(program_name, stream);
  if (status == 0)
    fprintf(stream, _("Report bugs to %s\n"), TOOLS_BUG_ADDRESS);
  exit(status);
}

const struct option long_options[] = {
  { "addresses", no_argument, nullptr, 'a' },
  { "basenames", no_argument, nullptr, 's' },
  { "demangle", optional_argument, nullptr, 'C' },
  { "exe", required_argument, nullptr, 'e' },
  { "functions", no_argument, nullptr, 'f' },
  { "inlines", no_argument, nullptr, 'i' },
  { "pretty-print", no_argument, nullptr, 'p' },
  { "recurse-limit", no_argument, nullptr, 'R' },
  { "recursion-limit", no_argument, nullptr, 'R' },
  { "no-recurse-limit", no_argument, nullptr, 'r' },
  { "no-recursion-limit", no_argument, nullptr, 'r' },
  { "section", required_argument, nullptr, 'j' },
  { "target", required_argument, nullptr, 'b' },
  { "help", no_argument, nullptr, 'H' },
  { "version", no_argument, nullptr, 'V' },
  { nullptr, no_argument, nullptr, 0 }
};

void
read_symbols()
{
  if ((file->flags & VUSK_HAS_SYMS) == 0)
    return;
  long bound = vusk_symbol_table_bound(file);
  if (bound < 0)
    fatal_vusk_error(file->filename);
  bool dynamic = false;
  if (bound == 0)
    {
      dynamic = true;
      bound = vusk_dynamic_table_bound(file);
      if (bound < 0)
        fatal_vusk_error(file->filename);
    }
  symbols = static_cast<vusk_symbol**>(xmalloc(bound));
  long count = dynamic ? vusk_read_dynamic_table(file, symbols)
                       : vusk_read_symbol_table(file, symbols);
  if (count < 0)
    fatal_vusk_error(file->filename);
  if (count == 0 && !dynamic)
    {
      long dbound = vusk_dynamic_table_bound(file);
      if (dbound > 0)
        {
          free(symbols);
          symbols = static_cast<vusk_symbol**>(xmalloc(dbound));
          count = vusk_read_dynamic_table(file, symbols);
          if (count < 0)
            fatal_vusk_error(file->filename);
        }
    }
  if (count <= 0)
    {
      free(symbols);
      symbols = nullptr;
    }
}

void
find_in_section(vusk* f, vusk_section* section, void*)
{
  if (found || (section->flags & SEC_ALLOC) == 0)
    return;
  if (pc < section->vma || pc - section->vma >= section->size)
    return;
  found = vusk_nearest_source_line(f, section, symbols, pc - section->vma, &filename,
                                   &functionname, &line, &discriminator);
  // Sections of an object all start at 0: the first one holding the
  // address stands for it unless a later one has its line.
  if (pc_section == nullptr || found)
    pc_section = section;
}

// The name of the symbol whose code holds OFFSET of SECTION, from the
// symbol table, for code without debugging information: the nearest
// symbol at or before OFFSET, functions first. Null when there is none, or
// when OFFSET lies past that symbol's size: padding after a function
// belongs to no function, not to an earlier symbol without a size.
const char*
symbol_function_name(vusk_section* section, uint64_t offset)
{
  const vusk_symbol* best = nullptr;
  uint64_t best_start = 0;
  for (vusk_symbol** p = symbols; p != nullptr && *p != nullptr; ++p)
    {
      const vusk_symbol* s = *p;
      if (s->section != section || s->name == nullptr || *s->name == '\0'
          || (s->flags & (VSYM_SECTION_SYM | VSYM_FILE | VSYM_DEBUGGING)) != 0
          || vusk_is_special_symbol(file, s))
        continue;
      uint64_t start = code_address(file, s, s->value);
      if (start > offset)
        continue;
      bool function = (s->flags & (VSYM_FUNCTION | VSYM_INDIRECT_FUNCTION)) != 0;
      bool best_function
          = best != nullptr && (best->flags & (VSYM_FUNCTION | VSYM_INDIRECT_FUNCTION)) != 0;
      if (best == nullptr || start > best_start || (start == best_start && function && !best_function))
        {
          best = s;
          best_start = start;
        }
    }
  if (best == nullptr)
    return nullptr;
  const vusk_elf_symbol* elf = vusk_elf_symbol_record(best);
  if (elf != nullptr && elf->size != 0 && offset - best_start >= elf->size)
    return nullptr;
  return best->name;
}

void
print_frame()
{
  if (with_functions)
    {
      const char* name = functionname;
      char* alloc = nullptr;
      if (name == nullptr || *name == '\0')
        name = "??";
      else if (do_demangle)
        {
          alloc = vusk_demangle(file, name, demangle_flags);
          if (alloc != nullptr)
            name = alloc;
        }
      printf("%s", name);
      if (pretty_print)
        printf(_(" at "));
      else
        printf("\n");
      free(alloc);
    }
  const char* shown = filename;
  if (shown != nullptr && base_names)
    {
      const char* slash = strrchr(shown, '/');
      if (slash != nullptr)
        shown = slash + 1;
    }
  printf("%s:", shown != nullptr ? shown : "??");
  if (line != 0)
    {
      if (discriminator != 0)
        printf("%u (discriminator %u)\n", line, discriminator);
      else
        printf("%u\n", line);
    }
  else
    printf("?\n");
}

void
translate(const char* text)
{
  pc = vusk_scan_vma(text, nullptr, 16);
  if (file->target->flavour == vusk_target_elf_flavour)
    {
      int bits = file->target->arch_size;
      if (bits < 64)
        {
          uint64_t sign = static_cast<uint64_t>(1) << (bits - 1);
          pc &= (sign << 1) - 1;
          if (file->target->sign_extend_vma)
            pc = (pc ^ sign) - sign;
        }
    }
  if (with_addresses)
    {
      printf("0x");
      vusk_fprintf_vma(file, stdout, pc);
      printf(pretty_print ? ": " : "\n");
    }
  found = false;
  discriminator = 0;
  pc_section = nullptr;
  bool from_symbols = false;
  uint64_t offset = pc;
  if (only_section != nullptr)
    {
      if ((only_section->flags & SEC_ALLOC) != 0 && pc < only_section->size)
        {
          pc_section = only_section;
          found = vusk_nearest_source_line(file, only_section, symbols, pc, &filename,
                                           &functionname, &line, &discriminator);
        }
    }
  else
    vusk_map_over_sections(file, find_in_section, nullptr);
  if (pc_section != nullptr && only_section == nullptr)
    offset = pc - pc_section->vma;

  // Without a function from the debugging information, the symbol table
  // still names the code.
  if (with_functions && pc_section != nullptr && (!found || functionname == nullptr || *functionname == '\0'))
    {
      const char* name = symbol_function_name(pc_section, offset);
      if (name != nullptr && !found)
        {
          // Nothing from the debugging information: no callers either.
          found = true;
          from_symbols = true;
          filename = nullptr;
          line = 0;
        }
      if (name != nullptr)
        functionname = name;
    }

  if (!found)
    {
      if (with_functions)
        printf(pretty_print ? "?? " : "??\n");
      printf("??:0\n");
    }
  else
    {
      for (;;)
        {
          print_frame();
          if (!show_inlines || from_symbols)
            break;
          discriminator = 0;
          if (!vusk_inlining_caller(file, &filename, &functionname, &line))
            break;
          if (pretty_print)
            printf(_(" (inlined by) "));
        }
    }
  fflush(stdout);
}

// One line of standard input, however long.
bool
read_line(std::string* out)
{
  out->clear();
  char buffer[100];
  while (fgets(buffer, sizeof buffer, stdin) != nullptr)
    {
      out->append(buffer);
      if (!out->empty() && out->back() == '\n')
        return true;
    }
  return !out->empty();
}

}  // namespace

int
main(int argc, char** argv)
{
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  tool_start(&argc, &argv, true);

  const char* target = nullptr;
  const char* exe = nullptr;
  const char* section_name = nullptr;
  int c;
  while ((c = getopt_long(argc, argv, "ab:Ce:rRsfHhij:pVv", long_options, nullptr)) != EOF)
    switch (c)
      {
      case 0: break;
      case 'a': with_addresses = true; break;
      case 'b': target = optarg; break;
      case 'C':
        do_demangle = true;
        if (optarg != nullptr)
          {
            demangling_style style = cplus_demangle_name_to_style(optarg);
            if (style == DEMANGLING_UNKNOWN)
              fatal_message(_("unknown demangling style `%s'"), optarg);
            cplus_demangle_set_style(style);
          }
        break;
      case 'r': demangle_flags |= DEMANGLE_NO_RECURSION_LIMIT; break;
      case 'R': demangle_flags &= ~DEMANGLE_NO_RECURSION_LIMIT; break;
      case 'e': exe = optarg; break;
      case 's': base_names = true; break;
      case 'f': with_functions = true; break;
      case 'v':
      case 'V': print_tool_version("lineof");
      case 'h':
      case 'H': usage(stdout, 0);
      case 'i': show_inlines = true; break;
      case 'p': pretty_print = true; break;
      case 'j': section_name = optarg; break;
      default: usage(stderr, 1);
      }
  if (exe == nullptr)
    exe = "a.out";

  if (get_file_size(exe) < 1)
    return 1;
  file = vusk_openr(exe, target);
  if (file == nullptr)
    fatal_vusk_error(exe);
  file->flags |= VUSK_DECOMPRESS;
  if (vusk_check_format(file, vusk_archive))
    fatal_message(_("%s: cannot get addresses from archive"), exe);
  char** matching;
  if (!vusk_check_format_matches(file, vusk_object, &matching))
    {
      report_vusk_error(file->filename);
      if (vusk_get_error() == vusk_error_file_ambiguously_recognized)
        {
          list_matching_formats(matching);
          free(matching);
        }
      xexit(1);
    }
  if (section_name != nullptr)
    {
      only_section = vusk_get_section_by_name(file, section_name);
      if (only_section == nullptr)
        fatal_message(_("%s: cannot find section %s"), exe, section_name);
    }
  read_symbols();

  if (optind == argc)
    {
      std::string text;
      while (read_line(&text))
        translate(text.c_str());
    }
  else
    for (; optind < argc; ++optind)
      translate(argv[optind]);

  free(symbols);
  symbols = nullptr;
  vusk_close(file);
  file = nullptr;
  return 0;
}
