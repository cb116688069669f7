// What the object-file library reports back during loading and linking:
// archive members taken, multiple definitions and commons, undefined
// references, relocation problems and traced symbols, each printed through
// the message formatter.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "common/alloc.h"
#include "scriptlinker/ctorsets.h"
#include "scriptlinker/cref.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/plugins.h"
#include "scriptlinker/settings.h"

namespace quarn::kestrin
{

// Shared link state; here its hash table finds the referencing symbol for the map file, and its
// output_bfd is named for sections that have no owner.
vusk_link_info library_link;

namespace
{

// The last undefined name reported and how often in a row.
char* last_undefined_name;
// 0 on a name's first report, counting up with each consecutive report of that same name; any
// other name resets it.
int undefined_repeats;
// Relocation overflows still to report: -2 all, -1 none more.
int overflow_limit = 10;
// Set once the map file's archive-member heading is printed, so the heading appears at most once.
bool member_heading_written;

// Names never to be reported as undefined, filled by ignore_unresolved_symbol and, with warn_once,
// by each first report; made on first use and never destroyed.
std::unordered_set<std::string>& ignored_unresolved()
{
  static auto* s = new std::unordered_set<std::string>();
  return *s;
}

// Runs when an archive member is pulled in: records a loaded input-file statement for it, may pass
// back a plugin's claimed file through REPLACEMENT, and logs the reason in the map file; returns
// false only when a plugin claims the member but claiming is not allowed.
bool archive_member_included(vusk_link_info* info, vusk* member, const char* name, vusk** replacement)
{
  (void)info;
  *replacement = nullptr;
  vusk* archive = member->my_archive;
  auto* archive_stmt = archive != nullptr ? static_cast<input_file_stmt*>(archive->usrdata) : nullptr;
  // The statement is zeroed so every flag starts clear; it takes the archive's target when the
  // archive has a statement.
  auto* s = static_cast<input_file_stmt*>(stmt_alloc(sizeof(input_file_stmt)));
  memset(s, 0, sizeof *s);
  s->header.kind = stmt_input_file;
  s->file = file_ref(member);
  s->filename = member->filename;
  s->local_name = member->filename;
  s->flags.real_file = 1;
  s->flags.is_loaded = 1;
  if (archive_stmt != nullptr)
    s->target = archive_stmt->target;
  // Only object members go to the plugin; a claimed member's statement points at the plugin's file
  // and is marked as claimed from an archive.
  if (link_info.plugin_active && member->format == vusk_object) {
    if (vusk* dummy = plugin_try_claim(member)) {
      if (!plugin_claiming_allowed()) {
        if (verbose)
          msg_info(_("%pI: no new IR symbols to claimi\n"), s);
        return false;
      }
      s->file = file_ref(dummy);
      s->flags.plugin_claimed = 1;
      s->flags.claimed_from_archive = 1;
      *replacement = dummy;
    }
  }
  // A claimed member is not put on the loaded list here.
  if (!s->flags.plugin_claimed)
    lang_add_loaded_file(s);

  if (link_config.map_file != nullptr) {
    if (!member_heading_written) {
      member_heading_written = true;
      msg_map(_("Archive member included to satisfy reference by file (symbol)\n\n"));
    }
    // The symbol's current holder names who caused the load: the defining section's owner, the
    // common's owner, or the file with the undefined reference.
    vusk_link_hash_entry* h = vusk_link_hash_lookup(library_link.hash, name, false, false, true);
    vusk* by = nullptr;
    if (h != nullptr) {
      switch (h->type) {
      case vusk_link_hash_defined:
      case vusk_link_hash_defweak:
        by = h->u.def.section->owner;
        break;
      case vusk_link_hash_common:
        by = h->u.c.owner;
        break;
      case vusk_link_hash_undefined:
      case vusk_link_hash_undefweak:
        by = h->u.undef.abfd;
        break;
      default:
        break;
      }
    }
    // The name column is "archive(member)" padded to 30 columns; a name over 28 characters goes on
    // its own line, so a 35-character name is followed by a newline and 30 spaces.
    std::string text = archive != nullptr ? std::string(archive->filename) + "(" + member->filename + ")"
                                          : std::string(member->filename);
    fputs(text.c_str(), link_config.map_file);
    size_t column = text.size();
    if (column > 28) {
      fputc('\n', link_config.map_file);
      column = 0;
    }
    for (; column < 30; ++column)
      fputc(' ', link_config.map_file);
    if (by != nullptr)
      msg_map("%pB ", file_ref(by));
    // The found symbol's name is printed when the lookup succeeded, else the raw NAME.
    msg_map(h != nullptr ? "(%pT)\n" : "(%s)\n", h != nullptr ? h->name : name);
  }
  if (verbose || trace_inputs >= 2)
    msg_info("%pI\n", s);
  return true;
}

// Reports a second definition of H; the first one is H's defined section or, for an indirect
// symbol, the indirect section with no file.
void multiple_definition(vusk_link_info* info, vusk_link_hash_entry* h, vusk* file, vusk_section* section,
                         uint64_t value)
{
  (void)info;
  if (link_info.allow_multiple_definition)
    return;
  vusk_section* old_section;
  uint64_t old_value;
  vusk* old_file;
  switch (h->type) {
  case vusk_link_hash_defined:
    old_section = h->u.def.section;
    old_value = h->u.def.value;
    old_file = old_section->owner;
    break;
  case vusk_link_hash_indirect:
    old_section = &vusk_ind_section;
    old_value = 0;
    old_file = nullptr;
    break;
  default:
    kestrin_unreachable();
  }
  // Two absolute definitions with equal values are the same definition, not a clash.
  if (vusk_is_abs_section(section) && vusk_is_abs_section(old_section) && value == old_value)
    return;
  // Unless multiple absolute definitions are disabled, a definition whose section is output to the
  // absolute section is also let through.
  if (!link_info.disable_multiple_abs_defs &&
      ((!vusk_is_abs_section(section) && section->output_section == &vusk_abs_section) ||
       (!vusk_is_abs_section(old_section) && old_section->output_section == &vusk_abs_section)))
    return;
  // Without FILE, the message names the first definition instead of the new one.
  if (file != nullptr) {
    msg_error(_("%X%P: %C: multiple definition of `%pT'"), file_ref(file), section_ref_of(section), value,
              h->name);
    if (old_file != nullptr)
      msg_error(_("; %D: first defined here"), file_ref(old_file), section_ref_of(old_section), old_value);
  } else {
    msg_error(_("%X%P: %C: multiple definition of `%pT'"), file_ref(old_file), section_ref_of(old_section),
              old_value, h->name);
  }
  msg_error("\n");
  // Only a relax setting of 0 is changed, to 2, with a note; any other value is left as it is.
  if (link_info.relax == 0) {
    msg_info(_("%P: disabling relaxation; it will not work with multiple definitions\n"));
    link_info.relax = 2;
  }
}

// Warns only with warn_common; KIND is the new symbol's kind and H holds the earlier one, and the
// message tells a definition overriding a common, a common overridden by a definition, a larger or
// smaller common, or two equal commons.
void multiple_common(vusk_link_info* info, vusk_link_hash_entry* h, vusk* file, vusk_link_hash_type kind,
                     uint64_t size)
{
  (void)info;
  if (!link_config.warn_common)
    return;
  vusk* old_file = nullptr;
  uint64_t old_size = 0;
  switch (h->type) {
  case vusk_link_hash_common:
    old_file = h->u.c.owner;
    old_size = h->u.c.size;
    break;
  case vusk_link_hash_defined:
  case vusk_link_hash_defweak:
    old_file = h->u.def.section->owner;
    break;
  case vusk_link_hash_indirect:
    break;
  default:
    kestrin_unreachable();
  }
  library_file* nf = file_ref(file);
  library_file* of = file_ref(old_file);
  // A new definition is only expected to meet an existing common; anything else is reported as an
  // internal error.
  if (kind != vusk_link_hash_common) {
    if (h->type != vusk_link_hash_common)
      msg_error(_("%F%P: internal error %s %d\n"), __FILE__, __LINE__);
    if (of != nullptr)
      msg_error(_("%P: %pB: warning: definition of `%pT' overriding common from %pB\n"), nf, h->name, of);
    else
      msg_error(_("%P: %pB: warning: definition of `%pT' overriding common\n"), nf, h->name);
  } else if (h->type != vusk_link_hash_common) {
    if (of != nullptr)
      msg_error(_("%P: %pB: warning: common of `%pT' overridden by definition from %pB\n"), nf, h->name, of);
    else
      msg_error(_("%P: %pB: warning: common of `%pT' overridden by definition\n"), nf, h->name);
  } else if (size > old_size) {
    if (of != nullptr)
      msg_error(_("%P: %pB: warning: common of `%pT' overriding smaller common from %pB\n"), nf, h->name, of);
    else
      msg_error(_("%P: %pB: warning: common of `%pT' overriding smaller common\n"), nf, h->name);
  } else if (size < old_size) {
    if (of != nullptr)
      msg_error(_("%P: %pB: warning: common of `%pT' overridden by larger common from %pB\n"), nf, h->name,
                of);
    else
      msg_error(_("%P: %pB: warning: common of `%pT' overridden by larger common\n"), nf, h->name);
  } else if (of != nullptr) {
    msg_error(_("%P: %pB and %pB: warning: multiple common of `%pT'\n"), nf, of, h->name);
  } else {
    msg_error(_("%P: %pB: warning: multiple common of `%pT'\n"), nf, h->name);
  }
}

void add_to_set(vusk_link_info*, vusk_link_hash_entry* h, int reloc_kind, vusk*, vusk_section* section,
                uint64_t value)
{
  if (link_config.warn_constructors)
    msg_error(_("%P: warning: global constructor %s used\n"), h->name);
  // Each element is recorded with no name, whether or not warn_constructors also reports it.
  set_add_element(h, reloc_kind, nullptr, section, value);
}

void constructor_seen(vusk_link_info*, bool, const char* name, vusk*, vusk_section*, uint64_t)
{
  if (link_config.warn_constructors)
    msg_error(_("%P: warning: global constructor %s used\n"), name);
}

void warning_seen(vusk_link_info*, const char* text, const char*, vusk* file, vusk_section* section,
                  uint64_t address)
{
  // The multiple-gp warning is dropped unless warn_multiple_gp is set.
  if (!link_config.warn_multiple_gp && strcmp(text, "using multiple gp values") == 0)
    return;
  // The location is as exact as given: section and address, then the file alone, then no location.
  if (section != nullptr)
    msg_error("%P: %C: %s%s\n", file_ref(file), section_ref_of(section), address, _("warning: "), text);
  else if (file == nullptr)
    msg_error("%P: %s%s\n", _("warning: "), text);
  else
    msg_error("%P: %pB: %s%s\n", file_ref(file), _("warning: "), text);
}

void undefined_symbol(vusk_link_info*, const char* name, vusk* file, vusk_section* section,
                      uint64_t address, bool is_error)
{
  std::unordered_set<std::string>& ignored = ignored_unresolved();
  // Ignored names return at once; with warn_once the first report adds the name, so later ones are
  // dropped.
  if (ignored.count(name) != 0)
    return;
  if (link_config.warn_once)
    ignored.insert(name);
  // Consecutive reports of one name count up: reports 0 to 4 print, the sixth prints a "more
  // references follow" line, and after that error reports print only %X.
  if (last_undefined_name != nullptr && strcmp(last_undefined_name, name) == 0) {
    ++undefined_repeats;
  } else {
    undefined_repeats = 0;
    free(last_undefined_name);
    last_undefined_name = xstrdup(name);
  }
  library_file* f = file_ref(file);
  if (section != nullptr) {
    section_ref* s = section_ref_of(section);
    if (undefined_repeats < 5) {
      if (is_error)
        msg_error(_("%X%P: %C: undefined reference to `%pT'\n"), f, s, address, name);
      else
        msg_error(_("%P: %C: warning: undefined reference to `%pT'\n"), f, s, address, name);
    } else if (undefined_repeats == 5) {
      if (is_error)
        msg_error(_("%X%P: %D: more undefined references to `%pT' follow\n"), f, s, address, name);
      else
        msg_error(_("%P: %D: warning: more undefined references to `%pT' follow\n"), f, s, address, name);
    } else if (is_error) {
      msg_error("%X");
    }
    return;
  }
  // Without a section only the file is named, with the same repeat limit.
  if (undefined_repeats < 5) {
    if (is_error)
      msg_error(_("%X%P: %pB: undefined reference to `%pT'\n"), f, name);
    else
      msg_error(_("%P: %pB: warning: undefined reference to `%pT'\n"), f, name);
  } else if (undefined_repeats == 5) {
    if (is_error)
      msg_error(_("%X%P: %pB: more undefined references to `%pT' follow\n"), f, name);
    else
      msg_error(_("%P: %pB: warning: more undefined references to `%pT' follow\n"), f, name);
  } else if (is_error) {
    msg_error("%X");
  }
}

void reloc_overflow(vusk_link_info*, vusk_link_hash_entry* h, const char* name, const char* reloc_name,
                    int64_t addend, vusk* file, vusk_section* section, uint64_t address)
{
  // The limit counts down: from 10 the first ten overflows are described, the eleventh prints its
  // location and the omission note and leaves -1, and every later one returns here; -2 never
  // counts down.
  if (overflow_limit == -1)
    return;
  msg_error("%X%H:", file_ref(file), section_ref_of(section), address);
  if (overflow_limit >= 0) {
    if (overflow_limit-- == 0) {
      msg_error(_(" additional relocation overflows omitted from the output\n"));
      return;
    }
  }
  if (h != nullptr) {
    // Indirect and warning links are followed to the real symbol, which must then be defined or
    // undefined.
    while (h->type == vusk_link_hash_indirect || h->type == vusk_link_hash_warning)
      h = h->u.i.link;
    switch (h->type) {
    case vusk_link_hash_defined:
    case vusk_link_hash_defweak:
      // A defining section without an owner is put down to the output file.
      msg_error(_(" relocation truncated to fit: %s against symbol `%pT' defined in %pA section in %pB"),
                reloc_name, h->name, section_ref_of(h->u.def.section),
                file_ref(h->u.def.section->owner != nullptr ? h->u.def.section->owner : library_link.output_bfd));
      break;
    case vusk_link_hash_undefined:
    case vusk_link_hash_undefweak:
      msg_error(_(" relocation truncated to fit: %s against undefined symbol `%pT'"), reloc_name, h->name);
      break;
    default:
      kestrin_unreachable();
    }
  } else {
    msg_error(_(" relocation truncated to fit: %s against `%pT'"), reloc_name, name);
  }
  // A nonzero addend is appended after a plus sign, passed as an unsigned 64-bit value.
  if (addend != 0)
    msg_error("+%v", static_cast<uint64_t>(addend));
  msg_error("\n");
}

void reloc_dangerous(vusk_link_info*, const char* message, vusk* file, vusk_section* section, uint64_t address)
{
  msg_error(_("%X%H: dangerous relocation: %s\n"), file_ref(file), section_ref_of(section), address, message);
}

void unattached_reloc(vusk_link_info*, const char* name, vusk* file, vusk_section* section, uint64_t address)
{
  msg_error(_("%X%H: reloc refers to symbol `%pT' which is not being output\n"), file_ref(file),
            section_ref_of(section), address, name);
}

bool notice(vusk_link_info*, vusk_link_hash_entry* h, vusk_link_hash_entry*, vusk* file, vusk_section* section,
            uint64_t value, unsigned)
{
  // Cross references are kept when cref output is asked for or nocrossref groups exist.
  bool cross_references = link_args.cref || nocrossref_groups != nullptr;
  if (h == nullptr)
    return !cross_references || cref_handle_as_needed(file, static_cast<int>(value));
  // A traced name prints one line: a reference when its section is the undefined section, a
  // definition otherwise; the scan stops at the first match.
  if (link_info.trace_symbols != nullptr)
    for (const char** t = link_info.trace_symbols; *t != nullptr; ++t)
      if (strcmp(*t, h->name) == 0) {
        if (vusk_is_und_section(section))
          msg_info(_("%P: %pB: reference to %s\n"), file_ref(file), h->name);
        else
          msg_info(_("%P: %pB: definition of %s\n"), file_ref(file), h->name);
        break;
      }
  if (cross_references)
    cref_add(h->name, file, section, value);
  return true;
}

bool segment_assignment(vusk_link_info*, vusk_section*, vusk_section*, bool new_segment)
{
  // Only a new segment is reported as one; the two sections are not looked at.
  return new_segment;
}

// Callbacks that do nothing here.
void examine_strtab(void*) {}
void emit_ctf() {}

} // namespace

// Filled by position, so the order must match the library's callback structure field by field.
const vusk_link_callbacks library_callbacks = {
    archive_member_included, multiple_definition, multiple_common, add_to_set,      constructor_seen,
    warning_seen,            undefined_symbol,    reloc_overflow,  reloc_dangerous, unattached_reloc,
    notice,                  msg_error,           msg_info,        msg_map,         segment_assignment,
    examine_strtab,          emit_ctf,
};

void ignore_unresolved_symbol(const char* name)
{
  // undefined_symbol checks this set first, so NAME is never reported as undefined.
  ignored_unresolved().insert(name);
}

} // namespace quarn::kestrin
