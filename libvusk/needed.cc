// Shared libraries in a link: their dynamic-section names (needs, run
// paths, own name), their classes and whether the link used them.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "elf/elf.h"
#include "libvusk/internal.h"
#include "libvusk/link-internal.h"

namespace
{

using namespace quarn::elf;
using namespace quarn::vusk_impl;

// Per-file cache of the names in a shared library's dynamic section, filled on first request. It
// also holds the library's class and whether the link used it.
struct Dynamic_names
{
  bool read = false;
  std::string soname;
  std::string audit;
  std::deque<std::string> needed;
  std::deque<std::string> runpath;
  std::string needed_name;   // the name the output's DT_NEEDED would use
  // A set of class flags. DYN_AS_NEEDED is cleared once the library is used.
  int dyn_class = 0;
  bool used = false;
};

std::unordered_map<const vusk*, Dynamic_names>&
names_by_file()
{
  // The map is never freed, and its nodes and the deques' strings keep their addresses. The
  // c_str() pointers handed out in needed lists and names therefore stay valid.
  static auto* m = new std::unordered_map<const vusk*, Dynamic_names>();
  return *m;
}

// Scanning stops at DT_NULL. String values are found through the string table named by sh_link,
// and an offset that cannot be resolved is skipped. For DT_SONAME, DT_AUDIT and DT_RPATH the last
// one wins; every DT_NEEDED and DT_RUNPATH is kept in order.
template<int size, bool big_endian>
void
read_dynamic(const vusk_file_data* d, unsigned int shndx, Dynamic_names* out)
{
  const vusk_file_data::Shdr_info& s = d->shdrs[shndx];
  const int entsize = Dyn<size, big_endian>::record_size;
  const unsigned char* p = section_bytes(d, shndx);
  std::string rpath;
  for (uint64_t off = 0; off + entsize <= s.size; off += entsize)
    {
      Dyn<size, big_endian> dyn(p + off);
      int64_t tag = dyn.get_d_tag();
      if (tag == DT_NULL)
        break;
      if (tag != DT_NEEDED && tag != DT_SONAME && tag != DT_RUNPATH && tag != DT_RPATH
          && tag != DT_AUDIT)
        continue;
      const char* text = string_at(d, s.link, dyn.get_d_val());
      if (text == nullptr)
        continue;
      if (tag == DT_NEEDED)
        out->needed.emplace_back(text);
      else if (tag == DT_SONAME)
        out->soname = text;
      else if (tag == DT_AUDIT)
        out->audit = text;
      else if (tag == DT_RUNPATH)
        out->runpath.emplace_back(text);
      else
        rpath = text;
    }
  // DT_RPATH counts only when there is no DT_RUNPATH.
  if (out->runpath.empty() && !rpath.empty())
    out->runpath.push_back(rpath);
}

// read is set before parsing, so a file that is not a shared library, or has no usable dynamic
// section, is looked at once and keeps an empty record. Only the first usable SHT_DYNAMIC section
// is read.
Dynamic_names&
names_of(vusk* file)
{
  Dynamic_names& n = names_by_file()[file];
  if (n.read)
    return n;
  n.read = true;
  const vusk_file_data* d = file->data;
  if (file->format != vusk_object || d->e_type != ET_DYN)
    return n;
  for (unsigned int i = 1; i < d->shdrs.size(); ++i)
    {
      const vusk_file_data::Shdr_info& s = d->shdrs[i];
      if (s.type != SHT_DYNAMIC || s.link >= d->shdrs.size() || s.offset > d->size
          || d->size - s.offset < s.size)
        continue;
      if (d->elf_size == 32)
        {
          if (d->big_endian)
            read_dynamic<32, true>(d, i, &n);
          else
            read_dynamic<32, false>(d, i, &n);
        }
      else
        {
          if (d->big_endian)
            read_dynamic<64, true>(d, i, &n);
          else
            read_dynamic<64, false>(d, i, &n);
        }
      break;
    }
  return n;
}

}  // namespace

