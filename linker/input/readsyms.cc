/*
 * Reads each input in its own Read_symbols task and passes it on along a chain of Task_tokens.
 * Each follow-up task waits on this_blocker_, the previous input's link, and holds next_blocker_,
 * so additions to the symbol table keep input order while reading runs in parallel. Read_symbols
 * opens the file, moving through search directories when needed, and routes it to archive reading,
 * a plugin claim, a script parse, or an ELF object handed to Add_symbols. Groups expand into
 * Start_group, one Read_symbols per member and Finish_group. Any input that queues no follow-up
 * hands its place to Unblock_token.
 */
#include "linker/input/readsyms.h"

#include <cstring>

#include "linker/core/dirsearch.h"
#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/incremental/incremental.h"
#include "linker/input/archive.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/layout/layout.h"
#include "linker/reloc/reloc-tasks.h"
#include "linker/script/script-input.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

// Read_symbols.

Task_token*
Read_symbols::blocking_token()
{
  // Only inputs that may search the -L directories wait for their listings.
  if (this->input_spec_->is_file() && this->dirpath_ != nullptr && this->dirpath_->is_blocked())
    {
      const Input_file_spec& file = this->input_spec_->file();
      // Returning the directory token makes the workqueue hold this task until the listings are
      // ready. Inputs opened by plain path never wait.
      if (file.is_lib() || file.is_searched_file() || file.has_extra_search_directory())
        return this->dirpath_->token();
    }
  return nullptr;
}

void
Read_symbols::claim_locks(Task_lock_set* locks)
{
  // A library member read queues no follow-up task, so this task holds next_blocker_ itself.
  if (this->member_ != nullptr)
    locks->add(this, this->next_blocker_);
}

void
Read_symbols::execute(Workqueue* workqueue)
{
  // false means nothing took over the chain place. An ordinary input then queues an Unblock_token,
  // while a library member relies on its own lock on next_blocker_.
  if (!this->do_read_symbols(workqueue) && this->member_ == nullptr)
    workqueue->enqueue_soon(new Unblock_token(this->this_blocker_, this->next_blocker_));
}

std::string
Read_symbols::task_name() const
{
  // For example, a group of a.o and libx.a gives "Read_symbols group (a.o libx.a)", and -lm gives
  // "Read_symbols -lm".
  std::string ret("Read_symbols ");
  const Input_spec* spec = this->input_spec_;
  if (spec->is_group() || spec->is_lib())
    {
      ret += spec->is_group() ? "group (" : "lib (";
      bool first = true;
      // Puts one space between member names and none before the first.
      auto add = [&ret, &first](const Input_spec& member) {
        if (!first)
          ret += ' ';
        first = false;
        ret += member.file().name();
      };
      if (spec->is_group())
        for (const Input_spec& member : *spec->group())
          add(member);
      else
        for (const Input_spec& member : *spec->lib())
          add(member);
      ret += ')';
      return ret;
    }
  const Input_file_spec& file = spec->file();
  if (file.is_lib())
    ret += "-l";
  else if (file.is_searched_file())
    ret += "-l:";
  ret += file.name();
  return ret;
}

void
Read_symbols::warn_skipped_incompatible(const Input_spec* spec, const Input_file* input_file)
{
  // Warns only when warn_search_mismatch is set; otherwise skipping is silent.
  if (link_parameters->options().warn_search_mismatch())
    report_warning(_("skipping incompatible %s while searching for %s"),
                   input_file->filename().c_str(), spec->file().name());
}

void
Read_symbols::queue_retry_in_next_dir(Workqueue* workqueue, Input_object_list* input_objects,
                                      Global_symbol_table* symtab, Output_layout* layout,
                                      Directory_search* dirpath, int dirindex,
                                      Map_file* mapfile, const Input_spec* input_spec,
                                      Group_archive_list* group_archives,
                                      Task_token* next_blocker)
{
  // The caller's own completion releases one count; the retry holds the
  // other.
  workqueue->add_blocker_locked(next_blocker);
  // The retry starts at dirindex + 1 with a null member and a null this_blocker, so it waits on no
  // earlier input and holds next_blocker_ alone.
  workqueue->enqueue(new Read_symbols(input_objects, symtab, layout, dirpath, dirindex + 1,
                                      mapfile, input_spec, group_archives, nullptr, nullptr,
                                      next_blocker));
}

