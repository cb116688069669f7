// The transfer vector handed to each plugin's onload, and the callbacks in
// it. Every handle a plugin passes back is checked against the handles the
// registry gave out: a stale or foreign handle, or a section index past the
// object's sections, gets an error status and is never followed.
#include "linker/input/plugin.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn-threads.h"
#include "linker/core/quarn.h"
#include "linker/core/version.h"
#include "linker/layout/layout.h"

namespace quarn
{

namespace
{

// The registry the callbacks work on.
Plugin_registry*
registry_or_null()
{
  if (!link_parameters->options_valid())
    return nullptr;
  return link_parameters->options().plugin_registry();
}

ldp_status
register_claim_file(ldp_claim_file_handler handler)
{
  // Each callback looks up the registry on every call instead of caching it. A null registry is
  // treated as unreachable, not returned to the plugin as a status.
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  // The handler goes to the plugin whose onload is running; see
  // Plugin_registry::set_claim_file_handler.
  registry->set_claim_file_handler(handler);
  return LDPS_OK;
}

ldp_status
register_all_symbols_read(ldp_all_symbols_read_handler handler)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  registry->set_all_symbols_read_handler(handler);
  return LDPS_OK;
}

ldp_status
register_cleanup(ldp_cleanup_handler handler)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  registry->set_cleanup_handler(handler);
  return LDPS_OK;
}

ldp_status
register_new_input(ldp_new_input_handler handler)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  registry->set_new_input_handler(handler);
  return LDPS_OK;
}

ldp_status
message(int level, const char* format, ...)
{
  // The whole va_list is passed to the diagnostics routines, which take the plugin's printf-style
  // format and its arguments.
  va_list args;
  va_start(args, format);
  Diagnostics* errors = link_parameters->errors();
  // Levels other than info and warning, including values outside the known ones, reach emit_error.
  switch (level)
    {
    case LDPL_INFO:
      errors->emit_info(format, args);
      break;
    case LDPL_WARNING:
      errors->emit_warning(format, args);
      break;
    case LDPL_FATAL:
      errors->emit_fatal(format, args);
    default:
      errors->emit_error(format, args);
      break;
    }
  va_end(args);
  // The status is LDPS_OK whatever the level.
  return LDPS_OK;
}

ldp_status
add_symbols(void* handle, int nsyms, const ldp_symbol* syms)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  // The handle and the symbol array are checked by the registry, not here.
  return registry->add_symbols(handle, nsyms, syms);
}

ldp_status
get_input_file(const void* handle, ldp_input_file* file)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->get_input_file(handle, file);
}

ldp_status
get_view(const void* handle, const void** viewp)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->get_view(handle, viewp);
}

ldp_status
release_input_file(const void* handle)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->release_input_file(handle);
}

ldp_status
get_symbols(const void* handle, int nsyms, ldp_symbol* syms)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  // The three symbol-query entries share one registry method; only the trailing version number (1,
  // 2 or 3) differs, and it is passed on to the object.
  return registry->get_symbols(handle, nsyms, syms, 1);
}

ldp_status
get_symbols_v2(const void* handle, int nsyms, ldp_symbol* syms)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->get_symbols(handle, nsyms, syms, 2);
}

ldp_status
get_symbols_v3(const void* handle, int nsyms, ldp_symbol* syms)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->get_symbols(handle, nsyms, syms, 3);
}

ldp_status
add_input_file(const char* pathname)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  // Files and libraries share one registry call; the flag tells a library name (true) from a path
  // (false).
  return registry->add_input_file(pathname, false);
}

ldp_status
add_input_library(const char* libname)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->add_input_file(libname, true);
}

ldp_status
set_extra_library_path(const char* path)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->set_extra_library_path(path);
}

ldp_status
get_input_section_count(const void* handle, unsigned int* count)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->get_input_section_count(handle, count);
}

ldp_status
get_input_section_type(const ldp_section section, unsigned int* type)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->get_input_section_type(section, type);
}

