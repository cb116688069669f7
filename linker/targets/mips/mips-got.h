// The MIPS global offset table. The scan only records which words the
// objects need (slots, page ranges, global symbols); the finishing step
// lays the table out at once, in one GOT or, when one GOT would be out of
// reach of a signed 16-bit offset from gp, in a primary GOT and secondary
// GOTs, each object using exactly one of them.
#ifndef QUARN_LINKER_TARGETS_MIPS_MIPS_GOT_H
#define QUARN_LINKER_TARGETS_MIPS_MIPS_GOT_H

#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "linker/output/got.h"
#include "linker/output/reloc.h"
#include "linker/targets/mips/mips.h"

namespace quarn
{

class Global_symbol_table;
class Input_object_list;
class Output_layout;

enum Mips_tls_kind
{
  TLS_KIND_NONE = 0,
  TLS_KIND_GD = 1,
  TLS_KIND_LDM = 2,
  TLS_KIND_IE = 4
};

// The keys under which symbols and objects remember their GOT offsets.
enum Mips_got_type
{
  MIPS_GOT_STANDARD = 0,
  MIPS_GOT_TLS_OFFSET = 1,
  MIPS_GOT_TLS_PAIR = 2,
  MIPS_GOT_MULTI_STANDARD = 3,
  MIPS_GOT_MULTI_TLS_OFFSET = 1027,
  MIPS_GOT_MULTI_TLS_PAIR = 2051
};

unsigned int mips_tls_kind(unsigned int r_type);
unsigned int mips_tls_got_entries(unsigned int kind);

// gp lies 0x7ff0 bytes into a GOT and reaches 0x7fff bytes past itself:
// a larger GOT is split, and a GOT whose last word starts beyond that
// reach cannot be used at all.
const uint64_t mips_max_got_bytes = 0x7ff0 + 0x7fff;
const uint64_t mips_got_reach_bytes = 0x7ff0 + 0x8000;

template<int size, bool big_endian>
struct Mips_got_slot
{
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  Address addend;
  uint32_t local_index;
  Mips_relobj<size, big_endian>* object;
  Mips_global_symbol<size>* symbol;
  unsigned char tls_kind;
  bool is_section_symbol;
  uint32_t shndx;

  bool is_global() const { return this->local_index == -1U; }
  uint32_t hash() const;
  bool operator==(const Mips_got_slot& other) const;
};

template<int size, bool big_endian>
struct Mips_got_slot_hash
{
  size_t operator()(const Mips_got_slot<size, big_endian>& slot) const { return slot.hash(); }
};

// One range of addends of a page reference.
struct Mips_got_page_span
{
  int32_t lowest_addend;
  int32_t highest_addend;
  uint32_t pages() const
  {
    return static_cast<uint32_t>((static_cast<int64_t>(this->highest_addend)
                                  - this->lowest_addend + 0x1ffff)
                                 >> 16);
  }
};

// The bookkeeping of one GOT: the master (every reference), the record of
// one object, or an output GOT.
template<int size, bool big_endian>
struct Mips_got_layout
{
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  typedef Mips_got_slot<size, big_endian> Slot;

  uint32_t local_count = 0;
  uint32_t page_count = 0;
  uint32_t global_count = 0;
  uint32_t reloc_only_count = 0;
  uint32_t tls_count = 0;
  uint32_t tls_ldm_offset = -1U;
  // Master only: symbols with a non-TLS reference, in first-met order.
  std::vector<Mips_global_symbol<size>*> global_symbols;
  std::unordered_set<const Mips_global_symbol<size>*> global_symbol_set;
  // Distinct slots in first-met order.
  std::vector<Slot> slots;
  std::unordered_set<Slot, Mips_got_slot_hash<size, big_endian>> slot_set;
  uint32_t page_start = 0;
  uint32_t page_next = 0;
  // Page address to offset; guarded by PAGE_LOCK once relocation starts.
  std::unordered_map<uint64_t, uint32_t> page_offsets;
  std::mutex page_lock;
  Mips_got_layout* next = nullptr;
  uint32_t index = -1U;
  uint32_t offset = 0;

