#include "linker/core/arena.h"

#include <cstdlib>

#include "common/alloc.h"

namespace quarn
{

Arena::~Arena()
{
  for (char* chunk : this->chunks_)
    free(chunk);
}

void*
Arena::allocate_in_new_chunk(size_t size, size_t align)
{
  // Chunks come from malloc, aligned for any fundamental type.
  const size_t need = size + align;
  if (need > this->chunk_size_ / 4)
    {
      // A large block would waste most of a fresh chunk's tail: it gets a
      // chunk of its own and the current chunk stays in use.
      char* block = static_cast<char*>(xmalloc(need));
      this->chunks_.push_back(block);
      this->allocated_bytes_ += need;
      uintptr_t p = (reinterpret_cast<uintptr_t>(block) + align - 1) & ~(align - 1);
      return reinterpret_cast<void*>(p);
    }
  char* chunk = static_cast<char*>(xmalloc(this->chunk_size_));
  this->chunks_.push_back(chunk);
  this->allocated_bytes_ += this->chunk_size_;
  this->next_ = chunk;
  this->end_ = chunk + this->chunk_size_;
  return this->allocate(size, align);
}

} // namespace quarn
