// Diagnostics: fatal errors, errors, warnings, information lines and debug
// traces on standard error, with the counts that decide the exit status.
#ifndef QUARN_LINKER_CORE_ERRORS_H
#define QUARN_LINKER_CORE_ERRORS_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#define QUARN_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((__format__(__printf__, format_index, first_arg)))

namespace quarn
{

class Mutex;
class Initialize_lock;
class Global_symbol;
template<int size, bool big_endian>
class Relocate_context;

// The one reporting object of the link; main builds it first and stores it
// in the link parameters.
class Diagnostics
{
 public:
  // PROGRAM_NAME starts every prefixed message; it is not copied.
  explicit Diagnostics(const char* program_name);
  ~Diagnostics();

  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  // "PROGRAM: fatal error: MESSAGE", then exit with status 1.
  [[noreturn]] void emit_fatal(const char* format, va_list args);

  // The same text, then exit with status 2: an incremental update that
  // cannot be done or cannot go on.
  [[noreturn]] void emit_update_failure(const char* format, va_list args);

  // "PROGRAM: error: MESSAGE"; counts an error.
  void emit_error(const char* format, va_list args);

  // "PROGRAM: warning: MESSAGE"; counts a warning.
  void emit_warning(const char* format, va_list args);

  // "LOCATION: error: MESSAGE" for a message about a place in an input.
  void emit_error_at(const char* location, const char* format, va_list args);

  // "LOCATION: warning: MESSAGE".
  void emit_warning_at(const char* location, const char* format, va_list args);

  // MESSAGE alone; not counted.
  void emit_info(const char* format, va_list args);

  // "PROGRAM: TRACE"; not counted. The output of every --debug trace.
  void emit_debug(const char* format, ...) QUARN_PRINTF_FORMAT(2, 3);

  // Reports an undefined reference to SYMBOL at LOCATION; a symbol is
  // reported at most four times. Defined with the symbol records
  // (linker/symbols/undefined-reports.cc).
  void undefined_symbol(const Global_symbol* symbol, const std::string& location);

  // The same with the facts about the symbol spelled out: KEY identifies the
  // symbol for the per-symbol limit, DISPLAY_NAME is its name as messages
  // show it, VERSION is null for an unversioned symbol, IS_VTABLE tells that
  // the name begins with "_ZTV" and FROM_PLUGIN that a plugin-claimed
  // object holds it.
  void undefined_symbol(const void* key, const char* location, const char* display_name,
                        const char* version, bool is_vtable, bool from_plugin);

  const char* program_name() const { return this->program_name_; }

  int error_count() const { return this->error_count_; }
  int warning_count() const { return this->warning_count_; }

  // How often an undefined symbol is reported at most.
  static const int max_undefined_reports = 4;

 private:
  // Builds the lock once the options exist; false while they don't.
  bool ensure_lock();

  // Adds one to *COUNTER, under the lock when it exists.
  void bump_counter(int* counter);

  // An information line from printf arguments.
  void info_line(const char* format, ...) QUARN_PRINTF_FORMAT(2, 3);

  void print_prefixed(const char* prefix, const char* name, const char* format, va_list args);

  const char* program_name_;
  Mutex* lock_;
  Initialize_lock* lock_initializer_;
  int error_count_;
  int warning_count_;
  std::unordered_map<const void*, int> undefined_symbols_;
};

// The reporting functions of the whole linker. Each forwards to the
// Diagnostics record in the link parameters; FORMAT and its arguments are
// those of printf, already looked up in the message catalogue by the caller.

[[noreturn]] void report_fatal(const char* format, ...) QUARN_PRINTF_FORMAT(1, 2);

[[noreturn]] void report_update_failure(const char* format, ...) QUARN_PRINTF_FORMAT(1, 2);

void report_error(const char* format, ...) QUARN_PRINTF_FORMAT(1, 2);

void report_warning(const char* format, ...) QUARN_PRINTF_FORMAT(1, 2);

void report_info(const char* format, ...) QUARN_PRINTF_FORMAT(1, 2);

// An undefined reference, located at the object that holds the symbol.
// Defined with the symbol records (linker/symbols/undefined-reports.cc).
void report_undefined_symbol(const Global_symbol* symbol);

// The location forms below are templates over the relocation context,
// defined with it (linker/reloc/relocate.h).

// An error at relocation RELNUM (at offset RELOFFSET) of the section that
// RELINFO describes; the relocation's place replaces the program name.
template<int size, bool big_endian>
void report_error_at_location(const Relocate_context<size, big_endian>* relinfo, size_t relnum,
                              uint64_t reloffset, const char* format, ...)
  QUARN_PRINTF_FORMAT(4, 5);

// The same as a warning.
template<int size, bool big_endian>
void report_warning_at_location(const Relocate_context<size, big_endian>* relinfo, size_t relnum,
                                uint64_t reloffset, const char* format, ...)
  QUARN_PRINTF_FORMAT(4, 5);

// An undefined reference from a relocation.
template<int size, bool big_endian>
void report_undefined_at_location(const Global_symbol* symbol,
                                  const Relocate_context<size, big_endian>* relinfo, size_t relnum,
                                  uint64_t reloffset);

// The Diagnostics record of the link; an internal error before main has
// set it.
Diagnostics* link_diagnostics();

} // namespace quarn

#endif // QUARN_LINKER_CORE_ERRORS_H
