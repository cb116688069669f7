// Reading input files through cached views.
#include "linker/core/fileread.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "linker/core/descriptors.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-guard.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn-threads.h"
#include "linker/core/quarn.h"

namespace quarn
{

namespace
{

// The read statistics of the whole process and their lock, which can be
// built only once the options are known.
Mutex* file_counts_lock = nullptr;
Initialize_lock file_counts_initialize_lock(&file_counts_lock);
Read_statistics file_counts = { 0, 0, 0 };

// Holds the statistics lock when it exists; before the options are set
// there is only one thread.
class Hold_file_counts_lock
{
 public:
  Hold_file_counts_lock()
    : hold_(file_counts_initialize_lock.ensure_lock() ? file_counts_lock : nullptr)
  {}

 private:
  Hold_optional_lock hold_;
};

// Whether mapped bytes are counted: with --stats, and before the options
// are known.
bool
counting_mapped_bytes()
{
  return !link_parameters->options_valid() || link_parameters->options().stats();
}

bool
tracing_files()
{
  return link_parameters->is_debugging_enabled(DEBUG_FILES);
}

// One readv takes at most this many requests, each with a gap entry in
// front of it.
const size_t max_readv_requests = 128;
const size_t max_readv_entries = 2 * max_readv_requests;

} // namespace

// File_read::View.

File_read::View::~View()
{
  quarn_assert(this->lock_count_ == 0);
  switch (this->data_ownership_)
    {
    case DATA_ALLOCATED:
      free(const_cast<unsigned char*>(this->data_));
      break;
    case DATA_MAPPED:
      if (::munmap(const_cast<unsigned char*>(this->data_), this->size_) != 0)
        report_warning(_("munmap failed: %s"), strerror(errno));
      if (counting_mapped_bytes())
        {
          Hold_file_counts_lock hold;
          file_counts.current_mapped_bytes -= this->size_;
        }
      break;
    case DATA_NOT_OWNED:
      break;
    default:
      quarn_unreachable();
    }
}

void
File_read::View::unlock()
{
  quarn_assert(this->lock_count_ > 0);
  --this->lock_count_;
}

// File_read.

File_read::File_read()
  : name_(), descriptor_(-1), is_descriptor_held_(false), object_count_(0), size_(0),
    token_(false), views_(), saved_views_(), mapped_bytes_(0), released_(true),
    whole_file_view_(nullptr), map_whole_file_(false)
{}

File_read::~File_read()
{
  quarn_assert(!this->token_.is_blocker() && !this->token_.has_writer());
  if (this->is_descriptor_held_)
    {
      descriptor_cache.release(this->descriptor_, true);
      this->is_descriptor_held_ = false;
    }
  this->name_.clear();
  this->clear_views(CLEAR_VIEWS_ALL);
  // What is left is permanent (in-memory contents) and goes with the file;
  // a view still locked would leave a File_view pointing at nothing.
  for (Views::iterator p = this->views_.begin(); p != this->views_.end(); ++p)
    {
      quarn_assert(!p->second->is_locked());
      delete p->second;
    }
  this->views_.clear();
}

bool
File_read::open(const Task* task, const std::string& name)
{
  quarn_assert(this->name_.empty() && this->descriptor_ < 0 && !this->token_.has_writer());
  this->name_ = name;

  // The first argument is the descriptor held before, none here; reacquire_descriptor passes the
  // previous number instead. A failed open returns false without a message.
  this->descriptor_ = descriptor_cache.open(-1, this->name_.c_str(), O_RDONLY, 0);
  if (this->descriptor_ < 0)
    return false;

  this->is_descriptor_held_ = true;
  struct stat st;
  if (::fstat(this->descriptor_, &st) < 0)
    {
      report_error(_("%s: fstat failed: %s"), this->name_.c_str(), strerror(errno));
      // Nothing can be viewed; every request then fails its range check.
      this->size_ = 0;
    }
  else
    {
      this->size_ = st.st_size;
      note_input_file(st, this->name_.c_str());
    }

  if (tracing_files())
    link_parameters->errors()->emit_debug("Attempt to open %s succeeded", this->name_.c_str());

  // From here the opening task is the writer on the token and the file counts as in use (released_
  // false) until unlock_file.
  this->token_.add_writer(task);
  this->released_ = false;
  return true;
}

bool
File_read::open(const Task* task, const std::string& name, const unsigned char* contents,
                off_t size)
{
  quarn_assert(this->name_.empty() && this->descriptor_ < 0 && !this->token_.has_writer());
  quarn_assert(size >= 0);
  this->name_ = name;
  // In-memory contents become the whole-file view at shift 0, not owned and so never freed here;
  // with no descriptor, any read past them is fatal in read_bytes.
  this->whole_file_view_ = new View(0, size, contents, 0, false, View::DATA_NOT_OWNED);
  this->add_view(this->whole_file_view_);
  this->size_ = size;
  this->token_.add_writer(task);
  this->released_ = false;
  return true;
}

void
File_read::lock(const Task* task)
{
  // A file can be locked again only after release has run.
  quarn_assert(this->released_);
  if (tracing_files())
    link_parameters->errors()->emit_debug("Locking file \"%s\"", this->name_.c_str());
  this->token_.add_writer(task);
  this->released_ = false;
}

void
File_read::unlock_file(const Task* task)
{
  if (tracing_files())
    link_parameters->errors()->emit_debug("Unlocking file \"%s\"", this->name_.c_str());
  // release must come first: it asserts is_locked, which holds only while the token still has a
  // writer.
  this->release();
  this->token_.remove_writer(task);
}

bool
File_read::is_locked() const
{
  // Once no writer is left the file must have been released; the assert catches a writer removed
  // without release.
  if (this->token_.has_writer())
    return true;
  quarn_assert(this->released_);
  return false;
}

void
File_read::record_mapped_bytes()
{
  if (!counting_mapped_bytes())
    return;
  Hold_file_counts_lock hold;
  // total keeps growing and current rises; maximum is the high-water mark of current. With current
  // at 4096 and 8192 newly mapped, current becomes 12288 and raises maximum if it was lower.
  file_counts.total_mapped_bytes += this->mapped_bytes_;
  file_counts.current_mapped_bytes += this->mapped_bytes_;
  if (file_counts.current_mapped_bytes > file_counts.maximum_mapped_bytes)
    file_counts.maximum_mapped_bytes = file_counts.current_mapped_bytes;
}

void
File_read::release()
{
  quarn_assert(this->is_locked());

  // mapped_bytes_ holds only the bytes mmapped by make_view since the last lock; they move into
  // the process counts at each release.
  this->record_mapped_bytes();
  this->mapped_bytes_ = 0;

  // A file shared by several objects (an archive) keeps its views and its
  // descriptor: the next member's task needs them again.
  if (this->object_count_ <= 1)
    {
      // CLEAR_VIEWS_NORMAL still keeps locked, permanent and, per clear_views, cached or
      // kept-mapped views.
      this->clear_views(CLEAR_VIEWS_NORMAL);
      if (this->is_descriptor_held_)
        {
          descriptor_cache.release(this->descriptor_, false);
          this->is_descriptor_held_ = false;
        }
    }

  this->released_ = true;
}

void
File_read::reacquire_descriptor()
{
  if (this->is_descriptor_held_)
    return;
  // release may have given the descriptor back, so any path that touches the file must call this
  // first.
  this->descriptor_ =
    descriptor_cache.open(this->descriptor_, this->name_.c_str(), O_RDONLY, 0);
  if (this->descriptor_ < 0)
    report_fatal(_("could not reopen file %s"), this->name_.c_str());
  this->is_descriptor_held_ = true;
}

namespace
{

#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
bool shift_members = false;
#else
bool shift_members = true;
#endif

} // namespace

void
File_read::set_shift_members(bool shift)
{
  // This changes the setting for the whole process, with no lock.
  shift_members = shift;
}

unsigned int
File_read::byteshift_for(off_t base)
{
  // No padding at base 0 or with shifting off. Otherwise the padding puts the byte at base on a
  // word boundary of a malloc'd buffer. The view begins on a page, so base lands at buffer offset
  // byteshift + base - page. With word 8 and base 0x1005, that is (8 - 5) % 8 = 3, and the offset
  // is 3 + 5 = 8.
  if (base == 0 || !shift_members)
    return 0;
  // Before any target is chosen, align for the widest word.
  unsigned int word = 8;
  if (link_parameters->target_valid())
    word = link_parameters->target_size() / 8;
  return (word - static_cast<unsigned int>(base % word)) % word;
}

const File_read::View*
File_read::find_view_by_key(off_t start, unsigned int byteshift) const
{
  // The key pairs start with byteshift, so the same pages can be held at several shifts at once.
  Views::const_iterator p = this->views_.find(View_key(start, byteshift));
  return p == this->views_.end() ? nullptr : p->second;
}

File_read::View*
File_read::find_view(off_t start, uint64_t size, unsigned int byteshift, View** shifted_view)
{
  if (shifted_view != nullptr)
    *shifted_view = nullptr;

  // The whole-file view has shift 0, so it serves only requests that want shift 0 or any shift.
  if (this->whole_file_view_ != nullptr && (byteshift == any_byteshift || byteshift == 0))
    return this->whole_file_view_;

  // Only views that begin on the request's own page are looked at: that is
  // where make_view puts them.
  off_t page = start & ~(page_size - 1);
  for (Views::iterator p = this->views_.lower_bound(View_key(page, 0));
       p != this->views_.end() && p->first.first <= page; ++p)
    {
      View* view = p->second;
      // Views on the page that do not cover the whole request are passed over, whatever their
      // shift.
      if (!view->contains(start, size))
        continue;
      if (byteshift == any_byteshift || byteshift == view->byteshift())
        {
          // Marks the view as used, so clear_views keeps it for a shared file.
          view->set_accessed();
          return view;
        }
      // The first covering view at the wrong shift is handed back, so the caller can copy from it
      // instead of reading the file.
      if (shifted_view != nullptr && *shifted_view == nullptr)
        *shifted_view = view;
    }
  return nullptr;
}

void
File_read::add_view(View* view)
{
  View_key key(view->start(), view->byteshift());
  // Insertion fails only when a view with the same page and shift exists already.
  std::pair<Views::iterator, bool> ins = this->views_.insert(Views::value_type(key, view));
  if (ins.second)
    return;

  // A larger view of the same page replaces the old one, which may still be
  // locked by a File_view and is kept aside until it is not.
  View* old_view = ins.first->second;
  // A replacement can only be larger: a new view is made only when find_view found none on that
  // page and shift covering the request.
  quarn_assert(old_view->size() < view->size());
  // The cache mark carries over, so replacing a view does not lose it.
  if (old_view->should_cache())
    view->set_cache();
  this->saved_views_.push_back(old_view);
  ins.first->second = view;
}

File_read::View*
File_read::make_view(off_t start, uint64_t size, unsigned int byteshift, bool cache)
{
  // The offsets are trusted here; find_or_make_view has already checked values taken from input
  // headers.
  quarn_assert(size > 0);
  quarn_assert(start >= 0 && start <= this->size_
               && size <= static_cast<uint64_t>(this->size_ - start));

  off_t page = start & ~(page_size - 1);
  // The request is widened to whole pages from its page start. With page_size 4096, start 5000 and
  // size 100: page is 4096 and 904 + 100 = 1004 rounds up to 4096 bytes.
  uint64_t page_count_bytes = ((size + static_cast<uint64_t>(start - page) + page_size - 1)
                               & ~static_cast<uint64_t>(page_size - 1));
  // The view is cut at end of file: in a 6000-byte file the view at 4096 gets 1904 bytes.
  if (static_cast<uint64_t>(this->size_ - page) <= page_count_bytes)
    page_count_bytes = static_cast<uint64_t>(this->size_ - page);
  // The cut still covers the request, because the precondition keeps start + size within the file.
  quarn_assert(page_count_bytes >= size + static_cast<uint64_t>(start - page));

  const unsigned char* data;
  View::Data_ownership ownership;
  // mmap can only give page-aligned memory and cannot put padding bytes in front, so shifted views
  // are always read into a malloc'd buffer with zeroed padding.
  if (byteshift != 0)
    {
      unsigned char* p = static_cast<unsigned char*>(malloc(byteshift + page_count_bytes));
      if (p == nullptr)
        report_out_of_memory();
      memset(p, 0, byteshift);
      this->read_bytes(page, page_count_bytes, p + byteshift);
      data = p;
      ownership = View::DATA_ALLOCATED;
    }
  else
    {
      this->reacquire_descriptor();
      void* p = ::mmap(nullptr, page_count_bytes, PROT_READ, MAP_PRIVATE, this->descriptor_,
                       page);
      if (p != MAP_FAILED)
        {
          data = static_cast<const unsigned char*>(p);
          ownership = View::DATA_MAPPED;
          // Only mmapped bytes count in the read statistics; malloc'd copies do not.
          this->mapped_bytes_ += page_count_bytes;
        }
      else
        {
          // Some files cannot be mapped (pipes, some file systems); read
          // them instead.
          unsigned char* q = static_cast<unsigned char*>(malloc(page_count_bytes));
          if (q == nullptr)
            report_out_of_memory();
          this->read_bytes(page, page_count_bytes, q);
          data = q;
          ownership = View::DATA_ALLOCATED;
        }
    }

  // The view is keyed by its page, not by the request start, which is where find_view looks.
  View* view = new View(page, page_count_bytes, data, byteshift, cache, ownership);
  this->add_view(view);
  return view;
}

File_read::View*
File_read::find_or_make_view(off_t base, off_t start, uint64_t size, bool aligned, bool cache)
{
  // The offsets come from input headers and may be anything: check without
  // letting base + start + size overflow.
  uint64_t file_size = static_cast<uint64_t>(this->size_);
  // Each subtraction runs only after the comparison before it has proved it cannot wrap. With a
  // 1000-byte file, base 900 and start 200, start exceeds 1000 - 900 = 100 and the link ends.
  if (base < 0 || start < 0 || static_cast<uint64_t>(base) > file_size
      || static_cast<uint64_t>(start) > file_size - static_cast<uint64_t>(base)
      || size > file_size - static_cast<uint64_t>(base) - static_cast<uint64_t>(start))
    report_fatal(_("%s: attempt to map %lld bytes at offset %lld exceeds size of file; "
                   "the file may be corrupt"),
                 this->name_.c_str(), static_cast<long long>(size),
                 static_cast<long long>(static_cast<uint64_t>(base)
                                        + static_cast<uint64_t>(start)));

  off_t offset = base + start;
  // The shift comes from base alone, so alignment is relative to base, not to base + start.
  unsigned int byteshift = byteshift_for(base);

  // Whole-file mapping is skipped for an empty file, since make_view asserts a nonzero size.
  if (this->whole_file_view_ == nullptr && this->size_ > 0
      && (this->map_whole_file_
          || (link_parameters->options_valid() && link_parameters->options().map_whole_files())))
    {
      // An unshifted view at offset 0 that already covers the file is reused rather than mapped
      // again.
      Views::iterator p = this->views_.find(View_key(0, 0));
      if (p != this->views_.end() && p->second->contains(0, file_size))
        this->whole_file_view_ = p->second;
      else
        this->whole_file_view_ = this->make_view(0, file_size, 0, cache);
    }

  View* shifted_view;
  // An aligned request needs its exact shift; an unaligned one takes any view holding the bytes.
  View* view = this->find_view(offset, size, aligned ? byteshift : any_byteshift, &shifted_view);
  if (view != nullptr)
    {
      // The cache mark is sticky: a cached request marks the reused view, and only
      // drop_view_cache_marks clears it.
      if (cache)
        view->set_cache();
      return view;
    }

  // A copy of the whole file for one shifted request would be wasteful:
  // make_view copies just the pages it needs out of the whole-file view.
  if (shifted_view != nullptr && shifted_view != this->whole_file_view_)
    {
      // The bytes are held already, at another shift: copy them rather than
      // read the file again.
      uint64_t shifted_size = shifted_view->size();
      unsigned char* p = static_cast<unsigned char*>(malloc(byteshift + shifted_size));
      if (p == nullptr)
        report_out_of_memory();
      memset(p, 0, byteshift);
      // The copy skips the old view's own padding and takes all its bytes. The new view gets the
      // same start, keyed apart by its shift.
      memcpy(p + byteshift, shifted_view->data() + shifted_view->byteshift(), shifted_size);
      view = new View(shifted_view->start(), shifted_size, p, byteshift, cache,
                      View::DATA_ALLOCATED);
      this->add_view(view);
      return view;
    }

  // An unaligned request gets shift 0, so it goes the mmap path when mapping works.
  return this->make_view(offset, size, aligned ? byteshift : 0, cache);
}

const unsigned char*
File_read::view_bytes(off_t base, off_t start, uint64_t size, bool aligned, bool cache)
{
  View* view = this->find_or_make_view(base, start, size, aligned, cache);
  // The view's data is byteshift padding followed by the file from start(). With start 4096,
  // byteshift 3 and base + start 5000, the bytes are at data + 907.
  return view->data() + (base + start - view->start() + view->byteshift());
}

File_view*
File_read::hold_view(off_t base, off_t start, uint64_t size, bool aligned, bool cache)
{
  View* view = this->find_or_make_view(base, start, size, aligned, cache);
  // The lock keeps clear_views from deleting the view until the File_view is destroyed and unlocks
  // it.
  view->lock();
  return new File_view(*this, view,
                       view->data() + (base + start - view->start() + view->byteshift()));
}

void
File_read::read_bytes(off_t start, uint64_t size, void* buffer)
{
  if (this->whole_file_view_ != nullptr)
    {
      uint64_t held = this->whole_file_view_->size();
      if (start >= 0 && static_cast<uint64_t>(start) <= held
          && size <= held - static_cast<uint64_t>(start))
        {
          // The whole-file view has shift 0 and starts at 0, so file offsets index its data
          // directly.
          memcpy(buffer, this->whole_file_view_->data() + start, size);
          return;
        }
      // Contents held only in memory cannot be read any further.
      if (this->whole_file_view_->is_permanent_view())
        {
          uint64_t got = 0;
          if (start >= 0 && static_cast<uint64_t>(start) < held)
            got = held - static_cast<uint64_t>(start);
          report_fatal(_("%s: file too short: read only %lld of %lld bytes at %lld"),
                       this->name_.c_str(), static_cast<long long>(got),
                       static_cast<long long>(size), static_cast<long long>(start));
        }
    }

  this->reacquire_descriptor();
  unsigned char* out = static_cast<unsigned char*>(buffer);
  uint64_t got = 0;
  while (got < size)
    {
      // pread64 may return fewer bytes than asked; the loop goes on from where it stopped.
      ssize_t n = ::pread64(this->descriptor_, out + got, size - got, start + got);
      if (n < 0)
        {
          if (errno == EINTR)
            continue;
          report_fatal(_("%s: pread failed: %s"), this->name_.c_str(), strerror(errno));
        }
      // A zero return means end of file before size bytes, which ends the link.
      if (n == 0)
        report_fatal(_("%s: file too short: read only %lld of %lld bytes at %lld"),
                     this->name_.c_str(), static_cast<long long>(got),
                     static_cast<long long>(size), static_cast<long long>(start));
      got += static_cast<uint64_t>(n);
    }
}

void
File_read::read_range(off_t start, uint64_t size, void* buffer)
{
  View* view = this->find_view(start, size, any_byteshift, nullptr);
  // Any view holding the range will do: only its padding is skipped, whatever its shift.
  if (view != nullptr)
    memcpy(buffer, view->data() + (start - view->start() + view->byteshift()), size);
  else
    this->read_bytes(start, size, buffer);
}

void
File_read::do_readv(off_t base, const Read_multiple& requests, size_t first, size_t count)
{
  // Gaps between requests are read into scratch space that nobody looks at.
  unsigned char scratch[page_size];
  struct iovec iov[max_readv_entries];
  size_t entries = 0;
  uint64_t wanted = 0;
  // last starts at the first request, so no gap entry comes before it.
  off_t last = requests[first].file_offset;
  for (size_t i = first; i < first + count; ++i)
    {
      const Read_request& req = requests[i];
      if (req.file_offset > last)
        {
          uint64_t gap = static_cast<uint64_t>(req.file_offset - last);
          quarn_assert(gap <= sizeof scratch);
          iov[entries].iov_base = scratch;
          iov[entries].iov_len = gap;
          ++entries;
          wanted += gap;
        }
      iov[entries].iov_base = req.buffer;
      iov[entries].iov_len = req.size;
      ++entries;
      wanted += req.size;
      last = req.file_offset + static_cast<off_t>(req.size);
    }
  quarn_assert(entries <= max_readv_entries);

  this->reacquire_descriptor();
  // readv reads from the current file position, so that position is set to where the batch starts.
  off_t where = base + requests[first].file_offset;
  if (::lseek64(this->descriptor_, where, SEEK_SET) < 0)
    report_fatal(_("%s: lseek failed: %s"), this->name_.c_str(), strerror(errno));

  ssize_t got = ::readv(this->descriptor_, iov, static_cast<int>(entries));
  if (got < 0)
    report_fatal(_("%s: readv failed: %s"), this->name_.c_str(), strerror(errno));
  // Any count other than the bytes asked for is fatal; unlike read_bytes, nothing is retried.
  if (static_cast<uint64_t>(got) != wanted)
    report_fatal(_("%s: file too short: read only %zd of %zd bytes at %lld"),
                 this->name_.c_str(), got, static_cast<ssize_t>(wanted),
                 static_cast<long long>(where));
}

void
File_read::read_multiple(off_t base, const Read_multiple& requests)
{
  size_t count = requests.size();
  size_t i = 0;
  while (i < count)
    {
      off_t batch_start = requests[i].file_offset;
      off_t batch_end = batch_start + static_cast<off_t>(requests[i].size);
      size_t j = i + 1;
      // A batch takes at most max_readv_requests requests, which keeps do_readv within its iovec
      // array.
      while (j < count && j - i < max_readv_requests)
        {
          const Read_request& next = requests[j];
          // The requests must be sorted and must not overlap.
          quarn_assert(next.file_offset >= batch_end);
          off_t next_end = next.file_offset + static_cast<off_t>(next.size);
          // The next request joins while its gap plus its size stays under a page. With page_size
          // 4096 and the batch ending at 1000, a request at 1100 of size 200 joins (300). One
          // ending at 5200 does not (4200).
          if (next_end - batch_end >= page_size)
            break;
          batch_end = next_end;
          ++j;
        }

      // A lone request goes through read_range: copied from a view, or read with pread.
      if (j - i == 1)
        this->read_range(base + batch_start, requests[i].size, requests[i].buffer);
      else
        {
          // If one view holds the whole batch, each request is copied from it and the file is not
          // read.
          View* view = this->find_view(base + batch_start,
                                       static_cast<uint64_t>(batch_end - batch_start),
                                       any_byteshift, nullptr);
          if (view != nullptr)
            {
              for (size_t k = i; k < j; ++k)
                {
                  const Read_request& req = requests[k];
                  off_t at = base + req.file_offset;
                  quarn_assert(req.file_offset >= batch_start
                               && req.file_offset + static_cast<off_t>(req.size) <= batch_end);
                  memcpy(req.buffer, view->data() + (at - view->start() + view->byteshift()),
                         req.size);
                }
            }
          else
            this->do_readv(base, requests, i, j - i);
        }
      i = j;
    }
}

void
File_read::clear_views(Clear_views_mode mode)
{
  bool keep_files_mapped =
    link_parameters->options_valid() && link_parameters->options().keep_files_mapped();

  Views::iterator p = this->views_.begin();
  while (p != this->views_.end())
    {
      View* view = p->second;
      bool keep;
      // Locked and permanent views stay in every mode, CLEAR_VIEWS_ALL included.
      if (view->is_locked() || view->is_permanent_view())
        keep = true;
      else if (mode == CLEAR_VIEWS_ALL)
        keep = false;
      else if (keep_files_mapped && view->data_ownership() == View::DATA_MAPPED)
        {
          // Each munmap flushes the TLB of every processor the process ran
          // on, and a later task of the link often maps the same pages
          // again; a mapped view costs only address space, so it stays.
          keep = true;
        }
      else
        {
          // For a file shared by several objects, views used since the last clear stay, except in
          // CLEAR_VIEWS_ARCHIVE mode.
          bool shared_and_used = (this->object_count_ > 1 && view->accessed()
                                  && mode != CLEAR_VIEWS_ARCHIVE);
          // Mapped views were kept above when keep_files_mapped is set, so this case decides for
          // the malloc'd ones.
          if (view->should_cache() || view == this->whole_file_view_)
            keep = keep_files_mapped || shared_and_used;
          else
            keep = shared_and_used;
        }

      if (keep)
        {
          // The used mark is reset, so a view left unused until the next clear is dropped then.
          view->clear_accessed();
          ++p;
        }
      else
        {
          // The pointer is cleared before the delete so find_view never returns a freed view.
          if (view == this->whole_file_view_)
            this->whole_file_view_ = nullptr;
          delete view;
          p = this->views_.erase(p);
        }
    }

  // Unlocked saved views are deleted and locked ones move to the front, so the vector shrinks in
  // place. Under CLEAR_VIEWS_ALL none may still be locked.
  size_t kept = 0;
  for (size_t i = 0; i < this->saved_views_.size(); ++i)
    {
      View* view = this->saved_views_[i];
      if (!view->is_locked())
        delete view;
      else
        {
          quarn_assert(mode != CLEAR_VIEWS_ALL);
          this->saved_views_[kept++] = view;
        }
    }
  this->saved_views_.resize(kept);
}

void
File_read::drop_view_cache_marks()
{
  // Shared files keep their marks. For the rest, removing the marks lets the next clear_views drop
  // views kept only for the cache.
  if (this->object_count_ > 1)
    return;
  for (Views::iterator p = this->views_.begin(); p != this->views_.end(); ++p)
    p->second->clear_cache();
  for (size_t i = 0; i < this->saved_views_.size(); ++i)
    this->saved_views_[i]->clear_cache();
}

Timespec
File_read::modification_time()
{
  this->reacquire_descriptor();
  struct stat st;
  if (::fstat(this->descriptor_, &st) < 0)
    report_fatal(_("%s: stat failed: %s"), this->name_.c_str(), strerror(errno));
  Timespec t;
  t.seconds = st.st_mtim.tv_sec;
  // tv_nsec is below one billion, so it fits in 32 bits.
  t.nanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
  return t;
}

bool
File_read::path_modification_time(const char* path, Timespec* mtime)
{
  struct stat st;
  // A failed stat is no error here: false is returned and *mtime is left as it was.
  if (::stat(path, &st) < 0)
    return false;
  mtime->seconds = st.st_mtim.tv_sec;
  mtime->nanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
  return true;
}

Read_statistics
File_read::read_statistics()
{
  // The statistics are copied out under the lock, so the three numbers agree with each other.
  Hold_file_counts_lock hold;
  return file_counts;
}

void
File_read::print_read_statistics()
{
  Read_statistics counts = read_statistics();
  fprintf(stderr, _("%s: total bytes mapped for read: %llu\n"), linker_program_name,
          static_cast<unsigned long long>(counts.total_mapped_bytes));
  fprintf(stderr, _("%s: maximum bytes mapped for read at one time: %llu\n"),
          linker_program_name, static_cast<unsigned long long>(counts.maximum_mapped_bytes));
}

// File_view.

File_view::~File_view()
{
  // A File_view must be destroyed while its file is still locked, before release can clear views.
  quarn_assert(this->file_.is_locked());
  this->view_->unlock();
}

bool
File_view::bytes_outlive_view() const
{
  // Mapped views are never dropped by clear_views under keep_files_mapped, so their bytes stay
  // valid after this File_view and the file's release. CLEAR_VIEWS_ALL in the File_read destructor
  // still drops them.
  if (this->view_->is_permanent_view())
    return true;
  return (this->view_->data_ownership() == File_read::View::DATA_MAPPED
          && link_parameters->options_valid() && link_parameters->options().keep_files_mapped());
}

} // namespace quarn
