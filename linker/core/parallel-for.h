// Runs independent pieces of one pass on several threads inside a task,
// for passes whose work splits cleanly but whose callers must wait for all
// of it before going on.
#ifndef QUARN_LINKER_CORE_PARALLEL_FOR_H
#define QUARN_LINKER_CORE_PARALLEL_FOR_H

#include <cstddef>
#include <functional>

namespace quarn
{

// Calls WORK(I) for every I below COUNT, on up to THREADS threads (the
// caller's among them), and returns when every call has returned. The
// calls may run in any order and at once: each must touch only its own
// data. With THREADS at most 1 the calls run in order on this thread.
void parallel_for(size_t count, unsigned int threads, const std::function<void(size_t)>& work);

// The threads a pass inside the middle phase may use: 1 without
// --threads, else the middle phase's thread count or, when none is given,
// the processors.
unsigned int middle_phase_threads();

} // namespace quarn

#endif // QUARN_LINKER_CORE_PARALLEL_FOR_H
