// Allocation that exits on failure.

#include "common/alloc.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

void (*_xexit_cleanup)(void) = nullptr;

namespace {

// Both are written before threads start and only read afterwards.
const char* failure_program_name = "";
char* initial_break = nullptr;

}  // namespace

void xmalloc_set_program_name(const char* name) {
  failure_program_name = name;
  if (initial_break == nullptr)
    initial_break = static_cast<char*>(sbrk(0));
}

void xmalloc_failed(size_t size) {
  uintptr_t current_break = reinterpret_cast<uintptr_t>(sbrk(0));
  // Without a recorded start, the environment pointer gives a rough start
  // of the data area.  In a position-independent program it may lie above
  // the break; the figure is then unknown and shown as 0 rather than as a
  // wrapped-around difference.
  uintptr_t base = initial_break != nullptr
                       ? reinterpret_cast<uintptr_t>(initial_break)
                       : reinterpret_cast<uintptr_t>(&environ);
  unsigned long allocated =
      current_break >= base
          ? static_cast<unsigned long>(current_break - base)
          : 0;
  fprintf(stderr,
          "\n%s%sout of memory allocating %lu bytes after a total of %lu "
          "bytes\n",
          failure_program_name, *failure_program_name ? ": " : "",
          static_cast<unsigned long>(size), allocated);
  xexit(1);
}

void* xmalloc(size_t size) {
  if (size == 0)
    size = 1;
  void* block = malloc(size);
  if (block == nullptr)
    xmalloc_failed(size);
  return block;
}

void* xcalloc(size_t count, size_t size) {
  if (count == 0 || size == 0) {
    count = 1;
    size = 1;
  }
  size_t total;
  // An unchecked product could wrap to a small block that the caller then
  // overruns; a product too large to represent can never be allocated.
  if (__builtin_mul_overflow(count, size, &total))
    xmalloc_failed(SIZE_MAX);
  void* block = calloc(count, size);
  if (block == nullptr)
    xmalloc_failed(total);
  return block;
}

void* xrealloc(void* block, size_t size) {
  if (size == 0)
    size = 1;
  void* resized = block != nullptr ? realloc(block, size) : malloc(size);
  if (resized == nullptr)
    xmalloc_failed(size);
  return resized;
}

char* xstrdup(const char* string) {
  size_t length = strlen(string) + 1;
  return static_cast<char*>(memcpy(xmalloc(length), string, length));
}

void xexit(int status) {
  if (_xexit_cleanup != nullptr)
    _xexit_cleanup();
  exit(status);
}
