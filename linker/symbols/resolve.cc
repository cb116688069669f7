// Symbol resolution: which of two occurrences of a name wins, what the
// winner takes from the loser, and the diagnostics of conflicts.
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// States: bit 0 weak, bit 1 dynamic, bits 2-3 defined/undefined/common.
const unsigned int state_weak = 1;
const unsigned int state_dynamic = 2;
const unsigned int state_undefined = 1 << 2;
// Combined, the bits give states 0 to 11: a weak undefined symbol from a shared object is 1|2|4 =
// 7, and a strong common from a regular object is 8.
const unsigned int state_common = 2 << 2;

// Outcomes of the decision grid.
enum Outcome
{
  K,    // keep
  R,    // replace
  KS,   // keep, adjust common sizes
  RS,   // replace, adjust common sizes
  KB,   // keep, record the undefined binding
  RB,   // replace, record the undefined binding
  CW,   // keep; a common met an earlier definition
  RC,   // replace; a definition overrides a common
  RD,   // replace; a definition overrides a dynamic common
  MD,   // keep; multiple definition
  // Chosen in should_override: the new symbol replaces only when it is a default version of an
  // unversioned name from the same object; otherwise the as-needed rule decides.
  DD,   // two shared definitions
  AN    // the as-needed rule
};

// Rows: the existing state; columns: the new state.
const Outcome grid[12][12] = {
  //  0   1   2   3   4   5   6   7   8   9   10  11
  { MD, K, K, K, K, K, K, K, CW, K, K, K },          // 0
  { R, K, K, K, K, K, K, K, R, K, K, K },            // 1
  { R, R, DD, AN, KB, KB, K, K, R, K, K, K },        // 2
  { R, R, DD, AN, KB, KB, K, K, R, K, K, K },        // 3
  { R, R, R, RB, K, K, K, K, R, R, R, R },           // 4
  { R, R, RB, RB, R, K, K, K, R, R, R, R },          // 5
  { R, R, R, R, R, K, K, K, R, R, R, R },            // 6
  { R, R, R, R, R, R, K, K, R, R, R, R },            // 7
  { RC, K, K, K, K, K, K, K, KS, K, KS, KS },        // 8
  { RC, K, K, K, K, K, K, K, R, K, KS, KS },         // 9
  { RC, RD, AN, AN, K, K, K, K, RS, K, KS, KS },     // 10
  { RC, RD, AN, AN, K, K, K, K, RS, K, KS, KS },     // 11
};

// Accepts a null object or one without an input file and returns false for both. This lets
// should_override pass a null object safely.
bool
input_is_just_symbols(const Object* object)
{
  return object != nullptr && object->has_input_file()
         && object->input_file()->is_just_symbols();
}

} // namespace

// Maps a symbol's binding, whether it came from a shared object, and its section index to a state
// from 0 to 11, used as a row or column of grid. Global and unique bindings add no bits. Local or
// unknown bindings report an error but still return a state as if the symbol were global. An index
// equal to SHN_COMMON counts as common only when it is not ordinary; an ordinary one is encoded as
// a definition.
unsigned int
encode_symbol_state(unsigned char binding, bool is_dynamic, unsigned int shndx, bool is_ordinary)
{
  unsigned int state = 0;
  switch (binding)
    {
    case elf::STB_GLOBAL:
    case elf::STB_GNU_UNIQUE:
      break;
    case elf::STB_WEAK:
      state |= state_weak;
      break;
    case elf::STB_LOCAL:
      report_error(_("invalid STB_LOCAL symbol in external symbols"));
      break;
    default:
      report_error(_("unsupported symbol binding %d"), static_cast<int>(binding));
      break;
    }
  if (is_dynamic)
    state |= state_dynamic;
  if (shndx == elf::SHN_UNDEF)
    state |= state_undefined;
  else if (shndx == elf::SHN_COMMON)
    {
      if (!is_ordinary)
        state |= state_common;
    }
  else if (!is_ordinary && is_common_section_index(shndx))
    state |= state_common;
  return state;
}

