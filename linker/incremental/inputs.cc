// Recording the inputs of a link with incremental data.
#include "linker/incremental/incremental.h"

#include <cstring>

#include "linker/core/quarn.h"
#include "linker/input/archive.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "elf/elf.h"

namespace quarn
{

namespace
{

// Options that only steer incremental linking or debugging: changing them
// alone must not count as a changed command line.
bool skipped_option(const char* arg, bool* skip_next)
{
  // Each argument that equals one of these whole is dropped on its own, with no following value.
  static const char* const exact[] = {
    "--incremental", "--incremental-full", "--incremental-update", "--incremental-changed",
    "--incremental-unchanged", "--incremental-unknown", "--incremental-startup-unchanged",
  };
  // These are prefixes that carry a value, joined by '=' or given as the next argument. The
  // character right after the prefix must be '=' or the end, so "--debugger" does not match
  // "--debug".
  static const char* const with_value[] = {
    "--incremental-base", "--incremental-patch", "--debug",
  };
  *skip_next = false;
  for (const char* e : exact)
    if (std::strcmp(arg, e) == 0)
      return true;
  for (const char* w : with_value)
    {
      // For example, with "--debug=all" n is 7 and arg[7] is '=', so only this argument is
      // skipped.
      size_t n = std::strlen(w);
      if (std::strncmp(arg, w, n) != 0)
        continue;
      if (arg[n] == '=')
        return true;
      // In the bare form the value is the next argument, so the caller must skip that argument as
      // well.
      if (arg[n] == '\0')
        {
          *skip_next = true;
          return true;
        }
    }
  return false;
}

} // namespace

std::string
incremental_command_line_text(int argc, const char* const* argv)
{
  // argv[0] is replaced by a fixed name, so the text does not depend on the path the linker was
  // run from.
  std::string text("quarn");
  for (int i = 1; i < argc; ++i)
    {
      bool skip_next;
      // If a bare value option is the last argument, ++i makes i equal argc and the loop simply
      // ends.
      if (skipped_option(argv[i], &skip_next))
        {
          if (skip_next)
            ++i;
          continue;
        }
      // Each argument is single-quoted for a shell. An embedded quote closes the quoting, adds a
      // double-quoted quote and reopens it, so it's becomes 'it'"'"'s'.
      text += " '";
      for (const char* p = argv[i]; *p != '\0'; ++p)
        {
          if (*p == '\'')
            text += "'\"'\"'";
          else
            text += *p;
        }
      text += '\'';
    }
  return text;
}

bool
section_type_updatable_in_place(unsigned int sh_type)
{
  // True for these types and one processor-specific value; every other type, including symbol and
  // relocation tables, gives false.
  switch (sh_type)
    {
    case elf::SHT_PROGBITS:
    case elf::SHT_NOTE:
    case elf::SHT_NOBITS:
    case elf::SHT_INIT_ARRAY:
    case elf::SHT_FINI_ARRAY:
    case elf::SHT_PREINIT_ARRAY:
      return true;
    default:
      // The unwind-table section type of the targets that have one.
      return sh_type == 0x70000001;
    }
}

Incremental_input_list::Incremental_input_list() = default;

Incremental_input_list::~Incremental_input_list()
{
  // entries_ owns every entry listed by report_object, report_archive_end and record_script_input.
  for (Incremental_input_entry* entry : this->entries_)
    delete entry;
  // Libraries that began but never ended (a failed link) own their entries.
  for (auto& p : this->libraries_)
    {
      // This is a linear scan of entries_ for each leftover library. It keeps an entry that is
      // both still mapped and already listed from being deleted twice.
      bool listed = false;
      for (Incremental_input_entry* entry : this->entries_)
        listed = listed || entry == p.second;
      if (!listed)
        delete p.second;
    }
}

String_pool::Key
Incremental_input_list::intern(const char* s)
{
  String_pool::Key key = 0;
  this->strings_.intern(s, true, &key);
  return key;
}

void
Incremental_input_list::record_command_line(int argc, const char* const* argv)
{
  this->command_line_ = incremental_command_line_text(argc, argv);
  this->command_line_key_ = this->intern(this->command_line_.c_str());
}

void
Incremental_input_list::report_archive_begin(Library_base* library, unsigned int serial,
                                             Script_info* script)
{
  // The archive entry is held only in libraries_ until report_archive_end lists it, so members
  // reported in between can find it by library pointer.
  String_pool::Key name = this->intern(library->file_name().c_str());
  // An input reached through a script gets serial 0 and is appended to the script entry's inputs
  // instead.
  Incremental_archive_entry* entry
    = new Incremental_archive_entry(name, script != nullptr ? 0 : serial,
                                    library->modification_time());
  // A library may begin only once before it ends or is forgotten.
  if (!this->libraries_.emplace(library, entry).second)
    quarn_unreachable();
  if (script != nullptr)
    {
      if (script->incremental_entry() == nullptr)
        quarn_unreachable();
      script->incremental_entry()->inputs().push_back(entry);
    }
}

void
Incremental_input_list::report_object(Object* object, unsigned int serial,
                                      Library_base* library, Script_info* script)
{
  Timespec mtime = object->file_mtime();
  String_pool::Key name = this->intern(object->name().c_str());
  // The current object and its entry bind the later section and group reports to this object until
  // the next report_object call.
  this->current_object_ = object;
  Incremental_input_entry* entry;
  if (object->is_dynamic())
    {
      Dynobj* dynobj = object->as_dynobj();
      if (dynobj == nullptr)
        quarn_unreachable();
      String_pool::Key soname = this->intern(dynobj->soname());
      entry = new Incremental_dynobj_entry(name, script != nullptr ? 0 : serial, mtime, dynobj,
                                           soname);
      // Shared objects record no sections, so a section or group report for one reaches
      // quarn_unreachable.
      this->current_object_entry_ = nullptr;
    }
  else
    {
      Relobj* relobj = static_cast<Relobj*>(object);
      Incremental_archive_entry* library_entry = nullptr;
      if (library != nullptr)
        {
          auto p = this->libraries_.find(library);
          if (p == this->libraries_.end())
            quarn_unreachable();
          library_entry = p->second;
          // A member carries its archive's argument serial.
          if (serial == 0)
            serial = library_entry->serial();
        }
      Incremental_object_entry* oentry
        = new Incremental_object_entry(name, script != nullptr ? 0 : serial, mtime, relobj);
      // Reserving shnum slots keeps the later one-per-section pushes from reallocating.
      oentry->sections().reserve(object->shnum());
      this->current_object_entry_ = oentry;
      // This mapping is what find_object_entry consults later.
      this->objects_[relobj] = oentry;
      if (library_entry != nullptr)
        {
          library_entry->members().push_back(oentry);
          oentry->set_is_member();
        }
      entry = oentry;
    }
  entry->set_flags(object->is_in_system_directory(), object->as_needed());
  // Archive members are listed in entries_ as well as in their archive's member list.
  this->entries_.push_back(entry);
  if (script != nullptr)
    {
      if (script->incremental_entry() == nullptr)
        quarn_unreachable();
      script->incremental_entry()->inputs().push_back(entry);
    }
}

void
Incremental_input_list::report_input_section(Object* object, unsigned int shndx,
                                             const char* name, uint64_t size)
{
  if (object != this->current_object_ || this->current_object_entry_ == nullptr)
    quarn_unreachable();
  // A section with no name is stored with key 0.
  String_pool::Key key = name != nullptr ? this->intern(name) : 0;
  this->current_object_entry_->sections().push_back({ shndx, key, size });
}

void
Incremental_input_list::report_comdat_group(Object* object, const char* signature)
{
  if (object != this->current_object_ || this->current_object_entry_ == nullptr)
    quarn_unreachable();
  String_pool::Key key = signature != nullptr ? this->intern(signature) : 0;
  this->current_object_entry_->groups().push_back(key);
}

String_pool::Key
Incremental_input_list::intern_previous(uint32_t offset, const char* s)
{
  // A null string maps to key 0, matching report_input_section.
  if (s == nullptr)
    return 0;
  const String_pool::Key key = this->strings_.add_previous(offset);
  // A table that did not start from the previous one (or an offset beyond
  // what a key holds): by the characters.
  return key != 0 ? key : this->intern(s);
}

void
Incremental_input_list::report_input_section_key(Object* object, unsigned int shndx,
                                                 String_pool::Key key, uint64_t size)
{
  if (object != this->current_object_ || this->current_object_entry_ == nullptr)
    quarn_unreachable();
  // This is the same as report_input_section, but with a key already obtained, for example from
  // intern_previous.
  this->current_object_entry_->sections().push_back({ shndx, key, size });
}

void
Incremental_input_list::report_comdat_group_key(Object* object, String_pool::Key key)
{
  if (object != this->current_object_ || this->current_object_entry_ == nullptr)
    quarn_unreachable();
  this->current_object_entry_->groups().push_back(key);
}

namespace
{

class Unused_symbol_visitor : public Library_base::Symbol_visitor_base
{
 public:
  Unused_symbol_visitor(Incremental_archive_entry* entry, String_pool* strings)
    : entry_(entry), strings_(strings)
  {}

