// The ARM layer's link steps: the settings the emulation hands over, the
// linker-made sections, the scan that counts GOT and indirect-PLT needs,
// their sizes, and their contents once addresses are final.
#include <cstring>

#include "common/arm/arm-plt-words.h"
#include "elf/arm.h"
#include "elf/elf.h"
#include "elf/swap.h"
#include "libvusk/arm-internal.h"
#include "libvusk/dyn-internal.h"
#include "libvusk/internal.h"
#include "libvusk/output-internal.h"

namespace quarn
{
namespace vusk_impl
{

using namespace quarn::elf;

namespace
{

// Bytes of one indirect-PLT entry (the short ARM form) and of its
// relocation.
constexpr uint32_t iplt_entry_size = 12;
// A .rel.iplt entry is two 32-bit words, the slot's address and the relocation type, written at i
// * rel_size in prepare_target_sections; for two indirect functions .rel.iplt is 16 bytes.
constexpr uint32_t rel_size = 8;
// The PLT's first entry, each entry after it, and the GOT words the
// loader keeps for itself ahead of the PLT's slots.
constexpr uint32_t plt_header_size = 20;
// Each PLT entry is the three words Arm_plt_words::short_entry gives; entry i starts at
// plt_header_size + i * plt_entry_size, so entry 1 is at offset 32.
constexpr uint32_t plt_entry_size = 12;
// PLT slot i in .got.plt is at got_plt_reserved + 4 * i, so the first slot is at offset 12 and the
// third at offset 20.
constexpr uint32_t got_plt_reserved = 12;

// Calls, and the unwind tables' references to personality routines, reach
// a shared object's function through its PLT entry.
bool
is_call(uint32_t type)
{
  // The scan gives each of these a PLT entry when its symbol binds dynamically. They are also kept
  // out of the copy-relocation and address-taking choices, which only apply to non-call
  // references.
  return type == R_ARM_PREL31 || type == R_ARM_CALL || type == R_ARM_JUMP24 || type == R_ARM_PLT32
         || type == R_ARM_THM_CALL || type == R_ARM_THM_JUMP24;
}

// Base flags of the sections made with contents; .dynbss leaves out SEC_LOAD and SEC_HAS_CONTENTS
// because it only takes memory.
constexpr unsigned int made_flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_KEEP
                                    | SEC_LINKER_CREATED;

// The REL sections of FILE by the index of the section they apply to,
// found once per file.
const std::vector<std::vector<unsigned int>>&
rel_sections_of(vusk* file)
{
  // The cache lives in the link state for the whole link. Returning a reference into it is sound
  // because std::map nodes do not move when other files are added.
  auto& cache = arm_state().rel_sections;
  auto it = cache.find(file);
  if (it != cache.end())
    return it->second;
  const vusk_file_data* d = file->data;
  // Indexed by section header index, so a relocated section's list is found as
  // by_target[section->index].
  std::vector<std::vector<unsigned int>>& by_target = cache[file];
  by_target.resize(d->shdrs.size());
  // Index 0 is the null section header and is skipped. Only non-allocated REL sections whose
  // target index is in range are kept; several REL sections for one target are listed in header
  // order. For example, a REL section at index 5 with info 1 gives by_target[1] = {5}.
  for (unsigned int i = 1; i < d->shdrs.size(); ++i)
    {
      const vusk_file_data::Shdr_info& rs = d->shdrs[i];
      if (rs.type == SHT_REL && (rs.flags & SHF_ALLOC) == 0 && rs.info < d->shdrs.size())
        by_target[rs.info].push_back(i);
    }
  return by_target;
}

template<bool big_endian>
void
relocs_sized(vusk* file, const vusk_section* section, std::vector<Arm_reloc>& out)
{
  // Clearing first lets a caller pass the same vector for many sections and reuse its memory.
  out.clear();
  const vusk_file_data* d = file->data;
  const std::vector<std::vector<unsigned int>>& rels = rel_sections_of(file);
  // A section past the file's header count has no relocations, so the list stays empty.
  if (section->index >= rels.size())
    return;
  // The reserve counts every listed REL section, including any the loop below skips, so the list
  // does not grow while it is filled.
  uint64_t count = 0;
  for (unsigned int i : rels[section->index])
    count += d->shdrs[i].size / Elf_sizes<32>::rel_size;
  out.reserve(count);
  for (unsigned int i : rels[section->index])
    {
      const vusk_file_data::Shdr_info& rs = d->shdrs[i];
      // Only entries of the REL size are read; a section with another entry size adds nothing.
      if (rs.entsize != Elf_sizes<32>::rel_size)
        continue;
      // The range test is written as a subtraction after checking the offset, so offset + size
      // cannot wrap around; a section that reaches past the file's bytes is skipped.
      if (rs.offset > d->size || d->size - rs.offset < rs.size)
        continue;
      const unsigned char* p = section_bytes(d, i);
      // A trailing partial entry is ignored: a 20-byte section gives entries at offsets 0 and 8
      // only.
      for (uint64_t off = 0; off + rs.entsize <= rs.size; off += rs.entsize)
        {
          Rel<32, big_endian> r(p + off);
          out.push_back(Arm_reloc{static_cast<uint32_t>(r.get_r_offset()),
                                  static_cast<uint32_t>(r.get_r_type()),
                                  static_cast<uint32_t>(r.get_r_sym())});
        }
    }
}

// Reports whether relocation TYPE needs a GOT entry and sets *KIND. For TARGET2 the kind is set
// even when the answer is false, so callers must check the result before using *KIND.
bool
got_kind_of(uint32_t type, Arm_got_kind* kind)
{
  const Arm_link_state& st = arm_state();
  switch (type)
    {
    case R_ARM_GOT_BREL:
    case R_ARM_GOT_PREL:
    case R_ARM_GOT_ABS:
      *kind = arm_got_address;
      return true;
    case R_ARM_TARGET2:
      *kind = arm_got_address;
      // TARGET2 uses the GOT only when the emulation gave no setting or chose "got-rel"; any other
      // setting leaves it to the ordinary relocation code.
      return st.params == nullptr || st.params->target2 == nullptr
             || strcmp(st.params->target2, "got-rel") == 0;
    case R_ARM_TLS_IE32:
      *kind = arm_got_tls_ie;
      return true;
    case R_ARM_TLS_GD32:
      *kind = arm_got_tls_gd;
      return true;
    case R_ARM_TLS_LDM32:
      *kind = arm_got_tls_ld;
      return true;
    default:
      return false;
    }
}

// The dynamic relocations of a new GOT entry of KIND for V at OFFSET;
// DYNAMIC: V binds at run time.
bool
add_got_relocs(vusk_link_info* info, Arm_got_kind kind, const Arm_symbol_value& v, bool dynamic,
               uint32_t offset)
{
  Arm_link_state& st = arm_state();
  // Every GOT relocation is placed against the .got section at a byte offset within it, with
  // addend 0.
  auto add = [&](uint32_t at, unsigned int type, vusk_link_hash_entry* h) {
    return vusk_elf_add_dynamic_reloc(st.output, info, st.got, at, type, h, 0);
  };
  switch (kind)
    {
    case arm_got_address:
      // A symbol bound at run time gets GLOB_DAT, and its word stays zero for the loader to fill.
      if (dynamic)
        return add(offset, R_ARM_GLOB_DAT, v.entry);
      // Undefined, absolute, or fixed-address cases need no relocation because the word written in
      // prepare_target_sections is already final. A defined address in a position-independent
      // output gets RELATIVE so the loader adds the load base.
      return !v.defined || v.absolute || !arm_output_is_pic() || add(offset, R_ARM_RELATIVE, nullptr);
    case arm_got_tls_gd:
      // A general-dynamic entry is two words, the module at OFFSET and the variable's offset at
      // OFFSET + 4, and both come from the loader for another module's variable.
      if (dynamic)
        return add(offset, R_ARM_TLS_DTPMOD32, v.entry)
               && add(offset + 4, R_ARM_TLS_DTPOFF32, v.entry);
      // A shared output's own variable: only its module number is unknown.
      return !info->shared || add(offset, R_ARM_TLS_DTPMOD32, nullptr);
    case arm_got_tls_ld:
      // The local-dynamic entry is shared by every reference in the output, and only its module
      // word needs the loader, and only in a shared output.
      return !info->shared || add(offset, R_ARM_TLS_DTPMOD32, nullptr);
    case arm_got_tls_ie:
      // Initial-exec in a shared output marks the dynamic state's static_tls flag before any
      // relocation is added. A program's own variable then needs no relocation, because
      // prepare_target_sections writes its fixed offset.
      if (info->shared)
        dyn_state(st.output).static_tls = true;
      if (dynamic)
        return add(offset, R_ARM_TLS_TPOFF32, v.entry);
      return !info->shared || add(offset, R_ARM_TLS_TPOFF32, nullptr);
    }
  return true;
}

// Thread-local words an input holds itself (not GOT entries): those the
// loader must fill, for another module's variable or in a shared output.
bool
add_tls_word_relocs(vusk_link_info* info, vusk_section* s, const Arm_reloc& r,
                    const Arm_symbol_value& v, bool dynamic)
{
  Arm_link_state& st = arm_state();
  // The relocation names the symbol only when it binds at run time; otherwise it refers to this
  // output's own module.
  vusk_link_hash_entry* h = dynamic ? v.entry : nullptr;
  auto add = [&](unsigned int type) {
    return vusk_elf_add_dynamic_reloc(st.output, info, s, r.offset, type, h, 0);
  };
  switch (r.type)
    {
    case R_ARM_TLS_DTPMOD32:
      // The module word needs the loader unless the variable is the program's own, and a program
      // is the first module.
      return !(dynamic || info->shared) || add(R_ARM_TLS_DTPMOD32);
    case R_ARM_TLS_DTPOFF32:
      // The offset within the module is known at link time unless the variable is another
      // module's.
      return !dynamic || add(R_ARM_TLS_DTPOFF32);
    case R_ARM_TLS_TPOFF32:
      // A program's own variable has a fixed thread-pointer offset, so no relocation is needed;
      // any other case marks static_tls and leaves the word to the loader.
      if (!dynamic && !info->shared)
        return true;
      dyn_state(st.output).static_tls = true;
      return add(R_ARM_TLS_TPOFF32);
    // Other relocation types add no dynamic relocation here.
    default:
      return true;
    }
}

// The scan only looks at sections that take memory, are not excluded, and were placed in a real
// output section; discarded sections have the absolute section or none as output.
bool
section_in_link(const vusk_section* s)
{
  return (s->flags & SEC_ALLOC) != 0 && (s->flags & SEC_EXCLUDE) == 0
         && s->output_section != nullptr && !vusk_is_abs_section(s->output_section);
}

// Replaces any earlier contents with s->size zero bytes. Words nothing writes afterwards, such as
// GOT entries the loader fills, stay zero, so calling it twice on one section loses what was
// written between the calls.
std::vector<unsigned char>&
contents_of(vusk_section* s)
{
  std::vector<unsigned char>& c = s->owner->data->made_contents[s];
  c.assign(s->size, 0);
  return c;
}

}  // namespace

// One link state per process, made on first use and shared by every ARM source file through this
// function.
Arm_link_state&
arm_state()
{
  static Arm_link_state state;
  return state;
}

void
arm_relocs(vusk* file, const vusk_section* section, std::vector<Arm_reloc>* out)
{
  // The input file's byte order picks the template that reads its REL entries.
  if (file->data->big_endian)
    relocs_sized<true>(file, section, *out);
  else
    relocs_sized<false>(file, section, *out);
}

// Convenience form that returns a new list instead of reusing one.
std::vector<Arm_reloc>
arm_relocs(vusk* file, const vusk_section* section)
{
  std::vector<Arm_reloc> out;
  arm_relocs(file, section, &out);
  return out;
}

uint64_t
arm_section_address(const vusk_section* s)
{
  // Sections with no output address give 0: a null pointer, the absolute or undefined section, or
  // a section not placed or placed in the absolute section.
  if (s == nullptr || vusk_is_abs_section(s) || vusk_is_und_section(s)
      || s->output_section == nullptr || vusk_is_abs_section(s->output_section))
    return 0;
  // An output section's own address is its vma.
  if (s->output_section == s)
    return s->vma;
  // An input section lies at its offset in its output section: output vma 0x8000 with
  // output_offset 0x40 gives 0x8040.
  return s->output_section->vma + s->output_offset;
}

Arm_symbol_value
arm_symbol_value(vusk_link_info* info, vusk* file, uint32_t index)
{
  // An index of 0, a file whose symbols cannot be read, or an index past the table all return the
  // default value: undefined, with no entry and a null key.
  Arm_symbol_value v;
  if (index == 0 || !read_symbols(file, false) || index > file->data->symtab.size())
    return v;
  const vusk_symbol& sym = file->data->symtab[index - 1];
  // The symbol type is the low four bits of an ELF symbol's st_info; a symbol that is not an ELF
  // symbol counts as untyped.
  unsigned int type = sym.is_elf ? (sym.elf.info & 0xf) : STT_NOTYPE;
  v.name = sym.name;
  // Locals, section symbols, and unnamed symbols are keyed by (file, index), so two files' locals
  // never share a GOT or stub entry.
  if ((sym.flags & (VSYM_LOCAL | VSYM_SECTION_SYM)) != 0 || sym.name == nullptr)
    {
      v.key = Arm_symbol_key(file, index);
      v.defined = sym.section != nullptr && !vusk_is_und_section(sym.section);
      v.absolute = v.defined && vusk_is_abs_section(sym.section);
      vusk_section* carrier;
      uint64_t at;
      if ((sym.flags & VSYM_SECTION_SYM) != 0 && sym.section != nullptr
          && merged_location(sym.section, sym.value, &carrier, &at))
        {
          v.merged = sym.section;
          v.merged_offset = sym.value;
        }
      // A merged section symbol takes its address from the piece the merge map found; an absolute
      // symbol's value is used as is; any other value is offset by its section's address.
      uint64_t value = v.merged != nullptr
                         ? arm_section_address(carrier) + at
                         : sym.value + (vusk_is_abs_section(sym.section)
                                        ? 0 : arm_section_address(sym.section));
      v.ifunc = type == STT_GNU_IFUNC;
      v.tls = type == STT_TLS;
      // Only function symbols carry the Thumb bit: a function at 0x8101 gives thumb 1 and address
      // 0x8100, while an odd data address keeps its low bit.
      if (type == STT_FUNC || type == STT_GNU_IFUNC)
        v.thumb = value & 1;
      v.address = static_cast<uint32_t>(value & ~uint64_t(v.thumb));
      return v;
    }
  vusk_link_hash_entry* h = symbol_entry(info, file, index);
  v.entry = h;
  // Globals are keyed by their hash entry, so references from every file share one GOT or stub
  // entry.
  v.key = Arm_symbol_key(h, UINT32_MAX);
  if (h == nullptr)
    return v;
  v.name = h->name;
  // A definition from a shared object counts as undefined here; arm_binds_dynamically then sends
  // its references to the loader.
  if ((h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak)
      && !h->def_dynamic)
    {
      v.defined = true;
      vusk_section* s = h->u.def.section;
      v.absolute = vusk_is_abs_section(s);
      uint64_t value = h->u.def.value + (vusk_is_abs_section(s) ? 0 : arm_section_address(s));
      v.ifunc = h->elf_type == STT_GNU_IFUNC;
      v.tls = h->elf_type == STT_TLS;
      if (info->shared)
        {
          // Inserting false first and computing only on a new insert runs symbol_preemptible once
          // per symbol, however many relocations name it.
          auto known = arm_state().preemptible.emplace(h, false);
          if (known.second)
            known.first->second = symbol_preemptible(info, h);
          v.preemptible = known.first->second;
        }
      if (h->elf_type == STT_FUNC || h->elf_type == STT_GNU_IFUNC)
        v.thumb = value & 1;
      v.address = static_cast<uint32_t>(value & ~uint64_t(v.thumb));
    }
  else
    v.weak_undefined = h->type == vusk_link_hash_undefweak;
  return v;
}

uint32_t
arm_value_plus_addend(const Arm_symbol_value& value, uint32_t s, int32_t addend)
{
  vusk_section* carrier;
  uint64_t at;
  // The addend is added before the merge lookup, so it chooses the piece and the result is the
  // address of S + A after merging. Without a merged symbol, or when the lookup fails, it is plain
  // S + A in 32-bit wrap-around arithmetic.
  if (value.merged != nullptr
      && merged_location(value.merged, value.merged_offset + static_cast<int64_t>(addend),
                         &carrier, &at))
    return static_cast<uint32_t>(arm_section_address(carrier) + at);
  return s + static_cast<uint32_t>(addend);
}

uint32_t
arm_branch_address(const Arm_symbol_value& value, uint32_t* thumb)
{
  const Arm_link_state& st = arm_state();
  // An indirect function is reached through its indirect-PLT entry, which is ARM code: index 2
  // gives .iplt + 24, with thumb 0.
  if (value.ifunc)
    {
      auto it = st.iplt_entries.find(value.key);
      if (it != st.iplt_entries.end() && st.iplt != nullptr)
        {
          *thumb = 0;
          return static_cast<uint32_t>(arm_section_address(st.iplt)
                                       + it->second * iplt_entry_size);
        }
    }
  // A symbol that is undefined here or preemptible goes through its PLT entry when it has one:
  // index 1 gives .plt + 20 + 12 = .plt + 32.
  if ((!value.defined || value.preemptible) && value.entry != nullptr && st.plt != nullptr)
    {
      auto it = st.plt_entries.find(value.entry);
      if (it != st.plt_entries.end())
        {
          *thumb = 0;
          return static_cast<uint32_t>(arm_section_address(st.plt) + plt_header_size
                                       + it->second * plt_entry_size);
        }
    }
  *thumb = value.thumb;
  return value.address;
}

bool
arm_output_is_pic()
{
  const vusk_link_info* info = arm_state().info;
  // False until vusk_elf32_arm_set_target_params has stored the link info.
  return info != nullptr
         && (info->shared || (info->dynamic != nullptr && info->dynamic->pie));
}

bool
arm_binds_dynamically(const Arm_symbol_value& v)
{
  const vusk_link_hash_entry* h = v.entry;
  // The order matters: a preemptible definition goes to the loader even though it is defined,
  // while any other definition or a symbol without an entry never does.
  if (v.preemptible)
    return true;
  if (v.defined || h == nullptr)
    return false;
  if (h->def_dynamic
      && (h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak))
    return true;
  // A weak reference in a position-independent output may be met at run
  // time; a shared object may leave names to the program that loads it.
  const vusk_link_info* info = arm_state().info;
  return (h->type == vusk_link_hash_undefweak && arm_output_is_pic())
         || (h->type == vusk_link_hash_undefined && info != nullptr && info->shared);
}

uint32_t
arm_got_origin()
{
  // Relative to the start of .got; 0 while the GOT is not placed.
  return static_cast<uint32_t>(arm_section_address(arm_state().got));
}

uint32_t
arm_got_entry_address(const Arm_symbol_key& key, Arm_got_kind kind)
{
  const Arm_link_state& st = arm_state();
  // Every local-dynamic entry is stored under the same key, matching how the scan made it; a
  // missing entry gives address 0.
  Arm_symbol_key k = kind == arm_got_tls_ld ? Arm_symbol_key(nullptr, 0) : key;
  auto it = st.got_entries.find(std::make_pair(k, static_cast<int>(kind)));
  if (it == st.got_entries.end())
    return 0;
  return arm_got_origin() + it->second;
}

void
arm_tls_layout(uint32_t* start, uint32_t* tcb)
{
  *start = 0;
  unsigned int power = 0;
  bool first = true;
  vusk* output = arm_state().output;
  // The start is the vma of the first thread-local section in output order, and the alignment is
  // the largest among all of them; without any such section, start is 0 and tcb is 8.
  for (vusk_section* s = output != nullptr ? output->sections : nullptr; s != nullptr;
       s = s->next)
    if ((s->flags & SEC_THREAD_LOCAL) != 0 && (s->flags & SEC_EXCLUDE) == 0)
      {
        if (first)
          *start = static_cast<uint32_t>(s->vma);
        first = false;
        if (s->alignment_power > power)
          power = s->alignment_power;
      }
  uint32_t align = 1u << power;
  *tcb = (8 + align - 1) & ~(align - 1);
}

Arm_stub_arch
arm_stub_arch()
{
  Arm_stub_arch arch;
  const Arm_link_state& st = arm_state();
  // Without attributes, the Linux EABI's baseline, ARMv7-A.
  arch.cpu_arch = st.cpu_arch_known ? st.cpu_arch : 10;
  arch.cpu_arch_profile = st.cpu_arch_known ? st.cpu_arch_profile : 'A';
  // The fix is only asked for when the emulation set it.
  arch.fix_arm1176 = st.params != nullptr && st.params->fix_arm1176 != 0;
  // A position-independent output cannot hold a stub's absolute target
  // word: nothing relocates it at load time.
  arch.pic = (st.params != nullptr && st.params->pic_veneer != 0) || arm_output_is_pic();
  return arch;
}

// Writes the contents of the linker-made sections once addresses are final: .got with its indirect
// slots, .iplt, .rel.iplt, .plt and .got.plt, then the unwind entries and stubs. Nothing is done
// for non-ARM outputs or before a stub file was registered.
bool
prepare_target_sections(vusk* output, vusk_link_info* info)
{
  Arm_link_state& st = arm_state();
  if (output->data->e_machine != EM_ARM || st.stub_file == nullptr)
    return true;
  arm_finish_flags(output);
  bool big_endian = output->data->big_endian;
  uint32_t tls_start, tcb;
  arm_tls_layout(&tls_start, &tcb);
  if (st.got != nullptr && (st.got->flags & SEC_EXCLUDE) == 0)
    {
      std::vector<unsigned char>& got = contents_of(st.got);
      for (const auto& e : st.got_entries)
        {
          int kind = e.first.second;
          uint32_t off = e.second;
          // An entry whose first word would fall past the GOT stops the write with a bad-value
          // error.
          if (off + 4 > got.size())
            return fail(vusk_error_bad_value);
          // The value comes from the relocation that made the entry.
          Arm_symbol_value v;
          // With no saved relocation, the value stays the default undefined one; the local-dynamic
          // entry uses no symbol value.
          auto saved = st.got_symbols.find(e.first);
          if (saved != st.got_symbols.end())
            v = arm_symbol_value(info, saved->second.first, saved->second.second);
          switch (kind)
            {
            case arm_got_address:
              {
                // The loader fills this word through GLOB_DAT, so it is left zero.
                if (arm_binds_dynamically(v))
                  break;
                uint32_t thumb;
                // The branch address sends an indirect function to its .iplt entry, and the Thumb
                // bit is put back: a Thumb function at 0x8100 is stored as 0x8101.
                uint32_t a = arm_branch_address(v, &thumb);
                arm_put32(got.data() + off, a | thumb, big_endian);
                break;
              }
            // Another module's variables, and a shared output's module
            // number and place in the static block, come from the loader
            // (the words are its relocations' addends).  A program is the
            // first module and knows where its own variables lie.
            case arm_got_tls_ie:
              // The offset is from the template's start, plus the tcb gap in a program: a variable
              // 0x10 into the template with tcb 8 gives 0x18, and gives 0x10 in a shared output.
              if (!arm_binds_dynamically(v))
                arm_put32(got.data() + off,
                          v.address - tls_start + (info->shared ? 0 : tcb), big_endian);
              break;
            case arm_got_tls_gd:
              if (arm_binds_dynamically(v))
                break;
              // The module word is 1 in a program and 0 in a shared output, where the DTPMOD
              // relocation supplies it.
              arm_put32(got.data() + off, info->shared ? 0 : 1, big_endian);
              arm_put32(got.data() + off + 4, v.address - tls_start, big_endian);
              break;
            case arm_got_tls_ld:
              arm_put32(got.data() + off, info->shared ? 0 : 1, big_endian);
              // The offset word is 0 because each local-dynamic reference adds its own variable's
              // offset.
              arm_put32(got.data() + off + 4, 0, big_endian);
              break;
            }
        }
      // The indirect functions' slots hold their resolvers until the
      // start-up code applies the IRELATIVE relocations.
      std::vector<unsigned char>* plt = st.iplt != nullptr ? &contents_of(st.iplt) : nullptr;
      std::vector<unsigned char>* rel = st.rel_iplt != nullptr ? &contents_of(st.rel_iplt)
                                                               : nullptr;
      uint32_t got_address = arm_got_origin();
      uint32_t plt_address = static_cast<uint32_t>(arm_section_address(st.iplt));
      for (uint32_t i = 0; i < st.iplt_symbols.size(); ++i)
        {
          Arm_symbol_value v = arm_symbol_value(info, st.iplt_symbols[i].first,
                                                st.iplt_symbols[i].second);
          // Indirect slots follow the ordinary entries: got_size 12 and i = 1 give slot 16.
          uint32_t slot = st.got_size + 4 * i;
          arm_put32(got.data() + slot, v.address | v.thumb, big_endian);
          uint32_t words[3];
          if (!Arm_plt_words::short_entry(got_address, plt_address, slot, i * iplt_entry_size,
                                          words))
            return fail(vusk_error_bad_value);
          // With BE8 the instructions stay little-endian while data words follow the output's
          // big-endian order.
          bool insn_big = big_endian && !st.be8;
          for (int w = 0; w < 3; ++w)
            arm_put32(plt->data() + i * iplt_entry_size + 4 * w, words[w], insn_big);
          // The r_offset is the slot's absolute address, and the type word has symbol 0, so the
          // resolver found in the slot is called and its result replaces it.
          arm_put32(rel->data() + i * rel_size, got_address + slot, big_endian);
          arm_put32(rel->data() + i * rel_size + 4, R_ARM_IRELATIVE, big_endian);
        }
    }
  if (st.plt != nullptr && !st.plt_entries.empty())
    {
      std::vector<unsigned char>& plt = contents_of(st.plt);
      std::vector<unsigned char>& slots = contents_of(st.got_plt);
      uint32_t plt_address = static_cast<uint32_t>(arm_section_address(st.plt));
      uint32_t got_address = static_cast<uint32_t>(arm_section_address(st.got_plt));
      bool insn_big = big_endian && !st.be8;
      uint32_t first[5];
      // The first entry has four instruction words in code order, and its fifth word is data, so
      // it is written in data order.
      Arm_plt_words::first_entry(got_address, plt_address, first);
      for (int w = 0; w < 4; ++w)
        arm_put32(plt.data() + 4 * w, first[w], insn_big);
      arm_put32(plt.data() + 16, first[4], big_endian);
      for (const auto& e : st.plt_entries)
        {
          // Entry i is at 20 + 12 * i and its slot at 12 + 4 * i: i = 2 gives entry offset 44 and
          // slot 20.
          uint32_t i = e.second;
          uint32_t slot = got_plt_reserved + 4 * i;
          uint32_t at = plt_header_size + i * plt_entry_size;
          uint32_t words[3];
          if (!Arm_plt_words::short_entry(got_address, plt_address, slot, at, words))
            return fail(vusk_error_bad_value);
          for (int w = 0; w < 3; ++w)
            arm_put32(plt.data() + at + 4 * w, words[w], insn_big);
          // Until the loader binds it, a slot sends its call to the
          // resolver through the first entry.
          arm_put32(slots.data() + slot, plt_address, big_endian);
        }
    }
  // The stubs are written only when the unwind entries were written without failure.
  return arm_write_exidx() && arm_write_stubs(info);
}

bool
finish_target_section(vusk* output, vusk_link_info*, const Output_view& section)
{
  // Runs once the output unwind section's bytes exist, so that the added entries and the inputs'
  // entries are sorted together.
  if (output->data->e_machine == EM_ARM && section.type == SHT_ARM_EXIDX)
    arm_sort_exidx(section.view, section.size, static_cast<uint32_t>(section.address),
                   output->data->big_endian);
  return true;
}

}  // namespace vusk_impl
}  // namespace quarn

