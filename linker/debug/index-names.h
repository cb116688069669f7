// Collecting the units, ranges and names of one input debug section for
// the .gdb_index: names come from the public-names sections when a unit
// points at them, else from a walk of its DIEs that qualifies them with
// their enclosing namespaces and classes (ns::Klass::member), remembering
// declarations so that out-of-line definitions are named where they were
// declared.
#ifndef QUARN_LINKER_DEBUG_INDEX_NAMES_H
#define QUARN_LINKER_DEBUG_INDEX_NAMES_H

#include <cstdint>
#include <string>
#include <unordered_map>

#include "linker/debug/info-reader.h"

namespace quarn
{

class Gdb_index;
class Public_names_table;

class Gdb_index_info_reader : public Object_info_reader
{
 public:
  Gdb_index_info_reader(Gdb_index* index, bool is_type_unit, Relobj* object,
                        const Debug_section_map* map, const unsigned char* symbols,
                        uint64_t symbols_size, unsigned int shndx, unsigned int reloc_shndx,
                        unsigned int reloc_type)
    : Object_info_reader(is_type_unit, object, map, symbols, symbols_size, shndx, reloc_shndx,
                         reloc_type),
      index_(index), unit_index_(0), in_type_unit_(false), language_(0), declarations_()
  {}

 protected:
  void visit_compile_unit(int64_t unit_offset, int64_t unit_length,
                          Debug_info_entry* root) override;
  void visit_type_unit(int64_t unit_offset, int64_t unit_length, uint64_t type_offset,
                       uint64_t signature, Debug_info_entry* root) override;

 private:
  // What is known of a DIE that later ones may refer to: the DIE that
  // encloses it (0 at unit scope, -1 when NAME is already qualified) and
  // its name.
  struct Declaration
  {
    int64_t parent;
    std::string name;
  };

  void visit_top_die(Debug_info_entry* root);
  void record_unit_ranges(Debug_info_entry* root);
  bool read_public_names(Debug_info_entry* root);
  bool add_public_names(Public_names_table* table, int64_t set_offset);
  void index_children(Debug_info_entry* parent, Debug_info_entry* context);
  void index_die(Debug_info_entry* die, Debug_info_entry* context);
  void note_child_declarations(Debug_info_entry* parent);
  void note_declarations(Debug_info_entry* die, Debug_info_entry* context);
  void remember_declaration(Debug_info_entry* die, Debug_info_entry* context);
  void remember_full_name(Debug_info_entry* die, const std::string& name);
  std::string qualified_name(Debug_info_entry* die, Debug_info_entry* context);
  std::string qualified_name_of_offset(int64_t offset);
  std::string class_name_from_members(Debug_info_entry* die);
  void add_name(const std::string& name);

  Gdb_index* index_;
  int unit_index_;
  bool in_type_unit_;
  int64_t language_;
  std::unordered_map<int64_t, Declaration> declarations_;
};

} // namespace quarn

#endif // QUARN_LINKER_DEBUG_INDEX_NAMES_H