// Decides whether a new symbol of state new_state and type new_type replaces the existing entry
// TO. It also sets adjust_common_sizes when the winner must keep the larger common size and
// alignment, and adjust_dyndef when the binding of an undefined reference must be recorded.
bool
Global_symbol_table::should_override(const Global_symbol* to, unsigned int new_state,
                                     unsigned char new_type, Definition_origin origin,
                                     const Object* object, bool* adjust_common_sizes,
                                     bool* adjust_dyndef, bool is_default_version)
{
  *adjust_common_sizes = false;
  *adjust_dyndef = false;

  // TO's state comes from its origin. Object symbols use their own binding and section, and
  // whether their object is shared. An undefined origin encodes as a regular undefined symbol.
  // Output data, segment and constant origins encode with a non-ordinary SHN_ABS index.
  unsigned int to_state;
  switch (to->origin())
    {
    case origin_object:
      {
        bool is_ordinary;
        unsigned int shndx = to->shndx(&is_ordinary);
        to_state = encode_symbol_state(to->binding(), to->object()->is_dynamic(), shndx,
                                       is_ordinary);
      }
      break;
    case origin_undefined:
      to_state = encode_symbol_state(to->binding(), false, elf::SHN_UNDEF, true);
      break;
    case origin_output_data:
    case origin_output_segment:
    case origin_constant:
      to_state = encode_symbol_state(to->binding(), false, elf::SHN_ABS, false);
      break;
    default:
      quarn_unreachable();
    }

  // A TLS and non-TLS mismatch is an error unless the existing entry comes from a plugin object.
  if ((new_type == elf::STT_TLS) != (to->type() == elf::STT_TLS)
      && !(to->origin() == origin_object && to->object()->as_pluginobj() != nullptr))
    this->report_resolve_problem(true, _("symbol '%s' used as both __thread and non-__thread"),
                                 to, origin, object);

  // Guards the grid bounds, since encode_symbol_state only ever produces 0 to 11.
  if (to_state > 11 || new_state > 11)
    quarn_unreachable();

  const General_options& options = link_parameters->options();
  // Allows replacement only when the existing shared definition is referenced from regular
  // objects, those references are all weak, and its object was linked as-needed and is not yet
  // marked needed.
  auto as_needed_rule = [to]() {
    const Object* o = to->object();
    return to->in_reg() && to->has_weak_references_only() && o->as_needed()
           && !o->is_needed();
  };

  // The row is TO's state and the column is the new one. A regular undefined reference (4) meeting
  // a weak definition from a shared object (3) gives RB: the new symbol replaces TO, and the
  // reference's binding is recorded. Two strong regular definitions (0 and 0) give MD.
  switch (grid[to_state][new_state])
    {
    case K:
      return false;
    case R:
      return true;
    case KS:
      *adjust_common_sizes = true;
      return false;
    case RS:
      *adjust_common_sizes = true;
      return true;
    case KB:
      *adjust_dyndef = true;
      return false;
    case RB:
      *adjust_dyndef = true;
      return true;
    // Reached when an existing strong regular definition (row 0) meets a regular common (column
    // 8).
    case CW:
      if (options.warn_common())
        this->report_resolve_problem(false, _("common '%s' overridden by previous definition"),
                                     to, origin, object);
      return false;
    case RC:
      if (options.warn_common())
        this->report_resolve_problem(false, _("definition of '%s' overriding common"), to,
                                     origin, object);
      return true;
    case RD:
      if (options.warn_common())
        this->report_resolve_problem(
            false, _("definition of '%s' overriding dynamic common definition"), to, origin,
            object);
      return true;
    // The existing definition stays either way. No error is reported when either side comes from a
    // just-symbols input or when multiple definitions are allowed.
    case MD:
      {
        bool to_just_symbols = to->origin() == origin_object
                               && input_is_just_symbols(to->object());
        if (!to_just_symbols && !input_is_just_symbols(object) && !options.muldefs())
          this->report_resolve_problem(true, _("multiple definition of '%s'"), to, origin,
                                       object);
        return false;
      }
    case DD:
      if (object == to->object() && !to->has_version() && is_default_version)
        return true;
      return as_needed_rule();
    case AN:
      return as_needed_rule();
    }
  quarn_unreachable();
}

// Treats a special symbol as a strong regular definition (state 0) with no object. Column 0 of
// grid holds only MD, R and RC, so neither adjustment flag is ever set.
bool
Global_symbol_table::should_override_with_special(const Global_symbol* to, unsigned char type,
                                                  Definition_origin origin)
{
  bool adjust_common_sizes;
  bool adjust_dyndef;
  bool ret = this->should_override(to, 0, type, origin, nullptr, &adjust_common_sizes,
                                   &adjust_dyndef, false);
  if (adjust_common_sizes || adjust_dyndef)
    quarn_unreachable();
  return ret;
}

