// Demangler for legacy Rust symbols: Itanium-style nested names
// "_ZN" ... "E" whose last segment is a hash "17h" + 16 hex digits.
// They print as Rust paths with the "$..$" escapes decoded.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "demangle.h"

namespace
{

// Parse state shared by both passes of the demangler. Once errored is set, print_str emits nothing
// more.
struct Rust_state
{
  const char* sym;     // after "_ZN"
  size_t sym_len;      // without the final 'E' (and the hash when hidden)
  // Index into sym of the next unread character; peek yields '\0' from sym_len on, so sym_len
  // rather than the string's NUL bounds every read.
  size_t next;
  // Sticky: set by any failed read and never cleared.
  bool errored;
  // Keeps the hash segment in the printed path.
  bool verbose;
  // Receives every output piece with opaque; pieces are not NUL-terminated.
  demangle_callback callback;
  void* opaque;
};

struct Rust_ident
{
  const char* ascii;   // null for an empty identifier
  size_t len;
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alnum(char c)
{
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Upper-case hex digits give -1, so is_legacy_hash rejects them.
int lower_hex_nibble(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

char peek(const Rust_state* r)
{
  return r->next < r->sym_len ? r->sym[r->next] : '\0';
}

// At the end it sets errored and does not advance, returning '\0'.
char next(Rust_state* r)
{
  char c = peek(r);
  if (c == '\0')
    r->errored = true;
  else
    r->next++;
  return c;
}

// Empty pieces are never passed to the callback; output already sent before an error stays sent.
void print_str(Rust_state* r, const char* s, size_t len)
{
  if (!r->errored && len > 0)
    r->callback(s, len, r->opaque);
}

// A decimal length (a leading '0' is the whole number) and that many
// characters.
Rust_ident parse_ident(Rust_state* r)
{
  Rust_ident ident = { nullptr, 0 };
  char c = next(r);
  if (!is_digit(c))
    {
      r->errored = true;
      return ident;
    }
  size_t len = c - '0';
  // A leading '0' is not followed by more digits: "05ab" is a zero-length identifier followed by
  // "5ab".
  if (c != '0')
    {
      while (is_digit(peek(r)))
        {
          size_t d = next(r) - '0';
          // Refuses a digit when len * 10 + d would exceed SIZE_MAX.
          if (len > (SIZE_MAX - d) / 10)
            {
              r->errored = true;
              return ident;
            }
          len = len * 10 + d;
        }
    }
  size_t start = r->next;
  // The characters must fit before sym_len: with 3 characters left, "5abc" fails.
  if (len > r->sym_len - start)
    {
      r->errored = true;
      return ident;
    }
  r->next += len;
  // A zero-length identifier leaves ascii null, which the validating pass treats as failure.
  if (len > 0)
    {
      ident.ascii = r->sym + start;
      ident.len = len;
    }
  return ident;
}

// "h" and 16 lower-case hex digits with at least 5 distinct values.
bool is_legacy_hash(Rust_ident ident)
{
  if (ident.len != 17 || ident.ascii[0] != 'h')
    return false;
  unsigned seen = 0;
  for (int i = 0; i < 16; ++i)
    {
      int nibble = lower_hex_nibble(ident.ascii[1 + i]);
      if (nibble < 0)
        return false;
      // seen gets one bit per distinct nibble value, 16 bits in all.
      seen |= 1u << nibble;
    }
  int count = 0;
  // Counts the set bits: "h0000000000000000" gives 1 and is rejected, "h0123456789abcdef" gives
  // 16.
  for (; seen != 0; seen >>= 1)
    count += seen & 1;
  return count >= 5;
}

// The character of the escape at E ("$C$", "$LT$", "$u20$", ...), or 0;
// *OUT_LEN gets the escape's length.
char decode_escape(const char* e, size_t len, size_t* out_len)
{
  // The shortest escape is "$C$", three characters.
  if (len < 3 || e[0] != '$')
    return 0;
  // From here e and len cover the text after the opening '$'.
  ++e;
  --len;
  char c = 0;
  size_t escape_len = 0;
  if (e[0] == 'C')
    {
      escape_len = 1;
      c = ',';
    }
  else if (len > 2)
    {
      escape_len = 2;
      if (e[0] == 'S' && e[1] == 'P')
        c = '@';
      else if (e[0] == 'B' && e[1] == 'P')
        c = '*';
      else if (e[0] == 'R' && e[1] == 'F')
        c = '&';
      else if (e[0] == 'L' && e[1] == 'T')
        c = '<';
      else if (e[0] == 'G' && e[1] == 'T')
        c = '>';
      else if (e[0] == 'L' && e[1] == 'P')
        c = '(';
      else if (e[0] == 'R' && e[1] == 'P')
        c = ')';
      else if (e[0] == 'u' && len > 3)
        {
          escape_len = 3;
          int hi = lower_hex_nibble(e[1]);
          int lo = lower_hex_nibble(e[2]);
          // Printable ASCII only.
          if (hi < 0 || lo < 0 || hi > 7)
            return 0;
          c = static_cast<char>((hi << 4) | lo);
          if (c < 0x20)
            return 0;
        }
    }
  // A letter of no known code leaves c at 0 and is rejected; the code must be closed by '$'. For
  // "$LT$" *out_len becomes 2 + 2 = 4.
  if (c == 0 || len <= escape_len || e[escape_len] != '$')
    return 0;
  *out_len = 2 + escape_len;
  return c;
}

void print_ident(Rust_state* r, Rust_ident ident)
{
  if (r->errored)
    return;
  const char* s = ident.ascii;
  size_t len = ident.len;
  // The mangler puts '_' before a leading escape.
  if (len >= 2 && s[0] == '_' && s[1] == '$')
    {
      ++s;
      --len;
    }
  // Each step consumes an escape, a dot run or a plain run and advances s by the used count.
  while (len > 0)
    {
      size_t used;
      if (s[0] == '$')
        {
          char c = decode_escape(s, len, &used);
          // Text after an unrecognized '$' is printed raw, and so is any later escape in it.
          if (c == 0)
            {
              // Not an escape we know: the rest as it stands.
              print_str(r, s, len);
              return;
            }
          print_str(r, &c, 1);
        }
      else if (s[0] == '.')
        {
          // ".." prints as "::" and a lone '.' as '-'.
          if (len >= 2 && s[1] == '.')
            {
              print_str(r, "::", 2);
              used = 2;
            }
          else
            {
              print_str(r, "-", 1);
              used = 1;
            }
        }
      else
        {
          // A plain run stops at the next '$' or '.', which the next step handles.
          for (used = 0; used < len; ++used)
            if (s[used] == '$' || s[used] == '.')
              break;
          print_str(r, s, used);
        }
      s += used;
      len -= used;
    }
}

// A growable byte buffer that rust_buffer_append fills; error latches on overflow or allocation
// failure and then blocks all appends.
struct Rust_buffer
{
  char* text;
  size_t length;
  size_t capacity;
  bool error;
};

// Grows by doubling from 4: with capacity 0 and need 10 it goes 4, 8, 16. On a failed realloc the
// old text is freed and the buffer emptied.
void rust_buffer_append(const char* s, size_t len, void* opaque)
{
  Rust_buffer* b = static_cast<Rust_buffer*>(opaque);
  if (b->error)
    return;
  if (len > SIZE_MAX - b->length)
    {
      b->error = true;
      return;
    }
  size_t need = b->length + len;
  if (need > b->capacity)
    {
      size_t capacity = b->capacity > 0 ? b->capacity : 4;
      while (capacity < need)
        {
          if (capacity > SIZE_MAX / 2)
            {
              b->error = true;
              return;
            }
          capacity *= 2;
        }
      char* text = static_cast<char*>(realloc(b->text, capacity));
      if (text == nullptr)
        {
          free(b->text);
          b->text = nullptr;
          b->length = 0;
          b->capacity = 0;
          b->error = true;
          return;
        }
      b->text = text;
      b->capacity = capacity;
    }
  memcpy(b->text + b->length, s, len);
  b->length += len;
}

}  // namespace

// Returns 1 after printing the demangled path through callback, or 0 when the symbol is not a
// legacy Rust symbol. Output can already have reached the callback before a 0 from the printing
// pass.
int demangle_rust_symbol_with_callback(const char* mangled, int options,
                                       demangle_callback callback,
                                       void* opaque)
{
  if (mangled == nullptr || callback == nullptr)
    return 0;
  // The checks stop at the first mismatch, so a string shorter than three characters is not read
  // past its NUL.
  if (!(mangled[0] == '_' && mangled[1] == 'Z' && mangled[2] == 'N'))
    return 0;

  Rust_state r;
  r.sym = mangled + 3;
  r.sym_len = 0;
  r.next = 0;
  r.errored = false;
  r.verbose = (options & DEMANGLE_VERBOSE) != 0;
  r.callback = callback;
  r.opaque = opaque;

  // Measures the length and rejects any character outside letters, digits, '_', '$', '.' and ':'.
  for (const char* p = r.sym; *p != '\0'; ++p)
    {
      r.sym_len++;
      if (*p == '_' || is_alnum(*p) || *p == '$' || *p == '.' || *p == ':')
        continue;
      return 0;
    }

  if (r.sym_len == 0 || r.sym[r.sym_len - 1] != 'E')
    return 0;
  // Drops the closing 'E', so sym_len covers only the segments.
  r.sym_len--;

  // A quick filter before any parsing: the hash segment's head.
  if (!(r.sym_len > 19 && memcmp(&r.sym[r.sym_len - 19], "17h", 3) == 0))
    return 0;

  Rust_ident ident;
  // The first pass only validates: every segment must parse and be non-empty, and ident is left
  // holding the last one.
  do
    {
      ident = parse_ident(&r);
      if (r.errored || ident.ascii == nullptr)
        return 0;
    }
  while (r.next < r.sym_len);

  if (!is_legacy_hash(ident))
    return 0;

  // Second pass: print.
  r.next = 0;
  // Without verbose the 19 bytes of the hash segment ("17h" and 16 digits) fall outside sym_len,
  // so the example prints "foo" instead of "foo::h0123456789abcdef".
  if (!r.verbose)
    r.sym_len -= 19;
  do
    {
      // "::" goes between segments, never before the first one.
      if (r.next > 0)
        print_str(&r, "::", 2);
      ident = parse_ident(&r);
      print_ident(&r, ident);
    }
  while (!r.errored && r.next < r.sym_len);

  return r.errored ? 0 : 1;
}

// Returns a malloc'd NUL-terminated string that the caller frees, or null on failure.
char* demangle_rust_symbol(const char* mangled, int options)
{
  Rust_buffer b = { nullptr, 0, 0, false };
  int ok = demangle_rust_symbol_with_callback(mangled, options,
                                              rust_buffer_append, &b);
  if (!ok || b.error)
    {
      free(b.text);
      return nullptr;
    }
  // Appending the one byte of "" adds the terminating NUL.
  rust_buffer_append("", 1, &b);
  if (b.error)
    {
      free(b.text);
      return nullptr;
    }
  return b.text;
}
