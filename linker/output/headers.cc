// The ELF file header, program header table and section header table.
#include "linker/output/headers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "elf/constants.h"
#include "elf/records.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// e_phnum's escape value: the real count is in the null section header.
const uint32_t pn_xnum = 0xffff;

} // namespace

// Extended numbering.

uint16_t
elf_phnum_field(uint64_t segment_count)
{
  // A count of 0xffff or more is written as 0xffff; write_null_section_header then stores the real
  // count in sh_info. For example, 70000 segments give e_phnum 0xffff and sh_info 70000.
  return segment_count >= pn_xnum ? static_cast<uint16_t>(pn_xnum)
                                       : static_cast<uint16_t>(segment_count);
}

uint16_t
elf_shnum_field(uint64_t section_count)
{
  // From SHN_LORESERVE up, e_shnum becomes 0 and the real count goes in the null header's sh_size.
  return section_count >= elf::SHN_LORESERVE ? 0 : static_cast<uint16_t>(section_count);
}

uint16_t
elf_shstrndx_field(unsigned int shstrndx)
{
  // An index that would collide with the reserved range becomes SHN_XINDEX, and the real index
  // goes in the null header's sh_link.
  return shstrndx >= elf::SHN_LORESERVE ? static_cast<uint16_t>(elf::SHN_XINDEX)
                                        : static_cast<uint16_t>(shstrndx);
}

// Zeroing e_ident first leaves the padding and the OS/ABI bytes zero; the target may set them
// later through adjust_elf_header.
template<int size, bool big_endian>
void
write_elf_header(unsigned char* view, const Elf_header_values& v)
{
  elf::Ehdr_write<size, big_endian> oehdr(view);
  unsigned char e_ident[elf::EI_NIDENT];
  memset(e_ident, 0, sizeof e_ident);
  e_ident[elf::EI_MAG0] = elf::ELFMAG0;
  e_ident[elf::EI_MAG1] = elf::ELFMAG1;
  e_ident[elf::EI_MAG2] = elf::ELFMAG2;
  e_ident[elf::EI_MAG3] = elf::ELFMAG3;
  e_ident[elf::EI_CLASS] = size == 32 ? elf::ELFCLASS32 : elf::ELFCLASS64;
  e_ident[elf::EI_DATA] = big_endian ? elf::ELFDATA2MSB : elf::ELFDATA2LSB;
  e_ident[elf::EI_VERSION] = elf::EV_CURRENT;
  oehdr.put_e_ident(e_ident);
  oehdr.put_e_type(v.e_type);
  oehdr.put_e_machine(v.e_machine);
  oehdr.put_e_version(elf::EV_CURRENT);
  oehdr.put_e_entry(v.e_entry);
  oehdr.put_e_phoff(v.e_phoff);
  oehdr.put_e_shoff(v.e_shoff);
  oehdr.put_e_flags(v.e_flags);
  // The header and section header entry sizes come from the ELF class, not from V, so they always
  // match the layout being written.
  oehdr.put_e_ehsize(elf::Elf_sizes<size>::ehdr_size);
  oehdr.put_e_phentsize(v.e_phentsize);
  oehdr.put_e_phnum(v.e_phnum);
  oehdr.put_e_shentsize(elf::Elf_sizes<size>::shdr_size);
  oehdr.put_e_shnum(v.e_shnum);
  oehdr.put_e_shstrndx(v.e_shstrndx);
}

template<int size, bool big_endian>
void
write_segment_header(unsigned char* view, const Program_segment* seg)
{
  elf::Phdr_write<size, big_endian> ophdr(view);
  ophdr.put_p_type(seg->type());
  ophdr.put_p_offset(static_cast<uint64_t>(seg->offset()));
  ophdr.put_p_vaddr(seg->vaddr());
  ophdr.put_p_paddr(seg->paddr());
  ophdr.put_p_filesz(seg->filesz());
  ophdr.put_p_memsz(seg->memsz());
  ophdr.put_p_flags(seg->flags());
  ophdr.put_p_align(seg->p_align());
}

