/*
 * Sets up the ARM target for both byte orders, with and without NaCl: target traits, option-driven
 * choices for R_ARM_TARGET1 and R_ARM_TARGET2, the __exidx_start and __exidx_end symbols, object
 * creation by ELF type, and forwarding of relocatable-output relocation work to the arm_* helpers.
 * Arm_relobj reads the local symbol table once to record which locals are Thumb functions and to
 * gather the $a, $d and $t mapping symbols. Arm_mapping_symbols then holds those as (section,
 * address) positions, sorted and without duplicates, so they can be searched by position.
 * do_select_as_default_target creates the shared relocation property table and may run only once
 * per process.
 */
#include "linker/targets/arm/arm.h"

#include <algorithm>
#include <cstring>

#include "common/arm/arm-attribute-types.h"
#include "common/arm/arm-reloc-property.h"
#include "common/arm/arm-unreachable.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// Internal errors of the shared ARM code are reported as quarn's own.
const bool arm_unreachable_reported_by_quarn
  = (set_arm_unreachable_handler(report_internal_error), true);

} // namespace

namespace
{

// NaCl variants differ only in dynamic linker, text start, page sizes, a separate code segment and
// a rodata gap; for example, a plain ARM link starts text at 0x8000 with 0x1000-byte pages, while
// NaCl starts at 0x20000 with 0x10000-byte pages.
constexpr Target_traits
make_arm_traits(bool big_endian, bool nacl)
{
  // The values are positional, so they must stay in the field order of Target_traits; the trailing
  // comments name each field.
  return Target_traits{
    32,                                                  // address_size
    big_endian,                                          // big_endian
    elf::EM_ARM,                                         // machine
    false,                                               // own_symbol_class
    false,                                               // own_resolve
    false,                                               // has_nop_fill
    true,                                                // stack_executable_by_default
    false,                                               // fold_merge_section_refs
    '\0',                                                // wrap_prefix_char
    nacl ? "/lib/ld-nacl-arm.so.1" : "/usr/lib/libc.so.1", // default_dynamic_linker
    nacl ? 0x20000u : 0x8000u,                             // default_text_address
    nacl ? 0x10000u : 0x1000u,                             // default_max_page_size
    nacl ? 0x10000u : 0x1000u,                             // default_common_page_size
    nacl,                                                // separate_code_segment
    nacl ? 0x10000000u : 0u,                               // rodata_gap
    0,                                                   // small_common_index
    0,                                                   // large_common_index
    0,                                                   // small_common_section_flags
    0,                                                   // large_common_section_flags
    ".ARM.attributes",                                   // attributes_section_name
    "aeabi",                                             // attributes_vendor
    "_start",                                            // default_entry_symbol
    32,                                                  // hash_entry_size
    elf::SHT_PROGBITS,                                   // unwind_section_type
  };
}

} // namespace

// One traits object for each combination of byte order and NaCl.
const Target_traits arm_traits_little = make_arm_traits(false, false);
const Target_traits arm_traits_big = make_arm_traits(true, false);
const Target_traits arm_nacl_traits_little = make_arm_traits(false, true);
const Target_traits arm_nacl_traits_big = make_arm_traits(true, true);

// Target_arm.

template<bool big_endian>
Target_arm<big_endian>::Target_arm(const Target_traits* traits)
  : Sized_target<32, big_endian>(traits), got_(nullptr), plt_(nullptr), got_plt_(nullptr),
    got_irelative_(nullptr), rel_dyn_(nullptr), rel_irelative_(nullptr),
    copy_relocs_(elf::R_ARM_COPY), got_mod_index_offset_(-1U), stub_tables_(), arm_input_section_map_(),
    attributes_section_data_(nullptr), fix_cortex_a8_(false), cortex_a8_relocs_info_(),
    target1_reloc_(elf::R_ARM_ABS32), target2_reloc_(elf::R_ARM_GOT_PREL),
    output_cpu_arch_(elf::TAG_CPU_ARCH_V7)
{}

template<bool big_endian>
Target_arm<big_endian>::~Target_arm()
{}

// Only __tls_get_addr counts as defined by the ABI, matched by exact name.
template<bool big_endian>
bool
Target_arm<big_endian>::abi_defines_symbol(const Global_symbol* symbol) const
{
  return std::strcmp(global_symbol_name(symbol), "__tls_get_addr") == 0;
}

