// The .eh_frame_hdr of an output that keeps incremental data. Its unwind
// table is not merged, so the search table is built from the relocated
// .eh_frame of the output file itself, after every input is written; its
// size is fixed by the room the unwind table has, so that an update,
// which cannot grow the section, always has room for the table.
#ifndef QUARN_LINKER_INCREMENTAL_EH_FRAME_INDEX_H
#define QUARN_LINKER_INCREMENTAL_EH_FRAME_INDEX_H

#include <cstdint>
#include <utility>
#include <vector>

#include "linker/output/output.h"

namespace quarn
{

class Output_layout;
class Output_section;

class Eh_frame_index : public Output_section_data
{
 public:
  // The size of the table for an unwind table of EH_FRAME_SIZE bytes: room
  // for as many FDEs as the smallest FDE could pack into it.
  static uint64_t size_for(uint64_t eh_frame_size);

  // With DATA_SIZE 0 the size is set from the unwind table at layout;
  // otherwise it is the fixed size of the previous output's section.
  Eh_frame_index(Output_section* eh_frame_section, uint64_t data_size);

  void set_final_data_size() override;

  // The search table of the unwind table CONTENTS at ADDRESS: (code
  // address, FDE address) pairs sorted by code address. False when a
  // record cannot be read; the pairs found so far are then of no use.
  template<int size, bool big_endian>
  static bool collect_fdes(const unsigned char* contents, uint64_t length, uint64_t address,
                           std::vector<std::pair<uint64_t, uint64_t>>* table);

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  template<int size, bool big_endian>
  void sized_write(Mapped_output_file* file);

  Output_section* eh_frame_section_;
};

// Gives an output with incremental data its .eh_frame_hdr: in a full link
// when the unwind table is made, in an update from the previous output's
// two sections. Adds the PT_GNU_EH_FRAME segment.
void add_eh_frame_index(Output_layout* layout, Output_section* eh_frame_section,
                        Output_section* hdr_section);

} // namespace quarn

#endif // QUARN_LINKER_INCREMENTAL_EH_FRAME_INDEX_H