// Merges a newly read global symbol into the existing entry TO, which must come from an object. It
// records where the name is referenced, then either lets plugin replacement or the target decide,
// or uses should_override to choose a winner. Finally it fixes up common sizes, undefined binding,
// visibility and the needed mark of shared objects.
template<int size, bool big_endian>
void
Global_symbol_table::merge_symbol(Sized_symbol<size>* to, const elf::Sym<size, big_endian>& sym,
                                  unsigned int st_shndx, bool is_ordinary,
                                  unsigned int orig_st_shndx, Object* object,
                                  const char* version, bool is_default_version)
{
  if (to->origin() != origin_object)
    quarn_unreachable();
  bool to_is_ordinary;
  // TO's section index and its kind feed the duplicate check and the ODR test below.
  unsigned int to_shndx = to->shndx(&to_is_ordinary);

  // The same definition seen twice.
  if (sym.get_st_value() == to->value()
      && ((object == to->object() && is_ordinary && to_is_ordinary && st_shndx == to_shndx
           && st_shndx != 0)
          || (!is_ordinary && !to_is_ordinary && st_shndx == elf::SHN_ABS
              && to_shndx == elf::SHN_ABS)))
    return;

  const Target& target = link_parameters->target();
  // When the target resolves symbols itself and reports success, the merge is complete and none of
  // the bookkeeping below runs.
  if (target.own_resolve()
      && link_parameters->sized_target<size, big_endian>()->resolve(to, sym.data(), object,
                                                                     version))
    return;

  // Reference bookkeeping.
  if (object->is_dynamic())
    {
      // An undefined reference from a shared object to a hidden or internal symbol is dropped
      // entirely and does not even mark the symbol as in_dyn.
      if (st_shndx == elf::SHN_UNDEF && is_ordinary
          && (to->visibility() == elf::STV_HIDDEN || to->visibility() == elf::STV_INTERNAL))
        return;
      to->set_in_dyn();
    }
  else
    {
      // An STT_COMMON symbol must sit in a non-ordinary common index. Otherwise the symbol is
      // dropped with a warning before in_reg is set.
      if (sym.get_st_type() == elf::STT_COMMON
          && (is_ordinary || !is_common_section_index(st_shndx)))
        {
          report_warning(_("STT_COMMON symbol '%s' in %s is not in a common section"),
                         to->display_name().c_str(), object->name().c_str());
          return;
        }
      to->set_in_reg();
    }
  // in_real_elf is set only for regular objects that are not plugin objects.
  if (!object->is_dynamic() && object->as_pluginobj() == nullptr)
    to->set_in_real_elf();

  const General_options& options = link_parameters->options();

  // A plugin's symbol meets the real object that replaces it.
  if (to->object()->as_pluginobj() != nullptr && options.has_plugins()
      && options.plugin_registry()->in_replacement_phase())
    {
      // Size and value are captured before override overwrites them. For ELF commons, st_value
      // holds the alignment, so the larger of each is kept.
      bool both_common = to->is_common() && !is_ordinary && is_common_section_index(st_shndx);
      typename Sized_symbol<size>::Size_type old_size = to->symsize();
      typename Sized_symbol<size>::Value_type old_value = to->value();
      // During replacement the real object's symbol always takes over the plugin's, without
      // consulting grid.
      this->override<size, big_endian>(to, sym, st_shndx, is_ordinary, object, version);
      if (both_common)
        {
          if (old_size > to->symsize())
            to->set_symsize(old_size);
          if (old_value > to->value())
            to->set_value(old_value);
        }
      return;
    }

  // One-definition-rule candidates.
  if (options.detect_odr_violations()
      && (sym.get_st_bind() == elf::STB_WEAK || to->binding() == elf::STB_WEAK)
      && orig_st_shndx != elf::SHN_UNDEF && to_is_ordinary && to_shndx != elf::SHN_UNDEF
      && sym.get_st_size() != 0 && to->symsize() != 0
      && (sym.get_st_size() != to->symsize() || sym.get_st_type() != to->type())
      && to->name()[0] == '_' && to->name()[1] == 'Z')
    {
      // Reached when either side is weak, both are defined with nonzero sizes that differ in size
      // or type, and the name starts with _Z. Both locations are stored under the name, and the
      // set drops repeated pairs.
      std::set<Symbol_location>& locations = this->odr_candidates_[to->name()];
      locations.insert(Symbol_location(object, orig_st_shndx, sym.get_st_value()));
      locations.insert(Symbol_location(to->object(), to_shndx, to->value()));
    }

  // Decide.
  unsigned char type = object->as_pluginobj() != nullptr ? to->type() : sym.get_st_type();
  // A plugin object's symbol takes TO's type rather than its own (see the line above), so only the
  // binding and section come from sym.
  unsigned int new_state = encode_symbol_state(sym.get_st_bind(), object->is_dynamic(), st_shndx,
                                               is_ordinary);
  // Saved before any override, which would replace it with the new size. It is used for the common
  // maxima and for the warnings below.
  typename Sized_symbol<size>::Size_type to_size = to->symsize();
  bool adjust_common_sizes;
  bool adjust_dyndef;
  if (this->should_override(to, new_state, type, defined_in_input_object, object,
                            &adjust_common_sizes, &adjust_dyndef, is_default_version))
    {
      // The old binding of the undefined reference, recorded on the winner when adjust_dyndef is
      // set.
      unsigned char to_binding = to->binding();
      typename Sized_symbol<size>::Value_type to_value = to->value();
      this->override<size, big_endian>(to, sym, st_shndx, is_ordinary, object, version);
      // Keeps the maxima. An existing dynamic common of size 16 and alignment 8, replaced by a
      // regular common of size 4 and alignment 4 (RS), ends with size 16 and alignment 8.
      if (adjust_common_sizes)
        {
          if (to_size > to->symsize())
            to->set_symsize(to_size);
          if (to_value > to->value())
            to->set_value(to_value);
        }
      if (adjust_dyndef)
        to->set_undef_binding(to_binding);
    }
  else
    {
      // On the keep path the maxima come from the new symbol instead.
      if (adjust_common_sizes)
        {
          if (sym.get_st_size() > to->symsize())
            to->set_symsize(sym.get_st_size());
          if (sym.get_st_value() > to->value())
            to->set_value(sym.get_st_value());
        }
      if (adjust_dyndef)
        to->set_undef_binding(sym.get_st_bind());
      // When TO stays, only the new symbol's visibility is folded into it.
      to->override_visibility(sym.get_st_visibility());
    }

  // A shared object whose definition a regular object uses is needed.
  if (to->origin() == origin_object && to->object()->is_dynamic() && to->in_reg()
      && !to->has_weak_references_only())
    to->object()->set_is_needed();

  // Compares the size before the merge with the new size. An existing 8 against a new 4 reports
  // "overriding smaller common", 4 against 8 reports the larger-common message, and equal sizes
  // report multiple commons.
  if (adjust_common_sizes && options.warn_common())
    {
      if (to_size > sym.get_st_size())
        this->report_resolve_problem(false, _("common of '%s' overriding smaller common"), to,
                                     defined_in_input_object, object);
      else if (to_size < sym.get_st_size())
        this->report_resolve_problem(false, _("common of '%s' overidden by larger common"), to,
                                     defined_in_input_object, object);
      else
        this->report_resolve_problem(false, _("multiple common of '%s'"), to,
                                     defined_in_input_object, object);
    }
}

