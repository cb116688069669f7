/*
 * Implements the per-symbol record that the linker keeps for each global name. Got_offset_list
 * stores (GOT type, offset) pairs as a singly linked list whose head node is embedded in the
 * symbol. Global_symbol keeps a symbol's location in two unions, and origin_ selects which member
 * of each is live; the location accessors check origin_ before reading. Every init_base_* routine
 * first resets the record through init_fields and then fills its own origin's words, and each
 * Sized_symbol setup call wraps one of them and then stores value and size. The resolution
 * routines and run-time binding predicates read the global link_parameters options.
 */
#include "linker/symbols/symbol.h"

#include <cstdlib>

#include "demangle.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/output/output.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

// Got_offset_list.

void
Got_offset_list::clear()
{
  // The walk starts at next_ because the head node is part of this object and is never deleted.
  // Each node's next_ is nulled before delete: the destructor calls clear(), which would otherwise
  // free the node's successors a second time.
  Got_offset_list* g = this->next_;
  while (g != nullptr)
    {
      Got_offset_list* next = g->next_;
      g->next_ = nullptr;
      delete g;
      g = next;
    }
  // The head returns to the invalid_type marker, so empty() reports true and the next put_offset
  // fills it in place.
  this->next_ = nullptr;
  this->got_type_ = invalid_type;
  this->got_offset_ = 0;
}

void
Got_offset_list::put_offset(unsigned int type, unsigned int offset)
{
  // For an empty list the inline head takes the first pair, so a symbol with one GOT entry
  // allocates nothing.
  if (this->got_type_ == invalid_type)
    {
      this->got_type_ = type;
      this->got_offset_ = offset;
      return;
    }
  // Each type appears at most once; putting an existing type only replaces its offset.
  for (Got_offset_list* g = this; g != nullptr; g = g->next_)
    if (g->got_type_ == type)
      {
        g->got_offset_ = offset;
        return;
      }
  // New nodes go right after the head, so putting types A, B and C in that order leaves the list
  // as A, C, B, which is also the order for_all_got_offsets visits.
  Got_offset_list* g = new Got_offset_list(type, offset);
  g->next_ = this->next_;
  this->next_ = g;
}

bool
Got_offset_list::has_offset(unsigned int type) const
{
  // A pair whose stored offset is invalid_offset counts as absent, although it stays in the list
  // and the visitor still sees it.
  if (this->got_type_ == invalid_type)
    return false;
  for (const Got_offset_list* g = this; g != nullptr; g = g->next_)
    if (g->got_type_ == type)
      return g->got_offset_ != invalid_offset;
  return false;
}

unsigned int
Got_offset_list::got_offset(unsigned int type) const
{
  // After this check the loop below always finds the type; a missing type or one holding
  // invalid_offset is an internal error.
  if (!this->has_offset(type))
    quarn_unreachable();
  for (const Got_offset_list* g = this; g != nullptr; g = g->next_)
    if (g->got_type_ == type)
      return g->got_offset_;
  quarn_unreachable();
}

void
Got_offset_list::for_all_got_offsets(Visitor* visitor) const
{
  // An empty list's head holds no real pair and must not be visited.
  if (this->got_type_ == invalid_type)
    return;
  for (const Got_offset_list* g = this; g != nullptr; g = g->next_)
    visitor->visit(g->got_type_, g->got_offset_);
}

// Global_symbol.

Global_symbol::Global_symbol()
  : name_(nullptr), version_(nullptr), symtab_index_(0), dynsym_index_(0),
    plt_offset_(invalid_plt_offset), got_offsets_(), type_(0), binding_(0), visibility_(0),
    nonvis_(0), origin_(origin_undefined), default_version_(false), forwarding_(false),
    has_weak_aliases_(false), dynsym_required_(false), seen_in_regular_(false),
    seen_in_dynamic_(false), needs_dynsym_value_(false), has_link_warning_(false),
    copied_from_dynobj_(false), forced_local_(false), ordinary_index_(false),
    from_real_elf_(false), defined_in_discarded_(false), reference_binding_known_(false),
    weak_references_only_(false), linker_defined_(false), protected_in_dynobj_(false),
    nonzero_local_entry_(false)
{
  // Neither union has a default member initializer, so both words are cleared here to a null
  // object and section index 0.
  this->u1_.object = nullptr;
  this->u2_.shndx = 0;
}

