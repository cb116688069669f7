// File-name helpers and the constant character tables.

#include "common/filenames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Wraps the 256-entry array in a struct so the constexpr builders below can return it by value,
// which a bare array cannot be.
template <typename T>
struct Byte_table {
  T entry[256];
};

// Every byte starts as hex_digit_invalid and only digits and both cases of a-f are overwritten;
// 'B' is reached as 'b' - 'a' + 'A' and gets 11.
constexpr Byte_table<unsigned char> make_hex_table() {
  Byte_table<unsigned char> table{};
  for (int c = 0; c < 256; ++c)
    table.entry[c] = hex_digit_invalid;
  for (int c = '0'; c <= '9'; ++c)
    table.entry[c] = static_cast<unsigned char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) {
    table.entry[c] = static_cast<unsigned char>(c - 'a' + 10);
    table.entry[c - 'a' + 'A'] = static_cast<unsigned char>(c - 'a' + 10);
  }
  return table;
}

// Bytes 0x80 and above pass none of these ASCII tests and get no bits; '\t' gets blank, cntrl and
// space, and '_' gets both punct and ident, since punct takes every printable byte above space
// that is not a letter or digit.
constexpr unsigned short classify(int c) {
  unsigned short bits = 0;
  bool upper = c >= 'A' && c <= 'Z';
  bool lower = c >= 'a' && c <= 'z';
  bool digit = c >= '0' && c <= '9';
  if (c == ' ' || c == '\t')
    bits |= char_class_blank;
  if (c < 0x20 || c == 0x7f)
    bits |= char_class_cntrl;
  if (digit)
    bits |= char_class_digit | char_class_xdigit | char_class_ident;
  if (lower)
    bits |= char_class_lower | char_class_ident;
  if (upper)
    bits |= char_class_upper | char_class_ident;
  if (c >= 0x20 && c < 0x7f)
    bits |= char_class_print;
  if (c > 0x20 && c < 0x7f && !upper && !lower && !digit)
    bits |= char_class_punct;
  if (c == ' ' || (c >= '\t' && c <= '\r'))
    bits |= char_class_space;
  if (c == '_')
    bits |= char_class_ident;
  if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
    bits |= char_class_xdigit;
  return bits;
}

constexpr Byte_table<unsigned short> make_class_table() {
  Byte_table<unsigned short> table{};
  for (int c = 0; c < 256; ++c)
    table.entry[c] = classify(c);
  return table;
}

constexpr Byte_table<unsigned char> make_lower_table() {
  Byte_table<unsigned char> table{};
  for (int c = 0; c < 256; ++c)
    table.entry[c] =
        static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return table;
}

// Built at compile time, so the tables are ready before any constructor runs.
constexpr Byte_table<unsigned char> hex_table = make_hex_table();
constexpr Byte_table<unsigned short> class_table = make_class_table();
constexpr Byte_table<unsigned char> lower_table = make_lower_table();

}  // namespace

// These bind the header's extern reference names to the arrays built at compile time, so a lookup
// needs no setup.
const unsigned char (&hex_digit_value_table)[256] = hex_table.entry;
const unsigned short (&char_class_table)[256] = class_table.entry;
const unsigned char (&char_lower_table)[256] = lower_table.entry;

void prepare_hex_digits() {}

int filename_cmp(const char* a, const char* b) {
  return strcmp(a, b);
}

int filename_ncmp(const char* a, const char* b, size_t n) {
  return strncmp(a, b, n);
}

// Each byte is mapped before mixing, backslash to '/' and then through char_lower_table, so "A\\B"
// and "a/b" hash alike; unsigned wraparound keeps long names defined.
unsigned int filename_hash_value(const void* name) {
  const unsigned char* p = static_cast<const unsigned char*>(name);
  unsigned int r = 0;
  for (; *p != '\0'; ++p) {
    unsigned char c = *p == '\\' ? '/' : *p;
    r = r * 67 + char_lower_table[c] - 113;
  }
  return r;
}

int filename_equal(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}

// Both results are freed on every path; free of a null pointer does nothing, so one failed copy
// needs no special case.
int canonical_filename_equal(const char* a, const char* b) {
  char* real_a = lrealpath(a);
  char* real_b = lrealpath(b);
  int equal;
  if (real_a != nullptr && real_b != nullptr)
    equal = strcmp(real_a, real_b) == 0;
  else
    // Out of memory for a copy: the names as given are the best evidence.
    equal = strcmp(a, b) == 0;
  free(real_a);
  free(real_b);
  return equal;
}

// A name ending in '/' gives the empty string at its end and a name with no '/' comes back whole;
// "dir/sub/f.o" gives "f.o".
const char* lbasename(const char* name) {
  const char* base = name;
  for (const char* p = name; *p != '\0'; ++p)
    if (*p == '/')
      base = p + 1;
  return base;
}

// The drive prefix is dropped only when an ASCII letter is followed by ':', so "c:lib\\a.o" gives
// "a.o".
const char* dos_style_basename(const char* name) {
  if (char_is_alpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
    name += 2;
  const char* base = name;
  for (const char* p = name; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\')
      base = p + 1;
  return base;
}

// A path realpath cannot resolve is copied unchanged, so the result does not show whether
// resolution happened.
char* lrealpath(const char* path) {
  if (path == nullptr)
    return nullptr;
  char resolved[4096];
  if (realpath(path, resolved) != nullptr)
    return strdup(resolved);
  return strdup(path);
}

// lstat inspects the link itself, so a link to a directory is removed as a link, while a directory
// is never passed to unlink.
int unlink_if_ordinary(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0)
    return 1;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return 1;
  return unlink(path);
}
