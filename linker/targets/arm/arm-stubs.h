// ARM stubs (veneers): the fixed code of each stub kind, the stubs that
// carry a branch to where it cannot go by itself, and the stub table of a
// stub group, laid out after one input section of the group.
#ifndef QUARN_LINKER_TARGETS_ARM_ARM_STUBS_H
#define QUARN_LINKER_TARGETS_ARM_ARM_STUBS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

#include "common/arm/arm-be8.h"
#include "common/arm/arm-stub-code.h"
#include "linker/output/output.h"

namespace quarn
{

class Global_symbol;
class Relobj;
class Output_section;
class Mapped_output_file;
template<int size, bool big_endian>
class Relocate_context;
template<bool big_endian>
class Target_arm;
template<bool big_endian>
class Arm_input_section;
template<bool big_endian>
class Stub_table;

// quarn's choice of stub arch for the current link.
Arm_stub_arch arm_stub_arch_for_link();

// The base of every stub.
class Stub
{
 public:
  explicit Stub(const Stub_template* stub_template)
    : stub_template_(stub_template), offset_(-1)
  {}
  virtual ~Stub() = default;

  Stub(const Stub&) = delete;
  Stub& operator=(const Stub&) = delete;

  const Stub_template* stub_template() const { return this->stub_template_; }
  Stub_kind kind() const { return this->stub_template_->kind(); }

  // The byte offset in the stub table; an internal error until assigned.
  int32_t offset() const;
  bool has_offset() const { return this->offset_ != -1; }
  void set_offset(int32_t offset) { this->offset_ = offset; }

  // The address that relocated word I of the template targets.
  uint32_t reloc_target(size_t i) { return this->do_reloc_target(i); }

  // Writes the stub's template-size bytes at VIEW.
  void write(unsigned char* view, uint64_t view_size, bool big_endian)
  { this->do_write(view, view_size, big_endian); }

  uint16_t thumb16_special(size_t i) { return this->do_thumb16_special(i); }

 protected:
  virtual uint32_t do_reloc_target(size_t i) = 0;
  virtual void do_write(unsigned char* view, uint64_t view_size, bool big_endian);
  virtual uint16_t do_thumb16_special(size_t i);

 private:
  template<bool big_endian>
  void do_fixed_endian_write(unsigned char* view, uint64_t view_size);

  const Stub_template* stub_template_;
  int32_t offset_;
};

// A long-branch or state-changing veneer for a branch relocation.
class Reloc_stub : public Stub
{
 public:
  // Identifies a relocation stub inside one stub table.
  class Key
  {
   public:
    // A global symbol when GSYM is not null (R_SYM is then ignored), else
    // local symbol R_SYM of RELOBJ.
    Key(Stub_kind kind, const Global_symbol* gsym, const Relobj* relobj, unsigned int r_sym,
        int32_t addend);

    Stub_kind kind() const { return this->kind_; }
    unsigned int r_sym() const { return this->r_sym_; }
    const Global_symbol* symbol() const
    { return this->r_sym_ == invalid_index ? this->u_.symbol : nullptr; }
    const Relobj* relobj() const
    { return this->r_sym_ != invalid_index ? this->u_.relobj : nullptr; }
    int32_t addend() const { return this->addend_; }

    bool operator==(const Key& k) const
    {
      return (this->kind_ == k.kind_ && this->r_sym_ == k.r_sym_ && this->u_.p == k.u_.p
              && this->addend_ == k.addend_);
    }

    // kind ^ r_sym ^ (name hash) ^ addend, 32 bits.
    uint32_t hash_value() const;

    struct hash
    {
      size_t operator()(const Key& k) const { return k.hash_value(); }
    };
    struct equal_to
    {
      bool operator()(const Key& a, const Key& b) const { return a == b; }
    };

    static constexpr unsigned int invalid_index = static_cast<unsigned int>(-1);

