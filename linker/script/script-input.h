// Reading a linker script met among the inputs. Declared for input
// reading; built with the linker-script language.
#ifndef QUARN_LINKER_SCRIPT_SCRIPT_INPUT_H
#define QUARN_LINKER_SCRIPT_SCRIPT_INPUT_H

namespace quarn
{

class Workqueue;
class Global_symbol_table;
class Output_layout;
class Directory_search;
class Input_object_list;
class Map_file;
class Group_archive_list;
class Input_spec;
class Input_file;
class Task_token;

// Parses the opened INPUT_FILE as a linker script and queues the reading
// of the files it names, chained up to NEXT_BLOCKER (then
// *USED_NEXT_BLOCKER is set). False when the text is not a script.
bool parse_input_script(Workqueue* workqueue, Global_symbol_table* symtab, Output_layout* layout,
                        Directory_search* dirpath, int dirindex, Input_object_list* input_objects,
                        Map_file* mapfile, Group_archive_list* group_archives,
                        const Input_spec* input_spec, Input_file* input_file,
                        Task_token* next_blocker, bool* used_next_blocker);

} // namespace quarn

#endif // QUARN_LINKER_SCRIPT_SCRIPT_INPUT_H
