// Relocations that the linker itself emits: one record per relocation
// (Output_reloc) and the relocation sections that collect and write them
// (Output_data_reloc).
#ifndef QUARN_LINKER_OUTPUT_RELOC_H
#define QUARN_LINKER_OUTPUT_RELOC_H

#include <cstdint>
#include <vector>

#include "elf/elf.h"
#include "linker/output/output.h"

namespace quarn
{

// Forward declarations are enough here because this header only handles these types through
// pointers.
class Global_symbol;
class Relobj;
class Output_section;
class Map_file;

// Local-symbol services of the input objects that the records need. The
// input objects install the real ones; until then every call is an
// internal error.
struct Local_symbol_services
{
  // The .symtab / .dynsym index of local SYMNDX (never 0 once assigned).
  unsigned int (*symtab_index)(Relobj* object, unsigned int symndx);
  unsigned int (*dynsym_index)(Relobj* object, unsigned int symndx);
  // Marks local SYMNDX as needing a .dynsym entry.
  void (*set_needs_output_dynsym_entry)(Relobj* object, unsigned int symndx);
  // The final output value of local SYMNDX plus ADDEND.
  uint64_t (*value)(Relobj* object, unsigned int symndx, uint64_t addend);
};

// Records for local symbols reach their object's symbol tables only through the table installed
// here, so installation has to come before any such record asks for an index or a value.
void set_local_symbol_services(const Local_symbol_services& services);
const Local_symbol_services& local_symbol_services();

// The dynamic-relocation bookkeeping of one input object: the index of its
// first record in the section where that record landed (kept true after
// the section is sorted on write) and the number of its records over all
// sections.
struct Dynamic_reloc_info
{
  // Which relocation section holds the object's first record, kept as an untyped pointer used only
  // to tell sections apart.
  const void* first_section = nullptr;
  // The position of that first record inside first_section; a sort on write moves records, so this
  // must be rewritten after sorting or it points at another object's record.
  unsigned int first_index = 0;
  // Counts the object's records across every section, not just first_section.
  unsigned int count = 0;
};

unsigned int first_dynamic_reloc_index(const Relobj* object);
unsigned int dynamic_reloc_count(const Relobj* object);
Dynamic_reloc_info* dynamic_reloc_info(const Relobj* object);

// ----------------------------------------------------------------------
// Output_reloc

template<int sh_type, bool dynamic, int size, bool big_endian>
class Output_reloc;

// What a record of a sorted dynamic section is ordered by, worked out
// once per record: sorting with compare() would find every record's place
// and symbol again at each of its many comparisons.
template<typename Address>
struct Output_reloc_sort_key
{
  // Compared first, and true sorts earlier, so every relative record precedes every symbol record
  // whatever its other fields hold.
  bool relative;
  unsigned int symndx;  // 0 for relative records
  int32_t address;      // the low 32 bits, as compare() orders them
  unsigned int type;
  Address addend;       // 0 in the REL form

  // The order of compare(): relative records first.
  bool operator<(const Output_reloc_sort_key& k) const
  {
    // Returns true only when this key is relative and K is not. For example, {relative, address
    // 0x9000} sorts before {symbol 1, address 0x10}.
    if (this->relative != k.relative)
      return this->relative;
    // Among symbol records this groups entries by symbol index. Relative records all carry 0 here,
    // so among themselves they fall through to the address.
    if (this->symndx != k.symndx)
      return this->symndx < k.symndx;
    // A signed compare on the truncated value, so an address with bit 31 set sorts low. For
    // example, 0x80000000 becomes -2147483648 and sorts before 0x10.
    if (this->address != k.address)
      return this->address < k.address;
    if (this->type != k.type)
      return this->type < k.type;
    // The last tie-break. REL keys always hold 0 here, so two REL keys that match up to this point
    // compare equal both ways.
    return this->addend < k.addend;
  }
};

// The REL-form record packs its kind into a few words. The four top values of local_index_ act as
// markers rather than symbol indexes. type_word_ carries the relocation type together with four
// flags. input_shndx_ tells whether place_ is output data or an input object. Everything
// layout-dependent is computed later from these fields by get_address, get_symbol_index and write.
template<bool dynamic, int size, bool big_endian>
class Output_reloc<elf::SHT_REL, dynamic, size, big_endian>
{
 public:
  // Elf_Addr at this target's width, so an address and an addend hold 32 or 64 bits depending on
  // SIZE.
  typedef typename elf::Elf_types<size>::Elf_Addr Address;

  // These four values are reserved at the top of the unsigned range. is_local_section_symbol
  // treats only values below INDEX_INVALID as real local indexes, and is_target_specific tests for
  // INDEX_TARGET, so a real local index has to stay below 0xfffffffc.
  static const unsigned int INDEX_GLOBAL = 0xffffffffU;
  static const unsigned int INDEX_OUTPUT_SECTION = 0xfffffffeU;
  static const unsigned int INDEX_TARGET = 0xfffffffdU;
  // Also serves as the input_shndx_ value meaning "no input section". get_relobj relies on this to
  // know that place_ points at output data.
  static const unsigned int INDEX_INVALID = 0xfffffffcU;

