// Table-driven CRC-32, most significant bit first.

#include "common/crc32.h"

namespace {

struct Crc_table {
  uint32_t entry[256];
};

// Entry i is i placed in the top byte and reduced by the polynomial.
constexpr Crc_table make_crc_table() {
  Crc_table table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    table.entry[i] = crc;
  }
  return table;
}

constexpr Crc_table crc_table = make_crc_table();
static_assert(crc_table.entry[1] == 0x04c11db7u, "CRC table");

}  // namespace

uint32_t crc32_msb_first(const void* bytes, size_t length, uint32_t initial) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  uint32_t crc = initial;
  for (size_t i = 0; i < length; ++i)
    crc = crc_table.entry[(p[i] ^ (crc >> 24)) & 0xff] ^ (crc << 8);
  return crc;
}
