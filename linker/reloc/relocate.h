// The generic relocation loops every backend instantiates, and the records
// that the per-object relocation passes hand to the backends: where an input
// section sits in the output (Section_output_view), what a backend is told
// about one relocation section (Relocate_context), and the relocation data
// read ahead for one object (Object_relocs_data).
//
// A backend supplies a scanner with
//   local(symtab, layout, target, object, data_shndx, output_section,
//         const Reloc& reloc, unsigned int r_type, const elf::Sym<size, big_endian>& lsym)
//   global(symtab, layout, target, object, data_shndx, output_section,
//          const Reloc& reloc, unsigned int r_type, Global_symbol* gsym)
// and a relocator with
//   bool relocate(const Relocate_context<size, big_endian>* context, unsigned int sh_type,
//                 Target_type* target, Output_section* output_section, size_t relnum,
//                 const unsigned char* preloc, const Sized_symbol<size>* gsym,
//                 const Local_symbol_value<size>* psymval, unsigned char* view,
//                 Address address)
// where Reloc is Reloc_types<sh_type, size, big_endian>::Reloc. A relocator
// may also offer
//   static unsigned int reloc_field_size(unsigned int r_type)
// (bytes the relocation patches); the loop then passes the bytes only when
// the whole field lies inside the view, and reports every other relocation
// as a bad offset instead of letting it write past the section.
#ifndef QUARN_LINKER_RELOC_RELOCATE_H
#define QUARN_LINKER_RELOC_RELOCATE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/fileread.h"
#include "linker/core/output-kind.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/output/output.h"
#include "linker/reloc/kept-address-cache.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

class Reloc_strategy_list;
template<int size, bool big_endian>
class Relocate_context;

// Per relocation of one section, the global symbol to use instead of the
// one the relocation names (split-stack call fix-ups).
class Reloc_symbol_redirects
{
 public:
  explicit Reloc_symbol_redirects(size_t reloc_count) : symbols_(reloc_count, nullptr) {}

  void add(size_t relnum, Global_symbol* sym)
  {
    if (relnum >= this->symbols_.size())
      quarn_unreachable();
    this->symbols_[relnum] = sym;
  }

  // The symbol for relocation RELNUM, or null.
  Global_symbol* find(size_t relnum) const
  { return relnum < this->symbols_.size() ? this->symbols_[relnum] : nullptr; }

 private:
  std::vector<Global_symbol*> symbols_;
};

// Prints the link warning of SYM at relocation RELNUM (offset OFFSET) of
// the section that CONTEXT describes.
template<int size, bool big_endian>
void issue_symbol_warning(const Global_symbol_table* symtab, const Global_symbol* sym,
                          const Relocate_context<size, big_endian>* context, size_t relnum,
                          uint64_t offset);

// The relocation record classes of one section type.
template<unsigned int sh_type, int size, bool big_endian>
struct Reloc_types;

template<int size, bool big_endian>
struct Reloc_types<elf::SHT_REL, size, big_endian>
{
  typedef elf::Rel<size, big_endian> Reloc;
  static const int reloc_size = elf::Elf_sizes<size>::rel_size;
  static int64_t get_addend(const Reloc&) { return 0; }
};

template<int size, bool big_endian>
struct Reloc_types<elf::SHT_RELA, size, big_endian>
{
  typedef elf::Rela<size, big_endian> Reloc;
  static const int reloc_size = elf::Elf_sizes<size>::rela_size;
  static int64_t get_addend(const Reloc& reloc) { return reloc.get_r_addend(); }
};

