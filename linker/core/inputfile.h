// An input file as the link opens it: the rules that turn its name into a
// path, where a library search stopped (so that an incompatible file can be
// skipped and the search resumed in the next directory), whether it was
// found in the sysroot, and the opened File_read.
#ifndef QUARN_LINKER_CORE_INPUTFILE_H
#define QUARN_LINKER_CORE_INPUTFILE_H

#include <memory>
#include <string>

#include "linker/core/fileread.h"
#include "linker/core/options.h"

namespace quarn
{

class Directory_search;
class Task;

class Input_file
{
 public:
  enum Format
  {
    FORMAT_NONE = 0,
    FORMAT_ELF = 1,
    FORMAT_BINARY = 2
  };

  // SPEC names the input; it is not owned and must outlive this.
  explicit Input_file(const Input_file_spec* spec);

  // An input named by a path that no command line or script gave (members
  // of thin archives, nested archives): a plain file with POSITIONAL, no
  // extra directory, not just-symbols.
  Input_file(const char* name, const Positional_options& positional);

  ~Input_file();

  Input_file(const Input_file&) = delete;
  Input_file& operator=(const Input_file&) = delete;

  // Locates the file, searching from directory *PINDEX on, and opens it for
  // TASK as the input's format says. False after reporting why not; on
  // success the file is open and held by TASK.
  bool open(const Directory_search& dirpath, const Task* task, int* pindex);

  // The name as given (without -l or -l:).
  const char* name() const { return spec_->name(); }

  // The name that matched: for -lm the candidate libm.so, otherwise the name
  // given.
  const std::string& found_name() const { return found_name_; }

  // The full path opened.
  const std::string& filename() const { return file_.filename(); }

  File_read& file() { return file_; }
  const File_read& file() const { return file_; }

  const Input_file_spec* spec() const { return spec_; }
  const Positional_options& positional_options() const { return spec_->positional(); }
  bool is_just_symbols() const { return spec_->just_symbols(); }

  // Found in a -L directory that lies in the sysroot.
  bool is_in_sysroot() const { return is_in_sysroot_; }

  // Found in the sysroot, or opened from a system library directory.
  bool found_in_system_directory() const;

  // Whether opening this input searches directories, so that an
  // incompatible file may be skipped for one found further on.
  bool will_be_searched() const;

  Format format() const { return format_; }

  // Turns SPEC into a path: the search rules of -l, -l: and of names with
  // an extra directory. *PINDEX is the directory to start at and, on
  // success, where the file was found (the extra directory counting as
  // position 0 and -L directory k as k + 1 for inputs that have one).
  static bool locate_file(const Directory_search& dirpath, int* pindex,
                          const Input_file_spec& spec, bool* is_in_sysroot,
                          std::string* found_name, std::string* path);

  // CANDIDATE in SPEC's extra directory, tried only while *PINDEX is 0.
  static bool find_in_extra_directory(const int* pindex, const Input_file_spec& spec,
                                      const std::string& candidate, std::string* found_name,
                                      std::string* path);

 private:
  // Opens PATH converted from raw bytes into an ELF image; defined with the
  // converter (linker/input/binary.cc).
  bool open_as_binary(const Task* task, const std::string& path);

  std::unique_ptr<Input_file_spec> owned_spec_;
  const Input_file_spec* spec_;
  std::string found_name_;
  File_read file_;
  bool is_in_sysroot_;
  Format format_;
};

} // namespace quarn

#endif // QUARN_LINKER_CORE_INPUTFILE_H
