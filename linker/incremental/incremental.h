// Incremental linking. Only what the driver calls so far is declared; the
// incremental-link data arrives with the incremental-linking work.
#ifndef QUARN_LINKER_INCREMENTAL_INCREMENTAL_H
#define QUARN_LINKER_INCREMENTAL_INCREMENTAL_H

namespace quarn
{

// The inputs of an incremental link, recorded for the next update.
class Incremental_input_list
{
 public:
  // Records the command line (after response-file expansion) for the
  // inputs section.
  void record_command_line(int argc, const char* const* argv);
};

} // namespace quarn

#endif // QUARN_LINKER_INCREMENTAL_INCREMENTAL_H
