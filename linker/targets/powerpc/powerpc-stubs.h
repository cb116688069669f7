// The PowerPC linker-made code: the glink section (lazy-binding resolver
// and ELFv2 global-entry stubs), the long-branch address table, the
// out-of-line register save/restore routines and the stub tables that
// hold PLT call stubs and long-branch stubs next to the code they serve.
#ifndef QUARN_LINKER_TARGETS_POWERPC_POWERPC_STUBS_H
#define QUARN_LINKER_TARGETS_POWERPC_POWERPC_STUBS_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "linker/targets/powerpc/powerpc.h"

namespace quarn
{

// ha() and lo() of the PowerPC high-adjusted address halves.
inline uint32_t
ppc_ha(uint64_t x)
{ return static_cast<uint32_t>(((x + 0x8000) >> 16) & 0xffff); }
inline uint32_t
ppc_lo(uint64_t x)
{ return static_cast<uint32_t>(x & 0xffff); }

// Whether a 24-bit branch at FROM reaches TO.
inline bool
ppc_branch_reaches(uint64_t from, uint64_t to)
{ return to - from + 0x2000000 < 0x4000000; }

// The CIE shared by the glink and stub-table FDEs.
const unsigned char* ppc_stub_cie(int size, size_t* length);
// Registers the glink section's FDEs with the layout.
template<int size>
void ppc_add_glink_unwind_info(Output_layout* layout, Output_data* glink, bool elfv2);

// The lazy-binding code for .plt and the ELFv2 global-entry stubs.
template<int size, bool big_endian>
class Output_data_glink : public Output_section_data
{
 public:
  typedef Target_powerpc<size, big_endian> Target_type;

  explicit Output_data_glink(Target_type* target)
    : Output_section_data(16), targ_(target), global_entries_(), resolver_area_size_(0),
      global_entry_size_(0)
  {}

  void add_global_entry_stub(const Global_symbol* gsym);
  bool find_global_entry(const Global_symbol* gsym, uint32_t* offset) const
  {
    auto p = this->global_entries_.find(gsym);
    if (p == this->global_entries_.end())
      return false;
    *offset = p->second;
    return true;
  }
  // Where the global-entry stubs begin.
  uint64_t global_entry_address() const;
  uint32_t resolver_area_size() const { return this->resolver_area_size_; }

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  uint64_t global_entry_start() const;
  void write_resolver32(unsigned char* view, uint64_t data_size);
  void write_resolver64(unsigned char* view);

  Target_type* targ_;
  std::unordered_map<const Global_symbol*, uint32_t> global_entries_;
  uint32_t resolver_area_size_;
  uint32_t global_entry_size_;
};

// The address table long-branch stubs load far destinations from.
template<int size, bool big_endian>
class Output_data_brlt_powerpc : public Output_section_data_build
{
 public:
  typedef Target_powerpc<size, big_endian> Target_type;
  typedef typename Target_type::Reloc_section Reloc_section;

  Output_data_brlt_powerpc(Target_type* target, Reloc_section* rel)
    : Output_section_data_build(8), targ_(target), rel_(rel)
  {}

  Reloc_section* rel() const { return this->rel_; }
  // Sizes the table for COUNT slots (and their relocations).
  void set_slot_count(size_t count);
  // Adds one RELATIVE relocation per slot once the slots are settled.
  void add_relative_relocs();

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  Target_type* targ_;
  Reloc_section* rel_;
};

// The register save and restore routines that the linker supplies.
template<int size, bool big_endian>
class Output_data_save_res : public Output_section_data_build
{
 public:
  typedef uint32_t (*Word_writer)(unsigned char* p, unsigned int reg);

  Output_data_save_res() : Output_section_data_build(4), contents_() {}

  // Emits the chain PREFIX LO..HI from the lowest wanted register on.
  void define_save_restore_symbol(Global_symbol_table* symtab, const char* prefix,
                                  unsigned int lo, unsigned int hi, Word_writer entry,
                                  Word_writer tail);
  // Every family, in output order.
  void define_all(Global_symbol_table* symtab);
  const unsigned char* contents() const { return this->contents_.data(); }

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  std::vector<unsigned char> contents_;
};

// The key of a PLT call stub.
struct Ppc_call_stub_key
{
  const Global_symbol* sym;
  const Relobj* object;
  uint64_t addend;
  unsigned int locsym;

