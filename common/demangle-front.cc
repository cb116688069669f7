// Demangling front end: the style table, the active style, dispatch of
// cplus_demangle to the demangler of each style, and the Ada decoder.

#include "demangle.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"

// The row with a null name ends both lookups below. Its DEMANGLING_UNKNOWN can therefore never be
// chosen or found.
const demangling_style_row demangling_style_table[] = {
  { "none", DEMANGLING_NONE, "Demangling disabled" },
  { "auto", DEMANGLING_AUTO, "Automatic selection based on executable" },
  { "norv-v3", DEMANGLING_NORV_V3,
    "Norv (zorc) V3 (Itanium C++ ABI) style demangling" },
  { "java", DEMANGLING_JAVA, "Java style demangling" },
  { "kadra", DEMANGLING_KADRA, "KADRA style demangling" },
  { "dlang", DEMANGLING_DLANG, "DLANG style demangling" },
  { "rust", DEMANGLING_RUST, "Rust style demangling" },
  { nullptr, DEMANGLING_UNKNOWN, nullptr },
};

// Global state, starting at DEMANGLING_AUTO. cplus_demangle_set_style changes it, and
// cplus_demangle reads it when the options carry no style bits.
demangling_style active_demangling_style = DEMANGLING_AUTO;

// Only styles listed in the table are accepted. Any other leaves the active style unchanged and
// returns DEMANGLING_UNKNOWN.
demangling_style cplus_demangle_set_style(demangling_style style)
{
  for (const demangling_style_row* row = demangling_style_table;
       row->name != nullptr; ++row)
    {
      if (row->style == style)
        {
          active_demangling_style = style;
          return style;
        }
    }
  return DEMANGLING_UNKNOWN;
}

// Exact, case-sensitive match on the table's names; null or an unlisted name gives
// DEMANGLING_UNKNOWN.
demangling_style cplus_demangle_name_to_style(const char* name)
{
  if (name == nullptr)
    return DEMANGLING_UNKNOWN;
  for (const demangling_style_row* row = demangling_style_table;
       row->name != nullptr; ++row)
    {
      if (strcmp(row->name, name) == 0)
        return row->style;
    }
  return DEMANGLING_UNKNOWN;
}

// Demanglers are tried in a fixed order. For the Rust and DEMANGLE_NORV_V3 steps, DEMANGLE_AUTO
// lets a failure fall through, while the step's own bit returns its result even when null. A
// failed Java step falls through. The KADRA and DLANG steps return whatever they produce. Results
// are freed by the caller.
char* cplus_demangle(const char* mangled, int options)
{
  if (mangled == nullptr)
    return nullptr;
  demangling_style style = active_demangling_style;
  if (style == DEMANGLING_NONE)
    return xstrdup(mangled);

  if ((options & DEMANGLE_STYLE_MASK) == 0)
    options |= style & DEMANGLE_STYLE_MASK;

  // Legacy Rust names are valid C++ names too, so Rust goes first.
  if ((options & (DEMANGLE_RUST | DEMANGLE_AUTO)) != 0)
    {
      char* ret = demangle_rust_symbol(mangled, options);
      if (ret != nullptr || (options & DEMANGLE_RUST) != 0)
        return ret;
    }

  if ((options & (DEMANGLE_NORV_V3 | DEMANGLE_AUTO)) != 0)
    {
      char* ret = itanium_demangle(mangled, options);
      if (ret != nullptr || (options & DEMANGLE_NORV_V3) != 0)
        return ret;
    }

  if ((options & DEMANGLE_JAVA) != 0)
    {
      char* ret = java_demangle(mangled);
      if (ret != nullptr)
        return ret;
    }

  if ((options & DEMANGLE_KADRA) != 0)
    return demangle_ada_name(mangled, options);

  if ((options & DEMANGLE_DLANG) != 0)
    return demangle_d_symbol(mangled, options);

  return nullptr;
}

// ----------------------------------------------------------------- Ada

