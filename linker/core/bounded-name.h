// Names in ELF string tables, checked against the table's end.
#ifndef QUARN_LINKER_CORE_BOUNDED_NAME_H
#define QUARN_LINKER_CORE_BOUNDED_NAME_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarn
{

// The NUL-terminated name at OFFSET of TABLE (SIZE bytes), its length in
// *LENGTH; null when the table is missing or the offset or the terminator
// lies outside it.
inline const char*
bounded_name(const char* table, uint64_t size, uint64_t offset, size_t* length)
{
  if (table == nullptr || offset >= size)
    return nullptr;
  const void* end = std::memchr(table + offset, '\0', size - offset);
  if (end == nullptr)
    return nullptr;
  *length = static_cast<size_t>(static_cast<const char*>(end) - (table + offset));
  return table + offset;
}

inline const char*
bounded_name(const char* table, uint64_t size, uint64_t offset)
{
  size_t length;
  return bounded_name(table, size, offset, &length);
}

} // namespace quarn

#endif // QUARN_LINKER_CORE_BOUNDED_NAME_H
