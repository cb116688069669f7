// The names of the previous output's global symbols, pooled once for an
// update. The unchanged objects name each global several times between
// them (its definition and every reference); with the names pooled by
// their .symtab entry, adding them looks nothing up by name.
#ifndef QUARN_LINKER_INCREMENTAL_PREVIOUS_GLOBALS_H
#define QUARN_LINKER_INCREMENTAL_PREVIOUS_GLOBALS_H

#include <cstddef>
#include <cstdint>
#include <memory>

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

 private:
  std::unique_ptr<Name[]> names_;
  size_t count_ = 0;
  bool built_ = false;
};

} // namespace quarn

#endif // QUARN_LINKER_INCREMENTAL_PREVIOUS_GLOBALS_H