   private:
    Stub_kind kind_;
    unsigned int r_sym_;
    union
    {
      const Global_symbol* symbol;
      const Relobj* relobj;
      const void* p;
    } u_;
    int32_t addend_;
  };

  explicit Reloc_stub(const Stub_template* stub_template)
    : Stub(stub_template), destination_address_(invalid_address)
  {}

  // The branch target, bit 0 set for Thumb code; -1 until set.
  uint32_t destination_address() const { return this->destination_address_; }
  void set_destination_address(uint32_t address);
  void reset_destination_address() { this->destination_address_ = invalid_address; }

  // The stub kind a branch relocation R_TYPE at LOCATION needs to reach
  // DESTINATION (addend and pipeline offset added, Thumb bit removed);
  // no_stub when it reaches by itself. The first form reads the link.
  static Stub_kind stub_type_for_reloc(unsigned int r_type, uint32_t location,
                                       uint32_t destination, bool target_is_thumb);
  static Stub_kind stub_type_for_reloc(unsigned int r_type, uint32_t location,
                                       uint32_t destination, bool target_is_thumb,
                                       const Arm_stub_arch& arch);

  static constexpr uint32_t invalid_address = static_cast<uint32_t>(-1);

 protected:
  uint32_t do_reloc_target(size_t i) override;

 private:
  uint32_t destination_address_;
};

// Takes over a 32-bit Thumb-2 branch that would hit the Cortex-A8 erratum.
class Cortex_a8_stub : public Stub
{
 public:
  Cortex_a8_stub(const Stub_template* stub_template, Relobj* relobj, unsigned int shndx,
                 uint32_t source_address, uint32_t destination_address, uint32_t branch_insn)
    : Stub(stub_template), relobj_(relobj), shndx_(shndx), source_address_(source_address),
      destination_address_(destination_address), branch_insn_(branch_insn)
  {}

  // The object and section of the branch.
  Relobj* relobj() const { return this->relobj_; }
  unsigned int shndx() const { return this->shndx_; }
  // Output address of the branch, bit 0 set.
  uint32_t source_address() const { return this->source_address_; }
  // The branch target, bit 0 set for Thumb code.
  uint32_t destination_address() const { return this->destination_address_; }
  // First halfword in bits 31-16.
  uint32_t branch_insn() const { return this->branch_insn_; }

 protected:
  uint32_t do_reloc_target(size_t i) override;
  uint16_t do_thumb16_special(size_t i) override;

 private:
  Relobj* relobj_;
  unsigned int shndx_;
  uint32_t source_address_;
  uint32_t destination_address_;
  uint32_t branch_insn_;
};

// Replaces BX rN for ARMv4 interworking (--fix-v4bx-interworking).
class Arm_v4bx_stub : public Stub
{
 public:
  Arm_v4bx_stub(const Stub_template* stub_template, uint32_t reg)
    : Stub(stub_template), reg_(reg)
  {}

  uint32_t reg() const { return this->reg_; }

 protected:
  uint32_t do_reloc_target(size_t i) override;
  void do_write(unsigned char* view, uint64_t view_size, bool big_endian) override;

 private:
  uint32_t reg_;
};

// Holds the templates of all kinds (built once per process) and makes the
// stubs.
class Stub_factory
{
 public:
  static const Stub_factory& get_instance();

  Stub_factory(const Stub_factory&) = delete;
  Stub_factory& operator=(const Stub_factory&) = delete;

  const Stub_template* stub_template(Stub_kind kind) const;

  // Kinds 1 to 12; offset and destination -1.
  Reloc_stub* make_reloc_stub(Stub_kind kind) const;
  // Kinds 13 to 16.
  Cortex_a8_stub* make_cortex_a8_stub(Stub_kind kind, Relobj* relobj, unsigned int shndx,
                                      uint32_t source_address, uint32_t destination_address,
                                      uint32_t branch_insn) const;
  Arm_v4bx_stub* make_arm_v4bx_stub(uint32_t reg) const;