ldp_status
get_input_section_name(const ldp_section section, char** name)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->get_input_section_name(section, name);
}

ldp_status
get_input_section_contents(const ldp_section section, const unsigned char** contents,
                           size_t* len)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->get_input_section_contents(section, contents, len);
}

ldp_status
update_section_order(const ldp_section* sections, unsigned int count)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->update_section_order(sections, count);
}

ldp_status
allow_section_ordering()
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->allow_section_ordering();
}

ldp_status
allow_unique_segment_for_sections()
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->allow_unique_segment_for_sections();
}

ldp_status
unique_segment_for_sections(const char* name, uint64_t flags, uint64_t align,
                            const ldp_section* sections, unsigned int count)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->unique_segment_for_sections(name, flags, align, sections, count);
}

ldp_status
get_input_section_alignment(const ldp_section section, unsigned int* align)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->get_input_section_alignment(section, align);
}

ldp_status
get_input_section_size(const ldp_section section, uint64_t* size)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->get_input_section_size(section, size);
}

ldp_status
get_wrap_symbols(uint64_t* count, const char*** names)
{
  Plugin_registry* registry = registry_or_null();
  if (registry == nullptr)
    quarn_unreachable();
  return registry->get_wrap_symbols(count, names);
}

ldp_transfer_entry
entry(ldp_tag tag, int value)
{
  ldp_transfer_entry e;
  // Zeroing the whole entry first means an entry that sets only the integer member carries no
  // leftover bytes in the rest of the union.
  std::memset(&e, 0, sizeof e);
  e.tag = tag;
  e.tv_u.val = value;
  return e;
}

ldp_transfer_entry
entry(ldp_tag tag, const char* text)
{
  ldp_transfer_entry e;
  std::memset(&e, 0, sizeof e);
  e.tag = tag;
  e.tv_u.string = text;
  return e;
}

// The linker's version as major * 100 + minor.
int
linker_version_number()
{
  int major = 0;
  int minor = 0;
  // sscanf stops at the first field it cannot parse and leaves the zeros. So "2.41" gives 241, "3"
  // gives 300, and a string with no leading number gives 0.
  std::sscanf(linker_version_string(), "%d.%d", &major, &minor);
  return major * 100 + minor;
}

// The number of fixed entries around the plugin's options.
const size_t fixed_entry_count = 31;

} // namespace

