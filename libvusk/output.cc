// The output side of the library: the output handle and its sections,
// link orders, commons, start/stop symbols, attributes merging and
// section garbage collection.  The writer itself is in write.cc.
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "elf/elf.h"
#include "libvusk/arm-internal.h"
#include "libvusk/internal.h"
#include "libvusk/link-internal.h"
#include "libvusk/output-internal.h"
#include "libvusk/dyn-internal.h"

namespace
{

using namespace quarn::elf;
using namespace quarn::vusk_impl;

// Only these two section types count as attribute sections here; vusk_merge_private_data uses this
// to keep one section of each such name in the output.
bool
is_attributes_type(uint32_t type)
{
  // Processor- and vendor-specific attribute sections are one blob per
  // file; two blobs back to back are no valid section.
  return type == 0x70000003 || type == 0x6ffffff5;
}

}  // namespace

namespace quarn
{
namespace vusk_impl
{

// The filename points into data->name, a copy of NAME, so it stays valid as long as the file data
// lives. Word size, byte order and machine come from TARGET, so a fresh handle already passes the
// 32/64-bit and endian checks made by read_symbols and the readers.
vusk*
new_object_handle(const char* name, const vusk_target* target)
{
  vusk* file = new vusk();
  file->data = new vusk_file_data();
  file->data->name = name;
  file->filename = file->data->name.c_str();
  file->target = target;
  file->format = vusk_object;
  file->data->elf_size = target->arch_size;
  file->data->big_endian = target->big_endian;
  file->data->e_machine = static_cast<uint16_t>(target->machine);
  return file;
}

void
for_each_reloc_symbol(vusk* file, vusk_section* section,
                      const std::function<void(uint32_t symbol)>& fn)
{
  vusk_file_data* d = file->data;
  // Index 0 is the ELF null section header, so the scan starts at 1. Only non-allocated REL/RELA
  // sections whose sh_info names SECTION are read. A zero entry size is skipped because the loop
  // below steps by it.
  for (unsigned int i = 1; i < d->shdrs.size(); ++i)
    {
      const vusk_file_data::Shdr_info& rs = d->shdrs[i];
      if ((rs.type != SHT_REL && rs.type != SHT_RELA) || rs.info != section->index
          || (rs.flags & SHF_ALLOC) != 0 || rs.entsize == 0)
        continue;
      // A relocation section claiming bytes past the end of the file is passed over; the test uses
      // size minus offset so the sum cannot overflow.
      if (rs.offset > d->size || d->size - rs.offset < rs.size)
        continue;
      const unsigned char* p = section_bytes(d, i);
      // r_info follows r_offset and both are one word wide: 4 bytes in ELF32, 8 in ELF64. A RELA
      // addend comes after them and is not read, so the same offset serves both kinds.
      int word = d->elf_size / 8;
      for (uint64_t off = 0; off + rs.entsize <= rs.size; off += rs.entsize)
        {
          const unsigned char* info = p + off + word;
          uint64_t v = 0;
          // Assembles r_info byte by byte in the file's byte order. For example, little-endian
          // ELF32 bytes 07 02 00 00 give 0x207, and the shift below yields symbol 2.
          for (int b = 0; b < word; ++b)
            v |= uint64_t(info[d->big_endian ? b : word - 1 - b]) << (8 * (word - 1 - b));
          // ELF32 keeps the symbol above the low 8 type bits; ELF64 keeps it in the high 32 bits.
          fn(d->elf_size == 32 ? uint32_t(v >> 8) : uint32_t(v >> 32));
        }
    }
}

}  // namespace vusk_impl
}  // namespace quarn

vusk*
vusk_openw(const char* filename, const char* target)
{
  // An unknown target name fails with invalid_target, and no handle is made.
  const vusk_target* t = vusk_find_target(target);
  if (t == nullptr)
    {
      fail(vusk_error_invalid_target);
      return nullptr;
    }
  // A program's pages are demand-loaded, its code read-only, until the
  // link says otherwise.
  vusk* output = new_object_handle(filename, t);
  if (output != nullptr)
    output->flags |= VUSK_D_PAGED | VUSK_WP_TEXT;
  return output;
}

