// The ways out of the process: the normal exit, running out of memory and a
// failed consistency check.
#include "linker/core/exit.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/filenames.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"

namespace quarn
{

const char* linker_program_name = "quarn";

namespace
{

// Installed by the layer that owns what needs cleaning up.
void (*exit_cleanup)() = nullptr;

// Taken for good by the thread that ends the process, and for a moment by
// the creator of the output. Statically initialised and never destroyed, so
// it works before main and during exit.
pthread_mutex_t exit_lock = PTHREAD_MUTEX_INITIALIZER;

// How deep the calling thread holds exit_lock; once it ends the process the
// count never drops again.
thread_local int exit_lock_depth = 0;

// Written under exit_lock only; read by the thread that ends the process.
const char* output_to_remove = nullptr;
const char* map_file_to_remove = nullptr;

// Written under exit_lock only, like output_to_remove.
void (*restore_updated_output)(void*) = nullptr;
void* restore_updated_output_arg = nullptr;

std::atomic<int> live_pool_threads(0);

std::atomic<bool> input_damaged(false);

} // anonymous namespace

void hold_off_exit()
{
  if (exit_lock_depth++ == 0)
    pthread_mutex_lock(&exit_lock);
}

void allow_exit()
{
  if (--exit_lock_depth == 0)
    pthread_mutex_unlock(&exit_lock);
}

// The hold that is never given back.
void claim_process_exit()
{
  hold_off_exit();
}

void note_output_created(const char* path)
{
  hold_off_exit();
  output_to_remove = path;
  allow_exit();
}

void note_output_updated_in_place(void (*restore)(void*), void* arg)
{
  hold_off_exit();
  restore_updated_output = restore;
  restore_updated_output_arg = arg;
  allow_exit();
}

void note_map_file_created(const char* path)
{
  hold_off_exit();
  map_file_to_remove = path;
  allow_exit();
}

const char* created_output()
{
  hold_off_exit();
  const char* path = output_to_remove;
  allow_exit();
  return path;
}

void note_damaged_input()
{
  input_damaged.store(true, std::memory_order_relaxed);
}

void stop_if_input_damaged()
{
  if (input_damaged.load(std::memory_order_relaxed))
    linker_exit(1);
}

void note_pool_thread_started()
{
  live_pool_threads.fetch_add(1, std::memory_order_relaxed);
}

void note_pool_thread_ended()
{
  live_pool_threads.fetch_sub(1, std::memory_order_release);
}

void set_exit_cleanup(void (*cleanup)())
{
  exit_cleanup = cleanup;
}

void linker_exit(int status)
{
  claim_process_exit();
  if (link_parameters->options_valid())
    {
      // Taken out first: an exit from inside the cleanup does not run it again.
      void (*cleanup)() = exit_cleanup;
      exit_cleanup = nullptr;
      if (cleanup != nullptr)
        cleanup();
      // A failed link removes the output it made, but never a file it did
      // not create or truncate (an input named by -o, an output left by an
      // earlier link), nor anything that is not a plain file or a link
      // (-o /dev/null).
      if (status != 0 && output_to_remove != nullptr)
        unlink_if_ordinary(output_to_remove);
      // Its map describes an output that does not exist.
      if (status != 0 && map_file_to_remove != nullptr)
        unlink_if_ordinary(map_file_to_remove);
      // A failed update leaves the previous output as it was.
      if (status != 0 && restore_updated_output != nullptr)
        restore_updated_output(restore_updated_output_arg);
    }
  // Pool threads may still be running tasks that use what the static
  // destructors of exit would destroy: end without running them. A failed
  // link ends the same way: what its tasks had half made is not torn down,
  // and is no leak.
  if (status != 0 || live_pool_threads.load(std::memory_order_acquire) != 0)
    {
      fflush(nullptr);
      _exit(status);
    }
  exit(status);
}

void report_out_of_memory()
{
  claim_process_exit();
  // Nothing here may allocate: raw writes only.
  const char* name = linker_program_name;
  if (write(STDERR_FILENO, name, strlen(name)) >= 0)
    {
      static const char message[] = ": out of memory\n";
      if (write(STDERR_FILENO, message, sizeof message - 1) < 0)
        {
          // Nothing more can be said.
        }
    }
  linker_exit(1);
}

void report_internal_error(const char* file, int line, const char* function)
{
  claim_process_exit();
  fprintf(stderr, _("%s: internal error in %s, at %s:%d\n"), linker_program_name, function,
          file, line);
  linker_exit(1);
}

} // namespace quarn
