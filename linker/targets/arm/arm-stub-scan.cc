// The stub scan of the ARM relaxation passes: every branch relocation is
// checked against the addresses of the previous layout and given the stub
// it needs; V4BX relocations get their interworking stubs; and Thumb-2
// code that crosses a 4 KB page is searched for branches hit by the
// Cortex-A8 erratum.
#include <cstring>
#include <vector>

#include "elf/arm.h"
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parallel.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object-units.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/reloc/kept-address-cache.h"
#include "linker/reloc/relocate.h"
#include "linker/symbols/symtab.h"
#include "common/arm/arm-reloc-property.h"
#include "linker/targets/arm/arm-reloc.h"
#include "linker/targets/arm/arm-relax.h"
#include "linker/targets/arm/arm-stubs.h"
#include "linker/targets/arm/arm.h"

namespace quarn
{

namespace
{

// The relocation types whose branches may need a stub, plus V4BX. TARGET1 and TARGET2 have already
// been mapped to concrete types when this is asked.
bool
is_stub_scanned_reloc(unsigned int r_type)
{
  switch (r_type)
    {
    case elf::R_ARM_THM_CALL:
    case elf::R_ARM_THM_XPC22:
    case elf::R_ARM_PLT32:
    case elf::R_ARM_CALL:
    case elf::R_ARM_JUMP24:
    case elf::R_ARM_THM_JUMP24:
    case elf::R_ARM_V4BX:
    case elf::R_ARM_THM_JUMP19:
      return true;
    default:
      return false;
    }
}

// Only these 32-bit Thumb branch types can be recorded for the Cortex-A8 erratum scan.
bool
is_thumb32_branch_reloc(unsigned int r_type)
{
  return (r_type == elf::R_ARM_THM_CALL || r_type == elf::R_ARM_THM_XPC22
          || r_type == elf::R_ARM_THM_JUMP24 || r_type == elf::R_ARM_THM_JUMP19);
}

int32_t
sign_extend(uint32_t value, int bits)
{
  return arm_reloc_internal::sign_extend(value, bits);
}

// The offset of a Thumb-2 BL, BLX or B.W: S:I1:I2:imm10:imm11:0.
int32_t
thumb32_branch_offset(uint32_t upper, uint32_t lower)
{
  // S is taken directly and I1 = NOT(J1 XOR S). Example: upper 0xf000 and lower 0xf800 give s 0
  // with both J bits 1, so i1 and i2 are 0 and the offset is 0.
  uint32_t s = (upper >> 10) & 1;
  uint32_t i1 = ~((lower >> 13) ^ s) & 1;
  uint32_t i2 = ~((lower >> 11) ^ s) & 1;
  uint32_t v = (s << 24) | (i1 << 23) | (i2 << 22) | ((upper & 0x3ffU) << 12)
               | ((lower & 0x7ffU) << 1);
  return sign_extend(v, 25);
}

// The offset of a Thumb-2 B<cond>.W: S:J2:J1:imm6:imm11:0.
int32_t
thumb32_cond_branch_offset(uint32_t upper, uint32_t lower)
{
  // Here the J bits are not combined with S. The 21-bit field gives a range of plus or minus 1 MB.
  uint32_t v = (((upper >> 10) & 1U) << 20) | (((lower >> 11) & 1U) << 19)
               | (((lower >> 13) & 1U) << 18) | ((upper & 0x3fU) << 12) | ((lower & 0x7ffU) << 1);
  return sign_extend(v, 21);
}

// Whether the first and the last byte of [START, START + SIZE) lie in
// different 4 KB pages.
bool
crosses_page(uint32_t start, uint64_t size)
{
  // The end is computed in 32 bits. Example: start 0x8ff0 and size 0x20 end at 0x900f; 0x8ff0 ^
  // 0x900f = 0x1fff has a bit above 0xfff, so the range crosses a page. A size of 0 never crosses.
  return size != 0 && ((start ^ static_cast<uint32_t>(start + size - 1)) & ~0xfffU) != 0;
}

} // namespace

// Arm_relobj.

template<bool big_endian>
bool
Arm_relobj<big_endian>::section_is_stub_scannable(unsigned int shndx,
                                                  const Global_symbol_table* symtab,
                                                  const unsigned char* pshdrs)
{
  // A section is scanned only if all of the following hold: it is non-empty, allocated and
  // PROGBITS; it has an output section; and it was not folded by the symbol table. Its output
  // address must also be known either from a fixed offset or from a relaxed input section.
  const int shdr_size = elf::Elf_sizes<32>::shdr_size;
  elf::Shdr<32, big_endian> shdr(pshdrs + static_cast<size_t>(shndx) * shdr_size);
  if (shdr.get_sh_size() == 0 || (shdr.get_sh_flags() & elf::SHF_ALLOC) == 0
      || shdr.get_sh_type() != elf::SHT_PROGBITS)
    return false;
  Output_section* os = this->output_section(shndx);
  if (os == nullptr)
    return false;
  if (symtab->section_was_folded(this, shndx))
    return false;
  // The scan needs an output address for the section. An unknown offset is acceptable only when a
  // relaxed input section can supply the address.
  return (!this->output_offset_unknown(shndx)
          || os->find_relaxed_input_section(this, shndx) != nullptr);
}

template<bool big_endian>
bool
Arm_relobj<big_endian>::reloc_section_is_stub_scannable(unsigned int shndx,
                                                        const Global_symbol_table* symtab,
                                                        const unsigned char* pshdrs)
{
  // Accepts a relocation section only under these conditions. It must be REL or RELA and
  // non-empty. It must link to this object's symbol table. Its entry size must be exact and divide
  // its size. Its target section must be in range and itself scannable.
  const int shdr_size = elf::Elf_sizes<32>::shdr_size;
  elf::Shdr<32, big_endian> shdr(pshdrs + static_cast<size_t>(shndx) * shdr_size);
  const unsigned int sh_type = shdr.get_sh_type();
  if (sh_type != elf::SHT_REL && sh_type != elf::SHT_RELA)
    return false;
  const uint64_t sh_size = shdr.get_sh_size();
  if (sh_size == 0)
    return false;
  const unsigned int link = this->elf_file()->adjust_shndx(shdr.get_sh_link());
  if (link != this->symtab_shndx())
    return false;
  const uint64_t entsize = sh_type == elf::SHT_REL ? elf::Elf_sizes<32>::rel_size
                                                   : elf::Elf_sizes<32>::rela_size;
  // These checks make the entry count in scan_sections_for_stubs, size divided by entry size,
  // exact.
  if (shdr.get_sh_entsize() != entsize || sh_size % entsize != 0)
    return false;
  const unsigned int info = this->elf_file()->adjust_shndx(shdr.get_sh_info());
  if (info >= this->shnum())
    return false;
  return this->section_is_stub_scannable(info, symtab, pshdrs);
}

template<bool big_endian>
const unsigned char*
Arm_relobj<big_endian>::section_headers_view()
{
  // The view covers the whole section header table: shnum headers of shdr_size bytes each,
  // starting at the file's header offset.
  return this->get_view(static_cast<off_t>(this->elf_file()->shoff()),
                        static_cast<uint64_t>(this->shnum()) * elf::Elf_sizes<32>::shdr_size,
                        true, true);
}

template<bool big_endian>
void
Arm_relobj<big_endian>::scan_sections_for_stubs(const Target_arm<big_endian>* target,
                                                const Global_symbol_table* symtab,
                                                const Output_layout* layout,
                                                const Arm_stub_arch& arch,
                                                Arm_stub_requests* requests)
{
  // For each scannable relocation section, the data section's input bytes, output address and
  // relocations are handed to the target's scan, which adds requests to REQUESTS.
  const unsigned int shnum = this->shnum();
  if (shnum == 0)
    return;
  const int shdr_size = elf::Elf_sizes<32>::shdr_size;
  const unsigned char* pshdrs = this->section_headers_view();

  // The scannable list is built on the first call and kept on the object, so later relaxation
  // passes reuse it without re-reading every header.
  if (!this->stub_scanned_reloc_sections_listed_)
    {
      for (unsigned int i = 1; i < shnum; ++i)
        if (this->reloc_section_is_stub_scannable(i, symtab, pshdrs))
          this->stub_scanned_reloc_sections_.push_back(i);
      this->stub_scanned_reloc_sections_.shrink_to_fit();
      this->stub_scanned_reloc_sections_listed_ = true;
    }

  for (unsigned int i : this->stub_scanned_reloc_sections_)
    {
      elf::Shdr<32, big_endian> shdr(pshdrs + static_cast<size_t>(i) * shdr_size);
      const unsigned int data_shndx = this->elf_file()->adjust_shndx(shdr.get_sh_info());
      elf::Shdr<32, big_endian> data_shdr(pshdrs + static_cast<size_t>(data_shndx) * shdr_size);
      Output_section* os = this->output_section(data_shndx);

      // The output address of the data section's start. A section with an unknown offset takes its
      // relaxed input section's address, and its relocation offsets are mapped one by one in the
      // target's scan.
      uint32_t view_address;
      const bool needs_mapping = this->output_offset_unknown(data_shndx);
      if (!needs_mapping)
        view_address = static_cast<uint32_t>(os->address()
                                             + this->output_section_offset(data_shndx));
      else
        {
          Output_relaxed_input_section* relaxed = os->find_relaxed_input_section(this,
                                                                                 data_shndx);
          // section_is_stub_scannable accepted this section only if a relaxed input section exists
          // when the offset is unknown.
          if (relaxed == nullptr)
            quarn_unreachable();
          view_address = static_cast<uint32_t>(relaxed->address());
        }

      uint64_t view_size = 0;
      // The instructions are read from the input bytes, before any relocation has been applied.
      const unsigned char* view = this->section_contents(data_shndx, &view_size, false);
      const uint64_t reloc_size = shdr.get_sh_size();
      const unsigned char* prelocs = this->get_view(static_cast<off_t>(shdr.get_sh_offset()),
                                                    reloc_size, true, false);
      const unsigned int sh_type = shdr.get_sh_type();
      // Exact, because reloc_section_is_stub_scannable required the size to be a multiple of the
      // entry size.
      const size_t count = reloc_size / (sh_type == elf::SHT_REL ? elf::Elf_sizes<32>::rel_size
                                                                 : elf::Elf_sizes<32>::rela_size);

      Relocate_context<32, big_endian> context;
      context.symtab = symtab;
      context.layout = layout;
      context.object = this;
      context.reloc_section_index = i;
      context.reloc_section_header = pshdrs + static_cast<size_t>(i) * shdr_size;
      context.data_section_index = data_shndx;
      context.data_section_header = pshdrs + static_cast<size_t>(data_shndx) * shdr_size;
      target->scan_section_for_stubs(&context, sh_type, prelocs, count, os, needs_mapping, view,
                                     view_address, view_size, arch, requests);
    }
}

// Splits the object's mapping symbols into one run per section and scans each run.
template<bool big_endian>
void
Arm_relobj<big_endian>::scan_sections_for_cortex_a8_erratum(const Target_arm<big_endian>* target,
                                                            const Global_symbol_table* symtab,
                                                            const Arm_stub_arch& arch,
                                                            Arm_stub_requests* requests)
{
  const unsigned int shnum = this->shnum();
  // Without mapping symbols no Thumb span can be found, so nothing is scanned.
  if (shnum == 0 || this->mapping_symbols_info_.empty())
    return;
  const unsigned char* pshdrs = this->section_headers_view();
  // One walk over the mapping symbols, a section's run at a time, in
  // section order.
  auto p = this->mapping_symbols_info_.cbegin();
  while (p != this->mapping_symbols_info_.cend())
    {
      const unsigned int shndx = p->first.first;
      auto end = p;
      // Mapping symbols are ordered by (section, offset), so a section's symbols are contiguous
      // and END stops at the first symbol of the next section.
      while (end != this->mapping_symbols_info_.cend() && end->first.first == shndx)
        ++end;
      // Section indexes come from the input; 0 and indexes at or past the section count are
      // skipped.
      if (shndx >= 1 && shndx < shnum)
        this->scan_section_for_cortex_a8_erratum(target, shndx, symtab, pshdrs, p, end, arch,
                                                 requests);
      p = end;
    }
}

template<bool big_endian>
void
Arm_relobj<big_endian>::scan_section_for_cortex_a8_erratum(const Target_arm<big_endian>* target,
                                                           unsigned int shndx,
                                                           const Global_symbol_table* symtab,
                                                           const unsigned char* pshdrs,
                                                           typename Mapping_symbols_info::const_iterator begin,
                                                           typename Mapping_symbols_info::const_iterator end,
                                                           const Arm_stub_arch& arch,
                                                           Arm_stub_requests* requests)
{
  // Looks for erratum branches only in Thumb spans that cross a 4 KB page, inside an allocated
  // PROGBITS section that crosses one.
  const int shdr_size = elf::Elf_sizes<32>::shdr_size;
  elf::Shdr<32, big_endian> shdr(pshdrs + static_cast<size_t>(shndx) * shdr_size);
  const uint64_t size = shdr.get_sh_size();
  if (size == 0 || (shdr.get_sh_flags() & elf::SHF_ALLOC) == 0
      || shdr.get_sh_type() != elf::SHT_PROGBITS)
    return;
  if (!this->section_is_stub_scannable(shndx, symtab, pshdrs))
    return;
  if (begin == end)
    return;

  Output_section* os = this->output_section(shndx);
  // Narrowed to 32 bits, like every address in this scan.
  const uint32_t address = this->simple_input_section_output_address(shndx, os);
  // If the whole section fits in one page, none of its spans can cross a page, so the per-span
  // work is skipped.
  if (!crosses_page(address, size))
    return;

  uint64_t view_size = 0;
  const unsigned char* view = this->section_contents(shndx, &view_size, false);
  // The scan never reads beyond the section's stated size, even if more input bytes were returned.
  if (view_size > size)
    view_size = size;

  // Each mapping symbol starts a span that ends at the next symbol or at the section's end.
  // Example: symbols t at 0x0 and d at 0x40 in a 0x100-byte section give a Thumb span [0, 0x40)
  // and a data span [0x40, 0x100).
  for (auto p = begin; p != end;)
    {
      const uint32_t span_start = p->first.second;
      const char kind = p->second;
      ++p;
      uint64_t span_end = size;
      if (p != end)
        span_end = p->first.second;
      // Mapping symbols come from the input: keep the span inside the
      // section.
      if (span_end > size)
        span_end = size;
      // Only Thumb spans are scanned. Two symbols at one offset give an empty span, which is
      // skipped.
      if (kind != 't' || span_start >= span_end)
        continue;
      // Only a span that itself crosses a page can hold a branch at a page's last halfword
      // following another 32-bit instruction.
      if (!crosses_page(address + span_start, span_end - span_start))
        continue;
      target->scan_span_for_cortex_a8_erratum(this, shndx, span_start,
                                              static_cast<uint32_t>(span_end), view, view_size,
                                              address, arch, requests);
    }
}

// Target_arm.

template<bool big_endian>
void
Target_arm<big_endian>::scan_section_for_stubs(const Relocate_context<32, big_endian>* context,
                                               unsigned int sh_type,
                                               const unsigned char* prelocs, size_t reloc_count,
                                               Output_section* output_section,
                                               bool needs_offset_mapping,
                                               const unsigned char* view,
                                               uint32_t view_address, uint64_t view_size,
                                               const Arm_stub_arch& arch,
                                               Arm_stub_requests* requests) const
{
  // Each relocation of a stub-scanned type is decoded to its addend and its symbol's final value.
  // V4BX relocations become interworking requests. Every other one goes to scan_reloc_for_stub
  // with the output address of the relocated word. Nothing here changes stub tables: all results
  // are pushed to REQUESTS.
  if (sh_type != elf::SHT_REL && sh_type != elf::SHT_RELA)
    quarn_unreachable();
  typedef elf::Swap<16, big_endian> S16;
  typedef elf::Swap<32, big_endian> S32;

  Arm_relobj<big_endian>* object = static_cast<Arm_relobj<big_endian>*>(context->object);
  const Global_symbol_table* symtab = context->symtab;
  const unsigned int data_shndx = context->data_section_index;
  const size_t local_count = object->local_symbol_count();
  const std::vector<Global_symbol*>& globals = *object->get_global_symbols();
  std::vector<Local_symbol_value<32>>& local_values = object->local_values();
  // Only fix_v4bx mode 2 asks for V4BX interworking stubs; in other modes V4BX relocations are
  // skipped.
  const bool v4bx_interworking = link_parameters->options().fix_v4bx_mode() == 2;
  const size_t reloc_size = sh_type == elf::SHT_REL ? elf::Elf_sizes<32>::rel_size
                                                    : elf::Elf_sizes<32>::rela_size;
  // The discard policy is looked up at most once per call, and only when a relocation first refers
  // to a discarded section.
  Discard_policy policy = DISCARD_UNDECIDED;
  Kept_address_cache<Arm_relobj<big_endian>> kept_addresses(object, data_shndx);

  for (size_t i = 0; i < reloc_count; ++i, prelocs += reloc_size)
    {
      elf::Rel<32, big_endian> reloc(prelocs);
      unsigned int r_type = reloc.get_r_type();
      // TARGET1 and TARGET2 stand for the types this target was configured with, so they are
      // mapped before the type is checked.
      if (r_type == elf::R_ARM_TARGET1)
        r_type = this->target1_reloc_;
      else if (r_type == elf::R_ARM_TARGET2)
        r_type = this->target2_reloc_;
      if (!is_stub_scanned_reloc(r_type))
        continue;

      const uint32_t r_offset = reloc.get_r_offset();
      int64_t offset = r_offset;
      if (needs_offset_mapping)
        {
          // An offset of -1 means the word has no place in the output, so it needs no stub.
          offset = output_section->output_offset(object, data_shndx, offset);
          if (offset == -1)
            continue;
        }
      // The instruction is read from the input bytes; a relocation outside
      // them is reported when it is applied.
      if (view == nullptr || r_offset > view_size || view_size - r_offset < 4)
        continue;
      const unsigned char* pinsn = view + r_offset;

      if (r_type == elf::R_ARM_V4BX)
        {
          if (!v4bx_interworking)
            continue;
          // The register is the low four bits of the instruction word; a BX of r15 gets no
          // interworking stub.
          const uint32_t reg = S32::readval(pinsn) & 0xf;
          if (reg == 15)
            continue;
          // Without a table it is reported when the relocation is applied.
          if (object->stub_table(data_shndx) == nullptr)
            continue;
          Arm_stub_request request = Arm_stub_request();
          request.what = Arm_stub_request::v4bx;
          request.shndx = data_shndx;
          // For a V4BX request the r_sym field carries the register number, not a symbol.
          request.r_sym = reg;
          requests->push_back(request);
          continue;
        }

      // RELA entries carry the addend. REL entries keep it in the instruction's offset field.
      // Example: an ARM branch with imm24 0xfffffe gives (0xfffffe << 2) sign-extended from 26
      // bits, that is -8.
      int32_t addend;
      if (sh_type == elf::SHT_RELA)
        addend = static_cast<int32_t>(elf::Rela<32, big_endian>(prelocs).get_r_addend());
      else
        switch (r_type)
          {
          case elf::R_ARM_THM_CALL:
          case elf::R_ARM_THM_XPC22:
          case elf::R_ARM_THM_JUMP24:
            addend = thumb32_branch_offset(S16::readval(pinsn), S16::readval(pinsn + 2));
            break;
          case elf::R_ARM_PLT32:
          case elf::R_ARM_CALL:
          case elf::R_ARM_JUMP24:
            addend = sign_extend((S32::readval(pinsn) & 0x00ffffffU) << 2, 26);
            break;
          case elf::R_ARM_THM_JUMP19:
            addend = thumb32_cond_branch_offset(S16::readval(pinsn), S16::readval(pinsn + 2));
            break;
          default:
            quarn_unreachable();
          }

      const unsigned int r_sym = reloc.get_r_sym();
      const Sized_symbol<32>* gsym = nullptr;
      Local_symbol_value<32> symval;
      bool in_discarded = false;
      unsigned int discarded_shndx = 0;
      uint32_t input_value = 0;

      // Indexes below the local count are local symbols; the rest index the object's global symbol
      // list.
      if (r_sym < local_count)
        {
          // A local index past the finalized local values has no value to use, so the relocation
          // is skipped.
          if (r_sym >= local_values.size())
            continue;
          const Local_symbol_value<32>& lv = local_values[r_sym];
          bool is_ordinary;
          const unsigned int shndx = lv.input_shndx(&is_ordinary);
          // A local in a discarded section keeps its input value, which is rebased onto the kept
          // copy below.
          if (is_ordinary && relocate_internal::section_is_discarded(symtab, object, shndx))
            {
              in_discarded = true;
              discarded_shndx = shndx;
              input_value = static_cast<uint32_t>(lv.input_value());
            }
          else
            {
              // Which instruction set a section symbol's target uses cannot
              // be told.
              if (lv.is_section_symbol())
                continue;
              if (object->finalize_local_value(r_sym, &lv, &symval, symtab) != final_value_ok)
                continue;
              // A local without an output value lies in a merged section. The request makes
              // apply_stub_requests report it serially, in the object's relocation order.
              if (!symval.has_output_value())
                {
                  // Reported when the requests are applied, in input order.
                  Arm_stub_request request = Arm_stub_request();
                  request.what = Arm_stub_request::branch_to_merged_local;
                  request.shndx = shndx;
                  request.r_sym = r_sym;
                  requests->push_back(request);
                  continue;
                }
            }
        }
      else
        {
          // Slots past the end of the global list, or null slots, are skipped.
          const size_t slot = r_sym - local_count;
          Global_symbol* sym = slot < globals.size() ? globals[slot] : nullptr;
          if (sym == nullptr)
            continue;
          // Forwarders are resolved so that the symbol's final definition decides the value and
          // the type.
          if (sym->is_forwarder())
            sym = symtab->resolve_forwards(sym);
          gsym = symtab->get_sized_symbol<32>(sym);
          if (gsym->has_symtab_index() && gsym->raw_symtab_index() != Global_symbol::no_index)
            symval.set_output_symtab_index(gsym->raw_symtab_index());
          else
            symval.set_no_output_symtab_entry();
          // Only a global that is both undefined and defined in a discarded section takes the
          // discarded path.
          if (gsym->is_defined_in_discarded_section() && gsym->is_undefined())
            in_discarded = true;
          else
            {
              Symbol_value_status status;
              uint32_t value = static_cast<uint32_t>(symtab->compute_final_value<32>(gsym,
                                                                                     &status));
              if (status != symbol_value_ok)
                continue;
              symval.set_output_value(value);
            }
        }

      // Discarded targets get the kept copy's address plus the input value when the policy asks
      // for it and a kept copy is found; otherwise the value is 0.
      if (in_discarded)
        {
          // The value the relocation will use; its messages come from the
          // relocation pass, once, not from every relaxation pass.
          if (policy == DISCARD_UNDECIDED)
            policy = discard_policy_for_section(kept_addresses.data_section_name().c_str());
          uint32_t value = 0;
          if (policy == DISCARD_USE_KEPT_COPY)
            {
              bool found = false;
              uint32_t kept = kept_addresses.kept_section_address(discarded_shndx, &found);
              if (found)
                value = kept + input_value;
            }
          // A global's record may have decided its entry already.
          symval.refuse_output_symtab_entry();
          symval.set_output_value(value);
        }

      // The branch's own output address: the section's view address plus the relocation's offset,
      // mapped to the output offset where needed.
      this->scan_reloc_for_stub(context, r_type, gsym, r_sym, &symval, addend,
                                view_address + static_cast<uint32_t>(offset), arch, requests);
    }
}

template<bool big_endian>
void
Target_arm<big_endian>::scan_reloc_for_stub(const Relocate_context<32, big_endian>* context,
                                            unsigned int r_type, const Sized_symbol<32>* gsym,
                                            unsigned int r_sym,
                                            const Local_symbol_value<32>* psymval,
                                            int32_t addend, uint32_t address,
                                            const Arm_stub_arch& arch,
                                            Arm_stub_requests* requests) const
{
  // Works out the branch destination and whether it is Thumb, then asks Reloc_stub for the needed
  // stub kind. A request is pushed only when a stub is needed or the branch must be recorded for
  // the Cortex-A8 scan.
  Arm_relobj<big_endian>* object = static_cast<Arm_relobj<big_endian>*>(context->object);
  bool target_is_thumb;
  // The symbol's value without any addend; the addend is added below together with the PC bias.
  uint32_t value = static_cast<uint32_t>(psymval->value(object, 0));

  if (gsym != nullptr)
    {
      // A call through the PLT goes to the PLT entry's address, and that entry is treated as ARM
      // code.
      if (gsym->use_plt_offset(arm_reloc_reference_flags(r_type)))
        {
          value = static_cast<uint32_t>(this->plt_address_for_global(gsym));
          target_is_thumb = false;
        }
      else if (gsym->is_undefined())
        return;
      else
        target_is_thumb = (gsym->type() == elf::STT_ARM_TFUNC
                           || (gsym->type() == elf::STT_FUNC && (value & 1) != 0));
    }
  else
    target_is_thumb = object->local_symbol_is_thumb_function(r_sym);

  if (global_arm_reloc_properties == nullptr)
    quarn_unreachable();
  const Arm_reloc_property* property
    = global_arm_reloc_properties->get_implemented_static_reloc_property(r_type);
  // An obsolete or unimplemented branch type (damaged input): the
  // relocation scan and the relocation pass report it, once each.
  if (property == nullptr)
    return;
  // For types that use the Thumb bit, bit 0 is cleared before the destination is computed and is
  // put back on the request below.
  if (target_is_thumb && property->uses_thumb_bit())
    value &= ~1U;

  uint32_t destination;
  switch (r_type)
    {
    case elf::R_ARM_CALL:
    case elf::R_ARM_JUMP24:
    case elf::R_ARM_PLT32:
      // The REL addends include the PC bias, which is removed here: 8 for ARM and 4 for Thumb.
      // Example: an ARM addend of -8 gives destination value - 8 + 8 = value.
      destination = value + static_cast<uint32_t>(addend) + 8;
      break;
    case elf::R_ARM_THM_CALL:
    case elf::R_ARM_THM_XPC22:
    case elf::R_ARM_THM_JUMP24:
    case elf::R_ARM_THM_JUMP19:
      destination = value + static_cast<uint32_t>(addend) + 4;
      break;
    default:
      quarn_unreachable();
    }

  const Stub_kind kind = Reloc_stub::stub_type_for_reloc(r_type, address, destination,
                                                         target_is_thumb, arch);
  // Recorded when the erratum fix is on and a 32-bit Thumb branch starts at a page's last
  // halfword. Example: a branch at 0x8ffe, whose two halfwords lie in different pages.
  const bool cortex_a8_record = (this->fix_cortex_a8_ && is_thumb32_branch_reloc(r_type)
                                 && (address & 0xfff) == 0xffe);
  // Most branches reach their targets directly and are not at a page's end, so they push nothing.
  if (kind == no_stub && !cortex_a8_record)
    return;
  Arm_stub_request request = Arm_stub_request();
  request.what = Arm_stub_request::reloc_branch;
  request.cortex_a8_record = cortex_a8_record;
  request.stub_kind = kind;
  request.shndx = context->data_section_index;
  request.r_sym = r_sym;
  request.r_type = r_type;
  request.addend = addend;
  request.address = address;
  // The destination carries the Thumb bit again, as the stub's destination address and as the
  // erratum record's.
  request.destination = destination | (target_is_thumb ? 1U : 0U);
  request.gsym = gsym;
  requests->push_back(request);
}

template<bool big_endian>
void
Target_arm<big_endian>::scan_span_for_cortex_a8_erratum(Arm_relobj<big_endian>*,
                                                        unsigned int shndx, uint32_t span_start,
                                                        uint32_t span_end,
                                                        const unsigned char* view,
                                                        uint64_t view_size, uint32_t address,
                                                        const Arm_stub_arch& arch,
                                                        Arm_stub_requests* requests) const
{
  // Walks the span one Thumb instruction at a time. It tracks whether the previous instruction was
  // 32-bit and whether it was a branch. A 32-bit branch at a page's last halfword that follows a
  // 32-bit non-branch is a candidate. A candidate whose target lies in the same page gets a
  // request.
  typedef elf::Swap<16, big_endian> S16;
  const bool blx_available = arch.blx_available();
  bool last_was_32bit = false;
  bool last_was_branch = false;
  uint64_t i = span_start;
  while (i < span_end)
    {
      // The section's bytes bound every read, whatever the mapping
      // symbols say.
      if (view == nullptr || i + 2 > view_size)
        break;
      const uint32_t hw1 = S16::readval(view + i);
      // A halfword with its top three bits set and bits 12 and 11 not both clear starts a 32-bit
      // instruction; anything else is 16-bit and breaks the run.
      if ((hw1 & 0xe000) != 0xe000 || (hw1 & 0x1800) == 0)
        {
          last_was_32bit = false;
          last_was_branch = false;
          i += 2;
          continue;
        }
      // The second halfword must also lie within the section's bytes.
      if (i + 4 > view_size)
        break;
      const uint32_t hw2 = S16::readval(view + i + 2);
      const uint32_t insn = (hw1 << 16) | hw2;
      // The masks sort the 32-bit instruction into BL, BLX, B.W or B<cond>.W; B.W excludes BL, and
      // B<cond>.W excludes one pattern of its condition bits.
      const uint32_t m = insn & 0xf800d000U;
      const bool is_bl = m == 0xf000d000U;
      const bool is_blx = m == 0xf000c000U;
      const bool is_b = (insn & 0xf8009000U) == 0xf0009000U && !is_bl;
      const bool is_bcc = m == 0xf0008000U && (insn & 0x07f00000U) != 0x03800000U;
      if (!is_bl && !is_blx && !is_b && !is_bcc)
        {
          last_was_32bit = true;
          last_was_branch = false;
          i += 4;
          continue;
        }

      const uint32_t p = address + static_cast<uint32_t>(i);
      // Example: a branch at 0x8ffe that follows a 32-bit non-branch is a candidate. The same
      // branch after a 16-bit instruction, or right after another branch, is not.
      const bool candidate = (p & 0xfff) == 0xffe && last_was_32bit && !last_was_branch;
      last_was_32bit = true;
      last_was_branch = true;
      i += 4;
      if (!candidate)
        continue;

      bool force_thumb = false;
      bool force_arm = false;
      // These records were left by apply_stub_requests from the first scan of
      // scan_objects_for_stubs.
      auto rec = this->cortex_a8_relocs_info_.find(p);
      if (rec != this->cortex_a8_relocs_info_.end())
        {
          // The branch goes to its relocation stub instead.
          if (rec->second.stub != nullptr)
            continue;
          // For a THM_CALL, the destination's Thumb bit decides whether the call must end as BL or
          // as BLX.
          if (rec->second.r_type == elf::R_ARM_THM_CALL)
            {
              force_thumb = (rec->second.destination & 1) != 0;
              force_arm = !force_thumb;
            }
        }

      int32_t offset;
      Stub_kind kind;
      if (is_bcc)
        {
          offset = thumb32_cond_branch_offset(hw1, hw2);
          kind = cortex_a8_bcond;
        }
      else
        {
          offset = thumb32_branch_offset(hw1, hw2);
          if (is_blx)
            {
              offset &= ~3;
              kind = cortex_a8_blx;
            }
          else if (is_bl)
            kind = cortex_a8_bl;
          else
            kind = cortex_a8_b;
        }

      // BL and B count from the branch plus 4 and target Thumb code. BLX counts from the
      // word-aligned PC and targets ARM code, so its target has bit 0 clear.
      uint32_t pc = p + 4;
      uint32_t thumb_bit = 1;
      // A BL to ARM code becomes a BLX where the architecture has one.
      if (blx_available && kind == cortex_a8_bl && force_arm)
        {
          kind = cortex_a8_blx;
          pc &= ~3U;
          thumb_bit = 0;
        }
      else if (kind == cortex_a8_blx && force_thumb)
        kind = cortex_a8_bl;
      else if (is_blx)
        {
          pc &= ~3U;
          thumb_bit = 0;
        }

      // A recorded relocation's destination replaces the decoded offset. Example: a BL at 0x8ffe
      // with offset 0x100 and no record gives 0x9002 + 0x100 | 1 = 0x9103.
      const uint32_t target = (rec != this->cortex_a8_relocs_info_.end()
                                   ? rec->second.destination
                                   : pc + static_cast<uint32_t>(offset))
                              | thumb_bit;
      // Only a branch whose target lies in the branch's own page gets an erratum stub. In the
      // example above, 0x9103 is outside the page of 0x8ffe, so that branch is skipped.
      if (((p ^ target) & ~0xfffU) != 0)
        continue;

      Arm_stub_request request = Arm_stub_request();
      request.what = Arm_stub_request::cortex_a8_branch;
      request.stub_kind = kind;
      request.shndx = shndx;
      request.addend = static_cast<int32_t>(i - 4);
      request.address = p;
      request.destination = target;
      request.insn = insn;
      requests->push_back(request);
    }
}

template<bool big_endian>
void
Target_arm<big_endian>::apply_stub_requests(Arm_relobj<big_endian>* object,
                                            const Arm_stub_requests& requests)
{
  // Runs serially after the parallel scans, in the order the requests were pushed. It alone
  // changes stub tables, the erratum records and the reported-section set.
  const Stub_factory& factory = Stub_factory::get_instance();
  for (const Arm_stub_request& request : requests)
    switch (request.what)
      {
      case Arm_stub_request::reloc_branch:
        {
          Reloc_stub* stub = nullptr;
          Stub_table<big_endian>* table = object->stub_table(request.shndx);
          // Without a table (code outside the executable output sections)
          // the branch is reported when it is applied.
          if (request.stub_kind != no_stub && table != nullptr)
            {
              // Relocations with the same kind, symbol and addend share one stub in a table.
              Reloc_stub::Key key(request.stub_kind, request.gsym, object, request.r_sym,
                                  request.addend);
              stub = table->find_reloc_stub(key);
              if (stub == nullptr)
                {
                  stub = factory.make_reloc_stub(request.stub_kind);
                  table->add_reloc_stub(stub, key);
                }
              // Set on every pass, so the stub follows the destination computed from the latest
              // layout.
              stub->set_destination_address(request.destination);
            }
          // The record is kept even without a stub (stub is null). The erratum scan then uses its
          // destination, not the decoded offset.
          if (request.cortex_a8_record)
            this->cortex_a8_relocs_info_[request.address]
              = Cortex_a8_branch_info{stub, request.r_type, request.destination};
          break;
        }
      case Arm_stub_request::v4bx:
        {
          Stub_table<big_endian>* table = object->stub_table(request.shndx);
          // At most one V4BX stub per register in each table.
          if (table != nullptr && table->find_arm_v4bx_stub(request.r_sym) == nullptr)
            table->add_arm_v4bx_stub(factory.make_arm_v4bx_stub(request.r_sym));
          break;
        }
      case Arm_stub_request::branch_to_merged_local:
        object->error(_("cannot handle branch to local %u in a merged section %s"),
                      request.r_sym, object->section_name(request.shndx).c_str());
        break;
      case Arm_stub_request::cortex_a8_branch:
        {
          Stub_table<big_endian>* table = object->stub_table(request.shndx);
          if (table == nullptr)
            {
              // Said once, not in every pass.
              if (!this->cortex_a8_unfixable_reported_
                       .insert(std::make_pair(object, request.shndx))
                       .second)
                break;
              object->error(_("section %s needs a Cortex-A8 erratum fix at offset 0x%x, but "
                              "its output section is not executable"),
                            object->section_name(request.shndx).c_str(),
                            static_cast<unsigned int>(request.addend));
              break;
            }
          // Keyed by branch address, which apply_cortex_a8_workaround_to_address_range searches.
          // The source address carries the Thumb bit, which apply_cortex_a8_workaround clears.
          table->add_cortex_a8_stub(request.address,
                                    factory.make_cortex_a8_stub(request.stub_kind, object,
                                                                request.shndx,
                                                                request.address | 1,
                                                                request.destination,
                                                                request.insn));
          break;
        }
      }
}

template<bool big_endian>
void
Target_arm<big_endian>::scan_objects_for_stubs(const Input_object_list* input_objects,
                                               const Global_symbol_table* symtab,
                                               const Output_layout* layout, const Task* task)
{
  // The objects of one file are scanned by one thread, one after the
  // other.
  const Arm_object_units<big_endian> work(input_objects,
                                          [](const Arm_relobj<big_endian>*) { return true; });
  // UNITS groups object indexes so that each unit is scanned by one thread.
  const std::vector<Arm_relobj<big_endian>*>& objects = work.objects;
  const std::vector<std::vector<size_t>>& units = work.units;
  work.lock(task);

  // Looked up by the scans; built here once rather than by the first
  // thread that needs one.
  for (Output_section* os : layout->section_list())
    os->find_relaxed_input_section(nullptr, 0);

  // Computed once and shared by every thread.
  const Arm_stub_arch arch = this->stub_arch();
  const int threads = middle_phase_helper_threads(units.size());
  // One request list per object; each thread writes only its own objects' lists, so the scans
  // share no mutable state.
  std::vector<Arm_stub_requests> requests(objects.size());
  for_each_index(units.size(), threads, [&](size_t u) {
    for (size_t i : units[u])
      objects[i]->scan_sections_for_stubs(this, symtab, layout, arch, &requests[i]);
  });
  // Applied serially in object order, so stubs are created and errors reported in the same order
  // whatever the thread count.
  for (size_t i = 0; i < objects.size(); ++i)
    {
      this->apply_stub_requests(objects[i], requests[i]);
      // Swapping with an empty vector frees the list, and the erratum scan below then starts from
      // an empty list.
      Arm_stub_requests().swap(requests[i]);
    }

  // The erratum scan reads the branch records that every object's
  // relocations left.
  if (this->fix_cortex_a8_)
    {
      // This second scan runs only after every relocation record has been applied, because
      // candidates look up cortex_a8_relocs_info_.
      for_each_index(units.size(), threads, [&](size_t u) {
        for (size_t i : units[u])
          objects[i]->scan_sections_for_cortex_a8_erratum(this, symtab, arch, &requests[i]);
      });
      for (size_t i = 0; i < objects.size(); ++i)
        this->apply_stub_requests(objects[i], requests[i]);
    }

  work.unlock(task);
}

// Explicit instantiations for little-endian and big-endian ARM, because the template bodies live
// only in this file.
#define INSTANTIATE(be)                                                                        \
  template bool Arm_relobj<be>::section_is_stub_scannable(unsigned int,                      \
                                                          const Global_symbol_table*,         \
                                                          const unsigned char*);              \
  template bool Arm_relobj<be>::reloc_section_is_stub_scannable(                              \
      unsigned int, const Global_symbol_table*, const unsigned char*);                        \
  template void Arm_relobj<be>::scan_sections_for_stubs(                                     \
      const Target_arm<be>*, const Global_symbol_table*, const Output_layout*,                \
      const Arm_stub_arch&, Arm_stub_requests*);                                              \
  template void Arm_relobj<be>::scan_sections_for_cortex_a8_erratum(                         \
      const Target_arm<be>*, const Global_symbol_table*, const Arm_stub_arch&,                \
      Arm_stub_requests*);                                                                    \
  template void Arm_relobj<be>::scan_section_for_cortex_a8_erratum(                          \
      const Target_arm<be>*, unsigned int, const Global_symbol_table*, const unsigned char*,  \
      Arm_relobj<be>::Mapping_symbols_info::const_iterator,                                   \
      Arm_relobj<be>::Mapping_symbols_info::const_iterator, const Arm_stub_arch&,             \
      Arm_stub_requests*);                                                                    \
  template void Target_arm<be>::scan_section_for_stubs(                                      \
      const Relocate_context<32, be>*, unsigned int, const unsigned char*, size_t,            \
      Output_section*, bool, const unsigned char*, uint32_t, uint64_t, const Arm_stub_arch&,  \
      Arm_stub_requests*) const;                                                              \
  template void Target_arm<be>::scan_reloc_for_stub(                                         \
      const Relocate_context<32, be>*, unsigned int, const Sized_symbol<32>*, unsigned int,   \
      const Local_symbol_value<32>*, int32_t, uint32_t, const Arm_stub_arch&,                 \
      Arm_stub_requests*) const;                                                              \
  template void Target_arm<be>::scan_span_for_cortex_a8_erratum(                             \
      Arm_relobj<be>*, unsigned int, uint32_t, uint32_t, const unsigned char*, uint64_t,      \
      uint32_t, const Arm_stub_arch&, Arm_stub_requests*) const;                              \
  template void Target_arm<be>::apply_stub_requests(Arm_relobj<be>*,                         \
                                                    const Arm_stub_requests&);                \
  template void Target_arm<be>::scan_objects_for_stubs(const Input_object_list*,             \
                                                       const Global_symbol_table*,            \
                                                       const Output_layout*, const Task*);
INSTANTIATE(false)
INSTANTIATE(true)
#undef INSTANTIATE

} // namespace quarn
