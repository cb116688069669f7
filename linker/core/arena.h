// A bump allocator for records that live as long as their owner: many small
// blocks carved out of a few large chunks, freed all at once with the arena.
// Not locked: its owner decides who may allocate when.
#ifndef QUARN_LINKER_CORE_ARENA_H
#define QUARN_LINKER_CORE_ARENA_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quarn
{

class Arena
{
 public:
  // Chunks are CHUNK_SIZE bytes; a larger request gets a chunk of its own.
  explicit Arena(size_t chunk_size = 64 * 1024) : chunk_size_(chunk_size) {}
  ~Arena();

  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // SIZE bytes aligned to ALIGN (a power of two no larger than 16).
  void* allocate(size_t size, size_t align)
  {
    uintptr_t p = (reinterpret_cast<uintptr_t>(this->next_) + align - 1) & ~(align - 1);
    if (this->next_ == nullptr || p + size > reinterpret_cast<uintptr_t>(this->end_))
      return this->allocate_in_new_chunk(size, align);
    this->next_ = reinterpret_cast<char*>(p + size);
    return reinterpret_cast<void*>(p);
  }

  // Room for COUNT objects of T, left uninitialised; T needs no destructor.
  template<typename T>
  T* allocate_array(size_t count)
  {
    static_assert(std::is_trivially_destructible<T>::value, "the arena runs no destructors");
    return static_cast<T*>(this->allocate(sizeof(T) * count, alignof(T)));
  }

  // A NUL-terminated copy of TEXT.
  const char* save_string(std::string_view text)
  {
    char* p = static_cast<char*>(this->allocate(text.size() + 1, 1));
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
  }

  // Bytes taken from the system so far.
  size_t allocated_bytes() const { return this->allocated_bytes_; }

 private:
  void* allocate_in_new_chunk(size_t size, size_t align);

  size_t chunk_size_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t allocated_bytes_ = 0;
  std::vector<char*> chunks_;
};

} // namespace quarn

#endif // QUARN_LINKER_CORE_ARENA_H
