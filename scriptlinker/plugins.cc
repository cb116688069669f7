// The linker-plugin host. Plugins are loaded from the command line, called
// once through their entry point, and then offered every object the link
// opens; a claimed file is replaced by an in-memory stand-in carrying the
// symbols the plugin reports. Once all symbols are read the plugins learn
// the resolutions and add the real objects, which are then loaded.
#include "scriptlinker/plugins.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/alloc.h"
#include "linker-plugin.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/expressions.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/settings.h"

namespace quarn::kestrin
{

namespace
{

// One plugin loaded from the command line. Entries form a singly linked list in command-line
// order, and that order is used for onload, claiming, all-symbols-read and cleanup. The three
// handler fields start null and are filled only by the register callbacks while called_plugin
// points at this entry.
struct plugin_entry {
  plugin_entry* next;
  const char* name;
  void* handle;
  // Strings collected by plugin_add_option; each one becomes an LDPT_OPTION entry placed after the
  // fixed entries in this plugin's transfer vector.
  std::vector<const char*> options;
  ldp_claim_file_handler claim_file;
  ldp_all_symbols_read_handler all_symbols_read;
  ldp_cleanup_handler cleanup;
  // Set before the cleanup handler runs, so a second call to plugin_run_cleanup skips this plugin.
  bool cleanup_done;
};

// One file offered for claiming; its address is the plugin's handle.
struct plugin_input {
  vusk* dummy;
  // Cached view from get_view. It is reused only while view_size and view_offset still match size
  // and offset.
  const void* view;
  uint64_t view_size;
  int64_t view_offset;
  const char* name;
  // Open descriptor while claiming, or -1 once it is released or closed after the claim loop.
  int fd;
  int64_t offset;
  int64_t size;
};

// Head of the plugin list. last_plugin is the entry that later options attach to.
plugin_entry* plugins;
plugin_entry* last_plugin;
// Non-null only around a call into a plugin. require_caller uses it so that every callback refuses
// calls made while no plugin is running.
plugin_entry* called_plugin;
// Name of the first plugin that reported a failure; later failures do not overwrite it.
// plugin_add_option sets it to "<no plugin>" when an option comes before any plugin.
const char* error_plugin;
// Set when all-symbols-read starts; from then on plugin_claiming_allowed returns false.
bool no_more_claiming;
// Callbacks and notice_all flag as they were before plugin_hook_link replaced them; notice_hook
// forwards to these.
const vusk_link_callbacks* saved_callbacks;
bool saved_notice_all;
vusk_link_callbacks hooked_callbacks;

// Decided files by where their bytes lie (handles of closed files are
// reused): the stand-in of a claimed one, null for a refused one.
std::unordered_map<std::string, vusk*>& decided()
{
  // Allocated on first use and never deleted, so the map is not destroyed at exit. Keys have the
  // form "path@offset", built in plugin_try_claim.
  static auto* m = new std::unordered_map<std::string, vusk*>();
  return *m;
}
std::unordered_map<const vusk*, plugin_input*>& dummies()
{
  static auto* m = new std::unordered_map<const vusk*, plugin_input*>();
  return *m;
}
std::unordered_set<const plugin_input*>& handles()
{
  // Input records that are currently valid handles. input_of checks handles against this set by
  // pointer value before using them.
  static auto* s = new std::unordered_set<const plugin_input*>();
  return *s;
}
// Entries referred to by a real (not claimed) regular object.
std::unordered_set<const vusk_link_hash_entry*>& regular_refs()
{
  // Filled by notice_hook and read by resolve, which upgrades a claimed-only definition to
  // PREVAILING_DEF when a regular object refers to it.
  static auto* s = new std::unordered_set<const vusk_link_hash_entry*>();
  return *s;
}

const unsigned dummy_section_flags =
    SEC_CODE | SEC_HAS_CONTENTS | SEC_READONLY | SEC_ALLOC | SEC_LOAD | SEC_KEEP | SEC_EXCLUDE;

// Each callback calls this first. A call that arrives with no plugin running is treated as
// unreachable.
void require_caller()
{
  if (called_plugin == nullptr)
    kestrin_unreachable();
}

// Returns null for a handle that is not in handles(), so callbacks answer LDPS_ERR instead of
// using an unknown or refused record.
plugin_input* input_of(const void* handle)
{
  auto* in = static_cast<const plugin_input*>(handle);
  return handles().count(in) != 0 ? const_cast<plugin_input*>(in) : nullptr;
}

// Copies the text with its terminator into memory owned by file, so the copy lives as long as that
// file. The %F in the report marks it fatal, matching how message() maps LDPL_FATAL.
char* copy_string(vusk* file, const char* text)
{
  size_t n = strlen(text) + 1;
  auto* p = static_cast<char*>(vusk_alloc(file, n));
  if (p == nullptr)
    msg_error(_("%F%P: plugin_strdup failed to allocate memory: %s\n"), vusk_errmsg(vusk_get_error()));
  memcpy(p, text, n);
  return p;
}

// ---------------------------------------------------------------- callbacks

ldp_status register_claim_file(ldp_claim_file_handler handler)
{
  // Stores the handler on the plugin currently in onload; a second registration replaces the
  // first.
  require_caller();
  called_plugin->claim_file = handler;
  return LDPS_OK;
}

ldp_status register_all_symbols_read(ldp_all_symbols_read_handler handler)
{
  require_caller();
  called_plugin->all_symbols_read = handler;
  return LDPS_OK;
}

ldp_status register_cleanup(ldp_cleanup_handler handler)
{
  require_caller();
  called_plugin->cleanup = handler;
  return LDPS_OK;
}

// Answers from the record filled in plugin_try_claim and echoes the caller's handle back.
ldp_status get_input_file(const void* handle, ldp_input_file* file)
{
  require_caller();
  plugin_input* in = input_of(handle);
  if (in == nullptr)
    return LDPS_ERR;
  file->name = in->name;
  file->offset = in->offset;
  file->filesize = in->size;
  file->handle = const_cast<void*>(handle);
  return LDPS_OK;
}

// Closes the descriptor at most once. Releasing again still returns LDPS_OK, and any cached view
// stays valid.
ldp_status release_input_file(const void* handle)
{
  require_caller();
  plugin_input* in = input_of(handle);
  if (in == nullptr)
    return LDPS_ERR;
  if (in->fd != -1)
    close(in->fd);
  in->fd = -1;
  return LDPS_OK;
}

ldp_status get_view(const void* handle, const void** view)
{
  require_caller();
  plugin_input* in = input_of(handle);
  if (in == nullptr)
    return LDPS_ERR;
  // Members larger than 32 bits are reported with %F before any reading is done.
  if (static_cast<uint64_t>(in->size) > 0xffffffffu)
    msg_error(_("%F%P: unsupported input file size: %s (%ld bytes)\n"), in->name, static_cast<long>(in->size));
  // Cache hit: the same member was already read, so no descriptor is needed.
  if (in->view != nullptr && in->view_size == static_cast<uint64_t>(in->size) && in->view_offset == in->offset) {
    *view = in->view;
    return LDPS_OK;
  }
  // The offset matters because the descriptor may be an archive with the member inside it. After
  // release_input_file or the end of claiming, fd is -1 and only a cached view can still be
  // returned.
  if (in->fd == -1 || lseek(in->fd, in->offset, SEEK_SET) < 0)
    return LDPS_ERR;
  auto* buffer = static_cast<char*>(vusk_alloc(in->dummy, static_cast<size_t>(in->size) + 1));
  if (buffer == nullptr)
    return LDPS_ERR;
  size_t done = 0;
  size_t want = static_cast<size_t>(in->size);
  // Retries on EINTR and stops at end of file; the buffer is returned even if fewer bytes than
  // size were read.
  while (done < want) {
    ssize_t got = read(in->fd, buffer + done, want - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return LDPS_ERR;
    if (got == 0)
      break;
    done += static_cast<size_t>(got);
  }
  in->view = buffer;
  in->view_size = static_cast<uint64_t>(in->size);
  in->view_offset = in->offset;
  *view = buffer;
  return LDPS_OK;
}

// ELF st_other visibility of the interface's visibility numbers.
const unsigned char elf_visibility[4] = {0 /* default */, 3 /* protected */, 1 /* internal */, 2 /* hidden */};

ldp_status add_symbols(void* handle, int count, const ldp_symbol* syms)
{
  require_caller();
  plugin_input* in = input_of(handle);
  if (in == nullptr || count < 0)
    return LDPS_ERR;
  vusk* dummy = in->dummy;
  vusk_section* text = vusk_dummy_section(dummy, ".text", dummy_section_flags);
  std::vector<vusk_symbol> table(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const ldp_symbol& s = syms[i];
    vusk_symbol& out = table[static_cast<size_t>(i)];
    // Zeroing lets the DEF case OR VSYM_GLOBAL into flags that start at 0, or at VSYM_WEAK after
    // the fallthrough.
    memset(&out, 0, sizeof out);
    out.owner = dummy;
    if (s.name == nullptr)
      return LDPS_ERR;
    std::string name = s.name;
    if (s.version != nullptr)
      name += std::string("@") + s.version;
    out.name = copy_string(dummy, name.c_str());
    out.is_elf = true;
    unsigned bind = 1;  // STB_GLOBAL
    switch (s.def) {
    // A weak definition falls through to take the same section handling as a strong one, so it
    // ends up with both VSYM_WEAK and VSYM_GLOBAL and binding 2.
    case LDPK_WEAKDEF:
      bind = 2;  // STB_WEAK
      out.flags = VSYM_WEAK;
      [[fallthrough]];
    case LDPK_DEF:
      out.flags |= VSYM_GLOBAL;
      out.section = text;
      // Each comdat key gets its own section. For example, key "foo" gives ".gnu.linkonce.t.foo",
      // and repeated keys ask vusk_dummy_section for the same name again.
      if (s.comdat_key != nullptr) {
        std::string key = std::string(".gnu.linkonce.t.") + s.comdat_key;
        out.section = vusk_dummy_section(dummy, key.c_str(), dummy_section_flags);
        if (out.section == nullptr)
          return LDPS_ERR;
      }
      out.elf.shndx = out.section->index;
      break;
    case LDPK_UNDEF:
      out.section = &vusk_und_section;
      break;
    case LDPK_WEAKUNDEF:
      bind = 2;
      out.flags = VSYM_WEAK;
      out.section = &vusk_und_section;
      break;
    // For commons, value carries the size reported by the plugin, and the section index is the
    // common marker rather than a real section.
    case LDPK_COMMON:
      out.flags = VSYM_GLOBAL;
      out.section = &vusk_com_section;
      out.value = s.size;
      out.elf.shndx = 0xfff2;  // SHN_COMMON
      break;
    default:
      return LDPS_ERR;
    }
    // Checked after the kind switch, so an unknown kind returns LDPS_ERR silently, while a
    // visibility outside 0..3 is also reported.
    if (s.visibility < 0 || s.visibility > 3) {
      msg_error(_("%F%P: unknown ELF symbol visibility: %d!\n"), s.visibility);
      return LDPS_ERR;
    }
    // Binding goes in the upper four bits with type bits zero. For example, weak gives 2 << 4 =
    // 0x20 and global gives 0x10.
    out.elf.info = static_cast<unsigned char>(bind << 4);
    out.elf.other = elf_visibility[s.visibility];
    out.elf.size = s.size;
  }
  vusk_set_symtab(dummy, table.data(), static_cast<unsigned>(table.size()));
  return LDPS_OK;
}

// Unknown kinds are formatted into scratch, so the returned pointer is valid only while scratch is
// unchanged.
const char* kind_name(int kind, std::string* scratch)
{
  static const char* const names[] = {"DEF", "WEAKDEF", "UNDEF", "WEAKUNDEF", "COMMON"};
  if (kind >= 0 && kind <= 4)
    return names[kind];
  char text[64];
  snprintf(text, sizeof text, "unknown LTO kind value %x", kind);
  *scratch = text;
  return scratch->c_str();
}

const char* visibility_name(int visibility, std::string* scratch)
{
  static const char* const names[] = {"DEFAULT", "PROTECTED", "INTERNAL", "HIDDEN"};
  if (visibility >= 0 && visibility <= 3)
    return names[visibility];
  char text[64];
  snprintf(text, sizeof text, "unknown LTO visibility value %x", visibility);
  *scratch = text;
  return scratch->c_str();
}

// Out-of-range resolutions print as "?" rather than indexing past the table.
const char* resolution_name(int resolution)
{
  static const char* const names[] = {"UNKNOWN",      "UNDEF",          "PREVAILING_DEF",
                                      "PREVAILING_DEF_IRONLY", "PREEMPTED_REG", "PREEMPTED_IR",
                                      "RESOLVED_IR",  "RESOLVED_EXEC",  "RESOLVED_DYN",
                                      "PREVAILING_DEF_IRONLY_EXP"};
  return resolution >= 0 && resolution <= 9 ? names[resolution] : "?";
}

// Linear search through the null-terminated wrap list; with no list, nothing is wrapped.
bool is_wrapped_name(const char* name)
{
  if (link_info.wrap_symbols == nullptr)
    return false;
  for (const char** w = link_info.wrap_symbols; *w != nullptr; ++w)
    if (strcmp(*w, name) == 0)
      return true;
  return false;
}

// Relocatable output keeps everything visible. An executable without export-dynamic hides a symbol
// unless a dynamic object refers to it. Otherwise the low two bits of st_other decide: default (0)
// and protected (3) are visible.
bool visible_from_outside(const vusk_link_hash_entry* h)
{
  if (link_info.output_type == output_relocatable)
    return true;
  if (link_info.output_type != output_shared && !link_info.export_dynamic && !h->ref_dynamic)
    return false;
  unsigned visibility = h->elf_other & 3;
  return visibility == 0 || visibility == 3;
}

// Computes the resolution of one claimed symbol from the hash table as it stands after all inputs
// were read. The caller supplies exported_ir, the answer for a claimed-only definition that is
// still visible from outside.
int resolve(plugin_input* in, const ldp_symbol& s, const char* name, int exported_ir)
{
  vusk_link_hash_entry* h = vusk_link_hash_lookup(library_link.hash, name, false, false, true);
  bool wrapped = false;
  bool wrapper = false;
  // References are looked up through the wrapping lookup. If that gives a different entry than the
  // plain lookup, the reference was redirected by wrapping.
  if (s.def == LDPK_UNDEF || s.def == LDPK_WEAKUNDEF) {
    vusk_link_hash_entry* w = vusk_wrapped_link_hash_lookup(in->dummy, &library_link, name, false, false, true);
    wrapped = w != h;
    h = w;
  } else if (strncmp(name, "__wrap_", 7) == 0 && is_wrapped_name(name + 7)) {
    wrapper = true;
  }
  // No entry at all: references stay undefined and definitions are kept as claimed-only.
  if (h == nullptr) {
    switch (s.def) {
    case LDPK_UNDEF:
    case LDPK_WEAKUNDEF:
      return LDPR_UNDEF;
    case LDPK_DEF:
    case LDPK_WEAKDEF:
    case LDPK_COMMON:
      return LDPR_PREVAILING_DEF_IRONLY;
    default:
      internal_abort(__FILE__, __LINE__, "get_symbols");
    }
  }
  // An entry that is still undefined answers UNDEF, whatever this file's kind is.
  if (h->type == vusk_link_hash_undefined || h->type == vusk_link_hash_undefweak)
    return LDPR_UNDEF;
  if (h->type != vusk_link_hash_defined && h->type != vusk_link_hash_defweak && h->type != vusk_link_hash_common)
    msg_error(_("%F%P: %s: plugin symbol table corrupt (sym type %d)\n"), called_plugin->name,
              static_cast<int>(h->type));
  // Commons record their owner directly; definitions take it from their section, and a definition
  // with no section has a null owner.
  vusk* owner = h->type == vusk_link_hash_common ? h->u.c.owner
                                                 : (h->u.def.section != nullptr ? h->u.def.section->owner : nullptr);
  int resolution;
  if (s.def == LDPK_UNDEF || s.def == LDPK_WEAKUNDEF || s.def == LDPK_COMMON) {
    if (owner == library_link.output_bfd || owner == nullptr)
      resolution = LDPR_RESOLVED_EXEC;
    else if (owner == in->dummy)
      resolution = LDPR_PREVAILING_DEF_IRONLY;
    else if (plugin_is_dummy(owner))
      resolution = LDPR_RESOLVED_IR;
    else if ((owner->flags & VUSK_DYNAMIC) != 0)
      resolution = LDPR_RESOLVED_DYN;
    else
      resolution = LDPR_RESOLVED_EXEC;
  } else {
    if (owner == library_link.output_bfd)
      resolution = LDPR_PREEMPTED_REG;
    else if (owner == in->dummy)
      resolution = LDPR_PREVAILING_DEF_IRONLY;
    else if (owner != nullptr && plugin_is_dummy(owner))
      resolution = LDPR_PREEMPTED_IR;
    else
      resolution = LDPR_PREEMPTED_REG;
  }
  if (resolution == LDPR_PREVAILING_DEF_IRONLY) {
    if (regular_refs().count(h) != 0 || wrapper)
      resolution = LDPR_PREVAILING_DEF;
    else if (wrapped)
      resolution = LDPR_RESOLVED_IR;
    else if (visible_from_outside(h))
      resolution = exported_ir;
  }
  return resolution;
}

// Writes the resolution into each entry of the plugin's own array. A null name is looked up as an
// empty string, and the version is appended as in add_symbols.
ldp_status get_symbols(const void* handle, int count, ldp_symbol* syms, int exported_ir)
{
  require_caller();
  plugin_input* in = input_of(handle);
  if (in == nullptr || count < 0)
    return LDPS_ERR;
  for (int i = 0; i < count; ++i) {
    ldp_symbol& s = syms[i];
    std::string name = s.name != nullptr ? s.name : "";
    if (s.version != nullptr)
      name += std::string("@") + s.version;
    s.resolution = resolve(in, s, name.c_str(), exported_ir);
    if (verbose_detail) {
      std::string kind_scratch, visibility_scratch;
      msg_info(_("%P: %pB: symbol `%s' definition: %s, visibility: %s, resolution: %s\n"), file_ref(in->dummy),
               name.c_str(), kind_name(s.def, &kind_scratch), visibility_name(s.visibility, &visibility_scratch),
               resolution_name(s.resolution));
    }
  }
  return LDPS_OK;
}

// The two getters differ only in the resolution given to claimed-only definitions that remain
// visible from outside.
ldp_status get_symbols_v1(const void* handle, int count, ldp_symbol* syms)
{
  return get_symbols(handle, count, syms, LDPR_PREVAILING_DEF);
}

ldp_status get_symbols_v2(const void* handle, int count, ldp_symbol* syms)
{
  return get_symbols(handle, count, syms, LDPR_PREVAILING_DEF_IRONLY_EXP);
}

// Appends a statement to script_statements inside push/pop so the current statement list is
// restored afterwards. The plugin_output flag marks it, and the rescan in plugin_finish_inputs
// opens it.
ldp_status add_input(const char* path, input_kind kind)
{
  require_caller();
  push_stat_ptr(&script_statements);
  input_file_stmt* s = stmt_add_input_file(stmt_strdup(path), kind, nullptr);
  pop_stat_ptr();
  if (s == nullptr)
    return LDPS_ERR;
  s->flags.plugin_output = 1;
  return LDPS_OK;
}

ldp_status add_input_file(const char* path)
{
  return add_input(path, input_file);
}

ldp_status add_input_library(const char* name)
{
  return add_input(name, input_library);
}

// Adds the path to the search directories used for later library lookups.
ldp_status set_extra_library_path(const char* path)
{
  require_caller();
  lang_add_search_dir(stmt_strdup(path), false);
  return LDPS_OK;
}

// Info goes to stdout with a newline added. Warnings get a prefix. Every other level becomes an
// error, with %F for LDPL_FATAL and %X otherwise. stdout is flushed first so earlier output stays
// in order. The status is always LDPS_OK.
ldp_status message(int level, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::string text;
  switch (level) {
  case LDPL_INFO:
    vfinfo(stdout, format, args, false);
    putchar('\n');
    break;
  case LDPL_WARNING:
    text = std::string("%P: warning: ") + format + "\n";
    vfinfo(stdout, text.c_str(), args, true);
    break;
  default:
    text = std::string(level == LDPL_FATAL ? "%F" : "%X") + "%P: error: " + format + "\n";
    fflush(stdout);
    vfinfo(stderr, text.c_str(), args, false);
    fflush(stderr);
    break;
  }
  va_end(args);
  return LDPS_OK;
}

int linker_version()
{
  // "MAJOR.MINOR" as MAJOR * 100 + MINOR.
  int major = 0;
  int minor = 0;
  // Missing or unparsable fields stay 0, so a release string with no minor part yields major *
  // 100.
  sscanf(kestrin_release, "%d.%d", &major, &minor);
  return major * 100 + minor;
}

int output_kind()
{
  // Any output type not listed is reported to plugins as an executable.
  switch (link_info.output_type) {
  case output_relocatable:
    return LDPO_REL;
  case output_shared:
    return LDPO_DYN;
  case output_pie:
    return LDPO_PIE;
  default:
    return LDPO_EXEC;
  }
}

// The fixed part of the transfer vector, in the order plugins are told.
void fixed_entries(std::vector<ldp_transfer_entry>* tv)
{
  auto add = [tv](ldp_tag tag, auto set) {
    ldp_transfer_entry e;
    memset(&e, 0, sizeof e);
    e.tag = tag;
    set(&e);
    tv->push_back(e);
  };
  add(LDPT_MESSAGE, [](ldp_transfer_entry* e) { e->tv_u.message = message; });
  add(LDPT_API_VERSION, [](ldp_transfer_entry* e) { e->tv_u.val = 1; });
  add(LDPT_LINKER_VERSION, [](ldp_transfer_entry* e) { e->tv_u.val = linker_version(); });
  add(LDPT_LINKER_OUTPUT, [](ldp_transfer_entry* e) { e->tv_u.val = output_kind(); });
  add(LDPT_OUTPUT_NAME, [](ldp_transfer_entry* e) { e->tv_u.string = output_name != nullptr ? output_name : "a.out"; });
  add(LDPT_REGISTER_CLAIM_FILE_HOOK, [](ldp_transfer_entry* e) { e->tv_u.register_claim_file = register_claim_file; });
  add(LDPT_REGISTER_ALL_SYMBOLS_READ_HOOK,
      [](ldp_transfer_entry* e) { e->tv_u.register_all_symbols_read = register_all_symbols_read; });
  add(LDPT_REGISTER_CLEANUP_HOOK, [](ldp_transfer_entry* e) { e->tv_u.register_cleanup = register_cleanup; });
  add(LDPT_ADD_SYMBOLS, [](ldp_transfer_entry* e) { e->tv_u.add_symbols = add_symbols; });
  add(LDPT_GET_INPUT_FILE, [](ldp_transfer_entry* e) { e->tv_u.get_input_file = get_input_file; });
  add(LDPT_GET_VIEW, [](ldp_transfer_entry* e) { e->tv_u.get_view = get_view; });
  add(LDPT_RELEASE_INPUT_FILE, [](ldp_transfer_entry* e) { e->tv_u.release_input_file = release_input_file; });
  // The same function serves both tags; see get_symbols_v1 and get_symbols_v2.
  add(LDPT_GET_SYMBOLS, [](ldp_transfer_entry* e) { e->tv_u.get_symbols = get_symbols_v1; });
  add(LDPT_GET_SYMBOLS_V2, [](ldp_transfer_entry* e) { e->tv_u.get_symbols = get_symbols_v2; });
  add(LDPT_ADD_INPUT_FILE, [](ldp_transfer_entry* e) { e->tv_u.add_input_file = add_input_file; });
  add(LDPT_ADD_INPUT_LIBRARY, [](ldp_transfer_entry* e) { e->tv_u.add_input_library = add_input_library; });
  add(LDPT_SET_EXTRA_LIBRARY_PATH,
      [](ldp_transfer_entry* e) { e->tv_u.set_extra_library_path = set_extra_library_path; });
}

// ---------------------------------------------------------------- the notice hook

void make_ir_undefweak(vusk_link_hash_entry* h, vusk* dummy)
{
  h->type = vusk_link_hash_undefweak;
  h->u.undef.abfd = dummy;
}

bool notice_hook(vusk_link_info* info, vusk_link_hash_entry* h, vusk_link_hash_entry* real, vusk* file,
                 vusk_section* section, uint64_t value, unsigned flags)
{
  if (h != nullptr) {
    // Works on real when one is given, otherwise on h.
    vusk_link_hash_entry* e = real != nullptr ? real : h;
    if (!plugin_is_dummy(file)) {
      bool referenced = false;
      if (vusk_is_und_section(section)) {
        if ((e->type == vusk_link_hash_undefined || e->type == vusk_link_hash_undefweak) &&
            (e->u.undef.abfd == nullptr || plugin_is_dummy(e->u.undef.abfd)))
          e->u.undef.abfd = file;
        referenced = true;
      } else if (vusk_is_com_section(section)) {
        if (e->type == vusk_link_hash_common && plugin_is_dummy(e->u.c.owner))
          make_ir_undefweak(e, e->u.c.owner);
        referenced = true;
      } else if ((e->type == vusk_link_hash_defined || e->type == vusk_link_hash_defweak) &&
                 e->u.def.section != nullptr && plugin_is_dummy(e->u.def.section->owner)) {
        // The real definition replaces the claimed file's without a
        // multiple-definition report.
        make_ir_undefweak(e, e->u.def.section->owner);
      } else if (e->type == vusk_link_hash_common && plugin_is_dummy(e->u.c.owner)) {
        make_ir_undefweak(e, e->u.c.owner);
      }
      // Dynamic referrers set ref_dynamic, which visible_from_outside reads; regular referrers go
      // into regular_refs, which resolve reads.
      if (referenced) {
        if ((file->flags & VUSK_DYNAMIC) != 0)
          e->ref_dynamic = 1;
        else
          regular_refs().insert(e);
      }
    }
  }
  bool traced = false;
  if (h != nullptr && link_info.trace_symbols != nullptr)
    for (const char** t = link_info.trace_symbols; *t != nullptr && !traced; ++t)
      traced = strcmp(*t, h->name) == 0;
  // When no callback was saved, the symbol is accepted without forwarding.
  if ((h == nullptr || saved_notice_all || traced) && saved_callbacks != nullptr && saved_callbacks->notice != nullptr)
    return saved_callbacks->notice(info, h, real, file, section, value, flags);
  return true;
}

} // namespace

void plugin_open_library(const char* path)
{
  // RTLD_NOW makes unresolved symbols in the plugin fail here rather than at a later call; failure
  // is reported with %F.
  void* handle = dlopen(path, RTLD_NOW);
  if (handle == nullptr)
    msg_error(_("%F%P: %s: error loading plugin: %s\n"), path, dlerror());
  // The same library opened twice yields the same handle, so duplicates are found by comparing
  // handles.
  for (plugin_entry* p = plugins; p != nullptr; p = p->next)
    if (p->handle == handle) {
      msg_error(_("%P: %s: duplicated plugin\n"), path);
      // dlopen counted one more reference.
      dlclose(handle);
      return;
    }
  auto* entry = new plugin_entry();
  entry->name = xstrdup(path);
  entry->handle = handle;
  // Appending at the tail keeps command-line order.
  plugin_entry** tail = &plugins;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = entry;
  // Options that follow on the command line attach to this plugin.
  last_plugin = entry;
}

// Returns -1 when no plugin was named yet. Pass-through options are accepted but not stored.
int plugin_add_option(const char* text)
{
  if (last_plugin == nullptr) {
    error_plugin = "<no plugin>";
    return -1;
  }
  if (strncmp(text, "-pass-through=", 14) == 0 || strncmp(text, "--pass-through=", 15) == 0)
    return 0;
  last_plugin->options.push_back(xstrdup(text));
  return 0;
}

// Each plugin gets its own copy of the fixed entries, then its options, then the LDPT_NULL
// terminator. A missing entry point or any status other than LDPS_OK is reported with %F.
// plugin_active is set only after every plugin loaded, and stays false when none were given.
void plugin_load_all()
{
  if (plugins == nullptr)
    return;
  std::vector<ldp_transfer_entry> fixed;
  fixed_entries(&fixed);
  for (plugin_entry* p = plugins; p != nullptr; p = p->next) {
    // Looks for "onload" first and falls back to "_onload".
    auto onload = reinterpret_cast<ldp_onload>(dlsym(p->handle, "onload"));
    if (onload == nullptr)
      onload = reinterpret_cast<ldp_onload>(dlsym(p->handle, "_onload"));
    if (onload == nullptr)
      msg_error(_("%F%P: %s: error loading plugin: %s\n"), p->name, dlerror());
    std::vector<ldp_transfer_entry> tv = fixed;
    for (const char* option : p->options) {
      ldp_transfer_entry e;
      memset(&e, 0, sizeof e);
      e.tag = LDPT_OPTION;
      e.tv_u.string = option;
      tv.push_back(e);
    }
    ldp_transfer_entry end;
    memset(&end, 0, sizeof end);
    end.tag = LDPT_NULL;
    tv.push_back(end);
    // Registrations made during onload attach to this entry through called_plugin.
    called_plugin = p;
    ldp_status status = onload(tv.data());
    called_plugin = nullptr;
    if (status != LDPS_OK)
      msg_error(_("%F%P: %s: plugin error: %d\n"), p->name, static_cast<int>(status));
  }
  link_info.plugin_active = true;
}

// Must run after plugin_load_all, because it does nothing until plugin_active is set. It installs
// a copy of the callbacks with notice replaced, and keeps the originals for forwarding.
void plugin_hook_link()
{
  if (!link_info.plugin_active)
    return;
  saved_callbacks = library_link.callbacks;
  saved_notice_all = library_link.notice_all;
  hooked_callbacks = *library_link.callbacks;
  hooked_callbacks.notice = notice_hook;
  library_link.callbacks = &hooked_callbacks;
  library_link.notice_all = true;
  library_link.plugin_active = true;
}

bool plugin_is_dummy(const vusk* file)
{
  return file != nullptr && dummies().count(file) != 0;
}

bool plugin_claiming_allowed()
{
  // False before plugins load and once all-symbols-read has started.
  return link_info.plugin_active && !no_more_claiming;
}

vusk* plugin_try_claim(vusk* file)
{
  if (plugin_is_dummy(file))
    return nullptr;
  const char* path = nullptr;
  uint64_t offset = 0;
  uint64_t size = 0;
  if (!vusk_plugin_input_place(file, &path, &offset, &size))
    return nullptr;
  std::string place = std::string(path) + "@" + std::to_string(offset);
  auto found = decided().find(place);
  if (found != decided().end())
    return found->second;

  std::string dummy_name = std::string(file->filename) + " (symbol from plugin)";
  vusk* dummy = vusk_create_dummy(dummy_name.c_str(), file);
  if (dummy == nullptr)
    msg_error(_("%F%P: could not create dummy IR vusk: %E\n"));
  // .text is created before any plugin calls add_symbols.
  vusk_dummy_section(dummy, ".text", dummy_section_flags);
  auto* in = static_cast<plugin_input*>(vusk_alloc(dummy, sizeof(plugin_input)));
  if (in == nullptr)
    msg_error(_("%F%P: plugin failed to allocate memory for input: %s\n"), vusk_errmsg(vusk_get_error()));
  // A file that cannot be opened is refused, and the refusal is remembered like any other
  // decision.
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    vusk_close(dummy);
    decided()[place] = nullptr;
    return nullptr;
  }
  in->dummy = dummy;
  in->view = nullptr;
  in->view_size = 0;
  in->view_offset = 0;
  in->name = copy_string(dummy, path);
  in->fd = fd;
  in->offset = static_cast<int64_t>(offset);
  in->size = static_cast<int64_t>(size);
  // Registered before the claim loop so that callbacks accept this handle during claim_file.
  handles().insert(in);
  dummies()[dummy] = in;

