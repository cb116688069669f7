// Table-driven CRC-32, most significant bit first, eight bytes per step.

#include "common/crc32.h"

namespace {

// table[k][i]: the CRC contribution of byte i followed by k zero bytes.
struct Crc_tables {
  uint32_t table[8][256];
};

constexpr Crc_tables make_crc_tables() {
  Crc_tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    t.table[0][i] = crc;
  }
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t prev = t.table[k - 1][i];
      t.table[k][i] = (prev << 8) ^ t.table[0][prev >> 24];
    }
  return t;
}

constexpr Crc_tables crc_tables = make_crc_tables();
static_assert(crc_tables.table[0][1] == 0x04c11db7u, "CRC table");

inline uint32_t load_be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

uint32_t crc32_msb_first(const void* bytes, size_t length, uint32_t initial) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  const auto& t = crc_tables.table;
  uint32_t crc = initial;
  // Folding the CRC into the next eight bytes at once and looking each byte
  // up in the table of its distance from the end gives the same value as
  // eight single-byte steps.
  for (; length >= 8; length -= 8, p += 8) {
    const uint32_t a = crc ^ load_be32(p);
    const uint32_t b = load_be32(p + 4);
    crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xff] ^ t[5][(a >> 8) & 0xff] ^ t[4][a & 0xff]
          ^ t[3][b >> 24] ^ t[2][(b >> 16) & 0xff] ^ t[1][(b >> 8) & 0xff] ^ t[0][b & 0xff];
  }
  for (; length > 0; --length, ++p)
    crc = t[0][(*p ^ (crc >> 24)) & 0xff] ^ (crc << 8);
  return crc;
}
