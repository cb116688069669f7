// Copy relocations.
#include "linker/reloc/copy-relocs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/workqueue.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

bool
copy_reloc_candidate(const Global_symbol* gsym)
{ return opts().copyreloc() && gsym->is_from_dynobj() && gsym->type() != elf::STT_FUNC; }

bool
copy_reloc_candidate(const Global_symbol* gsym, Copy_reference kind)
{
  const bool output_allows = kind == COPY_FOR_ABSOLUTE
                                 ? !output_is_pic()
                                 : !output_is_shared() && !opts().relocatable();
  return output_allows && copy_reloc_candidate(gsym);
}

namespace
{

// The holder of a shared object's file while its section headers are read
// from inside a scan task, which holds only its own object's file.
class Copy_reloc_reader final : public Task
{
 public:
  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set*) override {}
  void execute(Workqueue*) override {}
  std::string task_name() const override { return "Copy_reloc_reader"; }
};

// The alignment of the copy of a symbol at VALUE in a section aligned to
// ALIGN: the largest power of two not above ALIGN that divides VALUE.
uint64_t
copy_alignment(uint64_t align, uint64_t value)
{
  // An alignment of 0 means no constraint.
  if (align == 0)
    align = 1;
  while ((value & (align - 1)) != 0)
    align >>= 1;
  return align;
}

// Puts SPACE, which holds copies of shared objects' data, into its section.
void
add_copy_space(Output_layout* layout, Output_data_space* space, bool to_relro)
{
  if (to_relro)
    layout->add_data_to_section(".data.rel.ro", elf::SHT_PROGBITS,
                                elf::SHF_WRITE | elf::SHF_ALLOC, space, PLACE_RELRO, true);
  else
    layout->add_data_to_section(".bss", elf::SHT_NOBITS, elf::SHF_WRITE | elf::SHF_ALLOC, space,
                                PLACE_BSS, false);
}

} // namespace

template<int sh_type, int size, bool big_endian>
void
Copy_reloc_list<sh_type, size, big_endian>::copy_or_defer(
    Global_symbol_table* symtab, Output_layout* layout, Sized_symbol<size>* sym, Relobj* object,
    unsigned int shndx, Output_section* output_section, unsigned int r_type, Address offset,
    Address addend, Reloc_section* reloc_section)
{
  if (this->copy_reloc_wanted(sym, object, shndx))
    this->make_copy_reloc(symtab, layout, sym, object, reloc_section);
  else
    this->saved_relocs_.push_back(
        Saved_copy_reloc{sym, r_type, object, shndx, output_section, offset, addend});
}

template<int sh_type, int size, bool big_endian>
bool
Copy_reloc_list<sh_type, size, big_endian>::copy_reloc_wanted(const Sized_symbol<size>* sym,
                                                              Relobj* object,
                                                              unsigned int shndx) const
{
  if (!link_parameters->options().copyreloc())
    return false;
  if (sym->symsize() == 0)
    return false;
  // A writable section can take a dynamic relocation instead.
  if ((object->section_flags(shndx) & elf::SHF_WRITE) != 0)
    return false;
  return true;
}

