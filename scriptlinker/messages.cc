// The message formatter and its printers.
#include "scriptlinker/messages.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/alloc.h"
#include "demangle.h"
#include "scriptlinker/handles.h"
#include "scriptlinker/scanner.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"

namespace quarn::kestrin
{

namespace
{

// Default error hook for message_hooks; %E prints this translated text.
const char* no_library_error() { return _("no error"); }
// Default nearest-line hook: it never finds a line, so every %C %D %G %H position prints as
// file:(section+0xoffset).
bool no_nearest_line(const library_file*, const section_ref*, uint64_t, const char**, const char**,
                     unsigned*)
{
  return false;
}

// Argument kinds vfinfo reads with va_arg; arg_position takes three varargs (file, section,
// offset) for one directive.
enum arg_kind { arg_none, arg_int, arg_long, arg_pointer, arg_address, arg_position };

struct position_arg {
  const library_file* file;
  const section_ref* section;
  uint64_t offset;
};

// One fetched argument, indexed by its position so that "%N$" directives can reuse or reorder
// arguments.
union arg_value {
  int i;
  long l;
  const void* p;
  uint64_t v;
  position_arg pos;
};

// The last "in function" line printed by %C or %H.
struct function_cache {
  // A null file with valid set still compares equal to a later null file; the strings are heap
  // copies owned here and released by clear_function_cache.
  const library_file* file = nullptr;
  char* source = nullptr;
  char* function = nullptr;
  bool valid = false;
} last_function;

// Frees both copies and resets every field, so the next %C or %H prints its "in function" line
// again.
void clear_function_cache()
{
  free(last_function.source);
  free(last_function.function);
  last_function = function_cache();
}

// Two nulls compare equal; one null and one string compare unequal.
bool same_text(const char* a, const char* b)
{
  if (a == nullptr || b == nullptr)
    return a == b;
  return strcmp(a, b) == 0;
}

void print_file(FILE* stream, const library_file* file)
{
  // A null file is text the linker made itself and prints as "<program> generated"; a member of a
  // regular (non-thin) archive prints as "archive(member)".
  if (file == nullptr)
    fprintf(stream, "%s generated", program_name);
  else if (file->archive != nullptr && !file->archive->thin_archive)
    fprintf(stream, "%s(%s)", file->archive->filename, file->filename);
  else
    fputs(file->filename, stream);
}

void print_section(FILE* stream, const section_ref* section)
{
  fputs(section->name, stream);
  // The group name is shown only for sections that have an owner file.
  if (section->owner != nullptr && section->group_name != nullptr)
    fprintf(stream, "[%s]", section->group_name);
}

void print_symbol(FILE* stream, const char* name)
{
  if (name == nullptr || *name == '\0') {
    fputs(_("no symbol"), stream);
    return;
  }
  // If demangling is enabled but fails, the raw name is printed.
  if (demangle_names) {
    char* demangled = cplus_demangle(name, DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS);
    if (demangled != nullptr) {
      fputs(demangled, stream);
      free(demangled);
      return;
    }
  }
  fputs(name, stream);
}

void print_source_position(FILE* stream, char letter, const position_arg& pos)
{
  const char* source = nullptr;
  const char* function = nullptr;
  unsigned line = 0;
  // The nearest_line hook is consulted only for a non-null file; otherwise the fallback below
  // prints "generated" with section and offset.
  bool found = pos.file != nullptr &&
               message_hooks.nearest_line(pos.file, pos.section, pos.offset, &source, &function, &line);
  if (!found) {
    print_file(stream, pos.file);
    fputc(':', stream);
    fputc('(', stream);
    print_section(stream, pos.section);
    fprintf(stream, "+0x%llx)", static_cast<unsigned long long>(pos.offset));
    clear_function_cache();
    return;
  }
  bool printed = false;
  // %C and %H print "file: in function `f':" on a line of its own only when the file, source or
  // function differs from the last one printed, so repeated messages about one function share one
  // header. This branch leaves printed false, so a position with no source falls through to the
  // section and offset.
  if (function != nullptr && (letter == 'C' || letter == 'H')) {
    if (!(last_function.valid && last_function.file == pos.file &&
          same_text(last_function.source, source) && same_text(last_function.function, function))) {
      print_file(stream, pos.file);
      fputs(": in function `", stream);
      print_symbol(stream, function);
      fputs("':\n", stream);
      clear_function_cache();
      last_function.valid = true;
      last_function.file = pos.file;
      last_function.source = source != nullptr ? xstrdup(source) : nullptr;
      last_function.function = xstrdup(function);
    }
  } else {
    // All other cases, and %C/%H without a function, start with "file:" and forget the cached
    // function.
    print_file(stream, pos.file);
    fputc(':', stream);
    printed = true;
    clear_function_cache();
  }
  if (source != nullptr) {
    fprintf(stream, "%s:", source);
    printed = true;
  }
  // %G prints the function name instead of the line; %H puts a colon after the line because the
  // section and offset follow.
  if (letter == 'G' && function != nullptr) {
    print_symbol(stream, function);
    printed = true;
  } else if (source != nullptr && line != 0) {
    fprintf(stream, letter == 'H' ? "%u:" : "%u", line);
    printed = true;
  }
  if (letter == 'H' || !printed) {
    fputc('(', stream);
    print_section(stream, pos.section);
    fprintf(stream, "+0x%llx)", static_cast<unsigned long long>(pos.offset));
  }
}

} // namespace

message_library_hooks message_hooks = {no_library_error, no_nearest_line};
as_needed_note* as_needed_notes = nullptr;
// Tail pointer so msg_map appends notes in call order without walking the list.
static as_needed_note** as_needed_tail = &as_needed_notes;

void reset_function_cache() { clear_function_cache(); }

void vfinfo(FILE* stream, const char* format, va_list ap, bool is_warning)
{
  // Positional directives use one digit 1-9, so at most nine arguments are tracked.
  constexpr int max_args = 9;
  arg_kind kinds[max_args] = {};
  arg_value values[max_args];
  int next_arg = 0;
  int highest = -1;

  // Pass 1: the kind of every argument position.
  for (const char* s = format; *s != '\0'; ++s) {
    if (*s != '%')
      continue;
    ++s;
    if (*s == '\0')
      break;
    // "%0" takes no argument and is echoed verbatim in the second pass.
    if (*s == '0')
      continue;
    int position;
    if (*s >= '1' && *s <= '9' && s[1] == '$') {
      position = *s - '1';
      s += 2;
    } else {
      // An unnumbered directive takes the next sequential position; next_arg only advances for
      // directives that consume an argument.
      position = next_arg;
    }
    arg_kind kind = arg_none;
    switch (*s) {
    case 'd':
    case 'u':
      kind = arg_int;
      break;
    case 'l':
      // A lone "%l" without d or u consumes nothing.
      if (s[1] == 'd' || s[1] == 'u') {
        kind = arg_long;
        ++s;
      }
      break;
    case 's':
      kind = arg_pointer;
      break;
    case 'p':
      kind = arg_pointer;
      // Any %p consumes one pointer; the following letter only selects how it prints.
      if (s[1] != '\0' && strchr("ABIRST", s[1]) != nullptr)
        ++s;
      break;
    case 'V':
    case 'W':
    case 'v':
      kind = arg_address;
      break;
    case 'C':
    case 'D':
    case 'G':
    case 'H':
      kind = arg_position;
      break;
    default:
      break;
    }
    if (kind == arg_none)
      continue;
    // kinds is not bounds-checked otherwise, so a position past nine aborts.
    if (position >= max_args)
      kestrin_unreachable();
    kinds[position] = kind;
    if (position > highest)
      highest = position;
    ++next_arg;
  }
  // Positions must be dense: a gap, as with "%2$d" and no first argument, leaves arg_none and
  // aborts. Example: "%2$s %1$d" sets kinds[0]=int and kinds[1]=pointer, so the int is read first,
  // as the caller passed it.
  for (int i = 0; i <= highest; ++i) {
    switch (kinds[i]) {
    case arg_int:
      values[i].i = va_arg(ap, int);
      break;
    case arg_long:
      values[i].l = va_arg(ap, long);
      break;
    case arg_pointer:
      values[i].p = va_arg(ap, const void*);
      break;
    case arg_address:
      values[i].v = va_arg(ap, uint64_t);
      break;
    case arg_position:
      values[i].pos.file = va_arg(ap, const library_file*);
      values[i].pos.section = va_arg(ap, const section_ref*);
      values[i].pos.offset = va_arg(ap, uint64_t);
      break;
    case arg_none:
      kestrin_unreachable();
    }
  }

  // Pass 2: printing.
  bool fatal = false;
  // Restarts the sequential counter so take() reproduces pass 1's assignment of positions.
  next_arg = 0;
  for (const char* s = format; *s != '\0'; ++s) {
    if (*s != '%') {
      fputc(*s, stream);
      continue;
    }
    ++s;
    if (*s == '\0') {
      fputc('%', stream);
      break;
    }
    // Printed as-is with no argument, matching pass 1.
    if (*s == '0') {
      fputs("%0", stream);
      continue;
    }
    int position = -1;
    if (*s >= '1' && *s <= '9' && s[1] == '$') {
      position = *s - '1';
      s += 2;
    }
    // Returns the explicit position if given, else the next sequential one; it always advances
    // next_arg, as pass 1 did.
    auto take = [&]() -> arg_value& {
      int p = position >= 0 ? position : next_arg;
      ++next_arg;
      return values[p];
    };
    switch (*s) {
    case '%':
      fputc('%', stream);
      break;
    case 'P':
      fputs(program_name, stream);
      break;
    case 'E':
      fputs(message_hooks.error_text(), stream);
      break;
    case 'F':
      // The exit is deferred until the whole message is printed.
      fatal = true;
      break;
    case 'X':
      // Clearing keep_output makes the link fail without stopping here.
      link_config.keep_output = 0;
      break;
    case 'd':
      fprintf(stream, "%d", take().i);
      break;
    case 'u':
      fprintf(stream, "%u", static_cast<unsigned>(take().i));
      break;
    case 'l':
      if (s[1] == 'd') {
        fprintf(stream, "%ld", take().l);
        ++s;
      } else if (s[1] == 'u') {
        fprintf(stream, "%lu", static_cast<unsigned long>(take().l));
        ++s;
      } else {
        fputs("%l", stream);
      }
      break;
    case 's':
      fputs(static_cast<const char*>(take().p), stream);
      break;
    case 'V':
      fprintf(stream, "%016llx", static_cast<unsigned long long>(take().v));
      break;
    case 'v':
      fprintf(stream, "%llx", static_cast<unsigned long long>(take().v));
      break;
    case 'W': {
      char digits[24];
      // Hex digits are right-aligned to eight columns with spaces before the "0x". Example: 0x1f
      // gives n = 2, so six spaces then "0x1f".
      int n = snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(take().v));
      for (int i = n; i < 8; ++i)
        fputc(' ', stream);
      fprintf(stream, "0x%s", digits);
      break;
    }
    case 'p': {
      const void* p = take().p;
      switch (s[1]) {
      case 'A':
        print_section(stream, static_cast<const section_ref*>(p));
        ++s;
        break;
      case 'B':
        print_file(stream, static_cast<const library_file*>(p));
        ++s;
        break;
      case 'I': {
        auto* input = static_cast<const input_file_stmt*>(p);
        const library_file* file = input->file;
        // Archive members print as "(archive)member"; other inputs use the statement's filename.
        if (file != nullptr && file->archive != nullptr && !file->archive->thin_archive)
          fprintf(stream, "(%s)%s", file->archive->filename, input->local_name);
        else
          fputs(input->filename, stream);
        ++s;
        break;
      }
      case 'R': {
        auto* reloc = static_cast<const relocation_ref*>(p);
        fprintf(stream, "%s+0x%llx (type %s)", reloc->symbol_name,
                static_cast<unsigned long long>(reloc->addend), reloc->type_name);
        ++s;
        break;
      }
      case 'S': {
        auto* where = static_cast<const script_position*>(p);
        // A null script_position means the current place in the script being read; nothing is
        // printed when there is no current file.
        const char* file = where != nullptr ? where->file : lex_current_file();
        unsigned line = where != nullptr ? where->line : script_line_number;
        if (file != nullptr)
          fprintf(stream, "%s:%u", file, line);
        ++s;
        break;
      }
      case 'T':
        print_symbol(stream, static_cast<const char*>(p));
        ++s;
        break;
      // Unknown letters print the raw pointer and leave the letter to print as ordinary text.
      default:
        fprintf(stream, "%p", p);
        break;
      }
      break;
    }
    case 'C':
    case 'D':
    case 'G':
    case 'H':
      print_source_position(stream, *s, take().pos);
      break;
    // Unknown directives are echoed with their percent sign.
    default:
      fputc('%', stream);
      fputc(*s, stream);
      break;
    }
  }
  // Every msg_error call counts as a warning here, so with fatal warnings any message to standard
  // error makes the link fail.
  if (is_warning && link_config.fatal_warnings)
    link_config.keep_output = 0;
  if (fatal)
    xexit(1);
}

