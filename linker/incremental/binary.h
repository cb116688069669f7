// The previous output of an incremental update, kept open for the whole
// link: its old sections become the fixed sections of the new layout, its
// unchanged inputs come back as objects rebuilt from the stored data, and
// the stored relocations against symbols that moved are applied again.
#ifndef QUARN_LINKER_INCREMENTAL_BINARY_H
#define QUARN_LINKER_INCREMENTAL_BINARY_H

#include <cstdint>
#include <memory>
#include <vector>

#include "linker/core/fileread.h"

namespace quarn
{

class Global_symbol;
class Global_symbol_table;
class Incremental_input_list;
class Input_object_list;
class Input_spec;
class Link_command_line;
class Mapped_output_file;
class Output_layout;
class Output_section;
class Relobj;

class Incremental_binary
{
 public:
  virtual ~Incremental_binary() {}

  unsigned int input_count() const { return static_cast<unsigned int>(this->changed_.size()); }
  bool input_changed(unsigned int i) const { return this->changed_[i]; }
  // The command-line argument that named input I, or null (then the input
  // is read by its stored name).
  const Input_spec* input_spec(unsigned int i) const { return this->specs_[i]; }

  virtual unsigned int input_type(unsigned int i) const = 0;
  virtual const char* input_name(unsigned int i) const = 0;
  virtual uint64_t file_size() const = 0;

  // Rebuilds the old output sections at their places.
  virtual void prepare_layout(Output_layout* layout) = 0;
  // Keeps the space of unchanged input I in its output sections.
  virtual void reserve_layout(unsigned int i) = 0;
  // The object that stands for unchanged input I.
  virtual Relobj* make_object(unsigned int i) = 0;
  // Gives the GOT the previous link's slots.
  virtual void process_got_plt(Global_symbol_table* symtab, Output_layout* layout) = 0;
  // Applies again the stored relocations of unchanged inputs against
  // symbols that may have moved.
  virtual void reapply_relocations(const Global_symbol_table* symtab, const Output_layout* layout,
                                   Mapped_output_file* file) = 0;

 protected:
  std::vector<bool> changed_;
  std::vector<const Input_spec*> specs_;
};

// Opens the previous output (or the --incremental-base file) and checks it
// against this link. The reader when the output can be updated in place;
// null, after the message that says why, when not. Nothing is written.
Incremental_binary* open_incremental_binary(const Link_command_line& command_line,
                                            const Incremental_input_list* list);

// Whether OBJECT stands for an unchanged input of an update.
bool is_rebuilt_object(const Relobj* object);

// The relocation-phase work of a rebuilt object: its stored relocation
// records are counted (scan) and copied into the new data (relocate), and
// its local symbols written.
void scan_rebuilt_object(Relobj* object, const Global_symbol_table* symtab,
                         Output_layout* layout);
void relocate_rebuilt_object(Relobj* object, const Output_layout* layout,
                             Mapped_output_file* file);

} // namespace quarn

#endif // QUARN_LINKER_INCREMENTAL_BINARY_H