  // Inserts SLOT unless an equal one is there; true when inserted.
  bool insert_slot(const Slot& slot);
  void count_slot(const Slot& slot);
  uint64_t bytes() const
  {
    return (uint64_t(this->local_count) + this->page_count + this->global_count
            + this->tls_count + 2)
           * (size / 8);
  }
};

template<int size, bool big_endian>
struct Mips_got_fixup
{
  uint32_t word_offset;
  uint32_t r_type;
  Mips_global_symbol<size>* symbol;
  Mips_relobj<size, big_endian>* object;
  uint32_t index;
};

template<int size, bool big_endian>
class Mips_output_data_got : public Output_data_got<size, big_endian>
{
 public:
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  typedef Mips_got_layout<size, big_endian> Layout;
  typedef Mips_got_slot<size, big_endian> Slot;
  typedef Mips_relobj<size, big_endian> Object_type;
  typedef Mips_global_symbol<size> Symbol_type;
  typedef Output_data_reloc<elf::SHT_REL, true, size, big_endian> Reloc_section;
  static const unsigned int esize = size / 8;

  Mips_output_data_got(Target_mips<size, big_endian>* target, Global_symbol_table* symtab,
                       Output_layout* layout);
  ~Mips_output_data_got() override;

  // Recording, during the scan.
  void record_local_slot(Object_type* object, unsigned int symndx, Address addend,
                         unsigned int r_type, unsigned int shndx, bool is_section_symbol);
  void record_global_slot(Symbol_type* sym, Object_type* object, unsigned int r_type,
                          bool dyn_reloc, bool for_call);
  void record_page_reference(Object_type* object, unsigned int symndx, int32_t addend);

  // The lay-out, once, in the finishing step.
  void finalize_got_layout(const Input_object_list* input_objects);

  bool multi_got() const { return this->primary_ != nullptr; }
  const Layout* master() const { return &this->master_; }
  const Layout* primary() const { return this->primary_; }
  // The GOT the object uses; null for an object without GOT references
  // in a multi-GOT link.
  Layout* got_layout_of(const Object_type* object) const;
  // The words before the global area of the primary (or only) GOT.
  uint32_t local_gotno() const;
  uint32_t first_got_dynsym_index() const { return this->first_got_dynsym_index_; }
  void set_first_got_dynsym_index(uint32_t i) { this->first_got_dynsym_index_ = i; }

  // Lookups of relocation application.
  unsigned int global_got_type(unsigned int base, const Object_type* object) const;
  uint32_t got_offset_of(const Object_type* object) const;
  unsigned int tls_ldm_offset(const Object_type* object) const;
  // The page entry holding PAGE for OBJECT's GOT, allocated on first use.
  unsigned int get_got_page_offset(Address page, const Object_type* object);
  unsigned int get_primary_got_offset(const Symbol_type* sym) const;
  // Rewrites the word at OFFSET with VALUE (a symbol's changed value).
  void rewrite_word(unsigned int offset, Address value);

 protected:
  void do_write(Mapped_output_file* file) override;

 private:
  void add_local_area_entries(Layout* g);
  void add_page_entries(Layout* g);
  void add_global_area_entries(Layout* g, uint32_t normal_count);
  void add_tls_entries(Layout* g);
  void merge_gots(const Input_object_list* input_objects);
  bool try_merge_layout(Layout* from, Object_type* object, Layout* to);
  bool secondary_under_pic(const Layout* g) const;
  void note_global_offset(Symbol_type* sym, unsigned int type);
  Reloc_section* rel_dyn();
  Layout* object_layout(Object_type* object);
  void write_word(unsigned int offset, Address value);

  Target_mips<size, big_endian>* target_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  std::vector<Mips_got_fixup<size, big_endian>> static_fixups_;
  unsigned char* got_view_;
  uint32_t first_got_dynsym_index_;
  Layout master_;
  Layout* primary_;
  std::vector<Mips_got_fixup<size, big_endian>> secondary_fixups_;
  // (object, symbol index) to page ranges, master only.
  std::map<std::pair<const Object_type*, unsigned int>, std::vector<Mips_got_page_span>>
      page_records_;
  // Object layouts, owned here.
  std::vector<Layout*> layouts_;
  // Guards GOT_VIEW_ and the words written after the GOT was written.
  std::mutex view_lock_;
  // Words written before the GOT itself was: replayed by do_write.
  std::vector<std::pair<unsigned int, Address>> early_words_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_MIPS_MIPS_GOT_H
