// The space of the incremental relocation records. The relocation tasks
// write the records while they relocate; when the section has no file
// offset yet (an output whose sections after the input sections are
// placed only after relocation, one with extended section indexes, say),
// they go to memory and are written with the section.
#ifndef QUARN_INCREMENTAL_RELOCS_DATA_H
#define QUARN_INCREMENTAL_RELOCS_DATA_H

#include <cstdint>
#include <memory>
#include <mutex>

#include "linker/output/output.h"

namespace quarn
{

class Mapped_output_file;

class Incremental_relocs_data : public Output_data_space
{
 public:
  explicit Incremental_relocs_data(uint64_t addralign)
    : Output_data_space(addralign, "** incremental_relocs")
  { }

  // BYTES bytes of the records from byte FIRST on, of TOTAL bytes of
  // records in all, to be written; release_records ends the writing.
  unsigned char* records(Mapped_output_file* file, uint64_t first, uint64_t bytes,
                         uint64_t total);
  void release_records(Mapped_output_file* file, uint64_t first, uint64_t bytes,
                       unsigned char* view);

 protected:
  void do_write(Mapped_output_file* file) override;

 private:
  std::once_flag held_once_;
  std::unique_ptr<unsigned char[]> held_;
  uint64_t held_size_ = 0;
};

} // namespace quarn

#endif
