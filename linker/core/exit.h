// How the process ends while worker threads may be running, and which file a
// failed link removes.
//
// One thread ends the process: the first to call linker_exit (or to report a
// fatal or internal error) takes the exit lock for good; any other thread
// that tries to end the process, or to create the output, waits on that lock
// until the process is gone. With pool threads alive the process ends with
// _exit after stdio is flushed, so no static destructor runs under a thread
// that still uses what it would destroy; with none (the main thread after the
// pool was stopped) it ends with exit.
#ifndef QUARN_LINKER_CORE_EXIT_H
#define QUARN_LINKER_CORE_EXIT_H

namespace quarn
{

// Makes the calling thread the one that ends the process. Returns at once
// when it is already; blocks for good when another thread is.
void claim_process_exit();

// Between these two no other thread can end the process: used around creating
// the output file, so that the file and the record of it appear together.
// Blocks for good when another thread is already ending the process.
void hold_off_exit();
void allow_exit();

// PATH (kept, not copied) was created or truncated by this link; a link that
// fails removes it, and nothing else.
void note_output_created(const char* path);

// The same for the -Map file at PATH (kept, not copied).
void note_map_file_created(const char* path);

// The output is being changed in place (an incremental update): a link
// that fails calls RESTORE (ARG) to put the previous contents back.
void note_output_updated_in_place(void (*restore)(void*), void* arg);

// The output this link created, or null.
const char* created_output();

// An input record was found damaged and reported as an error: the phases
// after the one that found it trust the records, and must not run.
void note_damaged_input();

// Ends the link with status 1 once an input was found damaged; called
// between the phases.
void stop_if_input_damaged();

// Pool threads started and not yet ended, across all work queues.
void note_pool_thread_started();
void note_pool_thread_ended();

} // namespace quarn

#endif // QUARN_LINKER_CORE_EXIT_H
