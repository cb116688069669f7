#include "linker/input/record-block.h"

#include <sys/mman.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace quarn
{

namespace
{

// Large enough that a link's records take a handful; pieces past a
// quarter of it get their own mapping.
const size_t chunk_bytes = size_t(8) << 20;
const size_t piece_alignment = alignof(std::max_align_t);

struct Block_state
{
  std::mutex lock;
  struct Mapping
  {
    void* base;
    size_t bytes;
  };
  std::vector<Mapping> mappings;
  // Free room of the last shared chunk.
  char* next = nullptr;
  char* limit = nullptr;
  size_t outstanding = 0;
};

// Never destroyed: records held by objects that outlive main may be given
// back during exit.
Block_state&
state()
{
  static Block_state* s = new Block_state();
  return *s;
}

void*
map_bytes(size_t bytes)
{
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED)
    throw std::bad_alloc();
  return p;
}

} // namespace

void*
Record_block::take(size_t bytes)
{
  if (bytes == 0)
    return nullptr;
  bytes = (bytes + piece_alignment - 1) & ~(piece_alignment - 1);
  Block_state& s = state();
  // Mapped and filled outside the lock: other threads' small pieces need
  // not wait for it.
  const bool own = bytes > chunk_bytes / 4;
  void* fresh = nullptr;
  for (;;)
    {
      {
        std::lock_guard<std::mutex> hold(s.lock);
        if (own && fresh != nullptr)
          {
            s.mappings.push_back(Block_state::Mapping{ fresh, bytes });
            ++s.outstanding;
            return fresh;
          }
        if (!own && fresh != nullptr)
          {
            // Another thread may have added a chunk meanwhile: the newer
            // one serves from here on.
            s.next = static_cast<char*>(fresh);
            s.limit = s.next + chunk_bytes;
            s.mappings.push_back(Block_state::Mapping{ fresh, chunk_bytes });
          }
        if (!own && static_cast<size_t>(s.limit - s.next) >= bytes)
          {
            void* piece = s.next;
            s.next += bytes;
            ++s.outstanding;
            return piece;
          }
      }
      fresh = map_bytes(own ? bytes : chunk_bytes);
    }
}

void
Record_block::give_back(void* piece)
{
  if (piece == nullptr)
    return;
  Block_state& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (--s.outstanding != 0)
    return;
  for (const Block_state::Mapping& m : s.mappings)
    munmap(m.base, m.bytes);
  s.mappings.clear();
  s.next = s.limit = nullptr;
}

size_t
Record_block::mappings()
{
  Block_state& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.mappings.size();
}

} // namespace quarn
