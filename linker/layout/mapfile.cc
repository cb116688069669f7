/*
 * Writes the link map as text to one stdio stream. open_output sets the stream, the report and
 * print methods append to it as the link calls them, and close_output flushes and closes it. The
 * archive, common-symbol and memory-map headings are each printed once, on first use, guarded by a
 * member flag, so a heading appears only above at least one entry. Columns are lined up by
 * advance_to_column, and addresses are zero-padded to 8 or 16 hex digits by the target's word
 * size.
 */
#include "linker/layout/mapfile.h"

#include <cerrno>
#include <cstring>

#include "elf/constants.h"
#include "linker/core/errors.h"
#include "linker/core/exit.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/output/output.h"
#include "linker/symbols/symbol.h"

namespace quarn
{

Map_file::~Map_file()
{
  // close_output returns at once when no stream is open, so destroying an unopened or already
  // closed map does nothing.
  this->close_output();
}

bool
Map_file::open_output(const char* name)
{
  // "-" takes standard output without opening anything, yet close_output later closes it like any
  // other stream.
  if (strcmp(name, "-") == 0)
    this->file_ = stdout;
  else
    {
      // The open and its note_map_file_created call sit between hold_off_exit and allow_exit; the
      // null test is repeated after allow_exit so the error is reported outside that bracket.
      hold_off_exit();
      this->file_ = fopen(name, "w");
      if (this->file_ != nullptr)
        note_map_file_created(name);
      allow_exit();
      if (this->file_ == nullptr)
        {
          report_error(_("cannot open map file %s: %s"), name, strerror(errno));
          return false;
        }
    }
  return true;
}

void
Map_file::close_output()
{
  if (this->file_ == nullptr)
    return;
  // A full disk shows only when the buffered text is flushed: check the
  // stream before closing it so the map is not silently truncated.
  errno = 0;
  bool write_failed = fflush(this->file_) != 0 || ferror(this->file_) != 0;
  // errno is saved before fclose can overwrite it; a failed stream that left errno at zero is
  // reported as EIO.
  int write_errno = errno;
  if (write_failed)
    report_error(_("cannot write map file: %s"),
                 strerror(write_errno != 0 ? write_errno : EIO));
  // A close failure is reported only when no write error was, so one broken map gives one error.
  if (fclose(this->file_) != 0 && !write_failed)
    report_error(_("cannot close map file: %s"), strerror(errno));
  // Cleared so a second call, such as the destructor's, returns early.
  this->file_ = nullptr;
}

int
Map_file::address_width()
{
  Link_parameters::Target_size_endianness se = link_parameters->size_and_endianness();
  // Both 64-bit layouts give 16 digits; every other layout gives 8.
  return (se == Link_parameters::TARGET_64_LITTLE || se == Link_parameters::TARGET_64_BIG)
           ? 16
           : 8;
}

void
Map_file::advance_to_column(size_t from, size_t to)
{
  // Text that has reached column TO-1 moves to a fresh line, so a field never starts directly
  // after the previous one. With TO 30, a 10-character name gets 20 spaces, while a 29- or
  // 35-character name gets a newline and then 30 spaces.
  if (from + 1 >= to)
    {
      putc('\n', this->file_);
      from = 0;
    }
  while (from < to)
    {
      putc(' ', this->file_);
      ++from;
    }
}

void
Map_file::report_include_archive_member(const std::string& member_name,
                                        const Global_symbol* symbol, const char* reason)
{
  if (!this->printed_archive_header_)
    {
      fputs(_("Archive member included because of file (symbol)\n\n"), this->file_);
      this->printed_archive_header_ = true;
    }

  fputs(member_name.c_str(), this->file_);
  // Member names take the first 30 columns; the cause follows.
  this->advance_to_column(member_name.length(), 30);

  if (symbol == nullptr)
    fputs(reason, this->file_);
  else
    {
      // Objects are shown by their file name and undefined-origin symbols as "-u"; no other origin
      // is expected here.
      if (symbol->origin() == origin_object)
        fputs(symbol->object()->name().c_str(), this->file_);
      else if (symbol->origin() == origin_undefined)
        fputs("-u", this->file_);
      else
        quarn_unreachable();
      fprintf(this->file_, " (%s)", symbol->name());
    }
  putc('\n', this->file_);
}

void
Map_file::note_common_allocation(const Global_symbol* symbol, uint64_t symsize)
{
  if (!this->printed_common_header_)
    {
      fputs(_("\nAllocating common symbols\n"), this->file_);
      fputs(_("Common symbol       size              file\n\n"), this->file_);
      this->printed_common_header_ = true;
    }

  std::string name = symbol->display_name();
  fputs(name.c_str(), this->file_);
  // Names take 20 columns and the hex size is padded to 18 characters, so the file name starts at
  // column 38. A size of 0x40 is 4 characters followed by 14 spaces.
  this->advance_to_column(name.length(), 20);

  char buf[50];
  snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(symsize));
  fputs(buf, this->file_);
  for (size_t len = strlen(buf); len < 18; ++len)
    putc(' ', this->file_);

