// Relocations carried into the output of a relocatable link (-r) or of a
// final link with --emit-relocs. The middle phase records one strategy per
// input relocation (what becomes of it) and counts the kept ones, so that
// the output relocation sections are sized with everything else; the final
// phase writes the kept relocations with new offsets, symbol indexes and
// addends, adjusting REL addends in the section contents where needed.
#ifndef QUARN_LINKER_RELOC_RELOCATABLE_H
#define QUARN_LINKER_RELOC_RELOCATABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/output/output.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/target.h"

namespace quarn
{

class Mapped_output_file;
class Output_section_data;

// What becomes of one input relocation. The values are fixed: backends'
// own policies and relocators use the same numbers.
enum Reloc_strategy : unsigned char
{
  // Global symbols and local symbols that are not section symbols: new
  // offset and symbol index, a RELA addend copied.
  STRATEGY_KEEP = 0,
  // Local section symbol in RELA: the addend becomes the symbol's output
  // value for the old addend.
  STRATEGY_SECTION_ADDEND = 1,
  // Local section symbol whose field needs no change.
  STRATEGY_SECTION_SYMBOL_ONLY = 2,
  // Local section symbol in REL: the addend in a 1, 2, 4 or 8 byte field
  // of the section contents grows by the symbol's output value.
  STRATEGY_SECTION_FIELD_1 = 3,
  STRATEGY_SECTION_FIELD_2 = 4,
  STRATEGY_SECTION_FIELD_4 = 5,
  STRATEGY_SECTION_FIELD_8 = 6,
  // As STRATEGY_SECTION_FIELD_4, for a word at any byte address.
  STRATEGY_SECTION_FIELD_4_UNALIGNED = 7,
  // Not carried into the output, not counted.
  STRATEGY_DROP = 8,
  // Written by the backend's relocate_special_relocatable.
  STRATEGY_TARGET = 9
};

// The strategies of one input relocation section, one byte per relocation,
// with the count of kept relocations and the output data that holds them.
class Reloc_strategy_list
{
 public:
  Reloc_strategy_list() = default;

  Reloc_strategy_list(const Reloc_strategy_list&) = delete;
  Reloc_strategy_list& operator=(const Reloc_strategy_list&) = delete;

  // Room for COUNT more strategies, so that the scan does not reallocate.
  void reserve_strategies(size_t count)
  { this->strategies_.reserve(this->strategies_.size() + count); }

  void append_strategy(Reloc_strategy strategy)
  {
    this->strategies_.push_back(static_cast<unsigned char>(strategy));
    if (strategy != STRATEGY_DROP)
      ++this->kept_count_;
  }

  Reloc_strategy strategy(size_t i) const
  {
    if (i >= this->strategies_.size())
      quarn_unreachable();
    return static_cast<Reloc_strategy>(this->strategies_[i]);
  }

  // Replaces one kept strategy by another; the kept count stays.
  void set_strategy(size_t i, Reloc_strategy strategy)
  {
    if (i >= this->strategies_.size())
      quarn_unreachable();
    this->strategies_[i] = static_cast<unsigned char>(strategy);
  }

  // Drops relocation I after the scan (its place left the output); the
  // kept count follows.
  void drop_strategy(size_t i)
  {
    if (i >= this->strategies_.size())
      quarn_unreachable();
    if (this->strategies_[i] != STRATEGY_DROP)
      {
        this->strategies_[i] = STRATEGY_DROP;
        --this->kept_count_;
      }
  }

  size_t strategy_count() const { return this->strategies_.size(); }
  size_t kept_reloc_count() const { return this->kept_count_; }

  // The output data that holds this section's output relocations; set
  // once.
  void set_output_data(Output_section_data* data)
  {
    if (this->output_data_ != nullptr)
      quarn_unreachable();
    this->output_data_ = data;
  }
  Output_section_data* output_data() const { return this->output_data_; }

 private:
  std::vector<unsigned char> strategies_;
  size_t kept_count_ = 0;
  Output_section_data* output_data_ = nullptr;
};

// The standard -r policy. FIELD_SIZE supplies the backend's
//   unsigned int reloc_field_size(unsigned int r_type, Relobj* object) const
// (bytes the type patches: 0, 1, 2, 4 or 8), consulted for REL sections.
template<unsigned int sh_type, typename Field_size>
class Relocatable_scan_policy
{
 public:
  explicit Relocatable_scan_policy(Field_size field_size = Field_size())
    : field_size_(field_size)
  {}

