// Free byte ranges of a space that an incremental update fills in place:
// the whole output file, one output section, or a GOT or PLT table.
#ifndef QUARN_LINKER_LAYOUT_FREELIST_H
#define QUARN_LINKER_LAYOUT_FREELIST_H

#include <cstdint>
#include <atomic>
#include <list>

namespace quarn
{

class Free_list
{
 public:
  // One free range [start, end).
  struct Free_list_node
  {
    Free_list_node(int64_t start_arg, int64_t end_arg)
      : start(start_arg), end(end_arg)
    { }

    int64_t start;
    int64_t end;
  };

  typedef std::list<Free_list_node> Node_list;
  typedef Node_list::const_iterator Const_iterator;

  Free_list()
    : list_(), last_remove_(list_.end()), extend_(false), length_(0),
      min_hole_(0)
  { }

  // The list holds iterators into itself; copying would leave them
  // pointing into the source.
  Free_list(const Free_list&) = delete;
  Free_list& operator=(const Free_list&) = delete;

  // Makes [0, LENGTH) the one free range. With EXTEND the space may grow
  // past LENGTH when nothing else fits.
  void init(int64_t length, bool extend);

  // Another name for init, used by some backends.
  void reset(int64_t length, bool extend)
  { this->init(length, extend); }

  // The smallest gap that allocate may leave behind a placed block.
  void set_min_hole_size(int64_t min_hole)
  { this->min_hole_ = min_hole; }

  // Takes [START, END) out of the free ranges.
  void remove(int64_t start, int64_t end);

  // First fit: the offset of a block of LEN bytes aligned to ALIGN at or
  // after MINOFF, or -1 when nothing fits.
  int64_t allocate(int64_t len, uint64_t align, int64_t minoff);

  // Prints the ranges as information lines.
  void dump();

  // The --stats lines of every free list of the process.
  static void report_counters();

  int64_t length() const { return this->length_; }
  bool extend() const { return this->extend_; }
  bool empty() const { return this->list_.empty(); }

  Const_iterator begin() const { return this->list_.begin(); }
  Const_iterator end() const { return this->list_.end(); }

 private:
  typedef Node_list::iterator Iterator;

  // Takes [START, END) out of the node at P, treating slivers of up to FUZZ
  // bytes on either side as used. Returns the position of the node that
  // follows what was taken.
  Iterator take_from_node(Iterator p, int64_t start, int64_t end,
                          int64_t fuzz);

  Node_list list_;
  Iterator last_remove_;
  bool extend_;
  int64_t length_;
  int64_t min_hole_;

  // Process-wide statistics, never reset.
  static std::atomic<unsigned int> num_lists;
  static std::atomic<unsigned int> num_nodes;
  static std::atomic<unsigned int> num_removes;
  static std::atomic<unsigned int> num_remove_visits;
  static std::atomic<unsigned int> num_allocates;
  static std::atomic<unsigned int> num_allocate_visits;
};

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_FREELIST_H
