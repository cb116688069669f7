// The build-id note: a ".note.gnu.build-id" section made in an input and
// filled once the output is written.
#ifndef QUARN_SCRIPTLINKER_BUILDID_H
#define QUARN_SCRIPTLINKER_BUILDID_H

#include <cstddef>

#include "vusk.h"

namespace quarn::kestrin
{

// The descriptor size STYLE gives; 0 when it is no valid style.
size_t build_id_size(const char* style);
// Makes and registers the note in FILE; false (after a warning) when it
// cannot be had.
bool build_id_setup(vusk* file, const char* style);
// Fills the note of the written OUTPUT; false when it could not be.
bool build_id_write(vusk* output);
typedef bool (*build_id_checksum_fn)(vusk* output, vusk_checksum_add_fn add, void* context);
// Fills SIZE bytes of DESCRIPTOR for STYLE; false when the digest or the
// random bytes could not be had.
bool build_id_generate(vusk* output, const char* style, build_id_checksum_fn checksum,
                       unsigned char* descriptor, size_t size);
// Where "uuid" reads its bytes.
extern const char* build_id_random_source;
// The after-open step's part: with a style asked for, the note goes into
// the first ELF input with sections that is not a just-symbols input.
void build_id_after_open();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_BUILDID_H
