// The central layout object. Only what the driver calls so far is declared;
// section placement and address assignment arrive with the layout work.
#ifndef QUARN_LINKER_LAYOUT_LAYOUT_H
#define QUARN_LINKER_LAYOUT_LAYOUT_H

#include <cstdint>

namespace quarn
{

class Script_settings;
class Incremental_input_list;
class Output_section;
class Global_symbol_table;
class Target;

class Output_layout
{
 public:
  Output_layout(int number_of_input_files, Script_settings* script_settings);

  Output_layout(const Output_layout&) = delete;
  Output_layout& operator=(const Output_layout&) = delete;

  Script_settings* script_settings() const { return this->script_settings_; }

  // The incremental-input list when an incremental link is being prepared.
  Incremental_input_list* incremental_inputs() const { return this->incremental_inputs_; }

  // Reads --section-ordering-file.
  void load_section_ordering_file();

  // The size of the output file once offsets are final.
  uint64_t output_file_size() const;

  // The --stats lines of the name pools and merged sections.
  void print_pool_stats() const;

  // Declared for input reading; built with the layout.
  // The output section named exactly NAME, or null.
  Output_section* lookup_section_by_name(const char* name) const;

  // Declared for input reading; built with the layout.
  // Set when an input holds only intermediate code for link-time
  // optimisation.
  bool lto_only_input_seen() const;

  // The layout decisions of the middle task group; built with the layout.
  // Adds the merged .eh_frame data to its output section, once.
  void attach_eh_frame_data();
  // Creates the automatic note sections.
  void add_note_sections();
  // Creates .dynamic and the sections that go with it, unless static.
  void make_dynamic_section(Global_symbol_table* symtab);
  // Attaches every allocated output section to its segments.
  void assign_sections_to_segments(Target* target);
  // Defines __start_SECTION and __stop_SECTION symbols that are referenced.
  void define_start_stop_symbols(Global_symbol_table* symtab);
  // Gives section groups their signature symbols' output indexes.
  void resolve_group_signature_symbols(Global_symbol_table* symtab);
  // Whether a plugin asked for sections in unique segments.
  bool unique_segment_for_sections_specified() const;
  // Whether some sections can be written only after every input section.
  bool have_post_processing_sections() const;

 private:
  int number_of_input_files_;
  Script_settings* script_settings_;
  Incremental_input_list* incremental_inputs_ = nullptr;
};

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_LAYOUT_H
