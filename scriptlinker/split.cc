// Splitting large output sections by relocation count or by size: the
// link orders from the first one over a limit move into a numbered copy
// of the section, which starts where they did.
#include "scriptlinker/split.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "scriptlinker/settings.h"

namespace quarn::kestrin
{

// Splits output sections whose pieces go over the relocation or size limit. split_large_sections
// walks each section's link-order chain and sums the sizes of indirect pieces, plus their
// relocation counts for relocatable output only. At the first piece that would push a sum past its
// limit, it moves that piece and all later ones into a copy made by clone_output_section and
// rebases their offsets. It then scans the copy the same way, and is_unsplittable_name keeps
// .stab*str and .debug_str whole.
bool is_unsplittable_name(const char* name)
{
  size_t n = strlen(name);
  if (strncmp(name, ".stab", 5) == 0 && n >= 3 && strcmp(name + n - 3, "str") == 0)
    return true;
  return strcmp(name, ".debug_str") == 0;
}

vusk_section* clone_output_section(vusk* output, vusk_section* section, const char* name, int* counter)
{
  std::string base = name;
  // Strips a numeric suffix and its dot so a copy of a copy is numbered from the base name:
  // .text.3 gives .text, then .text.1, .text.2 and so on.
  while (!base.empty() && isdigit(static_cast<unsigned char>(base.back())))
    base.pop_back();
  if (base.size() > 1 && base.back() == '.')
    base.pop_back();
  std::string unique;
  // The counter is shared by the whole split pass and is bumped until the name is free, so a new
  // name never matches an existing section.
  do
    unique = base + "." + std::to_string(++*counter);
  while (vusk_get_section_by_name(output, unique.c_str()) != nullptr);
  vusk_section* clone = vusk_make_section_anyway_with_flags(output, unique.c_str(), section->flags);
  if (clone == nullptr)
    return nullptr;
  clone->vma = section->vma;
  clone->lma = section->lma;
  clone->output_offset = section->output_offset;
  clone->alignment_power = section->alignment_power;
  clone->size = 0;
  clone->reloc_count = 0;
  clone->elf_type = section->elf_type;
  clone->elf_flags = section->elf_flags;
  return clone;
}

void split_large_sections(vusk* output)
{
  bool relocatable = link_info.output_type == output_relocatable;
  // A snapshot of the original sections, because clones are reached through current instead.
  std::vector<vusk_section*> order;
  for (vusk_section* s = output->sections; s != nullptr; s = s->next)
    order.push_back(s);
  std::vector<vusk_section*> result;
  int counter = 0;
  for (vusk_section* section : order) {
    result.push_back(section);
    vusk_section* current = section;
    uint64_t relocs = 0, size = 0;
    vusk_link_order* previous = nullptr;
    vusk_link_order* l = current->map_head;
    while (l != nullptr) {
      uint64_t piece_relocs = 0, piece_size = 0;
      if (l->type == vusk_indirect_link_order) {
        piece_size = l->indirect->size;
        if (relocatable)
          piece_relocs = l->indirect->reloc_count;
      }
      bool over = relocs + piece_relocs > link_config.split_by_reloc || size + piece_size > link_config.split_by_file;
      // Requiring a previous piece keeps at least one piece in every section, so a single piece
      // over the limit stays where it is instead of being split off forever.
      if (previous != nullptr && over && !is_unsplittable_name(current->name)) {
        vusk_section* clone = clone_output_section(output, current, current->name, &counter);
        if (clone == nullptr)
          break;
        // With a 100-byte limit and pieces of 60 and 50 bytes at offsets 0 and 60, the second
        // piece gives 110, so shift is 60. The original keeps 60 bytes, and the clone starts 60
        // bytes later with that piece at offset 0.
        uint64_t shift = l->offset;
        clone->map_head = l;
        clone->map_tail = current->map_tail;
        previous->next = nullptr;
        current->map_tail = previous;
        clone->size = current->size - shift;
        current->size = shift;
        clone->vma = current->vma + shift;
        clone->lma = current->lma + shift;
        for (vusk_link_order* m = l; m != nullptr; m = m->next) {
          m->offset -= shift;
          if (m->type == vusk_indirect_link_order) {
            m->indirect->output_section = clone;
            m->indirect->output_offset = m->offset;
          }
        }
        result.push_back(clone);
        // L is met again as the clone's first piece.
        current = clone;
        relocs = size = 0;
        previous = nullptr;
        continue;
      }
      relocs += piece_relocs;
      size += piece_size;
      previous = l;
      l = l->next;
    }
  }
  // Rebuilding from result places each clone right after the section it came from.
  vusk_section_list_clear(output);
  for (vusk_section* s : result)
    vusk_section_list_append(output, s);
}

} // namespace quarn::kestrin
