/*
 * Keeps the free byte ranges of a space as a list of half-open nodes in ascending order. init
 * makes one range that covers the whole space, remove carves out ranges already in use, and
 * allocate places an aligned block in the first range that can hold it, growing the space at its
 * end when extension is allowed. Both remove and allocate trim, erase or split nodes through
 * take_from_node. remove starts its search at the node the previous remove left, so removals made
 * in ascending order walk the list about once.
 */
#include "linker/layout/freelist.h"

#include <algorithm>
#include <cstdio>

#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"

namespace quarn
{

namespace
{

// Free ranges that a removal or an allocation leaves this small on either
// side are given away with the block: they could never hold anything useful.
const int64_t remove_fuzz = 3;

// Alignments normally are powers of two, but a common symbol's value or a
// recorded section alignment from a damaged input need not be: round up by
// division then, never by masking.
int64_t
align_offset(int64_t off, uint64_t align)
{
  if (align <= 1)
    return off;
  uint64_t a = static_cast<uint64_t>(off);
  // Power of two: align 8, off 13 gives (13+7)&~7 = 16. Otherwise division: align 12, off 13 gives
  // (13+11)/12*12 = 24.
  if ((align & (align - 1)) == 0)
    return static_cast<int64_t>((a + align - 1) & ~(align - 1));
  return static_cast<int64_t>((a + align - 1) / align * align);
}

bool
incremental_debug()
{
  return link_parameters->is_debugging_enabled(DEBUG_INCREMENTAL);
}

} // namespace

// Process-wide counters shared by every list, read only by report_counters.
std::atomic<unsigned int> Free_list::num_lists;
std::atomic<unsigned int> Free_list::num_nodes;
std::atomic<unsigned int> Free_list::num_removes;
std::atomic<unsigned int> Free_list::num_remove_visits;
std::atomic<unsigned int> Free_list::num_allocates;
std::atomic<unsigned int> Free_list::num_allocate_visits;

void
Free_list::init(int64_t length, bool extend)
{
  this->list_.push_front(Free_list_node(0, length));
  // The first remove starts its search at the new node.
  this->last_remove_ = this->list_.begin();
  this->extend_ = extend;
  this->length_ = length;
  ++Free_list::num_lists;
  ++Free_list::num_nodes;
}

Free_list::Iterator
Free_list::take_from_node(Iterator p, int64_t start, int64_t end, int64_t fuzz)
{
  // Slivers are judged against FUZZ. With node [0,100) and fuzz 3, taking [2,50) leaves [50,100)
  // and gives [0,2) away, and taking [10,98) leaves [0,10). Taking [10,50) splits the node into
  // [0,10) and [50,100).
  if (p->start + fuzz >= start && p->end <= end + fuzz)
    return this->list_.erase(p);
  if (p->start + fuzz >= start)
    p->start = end;
  else if (p->end <= end + fuzz)
    p->end = start;
  else
    {
      // The lower part goes in before P, so the list stays ascending and P remains the node that
      // follows the taken range.
      this->list_.insert(p, Free_list_node(p->start, start));
      ++Free_list::num_nodes;
      p->start = end;
    }
  return p;
}

void
Free_list::remove(int64_t start, int64_t end)
{
  if (start == end)
    return;
  if (start > end)
    quarn_unreachable();

  ++Free_list::num_removes;

  Iterator p = this->last_remove_;
  // Removals below the saved position, or a saved position at the end, restart from the front.
  if (p == this->list_.end() || p->start > start)
    p = this->list_.begin();

  for (; p != this->list_.end(); ++p)
    {
      ++Free_list::num_remove_visits;
      // Only a single node that covers the whole range is used. A range that spans two nodes, or
      // is already partly taken, is left alone apart from the debug message.
      if (p->start <= start && p->end >= end)
        {
          this->last_remove_ = this->take_from_node(p, start, end,
                                                    remove_fuzz);
          return;
        }
    }

  if (incremental_debug())
    link_parameters->errors()->emit_debug("Free_list::remove(%d,%d) not found",
                                          static_cast<int>(start),
                                          static_cast<int>(end));
}

int64_t
Free_list::allocate(int64_t len, uint64_t align, int64_t minoff)
{
  if (incremental_debug())
    link_parameters->errors()->emit_debug("Free_list::allocate(%08lx, %d, %08lx)",
                                          static_cast<long>(len),
                                          static_cast<int>(align),
                                          static_cast<long>(minoff));
  // A zero-length block takes nothing from the list and only aligns MINOFF.
  if (len == 0)
    return align_offset(minoff, align);

  ++Free_list::num_allocates;

  for (Iterator p = this->list_.begin(); p != this->list_.end(); ++p)
    {
      ++Free_list::num_allocate_visits;
      // Node [10,100), minoff 0, align 16, len 20 gives start 16 and end 36.
      int64_t start = align_offset(std::max(p->start, minoff), align);
      int64_t end = start + len;
      // The last range of a growable space grows to hold the block.
      if (end > p->end && p->end == this->length_ && this->extend_)
        {
          this->length_ = end;
          p->end = end;
        }
      // The block must end exactly at the node's end or leave at least min_hole_ bytes after it.
      // With min_hole_ 8 and a node ending at 100, an end of 95 is rejected and 92 is accepted.
      if (end == p->end || end <= p->end - this->min_hole_)
        {
          // Without a minimum hole, slivers of up to remove_fuzz bytes go with the block. With
          // one, the cut is exact.
          int64_t fuzz = this->min_hole_ <= 0 ? remove_fuzz : 0;
          Iterator next = this->take_from_node(p, start, end, fuzz);
          // An erased node must not stay the starting point of remove.
          if (next != p && this->last_remove_ == p)
            this->last_remove_ = next;
          return start;
        }
    }

  // When nothing fits, a growable space takes the block at its aligned end.
  if (this->extend_)
    {
      int64_t start = align_offset(this->length_, align);
      this->length_ = start + len;
      return start;
    }
  return -1;
}

void
Free_list::dump()
{
  report_info(_("Free list:\n     start      end   length\n"));
  for (const Free_list_node& n : this->list_)
    report_info(_("  %08lx %08lx %08lx"), static_cast<long>(n.start),
                static_cast<long>(n.end), static_cast<long>(n.end - n.start));
}

void
Free_list::report_counters()
{
  // The first "nodes visited" line counts remove's visits and the second counts allocate's.
  const char* program = linker_program_name;
  fprintf(stderr, _("%s: total free lists: %u\n"), program,
          Free_list::num_lists.load());
  fprintf(stderr, _("%s: total free list nodes: %u\n"), program,
          Free_list::num_nodes.load());
  fprintf(stderr, _("%s: calls to Free_list::remove: %u\n"), program,
          Free_list::num_removes.load());
  fprintf(stderr, _("%s: nodes visited: %u\n"), program,
          Free_list::num_remove_visits.load());
  fprintf(stderr, _("%s: calls to Free_list::allocate: %u\n"), program,
          Free_list::num_allocates.load());
  fprintf(stderr, _("%s: nodes visited: %u\n"), program,
          Free_list::num_allocate_visits.load());
}

} // namespace quarn
