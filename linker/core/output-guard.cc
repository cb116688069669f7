// The output kept apart from the inputs.
#include "linker/core/output-guard.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/quarn.h"

namespace quarn
{

namespace
{

struct Read_file
{
  dev_t device;
  ino_t inode;
  std::string name;
};

// Written by the main thread before any other thread starts, read after.
bool output_settled = false;
bool output_exists = false;
dev_t output_device = 0;
ino_t output_inode = 0;
const char* output_name = nullptr;

// Inputs read before the output was settled. In a link only the command
// line's scripts come here, on the main thread; a test may read files on
// threads of its own without ever settling an output.
std::mutex early_inputs_lock;
std::vector<Read_file> early_inputs;

[[noreturn]] void
report_output_is_input(const char* input)
{
  report_fatal(_("output file %s is also an input file (%s)"), output_name, input);
}

// Whether NAME is among the plain files of LIST, groups and libraries
// included.
template<typename List>
bool
names_file_in(const char* name, const List& list)
{
  for (const Input_spec& spec : list)
    {
      if (spec.is_group() && names_file_in(name, *spec.group()))
        return true;
      if (spec.is_lib() && names_file_in(name, *spec.lib()))
        return true;
      if (spec.is_file() && !spec.file().is_lib() && !spec.file().is_searched_file()
          && strcmp(spec.file().name(), name) == 0)
        return true;
    }
  return false;
}

} // namespace

void
note_input_file(const struct stat& st, const char* name)
{
  if (!output_settled)
    {
      std::lock_guard<std::mutex> hold(early_inputs_lock);
      early_inputs.push_back(Read_file{ st.st_dev, st.st_ino, name });
      return;
    }
  if (output_exists && st.st_dev == output_device && st.st_ino == output_inode)
    report_output_is_input(name);
}

void
note_input_path(const char* name)
{
  struct stat st;
  if (::stat(name, &st) == 0)
    note_input_file(st, name);
}

void
settle_output_identity(const char* output, const Input_spec_list& inputs)
{
  output_name = output;
  output_settled = true;
  std::vector<Read_file> early;
  {
    std::lock_guard<std::mutex> hold(early_inputs_lock);
    early.swap(early_inputs);
  }
  // Standard output is no file of ours.
  if (strcmp(output, "-") == 0)
    return;

  // The name itself, not what a symbolic link points to: the output
  // replaces a link without touching its target.
  struct stat st;
  if (::lstat(output, &st) != 0)
    {
      if (names_file_in(output, inputs))
        report_output_is_input(output);
      return;
    }
  // -o /dev/null and the like are never replaced; reading them is harmless.
  if (!S_ISREG(st.st_mode))
    return;
  output_exists = true;
  output_device = st.st_dev;
  output_inode = st.st_ino;
  for (const Read_file& input : early)
    if (input.device == output_device && input.inode == output_inode)
      report_output_is_input(input.name.c_str());
}

} // namespace quarn
