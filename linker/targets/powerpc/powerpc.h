// The PowerPC backend in its four flavours (32- and 64-bit, each big- and
// little-endian): the target class, its input objects with their .opd
// descriptors and TOC bookkeeping, its GOT and PLT tables, and the shared
// pieces of the relocation scan and application.
#ifndef QUARN_LINKER_TARGETS_POWERPC_POWERPC_H
#define QUARN_LINKER_TARGETS_POWERPC_POWERPC_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "elf/powerpc.h"
#include "linker/input/attributes.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/output/got.h"
#include "linker/output/output.h"
#include "linker/output/reloc.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/reloc/rela-target.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"

namespace quarn
{

// The keys under which symbols keep their GOT offsets.
enum Powerpc_got_type
{
  PPC_GOT_PLAIN = 0,
  PPC_GOT_TLS_GD = 1,
  PPC_GOT_TLS_DTPREL = 2,
  PPC_GOT_TLS_TPREL = 3
};

// The thread pointer sits this far past the start of the executable's TLS
// block; DTP-relative offsets are biased by the second value.
inline constexpr uint64_t ppc_tp_offset = 0x7000;
inline constexpr uint64_t ppc_dtp_offset = 0x8000;
// The TOC pointer sits this far into the GOT's output section.
inline constexpr uint64_t ppc_toc_bias = 0x8000;

// The model a TLS access moves to.
enum Powerpc_tls_choice
{
  PPC_TLS_NO_CHANGE,
  PPC_TLS_TO_IE,
  PPC_TLS_TO_LE
};

// "NAME: MESSAGE" as a warning about OBJECT.
void report_warning_on(const Object* object, const char* format, ...)
    QUARN_PRINTF_FORMAT(2, 3);

Powerpc_tls_choice ppc_gd_choice(bool final);
Powerpc_tls_choice ppc_ld_choice();
Powerpc_tls_choice ppc_ie_choice(bool final);

// The byte offset of a 64-bit ELFv2 function's local entry from its
// global one, from the symbol's st_other byte.
inline uint64_t
ppc64_local_entry_offset(unsigned char st_other)
{ return ((uint64_t(1) << (st_other >> 5)) >> 2) << 2; }

// Reference flags of a relocation type (bit 0 absolute, 1 relative, 2 TLS,
// 3 call), for the symbol predicates; bit 4 is added for ELFv1 output by
// the callers that know the target.
int ppc_reference_flags(int size, unsigned int r_type);

// Whether a relocation of R_TYPE against an IFUNC symbol goes through its
// PLT entry; *SUPPORTED is false for types an IFUNC cannot take.
bool ppc_ifunc_reloc_uses_plt(int size, bool elfv2, unsigned int r_type, bool* supported);

// Whether R_TYPE is a branch (its field is a branch displacement).
bool ppc_is_branch_type(int size, unsigned int r_type);

// The GOT form of a 64-bit TOC-relative address relocation against an
// IFUNC, 0 when there is none or the PLT call stub serves (fixed-address
// ELFv2 output): its address is known only at load time, so the code
// loads it from a GOT word that the resolver fills, the same address data
// words get.
unsigned int ppc64_ifunc_toc_as_got(bool elfv2, unsigned int r_type);

// The instruction rewrites shared by the scan and the relocator.
struct Powerpc_insn
{
  static bool toc_low_insn_rebasable(uint32_t insn, unsigned int r_type);
  // The D- or DS-form of the X-form thread-pointer access INSN whose base
  // or index is register REG; 0 when there is none.
  static uint32_t tp_access_to_dform(uint32_t insn, unsigned int reg);
  // The prefixed form of pc-relative pair PAIR (prefix in the high half)
  // and the access INSN through its result; false when they do not fold.
  static bool fold_pcrel_access(uint64_t* pair, uint32_t* insn);
};

// One function descriptor of a 64-bit ELFv1 .opd section.
struct Powerpc_opd_entry
{
  uint32_t shndx = 0;
  bool discard = false;
  bool gc_mark = false;
  uint64_t value = 0;
};

template<int size, bool big_endian>
class Target_powerpc;
template<int size, bool big_endian>
class Output_data_glink;
template<int size, bool big_endian>
class Output_data_brlt_powerpc;
template<int size, bool big_endian>
class Output_data_save_res;
template<int size, bool big_endian>
class Stub_table;

// A PowerPC relocatable object.
template<int size, bool big_endian>
class Powerpc_relobj : public Sized_relobj_file<size, big_endian>
{
 public:
  typedef typename elf::Elf_types<size>::Elf_Addr Address;

