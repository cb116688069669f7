// Choosing, listing and dispatching to emulations, the version banner and
// the default hook implementations.
#include "scriptlinker/emulation.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "scriptlinker/messages.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"

namespace quarn::kestrin
{

// Null until select_emulation finds a match. emulation_on_syslib, emulation_on_hll and
// default_choose_target dereference it directly, so select_emulation must succeed before they run.
const emulation_hook_table* current_emulation;
const char kestrin_release[] = "0.1";

void select_emulation(const char* name)
{
  // A name starting with "nkes" is matched on the rest of the name. The error message also shows
  // that stripped form.
  const char* wanted = strncmp(name, "nkes", 4) == 0 ? name + 4 : name;
  // emulation_list ends with a null pointer. The first entry whose name matches exactly wins.
  for (const emulation_hook_table* const* e = emulation_list; *e != nullptr; ++e)
    if (strcmp((*e)->emulation_name, wanted) == 0) {
      current_emulation = *e;
      return;
    }
  // After the error, the known names are printed to stderr before the final message.
  msg_error(_("%P: unrecognised emulation mode: %s\n"), wanted);
  msg_error(_("Supported emulations: "));
  list_emulations(stderr);
  msg_error("%F\n");
}

void list_emulations(FILE* stream)
{
  for (const emulation_hook_table* const* e = emulation_list; *e != nullptr; ++e) {
    // Names are separated by single spaces, with no trailing space or newline.
    if (e != emulation_list)
      fputc(' ', stream);
    fputs((*e)->emulation_name, stream);
  }
}

void list_emulation_options(FILE* stream)
{
  // Only emulations with a list_options hook print anything. If none has one, a single fallback
  // line is printed.
  bool any = false;
  for (const emulation_hook_table* const* e = emulation_list; *e != nullptr; ++e) {
    if ((*e)->list_options == nullptr)
      continue;
    any = true;
    msg_file(stream, _("%s: \n"), (*e)->emulation_name);
    (*e)->list_options(stream);
  }
  if (!any)
    msg_file(stream, _("  no emulation specific options.\n"));
}

void print_version(int mode)
{
  printf("Norv kestrin %s\n", (std::string("(Norv Kelvane) ") + kestrin_release).c_str());
  if (mode & 2) {
    printf(_("Copyright (C) the kestrin authors.\n"));
    printf(_("This program is free software; you may redistribute it under the terms of\n"
             "its licence.  This program has absolutely no warranty.\n"));
  }
  if (mode & 1) {
    printf(_("  Supported emulations:\n"));
    for (const emulation_hook_table* const* e = emulation_list; *e != nullptr; ++e)
      printf("   %s\n", (*e)->emulation_name);
  }
}

void emulation_on_syslib(const char* name) { current_emulation->on_syslib(name); }
void emulation_on_hll(const char* name) { current_emulation->on_hll(name); }

version_pattern* emulation_new_version_pattern(version_pattern* pattern)
{
  if (current_emulation != nullptr && current_emulation->new_version_pattern != nullptr)
    return current_emulation->new_version_pattern(pattern);
  return pattern;
}

// The NORVTARGET environment variable overrides the current emulation's target_name. The arguments
// are ignored.
const char* default_choose_target(int, char**)
{
  const char* from_env = getenv("NORVTARGET");
  return from_env != nullptr ? from_env : current_emulation->target_name;
}

void default_on_syslib(const char*) { msg_info(_("%pS SYSLIB ignored\n"), nullptr); }
void default_on_hll(const char*) { msg_info(_("%pS HLL ignored\n"), nullptr); }
void default_after_check_relocs() {}
void default_set_output_arch() {}

// The entry symbol is added as undefined for executables and pie, and for any output when the
// entry came from the command line. A command-line entry that strtoull parses completely (base 0,
// so "0x8000" counts) is an address and is not added.
void default_after_parse()
{
  if (entry_symbol != nullptr &&
      (link_info.output_type == output_executable || link_info.output_type == output_pie ||
       entry_from_command_line)) {
    bool is_number = false;
    if (entry_from_command_line) {
      char* end = nullptr;
      strtoull(entry_symbol, &end, 0);
      is_number = end != entry_symbol && *end == '\0';
    }
    if (!is_number)
      lang_add_undefined(entry_symbol, entry_from_command_line);
  }
}

// big_endian is set only when link_args.endian is exactly 1.
void default_after_open() { link_info.big_endian = link_args.endian == 1; }
void default_before_allocation() {}
void default_finish() {}

} // namespace quarn::kestrin
