// The views a PLT writes through: its own bytes, and the .got.plt words
// behind them, which are the GOT-PLT data followed at once by the area of
// the IRELATIVE slots, so that one view covers every slot a PLT entry
// jumps through.
#ifndef QUARN_LINKER_OUTPUT_PLT_VIEWS_H
#define QUARN_LINKER_OUTPUT_PLT_VIEWS_H

#include <cstdint>

namespace quarn
{

class Mapped_output_file;
class Output_data;

struct Plt_views
{
  unsigned char* plt;
  uint64_t plt_size;
  // The GOT-PLT data and then the IRELATIVE area.
  unsigned char* got;
  uint64_t got_size;
};

// Opens the views of PLT and of GOT_PLT with GOT_IRELATIVE. Outside an
// incremental update the IRELATIVE area must start where GOT_PLT ends.
Plt_views open_plt_views(Mapped_output_file* file, const Output_data* plt,
                         const Output_data* got_plt, const Output_data* got_irelative);

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_PLT_VIEWS_H