// Where one input section of an object sits in the output while the object
// is relocated. VIEW is null when nothing is written for the section.
struct Section_output_view
{
  // First output byte of the section.
  unsigned char* view = nullptr;
  // Output address of the first byte of the view.
  uint64_t address = 0;
  // File offset of the view, or for a view in a postprocessing buffer its
  // offset from the start of the output section.
  int64_t offset = 0;
  // Bytes in the view.
  uint32_t view_size = 0;
  // The section has no fixed output offset: the view is its whole output
  // section, and relocation offsets are mapped through that section.
  bool whole_output_section = false;
  // The view lies in the output section's postprocessing buffer.
  bool in_postprocessing_buffer = false;
  // A .ctors/.dtors input placed in .init_array/.fini_array: its words are
  // put in reverse order after relocation.
  bool reverse_words = false;
};

// The views of an object's sections, by section index.
class Section_output_views : public std::vector<Section_output_view>
{
 public:
  using std::vector<Section_output_view>::vector;
};

// What a backend's relocation routine and the message routines learn about
// one relocation section.
template<int size, bool big_endian>
class Relocate_context
{
 public:
  const Global_symbol_table* symtab = nullptr;
  const Output_layout* layout = nullptr;
  Sized_relobj_file<size, big_endian>* object = nullptr;
  unsigned int reloc_section_index = 0;
  // The raw ELF section header of the relocation section.
  const unsigned char* reloc_section_header = nullptr;
  // The section's strategies under -r or --emit-relocs, else null.
  Reloc_strategy_list* reloc_strategies = nullptr;
  unsigned int data_section_index = 0;
  const unsigned char* data_section_header = nullptr;
  // The name that places a relocation applied outside an object's
  // relocation sections (no object then), for messages.
  const char* standin_name = nullptr;

  // The place of relocation RELNUM at OFFSET of the data section, for
  // messages.
  std::string location_text(size_t relnum, uint64_t offset) const;
};

// The location forms of the messages (declared in linker/core/errors.h);
// the place text is built only on this error path.

template<int size, bool big_endian>
void
report_error_at_location(const Relocate_context<size, big_endian>* relinfo, size_t relnum,
                         uint64_t reloffset, const char* format, ...)
{
  std::string location = relinfo->location_text(relnum, reloffset);
  va_list args;
  va_start(args, format);
  link_diagnostics()->emit_error_at(location.c_str(), format, args);
  va_end(args);
}

template<int size, bool big_endian>
void
report_warning_at_location(const Relocate_context<size, big_endian>* relinfo, size_t relnum,
                           uint64_t reloffset, const char* format, ...)
{
  std::string location = relinfo->location_text(relnum, reloffset);
  va_list args;
  va_start(args, format);
  link_diagnostics()->emit_warning_at(location.c_str(), format, args);
  va_end(args);
}

template<int size, bool big_endian>
void
report_undefined_at_location(const Global_symbol* symbol,
                             const Relocate_context<size, big_endian>* relinfo, size_t relnum,
                             uint64_t reloffset)
{
  link_diagnostics()->undefined_symbol(symbol, relinfo->location_text(relnum, reloffset));
}

// One relocation section read ahead of its scan.
struct Section_relocs_entry
{
  unsigned int reloc_section_index = 0;
  unsigned int data_section_index = 0;
  // The relocation entries, null once the section has been scanned. They
  // lie in VIEW while one holds them, else in file bytes that stay as long
  // as the file: links with collection keep every object's entries from
  // the start, and a view object for each of hundreds of thousands of
  // sections would crowd the heap.
  const unsigned char* contents = nullptr;
  File_view* view = nullptr;
  unsigned int sh_type = 0;
  unsigned int reloc_count = 0;
  // The data section's output section; null once garbage collection
  // dropped the data section.
  Output_section* output_section = nullptr;
  // The data section has no fixed offset in its output section.
  bool offsets_need_mapping = false;
  bool data_section_allocated = false;

  // Lets go of the entries.
  void release();
};

// The relocation data of one object, from its reading to its scan.
struct Object_relocs_data
{
  Object_relocs_data() = default;
  ~Object_relocs_data();

  Object_relocs_data(const Object_relocs_data&) = delete;
  Object_relocs_data& operator=(const Object_relocs_data&) = delete;

