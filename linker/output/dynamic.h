// The contents of .dynamic: tag entries whose values are computed when the
// section is written, after layout.
#ifndef QUARN_LINKER_OUTPUT_DYNAMIC_H
#define QUARN_LINKER_OUTPUT_DYNAMIC_H

#include <cstdint>
#include <vector>

#include "linker/output/output.h"

namespace quarn
{

class Global_symbol;
class String_pool;

class Output_data_dynamic : public Output_section_data
{
 public:
  // POOL is the .dynstr pool, borrowed from the layout. The ELF class and
  // byte order are the target's.
  explicit Output_data_dynamic(String_pool* pool);

  // The same for an explicit ELF class (32 or 64) and byte order.
  Output_data_dynamic(String_pool* pool, int size, bool big_endian);

  void add_number(int32_t tag, uint32_t value)
  { this->add_entry(Dynamic_tag_entry(tag, value)); }
  void add_section_address(int32_t tag, const Output_data* od)
  { this->add_entry(Dynamic_tag_entry(tag, od, nullptr, 0)); }
  void add_section_address_plus(int32_t tag, const Output_data* od, uint32_t offset)
  { this->add_entry(Dynamic_tag_entry(tag, od, nullptr, offset)); }
  void add_section_size(int32_t tag, const Output_data* od)
  { this->add_entry(Dynamic_tag_entry(tag, od, nullptr, ENTRY_SECTION_SIZE)); }
  void add_section_size(int32_t tag, const Output_data* od, const Output_data* od2)
  { this->add_entry(Dynamic_tag_entry(tag, od, od2, ENTRY_SECTION_SIZE)); }
  void add_symbol_value(int32_t tag, const Global_symbol* sym)
  { this->add_entry(Dynamic_tag_entry(tag, sym)); }
  void add_dynamic_string(int32_t tag, const char* text);
  void add_target_value(int32_t tag)
  { this->add_entry(Dynamic_tag_entry(tag, ENTRY_TARGET, true)); }
  // A target value known only after relaxation, when .dynamic is sized
  // already: the entry is written only when the value is not 0, and its
  // slot then ends the section as one more DT_NULL.
  void add_target_value_if_set(int32_t tag)
  { this->add_entry(Dynamic_tag_entry(tag, ENTRY_TARGET_IF_SET, true)); }

  // Byte offset of the first entry with TAG, or -1.
  int64_t get_entry_offset(int32_t tag) const;

  size_t entry_count() const { return this->entries_.size(); }

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_adjust_output_section(Output_section* os) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  static const uint32_t ENTRY_NUMBER = 0xffffffffU;
  static const uint32_t ENTRY_SECTION_SIZE = 0xfffffffeU;
  static const uint32_t ENTRY_SYMBOL = 0xfffffffdU;
  static const uint32_t ENTRY_STRING = 0xfffffffcU;
  static const uint32_t ENTRY_TARGET = 0xfffffffbU;
  static const uint32_t ENTRY_TARGET_IF_SET = 0xfffffffaU;

  class Dynamic_tag_entry
  {
   public:
    Dynamic_tag_entry(int32_t tag, uint32_t value)
      : tag_(tag), kind_(ENTRY_NUMBER)
    { u_.number = value; }
    Dynamic_tag_entry(int32_t tag, const Output_data* od, const Output_data* od2,
                      uint32_t kind)
      : tag_(tag), kind_(kind)
    {
      u_.od.first = od;
      u_.od.second = od2;
    }
    Dynamic_tag_entry(int32_t tag, const Global_symbol* sym)
      : tag_(tag), kind_(ENTRY_SYMBOL)
    { u_.sym = sym; }
    Dynamic_tag_entry(int32_t tag, const char* str, bool)
      : tag_(tag), kind_(ENTRY_STRING)
    { u_.str = str; }
    Dynamic_tag_entry(int32_t tag, uint32_t target_kind, bool)
      : tag_(tag), kind_(target_kind)
    { u_.number = 0; }

    int32_t tag() const { return this->tag_; }

    // The d_val at write time.
    uint64_t value(int size, const String_pool* pool) const;

    // Whether the entry is left out of the written section.
    bool is_dropped() const;

   private:
    union
    {
      uint32_t number;
      struct
      {
        const Output_data* first;
        const Output_data* second;
      } od;
      const Global_symbol* sym;
      const char* str;
    } u_;
    int32_t tag_;
    uint32_t kind_;
  };

  void add_entry(const Dynamic_tag_entry& entry) { this->entries_.push_back(entry); }

  uint64_t entry_size() const;

  std::vector<Dynamic_tag_entry> entries_;
  String_pool* pool_;
  int size_;
  bool big_endian_;
};

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_DYNAMIC_H
