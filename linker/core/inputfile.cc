// Locating and opening input files.
#include "linker/core/inputfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "linker/core/dirsearch.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"

namespace quarn
{

Input_file::Input_file(const Input_file_spec* spec)
  : owned_spec_(), spec_(spec), found_name_(), file_(), is_in_sysroot_(false),
    format_(FORMAT_NONE)
{}

Input_file::Input_file(const char* name, const Positional_options& positional)
  : owned_spec_(new Input_file_spec(name, Input_file_spec::INPUT_FILE_PLAIN, "", false,
                                    positional)),
    spec_(owned_spec_.get()), found_name_(), file_(), is_in_sysroot_(false),
    format_(FORMAT_NONE)
{}

Input_file::~Input_file() {}

bool
Input_file::will_be_searched() const
{
  return (this->spec_->name()[0] != '/'
          && (this->spec_->is_lib() || this->spec_->is_searched_file()
              || this->spec_->has_extra_search_directory()));
}

bool
Input_file::found_in_system_directory() const
{
  return (this->is_in_sysroot_
          || link_parameters->options().in_system_library_directory(this->filename()));
}

bool
Input_file::find_in_extra_directory(const int* pindex, const Input_file_spec& spec,
                                    const std::string& candidate, std::string* found_name,
                                    std::string* path)
{
  if (!spec.has_extra_search_directory() || *pindex > 0)
    return false;

  std::string try_path(spec.extra_search_directory());
  if (try_path.back() != '/')
    try_path += '/';
  try_path += candidate;

  struct stat st;
  if (::stat(try_path.c_str(), &st) != 0)
    return false;
  *found_name = candidate;
  *path = try_path;
  return true;
}

bool
Input_file::locate_file(const Directory_search& dirpath, int* pindex,
                        const Input_file_spec& spec, bool* is_in_sysroot,
                        std::string* found_name, std::string* path)
{
  const char* name = spec.name();

  // An absolute path, or a plain name with nowhere else to look, is opened
  // as given.
  if (name[0] == '/'
      || (spec.kind() == Input_file_spec::INPUT_FILE_PLAIN && !spec.has_extra_search_directory()))
    {
      *path = name;
      *found_name = name;
      return true;
    }

  // With an extra directory, that directory is position 0 of the index and
  // -L directory k is position k + 1, so that resuming one place after a
  // rejected file never skips a directory.
  bool has_extra = spec.has_extra_search_directory();

  if (spec.is_lib() || spec.is_searched_file())
    {
      std::vector<std::string> candidates;
      if (spec.is_lib())
        {
          std::string stem = std::string("lib") + name;
          if (!link_parameters->options().static_link_requested()
              && spec.positional().Bdynamic())
            candidates.push_back(stem + ".so");
          candidates.push_back(stem + ".a");
        }
      else
        candidates.push_back(name);

      for (const std::string& candidate : candidates)
        if (find_in_extra_directory(pindex, spec, candidate, found_name, path))
          return true;

      int index = (has_extra && *pindex > 0) ? *pindex - 1 : *pindex;
      std::string result = dirpath.find(candidates, is_in_sysroot, &index, found_name);
      if (result.empty())
        {
          report_error(_("cannot find %s%s"), spec.is_lib() ? "-l" : "", name);
          *pindex = index;
          return false;
        }
      *path = result;
      *pindex = has_extra ? index + 1 : index;
      return true;
    }

  // A plain name with an extra directory: that directory first, then the
  // -L directories.
  if (find_in_extra_directory(pindex, spec, name, found_name, path))
    return true;

  int index = *pindex > 0 ? *pindex - 1 : *pindex;
  std::vector<std::string> candidates(1, std::string(name));
  std::string result = dirpath.find(candidates, is_in_sysroot, &index, found_name);
  if (result.empty())
    {
      report_error(_("cannot find %s"), name);
      *pindex = index;
      return false;
    }
  *path = result;
  *pindex = index + 1;
  return true;
}

bool
Input_file::open(const Directory_search& dirpath, const Task* task, int* pindex)
{
  std::string path;
  if (!locate_file(dirpath, pindex, *this->spec_, &this->is_in_sysroot_, &this->found_name_,
                   &path))
    return false;

  bool opened;
  switch (this->spec_->positional().format())
    {
    case OBJECT_FORMAT_ELF:
      opened = this->file_.open(task, path);
      this->format_ = FORMAT_ELF;
      // Views kept until exit might as well be one mapping: many views of
      // one file cost a mapping each, and every view displaced by a larger
      // one an munmap, which stops every processor the link runs on.
      if (opened && link_parameters->options_valid()
          && link_parameters->options().keep_files_mapped())
        this->file_.set_map_whole_file();
      break;
    case OBJECT_FORMAT_BINARY:
      opened = this->open_as_binary(task, path);
      this->format_ = FORMAT_BINARY;
      break;
    default:
      quarn_unreachable();
    }

  if (!opened)
    {
      report_error(_("cannot open %s: %s"), path.c_str(), strerror(errno));
      this->format_ = FORMAT_NONE;
      return false;
    }
  return true;
}

} // namespace quarn
