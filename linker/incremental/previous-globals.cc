/*
 * Pools the previous output's global symbol names into the symbol table's name pool in two passes.
 * First, the globals' .symtab entries are read, measured and hashed into a row array, with the
 * work split in chunks across helper threads. Then the rows are added to the pool one at a time in
 * .symtab order, and each row's hash is replaced by its pool key. previous_offsets later turns
 * these rows, together with the noted local names, into a table of old .strtab offsets indexed by
 * pool key.
 */
#include "linker/incremental/previous-globals.h"

#include <algorithm>
#include <cstdint>

#include "elf/elf.h"
#include "linker/core/parallel.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

template<int size, bool big_endian>
void
Previous_global_names::build(const Incremental_data_reader<size, big_endian>& reader,
                             Global_symbol_table* symtab)
{
  this->built_ = true;
  const size_t count = reader.chain_words();
  // setup rejects a chain_words count above the .symtab count, so this subtraction cannot wrap;
  // the globals are the last COUNT entries of .symtab.
  const uint64_t first = reader.elf_symtab_count() - count;
  const unsigned int sym_size = elf::Elf_sizes<size>::sym_size;
  // Each name is measured and hashed into its own row first, so that the
  // rows are the only new memory.
  this->names_.reset(new Name[count]);
  this->count_ = count;
  Name* names = this->names_.get();
  constexpr size_t chunk = 8192;
  // Rounded up, so 20000 names make 3 chunks, the last one covering rows 16384 to 19999.
  const size_t chunks = (count + chunk - 1) / chunk;
  for_each_index(chunks, middle_phase_helper_threads(chunks), [&](size_t c) {
    const size_t end = std::min<size_t>(count, (c + 1) * chunk);
    for (size_t j = c * chunk; j < end; ++j)
      {
        elf::Sym<size, big_endian> e(reader.elf_symtab() + (first + j) * sym_size);
        size_t length;
        Name& n = names[j];
        n.previous_offset = e.get_st_name();
        n.pooled = reader.elf_symbol_name(n.previous_offset, &length);
        // No name is that long but in a damaged table: cut there.
        n.length = static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX));
        n.key = String_pool::string_hash(n.pooled, n.length);
        n.added = nullptr;
      }
  });

  // In .symtab order, one name after the other: the pool's keys do not
  // depend on the threads.
  constexpr size_t ahead = 16;
  for (size_t j = 0; j < count && j < ahead; ++j)
    symtab->prefetch_name(names[j].key);
  for (size_t j = 0; j < count; ++j)
    {
      if (j + ahead < count)
        symtab->prefetch_name(names[j + ahead].key);
      Name& n = names[j];
      // The pool returns its own copy of the name, and the call writes the pool key over the
      // string_hash that was stored in the row.
      n.pooled = symtab->add_symbol_name(n.pooled, n.length, n.key, &n.key);
    }
}

std::vector<uint32_t>
Previous_global_names::previous_offsets(size_t count) const
{
  // Keys index the vector directly: keys 0 to COUNT have a slot and larger keys are dropped. Local
  // names are written after the globals, so a local name wins when both share a key.
  std::vector<uint32_t> offsets(count + 1, 0);
  for (size_t j = 0; j < this->count_; ++j)
    if (this->names_[j].key < offsets.size())
      offsets[this->names_[j].key] = this->names_[j].previous_offset;
  for (const auto& n : this->local_names_)
    if (n.first < offsets.size())
      offsets[n.first] = n.second;
  return offsets;
}

template void Previous_global_names::build<32, false>(
    const Incremental_data_reader<32, false>&, Global_symbol_table*);
template void Previous_global_names::build<32, true>(
    const Incremental_data_reader<32, true>&, Global_symbol_table*);
template void Previous_global_names::build<64, false>(
    const Incremental_data_reader<64, false>&, Global_symbol_table*);
template void Previous_global_names::build<64, true>(
    const Incremental_data_reader<64, true>&, Global_symbol_table*);

} // namespace quarn