  // A placeholder only.
  Output_reloc()
    : referent_(nullptr), place_(nullptr), address_(0), local_index_(INDEX_INVALID),
      type_word_(0), input_shndx_(INDEX_INVALID)
  { }

  // Global symbol.
  Output_reloc(Global_symbol* gsym, unsigned int type, Output_data* od, Address address,
               bool is_relative, bool is_symbolless, bool use_plt_address);
  // The same relocation, but the place it patches is section SHNDX of RELOBJ rather than an
  // output-data block, so get_relobj yields RELOBJ.
  Output_reloc(Global_symbol* gsym, unsigned int type, Relobj* relobj, unsigned int shndx,
               Address address, bool is_relative, bool is_symbolless, bool use_plt_address);

  // Local symbol, or with IS_SECTION_SYMBOL the section symbol of input
  // section LOCAL_INDEX.
  Output_reloc(Relobj* relobj, unsigned int local_index, unsigned int type, Output_data* od,
               Address address, bool is_relative, bool is_symbolless, bool is_section_symbol,
               bool use_plt_address);
  // Local-symbol form with the place given as an input section. LOCAL_INDEX must stay below
  // INDEX_INVALID, or is_local_section_symbol and the other index tests will read it as a marker.
  Output_reloc(Relobj* relobj, unsigned int local_index, unsigned int type, unsigned int shndx,
               Address address, bool is_relative, bool is_symbolless, bool is_section_symbol,
               bool use_plt_address);

  // Section symbol of an output section.
  Output_reloc(Output_section* os, unsigned int type, Output_data* od, Address address,
               bool is_relative);
  // The output-section form with the place in an input object; this form takes no symbolless or
  // PLT flag.
  Output_reloc(Output_section* os, unsigned int type, Relobj* relobj, unsigned int shndx,
               Address address, bool is_relative);

  // No symbol.
  Output_reloc(unsigned int type, Output_data* od, Address address, bool is_relative);
  // No-symbol form whose place is input section SHNDX of RELOBJ.
  Output_reloc(unsigned int type, Relobj* relobj, unsigned int shndx, Address address,
               bool is_relative);

  // Target-specific: the backend computes index and addend from ARG.
  Output_reloc(unsigned int type, void* arg, Output_data* od, Address address);
  // The target-specific form with the place in an input object; no flags are taken, so the flag
  // bits depend only on what the constructor sets.
  Output_reloc(unsigned int type, void* arg, Relobj* relobj, unsigned int shndx,
               Address address);

  // The low 28 bits of type_word_; bits 28 to 31 are the flags below. For example, 0x50000007
  // gives type 7 with the relative bit (28) and the section-symbol bit (30) set. Only types below
  // 0x10000000 read back unchanged.
  unsigned int type() const { return this->type_word_ & 0x0fffffffU; }
  // Each flag is a single bit of type_word_, tested with a mask, so setting one leaves type()
  // unchanged.
  bool is_relative() const { return (this->type_word_ & (1U << 28)) != 0; }
  bool is_symbolless() const { return (this->type_word_ & (1U << 29)) != 0; }
  bool is_section_symbol_flag() const { return (this->type_word_ & (1U << 30)) != 0; }
  bool use_plt_address() const { return (this->type_word_ & (1U << 31)) != 0; }
  unsigned int local_index() const { return this->local_index_; }
  unsigned int input_shndx() const { return this->input_shndx_; }
  // The address exactly as it was given at construction; get_address gives the value that is only
  // valid once layout is done.
  Address raw_address() const { return this->address_; }

  // The object holding the place, or null when the place is output data.
  Relobj* get_relobj() const
  { return this->input_shndx_ == INDEX_INVALID ? nullptr : static_cast<Relobj*>(this->place_); }

  // Both tests are needed. A global, output-section, target-specific or invalid record holds a
  // marker index and fails the first test even if the section-symbol bit is set.
  bool is_local_section_symbol() const
  { return this->local_index_ < INDEX_INVALID && this->is_section_symbol_flag(); }
  // True only for records whose local_index_ is the INDEX_TARGET marker.
  bool is_target_specific() const { return this->local_index_ == INDEX_TARGET; }
  void* target_arg() const;

  // The values that go into the file; valid only once layout is done.
  unsigned int get_symbol_index() const;
  Address get_address() const;
  Address symbol_value(Address addend) const;
  Address local_section_offset(Address addend) const;

  // -1, 0 or 1 in the order of a sorted dynamic section.
  int compare(const Output_reloc& other) const;
  // The key whose order is compare()'s.
  Output_reloc_sort_key<Address> sort_key() const
  {
    // Read once, because both the first key field and the choice of symndx depend on it.
    const bool relative = this->is_relative();
    // Relative records get symndx 0, so they never call get_symbol_index. The address goes through
    // uint32_t, keeping the low 32 bits, then through int32_t to match compare(). Because this
    // calls get_address, keys can only be built after layout.
    return { relative, relative ? 0U : this->get_symbol_index(),
             static_cast<int32_t>(static_cast<uint32_t>(this->get_address())), this->type(),
             0 };
  }

