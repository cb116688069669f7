// Diagnostics.
#include "linker/core/errors.h"

#include <cstdio>

#include "linker/core/exit.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn-threads.h"
#include "linker/core/quarn.h"

namespace quarn
{

Diagnostics::Diagnostics(const char* program_name)
  : program_name_(program_name), lock_(nullptr),
    lock_initializer_(new Initialize_lock(&this->lock_)), error_count_(0), warning_count_(0),
    undefined_symbols_()
{
}

Diagnostics::~Diagnostics()
{
  delete this->lock_initializer_;
  delete this->lock_;
}

bool
Diagnostics::ensure_lock()
{
  return this->lock_initializer_->ensure_lock();
}

void
Diagnostics::bump_counter(int* counter)
{
  // Before the options are set there is only one thread, and no lock.
  if (this->ensure_lock())
    {
      Hold_lock hold(*this->lock_);
      ++*counter;
    }
  else
    ++*counter;
}

// The prefix, the message and the newline are three stdio calls made under
// the stream's own lock, so messages of parallel tasks never share a line.
void
Diagnostics::print_prefixed(const char* prefix, const char* name, const char* format,
                            va_list args)
{
  flockfile(stderr);
  fprintf(stderr, prefix, name);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  funlockfile(stderr);
}

// A fatal message is the last word of the process: the thread that prints it
// first makes itself the one that ends the process, so two threads failing at
// once print one message.
void
Diagnostics::emit_fatal(const char* format, va_list args)
{
  claim_process_exit();
  this->print_prefixed(_("%s: fatal error: "), this->program_name_, format, args);
  linker_exit(1);
}

void
Diagnostics::emit_update_failure(const char* format, va_list args)
{
  claim_process_exit();
  this->print_prefixed(_("%s: fatal error: "), this->program_name_, format, args);
  linker_exit(2);
}

void
Diagnostics::emit_error(const char* format, va_list args)
{
  this->emit_error_at(this->program_name_, format, args);
}

void
Diagnostics::emit_warning(const char* format, va_list args)
{
  this->emit_warning_at(this->program_name_, format, args);
}

void
Diagnostics::emit_error_at(const char* location, const char* format, va_list args)
{
  this->bump_counter(&this->error_count_);
  this->print_prefixed(_("%s: error: "), location, format, args);
}

void
Diagnostics::emit_warning_at(const char* location, const char* format, va_list args)
{
  this->bump_counter(&this->warning_count_);
  this->print_prefixed(_("%s: warning: "), location, format, args);
}

void
Diagnostics::emit_info(const char* format, va_list args)
{
  flockfile(stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  funlockfile(stderr);
}

void
Diagnostics::emit_debug(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  // Traces are for the linker's developers: never translated.
  this->print_prefixed("%s: ", this->program_name_, format, args);
  va_end(args);
}

void
Diagnostics::undefined_symbol(const void* key, const char* location, const char* display_name,
                              const char* version, bool is_vtable, bool from_plugin)
{
  // Undefined symbols are found only after the options are set, so the lock
  // must be there.
  quarn_assert(this->ensure_lock());

  const char* word;
  {
    Hold_lock hold(*this->lock_);
    int& count = this->undefined_symbols_[key];
    ++count;
    if (count > max_undefined_reports)
      return;
    if (link_parameters->options().warn_unresolved_symbols())
      {
        ++this->warning_count_;
        word = _("warning");
      }
    else
      {
        ++this->error_count_;
        word = _("error");
      }
  }

  if (version != nullptr)
    fprintf(stderr, _("%s: %s: undefined reference to '%s', version '%s'\n"), location, word,
            display_name, version);
  else
    fprintf(stderr, _("%s: %s: undefined reference to '%s'\n"), location, word, display_name);

  if (is_vtable)
    this->info_line(_("%s: the vtable symbol may be undefined because the class is missing "
                      "its key function"),
                    this->program_name_);
  if (from_plugin)
    this->info_line(_("%s: the symbol should have been defined by a plugin"),
                    this->program_name_);
}

void
Diagnostics::info_line(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  this->emit_info(format, args);
  va_end(args);
}

Diagnostics*
link_diagnostics()
{
  Diagnostics* errors = link_parameters->errors();
  quarn_assert(errors != nullptr);
  return errors;
}

void
report_fatal(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  link_diagnostics()->emit_fatal(format, args);
}

void
report_update_failure(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  link_diagnostics()->emit_update_failure(format, args);
}

void
report_error(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  link_diagnostics()->emit_error(format, args);
  va_end(args);
}

void
report_warning(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  link_diagnostics()->emit_warning(format, args);
  va_end(args);
}

void
report_info(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  link_diagnostics()->emit_info(format, args);
  va_end(args);
}

} // namespace quarn