// Resets every field except origin_ and needs_dynsym_value_; each init_base_* caller sets origin_
// right after this. The setters mask their arguments to the bitfield widths.
void
Global_symbol::init_fields(const char* name, const char* version, unsigned char type,
                           unsigned char binding, unsigned char visibility, unsigned char nonvis,
                           bool linker_defined)
{
  this->name_ = name;
  this->version_ = version;
  this->set_type(type);
  this->set_binding(binding);
  this->set_visibility(visibility);
  this->set_nonvis(nonvis);
  this->u1_.object = nullptr;
  this->u2_.shndx = 0;
  this->symtab_index_ = 0;
  this->dynsym_index_ = 0;
  this->plt_offset_ = invalid_plt_offset;
  // Frees any GOT nodes left over from an earlier use of this record.
  this->got_offsets_.clear();
  // needs_dynsym_value keeps its state.
  this->default_version_ = false;
  this->forwarding_ = false;
  this->has_weak_aliases_ = false;
  this->dynsym_required_ = false;
  this->seen_in_regular_ = false;
  this->seen_in_dynamic_ = false;
  this->has_link_warning_ = false;
  this->copied_from_dynobj_ = false;
  this->forced_local_ = false;
  this->ordinary_index_ = false;
  this->from_real_elf_ = false;
  this->defined_in_discarded_ = false;
  this->reference_binding_known_ = false;
  this->weak_references_only_ = false;
  this->linker_defined_ = linker_defined;
  this->protected_in_dynobj_ = false;
  this->nonzero_local_entry_ = false;
}

void
Global_symbol::init_base_object(const char* name, const char* version, Object* object,
                                unsigned int st_shndx, bool is_ordinary, unsigned char type,
                                unsigned char binding, unsigned char st_other)
{
  // The st_other byte is split here into its visibility bits and the remaining bits.
  this->init_fields(name, version, type, binding, elf::elf_st_visibility(st_other),
                    elf::elf_st_nonvis(st_other), false);
  this->origin_ = origin_object;
  this->u1_.object = object;
  this->u2_.shndx = st_shndx;
  this->ordinary_index_ = is_ordinary;
  // Exactly one of the two seen flags is set, depending on whether the object is a shared object.
  this->seen_in_regular_ = !object->is_dynamic();
  this->seen_in_dynamic_ = object->is_dynamic();
  // Plugin objects are the only inputs for which from_real_elf_ starts false.
  this->from_real_elf_ = object->as_pluginobj() == nullptr;
}

void
Global_symbol::init_base_output_data(const char* name, const char* version, Output_data* od,
                                     unsigned char type, unsigned char binding,
                                     unsigned char visibility, unsigned char nonvis,
                                     bool offset_is_from_end, bool linker_defined)
{
  this->init_fields(name, version, type, binding, visibility, nonvis, linker_defined);
  this->origin_ = origin_output_data;
  this->u1_.output_data = od;
  // Tells whether value_ counts back from the end of OD rather than forward from its start.
  this->u2_.offset_is_from_end = offset_is_from_end;
  // Linker-made definitions count as seen in a regular object and as coming from real ELF.
  this->seen_in_regular_ = true;
  this->from_real_elf_ = true;
}

void
Global_symbol::init_base_output_segment(const char* name, const char* version,
                                        Program_segment* os, unsigned char type,
                                        unsigned char binding, unsigned char visibility,
                                        unsigned char nonvis, Segment_anchor anchor,
                                        bool linker_defined)
{
  this->init_fields(name, version, type, binding, visibility, nonvis, linker_defined);
  this->origin_ = origin_output_segment;
  this->u1_.output_segment = os;
  this->u2_.anchor = anchor;
  this->seen_in_regular_ = true;
  this->from_real_elf_ = true;
}

void
Global_symbol::init_base_constant(const char* name, const char* version, unsigned char type,
                                  unsigned char binding, unsigned char visibility,
                                  unsigned char nonvis, bool linker_defined)
{
  this->init_fields(name, version, type, binding, visibility, nonvis, linker_defined);
  this->origin_ = origin_constant;
  this->seen_in_regular_ = true;
  this->from_real_elf_ = true;
}