  // Writes one REL entry at POV.
  void write(unsigned char* pov) const;

 private:
  // Packs TYPE and the four flags into type_word_, in the layout that type() and the flag readers
  // decode.
  void set_flags(unsigned int type, bool is_relative, bool is_symbolless,
                 bool is_section_symbol, bool use_plt_address);
  void set_needs_dynsym_index();
  void check_local_index() const;
  Output_section* local_output_section() const;

  void* referent_;
  // Read as a Relobj* by get_relobj whenever input_shndx_ is not INDEX_INVALID; otherwise it is
  // the output data that holds the place.
  void* place_;
  // Stored unchanged and returned by raw_address; get_address derives the written value from it.
  Address address_;
  // A real local symbol or input-section index, or one of the INDEX_ markers.
  unsigned int local_index_;
  // The type in bits 0 to 27, and the relative, symbolless, section-symbol and PLT-address flags
  // in bits 28 to 31.
  unsigned int type_word_;
  // INDEX_INVALID when the place is output data; otherwise the input section of get_relobj() that
  // holds the place.
  unsigned int input_shndx_;
};

// The RELA form is built by composition: a complete REL record plus an addend. Every query
// forwards to the REL record, while sort_key and write add the addend.
template<bool dynamic, int size, bool big_endian>
class Output_reloc<elf::SHT_RELA, dynamic, size, big_endian>
{
 public:
  // The wrapped REL record type; every RELA constructor builds one with identical arguments, minus
  // the addend.
  typedef Output_reloc<elf::SHT_REL, dynamic, size, big_endian> Rel;
  typedef typename Rel::Address Address;

  // A placeholder whose embedded REL record is itself a placeholder, with a zero addend.
  Output_reloc() : rel_(), addend_(0) { }

  // Each form takes the arguments of the REL form with the addend right
  // after the address.
  Output_reloc(Global_symbol* gsym, unsigned int type, Output_data* od, Address address,
               Address addend, bool is_relative, bool is_symbolless, bool use_plt_address)
    : rel_(gsym, type, od, address, is_relative, is_symbolless, use_plt_address), addend_(addend)
  { }
  // Forwards everything except ADDEND to the REL form, so the flag meaning is the same in both
  // formats.
  Output_reloc(Global_symbol* gsym, unsigned int type, Relobj* relobj, unsigned int shndx,
               Address address, Address addend, bool is_relative, bool is_symbolless,
               bool use_plt_address)
    : rel_(gsym, type, relobj, shndx, address, is_relative, is_symbolless, use_plt_address),
      addend_(addend)
  { }
  // The local-symbol form with output-data placement; both flags after IS_SYMBOLLESS are passed
  // through to the REL record.
  Output_reloc(Relobj* relobj, unsigned int local_index, unsigned int type, Output_data* od,
               Address address, Address addend, bool is_relative, bool is_symbolless,
               bool is_section_symbol, bool use_plt_address)
    : rel_(relobj, local_index, type, od, address, is_relative, is_symbolless,
           is_section_symbol, use_plt_address),
      addend_(addend)
  { }
  Output_reloc(Relobj* relobj, unsigned int local_index, unsigned int type, unsigned int shndx,
               Address address, Address addend, bool is_relative, bool is_symbolless,
               bool is_section_symbol, bool use_plt_address)
    : rel_(relobj, local_index, type, shndx, address, is_relative, is_symbolless,
           is_section_symbol, use_plt_address),
      addend_(addend)
  { }
  // The output-section form with no symbolless or PLT flag, as in REL.
  Output_reloc(Output_section* os, unsigned int type, Output_data* od, Address address,
               Address addend, bool is_relative)
    : rel_(os, type, od, address, is_relative), addend_(addend)
  { }
  Output_reloc(Output_section* os, unsigned int type, Relobj* relobj, unsigned int shndx,
               Address address, Address addend, bool is_relative)
    : rel_(os, type, relobj, shndx, address, is_relative), addend_(addend)
  { }
  Output_reloc(unsigned int type, Output_data* od, Address address, Address addend,
               bool is_relative)
    : rel_(type, od, address, is_relative), addend_(addend)
  { }
  Output_reloc(unsigned int type, Relobj* relobj, unsigned int shndx, Address address,
               Address addend, bool is_relative)
    : rel_(type, relobj, shndx, address, is_relative), addend_(addend)
  { }
  // The target-specific form; the addend is kept here, beside the backend argument held by the REL
  // record.
  Output_reloc(unsigned int type, void* arg, Output_data* od, Address address, Address addend)
    : rel_(type, arg, od, address), addend_(addend)
  { }
  Output_reloc(unsigned int type, void* arg, Relobj* relobj, unsigned int shndx,
               Address address, Address addend)
    : rel_(type, arg, relobj, shndx, address), addend_(addend)
  { }

