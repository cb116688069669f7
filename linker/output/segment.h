// One segment of the output (one program header): the output data it holds
// in placement order, and its addresses, offsets and sizes.
#ifndef QUARN_LINKER_OUTPUT_SEGMENT_H
#define QUARN_LINKER_OUTPUT_SEGMENT_H

#include <cstdint>
#include <list>

#include "linker/output/output.h"

namespace quarn
{

class Output_layout;
class Target;
class Map_file;

class Program_segment
{
 public:
  typedef std::list<Output_data*> Output_data_list;

  Program_segment(uint32_t type, uint32_t flags);

  // Copyable as a whole: the layout saves and restores segments around
  // relaxation passes.
  Program_segment(const Program_segment&) = default;
  Program_segment& operator=(const Program_segment&) = default;

  uint32_t type() const { return this->type_; }
  uint32_t flags() const { return this->flags_; }
  uint64_t vaddr() const { return this->vaddr_; }
  uint64_t paddr() const { return this->paddr_; }
  uint64_t memsz() const { return this->memsz_; }
  int64_t offset() const { return this->offset_; }
  uint64_t filesz() const { return this->filesz_; }
  uint64_t minimum_p_align() const { return this->min_p_align_; }
  bool are_addresses_set() const { return this->are_addresses_set_; }
  bool is_large_data_segment() const { return this->is_large_data_segment_; }
  void set_is_large_data_segment() { this->is_large_data_segment_ = true; }
  bool is_unique_segment() const { return this->is_unique_segment_; }
  void set_is_unique_segment() { this->is_unique_segment_ = true; }

  void add_flags(uint32_t flags) { this->flags_ |= flags; }
  void update_flags_for_output_section(uint32_t flags)
  {
    if (this->type_ != elf_pt_tls)
      this->flags_ |= flags;
  }

  void set_addresses(uint64_t vaddr, uint64_t paddr)
  {
    this->vaddr_ = vaddr;
    this->paddr_ = paddr;
    this->are_addresses_set_ = true;
  }

  // The segment will not be placed below this alignment.
  void raise_minimum_alignment(uint64_t align)
  {
    if (align > this->min_p_align_)
      this->min_p_align_ = align;
  }

  // For the segments whose extent the layout sets itself (PT_PHDR, say).
  void set_offset_and_size(int64_t offset, uint64_t filesz, uint64_t memsz)
  {
    this->offset_ = offset;
    this->filesz_ = filesz;
    this->memsz_ = memsz;
  }

  void add_output_section_to_load(Output_layout* layout, Output_section* os, uint32_t seg_flags);
  void add_output_section_to_nonload(Output_section* os, uint32_t seg_flags);
  void add_initial_output_data(Output_data* od);
  void remove_output_section(Output_section* os);

  uint64_t largest_alignment();
  bool starts_with_relro_section() const;
  bool has_file_contents() const;
  bool any_data_has_dynamic_relocs() const;
  Output_section* leading_section() const;
  unsigned int count_output_sections() const;
  // Whether nothing at all was attached (a script's PHDRS segment that no
  // section named).
  bool is_empty() const;
  Output_section* section_with_lowest_load_address() const;
  void write_sections_to_map(Map_file* mapfile) const;

  // Places a PT_LOAD segment; see the definition.
  uint64_t set_section_addresses(const Target& target, Output_layout* layout, bool reset,
                                 uint64_t addr, unsigned int* increase_relro, bool* has_relro,
                                 int64_t* poff, unsigned int* pshndx);

  // Takes the extent of any other segment from the data it holds.
  void set_offset(unsigned int increase);

  void set_tls_offsets();

  // p_align of the program header.
  uint64_t p_align() const;

  const Output_data_list& output_list(int index) const { return this->output_lists_[index]; }

 private:
  static const uint32_t elf_pt_tls = 7;

  // An update: the file offset of the first section kept at its old place
  // at or after FROM; FROM itself when the segment keeps sections but none
  // after FROM.
  int64_t next_fixed_offset(int64_t from) const;
  uint64_t set_section_list_addresses(Output_layout* layout, bool reset, Output_data_list* pdl,
                                      uint64_t addr, int64_t* poff, int64_t* pfoff,
                                      unsigned int* pshndx, bool* in_tls);

  // The output sections and data, one list per Placement_class.
  Output_data_list output_lists_[PLACE_MAX];
  uint64_t vaddr_;
  uint64_t paddr_;
  uint64_t memsz_;
  uint64_t max_align_;
  uint64_t min_p_align_;
  int64_t offset_;
  uint64_t filesz_;
  uint32_t type_;
  uint32_t flags_;
  bool is_max_align_known_ : 1;
  bool are_addresses_set_ : 1;
  bool is_large_data_segment_ : 1;
  bool is_unique_segment_ : 1;
};

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_SEGMENT_H
