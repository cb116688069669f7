/*
 * Decompresses debug sections stored either with the legacy header (the "ZLIB" magic and an 8-byte
 * big-endian size) or with an ELF compression header. decompress_input_section picks the header by
 * SHF_COMPRESSED and checks it. It then hands the payload after the header to
 * inflate_concatenated, which writes into a buffer the caller has already sized to the
 * uncompressed length.
 */
#include "linker/input/compressed.h"

#include <zlib.h>

#include <cstring>

#include "elf/elf.h"
#include "linker/core/quarn.h"

namespace quarn
{

bool
has_zdebug_prefix(const char* name)
{
  return std::strncmp(name, ".zdebug", 7) == 0;
}

uint64_t
uncompressed_size_from_header(const unsigned char* contents, uint64_t size)
{
  // Twelve bytes are needed, four of magic and eight of size; the all-ones result is how callers
  // detect failure.
  if (size < 12 || std::memcmp(contents, "ZLIB", 4) != 0)
    return ~static_cast<uint64_t>(0);
  return elf::Swap<64, true>::readval(contents + 4);
}

bool
inflate_concatenated(const unsigned char* data, uint64_t length, unsigned char* output,
                     uint64_t output_size)
{
  z_stream z;
  std::memset(&z, 0, sizeof z);
  int status = inflateInit(&z);
  uint64_t in_left = length;
  uint64_t out_left = output_size;
  z.next_in = const_cast<Bytef*>(data);
  z.next_out = output;
  // Each pass inflates one complete stream; a section may hold several back
  // to back, whose outputs are concatenated.
  while (in_left > 0)
    {
      // Checked at the top of each pass, so a failed inflateInit or inflateReset stops before any
      // inflate call.
      if (status != Z_OK)
        {
          inflateEnd(&z);
          return false;
        }
      // A Z_BUF_ERROR while both input and output space remain only means a 2^30-byte piece ran
      // out, so the loop feeds the next piece; any other result ends this stream.
      int rc;
      do
        {
          // zlib counts in 32-bit units; feed large sections in pieces.
          uInt in_chunk = in_left > 0x40000000 ? 0x40000000 : static_cast<uInt>(in_left);
          uInt out_chunk = out_left > 0x40000000 ? 0x40000000 : static_cast<uInt>(out_left);
          z.avail_in = in_chunk;
          z.avail_out = out_chunk;
          rc = inflate(&z, Z_FINISH);
          in_left -= in_chunk - z.avail_in;
          out_left -= out_chunk - z.avail_out;
        }
      while (rc == Z_BUF_ERROR && in_left > 0 && out_left > 0);
      if (rc != Z_STREAM_END)
        {
          inflateEnd(&z);
          return false;
        }
      status = inflateReset(&z);
    }
  // Success needs the output filled exactly: a section that inflates short leaves out_left nonzero
  // and fails.
  return inflateEnd(&z) == Z_OK && out_left == 0;
}

bool
decompress_input_section(const unsigned char* contents, uint64_t size, unsigned char* buffer,
                         uint64_t uncompressed_size, int address_size, bool big_endian,
                         uint64_t sh_flags)
{
  if ((sh_flags & elf::SHF_COMPRESSED) != 0)
    {
      uint64_t header_size = address_size == 32 ? elf::Elf_sizes<32>::chdr_size
                                                : elf::Elf_sizes<64>::chdr_size;
      if (size < header_size)
        return false;
      uint32_t type = elf::read_value<32>(contents, big_endian);
      if (type != elf::ELFCOMPRESS_ZLIB)
        return false;
      return inflate_concatenated(contents + header_size, size - header_size, buffer,
                                  uncompressed_size);
    }
  uint64_t from_header = uncompressed_size_from_header(contents, size);
  if (from_header == ~static_cast<uint64_t>(0))
    return false;
  quarn_assert(from_header == uncompressed_size);
  return inflate_concatenated(contents + 12, size - 12, buffer, uncompressed_size);
}

} // namespace quarn
