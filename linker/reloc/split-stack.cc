// Calls from split-stack code to code compiled without split stacks.
#include "linker/reloc/split-stack.h"

#include <cstring>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

// Fills FUNCTIONS with the start offset and size of each sized STT_FUNC symbol whose entry, as the
// target locates it, lies in section SHNDX; symbols with special section indexes are skipped.
template<int size, bool big_endian>
void
find_functions(Sized_relobj_file<size, big_endian>* object, const unsigned char* pshdrs,
               unsigned int shndx, Split_stack_functions* functions)
{
  const int shdr_size = elf::Elf_sizes<size>::shdr_size;
  const int sym_size = elf::Elf_sizes<size>::sym_size;
  const unsigned int symtab_shndx = object->symtab_shndx();
  // A symbol table index of 0, or one at or past shnum, leaves FUNCTIONS empty.
  if (symtab_shndx == 0 || symtab_shndx >= object->shnum())
    return;
  elf::Shdr<size, big_endian> symtab_shdr(pshdrs + static_cast<size_t>(symtab_shndx) * shdr_size);
  if (symtab_shdr.get_sh_type() != elf::SHT_SYMTAB)
    quarn_unreachable();
  // Integer division drops any trailing partial entry.
  const uint64_t count = symtab_shdr.get_sh_size() / sym_size;
  const unsigned char* psyms = object->get_view(static_cast<off_t>(symtab_shdr.get_sh_offset()),
                                                count * sym_size, true, true);
  const Target& target = link_parameters->target();
  for (uint64_t i = 0; i < count; ++i)
    {
      elf::Sym<size, big_endian> sym(psyms + i * sym_size);
      if (sym.get_st_type() != elf::STT_FUNC || sym.get_st_size() == 0)
        continue;
      bool is_ordinary;
      const unsigned int sym_shndx = relocate_internal::local_symbol_shndx(
          object, static_cast<unsigned int>(i), sym, &is_ordinary);
      if (!is_ordinary)
        continue;
      Function_location loc{ object, sym_shndx, sym.get_st_value() };
      // The target may move LOC to where the function's entry really lies; only entries that land
      // in SHNDX are kept.
      target.locate_function_entry(&loc);
      if (loc.shndx != shndx)
        continue;
      // Offsets above 0x7fffffff are treated as impossible here.
      if (loc.offset > 0x7fffffff)
        quarn_unreachable();
      (*functions)[loc.offset] = sym.get_st_size();
    }
}