using namespace quarn::vusk_impl;
using namespace quarn::elf;

void
vusk_elf32_arm_set_target_params(vusk* output, vusk_link_info* info,
                                 vusk_elf32_arm_params* params)
{
  // The parameter block is kept by pointer, and later steps read it when they run.
  arm_state().params = params;
  arm_state().output = output;
  arm_state().info = info;
  vusk_elf_set_dynamic_reloc_format(output, false, R_ARM_RELATIVE);
}

void
vusk_elf32_arm_use_long_plt()
{
  // Every entry this layer makes reaches the whole address space through
  // the short form's checks; nothing to change.
}

bool
vusk_elf32_arm_add_glue_sections_to_vusk(vusk* stub_file, vusk_link_info* info)
{
  Arm_link_state& st = arm_state();
  // The interworking glue of pre-BLX processors: never needed on the
  // EABI's baseline, so the sections stay empty and drop out.
  for (const char* name : {".glue_7", ".glue_7t", ".vfp11_veneer", ".v4_bx"})
    {
      // Each glue section is still made, so references by name find it, and then marked excluded.
      vusk_section* s = vusk_make_section_with_flags(stub_file, name, made_flags | SEC_CODE
                                                     | SEC_READONLY);
      s->alignment_power = 2;
      s->flags |= SEC_EXCLUDE;
    }
  // A relocatable output keeps its relocations for the final link.
  if (info->relocatable)
    return true;
  // Unwind-table entries for code without any; the section has the
  // input tables' type so that it joins their output.
  st.exidx = vusk_make_section_with_flags(stub_file, ".ARM.exidx", made_flags | SEC_READONLY);
  st.exidx->alignment_power = 2;
  st.exidx->elf_type = SHT_ARM_EXIDX;
  // SHF_LINK_ORDER lets the section join the inputs' unwind tables, which carry the same flag.
  st.exidx->elf_flags |= SHF_LINK_ORDER;
  st.got = vusk_make_section_with_flags(stub_file, ".got", made_flags | SEC_DATA);
  st.got->alignment_power = 2;
  st.iplt = vusk_make_section_with_flags(stub_file, ".iplt",
                                         made_flags | SEC_CODE | SEC_READONLY);
  st.iplt->alignment_power = 2;
  st.rel_iplt = vusk_make_section_with_flags(stub_file, ".rel.iplt", made_flags | SEC_READONLY);
  st.rel_iplt->alignment_power = 2;
  st.rel_iplt->elf_type = SHT_REL;
  st.rel_iplt->elf_entsize = rel_size;
  st.plt = vusk_make_section_with_flags(stub_file, ".plt", made_flags | SEC_CODE | SEC_READONLY);
  st.plt->alignment_power = 2;
  st.got_plt = vusk_make_section_with_flags(stub_file, ".got.plt", made_flags | SEC_DATA);
  st.got_plt->alignment_power = 2;
  // Alignment power 3 matches the 8-byte maximum the copy-relocation scan rounds to.
  st.dynbss = vusk_make_section_with_flags(stub_file, ".dynbss",
                                           SEC_ALLOC | SEC_KEEP | SEC_LINKER_CREATED);
  st.dynbss->alignment_power = 3;
  return true;
}

