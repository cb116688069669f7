// Long-branch and interworking stubs: which branches need one, the stub
// sections of each group of code sections, and the stubs' bytes, from the
// stub code both linkers share.
#include <cstdlib>
#include <cstring>

#include "common/arm/arm-fields.h"
#include "common/arm/arm-stub-code.h"
#include "elf/arm.h"
#include "elf/elf.h"
#include "elf/swap.h"
#include "libvusk/arm-internal.h"
#include "libvusk/internal.h"

namespace quarn
{
namespace vusk_impl
{

using namespace quarn::elf;

namespace
{

// The span of code one stub section serves when the caller leaves the
// choice to the library: within the reach of a Thumb-2 branch from either
// end, with room for the stubs themselves.
constexpr uint64_t default_group_size = 4170000;

bool
is_stub_branch(uint32_t type)
{
  return type == R_ARM_CALL || type == R_ARM_JUMP24 || type == R_ARM_PLT32
         || type == R_ARM_THM_CALL || type == R_ARM_THM_JUMP24 || type == R_ARM_THM_XPC22;
}

bool
is_thumb_branch(uint32_t type)
{
  return type == R_ARM_THM_CALL || type == R_ARM_THM_JUMP24 || type == R_ARM_THM_XPC22;
}

// The addend a branch instruction holds.
bool
branch_addend(vusk* file, vusk_section* s, uint32_t offset, uint32_t type, int32_t* addend)
{
  unsigned char b[4];
  if (offset > s->size || s->size - offset < 4
      || !vusk_get_section_contents(file, s, b, offset, 4))
    return false;
  // Input code is in the file's byte order; BE8 turns it around only in
  // the output.
  bool big = file->data->big_endian;
  if (is_thumb_branch(type))
    {
      uint16_t upper = arm_get16(b, big);
      uint16_t lower = arm_get16(b + 2, big);
      *addend = Arm_relocate_functions<false>::thumb32_branch_offset(upper, lower);
    }
  else
    {
      uint32_t w = arm_get32(b, big);
      *addend = arm_reloc_internal::sign_extend(w & 0x00ffffff, 24) * 4;
    }
  return true;
}

void
make_groups(int64_t group_size)
{
  Arm_link_state& st = arm_state();
  st.groups.clear();
  st.group_of.clear();
  uint64_t limit = group_size == 1 || group_size == -1 || group_size == 0
                       ? default_group_size
                       : static_cast<uint64_t>(group_size < 0 ? -group_size : group_size);
  Arm_stub_group* g = nullptr;
  for (vusk_section* s : st.code_sections)
    {
      uint64_t end = s->output_offset + s->size;
      if (g == nullptr || g->output != s->output_section || s->output_offset < g->start
          || end - g->start > limit)
        {
          st.groups.push_back(std::make_unique<Arm_stub_group>());
          g = st.groups.back().get();
          g->output = s->output_section;
          g->start = s->output_offset;
        }
      g->last = s;
      g->end = end;
      st.group_of[s] = g;
    }
}

// Finds the stubs the branches need at the current addresses; true when
// a new one was made.
bool
scan_branches(vusk_link_info* info)
{
  Arm_link_state& st = arm_state();
  Arm_stub_arch arch = arm_stub_arch();
  bool added = false;
  for (vusk_section* s : st.code_sections)
    {
      vusk* file = s->owner;
      if ((s->flags & SEC_RELOC) == 0 || file->data == nullptr || file->data->e_type != ET_REL)
        continue;
      uint32_t base = static_cast<uint32_t>(arm_section_address(s));
      for (const Arm_reloc& r : arm_relocs(file, s))
        {
          if (!is_stub_branch(r.type))
            continue;
          Arm_symbol_value v = arm_symbol_value(info, file, r.symbol);
          if (!v.defined && (v.entry == nullptr || st.plt_entries.count(v.entry) == 0))
            continue;
          int32_t addend;
          if (!branch_addend(file, s, r.offset, r.type, &addend))
            continue;
          uint32_t thumb;
          uint32_t value = arm_branch_address(v, &thumb);
          uint32_t destination = value + static_cast<uint32_t>(addend)
                                 + (is_thumb_branch(r.type) ? 4 : 8);
          uint32_t place = base + r.offset;
          Stub_kind kind = arm_stub_kind_for_branch(r.type, place, destination, thumb != 0, arch);
          if (kind == no_stub)
            continue;
          auto found = st.group_of.find(s);
          if (found == st.group_of.end())
            continue;
          Arm_stub_group* g = found->second;
          auto key = std::make_pair(std::make_pair(kind, v.key), addend);
          auto it = g->index.find(key);
          if (it == g->index.end())
            {
              Arm_stub stub = Arm_stub();
              stub.kind = kind;
              stub.key = v.key;
              stub.addend = addend;
              g->list.push_back(stub);
              it = g->index.emplace(key, g->list.size() - 1).first;
              added = true;
            }
          Arm_stub& stub = g->list[it->second];
          stub.destination = destination | thumb;
          st.branch_stubs[std::make_pair(s, r.offset)] = &stub;
        }
    }
  return added;
}

// Gives every stub its offset; true when a stub section changed size.
bool
lay_out_stubs(vusk_arm_add_stub_section add_stub, bool* failed)
{
  bool changed = false;
  for (auto& g : arm_state().groups)
    {
      if (g->list.empty())
        continue;
      if (g->stubs == nullptr)
        {
          // Stub sections are word-aligned: the ARM entries need no more.
          g->stubs = add_stub(".stub", g->output, g->last, 2);
          if (g->stubs == nullptr)
            {
              *failed = true;
              return false;
            }
          changed = true;
        }
      uint64_t size = 0;
      for (Arm_stub& stub : g->list)
        {
          const Stub_template* t = arm_stub_template(stub.kind);
          size = (size + t->alignment() - 1) / t->alignment() * t->alignment();
          stub.section = g->stubs;
          stub.offset = static_cast<uint32_t>(size);
          size += t->size();
        }
      if (g->stubs->size != size)
        {
          g->stubs->size = size;
          changed = true;
        }
    }
  return changed;
}

// Writes STUB at VIEW, whose output address is ADDRESS.
bool
write_stub(const Arm_stub& stub, unsigned char* view, uint32_t address, bool big_endian)
{
  const Stub_template* t = arm_stub_template(stub.kind);
  const bool insn_big = big_endian && !arm_state().be8;
  const Stub_insn* insns = t->insns();
  uint32_t off = 0;
  for (size_t i = 0; i < t->insn_count(); ++i)
    {
      const Stub_insn& insn = insns[i];
      unsigned char* p = view + off;
      uint32_t place = address + off;
      uint32_t target = stub.destination + static_cast<uint32_t>(insn.addend);
      switch (insn.kind)
        {
        case Stub_insn::THUMB16_TYPE:
          arm_put16(p, static_cast<uint16_t>(insn.data), insn_big);
          break;
        case Stub_insn::THUMB32_TYPE:
          arm_put16(p, static_cast<uint16_t>(insn.data >> 16), insn_big);
          arm_put16(p + 2, static_cast<uint16_t>(insn.data), insn_big);
          break;
        case Stub_insn::ARM_TYPE:
          {
            uint32_t w = insn.data;
            if (insn.reloc_type == R_ARM_JUMP24)
              {
                int32_t delta = static_cast<int32_t>((target & ~1U) - place);
                if (!arm_reloc_internal::fits_signed(delta, 26))
                  return false;
                w = (w & 0xff000000U) | ((static_cast<uint32_t>(delta) >> 2) & 0x00ffffffU);
              }
            arm_put32(p, w, insn_big);
            break;
          }
        case Stub_insn::DATA_TYPE:
          arm_put32(p, insn.reloc_type == R_ARM_REL32 ? target - place : target, big_endian);
          break;
        default:
          // Only the erratum stubs compute halfwords, and none are made.
          return false;
        }
      off += insn.size();
    }
  return true;
}

}  // namespace

bool
arm_write_stubs(vusk_link_info*)
{
  for (auto& g : arm_state().groups)
    {
      if (g->stubs == nullptr || g->list.empty())
        continue;
      std::vector<unsigned char>& bytes = g->stubs->owner->data->made_contents[g->stubs];
      bytes.assign(g->stubs->size, 0);
      uint32_t base = static_cast<uint32_t>(arm_section_address(g->stubs));
      bool big = g->stubs->owner->data->big_endian;
      for (const Arm_stub& stub : g->list)
        if (stub.offset + arm_stub_template(stub.kind)->size() > bytes.size()
            || !write_stub(stub, bytes.data() + stub.offset, base + stub.offset, big))
          return fail(vusk_error_bad_value);
    }
  return true;
}

}  // namespace vusk_impl
}  // namespace quarn

