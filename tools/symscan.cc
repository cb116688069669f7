// symscan: lists the symbols of objects, shared objects, executables and
// archive members, in the bsd, sysv or posix style.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "common/alloc.h"
#include "demangle.h"
#include "tools/helpers.h"
#include "vusk.h"

namespace
{

// One symbol's printable facts, filled by print_one_symbol and handed to the current style's
// print_symbol_line. For a defined symbol, the value in sinfo has already been passed through
// code_address.
struct Symbol_line_info
{
  vusk_symbol_info sinfo;
  // Size computed by the size sort (symbol_size_for_sort), or 0 when the listing is not
  // size-sorted; the printers fall back to it when there is no ELF record.
  uint64_t ssize;
  // ELF record from vusk_elf_symbol_record, or null. When it is present, its size takes precedence
  // over ssize in bsd and sysv output, and sysv prints its type and the section name.
  const vusk_elf_symbol* elfinfo;
  // Owning section's name, or an empty string when the symbol has no section.
  const char* section_name;
};

// Table of print callbacks chosen by set_style. For an archive, list_file calls print_archive_name
// once and print_member_name once per member; for a plain object it calls print_object_name
// instead. list_object_symbols then calls print_symbol_prefix and print_symbol_line once for every
// printed symbol.
struct Output_style
{
  void (*print_object_name)(const char* name);
  void (*print_archive_name)(const char* name);
  void (*print_member_name)(const char* archive, const char* member);
  void (*print_symbol_prefix)(vusk* archive, vusk* object);
  void (*print_symbol_line)(Symbol_line_info* info, vusk* object);
};

// Options parsed by main, plus width and format state that choose_value_format resets for each
// object. One global instance is read by every printer, filter and comparator.
struct Settings
{
  // Set by -A or -o to prefix every symbol line with its file name; name_each_file is set by main
  // when more than one file is named.
  bool name_each_line = false;
  bool name_each_file = false;
  bool demangle = false;
  // Flags passed to vusk_demangle; the recursion-limit options only toggle
  // DEMANGLE_NO_RECURSION_LIMIT in this mask.
  int demangle_options = DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS;
  bool line_numbers = false;
  bool dynamic = false;
  bool synthetic = false;
  bool undefined_only = false;
  bool external_only = false;
  bool debug_symbols = false;
  bool defined_only = false;
  bool special_symbols = false;
  // After parsing, at most one of these three is true because set_sort clears all three before
  // setting one; all false means sorting by name.
  bool sort_by_size = false, no_sort = false, numeric_sort = false;
  bool reverse_sort = false;
  bool print_size = false;
  bool print_armap = false;
  bool with_symbol_versions = false;
  const char* target = nullptr;
  bool show_version = false;
  // Always 8, 10 or 16; choose_value_format maps it to the conversion letter o, d or x.
  int radix = 16;
  // Index into output_styles: 0 is bsd, 1 is sysv, 2 is posix. Index 2 also drops the zero padding
  // from value_format.
  int style_index = 0;
  // 32 or 64 once choose_value_format has run for the current object; 0 means no width has been
  // chosen, and print_symbol_value treats that as fatal.
  int print_width = 0;
  // Heap string built by concat in choose_value_format; it is freed and rebuilt for each object or
  // member.
  char* value_format = nullptr;
  // Cleared by report_plugin_needed, so the marker check in select_symbols reports at most once
  // per run.
  bool report_plugin_error = true;
  // Index 3 holds the conversion letter, and -t overwrites it. For example, -t d turns "%02x" into
  // "%02d" and "%04x" into "%04d".
  char stab_other_format[5] = "%02x";
  char stab_desc_format[5] = "%04x";
};

Settings settings;
// Points into output_styles; set_style keeps it in step with settings.style_index.
const Output_style* output_style;

// Line-number caches of the walk.
vusk* line_symbols_owner;
// Full symbol table of line_symbols_owner, read lazily by print_source_position. It is needed both
// by the source-line lookups and by reloc canonicalization in collect_relocs.
vusk_symbol** line_symbols;
// Canonicalized relocs of one section. relocs stays null and count stays 0 for a section without
// SEC_RELOC.
struct Section_relocs
{
  vusk_section* section;
  vusk_reloc** relocs;
  long count;
};
// File whose sections reloc_cache describes; reloc_cache holds one entry per section, in the order
// that vusk_map_over_sections visits them.
vusk* reloc_cache_owner;
Section_relocs* reloc_cache;
unsigned int reloc_cache_count;

// Releases both caches and clears their owners so the next lookup reads the tables again.
// list_file calls it after closing each member and each file, so a file opened later at a reused
// address is not taken for the cached owner.
void
free_line_caches()
{
  free(line_symbols);
  line_symbols = nullptr;
  line_symbols_owner = nullptr;
  for (unsigned int i = 0; i < reloc_cache_count; ++i)
    free(reloc_cache[i].relocs);
  free(reloc_cache);
  reloc_cache = nullptr;
  reloc_cache_count = 0;
  reloc_cache_owner = nullptr;
}

// ---------------------------------------------------------------- printing

void
print_symbol_name(const char* format, const char* name, vusk* file)
{
  // Only non-empty names are demangled. When vusk_demangle yields null, control falls through and
  // the raw name is printed.
  if (settings.demangle && name != nullptr && *name != '\0')
    {
      char* res = vusk_demangle(file, name, settings.demangle_options);
      if (res != nullptr)
        {
          printf(format, res);
          free(res);
          return;
        }
    }
  // A null name prints as an empty string, so the format's padding still applies.
  printf(format, name != nullptr ? name : "");
}

void
print_symbol_value(uint64_t value)
{
  // With width 32 the value is masked to its low 32 bits; for example, 0x100000010 prints as
  // 00000010 with "%08lx".
  switch (settings.print_width)
    {
    case 32:
      printf(settings.value_format, static_cast<unsigned long>(value & 0xffffffff));
      break;
    case 64:
      printf(settings.value_format, static_cast<unsigned long long>(value));
      break;
    default:
      fatal_message(_("Print width has not been initialized (%d)"), settings.print_width);
    }
}

void
print_blank_value()
{
  // The blank widths (16 or 8 spaces) match the zero-padded value widths that choose_value_format
  // uses for bsd and sysv.
  printf(settings.print_width == 64 ? "                " : "        ");
}

// bsd

void
bsd_print_object_name(const char* name)
{
  // Prints the header only when several files are listed and -A is off, because with -A every line
  // already carries the file name.
  if (settings.name_each_file && !settings.name_each_line)
    printf("\n%s:\n", name);
}

void
bsd_print_archive_name(const char* name)
{
  // Unlike the object header, this one is printed whenever several files are named, even with -A.
  if (settings.name_each_file)
    printf("\n%s:\n", name);
}

void
bsd_print_member_name(const char*, const char* member)
{
  // Each member gets its own header unless -A puts the names on every line.
  if (!settings.name_each_line)
    printf("\n%s:\n", member);
}

void
bsd_print_symbol_prefix(vusk* archive, vusk* object)
{
  // The prefix exists only under -A: "archive:member:" for members, "file:" for plain objects.
  if (!settings.name_each_line)
    return;
  if (archive != nullptr)
    printf("%s:", archive->filename);
  printf("%s:", object->filename);
}

// The bsd line is the value (blanks for undefined symbols), an optional size, the type letter, the
// stab fields for '-' types, and then the name.
void
bsd_print_symbol_line(Symbol_line_info* info, vusk* object)
{
  if (vusk_is_undefined_symclass(info->sinfo.type))
    print_blank_value();
  else
    {
      // The ELF record's size wins over the size computed by the size sort.
      uint64_t size = info->elfinfo != nullptr ? info->elfinfo->size : info->ssize;
      // Under --size-sort without -S, the value column shows the computed size instead of the
      // address. For example, a symbol of size 0x20 prints 0000000000000020 there. With -S, the
      // address comes first and the size follows.
      if (settings.sort_by_size && !settings.print_size)
        print_symbol_value(info->ssize);
      else
        print_symbol_value(info->sinfo.value);
      // A zero size leaves the size column out entirely rather than printing zeros.
      if (settings.print_size && size != 0)
        {
          printf(" ");
          print_symbol_value(size);
        }
    }
  printf(" %c", info->sinfo.type);
  // Lines of type '-' carry the stab other, desc and name fields, formatted with the
  // radix-adjusted stab formats.
  if (info->sinfo.type == '-')
    {
      printf(" ");
      printf(settings.stab_other_format, static_cast<unsigned char>(info->sinfo.stab_other));
      printf(" ");
      printf(settings.stab_desc_format, info->sinfo.stab_desc);
      printf(" %5s", info->sinfo.stab_name);
    }
  print_symbol_name(" %s", info->sinfo.name, object);
}

// sysv

void
sysv_heading()
{
  // The two headings differ only in column widths, matching 8-digit versus 16-digit values.
  if (settings.print_width == 32)
    printf(_("Name                  Value   Class        Type         Size     Line  Section\n\n"));
  else
    printf(_("Name                  Value           Class        Type         Size             Line  Section\n\n"));
}

void
sysv_print_object_name(const char* name)
{
  // The header names the object and, under -u, says that only undefined symbols follow; the column
  // heading is then reprinted.
  if (settings.undefined_only)
    printf(_("\n\nUndefined symbols from %s:\n\n"), name);
  else
    printf(_("\n\nSymbols from %s:\n\n"), name);
  sysv_heading();
}

// The sysv style prints no archive header; each member header already names the archive as
// archive[member].
void
sysv_print_archive_name(const char*)
{
}

void
sysv_print_member_name(const char* archive, const char* member)
{
  if (settings.undefined_only)
    printf(_("\n\nUndefined symbols from %s[%s]:\n\n"), archive, member);
  else
    printf(_("\n\nSymbols from %s[%s]:\n\n"), archive, member);
  sysv_heading();
}

const char*
elf_type_name(unsigned int type)
{
  // Static buffer: a returned string for an unnamed type is only valid until the next call, which
  // is enough because the caller prints it immediately.
  static char buffer[64];
  switch (type)
    {
    case 0: return "NOTYPE";
    case 1: return "OBJECT";
    case 2: return "FUNC";
    case 3: return "SECTION";
    case 4: return "FILE";
    case 5: return "COMMON";
    case 6: return "TLS";
    default:
      // The caller masks the type with 0xf, so it is at most 15. For example, 11 gives "<OS
      // specific>: 11", 13 gives "<processor specific>: 13", and 7 gives "<unknown>: 7".
      if (type >= 10 && type <= 12)
        snprintf(buffer, sizeof buffer, _("<OS specific>: %d"), type);
      else if (type >= 13)
        snprintf(buffer, sizeof buffer, _("<processor specific>: %d"), type);
      else
        snprintf(buffer, sizeof buffer, _("<unknown>: %d"), type);
      return buffer;
    }
}

void
sysv_print_symbol_line(Symbol_line_info* info, vusk* object)
{
  // The sysv row is separated by '|': name padded to 20, value, type letter, ELF type, size, an
  // always-empty line column, and the section name.
  print_symbol_name("%-20s|", info->sinfo.name, object);
  if (vusk_is_undefined_symclass(info->sinfo.type))
    print_blank_value();
  else
    print_symbol_value(info->sinfo.value);
  printf("|   %c  |", info->sinfo.type);
  // A stab row puts the stab name in the type column and the desc in the size column, then ends
  // without a section.
  if (info->sinfo.type == '-')
    {
      printf("%18s|  ", info->sinfo.stab_name);
      printf(settings.stab_desc_format, info->sinfo.stab_desc);
      printf("|     |");
      return;
    }
  // The low four bits of the ELF info byte select the type name; non-ELF symbols get a blank
  // column.
  if (info->elfinfo != nullptr)
    printf("%18s|", elf_type_name(info->elfinfo->info & 0xf));
  else
    printf("                  |");
  // The size column is blank when both the ELF size and the computed size are 0.
  uint64_t size = info->elfinfo != nullptr ? info->elfinfo->size : info->ssize;
  if (size != 0)
    print_symbol_value(size);
  else
    print_blank_value();
  if (info->elfinfo != nullptr)
    printf("|     |%s", info->section_name);
  else
    printf("|     |");
}

// posix

void
posix_print_object_name(const char* name)
{
  // Like bsd, the header is shown only for multiple files without -A, but without the leading
  // blank line.
  if (settings.name_each_file && !settings.name_each_line)
    printf("%s:\n", name);
}

// The posix style prints no archive header; members are named as archive[member].
void
posix_print_archive_name(const char*)
{
}

void
posix_print_member_name(const char* archive, const char* member)
{
  // The member header is archive[member]: unless -A moves the names onto each line.
  if (!settings.name_each_line)
    printf("%s[%s]:\n", archive, member);
}

void
posix_print_symbol_prefix(vusk* archive, vusk* object)
{
  if (!settings.name_each_line)
    return;
  // The posix prefix is "archive[member]: " or "file: ", with a trailing space.
  if (archive != nullptr)
    printf("%s[%s]: ", archive->filename, object->filename);
  else
    printf("%s: ", object->filename);
}

void
posix_print_symbol_line(Symbol_line_info* info, vusk* object)
{
  // The posix line is the name, the type letter, then the value and size; undefined symbols get
  // eight spaces instead.
  print_symbol_name("%s ", info->sinfo.name, object);
  printf("%c ", info->sinfo.type);
  if (vusk_is_undefined_symclass(info->sinfo.type))
    printf("        ");
  else
    {
      print_symbol_value(info->sinfo.value);
      printf(" ");
      // ssize is non-zero only under --size-sort, so otherwise the size field stays empty.
      if (info->ssize != 0)
        print_symbol_value(info->ssize);
    }
}

// The order must match the indices used by set_style and select_output_style: bsd, sysv, posix.
// sysv reuses the bsd prefix printer.
const Output_style output_styles[3] = {
  { bsd_print_object_name, bsd_print_archive_name, bsd_print_member_name,
    bsd_print_symbol_prefix, bsd_print_symbol_line },
  { sysv_print_object_name, sysv_print_archive_name, sysv_print_member_name,
    bsd_print_symbol_prefix, sysv_print_symbol_line },
  { posix_print_object_name, posix_print_archive_name, posix_print_member_name,
    posix_print_symbol_prefix, posix_print_symbol_line },
};

void
set_style(int index)
{
  settings.style_index = index;
  output_style = &output_styles[index];
}

// ---------------------------------------------------------------- source lines

void
collect_relocs(vusk* file, vusk_section* section, void*)
{
  Section_relocs r = { section, nullptr, 0 };
  if ((section->flags & SEC_RELOC) != 0)
    {
      // The bound is in bytes and is used directly as the allocation size for the reloc pointer
      // array.
      long bound = vusk_get_reloc_upper_bound(file, section);
      if (bound < 0)
        fatal_vusk_error(file->filename);
      r.relocs = static_cast<vusk_reloc**>(xmalloc(bound));
      r.count = vusk_canonicalize_reloc(file, section, r.relocs, line_symbols);
      if (r.count < 0)
        fatal_vusk_error(file->filename);
    }
  // The cache grows by exactly one entry per call; the entries keep the map's section order.
  reloc_cache = static_cast<Section_relocs*>(
    xrealloc(reloc_cache, (reloc_cache_count + 1) * sizeof(Section_relocs)));
  reloc_cache[reloc_cache_count++] = r;
}

void
print_source_position(vusk* file, const vusk_symbol* sym)
{
  // The symbol table is read again only when the file changes; every lookup below needs it.
  if (line_symbols_owner != file)
    {
      free(line_symbols);
      long bound = vusk_symbol_table_bound(file);
      if (bound < 0)
        fatal_vusk_error(file->filename);
      line_symbols = static_cast<vusk_symbol**>(xmalloc(bound));
      if (vusk_read_symbol_table(file, line_symbols) < 0)
        fatal_vusk_error(file->filename);
      line_symbols_owner = file;
    }
  const char* filename;
  const char* function;
  unsigned int line;
  // An undefined symbol has no location of its own. The reported position is that of the first
  // reloc whose target has the same section, value and name as the symbol, looked up at the
  // reloc's address in its section.
  if (vusk_is_und_section(sym->section))
    {
      // The reloc arrays are rebuilt only for a new file; the old arrays are freed, but the cache
      // array itself is reused through xrealloc.
      if (reloc_cache_owner != file)
        {
          for (unsigned int i = 0; i < reloc_cache_count; ++i)
            free(reloc_cache[i].relocs);
          reloc_cache_count = 0;
          vusk_map_over_sections(file, collect_relocs, nullptr);
          reloc_cache_owner = file;
        }
      for (unsigned int i = 0; i < reloc_cache_count; ++i)
        for (long j = 0; j < reloc_cache[i].count; ++j)
          {
            const vusk_reloc* r = reloc_cache[i].relocs[j];
            const vusk_symbol* target = *r->sym_ptr_ptr;
            if (target->section == sym->section && target->value == sym->value
                && target->name != nullptr && sym->name != nullptr
                && strcmp(target->name, sym->name) == 0
                && vusk_nearest_source_line(file, reloc_cache[i].section, line_symbols,
                                            r->address, &filename, &function, &line, nullptr)
                && filename != nullptr)
              {
                printf("\t%s:%u", filename, line);
                return;
              }
          }
      // When no reloc matches, nothing is appended to the line.
      return;
    }
  // A symbol without a section, or from another file's section, gets no position.
  if (sym->section == nullptr || sym->section->owner != file)
    return;
  // The symbol's own line record is tried first, then the nearest line to its value. A position is
  // printed only if a filename and a non-zero line were found.
  if ((vusk_symbol_source_line(file, line_symbols, sym, &filename, &line)
       || vusk_nearest_source_line(file, sym->section, line_symbols, sym->value, &filename,
                                   &function, &line, nullptr))
      && filename != nullptr && line != 0)
    printf("\t%s:%u", filename, line);
}

// ---------------------------------------------------------------- one object

void
print_one_symbol(vusk* file, const vusk_symbol* sym, uint64_t ssize, vusk* archive)
{
  // The prefix starts the line and the style prints the fields; the version and source position
  // are appended before the newline.
  output_style->print_symbol_prefix(archive, file);
  Symbol_line_info info;
  vusk_describe_symbol(file, sym, &info.sinfo);
  // Only defined values pass through code_address; undefined ones are shown as blanks anyway.
  if (!vusk_is_undefined_symclass(info.sinfo.type))
    info.sinfo.value = code_address(file, sym, info.sinfo.value);
  info.ssize = ssize;
  info.elfinfo = vusk_elf_symbol_record(sym);
  info.section_name = sym->section != nullptr ? sym->section->name : "";
  output_style->print_symbol_line(&info, file);
  // Section and synthetic symbols get no version. An undefined symbol always uses a single '@'; a
  // defined one uses "@@" unless the version is hidden. For example, version V2 on a visible
  // definition prints name@@V2.
  if (settings.with_symbol_versions && (sym->flags & (VSYM_SECTION_SYM | VSYM_SYNTHETIC)) == 0)
    {
      bool hidden;
      const char* version = vusk_symbol_version_text(file, sym, &hidden);
      if (vusk_is_und_section(sym->section))
        hidden = true;
      if (version != nullptr && *version != '\0')
        printf(hidden ? "@%s" : "@@%s", version);
    }
  if (settings.line_numbers)
    print_source_position(file, sym);
  putchar('\n');
}

// State of the comparison functions.
vusk* sort_file;
bool sort_dynamic;
// qsort passes no context, so the file, the dynamic flag and two scratch symbols live in globals.
// list_object_symbols sets them before sorting. Two scratch symbols are needed because a
// comparator decodes both entries at once.
vusk_symbol* sort_x;
vusk_symbol* sort_y;

// Decodes a compact table entry into scratch using the globals set for sorting; a failed decode is
// fatal.
const vusk_symbol*
entry_symbol(const void* entry, vusk_symbol* scratch)
{
  const vusk_symbol* s = vusk_compact_to_symbol(sort_file, sort_dynamic, entry, scratch);
  if (s == nullptr)
    fatal_vusk_error(sort_file->filename);
  return s;
}

// A null name sorts first, then an empty one, then the rest by strcoll under the LC_COLLATE locale
// set in main. For example, (null, "") gives -1 and ("", "a") gives -1.
int
compare_names(const char* a, const char* b)
{
  if (a == nullptr)
    return b != nullptr ? -1 : 0;
  if (b == nullptr)
    return 1;
  if (*a == '\0')
    return *b != '\0' ? -1 : 0;
  if (*b == '\0')
    return 1;
  return strcoll(a, b);
}

int
compare_by_name(const void* a, const void* b)
{
  return compare_names(entry_symbol(a, sort_x)->name, entry_symbol(b, sort_y)->name);
}

int
compare_by_name_reversed(const void* a, const void* b)
{
  return -compare_by_name(a, b);
}

// The address is the section-relative value plus the section's vma, passed through code_address;
// it requires a non-null section.
uint64_t
symbol_address(const vusk_symbol* s)
{
  return code_address(sort_file, s, s->value + s->section->vma);
}

// Undefined symbols come before defined ones. Defined symbols are ordered by address; undefined
// ones and address ties are ordered by name.
int
compare_by_address(const void* a, const void* b)
{
  const vusk_symbol* x = entry_symbol(a, sort_x);
  const vusk_symbol* y = entry_symbol(b, sort_y);
  bool xu = vusk_is_und_section(x->section), yu = vusk_is_und_section(y->section);
  if (xu != yu)
    return xu ? -1 : 1;
  if (!xu)
    {
      uint64_t ax = symbol_address(x), ay = symbol_address(y);
      if (ax != ay)
        return ax < ay ? -1 : 1;
    }
  return compare_names(x->name, y->name);
}

int
compare_by_address_reversed(const void* a, const void* b)
{
  return -compare_by_address(a, b);
}

bool
has_compiler_marker(const char* name)
{
  return name != nullptr && (strstr(name, "norv_compiled") != nullptr
                             || strstr(name, "gcc2_compiled") != nullptr);
}

// A symbol counts as a file symbol if it carries VSYM_FILE or its name ends in ".o" or ".a" after
// at least one more character. For example, "foo.o" qualifies but ".o" (length 2) does not.
bool
is_file_symbol(const vusk_symbol* s)
{
  if ((s->flags & VSYM_FILE) != 0)
    return true;
  size_t n = s->name != nullptr ? strlen(s->name) : 0;
  return n > 2 && s->name[n - 2] == '.' && (s->name[n - 1] == 'o' || s->name[n - 1] == 'a');
}

// This ordering feeds symbol_size_for_sort, where a size taken from the next entry is 0 for every
// symbol sharing one address except the last. Putting marker names, then file symbols, first at
// equal addresses leaves the span to the ordinary symbol, and sized-out zero entries are dropped.
int
compare_for_sizing(const void* a, const void* b)
{
  const vusk_symbol* x = entry_symbol(a, sort_x);
  const vusk_symbol* y = entry_symbol(b, sort_y);
  uint64_t ax = symbol_address(x), ay = symbol_address(y);
  if (ax != ay)
    return ax < ay ? -1 : 1;
  // When addresses tie, the section vma breaks the tie before the name rules apply.
  if (x->section->vma != y->section->vma)
    return x->section->vma < y->section->vma ? -1 : 1;
  bool mx = has_compiler_marker(x->name), my = has_compiler_marker(y->name);
  if (mx != my)
    return mx ? -1 : 1;
  bool fx = is_file_symbol(x), fy = is_file_symbol(y);
  if (fx != fy)
    return fx ? -1 : 1;
  return compare_names(x->name, y->name);
}

// Pairs a pointer into the address-sorted entries buffer with its computed size; the buffer must
// stay alive until the records are printed.
struct Size_record
{
  const void* entry;
  uint64_t size;
};

// Orders by size, then by name. -r negates both, so reversing also flips the order of names at
// equal sizes.
int
compare_by_size(const void* a, const void* b)
{
  const Size_record* x = static_cast<const Size_record*>(a);
  const Size_record* y = static_cast<const Size_record*>(b);
  if (x->size != y->size)
    {
      int r = x->size < y->size ? -1 : 1;
      return settings.reverse_sort ? -r : r;
    }
  int r = compare_names(entry_symbol(x->entry, sort_x)->name, entry_symbol(y->entry, sort_y)->name);
  return settings.reverse_sort ? -r : r;
}

bool
is_lto_slim_marker(const char* name)
{
  // Matches "__" or "___" followed exactly by the marker text; for example, "___norv_lto_slim"
  // matches but "_norv_lto_slim" does not.
  if (name == nullptr || name[0] != '_' || name[1] != '_')
    return false;
  const char* p = name + 2;
  if (*p == '_')
    ++p;
  return strcmp(p, "norv_lto_slim") == 0;
}

void
report_plugin_needed(vusk* file)
{
  // Clearing the flag first keeps select_symbols from repeating this message for later entries or
  // files.
  settings.report_plugin_error = false;
  nonfatal_message(_("%s: plugin needed to handle lto object"), file->filename);
}

// Keeps the entries the settings ask for at the front; their count.
long
select_symbols(vusk* file, char* entries, long count, unsigned int size)
{
  vusk_symbol* scratch = vusk_new_symbol(file);
  if (scratch == nullptr)
    fatal_vusk_error(file->filename);
  char* to = entries;
  for (long i = 0; i < count; ++i)
    {
      char* from = entries + i * size;
      const vusk_symbol* s = vusk_compact_to_symbol(file, settings.dynamic, from, scratch);
      if (s == nullptr)
        fatal_vusk_error(file->filename);
      if (is_lto_slim_marker(s->name) && settings.report_plugin_error)
        report_plugin_needed(file);
      bool und = vusk_is_und_section(s->section);
      bool keep;
      // -u keeps only undefined symbols. Otherwise -g keeps global, weak and unique-global symbols
      // plus undefined and common ones. The checks below can only drop entries further.
      if (settings.undefined_only)
        keep = und;
      else if (settings.external_only)
        keep = ((s->flags & (VSYM_GLOBAL | VSYM_WEAK | VSYM_UNIQUE_GLOBAL)) != 0 || und
                || vusk_is_com_section(s->section));
      else
        keep = true;
      if (keep && (s->flags & VSYM_DEBUGGING) != 0 && !settings.debug_symbols)
        keep = false;
      // Undefined and absolute symbols have no section span to size, so --size-sort excludes them
      // before sorting.
      if (keep && settings.sort_by_size && (und || vusk_is_abs_section(s->section)))
        keep = false;
      if (keep && settings.defined_only && und)
        keep = false;
      if (keep && !settings.special_symbols && vusk_is_special_symbol(file, s))
        keep = false;
      if (keep)
        {
          // The copy is skipped while nothing has been dropped yet, because source and destination
          // are then the same.
          if (to != from)
            memcpy(to, from, size);
          to += size;
        }
    }
  free(scratch);
  // The byte distance is divided by the entry size to give the count of kept entries.
  return (to - entries) / size;
}

// An ordinary ELF symbol uses its ELF size, and a common symbol returns its value. Otherwise the
// size is the gap to the next entry in the same section, or to the section end. For example, a
// symbol at 0x10 with the next at 0x30 gets 0x20; the last one at 0x10 in a 0x40-byte section gets
// 0x30.
uint64_t
symbol_size_for_sort(vusk* file, const vusk_symbol* s, const vusk_symbol* next)
{
  (void) file;
  if ((s->flags & (VSYM_SECTION_SYM | VSYM_SYNTHETIC)) == 0)
    {
      if (s->is_elf)
        return s->elf.size;
      if (vusk_is_com_section(s->section))
        return s->value;
    }
  if (next != nullptr && next->section == s->section)
    return next->value - s->value;
  return s->section->size - s->value;
}

void
list_object_symbols(vusk* file, vusk* archive)
{
  // A static listing needs VUSK_HAS_SYMS; a dynamic listing leaves detection to the read call
  // below.
  if (!settings.dynamic && (file->flags & VUSK_HAS_SYMS) == 0)
    {
      nonfatal_message(_("%s: no symbols"), file->filename);
      return;
    }
  void* raw;
  unsigned int size;
  // size receives the byte size of one compact entry; entries are opaque and are decoded only
  // through vusk_compact_to_symbol.
  long count = vusk_read_compact_symbols(file, settings.dynamic, &raw, &size);
  if (count < 0)
    {
      // A missing dynamic table is reported as "no symbols" and is not treated as fatal.
      if (settings.dynamic && vusk_get_error() == vusk_error_no_symbols)
        {
          nonfatal_message(_("%s: no symbols"), file->filename);
          return;
        }
      fatal_vusk_error(file->filename);
    }
  if (count == 0)
    {
      free(raw);
      nonfatal_message(_("%s: no symbols"), file->filename);
      return;
    }
  char* entries = static_cast<char*>(raw);

  vusk_symbol* synth = nullptr;
  // Synthetic symbols are appended as pointers, so they are made only when the entries are
  // pointer-sized.
  if (settings.synthetic && size == sizeof(vusk_symbol*))
    {
      vusk_symbol** dyn = nullptr;
      long dyncount = 0;
      // With -D the dynamic table is the entries buffer itself; otherwise it is read into its own
      // allocation and freed after use.
      if (settings.dynamic)
        {
          dyn = reinterpret_cast<vusk_symbol**>(entries);
          dyncount = count;
        }
      else
        {
          long bound = vusk_dynamic_table_bound(file);
          if (bound > 0)
            {
              dyn = static_cast<vusk_symbol**>(xmalloc(bound));
              dyncount = vusk_read_dynamic_table(file, dyn);
              if (dyncount < 0)
                fatal_vusk_error(file->filename);
            }
        }
      long n = vusk_make_synthetic_symbols(file, settings.dynamic ? 0 : count,
                                           settings.dynamic ? nullptr
                                                            : reinterpret_cast<vusk_symbol**>(entries),
                                           dyncount, dyn, &synth);
      if (n > 0)
        {
          // The buffer grows to count+n+1 pointers: synthetic pointers go after the originals,
          // followed by a null. For example, with count 100 and n 4, slots 100 to 103 are filled,
          // slot 104 is null, and count becomes 104.
          entries = static_cast<char*>(xrealloc(entries, (count + n + 1) * sizeof(vusk_symbol*)));
          vusk_symbol** ptrs = reinterpret_cast<vusk_symbol**>(entries);
          for (long i = 0; i < n; ++i)
            ptrs[count + i] = &synth[i];
          ptrs[count + n] = nullptr;
          count += n;
        }
      // With -D, dyn aliases entries, so only a separately read table is freed here.
      if (!settings.dynamic)
        free(dyn);
    }

  if ((file->flags & VUSK_PLUGIN_ONLY) != 0)
    report_plugin_needed(file);

  // Filtering runs after the synthetic entries are appended, so the same rules apply to them.
  count = select_symbols(file, entries, count, size);

  Size_record* records = nullptr;
  vusk_symbol* scratch = vusk_new_symbol(file);
  if (scratch == nullptr)
    fatal_vusk_error(file->filename);
  // -p prints in table order and passes a computed size of 0.
  if (settings.no_sort)
    {
      for (long i = 0; i < count; ++i)
        {
          const vusk_symbol* s = vusk_compact_to_symbol(file, settings.dynamic,
                                                        entries + i * size, scratch);
          if (s == nullptr)
            fatal_vusk_error(file->filename);
          print_one_symbol(file, s, 0, archive);
        }
    }
  else
    {
      sort_file = file;
      sort_dynamic = settings.dynamic;
      sort_x = vusk_new_symbol(file);
      sort_y = vusk_new_symbol(file);
      if (sort_x == nullptr || sort_y == nullptr)
        fatal_vusk_error(file->filename);
      if (settings.sort_by_size)
        {
          // The size sort runs in two passes. The address sort lets each size be derived from its
          // neighbour, and only non-zero sizes become records, which are then sorted by size for
          // printing.
          qsort(entries, count, size, compare_for_sizing);
          records = static_cast<Size_record*>(xmalloc((count + 1) * sizeof(Size_record)));
          long kept = 0;
          // The next entry needs its own scratch symbol because s is still in use when next is
          // decoded.
          vusk_symbol* next_scratch = vusk_new_symbol(file);
          for (long i = 0; i < count; ++i)
            {
              const vusk_symbol* s = vusk_compact_to_symbol(file, settings.dynamic,
                                                            entries + i * size, scratch);
              const vusk_symbol* next = nullptr;
              if (i + 1 < count)
                next = vusk_compact_to_symbol(file, settings.dynamic, entries + (i + 1) * size,
                                              next_scratch);
              uint64_t sz = symbol_size_for_sort(file, s, next);
              if (sz != 0)
                records[kept++] = { entries + i * size, sz };
            }
          free(next_scratch);
          qsort(records, kept, sizeof(Size_record), compare_by_size);
          for (long i = 0; i < kept; ++i)
            {
              const vusk_symbol* s = vusk_compact_to_symbol(file, settings.dynamic,
                                                            records[i].entry, scratch);
              print_one_symbol(file, s, records[i].size, archive);
            }
        }
      else
        {
          int (*cmp)(const void*, const void*);
          if (settings.numeric_sort)
            cmp = settings.reverse_sort ? compare_by_address_reversed : compare_by_address;
          else
            cmp = settings.reverse_sort ? compare_by_name_reversed : compare_by_name;
          qsort(entries, count, size, cmp);
          for (long i = 0; i < count; ++i)
            {
              const vusk_symbol* s = vusk_compact_to_symbol(file, settings.dynamic,
                                                            entries + i * size, scratch);
              print_one_symbol(file, s, 0, archive);
            }
        }
      // The comparator scratch symbols are freed and cleared once this object is printed.
      free(sort_x);
      free(sort_y);
      sort_x = sort_y = nullptr;
    }
  free(scratch);
  // synth is freed only after printing, because appended entries point into it.
  free(synth);
  free(entries);
  free(records);
}

// ---------------------------------------------------------------- the walk

void
choose_value_format(vusk* file)
{
  // The width comes from the architecture. If that is unknown (-1), it is guessed from the target
  // name: 64 if the name contains "64" or equals "mmo", else 32. This must run before any value of
  // the object is printed.
  int width = vusk_get_arch_size(file);
  if (width == -1)
    {
      const char* name = file->target != nullptr ? file->target->name : "";
      width = strstr(name, "64") != nullptr || strcmp(name, "mmo") == 0 ? 64 : 32;
    }
  settings.print_width = width;
  free(settings.value_format);
  // For example, bsd with width 64 and radix 16 builds "%016llx"; width 32 with radix 10 builds
  // "%08ld"; posix with width 32 and radix 8 builds "%lo".
  const char* width_part = settings.style_index == 2 ? "" : width == 32 ? "08" : "016";
  const char* length = width == 64 ? "ll" : "l";
  const char* radix = settings.radix == 8 ? "o" : settings.radix == 10 ? "d" : "x";
  settings.value_format = concat("%", width_part, length, radix, nullptr);
}

void
print_armap(vusk* archive)
{
  // Walks the archive map from index -1 until -1 comes back. The heading is printed once, before
  // the first entry, and each named entry prints as "symbol in member".
  vusk_armap_entry* entry;
  bool first = true;
  for (symindex i = vusk_get_next_mapent(archive, -1, &entry); i != -1;
       i = vusk_get_next_mapent(archive, i, &entry))
    {
      if (first)
        {
          printf(_("\nArchive index:\n"));
          first = false;
        }
      vusk* member = vusk_get_elt_at_index(archive, i);
      if (member == nullptr)
        fatal_vusk_error("vusk_get_elt_at_index");
      if (entry->name != nullptr)
        {
          print_symbol_name("%s", entry->name, archive);
          printf(" in %s\n", member->filename);
        }
    }
}

// Returns false for a file whose size is below 1, one that cannot be opened, or one that is not
// recognized. An archive returns true even when some members fail their format check.
bool
list_file(const char* filename)
{
  if (get_file_size(filename) < 1)
    return false;
  // Without --target, the file is opened with the target name "plugin".
  vusk* file = vusk_openr(filename, settings.target != nullptr ? settings.target : "plugin");
  if (file == nullptr)
    {
      report_vusk_error(filename);
      return false;
    }
  // Decompression is requested so that the debug line data used by -l can be read.
  if (settings.line_numbers)
    file->flags |= VUSK_DECOMPRESS;

  bool result;
  char** matching;
  if (vusk_check_format(file, vusk_archive))
    {
      output_style->print_archive_name(filename);
      if (settings.print_armap)
        print_armap(file);
      // Each member stays open until the next one has been opened from it, and only then is it
      // closed. If the same member comes back again, the loop stops to avoid repeating it.
      vusk* last = nullptr;
      for (;;)
        {
          vusk* member = vusk_openr_next_archived_file(file, last);
          if (member == nullptr)
            {
              if (vusk_get_error() != vusk_error_no_more_archived_files)
                fatal_vusk_error(filename);
              break;
            }
          if (vusk_check_format_matches(member, vusk_object, &matching))
            {
              choose_value_format(member);
              output_style->print_member_name(filename, member->filename);
              list_object_symbols(member, file);
            }
          else
            {
              report_vusk_error(member->filename);
              if (vusk_get_error() == vusk_error_file_ambiguously_recognized)
                list_matching_formats(matching);
            }
          // matching is freed after both the success and the failure branch.
          free(matching);
          if (last != nullptr)
            {
              vusk_close(last);
              free_line_caches();
            }
          if (member == last)
            break;
          last = member;
        }
      if (last != nullptr)
        {
          vusk_close(last);
          free_line_caches();
        }
      result = true;
    }
  else if (vusk_check_format_matches(file, vusk_object, &matching))
    {
      choose_value_format(file);
      output_style->print_object_name(filename);
      list_object_symbols(file, nullptr);
      result = true;
    }
  else
    {
      report_vusk_error(filename);
      if (vusk_get_error() == vusk_error_file_ambiguously_recognized)
        list_matching_formats(matching);
      free(matching);
      result = false;
    }
  // A failure to close the outer file is fatal even after successful listing.
  if (!vusk_close(file))
    fatal_vusk_error(filename);
  free_line_caches();
  return result;
}

// ---------------------------------------------------------------- options

[[noreturn]] void
print_usage(FILE* stream, int status)
{
  fprintf(stream, _("Usage: %s [option(s)] [file(s)]\n"), program_name);
  fprintf(stream, _(" List symbols in [file(s)] (a.out by default).\n"));
  fprintf(stream, _(" The options are:\n"));
  fprintf(stream, _("  -a, --debug-syms       Display debugger-only symbols\n"));
  fprintf(stream, _("  -A, --print-file-name  Print name of the input file before every symbol\n"));
  fprintf(stream, _("  -B                     Same as --format=bsd\n"));
  fprintf(stream, _("  -C, --demangle[=STYLE] Decode low-level symbol names into user-level names\n"));
  fprintf(stream, _("                          The STYLE, if specified, can be `auto' (the default),\n"));
  fprintf(stream, _("                          `norv', `lucid', `arm', `hp', `edg', `norv-v3', `java'\n"));
  fprintf(stream, _("                          or `kadra'\n"));
  fprintf(stream, _("      --no-demangle      Do not demangle low-level symbol names\n"));
  fprintf(stream, _("      --recurse-limit    Enable a demangling recursion limit.  This is the default.\n"));
  fprintf(stream, _("      --no-recurse-limit Disable a demangling recursion limit.\n"));
  fprintf(stream, _("  -D, --dynamic          Display dynamic symbols instead of normal symbols\n"));
  fprintf(stream, _("      --defined-only     Display only defined symbols\n"));
  fprintf(stream, _("  -e                     (ignored)\n"));
  fprintf(stream, _("  -f, --format=FORMAT    Use the output format FORMAT.  FORMAT can be `bsd',\n"));
  fprintf(stream, _("                           `sysv' or `posix'.  The default is `bsd'\n"));
  fprintf(stream, _("  -g, --extern-only      Display only external symbols\n"));
  fprintf(stream, _("  -l, --line-numbers     Use debugging information to find a filename and\n"));
  fprintf(stream, _("                           line number for each symbol\n"));
  fprintf(stream, _("  -n, --numeric-sort     Sort symbols numerically by address\n"));
  fprintf(stream, _("  -o                     Same as -A\n"));
  fprintf(stream, _("  -p, --no-sort          Do not sort the symbols\n"));
  fprintf(stream, _("  -P, --portability      Same as --format=posix\n"));
  fprintf(stream, _("  -r, --reverse-sort     Reverse the sense of the sort\n"));
  fprintf(stream, _("      --plugin NAME      Load the specified plugin\n"));
  fprintf(stream, _("  -S, --print-size       Print size of defined symbols\n"));
  fprintf(stream, _("  -s, --print-armap      Include index for symbols from archive members\n"));
  fprintf(stream, _("      --size-sort        Sort symbols by size\n"));
  fprintf(stream, _("      --special-syms     Include special symbols in the output\n"));
  fprintf(stream, _("      --synthetic        Display synthetic symbols as well\n"));
  fprintf(stream, _("  -t, --radix=RADIX      Use RADIX for printing symbol values\n"));
  fprintf(stream, _("      --target=VUSKNAME   Specify the target object format as VUSKNAME\n"));
  fprintf(stream, _("  -u, --undefined-only   Display only undefined symbols\n"));
  fprintf(stream, _("      --with-symbol-versions  Display version strings after symbol names\n"));
  fprintf(stream, _("  -X 32_64               (ignored)\n"));
  fprintf(stream, _("  @FILE                  Read options from FILE\n"));
  fprintf(stream, _("  -h, --help             Display this information\n"));
  fprintf(stream, _("  -V, --version          Display this program's version number\n"));
  fprintf(stream, "\n");
  list_supported_targets(program_name, stream);
  if (status == 0)
    fprintf(stream, _("Report bugs to %s.\n"), TOOLS_BUG_ADDRESS);
  exit(status);
}

enum
{
  // Codes start at 200 so that long-only options cannot collide with the single-character option
  // letters.
  OPTION_TARGET = 200,
  OPTION_PLUGIN,
  OPTION_SIZE_SORT,
  OPTION_RECURSE_LIMIT,
  OPTION_NO_RECURSE_LIMIT,
  OPTION_WITH_SYMBOL_VERSIONS,
  OPTION_NO_DEMANGLE,
  OPTION_DEFINED_ONLY,
  OPTION_SPECIAL_SYMS,
  OPTION_SYNTHETIC
};

// Several spellings map to the same code, for example "no-cplus" and "no-demangle". The all-null
// entry ends the table for getopt_long.
const struct option long_options[] = {
  { "debug-syms", no_argument, nullptr, 'a' },
  { "demangle", optional_argument, nullptr, 'C' },
  { "dynamic", no_argument, nullptr, 'D' },
  { "extern-only", no_argument, nullptr, 'g' },
  { "format", required_argument, nullptr, 'f' },
  { "help", no_argument, nullptr, 'h' },
  { "line-numbers", no_argument, nullptr, 'l' },
  { "no-cplus", no_argument, nullptr, OPTION_NO_DEMANGLE },
  { "no-demangle", no_argument, nullptr, OPTION_NO_DEMANGLE },
  { "no-recurse-limit", no_argument, nullptr, OPTION_NO_RECURSE_LIMIT },
  { "no-recursion-limit", no_argument, nullptr, OPTION_NO_RECURSE_LIMIT },
  { "no-sort", no_argument, nullptr, 'p' },
  { "numeric-sort", no_argument, nullptr, 'n' },
  { "plugin", required_argument, nullptr, OPTION_PLUGIN },
  { "portability", no_argument, nullptr, 'P' },
  { "print-armap", no_argument, nullptr, 's' },
  { "print-file-name", no_argument, nullptr, 'A' },
  { "print-size", no_argument, nullptr, 'S' },
  { "radix", required_argument, nullptr, 't' },
  { "recurse-limit", no_argument, nullptr, OPTION_RECURSE_LIMIT },
  { "recursion-limit", no_argument, nullptr, OPTION_RECURSE_LIMIT },
  { "reverse-sort", no_argument, nullptr, 'r' },
  { "size-sort", no_argument, nullptr, OPTION_SIZE_SORT },
  { "special-syms", no_argument, nullptr, OPTION_SPECIAL_SYMS },
  { "synthetic", no_argument, nullptr, OPTION_SYNTHETIC },
  { "target", required_argument, nullptr, OPTION_TARGET },
  { "defined-only", no_argument, nullptr, OPTION_DEFINED_ONLY },
  { "undefined-only", no_argument, nullptr, 'u' },
  { "version", no_argument, nullptr, 'V' },
  { "with-symbol-versions", no_argument, nullptr, OPTION_WITH_SYMBOL_VERSIONS },
  { nullptr, no_argument, nullptr, 0 }
};

void
select_output_style(const char* arg)
{
  // Only the first letter is checked, in either case, so "sysv", "S" and "Sysv" all select sysv.
  switch (*arg)
    {
    case 'b':
    case 'B':
      set_style(0);
      break;
    case 's':
    case 'S':
      set_style(1);
      break;
    case 'p':
    case 'P':
      set_style(2);
      break;
    default:
      fatal_message(_("%s: invalid output format"), arg);
    }
}

// Clearing all three sort flags first means the last sort option given wins.
void
set_sort(bool* which)
{
  settings.sort_by_size = settings.no_sort = settings.numeric_sort = false;
  *which = true;
}

}  // namespace