// Returns true whenever a subtask or follow-up owns the chain place. Groups and --start-lib
// libraries always return true.
bool
Read_symbols::do_read_symbols(Workqueue* workqueue)
{
  if (this->input_spec_->is_group())
    {
      // A group is read only outside another group; group members are given group_archives and
      // never reach this branch.
      quarn_assert(this->group_archives_ == nullptr);
      this->do_group(workqueue);
      return true;
    }
  if (this->input_spec_->is_lib())
    {
      if (this->input_spec_->lib()->positional().whole_archive())
        this->queue_whole_lib_group(workqueue);
      else
        this->read_lib_group_members(workqueue);
      return true;
    }

  const Input_file_spec& file_spec = this->input_spec_->file();
  // The loop repeats only after an ELF file for an unconfigured target was skipped during a
  // search. The next directory is then tried in this same task.
  while (true)
    {
      Input_file* input_file = new Input_file(&file_spec);
      if (!input_file->open(*this->dirpath_, this, &this->dirindex_))
        {
          delete input_file;
          return false;
        }

      File_read& file = input_file->file();
      // An empty file is an error and ends the search for this input.
      if (file.filesize() == 0)
        {
          report_error(_("%s: file is empty"), input_file->filename().c_str());
          file.unlock_file(this);
          delete input_file;
          return false;
        }

      const unsigned char* ehdr;
      int read_size;
      // is_elf_input reports the header bytes and how many it read. Archive magic is checked on
      // those bytes even when is_elf is false.
      bool is_elf = is_elf_input(input_file, 0, &ehdr, &read_size);

      // Both archive forms need 8 bytes of magic. queue_archive_symbols then takes input_file and
      // the chain place.
      if (read_size >= 8
          && (std::memcmp(ehdr, "!<thin>\n", 8) == 0 || std::memcmp(ehdr, "!<arch>\n", 8) == 0))
        {
          bool is_thin = std::memcmp(ehdr, "!<thin>\n", 8) == 0;
          queue_archive_symbols(workqueue, this->symtab_, this->layout_, this->input_objects_,
                                this->dirpath_, this->dirindex_, this->mapfile_,
                                this->input_spec_, input_file, is_thin, this->group_archives_,
                                this, this->this_blocker_, this->next_blocker_);
          return true;
        }

      bool unconfigured = false;
      // unconfigured is reported only for a file found by directory search, so a file named by
      // path gets no retry.
      bool* punconfigured = input_file->will_be_searched() ? &unconfigured : nullptr;
      Object* object = nullptr;
      if (is_elf)
        object = make_elf_object(input_file->filename(), input_file, 0, ehdr, read_size,
                                 punconfigured);

      const General_options& options = link_parameters->options();
      // A plugin may claim the file whether or not it parsed as ELF; object, which may be null, is
      // passed along.
      if (options.has_plugins())
        {
          Pluginobj* claimed = options.plugin_registry()->claim_file(input_file, 0,
                                                                     file.filesize(), object);
          if (claimed != nullptr)
            {
              // The claim replaces the parsed ELF object, which is dropped.
              delete object;
              file.unlock_file(this);
              // A claimed library member is stored with no views and serial 0, just as an ELF
              // member is below.
              if (this->member_ != nullptr)
                {
                  this->member_->object = claimed;
                  this->member_->sd = nullptr;
                  this->member_->arg_serial = 0;
                  return true;
                }
              workqueue->enqueue_next(new Add_symbols(this->input_objects_, this->symtab_,
                                                      this->layout_, this->input_spec_,
                                                      claimed, nullptr, this->this_blocker_,
                                                      this->next_blocker_));
              return true;
            }
        }

      if (!is_elf)
        {
          // The script task takes the file in its own turn, so it must be
          // free before that task can run.
          file.unlock_file(this);
          // Anything not ELF, not an archive and not claimed is parsed as a linker script.
          // Read_script takes input_file and deletes it in its destructor.
          workqueue->enqueue_soon(new Read_script(this->symtab_, this->layout_, this->dirpath_,
                                                  this->dirindex_, this->input_objects_,
                                                  this->mapfile_, this->group_archives_,
                                                  this->input_spec_, input_file,
                                                  this->this_blocker_, this->next_blocker_));
          return true;
        }

      if (object == nullptr)
        {
          // make_elf_object rejected the file. A target mismatch found during a search warns and
          // retries the next directory; any other failure returns false, and execute passes the
          // chain on.
          if (unconfigured)
            warn_skipped_incompatible(this->input_spec_, input_file);
          file.unlock_file(this);
          delete input_file;
          if (unconfigured)
            {
              // The search goes on in the next directory within this task.
              ++this->dirindex_;
              continue;
            }
          return false;
        }

      // sd keeps the views read here. It goes either to Add_symbols, which deletes it, or to the
      // library member.
      Read_symbols_views* sd = new Read_symbols_views();
      object->read_symbols(sd);
      // A library member may never be used: only objects that will be laid
      // out do their share of it here, in parallel.
      if (this->member_ == nullptr)
        object->prepare_layout(sd);
      // Unlocked before anything is queued, so the follow-up task can claim
      // the file's token.
      file.unlock_file(this);

      if (this->member_ != nullptr)
        {
          // The library group decides later whether the member is used.
          // Argument serials come with incremental linking; until then 0.
          this->member_->object = object;
          this->member_->sd = sd;
          this->member_->arg_serial = 0;
          return true;
        }
      workqueue->enqueue_next(new Add_symbols(this->input_objects_, this->symtab_,
                                              this->layout_, this->input_spec_, object, sd,
                                              this->this_blocker_, this->next_blocker_));
      return true;
    }
}

