// The AArch64 relaxation passes: executable output sections are cut into
// stub groups, every B and BL is checked against the current layout and
// given a far-branch stub when its destination is out of reach, and tables
// that grew push the code after them on until nothing changes. Also the
// AArch64 input object's own parts: its mapping symbols and the relocation
// of the stubs its sections carry.
#include <cstring>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/kept-address-cache.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/aarch64/aarch64-stubs.h"
#include "linker/targets/aarch64/aarch64.h"

namespace quarn
{

// Target_aarch64.

template<int size, bool big_endian>
Output_section*
Target_aarch64<size, big_endian>::new_output_section_object(const char* name, uint32_t type,
                                                            uint64_t flags)
{
  // Every output section this target makes is an AArch64_output_section. do_relax relies on this
  // when it casts executable sections.
  return new AArch64_output_section<size, big_endian>(name, type, flags);
}

template<int size, bool big_endian>
AArch64_input_section<size, big_endian>*
Target_aarch64<size, big_endian>::new_aarch64_input_section(Relobj* object, unsigned int shndx)
{
  // Each (object, section) pair may get only one AArch64 input section; registering a second is
  // unreachable.
  AArch64_input_section<size, big_endian>* section
    = new AArch64_input_section<size, big_endian>(object, shndx);
  if (!this->input_section_map_.emplace(std::make_pair(object, shndx), section).second)
    quarn_unreachable();
  return section;
}

template<int size, bool big_endian>
Object*
Target_aarch64<size, big_endian>::do_make_elf_object(const std::string& name,
                                                     Input_file* input_file, off_t offset,
                                                     const elf::Ehdr<size, big_endian>& ehdr)
{
  const int et = ehdr.get_e_type();
  // Relocatable objects, and executables read only for their symbols, become AArch64_relobj. This
  // gives them per-section stub tables and mapping symbols; every other kind is built by the
  // default path.
  if (et == elf::ET_REL || (et == elf::ET_EXEC && input_file->is_just_symbols()))
    {
      AArch64_relobj<size, big_endian>* obj
        = new AArch64_relobj<size, big_endian>(name, input_file, offset, ehdr);
      obj->setup();
      return obj;
    }
  return this->template make_elf_object_default<size, big_endian>(name, input_file, offset,
                                                                  ehdr);
}

template<int size, bool big_endian>
bool
Target_aarch64<size, big_endian>::do_relax(int pass, const Input_object_list* input_objects,
                                           Global_symbol_table* symtab, Output_layout* layout,
                                           const Task* task)
{
  // Relaxation runs only for final links; a relocatable link never reaches here.
  if (opts().relocatable())
    quarn_unreachable();

  // Grouping happens only on the first pass. Later passes keep the groups and only re-place the
  // tables they made.
  if (pass == 1)
    {
      this->stub_group_size_ = aarch64_stub_group_size(opts().stub_group_size());
      for (Output_section* os : layout->section_list())
        {
          // Only sections that are both allocated and executable are grouped; any other flag mix
          // is skipped.
          if ((os->flags() & (elf::SHF_ALLOC | elf::SHF_EXECINSTR))
              != (elf::SHF_ALLOC | elf::SHF_EXECINSTR))
            continue;
          AArch64_output_section<size, big_endian>* aos
            = dynamic_cast<AArch64_output_section<size, big_endian>*>(os);
          if (aos == nullptr)
            quarn_unreachable();
          aos->group_sections(this->stub_group_size_, this, task);
        }
    }
  else
    {
      // The owners were laid out again; their tables follow them.
      for (AArch64_stub_table<size, big_endian>* table : this->stub_tables_)
        {
          // An owner's address or offset may have moved in the last layout, so each table is
          // placed again at the owner's address plus table_offset. Its size is finalised again if
          // it was invalidated.
          AArch64_input_section<size, big_endian>* owner = table->owner();
          const uint64_t off = owner->table_offset();
          table->set_address(owner->address() + off);
          table->set_file_offset(owner->offset() + static_cast<int64_t>(off));
          if (!table->is_data_size_valid())
            table->finalize_data_size();
        }
    }

  // Without a group no stub can be made.
  if (this->stub_tables_.empty())
    return false;

  // Each object that is an AArch64_relobj is scanned. The lock is held only while a task is given,
  // around the object's section reads.
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    {
      AArch64_relobj<size, big_endian>* object
        = dynamic_cast<AArch64_relobj<size, big_endian>*>(*p);
      if (object == nullptr)
        continue;
      if (task != nullptr)
        object->lock(task);
      object->scan_sections_for_stubs(this, symtab, layout);
      if (task != nullptr)
        object->unlock(task);
    }

  // Every table that grew is laid out again with its owner, so that one
  // pass settles all of them.
  std::vector<Output_section*> changed_sections;
  for (AArch64_stub_table<size, big_endian>* table : this->stub_tables_)
    {
      // Only tables for which update_last_pass_size reports true are handled. The others keep
      // their layout, and if none qualify this pass asks for no other.
      if (!table->update_last_pass_size())
        continue;
      AArch64_input_section<size, big_endian>* owner = table->owner();
      const uint64_t address = owner->address();
      const int64_t offset = owner->offset();
      // Clearing layout values lets the owner's size be recomputed with the table's new size. The
      // address and offset are saved and restored, so only the size changes.
      owner->clear_layout_values();
      owner->set_address(address);
      owner->set_file_offset(offset);
      owner->finalize_data_size();
      Output_section* os = owner->relobj()->output_section(owner->shndx());
      if (os == nullptr)
        quarn_unreachable();
      changed_sections.push_back(os);
    }
  // The offsets of the input sections after each grown owner must be recomputed. Returning true
  // asks the caller for another pass.
  for (Output_section* os : changed_sections)
    os->set_section_offsets_need_adjustment();
  return !changed_sections.empty();
}

// AArch64_relobj.

template<int size, bool big_endian>
void
AArch64_relobj<size, big_endian>::do_initial_setup()
{
  Sized_relobj_file<size, big_endian>::do_initial_setup();
  // One entry per input section; null means the section belongs to no stub group.
  this->stub_tables_.assign(this->shnum(), nullptr);
}

template<int size, bool big_endian>
void
AArch64_relobj<size, big_endian>::set_stub_table(unsigned int shndx,
                                                 AArch64_stub_table<size, big_endian>* table)
{
  if (shndx >= this->stub_tables_.size())
    quarn_unreachable();
  this->stub_tables_[shndx] = table;
}

// Mapping symbols tell code from data for the erratum scans; nothing else
// reads them, so they are collected only when a fix is asked for.
template<int size, bool big_endian>
void
AArch64_relobj<size, big_endian>::do_count_local_symbols(String_pool* strtab,
                                                         String_pool* dynstr)
{
  Sized_relobj_file<size, big_endian>::do_count_local_symbols(strtab, dynstr);
  if (!opts().fix_cortex_a53_843419() && !opts().fix_cortex_a53_835769())
    return;
  // Symbol 0 is the null symbol, so a count of 0 or 1 leaves nothing to read.
  size_t loccount = this->local_symbol_count();
  if (loccount <= 1)
    return;

  const int sym_size = elf::Elf_sizes<size>::sym_size;
  const unsigned int symtab_shndx = this->symtab_shndx();
  uint64_t symbols_size = 0;
  const unsigned char* psyms = this->section_contents(symtab_shndx, &symbols_size, false);
  // The count is clamped to the entries the symbol table really holds, so no read passes its end.
  if (loccount > symbols_size / sym_size)
    loccount = symbols_size / sym_size;

  // The names come from the section named by the symbol table's sh_link. Its index and type are
  // checked before any byte is read.
  const unsigned int strtab_shndx
    = this->elf_file()->adjust_shndx(this->section_link(symtab_shndx));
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
  uint64_t names_size = 0;
  const unsigned char* names = this->section_contents(strtab_shndx, &names_size, false);

  const std::vector<Local_symbol_value<size>>& values = this->local_values();
  // Starts at 1 to skip the null symbol. It also stops at the end of local_values, which is
  // indexed below.
  for (size_t i = 1; i < loccount && i < values.size(); ++i)
    {
      elf::Sym<size, big_endian> sym(psyms + i * sym_size);
      const uint32_t name_offset = sym.get_st_name();
      // "$x" or "$d", alone or followed by '.'; the three bytes read must
      // lie in the table.
      if (name_offset >= names_size || names_size - name_offset < 3)
        continue;
      const unsigned char* name = names + name_offset;
      // For example, "$x", "$d" and "$x.foo" pass, while "$xy" and "$a" do not.
      if (name[0] != '$' || (name[1] != 'x' && name[1] != 'd')
          || (name[2] != '\0' && name[2] != '.'))
        continue;
      unsigned int shndx = sym.get_st_shndx();
      // The real index lives in the extended index table, which is built on first need.
      if (shndx == elf::SHN_XINDEX)
        {
          if (this->xindex() == nullptr)
            this->set_xindex(this->initialize_xindex());
          shndx = this->xindex()->shndx_for_symbol(this, static_cast<unsigned int>(i));
        }
      else if (shndx >= elf::SHN_LORESERVE)
        {
          this->error(_("mapping symbol %zu has a reserved section index %u"), i, shndx);
          continue;
        }
      // Keyed by section and input value, holding 'x' or 'd'. A later mapping symbol at the same
      // place replaces an earlier one.
      this->mapping_symbols_[std::make_pair(shndx, static_cast<uint64_t>(values[i].input_value()))]
        = static_cast<char>(name[1]);
    }
}

template<int size, bool big_endian>
bool
AArch64_relobj<size, big_endian>::section_output_address(unsigned int shndx,
                                                         const Global_symbol_table* symtab,
                                                         const unsigned char* pshdrs,
                                                         uint64_t* address)
{
  const int shdr_size = elf::Elf_sizes<size>::shdr_size;
  elf::Shdr<size, big_endian> shdr(pshdrs + static_cast<size_t>(shndx) * shdr_size);
  // Only non-empty PROGBITS sections pass, and only if at least one of ALLOC or EXECINSTR is set.
  if (shdr.get_sh_size() == 0 || shdr.get_sh_type() != elf::SHT_PROGBITS
      || (shdr.get_sh_flags() & (elf::SHF_ALLOC | elf::SHF_EXECINSTR)) == 0)
    return false;
  Output_section* os = this->output_section(shndx);
  if (os == nullptr || symtab->section_was_folded(this, shndx))
    return false;
  // With a known offset, the address is the output section's address plus that offset.
  if (!this->output_offset_unknown(shndx))
    {
      *address = os->address() + this->output_section_offset(shndx);
      return true;
    }
  // A section with an unknown offset has an address only if it was replaced by a relaxed input
  // section; otherwise there is none yet.
  Output_relaxed_input_section* relaxed = os->find_relaxed_input_section(this, shndx);
  if (relaxed == nullptr)
    return false;
  *address = relaxed->address();
  return true;
}

template<int size, bool big_endian>
void
AArch64_relobj<size, big_endian>::scan_sections_for_stubs(Target_aarch64<size, big_endian>* target,
                                                          const Global_symbol_table* symtab,
                                                          const Output_layout*)
{
  const unsigned int shnum = this->shnum();
  if (shnum == 0)
    return;
  const int shdr_size = elf::Elf_sizes<size>::shdr_size;
  const unsigned char* pshdrs = this->get_view(static_cast<off_t>(this->elf_file()->shoff()),
                                               static_cast<uint64_t>(shnum) * shdr_size, true,
                                               true);
  const bool fix_843419 = opts().fix_cortex_a53_843419();
  const bool fix_835769 = opts().fix_cortex_a53_835769();

  // Section 0 is skipped. Errata scans need a placed section, while branch scans walk RELA
  // sections whose targets are checked in scan_branches.
  for (unsigned int i = 1; i < shnum; ++i)
    {
      elf::Shdr<size, big_endian> shdr(pshdrs + static_cast<size_t>(i) * shdr_size);
      uint64_t address;
      if ((fix_843419 || fix_835769) && this->section_output_address(i, symtab, pshdrs, &address))
        this->scan_errata(i, address, fix_843419, fix_835769);
      // The 32-bit flavours know no branch relocation to scan.
      if (size == 64 && shdr.get_sh_type() == elf::SHT_RELA && shdr.get_sh_size() != 0)
        this->scan_branches(target, symtab, i, pshdrs);
    }
}

template<int size, bool big_endian>
void
AArch64_relobj<size, big_endian>::scan_branches(Target_aarch64<size, big_endian>* target,
                                                const Global_symbol_table* symtab,
                                                unsigned int reloc_shndx,
                                                const unsigned char* pshdrs)
{
  const int shdr_size = elf::Elf_sizes<size>::shdr_size;
  const size_t rela_size = elf::Elf_sizes<size>::rela_size;
  elf::Shdr<size, big_endian> shdr(pshdrs + static_cast<size_t>(reloc_shndx) * shdr_size);
  const uint64_t sh_size = shdr.get_sh_size();
  // The section is skipped unless it is tied to this object's symbol table, uses the Rela entry
  // size, and holds a whole number of entries.
  if (this->elf_file()->adjust_shndx(shdr.get_sh_link()) != this->symtab_shndx()
      || shdr.get_sh_entsize() != rela_size || sh_size % rela_size != 0)
    return;
  const unsigned int data_shndx = this->elf_file()->adjust_shndx(shdr.get_sh_info());
  if (data_shndx >= this->shnum())
    return;
  // A branch from a section outside every group has no table to use; if
  // it is out of reach, applying it reports the overflow.
  AArch64_stub_table<size, big_endian>* table = this->stub_table(data_shndx);
  if (table == nullptr)
    return;
  elf::Shdr<size, big_endian> data_shdr(pshdrs + static_cast<size_t>(data_shndx) * shdr_size);
  if ((data_shdr.get_sh_flags() & elf::SHF_ALLOC) == 0)
    return;
  uint64_t text_address;
  if (!this->section_output_address(data_shndx, symtab, pshdrs, &text_address))
    return;
  // Branches in .eh_frame get no stubs.
  if (strcmp(this->output_section(data_shndx)->name(), ".eh_frame") == 0)
    return;

  const unsigned char* prelocs = this->get_view(static_cast<off_t>(shdr.get_sh_offset()),
                                                sh_size, true, false);
  const size_t count = sh_size / rela_size;
  const size_t local_count = this->local_symbol_count();
  const std::vector<Global_symbol*>& globals = *this->get_global_symbols();
  std::vector<Local_symbol_value<size>>& local_values = this->local_values();
  const bool pic = output_is_pic();
  const uint64_t group_size = target->stub_group_size();
  // The discard policy is looked up once per section, at its first reference into a discarded
  // section.
  Discard_policy policy = DISCARD_UNDECIDED;
  Kept_address_cache<AArch64_relobj<size, big_endian>> kept_addresses(this, data_shndx);

  for (size_t n = 0; n < count; ++n, prelocs += rela_size)
    {
      elf::Rela<size, big_endian> reloc(prelocs);
      const unsigned int r_type = reloc.get_r_type();
      // Only B (JUMP26) and BL (CALL26) can need a far-branch stub.
      if (r_type != elf::R_AARCH64_JUMP26 && r_type != elf::R_AARCH64_CALL26)
        continue;
      const unsigned int r_sym = reloc.get_r_sym();
      const int64_t addend = reloc.get_r_addend();
      // Output address of the branch instruction itself.
      const uint64_t location = text_address + reloc.get_r_offset();

      uint64_t destination;
      // Stubs for a local symbol are keyed by this object and the symbol index. A global rebinds
      // both fields below, using the symbol and -1U.
      const void* symbol_or_object = this;
      unsigned int key_sym = r_sym;
      bool in_discarded = false;
      unsigned int discarded_shndx = 0;
      uint64_t input_value = 0;

      if (r_sym < local_count)
        {
          if (r_sym >= local_values.size())
            continue;
          const Local_symbol_value<size>& lv = local_values[r_sym];
          bool is_ordinary;
          const unsigned int shndx = lv.input_shndx(&is_ordinary);
          if (is_ordinary && relocate_internal::section_is_discarded(symtab, this, shndx))
            {
              in_discarded = true;
              discarded_shndx = shndx;
              input_value = lv.input_value();
            }
          else if (lv.is_ifunc_symbol() && this->has_local_plt_entry(r_sym))
            destination = target->plt_address_for_local(this, r_sym) + addend;
          else
            {
              Local_symbol_value<size> symval;
              if (this->finalize_local_value(r_sym, &lv, &symval, symtab) != final_value_ok)
                continue;
              // A local in a merged section has no single output value, so its branch is reported
              // and skipped.
              if (!symval.has_output_value())
                {
                  this->error(_("cannot handle branch to local %u in a merged section %s"),
                              r_sym, this->section_name(shndx).c_str());
                  continue;
                }
              destination = symval.value(this, static_cast<typename elf::Elf_types<size>::Elf_Addr>(addend));
            }
        }
      else
        {
          const size_t slot = r_sym - local_count;
          Global_symbol* sym = slot < globals.size() ? globals[slot] : nullptr;
          if (sym == nullptr)
            continue;
          if (sym->is_forwarder())
            sym = symtab->resolve_forwards(sym);
          const Sized_symbol<size>* gsym = symtab->template get_sized_symbol<size>(sym);
          symbol_or_object = gsym;
          key_sym = -1U;
          // A global left undefined in a discarded section takes the discarded-section path below.
          if (gsym->is_defined_in_discarded_section() && gsym->is_undefined())
            in_discarded = true;
          else if (gsym->use_plt_offset(aarch64_reloc_table().get_reloc_info(r_type)
                                            ->reference_flags))
            destination = target->plt_address_for_global(gsym) + addend;
          else if (gsym->is_undefined())
            continue;
          else
            {
              Symbol_value_status status;
              const uint64_t value = symtab->template compute_final_value<size>(gsym, &status);
              if (status != symbol_value_ok)
                continue;
              destination = value + addend;
            }
        }

      if (in_discarded)
        {
          if (policy == DISCARD_UNDECIDED)
            policy = discard_policy_for_section(kept_addresses.data_section_name().c_str());
          // The destination falls back to the addend alone. If the policy uses a kept copy and one
          // is found, it becomes that copy's address plus the symbol's input value and addend.
          destination = addend;
          if (policy == DISCARD_USE_KEPT_COPY)
            {
              bool found = false;
              const uint64_t kept = kept_addresses.kept_section_address(discarded_shndx, &found);
              if (found)
                destination = kept + input_value + addend;
            }
        }

      // Returns AARCH64_STUB_NONE when the destination is within reach from location under the
      // current layout.
      const int kind = aarch64_stub_kind_for_branch(location, destination, pic, group_size);
      if (kind == AARCH64_STUB_NONE)
        continue;
      // Branches that share kind, symbol key, object or symbol, and addend build the same key.
      table->add_reloc_stub(AArch64_reloc_stub_key{ kind, key_sym, symbol_or_object, addend },
                            destination);
    }
}

template<int size, bool big_endian>
void
AArch64_relobj<size, big_endian>::do_relocate_sections(const Global_symbol_table* symtab,
                                                       const Output_layout* layout,
                                                       const unsigned char* pshdrs,
                                                       Mapped_output_file* of,
                                                       Section_output_views* views)
{
  // The object's own relocations are applied first. The errata fixes and stubs below then write
  // into the views already produced.
  Sized_relobj_file<size, big_endian>::do_relocate_sections(symtab, layout, pshdrs, of, views);
  if (opts().relocatable())
    return;
  if (opts().fix_cortex_a53_843419() || opts().fix_cortex_a53_835769())
    this->fix_errata(of, views);

  // The far-branch stubs of the tables this object's sections own.
  for (unsigned int i = 1; i < this->stub_tables_.size(); ++i)
    {
      AArch64_stub_table<size, big_endian>* table = this->stub_tables_[i];
      // A table may serve many sections, but it is written once: by the section that owns it, in
      // the owner's object.
      if (table == nullptr || table->reloc_stubs().empty()
          || table->owner()->relobj() != this || table->owner()->shndx() != i)
        continue;
      const Section_output_view* sv = i < views->size() ? &(*views)[i] : nullptr;
      if (sv == nullptr || sv->view == nullptr || this->output_section(i) == nullptr)
        quarn_unreachable();
      const uint64_t address = table->address();
      // The table must lie wholly inside its owner's view. For example, a view at 0x10000 and a
      // table at 0x10400 put the table 0x400 bytes into the view.
      if (address < sv->address
          || address + table->data_size() > sv->address + sv->view_size)
        quarn_unreachable();
      table->relocate_reloc_stubs(this, sv->view + (address - sv->address), address);
    }
}

// Instantiates the AArch64_relobj class and the Target_aarch64 members defined here, for each word
// size and byte order.
#define INSTANTIATE(size, big_endian)                                                          \
  template class AArch64_relobj<size, big_endian>;                                            \
  template Output_section* Target_aarch64<size, big_endian>::new_output_section_object(       \
      const char*, uint32_t, uint64_t);                                                        \
  template AArch64_input_section<size, big_endian>*                                           \
  Target_aarch64<size, big_endian>::new_aarch64_input_section(Relobj*, unsigned int);         \
  template Object* Target_aarch64<size, big_endian>::do_make_elf_object(                      \
      const std::string&, Input_file*, off_t, const elf::Ehdr<size, big_endian>&);            \
  template bool Target_aarch64<size, big_endian>::do_relax(                                   \
      int, const Input_object_list*, Global_symbol_table*, Output_layout*, const Task*);
INSTANTIATE(64, false)
INSTANTIATE(64, true)
INSTANTIATE(32, false)
INSTANTIATE(32, true)
#undef INSTANTIATE

} // namespace quarn