  // Frees the relocation views and the local symbol view.
  void release_views();

  std::vector<Section_relocs_entry> relocs;
  // The object's local symbol entries, or null when it has none.
  File_view* local_symbols = nullptr;
};

// The output address of INPUT_OFFSET in merged input section SHNDX of
// OBJECT, whose merged data starts at MERGED's output start address: 0 when
// the bytes were dropped. The offset must be mapped.
template<int size>
typename elf::Elf_types<size>::Elf_Addr
value_from_output_section(const Merged_local_value<size>* merged, const Relobj* object,
                          unsigned int shndx, typename elf::Elf_types<size>::Elf_Addr input_offset);

// How one relocate_section call treats references to symbols in discarded
// sections; decided by the first such reference.
enum Discard_policy
{
  DISCARD_UNDECIDED = 0,
  DISCARD_USE_KEPT_COPY = 1,
  DISCARD_USE_ZERO = 2,
  DISCARD_REPORT_ERROR = 3
};

// The policy for references from section NAME into discarded sections.
Discard_policy discard_policy_for_section(const char* name);

// Whether a relocation against SYM (null for a local symbol) reports SYM
// as undefined.
bool should_report_undefined(const Global_symbol* sym);

// Whether SYM, defined in an input object and not flagged as defined in a
// discarded section, lies in a section the output does not hold and that
// was not folded into another. Symbols are flagged when they are read; a
// section whose placement waited for garbage collection and that the
// collection, a script or nobody then left out is found only here.
bool lies_in_dropped_section(const Global_symbol_table* symtab, const Global_symbol* sym);

// Whether relocations of data going to OUTPUT_SECTION check their global
// symbols with lies_in_dropped_section: under collection, for code and
// data, which must not take the input value of a symbol left out. The
// debugging data keeps what it had. A symbol that the output symbol table
// lists needs no check: the table lists only symbols whose final value
// lies in an output section.
bool checks_dropped_globals(const Output_section* output_section);

// The word for SYM's visibility in "%s symbol '%s' is not defined
// locally" (hidden, protected or internal).
const char* visibility_word(const Global_symbol* sym);

// Whether a relocation with reference FLAGS (bit 0 absolute, bit 3 call)
// against GSYM (null for a local symbol) in OUTPUT_SECTION still writes its
// field when the scan may have made a dynamic relocation for the place: a
// relative dynamic relocation reads the field, one against the symbol
// carries the addend that is already there.
inline bool
should_apply_static_reloc(const Global_symbol* gsym, int flags, bool is_32bit,
                          const Output_section* output_section)
{
  if ((output_section->flags() & elf::SHF_ALLOC) == 0)
    return true;
  if (gsym == nullptr)
    return !(output_is_pic() && (flags & 1) != 0 && !is_32bit);
  if (!gsym->requires_dynamic_reloc(flags))
    return true;
  return (flags & 1) != 0 && gsym->can_use_relative_reloc((flags & 8) != 0);
}