  if (symbol->origin() != origin_object)
    quarn_unreachable();
  fprintf(this->file_, "%s\n", symbol->object()->name().c_str());
}

void
Map_file::print_discarded_sections(const Input_object_list* input_objects, const Task* task)
{
  bool printed_header = false;
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    {
      Relobj* relobj = *p;
      // An object is locked only when a task is given and it has an input file, and it is unlocked
      // once all its sections are checked.
      const bool lock = task != nullptr && relobj->has_input_file();
      if (lock)
        relobj->lock(task);
      const unsigned int shnum = relobj->shnum();
      for (unsigned int i = 0; i < shnum; ++i)
        {
          uint32_t type = relobj->section_type(i);
          // Only contents, no-bits and group sections are listed; dropped sections of any other
          // type never appear.
          if ((type == elf::SHT_PROGBITS || type == elf::SHT_NOBITS || type == elf::SHT_GROUP)
              && !relobj->is_section_included(i))
            {
              if (!printed_header)
                {
                  fputs(_("\nDiscarded input sections\n\n"), this->file_);
                  printed_header = true;
                }
              // The section is not included, so print_input_section writes only its one line and
              // no symbols.
              this->print_input_section(relobj, i);
            }
        }
      if (lock)
        relobj->unlock(task);
    }
}

void
Map_file::print_memory_map_header()
{
  if (this->printed_memory_map_header_)
    return;
  fputs(_("\nMemory map\n\n"), this->file_);
  this->printed_memory_map_header_ = true;
}

void
Map_file::print_section_line(const Output_section* os)
{
  this->print_memory_map_header();

  fprintf(this->file_, "\n%s", os->name());
  // Section names take 16 columns before the address.
  this->advance_to_column(strlen(os->name()), 16);

  // Sections sized after relocation (compressed or reduced debug sections,
  // and the section names when compression renames some) have no final size
  // yet: the map lists their size so far, before compression.
  uint64_t size = os->is_data_size_valid() ? os->data_size() : os->current_data_size_for_child();
  char sizebuf[50];
  snprintf(sizebuf, sizeof sizebuf, "0x%llx", static_cast<unsigned long long>(size));
  const int w = address_width();
  // The address is zero-padded to the address width and the size right-aligned in 10 characters:
  // at width 8, address 0x401000 prints as 0x00401000.
  fprintf(this->file_, "0x%0*llx %10s", w, static_cast<unsigned long long>(os->address()),
          sizebuf);
  if (os->load_address_is_set())
    fprintf(this->file_, " load address 0x%-*llx", w,
            static_cast<unsigned long long>(os->load_address()));
  if (os->requires_postprocessing())
    fputs(" (before compression)", this->file_);
  putc('\n', this->file_);
}

void
Map_file::print_data_line(const Output_data* data, const char* name)
{
  this->print_memory_map_header();

  fprintf(this->file_, " %s", name);
  // The leading space counts as a column, hence the +1.
  this->advance_to_column(strlen(name) + 1, 16);

  char sizebuf[50];
  // The size so far: linker-made data may still grow while it is listed.
  snprintf(sizebuf, sizeof sizebuf, "0x%llx",
           static_cast<unsigned long long>(data->current_data_size_for_child()));
  // Data without a valid address yet is listed at 0.
  fprintf(this->file_, "0x%0*llx %10s\n", address_width(),
          static_cast<unsigned long long>(data->is_address_valid() ? data->address() : 0),
          sizebuf);
}

