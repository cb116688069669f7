// The cross-reference table (--cref) and the NOCROSSREFS checks.
#ifndef QUARN_SCRIPTLINKER_CREF_H
#define QUARN_SCRIPTLINKER_CREF_H

#include <cstdint>
#include <cstdio>

struct vusk;
struct vusk_section;

namespace quarn::kestrin
{

// Records that FILE defines NAME (in SECTION), holds it as common, or
// refers to it (SECTION is the undefined section).
void cref_add(const char* name, vusk* file, vusk_section* section, uint64_t value);
// Around an as-needed library: 0 saves the table before it is loaded, 1
// puts the saved table back when the library proved unneeded, 2 drops the
// saved copy.  False for any other action.
bool cref_handle_as_needed(vusk* file, int action);
void cref_print(FILE* stream);
void cref_check_nocrossrefs();
// Forgets the table (tests run several links).
void cref_reset();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_CREF_H