  Powerpc_relobj(const std::string& name, Input_file* input_file, off_t offset,
                 const elf::Ehdr<size, big_endian>& ehdr);

  static Powerpc_relobj* from(Relobj* object)
  { return static_cast<Powerpc_relobj*>(object); }

  int object_serial() const { return this->object_serial_; }
  // 32-bit: .got2; 64-bit: .opd; 0 when absent.
  unsigned int special_section() const { return this->special_section_; }
  unsigned int opd_shndx() const { return size == 64 ? this->special_section_ : 0; }
  unsigned int rela_toc_section() const { return this->rela_toc_section_; }
  unsigned int toc_section() const { return this->toc_section_; }
  uint32_t e_flags() const { return this->e_flags_; }
  unsigned int abiversion() const { return this->e_flags_ & elf::EF_PPC64_ABI; }
  void record_abi_version(unsigned int version);

  bool small_toc_reloc_seen() const { return this->small_toc_reloc_seen_; }
  void set_small_toc_reloc_seen() { this->small_toc_reloc_seen_ = true; }

  // The .opd descriptor table, one entry per 16 bytes of .opd. Offsets
  // come from inputs, so every lookup is checked.
  const Powerpc_opd_entry* opd_entry(uint64_t offset) const
  {
    const uint64_t i = offset / 16;
    return i < this->opd_entries_.size() ? &this->opd_entries_[i] : nullptr;
  }
  Powerpc_opd_entry* opd_entry(uint64_t offset)
  {
    const uint64_t i = offset / 16;
    return i < this->opd_entries_.size() ? &this->opd_entries_[i] : nullptr;
  }
  size_t opd_entry_count() const { return this->opd_entries_.size(); }
  void set_opd_discard(uint64_t offset)
  {
    if (Powerpc_opd_entry* e = this->opd_entry(offset))
      e->discard = true;
  }
  bool get_opd_discard(uint64_t offset) const
  {
    const Powerpc_opd_entry* e = this->opd_entry(offset);
    return e != nullptr && e->discard;
  }

  // Garbage collection through descriptors.
  bool gc_processed() const { return this->gc_processed_; }
  void set_gc_processed() { this->gc_processed_ = true; }
  std::unordered_map<uint64_t, std::vector<std::pair<Relobj*, unsigned int>>>& opd_access_map()
  { return this->opd_access_map_; }

  unsigned char local_st_other(unsigned int symndx) const
  { return symndx < this->local_st_other_.size() ? this->local_st_other_[symndx] : 0; }

  // TOC entries that must keep their load.
  void mark_toc_entry_kept(uint64_t offset);
  void disable_toc_opt() { this->toc_entry_no_opt_.assign(1, true); }
  bool toc_entry_kept(uint64_t offset) const
  {
    if (this->toc_entry_no_opt_.empty())
      return false;
    const uint64_t i = offset / 8;
    return i >= this->toc_entry_no_opt_.size() || this->toc_entry_no_opt_[i];
  }

  const Attributes_section_data* attributes() const { return this->attributes_.get(); }

  // The stub table (index into the target's list) serving section SHNDX,
  // -1 for none.
  int stub_table_index(unsigned int shndx) const
  { return shndx < this->stub_table_of_section_.size() ? this->stub_table_of_section_[shndx] : -1; }
  void set_stub_table_index(unsigned int shndx, int index)
  {
    if (shndx >= this->stub_table_of_section_.size())
      this->stub_table_of_section_.resize(shndx + 1, -1);
    this->stub_table_of_section_[shndx] = index;
  }
  bool has_14bit_branch(unsigned int shndx) const
  { return shndx < this->sections_with_14bit_branches_.size() && this->sections_with_14bit_branches_[shndx]; }
  void set_has_14bit_branch(unsigned int shndx)
  {
    // Sized once, for every section of the object.
    if (shndx >= this->sections_with_14bit_branches_.size())
      this->sections_with_14bit_branches_.resize(std::max<size_t>(shndx + 1, this->shnum()),
                                                 false);
    this->sections_with_14bit_branches_[shndx] = true;
  }