std::vector<ldp_transfer_entry>
make_transfer_vector(const Plugin_library& plugin)
{
  const General_options& options = link_parameters->options();
  // The options are tested in this order, so relocatable wins over shared and shared over pie;
  // with none set the output is an executable.
  int output_kind = options.relocatable() ? LDPO_REL
                    : options.shared()   ? LDPO_DYN
                    : options.pie()      ? LDPO_PIE
                                         : LDPO_EXEC;

  std::vector<ldp_transfer_entry> tv;
  // The reserve matches the final size exactly, so the vector is filled without reallocating.
  tv.reserve(fixed_entry_count + plugin.arguments().size());
  // The entry is built as an integer entry so that it gets zeroed, then its message member is
  // overwritten with the function pointer.
  tv.push_back(entry(LDPT_MESSAGE, 0));
  tv.back().tv_u.message = message;
  tv.push_back(entry(LDPT_API_VERSION, 1));
  tv.push_back(entry(LDPT_LINKER_VERSION, linker_version_number()));
  tv.push_back(entry(LDPT_LINKER_OUTPUT, output_kind));
  tv.push_back(entry(LDPT_OUTPUT_NAME, options.output()));
  // There is one LDPT_OPTION per plugin argument, in order. Each pointer is the argument string's
  // own buffer, so it is valid only while the plugin's argument strings are unchanged.
  for (const std::string& argument : plugin.arguments())
    tv.push_back(entry(LDPT_OPTION, argument.c_str()));

// Each use pushes a zeroed entry with the tag and stores the function in the named union member.
// The v2 and v3 symbol queries are stored in the get_symbols member, so the member need not match
// the function's name.
#define QUARN_PLUGIN_CALLBACK(tag, member, function)                         \
  tv.push_back(entry(tag, 0));                                               \
  tv.back().tv_u.member = function;
  QUARN_PLUGIN_CALLBACK(LDPT_REGISTER_CLAIM_FILE_HOOK, register_claim_file, register_claim_file)
  QUARN_PLUGIN_CALLBACK(LDPT_REGISTER_ALL_SYMBOLS_READ_HOOK, register_all_symbols_read,
                        register_all_symbols_read)
  QUARN_PLUGIN_CALLBACK(LDPT_REGISTER_CLEANUP_HOOK, register_cleanup, register_cleanup)
  QUARN_PLUGIN_CALLBACK(LDPT_ADD_SYMBOLS, add_symbols, add_symbols)
  QUARN_PLUGIN_CALLBACK(LDPT_GET_INPUT_FILE, get_input_file, get_input_file)
  QUARN_PLUGIN_CALLBACK(LDPT_GET_VIEW, get_view, get_view)
  QUARN_PLUGIN_CALLBACK(LDPT_RELEASE_INPUT_FILE, release_input_file, release_input_file)
  QUARN_PLUGIN_CALLBACK(LDPT_GET_SYMBOLS, get_symbols, get_symbols)
  QUARN_PLUGIN_CALLBACK(LDPT_GET_SYMBOLS_V2, get_symbols, get_symbols_v2)
  QUARN_PLUGIN_CALLBACK(LDPT_GET_SYMBOLS_V3, get_symbols, get_symbols_v3)
  QUARN_PLUGIN_CALLBACK(LDPT_ADD_INPUT_FILE, add_input_file, add_input_file)
  QUARN_PLUGIN_CALLBACK(LDPT_ADD_INPUT_LIBRARY, add_input_library, add_input_library)
  QUARN_PLUGIN_CALLBACK(LDPT_SET_EXTRA_LIBRARY_PATH, set_extra_library_path,
                        set_extra_library_path)
  QUARN_PLUGIN_CALLBACK(LDPT_GET_INPUT_SECTION_COUNT, get_input_section_count,
                        get_input_section_count)
  QUARN_PLUGIN_CALLBACK(LDPT_GET_INPUT_SECTION_TYPE, get_input_section_type,
                        get_input_section_type)
  QUARN_PLUGIN_CALLBACK(LDPT_GET_INPUT_SECTION_NAME, get_input_section_name,
                        get_input_section_name)
  QUARN_PLUGIN_CALLBACK(LDPT_GET_INPUT_SECTION_CONTENTS, get_input_section_contents,
                        get_input_section_contents)
  QUARN_PLUGIN_CALLBACK(LDPT_UPDATE_SECTION_ORDER, update_section_order, update_section_order)
  QUARN_PLUGIN_CALLBACK(LDPT_ALLOW_SECTION_ORDERING, allow_section_ordering,
                        allow_section_ordering)
  QUARN_PLUGIN_CALLBACK(LDPT_ALLOW_UNIQUE_SEGMENT_FOR_SECTIONS,
                        allow_unique_segment_for_sections, allow_unique_segment_for_sections)
  QUARN_PLUGIN_CALLBACK(LDPT_UNIQUE_SEGMENT_FOR_SECTIONS, unique_segment_for_sections,
                        unique_segment_for_sections)
  QUARN_PLUGIN_CALLBACK(LDPT_GET_INPUT_SECTION_ALIGNMENT, get_input_section_alignment,
                        get_input_section_alignment)
  QUARN_PLUGIN_CALLBACK(LDPT_GET_INPUT_SECTION_SIZE, get_input_section_size,
                        get_input_section_size)
  QUARN_PLUGIN_CALLBACK(LDPT_REGISTER_NEW_INPUT_HOOK, register_new_input, register_new_input)
  QUARN_PLUGIN_CALLBACK(LDPT_GET_WRAP_SYMBOLS, get_wrap_symbols, get_wrap_symbols)
#undef QUARN_PLUGIN_CALLBACK
  tv.push_back(entry(LDPT_NULL, 0));

  // The LDPT_NULL entry pushed last ends the vector. 31 = 5 leading entries + 25 callbacks + the
  // terminator; this check fails if the pushes and fixed_entry_count drift apart.
  if (tv.size() != fixed_entry_count + plugin.arguments().size())
    quarn_unreachable();
  return tv;
}

