// Placing input sections: which input sections reach the output, the output
// section each one joins, relocation and group sections of -r links,
// .eh_frame, and the __start_/__stop_ symbols.
#include <cstring>
#include <unordered_set>

#include "elf/constants.h"
#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/debug/gdb-index.h"
#include "linker/incremental/binary.h"
#include "linker/incremental/eh-frame-index.h"
#include "linker/input/compressed.h"
#include "linker/input/object.h"
#include "linker/layout/ehframe.h"
#include "linker/layout/layout.h"

#include "linker/output/segment.h"
#include "linker/output/group.h"
#include "linker/output/reloc.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/target.h"
#include "linker/script/script.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// Hashes an (object, section index) pair by XORing the object's address with the index; equality
// is the pair's own comparison.
struct Section_id_hash_xor
{
  size_t operator()(const std::pair<const Relobj*, unsigned int>& k) const
  { return reinterpret_cast<uintptr_t>(k.first) ^ k.second; }
};

// .ctors/.dtors inputs of more than one word that went into .init_array or
// .fini_array; written during the input phase, read by the relocation
// tasks afterwards.
std::unordered_set<std::pair<const Relobj*, unsigned int>, Section_id_hash_xor>
    reversed_ctors_sections;

// Linear strcmp search over the COUNT names; only exact matches count.
bool
name_in_list(const char* name, const char* const* list, size_t count)
{
  for (size_t i = 0; i < count; ++i)
    if (strcmp(name, list[i]) == 0)
      return true;
  return false;
}

// X of a name ".debug_X" or ".zdebug_X", or null.
const char*
debug_suffix(const char* name)
{
  // 7 and 8 are the lengths of ".debug_" and ".zdebug_", so ".zdebug_info" yields "info".
  if (strncmp(name, ".debug_", 7) == 0)
    return name + 7;
  if (strncmp(name, ".zdebug_", 8) == 0)
    return name + 8;
  return nullptr;
}

// Version 5 line tables name their files in .debug_line_str, and the kept
// compile-unit entries reach their addresses through .debug_addr: both stay
// with the line information.
const char* const debug_line_section_names[] = {"abbrev", "addr", "info",       "line",
                                                "line_str", "str", "str_offsets"};
// With their version 5 forms: .debug_line_str, .debug_loclists and
// .debug_rnglists carry what .debug_line, .debug_loc and .debug_ranges did.
const char* const debugger_section_names[] = {
  "abbrev", "addr",    "frame",  "gdb_scripts", "info",     "types",    "line", "line_str",
  "loc",    "loclists", "macinfo", "macro",     "ranges",   "rnglists", "str",  "str_offsets"};
// Suffixes whose input sections are dropped when a gdb index is requested.
const char* const fast_lookup_section_names[] = {"aranges", "pubnames", "gnu_pubnames",
                                                 "pubtypes", "gnu_pubtypes"};

bool
starts_with(const char* name, const char* prefix)
{
  // Compares only strlen(prefix) bytes, so the prefix ".debug" also matches ".debug_info".
  return strncmp(name, prefix, strlen(prefix)) == 0;
}

// Only names of .c, .d, .i or .f sections can be constructor lists.
bool
names_constructor_list(const char* name)
{
  // A name not starting with '.' gives NUL, which matches none of the four. The test also lets
  // through names such as ".data" and ".fini", so callers still check full names.
  const char c1 = name[0] == '.' ? name[1] : '\0';
  return c1 == 'c' || c1 == 'd' || c1 == 'i' || c1 == 'f';
}

} // namespace

// True only for pairs that note_input_order put into reversed_ctors_sections.
bool
is_reversed_ctors_section(const Relobj* relobj, unsigned int shndx)
{
  return reversed_ctors_sections.count(std::make_pair(relobj, shndx)) != 0;
}

