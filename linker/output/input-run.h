// Many inputs appended to one output section as a block. One walk in input
// order works out what the output section holds after them and where each
// object's inputs start; from those starts, threads then write the input
// list entries and the objects' offsets of different objects at once.
#ifndef QUARN_LINKER_OUTPUT_INPUT_RUN_H
#define QUARN_LINKER_OUTPUT_INPUT_RUN_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linker/output/output.h"

namespace quarn
{

class Output_layout;
class Relobj;

// Where a walk through the inputs of an Input_run stands: what the output
// section holds after the inputs before, as far as the places of the next
// ones hang on it.
struct Input_run_cursor
{
  uint64_t data_size;
  size_t entries;
  bool listed;
  bool must_sort;
  bool code_fills_at_write;
};

class Input_run
{
 public:
  typedef Input_run_cursor Cursor;

  // One input, as its object reads it: section SHNDX, its header values and
  // its placement record's text rank. ODD marks an input that only the
  // one-at-a-time path places.
  struct Input
  {
    unsigned int shndx;
    int text_rank;
    bool odd;
    uint64_t sh_size;
    uint64_t sh_addralign;
    uint64_t sh_flags;
    uint64_t sh_entsize;
  };

  Input_run(Output_layout* layout, Output_section* os);

  Output_section* output_section() const { return this->os_; }

  // The cursor before the first input.
  Cursor start() const;

  // The walk in input order: takes input IN of OBJECT at *CURSOR and moves
  // the cursor past it. Changes nothing yet.
  void plan(Cursor* cursor, Relobj* object, const Input& in);

  // Grows the input list to hold what INPUTS inputs surely take, before
  // the walk tells how many entries they take in all: the first writes to
  // a fresh list's pages cost more than the walk, beside which they may
  // run on another thread. Settle takes the list to its size either way.
  void make_room(size_t inputs);

  // Brings the output section to the state that adding the planned inputs
  // one after the other gives, END being the cursor after the last, its
  // input list sized for them. False, leaving everything as it was, when
  // some input needs the one-at-a-time path (a message to print, merged
  // data, an offset too far).
  bool settle(const Cursor& end);

  // After settle: writes the list entry of input IN of OBJECT at *CURSOR
  // and the object's offset for it, and moves the cursor past it, as plan
  // did. Threads may write from different cursors at once.
  void write(Cursor* cursor, Relobj* object, const Input& in);

 private:
  static const size_t no_entry = static_cast<size_t>(-1);

  // Where one input goes.
  struct Place
  {
    uint64_t offset;
    uint64_t size;
    uint64_t addralign;
    // Before the input: bytes of code fill, a list member when FILL_LISTED
    // (just before ENTRY) and else a gap recorded at GAP_OFFSET.
    uint64_t fill;
    bool fill_listed;
    uint64_t gap_offset;
    // The list entry, or no_entry; whether it carries the text rank.
    size_t entry;
    bool ranked;
    // The list was empty before it.
    bool first_listed;
  };

  Place advance(Cursor* cursor, Relobj* object, const Input& in) const;

  Output_layout* layout_;
  Output_section* os_;
  // Fixed for the link.
  bool text_sorts_;
  bool nop_fill_;
  bool fills_at_write_when_exec_;
  bool always_listed_;
  size_t entries_before_;
  // What the planning walk found.
  bool usable_ = true;
  uint64_t addralign_;
  uint64_t flags_;
  uint64_t entsize_;
  bool entsize_zero_;
  int64_t first_input_offset_;
  std::vector<Output_section::Fill> gaps_;
  // The flags and entry sizes of the inputs that changed the section's:
  // the rest left them alone.
  std::vector<uint64_t> flag_changes_;
  std::vector<uint64_t> entsize_changes_;
};

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_INPUT_RUN_H
