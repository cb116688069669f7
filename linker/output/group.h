// The contents of an SHT_GROUP section in a relocatable link: the flag word
// and the output section indexes of the group's members.
#ifndef QUARN_LINKER_OUTPUT_GROUP_H
#define QUARN_LINKER_OUTPUT_GROUP_H

#include <cstdint>
#include <vector>

#include "linker/output/output.h"

namespace quarn
{

template<int size, bool big_endian>
class Sized_relobj;

template<int size, bool big_endian>
class Output_data_group : public Output_section_data
{
 public:
  // MEMBERS are the members' input section indexes, taken over.
  Output_data_group(Sized_relobj<size, big_endian>* relobj, uint64_t entry_count,
                    uint32_t flags, std::vector<unsigned int>* members);

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  Sized_relobj<size, big_endian>* relobj_;
  uint32_t flags_;
  std::vector<unsigned int> members_;
};

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_GROUP_H