// Decides whether an input section reaches the output at all, from its flags, type and name only.
template<int size, bool big_endian>
bool
Output_layout::include_section(Sized_relobj_file<size, big_endian>*, const char* name,
                               const unsigned char* pshdr) const
{
  elf::Shdr<size, big_endian> shdr(pshdr);
  const General_options& options = link_parameters->options();
  const uint64_t flags = shdr.get_sh_flags();
  const uint32_t type = shdr.get_sh_type();

  // SHF_EXCLUDE drops a section, except in -r output, where the section is kept for the final
  // link.
  if (!options.relocatable() && (flags & elf::SHF_EXCLUDE) != 0)
    return false;

  // The cast makes types from 0x80000000 up negative, so only 0x60000000..0x7fffffff are asked of
  // the target; higher types reach the switch and are kept by default.
  if (static_cast<int32_t>(type) >= 0x60000000)
    return link_parameters->target().keeps_section_type(type);

  switch (type)
    {
    // The symbol, hash and dynamic tables of inputs are dropped, since the linker makes its own.
    case elf::SHT_NULL:
    case elf::SHT_SYMTAB:
    case elf::SHT_HASH:
    case elf::SHT_DYNAMIC:
    case elf::SHT_DYNSYM:
    case elf::SHT_SYMTAB_SHNDX:
      return false;

    // Only the three named string tables are dropped; any other SHT_STRTAB is kept.
    case elf::SHT_STRTAB:
      return strcmp(name, ".dynstr") != 0 && strcmp(name, ".strtab") != 0
             && strcmp(name, ".shstrtab") != 0;

    // In -r links these types must not reach here; in other links they are dropped.
    case elf::SHT_REL:
    case elf::SHT_RELA:
    case elf::SHT_GROUP:
      if (options.relocatable())
        quarn_unreachable();
      return false;

    case elf::SHT_PROGBITS:
      if ((flags & elf::SHF_ALLOC) == 0)
        {
          // Only non-allocated PROGBITS sections are tested for stripping, and each option below
          // drops by name.
          if (options.strip_debug()
              && (starts_with(name, ".debug") || starts_with(name, ".zdebug")
                  || starts_with(name, ".gnu.linkonce.wi.") || starts_with(name, ".line")
                  || starts_with(name, ".stab") || starts_with(name, ".pdr")))
            return false;
          // x is null for names outside .debug_ and .zdebug_, so the next three tests touch only
          // those names.
          const char* x = debug_suffix(name);
          // Keeps only the line tables and what they need: .debug_loc is dropped, while
          // .debug_line_str is kept.
          if (options.strip_debug_non_line() && x != nullptr
              && !name_in_list(x, debug_line_section_names,
                               sizeof debug_line_section_names / sizeof *debug_line_section_names))
            return false;
          if (options.strip_debug_tolk() && x != nullptr
              && !name_in_list(x, debugger_section_names,
                               sizeof debugger_section_names / sizeof *debugger_section_names))
            return false;
          if (options.gdb_index() && x != nullptr
              && name_in_list(x, fast_lookup_section_names,
                              sizeof fast_lookup_section_names
                                  / sizeof *fast_lookup_section_names))
            return false;
          // LTO sections are stripped only from final output; -r keeps them.
          if (options.strip_lto_sections() && !options.relocatable()
              && starts_with(name, ".gnu.lto_"))
            return false;
        }
      // .gnu_debuglink is dropped whatever its flags.
      if (strcmp(name, ".gnu_debuglink") == 0)
        return false;
      return true;

    default:
      return true;
    }
}

// Adds one input section to OS and returns its offset there. The flags are read before the add,
// because adding may merge the input's flags into OS.
template<int size, bool big_endian>
int64_t
Output_layout::add_input_to_output(Output_section* os,
                                   Sized_relobj_file<size, big_endian>* relobj,
                                   unsigned int shndx, const char* name,
                                   const unsigned char* shdr, unsigned int reloc_shndx,
                                   const Input_name_hints& hints)
{
  const uint64_t old_flags = os->flags();
  int64_t off = os->add_input_section<size, big_endian>(this, relobj, shndx, name, shdr,
                                                        reloc_shndx, this->has_sections_clause(),
                                                        hints);
  this->reset_order_after_flag_change(os, old_flags);
  // Read first: placing threads find it set already.
  if (!this->have_added_input_section_)
    this->have_added_input_section_ = true;
  return off;
}

void
Output_layout::reset_order_after_flag_change(Output_section* os, uint64_t old_flags)
{
  // A section made for an input outside memory becomes allocated when an
  // allocated input of the same name joins it: it needs a place then too.
  const uint64_t mask = elf::SHF_WRITE | elf::SHF_EXECINSTR;
  // Example: an OS made for a non-allocated ".foo" gains SHF_ALLOC from an allocated ".foo", so
  // its order is recomputed. An allocated OS whose write or exec bit changed is reordered too.
  if ((os->flags() & elf::SHF_ALLOC) != 0
      && ((os->flags() & mask) != (old_flags & mask) || (old_flags & elf::SHF_ALLOC) == 0))
    os->set_order(this->default_section_order(os, false));
}

