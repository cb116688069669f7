// The plugin registry: loading the plugins, offering them the inputs,
// the all-symbols-read phase with the files the plugins add, the rescan of
// libraries those files need, deferred layout and cleanup. The callbacks
// the plugins call are in plugin-callbacks.cc.
#include "linker/input/plugin.h"

#include <dlfcn.h>

#include <cstdio>

#include "linker/core/descriptors.h"
#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn-threads.h"
#include "linker/core/quarn.h"
#include "linker/core/version.h"
#include "linker/input/archive.h"
#include "linker/input/readsyms.h"
#include "linker/layout/layout.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

// Builds the transfer vector of one plugin (plugin-callbacks.cc).
std::vector<ldp_transfer_entry> make_transfer_vector(const Plugin_library& plugin);

// Plugin_library.

void
Plugin_library::load()
{
  // RTLD_NOW resolves every symbol the plugin needs at load time, so a missing one fails here. On
  // either failure below, the handlers stay null, and every later call on this plugin does
  // nothing.
  this->handle_ = dlopen(this->filename_.c_str(), RTLD_NOW);
  if (this->handle_ == nullptr)
    {
      report_error(_("%s: could not load plugin library: %s"), this->filename_.c_str(),
                   dlerror());
      return;
    }
  void* entry = dlsym(this->handle_, "onload");
  if (entry == nullptr)
    {
      report_error(_("%s: could not find onload entry point"), this->filename_.c_str());
      return;
    }
  // The vector is a local, so it is destroyed once load returns. The plugin must copy whatever
  // entries it needs while onload runs.
  std::vector<ldp_transfer_entry> tv = make_transfer_vector(*this);
  // The status is not looked at: a plugin that fails says so itself.
  reinterpret_cast<ldp_onload>(entry)(tv.data());
}

// claimed starts at 0, so a handler that never writes it counts as not claiming. The handler's own
// return status is ignored.
bool
Plugin_library::claim_file(ldp_input_file* file)
{
  if (this->claim_file_handler_ == nullptr)
    return false;
  int claimed = 0;
  this->claim_file_handler_(file, &claimed);
  return claimed != 0;
}

void
Plugin_library::new_input(ldp_input_file* file)
{
  if (this->new_input_handler_ != nullptr)
    this->new_input_handler_(file);
}

void
Plugin_library::all_symbols_read()
{
  if (this->all_symbols_read_handler_ != nullptr)
    this->all_symbols_read_handler_();
}

// cleanup_done_ is set before the call, so the handler cannot run again even if cleanup is called
// a second time.
void
Plugin_library::cleanup()
{
  if (this->cleanup_handler_ != nullptr && !this->cleanup_done_)
    {
      this->cleanup_done_ = true;
      this->cleanup_handler_();
    }
}

// Plugin_registry.

Plugin_registry::Plugin_registry()
  : current_(0), input_file_(nullptr), claim_record_(), any_claimed_(false),
    in_replacement_phase_(false), any_added_(false), in_claim_handler_(false),
    in_all_symbols_read_(false),
    workqueue_(nullptr), task_(nullptr), input_objects_(nullptr), symtab_(nullptr),
    layout_(nullptr), dirpath_(nullptr), mapfile_(nullptr), last_blocker_(nullptr),
    lock_(nullptr), initialize_lock_(new Initialize_lock(&lock_))
{ }

// The held views go first because letting go of one may lock its Pluginobj, which must still
// exist. Empty entries left by forget_object are skipped.
Plugin_registry::~Plugin_registry()
{
  // Plugin objects belong to the registry; ELF objects to the input list.
  this->drop_held_views();
  for (Object* object : this->objects_)
    if (object != nullptr && object->as_pluginobj() != nullptr)
      delete object;
  delete this->lock_;
}

void
Plugin_registry_deleter::operator()(Plugin_registry* registry) const
{
  delete registry;
}

// current_ is set to plugins_.size(), which by that field's rule means no plugin's code is
// running.
void
Plugin_registry::add_plugin(const char* filename)
{
  this->plugins_.push_back(std::make_unique<Plugin_library>(filename));
  this->current_ = this->plugins_.size();
}

void
Plugin_registry::add_plugin_option(const char* option)
{
  // An option given before any plugin trips this assertion.
  quarn_assert(!this->plugins_.empty());
  this->plugins_.back()->add_option(option);
}

// The recorder is made before any plugin loads, so the loads can already be traced. While the loop
// runs, current_ names the plugin whose onload is running; afterwards it equals plugins_.size().
void
Plugin_registry::load_all(Output_layout* layout)
{
  this->layout_ = layout;
  if (link_parameters->is_debugging_enabled(DEBUG_PLUGIN))
    {
      this->recorder_.reset(new Plugin_trace_recorder());
      this->recorder_->init();
    }
  for (this->current_ = 0; this->current_ < this->plugins_.size(); ++this->current_)
    this->plugins_[this->current_]->load();
}

