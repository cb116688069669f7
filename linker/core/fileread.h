// Reading input files through cached views.
//
// Every byte the linker takes from an input file goes through one File_read.
// Callers ask for a pointer into a view of the file (view_bytes), for a view
// that stays valid beyond the current task (hold_view), or for bytes copied
// into their own buffer (read_range, read_multiple). Views cover whole
// 8192-byte pages so that neighbouring requests share one mapping; they are
// mapped read-only where possible and copied only when a byte shift is
// needed. Between tasks a file is released: its descriptor goes back to the
// descriptor cache and its views are dropped unless marked for caching.
#ifndef QUARN_LINKER_CORE_FILEREAD_H
#define QUARN_LINKER_CORE_FILEREAD_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "linker/core/token.h"

namespace quarn
{

class Task;
class File_view;

static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits wide");

// A modification time.
struct Timespec
{
  int64_t seconds;
  int32_t nanoseconds;
};

// One entry of a read_multiple call: SIZE bytes at FILE_OFFSET (relative to
// the base given to read_multiple) into BUFFER.
struct Read_request
{
  Read_request(off_t file_offset_arg, uint64_t size_arg, void* buffer_arg)
    : file_offset(file_offset_arg), size(size_arg), buffer(buffer_arg)
  {}

  off_t file_offset;
  uint64_t size;
  void* buffer;
};

// Requests sorted by offset and not overlapping.
typedef std::vector<Read_request> Read_multiple;

// The process-wide figures behind the --stats lines on reading.
struct Read_statistics
{
  uint64_t current_mapped_bytes;
  uint64_t total_mapped_bytes;
  uint64_t maximum_mapped_bytes;
};

class File_read
{
 public:
  // Views are made of whole pages of this size.
  static const off_t page_size = 8192;

  enum Clear_views_mode
  {
    // At a release: keep what is cached, locked or shared.
    CLEAR_VIEWS_NORMAL = 0,
    // After an archive's members are scanned: drop views even though many
    // members are attached.
    CLEAR_VIEWS_ARCHIVE = 1,
    // At destruction: drop everything that is not locked.
    CLEAR_VIEWS_ALL = 2
  };

  // One held range of the file.
  class View
  {
   public:
    enum Data_ownership
    {
      // Someone else's bytes; the view is permanent.
      DATA_NOT_OWNED = 0,
      // Allocated with malloc; freed with free.
      DATA_ALLOCATED = 1,
      // Mapped with mmap; unmapped with munmap.
      DATA_MAPPED = 2
    };

    View(off_t start, uint64_t size, const unsigned char* data, unsigned int byteshift,
         bool cache, Data_ownership data_ownership)
      : start_(start), size_(size), data_(data), lock_count_(0), byteshift_(byteshift),
        cache_(cache), data_ownership_(data_ownership), accessed_(true)
    {}

    ~View();

    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // File offset of the first file byte held.
    off_t start() const { return start_; }
    // Number of file bytes held.
    uint64_t size() const { return size_; }
    // The held bytes: byteshift() zero bytes, then the file's bytes.
    const unsigned char* data() const { return data_; }

    void lock() { ++lock_count_; }
    void unlock();
    bool is_locked() const { return lock_count_ > 0; }

    unsigned int byteshift() const { return byteshift_; }

    bool should_cache() const { return cache_; }
    void set_cache() { cache_ = true; }
    void clear_cache() { cache_ = false; }

    bool is_permanent_view() const { return data_ownership_ == DATA_NOT_OWNED; }
    Data_ownership data_ownership() const { return data_ownership_; }

    bool accessed() const { return accessed_; }
    void set_accessed() { accessed_ = true; }
    void clear_accessed() { accessed_ = false; }

    // Whether the view holds the file bytes [START, START + SIZE).
    bool contains(off_t start, uint64_t size) const
    {
      return (start >= start_ && static_cast<uint64_t>(start - start_) <= size_
              && size <= size_ - static_cast<uint64_t>(start - start_));
    }

   private:
    off_t start_;
    uint64_t size_;
    const unsigned char* data_;
    int lock_count_;
    unsigned int byteshift_;
    bool cache_;
    Data_ownership data_ownership_;
    bool accessed_;
  };

  File_read();
  ~File_read();

  File_read(const File_read&) = delete;
  File_read& operator=(const File_read&) = delete;

  // Opens NAME read-only through the descriptor cache and makes TASK the
  // holder. False when it cannot be opened; errno then tells why.
  bool open(const Task* task, const std::string& name);

  // Opens over SIZE bytes at CONTENTS that are already in memory and that
  // outlive this file; NAME is used in messages.
  bool open(const Task* task, const std::string& name, const unsigned char* contents,
            off_t size);

  // The path as opened; empty before open.
  const std::string& filename() const { return name_; }

  // The size of the file.
  off_t filesize() const { return size_; }

  // The input objects built over this file: each adds one when made and
  // removes one when destroyed. A count above 1 keeps views and the
  // descriptor across releases.
  void increment_object_count() { ++object_count_; }
  void decrement_object_count()
  {
    quarn_assert(object_count_ > 0);
    --object_count_;
  }
  int object_count() const { return object_count_; }

