/*
 * Hands out byte ranges of the incremental relocation records, one range per record. When the
 * section's file offset is already set, each range is a view into the output file, and
 * release_records writes it back. Otherwise the first caller allocates one zero-filled buffer of
 * TOTAL bytes, later ranges point into it, and do_write copies the whole buffer to the file when
 * the section itself is written. Calls must pair records with release_records on the same range.
 */
#include "linker/incremental/relocs-data.h"

#include <cstring>

#include "linker/core/quarn.h"
#include "linker/output/output-file.h"

namespace quarn
{

unsigned char*
Incremental_relocs_data::records(Mapped_output_file* file, uint64_t first, uint64_t bytes,
                                 uint64_t total)
{
  // The offsets are either set before any relocation task runs or only
  // after all of them: every task takes the same way.
  if (this->is_offset_valid())
    {
      if (first + bytes > this->data_size())
        quarn_unreachable();
      return file->get_output_view(this->offset() + static_cast<int64_t>(first),
                                   static_cast<int64_t>(bytes));
    }
  // call_once makes concurrent relocation tasks allocate exactly one buffer. The first caller's
  // TOTAL fixes its size, and the range check below holds every later caller to it.
  std::call_once(this->held_once_, [this, total]() {
    this->held_.reset(new unsigned char[total]());
    this->held_size_ = total;
  });
  if (first + bytes > this->held_size_)
    quarn_unreachable();
  return this->held_.get() + first;
}

void
Incremental_relocs_data::release_records(Mapped_output_file* file, uint64_t first, uint64_t bytes,
                                         unsigned char* view)
{
  // With a held buffer nothing goes to the file yet; do_write copies it all at once.
  if (this->held_ == nullptr)
    file->write_output_view(this->offset() + static_cast<int64_t>(first),
                            static_cast<int64_t>(bytes), view);
}

void
Incremental_relocs_data::do_write(Mapped_output_file* file)
{
  if (this->held_ == nullptr)
    return;
  // The buffer must cover exactly the section's final size before it is copied out.
  if (this->held_size_ != this->data_size())
    quarn_unreachable();
  unsigned char* view = file->get_output_view(this->offset(),
                                              static_cast<int64_t>(this->held_size_));
  memcpy(view, this->held_.get(), this->held_size_);
  file->write_output_view(this->offset(), static_cast<int64_t>(this->held_size_), view);
}

} // namespace quarn
