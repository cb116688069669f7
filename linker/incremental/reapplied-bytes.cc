/*
 * Holds changed bytes as runs keyed by file offset that never overlap or touch: change merges each
 * new span with its neighbours, read overlays the runs on a copy of the previous bytes, and write
 * copies every run into the output file's views.
 */
#include "linker/incremental/reapplied-bytes.h"

#include <algorithm>
#include <cstring>

#include "linker/output/output-file.h"

namespace quarn
{

namespace
{

int64_t
run_end(const std::pair<const int64_t, std::vector<unsigned char>>& run)
{
  return run.first + static_cast<int64_t>(run.second.size());
}

} // namespace

void
Reapplied_bytes::read(int64_t start, const unsigned char* previous, size_t length,
                      unsigned char* out) const
{
  memcpy(out, previous, length);
  const int64_t end = start + static_cast<int64_t>(length);
  // upper_bound finds the first run starting after START, so step back one when the run before
  // still reaches past START.
  auto p = this->runs_.upper_bound(start);
  if (p != this->runs_.begin() && run_end(*std::prev(p)) > start)
    --p;
  for (; p != this->runs_.end() && p->first < end; ++p)
    {
      const int64_t from = std::max(start, p->first);
      const int64_t to = std::min(end, run_end(*p));
      memcpy(out + (from - start), p->second.data() + (from - p->first),
             static_cast<size_t>(to - from));
    }
}

void
Reapplied_bytes::change(int64_t start, const unsigned char* bytes, size_t length)
{
  if (length == 0)
    return;
  int64_t end = start + static_cast<int64_t>(length);
  // The runs it overlaps or touches merge with it into one.
  auto first = this->runs_.upper_bound(start);
  // Unlike read, >= also joins a run ending exactly at START: a 4-byte run at 10 and a change at
  // 14 become one run from 10.
  if (first != this->runs_.begin() && run_end(*std::prev(first)) >= start)
    --first;
  auto last = first;
  int64_t from = start;
  int64_t to = end;
  while (last != this->runs_.end() && last->first <= end)
    {
      from = std::min(from, last->first);
      to = std::max(to, run_end(*last));
      ++last;
    }
  std::vector<unsigned char> merged(static_cast<size_t>(to - from));
  for (auto p = first; p != last; ++p)
    memcpy(merged.data() + (p->first - from), p->second.data(), p->second.size());
  // Copied after the old runs so the new bytes win where they overlap.
  memcpy(merged.data() + (start - from), bytes, length);
  this->runs_.erase(first, last);
  this->runs_.emplace(from, std::move(merged));
}

void
Reapplied_bytes::write(Mapped_output_file* file) const
{
  for (const auto& run : this->runs_)
    {
      const int64_t size = static_cast<int64_t>(run.second.size());
      memcpy(file->get_output_view_writing(run.first, size, run.first, size), run.second.data(),
             run.second.size());
    }
}

} // namespace quarn