// Places an input section by the full path: chooses its output section, adds it and stores the
// offset in *OFF. A null result means the section was dropped, and *OFF is then 0. The seventh
// argument is unused.
template<int size, bool big_endian>
Output_section*
Output_layout::place_input_section(Sized_relobj_file<size, big_endian>* relobj,
                                   unsigned int shndx, const char* name,
                                   const unsigned char* pshdr, unsigned int reloc_shndx,
                                   unsigned int, int64_t* off)
{
  *off = 0;
  if (!this->include_section(relobj, name, pshdr))
    return nullptr;

  elf::Shdr<size, big_endian> shdr(pshdr);
  const General_options& options = link_parameters->options();
  const bool relocatable = options.relocatable();
  const uint32_t sh_type = shdr.get_sh_type();
  const uint64_t sh_flags = shdr.get_sh_flags();

  Output_section* os;
  auto segment_entry = this->section_segment_map_.end();
  // The map is searched only when non-empty, which spares a hash per section in the usual link.
  if (!this->section_segment_map_.empty())
    segment_entry = this->section_segment_map_.find(Section_id(relobj, shndx));

  // In -r output each group member gets a section of its own from create_output_section, with
  // SHF_COMPRESSED cleared.
  if (relocatable && (sh_flags & elf::SHF_GROUP) != 0)
    {
      // Group members of -r output are never combined.
      String_pool::Key key;
      const char* pooled = this->namepool_.add_with_length(name, strlen(name), true, &key);
      os = this->create_output_section(pooled, sh_type, sh_flags & ~elf::SHF_COMPRESSED,
                                       PLACE_UNRANKED, false);
    }
  else if (options.text_unlikely_segment() && starts_with(name, ".text.unlikely"))
    {
      String_pool::Key key;
      // Every .text.unlikely* input joins the one ".text.unlikely" section, which gets a segment
      // of its own; 14 is the name's length.
      const char* pooled = this->namepool_.add_with_length(".text.unlikely", 14, true, &key);
      os = this->find_or_make_output_section(pooled, key, sh_type,
                                             Output_layout::output_section_flags(sh_flags),
                                             PLACE_UNRANKED, false);
      os->set_is_unique_segment();
    }
  else if (segment_entry != this->section_segment_map_.end())
    {
      const Unique_segment_info& info = segment_entry->second;
      String_pool::Key key;
      const char* pooled = this->namepool_.add_with_length(info.name, strlen(info.name), true,
                                                           &key);
      os = this->find_or_make_output_section(pooled, key, sh_type,
                                             Output_layout::output_section_flags(sh_flags),
                                             PLACE_UNRANKED, false);
      // Segment flags and alignment come from the first input that reaches the section; later
      // entries naming the same section do not change them.
      if (!os->is_unique_segment())
        {
          os->set_is_unique_segment();
          os->set_extra_segment_flags(info.flags);
          os->set_segment_alignment(info.align);
        }
    }
  else
    {
      os = this->choose_output_section(relobj, name, sh_type, sh_flags, true, PLACE_UNRANKED,
                                       false, false, true);
      // When choose_output_section returns null, nothing is added.
      if (os == nullptr)
        return nullptr;
    }

  // Sort requests and ctors reversal are noted only when there is no SECTIONS clause and the
  // output is not -r.
  if (!this->has_sections_clause() && !relocatable)
    this->note_input_order<size>(os, relobj, shndx, name, shdr.get_sh_size(),
                                 names_constructor_list(name),
                                 options.text_reorder() && !this->section_ordering_specified_
                                   && text_prefix_index(name) >= 0);

  *off = this->add_input_to_output(os, relobj, shndx, name, pshdr, reloc_shndx);
  return os;
}

// Marks OS for sorting and records reversed .ctors or .dtors inputs. MAYBE_CTORS is the
// names_constructor_list prefilter and gates every ctors test here.
template<int size>
void
Output_layout::note_input_order(Output_section* os, const Relobj* relobj, unsigned int shndx,
                                const char* name, uint64_t sh_size, bool maybe_ctors,
                                bool text_prefixed)
{
  const General_options& options = link_parameters->options();
  // Priority-suffixed names such as ".init_array.00100" need sorting; plain .ctors and .dtors need
  // it only when ctors_in_init_array is set.
  if (maybe_ctors
      && (starts_with(name, ".ctors.") || starts_with(name, ".dtors.")
          || starts_with(name, ".init_array.") || starts_with(name, ".fini_array.")
          || (options.ctors_in_init_array()
              && (strcmp(name, ".ctors") == 0 || strcmp(name, ".dtors") == 0))))
    os->set_must_sort_attached_input_sections();

  if (text_prefixed)
    os->set_must_sort_attached_input_sections();

  // size/8 is one address word, 8 bytes for 64-bit. A 64-bit .ctors of 16 bytes placed in
  // .init_array is recorded; one of 8 bytes, a single entry, is not.
  if (maybe_ctors && sh_size > static_cast<uint64_t>(size / 8))
    {
      const bool is_ctors = strcmp(name, ".ctors") == 0 || starts_with(name, ".ctors.");
      const bool is_dtors = strcmp(name, ".dtors") == 0 || starts_with(name, ".dtors.");
      if ((is_ctors && strcmp(os->name(), ".init_array") == 0)
          || (is_dtors && strcmp(os->name(), ".fini_array") == 0))
        reversed_ctors_sections.insert(std::make_pair(relobj, shndx));
    }
}

// True only when every one of these options and layout states is off.
bool
Output_layout::placement_records_apply() const
{
  const General_options& options = link_parameters->options();
  return (!options.relocatable() && !options.emit_relocs() && !this->has_sections_clause()
          && !this->unique_segment_for_sections_specified_ && !options.text_unlikely_segment()
          && this->incremental_inputs_ == nullptr && !link_parameters->incremental_requested()
          && !options.user_set_section_ordering_file()
          && !this->section_ordering_specified_ && !options.has_plugins()
          && !options.gdb_index());
}