namespace
{

// A new section of FILE, owned by it, not yet in its list.
vusk_section*
new_section(vusk* file, const char* name, unsigned int flags)
{
  // The name is copied into owned_names, so the section's name pointer does not depend on the
  // caller's string. The section lives in the file's sections container and is handed out by
  // address.
  vusk_file_data* d = file->data;
  d->owned_names.emplace_back(name);
  d->sections.emplace_back();
  vusk_section* s = &d->sections.back();
  s->name = d->owned_names.back().c_str();
  s->flags = flags;
  s->owner = file;
  return s;
}

}  // namespace

vusk_section*
vusk_make_section_anyway_with_flags(vusk* output, const char* name, unsigned int flags)
{
  // Unlike vusk_make_section_with_flags, this does not check for file data or set the ELF type and
  // flags. The new section is its own output section.
  vusk_section* s = new_section(output, name, flags);
  s->output_section = s;
  vusk_section_list_append(output, s);
  return s;
}

vusk_section*
vusk_make_section_with_flags(vusk* file, const char* name, unsigned int flags)
{
  // Handles without private data cannot own sections.
  if (file->data == nullptr)
    {
      fail(vusk_error_invalid_operation);
      return nullptr;
    }
  vusk_section* s = new_section(file, name, flags);
  // ELF type and flags follow the library flags; callers that need others
  // set them after.
  s->elf_type = (flags & SEC_HAS_CONTENTS) != 0 ? SHT_PROGBITS : SHT_NOBITS;
  // SHF_WRITE needs SEC_ALLOC without SEC_READONLY. ALLOC|CODE|READONLY gives
  // SHF_ALLOC|SHF_EXECINSTR, while ALLOC alone gives SHF_ALLOC|SHF_WRITE.
  s->elf_flags = ((flags & SEC_ALLOC) != 0 ? SHF_ALLOC : 0)
                 | ((flags & SEC_CODE) != 0 ? SHF_EXECINSTR : 0)
                 | ((flags & (SEC_READONLY | SEC_ALLOC)) == SEC_ALLOC ? SHF_WRITE : 0);
  vusk_section_list_append(file, s);
  return s;
}

bool
vusk_set_section_contents(vusk* file, vusk_section* section, const void* data, uint64_t offset,
                          uint64_t count)
{
  // Only in-memory sections take contents, and the write must fit within the section's current
  // size. The bound is checked as count > size - offset so that offset + count cannot overflow.
  if ((section->flags & SEC_IN_MEMORY) == 0 || offset > section->size
      || count > section->size - offset)
    return fail(vusk_error_invalid_operation);
  // The buffer is made on first write and resized to the section size, so earlier writes are kept
  // and bytes not yet written read as zero.
  std::vector<unsigned char>& bytes = file->data->memory_contents[section];
  bytes.resize(section->size);
  memcpy(bytes.data() + offset, data, count);
  return true;
}

void
vusk_section_list_clear(vusk* output)
{
  // Only the head and count are reset; the sections themselves are untouched. The cached tail no
  // longer matches the count, so the next append starts from the empty head.
  output->sections = nullptr;
  output->section_count = 0;
}

void
vusk_section_list_append(vusk* output, vusk_section* section)
{
  vusk_file_data* d = output->data;
  vusk_section** tail = &output->sections;
  // The cached tail is trusted only if the count still equals the one recorded at the last append
  // and the tail is still last. A list extended elsewhere, such as by the COMMON section in
  // vusk_define_common_symbol, fails this test and is walked from the head.
  if (d != nullptr && d->list_tail != nullptr && output->sections != nullptr
      && d->list_tail_count == output->section_count && d->list_tail->next == nullptr)
    tail = &d->list_tail->next;
  else
    while (*tail != nullptr)
      tail = &(*tail)->next;
  *tail = section;
  // Cleared so that a section taken from another list does not bring its old successors along.
  section->next = nullptr;
  ++output->section_count;
  // The new tail and count are recorded together so the next append can skip the walk.
  if (d != nullptr)
    {
      d->list_tail = section;
      d->list_tail_count = output->section_count;
    }
}