Pluginobj*
Plugin_registry::claim_file(Input_file* input_file, off_t offset, off_t filesize,
                            Object* elf_object)
{
  // If the lock cannot be set up, the link cannot go on, so this path is treated as impossible.
  if (!this->initialize_lock_->ensure_lock())
    quarn_unreachable();
  Hold_lock hold(*this->lock_);

  // handle is the index this input will occupy in objects_. For example, with 3 entries the handle
  // is 3, and an ELF object given here is pushed at index 3, so the plugin's handle names it.
  unsigned int handle = static_cast<unsigned int>(this->objects_.size());
  this->input_file_ = input_file;
  File_read& file = input_file->file();
  file.reacquire_descriptor();
  // claim_record_ is shared by every claim and points into input_file's name. It describes only
  // the file being offered now.
  this->claim_record_.name = input_file->filename().c_str();
  this->claim_record_.fd = file.descriptor();
  this->claim_record_.offset = offset;
  this->claim_record_.filesize = filesize;
  this->claim_record_.handle = reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
  if (elf_object != nullptr)
    this->objects_.push_back(elf_object);

  // in_claim_handler_ stays true only while the claim handlers run. It is cleared as soon as a
  // plugin claims the file.
  this->in_claim_handler_ = true;
  for (this->current_ = 0; this->current_ < this->plugins_.size(); ++this->current_)
    {
      Plugin_library* plugin = this->plugins_[this->current_].get();
      // Once the replacement phase has begun, files are not offered for claiming. Each plugin's
      // new-input handler is told of the file, and the method returns null.
      if (this->in_replacement_phase_)
        {
          plugin->new_input(&this->claim_record_);
          continue;
        }
      // The first plugin to claim the file wins. Plugins later in the list are not asked.
      if (!plugin->claim_file(&this->claim_record_))
        continue;

      this->any_claimed_ = true;
      this->in_claim_handler_ = false;
      if (this->recorder_ != nullptr)
        this->recorder_->claimed_file(plugin->filename(),
                                      elf_object != nullptr ? elf_object->name()
                                                            : input_file->filename(),
                                      offset, filesize);
      this->current_ = this->plugins_.size();
      // If a Pluginobj already sits at this handle, it is returned rather than making a second
      // object for the same file.
      Object* made = handle < this->objects_.size() ? this->objects_[handle] : nullptr;
      if (made != nullptr && made->as_pluginobj() != nullptr)
        return made->as_pluginobj();
      return this->make_plugin_object(handle);
    }
  this->current_ = this->plugins_.size();
  this->in_claim_handler_ = false;
  if (this->recorder_ != nullptr)
    this->recorder_->unclaimed_file(input_file->filename(), offset, filesize);
  return nullptr;
}

// When handle equals objects_.size(), no ELF object was pushed, so the input file's name is used.
// Otherwise the slot must be the last one. It holds the temporary ELF object, or null if that
// object was forgotten. That entry is popped, so the new object takes the same index. A slot
// already holding a Pluginobj yields null.
Pluginobj*
Plugin_registry::make_plugin_object(unsigned int handle)
{
  std::string name;
  if (handle == this->objects_.size())
    name = this->input_file_->filename();
  else
    {
      Object* entry = this->objects_[handle];
      if (entry != nullptr && entry->as_pluginobj() != nullptr)
        return nullptr;
      // The temporary ELF object of this claim gives way to the plugin's.
      quarn_assert(handle + 1 == this->objects_.size());
      name = entry != nullptr ? entry->name() : this->input_file_->filename();
      this->objects_.pop_back();
    }

  // The word size and byte order pick the template. For example, a 64-bit little-endian target
  // makes a Sized_pluginobj<64, false>.
  parameters_force_valid_target();
  const Target& target = link_parameters->target();
  Pluginobj* obj;
  const std::string& file_name = name;
  off_t offset = this->claim_record_.offset;
  off_t filesize = this->claim_record_.filesize;
  if (target.get_size() == 32 && !target.is_big_endian())
    obj = new Sized_pluginobj<32, false>(file_name, this->input_file_, offset, filesize);
  else if (target.get_size() == 32)
    obj = new Sized_pluginobj<32, true>(file_name, this->input_file_, offset, filesize);
  else if (target.get_size() == 64 && !target.is_big_endian())
    obj = new Sized_pluginobj<64, false>(file_name, this->input_file_, offset, filesize);
  else if (target.get_size() == 64)
    obj = new Sized_pluginobj<64, true>(file_name, this->input_file_, offset, filesize);
  else
    quarn_unreachable();
  // The object is pushed at index handle, which matches the handle the plugin was given in
  // claim_record_.
  this->objects_.push_back(obj);
  return obj;
}