// Sections are relaxed (stubs added) only for a final link, never for relocatable output.
template<bool big_endian>
bool
Target_arm<big_endian>::can_relax_sections() const
{
  return !link_parameters->options().relocatable();
}

// Returns false for any name beginning with one of the prefixes, so ".ARM.exidx.text.foo" or
// ".rodata._ZTV3Foo" gives false, while ".text" or ".rodata" gives true.
template<bool big_endian>
bool
Target_arm<big_endian>::do_section_may_hold_unsafe_pointers(const char* name) const
{
  static const char* const prefixes[] = { ".ARM.exidx", ".ARM.extab", ".rodata._ZTV",
                                          ".data.rel.ro._ZTV", ".rodata._ZTC",
                                          ".data.rel.ro._ZTC", ".eh_frame" };
  for (const char* prefix : prefixes)
    if (name_has_prefix(name, prefix, std::strlen(prefix)))
      return false;
  return true;
}

// Attribute argument types come from the shared ARM attribute tables.
template<bool big_endian>
int
Target_arm<big_endian>::do_attribute_arg_type(int tag) const
{
  return arm_attribute_arg_type(tag);
}

template<bool big_endian>
int
Target_arm<big_endian>::attribute_write_order(int position) const
{
  return arm_attribute_write_order(position);
}

// A second call finds the table already set and is an internal error. Without options, TARGET1
// stays R_ARM_ABS32 and TARGET2 stays R_ARM_GOT_PREL.
template<bool big_endian>
void
Target_arm<big_endian>::do_select_as_default_target()
{
  if (global_arm_reloc_properties != nullptr)
    quarn_unreachable();
  global_arm_reloc_properties = new Arm_reloc_properties();

  const General_options& options = link_parameters->options();
  if (options.user_set_target1_rel())
    {
      // Giving both target1 options is an error, and TARGET1 then keeps its absolute default.
      if (options.user_set_target1_abs())
        report_error(_("Cannot use both --target1-abs and --target1-rel."));
      else
        this->target1_reloc_ = elf::R_ARM_REL32;
    }
  if (options.user_set_target2())
    {
      // Only the values rel, abs and got-rel are expected here; any other value is an internal
      // error.
      const char* value = options.target2();
      if (std::strcmp(value, "rel") == 0)
        this->target2_reloc_ = elf::R_ARM_REL32;
      else if (std::strcmp(value, "abs") == 0)
        this->target2_reloc_ = elf::R_ARM_ABS32;
      else if (std::strcmp(value, "got-rel") == 0)
        this->target2_reloc_ = elf::R_ARM_GOT_PREL;
      else
        quarn_unreachable();
    }
}

template<bool big_endian>
void
Target_arm<big_endian>::define_target_symbols(Global_symbol_table* symtab,
                                              Output_layout* layout)
{
  // With a .ARM.exidx output section, both symbols are bound to it; the two calls differ only in
  // the next-to-last flag.
  Output_section* exidx = layout->lookup_section_by_name(".ARM.exidx");
  // Origin 5: linker defined.
  if (exidx != nullptr)
    {
      symtab->define_in_output_data("__exidx_start", nullptr, 5, exidx, 0, 0, elf::STT_NOTYPE,
                                    elf::STB_GLOBAL, elf::STV_HIDDEN, 0, false, true);
      symtab->define_in_output_data("__exidx_end", nullptr, 5, exidx, 0, 0, elf::STT_NOTYPE,
                                    elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true, true);
    }
  else
    {
      // Without the section, both symbols become hidden constants of value 0, so start equals end
      // and the table is empty.
      symtab->define_as_constant("__exidx_start", nullptr, 5, 0, 0, elf::STT_OBJECT,
                                 elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true, false);
      symtab->define_as_constant("__exidx_end", nullptr, 5, 0, 0, elf::STT_OBJECT,
                                 elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true, false);
    }
}