// Works out ahead of time what place_recorded_section needs from the name and header. Bits are
// only ORed in, so the record must arrive with them clear. A record left without the included bit
// is dropped; one with by_name goes through place_input_section.
template<int size, bool big_endian>
void
Output_layout::fill_placement_record(Sized_relobj_file<size, big_endian>* relobj,
                                     const char* name, const unsigned char* shdr,
                                     Placement_record* record) const
{
  record->output_name = nullptr;
  record->text_rank = -1;
  if (!this->include_section(relobj, name, shdr))
    return;
  record->bits |= Placement_record::included;
  size_t len = 0;
  // .zdebug names, and names output_name_for_input cannot map, are left to the full path.
  const char* mapped = has_zdebug_prefix(name) ? nullptr
                                               : Output_layout::output_name_for_input(relobj,
                                                                                      name, &len);
  if (mapped == nullptr)
    {
      record->bits |= Placement_record::by_name;
      return;
    }
  // A different pointer means an output name chosen by the linker; output_name stays null when the
  // input name is used as is.
  if (mapped != name)
    record->output_name = mapped;
  if (names_constructor_list(name))
    record->bits |= Placement_record::ctors_like;
  if (strcmp(name, ".debug_str") == 0)
    record->bits |= Placement_record::is_debug_str;
  // -1 marks a name outside the text prefixes; sorting is requested only for ranks 0 and up.
  record->text_rank = static_cast<int8_t>(output_text_prefix_index(name));
}

Output_section*
Output_layout::output_section_for_placing(const char* name, bool linker_owned, uint32_t type,
                                          uint64_t flags)
{
  // Linker-chosen names try mapped_section_hit first; on a miss, or for an input's own name,
  // output_section_named finds or makes the section.
  Output_section* os = linker_owned ? this->mapped_section_hit(name, type, flags) : nullptr;
  if (os == nullptr)
    os = this->output_section_named(name, strlen(name), linker_owned, type, flags,
                                    PLACE_UNRANKED, false);
  return os;
}

// Inputs of one output section past which its list grows by what is left
// to place rather than by doubling.
const size_t long_input_list = 4096;

// The record-driven counterpart of place_input_section, using a record from fill_placement_record.
// OS may carry the section when the caller already has it; otherwise the section is looked up by
// name and flags.
template<int size, bool big_endian>
Output_section*
Output_layout::place_recorded_section(Sized_relobj_file<size, big_endian>* relobj,
                                      const Placement_record& record, const char* name,
                                      const unsigned char* pshdr, unsigned int reloc_shndx,
                                      Output_section* os, int64_t* off)
{
  if ((record.bits & Placement_record::by_name) != 0)
    return this->place_input_section(relobj, record.shndx, name, pshdr, reloc_shndx, 0, off);
  *off = 0;
  // A record without the included bit drops the section, leaving *OFF at 0.
  if ((record.bits & Placement_record::included) == 0)
    return nullptr;
  // Records are placed only before input sections are attached.
  if (this->sections_are_attached_)
    quarn_unreachable();

  elf::Shdr<size, big_endian> shdr(pshdr);
  if (os == nullptr)
    {
      // linker_owned is what makes output_section_for_placing try the cache first.
      const bool linker_owned = record.output_name != nullptr;
      const char* output_name = linker_owned ? record.output_name : name;
      const uint32_t type = shdr.get_sh_type();
      const uint64_t flags = Output_layout::output_section_flags(shdr.get_sh_flags());
      os = this->output_section_for_placing(output_name, linker_owned, type, flags);
    }
  this->note_input_order<size>(os, relobj, record.shndx, name, shdr.get_sh_size(),
                               (record.bits & Placement_record::ctors_like) != 0,
                               link_parameters->options().text_reorder()
                                 && !this->section_ordering_specified_
                                 && record.text_rank >= 0);

  // The hints pass on name facts already worked out, so add_input_section need not work them out
  // again.
  Input_name_hints hints;
  hints.name_known = true;
  hints.is_debug_str = (record.bits & Placement_record::is_debug_str) != 0;
  hints.text_rank = record.text_rank;
  // The largest lists (code, unwind entries) grow to a hundred thousand
  // inputs here, one after the other: doubling them copied each several
  // times into fresh pages. Once a list is long, it takes room for every
  // record still to come at once; the pages never used are never touched.
  Output_section::Input_section_list& inputs = os->input_sections();
  // Only a full list of at least 4096 inputs grows this way: 4096 entries with 20000 placements
  // still to come reserve room for 24096.
  if (inputs.size() == inputs.capacity() && inputs.size() >= long_input_list)
    inputs.reserve(inputs.size() + this->pending_placements());
  *off = this->add_input_to_output(os, relobj, record.shndx, name, pshdr, reloc_shndx, hints);
  return os;
}

