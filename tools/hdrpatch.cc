// hdrpatch: rewrites the machine, file type and OS/ABI fields of the ELF
// header of files and of archive members, in place, with plain stdio.
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>

#include "common/alloc.h"
#include "common/argv.h"
#include "common/filenames.h"
#include "elf/constants.h"
#include "tools/helpers.h"

namespace
{

// Prefixes every error from report_header_error, names the tool in the usage and version output,
// and is passed to xmalloc_set_program_name.
const char tool_name[] = "hdrpatch";

// Each of these stays -1 until main sets it from an option. -1 means no check on input and no
// change on output. edit_elf_header tests each one separately, so a run may filter on one field
// and rewrite another.
int input_machine = -1;
int output_machine = -1;
// Set together with input_machine from machine_class. While it is -1, edit_elf_header takes the
// expected class from each file's own e_machine instead.
int input_class = -1;
// 3 accepts either class. edit_elf_header compares it with EI_CLASS only when it is 1 or 2, which
// happens when --output-mach names a machine fixed to one class.
int output_class = 3;
int input_type = -1;
int output_type = -1;
int input_osabi = -1;
int output_osabi = -1;

// The operands, for the thin-archive path check.
char** operands;
// Set in main to argc - optind, alongside operands, before any file is read. This lets
// member_path_allowed match a member path against every operand, including ones later on the
// command line.
int operand_count;

// The format attribute lets the compiler check each call's arguments against its format string.
void
report_header_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Flushes stdout so earlier normal output comes first, prints the tool-name prefix, then prints
// the caller's message. It adds no newline and never exits, so every format ends in \n and the
// caller decides whether to go on.
void
report_header_error(const char* format, ...)
{
  fflush(stdout);
  fprintf(stderr, _("%s: Error: "), tool_name);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

// ---------------------------------------------------------------- byte order

[[noreturn]] void
bad_length(int n)
{
  // Aborts rather than returning, so the byte-order helpers never run with a width they cannot
  // handle; every call in this file passes 2.
  fprintf(stderr, "Unhandled data length: %d\n", n);
  abort();
}

// Reads N bytes with the lowest address least significant. The loop starts at the last byte and
// shifts earlier bytes in below it, so {0x3e, 0x00} with N 2 gives 0x003e.
uint64_t
get_le(const unsigned char* p, int n)
{
  if (n < 1 || n > 8)
    bad_length(n);
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

// Most significant byte first: the same bytes {0x3e, 0x00} give 0x3e00.
uint64_t
get_be(const unsigned char* p, int n)
{
  if (n < 1 || n > 8)
    bad_length(n);
  uint64_t v = 0;
  for (int i = 0; i < n; ++i)
    v = (v << 8) | p[i];
  return v;
}

// Writers accept only widths 1, 2, 3, 4 and 8, a narrower set than the readers' 1 to 8.
void
check_put_length(int n)
{
  if (n != 1 && n != 2 && n != 3 && n != 4 && n != 8)
    bad_length(n);
}

// Stores the low N bytes of V, lowest first, and drops higher bits. V 0x1b7 with N 1 stores 0xb7;
// with N 2 it stores {0xb7, 0x01}.
void
put_le(unsigned char* p, uint64_t v, int n)
{
  check_put_length(n);
  for (int i = 0; i < n; ++i)
    p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Same as put_le with the byte order reversed: V 0x1b7 with N 2 stores {0x01, 0xb7}.
void
put_be(unsigned char* p, uint64_t v, int n)
{
  check_put_length(n);
  for (int i = 0; i < n; ++i)
    p[i] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
}

// ---------------------------------------------------------------- names

// A machine that exists in one class only fixes the class; the others
// (x86-64 with its 32-bit ABI, AArch64, MIPS, s390, TILE-Gx) take either.
int
machine_class(int machine)
{
  using namespace quarn::elf;
  // Any value not listed, including machines the tool does not know, yields 3, so it imposes no
  // EI_CLASS check.
  switch (machine)
    {
    case EM_386:
    case EM_IAMCU:
    case EM_ARM:
    case EM_PPC:
    case EM_SPARC:
    case EM_SPARC32PLUS: return 1;
    case EM_L1OM:
    case EM_K1OM:
    case EM_PPC64:
    case EM_SPARCV9: return 2;
    default: return 3;
    }
}

// Several rows may share one value, as x86-64 and x86_64 do. Lookup stops at the first matching
// name, so an alias is just another row, and usage prints every name.
struct Name_row
{
  const char* name;
  int value;
};

// Every machine the toolchain has a backend for, by the names users give
// it, in the order the usage text lists them.
const Name_row machine_names[] = {
  { "none", quarn::elf::EM_NONE },
  { "i386", quarn::elf::EM_386 },
  { "iamcu", quarn::elf::EM_IAMCU },
  { "l1om", quarn::elf::EM_L1OM },
  { "k1om", quarn::elf::EM_K1OM },
  { "x86-64", quarn::elf::EM_X86_64 },
  { "x86_64", quarn::elf::EM_X86_64 },
  { "arm", quarn::elf::EM_ARM },
  { "aarch64", quarn::elf::EM_AARCH64 },
  { "mips", quarn::elf::EM_MIPS },
  { "ppc", quarn::elf::EM_PPC },
  { "powerpc", quarn::elf::EM_PPC },
  { "ppc64", quarn::elf::EM_PPC64 },
  { "powerpc64", quarn::elf::EM_PPC64 },
  { "s390", quarn::elf::EM_S390 },
  { "s390x", quarn::elf::EM_S390 },
  { "sparc", quarn::elf::EM_SPARC },
  { "sparc32plus", quarn::elf::EM_SPARC32PLUS },
  { "sparcv9", quarn::elf::EM_SPARCV9 },
  { "sparc64", quarn::elf::EM_SPARCV9 },
  { "tilegx", quarn::elf::EM_TILEGX },
};

// Values are written as the header's 2-byte e_type; the order here is the order usage prints them.
const Name_row type_names[] = {
  { "rel", 1 }, { "exec", 2 }, { "dyn", 3 }, { "none", 0 },
};

// Values go straight into EI_OSABI, byte 7 of e_ident. Two names share 3, so either is accepted
// and both appear in usage.
const Name_row osabi_names[] = {
  { "none", 0 }, { "HPUX", 1 }, { "NetBSD", 2 }, { "Norv", 3 }, { "Linux", 3 },
  { "Solaris", 6 }, { "AIX", 7 }, { "Irix", 8 }, { "FreeBSD", 9 }, { "TRU64", 10 },
  { "Modesto", 11 }, { "OpenBSD", 12 }, { "OpenVMS", 13 }, { "NSK", 14 }, { "AROS", 15 },
  { "FenixOS", 16 },
};

// The value of NAME in ROWS (case ignored, first match wins); an unknown
// name ends the run after MESSAGE.
template<size_t N>
int
value_by_name(const Name_row (&rows)[N], const char* name, const char* message)
{
  // A linear scan with strcasecmp, so "AArch64" matches the aarch64 row.
  for (const Name_row& r : rows)
    if (strcasecmp(name, r.name) == 0)
      return r.value;
  // MESSAGE is a format with one %s for the bad name. Because this exits, callers never get a
  // failure value to check.
  fprintf(stderr, message, name);
  exit(1);
}

// Returns only a known value; main uses it for both --input-mach and --output-mach.
int
machine_by_name(const char* name)
{
  return value_by_name(machine_names, name, _("Unknown machine type: %s\n"));
}

int
type_by_name(const char* name)
{
  return value_by_name(type_names, name, _("Unknown type: %s\n"));
}

int
osabi_by_name(const char* name)
{
  return value_by_name(osabi_names, name, _("Unknown OSABI: %s\n"));
}

// ---------------------------------------------------------------- one header

// Edits the ELF header at the current position of FILE; 0 on success.
int
edit_elf_header(FILE* file, const char* name)
{
  // The start offset is kept because an archive member's header sits deep in the file; the same
  // offset is used to seek back and overwrite. Only the 16 identification bytes are read first,
  // since their class byte decides how much more to read.
  long start = ftell(file);
  unsigned char raw[64];
  if (start < 0 || fread(raw, 16, 1, file) != 1 || raw[0] != 0x7f || raw[1] != 'E'
      || raw[2] != 'L' || raw[3] != 'F')
    {
      report_header_error(_("%s: Failed to read ELF header\n"), name);
      return 1;
    }
  // EI_DATA value 2 selects the big-endian helpers; any other value is read and written
  // little-endian.
  bool big = raw[5] == 2;
  uint64_t (*get)(const unsigned char*, int) = big ? get_be : get_le;
  void (*put)(unsigned char*, uint64_t, int) = big ? put_be : put_le;
  int elf_class = raw[4];
  // The full header is 52 bytes for class 1 and 64 for class 2, so 36 or 48 bytes follow the
  // identification. Any other class gives 0 and is reported as an unreadable header. raw is sized
  // for the larger one.
  size_t rest = elf_class == 1 ? 36 : elf_class == 2 ? 48 : 0;
  if (rest == 0 || fread(raw + 16, rest, 1, file) != 1)
    {
      report_header_error(_("%s: Failed to read ELF header\n"), name);
      return 1;
    }
  // e_type and e_machine sit at offsets 16 and 18 in both classes, two bytes each in the file's
  // byte order.
  int e_type = static_cast<int>(get(raw + 16, 2));
  int e_machine = static_cast<int>(get(raw + 18, 2));
  // Seeks back before any check, so the single fwrite below overwrites the bytes just read. On an
  // update stream, this positioning call is also what C stdio requires between a read and a write.
  if (fseek(file, start, SEEK_SET) != 0)
    {
      report_header_error(_("%s: Failed to seek to ELF header\n"), name);
      return 1;
    }
  // EI_VERSION must be 1; other versions are refused before any field is changed.
  if (raw[6] != 1)
    {
      report_header_error(_("%s: Unsupported EI_VERSION: %d is not %d\n"), name, raw[6], 1);
      return 1;
    }
  // A file already of the output machine keeps it; the other changes are
  // still made.
  bool change_machine = output_machine != -1 && e_machine != output_machine;
  // Without --input-mach, the file's own machine sets the expected class. For example, e_machine
  // EM_PPC64 with EI_CLASS 1 gives "Unmatched input EI_CLASS: 1 is not 2". A machine that takes
  // either class (3) skips the check.
  int in_class = input_class != -1 ? input_class : machine_class(e_machine);
  if (in_class != 3 && elf_class != in_class)
    {
      report_header_error(_("%s: Unmatched input EI_CLASS: %d is not %d\n"), name, elf_class,
                          in_class);
      return 1;
    }
  // EI_CLASS is never rewritten, so a file can only be given a machine of its own class; with
  // --output-mach ppc64 (class 2), a 32-bit file is refused here.
  if (output_class != 3 && elf_class != output_class)
    {
      report_header_error(_("%s: Unmatched output EI_CLASS: %d is not %d\n"), name, elf_class,
                          output_class);
      return 1;
    }
  // Each --input-* option acts as a filter. A mismatch reports and returns 1 for this file without
  // writing, and the caller goes on to the next member or operand.
  if (input_machine != -1 && e_machine != input_machine)
    {
      report_header_error(_("%s: Unmatched e_machine: %d is not %d\n"), name, e_machine,
                          input_machine);
      return 1;
    }
  if (input_type != -1 && e_type != input_type)
    {
      report_header_error(_("%s: Unmatched e_type: %d is not %d\n"), name, e_type, input_type);
      return 1;
    }
  if (input_osabi != -1 && raw[7] != input_osabi)
    {
      report_header_error(_("%s: Unmatched EI_OSABI: %d is not %d\n"), name, raw[7],
                          input_osabi);
      return 1;
    }
  // Changes go into raw only. The file is untouched until the one fwrite, so any failed check
  // above leaves it as it was.
  if (change_machine)
    put(raw + 18, output_machine, 2);
  if (output_type != -1)
    put(raw + 16, output_type, 2);
  if (output_osabi != -1)
    raw[7] = static_cast<unsigned char>(output_osabi);
  // Writes all 16 + rest bytes back, changed or not, at the start offset restored by the earlier
  // seek.
  if (fwrite(raw, 16 + rest, 1, file) != 1)
    {
      report_header_error(_("%s: Failed to update ELF header: %s\n"), name, strerror(errno));
      return 1;
    }
  return 0;
}

// ---------------------------------------------------------------- archives

struct Archive_walk
{
  // An owned copy from xstrdup, freed by close_archive_walk; the file below is not closed there
  // and belongs to the caller.
  char* file_name;
  FILE* file;
  // True for archives whose member data lives in separate files; such members' sizes are then not
  // skipped in this file.
  bool thin;
  // File offset of the next 60-byte member header. It starts at 8, just past the magic, and grows
  // by header, data and padding as edit_archive walks.
  long next_header_offset;
  // The "//" table, malloc'd with one extra byte for a terminating NUL; member_name writes NULs
  // into it as it cuts names out. It is null when the archive has no such table.
  char* long_names;
  // Table length without that extra NUL; long-name offsets up to and including this value are
  // accepted.
  long long_names_size;
  // For a thin-archive name of the form /N:M, this holds M, the offset of the member's header
  // inside the nested archive. It is 0 for every other member, which is how edit_archive tells the
  // cases apart.
  long nested_member_origin;
  // The last member header read; member_name may overwrite bytes of its name field with NUL.
  unsigned char header[60];
};

// Frees the owned strings and nulls them, so calling it again, or on a walk zeroed by
// open_archive_walk, does nothing. The stream stays open.
void
close_archive_walk(Archive_walk* w)
{
  free(w->file_name);
  free(w->long_names);
  w->file_name = nullptr;
  w->long_names = nullptr;
}

// The 16-byte name field must hold TEXT followed only by spaces. "/" matches a field of "/" and 15
// spaces but not "/123", so long-name references are not taken for the index.
bool
name_field_is(const unsigned char* h, const char* text)
{
  size_t n = strlen(text);
  if (memcmp(h, text, n) != 0)
    return false;
  for (size_t i = n; i < 16; ++i)
    if (h[i] != ' ')
      return false;
  return true;
}

// The size is 10 ASCII decimal digits at bytes 48 to 57 with no terminator, so it is copied and
// terminated first. strtol stops at the padding spaces and yields 0 for a field with no digits.
long
size_field(const unsigned char* h)
{
  char text[11];
  memcpy(text, h + 48, 10);
  text[10] = '\0';
  return strtol(text, nullptr, 10);
}

// Zeros W first, so close_archive_walk works on it after any failure. It steps past an optional
// symbol index ("/" or "/SYM64/") and then an optional "//" long-name table, leaving
// next_header_offset on the first ordinary member. An archive that ends right after its magic
// returns 0, and the walk loop then finds nothing.
int
open_archive_walk(Archive_walk* w, const char* path, FILE* file, bool thin)
{
  memset(w, 0, sizeof *w);
  w->file_name = xstrdup(path);
  w->file = file;
  w->thin = thin;
  // 8 is the length of the archive magic that process_file has already matched.
  w->next_header_offset = 8;
  if (fseek(file, 8, SEEK_SET) != 0)
    {
      report_header_error(_("%s: failed to seek to first archive header\n"), path);
      return 1;
    }
  size_t got = fread(w->header, 1, 60, file);
  if (got == 0)
    return 0;
  if (got != 60)
    {
      report_header_error(_("%s: failed to read archive header\n"), path);
      return 1;
    }
  if (name_field_is(w->header, "/") || name_field_is(w->header, "/SYM64/"))
    {
      long size = size_field(w->header);
      if (size < 0)
        {
          report_header_error(_("%s: invalid archive header size: %ld\n"), path, size);
          return 1;
        }
      // Member data is padded to an even length: an index of 13 bytes takes 14, so the next header
      // is at 8 + 60 + 14 = 82.
      size += size & 1;
      w->next_header_offset += 60 + size;
      if (fseek(file, size, SEEK_CUR) != 0)
        {
          report_header_error(_("%s: failed to skip archive symbol table\n"), path);
          return 1;
        }
      got = fread(w->header, 1, 60, file);
      if (got == 0)
        return 0;
      if (got != 60)
        {
          report_header_error(_("%s: failed to read archive header following archive index\n"),
                              path);
          return 1;
        }
    }
  // If this header is not "//", it is an ordinary member. next_header_offset still points at it,
  // so edit_archive reads it again as the first member.
  if (name_field_is(w->header, "//"))
    {
      long size = size_field(w->header);
      // A thin archive names every member through the table, so one short
      // name makes a small table.
      if (size < (thin ? 1 : 8))
        {
          report_header_error(_("%s: long name table is too small, (size = %ld)\n"), path,
                              size);
          return 1;
        }
      // The pad byte of an odd-sized table, if any, is added below once the table is read.
      w->next_header_offset += size + 60;
      // One byte more than the table, so the NUL at index size ends any scan; an offset equal to
      // size therefore names an empty string.
      w->long_names = static_cast<char*>(malloc(size + 1));
      if (w->long_names == nullptr)
        {
          report_header_error(_("Out of memory reading long symbol names in archive\n"));
          return 1;
        }
      if (fread(w->long_names, size, 1, file) != 1)
        {
          report_header_error(_("%s: failed to read long symbol name string table\n"), path);
          return 1;
        }
      if ((size & 1) != 0)
        {
          // Skips the odd table's pad byte so that the stream and next_header_offset agree.
          getc(file);
          w->next_header_offset += 1;
        }
      w->long_names[size] = '\0';
      w->long_names_size = size;
    }
  return 0;
}

// Whether a thin archive's member path stays inside the archive's own
// directory tree, or is a file the user named.
bool
member_path_allowed(const char* name)
{
  // An exact match with a command-line operand is allowed whatever its form, since the user named
  // that file.
  for (int i = 0; i < operand_count; ++i)
    if (strcmp(operands[i], name) == 0)
      return true;
  // Otherwise, absolute paths are refused, and so is any path with a component that is exactly
  // "..". So "../x.o" and "a/../../x.o" fail, while "a..b/x.o" and "lib/x.o" pass.
  if (name[0] == '/')
    return false;
  const char* p = name;
  while (*p != '\0')
    {
      const char* slash = strchr(p, '/');
      size_t n = slash != nullptr ? static_cast<size_t>(slash - p) : strlen(p);
      if (n == 2 && p[0] == '.' && p[1] == '.')
        return false;
      if (slash == nullptr)
        break;
      p = slash + 1;
    }
  return true;
}

// The member path is the archive's directory, up to and including the slash before its base name,
// followed by NAME: archive out/lib.a and name x.o give out/x.o. An archive with no directory, or
// an absolute NAME, uses NAME alone. The result is xstrdup'd for the caller to free, or nullptr
// after an error is reported.
char*
member_path(const char* archive, const char* name, size_t length)
{
  const char* base = lbasename(archive);
  size_t dir = static_cast<size_t>(base - archive);
  std::string path;
  if (dir == 0 || name[0] == '/')
    path.assign(name, length);
  else
    {
      // Guards the sum of directory, name and terminator against wrapping around.
      if (length > SIZE_MAX - dir - 1)
        {
          report_header_error(_("Abnormal length of thin archive member name: %lx\n"),
                              static_cast<unsigned long>(length));
          return nullptr;
        }
      path.assign(archive, dir);
      path.append(name, length);
    }
  // Only paths inside the archive's tree (or named by the user) are
  // opened: the archive's bytes must not pick files to write.
  if (!member_path_allowed(std::string(name, length).c_str()) && !member_path_allowed(path.c_str()))
    {
      report_header_error(_("%s: thin archive member '%s' lies outside the archive's directory\n"),
                          archive, path.c_str());
      return nullptr;
    }
  return xstrdup(path.c_str());
}

// Declared ahead because member_name_at and member_name call each other when a thin archive points
// into a nested archive.
const char* member_name(Archive_walk* w, Archive_walk* nested);

// Reads and checks the member header at OFFSET in W's file, then resolves its name with no nested
// walk, so only one level of nesting is followed.
const char*
member_name_at(Archive_walk* w, long offset)
{
  if (fseek(w->file, offset, SEEK_SET) != 0)
    {
      report_header_error(_("%s: failed to seek to next file name\n"), w->file_name);
      return nullptr;
    }
  if (fread(w->header, 60, 1, w->file) != 1)
    {
      report_header_error(_("%s: failed to read archive header\n"), w->file_name);
      return nullptr;
    }
  if (w->header[58] != '`' || w->header[59] != '\n')
    {
      report_header_error(_("%s: did not find a valid archive header\n"), w->file_name);
      return nullptr;
    }
  return member_name(w, nullptr);
}

// Resolves the name in w->header, which takes one of three forms: a short name ended by '/', /N
// for an offset into the long-name table, or, in thin archives, /N:M for the member at M of the
// nested archive whose path is entry N. The result points into the header, a static buffer or the
// table, and is valid only until the next call.
const char*
member_name(Archive_walk* w, Archive_walk* nested)
{
  unsigned char* h = w->header;
  w->nested_member_origin = 0;
  // A short name ends at its first '/' after the first byte, and that '/' is overwritten with NUL.
  // A field with no '/' is returned as all 16 bytes, trailing spaces included.
  if (h[0] != '/')
    {
      for (int i = 1; i < 16; ++i)
        if (h[i] == '/')
          {
            h[i] = '\0';
            return reinterpret_cast<const char*>(h);
          }
      static char whole[17];
      memcpy(whole, h, 16);
      whole[16] = '\0';
      return whole;
    }
  if (w->long_names == nullptr)
    {
      report_header_error(_("Archive member uses long names, but no longname table found\n"));
      return nullptr;
    }
  // NULs over the trailer make the header a terminated string, so strtol cannot read past it; both
  // bytes are restored before anything checks them again.
  unsigned char trailer[2] = { h[58], h[59] };
  h[58] = h[59] = '\0';
  char* end;
  long offset = strtol(reinterpret_cast<const char*>(h) + 1, &end, 10);
  if (w->thin && *end == ':')
    w->nested_member_origin = strtol(end + 1, nullptr, 10);
  h[58] = trailer[0];
  h[59] = trailer[1];
  // An offset equal to the size is accepted and names the empty string at the table's final NUL.
  if (offset < 0 || offset > w->long_names_size)
    {
      report_header_error(_("Found long name index (%ld) beyond end of long name table\n"),
                          offset);
      return nullptr;
    }
  char* s = w->long_names + offset;
  char* e = s;
  char* limit = w->long_names + w->long_names_size;
  // A name runs to a newline, a NUL or the table end, and a trailing '/' is dropped:
  // "long_member_name.o/\n" gives "long_member_name.o". The NUL written here means a later lookup
  // of the same offset gets the same result.
  while (e < limit && *e != '\n' && *e != '\0')
    ++e;
  if (e > s && e[-1] == '/')
    --e;
  *e = '\0';
  // When the member is inside a nested archive, entry N is that archive's path. The walk in NESTED
  // stays open between calls, so consecutive members of one nested archive reuse it.
  if (w->thin && w->nested_member_origin != 0)
    {
      if (*s == '\0')
        {
          report_header_error(_("Invalid Thin archive member name\n"));
          return nullptr;
        }
      char* path = member_path(w->file_name, s, strlen(s));
      // Without a usable path or a NESTED walk, the table entry itself is returned as the name.
      if (path == nullptr || nested == nullptr)
        {
          free(path);
          return s;
        }
      if (nested->file_name == nullptr || strcmp(nested->file_name, path) != 0)
        {
          if (nested->file != nullptr)
            fclose(nested->file);
          close_archive_walk(nested);
          // Opened for update: its members are edited through it.
          FILE* f = fopen(path, "r+b");
          if (f == nullptr)
            {
              // NESTED is left zeroed, so edit_archive sees no nested file and reports a seek
              // failure for this member.
              memset(nested, 0, sizeof *nested);
              free(path);
              return s;
            }
          if (open_archive_walk(nested, path, f, false) != 0)
            {
              fclose(f);
              close_archive_walk(nested);
              memset(nested, 0, sizeof *nested);
              free(path);
              return s;
            }
        }
      free(path);
      const char* inner = member_name_at(nested, w->nested_member_origin);
      // If the nested member header cannot be read, the table entry is returned instead.
      return inner != nullptr ? inner : s;
    }
  return s;
}

// Builds the name used in messages: lib.a(x.o) for a normal archive, lib.a[x.o] for a thin member,
// and lib.a[inner.a(x.o)] for a member of a nested archive. The string is xstrdup'd for the caller
// to free.
char*
qualified_member_name(Archive_walk* w, Archive_walk* nested, const char* member)
{
  std::string q;
  if (!w->thin)
    q = std::string(w->file_name) + "(" + member + ")";
  else if (w->nested_member_origin != 0)
    q = std::string(w->file_name) + "["
        + (nested->file_name != nullptr ? nested->file_name : _("<corrupt>")) + "(" + member
        + ")]";
  else
    q = std::string(w->file_name) + "[" + member + "]";
  return xstrdup(q.c_str());
}

// Walks every member header from next_header_offset on. A normal archive's member is edited in
// place in FILE, a thin member's own file is opened and edited from offset 0, and a nested thin
// member is edited inside the nested archive. Header and name errors stop the walk, while a member
// whose ELF header is refused only sets the result to 1.
int
edit_archive(const char* path, FILE* file, bool thin)
{
  Archive_walk walk, nested;
  // Zeroed so the first nested member always opens its archive, and so the closing code below
  // finds nothing to free when none was opened.
  memset(&nested, 0, sizeof nested);
  if (open_archive_walk(&walk, path, file, thin) != 0)
    {
      close_archive_walk(&walk);
      return 1;
    }
  int result = 0;
  for (;;)
    {
      // Seeks on every pass because edit_elf_header and member_name_at move the stream.
      if (fseek(file, walk.next_header_offset, SEEK_SET) != 0)
        {
          report_header_error(_("%s: failed to seek to next archive header\n"), path);
          result = 1;
          break;
        }
      size_t got = fread(walk.header, 1, 60, file);
      // Nothing left to read is the normal end of the archive.
      if (got == 0)
        break;
      if (got != 60)
        {
          report_header_error(_("%s: failed to read archive header\n"), path);
          result = 1;
          break;
        }
      if (walk.header[58] != '`' || walk.header[59] != '\n')
        {
          report_header_error(_("%s: did not find a valid archive header\n"), path);
          result = 1;
          break;
        }
      // Only the header is counted here. The data length is added below for normal archives only,
      // since thin member data is not read from this file.
      walk.next_header_offset += 60;
      long size = size_field(walk.header);
      // Padded to an even length, so a size of 1201 advances 1202 bytes.
      size += size & 1;
      const char* name = member_name(&walk, &nested);
      char* qualified = name != nullptr ? qualified_member_name(&walk, &nested, name) : nullptr;
      if (qualified == nullptr)
        {
          report_header_error(_("%s: bad archive file name\n"), path);
          result = 1;
          break;
        }
      int failed = 0;
      // A thin member outside any nested archive is a separate file, named by its path relative to
      // the archive's directory.
      if (thin && walk.nested_member_origin == 0)
        {
          char* member = member_path(path, name, strlen(name));
          if (member == nullptr)
            {
              free(qualified);
              result = 1;
              break;
            }
          FILE* f = fopen(member, "r+b");
          if (f == nullptr)
            {
              report_header_error(_("Input file '%s' is not readable\n"), member);
              free(member);
              free(qualified);
              result = 1;
              break;
            }
          failed = edit_elf_header(f, qualified);
          fclose(f);
          free(member);
        }
      else if (thin)
        {
          // The ELF header follows the nested member's 60-byte header, which starts at offset M.
          if (nested.file == nullptr
              || fseek(nested.file, walk.nested_member_origin + 60, SEEK_SET) != 0)
            {
              report_header_error(_("%s: failed to seek to archive member\n"),
                                  nested.file_name != nullptr ? nested.file_name : path);
              free(qualified);
              result = 1;
              break;
            }
          failed = edit_elf_header(nested.file, qualified);
        }
      else
        {
          failed = edit_elf_header(file, qualified);
          // Moves past the padded data to the next member header.
          walk.next_header_offset += size;
        }
      // A refused member marks the run as failed, but later members are still edited.
      if (failed != 0)
        result = 1;
      free(qualified);
    }
  if (nested.file != nullptr)
    fclose(nested.file);
  close_archive_walk(&nested);
  close_archive_walk(&walk);
  return result;
}

// ---------------------------------------------------------------- one operand

int
process_file(const char* path)
{
  // stat runs first so that missing files, directories and other non-regular files are reported
  // before the open for update. That open needs write permission, and its failure is reported as
  // not readable.
  struct stat st;
  if (stat(path, &st) < 0)
    {
      if (errno == ENOENT)
        report_header_error(_("'%s': No such file\n"), path);
      else
        report_header_error(_("Could not locate '%s'.  System error message: %s\n"), path,
                            strerror(errno));
      return 1;
    }
  if (!S_ISREG(st.st_mode))
    {
      report_header_error(_("'%s' is not an ordinary file\n"), path);
      return 1;
    }
  FILE* file = fopen(path, "r+b");
  if (file == nullptr)
    {
      report_header_error(_("Input file '%s' is not readable\n"), path);
      return 1;
    }
  char magic[8];
  int result;
  // Any operand shorter than 8 bytes fails here, before the ELF check.
  if (fread(magic, 8, 1, file) != 1)
    {
      report_header_error(_("%s: Failed to read file's magic number\n"), path);
      result = 1;
    }
  else if (memcmp(magic, "!<arch>\n", 8) == 0)
    result = edit_archive(path, file, false);
  else if (memcmp(magic, "!<thin>\n", 8) == 0)
    result = edit_archive(path, file, true);
  else
    {
      // Not an archive, so rewind and let edit_elf_header read the header from offset 0.
      rewind(file);
      result = edit_elf_header(file, path);
    }
  fclose(file);
  return result;
}

// "  <machine> is one of: none i386 ..." folded before column 80.
template<size_t N>
void
print_names(FILE* stream, const char* what, const Name_row (&rows)[N])
{
  // fprintf's return value tracks the column. Each name needs its width plus a space, and if that
  // would pass column 79, a new line indented by three spaces starts. At column 75, " sparc64" (8)
  // would reach 83, so it goes on the next line, ending at column 11.
  int column = fprintf(stream, _("  %s is one of:"), what);
  for (const Name_row& r : rows)
    {
      int width = 1 + static_cast<int>(strlen(r.name));
      if (column + width > 79)
        {
          fputs("\n   ", stream);
          column = 3;
        }
      column += fprintf(stream, " %s", r.name);
    }
  fputc('\n', stream);
}

[[noreturn]] void
usage(FILE* stream, int status)
{
  // Exits with STATUS; the bug-report line is printed only for a successful help request.
  fprintf(stream, _("Usage: %s <option(s)> elffile(s)\n"), tool_name);
  fprintf(stream, _(" Update the ELF header of ELF files\n"));
  fprintf(stream, _(" The options are:\n"));
  fprintf(stream, _("\
  --input-mach <machine>      Set input machine type to <machine>\n\
  --output-mach <machine>     Set output machine type to <machine>\n\
  --input-type <type>         Set input file type to <type>\n\
  --output-type <type>        Set output file type to <type>\n\
  --input-osabi <osabi>       Set input OSABI to <osabi>\n\
  --output-osabi <osabi>      Set output OSABI to <osabi>\n\
  -h --help                   Display this information\n\
  -v --version                Display the version number of %s\n"),
          tool_name);
  print_names(stream, _("<machine>"), machine_names);
  print_names(stream, _("<type>"), type_names);
  print_names(stream, _("<osabi>"), osabi_names);
  if (status == 0)
    fprintf(stream, _("Report bugs to %s\n"), TOOLS_BUG_ADDRESS);
  exit(status);
}

enum
{
  // Starts at 150 so the long-only option codes can never equal the short option characters h and
  // v that getopt_long also returns.
  OPTION_INPUT_MACH = 150,
  OPTION_OUTPUT_MACH,
  OPTION_INPUT_TYPE,
  OPTION_OUTPUT_TYPE,
  OPTION_INPUT_OSABI,
  OPTION_OUTPUT_OSABI
};

// Ends with an all-null row, as getopt_long requires.
const struct option options[] = {
  { "input-mach", required_argument, nullptr, OPTION_INPUT_MACH },
  { "output-mach", required_argument, nullptr, OPTION_OUTPUT_MACH },
  { "input-type", required_argument, nullptr, OPTION_INPUT_TYPE },
  { "output-type", required_argument, nullptr, OPTION_OUTPUT_TYPE },
  { "input-osabi", required_argument, nullptr, OPTION_INPUT_OSABI },
  { "output-osabi", required_argument, nullptr, OPTION_OUTPUT_OSABI },
  { "version", no_argument, nullptr, 'v' },
  { "help", no_argument, nullptr, 'h' },
  { nullptr, no_argument, nullptr, 0 }
};

}  // namespace

int
main(int argc, char** argv)
{
  // Locale and text domain are set before anything is printed, so _() messages are translated.
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain(TOOLS_TEXT_DOMAIN, TOOLS_LOCALE_DIR);
  textdomain(TOOLS_TEXT_DOMAIN);
  xmalloc_set_program_name(tool_name);
  // May replace argc and argv, so operands are taken from them only after this call.
  argv_expand_response_files(&argc, &argv);

  int c;
  while ((c = getopt_long(argc, argv, "hv", options, nullptr)) != EOF)
    switch (c)
      {
      // Also fixes the class each file must have; repeating the option simply overwrites both.
      case OPTION_INPUT_MACH:
        input_machine = machine_by_name(optarg);
        input_class = machine_class(input_machine);
        break;
      // For example, --output-mach ppc64 sets output_class to 2, so only 64-bit files can be
      // converted.
      case OPTION_OUTPUT_MACH:
        output_machine = machine_by_name(optarg);
        output_class = machine_class(output_machine);
        break;
      case OPTION_INPUT_TYPE: input_type = type_by_name(optarg); break;
      case OPTION_OUTPUT_TYPE: output_type = type_by_name(optarg); break;
      case OPTION_INPUT_OSABI: input_osabi = osabi_by_name(optarg); break;
      case OPTION_OUTPUT_OSABI: output_osabi = osabi_by_name(optarg); break;
      // usage and print_tool_version both exit, so no case here falls through to the next.
      case 'h': usage(stdout, 0);
      case 'v': print_tool_version(tool_name);
      default: usage(stderr, 1);
      }

  // A run needs at least one file and at least one --output-* option; input filters alone change
  // nothing.
  if (optind == argc || (output_machine == -1 && output_type == -1 && output_osabi == -1))
    usage(stderr, 1);

  // Set before the first file so that thin-archive path checks see every operand.
  operands = argv + optind;
  operand_count = argc - optind;
  int status = 0;
  // Every operand is processed even after a failure; the exit status is 1 if any failed.
  for (int i = optind; i < argc; ++i)
    if (process_file(argv[i]) != 0)
      status = 1;
  return status;
}
