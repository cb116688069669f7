// Merged sections: one copy of each distinct constant or string of the
// SHF_MERGE input sections of an output section, and the per-object maps
// from input ranges of those sections to offsets in the merged data.
#ifndef QUARN_LINKER_LAYOUT_MERGE_H
#define QUARN_LINKER_LAYOUT_MERGE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "elf/records.h"
#include "linker/layout/merge-gate.h"
#include "linker/layout/merge-scan.h"
#include "linker/output/output.h"
#include "linker/symbols/stringpool.h"

namespace quarn
{

class Relobj;

// The input-to-output ranges of one merged input section.
class Section_merge_offsets
{
 public:
  struct Range
  {
    int32_t input_offset;
    uint32_t length;
    // -1: the bytes were dropped.
    int32_t output_offset;
  };

  explicit Section_merge_offsets(const Output_section_data* merge_output)
    : merge_output_(merge_output), ranges_()
  { }

  const Output_section_data* merge_output() const { return this->merge_output_; }

  // Appends the range, or extends the last one when the input and output
  // ranges both continue it (or both are dropped); a range that lies before
  // the last is inserted in its place, so the list stays sorted. Offsets
  // and lengths must fit their 32-bit fields; the merge code checks before
  // it calls.
  void add_mapping(uint64_t input_offset, uint64_t length, int64_t output_offset);

  // The output offset of INPUT_OFFSET (-1 for dropped bytes); false when
  // the offset lies in no range. Only reads: safe from parallel tasks.
  bool get_output_offset(uint64_t input_offset, int64_t* poutput) const;

  const std::vector<Range>& ranges() const { return this->ranges_; }

  // Room for COUNT more ranges, and back to what they take once added:
  // the lists live until the output is written, and large string sections
  // have millions of ranges.
  void reserve(size_t count) { this->ranges_.reserve(this->ranges_.size() + count); }
  void release_spare_room();

 private:
  const Output_section_data* merge_output_;
  std::vector<Range> ranges_;
};

// Every merged input section of one object, searched linearly (an object
// has few of them).
class Object_merge_offsets
{
 public:
  Object_merge_offsets() = default;
  Object_merge_offsets(const Object_merge_offsets&) = delete;
  Object_merge_offsets& operator=(const Object_merge_offsets&) = delete;

  // The range list of SHNDX, or null.
  Section_merge_offsets* get_input_merge_map(unsigned int shndx) const;

  // The range list of SHNDX, made when missing; a list owned by another
  // merge output is an internal error.
  Section_merge_offsets* get_or_make_input_merge_map(const Output_section_data* merge_output,
                                                     unsigned int shndx);

  void add_section_mapping(const Output_section_data* merge_output, unsigned int shndx,
                           uint64_t input_offset, uint64_t length, int64_t output_offset)
  {
    this->get_or_make_input_merge_map(merge_output, shndx)
      ->add_mapping(input_offset, length, output_offset);
  }

  // The merged data that took SHNDX, or null.
  const Output_section_data* merge_output_for_section(unsigned int shndx) const
  {
    Section_merge_offsets* map = this->get_input_merge_map(shndx);
    return map == nullptr ? nullptr : map->merge_output();
  }

  // See Section_merge_offsets::get_output_offset; false also when SHNDX has
  // no list.
  bool get_output_offset(unsigned int shndx, uint64_t input_offset, int64_t* poutput) const
  {
    Section_merge_offsets* map = this->get_input_merge_map(shndx);
    return map != nullptr && map->get_output_offset(input_offset, poutput);
  }

  // Maps the start of every range of SHNDX to its output address (0 for
  // dropped ranges); the first value of a repeated key stays.
  template<int size>
  void initialize_input_to_output_map(
      unsigned int shndx, typename elf::Elf_types<size>::Elf_Addr start_address,
      std::unordered_map<typename elf::Elf_types<size>::Elf_Addr,
                         typename elf::Elf_types<size>::Elf_Addr>* map) const;

 private:
  std::vector<std::pair<unsigned int, std::unique_ptr<Section_merge_offsets>>> sections_;
};

// The merge maps of input objects. Each object's map is made on first use
// and lives as long as the process (input objects do too). Maps are filled
// while objects are laid out, one object at a time, and read while objects
// are relocated in parallel, each task only its own object's map.
Object_merge_offsets* merge_offsets_for_update(const Relobj* object);
Object_merge_offsets* merge_offsets_of(const Relobj* object);
bool mapped_output_offset(const Relobj* object, unsigned int shndx, uint64_t input_offset,
                          int64_t* poutput);
const Output_section_data* merge_output_for_section(const Relobj* object, unsigned int shndx);
// Drops OBJECT's map (for objects that go away before the process ends).
void forget_merge_offsets(const Relobj* object);

// Merged data of one output section for one (kind, entry size, alignment).
class Output_merge_base : public Output_section_data
{
 public:
  Output_merge_base(uint64_t entsize, uint64_t addralign)
    : Output_section_data(addralign), entsize_(entsize), keeps_input_sections_(false),
      first_relobj_(nullptr), first_shndx_(-1U), input_sections_()
  { }

  uint64_t entsize() const { return this->entsize_; }
  bool is_string() const { return this->do_is_string(); }
  bool keeps_input_sections() const { return this->keeps_input_sections_; }
  void set_keeps_input_sections() { this->do_set_keeps_input_sections(); }

