// The descriptor cache: every input file, the output file and the build-id
// random source obtain their file descriptors here, so that a link over
// thousands of inputs keeps the number of open descriptors below a limit
// while a file that comes back for its descriptor usually finds it still
// open.
#ifndef QUARN_LINKER_CORE_DESCRIPTORS_H
#define QUARN_LINKER_CORE_DESCRIPTORS_H

#include <string>
#include <vector>

#include "linker/core/quarn-threads.h"

namespace quarn
{

class Descriptor_cache
{
 public:
  // The limit an ordinary link starts with, a little under the usual soft
  // limit of the process.
  static const int default_limit = 8192 - 16;
  // The limit while file tracing is on, so that closing and reopening is
  // exercised; also the floor after running out of descriptors.
  static const int debug_limit = 8;

  Descriptor_cache();
  ~Descriptor_cache();

  Descriptor_cache(const Descriptor_cache&) = delete;
  Descriptor_cache& operator=(const Descriptor_cache&) = delete;

  // Returns a descriptor for NAME opened with FLAGS (close-on-exec and large
  // files are added) and MODE, or a negative value with errno set.
  // PREVIOUS is the descriptor the caller had before, or -1: when the cache
  // still holds it open for the same name and nobody uses it, it is handed
  // back without a new open.
  int open(int previous, const char* name, int flags, int mode);

  // Hands DESCRIPTOR back. PERMANENTLY closes it now; otherwise it stays
  // open for its owner until the cache needs room.
  void release(int descriptor, bool permanently);

  // Closes the most recently released read-only descriptor that nobody
  // uses; false when there is none.
  bool close_some_descriptor();

  // Closes every released read-only descriptor.
  void close_every_descriptor();

  // Figures for checks and tests.
  int open_count() const { return open_count_; }
  int limit() const { return limit_; }
  // Whether the cache holds DESCRIPTOR open (in use or released).
  bool is_open(int descriptor) const;

 private:
  // What the cache knows about one descriptor number. The record keeps its
  // own copy of the file name: the file that opened it may be gone by the
  // time the descriptor is closed or asked for again.
  struct Descriptor_record
  {
    Descriptor_record()
      : name(), is_open(false), stack_next(-1), in_use(false), is_writable(false),
        on_stack(false)
    {}

    std::string name;
    // False when the record holds no open descriptor (the name is stale).
    bool is_open;
    // The next descriptor down the release stack, -1 at the bottom.
    int stack_next;
    bool in_use;
    bool is_writable;
    bool on_stack;
  };

  // Whether the files debug flag is on.
  static bool tracing();

  // Closes DESCRIPTOR, warning on failure; the record is forgotten either
  // way.
  void close_descriptor(int descriptor, Descriptor_record* record);

  // Takes DESCRIPTOR off the release stack wherever it sits.
  void unlink_from_stack(int descriptor);

  Mutex* lock_;
  Initialize_lock initialize_lock_;
  std::vector<Descriptor_record> records_;
  // Top of the stack of released read-only descriptors, most recent first.
  int stack_top_;
  int open_count_;
  int limit_;
};

// The one cache of the process.
extern Descriptor_cache descriptor_cache;

} // namespace quarn

#endif // QUARN_LINKER_CORE_DESCRIPTORS_H
