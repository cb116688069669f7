// Output relocation records and the relocation sections that write them.

#include "linker/output/reloc.h"

#include <algorithm>
#include <cinttypes>
#include <unordered_map>

#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"

namespace quarn
{

// ----------------------------------------------------------------------
// Services and per-object bookkeeping

namespace
{

// Default local symbol services: each one ends at quarn_unreachable, so any use of them before
// set_local_symbol_services installs others stops there.
[[noreturn]] unsigned int
missing_index(Relobj*, unsigned int)
{ quarn_unreachable(); }

[[noreturn]] void
missing_mark(Relobj*, unsigned int)
{ quarn_unreachable(); }

[[noreturn]] uint64_t
missing_value(Relobj*, unsigned int, uint64_t)
{ quarn_unreachable(); }

Local_symbol_services the_local_services = { missing_index, missing_index, missing_mark,
                                             missing_value };

// Written only by the add operations and the section writers, which the
// work queue runs one at a time (scan tasks in input order, then the
// writer of each section).
std::unordered_map<const Relobj*, Dynamic_reloc_info>&
reloc_infos()
{
  // Built on first use and keyed by the object that a record's place belongs to.
  static std::unordered_map<const Relobj*, Dynamic_reloc_info> infos;
  return infos;
}

template<int size, bool big_endian>
Sized_relobj<size, big_endian>*
sized_object(Relobj* object)
{
  // Checks that the object's ELF class and byte order match the template arguments before the
  // downcast; a null object or a mismatch is unreachable. Several callers ignore the result and
  // use only the check.
  if (object == nullptr || object->elfsize() != size || object->is_big_endian() != big_endian)
    quarn_unreachable();
  return static_cast<Sized_relobj<size, big_endian>*>(object);
}

const uint64_t invalid_offset = ~static_cast<uint64_t>(0);

// The offset of SHNDX in its output section, all ones when not fixed.
uint64_t
fixed_offset(Relobj* object, unsigned int shndx, int size)
{
  // A 32-bit offset of 0xffffffff is widened to all ones, so callers compare against
  // invalid_offset alone, whatever the class.
  uint64_t off = object->output_section_offset(shndx);
  if (size == 32 && off == 0xffffffffU)
    return invalid_offset;
  return off;
}

} // namespace

// Replaces every service at once; the table is copied.
void
set_local_symbol_services(const Local_symbol_services& services)
{ the_local_services = services; }

const Local_symbol_services&
local_symbol_services()
{ return the_local_services; }

// Null for an object that never had a dynamic record appended with it as the place.
Dynamic_reloc_info*
dynamic_reloc_info(const Relobj* object)
{
  auto& infos = reloc_infos();
  auto p = infos.find(object);
  return p == infos.end() ? nullptr : &p->second;
}

// Zero for an unknown object, as is the count below.
unsigned int
first_dynamic_reloc_index(const Relobj* object)
{
  const Dynamic_reloc_info* info = dynamic_reloc_info(object);
  return info == nullptr ? 0 : info->first_index;
}

unsigned int
dynamic_reloc_count(const Relobj* object)
{
  const Dynamic_reloc_info* info = dynamic_reloc_info(object);
  return info == nullptr ? 0 : info->count;
}

// True when the upper 32 bits are clear: 0xffffffff fits, 0x100000000 does not.
bool
generic_address_fits_32(uint64_t value)
{ return (value >> 32) == 0; }

bool
generic_addend_fits_32(uint64_t value)
{
  // An addend fits either as a zero-extended value or as a negative sign-extended 32-bit value:
  // 0xffffffff80000000 (INT32_MIN) fits, 0xffffffff7fffffff does not.
  if ((value >> 32) == 0)
    return true;
  int64_t s = static_cast<int64_t>(value);
  return s >= INT32_MIN && s < 0;
}

// ----------------------------------------------------------------------
// Output_reloc, REL form

template<bool dynamic, int size, bool big_endian>
void
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::set_flags(
    unsigned int type, bool is_relative, bool is_symbolless, bool is_section_symbol,
    bool use_plt_address)
{
  // The type takes the low 28 bits and the four flags take bits 28 to 31, so a type of 1 << 28 or
  // more would overlap them. A relative record of type 8 becomes 0x10000008.
  if (type >= (1U << 28))
    quarn_unreachable();
  this->type_word_ = (type | (is_relative ? 1U << 28 : 0) | (is_symbolless ? 1U << 29 : 0)
                      | (is_section_symbol ? 1U << 30 : 0) | (use_plt_address ? 1U << 31 : 0));
}

template<bool dynamic, int size, bool big_endian>
void
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::check_local_index() const
{
  // A local record must name a real local symbol index, not one of the marker values.
  if (this->local_index_ == INDEX_GLOBAL || this->local_index_ == INDEX_INVALID)
    quarn_unreachable();
}

// Each constructor fills referent_, place_ and the index, then sets the flags. Those of a dynamic
// class then ask for a dynamic symbol index, which reads the flags, so the flags must come first.
#define QUARN_REL_CTOR(params) \
  template<bool dynamic, int size, bool big_endian> \
  Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Output_reloc params

// Against a global symbol, placed at an offset within output data.
QUARN_REL_CTOR((Global_symbol* gsym, unsigned int type, Output_data* od, Address address,
                bool is_relative, bool is_symbolless, bool use_plt_address))
  : referent_(gsym), place_(od), address_(address), local_index_(INDEX_GLOBAL),
    type_word_(0), input_shndx_(INDEX_INVALID)
{
  this->set_flags(type, is_relative, is_symbolless, false, use_plt_address);
  if (dynamic)
    this->set_needs_dynsym_index();
}

// Against a global symbol, placed in an input section, which must be a real section index.
QUARN_REL_CTOR((Global_symbol* gsym, unsigned int type, Relobj* relobj, unsigned int shndx,
                Address address, bool is_relative, bool is_symbolless, bool use_plt_address))
  : referent_(gsym), place_(relobj), address_(address), local_index_(INDEX_GLOBAL),
    type_word_(0), input_shndx_(shndx)
{
  this->set_flags(type, is_relative, is_symbolless, false, use_plt_address);
  if (shndx == INDEX_INVALID)
    quarn_unreachable();
  if (dynamic)
    this->set_needs_dynsym_index();
}

// Against local symbol LOCAL_INDEX of the object, placed in output data; the index must not be a
// marker value.
QUARN_REL_CTOR((Relobj* relobj, unsigned int local_index, unsigned int type, Output_data* od,
                Address address, bool is_relative, bool is_symbolless, bool is_section_symbol,
                bool use_plt_address))
  : referent_(relobj), place_(od), address_(address), local_index_(local_index),
    type_word_(0), input_shndx_(INDEX_INVALID)
{
  this->set_flags(type, is_relative, is_symbolless, is_section_symbol, use_plt_address);
  this->check_local_index();
  if (dynamic)
    this->set_needs_dynsym_index();
}

QUARN_REL_CTOR((Relobj* relobj, unsigned int local_index, unsigned int type, unsigned int shndx,
                Address address, bool is_relative, bool is_symbolless, bool is_section_symbol,
                bool use_plt_address))
  : referent_(relobj), place_(relobj), address_(address), local_index_(local_index),
    type_word_(0), input_shndx_(shndx)
{
  this->set_flags(type, is_relative, is_symbolless, is_section_symbol, use_plt_address);
  if (shndx == INDEX_INVALID)
    quarn_unreachable();
  this->check_local_index();
  if (dynamic)
    this->set_needs_dynsym_index();
}

// Against an output section's own symbol: the section-symbol flag is always set, and a relative
// record is also symbolless. A static record instead asks the section for a symbol table index.
QUARN_REL_CTOR((Output_section* os, unsigned int type, Output_data* od, Address address,
                bool is_relative))
  : referent_(os), place_(od), address_(address), local_index_(INDEX_OUTPUT_SECTION),
    type_word_(0), input_shndx_(INDEX_INVALID)
{
  this->set_flags(type, is_relative, is_relative, true, false);
  if (dynamic)
    this->set_needs_dynsym_index();
  else
    os->set_needs_symtab_index();
}

QUARN_REL_CTOR((Output_section* os, unsigned int type, Relobj* relobj, unsigned int shndx,
                Address address, bool is_relative))
  : referent_(os), place_(relobj), address_(address), local_index_(INDEX_OUTPUT_SECTION),
    type_word_(0), input_shndx_(shndx)
{
  this->set_flags(type, is_relative, is_relative, true, false);
  if (shndx == INDEX_INVALID)
    quarn_unreachable();
  if (dynamic)
    this->set_needs_dynsym_index();
  else
    os->set_needs_symtab_index();
}

// Against no symbol at all: a local index of 0 gives a symbol index of 0.
QUARN_REL_CTOR((unsigned int type, Output_data* od, Address address, bool is_relative))
  : referent_(nullptr), place_(od), address_(address), local_index_(0), type_word_(0),
    input_shndx_(INDEX_INVALID)
{
  this->set_flags(type, is_relative, false, false, false);
}

QUARN_REL_CTOR((unsigned int type, Relobj* relobj, unsigned int shndx, Address address,
                bool is_relative))
  : referent_(nullptr), place_(relobj), address_(address), local_index_(0), type_word_(0),
    input_shndx_(shndx)
{
  this->set_flags(type, is_relative, false, false, false);
  if (shndx == INDEX_INVALID)
    quarn_unreachable();
}

// Target-specific: ARG is kept in referent_ and handed back by target_arg.
QUARN_REL_CTOR((unsigned int type, void* arg, Output_data* od, Address address))
  : referent_(arg), place_(od), address_(address), local_index_(INDEX_TARGET), type_word_(0),
    input_shndx_(INDEX_INVALID)
{
  this->set_flags(type, false, false, false, false);
}

QUARN_REL_CTOR((unsigned int type, void* arg, Relobj* relobj, unsigned int shndx,
                Address address))
  : referent_(arg), place_(relobj), address_(address), local_index_(INDEX_TARGET),
    type_word_(0), input_shndx_(shndx)
{
  this->set_flags(type, false, false, false, false);
  if (shndx == INDEX_INVALID)
    quarn_unreachable();
}

#undef QUARN_REL_CTOR

template<bool dynamic, int size, bool big_endian>
void*
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::target_arg() const
{
  // Only a target-specific record holds a target argument.
  if (this->local_index_ != INDEX_TARGET)
    quarn_unreachable();
  return this->referent_;
}

// The output section of the input section named by a local section
// symbol; null when that section was dropped.
template<bool dynamic, int size, bool big_endian>
Output_section*
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::local_output_section() const
{
  Relobj* object = static_cast<Relobj*>(this->referent_);
  // Called only for its class and byte order check.
  sized_object<size, big_endian>(object);
  return object->output_section(this->local_index_);
}

template<bool dynamic, int size, bool big_endian>
void
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::set_needs_dynsym_index()
{
  // A symbolless record writes index 0, so nothing needs an index. Records with index 0 and target
  // records need none here either.
  if (this->is_symbolless())
    return;
  switch (this->local_index_)
    {
    case 0:
    case INDEX_TARGET:
      return;
    case INDEX_INVALID:
      quarn_unreachable();
    case INDEX_OUTPUT_SECTION:
      static_cast<Output_section*>(this->referent_)->set_needs_dynsym_index();
      return;
    case INDEX_GLOBAL:
      // A global record may have no symbol; then nothing is marked.
      if (this->referent_ != nullptr)
        static_cast<Global_symbol*>(this->referent_)->set_dynsym_required();
      return;
    default:
      break;
    }

  Relobj* object = static_cast<Relobj*>(this->referent_);
  sized_object<size, big_endian>(object);
  // A section-symbol record needs its input section's output section in the dynamic symbol table;
  // other locals ask the services to give the symbol itself an entry.
  if (this->is_section_symbol_flag())
    {
      Output_section* os = object->output_section(this->local_index_);
      // A relocation against a dropped section cannot be resolved; say so
      // rather than reach through a null section.
      if (os == nullptr)
        object->report_error("dynamic relocation refers to discarded section %u",
                             this->local_index_);
      else
        os->set_needs_dynsym_index();
    }
  else
    the_local_services.set_needs_output_dynsym_entry(object, this->local_index_);
}

template<bool dynamic, int size, bool big_endian>
unsigned int
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::get_symbol_index() const
{
  // Symbolless records always write index 0; the others pick the dynamic or the static table by
  // the record's class.
  if (this->is_symbolless())
    return 0;
  unsigned int index;
  switch (this->local_index_)
    {
    case 0:
      return 0;
    case INDEX_INVALID:
      quarn_unreachable();
    case INDEX_TARGET:
      // A target's own relocation may carry no symbol (a TLS descriptor of
      // a local symbol is resolved through its addend).
      return link_parameters->target().reloc_symbol_index(this->referent_, this->type());
    case INDEX_OUTPUT_SECTION:
      {
        const Output_section* os = static_cast<const Output_section*>(this->referent_);
        index = dynamic ? os->dynsym_index() : os->symtab_index();
      }
      break;
    case INDEX_GLOBAL:
      {
        const Global_symbol* gsym = static_cast<const Global_symbol*>(this->referent_);
        if (gsym == nullptr)
          return 0;
        index = dynamic ? gsym->dynsym_index() : gsym->symtab_index();
      }
      break;
    default:
      {
        // A local section-symbol record takes its output section's index; a dropped section gives
        // 0 for a dynamic record and is unreachable for a static one.
        Relobj* object = static_cast<Relobj*>(this->referent_);
        sized_object<size, big_endian>(object);
        if (this->is_section_symbol_flag())
          {
            Output_section* os = object->output_section(this->local_index_);
            // A dynamic record against a dropped section was reported when
            // it was made; write it without a symbol.
            if (os == nullptr && dynamic)
              return 0;
            if (os == nullptr)
              quarn_unreachable();
            index = dynamic ? os->dynsym_index() : os->symtab_index();
          }
        else
          return (dynamic ? the_local_services.dynsym_index(object, this->local_index_)
                          : the_local_services.symtab_index(object, this->local_index_));
      }
      break;
    }
  // The section and global cases must have a real index by now; 0 and 0xffffffff here are
  // unreachable. Local symbols return the services' answer without this check.
  if (index == 0 || index == 0xffffffffU)
    quarn_unreachable();
  return index;
}

template<bool dynamic, int size, bool big_endian>
typename Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Address
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::get_address() const
{
  // With no input section, the address is the output data's address plus the offset, or the offset
  // alone when there is no output data.
  if (this->input_shndx_ == INDEX_INVALID)
    {
      const Output_data* od = static_cast<const Output_data*>(this->place_);
      if (od == nullptr)
        return this->address_;
      return static_cast<Address>(od->address() + this->address_);
    }
  Relobj* object = static_cast<Relobj*>(this->place_);
  Output_section* os = object->output_section(this->input_shndx_);
  uint64_t addr = invalid_offset;
  if (os != nullptr)
    {
      // A fixed offset gives the address directly: a section address of 0x1000, an input offset of
      // 0x40 and a record offset of 8 give 0x1048. Otherwise the output section maps the offset
      // itself.
      uint64_t off = fixed_offset(object, this->input_shndx_, size);
      if (off != invalid_offset)
        return static_cast<Address>(os->address() + off + this->address_);
      sized_object<size, big_endian>(object);
      if (!os->find_output_address(object, this->input_shndx_,
                                   static_cast<int64_t>(this->address_), &addr))
        addr = invalid_offset;
    }
  // The scan made a record for a place that the output dropped later
  // (unwinding entries merged away, pieces of merged data): only a bad
  // input gets there.
  if (addr == invalid_offset)
    {
      object->report_error(_("relocation at offset %#llx of section %u has no place in the "
                             "output"),
                           static_cast<unsigned long long>(this->address_),
                           this->input_shndx_);
      // After the error, the record is written at address 0.
      return 0;
    }
  return static_cast<Address>(addr);
}

template<bool dynamic, int size, bool big_endian>
typename Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Address
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::symbol_value(Address addend) const
{
  if (this->local_index_ == INDEX_GLOBAL)
    {
      const Sized_symbol<size>* gsym = static_cast<const Sized_symbol<size>*>(
          static_cast<const Global_symbol*>(this->referent_));
      if (gsym == nullptr)
        quarn_unreachable();
      // With the PLT flag set and a PLT entry present, the entry's address replaces the symbol's
      // value and the addend is not added.
      if (this->use_plt_address() && gsym->has_plt_offset())
        return static_cast<Address>(link_parameters->target().plt_address_for_global(gsym));
      return gsym->value() + addend;
    }
  if (this->local_index_ == INDEX_OUTPUT_SECTION)
    {
      if (this->use_plt_address())
        quarn_unreachable();
      const Output_section* os = static_cast<const Output_section*>(this->referent_);
      return static_cast<Address>(os->address() + addend);
    }
  // Only an ordinary local symbol is left: a real index without the section-symbol flag.
  if (this->local_index_ == 0 || this->local_index_ >= INDEX_INVALID
      || this->is_section_symbol_flag())
    quarn_unreachable();
  Relobj* object = static_cast<Relobj*>(this->referent_);
  sized_object<size, big_endian>(object);
  if (this->use_plt_address())
    return static_cast<Address>(
        link_parameters->target().plt_address_for_local(object, this->local_index_));
  // The addend goes to the services, which form the value.
  return static_cast<Address>(the_local_services.value(object, this->local_index_, addend));
}

template<bool dynamic, int size, bool big_endian>
typename Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Address
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::local_section_offset(Address addend) const
{
  // Only for local section symbols. For example, an input section at fixed offset 0x40 in its
  // output section with an addend of 8 gives 0x48.
  if (this->local_index_ == 0 || this->local_index_ >= INDEX_INVALID
      || !this->is_section_symbol_flag())
    quarn_unreachable();
  Relobj* object = static_cast<Relobj*>(this->referent_);
  sized_object<size, big_endian>(object);
  Output_section* os = object->output_section(this->local_index_);
  // A dynamic record against a dropped section was reported when it was made; the addend is
  // written as it is.
  if (os == nullptr && dynamic)
    return addend;
  if (os == nullptr)
    quarn_unreachable();
  uint64_t off = fixed_offset(object, this->local_index_, size);
  if (off != invalid_offset)
    return static_cast<Address>(off + addend);
  // A merged section: the entry's symbol is the output section's own
  // section symbol, so the addend is the place within the output section,
  // not an address (which would count the section's address twice).
  uint64_t addr = os->output_address(object, this->local_index_,
                                     static_cast<int64_t>(addend));
  // The merged section must find a place for the offset.
  if (addr == invalid_offset)
    quarn_unreachable();
  return static_cast<Address>(addr - os->address());
}

template<bool dynamic, int size, bool big_endian>
int
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::compare(const Output_reloc& r2) const
{
  // Order: relative records come first; the others are ordered by symbol index; then all are
  // ordered by address and then by type. The result is -1, 0 or 1.
  if (this->is_relative())
    {
      if (!r2.is_relative())
        return -1;
    }
  else if (r2.is_relative())
    return 1;
  else
    {
      unsigned int i1 = this->get_symbol_index();
      unsigned int i2 = r2.get_symbol_index();
      if (i1 != i2)
        return i1 < i2 ? -1 : 1;
    }
  // Addresses are compared by their low 32 bits read as signed, so 0x80000010 sorts before 0x10
  // here.
  int32_t a1 = static_cast<int32_t>(static_cast<uint32_t>(this->get_address()));
  int32_t a2 = static_cast<int32_t>(static_cast<uint32_t>(r2.get_address()));
  if (a1 != a2)
    return a1 < a2 ? -1 : 1;
  unsigned int t1 = this->type();
  unsigned int t2 = r2.type();
  if (t1 != t2)
    return t1 < t2 ? -1 : 1;
  return 0;
}

// The 32-bit r_info has only 24 bits of symbol index; a larger index would
// silently turn into another symbol.
template<int size>
static uint32_t
checked_symbol_index(uint32_t index)
{
  // The limit is 1 << 24 = 16777216; an index at or above it is reported and 0 is written in its
  // place.
  if (size == 32 && index >= (1U << 24))
    {
      report_error("symbol index %u does not fit in a 32-bit relocation", index);
      return 0;
    }
  return index;
}

template<bool dynamic, int size, bool big_endian>
void
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::write(unsigned char* pov) const
{
  // The address and the symbol index are both worked out now, from the layout as it stands at
  // write time.
  elf::Rel_write<size, big_endian> w(pov);
  w.put_r_offset(this->get_address());
  w.put_r_info(checked_symbol_index<size>(this->get_symbol_index()), this->type());
}

// ----------------------------------------------------------------------
// Output_reloc, RELA form

template<bool dynamic, int size, bool big_endian>
int
Output_reloc<elf::SHT_RELA, dynamic, size, big_endian>::compare(const Output_reloc& r2) const
{
  // Records that tie on every REL key are then ordered by addend.
  int i = this->rel_.compare(r2.rel_);
  if (i != 0)
    return i;
  if (this->addend_ != r2.addend_)
    return this->addend_ < r2.addend_ ? -1 : 1;
  return 0;
}

template<bool dynamic, int size, bool big_endian>
typename Output_reloc<elf::SHT_RELA, dynamic, size, big_endian>::Address
Output_reloc<elf::SHT_RELA, dynamic, size, big_endian>::written_addend() const
{
  // The written addend depends on the record: a target computes its own; a symbolless record
  // carries the full symbol value plus the addend, since no symbol is named; a local section
  // symbol carries the place within its output section; any other record writes the addend as
  // given.
  if (this->rel_.is_target_specific())
    return static_cast<Address>(link_parameters->target().reloc_addend(
        this->rel_.target_arg(), this->rel_.type(), this->addend_));
  if (this->rel_.is_symbolless())
    return this->rel_.symbol_value(this->addend_);
  if (this->rel_.is_local_section_symbol())
    return this->rel_.local_section_offset(this->addend_);
  return this->addend_;
}

template<bool dynamic, int size, bool big_endian>
void
Output_reloc<elf::SHT_RELA, dynamic, size, big_endian>::write(unsigned char* pov) const
{
  elf::Rela_write<size, big_endian> w(pov);
  w.put_r_offset(this->rel_.get_address());
  w.put_r_info(checked_symbol_index<size>(this->rel_.get_symbol_index()), this->rel_.type());
  w.put_r_addend(static_cast<typename elf::Elf_types<size>::Elf_Swxword>(
      this->written_addend()));
}

// ----------------------------------------------------------------------
// Output_data_reloc_generic

void
Output_data_reloc_generic::note_appended(size_t count, uint64_t entry_size, bool dynamic,
                                         Output_data* od, bool is_relative,
                                         Relobj* place_object)
{
  // COUNT is the number of records after appending, so the new record is index COUNT - 1. With
  // 24-byte entries, the third record sets the size to 72 and, if it is the first for its object,
  // records index 2.
  this->set_current_data_size(count * entry_size);
  if (dynamic)
    {
      // A dynamic record must name the output data it patches, which is then marked as having
      // dynamic relocations.
      if (od == nullptr)
        quarn_unreachable();
      od->set_has_dynamic_relocs();
    }
  if (is_relative)
    ++this->relative_reloc_count_;
  if (place_object != nullptr)
    {
      // Creates the object's entry on first use; only its first record fixes the section and
      // index, and later records only add to the count.
      Dynamic_reloc_info& info = reloc_infos()[place_object];
      if (info.count == 0)
        {
          info.first_section = this;
          info.first_index = static_cast<unsigned int>(count - 1);
        }
      ++info.count;
    }
}

void
Output_data_reloc_generic::renumber_first_indexes(const std::vector<Relobj*>& objects)
{
  auto& infos = reloc_infos();
  if (infos.empty())
    return;
  // Walk backwards so that the lowest index of each object wins.
  std::unordered_map<const Relobj*, unsigned int> first;
  // Walking backwards leaves the lowest index for each object: objects [A, B, A] give A 0 and B 1.
  // Null entries are skipped.
  for (size_t i = objects.size(); i-- > 0; )
    if (objects[i] != nullptr)
      first[objects[i]] = static_cast<unsigned int>(i);
  // Only objects whose first record lies in this section are renumbered.
  for (const auto& p : first)
    {
      auto q = infos.find(p.first);
      if (q != infos.end() && q->second.first_section == this)
        q->second.first_index = p.second;
    }
}

// ----------------------------------------------------------------------
// Output_data_reloc_base

template<int sh_type, bool dynamic, int size, bool big_endian>
void
Output_data_reloc_base<sh_type, dynamic, size, big_endian>::do_write(Mapped_output_file* file)
{
  const int64_t off = this->offset();
  const uint64_t oview_size = this->data_size();
  unsigned char* const oview = file->get_output_view(off, static_cast<int64_t>(oview_size));

  // Only dynamic sections may sort on write.
  if (!dynamic && this->sort_on_write())
    quarn_unreachable();
  if (dynamic && this->sort_on_write())
    {
      // Sorted by keys made once; std::sort given the same answers makes
      // the same order as sorting the records with sorts_before.
      typedef std::pair<Output_reloc_sort_key<Address>, uint32_t> Keyed;
      // Each record's key is built once and paired with its old index, so std::sort moves small
      // pairs and each record is copied once into the new order.
      std::vector<Keyed> keyed;
      keyed.reserve(this->relocs_.size());
      for (size_t i = 0; i < this->relocs_.size(); ++i)
        keyed.emplace_back(this->relocs_[i].sort_key(), static_cast<uint32_t>(i));
      std::sort(keyed.begin(), keyed.end(),
                [](const Keyed& a, const Keyed& b) { return a.first < b.first; });
      std::vector<Output_reloc_type> sorted;
      sorted.reserve(this->relocs_.size());
      for (const Keyed& k : keyed)
        sorted.push_back(this->relocs_[k.second]);
      this->relocs_.swap(sorted);
      // The incremental writer finds an object's records by their index,
      // which the sort has just changed.
      if (!reloc_infos().empty())
        {
          // objects[i] is the place object of the record now at index i.
          std::vector<Relobj*> objects;
          objects.reserve(this->relocs_.size());
          for (const Output_reloc_type& r : this->relocs_)
            objects.push_back(r.get_relobj());
          this->renumber_first_indexes(objects);
        }
    }

  // Records are written back to back at reloc_size each; the bytes written must equal the data
  // size set earlier.
  unsigned char* pov = oview;
  for (const Output_reloc_type& r : this->relocs_)
    {
      r.write(pov);
      pov += reloc_size;
    }
  if (static_cast<uint64_t>(pov - oview) != oview_size)
    quarn_unreachable();
  file->write_output_view(off, static_cast<int64_t>(oview_size), oview);

  // Swapping with an empty vector frees the records' memory; after this the section holds no
  // records.
  std::vector<Output_reloc_type>().swap(this->relocs_);
}

template<int sh_type, bool dynamic, int size, bool big_endian>
void
Output_data_reloc_base<sh_type, dynamic, size, big_endian>::do_adjust_output_section(
    Output_section* os)
{
  // Every output relocation section gets its entry size. Static sections link to the symbol table;
  // dynamic sections link to the dynamic symbol table, except in a static link.
  os->note_entry_size(reloc_size);
  if (!dynamic)
    os->set_should_link_to_symtab();
  else if (!link_parameters->doing_static_link())
    os->set_should_link_to_dynsym();
}

template<int sh_type, bool dynamic, int size, bool big_endian>
void
Output_data_reloc_base<sh_type, dynamic, size, big_endian>::do_print_to_mapfile(
    Map_file* mapfile) const
{
  // Dynamic and static sections get different labels in the map file.
  mapfile->print_data_line(this, dynamic ? _("** dynamic relocs") : _("** relocs"));
}

// ----------------------------------------------------------------------
// Generic add operations

namespace
{

template<int size>
typename elf::Elf_types<size>::Elf_Addr
convert_address(uint64_t value)
{
  // In a 32-bit output, the upper 32 bits must be clear.
  if (size == 32 && !generic_address_fits_32(value))
    quarn_unreachable();
  return static_cast<typename elf::Elf_types<size>::Elf_Addr>(value);
}

template<int size>
typename elf::Elf_types<size>::Elf_Addr
convert_addend(uint64_t value)
{
  // In a 32-bit output, the addend must fit as generic_addend_fits_32 allows; the cast keeps its
  // low 32 bits.
  if (size == 32 && !generic_addend_fits_32(value))
    quarn_unreachable();
  return static_cast<typename elf::Elf_types<size>::Elf_Addr>(value);
}

} // namespace

// REL records carry no addend field, so each REL generic add requires a zero addend and forwards
// the checked address to the sized add.
#define QUARN_REL_GENERIC(ret) \
  template<bool dynamic, int size, bool big_endian> ret \
  Output_data_reloc<elf::SHT_REL, dynamic, size, big_endian>

QUARN_REL_GENERIC(void)::add_global_generic(Global_symbol* gsym, unsigned int type,
                                            Output_data* od, uint64_t address, uint64_t addend)
{
  if (addend != 0)
    quarn_unreachable();
  this->add_global(gsym, type, od, convert_address<size>(address));
}

QUARN_REL_GENERIC(void)::add_global_generic(Global_symbol* gsym, unsigned int type,
                                            Output_data* od, Relobj* relobj, unsigned int shndx,
                                            uint64_t address, uint64_t addend)
{
  if (addend != 0)
    quarn_unreachable();
  Address a = convert_address<size>(address);
  this->add_global(gsym, type, od, sized_object<size, big_endian>(relobj),
                   shndx, a);
}

QUARN_REL_GENERIC(void)::add_local_generic(Relobj* relobj, unsigned int local_index,
                                           unsigned int type, Output_data* od,
                                           uint64_t address, uint64_t addend)
{
  if (addend != 0)
    quarn_unreachable();
  Address a = convert_address<size>(address);
  this->add_local(sized_object<size, big_endian>(relobj), local_index, type,
                  od, a);
}

QUARN_REL_GENERIC(void)::add_local_generic(Relobj* relobj, unsigned int local_index,
                                           unsigned int type, Output_data* od,
                                           unsigned int shndx, uint64_t address,
                                           uint64_t addend)
{
  if (addend != 0)
    quarn_unreachable();
  Address a = convert_address<size>(address);
  this->add_local(sized_object<size, big_endian>(relobj), local_index, type,
                  od, shndx, a);
}

QUARN_REL_GENERIC(void)::add_output_section_generic(Output_section* os, unsigned int type,
                                                    Output_data* od, uint64_t address,
                                                    uint64_t addend)
{
  if (addend != 0)
    quarn_unreachable();
  this->add_output_section(os, type, od, convert_address<size>(address));
}

QUARN_REL_GENERIC(void)::add_output_section_generic(Output_section* os, unsigned int type,
                                                    Output_data* od, Relobj* relobj,
                                                    unsigned int shndx, uint64_t address,
                                                    uint64_t addend)
{
  if (addend != 0)
    quarn_unreachable();
  Address a = convert_address<size>(address);
  this->add_output_section(os, type, od, sized_object<size, big_endian>(relobj),
                           shndx, a);
}

#undef QUARN_REL_GENERIC

#define QUARN_RELA_GENERIC(ret) \
  template<bool dynamic, int size, bool big_endian> ret \
  Output_data_reloc<elf::SHT_RELA, dynamic, size, big_endian>

// RELA generic adds convert both the address and the addend to the output class before the sized
// add.
QUARN_RELA_GENERIC(void)::add_global_generic(Global_symbol* gsym, unsigned int type,
                                             Output_data* od, uint64_t address, uint64_t addend)
{
  Address a = convert_address<size>(address);
  this->add_global(gsym, type, od, a, convert_addend<size>(addend));
}

QUARN_RELA_GENERIC(void)::add_global_generic(Global_symbol* gsym, unsigned int type,
                                             Output_data* od, Relobj* relobj,
                                             unsigned int shndx, uint64_t address,
                                             uint64_t addend)
{
  Address a = convert_address<size>(address);
  Address e = convert_addend<size>(addend);
  this->add_global(gsym, type, od, sized_object<size, big_endian>(relobj),
                   shndx, a, e);
}

QUARN_RELA_GENERIC(void)::add_local_generic(Relobj* relobj, unsigned int local_index,
                                            unsigned int type, Output_data* od,
                                            uint64_t address, uint64_t addend)
{
  Address a = convert_address<size>(address);
  Address e = convert_addend<size>(addend);
  this->add_local(sized_object<size, big_endian>(relobj), local_index, type,
                  od, a, e);
}

QUARN_RELA_GENERIC(void)::add_local_generic(Relobj* relobj, unsigned int local_index,
                                            unsigned int type, Output_data* od,
                                            unsigned int shndx, uint64_t address,
                                            uint64_t addend)
{
  Address a = convert_address<size>(address);
  Address e = convert_addend<size>(addend);
  this->add_local(sized_object<size, big_endian>(relobj), local_index, type,
                  od, shndx, a, e);
}

QUARN_RELA_GENERIC(void)::add_output_section_generic(Output_section* os, unsigned int type,
                                                     Output_data* od, uint64_t address,
                                                     uint64_t addend)
{
  Address a = convert_address<size>(address);
  this->add_output_section(os, type, od, a, convert_addend<size>(addend));
}

QUARN_RELA_GENERIC(void)::add_output_section_generic(Output_section* os, unsigned int type,
                                                     Output_data* od, Relobj* relobj,
                                                     unsigned int shndx, uint64_t address,
                                                     uint64_t addend)
{
  Address a = convert_address<size>(address);
  Address e = convert_addend<size>(addend);
  this->add_output_section(os, type, od, sized_object<size, big_endian>(relobj),
                           shndx, a, e);
}

#undef QUARN_RELA_GENERIC

// ----------------------------------------------------------------------
// Output_relocatable_relocs

template<int sh_type, int size, bool big_endian>
void
Output_relocatable_relocs<sh_type, size, big_endian>::set_final_data_size()
{
  // The data size is set once, from the number of relocations the strategies keep: 10 kept 64-bit
  // RELA records of 24 bytes each give 240.
  const size_t count = this->strategies_->kept_reloc_count();
  if (this->is_data_size_valid() || this->is_data_size_fixed())
    quarn_unreachable();
  this->set_data_size(count * reloc_size);
}

template<int sh_type, int size, bool big_endian>
void
Output_relocatable_relocs<sh_type, size, big_endian>::do_print_to_mapfile(
    Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** relocs"));
}

// Explicit instances for both forms, both classes and both byte orders.
template class Output_relocatable_relocs<elf::SHT_REL, 32, false>;
template class Output_relocatable_relocs<elf::SHT_REL, 32, true>;
template class Output_relocatable_relocs<elf::SHT_REL, 64, false>;
template class Output_relocatable_relocs<elf::SHT_REL, 64, true>;
template class Output_relocatable_relocs<elf::SHT_RELA, 32, false>;
template class Output_relocatable_relocs<elf::SHT_RELA, 32, true>;
template class Output_relocatable_relocs<elf::SHT_RELA, 64, false>;
template class Output_relocatable_relocs<elf::SHT_RELA, 64, true>;

// ----------------------------------------------------------------------
// Instances: every form, class and byte order.

#define QUARN_RELOC_INSTANCES(dyn, size, be) \
  template class Output_reloc<elf::SHT_REL, dyn, size, be>; \
  template class Output_reloc<elf::SHT_RELA, dyn, size, be>; \
  template class Output_data_reloc_base<elf::SHT_REL, dyn, size, be>; \
  template class Output_data_reloc_base<elf::SHT_RELA, dyn, size, be>; \
  template class Output_data_reloc<elf::SHT_REL, dyn, size, be>; \
  template class Output_data_reloc<elf::SHT_RELA, dyn, size, be>;

// Eight combinations: dynamic or static, 32 or 64 bits, and each byte order.
QUARN_RELOC_INSTANCES(true, 32, false)
QUARN_RELOC_INSTANCES(true, 32, true)
QUARN_RELOC_INSTANCES(true, 64, false)
QUARN_RELOC_INSTANCES(true, 64, true)
QUARN_RELOC_INSTANCES(false, 32, false)
QUARN_RELOC_INSTANCES(false, 32, true)
QUARN_RELOC_INSTANCES(false, 64, false)
QUARN_RELOC_INSTANCES(false, 64, true)

#undef QUARN_RELOC_INSTANCES

} // namespace quarn
