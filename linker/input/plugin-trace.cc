// The --debug=plugin recording: a log of claims, symbols and replacement
// files, with a copy of each replacement file, in a fresh directory.
#include "linker/input/plugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/filenames.h"
#include "linker/core/errors.h"
#include "linker/core/quarn.h"

namespace quarn
{

Plugin_trace_recorder::~Plugin_trace_recorder()
{
  // This covers a recorder destroyed without finish; finish nulls log_ so the file is not closed
  // twice.
  if (this->log_ != nullptr)
    std::fclose(this->log_);
}

bool
Plugin_trace_recorder::init()
{
  // mkdtemp replaces the six Xs in place, so the buffer must be writable. The directory is made
  // relative to the current working directory.
  char dir_template[] = "quarn-recording-XXXXXX";
  if (mkdtemp(dir_template) == nullptr)
    return false;
  this->dirname_ = dir_template;
  std::string log_name = this->dirname_ + "/log";
  this->log_ = std::fopen(log_name.c_str(), "w");
  // If the log cannot be opened, the directory already made is kept and init reports failure.
  if (this->log_ == nullptr)
    return false;
  report_info(_("%s: recording to %s"), linker_program_name, this->dirname_.c_str());
  return true;
}

void
Plugin_trace_recorder::claimed_file(const std::string& plugin_name, const std::string& name,
                                    int64_t offset, int64_t filesize)
{
  // With no log, as after a failed init or after finish, each recording method does nothing.
  if (this->log_ == nullptr)
    return;
  std::fprintf(this->log_, "PLUGIN: %s\n", plugin_name.c_str());
  std::fprintf(this->log_, "CLAIMED: %s", name.c_str());
  // The offset is written only when positive, as for an archive member: "CLAIMED: lib.a @512 800".
  // A plain file gives "CLAIMED: a.o 800".
  if (offset > 0)
    std::fprintf(this->log_, " @%ld", static_cast<long>(offset));
  std::fprintf(this->log_, " %ld\n", static_cast<long>(filesize));
}

void
Plugin_trace_recorder::unclaimed_file(const std::string& name, int64_t offset,
                                      int64_t filesize)
{
  if (this->log_ == nullptr)
    return;
  std::fprintf(this->log_, "UNCLAIMED: %s", name.c_str());
  if (offset > 0)
    std::fprintf(this->log_, " @%ld", static_cast<long>(offset));
  std::fprintf(this->log_, " %ld\n", static_cast<long>(filesize));
}

namespace
{

// Copies FROM to TO; false with a warning when it cannot.
void
copy_file(const char* from, const char* to)
{
  // The file is copied in 4096-byte chunks. The output is created with mode 0600, and truncated if
  // it exists.
  int in = ::open(from, O_RDONLY);
  if (in < 0)
    {
      report_warning(_("%s: can't open (%s)"), from, std::strerror(errno));
      return;
    }
  int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0)
    {
      report_warning(_("%s: can't create (%s)"), to, std::strerror(errno));
      ::close(in);
      return;
    }
  char buf[4096];
  ssize_t len;
  while ((len = ::read(in, buf, sizeof buf)) > 0)
    if (::write(out, buf, static_cast<size_t>(len)) != len)
      {
        report_warning(_("%s: write error while making copy of file (%s)"), from,
                       std::strerror(errno));
        break;
      }
  ::close(in);
  ::close(out);
}

} // namespace

void
Plugin_trace_recorder::replacement_file(const char* path, bool is_lib)
{
  if (this->log_ == nullptr)
    return;
  std::fprintf(this->log_, "REPLACEMENT: %s", path);
  // Libraries are only logged with a "(lib)" mark; other files also get a copy in the directory.
  if (is_lib)
    std::fprintf(this->log_, "(lib)");
  else
    {
      char counter[16];
      // The five-digit counter keeps names unique and in order: counter 7 and path /tmp/x.o give
      // <dir>/00007-x.o.
      std::snprintf(counter, sizeof counter, "%05d", this->counter_++);
      std::string target = this->dirname_ + "/" + counter + "-" + lbasename(path);
      // A hard link is tried first; when it fails, such as across filesystems, the bytes are
      // copied instead.
      if (::link(path, target.c_str()) != 0)
        copy_file(path, target.c_str());
      std::fprintf(this->log_, " -> %s", target.c_str());
    }
  std::fprintf(this->log_, "\n");
}

void
Plugin_trace_recorder::record_symbols(const Object* object, int nsyms, const ldp_symbol* syms)
{
  if (this->log_ == nullptr)
    return;
  // The tables are indexed by def (0 to 4) and visibility (0 to 3); values outside those ranges
  // print '?'.
  static const char* const kinds[] = { "D", "WD", "U", "WU", "C" };
  static const char visibilities[] = { 'D', 'P', 'I', 'H' };
  std::fprintf(this->log_, "SYMBOLS: %d %s\n", nsyms, object->name().c_str());
  for (int i = 0; i < nsyms; ++i)
    {
      const ldp_symbol& sym = syms[i];
      const char* kind = sym.def >= 0 && sym.def <= 4 ? kinds[sym.def] : "?";
      char vis = sym.visibility >= 0 && sym.visibility <= 3 ? visibilities[sym.visibility] : '?';
      const char* name = sym.name != nullptr ? sym.name : "";
      // For example, index 0, def 2, visibility 3 and name foo print "     0: U  H foo".
      std::fprintf(this->log_, " %5d: %-2s %c %s", i, kind, vis, name);
      if (sym.version != nullptr && sym.version[0] != '\0')
        std::fprintf(this->log_, "@%s", sym.version);
      if (sym.comdat_key != nullptr && sym.comdat_key[0] != '\0')
        {
          // A comdat key equal to the symbol's name is shown as a bare [comdat]; any other key is
          // printed.
          if (std::strcmp(sym.comdat_key, name) == 0)
            std::fprintf(this->log_, " [comdat]");
          else
            std::fprintf(this->log_, " [comdat: %s]", sym.comdat_key);
        }
      std::fprintf(this->log_, "\n");
    }
}

void
Plugin_trace_recorder::finish()
{
  if (this->log_ != nullptr)
    {
      // Nulling log_ makes later recording calls and the destructor skip the closed file.
      std::fclose(this->log_);
      this->log_ = nullptr;
    }
}

} // namespace quarn