// The context stored here is what add_input_file uses to queue reads. The replacement phase begins
// before the handlers run, so should_defer_layout turns false and later claims only reach
// new-input handlers. last_blocker_ starts null, so the first added file's read waits on nothing
// before it.
void
Plugin_registry::run_all_symbols_read_handlers(Workqueue* workqueue, Task* task,
                                               Input_object_list* input_objects,
                                               Global_symbol_table* symtab,
                                               Directory_search* dirpath, Map_file* mapfile,
                                               Task_token** last_blocker)
{
  this->workqueue_ = workqueue;
  this->task_ = task;
  this->input_objects_ = input_objects;
  this->symtab_ = symtab;
  this->dirpath_ = dirpath;
  this->mapfile_ = mapfile;
  this->in_replacement_phase_ = true;
  this->last_blocker_ = nullptr;

  // The script's names are collected first, so is_assigned_name can answer while the handlers run.
  Script_settings* script = this->layout_->script_settings();
  script->mark_symbols_used_by_script(symtab);
  script->collect_assigned_names(&this->assigned_names_);

  this->in_all_symbols_read_ = true;
  for (this->current_ = 0; this->current_ < this->plugins_.size(); ++this->current_)
    this->plugins_[this->current_]->all_symbols_read();
  this->current_ = this->plugins_.size();
  this->in_all_symbols_read_ = false;

  // The blockers chain in order. With two added files, A waits on null and releases t1, and B
  // waits on t1 and releases t2. The rescan then waits on t2 and releases t3, and the caller gets
  // t3. With no added files, the caller gets null.
  if (this->any_added_)
    {
      Task_token* next = new_chain_blocker();
      workqueue->enqueue(new Plugin_rescan(this->last_blocker_, next));
      this->last_blocker_ = next;
    }
  *last_blocker = this->last_blocker_;
}

ldp_status
Plugin_registry::add_input_file(const char* path, bool is_lib)
{
  // Inputs can only join while the all-symbols-read handlers run: only then
  // is there a read chain to join.
  if (!this->in_all_symbols_read_ || path == nullptr)
    return LDPS_ERR;

  const General_options& options = link_parameters->options();
  // Libraries are searched with the path from set_extra_library_path. Plain files get an empty
  // search path.
  Input_file_spec file(path,
                       is_lib ? Input_file_spec::INPUT_FILE_LIBRARY
                              : Input_file_spec::INPUT_FILE_PLAIN,
                       is_lib ? this->extra_search_path_.c_str() : "", false,
                       options.current_positional_options());
  // A deque keeps references to its elements valid as more are appended. The Read_symbols task
  // below keeps spec and needs it to stay valid.
  this->added_inputs_.emplace_back(file);
  const Input_spec* spec = &this->added_inputs_.back();

  // Each added file gets a fresh blocker and waits on the previous one, so the added files are
  // read in the order the plugins added them.
  Task_token* next = new_chain_blocker();
  if (link_parameters->incremental_requested())
    report_error(_("input files added by plug-ins in --incremental mode not supported yet"));
  if (this->recorder_ != nullptr)
    this->recorder_->replacement_file(path, is_lib);
  this->workqueue_->enqueue_soon(new Read_symbols(this->input_objects_, this->symtab_,
                                                  this->layout_, this->dirpath_, 0,
                                                  this->mapfile_, spec, nullptr, nullptr,
                                                  this->last_blocker_, next));
  this->last_blocker_ = next;
  this->any_added_ = true;
  return LDPS_OK;
}

// Only symbols noted in the replacement phase feed rescan_saved_libraries.
void
Plugin_registry::note_replacement_symbol(Global_symbol* symbol)
{
  if (this->in_replacement_phase_)
    this->undefined_symbols_.push_back(symbol);
}

// The registry owns ARCHIVE from here on. If no plugin claimed anything, no replacement files will
// come and nothing can need a rescan. In the replacement phase, libraries are no longer saved. In
// both cases the archive is deleted at once.
void
Plugin_registry::keep_archive_for_rescan(Archive* archive)
{
  if (this->in_replacement_phase_ || !this->any_claimed_)
    {
      delete archive;
      return;
    }
  this->saved_libraries_.push_back(Plugin_saved_library{ archive, nullptr });
}

void
Plugin_registry::keep_group_for_rescan(Group_archive_list* group)
{
  if (this->in_replacement_phase_ || !this->any_claimed_)
    {
      delete_group_archives(group);
      return;
    }
  this->saved_libraries_.push_back(Plugin_saved_library{ nullptr, group });
}