void msg_info(const char* format, ...)
{
  va_list ap;
  va_start(ap, format);
  vfinfo(stdout, format, ap, false);
  va_end(ap);
}

void msg_error(const char* format, ...)
{
  // Flushing stdout first keeps information and error output in their order when both go to one
  // terminal.
  fflush(stdout);
  va_list ap;
  va_start(ap, format);
  vfinfo(stderr, format, ap, true);
  va_end(ap);
  fflush(stderr);
}

void msg_map(const char* format, ...)
{
  // Without a map file, neither printing nor as-needed notes are recorded.
  if (link_config.map_file == nullptr)
    return;
  va_list ap;
  va_start(ap, format);
  // "%!" is not printed: it records a library, its cause and symbol for map_print_as_needed,
  // reading exactly three varargs in that order.
  if (strcmp(format, "%!") == 0) {
    auto* note = static_cast<as_needed_note*>(xmalloc(sizeof(as_needed_note)));
    note->next = nullptr;
    note->library = va_arg(ap, const char*);
    note->cause = va_arg(ap, const void*);
    note->symbol = va_arg(ap, const char*);
    *as_needed_tail = note;
    as_needed_tail = &note->next;
  } else {
    vfinfo(link_config.map_file, format, ap, false);
  }
  va_end(ap);
}

void msg_file(FILE* stream, const char* format, ...)
{
  va_list ap;
  va_start(ap, format);
  vfinfo(stream, format, ap, false);
  va_end(ap);
}

void map_space() { fputc(' ', link_config.map_file); }
void map_newline() { fputc('\n', link_config.map_file); }

void internal_abort(const char* source_file, int line, const char* function)
{
  if (function != nullptr)
    msg_error(_("%P: internal error: aborting at %s:%d in %s\n"), source_file, line, function);
  else
    msg_error(_("%P: internal error: aborting at %s:%d\n"), source_file, line);
  // %F makes vfinfo exit with status 1; the xexit below is not reached through that path.
  msg_error(_("%F%P: please report this bug\n"));
  xexit(1);
}

} // namespace quarn::kestrin