  Reloc_strategy local_symbol_strategy(unsigned int r_type, Relobj*, unsigned int r_sym) const
  { return (r_type == 0 && r_sym == 0) ? STRATEGY_DROP : STRATEGY_KEEP; }

  Reloc_strategy local_section_strategy(unsigned int r_type, Relobj* object) const
  {
    if (sh_type == elf::SHT_RELA)
      return STRATEGY_SECTION_ADDEND;
    switch (this->field_size_.reloc_field_size(r_type, object))
      {
      case 0:
        return STRATEGY_SECTION_SYMBOL_ONLY;
      case 1:
        return STRATEGY_SECTION_FIELD_1;
      case 2:
        return STRATEGY_SECTION_FIELD_2;
      case 4:
        return STRATEGY_SECTION_FIELD_4;
      case 8:
        return STRATEGY_SECTION_FIELD_8;
      default:
        quarn_unreachable();
      }
  }

  Reloc_strategy global_symbol_strategy(unsigned int, Relobj*, unsigned int) const
  { return STRATEGY_KEEP; }

 private:
  Field_size field_size_;
};

// The standard --emit-relocs policy: the contents are relocated already,
// so nothing is adjusted in place.
template<unsigned int sh_type>
class Emit_relocs_policy
{
 public:
  Reloc_strategy local_symbol_strategy(unsigned int, Relobj*, unsigned int) const
  { return STRATEGY_KEEP; }

  Reloc_strategy local_section_strategy(unsigned int, Relobj*) const
  {
    return sh_type == elf::SHT_RELA ? STRATEGY_SECTION_ADDEND : STRATEGY_SECTION_SYMBOL_ONLY;
  }