// Builds a chain inside the group. Start_group waits on this input's blocker, each member reads in
// its own task, and Finish_group waits on the last link and holds next_blocker_. For example,
// members a and b give T0 (Start_group to a), T1 (a to b) and T2 (b to Finish_group).
void
Read_symbols::do_group(Workqueue* workqueue)
{
  // Member tasks share this list and add archives to it. Finish_group later keeps it for rescan or
  // deletes it.
  Group_archive_list* group_archives = new Group_archive_list();
  Finish_group* finish_group = new Finish_group(this->input_objects_, this->symtab_,
                                                this->layout_, this->mapfile_, group_archives,
                                                this->next_blocker_);
  Task_token* blocker = new_chain_blocker();
  workqueue->enqueue_soon(new Start_group(this->symtab_, finish_group, this->this_blocker_,
                                          blocker));
  for (const Input_spec& member : *this->input_spec_->group())
    {
      // Group members must be plain files.
      if (!member.is_file())
        quarn_unreachable();
      Task_token* next = new_chain_blocker();
      workqueue->enqueue_soon(new Read_symbols(this->input_objects_, this->symtab_,
                                               this->layout_, this->dirpath_, this->dirindex_,
                                               this->mapfile_, &member, group_archives, nullptr,
                                               blocker, next));
      blocker = next;
    }
  // Finish_group is created before the chain exists, so it learns its last link only after the
  // loop.
  finish_group->set_blocker(blocker);
  workqueue->enqueue_soon(finish_group);
}

void
Read_symbols::queue_whole_lib_group(Workqueue* workqueue)
{
  const Input_lib* lib = this->input_spec_->lib();
  Task_token* this_blocker = this->this_blocker_;
  size_t n = lib->size();
  Lib_group::count_whole_group(static_cast<unsigned int>(n));
  size_t i = 0;
  for (const Input_spec& member : *lib)
    {
      ++i;
      // Whole-archive members are read as ordinary inputs chained in order. The last member takes
      // next_blocker_ directly, so no Unblock_token is needed.
      Task_token* next = i == n ? this->next_blocker_ : new_chain_blocker();
      workqueue->enqueue_soon(new Read_symbols(this->input_objects_, this->symtab_,
                                               this->layout_, this->dirpath_, this->dirindex_,
                                               this->mapfile_, &member, nullptr, nullptr,
                                               this_blocker, next));
      this_blocker = next;
    }
  // With no members nothing takes over the chain place, so an Unblock_token passes it on.
  if (n == 0)
    workqueue->enqueue_soon(new Unblock_token(this->this_blocker_, this->next_blocker_));
}