// Copies the new symbol's base fields, value and size into TO and into every weak alias of TO.
template<int size, bool big_endian>
void
Global_symbol_table::override(Sized_symbol<size>* to, const elf::Sym<size, big_endian>& sym,
                              unsigned int st_shndx, bool is_ordinary, Object* object,
                              const char* version)
{
  to->override_base(sym, st_shndx, is_ordinary, object, version);
  to->set_value(sym.get_st_value());
  to->set_symsize(sym.get_st_size());
  if (!to->has_weak_aliases())
    return;
  // Weak aliases form a ring linked through weak_alias that returns to TO. A null link means the
  // ring is broken.
  Global_symbol* p = this->weak_alias(to);
  while (p != to)
    {
      if (p == nullptr)
        quarn_unreachable();
      Sized_symbol<size>* alias = this->get_sized_symbol<size>(p);
      alias->override_base(sym, st_shndx, is_ordinary, object, version);
      alias->set_value(sym.get_st_value());
      alias->set_symsize(sym.get_st_size());
      p = this->weak_alias(p);
    }
}

// Makes TO a copy of the special symbol FROM, including its weak aliases, and demotes the result
// to local when its binding and visibility call for it.
template<int size>
void
Global_symbol_table::override_with_special(Sized_symbol<size>* to,
                                           const Sized_symbol<size>* from)
{
  to->override_base_with_special(from);
  to->set_value(from->value());
  to->set_symsize(from->symsize());
  if (to->has_weak_aliases())
    {
      Global_symbol* p = this->weak_alias(to);
      while (p != to)
        {
          if (p == nullptr)
            quarn_unreachable();
          Sized_symbol<size>* alias = this->get_sized_symbol<size>(p);
          alias->override_base_with_special(from);
          alias->set_value(from->value());
          alias->set_symsize(from->symsize());
          p = this->weak_alias(p);
        }
    }
  // Demotes TO when its binding is local, or when it is a hidden or internal global, weak or
  // unique symbol and the output is not relocatable.
  unsigned char binding = to->binding();
  unsigned char visibility = to->visibility();
  if (binding == elf::STB_LOCAL
      || ((visibility == elf::STV_HIDDEN || visibility == elf::STV_INTERNAL)
          && (binding == elf::STB_GLOBAL || binding == elf::STB_WEAK
              || binding == elf::STB_GNU_UNIQUE)
          && !link_parameters->options().relocatable()))
    this->demote_to_local(to);
}

