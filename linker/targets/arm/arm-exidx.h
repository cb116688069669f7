// ARM exception index tables: one record per input table, the coverage
// fixer that merges and completes the output table, and the two kinds of
// linker-made table contents.
#ifndef QUARN_LINKER_TARGETS_ARM_ARM_EXIDX_H
#define QUARN_LINKER_TARGETS_ARM_ARM_EXIDX_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "linker/output/output.h"

namespace quarn
{

class Relobj;

// An input SHT_ARM_EXIDX section and the text section it describes.
struct Exidx_input_record
{
  Relobj* object;
  unsigned int shndx;
  unsigned int link;
  uint32_t size;
  uint32_t addralign;
  uint32_t text_size;
  bool has_errors;
};

// Input offset of the last byte of a run of entries -> output offset of
// that byte, or -1 when the run was dropped.
typedef std::map<int32_t, int32_t> Exidx_offset_map;

// The output offset of input OFFSET through MAP: -1 when dropped. False when
// no run covers the offset.
bool exidx_map_offset(const Exidx_offset_map& map, int64_t offset, int64_t* poutput);

class Exidx_coverage_fixer
{
 public:
  Exidx_coverage_fixer(Output_section* exidx_output_section, bool merge_entries)
    : exidx_output_section_(exidx_output_section), merge_entries_(merge_entries)
  { }

  // Walks the entries of one input table (in the order of the text it
  // covers); returns the bytes dropped and hands the offset map, if one was
  // needed, to *PMAP.
  template<bool big_endian>
  uint32_t process_exidx_section(const Exidx_input_record* record,
                                 const unsigned char* contents, uint32_t size,
                                 std::unique_ptr<Exidx_offset_map>* pmap);

  // Appends a cannot-unwind entry after the last table's text, unless the
  // table already ends with one.
  void add_cantunwind_if_needed();

  Output_section* first_output_text_section() const { return this->first_output_text_section_; }

 private:
  enum Entry_kind
  {
    ENTRY_NONE,
    ENTRY_CANTUNWIND,
    ENTRY_INLINE,
    ENTRY_TABLE,
  };

  void update_offset_map(int32_t input_offset, uint32_t deleted_bytes, bool delete_entry);

  Output_section* exidx_output_section_;
  Entry_kind last_kind_ = ENTRY_NONE;
  uint32_t last_inline_word_ = 0;
  const Exidx_input_record* last_record_ = nullptr;
  std::unique_ptr<Exidx_offset_map> offset_map_;
  Output_section* first_output_text_section_ = nullptr;
  bool merge_entries_;
};

// A synthetic EXIDX_CANTUNWIND entry that starts right after a text
// section.
class Arm_exidx_cantunwind : public Output_section_data
{
 public:
  Arm_exidx_cantunwind(Relobj* relobj, unsigned int shndx, uint32_t text_size)
    : Output_section_data(8, 4, true), relobj_(relobj), shndx_(shndx), text_size_(text_size)
  { }

  Relobj* relobj() const { return this->relobj_; }
  unsigned int shndx() const { return this->shndx_; }

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  template<bool big_endian>
  void do_fixed_endian_write(Mapped_output_file* file);

  Relobj* relobj_;
  unsigned int shndx_;
  uint32_t text_size_;
};

// An input table with some entries dropped.
class Arm_exidx_merged_section : public Output_relaxed_input_section
{
 public:
  Arm_exidx_merged_section(const Exidx_input_record* record,
                           std::unique_ptr<Exidx_offset_map> offset_map,
                           uint32_t deleted_bytes);

  void build_contents(const unsigned char* contents, uint64_t size);

  const Exidx_offset_map& offset_map() const { return *this->offset_map_; }
  const std::vector<unsigned char>& contents() const { return this->section_contents_; }

 protected:
  bool do_output_offset(const Relobj* object, unsigned int shndx, int64_t offset,
                        int64_t* poutput) const override;
  void do_write(Mapped_output_file* file) override;

 private:
  const Exidx_input_record* record_;
  std::unique_ptr<Exidx_offset_map> offset_map_;
  std::vector<unsigned char> section_contents_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_ARM_ARM_EXIDX_H
