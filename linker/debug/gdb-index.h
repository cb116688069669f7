// The .gdb_index section (format version 7): the compilation and type
// units of the output's debug information, the code ranges of each
// compilation unit, and a hash table from names to the units that define
// them. Filled while the inputs are laid out, one object at a time.
#ifndef QUARN_LINKER_DEBUG_GDB_INDEX_H
#define QUARN_LINKER_DEBUG_GDB_INDEX_H

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "linker/debug/debug-sections.h"
#include "linker/debug/pubnames.h"
#include "linker/debug/ranges.h"
#include "linker/output/output.h"
#include "linker/symbols/stringpool.h"

namespace quarn
{

class Output_section;
class Relobj;

class Gdb_index : public Output_section_data
{
 public:
  explicit Gdb_index(Output_section* gdb_index_section);
  ~Gdb_index() override;

  // Reads the units of input section SHNDX of OBJECT (.debug_info, or
  // .debug_types when IS_TYPE_UNIT), relocated by RELOC_SHNDX of
  // RELOC_TYPE against SYMBOLS, into the index.
  void scan_debug_section(bool is_type_unit, Relobj* object, const unsigned char* symbols,
                          uint64_t symbols_size, unsigned int shndx, unsigned int reloc_shndx,
                          unsigned int reloc_type);

  // The public-names tables of the object being scanned (null without).
  Public_names_table* public_names() const { return this->public_names_.get(); }
  Public_names_table* public_types() const { return this->public_types_.get(); }

  // Whether the public names of the line table at STMT_LIST of OBJECT
  // were just read, and the note that they were.
  bool public_names_read(const Relobj* object, int64_t stmt_list) const
  { return object == this->public_names_object_ && stmt_list == this->public_names_stmt_list_; }
  void mark_public_names_read(const Relobj* object, int64_t stmt_list)
  {
    this->public_names_object_ = object;
    this->public_names_stmt_list_ = stmt_list;
  }

  // The offset of the set of the unit at UNIT_OFFSET of the input
  // .debug_info in the names (types) section; -1 when there is none.
  int64_t public_names_offset(uint64_t unit_offset) const;
  int64_t public_types_offset(uint64_t unit_offset) const;

  // Records a compilation unit and answers its index.
  int add_compile_unit(uint64_t offset, uint64_t length);
  // Records a type unit and answers its index: minus its 1-based place
  // in the type-unit list.
  int add_type_unit(uint64_t offset, uint64_t type_offset, uint64_t signature);

  // The ranges of unit UNIT_INDEX, in sections of OBJECT; the index takes
  // the list.
  void add_unit_ranges(Relobj* object, int unit_index, Address_range_list* ranges);

  // Adds NAME (LENGTH bytes) as defined in unit UNIT_INDEX with FLAG.
  void add_index_name(int unit_index, const char* name, size_t length, unsigned char flag);

  // The hash of the symbol table: letters lowered as ASCII, whatever the
  // locale.
  static uint32_t name_hash(const char* name, size_t length);

  // The --stats counters: one more unit, one more unit whose names came
  // from its DIEs.
  static void count_unit(bool is_type_unit);
  static void count_unit_without_public_names(bool is_type_unit);
  // The four --stats lines, printed only with --gdb-index.
  static void report_statistics();

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  struct Name_entry
  {
    String_pool::Key key;
    uint32_t hash;
    uint32_t cu_vector;
  };

  struct Range_record
  {
    Relobj* object;
    int unit_index;
    std::unique_ptr<Address_range_list> ranges;
  };

  // One row of the address area as written.
  struct Address_entry
  {
    uint64_t low;
    uint64_t high;
    uint32_t unit;
  };

  void map_public_names(Relobj* object);
  std::unique_ptr<Public_names_table> map_public_table(Relobj* object, bool is_types,
                                                       std::unordered_map<uint64_t, uint64_t>* map);
  void grow_name_table();
  size_t probe(uint32_t hash, String_pool::Key key) const;
  uint32_t written_unit_index(int unit_index) const;

  // The object scanned now: its debug sections and public names.
  Relobj* object_ = nullptr;
  Debug_section_map sections_;
  std::unique_ptr<Public_names_table> public_names_;
  std::unique_ptr<Public_names_table> public_types_;
  std::unordered_map<uint64_t, uint64_t> public_names_map_;
  std::unordered_map<uint64_t, uint64_t> public_types_map_;
  const Relobj* public_names_object_ = nullptr;
  int64_t public_names_stmt_list_ = -1;

  // (offset, length) per compilation unit; (offset, type offset,
  // signature) per type unit.
  std::vector<std::pair<uint64_t, uint64_t>> compile_units_;
  struct Type_unit
  {
    uint64_t offset;
    uint64_t type_offset;
    uint64_t signature;
  };
  std::vector<Type_unit> type_units_;
  std::vector<Range_record> ranges_;

  // The open-addressed name table: slots hold an index into names_, or -1.
  std::vector<Name_entry> names_;
  std::vector<int32_t> slots_;
  // Per name its units (as recorded) with their flags.
  struct Cu_entry
  {
    int32_t unit_index;
    unsigned char flag;
  };
  std::vector<std::vector<Cu_entry>> cu_vectors_;
  String_pool name_pool_;

  // Fixed when the size is set.
  std::vector<Address_entry> address_entries_;
  std::vector<uint32_t> cu_vector_offsets_;
  uint64_t tu_list_offset_ = 0;
  uint64_t address_area_offset_ = 0;
  uint64_t symbol_table_offset_ = 0;
  uint64_t constant_pool_offset_ = 0;
  uint64_t names_offset_ = 0;
};

} // namespace quarn

#endif // QUARN_LINKER_DEBUG_GDB_INDEX_H
