#include "linker/output/output-file.h"

#include <algorithm>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "linker/core/descriptors.h"
#include "linker/core/errors.h"
#include "linker/core/exit.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"

namespace quarn
{

namespace
{

// Reads the mask without leaving it changed. This runs from a static
// initialiser, before main and so before any thread exists: umask can only
// be read by setting it, and setting it while threads create files would
// race with them.
mode_t
read_umask_at_startup()
{
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

const mode_t startup_umask = read_umask_at_startup();

// How many empty writes in a row finish_and_close tolerates before it gives
// up on the image.
const int max_failed_writes = 3;

bool
is_unsupported_reservation(int err)
{
  return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

#ifdef MADV_POPULATE_WRITE
const int populate_for_write = MADV_POPULATE_WRITE;
#else
const int populate_for_write = 23;
#endif

// Outputs up to this size are made writable in one call.
const off_t populate_size_limit = 64 << 20;

// From this size on, an old output is released off the linking thread:
// freeing its cached pages costs about 0.2 ms a megabyte, a thread far less.
const off_t background_release_size = 4 << 20;

void*
close_released_file(void* arg)
{
  ::close(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
  return nullptr;
}

// Removes the old output at NAME. The last unlink of a large file whose
// pages are still cached frees them there and then, tens of milliseconds
// for a few hundred megabytes: such a file is held open across the unlink
// and closed by a detached thread, so that the freeing overlaps the link.
// Should the process end first, the kernel closes it as it would have.
void
remove_old_output(const char* name)
{
  int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0)
    {
      struct stat st;
      // Another link keeps the pages: the unlink frees nothing.
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1
          || st.st_size < background_release_size)
        {
          ::close(fd);
          fd = -1;
        }
    }
  ::unlink(name);
  if (fd < 0)
    return;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attr) == 0)
    {
      if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0)
        started = pthread_create(&thread, &attr, close_released_file,
                                 reinterpret_cast<void*>(static_cast<intptr_t>(fd)))
                  == 0;
      pthread_attr_destroy(&attr);
    }
  if (!started)
    ::close(fd);
}

} // namespace

mode_t
process_umask()
{
  return startup_umask;
}

Mapped_output_file::Mapped_output_file(const char* name)
  : name_(name), descriptor_(-1), file_size_(0), base_(nullptr),
    map_is_anonymous_(false), map_is_allocated_(false),
    map_is_in_memory_only_(false)
{
}

void
Mapped_output_file::open_output(int64_t file_size)
{
  this->file_size_ = file_size;
  if (!this->map_is_in_memory_only_)
    this->open_for_write();
  this->map_output();
}

void
Mapped_output_file::open_for_write()
{
  if (strcmp(this->name_, "-") == 0)
    {
      this->descriptor_ = 1;
      return;
    }

  const General_options& options = link_parameters->options();
  const bool relocatable = options.relocatable();

  // Once the old file is gone or the new one exists, a failed link must
  // remove it: no thread may end the process between that and the record.
  hold_off_exit();

  // O_NOFOLLOW everywhere: nobody may slip a symbolic link under the name
  // between our look at it and the open.
  int oflags = O_RDWR | O_CREAT | O_NOFOLLOW;
  struct stat st;
  if (::lstat(this->name_, &st) != 0)
    oflags |= O_EXCL;
  else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
    {
      if (st.st_size != 0)
        {
          // Replace, don't overwrite: a running program may still map the
          // old file.
          remove_old_output(this->name_);
          oflags |= O_EXCL;
        }
      else
        {
          // An empty file is kept (same inode) and made executable where
          // it is readable.
          oflags |= O_TRUNC;
          if (!relocatable && S_ISREG(st.st_mode))
            {
              mode_t mode = st.st_mode & 07777;
              mode_t wanted = (mode | ((mode & 0444) >> 2)) & ~process_umask();
              ::chmod(this->name_, wanted);
            }
        }
    }
  else
    oflags |= O_TRUNC;

  mode_t mode = relocatable ? 0666 : 0777;
  int fd = descriptor_cache.open(-1, this->name_, oflags, mode);
  int open_errno = errno;
  if (fd >= 0)
    note_output_created(this->name_);
  allow_exit();
  if (fd < 0)
    report_fatal(_("%s: open: %s"), this->name_, strerror(open_errno));
  this->descriptor_ = fd;
}