namespace
{

inline bool ada_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool ada_digit(char c) { return c >= '0' && c <= '9'; }

struct Ada_rename
{
  const char* from;
  const char* to;
};

// Scanned in table order, and the first entry the text starts with wins; "Oadd" prints "\"+\"".
const Ada_rename ada_operators[] = {
  { "Oabs", "abs" }, { "Oand", "and" }, { "Omod", "mod" }, { "Onot", "not" },
  { "Oor", "or" }, { "Orem", "rem" }, { "Oxor", "xor" }, { "Oeq", "=" },
  { "One", "/=" }, { "Olt", "<" }, { "Ole", "<=" }, { "Ogt", ">" },
  { "Oge", ">=" }, { "Oadd", "+" }, { "Osubtract", "-" }, { "Oconcat", "&" },
  { "Omultiply", "*" }, { "Odivide", "/" }, { "Oexpon", "**" },
};

// Looked up after "__" when the next character is a single '_'. A match ends decoding and ignores
// the rest: "pkg___elabb" gives "pkg'Elab_Body".
const Ada_rename ada_specials[] = {
  { "_elabb", "'Elab_Body" }, { "_elabs", "'Elab_Spec" },
  { "_size", "'Size" }, { "_alignment", "'Alignment" },
  { "_assign", ".\":=\"" },
};

bool starts_with(const char* p, const char* prefix)
{
  return strncmp(p, prefix, strlen(prefix)) == 0;
}

// Copies without a NUL and returns the new end. ada_decode writes the terminator itself before
// returning true.
char* append(char* d, const char* s)
{
  size_t n = strlen(s);
  memcpy(d, s, n);
  return d + n;
}

// Decodes NAME into OUT; false when NAME is no Ada encoding.  OUT has
// room for the worst expansion (see demangle_ada_name).
bool ada_decode(const char* p, char* d)
{
  if (!ada_lower(*p))
    return false;
  while (true)
    {
      // An entity: an identifier or an operator.
      if (ada_lower(*p))
        {
          // Lower case, digits and single underscores before such a character stay in the name, so
          // "a_b" is one identifier while "__" ends it.
          do
            *d++ = *p++;
          while (ada_lower(*p) || ada_digit(*p)
                 || (p[0] == '_' && (ada_lower(p[1]) || ada_digit(p[1]))));
        }
      else if (p[0] == 'O')
        {
          const Ada_rename* op = nullptr;
          for (const Ada_rename& row : ada_operators)
            if (starts_with(p, row.from))
              {
                op = &row;
                break;
              }
          if (op == nullptr)
            return false;
          p += strlen(op->from);
          *d++ = '"';
          d = append(d, op->to);
          *d++ = '"';
        }
      else
        return false;

      // Upper-case suffixes of the entity.
      if (p[0] == 'T' && p[1] == 'K')
        {
          // "TKB" ending the text stops decoding; "TK__" continues with a '.' and the next entity.
          if (p[2] == 'B' && p[3] == '\0')
            break;                        // task body
          if (p[2] == '_' && p[3] == '_')
            {
              p += 4;
              *d++ = '.';
              continue;
            }
          return false;
        }
      if (p[0] == 'E' && p[1] == '\0')
        return false;                     // exception name
      if ((p[0] == 'P' || p[0] == 'N') && p[1] == '\0')
        break;                            // protected subprogram
      if (p[0] == 'X')
        {
          ++p;                            // body-nested marks
          while (p[0] == 'b' || p[0] == 'n')
            ++p;
        }
      // A stream attribute must end the text or be followed by '_'. "typSR" gives "typ'Read", and
      // a following "__" is handled below.
      if (p[0] == 'S' && p[1] != '\0' && (p[2] == '_' || p[2] == '\0'))
        {
          const char* stream;
          switch (p[1])
            {
            case 'R': stream = "'Read"; break;
            case 'W': stream = "'Write"; break;
            case 'I': stream = "'Input"; break;
            case 'O': stream = "'Output"; break;
            default: return false;
            }
          p += 2;
          d = append(d, stream);
        }
      else if (p[0] == 'D')
        {
          // Finalize or Adjust ends decoding, and anything after the two letters is ignored.
          if (p[1] == 'F')
            d = append(d, ".Finalize");
          else if (p[1] == 'A')
            d = append(d, ".Adjust");
          else
            return false;
          break;
        }

      if (p[0] == '_')
        {
          if (p[1] == '_')
            {
              p += 2;
              // An overloading number is skipped without printing: "pkg__proc__2" gives
              // "pkg.proc".
              if (ada_digit(*p))
                {
                  // An overloading number, then body-nested marks.
                  do
                    ++p;
                  while (ada_digit(*p) || (p[0] == '_' && ada_digit(p[1])));
                  if (*p == 'X')
                    {
                      ++p;
                      while (p[0] == 'n' || p[0] == 'b')
                        ++p;
                    }
                }
              else if (p[0] == '_' && p[1] != '_')
                {
                  for (const Ada_rename& row : ada_specials)
                    if (starts_with(p, row.from))
                      {
                        d = append(d, row.to);
                        *d = '\0';
                        return true;
                      }
                  return false;
                }
              else
                {
                  *d++ = '.';
                  continue;
                }
            }
          else if (p[1] == 'B' || p[1] == 'E')
            {
              // Entry body or barrier evaluation.
              p += 2;
              while (ada_digit(*p))
                ++p;
              if (p[0] == 's' && p[1] == '\0')
                break;
              return false;
            }
          else
            return false;
        }

      // ".<digits>" is skipped without printing.
      if (p[0] == '.' && ada_digit(p[1]))
        {
          // A nested subprogram's number.
          p += 2;
          while (ada_digit(*p))
            ++p;
        }
      // Text that no rule above took makes the name not an Ada encoding.
      if (*p == '\0')
        break;
      return false;
    }
  *d = '\0';
  return true;
}

}  // namespace

// The second argument is ignored. A result is returned for every non-null input: the decoded name,
// or else the input wrapped in '<' and '>'. A leading "_ada_" is gone from both, and an input
// already starting with '<' is copied unchanged.
char* demangle_ada_name(const char* mangled, int)
{
  if (mangled == nullptr)
    return nullptr;
  // Library-level subprograms carry this prefix.
  if (strncmp(mangled, "_ada_", 5) == 0)
    mangled += 5;

  // Stream attributes may repeat and grow the text: "SO__" (4
  // characters) becomes "'Output." (8); no piece grows more than that, so
  // four bytes per input byte plus the one-time suffixes always suffice.
  size_t len = strlen(mangled);
  char* demangled = static_cast<char*>(xmalloc(len * 4 + 16));
  if (ada_decode(mangled, demangled))
    return demangled;
  free(demangled);

  // Room for '<', the text, '>' and the NUL.
  char* fallback = static_cast<char*>(xmalloc(len + 3));
  if (mangled[0] == '<')
    memcpy(fallback, mangled, len + 1);
  else
    {
      fallback[0] = '<';
      memcpy(fallback + 1, mangled, len);
      fallback[len + 1] = '>';
      fallback[len + 2] = '\0';
    }
  return fallback;
}
