// Far-branch veneers and Cortex-A53 erratum stubs of the AArch64 backend:
// the stub kinds and their code, the stub table of one stub group, the
// relaxed input section after which a table is laid out, the output
// section that cuts its code into groups, and the AArch64 input object,
// which knows its sections' tables and its mapping symbols.
#ifndef QUARN_LINKER_TARGETS_AARCH64_AARCH64_STUBS_H
#define QUARN_LINKER_TARGETS_AARCH64_AARCH64_STUBS_H

#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/input/object.h"
#include "linker/output/output.h"

namespace quarn
{

class Task;
class Global_symbol_table;
class Output_layout;
template<int size, bool big_endian>
class Target_aarch64;
template<int size, bool big_endian>
class AArch64_input_section;
template<int size, bool big_endian>
class AArch64_relobj;

// Stub kinds. Reloc stubs carry far branches; erratum stubs hold one
// instruction moved out of an erratum sequence and branch back.
enum AArch64_stub_kind
{
  AARCH64_STUB_NONE = 0,
  AARCH64_STUB_ADRP_BRANCH = 1,
  AARCH64_STUB_LONG_BRANCH_ABS = 2,
  AARCH64_STUB_LONG_BRANCH_PCREL = 3,
  AARCH64_STUB_E843419 = 4,
  AARCH64_STUB_E835769 = 5
};

// The code of a stub kind, before its fields are filled.
struct AArch64_stub_pattern
{
  const uint32_t* words;
  unsigned int count;
};
const AArch64_stub_pattern& aarch64_stub_pattern(int kind);
inline unsigned int
aarch64_stub_size(int kind)
{ return aarch64_stub_pattern(kind).count * 4; }

// The default span of one stub group: a little under the 128 MiB reach of
// B and BL, leaving room for the table itself.
const uint64_t aarch64_default_stub_group_size = 0x7ffbffc;
// The group size the --stub-group-size value ARG asks for.
uint64_t aarch64_stub_group_size(int arg);

// The stub a branch from LOCATION to DESTINATION needs; none when B or BL
// reach. An ADRP stub is chosen only with GROUP_SIZE and a table's worth
// of margin on the ADRP's reach, so that the stub, which lies up to a
// group away from the branch, reaches the destination too.
int aarch64_stub_kind_for_branch(uint64_t location, uint64_t destination, bool pic_output,
                                 uint64_t group_size);

// The Cortex-A53 erratum sequences: ADRP, a load or store, then a load or
// store based on the ADRP's register (843419); a load or store followed by
// a 64-bit multiply-accumulate (835769).
bool aarch64_is_843419_sequence(uint32_t adrp, uint32_t insn2, uint32_t insn3);
bool aarch64_is_835769_pair(uint32_t insn1, uint32_t insn2);

// The fields a stub writes into its code.
struct AArch64_stub_words
{
  // A B from PLACE to TARGET; false when out of reach.
  static bool branch(uint64_t place, uint64_t target, uint32_t* insn);
  // Fills the ADRP and ADD of an ADRP-branch stub at PLACE; false when the
  // destination's page is out of the ADRP's reach.
  static bool adrp_branch(uint64_t place, uint64_t destination, uint32_t words[2]);
  // The ADR that replaces ADRP V at PLACE, or false when its page is more
  // than 1 MiB from PLACE.
  static bool adrp_to_adr(uint32_t adrp, uint64_t place, uint32_t* adr);
};

// A far-branch stub.
struct AArch64_reloc_stub
{
  int kind;
  // Offset in the table's far-branch area.
  uint32_t offset;
  uint64_t destination;
};

// Identifies a far-branch stub inside one table. The whole addend is kept,
// so that branches to different places never share a stub.
struct AArch64_reloc_stub_key
{
  int kind;
  // The local symbol's index; -1U for a global symbol.
  unsigned int r_sym;
  // The global symbol, or the object of a local one.
  const void* symbol_or_object;
  int64_t addend;

  bool operator==(const AArch64_reloc_stub_key& o) const
  {
    return (kind == o.kind && r_sym == o.r_sym && symbol_or_object == o.symbol_or_object
            && addend == o.addend);
  }

