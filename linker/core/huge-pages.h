// An allocator for large tables read at random: blocks of 2 MiB and more
// are asked to be backed by huge pages, so that lookups spread over them
// miss the address translation caches far less often.
#ifndef QUARN_LINKER_CORE_HUGE_PAGES_H
#define QUARN_LINKER_CORE_HUGE_PAGES_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace quarn
{

template<typename T>
struct Huge_page_allocator
{
  typedef T value_type;

  static constexpr size_t huge_page = static_cast<size_t>(2) << 20;

  Huge_page_allocator() = default;
  template<typename U>
  Huge_page_allocator(const Huge_page_allocator<U>&) {}

  T* allocate(size_t n)
  {
    const size_t bytes = n * sizeof(T);
    void* p;
    if (bytes < huge_page)
      p = std::malloc(bytes);
    else
      {
        const size_t rounded = (bytes + huge_page - 1) & ~(huge_page - 1);
        p = std::aligned_alloc(huge_page, rounded);
        // Before any page is touched; only a hint.
        if (p != nullptr)
          ::madvise(p, rounded, MADV_HUGEPAGE);
      }
    if (p == nullptr)
      throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }

  template<typename U>
  bool operator==(const Huge_page_allocator<U>&) const { return true; }
  template<typename U>
  bool operator!=(const Huge_page_allocator<U>&) const { return false; }
};

} // namespace quarn

#endif // QUARN_LINKER_CORE_HUGE_PAGES_H