// Finds calls to non-split code through their relocations, maps each call to the function that
// holds it, lets the target rewrite that function, and collects the relocations whose symbol the
// target renames.
template<int size, bool big_endian>
std::unique_ptr<Reloc_symbol_redirects>
split_stack_adjust(const Global_symbol_table* symtab, Sized_relobj_file<size, big_endian>* object,
                   const unsigned char* pshdrs, unsigned int sh_type, unsigned int data_shndx,
                   const unsigned char* prelocs, size_t reloc_count, unsigned char* view,
                   uint64_t view_size)
{
  if (sh_type != elf::SHT_REL && sh_type != elf::SHT_RELA)
    quarn_unreachable();
  const size_t reloc_size = sh_type == elf::SHT_REL ? elf::Elf_sizes<size>::rel_size
                                                    : elf::Elf_sizes<size>::rela_size;
  const Sized_target<size, big_endian>* target = link_parameters->sized_target<size, big_endian>();
  const size_t local_count = object->local_symbol_count();
  const std::vector<Global_symbol*>& globals = *object->get_global_symbols();

  // The symbol that relocation J names, as r_info names it; null for a
  // local symbol or an index without a symbol.
  auto named_symbol = [&](size_t j) -> Global_symbol* {
    const unsigned int r_sym = elf::Rel<size, big_endian>(prelocs + j * reloc_size).get_r_sym();
    // Local symbols come first in the index space, so global K sits at globals[K - local_count];
    // an index past the globals gives null.
    if (r_sym < local_count || r_sym - local_count >= globals.size())
      return nullptr;
    return globals[r_sym - local_count];
  };

  std::vector<uint64_t> calls;
  for (size_t j = 0; j < reloc_count; ++j)
    {
      Global_symbol* gsym = named_symbol(j);
      if (gsym == nullptr)
        continue;
      if (gsym->is_forwarder())
        gsym = symtab->resolve_forwards(gsym);
      bool is_ordinary;
      // Only symbols defined in an ordinary object can be non-split callees.
      if (gsym->origin() != origin_object || gsym->is_undefined())
        continue;
      const unsigned int shndx = gsym->shndx(&is_ordinary);
      // Callees in split-stack objects need no change.
      if ((is_ordinary && shndx == elf::SHN_UNDEF) || gsym->object()->uses_split_stack())
        continue;
      const unsigned char* preloc = prelocs + j * reloc_size;
      if (target->is_non_split_callee(gsym, preloc, view, view_size))
        calls.push_back(elf::Rel<size, big_endian>(preloc).get_r_offset());
    }
  // Without such a call, the symbol table is never read.
  if (calls.empty())
    return nullptr;

  Split_stack_functions functions;
  find_functions(object, pshdrs, data_shndx, &functions);
  if (functions.empty())
    return nullptr;

  Split_stack_functions to_fix;
  for (uint64_t offset : calls)
    {
      // upper_bound finds the first function starting after the call, and stepping back gives the
      // nearest start at or below it. With functions at 0x0 and 0x40, a call at 0x48 maps to 0x40;
      // a call before the first start is dropped.
      auto p = functions.upper_bound(offset);
      if (p == functions.begin())
        continue;
      --p;
      // to_fix is a map, so a function with several calls is fixed only once, and functions are
      // handled in ascending offset order.
      to_fix.insert(*p);
    }

  std::unique_ptr<Reloc_symbol_redirects> redirects;
  for (const auto& fn : to_fix)
    {
      std::string from;
      std::string to;
      target->fix_split_stack_call(object, data_shndx, fn.first, fn.second, prelocs, reloc_count,
                                   view, view_size, &from, &to);
      // An empty FROM means the target left this function's relocations alone.
      if (from.empty())
        continue;
      if (to.empty())
        quarn_unreachable();
      Global_symbol* replacement = nullptr;
      bool looked_up = false;
      for (size_t j = 0; j < reloc_count; ++j)
        {
          const uint64_t r_offset
            = elf::Rel<size, big_endian>(prelocs + j * reloc_size).get_r_offset();
          // Only relocations inside the function count: with a start of 0x40 and a size of 0x20,
          // that means offsets 0x40 through 0x5f.
          if (r_offset < fn.first || r_offset - fn.first >= fn.second)
            continue;
          Global_symbol* gsym = named_symbol(j);
          if (gsym == nullptr || from != gsym->name())
            continue;
          // The replacement is looked up once per function, at its first matching relocation; if
          // it is missing, one error is reported and the function's remaining relocations are left
          // unchanged.
          if (!looked_up)
            {
              replacement = symtab->find_symbol(to.c_str());
              looked_up = true;
              if (replacement == nullptr)
                {
                  object->error(_("could not convert call to '%s' to '%s'"), from.c_str(),
                                to.c_str());
                  break;
                }
            }
          // The redirects are created on first use, so a null result means nothing was redirected.
          if (redirects == nullptr)
            redirects.reset(new Reloc_symbol_redirects(reloc_count));
          redirects->add(j, replacement);
        }
    }
  return redirects;
}

// The templates are defined only here, so each class and byte-order pair is instantiated
// explicitly.
#define QUARN_SPLIT_STACK_INSTANTIATE(size, big_endian)                                    \
  template void find_functions<size, big_endian>(Sized_relobj_file<size, big_endian>*,    \
                                                 const unsigned char*, unsigned int,       \
                                                 Split_stack_functions*);                  \
  template std::unique_ptr<Reloc_symbol_redirects> split_stack_adjust<size, big_endian>(  \
      const Global_symbol_table*, Sized_relobj_file<size, big_endian>*, const unsigned char*, \
      unsigned int, unsigned int, const unsigned char*, size_t, unsigned char*, uint64_t);

QUARN_SPLIT_STACK_INSTANTIATE(32, false)
QUARN_SPLIT_STACK_INSTANTIATE(32, true)
QUARN_SPLIT_STACK_INSTANTIATE(64, false)
QUARN_SPLIT_STACK_INSTANTIATE(64, true)

} // namespace quarn
