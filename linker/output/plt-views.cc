/*
 * Opens writable output views for a PLT writer: one over the PLT's data, and one from the start of
 * the GOT-PLT data through the end of the IRELATIVE area, which a single view covers only when the
 * two areas adjoin.
 */
#include "linker/output/plt-views.h"

#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"

namespace quarn
{

Plt_views
open_plt_views(Mapped_output_file* file, const Output_data* plt, const Output_data* got_plt,
               const Output_data* got_irelative)
{
  Plt_views views;
  views.plt_size = plt->data_size();
  views.plt = file->get_output_view(plt->offset(), static_cast<int64_t>(views.plt_size));
  const uint64_t got_plt_size = got_plt->data_size();
  if (!link_parameters->incremental_update_requested()
      && got_irelative->offset() != got_plt->offset() + static_cast<int64_t>(got_plt_size))
    quarn_unreachable();
  // For example, 24 bytes of GOT-PLT data and 16 bytes of IRELATIVE slots give one 40-byte view.
  views.got_size = got_plt_size + got_irelative->data_size();
  views.got = file->get_output_view(got_plt->offset(), static_cast<int64_t>(views.got_size));
  return views;
}

} // namespace quarn