void
Global_symbol::init_base_undefined(const char* name, const char* version, unsigned char type,
                                   unsigned char binding, unsigned char visibility,
                                   unsigned char nonvis)
{
  this->init_fields(name, version, type, binding, visibility, nonvis, false);
  this->origin_ = origin_undefined;
  // no_index is nonzero, so has_dynsym_index() reports true even though the symbol gets no dynamic
  // entry.
  this->dynsym_index_ = no_index;
  this->seen_in_regular_ = true;
  this->from_real_elf_ = true;
}

Object*
Global_symbol::object() const
{
  // Each location accessor reads a union member only when origin_ selects it; any other origin is
  // an internal error.
  if (this->origin_ != origin_object)
    quarn_unreachable();
  return this->u1_.object;
}

unsigned int
Global_symbol::shndx(bool* is_ordinary) const
{
  // IS_ORDINARY must point to writable storage; it is written only when the origin check passes.
  if (this->origin_ != origin_object)
    quarn_unreachable();
  *is_ordinary = this->ordinary_index_;
  return this->u2_.shndx;
}

Output_data*
Global_symbol::output_data() const
{
  if (this->origin_ != origin_output_data)
    quarn_unreachable();
  return this->u1_.output_data;
}

Program_segment*
Global_symbol::output_segment() const
{
  if (this->origin_ != origin_output_segment)
    quarn_unreachable();
  return this->u1_.output_segment;
}

bool
Global_symbol::offset_is_from_end() const
{
  if (this->origin_ != origin_output_data)
    quarn_unreachable();
  return this->u2_.offset_is_from_end;
}

Segment_anchor
Global_symbol::segment_anchor() const
{
  if (this->origin_ != origin_output_segment)
    quarn_unreachable();
  return this->u2_.anchor;
}

bool
Global_symbol::is_default() const
{
  // Asking for the default-version flag of an unversioned symbol is an internal error.
  if (this->version_ == nullptr)
    quarn_unreachable();
  return this->default_version_;
}

std::string
Global_symbol::versioned_name() const
{
  if (this->version_ == nullptr)
    quarn_unreachable();
  std::string result(this->name_);
  // For example, name "foo" with version "V1" gives "foo@@V1" when it is the default version and
  // "foo@V1" otherwise.
  result += this->default_version_ ? "@@" : "@";
  result += this->version_;
  return result;
}

std::string
Global_symbol::display_name() const
{
  if (link_parameters->options().do_demangle())
    {
      // cplus_demangle returns a malloc'd string, released with free below, or null when the name
      // does not demangle, in which case the raw name is returned.
      char* demangled = cplus_demangle(this->name_, DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS);
      if (demangled != nullptr)
        {
          std::string result(demangled);
          free(demangled);
          return result;
        }
    }
  return std::string(this->name_);
}

void
Global_symbol::override_visibility(unsigned char visibility)
{
  // With ELF values internal 1, hidden 2 and protected 3: protected followed by hidden becomes
  // hidden because 3 > 2, hidden followed by protected stays hidden, and an incoming default never
  // changes anything.
  if (visibility != elf::STV_DEFAULT
      && (this->visibility_ == elf::STV_DEFAULT || this->visibility_ > visibility))
    this->visibility_ = visibility & 3;
}

void
Global_symbol::set_needs_dynsym_value()
{
  // Only a symbol whose definition comes from a shared object may be marked.
  if (this->origin_ != origin_object || !this->u1_.object->is_dynamic())
    quarn_unreachable();
  this->needs_dynsym_value_ = true;
}

void
Global_symbol::set_undef_binding(unsigned char binding)
{
  // The first call always records; later calls rewrite the flag only while every reference so far
  // was weak. A weak, then strong, then weak sequence ends with weak_references_only_ false.
  if (!this->reference_binding_known_ || this->weak_references_only_)
    {
      this->weak_references_only_ = binding == elf::STB_WEAK;
      this->reference_binding_known_ = true;
    }
}

unsigned int
Global_symbol::symtab_index() const
{
  // Zero means not yet assigned, so reading it is an internal error, and the setter refuses zero
  // so an index can never return to unassigned.
  if (this->symtab_index_ == 0)
    quarn_unreachable();
  return this->symtab_index_;
}

void
Global_symbol::set_symtab_index(unsigned int index)
{
  if (index == 0)
    quarn_unreachable();
  this->symtab_index_ = index;
}

unsigned int
Global_symbol::dynsym_index() const
{
  if (this->dynsym_index_ == 0)
    quarn_unreachable();
  return this->dynsym_index_;
}

