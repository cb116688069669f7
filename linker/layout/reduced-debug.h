// .debug_abbrev and .debug_info cut down to the compile-unit entries under
// --strip-debug-non-line.
#ifndef QUARN_LINKER_LAYOUT_REDUCED_DEBUG_H
#define QUARN_LINKER_LAYOUT_REDUCED_DEBUG_H

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "linker/output/output.h"

namespace quarn
{

class Output_reduced_debug_info_section;

class Output_reduced_debug_abbrev_section : public Output_section
{
 public:
  Output_reduced_debug_abbrev_section(const char* name, uint32_t type, uint64_t flags)
    : Output_section(name, type, flags)
  {
    this->set_requires_postprocessing();
  }

  void set_info_section(Output_reduced_debug_info_section* info) { this->info_ = info; }

  void set_final_data_size() override;

  // Replaces *ABBREV_NUMBER, from the input table at TABLE_OFFSET, by its
  // new number; the attribute specifications of that abbreviation in the
  // new contents, or null when it was not kept.
  const unsigned char* get_new_abbrev(uint64_t* abbrev_number, uint64_t table_offset);

  // The reduced table, for the info section to read the specifications.
  const std::vector<unsigned char>& new_contents() const { return this->data_; }

  bool failed() const { return this->failed_; }
  // Falls back to the unreduced contents (the info could not follow).
  void set_failed() { this->failed_ = true; }

 protected:
  void do_write(Mapped_output_file* file) override;

 private:
  void reduce();

  std::vector<unsigned char> data_;
  std::map<std::pair<uint64_t, uint64_t>, std::pair<uint64_t, uint64_t>> abbrev_mapping_;
  Output_reduced_debug_info_section* info_ = nullptr;
  bool sized_ = false;
  bool failed_ = false;
  uint64_t abbrev_count_ = 0;
};

class Output_reduced_debug_info_section : public Output_section
{
 public:
  Output_reduced_debug_info_section(const char* name, uint32_t type, uint64_t flags)
    : Output_section(name, type, flags)
  {
    this->set_requires_postprocessing();
  }

  void set_abbreviations(Output_reduced_debug_abbrev_section* abbrevs)
  { this->abbrevs_ = abbrevs; }

  void set_final_data_size() override;

  // Runs the reduction once; false when it failed (the warning is out).
  bool reduce();

  // The end of the entry at DIE whose attribute specifications are at
  // SPECS (ending at SPECS_END), or null when it cannot be walked.
  static const unsigned char* get_die_end(const unsigned char* die, const unsigned char* specs,
                                          const unsigned char* specs_end,
                                          const unsigned char* buffer_end, unsigned int address_size,
                                          bool is64);

 protected:
  void do_write(Mapped_output_file* file) override;

 private:
  bool fail(const char* message);

  std::vector<unsigned char> data_;
  Output_reduced_debug_abbrev_section* abbrevs_ = nullptr;
  bool reduced_ = false;
  bool failed_ = false;
};

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_REDUCED_DEBUG_H