  // Gives callers the REL half, so code that only needs type, place or symbol can handle both
  // formats the same way.
  const Rel& rel() const { return this->rel_; }
  // The addend as it was given; written_addend is declared separately for the r_addend that
  // actually goes into the file.
  Address addend() const { return this->addend_; }

  unsigned int type() const { return this->rel_.type(); }
  bool is_relative() const { return this->rel_.is_relative(); }
  bool is_symbolless() const { return this->rel_.is_symbolless(); }
  bool use_plt_address() const { return this->rel_.use_plt_address(); }
  bool is_local_section_symbol() const { return this->rel_.is_local_section_symbol(); }
  bool is_target_specific() const { return this->rel_.is_target_specific(); }
  void* target_arg() const { return this->rel_.target_arg(); }
  Relobj* get_relobj() const { return this->rel_.get_relobj(); }
  unsigned int input_shndx() const { return this->rel_.input_shndx(); }
  unsigned int get_symbol_index() const { return this->rel_.get_symbol_index(); }
  Address get_address() const { return this->rel_.get_address(); }

  // The order of a sorted section; the addend breaks ties.
  int compare(const Output_reloc& other) const;
  // Takes the REL key, whose addend is always 0, and fills in this record's addend, so two RELA
  // records that agree on kind, symbol, address and type are ordered by addend.
  Output_reloc_sort_key<Address> sort_key() const
  {
    Output_reloc_sort_key<Address> key = this->rel_.sort_key();
    key.addend = this->addend_;
    return key;
  }

  // The r_addend written for this record.
  Address written_addend() const;

  // Writes one RELA entry at POV.
  void write(unsigned char* pov) const;

 private:
  // Holds all of the record's state except the addend.
  Rel rel_;
  Address addend_;
};

// ----------------------------------------------------------------------
// Relocation sections

// The size- and format-independent part, with the generic add interface
// that the GOT uses.
class Output_data_reloc_generic : public Output_section_data_build
{
 public:
  // The alignment is derived from the target width passed in, and the relative count starts at
  // zero, growing as relative records are appended.
  Output_data_reloc_generic(int size, bool sort_on_write)
    : Output_section_data_build(Output_data::default_alignment_for_size(size)),
      relative_reloc_count_(0), sort_on_write_(sort_on_write)
  { }

  // The number of relative records appended so far, as tracked by note_appended.
  unsigned int relative_reloc_count() const { return this->relative_reloc_count_; }
  // Fixed at construction; it decides whether records are reordered when the section is written.
  bool sort_on_write() const { return this->sort_on_write_; }

  // The format- and width-neutral add interface. It takes 64-bit addresses and addends whatever
  // the section's width. Each concrete section must convert them to its Address type.
  virtual void add_global_generic(Global_symbol* gsym, unsigned int type, Output_data* od,
                                  uint64_t address, uint64_t addend) = 0;
  // As above, but with the place named as input section SHNDX of RELOBJ, in addition to OD.
  virtual void add_global_generic(Global_symbol* gsym, unsigned int type, Output_data* od,
                                  Relobj* relobj, unsigned int shndx, uint64_t address,
                                  uint64_t addend) = 0;
  // The local-symbol counterpart of add_global_generic.
  virtual void add_local_generic(Relobj* relobj, unsigned int local_index, unsigned int type,
                                 Output_data* od, uint64_t address, uint64_t addend) = 0;
  virtual void add_local_generic(Relobj* relobj, unsigned int local_index, unsigned int type,
                                 Output_data* od, unsigned int shndx, uint64_t address,
                                 uint64_t addend) = 0;
  // Adds a relocation against output section OS through the width-neutral interface.
  virtual void add_output_section_generic(Output_section* os, unsigned int type,
                                          Output_data* od, uint64_t address,
                                          uint64_t addend) = 0;
  virtual void add_output_section_generic(Output_section* os, unsigned int type,
                                          Output_data* od, Relobj* relobj, unsigned int shndx,
                                          uint64_t address, uint64_t addend) = 0;

 protected:
  // The bookkeeping of one append: the size, the dynamic-relocation flag,
  // the relative count and the object's counters. COUNT is the number of
  // records after the append.
  void note_appended(size_t count, uint64_t entry_size, bool dynamic, Output_data* od,
                     bool is_relative, Relobj* place_object);

  // Rewrites the first index of the objects whose first record is in this
  // section, after the section was sorted. OBJECTS[i] is the object of
  // the record now at index i, or null.
  void renumber_first_indexes(const std::vector<Relobj*>& objects);

