// Input files: the directory search, opening through the library, loading
// objects, archives, shared objects and scripts met among the inputs, and
// the repeated search of archive groups.
#include "scriptlinker/inputs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include "common/alloc.h"
#include "common/filenames.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/plugins.h"
#include "scriptlinker/scanner.h"
#include "scriptlinker/script-parse.h"
#include "scriptlinker/select.h"
#include "scriptlinker/settings.h"

namespace quarn::kestrin
{

input_file_stmt* loaded_files;
// Set by lang_open_inputs at each target statement and left in force for every later statement,
// nested lists included. An input without a target of its own takes it, and
// lang_output_target_name falls back to it.
const char* walk_target;

namespace
{

// Points at the next_loaded field of the last appended statement, or at loaded_files while the
// chain is empty, so appending needs no walk.
input_file_stmt** loaded_files_tail = &loaded_files;
// Names from lang_add_excluded_libraries, newest first, since each one is pushed at the front.
name_entry* excluded_libraries;

// One handle per library file, so repeated file_ref calls return the same pointer. The map is made
// on first use and never destroyed, so it stays usable during static destruction.
std::unordered_map<const vusk*, library_file*>& file_refs()
{
  static auto* m = new std::unordered_map<const vusk*, library_file*>();
  return *m;
}
// Handles of sections that are not input sections, chiefly the output file's; input sections keep
// theirs in their user data instead.
std::unordered_map<const vusk_section*, section_ref*>& section_refs()
{
  static auto* m = new std::unordered_map<const vusk_section*, section_ref*>();
  return *m;
}

// The wanted output target's shape, to tell whether a file found by a
// search can go into this link.
bool compatible_with_output(const vusk* file)
{
  // With no known output target, or no target on the file, there is nothing to compare, so the
  // file is accepted.
  const vusk_target* out = vusk_find_target(lang_output_target_name());
  if (out == nullptr || file->target == nullptr)
    return true;
  // A machine of 0 on either side passes only under accept_unknown_input_arch, or when both
  // machines are 0.
  if (file->target->machine == 0 || out->machine == 0)
    return link_args.accept_unknown_input_arch != 0 || file->target->machine == out->machine;
  // Otherwise the machine, byte order and address size must all agree.
  return file->target->machine == out->machine && file->target->big_endian == out->big_endian &&
         file->target->arch_size == out->arch_size;
}

// The output format a script file names, by the -EB/-EL choice among its
// three names; empty when it names none.
std::string script_output_format(const char* path)
{
  // An unreadable file names no format, so the search keeps it.
  FILE* f = fopen(path, "r");
  if (f == nullptr)
    return std::string();
  std::string text;
  char block[4096];
  size_t n;
  // Reading stops once 1 MiB (1u << 20 bytes) is held. The last block can carry it up to 4095
  // bytes past that, and the tail of a longer file is never seen.
  while ((n = fread(block, 1, sizeof block, f)) > 0 && text.size() < (1u << 20))
    text.append(block, n);
  fclose(f);
  // Comments out, then the names inside OUTPUT_FORMAT ( ... ).
  for (size_t c = text.find("/*"); c != std::string::npos; c = text.find("/*", c)) {
    // Each comment becomes a single space, and an unclosed one takes the rest of the text. The
    // search restarts at the same offset, which now holds that space, so adjacent comments are all
    // removed.
    size_t e = text.find("*/", c + 2);
    text.replace(c, e == std::string::npos ? std::string::npos : e + 2 - c, " ");
  }
  size_t at = text.find("OUTPUT_FORMAT");
  if (at == std::string::npos)
    return std::string();
  // 13 is the length of "OUTPUT_FORMAT", so this finds the first non-blank character after the
  // keyword, which must be the opening parenthesis.
  size_t open = text.find_first_not_of(" \t\r\n", at + 13);
  if (open == std::string::npos || text[open] != '(')
    return std::string();
  // The first closing parenthesis ends the list, so a name that holds one is cut short.
  size_t close = text.find(')', open);
  if (close == std::string::npos)
    return std::string();
  std::string inside = text.substr(open + 1, close - open - 1);
  std::string names[3];
  int count = 0;
  size_t p = 0;
  // Splits on commas into at most three names; any text after a third comma is ignored. Example:
  // OUTPUT_FORMAT("a", "b", "c") yields a, b and c.
  while (count < 3) {
    size_t comma = inside.find(',', p);
    std::string part = inside.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
    size_t b = part.find_first_not_of(" \t\r\n\"");
    size_t e = part.find_last_not_of(" \t\r\n\"");
    // Blanks and double quotes are stripped from both ends; a part made only of them gives an
    // empty name.
    names[count++] = b == std::string::npos ? std::string() : part.substr(b, e - b + 1);
    if (comma == std::string::npos)
      break;
    p = comma + 1;
  }
  // endian 1 picks the second name and endian 2 the third, each only when it is given and
  // non-empty. Any other value, or a list of one name, gives the first name.
  if (link_args.endian == 1 && count >= 2 && !names[1].empty())
    return names[1];
  if (link_args.endian == 2 && count >= 3 && !names[2].empty())
    return names[2];
  return names[0];
}

// A shared object is an object-format file carrying the dynamic flag.
bool is_dynamic_object(const vusk* file)
{
  return file->format == vusk_object && (file->flags & VUSK_DYNAMIC) != 0;
}

// The file is skipped whether or not this warning is shown.
void skip_incompatible(const char* path, input_file_stmt* input)
{
  if (link_args.warn_search_mismatch)
    msg_error(_("%P: skipping incompatible %s when searching for %s\n"), path, input->local_name);
}

// The map entry is dropped first, so file_ref never returns this handle for the closed file's
// pointer. input->file is cleared so that open_input_file will try again.
void forget_file(input_file_stmt* input)
{
  if (input->file != nullptr) {
    vusk* lib = input->file->lib;
    file_refs().erase(lib);
    vusk_close(lib);
    input->file = nullptr;
  }
}

} // namespace

// The handle is recorded before the checks so that forget_file can undo it. On each false return
// input->file is left null, and the caller goes on to its next candidate path.
bool try_open_input_file(const char* name, input_file_stmt* input)
{
  vusk* file = vusk_openr(name, input->target);
  if (verbose)
    msg_info(file != nullptr ? _("attempt to open %s succeeded\n") : _("attempt to open %s failed\n"),
             name);
  if (file == nullptr) {
    // Only a bad target name gets a message here; a plain missing file is left to the caller,
    // which may try other paths.
    if (vusk_get_error() == vusk_error_invalid_target)
      msg_error(_("%F%P: invalid VUSK target `%s'\n"), input->target);
    return false;
  }
  file->flags |= VUSK_DECOMPRESS;
  input->file = file_ref(file);

  // The checks apply only to searched names and to inputs that must not be shared. A file named
  // outright, with shared objects allowed, is taken as it is.
  if (input->flags.use_search_path || !input->flags.allow_shared) {
    vusk* check = file;
    vusk* first_member = nullptr;
    // An archive is judged by its first member, which is opened only for this check and closed
    // below. An empty archive has no member and passes.
    if (file->format == vusk_archive) {
      first_member = vusk_openr_next_archived_file(file, nullptr);
      check = first_member;
    }
    if (check != nullptr) {
      bool ok = true;
      if (check->format != vusk_object) {
        // An object or shared library of another target met in a search
        // is skipped like one of another architecture. A text file is a
        // script, read later; one whose OUTPUT_FORMAT names another target
        // is for another link.
        vusk_error_type why = vusk_error_no_error;
        // Only the file itself, not an archive member, and only during a search, gets a format
        // check; the error it leaves decides the case.
        if (check == file && input->flags.use_search_path && !vusk_check_format(file, vusk_object))
          why = vusk_get_error();
        // wrong_format marks a recognised file of another target, which is skipped.
        if (why == vusk_error_wrong_format) {
          ok = false;
        } else if (why == vusk_error_file_not_recognized &&
                   (current_emulation->unrecognized_file == nullptr || !current_emulation->unrecognized_file(input))) {
          // An unrecognised file that the emulation does not claim is kept as a script, unless its
          // OUTPUT_FORMAT names a format other than the output's. A script naming no format is
          // kept.
          std::string format = script_output_format(name);
          if (!format.empty() && format != lang_output_target_name())
            ok = false;
        }
      } else if (!input->flags.allow_shared && is_dynamic_object(check)) {
        // A dynamic object where shared ones are barred is reported with %F rather than skipped.
        msg_error(_("%F%P: attempted static link of dynamic object `%s'\n"), name);
      } else if (input->flags.use_search_path && !compatible_with_output(check)) {
        ok = false;
      }
      if (first_member != nullptr)
        vusk_close(first_member);
      // A skipped file is closed, and false is returned so the search moves on to the next path.
      if (!ok) {
        skip_incompatible(name, input);
        forget_file(input);
        return false;
      }
    }
  }
  // A plugin that claims an object takes its place: the library file is closed and its map entry
  // dropped, while the input still counts as opened.
  if (plugin_claiming_allowed() && file->format == vusk_object && plugin_claim_input(input)) {
    file_refs().erase(file);
    vusk_close(file);
  }
  return true;
}

namespace
{

// The shared-library form of -lNAME in DIR, when shared libraries may be
// used for this input.
bool open_dynamic_archive(const char* arch, const char* dir, input_file_stmt* input)
{
  // When the emulation has this hook, it replaces the default lookup entirely.
  if (current_emulation->open_dynamic_archive != nullptr)
    return current_emulation->open_dynamic_archive(arch, dir, input);
  // Only -l names are tried, and not those that ask for an exact file name.
  if (!input->flags.library_spec || input->flags.exact_library_name)
    return false;
  // Example: dir "/usr/lib", filename "z" and arch "" give "/usr/lib/libz.so".
  std::string path = std::string(dir) + "/lib" + input->filename + arch + ".so";
  if (!try_open_input_file(path.c_str(), input))
    return false;
  // The input's name becomes the found path, so later messages and reopens use it.
  input->filename = stmt_strdup(path.c_str());
  return true;
}

// Unless the input is a library spec, it first tries the name as given, under the sysroot for
// absolute in-sysroot names. It then tries each search directory in order. The first path that
// opens and passes try_open_input_file wins and becomes input->filename.
bool search_open_input(const char* arch, input_file_stmt* input, const char* prefix, const char* suffix)
{
  bool possible_archive = input->flags.library_spec;
  if (!possible_archive) {
    // An absolute name in the sysroot is tried only under the sysroot, never on its own.
    if (input->flags.in_sysroot && (input->filename[0] == '/') && *sysroot != '\0') {
      std::string path = std::string(sysroot) + input->filename;
      if (try_open_input_file(path.c_str(), input)) {
        input->filename = stmt_strdup(path.c_str());
        return true;
      }
    } else if (try_open_input_file(input->filename, input)) {
      return true;
    }
    // An absolute name that failed is not looked up in the search directories; a relative one is.
    if ((input->filename[0] == '/'))
      return false;
  }
  for (name_entry* dir = search_dirs; dir != nullptr; dir = dir->next) {
    // Under cmdline_dirs_only, directories whose flag is clear are passed over.
    if (!dir->flag && link_config.cmdline_dirs_only)
      continue;
    // In each directory the shared form is tried before the archive, so libz.so beats libz.a in
    // the same directory. An archive in an earlier directory still beats a shared object in a
    // later one. Relocatable output never takes the shared form.
    if (input->flags.allow_shared && link_info.output_type != output_relocatable &&
        open_dynamic_archive(arch, dir->name, input))
      return true;
    std::string path = std::string(dir->name) + "/";
    // Example: prefix "lib", filename "m", arch "" and suffix ".a" in "/lib" give "/lib/libm.a".
    // An exact library name, or a plain file name, is used unchanged.
    if (possible_archive && !input->flags.exact_library_name)
      path += std::string(prefix) + input->filename + arch + suffix;
    else
      path += input->filename;
    if (try_open_input_file(path.c_str(), input)) {
      input->filename = stmt_strdup(path.c_str());
      return true;
    }
  }
  return false;
}

// The entry "ALL" excludes every archive. Any other entry matches the base name exactly or with
// ".a" added, so "libfoo" matches "libfoo.a" but not "libfoo.so".
bool archive_is_excluded(const char* path)
{
  const char* base = lbasename(path);
  for (name_entry* e = excluded_libraries; e != nullptr; e = e->next) {
    if (strcmp(e->name, "ALL") == 0)
      return true;
    size_t n = strlen(e->name);
    if (filename_ncmp(e->name, base, n) == 0 && (base[n] == '\0' || strcmp(base + n, ".a") == 0))
      return true;
  }
  return false;
}

// Counted before and after a load to tell whether the input, read as a script, made output
// sections.
size_t count_output_sections()
{
  size_t n = 0;
  for (output_section_stmt* os = output_sections; os != nullptr; os = os->next)
    ++n;
  return n;
}

// Loads one input statement and splices any statements the load produced into the walk.
void open_input_statement(input_file_stmt* input, int mode, stmt_list* list)
{
  // An input with no target of its own takes the one in force during the walk.
  if (walk_target != nullptr && input->target == nullptr)
    input->target = walk_target;
  vusk* lib = lib_of(input);
  // In a forced or rescan pass, an archive already loaded without whole_archive is marked for
  // reloading. Its members are then searched again for symbols that became undefined since;
  // objects and whole archives are not repeated.
  if ((mode & (open_force | open_rescan)) != 0 && input->flags.is_loaded && lib != nullptr &&
      lib->format == vusk_archive && !input->flags.whole_archive) {
    input->flags.is_loaded = 0;
    input->flags.needs_reload = 1;
  }
  stmt_list added;
  stmt_list_init(&added);
  size_t sections_before = count_output_sections();
  // A failed load clears keep_output, but the walk goes on.
  if (!load_symbols(input, &added))
    link_config.keep_output = 0;
  if (added.head == nullptr)
    return;
  // New output sections mean the input was a full script. Its statements go to the end of the
  // list, with a warning.
  if (count_output_sections() != sections_before) {
    msg_error(_("%P: warning: %s contains output sections; did you forget -T?\n"), input->filename);
    *list->tail = added.head;
    list->tail = added.tail;
  } else {
    // Otherwise they take the input statement's place, spliced right after it, so the caller's
    // loop walks them next. The list tail moves when the input was the last statement.
    stmt* rest = input->header.next;
    input->header.next = added.head;
    *added.tail = rest;
    if (rest == nullptr)
      list->tail = added.tail;
  }
}

} // namespace

// Makes a handle on first request and returns the same one after that. An archive member's handle
// links to its archive's handle, made the same way; thin_archive is always false here.
library_file* file_ref(vusk* file)
{
  if (file == nullptr)
    return nullptr;
  auto it = file_refs().find(file);
  if (it != file_refs().end())
    return it->second;
  auto* ref = static_cast<library_file*>(xmalloc(sizeof(library_file)));
  library_file* archive = file->my_archive != nullptr ? file_ref(file->my_archive) : nullptr;
  ref->archive = archive;
  ref->filename = file->filename;
  ref->thin_archive = false;
  ref->lib = file;
  file_refs().emplace(file, ref);
  return ref;
}

// The name, addresses, size and alignment are copied once, when the handle is made. Later changes
// in the library do not reach an existing handle through this function.
section_ref* section_ref_of(vusk_section* section)
{
  if (section == nullptr)
    return nullptr;
  // The absolute and undefined sections share the two fixed handles.
  if (vusk_is_abs_section(section))
    return &absolute_section;
  if (vusk_is_und_section(section))
    return &undefined_section;
  // An input section keeps its handle in its user data, found without a
  // look-up (placement asks for it over and over); an output section's user
  // data is its statement, so its handle is kept in the table.
  bool input = section->owner != nullptr && section->owner != output_file;
  if (input && section->userdata != nullptr)
    return static_cast<section_ref*>(section->userdata);
  if (!input) {
    auto it = section_refs().find(section);
    if (it != section_refs().end())
      return it->second;
  }
  // Zeroing leaves output_section, output_offset, group_name and keep empty until placement sets
  // them.
  auto* ref = static_cast<section_ref*>(xmalloc(sizeof(section_ref)));
  memset(ref, 0, sizeof *ref);
  ref->name = section->name;
  ref->owner = file_ref(section->owner);
  ref->vma = section->vma;
  ref->lma = section->lma;
  ref->size = section->size;
  ref->alignment_power = section->alignment_power;
  ref->lib = section;
  if (input)
    section->userdata = ref;
  else
    section_refs().emplace(section, ref);
  return ref;
}

// An OUTPUT_FORMAT recorded from a script wins, then a target in force during the walk, then the
// default.
const char* lang_output_target_name()
{
  if (output_format_recorded != nullptr)
    return output_format_recorded;
  if (walk_target != nullptr && strcmp(walk_target, default_target) != 0)
    return walk_target;
  return default_target;
}

// Splits TEXT at every ',' or ':'. Example: "liba,libb:libc" adds three entries, listed libc,
// libb, liba. Adjacent separators, or an empty text, give an entry with an empty name.
void lang_add_excluded_libraries(const char* text)
{
  const char* p = text;
  for (;;) {
    const char* end = p + strcspn(p, ",:");
    auto* e = static_cast<name_entry*>(xmalloc(sizeof(name_entry)));
    e->name = xstrdup(std::string(p, static_cast<size_t>(end - p)).c_str());
    e->flag = false;
    e->next = excluded_libraries;
    excluded_libraries = e;
    if (*end == '\0')
      break;
    p = end + 1;
  }
}

// An input that is already open is left alone. A name without a search is opened as given;
// otherwise the library search runs.
bool open_input_file(input_file_stmt* input)
{
  if (input->file != nullptr)
    return true;
  if (!input->flags.use_search_path) {
    // Cleared so that the error number seen after the attempt belongs to that attempt.
    errno = 0;
    if (!try_open_input_file(input->filename, input)) {
      // When the name differs from what the user wrote, both are shown.
      if (strcmp(input->filename, input->local_name) != 0)
        msg_error(_("%P: cannot find %s (%s): %E\n"), input->filename, input->local_name);
      else
        msg_error(_("%P: cannot find %s: %E\n"), input->local_name);
      // missing is set both on the input and on input_flags_now, so a script being read records
      // it. load_symbols merges the latter back into its caller's flags.
      input->flags.missing = 1;
      input_flags_now.missing = 1;
      return false;
    }
    return true;
  }
  // The search runs once, with an empty architecture suffix.
  static const char* const architectures[] = {""};
  for (const char* arch : architectures) {
    if (search_open_input(arch, input, "lib", ".a") ||
        (current_emulation->find_libraries != nullptr && current_emulation->find_libraries(arch, input))) {
      // Cleared after success so that a later reopen uses the found name directly.
      input->flags.use_search_path = 0;
      return true;
    }
  }
  // An absolute in-sysroot name is reported together with the sysroot it was looked for in.
  if (input->flags.in_sysroot && (input->local_name[0] == '/'))
    msg_error(_("%P: cannot find %s inside %s\n"), input->local_name, sysroot);
  else
    msg_error(_("%P: cannot find %s\n"), input->local_name);
  input->flags.missing = 1;
  input_flags_now.missing = 1;
  return false;
}

// Appends the input to loaded_files, hands its file to the library and points the file's user data
// back at the statement, which file_of in layout.cc relies on. Sections of non-shared files not
// marked symbols_only go through the library's duplicate-section check.
void lang_add_loaded_file(input_file_stmt* input)
{
  vusk* file = lib_of(input);
  *loaded_files_tail = input;
  loaded_files_tail = &input->next_loaded;
  input->next_loaded = nullptr;
  vusk_link_add_input_file(&library_link, file);
  file->usrdata = input;
  bool shared = (file->flags & VUSK_DYNAMIC) != 0;
  for (vusk_section* s = file->sections; s != nullptr; s = s->next) {
    if (input->flags.symbols_only)
      continue;
    if (!shared)
      vusk_section_already_linked(file, s, &library_link);
  }
}

// Returns true for an input already loaded or missing, so a missing file does not fail the load. A
// text file is read as a script whose statements go into PLACE. An archive either adds every
// member (whole_archive) or leaves the choice of members to the library.
bool load_symbols(input_file_stmt* input, stmt_list* place)
{
  if (input->flags.is_loaded || input->flags.missing)
    return true;
  // The result is not needed here: a failure shows up as the missing flag.
  open_input_file(input);
  if (input->flags.missing)
    return true;
  if (trace_inputs || verbose)
    msg_info("%pI\n", input);
  vusk* file = lib_of(input);
  // A file that is neither archive nor object is offered to the emulation, and otherwise read as a
  // script.
  if (file->format != vusk_archive && file->format != vusk_object) {
    if (current_emulation->unrecognized_file != nullptr && current_emulation->unrecognized_file(input))
      return true;
    vusk_check_format(file, vusk_object);
    // It is an error only when the library fails for a reason other than not recognising the file,
    // or when there is no PLACE for the script's statements.
    if (vusk_get_error() != vusk_error_file_not_recognized || place == nullptr)
      msg_error(_("%F%P: %pB: file not recognized: %E\n"), input->file);

    // A text file among the inputs is a script.
    forget_file(input);
    // The library file is closed first, and the script is then read from the same name.
    open_script_search(input->filename, 0);
    // The caller's input flags are saved, and the input's as_needed, needed_for_dynamic,
    // whole_archive and allow_shared are put in force, so files the script names inherit them.
    // After parsing, the saved flags come back, keeping only a missing flag raised inside.
    input_flags saved = input_flags_now;
    // Statements that the script creates go into PLACE until pop_stat_ptr.
    push_stat_ptr(place);
    input_flags_now.as_needed = input->flags.as_needed;
    input_flags_now.needed_for_dynamic = input->flags.needed_for_dynamic;
    input_flags_now.whole_archive = input->flags.whole_archive;
    input_flags_now.allow_shared = input->flags.allow_shared;
    lex_assumed_script = true;
    script_parse(1);
    lex_assumed_script = false;
    unsigned missing = input_flags_now.missing;
    input_flags_now = saved;
    input_flags_now.missing |= missing;
    pop_stat_ptr();
    input->flags.is_loaded = 1;
    return true;
  }
  // An emulation that handles a recognised file itself ends the load here.
  if (current_emulation->recognized_file != nullptr && current_emulation->recognized_file(input))
    return true;
  // A claimed file's stand-in brings symbols only.
  if (file->format == vusk_object && !input->flags.needs_reload && !input->flags.plugin_claimed)
    lang_add_loaded_file(input);
  if (file->format == vusk_archive) {
    // The archive's user data points at its statement, as an object's does.
    file->usrdata = input;
    (void)archive_is_excluded(input->filename);
    // Every member is added. A member that is not an object is an error, and the callback that
    // accepts each member must succeed. is_loaded is set only if every member's symbols went in.
    if (input->flags.whole_archive) {
      bool all = true;
      vusk* member = nullptr;
      for (;;) {
        member = vusk_openr_next_archived_file(file, member);
        if (member == nullptr)
          break;
        if (member->format != vusk_object)
          msg_error(_("%F%P: %pB: member %pB in archive is not an object\n"), input->file, file_ref(member));
        vusk* replacement = nullptr;
        // When the callback gives a replacement file, that file is added instead of the member.
        if (!library_callbacks.archive_member_included(&library_link, member, "--whole-archive",
                                                       &replacement))
          kestrin_unreachable();
        if (!vusk_link_add_symbols(replacement != nullptr ? replacement : member, &library_link)) {
          msg_error(_("%F%P: %pB: error adding symbols: %E\n"), file_ref(member));
          all = false;
        }
      }
      input->flags.is_loaded = all;
      return all;
    }
  }
  // For objects and ordinary archives the library adds the symbols; for an archive it picks the
  // members that the current undefined symbols need.
  if (vusk_link_add_symbols(file, &library_link))
    input->flags.is_loaded = 1;
  else
    msg_error(_("%F%P: %pB: error adding symbols: %E\n"), input->file);
  return input->flags.is_loaded;
}

// Walks the statements depth-first, opening and loading each real input file. Target statements
// change walk_target for everything after them.
void lang_open_inputs(stmt_list* list, int mode)
{
  for (stmt* s = list->head; s != nullptr; s = s->next) {
    switch (s->kind) {
    case stmt_constructors:
      lang_open_inputs(&constructor_statements, mode);
      break;
    case stmt_output_section:
      lang_open_inputs(&reinterpret_cast<output_section_stmt*>(s)->children, mode);
      break;
    case stmt_section_selector:
      lang_open_inputs(&reinterpret_cast<section_selector_stmt*>(s)->children, mode);
      break;
    case stmt_group: {
      auto* g = reinterpret_cast<group_stmt*>(s);
      vusk_link_hash_entry* before;
      // A group is walked again, with open_force, for as long as a pass grows the library's
      // undefined list. Example: in group (liba.a libb.a), the libb.a member pulled in by pass one
      // needs a symbol only liba.a defines; pass two reloads liba.a and takes that member.
      do {
        before = vusk_link_undefs_tail(library_link.hash);
        lang_open_inputs(&g->children, mode | open_force);
      } while (before != vusk_link_undefs_tail(library_link.hash));
      break;
    }
    case stmt_target:
      walk_target = reinterpret_cast<target_stmt*>(s)->target;
      break;
    case stmt_input_file: {
      auto* input = reinterpret_cast<input_file_stmt*>(s);
      // Only statements that name real files are opened.
      if (input->flags.real_file)
        open_input_statement(input, mode, list);
      break;
    }
    default:
      break;
    }
  }
}

} // namespace quarn::kestrin
