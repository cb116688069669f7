// The ARM PLT and GOT: the PLT data with its standard (short and long) and
// NaCl entry forms, the words they hold, and the GOT with the TLS words a
// static link resolves itself.
#ifndef QUARN_LINKER_TARGETS_ARM_ARM_PLT_H
#define QUARN_LINKER_TARGETS_ARM_ARM_PLT_H

#include <cstdint>
#include <vector>

#include "common/arm/arm-plt-words.h"
#include "elf/elf.h"
#include "linker/output/got.h"
#include "linker/output/output.h"
#include "linker/output/reloc.h"

namespace quarn
{

class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Relobj;
template<int size, bool big_endian>
class Sized_relobj_file;

// GOT entry types of the ARM backend.
enum Arm_got_type
{
  GOT_TYPE_STANDARD = 0,
  GOT_TYPE_TLS_OFFSET = 2,
  GOT_TYPE_TLS_PAIR = 3
};

// A 32-bit GOT that also keeps a list of words whose values the link fills in itself instead of
// leaving them to dynamic relocations. Each add_static_reloc call appends one record, and the list
// is only ever appended to here. The symbol table and layout pointers are stored as given.
template<bool big_endian>
class Arm_output_data_got : public Output_data_got<32, big_endian>
{
 public:
  Arm_output_data_got(Global_symbol_table* symtab, Output_layout* layout)
    : Output_data_got<32, big_endian>(), symtab_(symtab), layout_(layout), static_relocs_()
  {}

  // A TLS word of a static link, resolved when the GOT is written.
  void add_static_reloc(unsigned int got_offset, unsigned int r_type, Global_symbol* gsym)
  { this->static_relocs_.push_back(Static_reloc{ got_offset, r_type, true, gsym, nullptr, 0 }); }
  // The local-symbol form of the call above: it records OBJECT and local symbol INDEX, with
  // is_global false and no global symbol.
  void add_static_reloc(unsigned int got_offset, unsigned int r_type,
                        Sized_relobj_file<32, big_endian>* object, unsigned int index)
  {
    this->static_relocs_.push_back(Static_reloc{ got_offset, r_type, false, nullptr, object,
                                                 index });
  }

 protected:
  void do_write(Mapped_output_file* file) override;

 private:
  // One GOT word still to be resolved at got_offset with relocation type r_type. is_global selects
  // the meaning: when true only gsym is set (object null, index 0); when false gsym is null and
  // object/index name a local symbol.
  struct Static_reloc
  {
    unsigned int got_offset;
    unsigned int r_type;
    bool is_global;
    Global_symbol* gsym;
    Sized_relobj_file<32, big_endian>* object;
    unsigned int index;
  };

  Global_symbol_table* symtab_;
  Output_layout* layout_;
  std::vector<Static_reloc> static_relocs_;
};

// Shared PLT logic, with the entry format left to subclasses through the four do_* hooks. The base
// keeps ordinary entries and IRELATIVE entries apart: count_ and irelative_count_ are counted
// separately, and the IRELATIVE ones keep their owners in irelative_data_.
template<bool big_endian>
class Output_data_plt_arm : public Output_section_data
{
 public:
  // The relocation section type used for the PLT's relocations: SHT_REL records for a 32-bit
  // target of this byte order.
  typedef Output_data_reloc<elf::SHT_REL, true, 32, big_endian> Reloc_section;

  Output_data_plt_arm(Output_layout* layout, uint64_t addralign, Arm_output_data_got<big_endian>* got,
                      Output_data_space* got_plt, Output_data_space* got_irelative);

  // Adds an entry for GSYM (an IRELATIVE one for a local indirect
  // function).
  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  // An IRELATIVE entry for local symbol INDEX of OBJECT; its offset within
  // the IRELATIVE entries.
  unsigned int add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                                     Sized_relobj_file<32, big_endian>* object,
                                     unsigned int index);

  // May return null if no relocation section has been set up; callers should not assume one
  // exists.
  Reloc_section* rel_plt() const { return this->rel_; }

  uint64_t address_for_global(const Global_symbol* gsym) const;
  uint64_t address_for_local(const Relobj* object, unsigned int index) const;