template<bool big_endian>
Object*
Target_arm<big_endian>::do_make_elf_object(const std::string& name, Input_file* input_file,
                                           off_t offset, const elf::Ehdr<32, big_endian>& ehdr)
{
  // Relocatable objects, and executables given only for their symbols, become Arm_relobj; shared
  // objects become Arm_dynobj; any other type reports an error and yields null.
  int et = ehdr.get_e_type();
  if (et == elf::ET_REL || (et == elf::ET_EXEC && input_file->is_just_symbols()))
    {
      Arm_relobj<big_endian>* obj = new Arm_relobj<big_endian>(name, input_file, offset, ehdr);
      obj->setup();
      return obj;
    }
  if (et == elf::ET_DYN)
    {
      Arm_dynobj<big_endian>* obj = new Arm_dynobj<big_endian>(name, input_file, offset, ehdr);
      obj->initial_setup();
      return obj;
    }
  report_error(_("%s: unsupported ELF file type %d"), name.c_str(), et);
  return nullptr;
}

// Headers of the other byte order or of the 64-bit class are never expected here; reaching any of
// these forms is an internal error.
template<bool big_endian>
Object*
Target_arm<big_endian>::do_make_elf_object(const std::string&, Input_file*, off_t,
                                           const elf::Ehdr<32, !big_endian>&)
{
  quarn_unreachable();
}

template<bool big_endian>
Object*
Target_arm<big_endian>::do_make_elf_object(const std::string&, Input_file*, off_t,
                                           const elf::Ehdr<64, false>&)
{
  quarn_unreachable();
}

template<bool big_endian>
Object*
Target_arm<big_endian>::do_make_elf_object(const std::string&, Input_file*, off_t,
                                           const elf::Ehdr<64, true>&)
{
  quarn_unreachable();
}

template<bool big_endian>
void
Target_arm<big_endian>::scan_relocatable_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                                Sized_relobj_file<32, big_endian>* object,
                                                unsigned int shndx, unsigned int sh_type,
                                                const unsigned char* prelocs, size_t count,
                                                Output_section* os, bool need_mapping,
                                                size_t local_count, const unsigned char* plocals,
                                                Reloc_strategy_list* strategies)
{
  // Forwards unchanged to the ARM helper.
  this->arm_scan_relocatable_relocs(symtab, layout, object, shndx, sh_type, prelocs, count, os,
                                    need_mapping, local_count, plocals, strategies);
}

template<bool big_endian>
void
Target_arm<big_endian>::emit_relocs_scan(Global_symbol_table* symtab, Output_layout* layout,
                                         Sized_relobj_file<32, big_endian>* object,
                                         unsigned int shndx, unsigned int sh_type,
                                         const unsigned char* prelocs, size_t count,
                                         Output_section* os, bool need_mapping,
                                         size_t local_count, const unsigned char* plocals,
                                         Reloc_strategy_list* strategies)
{
  // Forwards unchanged to the ARM helper.
  this->arm_emit_relocs_scan(symtab, layout, object, shndx, sh_type, prelocs, count, os,
                             need_mapping, local_count, plocals, strategies);
}

template<bool big_endian>
void
Target_arm<big_endian>::relocate_relocs(const Relocate_context<32, big_endian>* context,
                                        unsigned int sh_type, const unsigned char* prelocs,
                                        size_t count, Output_section* os, uint64_t offset,
                                        unsigned char* view, Address view_address,
                                        uint64_t view_size, unsigned char* reloc_view,
                                        uint64_t reloc_view_size)
{
  // Forwards unchanged to the ARM helper.
  this->arm_relocate_relocs(context, sh_type, prelocs, count, os, offset, view, view_address,
                            view_size, reloc_view, reloc_view_size);
}

// Arm_relobj.

template<bool big_endian>
Arm_relobj<big_endian>::~Arm_relobj()
{
  // The relobj owns this object and frees it.
  delete this->section_has_cortex_a8_workaround_;
}

template<bool big_endian>
void
Arm_relobj<big_endian>::do_initial_setup()
{
  Sized_relobj_file<32, big_endian>::do_initial_setup();
  // One stub-table slot per section index, each null until a table is assigned to that section.
  this->stub_tables_.assign(this->shnum(), nullptr);
}

Arm_mapping_symbols::const_iterator
Arm_mapping_symbols::lower_bound(const Position& pos) const
{
  // A binary search over (section, address) positions, which is only valid because assign leaves
  // entries_ sorted by position.
  return std::lower_bound(this->entries_.begin(), this->entries_.end(), pos,
                          [](const value_type& e, const Position& p) { return e.first < p; });
}