  // The relocation that fills the .toc entry at OFFSET with an address:
  // false when the entry has none (or is not a whole doubleword).
  bool toc_entry_reloc(uint64_t offset, unsigned int* r_sym, uint64_t* addend) const
  {
    if ((offset & 7) != 0 || offset / 8 >= this->toc_relocs_.size()
        || this->toc_relocs_[offset / 8].first == -1U)
      return false;
    *r_sym = this->toc_relocs_[offset / 8].first;
    *addend = this->toc_relocs_[offset / 8].second;
    return true;
  }

  // The section index of local symbol SYMNDX whose st_shndx is SHNDX,
  // through the extended index table; *IS_ORDINARY (when given) says
  // whether it names a section.
  static unsigned int sym_shndx(Powerpc_relobj* object, unsigned int symndx,
                                unsigned int shndx, bool* is_ordinary);

 protected:
  void do_read_symbols(Read_symbols_views* sd) override;
  void do_read_relocs(Object_relocs_data* rd) override;
  void do_relocate_sections(const Global_symbol_table* symtab, const Output_layout* layout,
                            const unsigned char* pshdrs, Mapped_output_file* of,
                            Section_output_views* views) override;
  bool do_is_local_symbol_kept(unsigned int symndx) override;

 private:
  void find_special_sections();
  void read_local_st_other();
  void read_opd_relocs(const unsigned char* prelocs, size_t count);

  int object_serial_;
  unsigned int special_section_;
  unsigned int rela_toc_section_;
  unsigned int toc_section_;
  bool small_toc_reloc_seen_;
  bool gc_processed_;
  uint32_t e_flags_;
  std::vector<bool> toc_entry_no_opt_;
  std::vector<Powerpc_opd_entry> opd_entries_;
  std::unordered_map<uint64_t, std::vector<std::pair<Relobj*, unsigned int>>> opd_access_map_;
  std::vector<unsigned char> local_st_other_;
  std::vector<std::pair<unsigned int, uint64_t>> toc_relocs_;
  std::unique_ptr<Attributes_section_data> attributes_;
  std::vector<int> stub_table_of_section_;
  std::vector<bool> sections_with_14bit_branches_;
};

// A PowerPC shared object.
template<int size, bool big_endian>
class Powerpc_dynobj : public Sized_dynobj<size, big_endian>
{
 public:
  Powerpc_dynobj(const std::string& name, Input_file* input_file, off_t offset,
                 const elf::Ehdr<size, big_endian>& ehdr)
    : Sized_dynobj<size, big_endian>(name, input_file, offset, ehdr),
      e_flags_(ehdr.get_e_flags()), opd_shndx_(0), opd_address_(0), opd_entries_(),
      attributes_()
  {}

  void record_abi_version(unsigned int version);
  uint32_t e_flags() const { return this->e_flags_; }
  unsigned int opd_shndx() const { return this->opd_shndx_; }
  uint64_t opd_address() const { return this->opd_address_; }
  const Powerpc_opd_entry* opd_entry(uint64_t address) const
  {
    if (address < this->opd_address_)
      return nullptr;
    const uint64_t i = (address - this->opd_address_) / 16;
    return i < this->opd_entries_.size() ? &this->opd_entries_[i] : nullptr;
  }
  const Attributes_section_data* attributes() const { return this->attributes_.get(); }

 protected:
  void do_read_symbols(Read_symbols_views* sd) override;

 private:
  uint32_t e_flags_;
  unsigned int opd_shndx_;
  uint64_t opd_address_;
  std::vector<Powerpc_opd_entry> opd_entries_;
  std::unique_ptr<Attributes_section_data> attributes_;
};

// The GOT with its linker-reserved header: on 32-bit three words that
// _GLOBAL_OFFSET_TABLE_ points at, placed after at most 8192 entries so that
// signed 16-bit offsets reach both sides; on 64-bit one doubleword at the
// start holding the TOC base. Every adder places the header first when the
// new entries would pass its latest slot.
template<int size, bool big_endian>
class Output_data_got_powerpc : public Output_data_got<size, big_endian>
{
 public:
  typedef Output_data_got<size, big_endian> Base;
  typedef typename Base::Valtype Valtype;

  Output_data_got_powerpc(Global_symbol_table* symtab, Output_layout* layout);