 private:
  Stub_factory();

  const Stub_template* templates_[stub_kind_count];
};

// The stubs of one stub group, laid out after the group's owner section,
// which writes the table.
template<bool big_endian>
class Stub_table : public Output_data
{
 public:
  typedef std::unordered_map<Reloc_stub::Key, Reloc_stub*, Reloc_stub::Key::hash,
                             Reloc_stub::Key::equal_to>
      Reloc_stub_map;
  // By branch address.
  typedef std::map<uint32_t, Cortex_a8_stub*> Cortex_a8_stub_list;
  static constexpr unsigned int v4bx_slot_count = 15;

  explicit Stub_table(Arm_input_section<big_endian>* owner)
    : Output_data(), owner_(owner), reloc_stubs_(), reloc_stubs_size_(0),
      reloc_stubs_addralign_(1), cortex_a8_stubs_(), arm_v4bx_stubs_(),
      prev_data_size_(0), prev_addralign_(1)
  {
    this->arm_v4bx_stubs_.fill(nullptr);
  }

  ~Stub_table() override;

  Arm_input_section<big_endian>* owner() const { return this->owner_; }

  // A table counts as non-empty: its V4BX slots always exist.
  bool empty() const { return false; }

  Reloc_stub* find_reloc_stub(const Reloc_stub::Key& key) const;
  // Stores STUB under KEY and gives it its offset after the last
  // relocation stub.
  void add_reloc_stub(Reloc_stub* stub, const Reloc_stub::Key& key);

  // Register REG (0 to 14); null when the slot is empty.
  Arm_v4bx_stub* find_arm_v4bx_stub(uint32_t reg) const;
  void add_arm_v4bx_stub(Arm_v4bx_stub* stub);

  // Keeps an earlier stub for the same ADDRESS.
  void add_cortex_a8_stub(uint32_t address, Cortex_a8_stub* stub);
  void remove_all_cortex_a8_stubs();

  // Recomputes the laid-out size and alignment; true when either changed.
  bool update_data_size_and_addralign();

  // Gives the Cortex-A8 and V4BX stubs their offsets.
  void finalize_stubs();

  // Relocates every stub; VIEW and ADDRESS are those of the table's first
  // byte, VIEW_SIZE the bytes available from there.
  void relocate_stubs(const Relocate_context<32, big_endian>* context,
                      Target_arm<big_endian>* target, Output_section* output_section,
                      unsigned char* view, uint32_t address, uint64_t view_size);

  // Writes every stub into VIEW, the table's first byte (the table's
  // address must be set).
  void write_stubs(unsigned char* view, uint64_t view_size);

  uint64_t laid_out_size() const { return this->prev_data_size_; }
  uint64_t laid_out_align() const { return this->prev_addralign_; }
  uint64_t reloc_stubs_size() const { return this->reloc_stubs_size_; }

  const Reloc_stub_map& reloc_stubs() const { return this->reloc_stubs_; }
  const Cortex_a8_stub_list& cortex_a8_stubs() const { return this->cortex_a8_stubs_; }
  const std::array<Arm_v4bx_stub*, v4bx_slot_count>& arm_v4bx_stubs() const
  { return this->arm_v4bx_stubs_; }

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* of) override;
  uint64_t do_alignment() const override { return this->prev_addralign_; }
  void do_clear_layout_values() override;

 private:
  Arm_input_section<big_endian>* owner_;
  Reloc_stub_map reloc_stubs_;
  uint64_t reloc_stubs_size_;
  uint64_t reloc_stubs_addralign_;
  Cortex_a8_stub_list cortex_a8_stubs_;
  std::array<Arm_v4bx_stub*, v4bx_slot_count> arm_v4bx_stubs_;
  uint64_t prev_data_size_;
  uint64_t prev_addralign_;
};



} // namespace quarn

#endif // QUARN_LINKER_TARGETS_ARM_ARM_STUBS_H
