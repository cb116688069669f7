// Library search over the -L directories. Each directory is listed once, in
// parallel with the rest of start-up, by a Dir_cache_task; a search then
// looks its candidate names up in those listings instead of asking the file
// system once per candidate and directory.
#ifndef QUARN_LINKER_CORE_DIRSEARCH_H
#define QUARN_LINKER_CORE_DIRSEARCH_H

#include <string>
#include <vector>

#include "linker/core/options.h"
#include "linker/core/token.h"
#include "linker/core/workqueue.h"

namespace quarn
{

class Directory_search
{
 public:
  Directory_search();
  ~Directory_search();

  Directory_search(const Directory_search&) = delete;
  Directory_search& operator=(const Directory_search&) = delete;

  // Queues one Dir_cache_task per directory of DIRECTORIES, which must stay
  // unchanged for the rest of the link. Runs once per process.
  void initialize(Workqueue* workqueue, const Dir_list* directories);

  // Looks for each of NAMES in turn in each directory from *PINDEX on, the
  // directories being the outer loop. On success sets *IS_IN_SYSROOT,
  // *PINDEX (the directory's position) and *FOUND_NAME (the name that
  // matched) and returns the path; otherwise sets *PINDEX to -2 and returns
  // an empty string. The directories must have been read.
  std::string find(const std::vector<std::string>& names, bool* is_in_sysroot, int* pindex,
                   std::string* found_name) const;

  // Blocked until every directory has been read; tasks that may search
  // wait on it.
  Task_token* token() { return &token_; }
  bool is_blocked() const { return token_.is_blocked(); }

  const Dir_list* directories() const { return directories_; }

 private:
  const Dir_list* directories_;
  Task_token token_;
};

// Reads one directory's entries into the shared cache. Finishing it counts
// down the search's token.
class Dir_cache_task : public Task
{
 public:
  Dir_cache_task(const std::string* dir, Task_token* token) : dir_(dir), token_(token) {}

  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override { locks->add(this, token_); }
  void execute(Workqueue*) override;
  std::string task_name() const override { return "Dir_cache_task " + *dir_; }

 private:
  const std::string* dir_;
  Task_token* token_;
};

// For names that a linker script includes: EXTRA_DIR/NAME when it exists,
// else DIR/NAME for the first directory of DIRECTORIES where it exists, else
// NAME itself. The directory caches are not used.
std::string find_in_directory_list(const std::string& name, const Dir_list& directories,
                                   const std::string& extra_dir);

} // namespace quarn

#endif // QUARN_LINKER_CORE_DIRSEARCH_H
