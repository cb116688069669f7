// Source positions from DWARF line tables.
#include "libvusk/internal.h"

namespace quarn
{
namespace vusk_impl
{

struct Dwarf_lines
{
};

}  // namespace vusk_impl
}  // namespace quarn

vusk_file_data::vusk_file_data() = default;
vusk_file_data::~vusk_file_data() = default;

bool
vusk_nearest_source_line(vusk*, vusk_section*, vusk_symbol**, uint64_t, const char** filename,
                         const char** function, unsigned int* line, unsigned int* discriminator)
{
  *filename = nullptr;
  *function = nullptr;
  *line = 0;
  if (discriminator != nullptr)
    *discriminator = 0;
  return false;
}

bool
vusk_symbol_source_line(vusk*, vusk_symbol**, const vusk_symbol*, const char** filename,
                        unsigned int* line)
{
  *filename = nullptr;
  *line = 0;
  return false;
}

bool
vusk_inlining_caller(vusk*, const char**, const char**, unsigned int*)
{
  return false;
}
