// The names of the previous output's global symbols, pooled once for an
// update. The unchanged objects name each global several times between
// them (its definition and every reference); with the names pooled by
// their .symtab entry, adding them looks nothing up by name.
#ifndef QUARN_LINKER_INCREMENTAL_PREVIOUS_GLOBALS_H
#define QUARN_LINKER_INCREMENTAL_PREVIOUS_GLOBALS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "linker/incremental/previous.h"
#include "linker/symbols/stringpool.h"

namespace quarn
{

class Global_symbol;
class Global_symbol_table;

class Previous_global_names
{
 public:
  struct Name
  {
    // The copy in the symbol table's name pool and its key there (while
    // the names are measured: the old name and its string_hash).
    const char* pooled;
    String_pool::Key key;
    uint32_t length;
    // What the last add of the name by an unchanged object returned.
    Global_symbol* added;
    // The name's offset in the previous .strtab.
    uint32_t previous_offset;
  };

  bool built() const { return this->built_; }

  // Pools the name of every global of READER's .symtab in SYMTAB's name
  // pool, in .symtab order: measured and hashed first, on helper threads
  // when the link has them, then added with the pool's slots loaded a few
  // names ahead.
  template<int size, bool big_endian>
  void build(const Incremental_data_reader<size, big_endian>& reader,
             Global_symbol_table* symtab);

  // The name of global J (the .symtab index less the first global's).
  Name& operator[](size_t j) { return this->names_[j]; }
  const Name& operator[](size_t j) const { return this->names_[j]; }
  size_t size() const { return this->count_; }

  // A name that an unchanged object's global record takes from a local
  // entry of the previous .symtab (a symbol that link made local): its key
  // in the name pool and its offset in the previous .strtab.
  void note_local_name(String_pool::Key key, uint32_t previous_offset)
  { this->local_names_.push_back({ key, previous_offset }); }

  // Per key of the symbol table's name pool (up to COUNT keys), the
  // name's offset in the previous .strtab, 0 for none.
  std::vector<uint32_t> previous_offsets(size_t count) const;

 private:
  std::unique_ptr<Name[]> names_;
  std::vector<std::pair<String_pool::Key, uint32_t>> local_names_;
  size_t count_ = 0;
  bool built_ = false;
};

} // namespace quarn

#endif // QUARN_LINKER_INCREMENTAL_PREVIOUS_GLOBALS_H