void
Global_symbol::set_dynsym_index(unsigned int index)
{
  if (index == 0)
    quarn_unreachable();
  this->dynsym_index_ = index;
}

unsigned int
Global_symbol::plt_offset() const
{
  if (!this->has_plt_offset())
    quarn_unreachable();
  return this->plt_offset_;
}

void
Global_symbol::set_plt_offset(unsigned int offset)
{
  // The PLT offset is set at most once, and the invalid marker cannot be stored as a real offset.
  if (offset == invalid_plt_offset || this->has_plt_offset())
    quarn_unreachable();
  this->plt_offset_ = offset;
}

bool
Global_symbol::is_undefined() const
{
  if (this->origin_ == origin_undefined)
    return true;
  // An input symbol with the ordinary section index 0 is an undefined reference even though its
  // origin is origin_object.
  return this->origin_ == origin_object && this->ordinary_index_ && this->u2_.shndx == 0;
}

bool
Global_symbol::is_from_dynobj() const
{
  return this->origin_ == origin_object && this->u1_.object->is_dynamic();
}

bool
Global_symbol::is_common() const
{
  // Commons carry a special, non-ordinary section index that is_common_section_index recognizes.
  return this->origin_ == origin_object && !this->ordinary_index_
         && is_common_section_index(this->u2_.shndx);
}

bool
Global_symbol::is_absolute() const
{
  // A constant is absolute only while no section is attached through set_constant_section.
  if (this->origin_ == origin_constant)
    return this->u1_.output_data == nullptr;
  return this->origin_ == origin_object && !this->ordinary_index_
         && this->u2_.shndx == elf::SHN_ABS;
}

Output_section*
Global_symbol::output_section() const
{
  switch (this->origin_)
    {
    case origin_object:
      {
        // Undefined and special-index input symbols lie in no output section.
        if (this->u2_.shndx == 0 || !this->ordinary_index_)
          return nullptr;
        Object* object = this->u1_.object;
        // Shared objects and plugin objects contribute no output sections, so reaching here with
        // one is an internal error.
        if (object->is_dynamic() || object->as_pluginobj() != nullptr)
          quarn_unreachable();
        return object->output_section(this->u2_.shndx);
      }
    case origin_output_data:
      return this->u1_.output_data->containing_section();
    case origin_output_segment:
    case origin_constant:
    case origin_undefined:
      return nullptr;
    default:
      quarn_unreachable();
    }
}

void
Global_symbol::set_output_section(Output_section* section)
{
  // An object or output-data symbol must already lie in SECTION. A constant is re-homed into
  // SECTION, and its value_ is then read forward from the section's start.
  switch (this->origin_)
    {
    case origin_object:
    case origin_output_data:
      if (this->output_section() != section)
        quarn_unreachable();
      break;
    case origin_constant:
      this->origin_ = origin_output_data;
      this->u1_.output_data = static_cast<Output_data*>(section);
      this->u2_.offset_is_from_end = false;
      break;
    default:
      quarn_unreachable();
    }
}

void
Global_symbol::set_constant_section(Output_section* section)
{
  if (this->origin_ != origin_constant)
    quarn_unreachable();
  // The section is stored in u1_.output_data while the origin stays constant, which makes
  // is_absolute() return false.
  this->u1_.output_data = section;
}

Output_section*
Global_symbol::constant_section() const
{
  // Null both for a plain number and for every non-constant origin, so callers need no origin
  // check first.
  if (this->origin_ != origin_constant || this->u1_.output_data == nullptr)
    return nullptr;
  return this->u1_.output_data->containing_section();
}

void
Global_symbol::set_output_segment(Program_segment* segment, Segment_anchor anchor)
{
  // Layout may re-anchor only symbols the linker itself made.
  if (!this->linker_defined_)
    quarn_unreachable();
  this->origin_ = origin_output_segment;
  this->u1_.output_segment = segment;
  this->u2_.anchor = anchor;
}

void
Global_symbol::make_undefined()
{
  // Only origin_ and linker_defined_ change; the location words and other flags keep their old
  // contents, and every origin-checked accessor now refuses them.
  this->origin_ = origin_undefined;
  this->linker_defined_ = false;
}

