#include "linker/core/heap-setup.h"

#include <malloc.h>

namespace quarn
{

void set_up_heap()
{
  // A large link allocates hundreds of MiB and frees much of it along the
  // way; every page the allocator gives back to the system and later takes
  // again is zeroed and faulted in anew, which costs more than the work on
  // it.  So large blocks come from the heap, where freed ones are reused,
  // rather than from mappings of their own that free unmaps, and the top of
  // the heap is not trimmed as it empties.  The link hands whole free pages
  // back once, before the output is written.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

} // namespace quarn
