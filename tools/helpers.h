// What the inspection tools share: the program name in every message, the
// library's error texts, the default target, the format and target lists,
// the input-file size check and the version banner.
#ifndef QUARN_TOOLS_HELPERS_H
#define QUARN_TOOLS_HELPERS_H

#include <cstdint>
#include <cstdio>
#include <libintl.h>

#define _(text) gettext(text)

// The message catalogue domain of the tools.
#define TOOLS_TEXT_DOMAIN "kelvane"
#define TOOLS_LOCALE_DIR "/usr/share/locale"

// Where bugs are reported, named by every usage text.
#define TOOLS_BUG_ADDRESS "<https://quarn.invalid/bugs/>"

struct vusk;
struct vusk_symbol;

// The name the program was started under.
extern const char* program_name;

// "PROGRAM: TEXT\n" on standard error, standard output flushed first.
void nonfatal_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The library's current error, after CONTEXT when not null.
void report_vusk_error(const char* context);
[[noreturn]] void fatal_vusk_error(const char* context);

void set_default_vusk_target();
// The names (null-terminated) after "PROGRAM: Matching formats:".
void list_matching_formats(char** names);
// "Supported targets:" or "NAME: supported targets:" and the list.
void list_supported_targets(const char* name, FILE* stream);

// The size of the regular file PATH, or -1 after a warning.
int64_t get_file_size(const char* path);

// The shared start-up of the library users: program name, response files,
// interface version (when CHECK_LIBRARY), default target.
void tool_start(int* argc, char*** argv, bool check_library);
// The interface-version check and default target alone.
void tool_check_library();

// ADDRESS, the value of SYM or an address made from it, as the address of
// code: an ARM function's value carries the Thumb state in bit 0, which is
// no part of the address users look for.
uint64_t code_address(vusk* file, const vusk_symbol* sym, uint64_t address);

// "Norv NAME (Norv Kelvane) RELEASE" and the notices; exits 0.
[[noreturn]] void print_tool_version(const char* name);

#endif  // QUARN_TOOLS_HELPERS_H