bool
vusk_elf32_arm_get_vusk_for_interworking(vusk* stub_file, vusk_link_info*)
{
  // Marks the file that holds the linker-made sections, so the scan skips it and
  // prepare_target_sections knows the ARM layer is active.
  arm_state().stub_file = stub_file;
  return true;
}

void
vusk_elf32_arm_set_byteswap_code(vusk_link_info* info, int be8)
{
  // Only a big-endian output has code to turn around.
  vusk* output = info->output_bfd;
  // BE8 only has meaning for a big-endian output, so a little-endian output ignores the request
  // and its header flag stays clear.
  arm_state().be8 = be8 != 0 && output != nullptr && output->data->big_endian;
  if (arm_state().be8)
    output->data->e_flags |= EF_ARM_BE8;
}

// The processor erratum fixes: the scans find nothing to fix.
void vusk_elf32_arm_set_vfp11_fix(vusk*, vusk_link_info*) {}
void vusk_elf32_arm_set_kq19p6xx_fix(vusk*, vusk_link_info*) {}
void vusk_elf32_arm_set_cortex_a8_fix(vusk*, vusk_link_info*) {}
void vusk_elf32_arm_keep_private_stub_output_sections(vusk_link_info*) {}
bool vusk_elf32_arm_init_maps(vusk*) { return true; }
bool vusk_elf32_arm_vfp11_erratum_scan(vusk*, vusk_link_info*) { return true; }
bool vusk_elf32_arm_kq19p6xx_erratum_scan(vusk*, vusk_link_info*) { return true; }
bool vusk_elf32_arm_vfp11_fix_veneer_locations(vusk*, vusk_link_info*) { return true; }
bool vusk_elf32_arm_kq19p6xx_fix_veneer_locations(vusk*, vusk_link_info*) { return true; }

