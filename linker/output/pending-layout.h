// Layout services (the layout object, the link map and the merged
// sections) that the output objects need and that the layout does not offer
// yet. Each stands for the operation named in its comment; when the real one
// exists, the callers switch to it and the stand-in goes away.
#ifndef QUARN_LINKER_OUTPUT_PENDING_LAYOUT_H
#define QUARN_LINKER_OUTPUT_PENDING_LAYOUT_H

#include <cstdint>
#include <string>

namespace quarn
{

class Output_layout;
class Output_data;
class Output_section;
class Output_section_data;
class Program_segment;
class Free_list;
class Map_file;
class Relobj;

// Output_layout::is_section_ordering_specified.
bool pending_layout_is_section_ordering_specified(const Output_layout* layout);

// Output_layout::find_section_order_index (name).
unsigned int pending_layout_find_section_order_index(const Output_layout* layout,
                                                     const std::string& name);

// Output_layout::tls_segment: the PT_TLS segment, or null.
Program_segment* pending_layout_tls_segment(const Output_layout* layout);

// Output_layout::free_list: the free ranges of the output file in an
// incremental update.
Free_list* pending_layout_free_list(Output_layout* layout);

// Output_layout::add_relax_output: data outside every section that the
// layout writes and drops when the layout is redone (segment code fills).
void pending_layout_add_relax_output(Output_layout* layout, Output_data* data);

// Output_layout::symtab_output_index: the section index of .symtab.
unsigned int pending_layout_symtab_output_index(const Output_layout* layout);

// Output_layout::dynsym_section: the .dynsym section, or null.
const Output_section* pending_layout_dynsym_section(const Output_layout* layout);

// Map_file::print_data_line (data, name).
void pending_map_print_data_line(Map_file* mapfile, const Output_data* data,
                                 const char* name);

// Map_file::print_section_line (section).
void pending_map_print_section_line(Map_file* mapfile, const Output_section* os);

// Map_file::print_input_section (relobj, shndx).
void pending_map_print_input_section(Map_file* mapfile, Relobj* relobj, unsigned int shndx);

// new Output_merge_data (entsize, addralign).
Output_section_data* pending_new_merge_data(uint64_t entsize, uint64_t addralign);

// new Output_merge_string<char, uint16_t or uint32_t> (addralign), by the
// size of a character.
Output_section_data* pending_new_merge_string(int char_size, uint64_t addralign);

// Output_merge_base::set_keeps_input_sections.
void pending_merge_set_keeps_input_sections(Output_section_data* merge);

// Output_merge_base::is_string / entsize.
bool pending_merge_is_string(const Output_section_data* merge);
uint64_t pending_merge_entsize(const Output_section_data* merge);

// Output_merge_base::first_relobj / first_shndx: the first input section the
// merged data took.
Relobj* pending_merge_first_relobj(const Output_section_data* merge);
unsigned int pending_merge_first_shndx(const Output_section_data* merge);

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_PENDING_LAYOUT_H