 private:
  // Changed only through note_appended, so it counts every relative record appended to this
  // section.
  unsigned int relative_reloc_count_;
  bool sort_on_write_;
};

// Keeps a section's records in a vector, in append order. Every append checks that the size is
// still open, then updates the shared bookkeeping. do_write, do_adjust_output_section and
// do_print_to_mapfile work from the same vector.
template<int sh_type, bool dynamic, int size, bool big_endian>
class Output_data_reloc_base : public Output_data_reloc_generic
{
 public:
  // The record type whose SH_TYPE, DYNAMIC, SIZE and BIG_ENDIAN match this section.
  typedef Output_reloc<sh_type, dynamic, size, big_endian> Output_reloc_type;
  typedef typename Output_reloc_type::Address Address;
  // Two words per REL entry and three per RELA entry. For a 64-bit target that gives 16 and 24
  // bytes; for a 32-bit target, 8 and 12.
  static constexpr uint64_t reloc_size = (sh_type == elf::SHT_REL ? 2 : 3) * (size / 8);

  explicit Output_data_reloc_base(bool sort_on_write)
    : Output_data_reloc_generic(size, sort_on_write), relocs_()
  { }

  // Appends a finished record.
  void append_reloc(Output_data* od, const Output_reloc_type& reloc)
  {
    // Runs before the push_back, so an add after the size is final stops with nothing appended.
    this->check_open();
    this->relocs_.push_back(reloc);
    // Passes the count after the append. The record's relative flag and its object, which is null
    // for output-data places, feed the shared counters.
    this->note_appended(this->relocs_.size(), reloc_size, dynamic, od, reloc.is_relative(),
                        reloc.get_relobj());
  }

  size_t reloc_count() const { return this->relocs_.size(); }
  const std::vector<Output_reloc_type>& relocs() const { return this->relocs_; }

  // A strict ordering built on compare(), for use as a sort predicate. Each call recomputes both
  // records' values, which is why sort_key exists.
  static bool sorts_before(const Output_reloc_type& a, const Output_reloc_type& b)
  { return a.compare(b) < 0; }

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_adjust_output_section(Output_section* os) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  // Adding after the size was made final is a broken contract; checked
  // before the append so that nothing is added.
  void check_open() const
  {
    // Once the data size is valid, the section's size is fixed, and another record would not fit
    // in it.
    if (this->is_data_size_valid())
      quarn_unreachable();
  }

