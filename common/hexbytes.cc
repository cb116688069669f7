/*
 * Turns text of hex digit pairs, with optional ':' or '-' separators, into raw bytes.
 */
#include "common/hexbytes.h"

#include "common/filenames.h"

bool parse_hex_bytes(const char* digits, std::string* bytes)
{
  prepare_hex_digits();
  bytes->clear();
  const char* p = digits;
  while (*p != '\0') {
    unsigned char high = static_cast<unsigned char>(p[0]);
    // Pairs start at the current position, so "a:bc" fails: the lone 'a' is neither a pair nor a
    // separator.
    if (hex_p(high) && p[1] != '\0' && hex_p(static_cast<unsigned char>(p[1]))) {
      bytes->push_back(static_cast<char>(hex_value(high) * 16 + hex_value(static_cast<unsigned char>(p[1]))));
      p += 2;
    } else if (*p == ':' || *p == '-') {
      ++p;
    } else {
      return false;
    }
  }
  return true;
}