  // The first input section taken, once sections are kept; null and -1
  // before.
  Relobj* first_relobj() const { return this->first_relobj_; }
  unsigned int first_shndx() const { return this->first_shndx_; }

  // Whether this data took (OBJECT, SHNDX) as a kept input section.
  bool is_recorded(const Relobj* object, unsigned int shndx) const
  {
    return std::find(this->input_sections_.begin(), this->input_sections_.end(),
                     Section_id(object, shndx))
           != this->input_sections_.end();
  }

  // Mergeable input sections of 2 GiB or more do not fit the 32-bit range
  // fields; false after a counted error.
  static bool check_input_size(Relobj* object, unsigned int shndx, uint64_t length);

 protected:
  void record_input_section(Relobj* object, unsigned int shndx);

  bool do_output_offset(const Relobj* object, unsigned int shndx, int64_t offset,
                        int64_t* poutput) const override;

  virtual bool do_is_string() const { return false; }
  virtual void do_set_keeps_input_sections() { this->keeps_input_sections_ = true; }

 private:
  typedef std::pair<const Relobj*, unsigned int> Section_id;

  uint64_t entsize_;
  bool keeps_input_sections_;
  Relobj* first_relobj_;
  unsigned int first_shndx_;
  // In the order they were placed, which places each section once: only
  // the tests ask after one, so a list spares the placing loop a node each.
  std::vector<Section_id> input_sections_;
};

// Merged fixed-size constants.
class Output_merge_data : public Output_merge_base
{
 public:
  Output_merge_data(uint64_t entsize, uint64_t addralign);
  ~Output_merge_data() override;

  void set_final_data_size() override;

  size_t input_count() const { return this->input_count_; }
  size_t distinct_count() const { return this->hashtable_.size(); }

 protected:
  bool do_add_input_section(Relobj* object, unsigned int shndx) override;
  void do_write(Mapped_output_file* file) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;
  void do_print_merge_stats(const char* section_name) override;
  void do_set_keeps_input_sections() override;

 private:
  // Buffer offsets of constants, hashed and compared by their bytes.
  struct Constant_hash
  {
    const Output_merge_data* pomd;
    size_t operator()(uint64_t k) const;
  };
  struct Constant_eq
  {
    const Output_merge_data* pomd;
    bool operator()(uint64_t a, uint64_t b) const;
  };

  // Appends one entry padded to the step; false after the counted error
  // when the merged data would reach 2 GiB.
  bool append_constant(const unsigned char* p);

  uint64_t step() const;

  unsigned char* p_;
  uint64_t len_;
  uint64_t alc_;
  size_t input_count_;
  std::unordered_set<uint64_t, Constant_hash, Constant_eq> hashtable_;
};

// Merged zero-terminated strings of CHAR_TYPE (char, uint16_t, uint32_t).
template<typename Char_type>
class Output_merge_string : public Output_merge_base, public Merge_pooling_source
{
 public:
  explicit Output_merge_string(uint64_t addralign);

  void set_final_data_size() override;

  size_t input_count() const { return this->input_count_; }
  size_t input_bytes() const { return this->input_bytes_; }
  const String_pool_template<Char_type>& pool() const { return this->stringpool_; }

  // Pools the strings of the sections added so far, in the order added;
  // the pooling task runs it while the merge pooling gate is open.
  void pool_pending_sections();

  void start_pooling() override;

 protected:
  bool do_add_input_section(Relobj* object, unsigned int shndx) override;
  void do_write(Mapped_output_file* file) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;
  void do_print_merge_stats(const char* section_name) override;
  bool do_is_string() const override { return true; }
  void do_set_keeps_input_sections() override;

 private:
  typedef typename String_pool_template<Char_type>::Key Key;

  // Input offsets fit 32 bits: larger sections are refused.
  struct Merged_string
  {
    uint32_t offset;
    Key key;
  };

  struct Merged_strings_list
  {
    Merged_strings_list(Relobj* object_arg, unsigned int shndx_arg)
      : object(object_arg), shndx(shndx_arg), merged_strings()
    { }
    Relobj* object;
    unsigned int shndx;
    std::vector<Merged_string> merged_strings;
  };

  // A section whose strings wait for the pool.
  struct Pending_section
  {
    Relobj* object;
    unsigned int shndx;
    const Char_type* chars;
    // The characters when the section's own would not outlast its layout
    // (a copy, or the expanded contents), freed once pooled.
    unsigned char* owned;
    // Whether the pool copies the strings it keeps.
    bool copy;
    Merge_string_scan scan;
  };

  // Fixes the pool and records every pending section's ranges.
  void record_string_mappings();

  void pool_section(const Pending_section& section);

  String_pool_template<Char_type> stringpool_;
  std::vector<std::unique_ptr<Merged_strings_list>> merged_strings_lists_;
  // Sections added and not yet pooled, in the order added; DRAINING_ while
  // someone pools them.
  std::mutex pending_lock_;
  std::deque<Pending_section> pending_;
  uint64_t pending_bytes_;
  bool draining_;
  // On the gate's list of outputs with sections waiting.
  bool enlisted_;
  size_t input_count_;
  size_t input_bytes_;
};

extern template class Output_merge_string<char>;
extern template class Output_merge_string<uint16_t>;
extern template class Output_merge_string<uint32_t>;

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_MERGE_H
