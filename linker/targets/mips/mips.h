// The MIPS backend in its four flavours (32- and 64-bit, each big- and
// little-endian; o32 and n32 objects are 32-bit, n64 objects 64-bit), with
// the Native Client variant: the target, its input objects, its global
// symbol record and the selectors that find it.
#ifndef QUARN_LINKER_TARGETS_MIPS_MIPS_H
#define QUARN_LINKER_TARGETS_MIPS_MIPS_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "elf/mips.h"
#include "linker/input/object.h"
#include "linker/output/output.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"
#include "linker/targets/mips/mips-arch.h"

namespace quarn
{

class Attributes_section_data;
class Output_layout;

template<int size, bool big_endian>
class Mips_relobj;
template<int size, bool big_endian>
struct Mips_got_layout;
template<int size, bool big_endian>
class Mips_output_data_got;
template<int size, bool big_endian>
class Mips_output_data_plt;
template<int size, bool big_endian>
class Mips_output_data_mips_stubs;
template<int size, bool big_endian>
class Mips_output_data_la25_stub;
template<int sh_type, bool dynamic, int size, bool big_endian>
class Output_data_reloc;
class Output_data_space;
template<int sh_type, int size, bool big_endian>
class Copy_reloc_list;

// A MIPS16 function or call stub section of an input object and the
// function it serves: the section's R_MIPS_NONE names it for good, else its
// first other relocation does.
class Mips16_stub_section
{
 public:
  Mips16_stub_section(Relobj* object, unsigned int shndx) : object_(object), shndx_(shndx) {}

  Relobj* object() const { return this->object_; }
  unsigned int shndx() const { return this->shndx_; }
  unsigned int local_target() const { return this->local_target_; }
  Global_symbol* global_target() const { return this->global_target_; }
  bool has_target() const { return this->local_target_ != 0 || this->global_target_ != nullptr; }

  // Notes a relocation of type T in the stub against local symbol LOCAL
  // (GLOBAL null) or GLOBAL; true when it was the naming R_MIPS_NONE.
  bool note_reloc(unsigned int t, unsigned int local, Global_symbol* global);

  // The stub's address and size in the output.
  uint64_t output_address() const;
  uint64_t size() const;

 private:
  Relobj* object_;
  unsigned int shndx_;
  unsigned int local_target_ = 0;
  Global_symbol* global_target_ = nullptr;
  bool none_seen_ = false;
};

// Areas of a global GOT entry.
enum Mips_got_area
{
  GOT_AREA_NORMAL = 0,
  GOT_AREA_RELOC_ONLY = 1,
  GOT_AREA_NONE = 2
};

// The global symbol of a MIPS link: the core record plus what the MIPS16
// stubs, PLT and lazy stubs, LA25 stubs and the GOT keep per symbol.
template<int size>
class Mips_global_symbol : public Sized_symbol<size>
{
 public:
  bool fn_stub_wanted = false;
  bool reached_by_nonpic_branch = false;
  uint32_t la25_entry_offset = 0xffffffff;
  bool static_reloc_seen = false;
  bool lazy_stub_forbidden = false;
  uint32_t mips_stubs_offset = 0;
  bool needs_canonical_address = false;
  uint32_t got_area = GOT_AREA_NONE;
  uint32_t global_area_offset = 0xffffffff;
  bool got_used_only_for_calls = true;
  bool in_lazy_stub_set = false;
  bool has_standard_plt_entry = false;
  bool has_compressed_plt_entry = false;
  uint32_t standard_plt_offset = 0xffffffff;
  uint32_t compressed_plt_offset = 0xffffffff;
  Mips16_stub_section* fn_stub_section = nullptr;
  Mips16_stub_section* call_stub_section = nullptr;
  Mips16_stub_section* call_fp_stub_section = nullptr;
  bool secondary_got_fixup_done = false;
};

// st_other tests.
inline bool
mips_st_other_is_mips16(unsigned char other)
{ return (other & elf::STO_MIPS16) == elf::STO_MIPS16; }

inline bool
mips_st_other_is_micromips(unsigned char other)
{ return (other & 0xc0) == elf::STO_MICROMIPS; }

// A relocatable MIPS input: the core object plus its processor-specific
// claims (e_flags, .reginfo, .MIPS.abiflags, .gnu.attributes, options) and
// the ISA of its local symbols.
template<int size, bool big_endian>
class Mips_relobj : public Sized_relobj_file<size, big_endian>
{
 public:
  typedef typename elf::Elf_types<size>::Elf_Addr Address;

  Mips_relobj(const std::string& name, Input_file* input_file, off_t offset,
              const elf::Ehdr<size, big_endian>& ehdr);
  ~Mips_relobj() override;

