// The handles kestrin's messages and expressions name: files and sections as
// the object-file library will hand them over, and a script position.
#ifndef QUARN_SCRIPTLINKER_HANDLES_H
#define QUARN_SCRIPTLINKER_HANDLES_H

#include <cstdint>

struct vusk;
struct vusk_section;

namespace quarn::kestrin
{

struct library_file {
  const char* filename;
  const library_file* archive;  // the archive this file is a member of
  bool thin_archive;            // the archive is thin
  vusk* lib;                    // the library's handle, when there is one
};

struct section_ref {
  const char* name;
  const library_file* owner;
  const char* group_name;
  uint64_t vma;
  uint64_t lma;
  uint64_t size;
  unsigned alignment_power;
  section_ref* output_section;  // for an input section
  uint64_t output_offset;
  bool keep;  // an otherwise empty output section is kept
  vusk_section* lib;  // the library's section, when there is one
};

// The library's absolute section: addresses relative to it are absolute.
extern section_ref absolute_section;
// Symbols nobody defines live here.
extern section_ref undefined_section;

struct relocation_ref {
  const char* symbol_name;
  uint64_t addend;
  const char* type_name;
};

// A place in a script for %pS.
struct script_position {
  const char* file;
  unsigned line;
};

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_HANDLES_H