namespace relocate_internal
{

// Detects a relocator's reloc_field_size.
template<typename Relocator, typename = void>
struct Has_field_size : std::false_type
{};

template<typename Relocator>
struct Has_field_size<Relocator, decltype(static_cast<void>(
                                      Relocator::reloc_field_size(0u)))> : std::true_type
{};

template<typename Relocator>
inline uint64_t
field_size(unsigned int r_type, std::true_type)
{ return Relocator::reloc_field_size(r_type); }

template<typename Relocator>
inline uint64_t
field_size(unsigned int, std::false_type)
{ return 1; }

// A relocator may also offer
//   void begin_section(unsigned char* view, uint64_t view_address, uint64_t view_size)
//   void end_section(const Relocate_context<size, big_endian>* context)
// to see the whole view (instruction rewrites reach before a field) and to
// check what a section's relocations left pending.
template<typename Relocator, typename = void>
struct Has_section_hooks : std::false_type
{};

template<typename Relocator>
struct Has_section_hooks<Relocator,
                         decltype(std::declval<Relocator&>().begin_section(nullptr, 0, 0))>
  : std::true_type
{};

template<typename Relocator>
inline void
begin_section(Relocator& relocator, unsigned char* view, uint64_t address, uint64_t size,
              std::true_type)
{ relocator.begin_section(view, address, size); }

template<typename Relocator>
inline void
begin_section(Relocator&, unsigned char*, uint64_t, uint64_t, std::false_type)
{}

template<typename Relocator, typename Context>
inline void
end_section(Relocator& relocator, const Context* context, std::true_type)
{ relocator.end_section(context); }

template<typename Relocator, typename Context>
inline void
end_section(Relocator&, const Context*, std::false_type)
{}

// A relocator may also offer
//   static Discard_policy discard_policy(const char* section_name)
// for the sections whose references into discarded sections its target
// treats otherwise than discard_policy_for_section; DISCARD_UNDECIDED
// leaves the generic answer.
template<typename Relocator, typename = void>
struct Has_discard_policy : std::false_type
{};

template<typename Relocator>
struct Has_discard_policy<Relocator, decltype(static_cast<void>(
                                         Relocator::discard_policy(static_cast<const char*>(nullptr))))>
  : std::true_type
{};

template<typename Relocator>
inline Discard_policy
discard_policy(const char* name, std::true_type)
{
  Discard_policy p = Relocator::discard_policy(name);
  return p != DISCARD_UNDECIDED ? p : discard_policy_for_section(name);
}

template<typename Relocator>
inline Discard_policy
discard_policy(const char* name, std::false_type)
{ return discard_policy_for_section(name); }

// The input errors of relocation I of section DATA_SHNDX whose symbol
// SYMNDX the object's tables cannot give: every pass over relocations
// reports them in the same words.
[[gnu::cold]] inline void
report_no_global_symbol(const Object* object, size_t i, unsigned int data_shndx,
                        unsigned int symndx)
{
  object->report_error(_("relocation %zu of section %u refers to symbol index %u, "
                         "which names no global symbol"),
                       i, data_shndx, symndx);
}

[[gnu::cold]] inline void
report_local_beyond_sections(const Object* object, size_t i, unsigned int data_shndx,
                             unsigned int symndx, unsigned int shndx)
{
  object->report_error(_("relocation %zu of section %u refers to local symbol %u "
                         "in section %u, beyond the section table"),
                       i, data_shndx, symndx, shndx);
}

// The section index of local symbol SYM, SHN_XINDEX resolved.
template<int size, bool big_endian>
inline unsigned int
local_symbol_shndx(Sized_relobj_file<size, big_endian>* object, unsigned int symndx,
                   const elf::Sym<size, big_endian>& sym, bool* is_ordinary)
{
  unsigned int shndx = sym.get_st_shndx();
  if (shndx < elf::SHN_LORESERVE)
    {
      *is_ordinary = true;
      return shndx;
    }
  if (shndx == elf::SHN_XINDEX)
    {
      Symtab_xindex* xindex = object->xindex();
      if (xindex == nullptr)
        {
          object->set_xindex(object->initialize_xindex());
          xindex = object->xindex();
        }
      *is_ordinary = true;
      return xindex->shndx_for_symbol(object, symndx);
    }
  *is_ordinary = false;
  return shndx;
}

// Whether section SHNDX of OBJECT was dropped from the output (and not
// folded into another section).
template<int size, bool big_endian>
inline bool
section_is_discarded(const Global_symbol_table* symtab, Sized_relobj_file<size, big_endian>* object,
                     unsigned int shndx)
{
  if (shndx == 0 || shndx >= object->shnum())
    return false;
  if (object->is_section_included(shndx))
    return false;
  return !symtab->section_was_folded(object, shndx);
}

// The error and information lines of a reference to a discarded section.
template<int size, bool big_endian>
void report_discarded_reference(const Relocate_context<size, big_endian>* context, size_t relnum,
                                uint64_t offset, unsigned int symndx, const Global_symbol* gsym);

// Starts loading the global symbol record behind symbol index R_SYM of an
// object with LOCAL_COUNT locals, if it is one: the records a loop over
// relocations reads are scattered through memory, and asking a few
// relocations ahead hides most of the wait.
template<int size>
inline void
prefetch_global_symbol(const std::vector<Global_symbol*>& globals, size_t local_count,
                       unsigned int r_sym)
{
  if (r_sym < local_count || r_sym - local_count >= globals.size())
    return;
  const char* record = reinterpret_cast<const char*>(globals[r_sym - local_count]);
  if (record == nullptr)
    return;
  // A sized symbol spans two cache lines.
  __builtin_prefetch(record);
  __builtin_prefetch(record + sizeof(Sized_symbol<size>) - 1);
}

} // namespace relocate_internal

