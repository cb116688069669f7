// The bytes of the previous output that an update changes by applying
// stored relocations again, gathered aside before the file is written: an
// error found while applying them ends the update with the file as it was.
#ifndef QUARN_LINKER_INCREMENTAL_REAPPLIED_BYTES_H
#define QUARN_LINKER_INCREMENTAL_REAPPLIED_BYTES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace quarn
{

class Mapped_output_file;

class Reapplied_bytes
{
 public:
  // Copies the LENGTH bytes at file offset START into OUT as they stand
  // with the changes so far; PREVIOUS holds the previous output's bytes
  // there.
  void read(int64_t start, const unsigned char* previous, size_t length,
            unsigned char* out) const;

  // The LENGTH bytes at START become BYTES.
  void change(int64_t start, const unsigned char* bytes, size_t length);

  // Writes every change into FILE, each counting as written.
  void write(Mapped_output_file* file) const;

  bool empty() const { return this->runs_.empty(); }

 private:
  // Disjoint runs of changed bytes by file offset.
  std::map<int64_t, std::vector<unsigned char>> runs_;
};

} // namespace quarn

#endif // QUARN_LINKER_INCREMENTAL_REAPPLIED_BYTES_H