  ldp_input_file offered;
  offered.name = in->name;
  offered.fd = in->fd;
  offered.offset = in->offset;
  offered.filesize = in->size;
  offered.handle = in;
  int claimed = 0;
  // Offered in list order until one plugin sets claimed; the remaining plugins are not asked.
  for (plugin_entry* p = plugins; p != nullptr && !claimed; p = p->next) {
    if (p->claim_file == nullptr)
      continue;
    called_plugin = p;
    ldp_status status = p->claim_file(&offered, &claimed);
    called_plugin = nullptr;
    // The first failing plugin is remembered, and the report after the loop uses %F.
    if (status != LDPS_OK && error_plugin == nullptr)
      error_plugin = p->name;
  }
  if (error_plugin != nullptr)
    msg_error(_("%F%P: %s: plugin reported error claiming file\n"), error_plugin);
  // The descriptor is closed whether or not the file was claimed, so later get_view calls succeed
  // only from a cached view.
  if (in->fd != -1)
    close(in->fd);
  in->fd = -1;
  if (claimed) {
    decided()[place] = dummy;
    return dummy;
  }
  handles().erase(in);
  dummies().erase(dummy);
  vusk_close(dummy);
  decided()[place] = nullptr;
  return nullptr;
}

bool plugin_claim_input(input_file_stmt* input)
{
  vusk* file = lib_of(input);
  if (file == nullptr || !plugin_claiming_allowed() || file->format != vusk_object)
    return false;
  vusk* dummy = plugin_try_claim(file);
  if (dummy == nullptr)
    return false;
  input->file = file_ref(dummy);
  input->flags.plugin_claimed = 1;
  return true;
}

// Stops claiming, then calls each all-symbols-read handler, where plugins may call get_symbols and
// add inputs. Any error is reported with %F. Marks all symbols read and reopens the statements for
// the added inputs.
void plugin_finish_inputs()
{
  if (!link_info.plugin_active)
    return;
  no_more_claiming = true;
  for (plugin_entry* p = plugins; p != nullptr; p = p->next) {
    if (p->all_symbols_read == nullptr)
      continue;
    called_plugin = p;
    ldp_status status = p->all_symbols_read();
    called_plugin = nullptr;
    if (status != LDPS_OK && error_plugin == nullptr)
      error_plugin = p->name;
  }
  if (error_plugin != nullptr)
    msg_error(_("%F%P: %s: plugin reported error after all symbols read\n"), plugin_error_name());
  library_link.all_symbols_read = true;
  // What the plugins added sits at the end of the statements; archives
  // are searched again for what it needs.
  ++statement_iteration;
  lang_open_inputs(&script_statements, open_rescan);
}

void plugin_run_cleanup()
{
  // Each cleanup runs once and its errors are only reported. The library is closed only for
  // plugins that had a cleanup handler still to run.
  for (plugin_entry* p = plugins; p != nullptr; p = p->next) {
    if (p->cleanup == nullptr || p->cleanup_done)
      continue;
    p->cleanup_done = true;
    called_plugin = p;
    ldp_status status = p->cleanup();
    called_plugin = nullptr;
    if (status != LDPS_OK)
      msg_info(_("%P: %s: error in plugin cleanup: %d (ignored)\n"), p->name, static_cast<int>(status));
    dlclose(p->handle);
  }
}

const char* plugin_error_name()
{
  // Falls back to "<no plugin>" when no plugin has recorded an error.
  return error_plugin != nullptr ? error_plugin : "<no plugin>";
}

} // namespace quarn::kestrin