// Scans the RELOC_COUNT relocations of type SH_TYPE at PRELOCS, which apply
// to section DATA_SHNDX of OBJECT, handing each to a new Scanner. TYPES
// reads the records; a machine whose records differ from the ELF standard
// form supplies its own.
template<int size, bool big_endian, typename Target_type, typename Scanner,
         unsigned int sh_type, typename Types = Reloc_types<sh_type, size, big_endian>>
void
scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
            Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx,
            const unsigned char* prelocs, size_t reloc_count, Output_section* output_section,
            bool offsets_need_mapping, size_t local_symbol_count,
            const unsigned char* plocal_syms)
{
  typedef typename Types::Reloc Reloc;
  const int reloc_size = Types::reloc_size;
  const int sym_size = elf::Elf_sizes<size>::sym_size;

  Scanner scanner;
  const std::vector<Global_symbol*>& globals = *object->get_global_symbols();
  // What the scan makes for a relocation (dynamic relocations, GOT and
  // PLT entries) must be for a place inside the section.
  const uint64_t data_size = object->section_size(data_shndx);

  for (size_t i = 0; i < reloc_count; ++i, prelocs += reloc_size)
    {
      Reloc reloc(prelocs);
      typename elf::Elf_types<size>::Elf_Addr r_offset = reloc.get_r_offset();
      if (r_offset >= data_size)
        {
          object->report_damage(_("relocation %zu of section %u is at offset %#llx, past the "
                                  "section's %#llx bytes"),
                                i, data_shndx, static_cast<unsigned long long>(r_offset),
                                static_cast<unsigned long long>(data_size));
          continue;
        }

      if (offsets_need_mapping
          && !output_section->input_offset_is_kept(object, data_shndx,
                                                   static_cast<int64_t>(r_offset)))
        continue;

      const unsigned int r_sym = reloc.get_r_sym();
      const unsigned int r_type = reloc.get_r_type();

      if (r_sym < local_symbol_count)
        {
          if (plocal_syms == nullptr)
            quarn_unreachable();
          elf::Sym<size, big_endian> lsym(plocal_syms + static_cast<size_t>(r_sym) * sym_size);
          bool is_ordinary;
          unsigned int shndx = relocate_internal::local_symbol_shndx(object, r_sym, lsym,
                                                                     &is_ordinary);
          // The scanner never sees references into discarded sections.
          if (is_ordinary && relocate_internal::section_is_discarded(symtab, object, shndx))
            continue;
          scanner.local(symtab, layout, target, object, data_shndx, output_section, reloc,
                        r_type, lsym);
        }
      else
        {
          size_t slot = r_sym - local_symbol_count;
          Global_symbol* gsym = slot < globals.size() ? globals[slot] : nullptr;
          if (gsym == nullptr)
            {
              relocate_internal::report_no_global_symbol(object, i, data_shndx, r_sym);
              continue;
            }
          if (gsym->is_forwarder())
            gsym = symtab->resolve_forwards(gsym);
          scanner.global(symtab, layout, target, object, data_shndx, output_section, reloc,
                         r_type, gsym);
        }
    }
}

