// What the output side's source files share.
#ifndef QUARN_LIBVUSK_OUTPUT_INTERNAL_H
#define QUARN_LIBVUSK_OUTPUT_INTERNAL_H

#include <cstdint>
#include <functional>

#include "vusk.h"

namespace quarn
{
namespace vusk_impl
{

// A new object handle named NAME for TARGET, with no contents.
vusk* new_object_handle(const char* name, const vusk_target* target);

// Calls FN with the symbol index of every relocation of SECTION, an input
// section of the relocatable FILE.
void for_each_reloc_symbol(vusk* file, vusk_section* section,
                           const std::function<void(uint32_t symbol)>& fn);

// The target's part of the final link of a program: PREPARE fills the
// sections the link made (GOT, PLT, stubs) once addresses are final;
// RELOCATE applies the relocations of input section INPUT to its
// contents at VIEW (and whatever else the target does to input contents).  Both do nothing for targets without such a part.
bool prepare_target_sections(vusk* output, vusk_link_info* info);
bool relocate_target_section(vusk* output, vusk_link_info* info, vusk_section* input,
                             unsigned char* view);
// An output section written and relocated, for what the target does last
// (ordering the unwind table).
struct Output_view
{
  uint32_t type;
  uint64_t address;
  unsigned char* view;
  uint64_t size;
};
bool finish_target_section(vusk* output, vusk_link_info* info, const Output_view& section);

}  // namespace vusk_impl
}  // namespace quarn

#endif  // QUARN_LIBVUSK_OUTPUT_INTERNAL_H