void
Map_file::print_input_section(Relobj* relobj, unsigned int shndx)
{
  std::string name = relobj->section_name(shndx);
  fprintf(this->file_, " %s", name.c_str());
  this->advance_to_column(name.length() + 1, 16);

  const bool included = relobj->is_section_included(shndx);
  // Excluded sections keep address 0.
  uint64_t addr = 0;
  if (included)
    {
      uint64_t offset = relobj->output_section_offset(shndx);
      Output_section* os = relobj->output_section(shndx);
      const Output_relaxed_input_section* relaxed =
          (offset == ~static_cast<uint64_t>(0) && os != nullptr
           ? os->find_relaxed_input_section(relobj, shndx) : nullptr);
      // An all-ones offset means no fixed offset. A relaxed section with a valid address uses that
      // address, an all-ones offset without one is printed as that value, and otherwise the
      // address is the output section's plus the offset: section at 0x1000, offset 0x20, gives
      // 0x1020.
      if (relaxed != nullptr && relaxed->is_address_valid())
        // A section the target rewrote (one carrying stubs, say) has no
        // fixed offset but does have an address.
        addr = relaxed->address();
      else if (offset == ~static_cast<uint64_t>(0))
        addr = offset;
      else
        {
          if (os == nullptr)
            quarn_unreachable();
          addr = os->address() + offset;
        }
    }

  uint64_t size = relobj->section_size(shndx);
  // When the object records this section among its compressed sections, the size from that entry
  // replaces section_size.
  if (relobj->compressed_sections() != nullptr)
    {
      auto p = relobj->compressed_sections()->find(shndx);
      if (p != relobj->compressed_sections()->end())
        size = p->second.size;
    }

  char sizebuf[50];
  snprintf(sizebuf, sizeof sizebuf, "0x%llx", static_cast<unsigned long long>(size));
  fprintf(this->file_, "0x%0*llx %10s %s\n", address_width(),
          static_cast<unsigned long long>(addr), sizebuf, relobj->name().c_str());

  // Excluded sections get no symbol lines.
  if (!included)
    return;
  // Dispatch on word size because symbols are read as Sized_symbol of that size.
  switch (link_parameters->size_and_endianness())
    {
    case Link_parameters::TARGET_32_LITTLE:
    case Link_parameters::TARGET_32_BIG:
      this->print_input_section_symbols<32>(relobj, shndx);
      break;
    case Link_parameters::TARGET_64_LITTLE:
    case Link_parameters::TARGET_64_BIG:
      this->print_input_section_symbols<64>(relobj, shndx);
      break;
    default:
      quarn_unreachable();
    }
}

template<int size>
void
Map_file::print_input_section_symbols(Relobj* relobj, unsigned int shndx)
{
  const std::vector<Global_symbol*>* syms = relobj->get_global_symbols();
  if (syms == nullptr)
    return;
  const int w = address_width();
  for (const Global_symbol* sym : *syms)
    {
      // Keeps only symbols defined by this object in this section; null entries, other origins,
      // other objects, non-ordinary indexes and index 0 are skipped. Symbols print in the object's
      // vector order.
      if (sym == nullptr || sym->origin() != origin_object || sym->object() != relobj)
        continue;
      bool is_ordinary;
      unsigned int sym_shndx = sym->shndx(&is_ordinary);
      if (!is_ordinary || sym_shndx == 0 || sym_shndx != shndx)
        continue;
      // The cast relies on the size chosen by the target's layout in print_input_section.
      const Sized_symbol<size>* ssym = static_cast<const Sized_symbol<size>*>(sym);
      fprintf(this->file_, "                0x%0*llx                %s\n", w,
              static_cast<unsigned long long>(ssym->value()), sym->display_name().c_str());
    }
}

} // namespace quarn
