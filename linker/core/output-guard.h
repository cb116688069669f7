// Keeps the link's output apart from its inputs: when -o names a file the
// link reads, the link stops with an error before anything is created,
// written or removed. Files are compared by device and inode, so another
// spelling of the same path (./a.o, a hard link) is caught too.
#ifndef QUARN_LINKER_CORE_OUTPUT_GUARD_H
#define QUARN_LINKER_CORE_OUTPUT_GUARD_H

#include <sys/stat.h>

namespace quarn
{

class Input_spec_list;

// NAME, with status ST, is read by the link. Before the output is settled it
// is remembered (scripts read while the command line is parsed); after, a
// match with the output is a fatal error at once.
void note_input_file(const struct stat& st, const char* name);

// The same for a file read by name only.
void note_input_path(const char* name);

// Called once the options are set and before any thread starts: remembers
// OUTPUT's device and inode when it exists and compares the inputs read so
// far with it; when it does not exist yet, compares its name with the names
// of the command-line INPUTS. Either match is a fatal error.
void settle_output_identity(const char* output, const Input_spec_list& inputs);

} // namespace quarn

#endif // QUARN_LINKER_CORE_OUTPUT_GUARD_H