// The registry's side of the callbacks.

void
Plugin_registry::set_claim_file_handler(ldp_claim_file_handler h)
{
  // current_ indexes the plugin whose onload is in progress. An out-of-range index means a
  // registration arrived with no such plugin, and it is treated as unreachable.
  if (this->current_ >= this->plugins_.size())
    quarn_unreachable();
  this->plugins_[this->current_]->set_claim_file_handler(h);
}

void
Plugin_registry::set_all_symbols_read_handler(ldp_all_symbols_read_handler h)
{
  if (this->current_ >= this->plugins_.size())
    quarn_unreachable();
  this->plugins_[this->current_]->set_all_symbols_read_handler(h);
}

void
Plugin_registry::set_cleanup_handler(ldp_cleanup_handler h)
{
  if (this->current_ >= this->plugins_.size())
    quarn_unreachable();
  this->plugins_[this->current_]->set_cleanup_handler(h);
}

void
Plugin_registry::set_new_input_handler(ldp_new_input_handler h)
{
  if (this->current_ >= this->plugins_.size())
    quarn_unreachable();
  this->plugins_[this->current_]->set_new_input_handler(h);
}

Object*
Plugin_registry::object_at(const void* handle) const
{
  // Handles are indices into objects_ cast to pointers, not addresses: handle 2 names objects_[2].
  // Any value at or past the size, including a foreign pointer, gives null and is not
  // dereferenced.
  uintptr_t index = reinterpret_cast<uintptr_t>(handle);
  if (index >= this->objects_.size())
    return nullptr;
  return this->objects_[index];
}

Pluginobj*
Plugin_registry::plugin_object_at(const void* handle) const
{
  Object* object = this->object_at(handle);
  // Objects that are not plugin objects give null here, so callbacks built on this reject handles
  // of ordinary objects.
  return object != nullptr ? object->as_pluginobj() : nullptr;
}

ldp_status
Plugin_registry::add_symbols(void* handle, int nsyms, const ldp_symbol* syms)
{
  // Symbols belong to the file being claimed, whose handle is the next
  // free slot or the slot of its temporary ELF object.
  uintptr_t index = reinterpret_cast<uintptr_t>(handle);
  // The index may equal objects_.size(), the next free slot, but not exceed it, and it must match
  // the handle of the current claim. With 3 objects, handle 3 passes only if the claim record
  // holds 3. A positive count needs a non-null array.
  if (!this->in_claim_handler_ || index > this->objects_.size()
      || index != reinterpret_cast<uintptr_t>(this->claim_record_.handle)
      || nsyms < 0 || (nsyms > 0 && syms == nullptr))
    return LDPS_ERR;
  // When no plugin object can be had for the slot, the result is LDPS_ERR.
  Pluginobj* obj = this->make_plugin_object(static_cast<unsigned int>(index));
  if (obj == nullptr)
    return LDPS_ERR;
  obj->store_incoming_symbols(nsyms, syms);
  return LDPS_OK;
}

ldp_status
Plugin_registry::get_symbols(const void* handle, int nsyms, ldp_symbol* syms, int version)
{
  Pluginobj* obj = this->plugin_object_at(handle);
  // A zero count with a null array is accepted; the object fills in resolutions from the symbol
  // table according to version.
  if (obj == nullptr || nsyms < 0 || (nsyms > 0 && syms == nullptr))
    return LDPS_ERR;
  return obj->get_symbol_resolution_info(this->symtab_, nsyms, syms, version);
}

