// The ARM steps of an object's section relocation: relocating the stub
// tables its sections own, redirecting Cortex-A8 erratum branches to their
// stubs, and turning code into little-endian instruction order for --be8.
#include <iterator>
#include <map>

#include "elf/arm.h"
#include "elf/elf.h"
#include "elf/swap.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/reloc/relocate.h"
#include "linker/targets/arm/arm-relax.h"
#include "linker/targets/arm/arm-reloc.h"
#include "linker/targets/arm/arm-stubs.h"
#include "linker/targets/arm/arm.h"

namespace quarn
{

namespace
{

// Whether instructions of a big-endian output stay big-endian (not --be8).
bool
instructions_big_endian(bool big_endian)
{
  // Example: a big-endian link without --be8 gives true; with --be8 it gives false, and a
  // little-endian link always gives false.
  return big_endian && !link_parameters->options().be8();
}

// Applies one template relocation to the word at P (output address
// ADDRESS). TARGET carries the Thumb bit in bit 0. Instruction words are
// patched in INSN_BE order, data words in DATA_BE order.
template<bool insn_be, bool data_be>
Arm_reloc_status
apply_stub_reloc(unsigned int r_type, unsigned char* p, uint32_t target, uint32_t address,
                 const Arm_branch_arch& arch)
{
  // Bit 0 of TARGET is split off and passed separately, so the relocate functions see an even
  // address. Example: target 0x8001 gives thumb_bit 1 and value 0x8000.
  const uint32_t thumb_bit = target & 1;
  const uint32_t value = target & ~1U;
  // Each relocate function gets this callable in place of a symbol value: it maps an addend a to
  // value + a, wrapping modulo 2^32.
  auto sv = [value](int32_t a) -> uint32_t { return value + static_cast<uint32_t>(a); };
  switch (r_type)
    {
    case elf::R_ARM_ABS32:
      // ABS32 and REL32 patch literal words, so they are written in the data byte order even when
      // instructions are not.
      return Arm_relocate_functions<data_be>::abs32(p, sv, thumb_bit);
    case elf::R_ARM_REL32:
      return Arm_relocate_functions<data_be>::rel32(p, sv, thumb_bit, address);
    case elf::R_ARM_JUMP24:
      // JUMP24 and THM_JUMP24 patch instruction words, so they use the instruction byte order.
      return Arm_relocate_functions<insn_be>::arm_branch(p, r_type, sv, value, address, thumb_bit,
                                                         false, arch, false);
    case elf::R_ARM_THM_JUMP24:
      return Arm_relocate_functions<insn_be>::thumb_branch(p, r_type, sv, value, address,
                                                           thumb_bit, false, arch, false);
    default:
      // Stub templates carry only the four types handled above; any other type is a broken
      // template.
      quarn_unreachable();
    }
}

// Names the relocation type for the unreachable-target error in relocate_stub; any type outside
// the four stub types gives "?".
const char*
stub_reloc_name(unsigned int r_type)
{
  switch (r_type)
    {
    case elf::R_ARM_ABS32:
      return "R_ARM_ABS32";
    case elf::R_ARM_REL32:
      return "R_ARM_REL32";
    case elf::R_ARM_JUMP24:
      return "R_ARM_JUMP24";
    case elf::R_ARM_THM_JUMP24:
      return "R_ARM_THM_JUMP24";
    default:
      return "?";
    }
}

} // namespace

// VIEW starts at the stub table's output address ADDRESS, and each stub's offset() is relative to
// that start. For each template relocation, the word at the stub offset plus the relocation offset
// is patched to reach the stub's recorded target plus the instruction's addend. Example: stub
// offset 0x20, relocation offset 8 and table address 0x10000 patch the word at output address
// 0x10028.
template<bool big_endian>
void
Target_arm<big_endian>::relocate_stub(Stub* stub, const Relocate_context<32, big_endian>* context,
                                      Output_section*, unsigned char* view, Address address,
                                      uint64_t view_size)
{
  const Stub_template* t = stub->stub_template();
  // A stub whose template has no relocations needs no patching, so the bounds check below is
  // skipped for it.
  if (t->reloc_count() == 0)
    return;
  const uint64_t stub_offset = static_cast<uint64_t>(stub->offset());
  // The whole stub must lie inside the view, because every patched word is addressed through it.
  if (stub_offset + t->size() > view_size)
    quarn_unreachable();

  // Under --be8 the stub's instructions were written little-endian and
  // its literals big-endian; each is patched in the order it was written.
  const bool insn_be = instructions_big_endian(big_endian);
  // Computed once per stub; the branch relocate functions use it to check the branch encoding and
  // range.
  const Arm_branch_arch arch = this->branch_arch();
  const Stub_insn* insns = t->insns();
  for (size_t i = 0; i < t->reloc_count(); ++i)
    {
      const Stub_insn& insn = insns[t->reloc_insn_index(i)];
      const unsigned int e = t->reloc_offset(i);
      // The patched word must also lie inside the template's own bytes.
      if (e + insn.size() > t->size())
        quarn_unreachable();
      // The target keeps bit 0 as the Thumb bit, and the addend is added in 32-bit arithmetic.
      // Example: reloc_target 0x8001 with addend 0 gives 0x8001, a Thumb target at 0x8000.
      const uint32_t target = stub->reloc_target(i) + static_cast<uint32_t>(insn.addend);
      unsigned char* p = view + stub_offset + e;
      // Output addresses of a 32-bit ARM link fit in 32 bits; the table's address is checked
      // against 0xffffffff before this call.
      const uint32_t p_address = static_cast<uint32_t>(address + stub_offset + e);
      Arm_reloc_status status;
      // Only two cases occur. Without --be8, both orders equal big_endian. For a big-endian link
      // with --be8, instructions are little-endian and data stays big-endian.
      if (insn_be == big_endian)
        status = apply_stub_reloc<big_endian, big_endian>(insn.reloc_type, p, target, p_address,
                                                          arch);
      else
        status = apply_stub_reloc<false, big_endian>(insn.reloc_type, p, target, p_address,
                                                     arch);
      // One error per failing relocation. The message gives the stub's start address rather than
      // the address of the patched word.
      if (status != ARM_STATUS_OKAY)
        context->object->error(_("stub at 0x%x cannot reach 0x%x with %s"),
                               static_cast<unsigned int>(address + stub_offset),
                               static_cast<unsigned int>(target),
                               stub_reloc_name(insn.reloc_type));
    }
}

// Rewrites the 32-bit Thumb branch at INSN_VIEW so that it jumps to STUB_ADDRESS instead. It keeps
// the opcode bits that choose B, BL or BLX and refills the offset fields. The halfwords are read
// and written in big_endian order.
template<bool big_endian>
void
Target_arm<big_endian>::apply_cortex_a8_workaround(const Cortex_a8_stub* stub,
                                                   Address stub_address,
                                                   unsigned char* insn_view)
{
  typedef elf::Swap<16, big_endian> S16;
  // The stub's source address has bit 0 set as a Thumb marker (apply_stub_requests passes address
  // | 1), so it is cleared here.
  const uint32_t branch_address = stub->source_address() & ~1U;
  // Thumb branches count from their own address plus 4. Example: a branch at 0x8ffe to a stub at
  // 0x9100 gives offset 0x9100 - 0x9002 = 0xfe.
  uint32_t offset = static_cast<uint32_t>(stub_address) - (branch_address + 4);
  uint16_t upper = S16::readval(insn_view);
  uint16_t lower = S16::readval(insn_view + 2);

  switch (stub->kind())
    {
    // The conditional branch is replaced wholesale; its offset fields are zero here and are filled
    // in below.
    case cortex_a8_bcond:
      // An unconditional B.W to the stub, which repeats the condition.
      upper = 0xf000;
      lower = 0xb800;
      break;
    case cortex_a8_b:
    case cortex_a8_bl:
    case cortex_a8_blx:
      // A BLX counts from the word-aligned PC.
      if ((lower & 0x5000) == 0x4000)
        offset = (offset + 2) & ~3U;
      break;
    default:
      quarn_unreachable();
    }

  const int32_t soffset = static_cast<int32_t>(offset);
  // A B.W, BL or BLX reaches only a 25-bit signed byte offset, plus or minus 16 MB.
  if (soffset < -0x1000000 || soffset >= 0x1000000)
    quarn_unreachable();

  // The fields follow the encoding S:I1:I2:imm10:imm11:0, where J1 = NOT(I1 XOR S) and J2 = NOT(I2
  // XOR S). Example: offset 0x100 gives s, i1 and i2 all 0, so j1 and j2 are both 1.
  const uint32_t s = (offset >> 31) & 1;
  const uint32_t i1 = (offset >> 23) & 1;
  const uint32_t i2 = (offset >> 22) & 1;
  const uint32_t j1 = (~(i1 ^ s)) & 1;
  const uint32_t j2 = (~(i2 ^ s)) & 1;
  // The upper halfword keeps its top five bits. The lower halfword keeps bits 15, 14 and 12, which
  // tell B, BL and BLX apart. Example: offset 0x100 puts imm10 = 0 and imm11 = 0x80.
  upper = static_cast<uint16_t>((upper & 0xf800) | (s << 10) | ((offset >> 12) & 0x3ff));
  lower = static_cast<uint16_t>((lower & 0xd000) | (j1 << 13) | (j2 << 11)
                                | ((offset >> 1) & 0x7ff));
  S16::writeval(insn_view, upper);
  S16::writeval(insn_view + 2, lower);
}

// Stubs are keyed by branch address, so lower_bound finds the first branch at or above ADDRESS.
// The walk stops at the first one at or past ADDRESS + SIZE. Example: address 0x8000, size 0x2000
// and a branch keyed 0x8ffe patch view + 0xffe.
template<bool big_endian>
void
Target_arm<big_endian>::apply_cortex_a8_workaround_to_address_range(
    Stub_table<big_endian>* stub_table, unsigned char* view, Address address, uint64_t size)
{
  const typename Stub_table<big_endian>::Cortex_a8_stub_list& stubs
    = stub_table->cortex_a8_stubs();
  const uint64_t end = static_cast<uint64_t>(address) + size;
  for (auto p = stubs.lower_bound(address); p != stubs.end() && p->first < end; ++p)
    {
      const Cortex_a8_stub* stub = p->second;
      // A stub's output address is its table's address plus its offset within the table.
      const uint64_t table_address = stub_table->address();
      const uint64_t stub_offset = static_cast<uint64_t>(stub->offset());
      const uint64_t at = p->first - static_cast<uint64_t>(address);
      // The branch's four bytes must lie inside the range's view.
      if (at + 4 > size)
        quarn_unreachable();
      apply_cortex_a8_workaround(stub, static_cast<Address>(table_address + stub_offset),
                                 view + at);
    }
}

namespace
{

} // namespace

// The generic relocation runs first, then up to three ARM steps per section on the same output
// view. The section's stub table is relocated, then erratum branches are redirected, then --be8
// conversion runs. The conversion comes last, so the erratum patch above still writes halfwords in
// big_endian order before code spans are swapped.
template<bool big_endian>
void
Arm_relobj<big_endian>::do_relocate_sections(const Global_symbol_table* symtab,
                                             const Output_layout* layout,
                                             const unsigned char* pshdrs, Mapped_output_file* of,
                                             Section_output_views* views)
{
  Sized_relobj_file<32, big_endian>::do_relocate_sections(symtab, layout, pshdrs, of, views);

  const General_options& options = link_parameters->options();
  // Stubs and erratum fixes exist only in a final link, so a relocatable link needs nothing more.
  if (options.relocatable())
    return;

  const Target& generic_target = link_parameters->target();
  // Checked before the static_cast below, which relies on the target being 32-bit ARM of this byte
  // order.
  if (generic_target.machine_code() != elf::EM_ARM || generic_target.get_size() != 32
      || generic_target.is_big_endian() != big_endian)
    quarn_unreachable();
  Target_arm<big_endian>* target
    = static_cast<Target_arm<big_endian>*>(link_parameters->sized_target<32, big_endian>());

  const bool be8 = options.be8();
  const unsigned int shnum = this->shnum();
  const int shdr_size = elf::Elf_sizes<32>::shdr_size;
  const Mapping_symbols_info& mapping_symbols = this->mapping_symbols_info();

  // Index 0 is the null section and has no contents.
  for (unsigned int i = 1; i < shnum; ++i)
    {
      const unsigned char* pshdr = pshdrs + static_cast<size_t>(i) * shdr_size;
      // The views vector may hold fewer entries than the section count; a missing view is treated
      // as null.
      const Section_output_view* sv = i < views->size() ? &(*views)[i] : nullptr;

      // The stub table this section owns. Owners are relaxed sections,
      // written whole into their output section's view: the map is asked
      // only for those.
      Arm_input_section<big_endian>* ais
        = sv != nullptr && sv->view != nullptr && sv->whole_output_section
              ? target->find_arm_input_section(this, i)
              : nullptr;
      Stub_table<big_endian>* table = ais != nullptr ? ais->stub_table() : nullptr;
      // Several sections may share a table, but only its owner relocates it, so each stub is
      // patched once.
      if (table != nullptr && table->owner() == ais)
        {
          Output_section* os = this->output_section(i);
          if (os == nullptr || sv == nullptr || sv->view == nullptr)
            quarn_unreachable();
          if (!table->is_address_valid())
            quarn_unreachable();
          const uint64_t table_address = table->address();
          const uint64_t table_size = table->data_size();
          // The table must lie inside the owner's view, since it is addressed through that view
          // below.
          if (table_address < sv->address
              || table_address + table_size > sv->address + sv->view_size)
            quarn_unreachable();
          // The table's address is narrowed to 32 bits for the relocate call.
          if (table_address > 0xffffffffU)
            quarn_unreachable();

          Relocate_context<32, big_endian> context;
          context.symtab = symtab;
          context.layout = layout;
          context.object = this;
          // Stub relocations come from the stub templates rather than from a relocation section of
          // the input, so none is named.
          context.reloc_section_index = 0;
          context.reloc_section_header = nullptr;
          context.data_section_index = i;
          context.data_section_header = pshdr;
          table->relocate_stubs(&context, target, os, sv->view + (table_address - sv->address),
                                static_cast<uint32_t>(table_address), table_size);
        }

      // Branches hit by the Cortex-A8 erratum go to their stubs.
      if (this->section_has_cortex_a8_workaround(i))
        {
          // A section's erratum stubs may live in a table it does not own, so the table is looked
          // up by section here.
          Stub_table<big_endian>* a8_table = this->stub_table(i);
          Output_section* os = this->output_section(i);
          if (a8_table == nullptr || os == nullptr || sv == nullptr || sv->view == nullptr)
            quarn_unreachable();
          // The section's output address and its size from the header bound the patched range,
          // which must fit the view.
          const uint64_t address = this->simple_input_section_output_address(i, os);
          const uint64_t size = elf::Shdr<32, big_endian>(pshdr).get_sh_size();
          if (address < sv->address || address + size > sv->address + sv->view_size)
            quarn_unreachable();
          target->apply_cortex_a8_workaround_to_address_range(
              a8_table, sv->view + (address - sv->address), static_cast<uint32_t>(address), size);
        }

      if (!be8)
        continue;

      // Code in little-endian instruction order, data left big-endian.
      // Only code spans are converted; a section of data alone (merged
      // constants, whose bytes have no single output place) is left alone.
      bool has_code = false;
      // Mapping symbols are ordered by (section, offset), so the walk starts at the section's
      // first symbol. It stops at the next section or at the first 'a' or 't' symbol.
      for (auto p = mapping_symbols.lower_bound(Mapping_symbol_position(i, 0));
           p != mapping_symbols.end() && p->first.first == i && !has_code; ++p)
        has_code = p->second == 'a' || p->second == 't';
      if (!has_code)
        continue;
      // Sections that put nothing in the output (discarded group members,
      // for one) keep their mapping symbols but have no bytes to convert.
      Output_section* os = this->output_section(i);
      if (os == nullptr || sv == nullptr || sv->view == nullptr)
        continue;
      const uint64_t size = elf::Shdr<32, big_endian>(pshdr).get_sh_size();
      const uint64_t address = this->simple_input_section_output_address(i, os);
      if (address < sv->address || address + size > sv->address + sv->view_size)
        quarn_unreachable();
      // The shared conversion reads a map of its own: BE8 output is rare.
      const std::map<Mapping_symbol_position, char> section_symbols(
          mapping_symbols.lower_bound(Mapping_symbol_position(i, 0)),
          mapping_symbols.lower_bound(Mapping_symbol_position(i + 1, 0)));
      uint64_t bad_offset = 0;
      // On failure the conversion reports through BAD_OFFSET the offset of the mapping symbol
      // outside the section; that offset goes into the error message.
      if (!arm_be8_convert_section(section_symbols, i, sv->view + (address - sv->address), size,
                                   &bad_offset))
        this->error(_("mapping symbol at offset 0x%lx lies outside section %u (size 0x%lx)"),
                    static_cast<unsigned long>(bad_offset), i,
                    static_cast<unsigned long>(size));
    }
}

// Explicit instantiations for little-endian and big-endian ARM, because the template bodies live
// only in this file.
#define INSTANTIATE(be)                                                                        \
  template void Target_arm<be>::relocate_stub(Stub*, const Relocate_context<32, be>*,         \
                                              Output_section*, unsigned char*,                 \
                                              Target_arm<be>::Address, uint64_t);              \
  template void Target_arm<be>::apply_cortex_a8_workaround(                                   \
      const Cortex_a8_stub*, Target_arm<be>::Address, unsigned char*);                         \
  template void Target_arm<be>::apply_cortex_a8_workaround_to_address_range(                  \
      Stub_table<be>*, unsigned char*, Target_arm<be>::Address, uint64_t);                     \
  template void Arm_relobj<be>::do_relocate_sections(                                         \
      const Global_symbol_table*, const Output_layout*, const unsigned char*,                 \
      Mapped_output_file*, Section_output_views*);
INSTANTIATE(false)
INSTANTIATE(true)
#undef INSTANTIATE

} // namespace quarn