// For -r or --emit-relocs, adds the relocations of one input section to the REL or RELA section of
// DATA_SECTION. That section is made on first use, and the two sections are linked both ways.
template<int size, bool big_endian>
Output_section*
Output_layout::layout_reloc(Sized_relobj_file<size, big_endian>*, unsigned int,
                            const unsigned char* preloc_shdr, Output_section* data_section,
                            Reloc_strategy_list* strategies)
{
  const General_options& options = link_parameters->options();
  if (!options.relocatable() && !options.emit_relocs())
    quarn_unreachable();

  elf::Shdr<size, big_endian> shdr(preloc_shdr);
  const uint32_t sh_type = shdr.get_sh_type();
  std::string name;
  if (sh_type == elf::SHT_REL)
    name = ".rel";
  else if (sh_type == elf::SHT_RELA)
    name = ".rela";
  else
    quarn_unreachable();
  // The name is the prefix plus the data section's name: ".text" with RELA gives ".rela.text".
  name += data_section->name();

  Output_section* os = data_section->reloc_section();
  if (os == nullptr)
    {
      String_pool::Key key;
      const char* pooled = this->namepool_.add_with_length(name.c_str(), name.size(), true,
                                                           &key);
      // Relocations kept for a later link are never loaded, whatever the
      // input claims (a damaged input is reported by its object).
      os = this->create_output_section(pooled, sh_type, shdr.get_sh_flags() & ~elf::SHF_ALLOC,
                                       PLACE_UNRANKED, false);
      os->set_should_link_to_symtab();
      // sh_info names the data section, and the data section remembers this section, so later
      // inputs for the same data section reuse it.
      os->set_info_section(data_section);
      data_section->set_reloc_section(os);
    }

  // REL entries take two words and RELA entries three: 8 bytes for 32-bit REL, 24 for 64-bit RELA.
  os->set_entsize(sh_type == elf::SHT_REL ? 2 * (size / 8) : 3 * (size / 8));

  Output_section_data* posd;
  // Each input relocation section adds its own data to the shared output section, and STRATEGIES
  // is told which data is its own.
  if (sh_type == elf::SHT_REL)
    posd = new Output_relocatable_relocs<elf::SHT_REL, size, big_endian>(strategies);
  else
    posd = new Output_relocatable_relocs<elf::SHT_RELA, size, big_endian>(strategies);
  os->append_section_data(posd);
  strategies->set_output_data(posd);
  return os;
}

// In -r output, makes one SHT_GROUP output section for each input group. The signature symbol is
// set now when it is found; otherwise it is left to resolve_group_signature_symbols.
template<int size, bool big_endian>
Output_section*
Output_layout::layout_group(Global_symbol_table* symtab,
                            Sized_relobj_file<size, big_endian>* relobj, unsigned int,
                            const char* group_section_name, const char* signature,
                            const unsigned char* pshdr, uint32_t flags,
                            std::vector<unsigned int>* members)
{
  elf::Shdr<size, big_endian> shdr(pshdr);
  if (!link_parameters->options().relocatable() || shdr.get_sh_type() != elf::SHT_GROUP)
    quarn_unreachable();

  String_pool::Key key;
  const char* pooled = this->namepool_.add_with_length(group_section_name,
                                                       strlen(group_section_name), true, &key);
  Output_section* os = this->create_output_section(pooled, elf::SHT_GROUP, shdr.get_sh_flags(),
                                                   PLACE_UNRANKED, false);

  Global_symbol* sym = symtab->find_symbol(signature, nullptr);
  if (sym != nullptr)
    os->set_info_symndx(sym);
  else
    {
      // The first signature left unresolved reserves 16 entries per input file.
      if (this->group_signatures_.empty())
        this->group_signatures_.reserve(static_cast<size_t>(16) * this->number_of_input_files_);
      String_pool::Key sig_key;
      // The signature is interned in the symbol table's name pool, and the pooled pointer is the
      // one kept.
      const char* interned = symtab->namepool()->add_with_length(signature, strlen(signature),
                                                                 true, &sig_key);
      this->group_signatures_.push_back(std::make_pair(os, interned));
    }

  os->set_should_link_to_symtab();
  // Group contents are 4-byte words, a flag word followed by member indices; an input of 12 bytes
  // gives 3 words.
  os->set_entsize(4);

  os->append_section_data(new Output_data_group<size, big_endian>(
      relobj, shdr.get_sh_size() / 4, flags, members));
  return os;
}

// Settles every deferred group signature once the symbols are known, then empties the list, so a
// second call does nothing.
void
Output_layout::resolve_group_signature_symbols(Global_symbol_table* symtab)
{
  for (auto& p : this->group_signatures_)
    {
      Output_section* os = p.first;
      const char* signature = p.second;
      Global_symbol* sym = symtab->find_symbol(signature, nullptr);
      if (sym != nullptr)
        os->set_info_symndx(sym);
      else
        {
          // With no symbol, the group's own section symbol stands for the signature: the section
          // takes the signature's name, and sh_info points at that section symbol.
          if (strcmp(os->name(), signature) != 0)
            {
              String_pool::Key key;
              const char* pooled = this->namepool_.add_with_length(signature, strlen(signature),
                                                                   true, &key);
              os->set_name(pooled);
            }
          os->set_needs_symtab_index();
          os->set_info_section_symndx(os);
        }
    }
  this->group_signatures_.clear();
}

