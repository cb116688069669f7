// The loop every backend runs over one relocation section for garbage
// collection and identical code folding: one reference per relocation for
// the collector, and the details folding compares.
//
// A backend supplies a scanner with
//   bool local_reloc_takes_address(unsigned int r_type) const
//   bool global_reloc_takes_address(unsigned int r_type, const Global_symbol* gsym) const
//   unsigned int reloc_field_size(unsigned int r_type, Relobj* object) const
// the first two asked only under --icf=safe, the last only for sections
// whose relocations folding records.
#ifndef QUARN_LINKER_RELOC_GC_RELOCS_H
#define QUARN_LINKER_RELOC_GC_RELOCS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/icf-reader.h"
#include "linker/reloc/icf.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/saved-section-names.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

// TYPES reads the records, as for scan_relocs.
template<int size, bool big_endian, unsigned int sh_type, typename Scanner,
         typename Types = Reloc_types<sh_type, size, big_endian>>
void
gc_process_relocs(Global_symbol_table* symtab, Sized_target<size, big_endian>* target,
                  Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx,
                  const unsigned char* prelocs, size_t reloc_count, size_t local_symbol_count,
                  const unsigned char* plocal_syms, const Scanner& scanner)
{
  typedef typename Types::Reloc Reloc;
  const int reloc_size = Types::reloc_size;
  const int sym_size = elf::Elf_sizes<size>::sym_size;

  const General_options& options = link_parameters->options();
  Section_gc* gc = options.gc_sections() ? symtab->gc() : nullptr;
  Identical_code_folding* icf = options.icf_enabled() ? symtab->icf() : nullptr;
  if (gc == nullptr && icf == nullptr)
    return;

  const Section_ref source(object, data_shndx);
  bool check_address = false;
  if (icf != nullptr)
    {
      // Read in place from the views the first layout pass kept; the
      // object's own copy only where those cannot give it.
      const char* name = Saved_section_names(object).name(data_shndx);
      std::string copy;
      if (name == nullptr)
        {
          copy = object->section_name(data_shndx);
          name = copy.c_str();
        }
      if (icf_tracks_section_name(name))
        {
          // Folding reads the records of the few sections it compares when
          // it needs them.
          typedef Icf_relocs_reader<size, big_endian, Types, Scanner> Reader;
          const Icf_reloc_decoder* reader = icf->decoder_of(object, Reader::kind());
          if (reader == nullptr)
            reader = icf->adopt_decoder(object, new Reader(symtab, object, local_symbol_count,
                                                           plocal_syms, scanner));
          icf->add_section_relocs(source, reader, prelocs, reloc_count);
        }
      check_address = (options.icf_safe_folding() && target->supports_safe_icf()
                       && target->section_may_hold_unsafe_pointers(name));
    }
  if (gc == nullptr && !check_address)
    {
      // Nothing else to do now: only what is wrong is told.
      read_icf_relocs<size, big_endian, Types>(symtab, object, data_shndx, prelocs, reloc_count,
                                               local_symbol_count, plocal_syms, scanner, true,
                                               nullptr);
      return;
    }
  Section_gc::References references = (gc != nullptr
                                          ? gc->references_of(source)
                                          : Section_gc::References(nullptr, nullptr, 0));
  if (gc != nullptr)
    references.reserve(reloc_count);

  // Names are read only when some section can be kept by one: a symbol's
  // name is seldom in the cache.
  const bool named_groups = gc != nullptr && gc->has_identifier_sections();
  const std::vector<Global_symbol*>& globals = *object->get_global_symbols();
  const unsigned int shnum = object->shnum();
  // The symbols are what the loop waits for: ask for them ahead.
  const size_t ahead = 8;

  for (size_t i = 0; i < reloc_count; ++i, prelocs += reloc_size)
    {
      Reloc reloc(prelocs);
      if (i + ahead < reloc_count)
        {
          const unsigned int next_sym = Reloc(prelocs + ahead * reloc_size).get_r_sym();
          if (next_sym >= local_symbol_count)
            relocate_internal::prefetch_global_symbol<size>(globals, local_symbol_count,
                                                            next_sym);
          else if (plocal_syms != nullptr)
            __builtin_prefetch(plocal_syms + static_cast<size_t>(next_sym) * sym_size);
        }
      const unsigned int r_sym = reloc.get_r_sym();
      const unsigned int r_type = reloc.get_r_type();
      const int64_t addend = Types::get_addend(reloc);

      Object* dst_object;
      unsigned int dst_shndx;
      bool is_ordinary;
      if (r_sym < local_symbol_count)
        {
          if (plocal_syms == nullptr)
            quarn_unreachable();
          elf::Sym<size, big_endian> lsym(plocal_syms + static_cast<size_t>(r_sym) * sym_size);
          dst_object = object;
          dst_shndx = relocate_internal::local_symbol_shndx(object, r_sym, lsym, &is_ordinary);
          if (is_ordinary && dst_shndx >= shnum)
            {
              relocate_internal::report_local_beyond_sections(object, i, data_shndx, r_sym,
                                                                dst_shndx);
              continue;
            }
          const unsigned int sym_type = lsym.get_st_type();
          if (is_ordinary && check_address && sym_type != elf::STT_OBJECT
              && scanner.local_reloc_takes_address(r_type))
            icf->add_address_taken_section(Section_ref(object, dst_shndx));
          // A reference of a section to itself keeps nothing new.
          if (!is_ordinary || dst_shndx == data_shndx)
            continue;
          if (gc != nullptr)
            {
              references.add(Section_ref(dst_object, dst_shndx));
              target->note_gc_reference(symtab, object, data_shndx, object, dst_shndx,
                                        lsym.get_st_value() + addend);
            }
          continue;
        }

      const size_t slot = r_sym - local_symbol_count;
      Global_symbol* gsym = slot < globals.size() ? globals[slot] : nullptr;
      if (gsym == nullptr)
        {
          relocate_internal::report_no_global_symbol(object, i, data_shndx, r_sym);
          continue;
        }
      if (gsym->is_forwarder())
        gsym = symtab->resolve_forwards(gsym);

      dst_object = nullptr;
      dst_shndx = 0;
      is_ordinary = false;
      if (gsym->origin() == origin_object && !gsym->object()->is_dynamic())
        {
          dst_object = gsym->object();
          dst_shndx = gsym->shndx(&is_ordinary);
          if (is_ordinary && dst_shndx >= dst_object->shnum())
            is_ordinary = false;
        }
      const int64_t value = static_cast<int64_t>(static_cast<Sized_symbol<size>*>(gsym)->value());

      if (dst_object != nullptr && check_address && gsym->type() == elf::STT_FUNC
          && (!is_ordinary || scanner.global_reloc_takes_address(r_type, gsym)))
        icf->add_address_taken_section(Section_ref(dst_object, dst_shndx));

      if (gc == nullptr)
        continue;

      // __start_NAME and __stop_NAME keep every section called NAME, even
      // when the symbol itself is defined by the link.
      const char* name = named_groups ? gsym->name() : "";
      if (name[0] == '_' && name[1] == '_')
        {
          const char* section_name = nullptr;
          if (std::strncmp(name, "__start_", 8) == 0)
            section_name = name + 8;
          else if (std::strncmp(name, "__stop_", 7) == 0)
            section_name = name + 7;
          if (section_name != nullptr)
            {
              const std::vector<Section_ref>* group = gc->identifier_sections(section_name);
              if (group != nullptr)
                references.add_group(group);
            }
        }

      if (!is_ordinary)
        continue;
      references.add(Section_ref(dst_object, dst_shndx));
      target->note_gc_reference(symtab, object, data_shndx, static_cast<Relobj*>(dst_object),
                                dst_shndx, static_cast<uint64_t>(value + addend));
    }
}

} // namespace quarn

#endif // QUARN_LINKER_RELOC_GC_RELOCS_H
