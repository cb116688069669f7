// Scanning the relocations of MIPS objects, and the hooks of garbage
// collection and relocatable output. This backend makes no GOT, PLT, stubs
// or dynamic relocations yet: a relocation that needs one is reported.
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/reloc/gc-relocs.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/relocate.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/mips-reloc.h"
#include "linker/targets/mips/mips.h"

namespace quarn
{

namespace
{

enum Mips_scan_class
{
  SCAN_WORD,
  SCAN_JUMP,
  SCAN_GOT,
  SCAN_GPREL_OR_HINT,
  SCAN_ADDRESS
};

Mips_scan_class
mips_scan_class(unsigned int t)
{
  switch (t)
    {
    case 2: case 3: case 18:
      return SCAN_WORD;
    case 4: case 10: case 60: case 61: case 100: case 133: case 139: case 140: case 141:
    case 173:
      return SCAN_JUMP;
    case 9: case 11: case 19: case 20: case 21: case 22: case 23: case 30: case 31: case 42:
    case 43: case 46: case 102: case 103: case 106: case 107: case 110: case 138: case 142:
    case 145: case 146: case 147: case 148: case 149: case 153: case 154: case 162: case 163:
    case 166: case 249:
      return SCAN_GOT;
    case 7: case 12: case 37: case 101: case 136: case 156:
      return SCAN_GPREL_OR_HINT;
    default:
      return SCAN_ADDRESS;
    }
}

// The reference flags of a type: 1 absolute, 2 relative, 4 TLS, 8 call.
int
mips_reference_flags(unsigned int t)
{
  switch (t)
    {
    case 1: case 2: case 5: case 6: case 18: case 28: case 29: case 104: case 105: case 134:
    case 135: case 151: case 152:
      return 1;
    case 3: case 7: case 8: case 9: case 11: case 12: case 19: case 20: case 21: case 22:
    case 23: case 30: case 31: case 62: case 63: case 64: case 65: case 101: case 102:
    case 103: case 138: case 142: case 148: case 149: case 153: case 154: case 249:
      return 2;
    case 106: case 110: case 162: case 166: case 169: case 170:
      return 4;
    case 4: case 100: case 133:
      return 9;
    case 10: case 37: case 60: case 61: case 156: case 248:
      return 10;
    default:
      return t >= 38 && t <= 50 ? 4 : 0;
    }
}

bool
is_call16(unsigned int t)
{ return t == elf::R_MIPS_CALL16 || t == elf::R_MIPS16_CALL16 || t == elf::R_MICROMIPS_CALL16; }

// Relocations that may not name a symbol in shared output.
bool
rejected_in_shared(unsigned int t, unsigned int r_sym)
{
  switch (t)
    {
    case 4: case 100: case 133:
      return true;
    case 5: case 28: case 29: case 104: case 134: case 151: case 152:
      return r_sym != 0;
    default:
      return false;
    }
}

bool
is_nonpic_branch(unsigned int t)
{
  switch (t)
    {
    case 4: case 10: case 60: case 61: case 133: case 139: case 140: case 141: case 173:
      return true;
    default:
      return false;
    }
}

bool
is_gp_disp_type(unsigned int t)
{ return mips_hi16_type(t) || mips_lo16_type(t) || t == 64 || t == 65; }

} // namespace

template<int size, bool big_endian, unsigned int sh_type>
class Mips_scanner
{
 public:
  typedef typename Mips_reloc_types<sh_type, size, big_endian>::Reloc Reloc;
  typedef Target_mips<size, big_endian> Target_type;
  typedef Mips_relobj<size, big_endian> Object_type;

  void local(Global_symbol_table*, Output_layout*, Target_type*,
             Sized_relobj_file<size, big_endian>* object, unsigned int, Output_section* os,
             const Reloc& reloc, unsigned int r_type, const elf::Sym<size, big_endian>&)
  {
    const unsigned int t = r_type & 0xff;
    if (t == elf::R_MIPS_NONE)
      return;
    const unsigned int r_sym = reloc.get_r_sym();
    if (is_call16(t))
      report_error(_("CALL16 reloc at 0x%lx not against global symbol "),
                   static_cast<unsigned long>(reloc.get_r_offset()));
    else if (mips_scan_class(t) == SCAN_GOT)
      this->unsupported(object, t);
    else if (mips_scan_class(t) == SCAN_WORD && output_is_pic()
             && (os->type() == elf::SHT_NOBITS || (os->flags() & elf::SHF_WRITE) != 0))
      this->unsupported(object, t);
    if (output_is_shared() && rejected_in_shared(t, r_sym))
      report_error(_("%s: relocation %u against `%s' can not be used when making a shared "
                     "object; recompile with -fPIC"),
                   object->name().c_str(), t, "a local symbol");
  }