bool
vusk_record_phdr(vusk* output, unsigned int type, bool flags_given, unsigned int flags,
                 bool at_given, uint64_t at, bool filehdr, bool phdrs, unsigned int count,
                 vusk_section** sections)
{
  // A nonzero count needs a section array. The array is copied into the record, so the caller may
  // free it after the call.
  if (output == nullptr || output->data == nullptr || (count != 0 && sections == nullptr))
    return fail(vusk_error_invalid_operation);
  output->data->phdr_records.push_back(vusk_file_data::Phdr_record{
      type, flags_given, flags, at_given, at, filehdr, phdrs,
      std::vector<vusk_section*>(sections, sections + count)});
  return true;
}

vusk_link_order*
vusk_new_link_order(vusk* output, vusk_section* section)
{
  output->data->link_orders.emplace_back();
  vusk_link_order* o = &output->data->link_orders.back();
  // Zeroed so that every field a caller leaves unset reads as zero, including next, which makes
  // the new order the end of the chain.
  memset(o, 0, sizeof *o);
  // Orders are chained on the section in creation order through map_head and map_tail.
  if (section->map_tail != nullptr)
    section->map_tail->next = o;
  else
    section->map_head = o;
  section->map_tail = o;
  return o;
}

uint64_t
vusk_sizeof_headers(vusk* output, vusk_link_info* info)
{
  // By ELF class, the ELF header is 52 or 64 bytes and each program header 32 or 56. A relocatable
  // output has no program headers.
  int size = output->data->elf_size;
  uint64_t ehdr = size == 32 ? 52 : 64;
  uint64_t phdr = size == 32 ? 32 : 56;
  if (info->relocatable)
    return ehdr;
  // Two loadable segments, the stack's and one processor segment, the
  // thread-local template's, and the dynamic link's.
  bool tls = false;
  // Stops at the first thread-local section that is not excluded from the link.
  for (const vusk_section* s = output->sections; s != nullptr && !tls; s = s->next)
    tls = (s->flags & (SEC_THREAD_LOCAL | SEC_EXCLUDE)) == SEC_THREAD_LOCAL;
  // For example, ELF64 with one live TLS section and no dynamic segments gives 64 + (4 + 1 + 0) *
  // 56 = 344.
  return ehdr + (4 + tls + dynamic_segment_count(output, info)) * phdr;
}

bool
vusk_define_common_symbol(vusk* output, vusk_link_info* info, vusk_link_hash_entry* h)
{
  (void) output;
  (void) info;
  // An entry that is no longer common is left as it is, so a second call on the same entry does
  // nothing.
  if (h->type != vusk_link_hash_common)
    return true;
  vusk* owner = h->u.c.owner;
  vusk_section* common = nullptr;
  // The COMMON section is looked up again on each call, so all commons of one owner share one
  // section; if several match, the last one wins.
  for (vusk_section* s = owner->sections; s != nullptr; s = s->next)
    if ((s->flags & SEC_LINKER_CREATED) != 0 && strcmp(s->name, "COMMON") == 0)
      common = s;
  if (common == nullptr)
    {
      // Added directly to the owner's list without vusk_section_list_append, which leaves the
      // cached tail stale; the next append on this owner walks the list instead.
      vusk_file_data* d = owner->data;
      d->sections.emplace_back();
      common = &d->sections.back();
      common->name = "COMMON";
      common->flags = SEC_ALLOC | SEC_DATA | SEC_LINKER_CREATED;
      common->owner = owner;
      common->elf_type = SHT_NOBITS;
      common->elf_flags = SHF_ALLOC | SHF_WRITE;
      vusk_section** tail = &owner->sections;
      while (*tail != nullptr)
        tail = &(*tail)->next;
      *tail = common;
      ++owner->section_count;
    }
  unsigned int power = h->u.c.alignment_power;
  uint64_t align = uint64_t(1) << power;
  // Each symbol goes at the section's current end, rounded up to its own alignment. With size 10
  // and power 3, align is 8, value is (10 + 7) & ~7 = 16, and the section grows to 16 plus the
  // symbol's size.
  uint64_t value = (common->size + align - 1) & ~(align - 1);
  common->size = value + h->u.c.size;
  // The section takes the largest alignment of any symbol placed in it.
  if (power > common->alignment_power)
    common->alignment_power = power;
  // Read before the entry is rewritten as a definition below.
  uint64_t size = h->u.c.size;
  h->type = vusk_link_hash_defined;
  h->u.def.section = common;
  h->u.def.value = value;
  h->elf_type = STT_OBJECT;
  h->elf_size = size;
  return true;
}