bool
vusk_elf32_arm_process_before_allocation(vusk* file, vusk_link_info* info)
{
  Arm_link_state& st = arm_state();
  // Only relocatable object inputs are scanned; shared objects and the stub file are left out.
  if (file->format != vusk_object || file->data == nullptr || file->data->e_type != ET_REL
      || file == st.stub_file)
    return true;
  if (!read_symbols(file, false))
    return false;
  arm_note_attributes(file);
  for (vusk_section* s = file->sections; s != nullptr; s = s->next)
    {
      if (!section_in_link(s) || (s->flags & SEC_RELOC) == 0)
        continue;
      for (const Arm_reloc& r : arm_relocs(file, s))
        {
          Arm_symbol_value v = arm_symbol_value(info, file, r.symbol);
          // A reference by name to _GLOBAL_OFFSET_TABLE_ keeps the GOT even when it has no
          // entries.
          if (v.entry != nullptr && strcmp(v.entry->name, "_GLOBAL_OFFSET_TABLE_") == 0)
            st.got_wanted = true;
          bool dynamic = arm_binds_dynamically(v);
          Arm_got_kind got_kind;
          // Copy relocation applies to a shared object's data reached by a non-call, non-GOT
          // relocation from fixed-address code, and only when .dynbss exists and the symbol is not
          // weak undefined.
          if (dynamic && !arm_output_is_pic() && r.type != R_ARM_NONE && !is_call(r.type)
              && !got_kind_of(r.type, &got_kind) && v.entry->elf_type == STT_OBJECT
              && v.entry->type != vusk_link_hash_undefweak && st.dynbss != nullptr)
            {
              // The program's code holds the address itself: the data moves
              // into the program, and the shared object uses the copy.
              vusk_link_hash_entry* h = v.entry;
              uint32_t align = 8;
              // The largest power of two up to 8 that divides the shared object's value: 0x1004
              // gives 4, 0x1000 gives 8, and 0x1001 gives 1. The running size is then rounded up,
              // so 5 with align 4 becomes 8.
              while (align > 1 && (h->u.def.value & (align - 1)) != 0)
                align >>= 1;
              st.dynbss_size = (st.dynbss_size + align - 1) & ~(align - 1);
              if (!vusk_elf_add_dynamic_reloc(st.output, info, st.dynbss, st.dynbss_size,
                                              R_ARM_COPY, h, 0))
                return false;
              h->u.def.section = st.dynbss;
              h->u.def.value = st.dynbss_size;
              // Clearing def_dynamic makes the symbol a definition in .dynbss, so the value is
              // read again and later references no longer bind dynamically.
              h->def_dynamic = 0;
              st.dynbss_size += static_cast<uint32_t>(h->elf_size);
              v = arm_symbol_value(info, file, r.symbol);
              dynamic = false;
            }
          // TARGET1 counts as ABS32 unless the emulation asked for the relative form.
          bool abs32 = r.type == R_ARM_ABS32
                       || (r.type == R_ARM_TARGET1
                           && (st.params == nullptr || !st.params->target1_rel));
          // Fixed-address code taking a shared function's address itself
          // takes its PLT entry's, which the dynamic symbol then names.
          bool takes_address = dynamic && !arm_output_is_pic() && !abs32
                               && r.type != R_ARM_NONE && !is_call(r.type)
                               && !got_kind_of(r.type, &got_kind)
                               && v.entry->elf_type == STT_FUNC;
          // A call to a weak function that is undefined now goes through
          // the PLT too: a library loaded at run time may define it.
          bool weak = v.entry != nullptr && v.entry->type == vusk_link_hash_undefweak;
          // emplace only succeeds for a symbol's first PLT use, taking the current count as its
          // index, so each symbol gets one JUMP_SLOT: the third symbol gets index 2 and slot 12 +
          // 8 = 20.
          if (dynamic && (is_call(r.type) || (takes_address && !weak))
              && st.plt_entries.emplace(v.entry, st.plt_entries.size()).second
              && !vusk_elf_add_plt_reloc(st.output, info, st.got_plt,
                                         got_plt_reserved + 4 * (st.plt_entries.size() - 1),
                                         R_ARM_JUMP_SLOT, v.entry, 0))
            return false;
          // Symbol index 1 is given the PLT address 20 + 12 = 32 within .plt.
          if (takes_address && !weak)
            vusk_elf_set_plt_address(st.output, v.entry, st.plt,
                                     plt_header_size + plt_entry_size * st.plt_entries[v.entry]);
          // The loader writes the other module's address into the input section's word at the
          // relocation's offset.
          if (abs32 && dynamic
              && !vusk_elf_add_dynamic_reloc(st.output, info, s, r.offset, R_ARM_ABS32,
                                             v.entry, 0))
            return false;
          // A position-independent output moves as a whole: the loader adds
          // its base to each absolute address of its own.
          if (abs32 && !dynamic && v.defined && !v.absolute && arm_output_is_pic()
              && !vusk_elf_add_dynamic_reloc(st.output, info, s, r.offset, R_ARM_RELATIVE,
                                             nullptr, 0))
            return false;
          if (!add_tls_word_relocs(info, s, r, v, dynamic))
            return false;
          // These relocations are relative to the GOT origin, so the GOT must exist even without
          // entries.
          if (r.type == R_ARM_BASE_PREL || r.type == R_ARM_BASE_ABS || r.type == R_ARM_GOTOFF32)
            st.got_wanted = true;
          Arm_got_kind kind;
          if (got_kind_of(r.type, &kind))
            {
              st.got_wanted = true;
              // Entries are made on first use only, at the current got_size: an address entry at 0
              // followed by a general-dynamic one at 4 leaves got_size at 12, since two-word kinds
              // take 8 bytes.
              Arm_symbol_key k = kind == arm_got_tls_ld ? Arm_symbol_key(nullptr, 0) : v.key;
              auto key = std::make_pair(k, static_cast<int>(kind));
              if (st.got_entries.emplace(key, st.got_size).second)
                {
                  st.got_symbols.emplace(key, std::make_pair(file, r.symbol));
                  if (!add_got_relocs(info, kind, v, dynamic, st.got_size))
                    return false;
                  st.got_size += kind == arm_got_tls_gd || kind == arm_got_tls_ld ? 8 : 4;
                }
            }
          // The first relocation naming an indirect function fixes its index and the (file,
          // symbol) pair later read to find its resolver.
          if (v.ifunc && r.type != R_ARM_NONE
              && st.iplt_entries.emplace(v.key, st.iplt_symbols.size()).second)
            st.iplt_symbols.emplace_back(file, r.symbol);
        }
    }
  return true;
}