  // Counts both kinds, so 3 ordinary and 2 IRELATIVE entries give 5.
  unsigned int entry_count() const { return this->count_ + this->irelative_count_; }
  // Both sizes come from the subclass through the non-virtual wrappers, so callers never depend on
  // the concrete PLT form.
  unsigned int first_plt_entry_offset() const { return this->do_first_plt_entry_offset(); }
  unsigned int get_plt_entry_size() const { return this->do_get_plt_entry_size(); }

 protected:
  // The size of the header that comes before the first ordinary entry, in bytes.
  virtual unsigned int do_first_plt_entry_offset() const = 0;
  virtual unsigned int do_get_plt_entry_size() const = 0;
  // Writes the header at POV. The GOT and PLT addresses are passed in so that the header can refer
  // to the GOT relative to its own position.
  virtual void do_fill_first_plt_entry(unsigned char* pov, uint32_t got_address,
                                       uint32_t plt_address) = 0;
  // Writes one entry at POV, given the entry's own GOT slot offset and PLT offset together with
  // both base addresses.
  virtual void do_fill_plt_entry(unsigned char* pov, uint32_t got_address, uint32_t plt_address,
                                 uint32_t got_offset, uint32_t plt_offset) = 0;

  void do_adjust_output_section(Output_section* os) override;
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 public:
  void set_final_data_size() override;

 private:
  // The owner of one IRELATIVE entry. is_global picks gsym for a global owner, or object/index for
  // a local indirect function.
  struct Irelative_entry
  {
    Global_symbol* gsym;
    Sized_relobj_file<32, big_endian>* object;
    unsigned int index;
    bool is_global;
  };

  Reloc_section* rel_irelative(Global_symbol_table* symtab, Output_layout* layout);

  Reloc_section* rel_;
  Reloc_section* irelative_rel_;
  Arm_output_data_got<big_endian>* got_;
  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  // count_ counts ordinary entries only; irelative_count_ counts the IRELATIVE ones, and
  // entry_count() adds the two.
  unsigned int count_;
  unsigned int irelative_count_;
  std::vector<Irelative_entry> irelative_data_;
};

// The standard first entry with 12-byte entries, or with 16-byte entries
// under --long-plt.
template<bool big_endian>
class Output_data_plt_arm_standard : public Output_data_plt_arm<big_endian>
{
 public:
  // Entries here are 4-byte aligned. long_entries chooses between the two entry sizes for the
  // whole table.
  Output_data_plt_arm_standard(Output_layout* layout, Arm_output_data_got<big_endian>* got,
                               Output_data_space* got_plt, Output_data_space* got_irelative,
                               bool long_entries)
    : Output_data_plt_arm<big_endian>(layout, 4, got, got_plt, got_irelative),
      long_entries_(long_entries)
  {}

 protected:
  // A 20-byte header, then entries of 12 bytes each, or 16 bytes each when long_entries is true.
  unsigned int do_first_plt_entry_offset() const override { return 20; }
  unsigned int do_get_plt_entry_size() const override { return this->long_entries_ ? 16 : 12; }
  void do_fill_first_plt_entry(unsigned char* pov, uint32_t got_address,
                               uint32_t plt_address) override;
  void do_fill_plt_entry(unsigned char* pov, uint32_t got_address, uint32_t plt_address,
                         uint32_t got_offset, uint32_t plt_offset) override;

 private:
  bool long_entries_;
};

// The NaCl form: 16-byte alignment, a 64-byte header and 16-byte entries, with no choice of long
// or short entries.
template<bool big_endian>
class Output_data_plt_arm_nacl : public Output_data_plt_arm<big_endian>
{
 public:
  Output_data_plt_arm_nacl(Output_layout* layout, Arm_output_data_got<big_endian>* got,
                           Output_data_space* got_plt, Output_data_space* got_irelative)
    : Output_data_plt_arm<big_endian>(layout, 16, got, got_plt, got_irelative)
  {}

 protected:
  unsigned int do_first_plt_entry_offset() const override { return 64; }
  unsigned int do_get_plt_entry_size() const override { return 16; }
  void do_fill_first_plt_entry(unsigned char* pov, uint32_t got_address,
                               uint32_t plt_address) override;
  void do_fill_plt_entry(unsigned char* pov, uint32_t got_address, uint32_t plt_address,
                         uint32_t got_offset, uint32_t plt_offset) override;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_ARM_ARM_PLT_H