ldp_status
Plugin_registry::get_input_file(const void* handle, ldp_input_file* file)
{
  Pluginobj* obj = this->plugin_object_at(handle);
  // A bad handle or a null output gives LDPS_BAD_HANDLE, while the phase and lock checks below
  // give LDPS_ERR.
  if (obj == nullptr || file == nullptr)
    return LDPS_BAD_HANDLE;
  // Only the all-symbols-read phase has a task to hold the file for, and a
  // file already held cannot be taken twice.
  if (this->task_ == nullptr || !obj->has_input_file() || obj->is_locked())
    return LDPS_ERR;
  // The lock is taken for task_, and release_input_file unlocks only when task_ is the holder.
  obj->lock(this->task_);
  File_read& f = obj->file();
  // The descriptor is reacquired before its number is copied out to the plugin.
  f.reacquire_descriptor();
  file->name = obj->input_file()->filename().c_str();
  file->fd = f.descriptor();
  file->offset = obj->offset();
  file->filesize = obj->filesize();
  // The same index handle is returned so the plugin can pass it back to release_input_file.
  file->handle = const_cast<void*>(handle);
  return LDPS_OK;
}

ldp_status
Plugin_registry::release_input_file(const void* handle)
{
  Pluginobj* obj = this->plugin_object_at(handle);
  if (obj == nullptr)
    return LDPS_BAD_HANDLE;
  // Releasing a file that is not held, or is held by another task, still returns LDPS_OK and
  // changes nothing.
  if (obj->has_input_file() && this->task_ != nullptr && obj->is_locked()
      && obj->file().token()->writer() == this->task_)
    obj->unlock(this->task_);
  return LDPS_OK;
}

ldp_status
Plugin_registry::get_view(const void* handle, const void** viewp)
{
  if (viewp == nullptr)
    return LDPS_ERR;
  // Inside a claim the handle is not looked up: the view covers the claim record's offset and size
  // within the file being claimed.
  if (this->in_claim_handler_)
    {
      *viewp = this->input_file_->file().view_bytes(0, this->claim_record_.offset,
                                                    this->claim_record_.filesize, false,
                                                    false);
      return LDPS_OK;
    }
  Pluginobj* obj = this->plugin_object_at(handle);
  if (obj == nullptr)
    return LDPS_BAD_HANDLE;
  if (!obj->has_input_file())
    return LDPS_ERR;
  // A file held through get_input_file gives a view valid until it is
  // released.
  if (obj->is_locked())
    {
      *viewp = obj->file().view_bytes(0, obj->offset(), obj->filesize(), false, false);
      return LDPS_OK;
    }
  // Plugins also read claimed files they never asked to hold: the view
  // then outlives the moment the file is held for, up to the cleanup. A
  // plugin's threads may ask at once.
  Hold_optional_lock hold(this->lock_);
  // A view held earlier is reused, so each object gets one held view however often it is asked.
  // The scan is linear in held_views_ and runs under lock_.
  for (const auto& held : this->held_views_)
    if (held.first == obj)
      {
        *viewp = held.second->data();
        return LDPS_OK;
      }
  // The file is locked under a placeholder task only long enough to reacquire the descriptor and
  // take a held view. The held view is then kept in held_views_.
  obj->lock(placeholder_task());
  obj->file().reacquire_descriptor();
  File_view* view = obj->file().hold_view(0, obj->offset(), obj->filesize(), false, false);
  obj->unlock(placeholder_task());
  this->held_views_.emplace_back(obj, view);
  *viewp = view->data();
  return LDPS_OK;
}

ldp_status
Plugin_registry::set_extra_library_path(const char* path)
{
  // A null path sets the extra search path to empty.
  this->extra_search_path_ = path != nullptr ? path : "";
  return LDPS_OK;
}

