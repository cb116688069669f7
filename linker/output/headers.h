// The ELF bookkeeping of the output: the file header, the program header
// table and the section header table.
#ifndef QUARN_LINKER_OUTPUT_HEADERS_H
#define QUARN_LINKER_OUTPUT_HEADERS_H

#include <cstdint>
#include <vector>

#include "linker/output/output.h"
#include "linker/output/segment.h"

namespace quarn
{

class Target;
class Global_symbol_table;
class Output_layout;
class String_pool;

typedef std::vector<Program_segment*> Segment_list;
typedef std::vector<Output_section*> Section_list;

// The values of an ELF file header, before they are written.
struct Elf_header_values
{
  uint16_t e_type;
  uint16_t e_machine;
  uint64_t e_entry;
  uint64_t e_phoff;
  uint64_t e_shoff;
  uint32_t e_flags;
  uint16_t e_phentsize;
  uint16_t e_phnum;
  uint16_t e_shnum;
  uint16_t e_shstrndx;
};

// Writes an ELF header of the class SIZE and byte order into VIEW.
template<int size, bool big_endian>
void write_elf_header(unsigned char* view, const Elf_header_values& values);

// Writes the program header of SEGMENT into VIEW.
template<int size, bool big_endian>
void write_segment_header(unsigned char* view, const Program_segment* segment);

// Program and section header counts in the 16-bit header fields and in the
// null section header, with the extended numbering for large counts.
uint16_t elf_phnum_field(uint64_t segment_count);
uint16_t elf_shnum_field(uint64_t section_count);
uint16_t elf_shstrndx_field(unsigned int shstrndx);

// The null section header: zero except where extended numbering puts the
// real counts.
template<int size, bool big_endian>
void write_null_section_header(unsigned char* view, uint64_t section_count,
                               unsigned int shstrndx, uint64_t segment_count);

class Output_section_headers;
class Output_segment_headers;

class Output_file_header : public Output_data
{
 public:
  Output_file_header(Target* target, const Global_symbol_table* symtab,
                     const Output_segment_headers* segment_headers);

  void attach_section_tables(const Output_section_headers* section_headers,
                             const Output_section* shstrtab)
  {
    this->section_headers_ = section_headers;
    this->shstrtab_ = shstrtab;
  }

  // The entry address of the output.
  template<int size>
  uint64_t entry();

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  uint64_t do_alignment() const override { return Output_data::target_default_alignment(); }
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  template<int size, bool big_endian>
  void do_sized_write(Mapped_output_file* file);

  Target* target_;
  const Global_symbol_table* symtab_;
  const Output_segment_headers* segment_headers_;
  const Output_section_headers* section_headers_;
  const Output_section* shstrtab_;
};

class Output_segment_headers : public Output_data
{
 public:
  explicit Output_segment_headers(const Segment_list& segment_list);

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  uint64_t do_alignment() const override { return Output_data::target_default_alignment(); }
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  uint64_t do_size() const;

  template<int size, bool big_endian>
  void do_sized_write(Mapped_output_file* file);

  const Segment_list& segment_list_;
};

class Output_section_headers : public Output_data
{
 public:
  Output_section_headers(const Output_layout* layout, const Segment_list* segment_list,
                         const Section_list* section_list,
                         const Section_list* unattached_section_list,
                         const String_pool* secnamepool, const Output_section* shstrtab);

  // The sections in header order (index 1 onward).
  std::vector<const Output_section*> sections_in_order() const;

  void set_final_data_size() override;

 protected:
  void do_refresh_current_size() override { this->set_final_data_size(); }
  void do_write(Mapped_output_file* file) override;
  uint64_t do_alignment() const override { return Output_data::target_default_alignment(); }
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  uint64_t header_count() const;

  template<int size, bool big_endian>
  void do_sized_write(Mapped_output_file* file);

  const Output_layout* layout_;
  const Segment_list* segment_list_;
  const Section_list* section_list_;
  const Section_list* unattached_section_list_;
  const String_pool* secnamepool_;
  const Output_section* shstrtab_;
};

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_HEADERS_H
