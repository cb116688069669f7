// Relocatable output (-r, --emit-relocs) of MIPS objects. A REL addend
// held in an instruction field is adjusted as that field, not as raw
// bytes; a high half is adjusted together with its low partner, so that
// the carry out of the low half reaches it.
#include <cstring>
#include <vector>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/output/output.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/relocate.h"
#include "linker/targets/mips/mips-reloc.h"
#include "linker/targets/mips/mips.h"

namespace quarn
{

namespace
{

// Where a type keeps its REL addend inside an instruction.
struct Insn_field
{
  // SIMPLE and HIGH make local_section_strategy choose STRATEGY_TARGET, so
  // relocate_special_relocatable rewrites the instruction. HINT keeps only the section symbol, and
  // NONE falls back to mips_reloc_field_size.
  enum Kind
  {
    NONE,      // not an instruction field
    SIMPLE,    // (ins & mask) << shift
    HIGH,      // the high half of an addend split with a low partner
    HINT       // a hint whose instruction holds no addend
  };
  Kind kind = NONE;
  // The addend is (ins & mask) << shift, sign-extended to popcount(mask) + shift bits except for
  // jump-26 types. With mask 0x3ff and shift 1, a field of 0x3ff gives 0x7fe, which as an 11-bit
  // value is -2.
  uint32_t mask = 0;
  int shift = 0;
  // A 16-bit microMIPS instruction.
  bool half = false;
};

// Every type starts as SIMPLE with an unscaled 16-bit field. The types listed first keep that, the
// later cases widen the mask or add a shift for a scaled offset, and any unlisted type becomes
// NONE. HIGH always works on the low 16 bits.
Insn_field
insn_field(unsigned int t)
{
  Insn_field f;
  f.kind = Insn_field::SIMPLE;
  f.mask = 0xffff;
  switch (t)
    {
    case 5: case 9: case 64: case 102: case 104: case 134: case 138:
      f.kind = Insn_field::HIGH;
      return f;
    case 37: case 156:
      f.kind = Insn_field::HINT;
      return f;
    case 6: case 7: case 8: case 11: case 19: case 20: case 21: case 22: case 23: case 28:
    case 29: case 30: case 31: case 42: case 43: case 44: case 45: case 46: case 49: case 50:
    case 65: case 101: case 103: case 105: case 106: case 107: case 108: case 109: case 110:
    case 111: case 112: case 135: case 136: case 137: case 142: case 145: case 146: case 147:
    case 148: case 149: case 151: case 152: case 153: case 154: case 157: case 162: case 163:
    case 164: case 165: case 166: case 169: case 170:
      return f;
    case 10:
      f.shift = 2;
      return f;
    case 60:
      f.mask = 0x1fffff, f.shift = 2;
      return f;
    // Mask 0x3ffffff with shift 2 spans 28 bits: a field of 1 stands for an addend of 4.
    case 61: case 4: case 100:
      f.mask = 0x3ffffff, f.shift = 2;
      return f;
    case 133:
      f.mask = 0x3ffffff, f.shift = 1;
      return f;
    case 62:
      f.mask = 0x3ffff, f.shift = 3;
      return f;
    case 63:
      f.mask = 0x7ffff, f.shift = 2;
      return f;
    case 141:
      f.shift = 1;
      return f;
    case 172:
      f.mask = 0x7f, f.shift = 2;
      return f;
    case 139:
      f.mask = 0x7f, f.shift = 1, f.half = true;
      return f;
    case 140:
      f.mask = 0x3ff, f.shift = 1, f.half = true;
      return f;
    default:
      f.kind = Insn_field::NONE;
      return f;
    }
}

template<unsigned int sh_type>
class Mips_relocatable_policy
{
 public:
  // Records of type 0 against symbol 0 are dropped; every other local-symbol record is copied.
  Reloc_strategy local_symbol_strategy(unsigned int r_type, Relobj*, unsigned int r_sym) const
  { return (r_type == 0 && r_sym == 0) ? STRATEGY_DROP : STRATEGY_KEEP; }