void
Mapped_output_file::map_output()
{
  if (link_parameters->options().mmap_output_file()
      && this->map_file_shared(true))
    {
      // Every page of a new output gets written: for a small output, making
      // them writable in one call costs less than a fault on each first
      // write. A large one is left to fault in as it is written: there the
      // one call took several times the faults' system time. Older kernels
      // refuse the advice, and the pages then fault in as before.
      if (this->file_size_ > 0 && this->file_size_ <= populate_size_limit)
        ::madvise(this->base_, static_cast<size_t>(this->file_size_), populate_for_write);
      return;
    }
  if (this->map_in_memory())
    return;
  report_fatal(_("%s: mmap: failed to allocate %lu bytes for output file: %s"),
               this->name_, static_cast<unsigned long>(this->file_size_),
               strerror(errno));
}

void
Mapped_output_file::reserve_file_space()
{
  int fd = this->descriptor_;
  off_t size = static_cast<off_t>(this->file_size_);

  if (link_parameters->options().posix_fallocate())
    {
      int err = ::posix_fallocate(fd, 0, size);
      if (err == 0)
        return;
      if (!is_unsupported_reservation(err))
        report_fatal(_("%s: %s"), this->name_, strerror(err));
    }

  if (::fallocate(fd, 0, 0, size) == 0)
    return;
  if (!is_unsupported_reservation(errno))
    report_fatal(_("%s: %s"), this->name_, strerror(errno));

  if (::ftruncate(fd, size) != 0)
    report_fatal(_("%s: %s"), this->name_, strerror(errno));
}

bool
Mapped_output_file::map_file_shared(bool writable)
{
  if (this->descriptor_ == 1 || this->descriptor_ == 2
      || this->map_is_in_memory_only_ || this->descriptor_ < 0)
    return false;

  struct stat st;
  if (::fstat(this->descriptor_, &st) != 0)
    return false;
  if (!S_ISREG(st.st_mode))
    return false;

  if (writable && this->file_size_ > 0)
    this->reserve_file_space();

  int prot = PROT_READ | (writable ? PROT_WRITE : 0);
  void* base = ::mmap(nullptr, static_cast<size_t>(this->file_size_), prot,
                      MAP_SHARED, this->descriptor_, 0);
  if (base == MAP_FAILED)
    return false;

  this->base_ = static_cast<unsigned char*>(base);
  this->map_is_anonymous_ = false;
  return true;
}

bool
Mapped_output_file::map_in_memory()
{
  // mmap refuses a length of 0; a one-byte image keeps base non-null.
  size_t len = this->file_size_ > 0 ? static_cast<size_t>(this->file_size_) : 1;
  void* base = ::mmap(nullptr, len, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base != MAP_FAILED)
    {
      this->map_is_allocated_ = false;
    }
  else
    {
      base = ::calloc(len, 1);
      if (base == nullptr)
        return false;
      this->map_is_allocated_ = true;
    }
  this->base_ = static_cast<unsigned char*>(base);
  this->map_is_anonymous_ = true;
  return true;
}

void
Mapped_output_file::unmap_output()
{
  if (!this->map_is_anonymous_ && this->base_ != nullptr)
    {
      if (::munmap(this->base_, static_cast<size_t>(this->file_size_)) != 0)
        report_error(_("%s: munmap: %s"), this->name_, strerror(errno));
    }
  this->base_ = nullptr;
}

void
Mapped_output_file::track_written_chunks(uint64_t chunk_size, int64_t max_size)
{
  if (chunk_size == 0)
    quarn_unreachable();
  this->written_chunk_size_ = chunk_size;
  this->written_count_
    = static_cast<uint64_t>(std::max(this->file_size_, max_size)) / chunk_size + 1;
  this->written_flags_.reset(new unsigned char[this->written_count_]());
  this->written_ = this->written_flags_.get();
  this->all_written_ = false;
  this->tracked_size_ = this->file_size_;
}

