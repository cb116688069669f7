// ARM exception index tables: one record per input table, the coverage
// fixer that merges and completes the output table, and the two kinds of
// linker-made table contents.
#ifndef QUARN_LINKER_TARGETS_ARM_ARM_EXIDX_H
#define QUARN_LINKER_TARGETS_ARM_ARM_EXIDX_H

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "linker/output/output.h"

namespace quarn
{

class Global_symbol_table;
class Input_object_list;
class Output_layout;
class Relobj;
class Task;

// An input SHT_ARM_EXIDX section and the text section it describes.
class Exidx_input_record
{
 public:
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

// (object, input section index) of the text sections of the executable
// output sections, in output order.
typedef std::vector<std::pair<Relobj*, unsigned int>> Arm_text_section_list;

// Rebuilds the EXIDX output section EXIDX_SECTION in the first relaxation
// pass of a final link (call it for the first SHT_ARM_EXIDX output section
// only, after addresses are assigned for the pass): its tables are put in
// the output order of the text they describe, adjacent duplicate entries go
// (--merge-exidx-entries), EXIDX_CANTUNWIND entries close covered text that
// is followed by code without tables, and tables of dropped text leave the
// link. Afterwards the section holds a fresh relaxation checkpoint; objects
// whose tables lost entries are marked for a local-symbol recount (see
// update_exidx_local_symbol_counts). The relaxation's first pass calls
//   fix_exidx_coverage<big_endian>(layout, input_objects, exidx, symtab, task);
// and then asks for another pass.
template<bool big_endian>
void fix_exidx_coverage(Output_layout* layout, const Input_object_list* input_objects,
                        Output_section* exidx_section, Global_symbol_table* symtab,
                        const Task* task);

// The work of fix_exidx_coverage on the section itself, for a given text
// order.
template<bool big_endian>
void fix_exidx_section_coverage(Output_layout* layout, Output_section* exidx_section,
                                const Arm_text_section_list& text_sections,
                                Global_symbol_table* symtab, bool merge_exidx_entries,
                                const Task* task);

// Appends (object, index) of every plain or relaxed input section of OS.
void append_text_sections_to_list(const Output_section* os, Arm_text_section_list* list);

// Sets the sh_link of an SHT_ARM_EXIDX output section to the output section
// of the text its first table describes. Section finalisation calls it for
// every such section; in a final link the coverage fix replaces the link.
template<bool big_endian>
void set_exidx_section_link(Output_section* exidx_section);

// After the last relaxation pass: recounts the output local symbols of every
// ARM object whose tables the coverage fix edited, each under its file lock
// for TASK (the same as calling Arm_relobj::update_output_local_symbol_count
// between lock and unlock for each object whose
// output_local_symbol_count_needs_update() holds).
template<bool big_endian>
void update_exidx_local_symbol_counts(const Input_object_list* input_objects, const Task* task);

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_ARM_ARM_EXIDX_H
