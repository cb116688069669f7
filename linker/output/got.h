// The global offset table: one or two words per (symbol, GOT type), each
// recording what it will hold; the words are computed when the section is
// written, after layout.
#ifndef QUARN_LINKER_OUTPUT_GOT_H
#define QUARN_LINKER_OUTPUT_GOT_H

#include <cstdint>
#include <vector>

#include "elf/elf.h"
#include "linker/layout/freelist.h"
#include "linker/output/output.h"

namespace quarn
{

class Global_symbol;
class Relobj;
class Output_data_reloc_generic;

// Local-symbol GOT services of the input objects. The input objects install
// the real ones; until then every call is an internal error.
struct Local_got_services
{
  // Whether local SYMNDX has an entry of GOT_TYPE for ADDEND.
  bool (*has_got_entry)(Relobj* object, unsigned int symndx, unsigned int got_type,
                        uint64_t addend);
  void (*set_got_offset)(Relobj* object, unsigned int symndx, unsigned int got_type,
                         unsigned int offset, uint64_t addend);
  // The final value of local SYMNDX plus ADDEND.
  uint64_t (*symbol_value)(Relobj* object, unsigned int symndx, uint64_t addend);
  bool (*is_tls)(Relobj* object, unsigned int symndx);
};

void set_local_got_services(const Local_got_services& services);

class Output_data_got_base : public Output_section_data_build
{
 public:
  explicit Output_data_got_base(uint64_t addralign)
    : Output_section_data_build(addralign)
  { }
  Output_data_got_base(uint64_t data_size, uint64_t addralign)
    : Output_section_data_build(data_size, addralign)
  { }

  void claim_slot(unsigned int i) { this->do_claim_slot(i); }

 protected:
  virtual void do_claim_slot(unsigned int i) = 0;
};

template<int size, bool big_endian>
class Output_data_got : public Output_data_got_base
{
 public:
  typedef typename elf::Elf_types<size>::Elf_Addr Valtype;
  static constexpr unsigned int entry_size = size / 8;

  // One slot.
  class Got_entry
  {
   public:
    static const unsigned int GOT_RESERVED = 0x7ffffffdU;
    static const unsigned int GOT_CONSTANT = 0x7ffffffeU;
    static const unsigned int GOT_GLOBAL = 0x7fffffffU;

    Got_entry()
      : local_index_(GOT_RESERVED), use_plt_or_tls_offset_(false), addend_(0)
    { u_.constant = 0; }
    Got_entry(Global_symbol* gsym, bool use_plt_or_tls_offset)
      : local_index_(GOT_GLOBAL), use_plt_or_tls_offset_(use_plt_or_tls_offset), addend_(0)
    { u_.gsym = gsym; }
    Got_entry(Relobj* object, unsigned int local_index, bool use_plt_or_tls_offset,
              uint64_t addend = 0);
    explicit Got_entry(Valtype constant)
      : local_index_(GOT_CONSTANT), use_plt_or_tls_offset_(false), addend_(0)
    { u_.constant = constant; }

    bool is_reserved() const { return this->local_index_ == GOT_RESERVED; }

    // The word of slot GOT_INDEX.
    Valtype value(unsigned int got_index) const;

   private:
    union
    {
      Global_symbol* gsym;
      Relobj* object;
      Valtype constant;
    } u_;
    unsigned int local_index_ : 31;
    bool use_plt_or_tls_offset_ : 1;
    uint64_t addend_;
  };

  Output_data_got()
    : Output_data_got_base(size / 8), entries_(), free_list_(), fixed_(false)
  { }

  // An update of a previous output: the size is final at once and every
  // slot is free until claimed.
  explicit Output_data_got(uint64_t data_size);

  unsigned int add_got_entry(const Got_entry& entry);
  unsigned int add_got_entry_pair(const Got_entry& first, const Got_entry& second);

  bool add_global_entry(Global_symbol* gsym, unsigned int got_type)
  { return this->add_global(gsym, got_type, false); }
  bool add_global_plt_entry(Global_symbol* gsym, unsigned int got_type)
  { return this->add_global(gsym, got_type, true); }
  bool add_global_tls_entry(Global_symbol* gsym, unsigned int got_type)
  { return this->add_global(gsym, got_type, true); }

  void add_global_entry_with_reloc(Global_symbol* gsym, unsigned int got_type,
                                   Output_data_reloc_generic* rel_dyn, unsigned int r_type);
  void add_global_pair_with_relocs(Global_symbol* gsym, unsigned int got_type,
                                   Output_data_reloc_generic* rel_dyn, unsigned int r_type_1,
                                   unsigned int r_type_2);

  bool add_local_entry(Relobj* object, unsigned int index, unsigned int got_type,
                       uint64_t addend = 0)
  { return this->add_local(object, index, got_type, false, addend); }
  bool add_local_plt_entry(Relobj* object, unsigned int index, unsigned int got_type)
  { return this->add_local(object, index, got_type, true, 0); }
  bool add_local_tls_entry(Relobj* object, unsigned int index, unsigned int got_type)
  { return this->add_local(object, index, got_type, true, 0); }

  void add_local_entry_with_reloc(Relobj* object, unsigned int index, unsigned int got_type,
                                  Output_data_reloc_generic* rel_dyn, unsigned int r_type,
                                  uint64_t addend = 0);
  void add_local_pair_with_reloc(Relobj* object, unsigned int index, unsigned int shndx,
                                 unsigned int got_type, Output_data_reloc_generic* rel_dyn,
                                 unsigned int r_type, uint64_t addend = 0);
  void add_local_tls_module_pair(Relobj* object, unsigned int index, unsigned int got_type,
                                 Output_data_reloc_generic* rel_dyn, unsigned int r_type);

  unsigned int add_constant_entry(Valtype constant)
  { return this->add_got_entry(Got_entry(constant)); }
  unsigned int add_constant_pair(Valtype c1, Valtype c2)
  { return this->add_got_entry_pair(Got_entry(c1), Got_entry(c2)); }

  // Slots fixed by an incremental update.
  void reserve_local_slot(unsigned int i, Relobj* object, unsigned int index,
                          unsigned int got_type);
  void reserve_global_slot(unsigned int i, Global_symbol* gsym, unsigned int got_type);
  void replace_got_entry(unsigned int i, const Got_entry& entry);
  void replace_constant_entry(unsigned int i, Valtype constant)
  { this->replace_got_entry(i, Got_entry(constant)); }

  unsigned int entry_count() const { return static_cast<unsigned int>(this->entries_.size()); }
  // The slots up to the last one in use: free slots at the end of a GOT
  // of an update are left out.
  unsigned int used_entry_count() const;
  unsigned int entry_offset(unsigned int i) const { return i * entry_size; }
  unsigned int last_entry_offset() const { return (this->entry_count() - 1) * entry_size; }
  void refresh_size_from_entries();

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;
  void do_claim_slot(unsigned int i) override;

 private:
  bool add_global(Global_symbol* gsym, unsigned int got_type, bool flag);
  bool add_local(Relobj* object, unsigned int index, unsigned int got_type, bool flag,
                 uint64_t addend);
  void set_got_size()
  { this->set_current_data_size(this->entries_.size() * entry_size); }

  std::vector<Got_entry> entries_;
  Free_list free_list_;
  // The size came from the output being updated.
  bool fixed_;
};

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_GOT_H