using namespace quarn::vusk_impl;

int
elf32_arm_setup_section_lists(vusk*, vusk_link_info*)
{
  Arm_link_state& st = arm_state();
  st.code_sections.clear();
  return st.stub_file != nullptr ? 1 : 0;
}

void
elf32_arm_next_input_section(vusk_link_info*, vusk_section* section)
{
  if ((section->flags & SEC_CODE) == 0 || (section->flags & SEC_EXCLUDE) != 0
      || section->owner == arm_state().stub_file)
    return;
  arm_state().code_sections.push_back(section);
}

bool
elf32_arm_size_stubs(vusk*, vusk*, vusk_link_info* info, int64_t group_size,
                     vusk_arm_add_stub_section add_stub, vusk_arm_relayout relayout)
{
  Arm_link_state& st = arm_state();
  if (st.groups.empty())
    make_groups(group_size);
  // Each stub may push code apart and call for more; ten rounds settle
  // any real program.
  for (int round = 0; round < 10; ++round)
    {
      bool added = scan_branches(info);
      bool failed = false;
      bool changed = lay_out_stubs(add_stub, &failed);
      if (failed)
        return false;
      if (!added && !changed)
        return true;
      relayout();
    }
  return true;
}

bool
elf32_arm_build_stubs(vusk_link_info*)
{
  // The bytes are written with the output, when every address is final.
  return true;
}