void
Global_symbol::allocate_base_common(Output_data* od)
{
  // Only a common that has not yet been allocated may be moved; after this is_common() is false
  // because the origin is no longer origin_object.
  if (this->origin_ != origin_object || this->ordinary_index_
      || !is_common_section_index(this->u2_.shndx))
    quarn_unreachable();
  this->origin_ = origin_output_data;
  this->u1_.output_data = od;
  this->u2_.offset_is_from_end = false;
}

// Run-time binding predicates.

bool
Global_symbol::is_preemptible() const
{
  // Callers must pass a defined symbol that is not from a shared object. Checks run in order:
  // non-default visibility, forced local or non-shared output means not preemptible; the dynamic
  // list forces preemptible; -Bsymbolic stops it; any non-object type follows
  // -Bsymbolic-functions.
  if (this->is_undefined() || this->is_from_dynobj())
    quarn_unreachable();
  const General_options& options = link_parameters->options();
  if (this->visibility_ != elf::STV_DEFAULT || this->forced_local_ || !options.shared())
    return false;
  if (options.in_dynamic_list(this->name_))
    return true;
  if (options.Bsymbolic())
    return false;
  if (this->type_ != elf::STT_OBJECT)
    return !options.Bsymbolic_functions();
  return true;
}

bool
Global_symbol::link_time_value_known() const
{
  const General_options& options = link_parameters->options();
  // A relocatable output always leaves values to a later link.
  if (options.relocatable())
    return false;
  // A local weak undefined resolves to 0 inside the output, so its value is known in every
  // non-relocatable link.
  if (this->is_local_weak_undefined())
    return true;
  if (options.pie())
    {
      // In a PIE only TLS symbols may go on to the checks below, since other addresses move with
      // the load address.
      if (this->type_ != elf::STT_TLS)
        return false;
    }
  else if (options.shared())
    return false;
  if (this->is_from_dynobj())
    return false;
  if (!this->is_undefined())
    return true;
  // An undefined symbol's value is known only in a static link.
  return link_parameters->doing_static_link();
}

bool
Global_symbol::requires_plt_entry() const
{
  const General_options& options = link_parameters->options();
  // Undefined symbols in an executable, and local weak undefineds, never get a PLT entry.
  if (this->is_undefined() && (!options.shared() || this->is_local_weak_undefined()))
    return false;
  if (this->type_ == elf::STT_GNU_IFUNC)
    return true;
  if (this->type_ != elf::STT_FUNC)
    return false;
  if (link_parameters->doing_static_link() || options.pie())
    return false;
  // The || short-circuits so is_preemptible runs only for a defined symbol not from a shared
  // object, which its precondition requires.
  return this->is_from_dynobj() || this->is_undefined() || this->is_preemptible();
}

bool
Global_symbol::requires_dynamic_reloc(int flags) const
{
  // A static link produces no dynamic relocations at all.
  if (link_parameters->doing_static_link())
    return false;
  const General_options& options = link_parameters->options();
  if (this->is_undefined() && (!options.shared() || this->is_local_weak_undefined()))
    return false;
  if (this->is_absolute())
    return false;
  bool shared_or_pie = options.shared() || options.pie();
  // For example, flags absolute_reference|function_call (9) in shared or PIE output return true
  // here, before the PLT test below can apply.
  if ((flags & absolute_reference) != 0 && shared_or_pie)
    return true;
  if ((flags & function_call) != 0 && this->has_plt_offset())
    return false;
  // In position-dependent output a PLT entry gives a fixed address, unless the ABI calls through
  // function descriptors.
  if ((flags & function_descriptor_abi) == 0 && !shared_or_pie && this->has_plt_offset())
    return false;
  if (this->is_from_dynobj() || this->is_undefined())
    return true;
  // Reached only for a defined symbol not from a shared object, so is_preemptible's precondition
  // holds.
  return this->is_preemptible();
}

bool
Global_symbol::binds_locally(bool count_plt) const
{
  // With COUNT_PLT, a PLT entry makes the reference bind to this output; the remaining checks
  // mirror is_preemptible, inverted.
  if (count_plt && this->has_plt_offset())
    return true;
  if (this->is_from_dynobj() || this->is_undefined())
    return false;
  const General_options& options = link_parameters->options();
  if (this->visibility_ != elf::STV_DEFAULT || this->forced_local_ || !options.shared())
    return true;
  if (options.in_dynamic_list(this->name_))
    return false;
  if (options.Bsymbolic())
    return true;
  if (this->type_ != elf::STT_OBJECT)
    return options.Bsymbolic_functions();
  return false;
}