Arm_mapping_symbols::const_iterator
Arm_mapping_symbols::find(const Position& pos) const
{
  const_iterator p = this->lower_bound(pos);
  // Gives end() unless an entry sits at exactly POS.
  return p != this->end() && p->first == pos ? p : this->end();
}

void
Arm_mapping_symbols::assign(std::vector<value_type>* collected, unsigned int section_count)
{
  // Sorts the collected positions, collapses equal positions, stores the result and empties the
  // caller's list.
  std::vector<value_type>& v = *collected;
  auto by_position = [](const value_type& a, const value_type& b) { return a.first < b.first; };
  // A list that is already sorted skips both sorting passes.
  if (!std::is_sorted(v.begin(), v.end(), by_position))
    {
      // The symbol table lists a section's symbols together, mostly in
      // address order, but not the sections in index order: sort by
      // section with one counting pass, then sort the runs that need it.
      // Both keep equal positions in symbol order.
      bool indexes_in_range = true;
      // The counting sort below indexes an array of section_count + 1 slots, so a single
      // out-of-range section index falls back to a plain stable sort.
      for (const value_type& e : v)
        indexes_in_range = indexes_in_range && e.first.first < section_count;
      if (!indexes_in_range)
        std::stable_sort(v.begin(), v.end(), by_position);
      else
        {
          // Per-thread scratch buffers keep their capacity between objects.
          static thread_local std::vector<uint32_t> starts;
          static thread_local std::vector<value_type> sorted;
          // Counting sort by section: with counts 0, 2 and 1 for sections 0, 1 and 2, starts
          // becomes 0,0,2,1 and then 0,0,2,3 after the prefix sum, so section 1 fills slots 0 and
          // 1 and section 2 fills slot 2.
          starts.assign(static_cast<size_t>(section_count) + 1, 0);
          for (const value_type& e : v)
            ++starts[e.first.first + 1];
          for (size_t i = 1; i < starts.size(); ++i)
            starts[i] += starts[i - 1];
          sorted.resize(v.size());
          for (const value_type& e : v)
            sorted[starts[e.first.first]++] = e;
          v.swap(sorted);
          // Each run now holds one section; only runs whose addresses are out of order are sorted.
          for (auto run = v.begin(); run != v.end();)
            {
              auto run_end = run;
              while (run_end != v.end() && run_end->first.first == run->first.first)
                ++run_end;
              if (!std::is_sorted(run, run_end, by_position))
                std::stable_sort(run, run_end, by_position);
              run = run_end;
            }
        }
    }
  // For equal positions the later entry's kind wins; for example, $a then $t at section 3, address
  // 0x10 leaves one entry of kind 't'. Because the sorts are stable, "later" means later in symbol
  // order.
  size_t kept = 0;
  for (size_t i = 0; i < v.size(); ++i)
    {
      if (kept != 0 && v[kept - 1].first == v[i].first)
        v[kept - 1].second = v[i].second;
      else
        v[kept++] = v[i];
    }
  // The stored block is sized to the kept entries only.
  this->entries_.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(kept));
  v.clear();
}

