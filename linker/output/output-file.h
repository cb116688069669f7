// The output file while it is being written: one image of the whole file in
// memory, shared with the file through a mapping where the file system
// allows it, else written out when the link closes the file.
#ifndef QUARN_LINKER_OUTPUT_OUTPUT_FILE_H
#define QUARN_LINKER_OUTPUT_OUTPUT_FILE_H

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "linker/core/quarn.h"

namespace quarn
{

class Previous_pages;

class Mapped_output_file
{
 public:
  // NAME is borrowed, not copied; "-" is standard output.
  explicit Mapped_output_file(const char* name);

  Mapped_output_file(const Mapped_output_file&) = delete;
  Mapped_output_file& operator=(const Mapped_output_file&) = delete;

  // The image is only an intermediate (--oformat binary): no file of this
  // name is created or written. Call before open_output.
  void set_in_memory_only()
  { this->map_is_in_memory_only_ = true; }

  // Creates the file of FILE_SIZE bytes and maps it. Failures are fatal.
  void open_output(int64_t file_size);

  // Opens the previous output (or a copy of BASE_NAME) as the image of an
  // incremental update. False, after an information line, when the update
  // cannot use it.
  bool open_existing_output(const char* base_name, bool writable);

  // Maps the open file, or gives an in-memory image; fatal when neither works.
  void map_output();

  // A shared mapping of the file itself; false when the file cannot be
  // mapped (standard output, special files, in-memory-only images, mmap
  // failure). Reserves the file's space first when WRITABLE.
  bool map_file_shared(bool writable);

  // An anonymous mapping or, failing that, a zeroed heap block.
  bool map_in_memory();

  // Drops a file mapping; an in-memory image stays alive.
  void unmap_output();

  // Changes the size of the file and image, keeping the contents.
  void grow_to(int64_t new_size);

  // SIZE writable bytes at file offset START. Writers own disjoint ranges,
  // so no lock is taken.
  unsigned char* get_output_view(int64_t start, int64_t size)
  {
    if (start < 0 || size < 0 || start > this->file_size_
        || size > this->file_size_ - start || this->base_ == nullptr)
      quarn_unreachable();
    if (this->aside_size_ != 0)
      {
        unsigned char* aside = this->aside_view(start, size);
        if (aside != nullptr)
          return aside;
      }
    if (this->written_ != nullptr)
      this->note_view(start, size);
    if (this->keeping_previous_)
      this->keep_previous(start, size);
    return this->base_ + start;
  }

  // From now on, writers of [START, + SIZE) get views of a copy of those
  // bytes; flush_aside writes only what differs from the file. An update
  // writes a table such as .symtab again mostly as it was: its unchanged
  // pages are then neither dirtied, nor kept for a failed link, nor hashed
  // again for the build-id. A view that overlaps the range without lying
  // inside it is an internal error.
  void write_aside(int64_t start, int64_t size);
  // Writes the changed bytes of the range; called once every writer of it
  // is done.
  void flush_aside();

  // SIZE bytes at START of which only [WRITTEN_START, + WRITTEN_SIZE) are
  // changed: a writer that reads around the bytes it writes.
  unsigned char* get_output_view_writing(int64_t start, int64_t size, int64_t written_start,
                                         int64_t written_size)
  {
    if (written_start < start || written_size < 0 || written_start - start > size
        || written_size > size - (written_start - start))
      quarn_unreachable();
    if (this->aside_size_ != 0)
      {
        unsigned char* aside = this->aside_view(start, size);
        if (aside != nullptr)
          return aside;
      }
    unsigned char* view = this->view_at(start, size);
    if (this->written_ != nullptr)
      this->note_written(written_start, written_size);
    if (this->keeping_previous_)
      this->keep_previous(written_start, written_size);
    return view;
  }

  // Copies the LENGTH bytes at BYTES to file offset START. While pieces are
  // tracked, only the runs of blocks that differ from the file's bytes are
  // written and count as written: an update that writes data again as it
  // was does not make the build-id hash it again.
  void write_changed(int64_t start, const unsigned char* bytes, size_t length);