  // The records in append order; a section built with sort_on_write has them ordered only when it
  // is written.
  std::vector<Output_reloc_type> relocs_;
};

// Declared only here; it is used through its SHT_REL and SHT_RELA specializations below.
template<int sh_type, bool dynamic, int size, bool big_endian>
class Output_data_reloc;

// The REL section's add calls differ only in which record constructor they use and which flags
// they pass. Plain adds clear every flag. Symbolless adds set only that flag. Relative adds set
// both the relative and the symbolless flag. Section-symbol adds set only the section-symbol flag.
template<bool dynamic, int size, bool big_endian>
class Output_data_reloc<elf::SHT_REL, dynamic, size, big_endian>
  : public Output_data_reloc_base<elf::SHT_REL, dynamic, size, big_endian>
{
 public:
  typedef Output_data_reloc_base<elf::SHT_REL, dynamic, size, big_endian> Base;
  typedef typename Base::Output_reloc_type Output_reloc_type;
  typedef typename Base::Address Address;

  explicit Output_data_reloc(bool sort_on_write) : Base(sort_on_write) { }

  // Flags (relative, symbolless, PLT) are all false, so the written entry names GSYM.
  void add_global(Global_symbol* gsym, unsigned int type, Output_data* od, Address address)
  { this->append_reloc(od, Output_reloc_type(gsym, type, od, address, false, false, false)); }
  void add_global(Global_symbol* gsym, unsigned int type, Output_data* od, Relobj* relobj,
                  unsigned int shndx, Address address)
  { this->append_reloc(od, Output_reloc_type(gsym, type, relobj, shndx, address, false, false, false)); }

  // Sets only the symbolless flag, keeping the global symbol but not marking the record relative.
  void add_global_symbolless(Global_symbol* gsym, unsigned int type, Output_data* od,
                             Address address)
  { this->append_reloc(od, Output_reloc_type(gsym, type, od, address, false, true, false)); }
  void add_global_symbolless(Global_symbol* gsym, unsigned int type, Output_data* od,
                             Relobj* relobj, unsigned int shndx, Address address)
  { this->append_reloc(od, Output_reloc_type(gsym, type, relobj, shndx, address, false, true, false)); }

  // Marks the record both relative and symbolless. The REL form takes no PLT flag, so that bit
  // stays clear.
  void add_global_relative(Global_symbol* gsym, unsigned int type, Output_data* od,
                           Address address)
  { this->append_reloc(od, Output_reloc_type(gsym, type, od, address, true, true, false)); }
  void add_global_relative(Global_symbol* gsym, unsigned int type, Output_data* od,
                           Relobj* relobj, unsigned int shndx, Address address)
  { this->append_reloc(od, Output_reloc_type(gsym, type, relobj, shndx, address, true, true, false)); }

  // A plain local-symbol relocation, with all four flags clear.
  void add_local(Relobj* relobj, unsigned int local_index, unsigned int type, Output_data* od,
                 Address address)
  { this->append_reloc(od, Output_reloc_type(relobj, local_index, type, od, address, false, false, false, false)); }
  void add_local(Relobj* relobj, unsigned int local_index, unsigned int type, Output_data* od,
                 unsigned int shndx, Address address)
  { this->append_reloc(od, Output_reloc_type(relobj, local_index, type, shndx, address, false, false, false, false)); }

  void add_local_symbolless(Relobj* relobj, unsigned int local_index, unsigned int type,
                            Output_data* od, Address address)
  { this->append_reloc(od, Output_reloc_type(relobj, local_index, type, od, address, false, true, false, false)); }
  void add_local_symbolless(Relobj* relobj, unsigned int local_index, unsigned int type,
                            Output_data* od, unsigned int shndx, Address address)
  { this->append_reloc(od, Output_reloc_type(relobj, local_index, type, shndx, address, false, true, false, false)); }

  // INPUT_SHNDX goes into the local-index slot with the section-symbol flag set, which makes
  // is_local_section_symbol true for this record.
  void add_local_section_symbol(Relobj* relobj, unsigned int input_shndx, unsigned int type,
                                Output_data* od, Address address)
  { this->append_reloc(od, Output_reloc_type(relobj, input_shndx, type, od, address, false, false, true, false)); }
  void add_local_section_symbol(Relobj* relobj, unsigned int input_shndx, unsigned int type,
                                Output_data* od, unsigned int shndx, Address address)
  { this->append_reloc(od, Output_reloc_type(relobj, input_shndx, type, shndx, address, false, false, true, false)); }

  // Relative and symbolless, with the PLT flag clear. Only the overload below lets the caller set
  // it.
  void add_local_relative(Relobj* relobj, unsigned int local_index, unsigned int type,
                          Output_data* od, Address address)
  { this->append_reloc(od, Output_reloc_type(relobj, local_index, type, od, address, true, true, false, false)); }
  void add_local_relative(Relobj* relobj, unsigned int local_index, unsigned int type,
                          Output_data* od, unsigned int shndx, Address address)
  { this->append_reloc(od, Output_reloc_type(relobj, local_index, type, shndx, address, true, true, false, false)); }
  // The only REL add that passes USE_PLT_ADDRESS through to the record.
  void add_local_relative(Relobj* relobj, unsigned int local_index, unsigned int type,
                          Output_data* od, unsigned int shndx, Address address,
                          bool use_plt_address)
  { this->append_reloc(od, Output_reloc_type(relobj, local_index, type, shndx, address, true, true, false, use_plt_address)); }

  // A relocation against the section symbol of OS; this call does not set the relative flag.
  void add_output_section(Output_section* os, unsigned int type, Output_data* od,
                          Address address)
  { this->append_reloc(od, Output_reloc_type(os, type, od, address, false)); }
  void add_output_section(Output_section* os, unsigned int type, Output_data* od,
                          Relobj* relobj, unsigned int shndx, Address address)
  { this->append_reloc(od, Output_reloc_type(os, type, relobj, shndx, address, false)); }

  // The same as add_output_section, but the record is counted as relative.
  void add_output_section_relative(Output_section* os, unsigned int type, Output_data* od,
                                   Address address)
  { this->append_reloc(od, Output_reloc_type(os, type, od, address, true)); }
  void add_output_section_relative(Output_section* os, unsigned int type, Output_data* od,
                                   Relobj* relobj, unsigned int shndx, Address address)
  { this->append_reloc(od, Output_reloc_type(os, type, relobj, shndx, address, true)); }

  // No symbol, and not relative.
  void add_absolute(unsigned int type, Output_data* od, Address address)
  { this->append_reloc(od, Output_reloc_type(type, od, address, false)); }
  void add_absolute(unsigned int type, Output_data* od, Relobj* relobj, unsigned int shndx,
                    Address address)
  { this->append_reloc(od, Output_reloc_type(type, relobj, shndx, address, false)); }

  // No symbol; the relative flag is set, so note_appended raises relative_reloc_count.
  void add_relative(unsigned int type, Output_data* od, Address address)
  { this->append_reloc(od, Output_reloc_type(type, od, address, true)); }
  void add_relative(unsigned int type, Output_data* od, Relobj* relobj, unsigned int shndx,
                    Address address)
  { this->append_reloc(od, Output_reloc_type(type, relobj, shndx, address, true)); }

  // ARG is stored for the backend, which computes the index and the addend.
  void add_target_specific(unsigned int type, void* arg, Output_data* od, Address address)
  { this->append_reloc(od, Output_reloc_type(type, arg, od, address)); }
  void add_target_specific(unsigned int type, void* arg, Output_data* od, Relobj* relobj,
                           unsigned int shndx, Address address)
  { this->append_reloc(od, Output_reloc_type(type, arg, relobj, shndx, address)); }

  // The generic overrides for REL, which take 64-bit arguments for this section's Address width.
  void add_global_generic(Global_symbol* gsym, unsigned int type, Output_data* od,
                          uint64_t address, uint64_t addend) override;
  void add_global_generic(Global_symbol* gsym, unsigned int type, Output_data* od,
                          Relobj* relobj, unsigned int shndx, uint64_t address,
                          uint64_t addend) override;
  void add_local_generic(Relobj* relobj, unsigned int local_index, unsigned int type,
                         Output_data* od, uint64_t address, uint64_t addend) override;
  void add_local_generic(Relobj* relobj, unsigned int local_index, unsigned int type,
                         Output_data* od, unsigned int shndx, uint64_t address,
                         uint64_t addend) override;
  void add_output_section_generic(Output_section* os, unsigned int type, Output_data* od,
                                  uint64_t address, uint64_t addend) override;
  void add_output_section_generic(Output_section* os, unsigned int type, Output_data* od,
                                  Relobj* relobj, unsigned int shndx, uint64_t address,
                                  uint64_t addend) override;
};

// The RELA section mirrors the REL adds with an addend after the address. The relative adds take a
// PLT flag here, which their REL counterparts mostly do not.
template<bool dynamic, int size, bool big_endian>
class Output_data_reloc<elf::SHT_RELA, dynamic, size, big_endian>
  : public Output_data_reloc_base<elf::SHT_RELA, dynamic, size, big_endian>
{
 public:
  typedef Output_data_reloc_base<elf::SHT_RELA, dynamic, size, big_endian> Base;
  typedef typename Base::Output_reloc_type Output_reloc_type;
  typedef typename Base::Address Address;

  explicit Output_data_reloc(bool sort_on_write) : Base(sort_on_write) { }

  // Passes ADDEND to the record unchanged; no flags are set.
  void add_global(Global_symbol* gsym, unsigned int type, Output_data* od, Address address,
                  Address addend)
  { this->append_reloc(od, Output_reloc_type(gsym, type, od, address, addend, false, false, false)); }
  void add_global(Global_symbol* gsym, unsigned int type, Output_data* od, Relobj* relobj,
                  unsigned int shndx, Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(gsym, type, relobj, shndx, address, addend, false, false, false)); }