  void global(Global_symbol_table*, Output_layout*, Target_type*,
              Sized_relobj_file<size, big_endian>* sized_object, unsigned int data_shndx,
              Output_section* os, const Reloc& reloc, unsigned int r_type, Global_symbol* gsym)
  {
    Object_type* object = static_cast<Object_type*>(sized_object);
    Mips_global_symbol<size>* msym = static_cast<Mips_global_symbol<size>*>(gsym);
    const unsigned int t = r_type & 0xff;
    if (t == elf::R_MIPS_NONE)
      return;
    const unsigned int r_sym = reloc.get_r_sym();

    if (t != elf::R_MIPS16_26 && t != elf::R_MIPS16_CALL16
        && !object->is_mips16_stub_section(data_shndx) && data_shndx != object->pdr_shndx())
      msym->fn_stub_wanted = true;

    bool wants_plt = false;
    bool dynamic_allowed = false;
    switch (mips_scan_class(t))
      {
      case SCAN_JUMP:
        msym->static_reloc_seen = true;
        wants_plt = true;
        break;
      case SCAN_GOT:
        this->unsupported(object, t);
        break;
      case SCAN_GPREL_OR_HINT:
        break;
      case SCAN_WORD:
        {
          const bool suitable = (os->flags() & elf::SHF_ALLOC) != 0
                                && (output_is_shared() || os->type() == elf::SHT_NOBITS
                                    || (os->flags() & elf::SHF_WRITE) != 0 || object->is_pic());
          if ((!output_is_shared() && std::strcmp(gsym->name(), "__gnu_local_gp") == 0)
              || !suitable)
            {
              msym->needs_canonical_address = true;
              msym->static_reloc_seen = true;
              wants_plt = true;
            }
          else
            {
              dynamic_allowed = true;
              if (t != elf::R_MIPS_REL32)
                msym->needs_canonical_address = true;
            }
          break;
        }
      case SCAN_ADDRESS:
        msym->needs_canonical_address = true;
        msym->static_reloc_seen = true;
        wants_plt = true;
        break;
      }

    if (!object->is_pic()
        && (is_nonpic_branch(t)
            || (t == elf::R_MIPS16_26 && !mips_st_other_is_mips16(gsym->st_other()))))
      msym->reached_by_nonpic_branch = true;

    const bool gp_disp = size == 32 && !object->is_n32() && is_gp_disp_type(t)
                         && std::strcmp(gsym->name(), "_gp_disp") == 0;

    if (t == elf::R_MIPS_COPY || t == elf::R_MIPS_JUMP_SLOT)
      report_error(_("%s: unexpected reloc %u in object file"), object->name().c_str(), t);
    else if (wants_plt && gsym->requires_plt_entry())
      this->unsupported(object, t);
    else if ((wants_plt || dynamic_allowed) && !gp_disp
             && gsym->requires_dynamic_reloc(mips_reference_flags(t)))
      this->unsupported(object, t);

    if (output_is_shared() && rejected_in_shared(t, r_sym)
        && !(size == 32 && !object->is_n32() && std::strcmp(gsym->name(), "_gp_disp") == 0))
      report_error(_("%s: relocation %u against `%s' can not be used when making a shared "
                     "object; recompile with -fPIC"),
                   object->name().c_str(), t, gsym->name());
  }

 private:
  // Once per section and type.
  void unsupported(const Relobj* object, unsigned int t)
  {
    if (t < sizeof this->reported_ * 8 && (this->reported_[t / 8] & (1u << (t % 8))) != 0)
      return;
    if (t < sizeof this->reported_ * 8)
      this->reported_[t / 8] |= static_cast<unsigned char>(1u << (t % 8));
    object->report_error(_("relocation %u needs a GOT, PLT or dynamic relocation, which MIPS "
                           "links cannot make yet"),
                         t);
  }