// Each field not needed for extended numbering is zero, as the null entry at index 0 requires. The
// three counts use the same thresholds as the elf_*_field helpers, so the header and this entry
// always agree on which count has escaped.
template<int size, bool big_endian>
void
write_null_section_header(unsigned char* view, uint64_t section_count, unsigned int shstrndx,
                          uint64_t segment_count)
{
  elf::Shdr_write<size, big_endian> oshdr(view);
  oshdr.put_sh_name(0);
  oshdr.put_sh_type(0);
  oshdr.put_sh_flags(0);
  oshdr.put_sh_addr(0);
  oshdr.put_sh_offset(0);
  oshdr.put_sh_size(section_count >= elf::SHN_LORESERVE ? section_count : 0);
  oshdr.put_sh_link(shstrndx >= elf::SHN_LORESERVE ? shstrndx : 0);
  oshdr.put_sh_info(segment_count >= pn_xnum ? static_cast<uint32_t>(segment_count) : 0);
  oshdr.put_sh_addralign(0);
  oshdr.put_sh_entsize(0);
}

// Explicit instantiations for both classes and byte orders, so the templates can stay in this
// file.
#define QUARN_INSTANTIATE_HEADER_WRITERS(size, big_endian)                                    \
  template void write_elf_header<size, big_endian>(unsigned char*, const Elf_header_values&); \
  template void write_segment_header<size, big_endian>(unsigned char*,                       \
                                                       const Program_segment*);               \
  template void write_null_section_header<size, big_endian>(unsigned char*, uint64_t,        \
                                                            unsigned int, uint64_t);

QUARN_INSTANTIATE_HEADER_WRITERS(32, false)
QUARN_INSTANTIATE_HEADER_WRITERS(32, true)
QUARN_INSTANTIATE_HEADER_WRITERS(64, false)
QUARN_INSTANTIATE_HEADER_WRITERS(64, true)

// Output_file_header.

Output_file_header::Output_file_header(Target* target, const Global_symbol_table* symtab,
                                       const Output_segment_headers* segment_headers)
  : target_(target), symtab_(symtab), segment_headers_(segment_headers),
    section_headers_(nullptr), shstrtab_(nullptr)
{
  // The header size depends only on the target's ELF class, so it is known at construction.
  this->set_data_size(target->get_size() == 32 ? elf::Elf_sizes<32>::ehdr_size
                                               : elf::Elf_sizes<64>::ehdr_size);
}

void
Output_file_header::set_final_data_size()
{
  this->set_data_size(this->target_->get_size() == 32 ? elf::Elf_sizes<32>::ehdr_size
                                                      : elf::Elf_sizes<64>::ehdr_size);
}

// Looks the name up as a symbol first and only then tries to parse it as a number. Warnings are
// issued only when the user chose the entry and the output is neither relocatable nor shared.
template<int size>
uint64_t
Output_file_header::entry()
{
  const General_options& options = link_parameters->options();
  const bool should_issue_warning = (options.user_set_entry() && !options.relocatable()
                                     && !options.shared());
  const char* entry = link_parameters->entry_symbol_name();
  // Without an entry name, the entry address is 0.
  if (entry == nullptr)
    return 0;

  if (const Global_symbol* sym = this->symtab_->find_symbol(entry))
    {
      // A common symbol counts as not defined here.
      if (should_issue_warning && (sym->is_undefined() || sym->is_common()))
        report_warning("entry symbol '%s' exists but is not defined", entry);
      // An undefined or common symbol still yields its value; only the warning marks it.
      return this->symtab_->get_sized_symbol<size>(sym)->value();
    }

  // Not a symbol: perhaps a number.
  char* endptr;
  // Cleared so that an ERANGE from an out-of-range number can be detected below.
  errno = 0;
  // Base 0 accepts decimal, 0x-prefixed hex and leading-zero octal, so "0x1000" gives 4096.
  unsigned long long number = strtoull(entry, &endptr, 0);
  // The first test rejects an empty name, which strtoull would otherwise parse as 0 with nothing
  // left over; the second rejects trailing characters such as "12ab".
  if (*entry != '\0' && *endptr == '\0' && errno == 0)
    return number;
  if (should_issue_warning)
    report_warning("cannot find entry symbol '%s'", entry);
  return 0;
}

template uint64_t Output_file_header::entry<32>();
template uint64_t Output_file_header::entry<64>();

void
Output_file_header::do_write(Mapped_output_file* file)
{
  // The generic lambda receives types whose ::value carry the link's ELF class and byte order,
  // which selects the matching instantiation.
  for_link_size_and_endianness(*link_parameters, [this, file](auto size, auto big_endian) {
    this->do_sized_write<decltype(size)::value, decltype(big_endian)::value>(file);
  });
}