vusk_link_hash_entry*
vusk_define_start_stop(vusk_link_info* info, const char* name, vusk_section* section)
{
  vusk_link_hash_entry* h = vusk_link_hash_lookup(info->hash, name, false, false, true);
  if (h == nullptr)
    return nullptr;
  // Only an undefined or weak-undefined reference is defined, or one this function already
  // defined, so repeated calls move a start/stop symbol to a new section. A real definition is
  // never overridden, and the call then returns null.
  if (h->type != vusk_link_hash_undefined && h->type != vusk_link_hash_undefweak
      && !(h->start_stop && h->type == vusk_link_hash_defined))
    return nullptr;
  h->type = vusk_link_hash_defined;
  h->u.def.section = section;
  // The symbol sits at offset 0 of SECTION, with protected visibility so that references to it are
  // not preempted.
  h->u.def.value = 0;
  h->start_stop = 1;
  h->elf_other = STV_PROTECTED;
  return h;
}

bool
vusk_merge_private_data(vusk* input, vusk* output)
{
  // An ARM input merged into an ARM output goes to the attribute merger and skips everything
  // below, including the flags copy.
  if (output->data->e_machine == EM_ARM && input->data->e_machine == EM_ARM)
    return arm_merge_attributes(input, output);
  // The first input with nonzero flags sets the output's flags; later inputs leave them unchanged.
  if (output->data->e_flags == 0)
    output->data->e_flags = input->data->e_flags;
  for (vusk_section* s = input->sections; s != nullptr; s = s->next)
    {
      if (!is_attributes_type(s->elf_type))
        continue;
      // The name is compared with every attributes name kept so far. A repeated name is excluded
      // rather than merged, so the output keeps the first input's section of that name.
      bool first = true;
      for (const std::string& seen : output->data->attributes_seen)
        first &= seen != s->name;
      if (first)
        output->data->attributes_seen.emplace_back(s->name);
      else
        s->flags |= SEC_EXCLUDE;
    }
  return true;
}

namespace
{

bool
is_root_name(const char* name)
{
  static const char* const prefixes[] = {".init_array", ".fini_array", ".preinit_array",
                                         ".ctors", ".dtors", ".init", ".fini", ".note"};
  for (const char* p : prefixes)
    {
      size_t n = strlen(p);
      // A prefix matches only as the whole name or when followed by a dot: .init_array and
      // .init_array.00100 match, but .initfoo does not.
      if (strncmp(name, p, n) == 0 && (name[n] == '\0' || name[n] == '.'))
        return true;
    }
  // A section a C name can reach through __start_ and __stop_.
  for (const char* c = name; *c != '\0'; ++c)
    if (!(isalnum(static_cast<unsigned char>(*c)) || *c == '_'))
      return false;
  // An empty name passes the identifier loop but is not a root.
  return *name != '\0';
}

}  // namespace