  unsigned char reported_[32] = {};
};

// What garbage collection and identical code folding learn of a relocation.
class Mips_gc_scanner
{
 public:
  unsigned int reloc_field_size(unsigned int r_type, Relobj* object) const
  { return mips_reloc_field_size(r_type & 0xff, object); }

  bool local_reloc_takes_address(unsigned int) const { return true; }
  bool global_reloc_takes_address(unsigned int, const Global_symbol*) const { return true; }
};

// Bytes of the field that holds a REL addend, with the errors for types an
// object may not carry.
unsigned int
mips_reloc_field_size(unsigned int t, const Relobj* object)
{
  switch (t)
    {
    case 0: case 40: case 41: case 48:
      return 0;
    case 1: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 19: case 20:
    case 21: case 22: case 23: case 28: case 29: case 30: case 31: case 42: case 43: case 44:
    case 45: case 46: case 49: case 50: case 64: case 65: case 101: case 102: case 103:
    case 104: case 105:
      return 2;
    case 2: case 3: case 4: case 12: case 37: case 38: case 39: case 47: case 60: case 61:
    case 62: case 63: case 100: case 248: case 249:
      return 4;
    case 18:
      return 8;
    case 126: case 127:
      object->report_error(_("unexpected reloc %u in object file"), t);
      return 0;
    default:
      object->report_error(_("unsupported reloc %u in object file"), t);
      return 0;
    }
}

template<int size, bool big_endian>
void
Target_mips<size, big_endian>::scan_section_relocs(
    Global_symbol_table* symtab, Output_layout* layout,
    Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx, unsigned int sh_type,
    const unsigned char* prelocs, size_t reloc_count, Output_section* output_section,
    bool offsets_need_mapping, size_t local_symbol_count, const unsigned char* plocal_symbols)
{
  typedef Target_mips<size, big_endian> Self;
  if (sh_type == elf::SHT_REL)
    scan_relocs<size, big_endian, Self, Mips_scanner<size, big_endian, elf::SHT_REL>,
                elf::SHT_REL, Mips_reloc_types<elf::SHT_REL, size, big_endian>>(
        symtab, layout, this, object, data_shndx, prelocs, reloc_count, output_section,
        offsets_need_mapping, local_symbol_count, plocal_symbols);
  else if (sh_type == elf::SHT_RELA)
    scan_relocs<size, big_endian, Self, Mips_scanner<size, big_endian, elf::SHT_RELA>,
                elf::SHT_RELA, Mips_reloc_types<elf::SHT_RELA, size, big_endian>>(
        symtab, layout, this, object, data_shndx, prelocs, reloc_count, output_section,
        offsets_need_mapping, local_symbol_count, plocal_symbols);
}

template<int size, bool big_endian>
void
Target_mips<size, big_endian>::process_gc_relocs(
    Global_symbol_table* symtab, Output_layout*, Sized_relobj_file<size, big_endian>* object,
    unsigned int data_shndx, unsigned int sh_type, const unsigned char* prelocs,
    size_t reloc_count, Output_section*, bool, size_t local_symbol_count,
    const unsigned char* plocal_symbols)
{
  if (sh_type == elf::SHT_REL)
    gc_process_relocs<size, big_endian, elf::SHT_REL, Mips_gc_scanner,
                      Mips_reloc_types<elf::SHT_REL, size, big_endian>>(
        symtab, this, object, data_shndx, prelocs, reloc_count, local_symbol_count,
        plocal_symbols, Mips_gc_scanner());
  else if (sh_type == elf::SHT_RELA)
    gc_process_relocs<size, big_endian, elf::SHT_RELA, Mips_gc_scanner,
                      Mips_reloc_types<elf::SHT_RELA, size, big_endian>>(
        symtab, this, object, data_shndx, prelocs, reloc_count, local_symbol_count,
        plocal_symbols, Mips_gc_scanner());
}

#define INSTANTIATE(size, big_endian)                                                          \
  template void Target_mips<size, big_endian>::scan_section_relocs(                           \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*,             \
      unsigned int, unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t, \
      const unsigned char*);                                                                   \
  template void Target_mips<size, big_endian>::process_gc_relocs(                             \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*,             \
      unsigned int, unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t, \
      const unsigned char*);
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