  unsigned int header_slot() const { return this->header_slot_; }
  // The address the GOT-relative fields count from.
  uint64_t got_pointer() const { return this->address() + 4 * uint64_t(this->header_slot_); }

  void reserve_entries(unsigned int count)
  {
    if (this->header_entry_count_ != 0 && this->entry_count() + count > this->header_slot_)
      this->place_header();
  }

  bool add_global_entry(Global_symbol* gsym, unsigned int t)
  { this->reserve_entries(1); return Base::add_global_entry(gsym, t); }
  bool add_global_plt_entry(Global_symbol* gsym, unsigned int t)
  { this->reserve_entries(1); return Base::add_global_plt_entry(gsym, t); }
  bool add_global_tls_entry(Global_symbol* gsym, unsigned int t)
  { this->reserve_entries(1); return Base::add_global_tls_entry(gsym, t); }
  void add_global_entry_with_reloc(Global_symbol* gsym, unsigned int t,
                                   Output_data_reloc_generic* rel, unsigned int r_type)
  { this->reserve_entries(1); Base::add_global_entry_with_reloc(gsym, t, rel, r_type); }
  void add_global_pair_with_relocs(Global_symbol* gsym, unsigned int t,
                                   Output_data_reloc_generic* rel, unsigned int r1,
                                   unsigned int r2)
  { this->reserve_entries(2); Base::add_global_pair_with_relocs(gsym, t, rel, r1, r2); }
  bool add_local_entry(Relobj* object, unsigned int index, unsigned int t)
  { this->reserve_entries(1); return Base::add_local_entry(object, index, t); }
  bool add_local_plt_entry(Relobj* object, unsigned int index, unsigned int t)
  { this->reserve_entries(1); return Base::add_local_plt_entry(object, index, t); }
  bool add_local_tls_entry(Relobj* object, unsigned int index, unsigned int t)
  { this->reserve_entries(1); return Base::add_local_tls_entry(object, index, t); }
  void add_local_tls_module_pair(Relobj* object, unsigned int index, unsigned int t,
                                 Output_data_reloc_generic* rel, unsigned int r_type)
  { this->reserve_entries(2); Base::add_local_tls_module_pair(object, index, t, rel, r_type); }
  unsigned int add_constant_entry(Valtype c)
  { this->reserve_entries(1); return Base::add_constant_entry(c); }
  unsigned int add_constant_pair(Valtype c1, Valtype c2)
  { this->reserve_entries(2); return Base::add_constant_pair(c1, c2); }

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;

 private:
  void place_header();

  Global_symbol_table* symtab_;
  Output_layout* layout_;
  unsigned int header_entry_count_;
  unsigned int header_slot_;
};

// A table of code addresses that calls load and branch through: .plt for
// dynamic symbols, "** IPLT" for IFUNC symbols resolved at start-up and
// "** LPLT" for local symbols.
template<int size, bool big_endian>
class Output_data_plt_powerpc : public Output_section_data_build
{
 public:
  typedef Output_data_reloc<elf::SHT_RELA, true, size, big_endian> Reloc_section;

  Output_data_plt_powerpc(Target_powerpc<size, big_endian>* target, Reloc_section* rel,
                          const char* name)
    : Output_section_data_build(size / 8), rel_(rel), targ_(target), name_(name)
  {}

  Reloc_section* rel() const { return this->rel_; }
  bool is_plt() const { return this->name_[3] == 'P'; }
  unsigned int entry_size() const;
  unsigned int header_size() const;
  unsigned int entry_count() const
  {
    const uint64_t sz = this->current_data_size();
    const unsigned int hdr = this->is_plt() && sz != 0 ? this->header_size() : 0;
    return static_cast<unsigned int>((sz - hdr) / this->entry_size());
  }