bool
vusk_gc_sections(vusk* output, vusk_link_info* info)
{
  (void) output;
  std::vector<vusk_section*> work;
  // A section is marked when it is queued, so the worklist never holds duplicates. Special
  // sections and sections of handles without data are never marked.
  auto mark = [&work](vusk_section* s) {
    if (s == nullptr || s->gc_mark || s->owner == nullptr || s->owner->data == nullptr
        || vusk_is_abs_section(s) || vusk_is_und_section(s) || vusk_is_com_section(s))
      return;
    s->gc_mark = 1;
    work.push_back(s);
  };
  // Only defined and weak-defined entries lead to a section; undefined and common entries mark
  // nothing.
  auto mark_entry = [&mark](vusk_link_hash_entry* h) {
    if (h != nullptr && (h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak))
      mark(h->u.def.section);
  };
  // The roots are every non-allocated section, any section with SEC_KEEP, and names accepted by
  // is_root_name. Shared objects are skipped here and in the passes below.
  for (vusk* file = info->input_bfds; file != nullptr; file = file->link_next)
    {
      if (file->format != vusk_object || file->data->e_type == ET_DYN)
        continue;
      for (vusk_section* s = file->sections; s != nullptr; s = s->next)
        if ((s->flags & SEC_ALLOC) == 0 || (s->flags & SEC_KEEP) != 0 || is_root_name(s->name))
          mark(s);
    }
  // The traverse callback takes no captures, so mark_entry reaches it through the void* argument
  // as a std::function.
  std::function<void(vusk_link_hash_entry*)> mark_root = mark_entry;
  vusk_link_hash_traverse(info->hash,
                          [](vusk_link_hash_entry* h, void* arg) {
                            // Roots, and what shared objects refer to.
                            if (h->gc_root || h->ref_dynamic)
                              (*static_cast<std::function<void(vusk_link_hash_entry*)>*>(arg))(h);
                            return true;
                          },
                          &mark_root);
  // gc_roots, when given, is a null-terminated list of symbol names.
  if (info->gc_roots != nullptr)
    for (const char* const* n = info->gc_roots; *n != nullptr; ++n)
      mark_entry(vusk_link_hash_lookup(info->hash, *n, false, false, true));

  // Runs to a fixed point. Marking follows relocations, and the link-order pass below may mark
  // more sections whose relocations must then be followed too.
  for (;;)
    {
      while (!work.empty())
        {
          vusk_section* s = work.back();
          work.pop_back();
          vusk* file = s->owner;
          // Sections without relocations, or whose file's symbols fail to read, add nothing
          // further.
          if ((s->flags & SEC_RELOC) == 0 || !read_symbols(file, false))
            continue;
          const std::vector<vusk_symbol>& symbols = file->data->symtab;
          for_each_reloc_symbol(file, s, [&](uint32_t r_sym) {
            // symtab leaves out ELF's null entry, so ELF index r_sym is symbols[r_sym - 1]. Index
            // 0 and indexes past the table are ignored.
            if (r_sym == 0 || r_sym > symbols.size())
              return;
            const vusk_symbol& sym = symbols[r_sym - 1];
            // Local and section symbols name their section directly; named globals are resolved
            // through their link hash entry.
            if ((sym.flags & (VSYM_LOCAL | VSYM_SECTION_SYM)) != 0)
              mark(sym.section);
            else if (sym.name != nullptr)
              mark_entry(symbol_entry(info, file, r_sym));
          });
        }
      // Sections ordered by a kept section (unwind tables) come with it.
      for (vusk* file = info->input_bfds; file != nullptr; file = file->link_next)
        {
          if (file->format != vusk_object || file->data->e_type == ET_DYN)
            continue;
          // A SHF_LINK_ORDER section is kept when the section its sh_link names is kept.
          // Out-of-range links and indexes with no section are ignored.
          for (vusk_section* s = file->sections; s != nullptr; s = s->next)
            if (!s->gc_mark && (s->elf_flags & SHF_LINK_ORDER) != 0
                && s->elf_link < file->data->by_index.size()
                && file->data->by_index[s->elf_link] != nullptr
                && file->data->by_index[s->elf_link]->gc_mark)
              mark(s);
        }
      // If this pass marked nothing new, nothing more can become live.
      if (work.empty())
        break;
    }
  for (vusk* file = info->input_bfds; file != nullptr; file = file->link_next)
    {
      if (file->format != vusk_object || file->data->e_type == ET_DYN)
        continue;
      // Only allocated sections are dropped, because every non-allocated one was marked as a root.
      for (vusk_section* s = file->sections; s != nullptr; s = s->next)
        if (!s->gc_mark && (s->flags & SEC_ALLOC) != 0)
          s->flags |= SEC_EXCLUDE;
    }
  return true;
}