void
Mapped_output_file::note_view(int64_t start, int64_t size)
{
  // Larger views are mostly new contents: copying them would cost more
  // than hashing their pieces again.
  constexpr int64_t small_view = 4096;
  if (size <= 0 || size > small_view || start + size > this->tracked_size_)
    {
      this->note_written(start, size);
      return;
    }
  // Pieces that count as written already need no copy.
  const uint64_t first = static_cast<uint64_t>(start) / this->written_chunk_size_;
  const uint64_t last = static_cast<uint64_t>(start + size - 1) / this->written_chunk_size_;
  bool all = last < this->written_count_;
  for (uint64_t i = first; all && i <= last; ++i)
    all = __atomic_load_n(&this->written_[i], __ATOMIC_RELAXED) != 0;
  if (all)
    return;
  std::lock_guard<std::mutex> hold(this->saved_lock_);
  const size_t at = this->saved_bytes_.size();
  this->saved_bytes_.insert(this->saved_bytes_.end(), this->base_ + start,
                            this->base_ + start + size);
  this->saved_views_.push_back(Saved_view{ start, size, at });
}

void
Mapped_output_file::write_aside(int64_t start, int64_t size)
{
  if (this->aside_size_ != 0 || start < 0 || size <= 0 || size > this->file_size_ - start)
    quarn_unreachable();
  this->aside_.reset(new unsigned char[static_cast<size_t>(size)]);
  memcpy(this->aside_.get(), this->base_ + start, static_cast<size_t>(size));
  this->aside_start_ = start;
  this->aside_size_ = size;
}

void
Mapped_output_file::flush_aside()
{
  if (this->aside_size_ == 0)
    return;
  const int64_t start = this->aside_start_;
  const size_t size = static_cast<size_t>(this->aside_size_);
  // Views go to the file again, write_changed's own among them.
  this->aside_size_ = 0;
  this->write_changed(start, this->aside_.get(), size);
  this->aside_.reset();
}

void
Mapped_output_file::write_changed(int64_t start, const unsigned char* bytes, size_t length)
{
  const int64_t size = static_cast<int64_t>(length);
  unsigned char* view = this->get_output_view_writing(start, size, start, 0);
  if (this->written_ == nullptr && !this->keeping_previous_)
    {
      memcpy(view, bytes, length);
      return;
    }
  constexpr size_t block = 4096;
  size_t at = 0;
  while (at < length)
    {
      const size_t n = std::min(block, length - at);
      if (memcmp(view + at, bytes + at, n) == 0)
        {
          at += n;
          continue;
        }
      size_t end = at + n;
      while (end < length)
        {
          const size_t m = std::min(block, length - end);
          if (memcmp(view + end, bytes + end, m) == 0)
            break;
          end += m;
        }
      if (this->written_ != nullptr)
        this->note_written(start + static_cast<int64_t>(at), static_cast<int64_t>(end - at));
      this->keep_previous(start + static_cast<int64_t>(at), static_cast<int64_t>(end - at));
      memcpy(view + at, bytes + at, end - at);
      at = end;
    }
}

// The pages of an output updated in place as they were before the update
// changed them, with the previous size: a failed link writes them back.
class Previous_pages
{
 public:
  static constexpr int64_t page_size = 4096;

  Previous_pages(const char* name, int64_t size)
    : name_(name), size_(size),
      flags_(new unsigned char[static_cast<size_t>((size + page_size - 1) / page_size)]())
  { }

  // Copies the pages of [START, END) from BASE that no writer had yet.
  void keep(const unsigned char* base, int64_t start, int64_t end)
  {
    end = std::min(end, this->size_);
    for (int64_t page = start / page_size; page * page_size < end; ++page)
      {
        unsigned char* flag = &this->flags_[static_cast<size_t>(page)];
        if (__atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0)
          continue;
        std::lock_guard<std::mutex> hold(this->lock_);
        if (__atomic_load_n(flag, __ATOMIC_RELAXED) != 0)
          continue;
        // No writer has had this page yet: its bytes are the previous ones.
        const int64_t at = page * page_size;
        const size_t n = static_cast<size_t>(std::min(page_size, this->size_ - at));
        Page kept{ at, std::unique_ptr<unsigned char[]>(new unsigned char[n]) };
        memcpy(kept.bytes.get(), base + at, n);
        this->pages_.push_back(std::move(kept));
        __atomic_store_n(flag, 1, __ATOMIC_RELEASE);
      }
  }

