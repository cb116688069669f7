// Applying the ARM relocations of an input section to its contents in the
// output image, through the field encoders both linkers share.
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "common/arm/arm-be8.h"
#include "common/arm/arm-fields.h"
#include "common/arm/arm-reloc-property.h"
#include "elf/arm.h"
#include "elf/elf.h"
#include "libvusk/arm-internal.h"
#include "libvusk/internal.h"
#include "libvusk/output-internal.h"

namespace quarn
{
namespace vusk_impl
{

using namespace quarn::elf;

namespace
{

// The name of relocation code TYPE, from the table both linkers share.
const char*
reloc_name(uint32_t type, char* buffer, size_t size)
{
  // The property table is built on the first call and kept for the rest of the process; a
  // function-local static is initialised once, even when threads race to it.
  static const Arm_reloc_properties* const properties = new Arm_reloc_properties();
  // Codes of 256 and above are not looked up and get a numeric name instead. For example, code 300
  // comes out as "R_ARM_300".
  const Arm_reloc_property* property = type < 256 ? properties->get_reloc_property(type)
                                                  : nullptr;
  if (property != nullptr)
    snprintf(buffer, size, "%s", property->name().c_str());
  else
    snprintf(buffer, size, "R_ARM_%u", type);
  // Returns the caller's buffer so the call can sit directly inside another format call. snprintf
  // cuts names longer than SIZE.
  return buffer;
}

// Whether R_ARM_TARGET1 stands for a word's distance to its symbol
// (--target1-rel) rather than its address.
bool
target1_is_relative()
{
  // With no parameters at all, R_ARM_TARGET1 is treated as an absolute address.
  const vusk_elf32_arm_params* params = arm_state().params;
  return params != nullptr && params->target1_rel;
}

// Applies one input section's relocations, in list order, to that section's bytes in the output
// view. The template argument picks the byte order the field encoders F write in.
template<bool big_endian>
class Arm_section_relocator
{
  typedef Arm_relocate_functions<big_endian> F;

 public:
  // base_ is the section's output address cut to 32 bits; each relocation's place is base_ plus
  // its offset. arch_ decides which branches and stubs the target CPU allows.
  Arm_section_relocator(vusk_link_info* info, vusk_section* input, unsigned char* view)
    : info_(info), input_(input), file_(input->owner), view_(view),
      base_(static_cast<uint32_t>(arm_section_address(input))),
      arch_(Arm_branch_arch::for_cpu_arch(arm_stub_arch().cpu_arch,
                                          arm_stub_arch().fix_arm1176))
  {
    // The member initialisers give 0 and 8 before this call. These two values feed the
    // R_ARM_TLS_LE32, R_ARM_TLS_TPOFF32, R_ARM_TLS_LDO32 and R_ARM_TLS_DTPOFF32 cases.
    arm_tls_layout(&this->tls_start_, &this->tcb_);
  }

  // Stops at the first relocation whose apply returns false. Diagnostics raised inside apply do
  // not stop the loop.
  bool relocate()
  {
    // One list for every section the output takes: debugging sections
    // bring many relocations, and fresh memory for each would be faulted in.
    static std::vector<Arm_reloc> relocs;
    arm_relocs(this->file_, this->input_, &relocs);
    for (const Arm_reloc& r : relocs)
      if (!this->apply(r))
        return false;
    return true;
  }

 private:
  bool apply(const Arm_reloc& r);
  void report(Arm_reloc_status status, const Arm_reloc& r, const Arm_symbol_value& v);

