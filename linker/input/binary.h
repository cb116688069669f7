// Raw binary input: a file given under --format binary becomes an ELF
// relocatable image in memory, with one writable .data section holding the
// file's bytes and the symbols _binary_NAME_start, _end and _size.
#ifndef QUARN_LINKER_INPUT_BINARY_H
#define QUARN_LINKER_INPUT_BINARY_H

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace quarn
{

class Task;

// The symbol-name stem of PATH: "_binary_" and the path with every byte
// that is not an ASCII letter or digit replaced by '_'.
std::string binary_symbol_stem(const std::string& path);

// Builds the image for the FILE_SIZE bytes at DATA, named after PATH, for
// the given machine; the caller frees it with delete[]. Sets *IMAGE_SIZE.
template<int size, bool big_endian>
unsigned char* build_binary_image(int machine, const std::string& path,
                                  const unsigned char* data, uint64_t file_size,
                                  uint64_t* image_size);

class Binary_input_converter
{
 public:
  Binary_input_converter(int machine, int size, bool big_endian, const std::string& filename);
  ~Binary_input_converter();

  Binary_input_converter(const Binary_input_converter&) = delete;
  Binary_input_converter& operator=(const Binary_input_converter&) = delete;

  // Builds the image; false (after reporting why) when the file cannot be
  // read.
  bool convert(const Task* task);

  // Hands the built image to the caller, who keeps it for the rest of the
  // link; sets *IMAGE_SIZE to its length.
  const unsigned char* take_image(off_t* image_size);

 private:
  template<int size, bool big_endian>
  bool sized_convert(const Task* task);

  int machine_;
  int size_;
  bool big_endian_;
  std::string filename_;
  unsigned char* image_;
  uint64_t image_size_;
};

} // namespace quarn

#endif // QUARN_LINKER_INPUT_BINARY_H
