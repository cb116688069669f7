// The bridges between the output objects and services of other subsystems.
// Those whose service exists call it; the others stop the link with an
// internal error when reached, so nothing runs on a made-up answer.
#include "linker/output/pending-input.h"
#include "linker/output/pending-layout.h"
#include "linker/output/pending-reloc.h"
#include "linker/output/pending-script.h"
#include "linker/output/pending-symbols.h"
#include "linker/output/pending-target.h"

#include "linker/core/quarn.h"
#include "linker/core/workqueue.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/layout/merge.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/target.h"
#include "linker/script/script.h"
#include "linker/symbols/stringpool.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

// Looks the section up in the object's compressed-section map and copies out its size and
// alignment. On a false result SIZE and ADDRALIGN are left as they were, so callers may read them
// only after true.
bool pending_relobj_compressed_section(const Relobj* object, unsigned int shndx,
                                       uint64_t* size, uint64_t* addralign)
{
  const Compressed_section_map* map = object->compressed_sections();
  // An object with no map at all is answered the same as a map that lacks SHNDX.
  if (map == nullptr)
    return false;
  auto p = map->find(shndx);
  if (p == map->end())
    return false;
  *size = p->second.size;
  *addralign = p->second.addralign;
  return true;
}
// MESSAGE is passed as the argument of a "%s" format, so any percent signs in it print as they
// stand instead of being read as conversions.
void pending_relobj_error(Relobj* object, const char* message)
{ object->error("%s", message); }
void pending_relobj_set_section_offset(Relobj* object, unsigned int shndx, uint64_t offset)
{ object->set_section_offset(shndx, offset); }
// The const_cast gives callers a pointer they can modify, whatever constness the lookup returns; a
// null answer passes through as null.
Output_section_data* pending_relobj_merge_output_for_section(const Relobj* object,
                                                             unsigned int shndx)
{ return const_cast<Output_section_data*>(merge_output_for_section(object, shndx)); }
namespace
{

// Holds an object's file for the moment its section headers are read.
class Section_name_reader : public Task
{
 public:
  // No blocking token, no locks to claim and an empty execute: here the task only serves as the
  // owner identity handed to lock and unlock.
  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set*) override {}
  void execute(Workqueue*) override {}
  std::string task_name() const override { return "Section_name_reader"; }
};

} // namespace

std::string pending_relobj_locked_section_name(Relobj* object, unsigned int shndx)
{
  // With no input file there is nothing to lock, so the name is read directly.
  if (!object->has_input_file())
    return object->section_name(shndx);
  Section_name_reader reader;
  // Lock and unlock must name the same task object; the local reader lives until the function
  // returns, past both calls, and the name is copied out before the file is unlocked.
  object->lock(&reader);
  std::string name = object->section_name(shndx);
  object->unlock(&reader);
  return name;
}
std::string pending_relobj_name(const Relobj* object) { return object->name(); }

// This bridge and the layout and map-file bridges after it each forward one call unchanged and
// return its result as is.
bool pending_layout_is_section_ordering_specified(const Output_layout* layout)
{ return layout->is_section_ordering_specified(); }
unsigned int pending_layout_find_section_order_index(const Output_layout* layout,
                                                     const std::string& name)
{ return layout->find_section_order_index(name); }
Program_segment* pending_layout_tls_segment(const Output_layout* layout)
{ return layout->tls_segment(); }
Free_list* pending_layout_free_list(Output_layout* layout) { return layout->free_list(); }
void pending_layout_add_relax_output(Output_layout* layout, Output_data* data)
{ layout->add_relax_output(data); }
unsigned int pending_layout_symtab_output_index(const Output_layout* layout)
{ return layout->symtab_output_index(); }
const Output_section* pending_layout_dynsym_section(const Output_layout* layout)
{ return layout->dynsym_section(); }
void pending_map_print_data_line(Map_file* mapfile, const Output_data* data, const char* name)
{ mapfile->print_data_line(data, name); }
void pending_map_print_section_line(Map_file* mapfile, const Output_section* os)
{ mapfile->print_section_line(os); }
void pending_map_print_input_section(Map_file* mapfile, Relobj* relobj, unsigned int shndx)
{ mapfile->print_input_section(relobj, shndx); }
// Returns a newly allocated object, which the caller then owns.
Output_section_data* pending_new_merge_data(uint64_t entsize, uint64_t addralign)
{ return new Output_merge_data(entsize, addralign); }
Output_section_data* pending_new_merge_string(int char_size, uint64_t addralign)
{
  // CHAR_SIZE is the byte width of one character and picks the element type: 1 gives char, 2 gives
  // uint16_t, 4 gives uint32_t. For example, a section of 16-bit strings with alignment 2 becomes
  // Output_merge_string<uint16_t>(2). Any other width reaches quarn_unreachable, so callers may
  // pass only 1, 2 or 4.
  switch (char_size)
    {
    case 1:
      return new Output_merge_string<char>(addralign);
    case 2:
      return new Output_merge_string<uint16_t>(addralign);
    case 4:
      return new Output_merge_string<uint32_t>(addralign);
    default:
      quarn_unreachable();
    }
}
// MERGE must point to an Output_merge_base; the static_cast here and in the accessors below does
// no runtime check.
void pending_merge_set_keeps_input_sections(Output_section_data* merge)
{ static_cast<Output_merge_base*>(merge)->set_keeps_input_sections(); }
bool pending_merge_is_string(const Output_section_data* merge)
{ return static_cast<const Output_merge_base*>(merge)->is_string(); }
uint64_t pending_merge_entsize(const Output_section_data* merge)
{ return static_cast<const Output_merge_base*>(merge)->entsize(); }
Relobj* pending_merge_first_relobj(const Output_section_data* merge)
{ return static_cast<const Output_merge_base*>(merge)->first_relobj(); }
unsigned int pending_merge_first_shndx(const Output_section_data* merge)
{ return static_cast<const Output_merge_base*>(merge)->first_shndx(); }