  // The write lock that says which task holds the file.
  Task_token* token() { return &token_; }

  // Makes the first view of the file map all of it, as --map-whole-files
  // does for every file: one mapping then serves every later request, and
  // no view is mapped again or displaced. For files whose views stay
  // mapped until exit anyway.
  void set_map_whole_file() { map_whole_file_ = true; }

  // Makes TASK the holder of a released file that TASK did not claim.
  void lock(const Task* task);

  // Releases the file and stops TASK holding it.
  void unlock_file(const Task* task);

  // Whether a task holds the file.
  bool is_locked() const;

  // Ends the current holder's use of views and descriptor: hands the
  // descriptor back and drops uncached views, unless several objects share
  // the file. The holder stays the token's writer.
  void release();

  // Gets the descriptor back from the descriptor cache when it was handed
  // back; every operation that needs the descriptor calls this first.
  void reacquire_descriptor();

  // A pointer to SIZE bytes at file offset BASE + START, valid while the
  // current task holds the file. BASE is where the object starts in the file
  // (an archive member's offset); with ALIGNED, the object's first byte lands
  // on an address aligned to the target's word size. CACHE keeps the view
  // across releases.
  const unsigned char* view_bytes(off_t base, off_t start, uint64_t size, bool aligned,
                                  bool cache);

  // Whether ALIGNED views of archive members are copied onto word
  // boundaries. Readers load through the byte-order accessors, which take
  // any address, so where the host processor loads from any address too the
  // copies only cost time and memory and are off; tests turn them on to
  // exercise them on any host.
  static void set_shift_members(bool shift);

  // The same as a view that stays valid until the returned File_view, which
  // the caller owns, is deleted.
  File_view* hold_view(off_t base, off_t start, uint64_t size, bool aligned, bool cache);

  // Copies file bytes [START, START + SIZE) into BUFFER.
  void read_range(off_t start, uint64_t size, void* buffer);

  // Copies file bytes [START, START + SIZE) into BUFFER without looking for
  // a view.
  void read_bytes(off_t start, uint64_t size, void* buffer);

  // Fills every request, offsets relative to BASE. Requests less than a page
  // apart are read together.
  void read_multiple(off_t base, const Read_multiple& requests);

  // Drops views as MODE says.
  void clear_views(Clear_views_mode mode);

  // Stops keeping views across releases, unless several objects share the
  // file.
  void drop_view_cache_marks();

  // The file's modification time.
  Timespec modification_time();

  // The modification time of PATH, without opening it; false when it cannot
  // be read.
  static bool path_modification_time(const char* path, Timespec* mtime);

  // The two --stats lines on reading.
  static void print_read_statistics();

  // The figures behind them.
  static Read_statistics read_statistics();

  // The views of the file, for checks and tests.
  size_t view_count() const { return views_.size(); }
  size_t saved_view_count() const { return saved_views_.size(); }
  // The view with the given key, or null.
  const View* find_view_by_key(off_t start, unsigned int byteshift) const;
  // Whether the file holds its descriptor now.
  bool is_descriptor_held() const { return is_descriptor_held_; }
  int descriptor() const { return descriptor_; }

 private:
  // "Any byte shift will do" for find_view.
  static const unsigned int any_byteshift = ~0U;

  typedef std::pair<off_t, unsigned int> View_key;
  typedef std::map<View_key, View*> Views;

  // The byte shift that aligns an object starting at file offset BASE.
  static unsigned int byteshift_for(off_t base);

  View* find_or_make_view(off_t base, off_t start, uint64_t size, bool aligned, bool cache);
  View* find_view(off_t start, uint64_t size, unsigned int byteshift, View** shifted_view);
  View* make_view(off_t start, uint64_t size, unsigned int byteshift, bool cache);
  void add_view(View* view);
  void do_readv(off_t base, const Read_multiple& requests, size_t first, size_t count);

  // Adds the bytes mapped since the last release to the statistics.
  void record_mapped_bytes();

  std::string name_;
  int descriptor_;
  bool is_descriptor_held_;
  int object_count_;
  off_t size_;
  Task_token token_;
  Views views_;
  // Views displaced from views_ by a larger one with the same key; they may
  // still be locked.
  std::vector<View*> saved_views_;
  uint64_t mapped_bytes_;
  bool released_;
  View* whole_file_view_;
  bool map_whole_file_;
};

// A view kept beyond the task that made it. Deleting it requires that a task
// holds the file.
class File_view
{
 public:
  ~File_view();

  File_view(const File_view&) = delete;
  File_view& operator=(const File_view&) = delete;

  const unsigned char* data() const { return data_; }

  // Whether the bytes stay where they are until the file is destroyed, so
  // that a pointer to them may outlive this view: a permanent view, or a
  // mapping while --keep-files-mapped keeps every mapping.
  bool bytes_outlive_view() const;

 private:
  friend class File_read;

  File_view(File_read& file, File_read::View* view, const unsigned char* data)
    : file_(file), view_(view), data_(data)
  {}

  File_read& file_;
  File_read::View* view_;
  const unsigned char* data_;
};

} // namespace quarn

#endif // QUARN_LINKER_CORE_FILEREAD_H
