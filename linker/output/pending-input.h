// Input-object services that the output sections need and that the input
// subsystem does not offer yet. Each stands for the operation named in its
// comment; when the real one exists, the callers switch to it and the
// stand-in goes away.
#ifndef QUARN_LINKER_OUTPUT_PENDING_INPUT_H
#define QUARN_LINKER_OUTPUT_PENDING_INPUT_H

#include <cstdint>
#include <string>

namespace quarn
{

class Relobj;
class Output_section_data;

// The compressed-section record of an object: true with the uncompressed
// size and alignment when SHNDX is one of the object's compressed sections.
bool pending_relobj_compressed_section(const Relobj* object, unsigned int shndx,
                                       uint64_t* size, uint64_t* addralign);

// Object::report_error ("%s", MESSAGE): "OBJECT: MESSAGE" as a counted error.
void pending_relobj_error(Relobj* object, const char* message);

// Relobj::do_set_section_offset (shndx, offset).
void pending_relobj_set_section_offset(Relobj* object, unsigned int shndx, uint64_t offset);

// Relobj::merge_output_for_section (shndx): the merged data that took the
// input section, or null.
Output_section_data* pending_relobj_merge_output_for_section(const Relobj* object,
                                                             unsigned int shndx);

// Object::do_section_name (shndx), read while the object's input file is
// locked for a placeholder task and unlocked right after.
std::string pending_relobj_locked_section_name(Relobj* object, unsigned int shndx);

// Object's name (an archive member's "archive(member)").
std::string pending_relobj_name(const Relobj* object);

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_PENDING_INPUT_H
