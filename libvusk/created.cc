// Files and sections the link makes itself: an empty object of the
// output's target whose sections the library fills.
#include <cstring>

#include "elf/elf.h"
#include "libvusk/internal.h"
#include "libvusk/output-internal.h"

using namespace quarn::elf;

vusk*
vusk_create(const char* name, vusk* output)
{
  if (output == nullptr || output->data == nullptr)
    {
      quarn::vusk_impl::fail(vusk_error_invalid_operation);
      return nullptr;
    }
  vusk* file = quarn::vusk_impl::new_object_handle(name, output->target);
  file->flags = VUSK_LINKER_CREATED;
  file->data->e_type = ET_REL;
  return file;
}

vusk_section*
vusk_make_section_with_flags(vusk* file, const char* name, unsigned int flags)
{
  vusk_file_data* d = file->data;
  d->owned_names.emplace_back(name);
  d->sections.emplace_back();
  vusk_section* s = &d->sections.back();
  s->name = d->owned_names.back().c_str();
  s->flags = flags;
  s->owner = file;
  s->elf_type = (flags & SEC_HAS_CONTENTS) != 0 ? SHT_PROGBITS : SHT_NOBITS;
  s->elf_flags = ((flags & SEC_ALLOC) != 0 ? SHF_ALLOC : 0)
                 | ((flags & SEC_CODE) != 0 ? SHF_EXECINSTR : 0)
                 | ((flags & (SEC_READONLY | SEC_ALLOC)) == SEC_ALLOC ? SHF_WRITE : 0);
  vusk_section** tail = &file->sections;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = s;
  ++file->section_count;
  return s;
}