// Passes one debug section to the gdb index, making the .gdb_index output section on the first
// call. If choose_output_section returns null, the index stays unmade and the next call tries
// again.
Output_section*
Output_layout::add_to_name_index(bool is_type_unit, Relobj* object, const unsigned char* symbols,
                                 uint64_t symbols_size, unsigned int shndx,
                                 unsigned int reloc_shndx, unsigned int reloc_type)
{
  if (this->gdb_index_data_ == nullptr)
    {
      Output_section* os = this->choose_output_section(nullptr, ".gdb_index", elf::SHT_PROGBITS,
                                                       0, false, PLACE_UNRANKED, false, false,
                                                       false);
      if (os == nullptr)
        return nullptr;
      this->gdb_index_data_ = new Gdb_index(os);
      os->append_section_data(this->gdb_index_data_);
      // The index data is marked to follow the layout of the input sections.
      os->set_after_input_sections();
    }
  this->gdb_index_data_->scan_debug_section(is_type_unit, object, symbols, symbols_size, shndx,
                                            reloc_shndx, reloc_type);
  return this->gdb_index_data_->output_section();
}

// Returns the .eh_frame output section. The first call that gets a section also sets up the merged
// unwind data and its header; later calls only return the section.
Output_section*
Output_layout::create_eh_frame_section(const Relobj* relobj)
{
  Output_section* os = this->choose_output_section(
      relobj, ".eh_frame", link_parameters->target().unwind_section_type(), elf::SHF_ALLOC,
      false, PLACE_EH_FRAME, false, false, false);
  if (os == nullptr)
    return nullptr;
  // eh_frame_section_ is set once, so the setup below runs only for the first section obtained.
  if (this->eh_frame_section_ == nullptr)
    {
      this->eh_frame_section_ = os;
      Eh_frame* eh_frame = new Eh_frame();
      this->eh_frame_data_ = eh_frame;
      // In a merged link the header gets Eh_frame_hdr data built from the merged table, plus a
      // PT_GNU_EH_FRAME segment unless a PHDRS clause lists the segments.
      if (link_parameters->options().eh_frame_hdr() && !link_parameters->incremental_requested())
        {
          Output_section* hdr_os = this->choose_output_section(
              nullptr, ".eh_frame_hdr", link_parameters->target().unwind_section_type(),
              elf::SHF_ALLOC, false, PLACE_EH_FRAME, false, false, false);
          if (hdr_os != nullptr)
            {
              Eh_frame_hdr* hdr = new Eh_frame_hdr(os, eh_frame);
              hdr_os->append_section_data(hdr);
              hdr_os->set_after_input_sections();
              if (!this->has_phdrs_clause())
                {
                  Program_segment* segment =
                      this->make_output_segment(elf::PT_GNU_EH_FRAME, elf::PF_R);
                  segment->add_output_section_to_nonload(hdr_os, elf::PF_R);
                }
              eh_frame->set_eh_frame_hdr(hdr);
            }
        }
      else if (link_parameters->options().eh_frame_hdr() && this->incremental_base_ == nullptr)
        {
          // Unmerged: the table is read back from the output once written,
          // and follows the unwind table so that it is sized after it.
          Output_section* hdr_os = this->choose_output_section(
              nullptr, ".eh_frame_hdr", link_parameters->target().unwind_section_type(),
              elf::SHF_ALLOC, false, PLACE_EH_FRAME, false, false, false);
          if (hdr_os != nullptr)
            add_eh_frame_index(this, os, hdr_os);
        }
    }
  return os;
}