  uint32_t processor_specific_flags() const { return this->e_flags_; }
  bool is_pic() const { return (this->e_flags_ & elf::EF_MIPS_PIC) != 0; }
  bool is_n32() const { return (this->e_flags_ & elf::EF_MIPS_ABI2) != 0; }
  bool merge_processor_specific_data() const { return this->merge_; }

  // The GP value the object's code was assembled against.
  Address gp_value() const { return this->gp_; }

  bool has_reginfo() const { return this->has_reginfo_; }
  const uint32_t* cprmasks() const { return this->cprmask_; }
  uint32_t gprmask() const { return this->gprmask_; }
  const Mips_abiflags* abiflags() const { return this->abiflags_.get(); }
  const Attributes_section_data* attributes() const { return this->attributes_.get(); }

  bool local_symbol_is_mips16(unsigned int symndx) const
  { return symndx < this->local_mips16_.size() && this->local_mips16_[symndx]; }
  bool local_symbol_is_micromips(unsigned int symndx) const
  { return symndx < this->local_micromips_.size() && this->local_micromips_[symndx]; }

  bool is_mips16_stub_section(unsigned int shndx) const
  {
    return shndx < this->stub_marks_.size() && this->stub_marks_[shndx] != 0;
  }
  bool is_mips16_call_fp_stub_section(unsigned int shndx) const
  { return shndx < this->stub_marks_.size() && this->stub_marks_[shndx] == stub_call_fp; }
  unsigned int pdr_shndx() const { return this->pdr_shndx_; }
  // Whether relocations in section SHNDX may name MIPS16 code as it is
  // (stub sections and .pdr).
  bool section_allows_mips16_refs(unsigned int shndx) const
  { return this->is_mips16_stub_section(shndx) || shndx == this->pdr_shndx_; }
  bool has_call_fp_stub_sections() const;

  // Scan bookkeeping: the stub record of stub section SHNDX (made on first
  // use), and a relocation of type T against local symbol SYMNDX in the
  // ordinary section SHNDX.
  Mips16_stub_section* mips16_stub(unsigned int shndx);
  void note_local_reference(unsigned int shndx, unsigned int symndx, unsigned int t);

  // Drops the stub sections nothing needs and records the others with
  // their functions.
  void discard_mips16_stub_sections(Global_symbol_table* symtab);

  // The kept function and call stubs of local symbol SYMNDX, or null.
  const Mips16_stub_section* local_fn_stub(unsigned int symndx) const;
  const Mips16_stub_section* local_call_stub(unsigned int symndx) const;

  // The GOT this object's references go to; null until its first one.
  Mips_got_layout<size, big_endian>* got_layout() const { return this->got_layout_; }
  void set_got_layout(Mips_got_layout<size, big_endian>* g) { this->got_layout_ = g; }

 protected:
  void do_read_symbols(Read_symbols_views* sd) override;
  void do_count_local_symbols(String_pool* strtab, String_pool* dynstr) override;

 private:
  void read_reginfo(unsigned int shndx);
  void read_abiflags(unsigned int shndx);
  void read_options(unsigned int shndx);
  void discard_section(unsigned int shndx);

  enum { stub_fn = 1, stub_call = 2, stub_call_fp = 6 };

  uint32_t e_flags_;
  std::vector<bool> local_mips16_;
  std::vector<bool> local_micromips_;
  // Per section: 1 function stub, 2 call stub, 6 call-fp stub (which is
  // also a call stub), 0 none.
  std::vector<unsigned char> stub_marks_;
  bool has_stub_sections_ = false;
  unsigned int pdr_shndx_;
  Address gp_;
  bool has_reginfo_;
  bool merge_;
  std::unique_ptr<Attributes_section_data> attributes_;
  std::unique_ptr<Mips_abiflags> abiflags_;
  uint32_t gprmask_;
  uint32_t cprmask_[4];
  Mips_got_layout<size, big_endian>* got_layout_ = nullptr;
  std::map<unsigned int, std::unique_ptr<Mips16_stub_section>> stubs_;
  std::set<unsigned int> local_non_mips16_refs_;
  std::set<unsigned int> local_mips16_calls_;
  std::map<unsigned int, const Mips16_stub_section*> local_fn_stubs_;
  std::map<unsigned int, const Mips16_stub_section*> local_call_stubs_;
};

// A data word against a symbol of a shared object, decided at the end of
// the scan; a copy candidate also keeps its relocation type.
template<int size>
struct Mips_deferred_dynamic_reloc
{
  Mips_global_symbol<size>* symbol;
  Relobj* object;
  unsigned int shndx;
  Output_section* output_section;
  uint64_t offset;
  unsigned int r_type;
};

// A GOT16 or HI16 against a local symbol in a REL section, waiting in the
// scan for its LO16 partner of the same section (the list is emptied at the
// end of each section).
template<int size, bool big_endian>
struct Mips_local_hi16_reference
{
  unsigned int r_type;
  unsigned int symndx;
  uint32_t immediate;
};

template<int size, bool big_endian>
class Target_mips : public Sized_target<size, big_endian>
{
 public:
  typedef typename Sized_target<size, big_endian>::Address Address;

