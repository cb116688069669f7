// The size-independent checks of the relocation loops: which undefined
// symbols are reported, visibility errors, the policy for references into
// discarded sections and their messages.
#include "linker/reloc/relocate.h"

#include <cstring>

#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/reloc/target.h"

namespace quarn
{

// Freeing the views here lets an Object_relocs_data that is dropped without an explicit release
// still let go of its entries and its local symbol view. Copying is deleted, so two owners can
// never free the same views.
Object_relocs_data::~Object_relocs_data()
{
  this->release_views();
}

void
Section_relocs_entry::release()
{
  // Both pointers are nulled afterwards, so a second release, or the destructor running after
  // release_views, deletes only null. Contents is cleared as well because it may point into the
  // view just freed.
  delete this->view;
  this->view = nullptr;
  this->contents = nullptr;
}

void
Object_relocs_data::release_views()
{
  for (Section_relocs_entry& entry : this->relocs)
    entry.release();
  delete this->local_symbols;
  this->local_symbols = nullptr;
}

// The debugging and stabs families match by prefix, so ".debug_info" or ".gnu.linkonce.wi.x" takes
// the kept copy. ".eh_frame" and ".gcc_except_table" must match exactly, so ".eh_frame_hdr" falls
// through to DISCARD_REPORT_ERROR.
Discard_policy
discard_policy_for_section(const char* name)
{
  static const char* const kept_copy_prefixes[] = {
    ".debug", ".zdebug", ".gnu.linkonce.wi.", ".line", ".stab", ".pdr",
  };
  for (const char* prefix : kept_copy_prefixes)
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
      return DISCARD_USE_KEPT_COPY;
  if (std::strcmp(name, ".eh_frame") == 0 || std::strcmp(name, ".gcc_except_table") == 0)
    return DISCARD_USE_ZERO;
  return DISCARD_REPORT_ERROR;
}

namespace
{

// A symbol of an object that a plugin claimed: its real definition comes
// later, so it counts as undefined for reporting.
bool
is_placeholder(const Global_symbol* sym)
{
  if (sym->origin() != origin_object)
    return false;
  return sym->object()->as_pluginobj() != nullptr;
}

} // namespace

// The order of the checks decides the answer. A placeholder of a claimed object counts even though
// it is defined. Weak undefined symbols and the ABI's own symbols are never reported. The
// unresolved-symbols option is read only when the user set it. Of what is left, hidden symbols are
// always reported.
bool
should_report_undefined(const Global_symbol* sym)
{
  if (sym == nullptr)
    return false;
  const bool placeholder = is_placeholder(sym);
  const bool undefined = sym->is_undefined();
  if (!undefined && !placeholder)
    return false;
  if (undefined && sym->is_weak_undefined())
    return false;
  // A non-placeholder flagged as defined in a discarded section goes to relocate_section's discard
  // policy instead of being reported here.
  if (sym->is_defined_in_discarded_section() && !placeholder)
    return false;
  if (link_parameters->target().abi_defines_symbol(sym))
    return false;

  const General_options& options = link_parameters->options();
  if (options.user_set_unresolved_symbols() && options.unresolved_symbols() != nullptr)
    {
      const char* how = options.unresolved_symbols();
      if (std::strcmp(how, "ignore-all") == 0)
        return false;
      if (std::strcmp(how, "report-all") == 0)
        return true;
      // "ignore-in-object-files" still reports symbols seen in a dynamic object (in_dyn), and
      // "ignore-in-shared-libs" still reports those seen in a regular object (in_reg). Any other
      // value falls through to the checks below.
      if (std::strcmp(how, "ignore-in-object-files") == 0 && !sym->in_dyn())
        return false;
      if (std::strcmp(how, "ignore-in-shared-libs") == 0 && !sym->in_reg())
        return false;
    }

  if (sym->visibility() == elf::STV_HIDDEN)
    return true;
  // For example, under options.shared() without defs, an undefined symbol of default visibility
  // returns false, while a hidden one has already returned true above.
  if (options.shared() && !options.defs())
    return false;
  return true;
}

bool
lies_in_dropped_section(const Global_symbol_table* symtab, const Global_symbol* sym)
{
  // Only a symbol defined in a relocatable input has an included-section state to ask about.
  // Dynamic objects and plugin-claimed objects return false.
  if (sym->origin() != origin_object || sym->is_undefined())
    return false;
  Object* object = sym->object();
  if (object == nullptr || object->is_dynamic() || object->as_pluginobj() != nullptr)
    return false;
  bool is_ordinary;
  const unsigned int shndx = sym->shndx(&is_ordinary);
  Relobj* relobj = static_cast<Relobj*>(object);
  // A non-ordinary index names no input section, and index 0 or an index past the object's output
  // section table cannot be looked up.
  if (!is_ordinary || shndx == 0 || shndx >= relobj->output_sections().size())
    return false;
  // A folded section lives on as another section's copy, so its symbols are not dropped. With a
  // null symtab, folding is not checked at all.
  return !relobj->is_section_included(shndx)
         && (symtab == nullptr || !symtab->section_was_folded(relobj, shndx));
}

bool
checks_dropped_globals(const Output_section* output_section)
{
  // Only allocated output sections check under --gc-sections. A non-allocated section, such as one
  // holding debugging data, never runs the dropped-section lookup.
  return link_parameters->options().gc_sections() && output_section != nullptr
         && (output_section->flags() & elf::SHF_ALLOC) != 0;
}

const char*
visibility_word(const Global_symbol* sym)
{
  // Only the three non-default visibilities have a word. relocate_section calls this only after
  // testing that the visibility is not STV_DEFAULT.
  switch (sym->visibility())
    {
    case elf::STV_HIDDEN:
      return _("hidden");
    case elf::STV_PROTECTED:
      return _("protected");
    case elf::STV_INTERNAL:
      return _("internal");
    default:
      quarn_unreachable();
    }
}

namespace relocate_internal
{

// The error line comes first, followed by up to two info lines: the signature of the group that
// held the discarded section, and the object whose copy prevailed. A local symbol is printed with
// its index, and with an empty name when the object's table gives none.
template<int size, bool big_endian>
void
report_discarded_reference(const Relocate_context<size, big_endian>* context, size_t relnum,
                           uint64_t offset, unsigned int symndx, const Global_symbol* gsym)
{
  Sized_relobj_file<size, big_endian>* object = context->object;
  if (gsym != nullptr)
    {
      std::string name = gsym->display_name();
      report_error_at_location(context, relnum, offset,
                               _("relocation refers to global symbol \"%s\", which is "
                                 "defined in a discarded section"),
                               name.c_str());
    }
  else
    {
      const char* name = object->symbol_name_at(symndx);
      report_error_at_location(context, relnum, offset,
                               _("relocation refers to local symbol \"%s\" [%u], which is "
                                 "defined in a discarded section"),
                               name != nullptr ? name : "", symndx);
    }

  typename elf::Elf_types<size>::Elf_Addr value;
  bool is_ordinary;
  unsigned int shndx = object->symbol_section_and_value(symndx, &value, &is_ordinary);
  // Section 0 means the symbol has no section, so there is no group or kept copy to describe.
  if (shndx == 0)
    return;
  unsigned int signature = 0;
  Relobj* owner = object->kept_section_owner(shndx, &signature);
  // A zero signature means kept_section_owner found no group signature symbol, and the signature
  // line is skipped. The owner line still prints when an owner was found.
  if (signature != 0)
    {
      const char* name = object->symbol_name_at(signature);
      report_info(_("  section group signature: \"%s\""), name != nullptr ? name : "");
    }
  if (owner != nullptr)
    report_info(_("  prevailing definition is from %s"), owner->name().c_str());
}

// The template is defined only in this file, so each of the four ELF class and byte-order
// combinations that backends use must be instantiated here.
template void report_discarded_reference<32, false>(const Relocate_context<32, false>*, size_t,
                                                    uint64_t, unsigned int,
                                                    const Global_symbol*);
template void report_discarded_reference<32, true>(const Relocate_context<32, true>*, size_t,
                                                   uint64_t, unsigned int,
                                                   const Global_symbol*);
template void report_discarded_reference<64, false>(const Relocate_context<64, false>*, size_t,
                                                    uint64_t, unsigned int,
                                                    const Global_symbol*);
template void report_discarded_reference<64, true>(const Relocate_context<64, true>*, size_t,
                                                   uint64_t, unsigned int,
                                                   const Global_symbol*);

} // namespace relocate_internal

template<int size, bool big_endian>
void
issue_symbol_warning(const Global_symbol_table* symtab, const Global_symbol* sym,
                     const Relocate_context<size, big_endian>* context, size_t relnum,
                     uint64_t offset)
{
  // A warning about a symbol's own object is not given: the place text,
  // which may read the object's line table, is not needed then.
  if (sym->origin() == origin_object && sym->object() == context->object)
    return;
  std::string location = context->location_text(relnum, offset);
  // The warning is given together with the referencing object and the place text, so the message
  // can name where the symbol was used.
  symtab->issue_warning(sym, context->object, location.c_str());
}

template void issue_symbol_warning<32, false>(const Global_symbol_table*, const Global_symbol*,
                                              const Relocate_context<32, false>*, size_t,
                                              uint64_t);
template void issue_symbol_warning<32, true>(const Global_symbol_table*, const Global_symbol*,
                                             const Relocate_context<32, true>*, size_t,
                                             uint64_t);
template void issue_symbol_warning<64, false>(const Global_symbol_table*, const Global_symbol*,
                                              const Relocate_context<64, false>*, size_t,
                                              uint64_t);
template void issue_symbol_warning<64, true>(const Global_symbol_table*, const Global_symbol*,
                                             const Relocate_context<64, true>*, size_t,
                                             uint64_t);

} // namespace quarn
