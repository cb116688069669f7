#include "fuzz/fuzz-support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/workqueue.h"
#include "linker/input/archive.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/layout/merge.h"
#include "linker/reloc/target-select.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace
{

// Thrown where the linker would end the process.
struct Linker_exit
{
  int status;
};

// The holder of the input file's lock, as a read-symbols task is.
class Holder_task : public quarn::Task
{
 public:
  quarn::Task_token* blocking_token() override { return nullptr; }
  void claim_locks(quarn::Task_lock_set*) override {}
  void execute(quarn::Workqueue*) override {}
  std::string task_name() const override { return "fuzz input"; }
};

quarn::Link_command_line* command_line = nullptr;

bool linker_exit_ends_process = false;

} // namespace

// The fuzz targets are linked with --wrap for these two: every exit of the
// linker comes back to run_guarded, and an internal error is a crash.
extern "C" [[noreturn]] void
__wrap__ZN5quarn11linker_exitEi(int status)
{
  if (linker_exit_ends_process)
    exit(status);
  throw Linker_exit{ status };
}

extern "C" [[noreturn]] void
__wrap__ZN5quarn21report_internal_errorEPKciS1_(const char* file, int line,
                                                const char* function)
{
  fprintf(stderr, "quarn: internal error in %s, at %s:%d\n", function, file, line);
  abort();
}

namespace fuzz
{

void
set_up(const char* const* args)
{
  if (command_line != nullptr)
    return;
  quarn::set_link_errors(new quarn::Diagnostics("quarn"));
  std::vector<const char*> words;
  for (const char* const* p = args; *p != nullptr; ++p)
    words.push_back(*p);
  command_line = new quarn::Link_command_line;
  command_line->parse_command_line(static_cast<int>(words.size()), words.data());
  quarn::set_link_options(&command_line->options());
  quarn::install_local_symbol_services();
  // Inputs of another machine are then refused as they are in a link
  // whose first input was for 32-bit little-endian ARM.
  quarn::parameters_force_valid_target();
}

void
end_process_on_linker_exit()
{
  linker_exit_ends_process = true;
}

bool
run_guarded(const std::function<void()>& body)
{
  try
    {
      body();
      return true;
    }
  catch (const Linker_exit&)
    {
      return false;
    }
}

namespace
{

// What one input leaves behind, freed after a read that ended normally.
// After a fatal error, whatever was half made stays allocated: a link ends
// there, so nothing in the linker expects to tidy it up.
struct Link_state
{
  Link_state()
    : symtab(new quarn::Global_symbol_table(64, *command_line->version_script())),
      layout(new quarn::Output_layout(1, &command_line->script_settings()))
  {}

  ~Link_state()
  {
    // The symbol table refers to the objects, so it goes first, and the
    // objects to their files.
    symtab.reset();
    // A later object may come at the same address: the side tables keyed
    // by object must not outlive this one.
    for (quarn::Object* object : objects)
      {
        if (!object->is_dynamic())
          quarn::forget_merge_offsets(static_cast<quarn::Relobj*>(object));
        delete object;
      }
    input_files.clear();
  }