  Target_mips() : Target_mips(nullptr) {}
  ~Target_mips() override;

  typedef Output_data_reloc<elf::SHT_REL, true, size, big_endian> Reloc_section;

  // The value of "_gp", 0 when there is none.
  Address gp_value() const;
  // The gp value of OBJECT's code: "_gp" plus where OBJECT's GOT starts.
  Address gp_value_for_object(const Relobj* object) const;

  // The special sections, made on first use (null before).
  Mips_output_data_got<size, big_endian>* got_section(Global_symbol_table* symtab,
                                                      Output_layout* layout);
  Mips_output_data_got<size, big_endian>* got_section() const { return this->got_; }
  Reloc_section* rel_dyn_section(Output_layout* layout);
  Mips_output_data_plt<size, big_endian>* plt_section() const { return this->plt_; }
  Mips_output_data_mips_stubs<size, big_endian>* mips_stubs() const { return this->mips_stubs_; }
  Mips_output_data_mips_stubs<size, big_endian>* make_mips_stubs(Output_layout* layout);
  Mips_output_data_la25_stub<size, big_endian>* la25_stub_section() const
  { return this->la25_stubs_; }
  // Gives SYM a PLT entry (creating the PLT).
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                      Mips_global_symbol<size>* sym);
  void copy_reloc(Global_symbol_table* symtab, Output_layout* layout,
                  Mips_global_symbol<size>* sym, Relobj* object);
  // A reference that a copy of SYM would satisfy, settled at the end of
  // the scan.
  void copy_candidate(const Mips_deferred_dynamic_reloc<size>& r)
  { this->copy_candidates_.push_back(r); }
  void defer_dynamic_reloc(const Mips_deferred_dynamic_reloc<size>& r)
  { this->deferred_dynamic_relocs_.push_back(r); }
  std::vector<Mips_local_hi16_reference<size, big_endian>>& local_hi16_references()
  { return this->local_hi16_references_; }

  bool is_output_micromips() const
  {
    return this->are_processor_specific_flags_set()
           && (this->processor_specific_flags() & elf::EF_MIPS_ARCH_ASE_MICROMIPS) != 0;
  }

  const Mips_abiflags* merged_abiflags() const { return this->abiflags_.get(); }

  // Merges OBJECT's processor-specific claims into the output's.
  void merge_object_processor_data(Mips_relobj<size, big_endian>* object);

  // Whether references to SYM resolve inside the output.
  static bool symbol_binds_locally(const Global_symbol* sym, bool has_dynsym_entry,
                                   bool protected_function_answer);

  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override { return 32; }
  unsigned int plt_entry_size() const override { return 16; }

  bool abi_defines_symbol(const Global_symbol* sym) const override;
  bool keeps_section_type(uint32_t type) const override;
  bool uses_own_dynsym_order() const override { return true; }
  void adjust_dynsym_entry(const Global_symbol* sym, unsigned char* entry) const override;
  Sized_symbol<size>* make_symbol(const char* name, elf::Elf_Half machine, Object* object,
                                  unsigned int shndx, uint64_t value) override;
  unsigned int reloc_symbol_from_info(const unsigned char* preloc) const override;
  Output_section* new_output_section_object(const char* name, uint32_t type,
                                            uint64_t flags) override;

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
  void relocate_relocs(const Relocate_context<size, big_endian>*, unsigned int,
                       const unsigned char*, size_t, Output_section*, uint64_t, unsigned char*,
                       Address, uint64_t, unsigned char*, uint64_t) override;
  void relocate_special_relocatable(const Relocate_context<size, big_endian>*, unsigned int,
                                    const unsigned char*, size_t, Output_section*, uint64_t,
                                    unsigned char*, Address, uint64_t, unsigned char*) override;

 protected:
  explicit Target_mips(const Target_traits* traits);