template<bool big_endian>
void
Arm_relobj<big_endian>::collect_mapping_symbols_and_thumb_functions()
{
  const int sym_size = elf::Elf_sizes<32>::sym_size;
  size_t loccount = this->local_symbol_count();
  // With no locals, no Thumb flags and no mapping symbols are recorded.
  if (loccount == 0)
    return;
  this->local_symbol_is_thumb_function_.assign(loccount, false);

  unsigned int symtab_shndx = this->symtab_shndx();
  uint64_t symbols_size;
  const unsigned char* psyms = this->section_contents(symtab_shndx, &symbols_size, false);
  // The count is capped at the number of symbols the section holds, so reads stay inside it.
  if (loccount > symbols_size / sym_size)
    loccount = symbols_size / sym_size;

  unsigned int strtab_shndx
    = this->elf_file()->adjust_shndx(this->section_link(symtab_shndx));
  // Names are read from the linked string table, which must be a valid section of type SHT_STRTAB.
  if (strtab_shndx >= this->shnum())
    {
      this->error(_("invalid symbol table name index: %u"), strtab_shndx);
      return;
    }
  if (this->section_type(strtab_shndx) != elf::SHT_STRTAB)
    {
      this->error(_("symbol table name section has wrong type: %u"),
                  static_cast<unsigned int>(this->section_type(strtab_shndx)));
      return;
    }
  uint64_t names_size;
  const unsigned char* names = this->section_contents(strtab_shndx, &names_size, false);

  // Gathered in a scratch list each thread keeps, then stored in one
  // block of the right size.
  static thread_local std::vector<Arm_mapping_symbols::value_type> collected;
  collected.clear();
  std::vector<Local_symbol_value<32>>& values = this->local_values();
  // Index 0 is the null symbol and is skipped.
  for (size_t i = 1; i < loccount; ++i)
    {
      elf::Sym<32, big_endian> sym(psyms + i * sym_size);
      Local_symbol_value<32>& lv = values[i];
      uint32_t name_offset = sym.get_st_name();
      // "$a", "$d", "$t", optionally followed by '.' and more; the three
      // bytes read must lie in the table.
      if (name_offset < names_size && names_size - name_offset >= 3)
        {
          const unsigned char* name = names + name_offset;
          // Only $a, $d and $t, either alone or followed by a dot, count as mapping symbols; "$tx"
          // does not.
          if (name[0] == '$' && (name[1] == 'a' || name[1] == 'd' || name[1] == 't')
              && (name[2] == '\0' || name[2] == '.'))
            {
              unsigned int shndx = sym.get_st_shndx();
              // The extended index table is built on first need and then reused.
              if (shndx == elf::SHN_XINDEX)
                {
                  if (this->xindex() == nullptr)
                    this->set_xindex(this->initialize_xindex());
                  shndx = this->xindex()->shndx_for_symbol(this, static_cast<unsigned int>(i));
                }
              else if (shndx >= elf::SHN_LORESERVE)
                {
                  // The continue also skips the Thumb function checks for this symbol.
                  this->error(_("mapping symbol %zu has a reserved section index %u"), i,
                              shndx);
                  continue;
                }
              // Bit 0 is cleared so a position is the plain address; a Thumb value 0x101 is stored
              // as 0x100.
              uint32_t address = lv.input_value() & ~static_cast<uint32_t>(1);
              collected.emplace_back(Mapping_symbol_position(shndx, address),
                                     static_cast<char>(name[1]));
            }
        }

      // STT_ARM_TFUNC marks a Thumb function and forces bit 0 on, as in 0x200 becoming 0x201; an
      // STT_FUNC value with bit 0 set is also taken as Thumb.
      if (sym.get_st_type() == elf::STT_ARM_TFUNC)
        {
          this->local_symbol_is_thumb_function_[i] = true;
          if ((lv.input_value() & 1) == 0)
            lv.set_input_value(lv.input_value() | 1);
        }
      else if (sym.get_st_type() == elf::STT_FUNC && (lv.input_value() & 1) != 0)
        this->local_symbol_is_thumb_function_[i] = true;
    }
  // Sorting, deduplication and clearing of the scratch list happen in assign.
  this->mapping_symbols_info_.assign(&collected, this->shnum());
}

// A section with a known offset lies at the output section's address plus that offset; otherwise
// it must have been replaced by a relaxed input section, and that section's address is used.
template<bool big_endian>
uint32_t
Arm_relobj<big_endian>::simple_input_section_output_address(unsigned int shndx,
                                                            Output_section* output_section)
{
  if (!this->output_offset_unknown(shndx))
    return static_cast<uint32_t>(output_section->address() + this->output_section_offset(shndx));
  Output_relaxed_input_section* relaxed
    = output_section->find_relaxed_input_section(this, shndx);
  quarn_assert(relaxed != nullptr);
  return static_cast<uint32_t>(relaxed->address());
}

// Explicit instantiations for both byte orders.
template class Target_arm<false>;
template class Target_arm<true>;
template class Arm_relobj<false>;
template class Arm_relobj<true>;

namespace
{

// One selector per byte order, little-endian first.
Target_selector_arm_nacl<false> target_selector_arm_little;
// Defining these objects in this file brings both selectors into every link that uses it.
Target_selector_arm_nacl<true> target_selector_arm_big;

} // namespace

} // namespace quarn