  void add_entry(Global_symbol* gsym);
  void add_iplt_entry(Global_symbol* gsym);
  // A local entry of OBJECT's symbol R_SYM; dynamic relocation R_TYPE when
  // the table has a relocation section (0 for none).
  unsigned int add_local_entry(Relobj* object, unsigned int r_sym, unsigned int r_type);

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  Reloc_section* rel_;
  Target_powerpc<size, big_endian>* targ_;
  const char* name_;
};

template<int size, bool big_endian>
class Target_powerpc : public Sized_rela_target<size, big_endian>
{
 public:
  typedef typename Sized_rela_target<size, big_endian>::Address Address;
  typedef Output_data_reloc<elf::SHT_RELA, true, size, big_endian> Reloc_section;
  typedef Output_data_got_powerpc<size, big_endian> Got;
  typedef Output_data_plt_powerpc<size, big_endian> Plt;
  typedef Output_data_glink<size, big_endian> Glink;
  typedef Output_data_brlt_powerpc<size, big_endian> Brlt;
  typedef Output_data_save_res<size, big_endian> Save_res;
  typedef Stub_table<size, big_endian> Stub_table_type;

  Target_powerpc();
  ~Target_powerpc() override;

  unsigned int abiversion() const
  { return this->processor_specific_flags() & elf::EF_PPC64_ABI; }
  bool is_elfv2() const { return size == 64 && this->abiversion() >= 2; }
  bool is_elfv1() const { return size == 64 && this->abiversion() < 2; }
  // Records an input's ABI version; false when it conflicts with the
  // output's.
  bool check_abi_version(unsigned int version, unsigned int* output_version);

  int reference_flags(unsigned int r_type) const
  { return ppc_reference_flags(size, r_type) | (this->is_elfv1() ? 0x10 : 0); }

  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Got* got_section() const { return this->got_; }
  // The TOC base: the GOT's output section address plus the bias.
  uint64_t toc_pointer() const;
  Plt* plt_section() const { return this->plt_; }
  Plt* iplt_section() const { return this->iplt_; }
  Plt* lplt_section() const { return this->lplt_; }
  Reloc_section* rela_dyn_section(Output_layout* layout);
  Reloc_section* rela_dyn_section(Global_symbol_table* symtab, Output_layout* layout,
                                  bool for_ifunc);
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void create_iplt_section(Global_symbol_table* symtab, Output_layout* layout);
  void create_lplt_section(Output_layout* layout);
  void reserve_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                         Global_symbol* gsym);
  unsigned int tlsld_got_offset(Global_symbol_table* symtab, Output_layout* layout,
                                Relobj* object);
  unsigned int tlsld_got_offset() const { return this->tlsld_got_offset_; }
  Copy_reloc_list<elf::SHT_RELA, size, big_endian>& copy_relocs() { return this->copy_relocs_; }

  Global_symbol* tls_get_addr_symbol() const { return this->tls_get_addr_; }
  Global_symbol* tls_get_addr_opt_symbol() const { return this->tls_get_addr_opt_; }
  // SYM with __tls_get_addr replaced by __tls_get_addr_opt where that exists.
  Global_symbol* tls_call_symbol(Global_symbol* sym) const
  {
    return sym == this->tls_get_addr_ && this->tls_get_addr_opt_ != nullptr
               ? this->tls_get_addr_opt_
               : sym;
  }
  bool is_tls_get_addr(const Global_symbol* sym) const
  {
    return sym != nullptr && (sym == this->tls_get_addr_ || sym == this->tls_get_addr_opt_);
  }

  // The branch records the relaxation pass turns into stubs.
  struct Pending_branch
  {
    Relobj* object;
    unsigned int shndx;
    uint64_t offset;
    unsigned int r_type : 31;
    bool saves_toc : 1;
    unsigned int r_sym;
    uint64_t addend;
  };
  void record_branch(Powerpc_relobj<size, big_endian>* object, unsigned int shndx,
                     uint64_t offset, unsigned int r_type, unsigned int r_sym, uint64_t addend);
  bool mark_toc_saving_call(Powerpc_relobj<size, big_endian>* object, unsigned int shndx,
                            uint64_t offset, Global_symbol_table* symtab);
  bool has_pending_branches() const { return !this->pending_branches_.empty(); }
  void add_toc_save(Relobj* object, unsigned int shndx, uint64_t offset)
  { this->toc_save_locations_.insert(Toc_save_key{ object, shndx, offset }); }
  bool is_toc_save(Relobj* object, unsigned int shndx, uint64_t offset) const
  { return this->toc_save_locations_.count(Toc_save_key{ object, shndx, offset }) != 0; }
  bool plt_localentry_enabled() const { return this->plt_localentry_enabled_; }
  bool uses_prefixed_insn_relocs() const { return this->uses_prefixed_insn_relocs_; }

