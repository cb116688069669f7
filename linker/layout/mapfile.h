// The link map (-Map). Opening and closing are here; the map's contents
// arrive with the layout work.
#ifndef QUARN_LINKER_LAYOUT_MAPFILE_H
#define QUARN_LINKER_LAYOUT_MAPFILE_H

#include <cstdio>

namespace quarn
{

class Map_file
{
 public:
  Map_file() = default;
  ~Map_file();

  Map_file(const Map_file&) = delete;
  Map_file& operator=(const Map_file&) = delete;

  // Opens NAME for writing ("-" is standard output). On failure reports the
  // counted error and returns false.
  bool open_output(const char* name);

  // Closes the file; a failure is a counted error.
  void close_output();

  FILE* file() const { return this->file_; }

 private:
  FILE* file_ = nullptr;
};

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_MAPFILE_H