void
Read_symbols::read_lib_group_members(Workqueue* workqueue)
{
  // Passes this task along, so the member reads can run under it and next_blocker_ stays held
  // while they do.
  queue_lib_group_members(workqueue, this->symtab_, this->layout_, this->input_objects_,
                          this->dirpath_, this->dirindex_, this->mapfile_, this->input_spec_,
                          this, this->this_blocker_, this->next_blocker_);
}

// Add_symbols.

Add_symbols::~Add_symbols()
{
  // The token linking from the previous input is owned and freed by the task that waits on it.
  delete this->this_blocker_;
}

Task_token*
Add_symbols::blocking_token()
{
  if (this->this_blocker_ != nullptr && this->this_blocker_->is_blocked())
    return this->this_blocker_;
  // Also waits while another task still holds the object's file token as a writer.
  if (this->object_->has_input_file() && this->object_->token()->has_writer())
    return this->object_->token();
  return nullptr;
}

void
Add_symbols::claim_locks(Task_lock_set* locks)
{
  locks->add(this, this->next_blocker_);
  // An object with no input file has no file token to lock.
  if (this->object_->has_input_file())
    locks->add(this, this->object_->token());
}

void
Add_symbols::execute(Workqueue* workqueue)
{
  Object* object = this->object_;
  // A claimed object only enters its symbols; it has no views, layout or relocations to handle
  // here.
  if (object->as_pluginobj() != nullptr)
    {
      object->add_symbols(this->symtab_, this->sd_, this->layout_);
      return;
    }
  // If the object list refuses the object, its views and expanded contents are dropped and the
  // object is discarded. Its file is kept in unused_file_ until this task is destroyed.
  if (!this->input_objects_->add_object(object))
    {
      object->free_expanded_section_contents();
      quarn_assert(this->sd_ != nullptr);
      delete this->sd_;
      this->sd_ = nullptr;
      object->release();
      // The file is still held by this task: it goes with the task.
      this->unused_file_ = discard_object(object);
      return;
    }
  if (this->layout_ != nullptr && this->layout_->incremental_inputs() != nullptr)
    {
      const Input_spec* spec = this->input_spec_;
      // For incremental links the object is reported with its input number. Without an input_spec
      // the number is 0 and there is no script info.
      this->layout_->incremental_inputs()->report_object(
          object, spec != nullptr ? static_cast<unsigned int>(spec->file().number()) : 0, nullptr,
          spec != nullptr ? spec->script_info() : nullptr);
    }
  // Layout runs before add_symbols. The preparation done in Read_symbols and the expanded contents
  // are freed only after both have run.
  object->layout(this->symtab_, this->layout_, this->sd_);
  object->add_symbols(this->symtab_, this->sd_, this->layout_);
  object->free_layout_preparation();
  object->free_expanded_section_contents();
  delete this->sd_;
  this->sd_ = nullptr;
  // An object rebuilt from a previous output has no file to release.
  if (object->has_input_file())
    object->release();
  // Its sections are decided: its relocations can be read beside the
  // objects still to come.
  if (!object->is_dynamic() && Read_relocs_ahead::applies())
    workqueue->enqueue(new Read_relocs_ahead(static_cast<Relobj*>(object)));
}

std::string
Add_symbols::task_name() const
{
  return "Add_symbols " + this->object_->name();
}

// Read_script.

Read_script::~Read_script()
{
  delete this->this_blocker_;
  // Nothing the script added refers to its file.
  delete this->input_file_;
}

Task_token*
Read_script::blocking_token()
{
  return blocker_if_blocked(this->this_blocker_);
}