// Turns the scan's counts into section sizes, drops empty sections, and defines
// _GLOBAL_OFFSET_TABLE_. It does nothing for a relocatable link, where .got was never made.
bool
vusk_elf32_arm_allocate_interworking_sections(vusk_link_info* info)
{
  Arm_link_state& st = arm_state();
  if (st.got == nullptr)
    return true;
  uint32_t count = static_cast<uint32_t>(st.iplt_symbols.size());
  // Ordinary entries come first and then one word per indirect function: got_size 12 with two
  // functions gives 20, with .iplt 24 and .rel.iplt 16.
  st.got->size = st.got_size + 4 * count;
  st.iplt->size = count * iplt_entry_size;
  st.rel_iplt->size = count * rel_size;
  if (st.got->size == 0 && !st.got_wanted)
    st.got->flags |= SEC_EXCLUDE;
  if (count == 0)
    {
      st.iplt->flags |= SEC_EXCLUDE;
      st.rel_iplt->flags |= SEC_EXCLUDE;
    }
  st.dynbss->size = st.dynbss_size;
  if (st.dynbss_size == 0)
    st.dynbss->flags |= SEC_EXCLUDE;
  uint32_t calls = static_cast<uint32_t>(st.plt_entries.size());
  if (calls == 0)
    {
      st.plt->flags |= SEC_EXCLUDE;
      st.got_plt->flags |= SEC_EXCLUDE;
    }
  else
    {
      // Three calls give .plt 20 + 36 = 56 bytes and .got.plt 12 + 12 = 24 bytes.
      st.plt->size = plt_header_size + calls * plt_entry_size;
      st.got_plt->size = got_plt_reserved + 4 * calls;
      vusk_elf_set_pltgot(st.output, st.got_plt);
    }
  // The GOT's own symbol names its origin, the start of the GOT.
  vusk_link_hash_entry* h = vusk_link_hash_lookup(info->hash, "_GLOBAL_OFFSET_TABLE_", false,
                                                  false, true);
  // Only an undefined reference is turned into a hidden definition at GOT offset 0. That
  // un-excludes even an empty GOT, since the symbol must name a placed section.
  if (h != nullptr && (h->type == vusk_link_hash_undefined || h->type == vusk_link_hash_undefweak))
    {
      st.got->flags &= ~SEC_EXCLUDE;
      h->type = vusk_link_hash_defined;
      h->u.def.section = st.got;
      h->u.def.value = 0;
      h->elf_type = STT_OBJECT;
      h->elf_other = STV_HIDDEN;
    }
  return true;
}

// Reports that nothing was discarded.
int
vusk_elf_discard_info(vusk*, vusk_link_info*)
{
  // Nothing of .eh_frame or .stab is edited.
  return 0;
}

bool
vusk_elf32_arm_is_thumb_function(vusk_link_hash_entry* h)
{
  // Only a defined function whose value has bit 0 set counts: a value of 0x8101 is Thumb, while an
  // odd data symbol's value is not.
  return h != nullptr
         && (h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak)
         && h->elf_type == STT_FUNC && (h->u.def.value & 1) != 0;
}