namespace quarn
{
namespace vusk_impl
{

// Each need and run path is appended to the table's lists in the order files are added, and the
// nodes' names point into the file's record. Calling this twice for one file adds its names twice.
void
note_shared_library(vusk_link_info* info, vusk* file)
{
  Dynamic_names& n = names_of(file);
  vusk_link_hash_table* t = info->hash;
  for (const std::string& name : n.needed)
    {
      vusk_link_needed_list& e = t->needed.emplace_back();
      e.next = nullptr;
      e.by = file;
      e.name = name.c_str();
      if (t->needed_tail != nullptr)
        t->needed_tail->next = &e;
      t->needed_tail = &e;
    }
  for (const std::string& path : n.runpath)
    {
      vusk_link_needed_list& e = t->runpaths.emplace_back();
      e.next = nullptr;
      e.by = file;
      e.name = path.c_str();
      if (t->runpaths_tail != nullptr)
        t->runpaths_tail->next = &e;
      t->runpaths_tail = &e;
    }
}

// vusk_elf_set_dyn_lib_class also clears the as-needed bit for a used library. The outcome is
// therefore the same whichever of the two calls comes first.
void
note_shared_library_used(vusk* file)
{
  if (file == nullptr)
    return;
  Dynamic_names& n = names_of(file);
  n.used = true;
  // An as-needed library that resolves a reference is needed after all.
  n.dyn_class &= ~DYN_AS_NEEDED;
}

}  // namespace vusk_impl
}  // namespace quarn

vusk_link_needed_list*
vusk_elf_get_needed_list(vusk* output, vusk_link_info* info)
{
  (void) output;
  // This is the head of the chain built by note_shared_library, or null when no shared library had
  // needs.
  return info->hash->needed.empty() ? nullptr : &info->hash->needed.front();
}

vusk_link_needed_list*
vusk_elf_get_runpath_list(vusk* output, vusk_link_info* info)
{
  (void) output;
  return info->hash->runpaths.empty() ? nullptr : &info->hash->runpaths.front();
}

// Fresh nodes are built on every call, in DT_NEEDED order. A file with no needs leaves *list null
// and returns true.
bool
vusk_elf_get_vusk_needed_list(vusk* file, vusk_link_needed_list** list)
{
  *list = nullptr;
  if (file->format != vusk_object)
    return fail(vusk_error_wrong_format);
  Dynamic_names& n = names_of(file);
  // Nodes live with the file's record; the strings too.
  static std::deque<vusk_link_needed_list> nodes;
  vusk_link_needed_list** tail = list;
  for (const std::string& name : n.needed)
    {
      vusk_link_needed_list& e = nodes.emplace_back();
      e.next = nullptr;
      e.by = file;
      e.name = name.c_str();
      *tail = &e;
      tail = &e.next;
    }
  return true;
}

const char*
vusk_elf_get_dt_soname(vusk* file)
{
  Dynamic_names& n = names_of(file);
  return n.soname.empty() ? nullptr : n.soname.c_str();
}

const char*
vusk_elf_get_dt_audit(vusk* file)
{
  Dynamic_names& n = names_of(file);
  return n.audit.empty() ? nullptr : n.audit.c_str();
}

void
vusk_elf_set_dt_needed_name(vusk* file, const char* name)
{
  names_of(file).needed_name = name;
}

const char*
vusk_elf_get_dt_needed_name(vusk* file)
{
  // A name set through vusk_elf_set_dt_needed_name comes first, then DT_SONAME, and otherwise
  // null.
  Dynamic_names& n = names_of(file);
  if (!n.needed_name.empty())
    return n.needed_name.c_str();
  return n.soname.empty() ? nullptr : n.soname.c_str();
}

int
vusk_elf_get_dyn_lib_class(vusk* file)
{
  return names_of(file).dyn_class;
}

void
vusk_elf_set_dyn_lib_class(vusk* file, int dyn_class)
{
  Dynamic_names& n = names_of(file);
  n.dyn_class = dyn_class;
  if (n.used)
    n.dyn_class &= ~DYN_AS_NEEDED;
}

bool
vusk_elf_dyn_lib_used(vusk* file)
{
  return names_of(file).used;
}

bool
vusk_stat(vusk* file, uint64_t* device, uint64_t* inode)
{
  // An archive member is identified by its outermost archive file. Files made by the linker report
  // device and inode 0.
  while (file->my_archive != nullptr)
    file = file->my_archive;
  if ((file->flags & VUSK_LINKER_CREATED) != 0)
    {
      // A file the link made has no place on disk.
      *device = 0;
      *inode = 0;
      return true;
    }
  struct stat st;
  if (stat(file->filename, &st) != 0)
    return fail(vusk_error_system_call);
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}
