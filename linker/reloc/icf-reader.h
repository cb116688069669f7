// Reads the relocations of one section into the records folding compares.
// Collection only checks them and notes where they lie; folding reads
// them again for the few sections it has to compare, so that no record is
// kept for the many sections it never looks at.
#ifndef QUARN_LINKER_RELOC_ICF_READER_H
#define QUARN_LINKER_RELOC_ICF_READER_H

#include <cstddef>
#include <cstdint>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/input/object.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/icf.h"
#include "linker/reloc/relocate.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

// Walks the COUNT relocations from PRELOCS of section DATA_SHNDX of
// OBJECT. With REPORT, tells what is wrong with them, as collection does;
// with OUT, appends the records of the sound ones, whose global symbols
// are read only then. SCANNER gives the patched field sizes.
template<int size, bool big_endian, typename Types, typename Scanner>
void
read_icf_relocs(Global_symbol_table* symtab, Sized_relobj_file<size, big_endian>* object,
                unsigned int data_shndx, const unsigned char* prelocs, size_t reloc_count,
                size_t local_symbol_count, const unsigned char* plocal_syms,
                const Scanner& scanner, bool report, Icf_section_relocs* out)
{
  typedef typename Types::Reloc Reloc;
  const int reloc_size = Types::reloc_size;
  const int sym_size = elf::Elf_sizes<size>::sym_size;
  const std::vector<Global_symbol*>& globals = *object->get_global_symbols();
  const unsigned int shnum = object->shnum();
  const size_t ahead = 8;
  if (out != nullptr)
    out->reserve(out->size() + reloc_count);

  for (size_t i = 0; i < reloc_count; ++i, prelocs += reloc_size)
    {
      Reloc reloc(prelocs);
      if (out != nullptr && i + ahead < reloc_count)
        {
          const unsigned int next_sym = Reloc(prelocs + ahead * reloc_size).get_r_sym();
          if (next_sym >= local_symbol_count)
            relocate_internal::prefetch_global_symbol<size>(globals, local_symbol_count,
                                                            next_sym);
        }
      const unsigned int r_sym = reloc.get_r_sym();
      if (r_sym < local_symbol_count)
        {
          if (plocal_syms == nullptr)
            quarn_unreachable();
          elf::Sym<size, big_endian> lsym(plocal_syms + static_cast<size_t>(r_sym) * sym_size);
          bool is_ordinary;
          const unsigned int dst_shndx
            = relocate_internal::local_symbol_shndx(object, r_sym, lsym, &is_ordinary);
          if (is_ordinary && dst_shndx >= shnum)
            {
              if (report)
                relocate_internal::report_local_beyond_sections(object, i, data_shndx, r_sym,
                                                                  dst_shndx);
              continue;
            }
          if (out != nullptr)
            out->add(is_ordinary ? Section_ref(object, dst_shndx) : Section_ref(),
                     lsym.get_st_type() == elf::STT_SECTION ? section_symbol_marker() : nullptr,
                     static_cast<int64_t>(lsym.get_st_value()), Types::get_addend(reloc),
                     reloc.get_r_offset(), scanner.reloc_field_size(reloc.get_r_type(), object));
          continue;
        }

      const size_t slot = r_sym - local_symbol_count;
      Global_symbol* gsym = slot < globals.size() ? globals[slot] : nullptr;
      if (gsym == nullptr)
        {
          if (report)
            relocate_internal::report_no_global_symbol(object, i, data_shndx, r_sym);
          continue;
        }
      if (out == nullptr)
        continue;
      if (gsym->is_forwarder())
        gsym = symtab->resolve_forwards(gsym);
      Object* dst_object = nullptr;
      unsigned int dst_shndx = 0;
      bool is_ordinary = false;
      if (gsym->origin() == origin_object && !gsym->object()->is_dynamic())
        {
          dst_object = gsym->object();
          dst_shndx = gsym->shndx(&is_ordinary);
          if (is_ordinary && dst_shndx >= dst_object->shnum())
            is_ordinary = false;
        }
      out->add(is_ordinary ? Section_ref(dst_object, dst_shndx) : Section_ref(), gsym,
               static_cast<int64_t>(static_cast<Sized_symbol<size>*>(gsym)->value()),
               Types::get_addend(reloc), reloc.get_r_offset(),
               scanner.reloc_field_size(reloc.get_r_type(), object));
    }
}

// Reads again, for folding, the relocation sections of one object that
// collection noted, with a copy of the backend's scanner.
template<int size, bool big_endian, typename Types, typename Scanner>
class Icf_relocs_reader final : public Icf_reloc_decoder
{
 public:
  Icf_relocs_reader(Global_symbol_table* symtab, Sized_relobj_file<size, big_endian>* object,
                    size_t local_symbol_count, const unsigned char* plocal_syms,
                    const Scanner& scanner)
    : Icf_reloc_decoder(kind()), symtab_(symtab), object_(object),
      local_symbol_count_(local_symbol_count), plocal_syms_(plocal_syms), scanner_(scanner)
  {}

  void decode(unsigned int data_shndx, const unsigned char* prelocs, size_t reloc_count,
              Icf_section_relocs* out) const override
  {
    read_icf_relocs<size, big_endian, Types>(this->symtab_, this->object_, data_shndx, prelocs,
                                             reloc_count, this->local_symbol_count_,
                                             this->plocal_syms_, this->scanner_, false, out);
  }

  // Tells readers of this kind from others.
  static const void* kind()
  {
    static const char tag = 0;
    return &tag;
  }

 private:
  Global_symbol_table* symtab_;
  Sized_relobj_file<size, big_endian>* object_;
  size_t local_symbol_count_;
  const unsigned char* plocal_syms_;
  Scanner scanner_;
};

} // namespace quarn

#endif // QUARN_LINKER_RELOC_ICF_READER_H
