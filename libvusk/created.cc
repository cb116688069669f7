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