  // Linker-made code and tables.
  Glink* glink_section() const { return this->glink_; }
  Brlt* brlt_section() const { return this->brlt_; }
  Save_res* save_res_section() const { return this->save_res_; }
  void create_brlt_section(Output_layout* layout);
  const std::vector<Stub_table_type*>& stub_tables() const { return this->stub_tables_; }
  // The stub table serving OBJECT's section SHNDX, or null.
  Stub_table_type* stub_table_for(const Relobj* object, unsigned int shndx) const;
  std::unordered_map<uint64_t, uint32_t>& brlt_entries() { return this->brlt_entries_; }
  const std::unordered_map<uint64_t, uint32_t>& brlt_entries() const { return this->brlt_entries_; }
  bool thread_safe_plt_calls() const { return this->thread_safe_plt_calls_; }
  void set_thread_safe_plt_calls(bool v) { this->thread_safe_plt_calls_ = v; }
  void note_tls_opt_stub_used() { this->tls_get_addr_opt_stubs_used_ = true; }
  void note_localentry0_stub_used() { this->localentry0_stubs_used_ = true; }
  // 2**--plt-align when given, else the default spacing of call stubs.
  uint64_t plt_call_alignment() const;
  // The PLT slot a call to GSYM (or OBJECT's local LOCSYM) loads.
  uint64_t plt_slot_address(const Global_symbol* gsym, const Relobj* object,
                            unsigned int locsym) const;
  // Whether GSYM's PLT slot lives in the IFUNC table.
  bool global_uses_iplt(const Global_symbol* gsym) const;

  // The code address the 64-bit ELFv1 descriptor at *VALUE names, for a
  // branch to GSYM (null for a local of OBJECT); false when the code was
  // discarded.
  bool symval_for_branch(const Global_symbol_table* symtab, const Sized_symbol<size>* gsym,
                         Powerpc_relobj<size, big_endian>* object, Address* value,
                         unsigned int* dest_shndx) const;

  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override
  { return size == 32 ? 0 : (this->is_elfv2() ? 16 : 24); }
  unsigned int plt_entry_size() const override
  { return size == 32 ? 4 : (this->is_elfv2() ? 8 : 24); }

  // The stub groups and the per-pass stub decisions.
  void group_sections(Output_layout* layout, bool no_size_errors);
  bool make_stub(const Pending_branch& branch, Stub_table_type* only, Stub_table_type* first,
                 Global_symbol_table* symtab);

