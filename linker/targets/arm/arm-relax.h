// Stub groups of the ARM backend: the ARM output section, which cuts its
// code into groups that share one stub table, and the relaxed input section
// after whose bytes a group's stub table is laid out.
#ifndef QUARN_LINKER_TARGETS_ARM_ARM_RELAX_H
#define QUARN_LINKER_TARGETS_ARM_ARM_RELAX_H

#include <cstdint>
#include <vector>

#include "linker/output/output.h"

namespace quarn
{

class Task;
class Relobj;
class Mapped_output_file;
template<bool big_endian>
class Stub_table;
template<bool big_endian>
class Target_arm;
class Reloc_stub;

// The input section after which a stub table is laid out. It stands in
// its output section's input list in place of the plain input section and
// writes the section's own bytes (a copy taken once) followed by the table.
template<bool big_endian>
class Arm_input_section : public Output_relaxed_input_section
{
 public:
  Arm_input_section(Relobj* relobj, unsigned int shndx);
  ~Arm_input_section() override;

  // Copies the input section's size, alignment and contents, and takes
  // its place from the current layout. Runs once.
  void init(const Task* task);

  Stub_table<big_endian>* stub_table() const { return this->stub_table_; }
  void set_stub_table(Stub_table<big_endian>* table) { this->stub_table_ = table; }

  // Whether the stub table this section points to is laid out after it.
  bool is_stub_table_owner() const;

  uint32_t saved_size() const { return this->saved_size_; }
  uint32_t saved_addralign() const { return this->saved_addralign_; }
  const unsigned char* saved_contents() const { return this->saved_contents_; }

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  uint64_t do_alignment() const override;
  void do_clear_layout_values() override;
  bool do_output_offset(const Relobj* object, unsigned int shndx, int64_t offset,
                        int64_t* poutput) const override;

 private:
  // The section's own bytes, then the table aligned to its alignment.
  uint64_t size_with_table(uint64_t table_size) const;

  uint32_t saved_addralign_;
  uint32_t saved_size_;
  unsigned char* saved_contents_;
  Stub_table<big_endian>* stub_table_;
};

// Every output section of an ARM link.
template<bool big_endian>
class Arm_output_section : public Output_section
{
 public:
  typedef std::vector<Output_relaxed_input_section*> Relaxed_list;

  Arm_output_section(const char* name, uint32_t type, uint64_t flags);
  ~Arm_output_section() override;

  // Cuts the input list into stub groups of about GROUP_SIZE bytes and
  // gives each a stub table. With STUBS_ALWAYS_AFTER_BRANCH every table
  // follows all the branches of its group; otherwise a group may go on
  // past its table for another GROUP_SIZE bytes.
  void group_sections(uint64_t group_size, bool stubs_always_after_branch,
                      Target_arm<big_endian>* target, const Task* task);

 private:
  // One stub group: input entries FIRST to LAST (indexes into the input
  // list), its table after entry OWNER.
  void create_stub_group(size_t first, size_t last, size_t owner,
                         Target_arm<big_endian>* target, Relaxed_list* new_relaxed,
                         const Task* task);
};

// What the stub scan learnt of a Thumb-2 branch whose first halfword ends
// a 4 KB page, for the Cortex-A8 erratum scan of the same pass.
struct Cortex_a8_branch_info
{
  // The relocation stub the branch goes to, or null.
  const Reloc_stub* stub;
  unsigned int r_type;
  // The branch's destination; bit 0 set for Thumb code.
  uint32_t destination;
};

// The group size and placement rule for the link's options: ARG is the
// --stub-group-size value; FIX_CORTEX_A8 whether the erratum fix runs.
void arm_stub_group_parameters(int arg, bool fix_cortex_a8, uint64_t* group_size,
                               bool* stubs_always_after_branch);

// Most relaxation passes an ARM link may take before it is given up.
const int arm_max_relaxation_passes = 64;

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_ARM_ARM_RELAX_H