  bool operator==(const Ppc_call_stub_key& o) const
  {
    return sym == o.sym && object == o.object && addend == o.addend && locsym == o.locsym;
  }
};

struct Ppc_call_stub_hash
{
  size_t operator()(const Ppc_call_stub_key& k) const
  {
    return reinterpret_cast<uintptr_t>(k.sym) ^ reinterpret_cast<uintptr_t>(k.object) ^ k.locsym
           ^ static_cast<uint32_t>(k.addend);
  }
};

struct Ppc_call_stub_entry
{
  uint32_t offset = 0;
  uint32_t index = 0;
  bool resized = false;
  bool notoc = false;
  bool stores_r2 = false;
  bool localentry0 = false;
};

struct Ppc_long_branch_entry
{
  uint32_t offset = 0;
  bool resized = false;
  bool notoc = false;
  bool to_save_restore = false;
};

// What the stub code of one link depends on.
struct Ppc_stub_params
{
  bool elfv2 = true;
  // The inputs use prefixed instructions, so may the stubs.
  bool prefixed = false;
  // ELFv1 call stubs order their loads against a concurrent binding.
  bool thread_safe = false;
  // ELFv1 call stubs also load the static chain into r11.
  bool static_chain = false;
  // -shared or -pie output.
  bool pic = false;
  // The TOC pointer (64-bit).
  uint64_t toc = 0;
};

// What one call stub's code depends on besides its entry.
struct Ppc_call_stub_code
{
  // The callee is __tls_get_addr in its optimised form.
  bool tls = false;
  // The PLT slot the stub loads.
  uint64_t plt = 0;
  // ELFv1 thread-safe stubs: the slot's glink branch-table entry.
  uint64_t glink_entry = 0;
  // 32-bit PIC: the register-30 base the slot is reached from.
  uint64_t pic_base = 0;
};

// The bytes of a call stub at AT, and of a long-branch stub at AT to TO
// (*NEEDS_BRLT: it loads TO from .branch_lt).
template<int size>
unsigned int ppc_call_stub_size(const Ppc_stub_params& params, const Ppc_call_stub_entry& e,
                                const Ppc_call_stub_code& code, uint64_t at);
template<int size>
unsigned int ppc_long_branch_stub_size(const Ppc_stub_params& params,
                                       const Ppc_long_branch_entry& e, uint64_t at, uint64_t to,
                                       bool* needs_brlt);
// Write those stubs at P (address AT); both return the bytes written.
// *IN_RANGE is false when the PLT slot cannot be reached as the stub must.
template<int size, bool big_endian>
unsigned int ppc_write_call_stub(const Ppc_stub_params& params, const Ppc_call_stub_entry& e,
                                 const Ppc_call_stub_code& code, unsigned char* p, uint64_t at,
                                 bool* in_range);
// BRLT_OFFSET is the TOC-relative offset of the .branch_lt slot, for the
// stubs that need one.
template<int size, bool big_endian>
unsigned int ppc_write_long_branch_stub(const Ppc_stub_params& params,
                                        const Ppc_long_branch_entry& e, unsigned char* p,
                                        uint64_t at, uint64_t to, uint64_t brlt_offset);

// The stubs of one stub group, placed after the group's owner section
// (whose own bytes the owner's object writes at the front).
template<int size, bool big_endian>
class Stub_table : public Output_relaxed_input_section
{
 public:
  typedef Target_powerpc<size, big_endian> Target_type;
  typedef uint64_t Address;
  typedef std::unordered_map<Ppc_call_stub_key, Ppc_call_stub_entry, Ppc_call_stub_hash>
      Call_stubs;
  typedef std::unordered_map<uint64_t, Ppc_long_branch_entry> Branch_stubs;

  Stub_table(Target_type* target, Output_section* os, Relobj* owner, unsigned int shndx,
             uint64_t addralign, uint32_t initial_size, uint32_t id)
    : Output_relaxed_input_section(owner, shndx, addralign), targ_(target), owner_os_(os),
      call_stubs_(), branch_stubs_(), initial_size_(initial_size), call_stub_bytes_(0),
      last_call_stub_bytes_(0), branch_stub_bytes_(0), last_branch_stub_bytes_(0), min_size_(0),
      save_restore_needed_(false), resize_wanted_(false), resize_pass_(false), id_(id)
  {
    this->set_current_data_size(initial_size);
  }

