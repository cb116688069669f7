// File-name helpers (comparison, hashing, base names, canonical paths,
// removing only ordinary files) and the constant byte tables they and the
// other utility functions share.

#ifndef QUARN_COMMON_FILENAMES_H
#define QUARN_COMMON_FILENAMES_H

#include <cstddef>

// Byte-wise comparisons: case and the two slash kinds are significant here.
int filename_cmp(const char* a, const char* b);
int filename_ncmp(const char* a, const char* b, size_t n);

// Hash for tables keyed by file name.  It folds ASCII case and treats a
// backslash as '/', so names that compare unequal may share a hash value.
unsigned int filename_hash_value(const void* name);

// 1 when the two names are byte-equal, else 0: the equality that goes with
// filename_hash_value.
int filename_equal(const void* a, const void* b);

// 1 when both paths resolve (as lrealpath does) to the same text, else 0.
int canonical_filename_equal(const char* a, const char* b);

// The part of NAME after its last '/' (a pointer into NAME).
const char* lbasename(const char* name);

// Like lbasename, but skips a leading drive prefix ("c:") and also splits at
// backslashes.
const char* dos_style_basename(const char* name);

// PATH resolved by realpath, or a copy of PATH when it cannot be resolved.
// The result is a new string for free(); null only when the copy could not
// be allocated.
char* lrealpath(const char* path);

// Removes PATH only when it is a regular file or a symbolic link (the link,
// never its target).  0 when removed, -1 when unlink failed (errno set), 1
// when the path was left alone (missing, or of another type).
int unlink_if_ordinary(const char* path);

// Hex digit values indexed by an unsigned byte: 0-15 for hex digits, and
// hex_digit_invalid for every other byte.
constexpr unsigned char hex_digit_invalid = 99;
extern const unsigned char (&hex_digit_value_table)[256];

// Readies hex_digit_value_table before the first lookup.  The table is fixed
// at build time here, so this does nothing; callers still call it.
void prepare_hex_digits();

inline unsigned int hex_value(unsigned char c) {
  return hex_digit_value_table[c];
}
inline bool hex_p(unsigned char c) {
  return hex_digit_value_table[c] != hex_digit_invalid;
}

// Locale-independent ASCII character classes, indexed by an unsigned byte.
enum Char_class : unsigned short {
  char_class_blank = 0x0001,   // space, tab
  char_class_cntrl = 0x0002,
  char_class_digit = 0x0004,
  char_class_lower = 0x0008,
  char_class_print = 0x0010,
  char_class_punct = 0x0020,
  char_class_space = 0x0040,   // space, \t, \n, \v, \f, \r
  char_class_upper = 0x0080,
  char_class_ident = 0x0100,   // letters, digits, '_'
  char_class_xdigit = 0x0200,
  char_class_alpha = char_class_lower | char_class_upper,
  char_class_alnum = char_class_alpha | char_class_digit,
};
extern const unsigned short (&char_class_table)[256];

// ASCII lower-casing: only 'A'-'Z' change.
extern const unsigned char (&char_lower_table)[256];

inline bool char_is(unsigned char c, unsigned short mask) {
  return (char_class_table[c] & mask) != 0;
}
inline bool char_is_space(unsigned char c) {
  return char_is(c, char_class_space);
}
inline bool char_is_alpha(unsigned char c) {
  return char_is(c, char_class_alpha);
}
inline bool char_is_digit(unsigned char c) {
  return char_is(c, char_class_digit);
}
inline unsigned char char_to_lower(unsigned char c) {
  return char_lower_table[c];
}

#endif  // QUARN_COMMON_FILENAMES_H
