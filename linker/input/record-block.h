// Room for short-lived records: those the first of two layout passes keeps
// for the second, and the collector's lists of references.

#ifndef QUARN_INPUT_RECORD_BLOCK_H
#define QUARN_INPUT_RECORD_BLOCK_H

#include <cstddef>
#include <new>

namespace quarn
{

// Takes the records from a few large mappings shared by all objects rather
// than from the heap. Freed one object at a time between the heap's
// long-lived blocks, they would leave hundreds of holes, which trimming
// the heap later hands back one system call, and one TLB flush on every
// processor, at a time. The mappings go when every piece is given back.
class Record_block
{
 public:
  // Room for BYTES bytes aligned for any record; null for none.
  static void* take(size_t bytes);
  // Gives back what take returned (null is ignored).
  static void give_back(void* piece);
  // Mappings held now.
  static size_t mappings();
};

// COUNT records of type T in a piece of the block, owned.
template<typename T>
class Record_span
{
 public:
  Record_span() = default;
  Record_span(const Record_span&) = delete;
  Record_span& operator=(const Record_span&) = delete;
  ~Record_span() { Record_block::give_back(this->data_); }

  // Room for CAPACITY records, of which none are used yet.
  void reserve_once(size_t capacity)
  {
    Record_block::give_back(this->data_);
    this->data_ = static_cast<T*>(Record_block::take(capacity * sizeof(T)));
    this->size_ = 0;
  }
  // Within the room reserved.
  void push_back(const T& value) { new (this->data_ + this->size_++) T(value); }
  template<typename Iterator>
  void assign(Iterator begin, Iterator end)
  {
    this->reserve_once(static_cast<size_t>(end - begin));
    for (; begin != end; ++begin)
      this->push_back(*begin);
  }

  size_t size() const { return this->size_; }
  bool empty() const { return this->size_ == 0; }
  const T& operator[](size_t i) const { return this->data_[i]; }
  const T* begin() const { return this->data_; }
  const T* end() const { return this->data_ + this->size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

// An allocator over the block, for containers that live as briefly as
// the records above and would otherwise leave as many holes.
template<typename T>
struct Record_allocator
{
  typedef T value_type;

  Record_allocator() = default;
  template<typename U>
  Record_allocator(const Record_allocator<U>&)
  {
  }

  T* allocate(size_t count) { return static_cast<T*>(Record_block::take(count * sizeof(T))); }
  void deallocate(T* p, size_t) { Record_block::give_back(p); }

  template<typename U>
  bool operator==(const Record_allocator<U>&) const
  {
    return true;
  }
  template<typename U>
  bool operator!=(const Record_allocator<U>&) const
  {
    return false;
  }
};

} // namespace quarn

#endif
