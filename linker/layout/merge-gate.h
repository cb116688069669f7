// Pooling merged strings beside the chain of inputs. Inputs are laid out
// one at a time in input order; the strings of their merged sections need
// only that order among themselves, so each merged output pools them in a
// task of its own while the chain goes on. The gate is a blocker the next
// phase waits on: it opens with the input tasks, each pooling task holds
// it, and the end of the input chain releases its first count.
#ifndef QUARN_LINKER_LAYOUT_MERGE_GATE_H
#define QUARN_LINKER_LAYOUT_MERGE_GATE_H

namespace quarn
{

class Task;
class Task_token;
class Workqueue;

class Merge_pooling_gate
{
 public:
  // From now on merged strings may be pooled in tasks of WORKQUEUE, each
  // holding GATE until it finishes.
  static void open(Workqueue* workqueue, Task_token* gate);
  // Back to pooling in the caller, once the phase that waited on the gate
  // runs (no pooling task is left then).
  static void close();
  static bool is_open();
  static Task_token* token();
  // Queues TASK, which claims the gate's token, counting it on the gate.
  static void schedule(Task* task);
};

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_MERGE_GATE_H
