// The output-section name an input section maps to, worked out ahead of
// placing it.
#ifndef QUARN_LINKER_LAYOUT_INPUT_OUTPUT_NAME_H
#define QUARN_LINKER_LAYOUT_INPUT_OUTPUT_NAME_H

#include <cstddef>

namespace quarn
{

struct Input_output_name
{
  // The input's own name, or a constant that outlives the link.
  const char* name = nullptr;
  size_t length = 0;
};

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_INPUT_OUTPUT_NAME_H