  Reloc_strategy global_symbol_strategy(unsigned int, Relobj*, unsigned int) const
  { return STRATEGY_KEEP; }
};

// Records in STRATEGIES what becomes of each of the RELOC_COUNT relocations
// of type SH_TYPE at PRELOCS, which apply to section DATA_SHNDX of OBJECT,
// as POLICY decides; marks the local symbols and the output sections'
// section symbols that the kept relocations will name.
// The output section whose symbol stands in for the section symbol of
// input section SHNDX of OBJECT: its own or, for a section that identical
// code folding folded away, that of the copy it was folded into (whose
// address the symbol took); null when neither is in the output.
Output_section* section_symbol_output_section(const Global_symbol_table* symtab,
                                              Relobj* object, unsigned int shndx);

template<int size, bool big_endian, unsigned int sh_type, typename Policy>
void
scan_relocatable_relocs_with(const Policy& policy, Global_symbol_table* symtab,
                             Sized_relobj_file<size, big_endian>* object,
                             unsigned int data_shndx, const unsigned char* prelocs,
                             size_t reloc_count, Output_section* output_section,
                             bool offsets_need_mapping, size_t local_symbol_count,
                             const unsigned char* plocal_syms,
                             Reloc_strategy_list* strategies)
{
  typedef typename Reloc_types<sh_type, size, big_endian>::Reloc Reloc;
  const int reloc_size = Reloc_types<sh_type, size, big_endian>::reloc_size;
  const int sym_size = elf::Elf_sizes<size>::sym_size;

  strategies->reserve_strategies(reloc_count);
  const unsigned int shnum = object->shnum();
  const std::vector<Global_symbol*>& globals = *object->get_global_symbols();

  for (size_t i = 0; i < reloc_count; ++i, prelocs += reloc_size)
    {
      Reloc reloc(prelocs);

      if (offsets_need_mapping
          && !output_section->input_offset_is_kept(object, data_shndx,
                                                   static_cast<int64_t>(reloc.get_r_offset())))
        {
          strategies->append_strategy(STRATEGY_DROP);
          continue;
        }

      const unsigned int r_sym = reloc.get_r_sym();
      const unsigned int r_type = reloc.get_r_type();

      if (r_sym >= local_symbol_count)
        {
          size_t slot = r_sym - local_symbol_count;
          if (slot >= globals.size() || globals[slot] == nullptr)
            {
              relocate_internal::report_no_global_symbol(object, i, data_shndx, r_sym);
              strategies->append_strategy(STRATEGY_DROP);
              continue;
            }
          // As for a local symbol: one whose section was collected (or a
          // script discarded) has no output entry to name.
          Global_symbol* gsym = globals[slot];
          if (gsym->is_forwarder() && symtab != nullptr)
            gsym = symtab->resolve_forwards(gsym);
          if (lies_in_dropped_section(symtab, gsym))
            {
              strategies->append_strategy(STRATEGY_DROP);
              continue;
            }
          strategies->append_strategy(policy.global_symbol_strategy(r_type, object, r_sym));
          continue;
        }

      if (plocal_syms == nullptr)
        quarn_unreachable();
      elf::Sym<size, big_endian> lsym(plocal_syms + static_cast<size_t>(r_sym) * sym_size);
      bool is_ordinary;
      const unsigned int shndx
          = relocate_internal::local_symbol_shndx(object, r_sym, lsym, &is_ordinary);
      const bool is_section_symbol = lsym.get_st_type() == elf::STT_SECTION;

      if (is_ordinary && shndx != 0)
        {
          if (shndx >= shnum)
            {
              object->report_error(_("relocation %zu of section %u refers to local symbol %u "
                                     "in section %u, which does not exist"),
                                   i, data_shndx, r_sym, shndx);
              strategies->append_strategy(STRATEGY_DROP);
              continue;
            }
          // A symbol of a discarded section: its relocations go too. The
          // section symbol of a folded section names the kept copy.
          if (!object->is_section_included(shndx)
              && (!is_section_symbol
                  || section_symbol_output_section(symtab, object, shndx) == nullptr))
            {
              strategies->append_strategy(STRATEGY_DROP);
              continue;
            }
        }

      // Locals are defined; an undefined one (a damaged table whose
      // globals count as locals) has no entry to keep.
      if (!is_section_symbol && is_ordinary && shndx == 0 && r_sym != 0)
        {
          object->report_error(_("relocation %zu of section %u refers to local symbol %u, "
                                 "which is undefined"),
                               i, data_shndx, r_sym);
          strategies->append_strategy(STRATEGY_DROP);
          continue;
        }

      Reloc_strategy strategy;
      if (!is_section_symbol)
        strategy = policy.local_symbol_strategy(r_type, object, r_sym);
      else
        {
          // A section symbol without a section has no output section whose
          // symbol could stand in for it.
          Output_section* os = (is_ordinary && shndx != 0)
                                   ? section_symbol_output_section(symtab, object, shndx)
                                   : nullptr;
          if (os == nullptr)
            {
              object->report_error(_("relocation %zu of section %u refers to section symbol "
                                     "%u, which names no output section"),
                                   i, data_shndx, r_sym);
              strategies->append_strategy(STRATEGY_DROP);
              continue;
            }
          strategy = policy.local_section_strategy(r_type, object);
          os->request_section_symbol();
        }

      if (strategy == STRATEGY_KEEP && r_sym != 0)
        object->set_must_have_output_symtab_entry(r_sym);

      strategies->append_strategy(strategy);
    }
}

// Points V at the bytes of the output file OF that hold the output
// relocations of input relocation section SHNDX of OBJECT (its list's
// output data, sized by the scan and placed by the layout).
void relocatable_relocs_view(const Relobj* object, unsigned int shndx, Mapped_output_file* of,
                             Section_output_view* v);

// Writes the kept relocations of the RELOC_COUNT relocations of type
// SH_TYPE at PRELOCS into RELOC_VIEW (RELOC_VIEW_SIZE bytes), following the
// strategies of CONTEXT's list. VIEW (VIEW_SIZE bytes at VIEW_ADDRESS) holds
// the data section's output bytes, which start OFFSET_IN_OUTPUT_SECTION
// bytes into OUTPUT_SECTION (all ones when the section has no fixed
// offset and VIEW is the whole output section). Records with
// STRATEGY_TARGET go to TARGET's relocate_special_relocatable.
template<int size, bool big_endian, unsigned int sh_type>
void
write_relocatable_relocs(Sized_target<size, big_endian>* target,
                         const Relocate_context<size, big_endian>* context,
                         const unsigned char* prelocs, size_t reloc_count,
                         Output_section* output_section, uint64_t offset_in_output_section,
                         unsigned char* view,
                         typename elf::Elf_types<size>::Elf_Addr view_address,
                         uint64_t view_size, unsigned char* reloc_view,
                         uint64_t reloc_view_size);

} // namespace quarn

#endif // QUARN_LINKER_RELOC_RELOCATABLE_H
