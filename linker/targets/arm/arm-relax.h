// Stub groups of the ARM backend: the ARM output section, which cuts its
// code into groups that share one stub table, and the relaxed input section
// after whose bytes a group's stub table is laid out.
#ifndef QUARN_LINKER_TARGETS_ARM_ARM_RELAX_H
#define QUARN_LINKER_TARGETS_ARM_ARM_RELAX_H

#include <cstdint>
#include <vector>

#include "common/arm/arm-stub-code.h"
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
template<int size>
class Sized_symbol;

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

// One thing the stub scan of an object found that changes the stub tables
// or reports a problem. The scan of a pass runs over the objects in
// parallel and only collects these; they are applied afterwards object by
// object in input order, so that stubs are found, made and placed exactly
// as one scan of the objects in turn would.
struct Arm_stub_request
{
  enum What : unsigned char
  {
    // A branch relocation: its stub of kind STUB_KIND (none when no stub
    // is needed) in the table of section SHNDX, keyed by (GSYM or R_SYM,
    // ADDEND), going to DESTINATION; with CORTEX_A8_RECORD also what the
    // Cortex-A8 scan must know of the branch at ADDRESS.
    reloc_branch,
    // A V4BX relocation on BX register R_SYM in section SHNDX.
    v4bx,
    // A branch to local symbol R_SYM in merged section SHNDX.
    branch_to_merged_local,
    // A branch at ADDRESS in section SHNDX (at offset ADDEND) hit by the
    // Cortex-A8 erratum: a stub of kind STUB_KIND going to DESTINATION in
    // place of instruction INSN.
    cortex_a8_branch
  };

  What what;
  bool cortex_a8_record;
  Stub_kind stub_kind;
  unsigned int shndx;
  unsigned int r_sym;
  unsigned int r_type;
  int32_t addend;
  uint32_t address;
  uint32_t destination;
  uint32_t insn;
  const Sized_symbol<32>* gsym;
};

typedef std::vector<Arm_stub_request> Arm_stub_requests;

// The group size and placement rule for the link's options: ARG is the
// --stub-group-size value; FIX_CORTEX_A8 whether the erratum fix runs.
void arm_stub_group_parameters(int arg, bool fix_cortex_a8, uint64_t* group_size,
                               bool* stubs_always_after_branch);

// Most relaxation passes an ARM link may take before it is given up.
const int arm_max_relaxation_passes = 64;

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_ARM_ARM_RELAX_H