  uint32_t id() const { return this->id_; }
  Output_section* owner_output_section() const { return this->owner_os_; }
  const Call_stubs& call_stubs() const { return this->call_stubs_; }
  const Branch_stubs& branch_stubs() const { return this->branch_stubs_; }

  // The key of a call from OBJECT to GSYM (or local LOCSYM).
  static Ppc_call_stub_key call_stub_key(const Relobj* object, const Global_symbol* gsym,
                                         unsigned int locsym, unsigned int r_type,
                                         uint64_t addend);

  bool add_call_stub(uint64_t from, bool from_valid, const Relobj* object,
                     const Global_symbol* gsym, unsigned int locsym, unsigned int r_type,
                     uint64_t addend, bool saves_toc);
  bool add_long_branch_entry(unsigned int r_type, uint64_t from, uint64_t to,
                             bool to_save_restore);
  bool can_reach_stub(uint64_t from, uint32_t off, unsigned int r_type) const;

  const Ppc_call_stub_entry* find_call_stub(const Ppc_call_stub_key& key) const
  {
    auto p = this->call_stubs_.find(key);
    return p == this->call_stubs_.end() ? nullptr : &p->second;
  }
  const Ppc_long_branch_entry* find_long_branch_stub(uint64_t to) const
  {
    auto p = this->branch_stubs_.find(to);
    return p == this->branch_stubs_.end() ? nullptr : &p->second;
  }

  uint64_t stub_alignment() const;
  uint64_t call_stub_alignment() const;
  uint64_t stubs_start() const;
  uint32_t call_stub_bytes() const { return this->call_stub_bytes_; }
  uint32_t branch_stub_bytes() const { return this->branch_stub_bytes_; }
  // The address of the long-branch stub ENTRY.
  uint64_t branch_stub_address(const Ppc_long_branch_entry& e) const
  { return this->stubs_start() + this->call_stub_bytes_ + e.offset; }
  // Where the save/restore routines' copy starts.
  uint64_t save_restore_copy_address() const
  { return this->stubs_start() + this->call_stub_bytes_ + this->branch_stub_bytes_; }

  // The callee's PLT slot address.
  uint64_t plt_slot_address(const Ppc_call_stub_key& key) const;
  bool is_tls_opt_call(const Ppc_call_stub_key& key) const;
  Ppc_stub_params stub_params() const;
  Ppc_call_stub_code call_stub_code(const Ppc_call_stub_key& key, bool for_write) const;
  unsigned int call_stub_size(const Ppc_call_stub_key& key,
                              const Ppc_call_stub_entry& e) const;
  unsigned int long_branch_stub_size(uint64_t to, const Ppc_long_branch_entry& e,
                                     bool* needs_brlt) const;

  uint64_t place_in_section(Output_section* os, uint64_t off);
  bool sizes_changed();
  void clear_entries(bool retry);
  void begin_resize();
  void end_resize() { this->resize_pass_ = false; }
  bool resize_wanted() const { return this->resize_wanted_; }
  void set_min_size(uint64_t s) { this->min_size_ = s; }
  bool save_restore_needed() const { return this->save_restore_needed_; }

  void define_stub_symbols(Global_symbol_table* symtab);
  void remove_stub_unwind_info(Output_layout* layout);
  void add_stub_unwind_info(Output_layout* layout);

  // Writes the stubs into BUF, which stands for the stub area starting
  // at address START.
  void write_stubs(unsigned char* buf, uint64_t start) const;
  void report_linkage_table_error(const Ppc_call_stub_key& key) const;

 protected:
  void do_write(Mapped_output_file* file) override;
  bool do_output_offset(const Relobj* object, unsigned int shndx, int64_t offset,
                        int64_t* poutput) const override;

 private:
  std::vector<std::pair<const Ppc_call_stub_key*, const Ppc_call_stub_entry*>>
  call_stubs_in_order() const;

  Target_type* targ_;
  Output_section* owner_os_;
  Call_stubs call_stubs_;
  Branch_stubs branch_stubs_;
  uint32_t initial_size_;
  uint32_t call_stub_bytes_;
  uint32_t last_call_stub_bytes_;
  uint32_t branch_stub_bytes_;
  uint32_t last_branch_stub_bytes_;
  uint64_t min_size_;
  bool save_restore_needed_;
  bool resize_wanted_;
  bool resize_pass_;
  uint32_t id_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_POWERPC_POWERPC_STUBS_H