// Applies the RELOC_COUNT relocations of type SH_TYPE at PRELOCS to VIEW
// (VIEW_SIZE bytes at address VIEW_ADDRESS), the output bytes of the data
// section that CONTEXT names, through a new Relocator; then makes the checks
// common to every backend. TYPES reads the records, as for scan_relocs.
template<int size, bool big_endian, typename Target_type, typename Relocator,
         unsigned int sh_type, typename Types = Reloc_types<sh_type, size, big_endian>>
void
relocate_section(const Relocate_context<size, big_endian>* context, Target_type* target,
                 const unsigned char* prelocs, size_t reloc_count,
                 Output_section* output_section, bool offsets_need_mapping,
                 unsigned char* view, typename elf::Elf_types<size>::Elf_Addr view_address,
                 uint64_t view_size, const Reloc_symbol_redirects* redirects);

// Applies one relocation of R_TYPE with R_ADDEND at R_OFFSET of VIEW (VIEW_SIZE
// bytes at ADDRESS) against SYMBOL, which has an output symbol-table index,
// through a new Relocator, as if an input RELA record named it: how an
// incremental update applies a stored relocation again.
template<int size, bool big_endian, typename Target_type, typename Relocator>
void
apply_relocation(const Relocate_context<size, big_endian>* context, Target_type* target,
                 uint64_t r_offset, unsigned int r_type, int64_t r_addend,
                 const Global_symbol* symbol, unsigned char* view,
                 typename elf::Elf_types<size>::Elf_Addr address, uint64_t view_size)
{
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  if (!symbol->has_symtab_index() || symbol->raw_symtab_index() == 0
      || symbol->raw_symtab_index() == Global_symbol::no_index)
    quarn_unreachable();
  if (r_offset > view_size)
    quarn_unreachable();
  const Sized_symbol<size>* gsym = static_cast<const Sized_symbol<size>*>(symbol);
  Local_symbol_value<size> symval;
  symval.set_output_symtab_index(gsym->raw_symtab_index());
  symval.set_output_value(gsym->value());
  if (gsym->type() == elf::STT_TLS)
    symval.set_is_tls_symbol();
  else if (gsym->type() == elf::STT_GNU_IFUNC)
    symval.set_is_ifunc_symbol();

  // One RELA record: offset, info (symbol 0), addend.
  unsigned char raw[3 * (size / 8)];
  typedef elf::Swap<size, big_endian> Word;
  Word::writeval(raw, static_cast<Address>(r_offset));
  Word::writeval(raw + size / 8, static_cast<Address>(r_type));
  Word::writeval(raw + 2 * (size / 8), static_cast<Address>(r_addend));

  Relocator relocator;
  typedef relocate_internal::Has_section_hooks<Relocator> Hooks;
  relocate_internal::begin_section(relocator, view, address, view_size, Hooks());
  relocator.relocate(context, elf::SHT_RELA, target, nullptr, 0, raw, gsym, &symval,
                     view + r_offset, address + r_offset);
  // No end-of-section checks: the relocation that a TLS sequence pairs
  // with this one is another symbol's, applied again only when that symbol
  // moved, and the rewritten sequence has no place for it.
}

// Implementation of relocate_section.

template<int size, bool big_endian>
std::string
Relocate_context<size, big_endian>::location_text(size_t, uint64_t offset) const
{
  if (this->object == nullptr)
    return this->standin_name != nullptr ? this->standin_name : "";
  return this->object->location_text(this->data_section_index, offset);
}

template<int size, bool big_endian, typename Target_type, typename Relocator,
         unsigned int sh_type, typename Types>