template<int size, bool big_endian>
void
Output_file_header::do_sized_write(Mapped_output_file* file)
{
  // The ELF header always starts the file, so any other offset means layout went wrong.
  if (this->offset() != 0)
    quarn_unreachable();

  const int ehdr_size = elf::Elf_sizes<size>::ehdr_size;
  unsigned char* view = file->get_output_view(0, ehdr_size);

  const General_options& options = link_parameters->options();
  Elf_header_values v;
  // Relocatable takes precedence; shared and PIE outputs are both ET_DYN.
  if (options.relocatable())
    v.e_type = elf::ET_REL;
  else if (options.shared() || options.pie())
    v.e_type = elf::ET_DYN;
  else
    v.e_type = elf::ET_EXEC;
  v.e_machine = static_cast<uint16_t>(this->target_->machine_code());
  v.e_entry = this->entry<size>();
  // Without a program header table, all three fields stay zero.
  if (this->segment_headers_ == nullptr)
    {
      v.e_phoff = 0;
      v.e_phentsize = 0;
      v.e_phnum = 0;
    }
  else
    {
      v.e_phoff = static_cast<uint64_t>(this->segment_headers_->offset());
      v.e_phentsize = elf::Elf_sizes<size>::phdr_size;
      // The entry count is derived from the table's byte size; for example, 448 bytes of 56-byte
      // entries give 8.
      v.e_phnum = elf_phnum_field(this->segment_headers_->data_size()
                                  / elf::Elf_sizes<size>::phdr_size);
    }
  // attach_section_tables must have been called before writing, since both section_headers_ and
  // shstrtab_ are dereferenced here.
  v.e_shoff = static_cast<uint64_t>(this->section_headers_->offset());
  v.e_flags = this->target_->processor_specific_flags();
  v.e_shnum = elf_shnum_field(this->section_headers_->data_size()
                              / elf::Elf_sizes<size>::shdr_size);
  v.e_shstrndx = elf_shstrndx_field(this->shstrtab_->out_shndx());

  write_elf_header<size, big_endian>(view, v);

  // The target has the last word (OS/ABI, ABI flags).
  this->target_->adjust_elf_header(view, ehdr_size);

  file->write_output_view(0, ehdr_size, view);
}

void
Output_file_header::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** file header"));
}

// Output_segment_headers.

Output_segment_headers::Output_segment_headers(const Segment_list& segment_list)
  : segment_list_(segment_list)
{
  // The list is held by reference, so segments added later are seen when set_final_data_size
  // recomputes the size.
  this->set_current_data_size_for_child(this->do_size());
}

uint64_t
Output_segment_headers::do_size() const
{
  // Only 32- and 64-bit targets are supported; any other size is unreachable.
  const int size = link_parameters->target().get_size();
  uint64_t phdr_size;
  if (size == 32)
    phdr_size = elf::Elf_sizes<32>::phdr_size;
  else if (size == 64)
    phdr_size = elf::Elf_sizes<64>::phdr_size;
  else
    quarn_unreachable();
  return this->segment_list_.size() * phdr_size;
}

void
Output_segment_headers::set_final_data_size()
{
  this->set_data_size(this->do_size());
}

void
Output_segment_headers::do_write(Mapped_output_file* file)
{
  for_link_size_and_endianness(*link_parameters, [this, file](auto size, auto big_endian) {
    this->do_sized_write<decltype(size)::value, decltype(big_endian)::value>(file);
  });
}

template<int size, bool big_endian>
void
Output_segment_headers::do_sized_write(Mapped_output_file* file)
{
  const int phdr_size = elf::Elf_sizes<size>::phdr_size;
  // The size fixed during layout must still match the segment count; a segment added after
  // finalisation would trip this check.
  uint64_t all_phdrs_size = this->segment_list_.size() * phdr_size;
  if (this->data_size() != all_phdrs_size)
    quarn_unreachable();
  int64_t off = this->offset();
  unsigned char* view = file->get_output_view(off, static_cast<int64_t>(all_phdrs_size));
  unsigned char* v = view;
  for (const Program_segment* seg : this->segment_list_)
    {
      write_segment_header<size, big_endian>(v, seg);
      v += phdr_size;
    }
  // Confirms that exactly one header was written for each segment.
  if (static_cast<uint64_t>(v - view) != all_phdrs_size)
    quarn_unreachable();
  file->write_output_view(off, static_cast<int64_t>(all_phdrs_size), view);
}

void
Output_segment_headers::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** segment headers"));
}

// Output_section_headers.

