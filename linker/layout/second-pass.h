// The second layout pass of links that collect unused sections or fold
// identical ones: every object is laid out again once the kept sections
// are known.
#ifndef QUARN_LINKER_LAYOUT_SECOND_PASS_H
#define QUARN_LINKER_LAYOUT_SECOND_PASS_H

namespace quarn
{

class Global_symbol_table;
class Input_object_list;
class Output_layout;
class Task;
class Workqueue;

// Lays out every object of INPUT_OBJECTS again, in input order, for TASK.
// With threads, the objects decide at once what stays and where it goes,
// and only the appending to the output sections runs in order; the views
// the pass no longer needs are freed by a task of WORKQUEUE.
void lay_out_objects_again(const Task* task, Input_object_list* input_objects,
                           Global_symbol_table* symtab, Output_layout* layout,
                           Workqueue* workqueue);

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_SECOND_PASS_H
