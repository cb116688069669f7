// The link's three task groups, queued one after the other: reading the
// inputs, the decisions that need every symbol, and writing the output.
#ifndef QUARN_LINKER_DRIVER_LINK_PHASES_H
#define QUARN_LINKER_DRIVER_LINK_PHASES_H

namespace quarn
{

class General_options;
class Directory_search;
class Link_command_line;
class Workqueue;
class Task;
class Input_object_list;
class Global_symbol_table;
class Output_layout;
class Map_file;
class Mapped_output_file;

// The initial task group: reads every input and adds its symbols in
// command-line order. Ends the process when there is no input file.
void queue_input_tasks(const General_options& options, Directory_search* search_path,
                       const Link_command_line& command_line, Workqueue* workqueue,
                       Input_object_list* input_objects, Global_symbol_table* symtab,
                       Output_layout* layout, Map_file* map_file);

// Reads relocations ahead of the middle group for garbage collection and
// identical code folding.
void queue_gc_relocation_tasks(const General_options& options, Workqueue* workqueue,
                               Input_object_list* input_objects, Global_symbol_table* symtab,
                               Output_layout* layout, Map_file* map_file);

// The middle group: layout decisions that need every symbol, then one
// relocation-scan task per object and the layout runner.
void queue_middle_tasks(const General_options& options, const Task* task,
                        Input_object_list* input_objects, Global_symbol_table* symtab,
                        Output_layout* layout, Workqueue* workqueue, Map_file* map_file);

// The final group: the write tasks and the closing runner.
void queue_output_tasks(const General_options& options, const Input_object_list* input_objects,
                        const Global_symbol_table* symtab, Output_layout* layout,
                        Workqueue* workqueue, Mapped_output_file* output_file);

// Thread counts of the three groups: the phase's own option, else the
// number of input files (initial) or of input objects, at least 2.
int initial_thread_count(const General_options& options, int number_of_input_files);
int later_thread_count(int option_value, const Input_object_list* input_objects);

} // namespace quarn

#endif // QUARN_LINKER_DRIVER_LINK_PHASES_H
