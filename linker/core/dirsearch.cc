// Library search over the -L directories.
#include "linker/core/dirsearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn-threads.h"
#include "linker/core/quarn.h"

namespace quarn
{

namespace
{

// The names in one directory, as reading it returned them, whatever their
// type.
class Directory_cache
{
 public:
  Directory_cache() : entries_() {}

  void add(const char* entry) { entries_.insert(entry); }
  bool has(const std::string& entry) const { return entries_.count(entry) != 0; }

 private:
  std::unordered_set<std::string> entries_;
};

// All the caches, keyed by the address of the directory's name: each -L
// entry is one string for the whole link, and the address needs no hashing
// of text.
class Directory_caches
{
 public:
  Directory_caches() : lock_(), caches_() {}
  ~Directory_caches()
  {
    for (auto& p : caches_)
      delete p.second;
  }

  Directory_caches(const Directory_caches&) = delete;
  Directory_caches& operator=(const Directory_caches&) = delete;

  // Reads DIR unless it was read already.
  void fill(const std::string* dir);

  // The cache of DIR; null when it was never read.
  const Directory_cache* lookup(const std::string* dir) const
  {
    auto p = caches_.find(dir);
    return p == caches_.end() ? nullptr : p->second;
  }

 private:
  Mutex lock_;
  std::unordered_map<const std::string*, Directory_cache*> caches_;
};

Directory_caches* directory_caches = nullptr;

// A subdirectory named like a library ("libfoo.a/") is never a match.
bool
names_directory(DIR* d, const struct dirent64* de)
{
  if (de->d_type == DT_DIR)
    return true;
  if (de->d_type != DT_UNKNOWN && de->d_type != DT_LNK)
    return false;
  struct stat st;
  return ::fstatat(::dirfd(d), de->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

void
Directory_caches::fill(const std::string* dir)
{
  {
    Hold_lock hold(this->lock_);
    if (this->caches_.count(dir) != 0)
      return;
  }

  // Read without the lock, so the directories are listed in parallel.
  Directory_cache* cache = new Directory_cache();
  DIR* d = ::opendir(dir->c_str());
  if (d == nullptr)
    {
      // A -L directory that does not exist is common and not worth a word.
      if (errno != ENOENT && errno != ENOTDIR)
        report_error(_("%s: can not read directory: %s"), dir->c_str(), strerror(errno));
    }
  else
    {
      while (struct dirent64* de = ::readdir64(d))
        if (!names_directory(d, de))
          cache->add(de->d_name);
      if (::closedir(d) != 0)
        report_warning(_("%s: closedir failed: %s"), dir->c_str(), strerror(errno));
    }

  Hold_lock hold(this->lock_);
  bool inserted = this->caches_.emplace(dir, cache).second;
  quarn_assert(inserted);
}

} // namespace

// Directory_search.

Directory_search::Directory_search() : directories_(nullptr), token_(true) {}

Directory_search::~Directory_search() {}

void
Directory_search::initialize(Workqueue* workqueue, const Dir_list* directories)
{
  quarn_assert(directory_caches == nullptr && this->directories_ == nullptr);
  directory_caches = new Directory_caches();
  this->directories_ = directories;
  // Count every task before queueing any: a task that finishes at once
  // must not unblock the token while others are still to come.
  this->token_.add_blockers(static_cast<int>(directories->size()));
  for (const Library_directory& dir : *directories)
    workqueue->enqueue(new Dir_cache_task(&dir.name(), &this->token_));
}

std::string
Directory_search::find(const std::vector<std::string>& names, bool* is_in_sysroot, int* pindex,
                       std::string* found_name) const
{
  quarn_assert(!this->token_.is_blocked());
  quarn_assert(*pindex >= 0);
  quarn_assert(this->directories_ != nullptr && directory_caches != nullptr);

  bool tracing = link_parameters->is_debugging_enabled(DEBUG_FILES);
  const Dir_list& dirs = *this->directories_;
  for (size_t i = static_cast<size_t>(*pindex); i < dirs.size(); ++i)
    {
      const Library_directory& dir = dirs[i];
      const Directory_cache* cache = directory_caches->lookup(&dir.name());
      quarn_assert(cache != nullptr);
      for (const std::string& name : names)
        {
          if (cache->has(name))
            {
              *is_in_sysroot = dir.is_system_directory();
              *pindex = static_cast<int>(i);
              *found_name = name;
              return dir.name() + '/' + name;
            }
          if (tracing)
            link_parameters->errors()->emit_debug("Attempt to open %s/%s failed",
                                                  dir.name().c_str(), name.c_str());
        }
    }
  *pindex = -2;
  return std::string();
}

// Dir_cache_task.

void
Dir_cache_task::execute(Workqueue*)
{
  quarn_assert(directory_caches != nullptr);
  directory_caches->fill(this->dir_);
}

// Searching a list without the caches.

std::string
find_in_directory_list(const std::string& name, const Dir_list& directories,
                       const std::string& extra_dir)
{
  struct stat st;
  std::string path;
  if (!extra_dir.empty())
    {
      path = extra_dir + '/' + name;
      if (::stat(path.c_str(), &st) == 0)
        return path;
    }
  for (const Library_directory& dir : directories)
    {
      path = dir.name() + '/' + name;
      if (::stat(path.c_str(), &st) == 0)
        return path;
    }
  return name;
}

} // namespace quarn