  // Symbolless but not relative; the addend is kept separately in the record.
  void add_global_symbolless(Global_symbol* gsym, unsigned int type, Output_data* od,
                             Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(gsym, type, od, address, addend, false, true, false)); }
  void add_global_symbolless(Global_symbol* gsym, unsigned int type, Output_data* od,
                             Relobj* relobj, unsigned int shndx, Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(gsym, type, relobj, shndx, address, addend, false, true, false)); }

  // Unlike the REL add_global_relative, this form takes USE_PLT_ADDRESS and stores it in the
  // record.
  void add_global_relative(Global_symbol* gsym, unsigned int type, Output_data* od,
                           Address address, Address addend, bool use_plt_address)
  { this->append_reloc(od, Output_reloc_type(gsym, type, od, address, addend, true, true, use_plt_address)); }
  void add_global_relative(Global_symbol* gsym, unsigned int type, Output_data* od,
                           Relobj* relobj, unsigned int shndx, Address address, Address addend,
                           bool use_plt_address)
  { this->append_reloc(od, Output_reloc_type(gsym, type, relobj, shndx, address, addend, true, true, use_plt_address)); }

  // A plain local relocation with an explicit addend and all flags clear.
  void add_local(Relobj* relobj, unsigned int local_index, unsigned int type, Output_data* od,
                 Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(relobj, local_index, type, od, address, addend, false, false, false, false)); }
  void add_local(Relobj* relobj, unsigned int local_index, unsigned int type, Output_data* od,
                 unsigned int shndx, Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(relobj, local_index, type, shndx, address, addend, false, false, false, false)); }

  void add_local_symbolless(Relobj* relobj, unsigned int local_index, unsigned int type,
                            Output_data* od, Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(relobj, local_index, type, od, address, addend, false, true, false, false)); }
  void add_local_symbolless(Relobj* relobj, unsigned int local_index, unsigned int type,
                            Output_data* od, unsigned int shndx, Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(relobj, local_index, type, shndx, address, addend, false, true, false, false)); }

  // A section-symbol relocation for input section INPUT_SHNDX of RELOBJ; ADDEND also breaks ties
  // when the section is sorted.
  void add_local_section_symbol(Relobj* relobj, unsigned int input_shndx, unsigned int type,
                                Output_data* od, Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(relobj, input_shndx, type, od, address, addend, false, false, true, false)); }
  void add_local_section_symbol(Relobj* relobj, unsigned int input_shndx, unsigned int type,
                                Output_data* od, unsigned int shndx, Address address,
                                Address addend)
  { this->append_reloc(od, Output_reloc_type(relobj, input_shndx, type, shndx, address, addend, false, false, true, false)); }

  // Both the relative and the symbolless flag are set, and the caller chooses the PLT flag.
  void add_local_relative(Relobj* relobj, unsigned int local_index, unsigned int type,
                          Output_data* od, Address address, Address addend, bool use_plt_address)
  { this->append_reloc(od, Output_reloc_type(relobj, local_index, type, od, address, addend, true, true, false, use_plt_address)); }
  void add_local_relative(Relobj* relobj, unsigned int local_index, unsigned int type,
                          Output_data* od, unsigned int shndx, Address address, Address addend,
                          bool use_plt_address)
  { this->append_reloc(od, Output_reloc_type(relobj, local_index, type, shndx, address, addend, true, true, false, use_plt_address)); }

  void add_output_section(Output_section* os, unsigned int type, Output_data* od,
                          Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(os, type, od, address, addend, false)); }
  void add_output_section(Output_section* os, unsigned int type, Output_data* od,
                          Relobj* relobj, unsigned int shndx, Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(os, type, relobj, shndx, address, addend, false)); }

  // Counted as relative by note_appended, like its REL counterpart.
  void add_output_section_relative(Output_section* os, unsigned int type, Output_data* od,
                                   Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(os, type, od, address, addend, true)); }
  void add_output_section_relative(Output_section* os, unsigned int type, Output_data* od,
                                   Relobj* relobj, unsigned int shndx, Address address,
                                   Address addend)
  { this->append_reloc(od, Output_reloc_type(os, type, relobj, shndx, address, addend, true)); }

  // No symbol and not relative, with the addend stored alongside.
  void add_absolute(unsigned int type, Output_data* od, Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(type, od, address, addend, false)); }
  void add_absolute(unsigned int type, Output_data* od, Relobj* relobj, unsigned int shndx,
                    Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(type, relobj, shndx, address, addend, false)); }

  // No symbol, counted as relative, with the given addend.
  void add_relative(unsigned int type, Output_data* od, Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(type, od, address, addend, true)); }
  void add_relative(unsigned int type, Output_data* od, Relobj* relobj, unsigned int shndx,
                    Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(type, relobj, shndx, address, addend, true)); }

  // The backend's ARG and the addend travel together in the record.
  void add_target_specific(unsigned int type, void* arg, Output_data* od, Address address,
                           Address addend)
  { this->append_reloc(od, Output_reloc_type(type, arg, od, address, addend)); }
  void add_target_specific(unsigned int type, void* arg, Output_data* od, Relobj* relobj,
                           unsigned int shndx, Address address, Address addend)
  { this->append_reloc(od, Output_reloc_type(type, arg, relobj, shndx, address, addend)); }

  // The generic overrides for RELA; the 64-bit address and addend must be narrowed to this
  // section's Address width.
  void add_global_generic(Global_symbol* gsym, unsigned int type, Output_data* od,
                          uint64_t address, uint64_t addend) override;
  void add_global_generic(Global_symbol* gsym, unsigned int type, Output_data* od,
                          Relobj* relobj, unsigned int shndx, uint64_t address,
                          uint64_t addend) override;
  void add_local_generic(Relobj* relobj, unsigned int local_index, unsigned int type,
                         Output_data* od, uint64_t address, uint64_t addend) override;
  void add_local_generic(Relobj* relobj, unsigned int local_index, unsigned int type,
                         Output_data* od, unsigned int shndx, uint64_t address,
                         uint64_t addend) override;
  void add_output_section_generic(Output_section* os, unsigned int type, Output_data* od,
                                  uint64_t address, uint64_t addend) override;
  void add_output_section_generic(Output_section* os, unsigned int type, Output_data* od,
                                  Relobj* relobj, unsigned int shndx, uint64_t address,
                                  uint64_t addend) override;
};

