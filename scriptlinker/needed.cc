// The ELF emulations' library handling: -l finding shared libraries, the
// as-needed classes of loaded libraries, and the search, as the loader
// would make it, for the libraries that shared libraries need.
#include "scriptlinker/needed.h"

#include <glob.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "common/alloc.h"
#include "common/filenames.h"
#include "scriptlinker/buildid.h"
#include "scriptlinker/dynamic-hooks.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/output-hooks.h"
#include "scriptlinker/settings.h"

namespace quarn::kestrin
{

namespace
{

// Shared by the search helpers below: entry is the DT_NEEDED record being resolved, found its
// matching input statement, and conf_paths caches the loader configuration, read once per link
// when conf_done is set.
struct needed_search_state {
  vusk_link_needed_list* entry;
  input_file_stmt* found;
  bool conf_done;
  std::string conf_paths;
};
needed_search_state state;

// Loader configurations nest through include lines; a file already read
// and nesting beyond this depth are not followed again.
constexpr int loader_conf_depth_limit = 16;

// Prefixes sysroot to each absolute element and keeps empty elements with their separators.
// Example: sysroot "/sr", ':' as join char, "/lib::rel" gives "/sr/lib::rel".
std::string prefix_sysroot(const std::string& paths)
{
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = paths.find(link_config.rpath_join_char, start);
    std::string element = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!out.empty() || start != 0)
      out += link_config.rpath_join_char;
    if (!element.empty() && element[0] == '/')
      out += sysroot;
    out += element;
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return out;
}

// Returns false when nesting is too deep or the file cannot be opened; a file already read, keyed
// by its real path, returns true without reading again.
bool read_loader_conf_file(const std::string& name, int depth, std::unordered_set<std::string>* seen)
{
  if (depth > loader_conf_depth_limit)
    return false;
  char* real = lrealpath(name.c_str());
  std::string key = real != nullptr ? real : name;
  free(real);
  if (!seen->insert(key).second)
    return true;
  FILE* f = fopen(name.c_str(), "r");
  if (f == nullptr)
    return false;
  // Relative include patterns are taken from the directory of this configuration file.
  std::string dir = name.substr(0, name.rfind('/') == std::string::npos ? 0 : name.rfind('/'));
  char* line = nullptr;
  size_t capacity = 0;
  while (getline(&line, &capacity, f) != -1) {
    char* p = line;
    // Drops the newline and any comment, then leading white space.
    p[strcspn(p, "\n#")] = '\0';
    p += strspn(p, " \t\v\f\r");
    if (*p == '\0')
      continue;
    // Each word of an include line is a glob pattern; matches are read one level deeper into the
    // same path list.
    if (strncmp(p, "include", 7) == 0 && (p[7] == ' ' || p[7] == '\t')) {
      for (char* word = strtok(p + 8, " \t"); word != nullptr; word = strtok(nullptr, " \t")) {
        std::string pattern = word[0] == '/' ? std::string(word) : dir + "/" + word;
        glob_t matches;
        if (glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
          for (size_t i = 0; i < matches.gl_pathc; ++i)
            read_loader_conf_file(matches.gl_pathv[i], depth + 1, seen);
        }
        globfree(&matches);
      }
      continue;
    }
    // A directory line ends at '=' or white space, and trailing slashes are trimmed but a lone "/"
    // stays. Example: "/usr/lib64/ = x" adds "/usr/lib64".
    size_t n = strcspn(p, "= \t\v\f\r");
    while (n > 1 && p[n - 1] == '/')
      --n;
    if (!state.conf_paths.empty())
      state.conf_paths += link_config.rpath_join_char;
    state.conf_paths.append(p, n);
  }
  free(line);
  fclose(f);
  return true;
}

// The soname is preferred; otherwise the base name of the input statement's filename, or of the
// file's own name when there is no statement.
const char* file_dt_name(vusk* file, const input_file_stmt* input)
{
  const char* soname = vusk_elf_get_dt_soname(file);
  if (soname != nullptr)
    return soname;
  return lbasename(input != nullptr ? input->filename : file->filename);
}

// Whether CANDIDATE needs another version of a library already loaded.
bool clashes_with_loaded(vusk_link_needed_list* needs)
{
  // Only dynamic libraries already loaded are compared.
  for (input_file_stmt* in = loaded_files; in != nullptr; in = in->next_loaded) {
    vusk* f = lib_of(in);
    if (f == nullptr || (f->flags & VUSK_DYNAMIC) == 0)
      continue;
    const char* loaded = file_dt_name(f, in);
    for (vusk_link_needed_list* n = needs; n != nullptr; n = n->next) {
      const char* so = strstr(n->name, ".so.");
      // Needs given as paths, needs without ".so.", and needs naming the loaded library exactly
      // never clash.
      if (filename_cmp(n->name, loaded) == 0 || strchr(n->name, '/') != nullptr || so == nullptr)
        continue;
      // Compares up to and including ".so.": needing "libfoo.so.2" while "libfoo.so.1" is loaded
      // matches on "libfoo.so." (10 chars) and clashes.
      size_t len = static_cast<size_t>(so - n->name) + 4;
      if (filename_ncmp(n->name, loaded, len) == 0)
        return true;
    }
  }
  return false;
}

// Returns true when the need is satisfied, whether by this file or by the same file already in the
// link; false leaves the search to continue with the next candidate.
bool open_needed_candidate(const char* name, bool force)
{
  vusk* file = vusk_openr(name, lang_output_target_name());
  if (file == nullptr) {
    if (verbose)
      msg_info(_("attempt to open %s failed\n"), name);
    return false;
  }
  file->flags |= VUSK_DECOMPRESS;
  // Anything that is not a dynamic object is not a candidate.
  if (file->format != vusk_object || (file->flags & VUSK_DYNAMIC) == 0) {
    vusk_close(file);
    return false;
  }
  // Without force, a candidate is rejected if it needs another version of a loaded library, or if
  // it has needs and none of them starts with "libc.so"; one with no needs passes.
  if (!force) {
    vusk_link_needed_list* needs;
    if (!vusk_elf_get_vusk_needed_list(file, &needs))
      msg_error(_("%F%P: %pB: vusk_elf_get_vusk_needed_list failed: %E\n"), file_ref(file));
    if (needs != nullptr) {
      if (clashes_with_loaded(needs)) {
        vusk_close(file);
        return false;
      }
      bool needs_libc = false;
      for (vusk_link_needed_list* n = needs; n != nullptr; n = n->next)
        needs_libc |= strncmp(n->name, "libc.so", 7) == 0;
      if (!needs_libc) {
        vusk_close(file);
        return false;
      }
    }
  }
  uint64_t dev, ino;
  if (!vusk_stat(file, &dev, &ino))
    msg_error(_("%F%P: %pB: vusk_stat failed: %E\n"), file_ref(file));
  if (verbose)
    msg_info(_("found %s at %s\n"), lbasename(name), name);

  // Libraries loaded only as-needed are skipped in this identity check.
  for (input_file_stmt* in = loaded_files; in != nullptr; in = in->next_loaded) {
    vusk* f = lib_of(in);
    if (f == nullptr || (f->format == vusk_object && (f->flags & VUSK_DYNAMIC) != 0 &&
                         (vusk_elf_get_dyn_lib_class(f) & DYN_AS_NEEDED) != 0))
      continue;
    uint64_t d2, i2;
    if (!vusk_stat(f, &d2, &i2)) {
      msg_error(_("%P: %pB: vusk_stat failed: %E\n"), in->file);
      continue;
    }
    // An inode of zero is not taken as an identity.
    if (d2 == dev && i2 == ino && ino != 0) {
      // Already in the link under another name: this handle is not needed.
      vusk_close(file);
      return true;
    }
    const char* needed = state.entry->name;
    const char* so = strstr(needed, ".so.");
    // A loaded library whose name matches up to ".so." only warns; the candidate is still added.
    if (strchr(needed, '/') == nullptr && so != nullptr && (f->flags & VUSK_DYNAMIC) != 0) {
      const char* other = file_dt_name(f, in);
      if (filename_ncmp(other, needed, static_cast<size_t>(so - needed) + 4) == 0)
        msg_error(_("%P: warning: %s, needed by %pB, may conflict with %s\n"), needed,
                  file_ref(state.entry->by), other);
    }
  }

  vusk_elf_set_dt_needed_name(file, lbasename(name));
  // A library needed by a --no-add-needed library inherits that class, with DT_NEEDED and
  // no-needed set as well; otherwise it is a plain DT_NEEDED library.
  int by_class = state.entry->by != nullptr ? vusk_elf_get_dyn_lib_class(state.entry->by) : 0;
  vusk_elf_set_dyn_lib_class(file, (by_class & DYN_NO_ADD_NEEDED) != 0
                                       ? DYN_DT_NEEDED | DYN_NO_ADD_NEEDED | DYN_NO_NEEDED
                                       : DYN_DT_NEEDED);
  // The library joins the link as an input of its own.
  auto* s = static_cast<input_file_stmt*>(stmt_alloc(sizeof(input_file_stmt)));
  // Zeroing leaves all flags and links clear except the ones set below.
  memset(s, 0, sizeof *s);
  s->header.kind = stmt_input_file;
  s->file = file_ref(file);
  s->filename = stmt_strdup(name);
  s->local_name = s->filename;
  s->flags.real_file = 1;
  s->flags.is_loaded = 1;
  lang_add_loaded_file(s);
  if (!vusk_link_add_symbols(file, &library_link))
    msg_error(_("%F%P: %pB: error adding symbols: %E\n"), s->file);
  return true;
}

// Replaces $ORIGIN and $LIB tokens of a candidate path.
std::string expand_tokens(const std::string& candidate)
{
  // A token runs from '$' to the next '/' or the end, so "${ORIGIN}" arrives as "ORIGIN}" and
  // "$LIBX" is not matched.
  std::string out;
  size_t i = 0;
  while (i < candidate.size()) {
    if (candidate[i] != '$') {
      out += candidate[i++];
      continue;
    }
    size_t start = i;
    size_t t = i + 1;
    if (t < candidate.size() && candidate[t] == '{')
      ++t;
    size_t end = candidate.find('/', t);
    if (end == std::string::npos)
      end = candidate.size();
    std::string token = candidate.substr(t, end - t);
    if (token == "LIB" || token == "LIB}") {
      out += "lib";
    } else if ((token == "ORIGIN" || token == "ORIGIN}") &&
               (state.entry->by != nullptr ? state.entry->by->filename != nullptr : output_name != nullptr)) {
      std::string file = state.entry->by != nullptr ? state.entry->by->filename : output_name;
      if (file[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        file = std::string(cwd != nullptr ? cwd : ".") + "/" + file;
        free(cwd);
      }
      out += file.substr(0, file.rfind('/'));
    } else {
      // Unknown tokens, and $ORIGIN without a file name, stay in the path unchanged.
      if (verbose)
        msg_info(_("unrecognised or unsupported token '%s' in search path\n"),
                 candidate.substr(start, end - start).c_str());
      out += candidate.substr(start, end - start);
    }
    i = end;
  }
  return out;
}

bool search_needed(const char* paths, bool force)
{
  const char* name = state.entry->name;
  // An absolute needed name is tried as-is and the path list is ignored.
  if (name[0] == '/')
    return open_needed_candidate(name, force);
  if (paths == nullptr || *paths == '\0')
    return false;
  std::string list = paths;
  size_t start = 0;
  for (;;) {
    size_t end = list.find(link_config.rpath_join_char, start);
    std::string element = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty element tries the bare name, relative to the working directory.
    std::string candidate = element.empty() ? std::string(name) : element + "/" + name;
    if (candidate.find('$') != std::string::npos)
      candidate = expand_tokens(candidate);
    if (open_needed_candidate(candidate.c_str(), force))
      return true;
    if (end == std::string::npos)
      return false;
    start = end + 1;
  }
}

// Search order: -rpath-link, -rpath with sysroot, LD_RUN_PATH only when neither option is given,
// LD_LIBRARY_PATH, the runpaths of the same requiring library, the loader configuration, then the
// search directories; the first candidate accepted ends the search.
bool search_one_pass(bool force)
{
  if (link_args.rpath_link != nullptr && search_needed(link_args.rpath_link, force))
    return true;
  if (link_args.rpath != nullptr && search_needed(prefix_sysroot(link_args.rpath).c_str(), force))
    return true;
  if (link_args.rpath_link == nullptr && link_args.rpath == nullptr) {
    const char* run = getenv("LD_RUN_PATH");
    if (run != nullptr && *run != '\0' && search_needed(run, force))
      return true;
  }
  const char* lib_path = getenv("LD_LIBRARY_PATH");
  if (lib_path != nullptr && search_needed(lib_path, force))
    return true;
  for (vusk_link_needed_list* r = vusk_elf_get_runpath_list(nullptr, &library_link); r != nullptr; r = r->next)
    if (r->by == state.entry->by && search_needed(prefix_sysroot(r->name).c_str(), force))
      return true;
  if (!state.conf_done) {
    state.conf_done = true;
    std::unordered_set<std::string> seen;
    std::string conf = std::string(sysroot) + "/usr/etc/ld.so.conf";
    // The /etc file is read only when /usr/etc/ld.so.conf cannot be read.
    if (!read_loader_conf_file(conf, 0, &seen))
      read_loader_conf_file(std::string(sysroot) + "/etc/ld.so.conf", 0, &seen);
    if (!state.conf_paths.empty())
      state.conf_paths = prefix_sysroot(state.conf_paths);
  }
  if (search_needed(state.conf_paths.c_str(), force))
    return true;
  for (name_entry* dir = search_dirs; dir != nullptr; dir = dir->next) {
    // Directories with the flag set are left out of this search.
    if (dir->flag)
      continue;
    std::string candidate = std::string(dir->name) + "/" + state.entry->name;
    if (open_needed_candidate(candidate.c_str(), force))
      return true;
  }
  return false;
}

bool dyn_class_has(vusk* file, int bit)
{
  return file != nullptr && (vusk_elf_get_dyn_lib_class(file) & bit) != 0;
}

} // namespace

void kestrinelf_after_open()
{
  default_after_open();
  build_id_after_open();
  // Relocatable output has no dynamic libraries to resolve.
  if (link_info.output_type == output_relocatable) {
    kestrinelf_note_gnu_stack();
    return;
  }
  kestrinelf_eh_frame_hdr();
  for (vusk_link_needed_list* l = vusk_elf_get_needed_list(nullptr, &library_link); l != nullptr; l = l->next) {
    // Needs of as-needed libraries are not followed, nor, when unresolved_in_shared_libs is 1,
    // needs of --no-add-needed libraries.
    if (dyn_class_has(l->by, DYN_AS_NEEDED))
      continue;
    if (dyn_class_has(l->by, DYN_NO_ADD_NEEDED) && link_info.unresolved_in_shared_libs == 1)
      continue;
    // A name requested earlier by the output or by a library that is not as-needed is resolved
    // only once.
    bool earlier = false;
    for (vusk_link_needed_list* e = vusk_elf_get_needed_list(nullptr, &library_link); e != l; e = e->next)
      if ((e->by == nullptr || !dyn_class_has(e->by, DYN_AS_NEEDED)) && strcmp(e->name, l->name) == 0)
        earlier = true;
    if (earlier)
      continue;
    state.entry = l;
    state.found = nullptr;
    // A match is the input's exact name, its base name for search-path inputs, or its soname. A
    // match that is not as-needed wins at once; an as-needed match is kept only when nothing
    // matched before it.
    for (input_file_stmt* in = input_statements; in != nullptr; in = in->next_input) {
      vusk* f = lib_of(in);
      if (in->filename == nullptr || f == nullptr)
        continue;
      bool as_needed = dyn_class_has(f, DYN_AS_NEEDED);
      if (state.found != nullptr && as_needed)
        continue;
      const char* soname = f->format == vusk_object ? vusk_elf_get_dt_soname(f) : nullptr;
      if (filename_cmp(in->filename, l->name) == 0 ||
          (in->flags.use_search_path && filename_cmp(lbasename(in->filename), l->name) == 0) ||
          (soname != nullptr && filename_cmp(soname, l->name) == 0)) {
        state.found = in;
        if (!as_needed)
          break;
      }
    }
    // A regular input already provides the library.
    if (state.found != nullptr && !dyn_class_has(lib_of(state.found), DYN_AS_NEEDED))
      continue;
    if (verbose)
      msg_info(_("%s needed by %pB\n"), l->name, file_ref(l->by));
    // An as-needed input that matched is reopened with force so that it stays in the link.
    if (state.found != nullptr && open_needed_candidate(state.found->filename, true))
      continue;
    // A strict pass first, then a forced pass that drops the version and libc checks.
    if (search_one_pass(false) || search_one_pass(true))
      continue;
    msg_error(_("%P: warning: %s, needed by %pB, not found (try using -rpath or -rpath-link)\n"), l->name,
              file_ref(l->by));
  }
  kestrinelf_create_dynamic_sections();
}

bool kestrinelf_open_dynamic_archive(const char* arch, const char* dir, input_file_stmt* input)
{
  // Only -l inputs are looked up as shared libraries.
  if (!input->flags.library_spec)
    return false;
  // Example: dir "/usr/lib", name "m", empty arch gives "/usr/lib/libm.so"; an exact library name
  // is joined to the directory unchanged.
  std::string candidate = input->flags.exact_library_name ? std::string(dir) + "/" + input->filename
                                                          : std::string(dir) + "/lib" + input->filename + arch + ".so";
  if (!try_open_input_file(candidate.c_str(), input))
    return false;
  input->filename = stmt_strdup(candidate.c_str());
  vusk* file = lib_of(input);
  // The DT_NEEDED entry records the base name, not the directory the library was found in.
  if (file->format == vusk_object && (file->flags & VUSK_DYNAMIC) != 0)
    vusk_elf_set_dt_needed_name(file, lbasename(candidate.c_str()));
  return true;
}

bool kestrinelf_recognized_file(input_file_stmt* input)
{
  vusk* file = lib_of(input);
  if (file == nullptr || file->format != vusk_object || (file->flags & VUSK_DYNAMIC) == 0)
    return false;
  if (input->flags.symbols_only)
    msg_error(_("%F%P: %pB: --just-symbols may not be used on DSO\n"), input->file);
  int dyn_class = 0;
  // --as-needed and --no-add-needed in force for this input become the library's class; it is set
  // only when some bit applies, leaving an existing class otherwise.
  if (input->flags.as_needed)
    dyn_class |= DYN_AS_NEEDED;
  if (!input->flags.needed_for_dynamic)
    dyn_class |= DYN_NO_ADD_NEEDED;
  if (dyn_class != 0)
    vusk_elf_set_dyn_lib_class(file, dyn_class);
  // Every path returns false, including after setting the class.
  return false;
}

} // namespace quarn::kestrin
