// quarn's side of build attributes.

#include "linker/input/attributes.h"

#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/reloc/target.h"

namespace quarn
{

namespace
{

// The format holds plain function pointers, so this adapter and the next one route each call to
// whatever target link_parameters holds at that time.
int
link_proc_arg_type(int tag)
{
  return link_parameters->target().attribute_arg_type(tag);
}

int
link_write_order(int position)
{
  return link_parameters->target().attribute_write_order(position);
}

// Refills a per-thread format from the current target on each call, so the returned reference
// stays valid and reflects the target chosen after start-up.
const Attribute_format&
link_attribute_format()
{
  // Read per call: the target is chosen once, but after start-up.
  static thread_local Attribute_format format;
  const Target& target = link_parameters->target();
  format.big_endian = target.is_big_endian();
  format.proc_vendor = target.attributes_vendor();
  format.proc_arg_type = link_proc_arg_type;
  format.write_order = link_write_order;
  format.error = report_error;
  format.warning = report_warning;
  return format;
}

// The shared attribute model reads and writes for quarn's target from
// start-up on.
const bool link_attribute_format_used = (set_attribute_format_source(link_attribute_format), true);

} // namespace

// Output_attributes_section_data.

void
Output_attributes_section_data::set_final_data_size()
{
  // The size comes from the encoded size, which do_write checks against the bytes it actually
  // produces.
  this->set_data_size(this->attributes_.encoded_size());
}

void
Output_attributes_section_data::do_write(Mapped_output_file* file)
{
  if (!this->is_offset_valid())
    quarn_unreachable();
  if (!this->is_data_size_valid())
    quarn_unreachable();
  std::vector<unsigned char> bytes;
  this->attributes_.write(&bytes);
  // A mismatch with the size set earlier would shift the offsets of later sections, so it is
  // treated as unreachable.
  if (bytes.size() != this->data_size())
    quarn_unreachable();
  int64_t size = static_cast<int64_t>(bytes.size());
  unsigned char* view = file->get_output_view(this->offset(), size);
  // The copy is skipped when there are no bytes, since data() may then be null.
  if (size > 0)
    memcpy(view, bytes.data(), bytes.size());
  file->write_output_view(this->offset(), size, view);
}

void
Output_attributes_section_data::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** attributes"));
}

} // namespace quarn