bool
Global_symbol::calls_through_plt(int flags) const
{
  if (!this->has_plt_offset())
    return false;
  // IFUNC symbols are always reached through their PLT entry once they have one.
  if (this->type_ == elf::STT_GNU_IFUNC)
    return true;
  // A reference that needs a dynamic relocation is resolved by that relocation, not by the PLT
  // entry.
  if (this->requires_dynamic_reloc(flags))
    return false;
  if (this->is_from_dynobj())
    return true;
  const General_options& options = link_parameters->options();
  if (options.shared() && (this->is_undefined() || this->is_preemptible()))
    return true;
  // A weak undefined call target can go through the PLT entry in an executable as well.
  if ((flags & function_call) != 0 && this->is_undefined()
      && (this->binding_ == elf::STB_WEAK || this->weak_references_only_
          || options.weak_unresolved_symbols()))
    return true;
  return false;
}

bool
Global_symbol::address_is_link_time_local() const
{
  // IFUNC addresses are chosen at run time, and symbols from shared objects or undefined ones are
  // placed by the dynamic linker.
  if (this->type_ == elf::STT_GNU_IFUNC || this->is_from_dynobj() || this->is_undefined())
    return false;
  bool absolute = this->is_absolute();
  // Non-default or forced-local visibility makes a section-relative address local; an absolute one
  // is not treated as local.
  if (this->visibility_ != elf::STV_DEFAULT || this->forced_local_)
    return !absolute;
  const General_options& options = link_parameters->options();
  if (options.shared())
    {
      // In shared output a default-visibility symbol is local only when it is absent from the
      // dynamic list and -Bsymbolic, or -Bsymbolic-functions for a non-object type, applies.
      bool local = !options.in_dynamic_list(this->name_)
                   && (options.Bsymbolic()
                       || (this->type_ != elf::STT_OBJECT && options.Bsymbolic_functions()));
      if (!local)
        return false;
      return !absolute;
    }
  if (!absolute)
    return true;
  // In an executable an absolute symbol counts as local only when the output is not a PIE.
  return !options.pie();
}

bool
Global_symbol::can_use_relative_reloc(bool is_function_call) const
{
  const General_options& options = link_parameters->options();
  // Calls may target the PLT entry, and in position-dependent output any reference may.
  if (this->has_plt_offset() && (is_function_call || (!options.shared() && !options.pie())))
    return true;
  if (this->is_from_dynobj() || this->is_undefined())
    return false;
  // Defined, not from a shared object, so is_preemptible's precondition holds.
  return !this->is_preemptible();
}

bool
Global_symbol::is_weak_undefined() const
{
  if (!this->is_undefined())
    return false;
  // Any of the three sources of weakness suffices; a defined symbol is never weak undefined.
  return this->binding_ == elf::STB_WEAK || this->weak_references_only_
         || link_parameters->options().weak_unresolved_symbols();
}

// Resolution overrides.

void
Global_symbol::override_version(const char* version)
{
  // A null VERSION clears the version outright.
  if (version == nullptr)
    {
      this->version_ = nullptr;
      return;
    }
  // Versions are compared by pointer; a first version is accepted, and a different one after that
  // is an internal error.
  if (this->version_ != nullptr && this->version_ != version)
    quarn_unreachable();
  this->version_ = version;
}

template<int size, bool big_endian>
void
Global_symbol::override_base(const elf::Sym<size, big_endian>& sym, unsigned int st_shndx,
                             bool is_ordinary, Object* object, const char* version)
{
  // Only a symbol already defined from an input object is overridden by another input symbol.
  if (this->origin_ != origin_object)
    quarn_unreachable();
  this->u1_.object = object;
  this->override_version(version);
  this->u2_.shndx = st_shndx;
  this->ordinary_index_ = is_ordinary;
  // A plugin object's symbol type does not replace the current one.
  if (object->as_pluginobj() == nullptr)
    this->set_type(sym.get_st_type());
  this->set_binding(sym.get_st_bind());
  // Visibility is merged through override_visibility rather than replaced, so a stricter earlier
  // visibility survives.
  this->override_visibility(sym.get_st_visibility());
  this->set_nonvis(sym.get_st_nonvis());
  // The seen flags accumulate across resolutions and are never cleared here.
  if (object->is_dynamic())
    this->seen_in_dynamic_ = true;
  else
    this->seen_in_regular_ = true;
}