template<int size, bool big_endian>
Output_section*
Output_layout::layout_eh_frame(Sized_relobj_file<size, big_endian>* relobj,
                               const unsigned char* symbols, uint64_t symbols_size,
                               const unsigned char* symbol_names, uint64_t symbol_names_size,
                               unsigned int shndx, const unsigned char* pshdr,
                               unsigned int reloc_shndx, unsigned int reloc_type, int64_t* off)
{
  elf::Shdr<size, big_endian> shdr(pshdr);
  const uint32_t sh_type = shdr.get_sh_type();
  if ((sh_type != link_parameters->target().unwind_section_type()
       && sh_type != elf::SHT_PROGBITS)
      || (shdr.get_sh_flags() & elf::SHF_ALLOC) == 0)
    quarn_unreachable();

  // A null section means .eh_frame is discarded, and the input with it.
  Output_section* os = this->create_eh_frame_section(relobj);
  if (os == nullptr)
    return nullptr;
  if (os != this->eh_frame_section_)
    quarn_unreachable();

  if (!link_parameters->incremental_requested())
    {
      Eh_frame* eh_frame = static_cast<Eh_frame*>(this->eh_frame_data_);
      // add_input_eh_frame decides what happens to the input: merged, terminator-only, or placed
      // below as an ordinary section.
      int disposition = eh_frame->add_input_eh_frame(relobj, symbols, symbols_size,
                                                     symbol_names, symbol_names_size, shndx,
                                                     reloc_shndx, reloc_type);
      // A merged input's bytes live in the shared data, so *off is -1 rather than an offset.
      if (disposition == EH_FRAME_MERGED)
        {
          const uint64_t old_flags = os->flags();
          os->merge_input_section_flags(shdr.get_sh_flags());
          const uint64_t mask = elf::SHF_WRITE | elf::SHF_EXECINSTR;
          // A writable .eh_frame is read-only after relocation.
          if ((os->flags() & mask) != (old_flags & mask))
            {
              os->set_is_relro();
              os->set_order(PLACE_RELRO);
            }
          *off = -1;
          return os;
        }
      // The merged data goes where the first terminator-only section (the
      // start-up object's) would have been.
      if (disposition == EH_FRAME_END_MARKER && !this->added_eh_frame_data_)
        {
          os->append_section_data(this->eh_frame_data_);
          this->added_eh_frame_data_ = true;
        }
    }

  // Unmerged, a start-up object's end marker would end the table before
  // the inputs after it and the room left for updates: it is left out.
  if (link_parameters->incremental_requested() && shdr.get_sh_size() == 4)
    {
      uint64_t len = 0;
      const unsigned char* p = relobj->section_contents(shndx, &len, false);
      // Only a 4-byte section of four zero bytes is dropped.
      if (len == 4 && p != nullptr && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)
        return nullptr;
    }
  // Unmerged, the records of all inputs follow one another: a zero gap
  // left by 8-byte alignment would read as the end of the table, so an
  // incremental link packs them at the 4 bytes the format needs.
  unsigned char packed[elf::Elf_sizes<size>::shdr_size];
  // pshdr points at the input's own header, so the header is copied and only the copy's alignment
  // is lowered.
  if (link_parameters->incremental_requested() && shdr.get_sh_addralign() > 4)
    {
      memcpy(packed, pshdr, sizeof packed);
      elf::Shdr_write<size, big_endian>(packed).put_sh_addralign(4);
      pshdr = packed;
    }
  *off = this->add_input_to_output(os, relobj, shndx, ".eh_frame", pshdr, reloc_shndx);
  return os;
}

// Appends the merged data when no terminator input has done so, so that it reaches the section
// exactly once.
void
Output_layout::attach_eh_frame_data()
{
  // Without merged unwind data there is nothing to attach.
  if (link_parameters->incremental_requested())
    return;
  if (this->eh_frame_section_ != nullptr && this->eh_frame_data_ != nullptr
      && !this->added_eh_frame_data_)
    {
      this->eh_frame_section_->append_section_data(this->eh_frame_data_);
      this->added_eh_frame_data_ = true;
    }
}

// Adds the unwind records of a PLT the linker made to the merged data, making .eh_frame if needed;
// incremental links keep no merged data and skip this.
void
Output_layout::add_plt_unwind_info(Output_data* plt, const unsigned char* cie_data,
                                   size_t cie_length, const unsigned char* fde_data,
                                   size_t fde_length)
{
  if (link_parameters->incremental_requested())
    return;
  Output_section* os = this->create_eh_frame_section(nullptr);
  if (os == nullptr)
    return;
  static_cast<Eh_frame*>(this->eh_frame_data_)
      ->add_ehframe_for_plt(plt, cie_data, cie_length, fde_data, fde_length);
  if (!this->added_eh_frame_data_)
    {
      os->append_section_data(this->eh_frame_data_);
      this->added_eh_frame_data_ = true;
    }
}

// Withdraws the PLT's records; does nothing in incremental links or before any merged data exists.
void
Output_layout::remove_plt_unwind_info(Output_data* plt, const unsigned char* cie_data,
                                      size_t cie_length, const unsigned char*, size_t)
{
  if (link_parameters->incremental_requested() || this->eh_frame_data_ == nullptr)
    return;
  static_cast<Eh_frame*>(this->eh_frame_data_)->remove_ehframe_for_plt(plt, cie_data, cie_length);
}

// True when a SECTIONS clause maps this input section and marks it KEEP; without a clause it is
// always false.
bool
Output_layout::script_keeps_section(const Relobj* relobj, const char* name) const
{
  if (!this->has_sections_clause())
    return false;
  Output_section** slot = nullptr;
  int kind = 0;
  bool keep = false;
  const char* file_name = relobj != nullptr ? relobj->name().c_str() : nullptr;
  // The clause matches by file and section name; a null name means no rule matched.
  const char* output_name = this->script_settings_->sections_clause().section_name_for_input(
      file_name, name, &slot, &kind, &keep, true);
  return output_name != nullptr && keep;
}

void
Output_layout::insert_section_segment_map(const Relobj* relobj, unsigned int shndx,
                                          const Unique_segment_info& info)
{
  if (!this->unique_segment_for_sections_specified_)
    quarn_unreachable();
  // A later entry for the same section replaces the earlier one.
  this->section_segment_map_[Section_id(relobj, shndx)] = info;
}

void
Output_layout::use_incremental_base(Incremental_binary* base)
{
  this->incremental_base_ = base;
  // The whole previous file, growable; the rebuilt sections take their
  // ranges out of it.
  this->free_list_.init(static_cast<int64_t>(base->file_size()), true);
}

