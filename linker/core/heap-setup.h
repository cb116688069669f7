// How the process heap is set up before a link allocates its records.
#ifndef QUARN_LINKER_CORE_HEAP_SETUP_H
#define QUARN_LINKER_CORE_HEAP_SETUP_H

namespace quarn
{

// Keeps freed memory in the process for reuse.  Call first thing in main,
// before any thread exists.
void set_up_heap();

} // namespace quarn

#endif // QUARN_LINKER_CORE_HEAP_SETUP_H
