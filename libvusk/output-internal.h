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

// Calls FN with the symbol index of every relocation of SECTION, an input
// section of the relocatable FILE.
void for_each_reloc_symbol(vusk* file, vusk_section* section,
                           const std::function<void(uint32_t symbol)>& fn);

}  // namespace vusk_impl
}  // namespace quarn

#endif  // QUARN_LIBVUSK_OUTPUT_INTERNAL_H
