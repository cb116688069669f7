// Objects grouped by input file.
#include "linker/input/object-units.h"

#include "linker/core/parallel.h"
#include "linker/input/object.h"

namespace quarn
{

std::vector<std::vector<size_t>>
objects_by_file(const std::vector<Relobj*>& objects)
{
  std::vector<const void*> files(objects.size());
  for (size_t i = 0; i < objects.size(); ++i)
    files[i] = objects[i]->has_input_file() ? static_cast<const void*>(&objects[i]->file())
                                            : static_cast<const void*>(objects[i]);
  return group_indexes_by_key(files);
}

} // namespace quarn
