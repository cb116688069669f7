// The layout object and the one road by which output sections come into
// being: the name mapping, the section-name map and the placement classes.
#include "linker/layout/layout.h"

#include "linker/layout/compress.h"
#include "linker/layout/reduced-debug.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "elf/constants.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-guard.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/incremental/incremental.h"
#include "linker/input/compressed.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/reloc/target.h"
#include "linker/script/script.h"

namespace quarn
{

// ----------------------------------------------------------------------
// Output_layout

Output_layout::Output_layout(int number_of_input_files, Script_settings* script_settings)
  : number_of_input_files_(number_of_input_files), script_settings_(script_settings)
{
  this->namepool_.set_optimize();
  // Reserving room up front lets the first dozen segments and the first two special outputs be
  // pushed without the vectors reallocating.
  this->segment_list_.reserve(12);
  this->special_output_list_.reserve(2);
  // The options are tested for validity first: the && stops before incremental_requested() is
  // asked when they are not yet set. The incremental input list is only made when an incremental
  // link is requested.
  if (link_parameters->options_valid() && link_parameters->incremental_requested())
    this->incremental_inputs_ = new Incremental_input_list();
}

// The layout lives until the process exits; what it made is not freed one
// by one.
Output_layout::~Output_layout()
{
  this->uninstall_expression_environment();
}

bool
Output_layout::has_sections_clause() const
{
  // With no script settings at all there is no SECTIONS clause, so every caller takes the default
  // naming and placement path.
  return this->script_settings_ != nullptr && this->script_settings_->saw_sections_clause();
}

bool
Output_layout::has_phdrs_clause() const
{
  return this->script_settings_ != nullptr && this->script_settings_->saw_phdrs_clause();
}

// Drops the bits that describe an input section rather than an output section, so inputs that
// differ only in them share one output section. For example SHF_ALLOC|SHF_MERGE|SHF_STRINGS (0x32)
// becomes SHF_ALLOC (0x2). SHF_LINK_ORDER survives only in relocatable output, and the last step
// keeps only the low 32 bits.
uint64_t
Output_layout::output_section_flags(uint64_t flags)
{
  uint64_t mask = elf::SHF_INFO_LINK | elf::SHF_GROUP | elf::SHF_COMPRESSED | elf::SHF_MERGE
                  | elf::SHF_STRINGS;
  if (!link_parameters->options().relocatable())
    mask |= elf::SHF_LINK_ORDER;
  return (flags & ~mask) & 0xffffffffULL;
}

std::string
corresponding_uncompressed_section_name(const std::string& name)
{
  // The name must start with ".z": ".zdebug_info" yields ".debug_info". Any other name is a broken
  // precondition.
  if (name.size() < 2 || name[0] != '.' || name[1] != 'z')
    quarn_unreachable();
  return "." + name.substr(2);
}

// Delegates, so the placement rank of a .text member and the rank of its name share one prefix
// list.
int
text_prefix_index(const char* name)
{
  // The same prefixes in the same order as the members of .text are ranked by.
  return output_text_prefix_index(name);
}

namespace
{

// One row of a name-mapping table: a prefix row (from_len > 0) matches names
// that begin with FROM; an exact row (from_len 0) matches FROM itself.
struct Section_name_mapping
{
  // For a prefix row, the input name must begin with these characters. For an exact row, it must
  // equal them.
  const char* from;
  // This is the length of FROM without its terminating NUL for a prefix row, and 0 for an exact
  // row; that 0 is what selects strcmp over strncmp.
  int from_len;
  const char* to;
  // This length goes back to the caller through *plen, so the output name never has to be measured
  // again.
  int to_len;
};

// sizeof on a string literal counts the NUL, hence the minus one: ".text." gives 6. Both macros
// therefore only work with literal arguments.
#define QUARN_PREFIX(from, to) { from, sizeof(from) - 1, to, sizeof(to) - 1 }
#define QUARN_EXACT(from, to) { from, 0, to, sizeof(to) - 1 }

// The first matching row wins, so longer prefixes come before shorter ones. ".data.rel.ro.local.x"
// must hit its own row before ".data.rel.ro." or ".data." does. The exact rows keep bare names
// whole: without them ".data.rel.ro" would match the ".data." prefix and go to ".data". The ARM
// rows have no trailing dot, so they also match the bare names.
const Section_name_mapping section_name_mapping[] = {
  QUARN_PREFIX(".text.", ".text"),
  QUARN_PREFIX(".rodata.", ".rodata"),
  QUARN_PREFIX(".data.rel.ro.local.", ".data.rel.ro.local"),
  QUARN_EXACT(".data.rel.ro.local", ".data.rel.ro.local"),
  QUARN_PREFIX(".data.rel.ro.", ".data.rel.ro"),
  QUARN_EXACT(".data.rel.ro", ".data.rel.ro"),
  QUARN_PREFIX(".data.", ".data"),
  QUARN_PREFIX(".bss.", ".bss"),
  QUARN_PREFIX(".tdata.", ".tdata"),
  QUARN_PREFIX(".tbss.", ".tbss"),
  QUARN_PREFIX(".init_array.", ".init_array"),
  QUARN_PREFIX(".fini_array.", ".fini_array"),
  QUARN_PREFIX(".sdata.", ".sdata"),
  QUARN_PREFIX(".sbss.", ".sbss"),
  QUARN_PREFIX(".sdata2.", ".sdata"),
  QUARN_PREFIX(".sbss2.", ".sbss"),
  QUARN_PREFIX(".lrodata.", ".lrodata"),
  QUARN_PREFIX(".ldata.", ".ldata"),
  QUARN_PREFIX(".lbss.", ".lbss"),
  QUARN_PREFIX(".gcc_except_table.", ".gcc_except_table"),
  QUARN_PREFIX(".gnu.linkonce.d.rel.ro.local.", ".data.rel.ro.local"),
  QUARN_PREFIX(".gnu.linkonce.d.rel.ro.", ".data.rel.ro"),
  QUARN_PREFIX(".gnu.linkonce.t.", ".text"),
  QUARN_PREFIX(".gnu.linkonce.r.", ".rodata"),
  QUARN_PREFIX(".gnu.linkonce.d.", ".data"),
  QUARN_PREFIX(".gnu.linkonce.b.", ".bss"),
  QUARN_PREFIX(".gnu.linkonce.s.", ".sdata"),
  QUARN_PREFIX(".gnu.linkonce.sb.", ".sbss"),
  QUARN_PREFIX(".gnu.linkonce.s2.", ".sdata"),
  QUARN_PREFIX(".gnu.linkonce.sb2.", ".sbss"),
  QUARN_PREFIX(".gnu.linkonce.wi.", ".debug_info"),
  QUARN_PREFIX(".gnu.linkonce.td.", ".tdata"),
  QUARN_PREFIX(".gnu.linkonce.tb.", ".tbss"),
  QUARN_PREFIX(".gnu.linkonce.lr.", ".lrodata"),
  QUARN_PREFIX(".gnu.linkonce.l.", ".ldata"),
  QUARN_PREFIX(".gnu.linkonce.lb.", ".lbss"),
  QUARN_PREFIX(".ARM.extab", ".ARM.extab"),
  QUARN_PREFIX(".gnu.linkonce.armextab.", ".ARM.extab"),
  QUARN_PREFIX(".ARM.exidx", ".ARM.exidx"),
  QUARN_PREFIX(".gnu.linkonce.armexidx.", ".ARM.exidx"),
  QUARN_PREFIX(".gnu.build.attributes.", ".gnu.build.attributes"),
};

// Consulted only with keep_text_section_prefix. ".text.hot.f" maps to ".text.hot". The exact rows
// stop bare ".text.hot" from reaching the final ".text." row, which sends every other member to
// ".text".
const Section_name_mapping text_section_name_mapping[] = {
  QUARN_PREFIX(".text.hot.", ".text.hot"),
  QUARN_EXACT(".text.hot", ".text.hot"),
  QUARN_PREFIX(".text.unlikely.", ".text.unlikely"),
  QUARN_EXACT(".text.unlikely", ".text.unlikely"),
  QUARN_PREFIX(".text.startup.", ".text.startup"),
  QUARN_EXACT(".text.startup", ".text.startup"),
  QUARN_PREFIX(".text.exit.", ".text.exit"),
  QUARN_EXACT(".text.exit", ".text.exit"),
  QUARN_PREFIX(".text.", ".text"),
};

#undef QUARN_PREFIX
#undef QUARN_EXACT

// Returns the output name of the first matching row and sets *plen to its length. With no match it
// returns null and leaves *plen alone.
template<size_t n>
const char*
match_section_name(const Section_name_mapping (&table)[n], const char* name, size_t* plen)
{
  // Every row names a section beginning with a dot: comparing the letter
  // after it first spares most rows a call, as most names match none.
  if (name[0] != '.' || name[1] == '\0')
    return nullptr;
  // Checking the second character first means ".text.f" is only string-compared against rows such
  // as ".text.", ".tdata." and ".tbss.".
  for (const Section_name_mapping& row : table)
    {
      if (row.from[1] != name[1])
        continue;
      // A prefix row compares only FROM_LEN characters, so ".text." matches ".text.foo". It does
      // not match ".text" itself, which is one character short.
      bool match = row.from_len > 0 ? strncmp(name, row.from, row.from_len) == 0
                                    : strcmp(name, row.from) == 0;
      if (match)
        {
          *plen = row.to_len;
          return row.to;
        }
    }
  return nullptr;
}

// The base name of RELOBJ begins with MATCH, is two or three characters
// longer and ends in ".o" (crtbegin.o, crtbeginS.o, crtendT.o).
bool
object_base_name_matches(const Relobj* relobj, const char* match)
{
  // Only the part after the last slash counts: "/lib/crtbeginS.o" is tested as "crtbeginS.o".
  const std::string& name = relobj->name();
  size_t slash = name.rfind('/');
  const char* base = name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  size_t base_len = strlen(base);
  size_t match_len = strlen(match);
  if (strncmp(base, match, match_len) != 0)
    return false;
  // With MATCH "crtbegin" (8 characters), "crtbegin.o" (10) and "crtbeginS.o" (11) pass.
  // "crtbegin_xy.o" (13) does not.
  if (base_len != match_len + 2 && base_len != match_len + 3)
    return false;
  return base[base_len - 2] == '.' && base[base_len - 1] == 'o';
}

} // namespace

// When no rule applies, NAME comes back unchanged and *plen is not written. Callers must therefore
// preset *plen to strlen(NAME), as output_name_for_input does.
const char*
Output_layout::default_output_section_name(const Relobj* relobj, const char* name, size_t* plen)
{
  const General_options& options = link_parameters->options();
  // The prefix test spares the text table's scan for names that cannot match it. If the text table
  // misses, the general table still gets its turn.
  if (options.keep_text_section_prefix() && strncmp(name, ".text", 5) == 0)
    {
      const char* result = match_section_name(text_section_name_mapping, name, plen);
      if (result != nullptr)
        return result;
    }

  const char* result = match_section_name(section_name_mapping, name, plen);
  if (result != nullptr)
    return result;

  // Covers ".ctors.NNN" and ".dtors.NNN" (7-character prefixes). They go to the array sections
  // (length 11) when constructors live in init arrays, and otherwise to the bare lists (length 6).
  if (strncmp(name, ".ctors.", 7) == 0 || strncmp(name, ".dtors.", 7) == 0)
    {
      if (options.ctors_in_init_array())
        {
          *plen = 11;
          return name[1] == 'c' ? ".init_array" : ".fini_array";
        }
      *plen = 6;
      return name[1] == 'c' ? ".ctors" : ".dtors";
    }

  // A bare .ctors or .dtors moves into the arrays unless it came from crtbegin*.o or crtend*.o.
  // With no object, the move is made.
  if (options.ctors_in_init_array()
      && (strcmp(name, ".ctors") == 0 || strcmp(name, ".dtors") == 0)
      && (relobj == nullptr
          || (!object_base_name_matches(relobj, "crtbegin")
              && !object_base_name_matches(relobj, "crtend"))))
    {
      *plen = 11;
      return name[1] == 'c' ? ".init_array" : ".fini_array";
    }

  return name;
}

Output_section*
Output_layout::choose_output_section(const Relobj* relobj, const char* name, uint32_t type,
                                     uint64_t flags, bool is_input_section,
                                     Placement_class order, bool is_relro, bool is_reloc,
                                     bool match_input_spec)
{
  // Input sections can no longer be routed once sections are attached to segments.
  if (is_input_section && this->sections_are_attached_)
    quarn_unreachable();

  // Flags are normalised before any lookup, so input-only bits never split one output section into
  // two.
  flags = Output_layout::output_section_flags(flags);

  // Relocation sections never go through the SECTIONS rules.
  if (this->has_sections_clause() && !is_reloc)
    {
      // The SECTIONS rules decide names, kinds and discards by name alone.
      Sections_clause& clause = this->script_settings_->sections_clause();
      const char* file_name = relobj != nullptr ? relobj->name().c_str() : nullptr;
      Output_section** slot = nullptr;
      int kind = 0;
      bool keep = false;
      const char* input_name = name;
      // Returns the output name, or null when the clause discards this input. It also reports the
      // clause's cell for the output section in SLOT and the rule's kind in KIND.
      name = clause.section_name_for_input(file_name, name, &slot, &kind, &keep,
                                           match_input_spec);
      if (name == nullptr)
        {
          if (link_parameters->is_debugging_enabled(DEBUG_SCRIPT))
            link_parameters->errors()->emit_debug(
                "Unable to create output section '%s' because it is not allowed by the "
                "SECTIONS clause of the linker script",
                input_name);
          return nullptr;
        }
      // Kind 1, the case that is marked no-load below, keeps only SHF_ALLOC from the input flags.
      // No other nonzero kind can reach here.
      if (kind == 1)
        flags &= elf::SHF_ALLOC;
      else if (kind != 0)
        quarn_unreachable();

      // The first input that names a clause section creates it and stores it in the cell. Later
      // inputs reuse it and only merge their flags in.
      if (slot != nullptr)
        {
          if (*slot != nullptr)
            {
              (*slot)->merge_input_section_flags(flags);
              return *slot;
            }
          // The clause keeps its names for the whole link: no copy.
          String_pool::Key key;
          name = this->namepool_.add_with_length(name, strlen(name), false, &key);
          Output_section* os = this->create_output_section(name, type, flags, order, is_relro);
          os->set_found_in_sections_clause();
          if (kind == 1)
            {
              os->set_is_noload();
              // A no-load section that is not allocated may already carry layout values. They must
              // still be the empty ones (address 0, no offset, no data size) before they are
              // cleared.
              if ((os->flags() & elf::SHF_ALLOC) == 0 && os->is_address_valid())
                {
                  if (os->address() != 0 || os->is_offset_valid() || os->is_data_size_valid())
                    quarn_unreachable();
                  os->clear_layout_values();
                }
            }
          *slot = os;
          return os;
        }
    }

  // The string must outlive NAME, which points into it until output_section_named copies it into
  // the pool. Because such a name is never linker-owned, the hit cache never keeps it.
  std::string uncompressed;
  if (has_zdebug_prefix(name))
    {
      uncompressed = corresponding_uncompressed_section_name(name);
      name = uncompressed.c_str();
    }

  size_t len = strlen(name);
  bool linker_owned = false;
  // Renaming such as .text.f to .text happens only for input sections, without a SECTIONS clause
  // and outside relocatable links. A -r output keeps the input names.
  if (is_input_section && !this->has_sections_clause()
      && !link_parameters->options().relocatable())
    {
      const char* mapped = Output_layout::output_name_for_input(relobj, name, &len);
      // Any other answer is the input's own name, whose storage goes with
      // its object.
      linker_owned = mapped != name;
      name = mapped;
    }
  // Everything that reaches this point is found or made by name, type and flags through the
  // section-name map.
  return this->output_section_named(name, len, linker_owned, type, flags, order, is_relro);
}

// Returns the output name, and its length in *plen, for an input section named NAME.
const char*
Output_layout::output_name_for_input(const Relobj* relobj, const char* name, size_t* plen)
{
  const size_t name_length = strlen(name);
  *plen = name_length;
  // The target gets the first say. *plen is set beforehand so that a target answer of NAME itself
  // comes with the right length.
  const char* mapped = link_parameters->target().map_output_section_name(relobj, name, plen);
  // The target may have written *plen before declining, so the length is reset before the default
  // rules run.
  if (mapped == nullptr)
    {
      *plen = name_length;
      mapped = Output_layout::default_output_section_name(relobj, name, plen);
    }
  return mapped;
}

Output_section*
Output_layout::output_section_named(const char* name, size_t len, bool linker_owned,
                                    uint32_t type, uint64_t flags, Placement_class order,
                                    bool is_relro)
{
  // The cache is indexed by the name's address, type and flags. Comparing pointers is enough
  // because linker-owned names are fixed strings whose addresses never change. A hit skips both
  // the pool and the map, and a colliding name simply overwrites the slot.
  Mapped_section_hit* hit = nullptr;
  if (linker_owned)
    {
      hit = &this->mapped_section_hits_[mapped_section_slot(name, type, flags)];
      if (hit->name == name && hit->type == type && hit->flags == flags)
        return hit->os;
    }
  String_pool::Key key;
  // Here the pool does copy, so the key also covers names whose storage goes away later.
  const char* pooled = this->namepool_.add_with_length(name, len, true, &key);
  Output_section* os = this->find_or_make_output_section(pooled, key, type, flags, order,
                                                         is_relro);
  if (hit != nullptr)
    *hit = Mapped_section_hit{ name, type, flags, os };
  return os;
}

Output_section*
Output_layout::find_or_make_output_section(const char* name, String_pool::Key name_key,
                                           uint32_t type, uint64_t flags, Placement_class order,
                                           bool is_relro)
{
  // The array types are looked up as PROGBITS, so a PROGBITS ".init_array" and an SHT_INIT_ARRAY
  // one share one section. Dropping WRITE and EXECINSTR from the key does the same for inputs that
  // differ only in those flags: ".data" with "aw" and ".data" with "a" share one entry.
  uint32_t lookup_type = type;
  if (type == elf::SHT_INIT_ARRAY || type == elf::SHT_FINI_ARRAY
      || type == elf::SHT_PREINIT_ARRAY)
    lookup_type = elf::SHT_PROGBITS;
  uint64_t lookup_flags = flags & ~(elf::SHF_WRITE | elf::SHF_EXECINSTR);

  Section_name_key key{name_key, lookup_type, lookup_flags};
  // Mostly the section is there: a lookup spares making a map node only
  // to throw it away.
  auto found = this->section_name_map_.find(key);
  if (found != this->section_name_map_.end())
    return found->second;
  // The new key's entry exists from here on, and its value is filled in at the end.
  this->section_name_map_.emplace(key, nullptr);

  Output_section* os = nullptr;
  if (lookup_type == elf::SHT_PROGBITS)
    {
      // A flagless PROGBITS input joins any non-TLS section of the same name and an array-like
      // type, whatever that section's flags are.
      if (flags == 0)
        {
          Output_section* same_name = this->lookup_section_by_name(name);
          if (same_name != nullptr
              && (same_name->type() == elf::SHT_PROGBITS
                  || same_name->type() == elf::SHT_INIT_ARRAY
                  || same_name->type() == elf::SHT_FINI_ARRAY
                  || same_name->type() == elf::SHT_PREINIT_ARRAY)
              && (same_name->flags() & elf::SHF_TLS) == 0)
            os = same_name;
        }
      else if ((flags & elf::SHF_TLS) == 0)
        {
          // A flagged, non-TLS input joins a section of this name made earlier for flagless
          // inputs, if there is one.
          auto p = this->section_name_map_.find(Section_name_key{name_key, lookup_type, 0});
          if (p != this->section_name_map_.end())
            os = p->second;
        }
    }

  if (os == nullptr)
    os = this->create_output_section(name, type, flags, order, is_relro);
  // The map may have rehashed while the section was made.
  this->section_name_map_[key] = os;
  return os;
}

Output_section*
Output_layout::create_output_section(const char* name, uint32_t type, uint64_t flags,
                                     Placement_class order, bool is_relro)
{
  const General_options& options = link_parameters->options();
  const bool sections_clause = this->has_sections_clause();

  // Debug sections whose contents change after relocation: compressed, or
  // cut down to the compile units.
  Output_section* os = nullptr;
  const bool is_alloc = (flags & elf::SHF_ALLOC) != 0;
  // Compression wins over cutting down: with both options set, .debug_info and .debug_abbrev are
  // made as compressed sections.
  if (!is_alloc && strcmp(options.compress_debug_sections(), "none") != 0
      && strncmp(name, ".debug", 6) == 0)
    os = new Output_compressed_section(&options, name, type, flags);
  else if (!is_alloc && options.strip_debug_non_line() && strcmp(name, ".debug_abbrev") == 0)
    {
      this->reduced_debug_abbrev_ = new Output_reduced_debug_abbrev_section(name, type, flags);
      // Whichever of the pair is made second links the two, so the order in which the inputs come
      // does not matter.
      if (this->reduced_debug_info_ != nullptr)
        {
          this->reduced_debug_info_->set_abbreviations(this->reduced_debug_abbrev_);
          this->reduced_debug_abbrev_->set_info_section(this->reduced_debug_info_);
        }
      os = this->reduced_debug_abbrev_;
    }
  else if (!is_alloc && options.strip_debug_non_line() && strcmp(name, ".debug_info") == 0)
    {
      this->reduced_debug_info_ = new Output_reduced_debug_info_section(name, type, flags);
      if (this->reduced_debug_abbrev_ != nullptr)
        {
          this->reduced_debug_info_->set_abbreviations(this->reduced_debug_abbrev_);
          this->reduced_debug_abbrev_->set_info_section(this->reduced_debug_info_);
        }
      os = this->reduced_debug_info_;
    }
  if (os != nullptr)
    {
      // Both kinds are written only once every input section is in place, and then processed
      // again.
      os->set_after_input_sections();
      os->set_requires_postprocessing();
    }
  else
    {
      if (type == elf::SHT_PROGBITS)
        {
          // The test is a prefix test, so ".init_array.00100" also gets the array type. The type
          // changes only for sections that are not made by the special cases above.
          if (strncmp(name, ".init_array", 11) == 0)
            type = elf::SHT_INIT_ARRAY;
          else if (strncmp(name, ".preinit_array", 14) == 0)
            type = elf::SHT_PREINIT_ARRAY;
          else if (strncmp(name, ".fini_array", 11) == 0)
            type = elf::SHT_FINI_ARRAY;
        }
      os = link_parameters->target().new_output_section_object(name, type, flags);
    }

  bool is_relro_local = false;
  // Code (a damaged input's writable code too) never joins the read-only
  // data after relocation: that segment is read-write only.
  if (!sections_clause && options.relro() && (flags & elf::SHF_ALLOC) != 0
      && (flags & elf::SHF_WRITE) != 0 && (flags & elf::SHF_EXECINSTR) == 0)
    {
      // Only allocated, writable, non-code sections are classified here, and only without a
      // SECTIONS clause and with relro on. Array sections, TLS PROGBITS, the listed names and
      // anything the caller marks become relro.
      if (type == elf::SHT_INIT_ARRAY || type == elf::SHT_FINI_ARRAY
          || type == elf::SHT_PREINIT_ARRAY)
        os->set_is_relro();
      else if (type == elf::SHT_PROGBITS && (flags & elf::SHF_TLS) != 0)
        os->set_is_relro();
      else if (strcmp(name, ".data.rel.ro") == 0 || strcmp(name, ".ctors") == 0
               || strcmp(name, ".dtors") == 0 || strcmp(name, ".jcr") == 0)
        os->set_is_relro();
      else if (strcmp(name, ".data.rel.ro.local") == 0)
        {
          os->set_is_relro();
          // The flag is used only to pick PLACE_RELRO_LOCAL instead of PLACE_RELRO.
          is_relro_local = true;
        }
      else if (is_relro)
        os->set_is_relro();
    }
  else if (is_relro)
    os->set_is_relro();

  // Non-allocated sections stay unranked: default_section_order accepts only allocated ones.
  if (order == PLACE_UNRANKED && (flags & elf::SHF_ALLOC) != 0)
    order = this->default_section_order(os, is_relro_local);
  os->set_order(order);

  // The target sees the section with its order already set and before it enters the section list.
  link_parameters->target().on_new_output_section(os);

  this->section_list_.push_back(os);

  if (!sections_clause)
    {
      const bool relocatable = options.relocatable();
      // The arrays become sortable except in -r links. .ctors and .dtors become sortable only
      // while they are kept apart from the arrays.
      if ((!relocatable && (strcmp(name, ".init_array") == 0 || strcmp(name, ".fini_array") == 0))
          || (!options.ctors_in_init_array()
              && (strcmp(name, ".ctors") == 0 || strcmp(name, ".dtors") == 0)))
        os->set_may_sort_attached_input_sections();
      // load_section_ordering_file must run before .text is made: once an ordering file is set,
      // the sort flag is no longer given to .text.
      if (options.text_reorder() && !this->section_ordering_specified_ && !relocatable
          && strcmp(name, ".text") == 0)
        os->set_may_sort_attached_input_sections();
    }
  // This applies to every section, even those that a SECTIONS clause placed.
  if (strcmp(options.sort_section(), "name") == 0)
    os->set_must_sort_attached_input_sections();

  if (type == elf::SHT_STRTAB && !this->have_stabstr_section_)
    {
      size_t len = strlen(name);
      // Matches names such as ".stabstr" and ".stab.indexstr". Once found, the flag stays set, and
      // the test is not run for later string tables.
      if (strncmp(name, ".stab", 5) == 0 && len >= 3 && strcmp(name + len - 3, "str") == 0)
        this->have_stabstr_section_ = true;
    }

  // A SECTIONS clause places sections by their contents alone, and such
  // outputs are not updated in place: they get no room for updates.
  const bool room_for_updates = !this->has_sections_clause();
  // The unwind table gets room as well, its free ranges filled with
  // records that unwinders skip: changed objects bring more FDEs.
  if (strcmp(name, ".eh_frame") == 0 && (flags & elf::SHF_ALLOC) != 0)
    {
      if (room_for_updates)
        os->set_is_patch_space_allowed();
      // The unwind filler is set even under a SECTIONS clause; only the room for updates depends
      // on the clause.
      os->set_free_space_fill(
          new Output_fill_eh_frame(link_parameters->target().is_big_endian()));
    }
  else if ((type == elf::SHT_PROGBITS || type == elf::SHT_NOBITS) && order != PLACE_INTERP
      && order != PLACE_INIT && order != PLACE_PLT && order != PLACE_FINI
      && order != PLACE_RELRO_LAST && order != PLACE_NON_RELRO_FIRST
      && strcmp(name, ".ctors") != 0
      && strcmp(name, ".dtors") != 0 && strcmp(name, ".jcr") != 0)
    {
      if (room_for_updates)
        os->set_is_patch_space_allowed();
      bool big_endian = link_parameters->target().is_big_endian();
      // Three debug sections get fillers that suit their formats; every other qualifying section
      // only gets room for updates.
      if (strcmp(name, ".debug_info") == 0)
        os->set_free_space_fill(new Output_fill_debug_info(big_endian, false));
      else if (strcmp(name, ".debug_types") == 0)
        os->set_free_space_fill(new Output_fill_debug_info(big_endian, true));
      else if (strcmp(name, ".debug_line") == 0)
        os->set_free_space_fill(new Output_fill_debug_line(big_endian));
    }

  // A section made after segments were assigned is attached at once, so late sections still land
  // in a segment.
  if (this->sections_are_attached_)
    this->attach_to_segments(&link_parameters->target(), os);

  return os;
}

// The tests run in order and the first one that fits decides the place. A writable relro PROGBITS
// section reaches PLACE_RELRO. A writable NOBITS section that is neither relro, small nor large
// ends at PLACE_BSS. A writable REL section skips the relocation place and is ranked as data.
Placement_class
Output_layout::default_section_order(const Output_section* os, bool is_relro_local) const
{
  if ((os->flags() & elf::SHF_ALLOC) == 0)
    quarn_unreachable();

  const uint64_t flags = os->flags();
  const bool is_write = (flags & elf::SHF_WRITE) != 0;
  const bool is_exec = (flags & elf::SHF_EXECINSTR) != 0;
  const uint32_t type = os->type();
  const bool is_bss = type == elf::SHT_NOBITS;

  if (type == elf::SHT_NOTE)
    return is_write ? PLACE_NOTE_RW : PLACE_NOTE_RO;
  if ((type == elf::SHT_REL || type == elf::SHT_RELA) && !is_write)
    return PLACE_DYNAMIC_RELOCS;
  if ((type == elf::SHT_HASH || type == elf::SHT_DYNAMIC || type == elf::SHT_SHLIB
       || type == elf::SHT_DYNSYM || type == elf::SHT_GNU_HASH || type == elf::SHT_GNU_verdef
       || type == elf::SHT_GNU_verneed || type == elf::SHT_GNU_versym)
      && !is_write)
    return PLACE_DYNAMIC_TABLES;
  if ((flags & elf::SHF_TLS) != 0)
    return is_bss ? PLACE_TLS_BSS : PLACE_TLS_DATA;
  if (!is_bss && !is_write)
    {
      if (is_exec)
        {
          const char* name = os->name();
          if (strcmp(name, ".init") == 0)
            return PLACE_INIT;
          if (strcmp(name, ".fini") == 0)
            return PLACE_FINI;
          // These ranks exist only for the names that the text mapping table produces.
          if (link_parameters->options().keep_text_section_prefix())
            {
              if (strcmp(name, ".text.hot") == 0)
                return PLACE_TEXT_HOT;
              if (strcmp(name, ".text.startup") == 0)
                return PLACE_TEXT_STARTUP;
              if (strcmp(name, ".text.exit") == 0)
                return PLACE_TEXT_EXIT;
              if (strcmp(name, ".text.unlikely") == 0)
                return PLACE_TEXT_UNLIKELY;
            }
          return PLACE_TEXT;
        }
      return PLACE_READONLY;
    }
  if (os->is_relro())
    return is_relro_local ? PLACE_RELRO_LOCAL : PLACE_RELRO;
  if (os->is_small_section())
    return is_bss ? PLACE_SMALL_BSS : PLACE_SMALL_DATA;
  if (os->is_large_section())
    return is_bss ? PLACE_LARGE_BSS : PLACE_LARGE_DATA;
  return is_bss ? PLACE_BSS : PLACE_DATA;
}

// Adds linker-made DATA under NAME without any input-name mapping. It returns null, and drops
// nothing into any section, when the SECTIONS clause discards the name.
Output_section*
Output_layout::add_data_to_section(const char* name, uint32_t type, uint64_t flags,
                                   Output_section_data* data, Placement_class order,
                                   bool is_relro)
{
  Output_section* os = this->choose_output_section(nullptr, name, type, flags, false, order,
                                                   is_relro, false, false);
  if (os != nullptr)
    os->append_section_data(data);
  return os;
}

// Always makes a new section and never consults the section-name map. Kind 1 gives a flagless,
// no-load section; any other kind gives an allocated PROGBITS section.
Output_section*
Output_layout::output_section_for_script(const char* name, int kind)
{
  String_pool::Key key;
  name = this->namepool_.add_with_length(name, strlen(name), false, &key);
  Output_section* os;
  if (kind == 1)
    {
      os = this->create_output_section(name, elf::SHT_PROGBITS, 0, PLACE_UNRANKED, false);
      os->set_found_in_sections_clause();
      os->set_is_noload();
    }
  else
    {
      os = this->create_output_section(name, elf::SHT_PROGBITS, elf::SHF_ALLOC, PLACE_UNRANKED,
                                       false);
      os->set_found_in_sections_clause();
    }
  return os;
}

// Scans in creation order and returns the first section with the name, or null.
Output_section*
Output_layout::lookup_section_by_name(const char* name) const
{
  for (Output_section* os : this->section_list_)
    if (strcmp(os->name(), name) == 0)
      return os;
  return nullptr;
}

Program_segment*
Output_layout::lookup_segment(uint32_t type, uint32_t set, uint32_t clear) const
{
  // The segment's flags must hold every bit of SET and no bit of CLEAR. For example, SET 0x2 with
  // CLEAR 0x1 matches flags 0x6 but not 0x3.
  for (Program_segment* seg : this->segment_list_)
    if (seg->type() == type && (seg->flags() & set) == set && (seg->flags() & clear) == 0)
      return seg;
  return nullptr;
}

void
Output_layout::collect_alloc_sections(std::vector<Output_section*>* sections) const
{
  // Both collectors append to SECTIONS without clearing it first.
  for (Output_section* os : this->section_list_)
    if ((os->flags() & elf::SHF_ALLOC) != 0)
      sections->push_back(os);
}

void
Output_layout::collect_exec_sections(std::vector<Output_section*>* sections) const
{
  for (Output_section* os : this->section_list_)
    if ((os->flags() & elf::SHF_ALLOC) != 0 && (os->flags() & elf::SHF_EXECINSTR) != 0)
      sections->push_back(os);
}

// *KEPT always points to the entry for SIGNATURE. A new entry records this object and returns
// true. An existing group-name entry returns false, unless a plugin placeholder is being taken
// over. A group name meeting an existing non-group entry marks it and returns false; any other
// repeat returns true.
bool
Output_layout::lookup_or_add_kept_section(std::string_view signature, uint32_t hash,
                                          Relobj* relobj, unsigned int shndx, bool is_comdat,
                                          bool is_group_name, Kept_section** kept)
{
  // Grow once, early, so that many COMDAT groups do not rehash again and
  // again.
  if (!this->resized_kept_sections_ && this->kept_sections_.size() > 4)
    {
      // For example, with 100 input files the table grows once to room for 6400 entries.
      this->kept_sections_.reserve(static_cast<size_t>(64) * this->number_of_input_files_);
      this->resized_kept_sections_ = true;
    }

  bool is_new;
  Kept_section& entry = *this->kept_sections_.find_or_add(signature, hash, &is_new);
  if (kept != nullptr)
    *kept = &entry;

  if (is_new)
    {
      entry.set_object(relobj);
      entry.set_shndx(shndx);
      if (is_comdat)
        entry.set_is_comdat();
      if (is_group_name)
        entry.set_is_group_name();
      return true;
    }

  if (entry.is_group_name())
    {
      // A group claimed by a plugin is entered without an object; the
      // first replacement object takes it over.
      if (entry.object() == nullptr && relobj != nullptr)
        {
          const Plugin_registry* registry = link_parameters->options().plugin_registry();
          if (registry != nullptr && registry->in_replacement_phase())
            {
              entry.take_over_placeholder(relobj, shndx);
              return true;
            }
        }
      return false;
    }

  if (is_group_name)
    {
      entry.set_is_group_name();
      return false;
    }

  return true;
}

void
Output_layout::apply_plugin_section_order()
{
  // Every section reads the same shared map.
  for (Output_section* os : this->section_list_)
    os->apply_section_order(&this->section_order_map_);
}

void
Output_layout::load_section_ordering_file()
{
  const char* filename = link_parameters->options().section_ordering_file();
  if (filename == nullptr)
    return;
  std::ifstream in(filename);
  if (!in)
    report_fatal(_("unable to open --section-ordering-file file %s: %s"), filename,
                 strerror(errno));
  note_input_path(filename);
  this->section_ordering_specified_ = true;

  // Positions start at 1 because 0 is what find_section_order_index returns for names that are not
  // listed.
  unsigned int position = 1;
  std::string line;
  while (std::getline(in, line))
    {
      // A trailing CR is dropped, so files with CRLF line ends give the same names.
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      // Comment lines use no position. Empty lines are not skipped: they take a position under the
      // empty name.
      if (!line.empty() && line[0] == '#')
        continue;
      // A line that is repeated keeps its later position.
      this->input_section_position_[line] = position;
      // Lines with glob characters are also kept as patterns, in file order, for names without an
      // exact entry.
      if (line.find_first_of("?*[") != std::string::npos)
        this->input_section_glob_.emplace_back(line,
                                               Glob_pattern(line.c_str(), Glob_backslash::literal));
      ++position;
    }
}

// An exact line wins. Otherwise the first pattern in file order that matches gives its line's
// position. With neither, the result is 0.
unsigned int
Output_layout::find_section_order_index(const std::string& name) const
{
  auto p = this->input_section_position_.find(name);
  if (p != this->input_section_position_.end())
    return p->second;
  for (const auto& glob : this->input_section_glob_)
    if (glob.second.matches(name.c_str()))
      {
        // Every pattern was stored together with its line, so the lookup cannot miss.
        auto q = this->input_section_position_.find(glob.first);
        if (q == this->input_section_position_.end())
          quarn_unreachable();
        return q->second;
      }
  return 0;
}

void
Output_layout::add_gnu_property(unsigned int note_type, unsigned int pr_type, size_t pr_size,
                                const unsigned char* pr_data)
{
  // Only type-0 property notes are accepted.
  if (note_type != elf::NT_GNU_PROPERTY_TYPE_0)
    quarn_unreachable();
  // A later property of the same type replaces the earlier one. The bytes are copied whole, zero
  // bytes included.
  this->gnu_properties_[pr_type] = std::string(reinterpret_cast<const char*>(pr_data), pr_size);
}

void
Output_layout::print_pool_stats() const
{
  // Reports the three name pools, then the merge statistics of every output section.
  this->namepool_.report_statistics("section name pool");
  this->sympool_.report_statistics("output symbol name pool");
  this->dynpool_.report_statistics("dynamic name pool");
  for (Output_section* os : this->section_list_)
    os->report_merge_statistics();
}

} // namespace quarn