void
Global_symbol::override_base_with_special(const Global_symbol* from)
{
  // FROM must share this name unless this symbol has weak aliases, and must carry none of the
  // states listed next.
  if (from->name_ != this->name_ && !this->has_weak_aliases_)
    quarn_unreachable();
  if (from->forwarding_ || from->has_plt_offset() || from->has_link_warning_
      || from->copied_from_dynobj_ || from->forced_local_)
    quarn_unreachable();
  // Run before origin_ changes: the binding of the reference being replaced is recorded, keeping
  // weak-only reference information.
  if (this->is_undefined())
    this->set_undef_binding(this->binding_);
  switch (from->origin_)
    {
    case origin_object:
    case origin_output_data:
    case origin_output_segment:
      this->u1_ = from->u1_;
      this->u2_ = from->u2_;
      this->ordinary_index_ = from->ordinary_index_;
      break;
    case origin_constant:
      // The word may still hold the object of the definition replaced;
      // for a constant it names its section.
      this->u1_ = from->u1_;
      break;
    // An undefined FROM leaves this symbol's location words untouched; the origin check makes them
    // unreadable.
    case origin_undefined:
      break;
    default:
      quarn_unreachable();
    }
  this->origin_ = from->origin_;
  // Names are pooled, so pointer equality means the same name; an alias keeps its own version.
  if (from->name_ == this->name_)
    this->version_ = from->version_;
  this->type_ = from->type_;
  this->binding_ = from->binding_;
  this->override_visibility(from->visibility_);
  this->nonvis_ = from->nonvis_;
  this->seen_in_regular_ = true;
  // The dynsym flags are only ever raised here, never cleared.
  if (from->dynsym_required_)
    this->dynsym_required_ = true;
  if (from->needs_dynsym_value_)
    this->needs_dynsym_value_ = true;
  this->linker_defined_ = from->linker_defined_;
}

bool
Global_symbol::clone_base(const Global_symbol* from)
{
  // Both records must be fresh, with no table indexes and no PLT or GOT entries, because none of
  // those are copied.
  if (this->symtab_index_ != 0 || this->dynsym_index_ != 0 || !this->got_offsets_.empty()
      || this->has_plt_offset() || from->symtab_index_ != 0 || from->dynsym_index_ != 0
      || !from->got_offsets_.empty() || from->has_plt_offset())
    quarn_unreachable();
  // This symbol keeps its own version pointer unless FROM has none.
  if (from->version_ == nullptr)
    this->version_ = nullptr;
  this->u1_ = from->u1_;
  this->u2_ = from->u2_;
  this->type_ = from->type_;
  this->binding_ = from->binding_;
  this->visibility_ = from->visibility_;
  this->nonvis_ = from->nonvis_;
  this->origin_ = from->origin_;
  this->default_version_ = from->default_version_;
  this->forwarding_ = from->forwarding_;
  this->has_weak_aliases_ = from->has_weak_aliases_;
  this->dynsym_required_ = from->dynsym_required_;
  this->seen_in_regular_ = from->seen_in_regular_;
  this->seen_in_dynamic_ = from->seen_in_dynamic_;
  this->needs_dynsym_value_ = from->needs_dynsym_value_;
  this->has_link_warning_ = from->has_link_warning_;
  this->copied_from_dynobj_ = from->copied_from_dynobj_;
  this->ordinary_index_ = from->ordinary_index_;
  this->from_real_elf_ = from->from_real_elf_;
  this->defined_in_discarded_ = from->defined_in_discarded_;
  this->reference_binding_known_ = from->reference_binding_known_;
  this->weak_references_only_ = from->weak_references_only_;
  this->linker_defined_ = from->linker_defined_;
  this->protected_in_dynobj_ = from->protected_in_dynobj_;
  this->nonzero_local_entry_ = from->nonzero_local_entry_;
  // forced_local_ is not copied; for example, a forced-local FROM and a non-forced THIS return
  // true, and the caller then demotes this symbol.
  return !this->forced_local_ && from->forced_local_;
}

// Sized_symbol.