  struct Hash
  {
    size_t operator()(const AArch64_reloc_stub_key& k) const
    {
      uint64_t h = reinterpret_cast<uintptr_t>(k.symbol_or_object);
      h ^= (static_cast<uint64_t>(k.r_sym) << 3) ^ static_cast<uint64_t>(k.kind);
      h = (h ^ static_cast<uint64_t>(k.addend)) * 0x9e3779b97f4a7c15ULL;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
};

// An erratum stub: the moved instruction, then a branch back to the one
// after its site.
struct AArch64_erratum_stub
{
  int kind;
  unsigned int shndx;
  // The site's offset in its input section.
  uint32_t section_offset;
  // For 843419: the offset of the sequence's ADRP in the same section.
  uint32_t adrp_offset;
  // The instruction as read from the input; the relocated one replaces
  // it when the object is relocated.
  uint32_t insn;
  // Offset in the table's erratum area.
  uint32_t offset;
  // The site's output address, as of the last pass.
  uint64_t site_address;
};

// The stubs of one stub group, laid out after the group's owner section.
template<int size, bool big_endian>
class AArch64_stub_table : public Output_data
{
 public:
  typedef std::unordered_map<AArch64_reloc_stub_key, AArch64_reloc_stub,
                             AArch64_reloc_stub_key::Hash>
      Reloc_stub_map;
  // (object, section, site offset) -> stub, so that one section's stubs
  // are one run.
  typedef std::tuple<const Relobj*, unsigned int, uint32_t> Erratum_key;
  typedef std::map<Erratum_key, AArch64_erratum_stub> Erratum_stub_map;

  explicit AArch64_stub_table(AArch64_input_section<size, big_endian>* owner)
    : Output_data(), owner_(owner), reloc_stubs_(), erratum_stubs_(), reloc_area_size_(0),
      erratum_area_size_(0), last_pass_size_(0)
  {}

  AArch64_input_section<size, big_endian>* owner() const { return this->owner_; }
  bool empty() const { return this->reloc_stubs_.empty() && this->erratum_stubs_.empty(); }

  // The stub under KEY, made when missing; its destination becomes
  // DESTINATION.
  AArch64_reloc_stub* add_reloc_stub(const AArch64_reloc_stub_key& key, uint64_t destination);
  const AArch64_reloc_stub* find_reloc_stub(const AArch64_reloc_stub_key& key) const;
  const Reloc_stub_map& reloc_stubs() const { return this->reloc_stubs_; }

  // The erratum stub of the site, made when missing; true when made.
  bool add_erratum_stub(const Relobj* object, const AArch64_erratum_stub& stub);
  AArch64_erratum_stub* find_erratum_stub(const Relobj* object, unsigned int shndx,
                                          uint32_t section_offset);
  // The erratum stubs of section SHNDX of OBJECT.
  std::pair<typename Erratum_stub_map::iterator, typename Erratum_stub_map::iterator>
  erratum_stubs(const Relobj* object, unsigned int shndx);

  // Offset of the erratum area in the table.
  uint64_t erratum_area_offset() const { return (this->reloc_area_size_ + 3) & ~uint64_t(3); }
  // Address of a stub, once the table has one.
  uint64_t reloc_stub_address(const AArch64_reloc_stub& stub) const
  { return this->address() + stub.offset; }
  uint64_t erratum_stub_address(const AArch64_erratum_stub& stub) const
  { return this->address() + this->erratum_area_offset() + stub.offset; }

  // Takes the size the stubs now need; true when it differs from the
  // last pass's.
  bool update_last_pass_size();
  uint64_t last_pass_size() const { return this->last_pass_size_; }

  // Fills the far-branch stubs in VIEW, the table's bytes at ADDRESS.
  // Reports a stub that cannot reach its destination.
  void relocate_reloc_stubs(Relobj* object, unsigned char* view, uint64_t address);

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  uint64_t do_alignment() const override { return 4; }
  void do_clear_layout_values() override;

 private:
  AArch64_input_section<size, big_endian>* owner_;
  Reloc_stub_map reloc_stubs_;
  Erratum_stub_map erratum_stubs_;
  uint64_t reloc_area_size_;
  uint64_t erratum_area_size_;
  uint64_t last_pass_size_;
};

// Writes stub code: instruction words little-endian, the 64-bit literal of
// the long-branch kinds in the output's byte order.
template<bool big_endian>
void aarch64_write_stub_pattern(unsigned char* view, int kind);

// The input section after which a group's table is laid out. It stands in
// its output section's input list in place of the plain input section and
// writes the section's own bytes (a copy taken once), then the table.
template<int size, bool big_endian>
class AArch64_input_section : public Output_relaxed_input_section
{
 public:
  AArch64_input_section(Relobj* relobj, unsigned int shndx);
  ~AArch64_input_section() override;

  // Copies the input section's size, alignment and contents, and takes
  // its place from the current layout. Runs once.
  void init(const Task* task);