namespace
{

// An archive answers from its index. A group is true if any one of its archives lists the symbol.
bool
library_lists_symbol(const Plugin_saved_library& library, const Global_symbol* sym)
{
  if (library.archive != nullptr)
    return library.archive->index_lists_symbol(sym);
  for (Archive* archive : *library.group)
    if (archive->index_lists_symbol(sym))
      return true;
  return false;
}

void
delete_saved_library(const Plugin_saved_library& library)
{
  if (library.archive != nullptr)
    delete library.archive;
  else
    delete_group_archives(library.group);
}

} // namespace

// Each round keeps the pending symbols that are still undefined and finds the earliest saved
// library at or after pos whose index lists one of them. It loads the needed members of that
// library and deletes every library from pos through that one. Later rounds search only the
// libraries after it. For example, with libraries L0 to L2 and a symbol listed only by L1, L1 is
// loaded, L0 and L1 are deleted, and the new undefined symbols are searched in L2 alone.
void
Plugin_registry::rescan_saved_libraries(Task* task)
{
  size_t pos = 0;
  while (!this->undefined_symbols_.empty())
    {
      if (pos >= this->saved_libraries_.size())
        {
          this->undefined_symbols_.clear();
          break;
        }
      std::vector<Global_symbol*> taken;
      taken.swap(this->undefined_symbols_);
      // min starts at the size, which means no library found. The inner loop stops at min, so each
      // later symbol searches only libraries earlier than the best found so far.
      size_t min = this->saved_libraries_.size();
      for (Global_symbol* sym : taken)
        {
          // A symbol defined since it was noted is dropped. Symbols still undefined go back into
          // the list for the next round.
          if (!sym->is_undefined())
            continue;
          this->undefined_symbols_.push_back(sym);
          for (size_t i = pos; i < min; ++i)
            if (library_lists_symbol(this->saved_libraries_[i], sym))
              {
                min = i;
                break;
              }
        }
      // The loop also ends when no remaining library lists any pending symbol.
      if (min >= this->saved_libraries_.size())
        break;

      const Plugin_saved_library& library = this->saved_libraries_[min];
      if (library.archive != nullptr)
        archive_add_needed_members(library.archive, this->symtab_, this->layout_,
                                   this->input_objects_, this->mapfile_, task);
      else
        {
          // A group is scanned again and again until the undefined-seen count stops changing. A
          // member loaded from one archive may need a member of another archive in the group.
          unsigned int before;
          do
            {
              before = this->symtab_->undefined_seen_count();
              for (Archive* archive : *library.group)
                archive_add_needed_members(archive, this->symtab_, this->layout_,
                                           this->input_objects_, this->mapfile_, task);
            }
          while (this->symtab_->undefined_seen_count() != before);
        }

      // Entries are cleared rather than erased, so the indices of the later libraries stay the
      // same.
      for (size_t i = pos; i <= min; ++i)
        {
          delete_saved_library(this->saved_libraries_[i]);
          this->saved_libraries_[i] = Plugin_saved_library{ nullptr, nullptr };
        }
      pos = min + 1;
    }
}

// Each object is locked by the placeholder while its sections are placed, then unlocked again.
void
Plugin_registry::finish_deferred_layout()
{
  // No task owns this work; the placeholder stands for it as the holder
  // of each file.
  const Task* placeholder = placeholder_task();
  for (Relobj* object : this->deferred_layout_objects_)
    {
      object->lock(placeholder);
      object->finish_deferred_layout(this->layout_);
      object->unlock(placeholder);
    }
}

// Descriptors are closed only when plugins added files.
void
Plugin_registry::run_cleanup_handlers()
{
  // Plugins remove their temporary files here, which the descriptors kept
  // open would hold on to.
  if (this->any_added_)
    descriptor_cache.close_every_descriptor();
  // Each plugin's own flag keeps its handler from running twice. The views are dropped after the
  // handlers have run.
  for (auto& plugin : this->plugins_)
    plugin->cleanup();
  this->drop_held_views();
}

void
Plugin_registry::drop_held_views()
{
  // A view whose object is already locked is deleted directly. Otherwise the placeholder holds the
  // object's file while the view is deleted.
  for (auto& held : this->held_views_)
    {
      Pluginobj* object = held.first;
      // Letting go of a view needs its file held.
      if (object->is_locked())
        delete held.second;
      else
        {
          object->lock(placeholder_task());
          delete held.second;
          object->unlock(placeholder_task());
        }
    }
  this->held_views_.clear();
}

// Entries are set to null rather than erased, so the handles of other objects keep their indices.
// When lock_ is still null, the entries are cleared without locking. Otherwise they are cleared
// under the lock that claim_file holds while it appends.
void
Plugin_registry::forget_object(const Object* object)
{
  if (this->lock_ == nullptr)
    {
      for (Object*& entry : this->objects_)
        if (entry == object)
          entry = nullptr;
      return;
    }
  Hold_lock hold(*this->lock_);
  for (Object*& entry : this->objects_)
    if (entry == object)
      entry = nullptr;
}

} // namespace quarn