  void visit(const char* name) override
  {
    String_pool::Key key = 0;
    this->strings_->intern(name, true, &key);
    // Keys are appended in the order in which the library visits its unused symbols.
    this->entry_->unused_symbols().push_back(key);
  }

 private:
  Incremental_archive_entry* entry_;
  String_pool* strings_;
};

} // namespace

void
Incremental_input_list::report_archive_end(Library_base* library)
{
  auto p = this->libraries_.find(library);
  if (p == this->libraries_.end())
    quarn_unreachable();
  Incremental_archive_entry* entry = p->second;
  // The archive is listed after its members, which report_object pushed as they were reported.
  this->entries_.push_back(entry);
  Unused_symbol_visitor visitor(entry, &this->strings_);
  // The visit must happen here, while the library is still registered and alive, before its map
  // slot is erased.
  library->visit_unused_symbols(&visitor);
  // The library object goes away; its key must not match a later one.
  this->libraries_.erase(p);
}

void
Incremental_input_list::forget_library(Library_base* library)
{
  auto p = this->libraries_.find(library);
  // Unknown libraries and libraries that have already ended are ignored. After report_archive_end
  // the entry belongs to entries_ and must not be deleted here.
  if (p == this->libraries_.end())
    return;
  delete p->second;
  this->libraries_.erase(p);
}

void
Incremental_input_list::record_script_input(Script_info* script, unsigned int serial,
                                            const Timespec& mtime)
{
  String_pool::Key name = this->intern(script->filename().c_str());
  // A script entry keeps the real serial and is listed before any input it names.
  Incremental_script_entry* entry = new Incremental_script_entry(name, serial, mtime);
  this->entries_.push_back(entry);
  // report_archive_begin and report_object require this entry for every input reported with this
  // script.
  script->set_incremental_entry(entry);
}

Script_info*
Incremental_input_list::new_script_info(const std::string& filename)
{
  // The vector holds owning pointers, so the returned pointer stays valid for as long as this list
  // lives, even when the vector grows.
  this->scripts_.emplace_back(new Script_info(filename));
  return this->scripts_.back().get();
}

void
Incremental_input_list::finalize_string_offsets()
{
  this->strings_.assign_offsets();
}

Incremental_object_entry*
Incremental_input_list::find_object_entry(const Relobj* object) const
{
  auto p = this->objects_.find(object);
  // Returns null for any object that was never reported as a relocatable object, including shared
  // objects.
  return p == this->objects_.end() ? nullptr : p->second;
}

} // namespace quarn