ldp_status
Plugin_registry::get_input_section_count(const void* handle, unsigned int* count)
{
  // This works only during a claim, and plugin objects are rejected, so the count is the shnum of
  // an ordinary object.
  if (!this->in_claim_handler_ || count == nullptr)
    return LDPS_ERR;
  Object* object = this->object_at(handle);
  if (object == nullptr || object->as_pluginobj() != nullptr)
    return LDPS_ERR;
  *count = object->shnum();
  return LDPS_OK;
}

Relobj*
Plugin_registry::claimed_section_object(const ldp_section& section, ldp_status* status) const
{
  *status = LDPS_ERR;
  // The status says why null came back: LDPS_ERR outside a claim handler, LDPS_BAD_HANDLE for
  // every later failure.
  if (!this->in_claim_handler_)
    return nullptr;
  *status = LDPS_BAD_HANDLE;
  Object* object = this->object_at(section.handle);
  // Plugin objects and dynamic objects are refused, which leaves the relocatable objects the cast
  // below assumes.
  if (object == nullptr || object->as_pluginobj() != nullptr || object->is_dynamic())
    return nullptr;
  // Sections are read from the file, which only the object being claimed
  // holds now; an object left from an earlier claim is not readable.
  if (!object->has_input_file() || !object->is_locked())
    return nullptr;
  // With shnum 5, indexes 0 to 4 pass and 5 is refused.
  if (section.shndx >= object->shnum())
    return nullptr;
  return static_cast<Relobj*>(object);
}

ldp_status
Plugin_registry::get_input_section_type(const ldp_section& section, unsigned int* type)
{
  ldp_status status;
  Relobj* object = this->claimed_section_object(section, &status);
  if (object == nullptr)
    return status;
  // The section is checked before the output pointer, so a bad handle with a null pointer reports
  // the handle's status.
  if (type == nullptr)
    return LDPS_ERR;
  *type = object->section_type(section.shndx);
  return LDPS_OK;
}

ldp_status
Plugin_registry::get_input_section_name(const ldp_section& section, char** name)
{
  ldp_status status;
  Relobj* object = this->claimed_section_object(section, &status);
  if (object == nullptr)
    return status;
  if (name == nullptr)
    return LDPS_ERR;
  // The plugin frees the name.
  std::string text = object->section_name(section.shndx);
  *name = static_cast<char*>(std::malloc(text.size() + 1));
  if (*name == nullptr)
    report_out_of_memory();
  // The copy includes the terminating NUL: a 5-character name copies 6 bytes into a 6-byte buffer.
  std::memcpy(*name, text.c_str(), text.size() + 1);
  return LDPS_OK;
}

ldp_status
Plugin_registry::get_input_section_contents(const ldp_section& section,
                                            const unsigned char** contents, size_t* len)
{
  ldp_status status;
  Relobj* object = this->claimed_section_object(section, &status);
  if (object == nullptr)
    return status;
  if (contents == nullptr || len == nullptr)
    return LDPS_ERR;
  // The length is read into a 64-bit value and narrowed to size_t for the plugin.
  uint64_t length = 0;
  *contents = object->section_contents(section.shndx, &length, false);
  *len = static_cast<size_t>(length);
  return LDPS_OK;
}

ldp_status
Plugin_registry::get_input_section_alignment(const ldp_section& section, unsigned int* align)
{
  ldp_status status;
  Relobj* object = this->claimed_section_object(section, &status);
  if (object == nullptr)
    return status;
  // After this check, the section's alignment is narrowed to unsigned int, the callback's type.
  if (align == nullptr)
    return LDPS_ERR;
  *align = static_cast<unsigned int>(object->section_addralign(section.shndx));
  return LDPS_OK;
}

ldp_status
Plugin_registry::get_input_section_size(const ldp_section& section, uint64_t* size)
{
  ldp_status status;
  Relobj* object = this->claimed_section_object(section, &status);
  if (object == nullptr)
    return status;
  if (size == nullptr)
    return LDPS_ERR;
  *size = object->section_size(section.shndx);
  return LDPS_OK;
}