// Forwards DATA to the strategy list unchanged.
void pending_strategy_set_output_data(Reloc_strategy_list* list, Output_section_data* data)
{ list->set_output_data(data); }

bool pending_script_saw_sections_clause(const Script_settings* settings)
{ return settings->saw_sections_clause(); }

// The target's own names differ from these: has_nop_fill answers has_code_fill,
// default_max_page_size gives the ABI page size, and separate_code_segment answers
// isolate_execinstr.
bool pending_target_has_code_fill(const Target& target) { return target.has_nop_fill(); }
std::string pending_target_code_fill(const Target& target, size_t length)
{ return target.code_fill(length); }
bool pending_target_can_relax_sections(const Target& target)
{ return target.can_relax_sections(); }
uint64_t pending_target_abi_pagesize(const Target& target)
{ return target.default_max_page_size(); }
bool pending_target_isolate_execinstr(const Target& target)
{ return target.separate_code_segment(); }
uint32_t pending_target_processor_specific_flags(const Target& target)
{ return target.processor_specific_flags(); }
// adjust_elf_header is reached through a const_cast, so callers holding only a const Target can
// still have it edit the header bytes in VIEW.
void pending_target_adjust_elf_header(const Target& target, unsigned char* view, int len)
{ const_cast<Target&>(target).adjust_elf_header(view, len); }

void pending_stringpool_assign_offsets(String_pool* pool) { pool->assign_offsets(); }
uint64_t pending_stringpool_strtab_size(const String_pool* pool)
{ return pool->get_strtab_size(); }
void pending_stringpool_write(const String_pool* pool, Mapped_output_file* file, int64_t offset)
{ pool->write(file, offset); }
void pending_stringpool_write_to_buffer(const String_pool* pool, unsigned char* buffer,
                                        uint64_t size)
{ pool->write_to_buffer(buffer, size); }
// The pool's offset is narrowed to 32 bits, the width of the ELF name fields it is meant for.
uint32_t pending_stringpool_offset_of(const String_pool* pool, const char* name)
{ return static_cast<uint32_t>(pool->offset_of(name)); }
unsigned int pending_symbol_symtab_index(const Global_symbol* sym) { return sym->symtab_index(); }
bool pending_symtab_entry_symbol(const Global_symbol_table* symtab, const char* name, int size,
                                 uint64_t* value, bool* is_undefined)
{
  // The lookup is made with a null version.
  Global_symbol* sym = symtab->find_symbol(name, nullptr);
  if (sym == nullptr)
    return false;
  // SIZE picks the sized view of the symbol: exactly 32 reads the 32-bit value, and any other
  // value, such as 64, reads it through get_sized_symbol<64>. Either way the result is widened
  // into the 64-bit VALUE.
  if (size == 32)
    *value = symtab->get_sized_symbol<32>(sym)->value();
  else
    *value = symtab->get_sized_symbol<64>(sym)->value();
  *is_undefined = sym->is_undefined() || sym->is_common();
  // Both outputs are written only on this path, so a caller must ignore VALUE and IS_UNDEFINED
  // after false.
  return true;
}

} // namespace quarn