  // From now on, records which pieces of CHUNK_SIZE bytes get a view (every
  // writer asks for one), so that an update knows what it changed. The
  // file may grow to MAX_SIZE meanwhile.
  void track_written_chunks(uint64_t chunk_size, int64_t max_size);
  void stop_tracking_written_chunks();
  // Whether piece I got a view while tracking.
  bool chunk_written(uint64_t i) const;

  // From now on, the previous bytes of every piece handed out for writing
  // (and the previous size) are kept, and a link that fails puts them back:
  // an update that fails after it began to write leaves the previous output
  // as it was. Writers still running in other threads when the process
  // ends may change it again; the errors counted by the link are reported
  // once every writer is done.
  void keep_previous_contents();
  // Keeps the previous bytes of [START, + SIZE) that a writer changes
  // without asking for a view (one that reads a view, then writes into it).
  void keep_previous(int64_t start, int64_t size)
  {
    if (this->keeping_previous_ && size > 0 && start < this->previous_size_)
      this->keep_previous_pages(start, size);
  }

  // Ends the use of a view; the bytes are in place already.
  void write_output_view(int64_t, int64_t, unsigned char*)
  { }

  // Writes an in-memory image out, releases the image and closes the file.
  void finish_and_close();

  const char* filename() const { return this->name_; }
  int64_t filesize() const { return this->file_size_; }
  unsigned char* base() const { return this->base_; }
  int descriptor() const { return this->descriptor_; }
  bool is_mapped_in_memory() const { return this->map_is_anonymous_; }

 private:
  // Creates or reuses the file of the output's name.
  void open_for_write();

  // Reserves FILE_SIZE bytes of disk space before the file is mapped.
  void reserve_file_space();

  // Writes the in-memory image to the descriptor.
  void write_image();

  void note_written(int64_t start, int64_t size);
  // A view while tracking. Small views of the previous file's bytes (its
  // headers, say, written again as they were) are kept with a copy of those
  // bytes and count as written only if they changed when tracking stops.
  void note_view(int64_t start, int64_t size);

  unsigned char* view_at(int64_t start, int64_t size) const
  {
    if (start < 0 || size < 0 || start > this->file_size_
        || size > this->file_size_ - start || this->base_ == nullptr)
      quarn_unreachable();
    return this->base_ + start;
  }

  void keep_previous_pages(int64_t start, int64_t size);

  // The view within the range written aside; null when [START, + SIZE)
  // does not touch it.
  unsigned char* aside_view(int64_t start, int64_t size) const
  {
    if (start >= this->aside_start_ + this->aside_size_ || start + size <= this->aside_start_)
      return nullptr;
    if (start < this->aside_start_ || start + size > this->aside_start_ + this->aside_size_)
      quarn_unreachable();
    return this->aside_.get() + (start - this->aside_start_);
  }

  const char* name_;
  int descriptor_;
  int64_t file_size_;
  unsigned char* base_;
  // The image is anonymous memory, not a mapping of the file.
  bool map_is_anonymous_;
  // The anonymous image came from the heap.
  bool map_is_allocated_;
  bool map_is_in_memory_only_;
  // One flag per tracked piece, set by concurrent writers; null when not
  // tracking. Kept after tracking stops, for chunk_written.
  std::unique_ptr<unsigned char[]> written_flags_;
  unsigned char* written_ = nullptr;
  uint64_t written_chunk_size_ = 0;
  uint64_t written_count_ = 0;
  // A piece beyond the flags was written: every piece counts as written.
  bool all_written_ = false;
  // The file size when tracking began: bytes below it are the previous
  // file's.
  int64_t tracked_size_ = 0;
  // The small views: place, size and offset of the copy in the saved bytes.
  struct Saved_view
  {
    int64_t start;
    int64_t size;
    size_t copy;
  };
  // The previous output's pages that writers got, as they were; it lives
  // to the end of the process, as a link may fail after the file is closed.
  bool keeping_previous_ = false;
  int64_t previous_size_ = 0;
  Previous_pages* previous_pages_ = nullptr;
  // The range written aside, and its copy.
  int64_t aside_start_ = 0;
  int64_t aside_size_ = 0;
  std::unique_ptr<unsigned char[]> aside_;
  std::mutex saved_lock_;
  std::vector<Saved_view> saved_views_;
  std::vector<unsigned char> saved_bytes_;
};

// The process's file-creation mask, read once before any thread starts.
mode_t process_umask();

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_OUTPUT_FILE_H