template<int size>
template<bool big_endian>
void
Sized_symbol<size>::init_object(const char* name, const char* version, Object* object,
                                const elf::Sym<size, big_endian>& sym, unsigned int st_shndx,
                                bool is_ordinary)
{
  // The ELF symbol supplies type, binding and st_other here, and value and size below.
  this->init_base_object(name, version, object, st_shndx, is_ordinary, sym.get_st_type(),
                         sym.get_st_bind(), sym.get_st_other());
  this->value_ = sym.get_st_value();
  this->symsize_ = sym.get_st_size();
}

template<int size>
void
Sized_symbol<size>::setup_in_output_data(const char* name, const char* version, Output_data* od,
                                         Value_type value, Size_type symsize,
                                         unsigned char type, unsigned char binding,
                                         unsigned char visibility, unsigned char nonvis,
                                         bool offset_is_from_end, bool linker_defined)
{
  this->init_base_output_data(name, version, od, type, binding, visibility, nonvis,
                              offset_is_from_end, linker_defined);
  this->value_ = value;
  this->symsize_ = symsize;
}

template<int size>
void
Sized_symbol<size>::setup_in_output_segment(const char* name, const char* version,
                                            Program_segment* os, Value_type value,
                                            Size_type symsize, unsigned char type,
                                            unsigned char binding, unsigned char visibility,
                                            unsigned char nonvis, Segment_anchor anchor,
                                            bool linker_defined)
{
  this->init_base_output_segment(name, version, os, type, binding, visibility, nonvis, anchor,
                                 linker_defined);
  this->value_ = value;
  this->symsize_ = symsize;
}

template<int size>
void
Sized_symbol<size>::setup_as_constant(const char* name, const char* version, Value_type value,
                                      Size_type symsize, unsigned char type,
                                      unsigned char binding, unsigned char visibility,
                                      unsigned char nonvis, bool linker_defined)
{
  this->init_base_constant(name, version, type, binding, visibility, nonvis, linker_defined);
  this->value_ = value;
  this->symsize_ = symsize;
}

template<int size>
void
Sized_symbol<size>::setup_as_undefined(const char* name, const char* version, Value_type value,
                                       unsigned char type, unsigned char binding,
                                       unsigned char visibility, unsigned char nonvis)
{
  this->init_base_undefined(name, version, type, binding, visibility, nonvis);
  this->value_ = value;
  // An undefined symbol has no size.
  this->symsize_ = 0;
}

template<int size>
void
Sized_symbol<size>::allocate_common(Output_data* od, Value_type offset)
{
  this->allocate_base_common(od);
  // value_ held the common's alignment until now; it becomes the offset inside OD.
  this->value_ = offset;
}

template<int size>
bool
Sized_symbol<size>::clone(const Sized_symbol<size>* from)
{
  // Value and size are copied first; clone_base raises an internal error if either record is not
  // fresh.
  this->value_ = from->value_;
  this->symsize_ = from->symsize_;
  return this->clone_base(from);
}

// The free-function face that input reading uses.

int global_symbol_origin(const Global_symbol* symbol) { return symbol->origin(); }

// These wrappers keep the origin checks of the member functions they call.
Object* global_symbol_object(const Global_symbol* symbol) { return symbol->object(); }

unsigned int
global_symbol_shndx(const Global_symbol* symbol, bool* is_ordinary)
{
  return symbol->shndx(is_ordinary);
}

const char* global_symbol_name(const Global_symbol* symbol) { return symbol->name(); }

unsigned char global_symbol_type(const Global_symbol* symbol) { return symbol->type(); }

// The member definitions live in this file, so both address sizes are instantiated here for use by
// other files.
template class Sized_symbol<32>;
template class Sized_symbol<64>;

// Instantiates the member templates for each address size and byte order, so every combination of
// ELF input can be read.
#define QUARN_SYMBOL_INSTANTIATE(size, big_endian)                                         \
  template void Global_symbol::override_base<size, big_endian>(                            \
      const elf::Sym<size, big_endian>&, unsigned int, bool, Object*, const char*);       \
  template void Sized_symbol<size>::init_object<big_endian>(                               \
      const char*, const char*, Object*, const elf::Sym<size, big_endian>&, unsigned int, \
      bool);

QUARN_SYMBOL_INSTANTIATE(32, false)
QUARN_SYMBOL_INSTANTIATE(32, true)
QUARN_SYMBOL_INSTANTIATE(64, false)
QUARN_SYMBOL_INSTANTIATE(64, true)

} // namespace quarn