// Rebuilds an output section of the incremental base from its header: address, offset, size and
// alignment stay as in the base file, and the file range the section uses leaves the free list.
// With --gdb-index, .gdb_index returns null.
template<int size, bool big_endian>
Output_section*
Output_layout::recreate_fixed_section(const char* name, const unsigned char* pshdr)
{
  elf::Shdr<size, big_endian> shdr(pshdr);
  if (link_parameters->options().gdb_index() && shdr.get_sh_type() == elf::SHT_PROGBITS
      && strcmp(name, ".gdb_index") == 0)
    return nullptr;
  String_pool::Key key;
  const char* pooled = this->namepool_.add_with_length(name, strlen(name), true, &key);
  // Found by the flags that input sections look it up with. The program
  // interpreter's name is the layout's own section, first of all as in
  // the full link: ranked by its flags it would follow the code, and every
  // section index behind it would change.
  const Placement_class order
    = strcmp(name, ".interp") == 0 && (shdr.get_sh_flags() & elf::SHF_ALLOC) != 0
          ? PLACE_INTERP : PLACE_UNRANKED;
  Output_section* os = this->find_or_make_output_section(
      pooled, key, shdr.get_sh_type(), Output_layout::output_section_flags(shdr.get_sh_flags()),
      order, false);
  os->fix_layout_from_base(shdr.get_sh_addr(), static_cast<int64_t>(shdr.get_sh_offset()),
                           shdr.get_sh_size(), shdr.get_sh_addralign());
  // NOBITS sections own no file bytes. Any other section removes its range: offset 0x1000 with
  // size 0x200 removes 0x1000 up to 0x1200.
  if (shdr.get_sh_type() != elf::SHT_NOBITS)
    this->free_list_.remove(static_cast<int64_t>(shdr.get_sh_offset()),
                            static_cast<int64_t>(shdr.get_sh_offset() + shdr.get_sh_size()));
  return os;
}

// Defines __start_X and __stop_X for each output section X whose name uses only digits, ASCII
// letters and '_'. "my_data" qualifies; ".data" does not, because of its dot. The two calls differ
// only in the name and in the second-to-last argument, which is true for __stop_.
void
Output_layout::define_start_stop_symbols(Global_symbol_table* symtab)
{
  for (Output_section* os : this->section_list_)
    {
      const char* name = os->name();
      bool is_c_identifier = true;
      for (const char* p = name; *p != '\0'; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')
              || *p == '_'))
          {
            is_c_identifier = false;
            break;
          }
      if (!is_c_identifier)
        continue;
      std::string start_name = std::string("__start_") + name;
      std::string stop_name = std::string("__stop_") + name;
      symtab->define_in_output_data(start_name.c_str(), nullptr, defined_by_linker, os, 0, 0,
                                    elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_PROTECTED, 0,
                                    false, true);
      symtab->define_in_output_data(stop_name.c_str(), nullptr, defined_by_linker, os, 0, 0,
                                    elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_PROTECTED, 0,
                                    true, true);
    }
}

// Explicit instantiations of the templates above for each size and byte order, so that other files
// can call them without seeing the definitions.
#define QUARN_INSTANTIATE(size, big_endian)                                                    \
  template bool Output_layout::include_section<size, big_endian>(                              \
      Sized_relobj_file<size, big_endian>*, const char*, const unsigned char*) const;          \
  template Output_section* Output_layout::place_input_section<size, big_endian>(               \
      Sized_relobj_file<size, big_endian>*, unsigned int, const char*, const unsigned char*,    \
      unsigned int, unsigned int, int64_t*);                                                    \
  template Output_section* Output_layout::layout_reloc<size, big_endian>(                      \
      Sized_relobj_file<size, big_endian>*, unsigned int, const unsigned char*,                 \
      Output_section*, Reloc_strategy_list*);                                                   \
  template Output_section* Output_layout::layout_group<size, big_endian>(                      \
      Global_symbol_table*, Sized_relobj_file<size, big_endian>*, unsigned int, const char*,    \
      const char*, const unsigned char*, uint32_t, std::vector<unsigned int>*);                 \
  template Output_section* Output_layout::layout_eh_frame<size, big_endian>(                   \
      Sized_relobj_file<size, big_endian>*, const unsigned char*, uint64_t,                     \
      const unsigned char*, uint64_t, unsigned int, const unsigned char*, unsigned int,         \
      unsigned int, int64_t*);                                                                  \
  template Output_section* Output_layout::recreate_fixed_section<size, big_endian>(            \
      const char*, const unsigned char*);                                                       \
  template void Output_layout::fill_placement_record<size, big_endian>(                        \
      Sized_relobj_file<size, big_endian>*, const char*, const unsigned char*,                  \
      Placement_record*) const;                                                                 \
  template Output_section* Output_layout::place_recorded_section<size, big_endian>(            \
      Sized_relobj_file<size, big_endian>*, const Placement_record&, const char*,               \
      const unsigned char*, unsigned int, Output_section*, int64_t*);

QUARN_INSTANTIATE(32, false)
QUARN_INSTANTIATE(32, true)
QUARN_INSTANTIATE(64, false)
QUARN_INSTANTIATE(64, true)

#undef QUARN_INSTANTIATE

} // namespace quarn
