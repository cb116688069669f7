// Opening the previous output of an incremental link and deciding whether
// it can be updated. Everything here only reads: the previous output is
// left exactly as it is whatever the decision.
#include "linker/incremental/base.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/alloc.h"
#include "elf/elf.h"
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/fileread.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/incremental/incremental.h"
#include "linker/incremental/previous.h"
#include "linker/incremental/sized-binary.h"
#include "linker/layout/layout.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"

namespace quarn
{

void
report_incremental_fallback(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  char* reason = nullptr;
  if (vasprintf(&reason, format, args) < 0)
    report_out_of_memory();
  va_end(args);
  report_info(_("the link might take longer: cannot perform incremental link: %s"), reason);
  free(reason);
}

namespace
{

// Fills SERIALS (1-based argument serial - 1) with the file arguments of
// the command line, groups and libraries included.
void check_input_args(std::vector<const Input_spec*>* serials, const Input_spec* first,
                      const Input_spec* last)
{
  for (const Input_spec* p = first; p != last; ++p)
    {
      if (p->is_group())
        {
          for (const Input_spec& member : *p->group())
            check_input_args(serials, &member, &member + 1);
          continue;
        }
      if (p->is_lib())
        {
          for (const Input_spec& member : *p->lib())
            check_input_args(serials, &member, &member + 1);
          continue;
        }
      int s = p->file().number();
      if (s <= 0)
        continue;
      if (static_cast<size_t>(s) > serials->size())
        serials->resize(static_cast<size_t>(s), nullptr);
      (*serials)[static_cast<size_t>(s) - 1] = p;
    }
}

// The decision for one input.
template<int size, bool big_endian>
bool input_changed(const Incremental_data_reader<size, big_endian>& reader,
                   const std::vector<const Input_spec*>& serials, unsigned int i,
                   unsigned int naming, int startup_disposition)
{
  // An input that a script named takes the disposition of the script's
  // argument.
  unsigned int serial = reader.input_serial(naming);
  if (serial > 0 && serial <= serials.size() && serials[serial - 1] != nullptr)
    {
      int disposition = serials[serial - 1]->file().positional().incremental_disposition();
      if (disposition == General_options::INCREMENTAL_DISPOSITION_NONE)
        disposition = startup_disposition;
      if (disposition == General_options::INCREMENTAL_DISPOSITION_CHANGED)
        return true;
      if (disposition == General_options::INCREMENTAL_DISPOSITION_UNCHANGED)
        return false;
    }
  Timespec now;
  if (!File_read::path_modification_time(reader.input_name(i), &now))
    return true;
  // Any other time than the recorded one counts as a change: restoring an
  // older file must not leave stale code behind.
  Timespec then = reader.input_mtime(i);
  return now.seconds != then.seconds || now.nanoseconds != then.nanoseconds;
}

template<int size, bool big_endian>
Incremental_binary* check_previous_output(std::unique_ptr<Previous_output> file_owner,
                                          const Link_command_line& command_line,
                                          const Output_layout* layout, Target* target)
{
  const Incremental_input_list* list = layout->incremental_inputs();
  const Previous_output& file = *file_owner;
  Incremental_data_reader<size, big_endian> reader(&file);
  const char* reason = nullptr;
  if (reader.read_header())
    reason = reader.setup();
  if (reason != nullptr && reason[0] != '\0')
    {
      report_incremental_fallback("%s", reason);
      return nullptr;
    }
  if (!reader.has_data())
    {
      report_incremental_fallback(_("no incremental data from previous build"));
      return nullptr;
    }
  if (reader.version() != INCREMENTAL_LINK_VERSION)
    {
      report_incremental_fallback(_("different version of incremental build data"));
      return nullptr;
    }
  const char* old_line = reader.command_line();
  if (list->command_line() != old_line)
    {
      if (link_parameters->is_debugging_enabled(DEBUG_INCREMENTAL))
        {
          link_diagnostics()->emit_debug("old command line: %s", old_line);
          link_diagnostics()->emit_debug("new command line: %s", list->command_line().c_str());
        }
      report_incremental_fallback(_("command line changed"));
      return nullptr;
    }

  std::vector<const Input_spec*> serials;
  const Input_spec_list& inputs = command_line.inputs();
  if (inputs.size() > 0)
    check_input_args(&serials, &inputs[0], &inputs[0] + inputs.size());
  const int startup = command_line.options().startup_disposition();
  for (unsigned int i = 0; i < reader.input_count(); ++i)
    if (reader.input_type(i) == INCREMENTAL_INPUT_SCRIPT
        && input_changed(reader, serials, i, i, startup))
      {
        report_incremental_fallback(_("%s: script file changed"), reader.input_name(i));
        return nullptr;
      }

  // Only the x86-64, S/390 and TILE-Gx backends have the hooks of an
  // in-place update; every other output is refused here, before anything is
  // written.
  const bool has_update_hooks
      = target != nullptr
        && ((target->machine_code() == elf::EM_X86_64 && !big_endian)
            || (target->machine_code() == elf::EM_S390 && big_endian)
            || target->machine_code() == elf::EM_TILEGX);
  if (!has_update_hooks)
    {
      const char* name = nullptr;
      for (Target_selector* s = target_selector_list(); s != nullptr && name == nullptr;
           s = s->next())
        if (target != nullptr && s->machine() == target->machine_code()
            && s->get_size() == size && s->is_big_endian() == big_endian)
          name = s->target_vusk_name(target);
      report_incremental_fallback(_("in-place update of %s output is not supported"),
                                  name != nullptr ? name : "this");
      return nullptr;
    }

  // A SECTIONS clause places sections by its own rules, which the rebuilt
  // sections at their old places cannot follow.
  if (layout->has_sections_clause())
    {
      report_incremental_fallback(_("in-place update of an output laid out by a SECTIONS "
                                    "clause is not supported"));
      return nullptr;
    }

  // Scripts and the inputs they named; archives and their members.
  const unsigned int n = reader.input_count();
  std::vector<int> named_by(n, -1);
  std::vector<int> archive_of(n, -1);
  for (unsigned int i = 0; i < n; ++i)
    {
      if (reader.input_type(i) == INCREMENTAL_INPUT_SCRIPT)
        for (uint32_t k = 0; k < reader.info_word(i, 0); ++k)
          named_by[reader.entry_index(reader.info_word(i, 1 + k))] = static_cast<int>(i);
      else if (reader.input_type(i) == INCREMENTAL_INPUT_ARCHIVE)
        for (uint32_t k = 0; k < reader.info_word(i, 0); ++k)
          archive_of[reader.entry_index(reader.info_word(i, 2 + k))] = static_cast<int>(i);
    }

  std::vector<bool> changed(n);
  std::vector<const Input_spec*> specs(n, nullptr);
  for (unsigned int i = 0; i < n; ++i)
    {
      unsigned int serial = reader.input_serial(i);
      if (serial > 0 && serial <= serials.size())
        specs[i] = serials[serial - 1];
      // Shared libraries are always read anew: their symbols bring the
      // versions and sonames that the dynamic sections need.
      if (reader.input_type(i) == INCREMENTAL_INPUT_SHARED_LIBRARY)
        changed[i] = true;
      else if (reader.input_type(i) != INCREMENTAL_INPUT_ARCHIVE_MEMBER || archive_of[i] < 0)
        changed[i] = input_changed(reader, serials, i,
                                   named_by[i] >= 0 ? static_cast<unsigned int>(named_by[i]) : i,
                                   startup);
    }
  for (unsigned int i = 0; i < n; ++i)
    if (archive_of[i] >= 0)
      {
        const unsigned int a = static_cast<unsigned int>(archive_of[i]);
        // A --start-lib group's members are files of their own.
        changed[i] = std::strcmp(reader.input_name(a), "/group/") != 0
                         ? changed[a]
                         : input_changed(reader, serials, i, i, startup);
      }
  // A changed archive is read anew where its entry stands, after its
  // members. Another input between its first member and its entry means it
  // sat in a group with that input and was searched before it: read after
  // it, the archive could take other members than a full link would.
  std::vector<int> first_member(n, -1);
  for (unsigned int i = 0; i < n; ++i)
    if (archive_of[i] >= 0 && first_member[static_cast<size_t>(archive_of[i])] < 0)
      first_member[static_cast<size_t>(archive_of[i])] = static_cast<int>(i);
  for (unsigned int a = 0; a < n; ++a)
    {
      if (!changed[a] || first_member[a] < 0 || std::strcmp(reader.input_name(a), "/group/") == 0)
        continue;
      for (unsigned int i = static_cast<unsigned int>(first_member[a]); i < a; ++i)
        if (archive_of[i] != static_cast<int>(a))
          {
            report_incremental_fallback(_("%s: archive in a group changed"),
                                        reader.input_name(a));
            return nullptr;
          }
    }

  auto* binary = new Sized_incremental_binary<size, big_endian>(
      std::move(file_owner), reader, std::move(changed), std::move(specs));
  binary->set_inputs_of(named_by, archive_of);
  const char* invalid = binary->validate();
  if (invalid == nullptr)
    invalid = binary->unsupported();
  if (invalid == nullptr)
    invalid = binary->find_kept_dynamic_relocs();
  // Only the x86-64 backend adds them again.
  if (invalid == nullptr && binary->has_kept_dynamic_relocs()
      && target->machine_code() != elf::EM_X86_64)
    invalid = _("in-place update of an output whose unchanged objects have dynamic relocations "
                "is not supported");
  if (invalid != nullptr)
    {
      delete binary;
      report_incremental_fallback("%s", invalid);
      return nullptr;
    }
  // An update whose inputs are all unchanged reads no object that could
  // choose the target: the previous output's is the link's.
  if (!link_parameters->target_valid())
    set_link_target(target);
  return binary;
}

} // namespace

Incremental_binary*
open_incremental_binary(const Link_command_line& command_line, const Output_layout* layout)
{
  const General_options& options = command_line.options();
  const char* output = options.output();
  const char* base = options.user_set_incremental_base() ? options.incremental_base() : nullptr;
  if (strcmp(output, "-") == 0)
    return nullptr;
  if (base != nullptr && strcmp(base, output) == 0)
    report_fatal(_("%s: incremental base and output file name are the same"), base);
  // The first link of an output has nothing to update: no message for that.
  struct stat st;
  if (base == nullptr && ::stat(output, &st) != 0 && errno == ENOENT)
    return nullptr;
  std::unique_ptr<Previous_output> owner(new Previous_output);
  Previous_output& file = *owner;
  if (!file.open(base != nullptr ? base : output))
    return nullptr;

  const unsigned char* p = file.data();
  const uint64_t n = file.size();
  if (n <= 3 || std::memcmp(p, "\177ELF", 4) != 0)
    {
      report_incremental_fallback(_("output is not an ELF file."));
      return nullptr;
    }
  if (n < 16)
    {
      report_incremental_fallback(_("ELF file too short"));
      return nullptr;
    }
  const int version = p[elf::EI_VERSION];
  const int elfclass = p[elf::EI_CLASS];
  const int data = p[elf::EI_DATA];
  if (version == 0)
    {
      report_incremental_fallback(_("invalid ELF version 0"));
      return nullptr;
    }
  if (version != 1)
    {
      report_incremental_fallback(_("unsupported ELF version %d"), version);
      return nullptr;
    }
  if (elfclass == 0)
    {
      report_incremental_fallback(_("invalid ELF class 0"));
      return nullptr;
    }
  if (elfclass > 2)
    {
      report_incremental_fallback(_("unsupported ELF class %d"), elfclass);
      return nullptr;
    }
  if (data == 0)
    {
      report_incremental_fallback(_("invalid ELF data encoding"));
      return nullptr;
    }
  if (data > 2)
    {
      report_incremental_fallback(_("unsupported ELF data encoding %d"), data);
      return nullptr;
    }
  const int size = elfclass == 1 ? 32 : 64;
  const bool big_endian = data == 2;
  if (n < (size == 32 ? 52U : 64U))
    {
      report_incremental_fallback(_("ELF file too short"));
      return nullptr;
    }
  const int machine = big_endian ? (p[18] << 8 | p[19]) : (p[19] << 8 | p[18]);
  Target* target = find_target_for_object(nullptr, 0, machine, size, big_endian,
                                          p[elf::EI_OSABI], p[elf::EI_ABIVERSION]);
  if (target == nullptr)
    {
      report_incremental_fallback(_("unsupported ELF machine number %d"), machine);
      return nullptr;
    }
  if (link_parameters->target_valid() && &link_parameters->target() != target)
    report_error(_("%s: incompatible target"), base != nullptr ? base : output);

  if (size == 32 && !big_endian)
    return check_previous_output<32, false>(std::move(owner), command_line, layout, target);
  if (size == 32)
    return check_previous_output<32, true>(std::move(owner), command_line, layout, target);
  if (!big_endian)
    return check_previous_output<64, false>(std::move(owner), command_line, layout, target);
  return check_previous_output<64, true>(std::move(owner), command_line, layout, target);
}

} // namespace quarn
