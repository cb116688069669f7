// Per-object loops of the serial link steps, spread over helper threads.
// Each item writes only its own slot of a result array; the caller merges
// the slots in index order afterwards, so what the loop decides does not
// depend on how many threads ran it or in which order they finished.
#ifndef QUARN_LINKER_CORE_PARALLEL_H
#define QUARN_LINKER_CORE_PARALLEL_H

#include <cstddef>
#include <functional>
#include <vector>

namespace quarn
{

// The processors this process may run on, at least 1.
int processor_count();

// How many threads a loop of the middle phase may use: 1 without --threads;
// else --thread-count-middle (or --thread-count) when given, otherwise the
// processors; never more than the processors or than ITEMS.
int middle_phase_helper_threads(size_t items);

// Calls FN(i) once for every i in [0, COUNT), on up to THREADS threads, the
// calling thread among them; returns when every call has returned. Items
// are handed out in ascending order, one at a time. With THREADS at most 1
// the calls run in order on the calling thread.
void for_each_index(size_t count, int threads, const std::function<void(size_t)>& fn);

// The indexes 0 to KEYS.size() - 1 grouped by equal key: groups in the
// order their first index comes, each group's indexes ascending. The
// objects of one input file (the members of one archive) share its views,
// which only one thread may use at a time; grouped by file they can be
// handed to for_each_index as units.
std::vector<std::vector<size_t>> group_indexes_by_key(const std::vector<const void*>& keys);

} // namespace quarn

#endif // QUARN_LINKER_CORE_PARALLEL_H
