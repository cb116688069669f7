// A relocatable object whose input sections the output-object tests place
// by hand, so relocations, GOT entries and groups can refer to them without
// reading a file.
#ifndef QUARN_TESTS_LINKER_OUTPUT_PLACED_OBJECT_H
#define QUARN_TESTS_LINKER_OUTPUT_PLACED_OBJECT_H

#include "linker/output/output.h"
#include "tests/linker/input/fileless_object.h"

namespace output_test
{

// A relocatable object whose SHNUM input sections are placed by hand.
template<int size, bool big_endian>
class Placed_object : public input_test::Fileless_object<size, big_endian>
{
 public:
  explicit Placed_object(unsigned int shnum)
    : input_test::Fileless_object<size, big_endian>("placed.o")
  { this->set_unplaced_sections(shnum); }
};

} // namespace output_test

#endif // QUARN_TESTS_LINKER_OUTPUT_PLACED_OBJECT_H