Output_section_headers::Output_section_headers(const Output_layout* layout,
                                               const Segment_list* segment_list,
                                               const Section_list* section_list,
                                               const Section_list* unattached_section_list,
                                               const String_pool* secnamepool,
                                               const Output_section* shstrtab)
  : layout_(layout), segment_list_(segment_list), section_list_(section_list),
    unattached_section_list_(unattached_section_list), secnamepool_(secnamepool),
    shstrtab_(shstrtab)
{
  // Sized at construction; do_refresh_current_size recomputes the size if sections change
  // afterwards.
  this->set_final_data_size();
}

// Builds the order that out_shndx values must follow. A relocatable link uses the section list,
// keeping allocated sections and groups. Other links take sections from PT_LOAD segments in
// placement order. Unattached sections come last in both cases, with relocatable groups skipped
// there because they are already listed.
std::vector<const Output_section*>
Output_section_headers::sections_in_order() const
{
  std::vector<const Output_section*> sections;
  const bool relocatable = link_parameters->options().relocatable();
  if (relocatable)
    {
      for (const Output_section* os : *this->section_list_)
        if ((os->flags() & elf::SHF_ALLOC) != 0 || os->type() == elf::SHT_GROUP)
          sections.push_back(os);
    }
  else
    {
      for (const Program_segment* seg : *this->segment_list_)
        {
          if (seg->type() != elf::PT_LOAD)
            continue;
          // Walks every placement list of the segment, so sections appear in the same order in
          // which they were placed.
          for (int i = 0; i < PLACE_MAX; ++i)
            for (Output_data* od : seg->output_list(i))
              if (od->is_output_section())
                sections.push_back(od->containing_section());
        }
    }
  for (const Output_section* os : *this->unattached_section_list_)
    {
      if (relocatable && os->type() == elf::SHT_GROUP)
        continue;
      sections.push_back(os);
    }
  return sections;
}

uint64_t
Output_section_headers::header_count() const
{
  // Starts at 1 to account for the null header at index 0.
  uint64_t count = 1;
  if (link_parameters->options().relocatable())
    {
      for (const Output_section* os : *this->section_list_)
        if ((os->flags() & elf::SHF_ALLOC) != 0)
          ++count;
    }
  else
    {
      for (const Program_segment* seg : *this->segment_list_)
        if (seg->type() == elf::PT_LOAD)
          count += seg->count_output_sections();
    }
  // Unattached sections are counted in full here, including any that sections_in_order skips.
  count += this->unattached_section_list_->size();
  return count;
}

void
Output_section_headers::set_final_data_size()
{
  const int size = link_parameters->target().get_size();
  uint64_t shdr_size;
  if (size == 32)
    shdr_size = elf::Elf_sizes<32>::shdr_size;
  else if (size == 64)
    shdr_size = elf::Elf_sizes<64>::shdr_size;
  else
    quarn_unreachable();
  this->set_data_size(this->header_count() * shdr_size);
}

void
Output_section_headers::do_write(Mapped_output_file* file)
{
  for_link_size_and_endianness(*link_parameters, [this, file](auto size, auto big_endian) {
    this->do_sized_write<decltype(size)::value, decltype(big_endian)::value>(file);
  });
}

template<int size, bool big_endian>
void
Output_section_headers::do_sized_write(Mapped_output_file* file)
{
  const int shdr_size = elf::Elf_sizes<size>::shdr_size;
  int64_t off = this->offset();
  uint64_t all_shdrs_size = this->data_size();
  unsigned char* view = file->get_output_view(off, static_cast<int64_t>(all_shdrs_size));

  // The section count is derived from the table size, while the segment count comes from the list,
  // so extended numbering in the null header mirrors the file header fields.
  write_null_section_header<size, big_endian>(view, all_shdrs_size / shdr_size,
                                              this->shstrtab_->out_shndx(),
                                              this->segment_list_->size());
  unsigned char* v = view + shdr_size;
  unsigned int shndx = 1;
  for (const Output_section* os : this->sections_in_order())
    {
      // Each section's assigned index must equal its position in the table, so index assignment
      // elsewhere has to use the same order as sections_in_order.
      if (os->out_shndx() != shndx)
        quarn_unreachable();
      // Prevents writing past the view when more sections are listed than header_count sized for.
      if (static_cast<uint64_t>(v - view) + shdr_size > all_shdrs_size)
        quarn_unreachable();
      os->write_section_header<size, big_endian>(this->layout_, this->secnamepool_, v);
      v += shdr_size;
      ++shndx;
    }
  file->write_output_view(off, static_cast<int64_t>(all_shdrs_size), view);
}

void
Output_section_headers::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** section headers"));
}

} // namespace quarn
