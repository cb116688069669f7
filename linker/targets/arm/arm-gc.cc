// ARM's share in garbage collection and identical code folding: the size
// of each relocation's field, which relocations may take a function's
// address, and the implicit reference from code to its unwind table.
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "elf/arm.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/reloc/gc-relocs.h"
#include "linker/reloc/gc-search.h"
#include "linker/reloc/rela-target.h"
#include "linker/targets/arm/arm-exidx.h"
#include "common/arm/arm-reloc-property.h"
#include "linker/targets/arm/arm.h"

namespace quarn
{

namespace
{

// The questions the collection loop asks of ARM relocations.
class Arm_gc_scanner
{
 public:
  Arm_gc_scanner(unsigned int target1, unsigned int target2)
    : target1_(target1), target2_(target2)
  {}

  unsigned int reloc_field_size(unsigned int r_type, Relobj* object) const
  {
    r_type = this->chosen(r_type);
    const Arm_reloc_property* property
      = global_arm_reloc_properties->get_implemented_static_reloc_property(r_type);
    if (property != nullptr)
      return property->size();
    object->error(_("%s: unexpected %s in object file"), object->name().c_str(),
                  global_arm_reloc_properties->reloc_name_in_error_message(r_type).c_str());
    return 0;
  }

  bool local_reloc_takes_address(unsigned int r_type) const
  { return !is_branch_or_offset(this->chosen(r_type)); }

  bool global_reloc_takes_address(unsigned int r_type, const Global_symbol* gsym) const
  {
    if (std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
      return false;
    return !is_branch_or_offset(this->chosen(r_type));
  }

 private:
  unsigned int chosen(unsigned int r_type) const
  {
    if (r_type == elf::R_ARM_TARGET1)
      return this->target1_;
    if (r_type == elf::R_ARM_TARGET2)
      return this->target2_;
    return r_type;
  }

  // Calls, jumps and unwind-table offsets use an address without letting
  // anyone compare it.
  static bool is_branch_or_offset(unsigned int r_type)
  {
    switch (r_type)
      {
      case elf::R_ARM_PC24:
      case elf::R_ARM_THM_CALL:
      case elf::R_ARM_PLT32:
      case elf::R_ARM_CALL:
      case elf::R_ARM_JUMP24:
      case elf::R_ARM_THM_JUMP24:
      case elf::R_ARM_SBREL31:
      case elf::R_ARM_PREL31:
      case elf::R_ARM_THM_JUMP19:
      case elf::R_ARM_THM_JUMP6:
      case elf::R_ARM_THM_JUMP11:
      case elf::R_ARM_THM_JUMP8:
        return true;
      default:
        return false;
      }
  }

  unsigned int target1_;
  unsigned int target2_;
};

// An object's unwind table records by section index, of the table and of
// its code, ascending.
typedef std::vector<std::pair<unsigned int, Exidx_input_record*>> Exidx_records;

// The unwind table of code section SHNDX, from the records of its object
// (RECORDS, an Exidx_records), or 0: code keeps its table, which nothing
// else refers to, and a table whose code went leaves the link with it.
unsigned int
unwind_table_of(const void* records, unsigned int shndx)
{
  const Exidx_records& list = *static_cast<const Exidx_records*>(records);
  const size_t n = first_from_section(list.data(), list.size(), shndx,
                                      [](const Exidx_records::value_type& e) { return e.first; });
  if (n == list.size() || list[n].first != shndx || list[n].second->link != shndx)
    return 0;
  return list[n].second->shndx;
}

} // namespace

template<bool big_endian>
void
Target_arm<big_endian>::process_gc_relocs(Global_symbol_table* symtab, Output_layout*,
                                          Sized_relobj_file<32, big_endian>* object,
                                          unsigned int shndx, unsigned int sh_type,
                                          const unsigned char* prelocs, size_t reloc_count,
                                          Output_section*, bool, size_t local_symbol_count,
                                          const unsigned char* plocal_symbols)
{
  if (reject_reloc_section(object, sh_type, elf::SHT_REL))
    return;
  Arm_gc_scanner scanner(this->target1_reloc(), this->target2_reloc());
  gc_process_relocs<32, big_endian, elf::SHT_REL>(symtab, this, object, shndx, prelocs,
                                                  reloc_count, local_symbol_count,
                                                  plocal_symbols, scanner);
}

template<bool big_endian>
void
Arm_relobj<big_endian>::do_gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                             Object_relocs_data* rd)
{
  Sized_relobj_file<32, big_endian>::do_gc_process_relocs(symtab, layout, rd);
  // The tables are found when the closure reaches their code, by a search
  // of this object's sorted records instead of a shared table filled ahead.
  if (link_parameters->options().gc_sections() && !link_parameters->options().relocatable()
      && !this->exidx_records_.empty())
    {
      static_assert(std::is_same<decltype(this->exidx_records_), Exidx_records>::value,
                    "the finder reads the records as they are kept");
      symtab->gc()->find_linked_sections(this, unwind_table_of, &this->exidx_records_);
    }
}

template void Target_arm<false>::process_gc_relocs(Global_symbol_table*, Output_layout*,
                                                   Sized_relobj_file<32, false>*, unsigned int,
                                                   unsigned int, const unsigned char*, size_t,
                                                   Output_section*, bool, size_t,
                                                   const unsigned char*);
template void Target_arm<true>::process_gc_relocs(Global_symbol_table*, Output_layout*,
                                                  Sized_relobj_file<32, true>*, unsigned int,
                                                  unsigned int, const unsigned char*, size_t,
                                                  Output_section*, bool, size_t,
                                                  const unsigned char*);
template void Arm_relobj<false>::do_gc_process_relocs(Global_symbol_table*, Output_layout*,
                                                      Object_relocs_data*);
template void Arm_relobj<true>::do_gc_process_relocs(Global_symbol_table*, Output_layout*,
                                                     Object_relocs_data*);

} // namespace quarn
