// The special option handlers, the input list with its groups and
// libraries, the search directories with the sysroot, and the finalisation
// that turns option values into the settings the link reads.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/filenames.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-guard.h"
#include "linker/core/quarn.h"
#include "linker/core/version.h"

#include "demangle.h"

namespace quarn
{

// Input lists.

Input_spec::Input_spec(const Input_file_spec& file)
  : is_file_(true), file_(file), script_info_(nullptr)
{ }

// A group entry has is_file_ false and is read through group_; its file_ is an unnamed plain spec
// whose positional settings come from the defaults, not from the command line being parsed.
Input_spec::Input_spec(Input_group* group)
  : is_file_(false),
    file_("", Input_file_spec::INPUT_FILE_PLAIN, "", false,
          default_general_options().current_positional_options()),
    group_(group), script_info_(nullptr)
{ }

// Built the same way as the group form, for a library block that is read through lib_.
Input_spec::Input_spec(Input_lib* lib)
  : is_file_(false),
    file_("", Input_file_spec::INPUT_FILE_PLAIN, "", false,
          default_general_options().current_positional_options()),
    lib_(lib), script_info_(nullptr)
{ }

Input_spec::Input_spec(Input_spec&&) noexcept = default;
Input_spec& Input_spec::operator=(Input_spec&&) noexcept = default;
Input_spec::~Input_spec() = default;

// Every file gets the next number in command-line order, counting from 1, whether it lands at top
// level or inside a group or library block; "a.o --start-group b.a c.a --end-group d.o" numbers
// them 1 to 4. The returned pointer is to the spec as stored, which holds the number, not to the
// caller's copy.
Input_spec*
Input_spec_list::add_file(const Input_file_spec& file)
{
  ++this->input_count_;
  Input_file_spec numbered(file);
  numbered.set_number(this->input_count_);

  // While a group is open the last entry of inputs_ is that group, since open_group appended it
  // and every later file goes into it rather than into inputs_; the check only confirms this.
  if (this->in_group_)
    {
      if (this->inputs_.empty() || !this->inputs_.back().is_group())
        quarn_unreachable();
      Input_group* group = this->inputs_.back().group();
      group->add_file(numbered);
      return &group->back();
    }
  // Library blocks follow the same rule; open_group and open_library_group refuse each other, so
  // at most one of the two flags is set at a time.
  if (this->in_lib_)
    {
      if (this->inputs_.empty() || !this->inputs_.back().is_lib())
        quarn_unreachable();
      Input_lib* lib = this->inputs_.back().lib();
      lib->add_file(numbered);
      return &lib->back();
    }
  this->inputs_.emplace_back(numbered);
  return &this->inputs_.back();
}

// Groups cannot nest or sit inside a library block, and both cases are fatal. The new group is
// appended before the flag is set, so add_file finds it at the back of inputs_.
void
Input_spec_list::open_group()
{
  if (this->in_group_)
    report_fatal(_("May not nest groups"));
  if (this->in_lib_)
    report_fatal(_("may not nest groups in libraries"));
  this->inputs_.emplace_back(new Input_group());
  this->in_group_ = true;
}

// Closing only clears the flag: the group stays in inputs_ with its files, and the next file goes
// to top level after it. A close with no open group is fatal.
void
Input_spec_list::close_group()
{
  if (!this->in_group_)
    report_fatal(_("Group end without group start"));
  this->in_group_ = false;
}

// The positional settings in force at the start of the block are stored with the library entry.
void
Input_spec_list::open_library_group(const Positional_options& positional)
{
  if (this->in_lib_)
    report_fatal(_("may not nest libraries"));
  if (this->in_group_)
    report_fatal(_("may not nest libraries in groups"));
  this->inputs_.emplace_back(new Input_lib(positional));
  this->in_lib_ = true;
}

// Works like close_group, for library blocks: the entry stays and only the flag is cleared.
void
Input_spec_list::close_library_group()
{
  if (!this->in_lib_)
    report_fatal(_("lib end without lib start"));
  this->in_lib_ = false;
}

// Search directories.

void
Library_directory::add_sysroot(const char* sysroot, const char* canonical_sysroot)
{
  // The sysroot must be non-empty; prepare_sysroot, the caller in this file, turns an empty or
  // unset one into "/" first.
  size_t sysroot_length = strlen(sysroot);
  if (sysroot_length == 0)
    quarn_unreachable();

  // A directory marked for the sysroot gets it as a prefix, with one '/' added only when neither
  // side supplies it: sysroot "/sr" with "usr/lib" or "/usr/lib" gives "/sr/usr/lib", as does
  // "/sr/" with "usr/lib". Such a directory is then a system directory.
  if (this->put_in_sysroot_)
    {
      if (this->name_[0] != '/' && sysroot[sysroot_length - 1] != '/')
        this->name_.insert(0, 1, '/');
      this->name_.insert(0, sysroot);
      this->is_system_directory_ = true;
      return;
    }

  // Any other directory is a system directory when its real path lies below the canonical sysroot
  // at a component boundary: with "/sr", "/sr/usr/lib" is cut at index 3 to "/sr" and matches,
  // while "/srx/lib" has 'x' there and does not. A path equal to the sysroot itself is too short
  // to count.
  char* real = lrealpath(this->name_.c_str());
  if (real == nullptr)
    report_out_of_memory();
  size_t canonical_length = strlen(canonical_sysroot);
  if (canonical_length < strlen(real) && real[canonical_length] == '/')
    {
      real[canonical_length] = '\0';
      if (filename_cmp(real, canonical_sysroot) == 0)
        this->is_system_directory_ = true;
    }
  free(real);
}

// Positional options.

Positional_options
General_options::current_positional_options() const
{
  // Collects the five settings that apply to the files that follow them on the command line; the
  // format name is turned into an Object_format here, so an unknown name is reported at this point
  // and taken as ELF.
  Positional_options positional;
  positional.set_as_needed(this->as_needed());
  positional.set_Bdynamic(this->Bdynamic());
  positional.set_format(object_format_from_name(this->format()));
  positional.set_whole_archive(this->whole_archive());
  positional.set_incremental_disposition(this->incremental_disposition_);
  return positional;
}

void
General_options::apply_positional_options(const Positional_options& positional)
{
  // The inverse of current_positional_options, used by --pop-state. The format comes back only as
  // its canonical name, so a saved "elf64-x86-64" is restored as "elf".
  this->as_needed_.value = positional.as_needed();
  this->Bdynamic_.value = positional.Bdynamic();
  this->format_.value = object_format_to_string(positional.format());
  this->whole_archive_.value = positional.whole_archive();
  this->incremental_disposition_ = positional.incremental_disposition();
}

Object_format
General_options::input_object_format() const
{
  return object_format_from_name(this->format());
}

Object_format
General_options::output_object_format() const
{
  return object_format_from_name(this->oformat());
}

bool
General_options::find_section_start(std::string_view section_name, uint64_t* address) const
{
  // Names come from --section-start; on a miss *address is left untouched.
  auto p = this->section_starts_.find(section_name);
  if (p == this->section_starts_.end())
    return false;
  *address = p->second;
  return true;
}

// Matches against the names from --exclude-libs. "ALL" excludes every library; otherwise the part
// after the last '/' must equal an entry, with or without a final ".a": "/usr/lib/libfoo.a"
// matches either "libfoo.a" or "libfoo".
bool
General_options::is_excluded_library(std::string_view path) const
{
  if (this->excluded_libraries_.empty())
    return false;
  if (this->excluded_libraries_.count("ALL") != 0)
    return true;
  std::string_view base(path);
  std::string_view::size_type slash = base.rfind('/');
  if (slash != std::string_view::npos)
    base.remove_prefix(slash + 1);
  if (this->excluded_libraries_.count(base) != 0)
    return true;
  if (base.size() >= 2 && base.substr(base.size() - 2) == ".a"
      && this->excluded_libraries_.count(base.substr(0, base.size() - 2)) != 0)
    return true;
  return false;
}

bool
General_options::in_system_library_directory(std::string_view path) const
{
  // Only directories put in the sysroot, or found by add_sysroot to lie inside it, are tested.
  for (const Library_directory& dir : this->library_path())
    {
      if (!dir.put_in_sysroot() && !dir.is_system_directory())
        continue;
      // Whole components only: "/usr/lib" holds "/usr/lib/x", not "/usr/lib64/x".
      std::string_view name(dir.name());
      if (path.substr(0, name.size()) != name)
        continue;
      // A path equal to the directory name counts too, and a name that already ends in '/' needs
      // no boundary test, since its own slash ends the component: "/usr/lib/" holds "/usr/lib/x".
      if (path.size() == name.size() || path[name.size()] == '/'
          || (!name.empty() && name.back() == '/'))
        return true;
    }
  return false;
}

// Special handlers.

void
General_options::parse_help(const char*, const char*, Link_command_line*)
{
  // Prints the option list and ends the process with status 0, so no later word is read.
  options::print_usage();
  exit(0);
}

void
General_options::parse_version(const char* option_text, const char*, Link_command_line*)
{
  // version_printed_ is set on both paths, including the one that lets the link go on.
  this->version_printed_ = true;
  // -v and -version print the version line and go on; --version ends here.
  if (option_text[0] == '-' && option_text[1] == 'v')
    {
      print_version_banner(true);
      return;
    }
  print_version_banner(false);
  exit(0);
}

// Example: "liba.a,libb.a:libc" adds three names, and "liba.a," adds only "liba.a".
void
General_options::parse_exclude_libs(const char*, const char* argument, Link_command_line*)
{
  // Every ',' and ':' ends a name; nothing after the last one is no name.
  const char* p = argument;
  while (*p != '\0')
    {
      // strpbrk finds whichever of ',' or ':' comes first; the name between p and it is inserted
      // with its length, so a separator is never part of a name.
      const char* separator = strpbrk(p, ",:");
      if (separator == nullptr)
        {
          this->excluded_libraries_.insert(p);
          break;
        }
      this->excluded_libraries_.emplace(p, separator - p);
      p = separator + 1;
    }
}

void
General_options::parse_EB(const char*, const char*, Link_command_line*)
{
  this->endianness_ = ENDIANNESS_BIG;
}

void
General_options::parse_EL(const char*, const char*, Link_command_line*)
{
  this->endianness_ = ENDIANNESS_LITTLE;
}

void
General_options::parse_fix_v4bx(const char*, const char*, Link_command_line*)
{
  this->fix_v4bx_mode_ = FIX_V4BX_REPLACE;
}

void
General_options::parse_fix_v4bx_interworking(const char*, const char*, Link_command_line*)
{
  this->fix_v4bx_mode_ = FIX_V4BX_INTERWORKING;
}

// The four incremental modes overwrite one another, so the last one given wins;
// check_option_combinations reads the result.
void
General_options::parse_incremental(const char*, const char*, Link_command_line*)
{
  this->incremental_mode_ = INCREMENTAL_AUTO;
}

void
General_options::parse_no_incremental(const char*, const char*, Link_command_line*)
{
  this->incremental_mode_ = INCREMENTAL_NONE;
}

void
General_options::parse_incremental_full(const char*, const char*, Link_command_line*)
{
  this->incremental_mode_ = INCREMENTAL_FULL;
}

void
General_options::parse_incremental_update(const char*, const char*, Link_command_line*)
{
  this->incremental_mode_ = INCREMENTAL_UPDATE;
}

// disposition_given_ lets check_option_combinations reject these disposition options when no
// --incremental mode is in force.
void
General_options::parse_incremental_changed(const char*, const char*, Link_command_line*)
{
  this->incremental_disposition_ = INCREMENTAL_DISPOSITION_CHANGED;
  this->disposition_given_ = true;
}

void
General_options::parse_incremental_unchanged(const char*, const char*, Link_command_line*)
{
  this->incremental_disposition_ = INCREMENTAL_DISPOSITION_UNCHANGED;
  this->disposition_given_ = true;
}

void
General_options::parse_incremental_unknown(const char*, const char*, Link_command_line*)
{
  this->incremental_disposition_ = INCREMENTAL_DISPOSITION_CHECK;
  this->disposition_given_ = true;
}

// Sets startup_disposition_, a field apart from incremental_disposition_, yet still counts as a
// disposition option for the --incremental check.
void
General_options::parse_incremental_startup_unchanged(const char*, const char*,
                                                     Link_command_line*)
{
  this->startup_disposition_ = INCREMENTAL_DISPOSITION_UNCHANGED;
  this->disposition_given_ = true;
}

// The last of the three discard options wins; with none given, the mode stays DISCARD_NOT_GIVEN
// from the constructor.
void
General_options::parse_discard_all(const char*, const char*, Link_command_line*)
{
  this->discard_locals_mode_ = DISCARD_ALL;
}

void
General_options::parse_discard_locals(const char*, const char*, Link_command_line*)
{
  this->discard_locals_mode_ = DISCARD_LOCALS;
}

void
General_options::parse_discard_none(const char*, const char*, Link_command_line*)
{
  this->discard_locals_mode_ = DISCARD_NONE;
}

// Only records the request: check_option_combinations makes it fatal with -shared or -pie, and
// finalize also sets it for -n and -N.
void
General_options::parse_static(const char*, const char*, Link_command_line*)
{
  this->static_link_requested_ = true;
}

// A leading ':' names an exact file to search for instead of a library name: "-lfoo" gives a
// library spec "foo", "-l:libfoo.so" a searched spec "libfoo.so". The spec takes the positional
// settings in force at this word.
void
General_options::parse_library(const char*, const char* argument, Link_command_line* cmdline)
{
  Input_file_spec::Kind kind = Input_file_spec::INPUT_FILE_LIBRARY;
  if (argument[0] == ':')
    {
      kind = Input_file_spec::INPUT_FILE_SEARCHED;
      ++argument;
    }
  cmdline->inputs().add_file(
    Input_file_spec(argument, kind, "", false, cmdline->positional_options()));
}

// Adds a plain file with the just-symbols flag set, under the current positional settings.
void
General_options::parse_just_symbols(const char*, const char* argument,
                                    Link_command_line* cmdline)
{
  cmdline->inputs().add_file(Input_file_spec(argument, Input_file_spec::INPUT_FILE_PLAIN, "",
                                             true, cmdline->positional_options()));
}

void
General_options::parse_R(const char* option_text, const char* argument,
                         Link_command_line* cmdline)
{
  // A directory (or a name that does not exist) is a run-time search
  // directory; an existing file gives its symbols.
  struct stat st;
  if (stat(argument, &st) != 0 || S_ISDIR(st.st_mode))
    options::read_directory_list_argument(option_text, argument, &this->rpath_.value);
  else
    this->parse_just_symbols(option_text, argument, cmdline);
}

// Saves a snapshot of the five positional settings; each --pop-state restores the most recent one.
void
General_options::parse_push_state(const char*, const char*, Link_command_line*)
{
  this->positional_stack_.push_back(this->current_positional_options());
}

// An unmatched --pop-state is a non-fatal error and leaves the settings as they are. Because
// parse_command_line refreshes the command line's positional settings before each word, restored
// values apply from the next file on.
void
General_options::parse_pop_state(const char*, const char*, Link_command_line*)
{
  if (this->positional_stack_.empty())
    {
      report_error(_("unbalanced --push-state/--pop-state"));
      return;
    }
  Positional_options saved = this->positional_stack_.back();
  this->positional_stack_.pop_back();
  this->apply_positional_options(saved);
}

void
General_options::parse_start_group(const char*, const char*, Link_command_line* cmdline)
{
  cmdline->inputs().open_group();
}

void
General_options::parse_end_group(const char*, const char*, Link_command_line* cmdline)
{
  cmdline->inputs().close_group();
}

// The library block keeps the positional settings current at --start-lib.
void
General_options::parse_start_lib(const char*, const char*, Link_command_line* cmdline)
{
  cmdline->inputs().open_library_group(cmdline->positional_options());
}

void
General_options::parse_end_lib(const char*, const char*, Link_command_line* cmdline)
{
  cmdline->inputs().close_library_group();
}

// Parses SECTION=ADDRESS with a hex address and an optional 0x or 0X: ".text=0x1000" and
// ".text=1000" both store 4096 under ".text". Every error here is non-fatal and stores nothing.
void
General_options::parse_section_start(const char*, const char* argument, Link_command_line*)
{
  const char* equals = strchr(argument, '=');
  if (equals == nullptr)
    {
      report_error(_("invalid argument to --section-start; must be SECTION=ADDRESS"));
      return;
    }

  const char* address_text = equals + 1;
  const char* p = address_text;
  // A bare "0x", like an empty address, leaves p at the terminator and is reported just below.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    p += 2;
  if (*p == '\0')
    {
      report_error(_("--section-start address missing"));
      return;
    }

  uint64_t address = 0;
  for (; *p != '\0'; ++p)
    {
      int digit;
      if (*p >= '0' && *p <= '9')
        digit = *p - '0';
      else if (*p >= 'a' && *p <= 'f')
        digit = *p - 'a' + 10;
      else if (*p >= 'A' && *p <= 'F')
        digit = *p - 'A' + 10;
      else
        digit = -1;
      // A digit that is none, or one too many for 64 bits, makes no address.
      if (digit < 0 || (address >> 60) != 0)
        {
          report_error(_("--section-start argument %s is not a valid hex number"),
                       address_text);
          return;
        }
      // Each digit shifts in four bits. The check above allows 16 significant digits: after
      // "1000000000000000" the value is 2**60, its top four bits are set, and a 17th digit is
      // refused, while leading zeros never count toward the limit.
      address = (address << 4) | static_cast<uint64_t>(digit);
    }

  // The name is everything before the first '='; a later --section-start for the same name
  // replaces the earlier address.
  this->section_starts_[std::string(argument, equals - argument)] = address;
}

// Finalisation.

void
General_options::add_default_library_directories()
{
  // -Y replaces the built-in directories; without it, and without -nostdlib, /lib and /usr/lib are
  // used. Both kinds are appended after every directory already in the list, with the flag true
  // where read_directory_list_argument passes false.
  Dir_list& dirs = this->library_path_.value;
  if (this->user_set_Y())
    {
      const char* text = this->Y();
      // An optional "P," prefix is dropped, so "P,/a::/b" gives "/a" and "/b". A -Y whose list is
      // empty after that adds no directory at all, built-in or otherwise.
      if (strncmp(text, "P,", 2) == 0)
        text += 2;
      if (*text == '\0')
        return;
      // Empty names between colons are skipped; the last name counts as "."
      // when it is empty.
      for (;;)
        {
          const char* colon = strchr(text, ':');
          if (colon == nullptr)
            {
              dirs.emplace_back(*text == '\0' ? "." : text, true);
              return;
            }
          if (colon > text)
            dirs.emplace_back(std::string(text, colon - text).c_str(), true);
          text = colon + 1;
        }
    }
  else if (!this->nostdlib())
    {
      dirs.emplace_back("/lib", true);
      dirs.emplace_back("/usr/lib", true);
    }
}

// Fills retained_symbols_ with one name per line of the file; failing to open it is fatal. Each
// line loses one trailing '\r', so "foo\r\nbar" gives "foo" and "bar", and an empty line adds an
// empty name.
void
General_options::read_retain_symbols_file()
{
  const char* filename = this->retain_symbols_file();
  FILE* file = fopen(filename, "r");
  if (file == nullptr)
    report_fatal(_("unable to open -retain-symbols-file file %s: %s"), filename,
                 strerror(errno));
  struct stat st;
  // The file is passed to note_input_file only when fstat succeeds; reading goes on either way.
  if (::fstat(fileno(file), &st) == 0)
    note_input_file(st, filename);

  // Lines of any length are read whole.
  std::string line;
  int c;
  bool have_line = false;
  while ((c = getc(file)) != EOF)
    {
      if (c == '\n')
        {
          if (!line.empty() && line.back() == '\r')
            line.pop_back();
          this->retained_symbols_.insert(line);
          line.clear();
          have_line = false;
        }
      else
        {
          line += static_cast<char>(c);
          have_line = true;
        }
    }
  // A last line with no final newline is still added; have_line true means it holds at least one
  // character, so line.back() is valid.
  if (have_line)
    {
      if (line.back() == '\r')
        line.pop_back();
      this->retained_symbols_.insert(line);
    }
  fclose(file);
}

void
General_options::prepare_sysroot()
{
  // An unset or empty sysroot becomes "/", which meets add_sysroot's non-empty precondition.
  if (this->sysroot() == nullptr || this->sysroot()[0] == '\0')
    this->sysroot_.value = "/";
  // Resolved once for all directories and freed after the loop; a null result from lrealpath is
  // treated as running out of memory.
  char* canonical = lrealpath(this->sysroot());
  if (canonical == nullptr)
    report_out_of_memory();
  for (Library_directory& dir : this->library_path_.value)
    dir.add_sysroot(this->sysroot(), canonical);
  free(canonical);
}

// Rejects option sets that cannot be linked, each with a fatal error, and for an incremental link
// turns off --gc-sections, --icf and --compress-debug-sections with a warning each. It runs near
// the end of finalize, so it sees shared set by -Bshareable, icf_mode_ derived from --icf, and
// relro already cleared by -n or -N.
void
General_options::check_option_combinations()
{
  // Stub alignments are computed in 32 bits: 2**32 and up would be 0.
  if (this->plt_align() >= 32)
    report_fatal(_("%s: invalid option value (expected an integer): %u"), "--plt-align",
                 this->plt_align());
  // static_link_requested_ here also covers -n and -N, which finalize marks as static before
  // calling this.
  if (this->shared())
    {
      if (this->static_link_requested_)
        report_fatal(_("-shared and -static are incompatible"));
      if (this->pie())
        report_fatal(_("-shared and -pie are incompatible"));
      if (this->relocatable())
        report_fatal(_("-shared and -r are incompatible"));
    }
  else
    {
      if (this->pie() && this->static_link_requested_)
        report_fatal(_("-pie and -static are incompatible"));
      if (this->pie() && this->relocatable())
        report_fatal(_("-pie and -r are incompatible"));
      if (this->filter() != nullptr)
        report_fatal(_("-F/--filter may not used without -shared"));
      if (!this->auxiliary().empty())
        report_fatal(_("-f/--auxiliary may not be used without -shared"));
      if (this->relocatable() && this->retain_symbols_file() != nullptr)
        report_fatal(_("-retain-symbols-file does not yet work with -r"));
    }

  if (strcmp(this->oformat(), "binary") == 0
      && (this->shared() || this->pie() || this->relocatable()))
    report_fatal(_("binary output format not compatible with -shared or -pie or -r"));

  if (this->user_set_hash_bucket_empty_fraction())
    {
      double fraction = this->hash_bucket_empty_fraction();
      // The range is half-open: 0.0 and 0.5 pass, 1.0 is fatal.
      if (fraction < 0.0 || fraction >= 1.0)
        report_fatal(_("--hash-bucket-empty-fraction value %g out of range [0.0, 1.0)"),
                     fraction);
    }

  if (this->disposition_given_ && this->incremental_mode_ == INCREMENTAL_NONE)
    report_fatal(_("Options --incremental-changed, --incremental-unchanged, "
                   "--incremental-unknown require the use of --incremental"));

  if (this->incremental_mode_ != INCREMENTAL_NONE)
    {
      if (this->relocatable())
        report_fatal(_("incremental linking is not compatible with -r"));
      if (this->emit_relocs())
        report_fatal(_("incremental linking is not compatible with --emit-relocs"));
      if (this->has_plugins())
        report_fatal(_("incremental linking is not compatible with --plugin"));
      if (this->relro())
        report_fatal(_("incremental linking is not compatible with -z relro"));
      if (this->pie())
        report_fatal(_("incremental linking is not compatible with -pie"));

      // Unlike the fatal cases above, these settings are cleared so the incremental link can go
      // on.
      if (this->gc_sections())
        {
          report_warning(_("ignoring --gc-sections for an incremental link"));
          this->gc_sections_.value = false;
        }
      if (this->icf_mode_ != ICF_NONE)
        {
          report_warning(_("ignoring --icf for an incremental link"));
          this->icf_mode_ = ICF_NONE;
        }
      if (strcmp(this->compress_debug_sections(), "none") != 0)
        {
          report_warning(_("ignoring --compress-debug-sections for an incremental link"));
          this->compress_debug_sections_.value = "none";
        }
    }
}

// Derives the settings the link reads from the parsed option values; parse_command_line calls it
// once, after every word. The order matters: strip and -Bshareable implications first, then the
// derived modes, then the library path and sysroot, and the consistency checks last, on the final
// values.
void
General_options::finalize()
{
  // Stripping: -s implies -S, which implies the two finer debug settings.
  if (this->strip_all())
    this->strip_debug_.value = true;
  if (this->strip_debug())
    this->strip_debug_non_line_.value = true;
  if (this->strip_debug_non_line())
    this->strip_debug_tolk_.value = true;
  // Setting shared here, before check_option_combinations, puts -Bshareable under the same
  // conflicts as -shared.
  if (this->Bshareable())
    this->shared_.value = true;
  // -s is dropped for -r, but the settings it implied just above stay set, so "-s -r" still leaves
  // strip_debug and both finer debug settings true.
  if (this->strip_all() && this->relocatable())
    this->strip_all_.value = false;

  // Common symbols are allocated unless the output is relocatable; -dc and
  // -dp ask for them in any case.
  if (!this->user_set_define_common())
    this->define_common_.value = !this->relocatable();
  // given is set as well, so later code sees define_common as chosen by the user.
  if (this->dc() || this->dp())
    {
      this->define_common_.value = true;
      this->define_common_.given = true;
    }

  // With both -z execstack and -z noexecstack, execstack wins; with neither, the status stays
  // EXECSTACK_NOT_GIVEN.
  if (this->execstack())
    this->execstack_status_ = EXECSTACK_EXECUTABLE;
  else if (this->noexecstack())
    this->execstack_status_ = EXECSTACK_NOT_EXECUTABLE;

  // Any --icf value other than "none" and "safe" selects ICF_ALL.
  if (strcmp(this->icf(), "none") == 0)
    this->icf_mode_ = ICF_NONE;
  else if (strcmp(this->icf(), "safe") == 0)
    this->icf_mode_ = ICF_SAFE;
  else
    this->icf_mode_ = ICF_ALL;

  // An explicit --demangle wins over --no-demangle, and a style name, if given, must be known or
  // the link stops. With neither option, demangling is on unless COLLECT_NO_DEMANGLE is set in the
  // environment, whatever its value.
  if (this->user_set_demangle())
    {
      this->do_demangle_ = true;
      const char* style_name = this->demangle();
      if (style_name != nullptr && style_name[0] != '\0')
        {
          demangling_style style = cplus_demangle_name_to_style(style_name);
          if (style == DEMANGLING_UNKNOWN)
            report_fatal(_("unknown demangling style '%s'"), style_name);
          cplus_demangle_set_style(style);
        }
    }
  else if (this->user_set_no_demangle())
    this->do_demangle_ = false;
  else
    this->do_demangle_ = getenv("COLLECT_NO_DEMANGLE") == nullptr;

  // An unrecognised handling name gives ORPHAN_PLACE, the same mode the constructor sets when the
  // option is absent.
  if (this->user_set_orphan_handling())
    {
      const char* handling = this->orphan_handling();
      if (strcmp(handling, "discard") == 0)
        this->orphan_handling_mode_ = ORPHAN_DISCARD;
      else if (strcmp(handling, "warn") == 0)
        this->orphan_handling_mode_ = ORPHAN_WARN;
      else if (strcmp(handling, "error") == 0)
        this->orphan_handling_mode_ = ORPHAN_ERROR;
      else
        this->orphan_handling_mode_ = ORPHAN_PLACE;
    }

  // --print-map without -Map sends the map to "-", marked as given.
  if (this->print_map() && !this->user_set_Map())
    {
      this->Map_.value = "-";
      this->Map_.given = true;
    }

  // An image that is not paged has no pages to make read-only after
  // relocation, so -n and -N also drop -z relro.
  if (this->nmagic() || this->omagic())
    {
      // Setting static_link_requested_ here means check_option_combinations rejects -n or -N
      // together with -shared or -pie.
      this->static_link_requested_ = true;
      this->relro_.value = false;
    }

  // Each phase count left at 0 takes the general count: a general count of 4 with a middle count
  // of 2 gives 4, 2 and 4.
  if (this->thread_count() > 0)
    {
      if (this->thread_count_initial() == 0)
        this->thread_count_initial_.value = this->thread_count();
      if (this->thread_count_middle() == 0)
        this->thread_count_middle_.value = this->thread_count();
      if (this->thread_count_final() == 0)
        this->thread_count_final_.value = this->thread_count();
    }

  // Runs before prepare_sysroot, so the built-in and -Y directories also get the sysroot prefix or
  // the system-directory test.
  this->add_default_library_directories();

  if (this->retain_symbols_file() != nullptr)
    this->read_retain_symbols_file();

  // -Bgroup sets --unresolved-symbols to report-all unless that option was given.
  if (this->Bgroup() && !this->user_set_unresolved_symbols())
    this->unresolved_symbols_.value = "report-all";

  // A shared output allows undefined symbols from shared libraries unless the user set that option
  // either way.
  if (this->shared() && !this->user_set_allow_shlib_undefined())
    this->allow_shlib_undefined_.value = true;

  this->prepare_sysroot();

  // Last among the derivations, so every check sees the values settled above.
  this->check_option_combinations();

  // --rosegment-gap implies --rosegment; set after the checks, which do not look at either.
  if (this->user_set_rosegment_gap())
    this->rosegment_.value = true;
}

} // namespace quarn