  // Writes the kept pages back through the file's name (the image may be
  // gone) and gives the file its previous size.
  static void restore(void* arg)
  {
    Previous_pages* self = static_cast<Previous_pages*>(arg);
    std::lock_guard<std::mutex> hold(self->lock_);
    // Opened as the update opened it.
    int fd = ::open(self->name_, O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0;
    for (size_t i = 0; ok && i < self->pages_.size(); ++i)
      {
        const Page& p = self->pages_[i];
        const size_t n = static_cast<size_t>(std::min(page_size, self->size_ - p.start));
        ok = ::pwrite(fd, p.bytes.get(), n, static_cast<off_t>(p.start))
             == static_cast<ssize_t>(n);
      }
    ok = ok && ::ftruncate(fd, static_cast<off_t>(self->size_)) == 0;
    if (!ok)
      report_info(_("%s: cannot put back the previous output: %s"), self->name_,
                  strerror(errno));
    if (fd >= 0)
      ::close(fd);
  }

 private:
  struct Page
  {
    int64_t start;
    std::unique_ptr<unsigned char[]> bytes;
  };

  const char* name_;
  int64_t size_;
  // One per page, set once its copy is made.
  std::unique_ptr<unsigned char[]> flags_;
  std::mutex lock_;
  std::vector<Page> pages_;
};

void
Mapped_output_file::keep_previous_contents()
{
  // An image in memory reaches the file only at the end, when the link
  // has not failed.
  if (this->map_is_anonymous_ || this->base_ == nullptr || this->previous_pages_ != nullptr)
    return;
  this->previous_size_ = this->file_size_;
  // Never freed: a link may fail after the file is closed.
  this->previous_pages_ = new Previous_pages(this->name_, this->file_size_);
  this->keeping_previous_ = true;
  note_output_updated_in_place(&Previous_pages::restore, this->previous_pages_);
}

void
Mapped_output_file::keep_previous_pages(int64_t start, int64_t size)
{
  this->previous_pages_->keep(this->base_, start, start + size);
}

void
Mapped_output_file::stop_tracking_written_chunks()
{
  if (this->written_ != nullptr)
    for (const Saved_view& v : this->saved_views_)
      if (memcmp(this->saved_bytes_.data() + v.copy, this->base_ + v.start,
                 static_cast<size_t>(v.size)) != 0)
        this->note_written(v.start, v.size);
  this->saved_views_.clear();
  this->saved_views_.shrink_to_fit();
  this->saved_bytes_.clear();
  this->saved_bytes_.shrink_to_fit();
  this->written_ = nullptr;
}

bool
Mapped_output_file::chunk_written(uint64_t i) const
{
  if (this->written_flags_ == nullptr || __atomic_load_n(&this->all_written_, __ATOMIC_RELAXED)
      || i >= this->written_count_)
    return true;
  return __atomic_load_n(&this->written_flags_[i], __ATOMIC_RELAXED) != 0;
}

void
Mapped_output_file::note_written(int64_t start, int64_t size)
{
  if (size <= 0)
    return;
  const uint64_t first = static_cast<uint64_t>(start) / this->written_chunk_size_;
  const uint64_t last = static_cast<uint64_t>(start + size - 1) / this->written_chunk_size_;
  for (uint64_t i = first; i <= last; ++i)
    {
      if (i >= this->written_count_)
        {
          __atomic_store_n(&this->all_written_, true, __ATOMIC_RELAXED);
          return;
        }
      if (__atomic_load_n(&this->written_[i], __ATOMIC_RELAXED) == 0)
        __atomic_store_n(&this->written_[i], 1, __ATOMIC_RELAXED);
    }
}

void
Mapped_output_file::grow_to(int64_t new_size)
{
  // New bytes at the end count as written.
  if (this->written_ != nullptr && new_size > this->file_size_)
    this->note_written(this->file_size_, new_size - this->file_size_);
  if (this->map_is_anonymous_ && this->map_is_allocated_)
    {
      size_t new_len = new_size > 0 ? static_cast<size_t>(new_size) : 1;
      void* p = ::realloc(this->base_, new_len);
      if (p == nullptr)
        report_out_of_memory();
      unsigned char* base = static_cast<unsigned char*>(p);
      if (new_size > this->file_size_)
        memset(base + this->file_size_, 0,
               static_cast<size_t>(new_size - this->file_size_));
      this->base_ = base;
    }
  else if (this->map_is_anonymous_)
    {
      size_t old_len = this->file_size_ > 0 ? static_cast<size_t>(this->file_size_) : 1;
      size_t new_len = new_size > 0 ? static_cast<size_t>(new_size) : 1;
      void* p = ::mremap(this->base_, old_len, new_len, MREMAP_MAYMOVE);
      if (p == MAP_FAILED)
        report_fatal(_("%s: mremap: %s"), this->name_, strerror(errno));
      this->base_ = static_cast<unsigned char*>(p);
    }
  else
    {
      this->unmap_output();
      this->file_size_ = new_size;
      if (!this->map_file_shared(true))
        report_fatal(_("%s: mmap: %s"), this->name_, strerror(errno));
    }
  this->file_size_ = new_size;
}

void
Mapped_output_file::write_image()
{
  const unsigned char* p = this->base_;
  size_t left = static_cast<size_t>(this->file_size_);
  int failures = 0;
  while (left > 0)
    {
      ssize_t n = ::write(this->descriptor_, p, left);
      if (n > 0)
        {
          p += n;
          left -= static_cast<size_t>(n);
          failures = 0;
          continue;
        }
      if (n < 0 && errno == EINTR)
        continue;
      // A write error (a full disk, the file-size limit) only repeats
      // itself: said once, it ends the writing.
      if (n < 0)
        {
          report_error(_("%s: write: %s"), this->name_, strerror(errno));
          return;
        }
      // Writing nothing may pass; a descriptor that keeps at it would hold
      // the link here forever.
      if (++failures >= max_failed_writes)
        {
          report_error(_("%s: write: unexpected 0 return-value"), this->name_);
          return;
        }
    }
}

void
Mapped_output_file::finish_and_close()
{
  if (this->map_is_anonymous_ && !this->map_is_in_memory_only_
      && this->base_ != nullptr && this->descriptor_ >= 0)
    this->write_image();

  this->unmap_output();

  if (this->descriptor_ >= 0 && this->descriptor_ != 1
      && this->descriptor_ != 2 && !this->map_is_in_memory_only_)
    {
      // The descriptor came from the cache, which closes it and keeps its
      // records straight (a failed close is reported there).
      descriptor_cache.release(this->descriptor_, true);
    }
  this->descriptor_ = -1;
}

bool
Mapped_output_file::open_existing_output(const char* base_name, bool writable)
{
  if (strcmp(this->name_, "-") == 0)
    return false;

  if (base_name != nullptr && strcmp(base_name, this->name_) == 0)
    report_fatal(_("%s: incremental base and output file name are the same"),
                 base_name);

  const char* path = base_name != nullptr ? base_name : this->name_;
  struct stat st;
  if (::stat(path, &st) != 0)
    {
      report_info(_("%s: stat: %s"), path, strerror(errno));
      return false;
    }
  if (st.st_size == 0)
    {
      report_info(_("%s: incremental base file is empty"), path);
      return false;
    }

  if (base_name != nullptr)
    {
      int fd = descriptor_cache.open(-1, base_name, O_RDONLY, 0);
      if (fd < 0)
        {
          report_info(_("%s: open: %s"), base_name, strerror(errno));
          return false;
        }
      int64_t total = st.st_size;
      this->open_output(total);
      int64_t done = 0;
      bool ok = true;
      while (done < total)
        {
          ssize_t n = ::read(fd, this->base_ + done,
                             static_cast<size_t>(total - done));
          if (n < 0)
            {
              if (errno == EINTR)
                continue;
              report_info(_("%s: read failed: %s"), base_name, strerror(errno));
              ok = false;
              break;
            }
          if (n == 0)
            {
              report_info(_("%s: file too short: read only %lld of %lld bytes"),
                          base_name, static_cast<long long>(done),
                          static_cast<long long>(total));
              ok = false;
              break;
            }
          done += n;
        }
      descriptor_cache.release(fd, true);
      return ok;
    }

  int fd = descriptor_cache.open(-1, this->name_, writable ? O_RDWR : O_RDONLY, 0);
  if (fd < 0)
    {
      report_info(_("%s: open: %s"), this->name_, strerror(errno));
      return false;
    }
  this->descriptor_ = fd;
  this->file_size_ = st.st_size;
  if (this->map_file_shared(writable))
    return true;
  descriptor_cache.release(fd, false);
  this->descriptor_ = -1;
  this->file_size_ = 0;
  return false;
}

} // namespace quarn