  void do_finalize_sections(Output_layout* layout, const Input_object_list* input_objects,
                            Global_symbol_table* symtab) override;
  uint64_t do_dynsym_value(const Global_symbol*) const override;
  unsigned int do_set_dynsym_indexes(std::vector<Global_symbol*>* dyn_symbols,
                                     unsigned int index, std::vector<Global_symbol*>* syms,
                                     String_pool* dynpool, Versions* versions,
                                     Global_symbol_table* symtab) const override;
  uint64_t do_dynamic_tag_custom_value(int64_t tag) const override;
  void do_adjust_elf_header(unsigned char* view, int len) override;
  uint64_t do_plt_address_for_global(const Global_symbol*) const override;
  uint64_t do_plt_address_for_local(const Relobj*, unsigned int) const override;
  int do_attribute_arg_type(int tag) const override;
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                             const elf::Ehdr<32, false>& ehdr) override;
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                             const elf::Ehdr<32, true>& ehdr) override;
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                             const elf::Ehdr<64, false>& ehdr) override;
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                             const elf::Ehdr<64, true>& ehdr) override;

 private:
  void finalize_dynamic(Output_layout* layout, const Input_object_list* input_objects,
                        Global_symbol_table* symtab);
  void emit_rel32(Global_symbol_table* symtab, Output_layout* layout,
                  const Mips_deferred_dynamic_reloc<size>& r);

  template<int osize, bool obig_endian>
  Object* make_object(const std::string& name, Input_file* input_file, off_t offset,
                      const elf::Ehdr<osize, obig_endian>& ehdr);

  // The "_gp" symbol, null until finalisation sets it.
  Global_symbol* gp_;
  // The machine pairs of machine_extends.
  Mips_machine_extensions extensions_;
  std::unique_ptr<Attributes_section_data> attributes_;
  std::unique_ptr<Mips_abiflags> abiflags_;
  uint32_t output_machine_;
  bool has_abiflags_;
  bool entry_is_compressed_;
  // The OR of the register masks of the merged inputs with a .reginfo.
  bool have_reginfo_;
  uint32_t gprmask_;
  uint32_t cprmask_[4];
  Output_layout* layout_ = nullptr;
  Mips_output_data_got<size, big_endian>* got_ = nullptr;
  Reloc_section* rel_dyn_ = nullptr;
  // What the leading null record of .rel.dyn refers to; nothing else owns it.
  std::unique_ptr<Output_data_zero_fill> rel_dyn_null_;
  Mips_output_data_plt<size, big_endian>* plt_ = nullptr;
  Mips_output_data_mips_stubs<size, big_endian>* mips_stubs_ = nullptr;
  Mips_output_data_la25_stub<size, big_endian>* la25_stubs_ = nullptr;
  Output_data_space* rld_map_ = nullptr;
  Copy_reloc_list<elf::SHT_REL, size, big_endian>* copy_relocs_ = nullptr;
  std::vector<Mips_deferred_dynamic_reloc<size>> deferred_dynamic_relocs_;
  std::vector<Mips_deferred_dynamic_reloc<size>> copy_candidates_;
  std::vector<Mips_local_hi16_reference<size, big_endian>> local_hi16_references_;
};

template<int size, bool big_endian>
class Target_mips_nacl : public Target_mips<size, big_endian>
{
 public:
  Target_mips_nacl();
};

template<int size, bool big_endian>
class Target_selector_mips : public Target_selector
{
 public:
  static const int target_size = size;
  static const bool target_big_endian = big_endian;

  Target_selector_mips()
    : Target_selector(elf::EM_MIPS, size, big_endian,
                      size == 32 ? (big_endian ? "elf32-tradbigmips" : "elf32-tradlittlemips")
                                 : (big_endian ? "elf64-tradbigmips" : "elf64-tradlittlemips"),
                      size == 32 ? (big_endian ? "elf32btsmip" : "elf32ltsmip")
                                 : (big_endian ? "elf64btsmip" : "elf64ltsmip"))
  {}

 protected:
  Target* do_create_target() override { return new Target_mips<size, big_endian>(); }

  // n32 objects and scripts name the 32-bit flavours with an "n".
  void do_supported_vusk_names(std::vector<const char*>* names) override
  {
    Target_selector::do_supported_vusk_names(names);
    if (size == 32)
      names->push_back(big_endian ? "elf32-ntradbigmips" : "elf32-ntradlittlemips");
  }
};

template<int size, bool big_endian>
class Target_selector_mips_nacl
  : public Target_selector_nacl<Target_selector_mips<size, big_endian>,
                                Target_mips_nacl<size, big_endian>>
{
 public:
  Target_selector_mips_nacl()
    : Target_selector_nacl<Target_selector_mips<size, big_endian>,
                           Target_mips_nacl<size, big_endian>>(
          "mipsel", "elf32-tradlittlemips-nacl", "elf32-tradlittlemips-nacl")
  {}
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_MIPS_MIPS_H
