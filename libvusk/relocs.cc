// Relocations of relocatable files in the canonical form: offset, symbol,
// addend and a howto record per type.
#include <cstdlib>

#include "elf/elf.h"
#include "libvusk/internal.h"

namespace
{

using namespace quarn::elf;
using namespace quarn::vusk_impl;

// Stands for symbol index 0. Relocations point at abs_symbol_ptr, so callers reach this record
// through the same double indirection as real symbols.
vusk_symbol abs_symbol = { nullptr, "", 0, VSYM_SECTION_SYM, &vusk_abs_section, nullptr, false, {} };
vusk_symbol* abs_symbol_ptr = &abs_symbol;

// Relocation sections that apply to SECTION.
template<typename F>
void
for_each_reloc_section(vusk_file_data* d, const vusk_section* section, F f)
{
  for (unsigned int i = 1; i < d->shdrs.size(); ++i)
    {
      const vusk_file_data::Shdr_info& s = d->shdrs[i];
      if ((s.type == SHT_REL || s.type == SHT_RELA) && s.info == section->index
          && d->by_index[i] == nullptr && s.entsize != 0)
        f(i, s);
    }
}

const vusk_howto*
howto_for(vusk_file_data* d, unsigned int type)
{
  // Each type gets one record, made the first time the type is seen with only its type set, so all
  // relocations of a type share one howto pointer.
  auto it = d->howtos.find(type);
  if (it == d->howtos.end())
    {
      vusk_howto h = { type, nullptr, 0, false };
      it = d->howtos.emplace(type, h).first;
    }
  return &it->second;
}

template<int size, bool big_endian>
bool
read_relocs(vusk* file, vusk_section* section, vusk_symbol** symbols, std::vector<vusk_reloc>* out)
{
  vusk_file_data* d = file->data;
  size_t symcount = d->symtab.size();
  bool ok = true;
  for_each_reloc_section(d, section, [&](unsigned int i, const vusk_file_data::Shdr_info& s) {
    bool rela = s.type == SHT_RELA;
    // The entry size is fixed by ELF class and relocation kind. A section whose sh_entsize differs
    // makes the whole call fail.
    uint64_t entsize = rela ? Elf_sizes<size>::rela_size : Elf_sizes<size>::rel_size;
    if (s.entsize != entsize)
      {
        ok = false;
        return;
      }
    const unsigned char* p = section_bytes(d, i);
    for (uint64_t off = 0; off + entsize <= s.size; off += entsize)
      {
        vusk_reloc r;
        uint64_t sym;
        if (rela)
          {
            Rela<size, big_endian> e(p + off);
            r.address = e.get_r_offset();
            r.addend = e.get_r_addend();
            sym = e.get_r_sym();
            r.howto = howto_for(d, e.get_r_type());
          }
        else
          {
            Rel<size, big_endian> e(p + off);
            r.address = e.get_r_offset();
            r.addend = 0;
            sym = e.get_r_sym();
            r.howto = howto_for(d, e.get_r_type());
          }
        // Index 0 means no symbol, and index k maps to symbols[k - 1] because the table leaves out
        // ELF's null entry. An index past the table fails the read.
        if (sym == 0)
          r.sym_ptr_ptr = &abs_symbol_ptr;
        else if (sym - 1 < symcount)
          r.sym_ptr_ptr = &symbols[sym - 1];
        else
          {
            ok = false;
            // This return ends only the current section's entries; ok carries the failure out to
            // the caller.
            return;
          }
        out->push_back(r);
      }
  });
  // A bad entry size or symbol index fails the whole call with bad_value, even if earlier entries
  // were already stored in OUT.
  return ok ? true : fail(vusk_error_bad_value);
}

}  // namespace

long
vusk_get_reloc_upper_bound(vusk* file, vusk_section* section)
{
  if (section->owner != file)
    {
      fail(vusk_error_invalid_operation);
      return -1;
    }
  // One extra slot for the null pointer that ends the array.
  return static_cast<long>((section->reloc_count + 1) * sizeof(vusk_reloc*));
}

long
vusk_canonicalize_reloc(vusk* file, vusk_section* section, vusk_reloc** relocs,
                        vusk_symbol** symbols)
{
  vusk_file_data* d = file->data;
  if (section->owner != file || !read_symbols(file, false))
    {
      fail(vusk_error_invalid_operation);
      return -1;
    }
  // Records are kept per section in the file data, so the pointers handed out stay valid until
  // this section is canonicalized again.
  std::vector<vusk_reloc>& out = d->relocs[section->index];
  out.clear();
  bool ok;
  if (d->elf_size == 32)
    ok = d->big_endian ? read_relocs<32, true>(file, section, symbols, &out)
                       : read_relocs<32, false>(file, section, symbols, &out);
  else
    ok = d->big_endian ? read_relocs<64, true>(file, section, symbols, &out)
                       : read_relocs<64, false>(file, section, symbols, &out);
  if (!ok)
    return -1;
  // The bound promised room for reloc_count entries.
  size_t n = out.size() < section->reloc_count ? out.size() : section->reloc_count;
  // For example, reloc_count 3 with 5 entries read fills three pointers and then the terminator.
  for (size_t i = 0; i < n; ++i)
    relocs[i] = &out[i];
  relocs[n] = nullptr;
  return static_cast<long>(n);
}
