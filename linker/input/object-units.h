// Objects grouped by the input file they are read from, for loops that
// spread objects over helper threads: the members of one archive share its
// file, whose views only one thread may use at a time.
#ifndef QUARN_LINKER_INPUT_OBJECT_UNITS_H
#define QUARN_LINKER_INPUT_OBJECT_UNITS_H

#include <cstddef>
#include <vector>

namespace quarn
{

class Relobj;

// The indexes into OBJECTS grouped by input file (an object without a file
// is a group of its own): groups in the order their first object comes,
// each group's indexes ascending.
std::vector<std::vector<size_t>> objects_by_file(const std::vector<Relobj*>& objects);

} // namespace quarn

#endif // QUARN_LINKER_INPUT_OBJECT_UNITS_H
