// The link core: the link hash table, entering the global symbols of
// objects, shared objects and archives (with member pulling), COMDAT
// groups, commons and the undefined list.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "elf/elf.h"
#include "libvusk/internal.h"
#include "libvusk/link-internal.h"


namespace
{

using namespace quarn::elf;
using namespace quarn::vusk_impl;

// Signature -> the group section kept for it.  The names point into the
// inputs' string tables, which stay mapped for the whole link.
std::unordered_map<std::string_view, vusk_section*>* already_linked;
// Member sections of the group copies that were dropped.
std::unordered_set<const vusk_section*> discarded;

// A file counts as a shared library when its ELF header type is ET_DYN. The answer picks dynsym
// over symtab in add_object_symbols and switches most of the resolution rules in add_one.
bool
is_dynamic(const vusk* file)
{
  return file->data->e_type == ET_DYN;
}

// Walks indirect and warning entries through u.i.link to the entry they stand for. An entry of any
// other kind is returned as it is, and null passes through. Because of the 64-step bound, a longer
// chain or a cycle returns whatever entry the walk stopped at, which may itself still be indirect.
vusk_link_hash_entry*
follow_links(vusk_link_hash_entry* h)
{
  // A chain of indirect entries ends; a cycle is cut after a bound.
  for (int n = 0; h != nullptr && n < 64
                  && (h->type == vusk_link_hash_indirect || h->type == vusk_link_hash_warning);
       ++n)
    h = h->u.i.link;
  return h;
}

// Calls the notice callback only when one is set. It then fires for every name when notice_all is
// on, or otherwise only for names that were listed in notice_symbols when the table was created.
// The callback gets both the entry as found and the entry it resolves to.
void
notice(vusk_link_info* info, vusk_link_hash_entry* h, vusk* file, vusk_section* section,
       uint64_t value, unsigned int flags)
{
  if (info->callbacks == nullptr || info->callbacks->notice == nullptr)
    return;
  if (!info->notice_all && info->hash->noticed.count(h->name) == 0)
    return;
  info->callbacks->notice(info, h, follow_links(h), file, section, value, flags);
}

// Makes H a strong or weak undefined reference owned by FILE and appends it to the undefs list.
// vusk_link_add_undef ignores an entry that is already listed, so a repeated call still adds H
// once.
void
make_undefined(vusk_link_info* info, vusk_link_hash_entry* h, vusk* file, bool weak)
{
  h->type = weak ? vusk_link_hash_undefweak : vusk_link_hash_undefined;
  h->u.undef.abfd = file;
  vusk_link_add_undef(info->hash, h);
}

// One global symbol of FILE, by the resolution rules: a regular strong
// definition beats a weak one, a common and a shared object's; two strong
// regular definitions are reported; commons merge to the larger.
void
add_one(vusk_link_info* info, vusk* file, const vusk_symbol& sym)
{
  bool dynamic = is_dynamic(file);
  bool weak = (sym.flags & VSYM_WEAK) != 0;
  vusk_section* section = sym.section;
  bool undefined = vusk_is_und_section(section);
  // A definition in a discarded group copy is no definition.
  if (!undefined && !discarded.empty() && discarded.count(section) != 0)
    undefined = true;
  // References go through the wrap look-up: with foo wrapped, a reference to foo lands on
  // __wrap_foo and one to __real_foo lands on foo. Definitions keep their own name. The name is
  // not copied, so it must stay valid for the whole link.
  vusk_link_hash_entry* h
      = undefined ? vusk_wrapped_link_hash_lookup(file, info, sym.name, true, false, false)
                  : vusk_link_hash_lookup(info->hash, sym.name, true, false, false);
  if (h == nullptr)
    return;
  // Resolution acts on the entry an alias points to, not on the alias.
  if (h->type == vusk_link_hash_indirect || h->type == vusk_link_hash_warning)
    h = follow_links(h);
  notice(info, h, file, section, sym.value, sym.flags);

  // A reference never replaces a definition or a common; it only sets who refers to the name. A
  // strong reference from a regular object turns a weak undefined entry into a strong one, so
  // archive_pass will then pull a member for it. A shared library's strong reference does not do
  // this.
  if (undefined)
    {
      if (dynamic)
        h->ref_dynamic = 1;
      else
        h->ref_regular = 1;
      // When a regular object refers to a name that a shared library already defines, that library
      // is marked used, which clears its as-needed class.
      if (!dynamic && h->def_dynamic
          && (h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak))
        note_shared_library_used(h->u.def.section->owner);
      if (h->type == vusk_link_hash_new)
        make_undefined(info, h, file, weak);
      else if (h->type == vusk_link_hash_undefweak && !weak && !dynamic)
        {
          h->type = vusk_link_hash_undefined;
          h->u.undef.abfd = file;
        }
      return;
    }

  // A common from a shared library is not taken as a common. It falls through to the definition
  // rules below.
  if (vusk_is_com_section(section) && !dynamic)
    {
      uint64_t size = sym.value;
      // The alignment is not kept in the symbol record; a common gets its
      // size's natural alignment, at most eight bytes.
      unsigned int power = 0;
      // Worked values: size 1 gives power 0, size 2 gives 1, size 6 gives 2 (2<=6 and 4<=6, but
      // 8>6), and size 100 stops at the cap of 3.
      while (power < 3 && (uint64_t(2) << power) <= size)
        ++power;
      switch (h->type)
        {
        case vusk_link_hash_new:
        case vusk_link_hash_undefined:
        case vusk_link_hash_undefweak:
          h->type = vusk_link_hash_common;
          h->u.c.size = size;
          h->u.c.alignment_power = power;
          h->u.c.owner = file;
          h->ref_regular = 1;
          return;
        // For two commons the larger size and its file win; on equal sizes the first owner stays.
        // The alignment keeps the larger power.
        case vusk_link_hash_common:
          if (info->callbacks->multiple_common != nullptr)
            info->callbacks->multiple_common(info, h, file, vusk_link_hash_common, size);
          if (size > h->u.c.size)
            {
              h->u.c.size = size;
              h->u.c.owner = file;
            }
          if (power > h->u.c.alignment_power)
            h->u.c.alignment_power = power;
          return;
        case vusk_link_hash_defined:
        case vusk_link_hash_defweak:
          if (h->def_dynamic)
            break;  // a common of an object beats a shared object's definition
          if (info->callbacks->multiple_common != nullptr)
            info->callbacks->multiple_common(info, h, file, vusk_link_hash_common, size);
          return;
        default:
          return;
        }
      // Reached only from a definition made by a shared library. The object's common replaces it,
      // and def_dynamic is cleared so the entry counts as regular.
      h->type = vusk_link_hash_common;
      h->def_dynamic = 0;
      h->u.c.size = size;
      h->u.c.alignment_power = power;
      h->u.c.owner = file;
      return;
    }

  // A definition.
  vusk_link_hash_type kind = weak ? vusk_link_hash_defweak : vusk_link_hash_defined;
  // This decides only whether the new definition takes over the entry. The reference flags below
  // are updated even when it does not.
  bool replace = false;
  switch (h->type)
    {
    case vusk_link_hash_new:
    case vusk_link_hash_undefined:
    case vusk_link_hash_undefweak:
      // An entry that is new or only referenced takes any definition, including a shared
      // library's.
      replace = true;
      break;
    // A shared library's definition never beats a common, and a weak regular one leaves it too. A
    // strong regular definition reports the clash and replaces the common.
    case vusk_link_hash_common:
      if (dynamic)
        break;
      if (!weak)
        {
          if (info->callbacks->multiple_common != nullptr)
            info->callbacks->multiple_common(info, h, file, kind, 0);
          replace = true;
        }
      break;
    // Worked cases: a weak definition in a.o followed by a strong one in b.o is replaced. A weak
    // one from a shared library is replaced by a weak regular one. A weak regular one is kept
    // against anything from a shared library.
    case vusk_link_hash_defweak:
      // A regular definition beats a weak one and any shared object's.
      replace = !dynamic && (!weak || h->def_dynamic);
      break;
    // A shared library never replaces a strong definition, and a regular definition replaces a
    // shared library's. When two strong regular definitions differ in section or value, the second
    // is reported and the first stays. The same section and value entered again is silent, and a
    // weak regular definition is dropped without a report.
    case vusk_link_hash_defined:
      if (dynamic)
        break;
      if (h->def_dynamic)
        replace = true;
      else if (!weak && info->callbacks->multiple_definition != nullptr
               && !(h->u.def.section == section && h->u.def.value == sym.value))
        info->callbacks->multiple_definition(info, h, file, section, sym.value);
      break;
    default:
      break;
    }
  // This runs before the type changes, so it sees whether the name was still an undefined
  // reference when this regular object brought its definition.
  if (!dynamic)
    h->ref_regular = h->ref_regular || h->type == vusk_link_hash_undefined
                     || h->type == vusk_link_hash_undefweak;
  // A program's definition of a name a shared library defines too is
  // exported, so that the library's references reach the program's.
  bool regular_def = (h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak
                      || h->type == vusk_link_hash_common) && !h->def_dynamic;
  // For a shared library, an existing regular definition is marked as referenced dynamically. For
  // a regular object, an entry a shared library already defines gets the same mark.
  if (dynamic ? regular_def : h->def_dynamic)
    h->ref_dynamic = 1;
  if (!replace)
    return;
  // The library counts as used only if its definition settles a reference that a regular object
  // made. For example, main.o refers to foo and libfoo.so defines it, so libfoo is used. If only
  // other shared libraries referred to foo, libfoo is not marked.
  if (dynamic && h->ref_regular
      && (h->type == vusk_link_hash_undefined || h->type == vusk_link_hash_undefweak))
    note_shared_library_used(file);
  // elf_type takes the low four bits of st_info, which is the ELF symbol type. Symbols that are
  // not ELF get zeros.
  h->type = kind;
  h->def_dynamic = dynamic;
  h->u.def.section = section;
  h->u.def.value = sym.value;
  h->elf_type = sym.is_elf ? (sym.elf.info & 0xf) : 0;
  h->elf_other = sym.is_elf ? sym.elf.other : 0;
  h->elf_size = sym.is_elf ? sym.elf.size : 0;
}

// A shared library first adds its needs and run paths to the link's lists, then enters its dynamic
// symbols; a regular object enters its full symbol table. If reading fails, an object without the
// has-symbols flag succeeds with nothing to add, while a shared library or a flagged object fails.
bool
add_object_symbols(vusk* file, vusk_link_info* info)
{
  bool dynamic = is_dynamic(file);
  if (dynamic)
    note_shared_library(info, file);
  if (!read_symbols(file, dynamic))
    return (file->flags & VUSK_HAS_SYMS) == 0 && !dynamic;
  const std::vector<vusk_symbol>& table = dynamic ? file->data->dynsym : file->data->symtab;
  for (const vusk_symbol& sym : table)
    {
      // Locals, section symbols and file symbols never reach the global table.
      if ((sym.flags & (VSYM_LOCAL | VSYM_SECTION_SYM | VSYM_FILE)) != 0)
        continue;
      // A shared object's hidden versions are no definitions for others.
      if (dynamic && sym.is_elf && (sym.elf.versym & 0x8000) != 0)
        continue;
      if (sym.name == nullptr || sym.name[0] == '\0')
        continue;
      add_one(info, file, sym);
    }
  return true;
}

// One pass over the archive index: every member defining a name that is
// still undefined is added.  Whether any member was added.
bool
archive_pass(vusk* archive, vusk_link_info* info, bool* failed)
{
  // The caller repeats passes while this returns true, because a member that was just added may
  // leave new undefined names. Only strong undefined entries pull members; weak undefined entries
  // and commons do not. Any failure sets *failed and returns false, which ends the loop.
  bool added = false;
  vusk_armap_entry* entry;
  for (symindex i = vusk_get_next_mapent(archive, -1, &entry); i >= 0;
       i = vusk_get_next_mapent(archive, i, &entry))
    {
      // With follow set, a reference made through an alias is checked at its target.
      vusk_link_hash_entry* h = vusk_link_hash_lookup(info->hash, entry->name, false, false, true);
      if (h == nullptr || h->type != vusk_link_hash_undefined)
        continue;
      vusk* member = vusk_get_elt_at_index(archive, i);
      if (member == nullptr)
        {
          *failed = true;
          return false;
        }
      // A member is marked included before the callback runs. A member the callback declines is
      // therefore never offered again in later passes.
      if (info->hash->included.count(member) != 0)
        continue;
      if (member->format != vusk_object)
        continue;
      info->hash->included.insert(member);
      vusk* replacement = nullptr;
      // The callback may decline the member or give a replacement file, whose symbols are then
      // added in its place.
      if (info->callbacks->archive_member_included != nullptr
          && !info->callbacks->archive_member_included(info, member, entry->name, &replacement))
        continue;
      if (!vusk_link_add_symbols(replacement != nullptr ? replacement : member, info))
        {
          *failed = true;
          return false;
        }
      added = true;
    }
  return added;
}

// Reads a 32-bit word in the file's byte order. For example, bytes 01 00 00 00 read as 1 when the
// file is little-endian and as 0x01000000 when it is big-endian. The caller must make sure four
// bytes are there.
uint32_t
word_at(const vusk_file_data* d, const unsigned char* p)
{
  return d->big_endian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                       : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

// The relocation sections of FILE in one pass (a per-section look-up of
// its relocation sections would be quadratic in the section count), each
// entry against an undefined global that nobody defined reported.
template<int size, bool big_endian>
bool
check_undefined_in(vusk_link_info* info, vusk* file)
{
  const vusk_file_data* d = file->data;
  const std::vector<vusk_symbol>& symbols = d->symtab;
  // Index 0 is the null section header.
  for (unsigned int i = 1; i < d->shdrs.size(); ++i)
    {
      const vusk_file_data::Shdr_info& rs = d->shdrs[i];
      if ((rs.type != SHT_REL && rs.type != SHT_RELA) || (rs.flags & SHF_ALLOC) != 0)
        continue;
      // sh_info names the section being relocated. A zero, out-of-range or empty index is skipped.
      if (rs.info == 0 || rs.info >= d->by_index.size() || d->by_index[rs.info] == nullptr)
        continue;
      vusk_section* target = d->by_index[rs.info];
      // Only what is loaded is relocated; notes and debugging information
      // against a missing symbol are not errors.
      if ((target->flags & SEC_EXCLUDE) != 0 || (target->flags & SEC_ALLOC) == 0)
        continue;
      bool rela = rs.type == SHT_RELA;
      uint64_t entsize = rela ? Elf_sizes<size>::rela_size : Elf_sizes<size>::rel_size;
      // An entry size that does not match the class's Rel or Rela size, or a section that reaches
      // past the file, fails the whole check. The bound is written as a subtraction so that offset
      // plus size cannot overflow.
      if (rs.entsize != entsize || rs.offset > d->size || d->size - rs.offset < rs.size)
        return fail(vusk_error_bad_value);
      const unsigned char* p = section_bytes(d, i);
      // Trailing bytes shorter than one entry are ignored.
      for (uint64_t off = 0; off + entsize <= rs.size; off += entsize)
        {
          uint64_t r_offset, r_sym;
          if (rela)
            {
              Rela<size, big_endian> r(p + off);
              r_offset = r.get_r_offset();
              r_sym = r.get_r_sym();
            }
          else
            {
              Rel<size, big_endian> r(p + off);
              r_offset = r.get_r_offset();
              r_sym = r.get_r_sym();
            }
          // symtab leaves out ELF symbol 0, so relocation symbol r is symbols[r-1]; for example,
          // r_sym 5 is symbols[4]. r_sym 0 means no symbol.
          if (r_sym == 0 || r_sym > symbols.size())
            continue;
          const vusk_symbol& sym = symbols[r_sym - 1];
          if (!vusk_is_und_section(sym.section) || (sym.flags & VSYM_LOCAL) != 0
              || sym.name == nullptr || *sym.name == '\0')
            continue;
          // symbol_entry caches the entry for each symbol index, so many relocations against one
          // symbol cost a single hash look-up.
          vusk_link_hash_entry* h = symbol_entry(info, file, static_cast<uint32_t>(r_sym));
          // Only strong undefined entries are reported. Weak undefined, common and defined entries
          // pass.
          if (h == nullptr || h->type != vusk_link_hash_undefined)
            continue;
          // The last argument is true for every value of unresolved_in_objects except 2.
          if (info->callbacks->undefined_symbol != nullptr)
            info->callbacks->undefined_symbol(info, h->name, file, target, r_offset,
                                              info->unresolved_in_objects != 2);
        }
    }
  return true;
}

}  // namespace

// The wrap and notice lists are null-terminated arrays of names. The table stores views of these
// strings, so the caller's strings must outlive it. The input list starts empty, with its tail
// pointing at its head.
bool
vusk_link_hash_table_create(vusk_link_info* info, vusk* output)
{
  info->hash = new vusk_link_hash_table();
  info->output_bfd = output;
  info->input_bfds = nullptr;
  info->input_bfds_tail = &info->input_bfds;
  if (info->wrap_symbols != nullptr)
    for (const char* const* w = info->wrap_symbols; *w != nullptr; ++w)
      info->hash->wrapped.insert(*w);
  if (info->notice_symbols != nullptr)
    for (const char* const* w = info->notice_symbols; *w != nullptr; ++w)
      info->hash->noticed.insert(*w);
  return true;
}

// Every entry and copied name goes with the table, so no pointer to them may be used afterwards.
void
vusk_link_hash_table_free(vusk_link_info* info)
{
  delete info->hash;
  info->hash = nullptr;
}

// Matching is by exact name, and an existing entry is returned even when create is set. follow
// applies only to found entries. A new entry is zeroed and then typed new. Entries live in a
// deque, which keeps their addresses as more are added, so the pointers in by_name and the undefs
// list stay valid.
vusk_link_hash_entry*
vusk_link_hash_lookup(vusk_link_hash_table* table, const char* name, bool create, bool copy,
                      bool follow)
{
  auto it = table->by_name.find(name);
  if (it != table->by_name.end())
    return follow ? follow_links(it->second) : it->second;
  if (!create)
    return nullptr;
  // Names not copied belong to the caller, which keeps them for the link.
  const char* key = name;
  // A copied name lives in the names deque, where strings never move, and the map key is a view
  // into that copy.
  if (copy)
    key = table->names.emplace_back(name).c_str();
  vusk_link_hash_entry& h = table->entries.emplace_back();
  memset(&h, 0, sizeof h);
  h.name = key;
  h.type = vusk_link_hash_new;
  table->by_name.emplace(key, &h);
  return &h;
}

// This only matters when the wrap list is not empty. With {"malloc"} wrapped, "malloc" maps to
// "__wrap_malloc", and that name is always copied because the string is temporary. "__real_malloc"
// maps to "malloc", and "free" stays "free".
vusk_link_hash_entry*
vusk_wrapped_link_hash_lookup(vusk* file, vusk_link_info* info, const char* name, bool create,
                              bool copy, bool follow)
{
  (void) file;
  vusk_link_hash_table* t = info->hash;
  if (!t->wrapped.empty())
    {
      if (t->wrapped.count(name) != 0)
        {
          std::string wrapped = std::string("__wrap_") + name;
          return vusk_link_hash_lookup(t, wrapped.c_str(), create, true, follow);
        }
      if (strncmp(name, "__real_", 7) == 0 && t->wrapped.count(name + 7) != 0)
        return vusk_link_hash_lookup(t, name + 7, create, copy, follow);
    }
  return vusk_link_hash_lookup(t, name, create, copy, follow);
}

namespace quarn
{
namespace vusk_impl
{

// r_sym is 1-based and must lie between 1 and symtab.size(). The per-file cache is rebuilt
// whenever the table is different or the symtab size has changed. Slots hold unfollowed entries
// and follow_links runs on every call, so later changes of an alias's target are seen.
vusk_link_hash_entry*
symbol_entry(vusk_link_info* info, vusk* file, uint32_t r_sym)
{
  vusk_file_data* d = file->data;
  if (d->entries_table != info->hash || d->symtab_entries.size() != d->symtab.size())
    {
      d->entries_table = info->hash;
      d->symtab_entries.assign(d->symtab.size(), nullptr);
    }
  vusk_link_hash_entry*& slot = d->symtab_entries[r_sym - 1];
  // Entries are never removed, so a found one stays right; a missing name
  // is asked again, as a later step may have added it.
  if (slot == nullptr)
    slot = vusk_wrapped_link_hash_lookup(file, info, d->symtab[r_sym - 1].name, false, false,
                                         false);
  return follow_links(slot);
}

}  // namespace vusk_impl
}  // namespace quarn

// Entries are visited in creation order, and the walk stops at the first false from fn.
void
vusk_link_hash_traverse(vusk_link_hash_table* table,
                        bool (*fn)(vusk_link_hash_entry* entry, void* arg), void* arg)
{
  for (vusk_link_hash_entry& h : table->entries)
    if (!fn(&h, arg))
      return;
}

// The on_undefs flag lets each entry join the list only once. Nothing here removes an entry, so
// the list can hold names that were defined later.
void
vusk_link_add_undef(vusk_link_hash_table* table, vusk_link_hash_entry* entry)
{
  if (entry->on_undefs)
    return;
  entry->on_undefs = 1;
  entry->und_next = nullptr;
  if (table->undefs_tail != nullptr)
    table->undefs_tail->und_next = entry;
  else
    table->undefs = entry;
  table->undefs_tail = entry;
}

vusk_link_hash_entry*
vusk_link_undefs(vusk_link_hash_table* table)
{
  return table->undefs;
}

vusk_link_hash_entry*
vusk_link_undefs_tail(vusk_link_hash_table* table)
{
  return table->undefs_tail;
}

// The file is appended through the tail pointer, which points at the last link_next.
// vusk_link_hash_table_create must have set that pointer first.
void
vusk_link_add_input_file(vusk_link_info* info, vusk* file)
{
  file->link_next = nullptr;
  *info->input_bfds_tail = file;
  info->input_bfds_tail = &file->link_next;
}

// Archives are passed over again until a pass adds nothing. This way a member needed only by a
// later member's reference is still found, whatever the member order.
bool
vusk_link_add_symbols(vusk* file, vusk_link_info* info)
{
  if (file->format == vusk_object)
    return add_object_symbols(file, info);
  if (file->format != vusk_archive)
    return fail(vusk_error_wrong_format);
  if (file->data->armap.empty())
    {
      // An archive of no members is fine; one with members needs an index.
      vusk* first = vusk_openr_next_archived_file(file, nullptr);
      if (first == nullptr)
        return true;
      // The member that was opened only to test whether the archive is empty is closed again.
      vusk_close(first);
      return fail(vusk_error_no_armap);
    }
  bool failed = false;
  while (archive_pass(file, info, &failed))
    ;
  return !failed;
}

// Any previous table is replaced, which forgets the signatures seen so far. The discarded set is
// not cleared here.
bool
vusk_section_already_linked_table_init()
{
  delete already_linked;
  already_linked = new std::unordered_map<std::string_view, vusk_section*>();
  return true;
}

// Clearing discarded means add_one treats those sections as defining again.
void
vusk_section_already_linked_table_free()
{
  delete already_linked;
  already_linked = nullptr;
  discarded.clear();
}

const char*
vusk_group_signature(vusk* file, vusk_section* section)
{
  if (section->elf_type != SHT_GROUP || !read_symbols(file, false))
    return nullptr;
  const std::vector<vusk_symbol>& table = file->data->symtab;
  // sh_info of a group is a 1-based symtab index, as with relocations. 0 or an index past the end
  // gives null.
  uint32_t index = section->elf_info;
  if (index == 0 || index > table.size())
    return nullptr;
  const vusk_symbol& sym = table[index - 1];
  // A group named by its section symbol takes the section's name.
  return sym.name;
}

// Only COMDAT groups take part. Their contents are a flag word followed by member section indexes,
// all in the file's byte order. The first group with a given signature text is kept (false); each
// later one, from any file, is excluded with its members (true). Example: a.o and b.o both hold
// group "X": a.o's copy stays, and b.o's member sections join discarded. Their symbols then count
// as undefined, but only if this runs before b.o's symbols are added.
bool
vusk_section_already_linked(vusk* file, vusk_section* section, vusk_link_info* info)
{
  (void) info;
  if (already_linked == nullptr || section->elf_type != SHT_GROUP)
    return false;
  const vusk_file_data* d = file->data;
  unsigned int idx = section->index;
  if (idx >= d->shdrs.size())
    return false;
  const vusk_file_data::Shdr_info& s = d->shdrs[idx];
  if (s.size < 4 || s.offset > d->size || d->size - s.offset < s.size)
    return false;
  const unsigned char* p = section_bytes(d, idx);
  if ((word_at(d, p) & GRP_COMDAT) == 0)
    return false;
  const char* signature = vusk_group_signature(file, section);
  if (signature == nullptr)
    return false;
  auto ins = already_linked->emplace(signature, section);
  if (ins.second)
    return false;
  // A later copy: it and every member go.
  section->flags |= SEC_EXCLUDE;
  for (uint64_t off = 4; off + 4 <= s.size; off += 4)
    {
      uint32_t m = word_at(d, p + off);
      // Member indexes outside the file's sections, or indexes with no section, are skipped.
      if (m < d->by_index.size() && d->by_index[m] != nullptr)
        {
          d->by_index[m]->flags |= SEC_EXCLUDE;
          discarded.insert(d->by_index[m]);
        }
    }
  return true;
}

bool
vusk_link_check_undefined(vusk_link_info* info)
{
  // Nothing is checked for relocatable output or when unresolved_in_objects is 1.
  if (info->relocatable || info->unresolved_in_objects == 1)
    return true;
  // Regular objects are checked in input order. Shared libraries and objects whose symbols cannot
  // be read are skipped, and the first failure stops the check.
  for (vusk* file = info->input_bfds; file != nullptr; file = file->link_next)
    {
      if (file->format != vusk_object || is_dynamic(file))
        continue;
      if (!read_symbols(file, false))
        continue;
      bool ok;
      if (file->data->elf_size == 32)
        ok = file->data->big_endian ? check_undefined_in<32, true>(info, file)
                                    : check_undefined_in<32, false>(info, file);
      else
        ok = file->data->big_endian ? check_undefined_in<64, true>(info, file)
                                    : check_undefined_in<64, false>(info, file);
      if (!ok)
        return false;
    }
  return true;
}