Relobj*
Plugin_registry::ordered_section_object(const ldp_section& section) const
{
  // Unlike claimed_section_object, this needs no claim phase or held file: ordering uses only the
  // object and the section index.
  Object* object = this->object_at(section.handle);
  if (object == nullptr || object->as_pluginobj() != nullptr || object->is_dynamic())
    return nullptr;
  // The section count is known from the object's setup; an index past it
  // names nothing.
  if (section.shndx >= object->shnum())
    return nullptr;
  return static_cast<Relobj*>(object);
}

ldp_status
Plugin_registry::update_section_order(const ldp_section* sections, unsigned int count)
{
  // An empty list succeeds without touching the map; a positive count with a null array fails.
  if (count == 0 || sections == nullptr)
    return count == 0 ? LDPS_OK : LDPS_ERR;
  Section_order_map* order = this->layout_->section_order_map();
  for (unsigned int i = 0; i < count; ++i)
    {
      // Ranks start at 1 in list order, so three sections get 1, 2 and 3. A bad entry returns
      // LDPS_BAD_HANDLE and keeps the ranks already written; a section listed twice keeps its
      // later rank.
      Relobj* object = this->ordered_section_object(sections[i]);
      if (object == nullptr)
        return LDPS_BAD_HANDLE;
      (*order)[Output_layout::Section_id(object, sections[i].shndx)] = i + 1;
    }
  return LDPS_OK;
}

ldp_status
Plugin_registry::allow_section_ordering()
{
  // Only sets the layout's flag; no phase or handle is checked.
  this->layout_->set_section_ordering_by_plugin();
  return LDPS_OK;
}

ldp_status
Plugin_registry::allow_unique_segment_for_sections()
{
  this->layout_->set_unique_segment_for_sections_specified();
  return LDPS_OK;
}

ldp_status
Plugin_registry::unique_segment_for_sections(const char* name, uint64_t flags, uint64_t align,
                                             const ldp_section* sections, unsigned int count)
{
  if (count == 0 || sections == nullptr)
    return count == 0 ? LDPS_OK : LDPS_ERR;
  // Segments for sections must have been allowed first; the layout has no
  // map to enter them in otherwise.
  if (!this->layout_->unique_segment_for_sections_specified() || name == nullptr)
    return LDPS_ERR;
  // One info record carries the name, flags and alignment for every section in the list.
  Unique_segment_info info{ name, flags, align };
  for (unsigned int i = 0; i < count; ++i)
    {
      // As with ordering, a bad entry stops with LDPS_BAD_HANDLE after the earlier sections have
      // already been entered.
      Relobj* object = this->ordered_section_object(sections[i]);
      if (object == nullptr)
        return LDPS_BAD_HANDLE;
      this->layout_->insert_section_segment_map(object, sections[i].shndx, info);
    }
  return LDPS_OK;
}

ldp_status
Plugin_registry::get_wrap_symbols(uint64_t* count, const char*** names)
{
  if (count == nullptr)
    return LDPS_ERR;
  // The count is written before names is checked, so an empty wrap list returns LDPS_OK with count
  // 0 and names left untouched.
  const auto& wrap = link_parameters->options().wrap();
  *count = wrap.size();
  if (wrap.empty())
    return LDPS_OK;
  if (names == nullptr)
    return LDPS_ERR;
  // The plugin frees the array, not the names.
  const char** array = static_cast<const char**>(std::malloc(wrap.size() * sizeof(char*)));
  if (array == nullptr)
    report_out_of_memory();
  size_t i = 0;
  // The array points at the option strings themselves, in the order of wrap(). With wraps "a" and
  // "b", it holds two pointers owned by the options.
  for (const auto& name : wrap)
    array[i++] = name.c_str();
  *names = array;
  return LDPS_OK;
}

} // namespace quarn
