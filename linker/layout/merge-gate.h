// Pooling merged strings beside the chain of inputs. Inputs are laid out
// one at a time in input order; the strings of their merged sections need
// only that order among themselves, so each merged output pools them, a
// batch of sections at a time, in a task of its own while the chain goes
// on. The gate is a blocker the next phase waits on: it opens with the
// input tasks, each pooling task holds it, and the flush task at the end
// of the input chain starts the last batches and releases its first count.
// Links that place their sections in a second layout pass (collection,
// folding) open it for that pass the same way.
#ifndef QUARN_LINKER_LAYOUT_MERGE_GATE_H
#define QUARN_LINKER_LAYOUT_MERGE_GATE_H

namespace quarn
{

class Task;
class Task_token;
class Workqueue;

// A merged output with sections waiting for its pool.
class Merge_pooling_source
{
 public:
  virtual ~Merge_pooling_source() = default;
  // Starts pooling what waits, unless that is under way.
  virtual void start_pooling() = 0;
};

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
  // SOURCE has sections waiting: the flush task starts their pooling.
  static void enlist(Merge_pooling_source* source);
  // The task that waits on THIS_BLOCKER (the end of the input chain, owned
  // by the task), starts pooling whatever waits and then releases GATE.
  static Task* make_flush_task(Task_token* this_blocker, Task_token* gate);
};

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_MERGE_GATE_H