void
relocate_section(const Relocate_context<size, big_endian>* context, Target_type* target,
                 const unsigned char* prelocs, size_t reloc_count,
                 Output_section* output_section, bool offsets_need_mapping,
                 unsigned char* view, typename elf::Elf_types<size>::Elf_Addr view_address,
                 uint64_t view_size, const Reloc_symbol_redirects* redirects)
{
  typedef typename Types::Reloc Reloc;
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  const int reloc_size = Types::reloc_size;

  Sized_relobj_file<size, big_endian>* object = context->object;
  const Global_symbol_table* symtab = context->symtab;
  const unsigned int data_shndx = context->data_section_index;
  const size_t local_count = object->local_symbol_count();
  const std::vector<Global_symbol*>& globals = *object->get_global_symbols();
  std::vector<Local_symbol_value<size>>& local_values = object->local_values();

  Discard_policy policy = DISCARD_UNDECIDED;
  Kept_address_cache<Sized_relobj_file<size, big_endian>> kept_addresses(object, data_shndx);
  Relocator relocator;
  relocate_internal::begin_section(relocator, view, view_address, view_size,
                                   relocate_internal::Has_section_hooks<Relocator>());

  // The symbol records a relocation reads are scattered through memory;
  // asking for them a few relocations ahead hides most of the wait.
  const size_t ahead = 8;
  unsigned int last_shndx = -1U;
  bool last_shndx_discarded = false;
  const size_t local_value_count = local_values.size();
  const bool check_dropped_globals = checks_dropped_globals(output_section);
  for (size_t i = 0; i < reloc_count; ++i, prelocs += reloc_size)
    {
      const unsigned char* preloc = prelocs;
      Reloc reloc(preloc);

      if (i + ahead < reloc_count)
        {
          const unsigned int next_sym = Reloc(preloc + ahead * reloc_size).get_r_sym();
          if (next_sym < local_count)
            {
              if (next_sym < local_value_count)
                __builtin_prefetch(&local_values[next_sym]);
            }
          else
            relocate_internal::prefetch_global_symbol<size>(globals, local_count, next_sym);
        }

      int64_t offset = static_cast<int64_t>(reloc.get_r_offset());
      if (offsets_need_mapping)
        {
          // An offset past the section has no place in merged or rewritten
          // data.
          if (!output_section->find_output_offset(object, data_shndx, offset, &offset))
            {
              report_error_at_location(context, i, reloc.get_r_offset(),
                                       _("reloc has bad offset %zu"),
                                       static_cast<size_t>(reloc.get_r_offset()));
              continue;
            }
          if (offset == -1)
            continue;
        }

      const unsigned int r_sym = reloc.get_r_sym();
      const unsigned int r_type = reloc.get_r_type();

      const Sized_symbol<size>* gsym = nullptr;
      const Local_symbol_value<size>* psymval = nullptr;
      Local_symbol_value<size> symval;
      Local_symbol_value<size> discarded_symval;
      bool in_discarded = false;
      unsigned int discarded_shndx = 0;

      Global_symbol* redirect = nullptr;
      if (redirects != nullptr)
        redirect = redirects->find(i);

      if (r_sym < local_count && redirect == nullptr)
        {
          if (r_sym >= local_values.size())
            {
              report_error_at_location(context, i, static_cast<uint64_t>(offset),
                                       _("reloc has bad symbol index %u"), r_sym);
              continue;
            }
          psymval = &local_values[r_sym];
          bool is_ordinary;
          unsigned int shndx = psymval->input_shndx(&is_ordinary);
          if (is_ordinary)
            {
              // Runs of relocations name the same section.
              if (shndx != last_shndx)
                {
                  last_shndx = shndx;
                  last_shndx_discarded
                    = relocate_internal::section_is_discarded(symtab, object, shndx);
                }
              if (last_shndx_discarded)
                {
                  in_discarded = true;
                  discarded_shndx = shndx;
                }
            }
        }
      else
        {
          Global_symbol* sym = redirect;
          if (sym == nullptr)
            {
              size_t slot = r_sym - local_count;
              sym = slot < globals.size() ? globals[slot] : nullptr;
              if (sym == nullptr)
                {
                  report_error_at_location(context, i, static_cast<uint64_t>(offset),
                                           _("reloc has bad symbol index %u"), r_sym);
                  continue;
                }
              if (sym->is_forwarder())
                sym = symtab->resolve_forwards(sym);
            }
          gsym = symtab->get_sized_symbol<size>(sym);
          const bool listed = gsym->has_symtab_index()
                              && gsym->raw_symtab_index() != Global_symbol::no_index;
          if (listed)
            symval.set_output_symtab_index(gsym->raw_symtab_index());
          else
            symval.set_no_output_symtab_entry();
          symval.set_output_value(gsym->value());
          if (gsym->type() == elf::STT_TLS)
            symval.set_is_tls_symbol();
          else if (gsym->type() == elf::STT_GNU_IFUNC)
            symval.set_is_ifunc_symbol();
          psymval = &symval;
          if ((gsym->is_defined_in_discarded_section() && gsym->is_undefined())
              || (check_dropped_globals && !listed && lies_in_dropped_section(symtab, gsym)))
            {
              in_discarded = true;
              discarded_shndx = 0;
            }
        }

      if (in_discarded)
        {
          discarded_symval.set_no_output_symtab_entry();
          if (policy == DISCARD_UNDECIDED)
            policy = relocate_internal::discard_policy<Relocator>(
                kept_addresses.data_section_name().c_str(),
                relocate_internal::Has_discard_policy<Relocator>());
          Address value = 0;
          if (policy == DISCARD_USE_KEPT_COPY)
            {
              bool found = false;
              Address kept = kept_addresses.kept_section_address(discarded_shndx, &found);
              if (found)
                value = kept + psymval->input_value();
            }
          else if (policy == DISCARD_REPORT_ERROR)
            relocate_internal::report_discarded_reference(context, i,
                                                          static_cast<uint64_t>(offset), r_sym,
                                                          gsym);
          discarded_symval.set_output_value(value);
          psymval = &discarded_symval;
        }

      // The bytes go to the relocator only when the whole field is inside
      // the view, so that no relocation writes past its section.
      const uint64_t field = relocate_internal::field_size<Relocator>(
          r_type, relocate_internal::Has_field_size<Relocator>());
      unsigned char* pview = nullptr;
      if (offset >= 0 && static_cast<uint64_t>(offset) < view_size
          && field <= view_size - static_cast<uint64_t>(offset))
        pview = view + offset;
      const Address address = view_address + static_cast<Address>(offset);

      if (!relocator.relocate(context, sh_type, target, output_section, i, preloc, gsym,
                              psymval, pview, address))
        continue;

      if (pview == nullptr)
        {
          report_error_at_location(context, i, static_cast<uint64_t>(offset),
                                   _("reloc has bad offset %zu"), static_cast<size_t>(offset));
          continue;
        }

      if (gsym == nullptr)
        continue;

      if (should_report_undefined(gsym))
        report_undefined_at_location(gsym, context, i, static_cast<uint64_t>(offset));
      else if (gsym->visibility() != elf::STV_DEFAULT
               && ((gsym->is_undefined() && !gsym->is_weak_undefined())
                   || gsym->is_from_dynobj()))
        report_error_at_location(context, i, static_cast<uint64_t>(offset),
                                 _("%s symbol '%s' is not defined locally"),
                                 visibility_word(gsym), gsym->name());

      if (gsym->has_warning())
        issue_symbol_warning(symtab, gsym, context, i, static_cast<uint64_t>(offset));
    }
  relocate_internal::end_section(relocator, context,
                                 relocate_internal::Has_section_hooks<Relocator>());
}

} // namespace quarn

#endif // QUARN_LINKER_RELOC_RELOCATE_H
