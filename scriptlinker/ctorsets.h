// Constructor sets: named tables of addresses that inputs announce element
// by element, built into statements once during placement.
#ifndef QUARN_SCRIPTLINKER_CTORSETS_H
#define QUARN_SCRIPTLINKER_CTORSETS_H

#include <cstdint>

#include "scriptlinker/select.h"
#include "vusk.h"

namespace quarn::kestrin
{

void ctor_sets_reset();
// Adds an element to the set of SYMBOL; a different relocation kind or
// object format for one set is reported and the element dropped.
void set_add_element(vusk_link_hash_entry* symbol, int reloc_kind, const char* name, vusk_section* section,
                     uint64_t value);
// The priority a constructor's name encodes, -1 when none.
int ctor_priority(const char* name);
// The statements of every set whose symbol nobody defined; once per run.
void build_constructor_sets();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_CTORSETS_H
