// Every message of kestrin goes through vfinfo, which knows the standard
// integer and string directives and kestrin's own: %P program name, %E the
// library's error, %F fatal, %X the link fails, %V %v %W addresses, %pA
// section, %pB file, %pI input statement, %pR relocation, %pS script
// position, %pT symbol name, %C %D %G %H source positions.
#ifndef QUARN_SCRIPTLINKER_MESSAGES_H
#define QUARN_SCRIPTLINKER_MESSAGES_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include <libintl.h>

#define _(text) gettext(text)
#define N_(text) (text)

namespace quarn::kestrin
{

struct library_file;
struct section_ref;

// What the object-file library answers for messages: its current error
// text, and the nearest source line of a place in a file.
struct message_library_hooks {
  const char* (*error_text)();
  bool (*nearest_line)(const library_file* file, const section_ref* section, uint64_t offset,
                       const char** source_file, const char** function, unsigned* line);
};
extern message_library_hooks message_hooks;

void vfinfo(FILE* stream, const char* format, va_list args, bool is_warning);
void msg_info(const char* format, ...);
void msg_error(const char* format, ...);
void msg_map(const char* format, ...);
void msg_file(FILE* stream, const char* format, ...);
void map_space();
void map_newline();
[[noreturn]] void internal_abort(const char* source_file, int line, const char* function);

// The as-needed notes the link map prints.
struct as_needed_note {
  as_needed_note* next;
  const char* library;
  const void* cause;
  const char* symbol;
};
extern as_needed_note* as_needed_notes;

// Forgets the last "in function" line (tests use it between cases).
void reset_function_cache();

} // namespace quarn::kestrin

// A state kestrin must never reach: reports this file, line and function.
#define kestrin_unreachable() ::quarn::kestrin::internal_abort(__FILE__, __LINE__, __func__)

#endif // QUARN_SCRIPTLINKER_MESSAGES_H