  bool supports_safe_icf() const override { return true; }
  // A call through a function descriptor is a reference of the caller to
  // the code the descriptor names, in the descriptor's object.
  bool gc_references_cross_objects() const override { return size == 64; }
  bool can_relax_sections() const override;
  bool abi_defines_symbol(const Global_symbol* gsym) const override;
  void locate_function_entry(Function_location* location) const override;
  const char* map_output_section_name(const Relobj*, const char* name,
                                      size_t* plen) const override;
  bool resolve(Global_symbol* to, const unsigned char* sym, Object* object,
               const char* version) override;
  void define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) override;
  void note_gc_root_symbol(Global_symbol_table* symtab, Global_symbol* gsym) const override;
  void note_gc_reference(Global_symbol_table* symtab, Relobj* src_obj, unsigned int src_shndx,
                         Relobj* dst_obj, unsigned int dst_shndx,
                         uint64_t dst_off) const override;
  void fix_split_stack_call(Relobj* object, unsigned int shndx, uint64_t fnoffset,
                            uint64_t fnsize, const unsigned char* prelocs, size_t reloc_count,
                            unsigned char* view, uint64_t view_size, std::string* from,
                            std::string* to) const override;

  void process_gc_relocs(Global_symbol_table*, Output_layout*,
                         Sized_relobj_file<size, big_endian>*, unsigned int, unsigned int,
                         const unsigned char*, size_t, Output_section*, bool, size_t,
                         const unsigned char*) override;
  void scan_section_relocs(Global_symbol_table*, Output_layout*,
                           Sized_relobj_file<size, big_endian>*, unsigned int, unsigned int,
                           const unsigned char*, size_t, Output_section*, bool, size_t,
                           const unsigned char*) override;
  void relocate_section(const Relocate_context<size, big_endian>*, unsigned int,
                        const unsigned char*, size_t, Output_section*, bool, unsigned char*,
                        Address, uint64_t, const Reloc_symbol_redirects*) override;
  void scan_relocatable_relocs(Global_symbol_table*, Output_layout*,
                               Sized_relobj_file<size, big_endian>*, unsigned int, unsigned int,
                               const unsigned char*, size_t, Output_section*, bool, size_t,
                               const unsigned char*, Reloc_strategy_list*) override;
  void emit_relocs_scan(Global_symbol_table*, Output_layout*,
                        Sized_relobj_file<size, big_endian>*, unsigned int, unsigned int,
                        const unsigned char*, size_t, Output_section*, bool, size_t,
                        const unsigned char*, Reloc_strategy_list*) override;
  void relocate_special_relocatable(const Relocate_context<size, big_endian>*, unsigned int,
                                    const unsigned char*, size_t, Output_section*, uint64_t,
                                    unsigned char*, Address, uint64_t, unsigned char*) override;

  // The 32-bit .got2 offset the -r writer adds to PIC PLT addends.
  uint64_t got2_addend(const Powerpc_relobj<size, big_endian>* object) const;

 protected:
  void do_finalize_sections(Output_layout* layout, const Input_object_list* input_objects,
                            Global_symbol_table* symtab) override;
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int index) const override;
  int64_t do_tls_offset_for_local(const Relobj* object, unsigned int symndx,
                                  unsigned int got_index) const override;
  int64_t do_tls_offset_for_global(Global_symbol* gsym, unsigned int got_index) const override;
  int do_attribute_arg_type(int) const override { return 1; }
  uint64_t do_dynamic_tag_custom_value(int64_t tag) const override;
  bool do_relax(int pass, const Input_object_list* input_objects, Global_symbol_table* symtab,
                Output_layout* layout, const Task* task) override;
  void do_plt_fde_location(const Output_data* plt, unsigned char* oview, uint64_t* address,
                           off_t* length) const override;
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                             const elf::Ehdr<size, big_endian>& ehdr) override;

 private:
  struct Toc_save_key
  {
    Relobj* object;
    unsigned int shndx;
    uint64_t offset;
    bool operator==(const Toc_save_key& o) const
    { return object == o.object && shndx == o.shndx && offset == o.offset; }
  };
  struct Toc_save_hash
  {
    size_t operator()(const Toc_save_key& k) const
    {
      return reinterpret_cast<uintptr_t>(k.object) ^ k.shndx
             ^ static_cast<uint32_t>(k.offset);
    }
  };

  void merge_attributes(const char* name, const Attributes_section_data* in);
  // A new dynamic relocation section appended to .rela.dyn's output.
  Reloc_section* new_dyn_reloc_section(Output_layout* layout);
  int64_t tls_bias(unsigned int got_type) const
  { return got_type == PPC_GOT_TLS_TPREL ? -int64_t(ppc_tp_offset) : -int64_t(ppc_dtp_offset); }

  Got* got_;
  Plt* plt_;
  Plt* iplt_;
  Plt* lplt_;
  Reloc_section* rela_dyn_;
  Glink* glink_;
  Brlt* brlt_;
  Save_res* save_res_;
  std::vector<Stub_table_type*> stub_tables_;
  std::unordered_map<uint64_t, uint32_t> brlt_entries_;
  int32_t stub_group_size_;
  bool thread_safe_plt_calls_;
  bool stub_reach_failed_;
  int stub_retry_count_;
  bool tls_get_addr_opt_stubs_used_;
  bool localentry0_stubs_used_;
  Copy_reloc_list<elf::SHT_RELA, size, big_endian> copy_relocs_;
  unsigned int tlsld_got_offset_;
  std::vector<Pending_branch> pending_branches_;
  std::unordered_set<Toc_save_key, Toc_save_hash> toc_save_locations_;
  bool plt_localentry_enabled_;
  bool plt_localentry_settled_;
  bool uses_prefixed_insn_relocs_;
  Global_symbol* tls_get_addr_;
  Global_symbol* tls_get_addr_opt_;
  std::unique_ptr<Attributes_section_data> output_attributes_;
  const char* fp_abi_source_;
  const char* long_double_source_;
  const char* vector_abi_source_;
  const char* struct_return_source_;
  std::mutex abi_lock_;

  template<int, bool>
  friend class Powerpc_scanner;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_POWERPC_POWERPC_H