  vusk_link_info* info_;
  vusk_section* input_;
  // The input's owning object, used for symbol lookups and passed to every diagnostic.
  vusk* file_;
  // Start of the section's bytes in the output buffer; relocation offsets index from here.
  unsigned char* view_;
  uint32_t base_;
  Arm_branch_arch arch_;
  // Start of the TLS block, and the distance from the thread pointer to that block in a program.
  uint32_t tls_start_ = 0, tcb_ = 8;
};

// OVERFLOW goes to reloc_overflow together with the symbol's entry and name. NEEDS_VENEER and
// every other failing status go to reloc_dangerous with a fixed text.
template<bool big_endian>
void
Arm_section_relocator<big_endian>::report(Arm_reloc_status status, const Arm_reloc& r,
                                          const Arm_symbol_value& v)
{
  if (status == ARM_STATUS_OKAY)
    return;
  char buffer[64];
  const char* name = reloc_name(r.type, buffer, sizeof buffer);
  if (status == ARM_STATUS_OVERFLOW)
    this->info_->callbacks->reloc_overflow(this->info_, v.entry, v.name, name, 0, this->file_,
                                           this->input_, r.offset);
  else
    this->info_->callbacks->reloc_dangerous(
        this->info_, status == ARM_STATUS_NEEDS_VENEER
                         ? "branch needs a stub that could not be made"
                         : "relocation does not fit its instruction",
        this->file_, this->input_, r.offset);
}

template<bool big_endian>
bool
Arm_section_relocator<big_endian>::apply(const Arm_reloc& r)
{
  // The rewrite happens only when all four instruction bytes lie inside the section. For example,
  // offset 12 in a 16-byte section passes, since 16 <= 16. Otherwise V4BX falls into the skip list
  // below and is left as it is.
  if (r.type == R_ARM_V4BX && arm_state().params != nullptr && arm_state().params->fix_v4bx == 1
      && r.offset + 4 <= this->input_->size)
    {
      // --fix-v4bx: BX Rm becomes MOV PC, Rm for ARMv4 without Thumb.
      Arm_reloc_status status = F::v4bx(this->view_ + r.offset);
      // V4BX has no symbol, so an empty value is passed; report reads the value only for overflow.
      this->report(status, r, Arm_symbol_value());
      return true;
    }
  // These are marker relocations, and this code changes no bytes for them.
  if (r.type == R_ARM_NONE || r.type == R_ARM_V4BX || r.type == R_ARM_TLS_CALL
      || r.type == R_ARM_THM_TLS_CALL || r.type == R_ARM_TLS_DESCSEQ
      || r.type == R_ARM_THM_TLS_DESCSEQ16 || r.type == R_ARM_THM_TLS_DESCSEQ32)
    return true;
  // Only the start offset is checked here. The out-of-range relocation is reported and skipped,
  // and the link goes on.
  if (r.offset >= this->input_->size)
    {
      this->info_->callbacks->reloc_dangerous(this->info_, "relocation lies outside its section",
                                              this->file_, this->input_, r.offset);
      return true;
    }
  unsigned char* view = this->view_ + r.offset;
  const uint32_t p = this->base_ + r.offset;
  Arm_symbol_value v = arm_symbol_value(this->info_, this->file_, r.symbol);
  uint32_t thumb = 0;
  // s can differ from v.address when the branch goes through a PLT entry; the dynamic case below
  // reads that difference as through_plt.
  uint32_t s = arm_branch_address(v, &thumb);
  if (arm_binds_dynamically(v))
    {
      // The loader supplies the address: calls go through the PLT, GOT
      // entries and absolute words get dynamic relocations, and a word
      // keeps only its addend.
      bool through_plt = s != v.address;
      switch (r.type)
        {
        case R_ARM_CALL: case R_ARM_JUMP24: case R_ARM_PLT32:
        case R_ARM_THM_CALL: case R_ARM_THM_JUMP24: case R_ARM_PREL31:
          // A direct branch to a dynamically bound symbol with no PLT entry is refused unless the
          // symbol is weak and undefined.
          if (!through_plt && !v.weak_undefined)
            goto unsupported;
          break;
        case R_ARM_TARGET1:
          // The loader has no relocation for another module's distance.
          if (target1_is_relative())
            goto address_taken;
          // Clearing s leaves only the addend in the word, for the loader to add the address to.
          s = 0;
          thumb = 0;
          break;
        case R_ARM_ABS32:
        case R_ARM_TARGET2:
        case R_ARM_GOT_BREL: case R_ARM_GOT_PREL: case R_ARM_GOT_ABS:
        case R_ARM_TLS_GD32: case R_ARM_TLS_IE32: case R_ARM_TLS_LDM32:
          s = 0;
          thumb = 0;
          break;
        case R_ARM_TLS_DTPMOD32: case R_ARM_TLS_DTPOFF32: case R_ARM_TLS_TPOFF32:
          // The word keeps its addend for the loader's relocation.
          return true;
          thumb = 0;
          break;
        default:
        // Reached from the default case and from a relative R_ARM_TARGET1. Here non-PIC output may
        // branch to or take the address of a function's PLT entry; anything else falls through to
        // the error.
        address_taken:
          // Fixed-address code may take a shared function's address as
          // that of its PLT entry.
          if (through_plt && !arm_output_is_pic() && v.entry->elf_type == STT_FUNC)
            break;
        // Refused relocations are reported and the word is left untouched.
        unsupported:
          {
            char name[64], text[256];
            snprintf(text, sizeof text, "relocation %s against `%s' cannot bind at run time; "
                     "recompile with -fPIC", reloc_name(r.type, name, sizeof name),
                     v.entry->name);
            this->info_->callbacks->reloc_dangerous(this->info_, text, this->file_,
                                                    this->input_, r.offset);
            return true;
          }
        }
    }
  // Captures s after the dynamic-binding adjustments, so a cleared s also reaches the encoders.
  auto sv = [s, &v](int32_t a) { return arm_value_plus_addend(v, s, a); };
  const Arm_link_state& st = arm_state();
  const vusk_elf32_arm_params* params = st.params;
  uint32_t type = r.type;
  // TARGET1 and TARGET2 are resolved to concrete codes before the switch. For TARGET2, "abs" gives
  // R_ARM_ABS32 and "rel" gives R_ARM_REL32. Anything else, the default "got-rel" and unknown
  // strings included, gives R_ARM_GOT_PREL.
  if (type == R_ARM_TARGET1)
    type = target1_is_relative() ? R_ARM_REL32 : R_ARM_ABS32;
  if (type == R_ARM_TARGET2)
    {
      const char* t2 = params != nullptr && params->target2 != nullptr ? params->target2 : "got-rel";
      type = strcmp(t2, "abs") == 0 ? R_ARM_ABS32 : strcmp(t2, "rel") == 0 ? R_ARM_REL32
                                                                           : R_ARM_GOT_PREL;
    }
  Arm_reloc_status status = ARM_STATUS_OKAY;
  // A branch to an undefined weak function becomes a no-op unless its PLT
  // entry lets the loader find it.
  bool weak_branch = v.weak_undefined && !v.defined && s == v.address;
  const vusk_section* input = this->input_;
  // Finds the stub that scan_branches recorded for this branch. It rebuilds that key, section plus
  // offset within the section, by subtracting the section address from the place: place 0x8010 in
  // a section at 0x8000 gives offset 0x10. The new target is the stub's address plus the addend,
  // with Thumb mode taken from the stub template's entry. Returning false tells the encoder there
  // is no stub.
  auto veneer = [input, &st](unsigned int, uint32_t place, uint32_t, bool, int32_t addend,
                             uint32_t* target, bool* target_thumb) {
    auto it = st.branch_stubs.find(std::make_pair(input, place - static_cast<uint32_t>(
                                                                 arm_section_address(input))));
    if (it == st.branch_stubs.end())
      return false;
    const Arm_stub* stub = it->second;
    const Stub_template* t = arm_stub_template(stub->kind);
    *target = static_cast<uint32_t>(arm_section_address(stub->section)) + stub->offset
              + static_cast<uint32_t>(addend);
    *target_thumb = t->entry_in_thumb_mode();
    return true;
  };
  // The GOT origin is the base for R_ARM_GOTOFF32, R_ARM_BASE_PREL, R_ARM_BASE_ABS and
  // R_ARM_GOT_BREL.
  uint32_t got_org = arm_got_origin();
  switch (type)
    {
    case R_ARM_ABS32:
      status = F::abs32(view, sv, thumb);
      break;
    // The _NOI forms pass 0 for thumb, so the Thumb bit of the target is never set in the word.
    case R_ARM_ABS32_NOI:
      status = F::abs32(view, sv, 0);
      break;
    case R_ARM_REL32:
      status = F::rel32(view, sv, thumb, p);
      break;
    case R_ARM_REL32_NOI:
      status = F::rel32(view, sv, 0, p);
      break;
    case R_ARM_ABS16:
      status = F::abs16(view, sv);
      break;
    case R_ARM_ABS8:
      status = F::abs8(view, sv);
      break;
    case R_ARM_ABS12:
      status = F::abs12(view, sv);
      break;
    case R_ARM_PREL31:
      status = F::prel31(view, sv, thumb, p);
      break;
    case R_ARM_GOTOFF32:
      status = F::rel32(view, sv, thumb, got_org);
      break;
    case R_ARM_BASE_PREL:
      status = F::add_to_word(view, got_org - p);
      break;
    case R_ARM_BASE_ABS:
      status = F::add_to_word(view, got_org);
      break;
    case R_ARM_GOT_BREL:
      // The second argument of arm_got_entry_address picks which GOT slot of the symbol is meant:
      // an ordinary address slot, a TLS IE slot, a GD slot or an LD slot.
      status = F::add_to_word(view, arm_got_entry_address(v.key, arm_got_address) - got_org);
      break;
    case R_ARM_GOT_PREL:
      status = F::add_to_word(view, arm_got_entry_address(v.key, arm_got_address) - p);
      break;
    case R_ARM_GOT_ABS:
      status = F::add_to_word(view, arm_got_entry_address(v.key, arm_got_address));
      break;
    case R_ARM_TLS_IE32:
      status = F::add_to_word(view, arm_got_entry_address(v.key, arm_got_tls_ie) - p);
      break;
    case R_ARM_TLS_GD32:
      status = F::add_to_word(view, arm_got_entry_address(v.key, arm_got_tls_gd) - p);
      break;
    case R_ARM_TLS_LDM32:
      status = F::add_to_word(view, arm_got_entry_address(v.key, arm_got_tls_ld) - p);
      break;
    case R_ARM_TLS_LE32:
      // Only the program's own block lies at a distance known now.
      if (this->info_->shared)
        {
          // Reported and skipped; the word keeps its addend.
          this->info_->callbacks->reloc_dangerous(
              this->info_, "relocation R_ARM_TLS_LE32 cannot be used in a shared object; "
              "recompile with -fPIC", this->file_, this->input_, r.offset);
          return true;
        }
      // For example, s = 0x20010, tls_start_ = 0x20000 and tcb_ = 8 give 0x18.
      status = F::add_to_word(view, s - this->tls_start_ + this->tcb_);
      break;
    case R_ARM_TLS_TPOFF32:
      // A shared output's block lies where the loader puts it: the word
      // holds the offset in it, for the loader's relocation.
      status = F::add_to_word(view, s - this->tls_start_ + (this->info_->shared ? 0 : this->tcb_));
      break;
    case R_ARM_TLS_LDO32:
    case R_ARM_TLS_DTPOFF32:
      // The offset within the module's own block, with no thread-control-block distance added.
      status = F::add_to_word(view, s - this->tls_start_);
      break;
    case R_ARM_TLS_DTPMOD32:
      // A program is the first module; a shared output learns its number
      // from the loader.
      if (!this->info_->shared)
        status = F::add_to_word(view, 1);
      break;
    case R_ARM_MOVW_ABS_NC:
      // The absolute forms pass 0 as the place, the PREL forms pass p; false is passed the same
      // way to every MOVW encoder.
      status = F::movw(view, sv, thumb, 0, false);
      break;
    case R_ARM_MOVT_ABS:
      status = F::movt(view, sv, 0);
      break;
    case R_ARM_MOVW_PREL_NC:
      status = F::movw(view, sv, thumb, p, false);
      break;
    case R_ARM_MOVT_PREL:
      status = F::movt(view, sv, p);
      break;
    case R_ARM_THM_MOVW_ABS_NC:
      status = F::thm_movw(view, sv, thumb, 0, false);
      break;
    case R_ARM_THM_MOVT_ABS:
      status = F::thm_movt(view, sv, 0);
      break;
    case R_ARM_THM_MOVW_PREL_NC:
      status = F::thm_movw(view, sv, thumb, p, false);
      break;
    case R_ARM_THM_MOVT_PREL:
      status = F::thm_movt(view, sv, p);
      break;
    case R_ARM_THM_ABS5:
      status = F::thm_abs5(view, sv);
      break;
    case R_ARM_THM_PC8:
      status = F::thm_pc8(view, sv, p);
      break;
    case R_ARM_THM_PC12:
      status = F::thm_pc12(view, sv, p);
      break;
    case R_ARM_THM_ALU_PREL_11_0:
      status = F::thm_alu_prel_11_0(view, sv, thumb, p);
      break;
    case R_ARM_THM_JUMP6:
      status = F::thm_jump6(view, sv, p);
      break;
    case R_ARM_THM_JUMP8:
      status = F::thm_jump8(view, sv, p);
      break;
    case R_ARM_THM_JUMP11:
      status = F::thm_jump11(view, sv, p);
      break;
    case R_ARM_THM_JUMP19:
      status = F::thumb_conditional_branch(view, sv, p, thumb);
      break;
    case R_ARM_CALL:
    case R_ARM_JUMP24:
    case R_ARM_PLT32:
    case R_ARM_XPC25:
      // The encoder gets the raw s and weak_branch besides sv, and may redirect the branch through
      // veneer when the target is out of reach or needs a mode change.
      status = F::arm_branch(view, type, sv, s, p, thumb, weak_branch, this->arch_, false,
                             veneer);
      break;
    case R_ARM_THM_CALL:
    case R_ARM_THM_JUMP24:
    case R_ARM_THM_XPC22:
      status = F::thumb_branch(view, type, sv, s, p, thumb, weak_branch, this->arch_, false,
                               nullptr, veneer);
      break;
    default:
      {
        char name[64], text[96];
        snprintf(text, sizeof text, "unsupported relocation %s",
                 reloc_name(r.type, name, sizeof name));
        this->info_->callbacks->reloc_dangerous(this->info_, text, this->file_, this->input_,
                                                r.offset);
        return true;
      }
    }
  this->report(status, r, v);
  return true;
}

// Code of a big-endian input in little-endian instruction order, by the
// spans its mapping symbols ($a, $t, $d) mark.
bool
be8_convert(vusk_link_info* info, vusk_section* input, unsigned char* view)
{
  // When the symbols cannot be read, the section is left in big-endian order and the call still
  // succeeds.
  vusk* file = input->owner;
  if (!read_symbols(file, false))
    return true;
  // Keyed by section index and offset, and mapped to 'a', 't' or 'd'. Two mapping symbols at one
  // offset leave the later one in the map.
  std::map<std::pair<unsigned int, uint32_t>, char> spans;
  for (const vusk_symbol& sym : file->data->symtab)
    {
      const char* n = sym.name;
      // Accepts only local symbols of this section named "$a", "$t" or "$d", alone or followed by
      // a "." suffix such as "$t.1".
      if (sym.section != input || (sym.flags & VSYM_LOCAL) == 0 || n == nullptr || n[0] != '$'
          || (n[1] != 'a' && n[1] != 't' && n[1] != 'd') || (n[2] != '\0' && n[2] != '.'))
        continue;
      spans[std::make_pair(input->index, static_cast<uint32_t>(sym.value))] = n[1];
    }
  uint64_t bad = 0;
  // A mapping symbol past the section end is reported at the offset bad receives; the section
  // still counts as done.
  if (!arm_be8_convert_section(spans, input->index, view, input->size, &bad))
    info->callbacks->reloc_dangerous(info, "mapping symbol lies outside its section", file, input,
                                     bad);
  return true;
}

}  // namespace

// Entry point for one input section. It passes over non-ARM outputs, sections without a
// relocatable owner, and sections of the stub file. Little-endian output only gets relocated.
// Big-endian output is relocated first, with the encoders writing big-endian instructions. Under
// BE8, code sections are then turned into little-endian instruction order, which is why the
// conversion must come after relocation.
bool
relocate_target_section(vusk* output, vusk_link_info* info, vusk_section* input,
                        unsigned char* view)
{
  if (output->data->e_machine != EM_ARM || input->owner == nullptr
      || input->owner->data == nullptr || input->owner->data->e_type != ET_REL
      || input->owner == arm_state().stub_file)
    return true;
  bool relocs = (input->flags & SEC_RELOC) != 0;
  if (!output->data->big_endian)
    return !relocs || Arm_section_relocator<false>(info, input, view).relocate();
  if (relocs && !Arm_section_relocator<true>(info, input, view).relocate())
    return false;
  // Only code sections are converted; data stays big-endian.
  if (arm_state().be8 && (input->flags & SEC_CODE) != 0)
    return be8_convert(info, input, view);
  return true;
}

}  // namespace vusk_impl
}  // namespace quarn