  // A RELA record carries its own addend. For REL, only the first type decides, which is the low
  // byte of the packed type word. Instruction fields are adjusted in place, a hint keeps its
  // bytes, and any other type is handled as a 2-, 4- or 8-byte data field of the size
  // mips_reloc_field_size returns; that function also reports types an input may not carry.
  Reloc_strategy local_section_strategy(unsigned int r_type, Relobj* object) const
  {
    if (sh_type == elf::SHT_RELA)
      return STRATEGY_SECTION_ADDEND;
    const unsigned int t = r_type & 0xff;
    switch (insn_field(t).kind)
      {
      case Insn_field::SIMPLE:
      case Insn_field::HIGH:
        return STRATEGY_TARGET;
      case Insn_field::HINT:
        return STRATEGY_SECTION_SYMBOL_ONLY;
      case Insn_field::NONE:
        break;
      }
    switch (mips_reloc_field_size(t, object))
      {
      case 0:
        return STRATEGY_SECTION_SYMBOL_ONLY;
      case 2:
        return STRATEGY_SECTION_FIELD_2;
      case 4:
        return STRATEGY_SECTION_FIELD_4;
      case 8:
        return STRATEGY_SECTION_FIELD_8;
      default:
        quarn_unreachable();
      }
  }

  Reloc_strategy global_symbol_strategy(unsigned int, Relobj*, unsigned int) const
  { return STRATEGY_KEEP; }
};

// Reads the low BITS bits of X as a two's-complement number; BITS must be from 1 to the address
// width. With BITS 16, 0x8000 gives (0x8000 ^ 0x8000) - 0x8000 = -0x8000, while 0x7fff gives
// (0x7fff ^ 0x8000) - 0x8000 = 0x7fff.
template<int size>
typename elf::Elf_types<size>::Elf_Addr
sign_extend(typename elf::Elf_types<size>::Elf_Addr x, int bits)
{
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  const Address sign = Address(1) << (bits - 1);
  const Address mask = (sign << 1) - 1;
  return ((x & mask) ^ sign) - sign;
}

// The n64 record keeps its symbol index in the first four bytes of r_info
// and its three types and special symbol in the last four, one byte each,
// where the generic record holds one 64-bit r_info. The copying of -r and
// --emit-relocs is done on generic records: the symbol index as the generic
// one, the type word packed as r_type | r_type2 << 8 | r_type3 << 16 |
// r_ssym << 24, so that r_type & 0xff is still the first type.
template<bool big_endian>
void
n64_to_generic(const unsigned char* in, unsigned char* out, size_t count, size_t entsize)
{
  for (size_t i = 0; i < count; ++i, in += entsize, out += entsize)
    {
      // The offset and any addend are copied unchanged; only bytes 8 to 15 are rebuilt. Byte 15
      // holds r_type, 14 r_type2, 13 r_type3 and 12 r_ssym. For example, symbol 7 with types 0x12
      // and 0x06 and zero elsewhere becomes r_info 0x0000000700000612.
      std::memcpy(out, in, entsize);
      const uint64_t sym = elf::Swap<32, big_endian>::readval(in + 8);
      const uint64_t types = in[15] | (in[14] << 8) | (in[13] << 16)
                             | (static_cast<uint64_t>(in[12]) << 24);
      elf::Swap<64, big_endian>::writeval(out + 8, (sym << 32) | types);
    }
}

template<bool big_endian>
void
generic_to_n64(unsigned char* p, size_t count, size_t entsize)
{
  // Reverses n64_to_generic in place on the written records. info is read whole before bytes 8 to
  // 11 are overwritten, because those bytes hold part of it; the low four bytes of info go to
  // bytes 12 to 15, with r_type last.
  for (size_t i = 0; i < count; ++i, p += entsize)
    {
      const uint64_t info = elf::Swap<64, big_endian>::readval(p + 8);
      elf::Swap<32, big_endian>::writeval(p + 8, static_cast<uint32_t>(info >> 32));
      p[12] = static_cast<unsigned char>(info >> 24);
      p[13] = static_cast<unsigned char>(info >> 16);
      p[14] = static_cast<unsigned char>(info >> 8);
      p[15] = static_cast<unsigned char>(info);
    }
}

// The input records of a relocatable copy in the generic form: the records
// themselves for 32-bit objects, a converted copy in BUF for n64.
template<int size, bool big_endian>
const unsigned char*
generic_records(unsigned int sh_type, const unsigned char* prelocs, size_t count,
                std::vector<unsigned char>* buf)
{
  // 32-bit records are used where they lie. For n64, the converted copy lives in BUF, so the
  // returned pointer is valid only while the caller's BUF is; each caller below keeps BUF for the
  // whole call. 24 and 16 are the n64 RELA and REL record sizes.
  if (size != 64)
    return prelocs;
  const size_t entsize = sh_type == elf::SHT_RELA ? 24 : 16;
  buf->resize(count * entsize);
  n64_to_generic<big_endian>(prelocs, buf->data(), count, entsize);
  return buf->data();
}

} // namespace

// Plans the -r copy of one relocation section. The records are first put in generic form, then
// scanned with the MIPS policy for their section type, which fills STRATEGIES for the writer.
template<int size, bool big_endian>
void
Target_mips<size, big_endian>::scan_relocatable_relocs(
    Global_symbol_table* symtab, Output_layout*, Sized_relobj_file<size, big_endian>* object,
    unsigned int shndx, unsigned int sh_type, const unsigned char* prelocs, size_t count,
    Output_section* os, bool need_mapping, size_t local_count, const unsigned char* plocals,
    Reloc_strategy_list* strategies)
{
  std::vector<unsigned char> buf;
  prelocs = generic_records<size, big_endian>(sh_type, prelocs, count, &buf);
  if (sh_type == elf::SHT_REL)
    scan_relocatable_relocs_with<size, big_endian, elf::SHT_REL>(
        Mips_relocatable_policy<elf::SHT_REL>(), symtab, object, shndx, prelocs, count, os,
        need_mapping, local_count, plocals, strategies);
  else
    scan_relocatable_relocs_with<size, big_endian, elf::SHT_RELA>(
        Mips_relocatable_policy<elf::SHT_RELA>(), symtab, object, shndx, prelocs, count, os,
        need_mapping, local_count, plocals, strategies);
}

// Works like scan_relocatable_relocs, but for --emit-relocs, using the generic Emit_relocs_policy.
template<int size, bool big_endian>
void
Target_mips<size, big_endian>::emit_relocs_scan(
    Global_symbol_table* symtab, Output_layout*, Sized_relobj_file<size, big_endian>* object,
    unsigned int shndx, unsigned int sh_type, const unsigned char* prelocs, size_t count,
    Output_section* os, bool need_mapping, size_t local_count, const unsigned char* plocals,
    Reloc_strategy_list* strategies)
{
  std::vector<unsigned char> buf;
  prelocs = generic_records<size, big_endian>(sh_type, prelocs, count, &buf);
  if (sh_type == elf::SHT_REL)
    scan_relocatable_relocs_with<size, big_endian, elf::SHT_REL>(
        Emit_relocs_policy<elf::SHT_REL>(), symtab, object, shndx, prelocs, count, os,
        need_mapping, local_count, plocals, strategies);
  else
    scan_relocatable_relocs_with<size, big_endian, elf::SHT_RELA>(
        Emit_relocs_policy<elf::SHT_RELA>(), symtab, object, shndx, prelocs, count, os,
        need_mapping, local_count, plocals, strategies);
}

// The writer reads the generic copy and writes generic records into RELOC_VIEW. For n64,
// reloc_view_size / entsize of them are then put back into the n64 layout.
template<int size, bool big_endian>
void
Target_mips<size, big_endian>::relocate_relocs(
    const Relocate_context<size, big_endian>* context, unsigned int sh_type,
    const unsigned char* prelocs, size_t count, Output_section* os, uint64_t offset,
    unsigned char* view, Address view_address, uint64_t view_size, unsigned char* reloc_view,
    uint64_t reloc_view_size)
{
  std::vector<unsigned char> buf;
  prelocs = generic_records<size, big_endian>(sh_type, prelocs, count, &buf);
  if (sh_type == elf::SHT_REL)
    write_relocatable_relocs<size, big_endian, elf::SHT_REL>(
        this, context, prelocs, count, os, offset, view, view_address, view_size, reloc_view,
        reloc_view_size);
  else
    write_relocatable_relocs<size, big_endian, elf::SHT_RELA>(
        this, context, prelocs, count, os, offset, view, view_address, view_size, reloc_view,
        reloc_view_size);
  if (size == 64)
    {
      const size_t entsize = sh_type == elf::SHT_RELA ? 24 : 16;
      generic_to_n64<big_endian>(reloc_view, reloc_view_size / entsize, entsize);
    }
}

// Handles only a REL record of a 32-bit object against a local symbol whose ordinary section's
// output section has its section symbol requested; anything else is unreachable. The record is
// re-aimed at that section symbol, and the addend held in the instruction is recomputed from the
// local symbol.
template<int size, bool big_endian>
void
Target_mips<size, big_endian>::relocate_special_relocatable(
    const Relocate_context<size, big_endian>* context, unsigned int sh_type,
    const unsigned char* preloc_in, size_t relnum, Output_section* output_section,
    uint64_t offset_in_output_section, unsigned char* view, Address view_address,
    uint64_t view_size, unsigned char* preloc_out)
{
  typedef elf::Swap<32, big_endian> Word;
  typedef elf::Swap<16, big_endian> Half;
  if (sh_type != elf::SHT_REL || size != 32)
    quarn_unreachable();

  Sized_relobj_file<size, big_endian>* object = context->object;
  const elf::Rel<size, big_endian> reloc(preloc_in);
  const Address r_offset = reloc.get_r_offset();
  const unsigned int r_sym = reloc.get_r_sym();
  const unsigned int r_type = reloc.get_r_type();

  if (r_sym >= object->local_symbol_count())
    quarn_unreachable();
  bool is_ordinary;
  const unsigned int shndx = object->local_symbol_input_shndx(r_sym, &is_ordinary);
  if (!is_ordinary || shndx >= object->shnum())
    quarn_unreachable();
  Output_section* symbol_os = object->output_section(shndx);
  if (symbol_os == nullptr || !symbol_os->section_symbol_requested())
    quarn_unreachable();

  // An offset_in_output_section of -1 means the input section has no fixed place, so r_offset is
  // mapped through output_section and indexes a view of the whole output section. Otherwise the
  // view starts at the input section and r_offset indexes it directly.
  const bool offset_known = offset_in_output_section != static_cast<uint64_t>(-1);
  Address new_offset;
  uint64_t field_offset;
  if (offset_known)
    {
      new_offset = r_offset + static_cast<Address>(offset_in_output_section);
      field_offset = r_offset;
    }
  else
    {
      const int64_t off = output_section->output_offset(object, context->data_section_index,
                                                        static_cast<int64_t>(r_offset));
      if (off == -1)
        quarn_unreachable();
      new_offset = static_cast<Address>(off);
      field_offset = static_cast<uint64_t>(off);
    }
  // For --emit-relocs the offset becomes an address. With the input section at output offset 0x40,
  // view_address 0x10040 and r_offset 8, -r writes 0x48 and --emit-relocs writes 0x48 + 0x10040 -
  // 0x40 = 0x10048.
  if (!opts().relocatable())
    new_offset += view_address - (offset_known ? offset_in_output_section : 0);

  elf::Rel_write<size, big_endian> out(preloc_out);
  out.put_r_offset(new_offset);
  out.put_r_info(symbol_os->symtab_index(), r_type);

  const Insn_field field = insn_field(r_type);
  const uint64_t bytes = field.half ? 2 : 4;
  // The field, 2 bytes for a 16-bit microMIPS instruction and 4 otherwise, must lie inside the
  // view. The test uses subtraction so that a large offset cannot wrap around.
  if (view == nullptr || field_offset > view_size || bytes > view_size - field_offset)
    {
      report_error_at_location(context, relnum, r_offset, _("reloc has bad offset %zu"),
                               static_cast<size_t>(r_offset));
      return;
    }
  unsigned char* p = view + field_offset;
  const Local_symbol_value<size>& lsv = object->local_symbol(r_sym);

  // A 16-bit instruction needs no shuffle. Its field is sign-extended, passed through lsv.value,
  // scaled back down by shift and put back under the mask, with the other bits untouched.
  if (field.half)
    {
      const uint32_t ins = Half::readval(p);
      const Address a = sign_extend<size>(Address(ins & field.mask) << field.shift,
                                          __builtin_popcount(field.mask) + field.shift);
      const Address v = lsv.value(object, a) >> field.shift;
      Half::writeval(p, static_cast<uint16_t>((ins & ~field.mask) | (v & field.mask)));
      return;
    }

  // The two halfwords of a MIPS16 or shuffled microMIPS instruction become one 32-bit word so that
  // mask and shift apply, and they are shuffled back after the write. For other types both calls
  // change nothing.
  mips_unshuffle<big_endian>(p, r_type);
  const uint32_t ins = Word::readval(p);
  uint32_t result;
  if (field.kind == Insn_field::HIGH)
    {
      // The low half comes from the partner's input instruction, which the
      // writer may already have adjusted in the view.
      Address a = Address(ins & 0xffff) << 16;
      const elf::Shdr<size, big_endian> shdr(context->reloc_section_header);
      // relnum is this record's index, so stepping back relnum records from preloc_in reaches the
      // first record of the section. count is the section size divided by the REL record size.
      const size_t count = shdr.get_sh_size() / elf::Elf_sizes<size>::rel_size;
      const unsigned char* first = preloc_in - relnum * elf::Elf_sizes<size>::rel_size;
      uint64_t length;
      const unsigned char* contents
          = object->section_contents(context->data_section_index, &length, false);
      for (size_t j = relnum + 1; j < count; ++j)
        {
          const elf::Rel<size, big_endian> lo(first + j * elf::Elf_sizes<size>::rel_size);
          // The partner is the first later record with the same symbol whose type
          // matches_lo16_partner accepts. If there is none, or fewer than 4 bytes remain in the
          // section at its offset, the addend is the high half alone.
          if (lo.get_r_sym() != r_sym || !matches_lo16_partner(r_type, lo.get_r_type()))
            continue;
          const uint64_t lo_offset = lo.get_r_offset();
          if (lo_offset <= length && length - lo_offset >= 4)
            {
              unsigned char buf[4];
              std::memcpy(buf, contents + lo_offset, 4);
              mips_unshuffle<big_endian>(buf, lo.get_r_type());
              a += sign_extend<size>(Word::readval(buf) & 0xffff, 16);
            }
          break;
        }
      const Address v = lsv.value(object, a);
      // The high half is rounded rather than cut, because the low half is added sign-extended. For
      // v 0x12348000, (v + 0x8000) >> 16 gives 0x1235, and 0x12350000 plus -0x8000 gives back
      // 0x12348000.
      result = (ins & 0xffff0000U) | static_cast<uint32_t>(((v + 0x8000) >> 16) & 0xffff);
    }
  else
    {
      Address a = Address(ins & field.mask) << field.shift;
      // Jump-26 fields are taken unsigned. Other fields are sign-extended from popcount(mask) +
      // shift bits: 16 bits for mask 0xffff, and 21 bits for mask 0x3ffff with shift 3.
      if (!mips_jump26_type(r_type))
        a = sign_extend<size>(a, __builtin_popcount(field.mask) + field.shift);
      const Address v = lsv.value(object, a) >> field.shift;
      result = (ins & ~field.mask) | (static_cast<uint32_t>(v) & field.mask);
    }
  Word::writeval(p, result);
  mips_shuffle<big_endian>(p, r_type);
}

// Explicitly instantiates the four relocatable-output members for 32- and 64-bit objects of both
// byte orders.
#define INSTANTIATE(size, big_endian)                                                          \
  template void Target_mips<size, big_endian>::scan_relocatable_relocs(                       \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*,             \
      unsigned int, unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t, \
      const unsigned char*, Reloc_strategy_list*);                                             \
  template void Target_mips<size, big_endian>::emit_relocs_scan(                              \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*,             \
      unsigned int, unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t, \
      const unsigned char*, Reloc_strategy_list*);                                             \
  template void Target_mips<size, big_endian>::relocate_relocs(                               \
      const Relocate_context<size, big_endian>*, unsigned int, const unsigned char*, size_t,  \
      Output_section*, uint64_t, unsigned char*, Target_mips<size, big_endian>::Address,      \
      uint64_t, unsigned char*, uint64_t);                                                     \
  template void Target_mips<size, big_endian>::relocate_special_relocatable(                  \
      const Relocate_context<size, big_endian>*, unsigned int, const unsigned char*, size_t,  \
      Output_section*, uint64_t, unsigned char*, Target_mips<size, big_endian>::Address,      \
      uint64_t, unsigned char*);
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