// ----------------------------------------------------------------------
// Relocatable-link relocation sections

class Reloc_strategy_list;

// The space of one input relocation section's relocations in a -r or
// --emit-relocs output. The relocation pass of the input object writes the
// entries straight into the file; this object only reserves their room.
template<int sh_type, int size, bool big_endian>
class Output_relocatable_relocs : public Output_section_data
{
 public:
  // The same entry size as Output_data_reloc_base. For example, RELA on a 64-bit target is 3 × 8 =
  // 24 bytes per entry.
  static constexpr uint64_t reloc_size = (sh_type == elf::SHT_REL ? 2 : 3) * (size / 8);

  // Alignment comes from the target width, and the strategy list is only stored as a pointer.
  explicit Output_relocatable_relocs(Reloc_strategy_list* strategies)
    : Output_section_data(Output_data::default_alignment_for_size(size)),
      strategies_(strategies)
  { }

  // Hands back the list given at construction.
  Reloc_strategy_list* strategies() const { return this->strategies_; }

  // Fixes the byte size of the reserved room, which the relocation pass then fills.
  void set_final_data_size() override;

 protected:
  // The relocation pass has written the bytes already.
  void do_write(Mapped_output_file*) override { }
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  // Not owned by this object as far as shown: it is stored at construction and never deleted here.
  Reloc_strategy_list* strategies_;
};

// The 32-bit fit checks of the generic interface. An address must have
// its upper half clear; a RELA addend may also be a sign-extended negative
// value, since ordinary input carries negative addends.
bool generic_address_fits_32(uint64_t value);
// For example, 0xfffffffffffffffc (-4) fits as an addend but not as an address. 0x100000000 fits
// neither, because its upper half is neither clear nor a sign extension.
bool generic_addend_fits_32(uint64_t value);

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_RELOC_H