void
Read_script::execute(Workqueue* workqueue)
{
  bool used_next_blocker = false;
  File_read& file = this->input_file_->file();
  // Read_symbols unlocked the file before queueing this task, so the lock is taken here in this
  // task's own turn.
  file.lock(this);
  bool ok = parse_input_script(workqueue, this->symtab_, this->layout_, this->dirpath_,
                               this->dirindex_, this->input_objects_, this->mapfile_,
                               this->group_archives_, this->input_spec_, this->input_file_,
                               this->next_blocker_, &used_next_blocker);
  // parse_input_script may already have unlocked the file; only a lock still held is released.
  if (file.is_locked())
    file.unlock_file(this);
  if (!ok)
    report_error(_("%s: not an object or archive"), this->input_file_->filename().c_str());
  // If the script queued nothing holding next_blocker_, an Unblock_token with no wait releases it.
  if (!used_next_blocker)
    workqueue->enqueue_soon(new Unblock_token(nullptr, this->next_blocker_));
}

std::string
Read_script::task_name() const
{
  std::string ret("Read_script ");
  const Input_file_spec& file = this->input_spec_->file();
  if (file.is_lib())
    ret += "-l";
  else if (file.is_searched_file())
    ret += "-l:";
  ret += file.name();
  return ret;
}

// Start_group and Finish_group.

Start_group::~Start_group()
{
  delete this->this_blocker_;
}

Task_token*
Start_group::blocking_token()
{
  return blocker_if_blocked(this->this_blocker_);
}

void
Start_group::claim_locks(Task_lock_set* locks)
{
  locks->add(this, this->next_blocker_);
}

void
Start_group::execute(Workqueue*)
{
  // This task waits on the previous link, so the count includes every earlier input's undefined
  // symbols.
  this->finish_group_->set_saved_undefs(this->symtab_->undefined_seen_count());
}

Finish_group::~Finish_group()
{
  delete this->this_blocker_;
}

void
Finish_group::set_blocker(Task_token* this_blocker)
{
  // Fires on a second call; the blocker is set exactly once.
  quarn_assert(this->this_blocker_ == nullptr);
  this->this_blocker_ = this_blocker;
}

Task_token*
Finish_group::blocking_token()
{
  return blocker_if_blocked(this->this_blocker_);
}

void
Finish_group::claim_locks(Task_lock_set* locks)
{
  locks->add(this, this->next_blocker_);
}

void
Finish_group::execute(Workqueue*)
{
  unsigned int saved = this->saved_undefs_;
  unsigned int current = this->symtab_->undefined_seen_count();
  // Passes over the group's archives repeat while a pass changes the undefined count. With no
  // change since Start_group, no pass runs at all. For example, saved 5 and current 8 give a pass;
  // if the count becomes 9, another pass runs, and a further 9 stops.
  while (current != saved)
    {
      saved = current;
      for (Archive* archive : *this->group_archives_)
        archive_add_needed_members(archive, this->symtab_, this->layout_, this->input_objects_,
                                   this->mapfile_, this);
      current = this->symtab_->undefined_seen_count();
    }
  // The group's archives are complete only after its last pass.
  if (this->layout_ != nullptr && this->layout_->incremental_inputs() != nullptr)
    for (Archive* archive : *this->group_archives_)
      this->layout_->incremental_inputs()->report_archive_end(archive);
  const General_options& options = link_parameters->options();
  // With plugins the archives are kept for Plugin_rescan; otherwise they are freed. Either way
  // this task gives up the list.
  if (options.has_plugins())
    options.plugin_registry()->keep_group_for_rescan(this->group_archives_);
  else
    delete_group_archives(this->group_archives_);
  this->group_archives_ = nullptr;
}

// Unblock_token.

Unblock_token::~Unblock_token()
{
  delete this->this_blocker_;
}

Task_token*
Unblock_token::blocking_token()
{
  return blocker_if_blocked(this->this_blocker_);
}

void
Unblock_token::claim_locks(Task_lock_set* locks)
{
  // Its execute is empty, so holding next_blocker_ releases it only once the previous link stops
  // blocking this task.
  locks->add(this, this->next_blocker_);
}

} // namespace quarn
