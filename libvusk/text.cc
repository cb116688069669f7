// Names and numbers as text: demangling for a target, address parsing and
// printing, string joining and relative prefixes.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "demangle.h"
#include "libvusk/internal.h"

// Turns names and numbers into text. vusk_demangle strips the target's leading character and any
// "@" version suffix, demangles the rest and puts the suffix back. vusk_scan_vma reads an address,
// and vusk_fprintf_vma prints one sized by the file's class. concat joins a null-terminated
// argument list into one allocated string. make_relative_prefix uses split_dirs to rewrite an
// install prefix relative to the directory of the running program. Each returned string is heap
// memory that the caller owns.
char*
vusk_demangle(vusk* file, const char* name, int options)
{
  if (name == nullptr)
    return nullptr;
  const char* p = name;
  // A file without a target, or a target whose leading character is 0, strips nothing; at most one
  // character is removed.
  char lead = file != nullptr && file->target != nullptr ? file->target->leading_char : 0;
  if (lead != 0 && *p == lead)
    ++p;
  // A version suffix ("@VER", "@@VER") is kept as written after the
  // demangled name.
  const char* at = strchr(p, '@');
  // Example: "_Z1fv@@V1" demangles "_Z1fv", and if that gives "f()" the result is "f()@@V1".
  std::string base = at != nullptr ? std::string(p, at - p) : std::string(p);
  char* res = cplus_demangle(base.c_str(), options);
  // A name that does not demangle gives null, whether or not it has a version suffix.
  if (res == nullptr)
    return nullptr;
  if (at != nullptr)
    {
      size_t n = strlen(res), m = strlen(at);
      char* joined = static_cast<char*>(xmalloc(n + m + 1));
      memcpy(joined, res, n);
      // Copying m + 1 bytes also copies the suffix's terminating null.
      memcpy(joined + n, at, m + 1);
      free(res);
      res = joined;
    }
  return res;
}

uint64_t
vusk_scan_vma(const char* text, const char** end, int base)
{
  const char* p = text;
  while (*p == ' ' || *p == '\t')
    ++p;
  // Base 0 picks the base from the prefix: "0x1F" gives 31, "017" gives 15 (octal) and "19" gives
  // 19. Base 16 also accepts a "0x" prefix, after leading blanks and tabs are skipped.
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    {
      p += 2;
      base = 16;
    }
  else if (base == 0)
    base = p[0] == '0' ? 8 : 10;
  uint64_t v = 0;
  for (;; ++p)
    {
      int digit;
      if (*p >= '0' && *p <= '9')
        digit = *p - '0';
      else if (*p >= 'a' && *p <= 'z')
        digit = *p - 'a' + 10;
      else if (*p >= 'A' && *p <= 'Z')
        digit = *p - 'A' + 10;
      else
        break;
      // A digit or letter at or beyond the base ends the number. Example: "19" in base 8 stops at
      // '9' with value 1, and *end points at the '9'.
      if (digit >= base)
        break;
      v = v * base + digit;
    }
  // When END is given, it receives the first character not consumed, which is TEXT's first
  // non-blank when no digit was read.
  if (end != nullptr)
    *end = p;
  return v;
}

void
vusk_fprintf_vma(vusk* file, FILE* stream, uint64_t value)
{
  // A 32-bit file prints the low 32 bits as 8 hex digits (0x1234 gives "00001234"); any other
  // class prints 16 digits.
  if (vusk_get_arch_size(file) == 32)
    fprintf(stream, "%08lx", static_cast<unsigned long>(value & 0xffffffff));
  else
    fprintf(stream, "%016llx", static_cast<unsigned long long>(value));
}

// The argument list must end with a null pointer. It is walked twice, once to size the result and
// once to copy, so concat("a", "bc", nullptr) allocates 4 bytes and returns "abc".
char*
concat(const char* first, ...)
{
  va_list args;
  size_t total = 0;
  va_start(args, first);
  for (const char* s = first; s != nullptr; s = va_arg(args, const char*))
    total += strlen(s);
  va_end(args);
  char* out = static_cast<char*>(xmalloc(total + 1));
  char* q = out;
  va_start(args, first);
  for (const char* s = first; s != nullptr; s = va_arg(args, const char*))
    {
      size_t n = strlen(s);
      memcpy(q, s, n);
      q += n;
    }
  va_end(args);
  *q = '\0';
  return out;
}

namespace
{

// Empty components are dropped, so "/usr//bin/" gives {"usr", "bin"} and leading, doubled or
// trailing slashes add no levels.
std::vector<std::string>
split_dirs(const std::string& path)
{
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size())
    {
      size_t j = path.find('/', i);
      if (j == std::string::npos)
        j = path.size();
      if (j > i)
        parts.push_back(path.substr(i, j - i));
      i = j + 1;
    }
  return parts;
}

}  // namespace

char*
make_relative_prefix(const char* progname, const char* bin_prefix, const char* prefix)
{
  if (progname == nullptr || bin_prefix == nullptr || prefix == nullptr)
    return nullptr;
  std::string prog(progname);
  size_t slash = prog.rfind('/');
  // A bare program name gives no directory to start from, so the result is null.
  if (slash == std::string::npos)
    return nullptr;
  std::string dir = prog.substr(0, slash);
  // From BIN_PREFIX to PREFIX: up past the differing tail, down into
  // PREFIX's remainder.
  std::vector<std::string> bin = split_dirs(bin_prefix), pre = split_dirs(prefix);
  size_t common = 0;
  while (common < bin.size() && common < pre.size() && bin[common] == pre[common])
    ++common;
  // Example: progname "/opt/x/bin/ld", bin_prefix "/usr/bin" and prefix "/usr/lib" share one
  // component, so the result is "/opt/x/bin" plus "/.." plus "/lib/", that is
  // "/opt/x/bin/../lib/".
  std::string out = dir;
  for (size_t i = common; i < bin.size(); ++i)
    out += "/..";
  for (size_t i = common; i < pre.size(); ++i)
    out += "/" + pre[i];
  out += "/";
  return xstrdup(out.c_str());
}