int
main(int argc, char** argv)
{
  // Messages, character classes and collation follow the user's locale; collation drives strcoll
  // in the name sort.
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  setlocale(LC_COLLATE, "");
  tool_start(&argc, &argv, false);
  vusk_plugin_set_program_name(program_name);
  tool_check_library();
  // bsd is the default style until -B, -P or -f changes it.
  set_style(0);

  int c;
  while ((c = getopt_long(argc, argv, "aABCDef:gHhlnopPrSst:uvVvX:", long_options, nullptr)) != EOF)
    {
      switch (c)
        {
        case 'a': settings.debug_symbols = true; break;
        case 'A':
        case 'o': settings.name_each_line = true; break;
        case 'B': set_style(0); break;
        case 'C':
          settings.demangle = true;
          if (optarg != nullptr)
            {
              demangling_style style = cplus_demangle_name_to_style(optarg);
              if (style == DEMANGLING_UNKNOWN)
                fatal_message(_("unknown demangling style `%s'"), optarg);
              cplus_demangle_set_style(style);
            }
          break;
        case OPTION_RECURSE_LIMIT: settings.demangle_options &= ~DEMANGLE_NO_RECURSION_LIMIT; break;
        case OPTION_NO_RECURSE_LIMIT: settings.demangle_options |= DEMANGLE_NO_RECURSION_LIMIT; break;
        case 'D': settings.dynamic = true; break;
        case 'e': break;
        case 'f': select_output_style(optarg); break;
        case 'g': settings.external_only = true; break;
        case 'H':
        case 'h': print_usage(stdout, 0);
        case 'l': settings.line_numbers = true; break;
        case 'n':
        // -v is accepted as another spelling of -n.
        case 'v': set_sort(&settings.numeric_sort); break;
        case 'p': set_sort(&settings.no_sort); break;
        case OPTION_SIZE_SORT: set_sort(&settings.sort_by_size); break;
        case 'P': set_style(2); break;
        case 'r': settings.reverse_sort = true; break;
        case 's': settings.print_armap = true; break;
        case 'S': settings.print_size = true; break;
        case 't':
          // Only the first character of the radix argument is checked, so "decimal" selects 10.
          if (*optarg == 'o')
            settings.radix = 8;
          else if (*optarg == 'x')
            settings.radix = 16;
          else if (*optarg == 'd')
            settings.radix = 10;
          else
            fatal_message(_("%s: invalid radix"), optarg);
          // The same letter patches both stab formats, keeping the stab fields in the chosen
          // radix.
          settings.stab_other_format[3] = *optarg;
          settings.stab_desc_format[3] = *optarg;
          break;
        case 'u': settings.undefined_only = true; break;
        case 'V': settings.show_version = true; break;
        case 'X':
          if (strcmp(optarg, "32_64") != 0)
            fatal_message(_("Only -X 32_64 is supported"));
          break;
        case OPTION_TARGET: settings.target = optarg; break;
        case OPTION_PLUGIN: vusk_plugin_set_plugin(optarg); break;
        case OPTION_NO_DEMANGLE: settings.demangle = false; break;
        case OPTION_DEFINED_ONLY: settings.defined_only = true; break;
        case OPTION_SPECIAL_SYMS: settings.special_symbols = true; break;
        case OPTION_SYNTHETIC: settings.synthetic = true; break;
        case OPTION_WITH_SYMBOL_VERSIONS: settings.with_symbol_versions = true; break;
        default: print_usage(stderr, 1);
        }
    }

  if (settings.show_version)
    print_tool_version("symscan");

  // select_symbols would drop every undefined symbol under --size-sort, so the run stops early
  // with status 0.
  if (settings.sort_by_size && settings.undefined_only)
    {
      nonfatal_message(_("Using the --size-sort and --undefined-only options together"));
      nonfatal_message(_("will produce no output, since undefined symbols have no size."));
      return 0;
    }

  argc -= optind;
  argv += optind;
  // With no file named, a.out is listed and the exit status is 0 or 1.
  if (argc == 0)
    return list_file("a.out") ? 0 : 1;
  if (argc > 1)
    settings.name_each_file = true;
  int failed = 0;
  for (int i = 0; i < argc; ++i)
    if (!list_file(argv[i]))
      ++failed;
  // The exit status is the number of files that failed to list.
  return failed;
}