  AArch64_stub_table<size, big_endian>* stub_table() const { return this->stub_table_; }
  void set_stub_table(AArch64_stub_table<size, big_endian>* table) { this->stub_table_ = table; }
  uint32_t saved_size() const { return this->saved_size_; }
  // Where the table lies relative to the section's start.
  uint64_t table_offset() const { return (uint64_t(this->saved_size_) + 3) & ~uint64_t(3); }

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  uint64_t do_alignment() const override;
  void do_clear_layout_values() override;
  bool do_output_offset(const Relobj* object, unsigned int shndx, int64_t offset,
                        int64_t* poutput) const override;

 private:
  uint32_t saved_addralign_;
  uint32_t saved_size_;
  unsigned char* saved_contents_;
  AArch64_stub_table<size, big_endian>* stub_table_;
};

// Every output section of an AArch64 link.
template<int size, bool big_endian>
class AArch64_output_section : public Output_section
{
 public:
  AArch64_output_section(const char* name, uint32_t type, uint64_t flags)
    : Output_section(name, type, flags)
  {}

  // Cuts the input list into stub groups spanning less than GROUP_SIZE
  // bytes each and gives each a table after its last non-empty section.
  void group_sections(uint64_t group_size, Target_aarch64<size, big_endian>* target,
                      const Task* task);

 private:
  void create_stub_group(size_t first, size_t last, Target_aarch64<size, big_endian>* target,
                         std::vector<Output_relaxed_input_section*>* new_relaxed,
                         const Task* task);
};

// An AArch64 relocatable object.
template<int size, bool big_endian>
class AArch64_relobj : public Sized_relobj_file<size, big_endian>
{
 public:
  // (section index, offset) -> 'x' (code) or 'd' (data).
  typedef std::map<std::pair<unsigned int, uint64_t>, char> Mapping_symbols;

  AArch64_relobj(const std::string& name, Input_file* input_file, off_t offset,
                 const elf::Ehdr<size, big_endian>& ehdr)
    : Sized_relobj_file<size, big_endian>(name, input_file, offset, ehdr), stub_tables_(),
      mapping_symbols_(), unfixable_sites_()
  {}

  AArch64_stub_table<size, big_endian>* stub_table(unsigned int shndx) const
  { return shndx < this->stub_tables_.size() ? this->stub_tables_[shndx] : nullptr; }
  void set_stub_table(unsigned int shndx, AArch64_stub_table<size, big_endian>* table);

  const Mapping_symbols& mapping_symbols() const { return this->mapping_symbols_; }

  // One relaxation pass over the object: far branches of the current
  // layout get their stubs and, when asked, erratum sites theirs.
  void scan_sections_for_stubs(Target_aarch64<size, big_endian>* target,
                               const Global_symbol_table* symtab, const Output_layout* layout);

 protected:
  void do_initial_setup() override;
  void do_count_local_symbols(String_pool* strtab, String_pool* dynstr) override;
  void do_relocate_sections(const Global_symbol_table* symtab, const Output_layout* layout,
                            const unsigned char* pshdrs, Mapped_output_file* of,
                            Section_output_views* views) override;

 private:
  // Whether input section SHNDX has bytes in the output that the scans
  // may read, and its output address.
  bool section_output_address(unsigned int shndx, const Global_symbol_table* symtab,
                              const unsigned char* pshdrs, uint64_t* address);
  void scan_branches(Target_aarch64<size, big_endian>* target, const Global_symbol_table* symtab,
                     unsigned int reloc_shndx, const unsigned char* pshdrs);
  // The Cortex-A53 erratum scans of section SHNDX at ADDRESS.
  void scan_errata(unsigned int shndx, uint64_t address, bool fix_843419, bool fix_835769);
  void scan_843419(unsigned int shndx, const unsigned char* code, uint64_t span_start,
                   uint64_t span_length, uint64_t address);
  void scan_835769(unsigned int shndx, const unsigned char* code, uint64_t span_start,
                   uint64_t span_length, uint64_t address);
  void add_erratum_stub(unsigned int shndx, uint32_t offset, uint64_t address, uint32_t insn,
                        int kind, uint32_t adrp_offset);
  // Rewrites the erratum sites of the object's sections and writes their
  // stubs with the relocated instructions.
  void fix_errata(Mapped_output_file* of, Section_output_views* views);

  std::vector<AArch64_stub_table<size, big_endian>*> stub_tables_;
  Mapping_symbols mapping_symbols_;
  // Erratum sites that no stub table serves, reported once each.
  std::set<std::pair<unsigned int, uint32_t>> unfixable_sites_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_AARCH64_AARCH64_STUBS_H
