// Merging of mergeable sections: the first input section of each run (one
// output section, one entry size, strings or constants) carries the merged
// bytes; the others keep no bytes, and every offset in any of them maps to
// an offset in that first section.
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "common/merge-pieces.h"
#include "internal.h"
#include "link-internal.h"
#include "vusk.h"

namespace quarn
{
namespace vusk_impl
{
namespace
{

struct Merged_input
{
  vusk_section* carrier;
  std::vector<Merge_piece> pieces;
  // The piece the last look-up used.
  size_t hint;
};

std::unordered_map<const vusk_section*, Merged_input>&
merged_inputs()
{
  static std::unordered_map<const vusk_section*, Merged_input> map;
  return map;
}

bool
mergeable(const vusk_section* s)
{
  return (s->flags & SEC_MERGE) != 0 && (s->flags & SEC_EXCLUDE) == 0
         && s->output_section != nullptr && !vusk_is_abs_section(s->output_section)
         && s->size != 0
         // Relocated bytes cannot move under their relocations.
         && s->reloc_count == 0;
}

}  // namespace

bool
merged_location(const vusk_section* section, uint64_t offset, vusk_section** carrier,
                uint64_t* carrier_offset)
{
  if (!section->merged)
    return false;
  // The relocations of one section mostly name one merged section (debugging
  // information its strings): the last one found is kept at hand.
  static const vusk_section* last_section;
  static Merged_input* last_input;
  if (section != last_section)
    {
      auto& map = merged_inputs();
      auto it = map.find(section);
      if (it == map.end())
        return false;
      last_section = section;
      last_input = &it->second;
    }
  *carrier = last_input->carrier;
  *carrier_offset = merge_output_offset(last_input->pieces, offset, &last_input->hint);
  return true;
}

}  // namespace vusk_impl
}  // namespace quarn

using namespace quarn;
using namespace quarn::vusk_impl;

bool
vusk_merge_sections(vusk* output, vusk_link_info* info)
{
  (void)output;
  // Runs keyed by output section, entry size and kind, in input order.
  typedef std::tuple<const vusk_section*, uint64_t, bool> Key;
  std::map<Key, std::vector<vusk_section*>> runs;
  std::vector<Key> order;
  for (vusk* f = info->input_bfds; f != nullptr; f = f->link_next)
    {
      if ((f->flags & VUSK_DYNAMIC) != 0 || f->data == nullptr)
        continue;
      for (vusk_section* s = f->sections; s != nullptr; s = s->next)
        if (mergeable(s))
          {
            Key k(s->output_section, s->elf_entsize, (s->flags & SEC_STRINGS) != 0);
            auto& run = runs[k];
            if (run.empty())
              order.push_back(k);
            run.push_back(s);
          }
    }
  auto& map = merged_inputs();
  std::vector<unsigned char> bytes;
  for (const Key& k : order)
    {
      std::vector<vusk_section*>& run = runs[k];
      Merge_builder builder(std::get<1>(k), std::get<2>(k));
      vusk_section* carrier = run.front();
      unsigned int align = 0;
      for (vusk_section* s : run)
        {
          bytes.resize(s->size);
          if (!vusk_get_section_contents(s->owner, s, bytes.data(), 0, s->size))
            return false;
          map[s] = Merged_input{carrier, builder.add(bytes.data(), bytes.size()), 0};
          s->merged = 1;
          if (s->alignment_power > align)
            align = s->alignment_power;
        }
      for (vusk_section* s : run)
        if (s != carrier)
          s->size = 0;
      carrier->alignment_power = align;
      carrier->size = builder.bytes().size();
      carrier->owner->data->made_contents[carrier] = builder.bytes();
    }
  // Symbols other than section symbols move to their piece's copy.
  for (vusk* f = info->input_bfds; f != nullptr; f = f->link_next)
    {
      if ((f->flags & VUSK_DYNAMIC) != 0 || f->data == nullptr || !read_symbols(f, false))
        continue;
      for (vusk_symbol& sym : f->data->symtab)
        {
          if ((sym.flags & VSYM_SECTION_SYM) != 0 || sym.section == nullptr)
            continue;
          vusk_section* c;
          uint64_t off;
          if (merged_location(sym.section, sym.value, &c, &off))
            {
              sym.section = c;
              sym.value = off;
            }
        }
    }
  for (vusk_link_hash_entry& h : info->hash->entries)
    if (h.type == vusk_link_hash_defined || h.type == vusk_link_hash_defweak)
      {
        vusk_section* c;
        uint64_t off;
        if (h.u.def.section != nullptr && merged_location(h.u.def.section, h.u.def.value, &c, &off))
          {
            h.u.def.section = c;
            h.u.def.value = off;
          }
      }
  return true;
}