  Holder_task task;
  std::unique_ptr<quarn::Global_symbol_table> symtab;
  // Output sections live until the process ends; only the layout record
  // itself is freed.
  std::unique_ptr<quarn::Output_layout> layout;
  quarn::Input_object_list input_objects;
  std::vector<quarn::Object*> objects;
  // Files of inputs the link made up, besides the one being read.
  std::vector<std::unique_ptr<quarn::Input_file>> input_files;
};

// Lays out OBJECT, read already into SD, and adds its symbols, as the
// add-symbols task does.
void
add_object(Link_state* state, quarn::Object* object, quarn::Read_symbols_views* sd)
{
  if (!state->input_objects.add_object(object))
    {
      object->free_expanded_section_contents();
      return;
    }
  object->layout(state->symtab.get(), state->layout.get(), sd);
  object->add_symbols(state->symtab.get(), sd, state->layout.get());
  object->free_expanded_section_contents();
}

} // namespace

void
put_le(std::string* image, size_t offset, uint32_t value, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    (*image)[offset + i] = static_cast<char>(value >> (8 * i));
}

std::string
arm_symbol(uint32_t name, uint32_t value, uint32_t size, unsigned char info, uint16_t shndx)
{
  std::string s(16, '\0');
  put_le(&s, 0, name, 4);
  put_le(&s, 4, value, 4);
  put_le(&s, 8, size, 4);
  s[12] = static_cast<char>(info);
  put_le(&s, 14, shndx, 2);
  return s;
}

std::string
write_arm_object(std::vector<Elf_section> sections)
{
  sections.insert(sections.begin(), Elf_section{ "", 0, 0, "", 0, 0, 0, 0 });
  sections.push_back(Elf_section{ ".shstrtab", 3, 0, "", 0, 0, 1, 0 });
  std::string shstrtab(1, '\0');
  std::vector<uint32_t> name_offsets;
  for (const Elf_section& s : sections)
    {
      name_offsets.push_back(*s.name == '\0' ? 0 : static_cast<uint32_t>(shstrtab.size()));
      if (*s.name != '\0')
        shstrtab += std::string(s.name) + '\0';
    }
  sections.back().data = shstrtab;

  std::string image(52, '\0');
  std::vector<uint32_t> offsets;
  for (const Elf_section& s : sections)
    {
      image.resize((image.size() + 3) & ~size_t(3));
      offsets.push_back(static_cast<uint32_t>(image.size()));
      if (s.type != 8)
        image += s.data;
    }
  image.resize((image.size() + 3) & ~size_t(3));
  const uint32_t shoff = static_cast<uint32_t>(image.size());
  image.resize(shoff + 40 * sections.size());
  const unsigned char ident[] = { 0x7f, 'E', 'L', 'F', 1, 1, 1, 0 };
  image.replace(0, sizeof ident, reinterpret_cast<const char*>(ident), sizeof ident);
  put_le(&image, 16, 1, 2);          // ET_REL
  put_le(&image, 18, 40, 2);         // EM_ARM
  put_le(&image, 20, 1, 4);          // EV_CURRENT
  put_le(&image, 32, shoff, 4);
  put_le(&image, 36, 0x05000000, 4); // EABI version 5
  put_le(&image, 40, 52, 2);
  put_le(&image, 46, 40, 2);
  put_le(&image, 48, static_cast<uint32_t>(sections.size()), 2);
  put_le(&image, 50, static_cast<uint32_t>(sections.size() - 1), 2);
  for (size_t i = 0; i < sections.size(); ++i)
    {
      const Elf_section& s = sections[i];
      const size_t h = shoff + 40 * i;
      put_le(&image, h, name_offsets[i], 4);
      put_le(&image, h + 4, s.type, 4);
      put_le(&image, h + 8, s.flags, 4);
      put_le(&image, h + 16, i == 0 ? 0 : offsets[i], 4);
      put_le(&image, h + 20, static_cast<uint32_t>(s.data.size()), 4);
      put_le(&image, h + 24, s.link, 4);
      put_le(&image, h + 28, s.info, 4);
      put_le(&image, h + 32, s.align, 4);
      put_le(&image, h + 36, s.entsize, 4);
    }
  return image;
}

namespace
{

// An object whose only symbols are undefined references to NAMES.
std::string
references_object(const std::vector<std::string>& names)
{
  std::string strtab(1, '\0');
  std::string symtab = arm_symbol(0, 0, 0, 0, 0);
  for (const std::string& name : names)
    {
      symtab += arm_symbol(static_cast<uint32_t>(strtab.size()), 0, 0, 0x10, 0);
      strtab += name + '\0';
    }
  return write_arm_object({ { ".symtab", 2, 0, symtab, 2, 1, 4, 16 },
                            { ".strtab", 3, 0, strtab, 0, 0, 1, 0 } });
}

// Reads the object held by INPUT_FILE (open for STATE's task) and adds it
// to the link of STATE; false when it is no object.
bool
read_object(Link_state* state, quarn::Input_file* input_file, const char* name)
{
  const unsigned char* ehdr;
  int read_size;
  if (!quarn::is_elf_input(input_file, 0, &ehdr, &read_size))
    return false;
  quarn::Object* object = quarn::make_elf_object(name, input_file, 0, ehdr, read_size, nullptr);
  if (object == nullptr)
    return false;
  std::unique_ptr<quarn::Read_symbols_views> sd(new quarn::Read_symbols_views);
  object->read_symbols(sd.get());
  add_object(state, object, sd.get());
  sd.reset();
  state->objects.push_back(object);
  object->release();
  return true;
}

} // namespace

void
read_input(const char* name, const uint8_t* data, size_t size, Input_kind kind, bool whole)
{
  static quarn::Input_file_spec spec(name, quarn::Input_file_spec::INPUT_FILE_PLAIN, "", false,
                                     quarn::Positional_options());
  std::unique_ptr<Link_state> state(new Link_state);
  quarn::Input_file* input_file = new quarn::Input_file(&spec);
  quarn::File_read& file = input_file->file();
  if (!file.open(&state->task, name, data, size))
    {
      delete input_file;
      return;
    }

  if (kind == INPUT_ARCHIVE)
    {
      std::unique_ptr<quarn::Archive> archive(
        new quarn::Archive(name, input_file, false, nullptr, &state->task));
      archive->load_symbol_index();
      if (whole)
        archive->add_every_member(state->symtab.get(), state->layout.get(),
                                  &state->input_objects, nullptr);
      else
        {
          // The names come from the link's earlier input, as they would.
          std::vector<std::string> names;
          for (size_t i = 0; i < archive->symbol_count() && i < 64; ++i)
            names.push_back(archive->symbol_name(i));
          const std::string refs = references_object(names);
          static quarn::Input_file_spec refs_spec("refs.o", quarn::Input_file_spec::INPUT_FILE_PLAIN,
                                                  "", false, quarn::Positional_options());
          quarn::Input_file* refs_file = new quarn::Input_file(&refs_spec);
          refs_file->file().open(&state->task, "refs.o",
                                 reinterpret_cast<const unsigned char*>(refs.data()),
                                 refs.size());
          state->input_files.emplace_back(refs_file);
          read_object(state.get(), refs_file, "refs.o");
          refs_file->file().unlock_file(&state->task);
          archive->add_needed_members(state->symtab.get(), state->layout.get(),
                                      &state->input_objects, nullptr);
        }
      archive->member_count();
      // The included members belong to the link, not to the archive; the
      // list holds the made-up object too.
      state->objects.clear();
      for (auto p = state->input_objects.relobj_begin(); p != state->input_objects.relobj_end();
           ++p)
        state->objects.push_back(*p);
      for (auto p = state->input_objects.dynobj_begin(); p != state->input_objects.dynobj_end();
           ++p)
        state->objects.push_back(*p);
      archive.reset();
      if (file.is_locked())
        file.unlock_file(&state->task);
      state.reset();
      delete input_file;
      return;
    }

  read_object(state.get(), input_file, name);
  file.unlock_file(&state->task);
  state.reset();
  delete input_file;
}

} // namespace fuzz

// Input objects, output sections and what a fatal error leaves behind live
// until the process ends, as they do in a link: the leak check would only
// report them.
extern "C" const char*
__asan_default_options()
{
  return "detect_leaks=0";
}