void
Global_symbol_table::report_resolve_problem(bool is_error, const char* format,
                                            const Global_symbol* to, Definition_origin origin,
                                            const Object* object) const
{
  // The buffer holds the format, the name and 10 spare bytes, enough for the single %s. The resize
  // trims to the characters written, to length - 1 if output was cut off, or to 0 if snprintf
  // failed.
  std::string name = to->display_name();
  size_t length = strlen(format) + name.size() + 10;
  std::string message(length, '\0');
  int n = snprintf(&message[0], length, format, name.c_str());
  message.resize(n < 0 ? 0 : static_cast<size_t>(n) < length ? n : length - 1);

  const char* source;
  // Names the source of the new symbol. An input-object origin requires a non-null object.
  switch (origin)
    {
    case defined_in_input_object:
      if (object == nullptr)
        quarn_unreachable();
      source = object->name().c_str();
      break;
    case defined_by_copy_reloc:
      source = _("COPY reloc");
      break;
    case defined_on_command_line:
    case defined_on_command_line_late:
      source = _("command line");
      break;
    case defined_in_linker_script:
      source = _("linker script");
      break;
    case defined_by_linker:
    case defined_by_linker_late:
      source = _("linker defined");
      break;
    default:
      quarn_unreachable();
    }
  if (is_error)
    report_error("%s: %s", source, message.c_str());
  else
    report_warning("%s: %s", source, message.c_str());

  // The previous definition is named by TO's object when it has one, and as the command line for
  // every other origin.
  const char* previous = to->origin() == origin_object ? to->object()->name().c_str()
                                                       : _("command line");
  report_info(_("%s: %s: previous definition here"), link_diagnostics()->program_name(),
              previous);
}

// The templates are defined in this file, so each ELF class and byte order used is instantiated
// explicitly.
#define QUARN_RESOLVE_INSTANTIATE(size, big_endian)                                        \
  template void Global_symbol_table::merge_symbol<size, big_endian>(                       \
      Sized_symbol<size>*, const elf::Sym<size, big_endian>&, unsigned int, bool,          \
      unsigned int, Object*, const char*, bool);                                           \
  template void Global_symbol_table::override<size, big_endian>(                           \
      Sized_symbol<size>*, const elf::Sym<size, big_endian>&, unsigned int, bool, Object*, \
      const char*);

QUARN_RESOLVE_INSTANTIATE(32, false)
QUARN_RESOLVE_INSTANTIATE(32, true)
QUARN_RESOLVE_INSTANTIATE(64, false)
QUARN_RESOLVE_INSTANTIATE(64, true)

template void Global_symbol_table::override_with_special<32>(Sized_symbol<32>*,
                                                             const Sized_symbol<32>*);
// override_with_special depends only on the ELF class, so it is instantiated just for 32 and 64
// bits.
template void Global_symbol_table::override_with_special<64>(Sized_symbol<64>*,
                                                             const Sized_symbol<64>*);

} // namespace quarn