template<int sh_type, int size, bool big_endian>
void
Copy_reloc_list<sh_type, size, big_endian>::make_copy_reloc(Global_symbol_table* symtab,
                                                            Output_layout* layout,
                                                            Sized_symbol<size>* sym,
                                                            Relobj* object,
                                                            Reloc_section* reloc_section)
{
  const General_options& options = link_parameters->options();
  bool is_ordinary;
  const unsigned int shndx = sym->shndx(&is_ordinary);
  if (!options.copyreloc() || !sym->is_from_dynobj() || !is_ordinary)
    quarn_unreachable();

  Object* dynobj = sym->object();
  if (sym->is_protected_in_dynobj())
    report_error(_("%s: cannot make copy relocation for protected symbol '%s', defined in %s"),
                 object->name().c_str(), sym->name(), dynobj->name().c_str());

  uint64_t align;
  bool to_relro = false;
  {
    static Copy_reloc_reader reader;
    const bool lock_here = dynobj->has_input_file() && !dynobj->is_locked();
    if (lock_here)
      dynobj->lock(&reader);
    align = dynobj->section_addralign(shndx);
    if (options.relro() && (dynobj->section_flags(shndx) & elf::SHF_WRITE) != 0)
      to_relro = dynobj->section_name(shndx) == ".data.rel.ro";
    if (lock_here)
      dynobj->unlock(&reader);
  }

  align = copy_alignment(align, sym->value());
  dynobj->set_is_needed();

  // The shared object's other names for the same data.
  std::vector<Sized_symbol<size>*> aliases;
  uint64_t copy_size = sym->symsize();
  for (Global_symbol* p = symtab->data_alias(sym); p != nullptr && p != sym;
       p = symtab->data_alias(p))
    {
      Sized_symbol<size>* alias = symtab->get_sized_symbol<size>(p);
      if (!alias->is_from_dynobj() || alias->object() != dynobj
          || alias->value() != sym->value())
        continue;
      aliases.push_back(alias);
      copy_size = std::max<uint64_t>(copy_size, alias->symsize());
    }

  Output_data_space* space;
  uint64_t offset = 0;
  if (layout->incremental_base() != nullptr)
    {
      // An update keeps the previous sections where they were: a copy that
      // the previous link did not make takes its own piece of their free
      // room, sized now, so that it has its place (or the update stops for
      // lack of room) before anything of the previous output is written.
      space = new Output_data_space(copy_size, align, to_relro ? "** dynrelro" : "** dynbss");
      space->finalize_data_size();
      add_copy_space(layout, space, to_relro);
    }
  else
    {
      Output_data_space*& shared = to_relro ? this->dynrelro_ : this->dynbss_;
      if (shared == nullptr)
        {
          shared = new Output_data_space(align, to_relro ? "** dynrelro" : "** dynbss");
          add_copy_space(layout, shared, to_relro);
        }
      space = shared;
      if (space->alignment() < align)
        space->set_space_alignment(align);
      const uint64_t current = space->current_data_size();
      offset = (current + align - 1) & ~(align - 1);
      space->set_current_data_size(offset + copy_size);
    }

  this->define_copied_symbol(symtab, sym, space, offset, reloc_section);

  // The shared object's other names for the same data move to the copy
  // too, so that the output and the shared object see one object under
  // every name; the one COPY relocation fills it.
  for (Sized_symbol<size>* alias : aliases)
    if (alias->is_from_dynobj() && !alias->is_copied_from_dynobj())
      symtab->define_with_copy_reloc(alias, space, offset);
}

template<int sh_type, int size, bool big_endian>
void
Copy_reloc_list<sh_type, size, big_endian>::define_copied_symbol(Global_symbol_table* symtab,
                                                                 Sized_symbol<size>* sym,
                                                                 Output_data* posd,
                                                                 uint64_t offset,
                                                                 Reloc_section* reloc_section)
{
  symtab->define_with_copy_reloc(sym, posd, offset);
  reloc_section->add_global_generic(sym, this->copy_reloc_type_, posd, offset, 0);
}

template<int sh_type, int size, bool big_endian>
void
Copy_reloc_list<sh_type, size, big_endian>::emit_saved_relocs(Reloc_section* reloc_section)
{
  for (const Saved_copy_reloc& r : this->saved_relocs_)
    {
      // A copy made for another reference, or a definition in a regular
      // object, lets the ordinary relocation pass resolve it.
      if (!r.symbol->is_from_dynobj())
        continue;
      reloc_section->add_global_generic(r.symbol, r.r_type, r.output_section, r.relobj, r.shndx,
                                        r.offset, r.addend);
    }
  this->saved_relocs_.clear();
}

template class Copy_reloc_list<elf::SHT_REL, 32, false>;
template class Copy_reloc_list<elf::SHT_REL, 32, true>;
template class Copy_reloc_list<elf::SHT_REL, 64, false>;
template class Copy_reloc_list<elf::SHT_REL, 64, true>;
template class Copy_reloc_list<elf::SHT_RELA, 32, false>;
template class Copy_reloc_list<elf::SHT_RELA, 32, true>;
template class Copy_reloc_list<elf::SHT_RELA, 64, false>;
template class Copy_reloc_list<elf::SHT_RELA, 64, true>;

} // namespace quarn
