// The final link's writer: lays the output file out and writes the file
// header, the sections from their link orders, the program headers of a
// program, the symbol table and, for a relocatable output, the input
// relocations moved to their output places.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "elf/elf.h"
#include "libvusk/internal.h"
#include "libvusk/link-internal.h"
#include "libvusk/strtab.h"
#include "libvusk/dyn-internal.h"
#include "libvusk/output-internal.h"

namespace
{

using namespace quarn::elf;
using namespace quarn::vusk_impl;

// Writes a link's ELF output. vusk_final_link picks a Sized_writer for the output's class and byte
// order, and its write() runs the steps in a fixed order. It lays out one Out_section per kept
// output section, with group sections first for relocatable output, and lets the dynamic code fix
// links. It then builds the symbols and, for relocatable output, the relocation and group
// sections, appends the symbol, string and section-name tables, and assigns file offsets and
// program headers. write_file then fills an Output_image with the file header, program headers,
// section bytes and section headers.
struct Out_symbol
{
  // Offset of the name in strtab_; it stays 0 for the null symbol and for nameless section
  // symbols.
  uint32_t name;
  // In a linked output an address; in a relocatable one an offset within the output section, since
  // address_of adds no vma there; for a common symbol, its alignment.
  uint64_t value;
  uint64_t size;
  // Binding and type packed by elf_st_info; the symbol table writer reads the type back from the
  // low four bits.
  unsigned char info;
  unsigned char other;
  // A special index (SHN_ABS, SHN_COMMON), or an output section's when
  // IN_SECTION: those from SHN_LORESERVE on go through SHN_XINDEX.
  uint32_t shndx;
  // Set when shndx is an output section index. Only such symbols may need SHN_XINDEX, and only
  // their thread-local values are made relative to the TLS template.
  bool in_section;
};

struct Out_section
{
  vusk_section* section;    // null for the writer's own tables
  std::string name;
  // SHT_* type: taken from the first input section, or NOBITS when nothing is stored.
  uint32_t type;
  uint64_t flags;
  uint64_t addr;
  // File offset set by assign_offsets. For an allocated section of a linked output it stays 0
  // until the segment pass places it, and the later pass uses that to tell placed sections from
  // the rest.
  uint64_t offset;
  uint64_t size;
  // Section header link word: the linked section for SHF_LINK_ORDER and dynamic sections, or the
  // symbol table for the writer's relocation and group sections.
  uint32_t link;
  // For the writer's relocation sections, the output index they apply to; for a group, its
  // signature symbol's output number; for .symtab, the first global.
  uint32_t info;
  // Taken from alignment_power, or fixed for the writer's tables; align_to treats 0 and 1 alike.
  uint64_t align;
  uint64_t entsize;
  std::vector<unsigned char> bytes;  // the writer's own tables
};

uint64_t
align_to(uint64_t value, uint64_t align)
{
  // Rounds up to a multiple, so align_to(13, 8) is 16. Alignments 0 and 1 return VALUE unchanged,
  // which also keeps the division away from 0.
  return align <= 1 ? value : (value + align - 1) / align * align;
}

// The output file's bytes. A regular file is mapped, so that gaps between
// sections (zero until written) cost neither memory nor time; anything
// else (a device, a pipe) is built in memory and written out.
class Output_image
{
 public:
  // Releases the map and descriptor only when finish() did not; finish clears both, so nothing is
  // released twice.
  ~Output_image()
  {
    if (this->map_ != nullptr)
      munmap(this->map_, this->size_);
    if (this->fd_ >= 0)
      close(this->fd_);
  }

  // Creates FILENAME with SIZE bytes and MODE. It returns false with the error set when a system
  // call fails; an image left unmapped gets a zeroed buffer of SIZE bytes.
  bool
  open(const char* filename, uint64_t size, mode_t mode)
  {
    this->size_ = size;
    struct stat st;
    // A file that stat cannot see counts as regular. Only an existing non-regular file, such as a
    // device or a pipe, is opened in place without unlinking or mapping.
    bool regular = stat(filename, &st) != 0 || S_ISREG(st.st_mode);
    // A new file, not the old one truncated: an input of this link may be
    // the old file, and it stays mapped while the output is written.
    if (regular && unlink(filename) != 0 && errno != ENOENT)
      return fail(vusk_error_system_call);
    // O_TRUNC only affects an existing non-regular file, because a regular one was just unlinked.
    this->fd_ = ::open(filename, O_RDWR | O_CREAT | O_TRUNC, mode);
    if (this->fd_ < 0)
      return fail(vusk_error_system_call);
    // A zero SIZE is not mapped, since mmap rejects an empty length; the image then uses an empty
    // buffer.
    if (regular && size != 0)
      {
        if (ftruncate(this->fd_, static_cast<off_t>(size)) != 0)
          return fail(vusk_error_system_call);
        void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, this->fd_, 0);
        // When mapping fails, the file keeps its truncated size and the bytes are built in the
        // buffer instead, which finish writes from offset 0.
        if (m != MAP_FAILED)
          {
            this->map_ = static_cast<unsigned char*>(m);
            return true;
          }
      }
    // The buffer is zero-filled like a fresh mapping of the truncated file, so gaps and
    // fill_repeated can rely on zeros.
    this->buffer_.assign(size, 0);
    return true;
  }

  // The bytes the writer fills: the mapping when there is one, the buffer otherwise.
  unsigned char*
  data()
  { return this->map_ != nullptr ? this->map_ : this->buffer_.data(); }

  // For a buffered image the whole buffer is written, looping because write may store fewer bytes
  // than asked. A mapped image only needs unmapping, since its pages already are the file.
  bool
  finish()
  {
    const unsigned char* p = this->buffer_.data();
    size_t left = this->map_ != nullptr ? 0 : this->buffer_.size();
    while (left != 0)
      {
        ssize_t n = ::write(this->fd_, p, left);
        // A count of zero or less is treated as failure, not retried.
        if (n <= 0)
          return fail(vusk_error_system_call);
        p += n;
        left -= static_cast<size_t>(n);
      }
    if (this->map_ != nullptr && munmap(this->map_, this->size_) != 0)
      return fail(vusk_error_system_call);
    this->map_ = nullptr;
    int fd = this->fd_;
    // The descriptor is cleared before close so the destructor never closes it again, whatever
    // close returns.
    this->fd_ = -1;
    return close(fd) == 0 || fail(vusk_error_system_call);
  }

 private:
  int fd_ = -1;
  unsigned char* map_ = nullptr;
  // Mapped length, kept for munmap.
  uint64_t size_ = 0;
  std::vector<unsigned char> buffer_;
};

// SIZE bytes at DST: PATTERN (N bytes) repeated. An all-zero pattern
// writes nothing, as the image starts zeroed.
void
fill_repeated(unsigned char* dst, uint64_t size, const unsigned char* pattern, uint64_t n)
{
  // A zero-length pattern also counts as all-zero here, because all_of holds on an empty range.
  if (size == 0 || std::all_of(pattern, pattern + n, [](unsigned char c) { return c == 0; }))
    return;
  // When SIZE is shorter than the pattern, only the pattern's first SIZE bytes are copied.
  uint64_t done = std::min(n, size);
  memcpy(dst, pattern, done);
  // Each step copies the part already filled, doubling it: pattern "ab" with size 7 goes through
  // 2, 4 and 7 bytes and gives "abababa". Every step before the last copies a multiple of the
  // pattern, so the repeat stays in phase, and step never exceeds done, so memcpy's source and
  // destination never overlap.
  while (done < size)
    {
      uint64_t step = std::min(done, size - done);
      memcpy(dst + done, dst, step);
      done += step;
    }
}

// Writes one output of ELF class SIZE and byte order BIG_ENDIAN. Its steps only append to
// sections_, symbols_ and the maps, so one instance serves one write() call; vusk_final_link
// builds a fresh one each time.
template<int size, bool big_endian>
class Sized_writer
{
 public:
  // relocatable_ is read once from INFO and decides, step by step, between -r output and a program
  // or shared object.
  Sized_writer(vusk* output, vusk_link_info* info)
    : output_(output), info_(info), relocatable_(info->relocatable)
  { }

  bool write();

 private:
  typedef typename Elf_types<size>::Elf_Addr Addr;

  void lay_out_sections();
  void find_groups();
  void fill_groups();
  void make_symbols();
  void add_symbol_table();
  void place_file_header_symbol();
  void add_local_symbols(vusk* file);
  void add_global_symbol(vusk_link_hash_entry* h);
  void find_relocated_symbols();
  bool keeps_symbol(const char* name, bool local) const;
  void make_relocations();
  uint32_t map_reloc_symbol(vusk* file, uint32_t r_sym);
  const std::vector<std::pair<uint32_t, uint32_t>>& reloc_sections_of(const vusk* file);
  void assign_offsets();
  void add_dynamic_segments(const Dyn_segments& dyn, uint32_t relro_first, uint32_t relro_last,
                            size_t phnum);
  // Null for an output section that was excluded or never laid out. The result points into
  // sections_, so it must not be kept across a push_back to sections_.
  const Out_section* out_of(const vusk_section* output_section) const
  {
    auto it = this->index_of_.find(output_section);
    return it == this->index_of_.end() ? nullptr : &this->sections_[it->second];
  }
  bool fill_eh_frame_hdr(unsigned char* image);
  void add_tls_segment(uint32_t first, uint32_t last);
  void make_declared_segments(const std::vector<vusk_file_data::Phdr_record>& declared,
                              uint64_t page, bool one_segment, uint64_t headers_end);
  bool write_file();

  // The output index of the section SECTION went to; 0 when discarded.
  uint32_t output_index(const vusk_section* section) const
  {
    // A null section, or one that went to no output section, maps to 0, the null section, which
    // callers treat as discarded.
    if (section == nullptr || section->output_section == nullptr)
      return 0;
    auto it = this->index_of_.find(section->output_section);
    return it == this->index_of_.end() ? 0 : it->second;
  }
  // Requires an output section. In relocatable output addresses are zero, so the result stays an
  // offset within the output section.
  uint64_t address_of(const vusk_section* section) const
  {
    uint64_t base = section->output_offset;
    if (!this->relocatable_)
      base += section->output_section->vma;
    return base;
  }

  vusk* output_;
  vusk_link_info* info_;
  bool relocatable_;
  std::vector<Out_section> sections_;       // index 0 is the null section
  // Holds only output sections from output_->sections; the writer's own tables have no
  // vusk_section.
  std::unordered_map<const vusk_section*, uint32_t> index_of_;
  // Symbol names and section names; add returns the offset that a name word stores.
  String_table strtab_, shstrtab_;
  std::vector<Out_symbol> symbols_;
  // Number of the first global symbol. Every entry before it is local, as .symtab's sh_info
  // requires.
  uint32_t first_global_ = 0;
  // Per input file, maps an input symbol number to its output number. It has one slot more than
  // the input table because numbers start at 1, and 0 means dropped.
  std::unordered_map<const vusk*, std::vector<uint32_t>> local_map_;
  // Per input file: (section, relocation section applying to it) sorted by
  // section, found in one pass over its headers.
  std::unordered_map<const vusk*, std::vector<std::pair<uint32_t, uint32_t>>> reloc_sections_;
  // Hash entry to output symbol number, filled by add_global_symbol.
  std::unordered_map<const vusk_link_hash_entry*, uint32_t> global_map_;
  // The names --retain-symbols-file keeps; empty when it was not given.
  std::unordered_set<std::string> keep_names_;
  // What a relocatable output's relocations name: these survive every
  // filter, as the relocations could not be written without them.
  std::unordered_map<const vusk*, std::unordered_set<uint32_t>> relocated_locals_;
  std::unordered_set<const vusk_link_hash_entry*> relocated_globals_;
  // Per output section, the number of its STT_SECTION symbol; 0 where none was made, as in linked
  // output and for group sections.
  std::vector<uint32_t> section_symbol_;    // by output index
  // A relocatable output's section groups: an input group whose members
  // went to output sections of their own, at INDEX of sections_.
  struct Out_group
  {
    // Slot in sections_ of the group section, taken in find_groups.
    uint32_t index;
    vusk* file;
    uint32_t signature;     // the input's symbol index
    uint32_t flags;         // the input's flag word
    // Input sections of the group, without its relocation sections; fill_groups turns them into
    // output indexes.
    std::vector<const vusk_section*> members;
  };
  std::vector<Out_group> groups_;
  struct Segment
  {
    uint32_t type, flags;
    uint64_t offset, vaddr, paddr, filesz, memsz, align;
  };
  // Program headers in the order written. assign_offsets fills it, and the PT_PHDR and PT_INTERP
  // headers are inserted at the front.
  std::vector<Segment> segments_;
  // Offset of the section header table, placed after every section.
  uint64_t shoff_ = 0;
  // Total output size, since the section header table ends the file.
  uint64_t file_size_ = 0;
};

// Builds the Out_section list: the null section, then groups for -r output, then each output
// section not excluded, in list order. That order fixes the output indexes every later step uses.
// Each output section's ELF type, entry size and link-order flag come from its first input
// section.
template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::lay_out_sections()
{
  this->sections_.push_back(Out_section());
  // Group sections come before their members.
  if (this->relocatable_)
    this->find_groups();
  for (vusk_section* s = this->output_->sections; s != nullptr; s = s->next)
    {
      if ((s->flags & SEC_EXCLUDE) != 0)
        continue;
      Out_section o = Out_section();
      o.section = s;
      o.name = s->name;
      const vusk_section* first = nullptr;
      // The first input section, an indirect link order, stands for the whole output section; a
      // section built only from data link orders has none.
      for (vusk_link_order* l = s->map_head; l != nullptr && first == nullptr; l = l->next)
        if (l->type == vusk_indirect_link_order)
          first = l->indirect;
      // A section that stores nothing or is never loaded is NOBITS. Otherwise it takes the first
      // input's type, except that a NOBITS or NULL first input gives PROGBITS, as when data
      // statements fill a section whose first input stored nothing.
      bool contents = (s->flags & SEC_HAS_CONTENTS) != 0 && (s->flags & SEC_NEVER_LOAD) == 0;
      if (!contents)
        o.type = SHT_NOBITS;
      else if (first != nullptr && first->elf_type != SHT_NOBITS && first->elf_type != SHT_NULL)
        o.type = first->elf_type;
      else
        o.type = SHT_PROGBITS;
      // Writable means allocated and not read-only, so a non-allocated section is never marked
      // writable.
      if ((s->flags & SEC_ALLOC) != 0)
        {
          o.flags |= SHF_ALLOC;
          if ((s->flags & SEC_READONLY) == 0)
            o.flags |= SHF_WRITE;
        }
      // Code that is not loaded (a stack note asking for an executable
      // stack) keeps its mark too.
      if ((s->flags & SEC_CODE) != 0)
        o.flags |= SHF_EXECINSTR;
      if ((s->flags & SEC_THREAD_LOCAL) != 0)
        o.flags |= SHF_TLS;
      // In a relocatable output, references into an input that does not
      // start the section go through a symbol at the input's place plus an
      // addend measured from there, which a later merge could not follow
      // across strings: such a section is written as plain data.
      bool later_input = false;
      if (this->relocatable_ && (s->flags & SEC_MERGE) != 0)
        for (vusk_link_order* l = s->map_head; l != nullptr && !later_input; l = l->next)
          later_input = l->type == vusk_indirect_link_order && l->indirect->output_offset != 0;
      // The merge flag and its entry size survive only when a first input supplies the size.
      if ((s->flags & SEC_MERGE) != 0 && first != nullptr && !later_input)
        {
          o.flags |= SHF_MERGE;
          o.entsize = first->elf_entsize;
          if ((s->flags & SEC_STRINGS) != 0)
            o.flags |= SHF_STRINGS;
        }
      else if (first != nullptr && o.type != SHT_PROGBITS && o.type != SHT_NOBITS)
        o.entsize = first->elf_entsize;
      if (first != nullptr && (first->elf_flags & SHF_LINK_ORDER) != 0)
        o.flags |= SHF_LINK_ORDER;
      // Relocatable output has no addresses.
      o.addr = this->relocatable_ ? 0 : s->vma;
      o.size = s->size;
      // alignment_power 3 gives an alignment of 8.
      o.align = uint64_t(1) << s->alignment_power;
      // The index recorded is the slot that the push_back below fills.
      this->index_of_[s] = static_cast<uint32_t>(this->sections_.size());
      this->sections_.push_back(std::move(o));
    }
  // Links of ordered sections name the output of their input's link.
  for (Out_section& o : this->sections_)
    {
      if (o.section == nullptr || (o.flags & SHF_LINK_ORDER) == 0)
        continue;
      for (vusk_link_order* l = o.section->map_head; l != nullptr; l = l->next)
        {
          if (l->type != vusk_indirect_link_order)
            continue;
          const vusk_file_data* d = l->indirect->owner->data;
          uint32_t link = l->indirect->elf_link;
          // The input's sh_link indexes its own file's sections, so it is looked up there and
          // turned into an output index. A link that is out of range or unmapped leaves 0, and the
          // next input is tried.
          if (link < d->by_index.size() && d->by_index[link] != nullptr)
            o.link = this->output_index(d->by_index[link]);
          // Sections the link made name no section of their own.
          if (o.link != 0)
            break;
        }
    }
}

// The input groups a relocatable output carries on: those whose member
// sections (relocations aside) all reached output sections that hold
// nothing else. Their sections take the first places after the null one.
template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::find_groups()
{
  for (vusk* file = this->info_->input_bfds; file != nullptr; file = file->link_next)
    {
      // Only ELF relocatable objects have groups to carry on.
      if (file->format != vusk_object || file->data->e_type != ET_REL)
        continue;
      const vusk_file_data* d = file->data;
      for (unsigned int g = 1; g < d->shdrs.size(); ++g)
        {
          const vusk_file_data::Shdr_info& gs = d->shdrs[g];
          // A group's contents start with a 4-byte flag word, so a smaller section holds no group.
          if (gs.type != SHT_GROUP || gs.size < 4)
            continue;
          // Checked when the file was read: the contents lie in the file.
          Group<size, big_endian> group(section_bytes(d, g), gs.size);
          Out_group out;
          out.index = 0;
          out.file = file;
          // The signature is the input's symbol number from sh_info; fill_groups maps it once
          // symbols exist.
          out.signature = gs.info;
          out.flags = group.get_flags();
          bool whole = true;
          for (size_t i = 0; i < group.member_count() && whole; ++i)
            {
              uint32_t m = group.get_member(i);
              // A member number of 0, or one beyond the file's sections, disqualifies the whole
              // group.
              if (m == 0 || m >= d->shdrs.size())
                whole = false;
              else if (d->shdrs[m].type == SHT_REL || d->shdrs[m].type == SHT_RELA)
                continue;
              else
                {
                  const vusk_section* member = d->by_index[m];
                  whole = member != nullptr && (member->flags & SEC_EXCLUDE) == 0
                          && member->output_section != nullptr
                          && !vusk_is_abs_section(member->output_section)
                          && (member->output_section->flags & SEC_EXCLUDE) == 0;
                  if (whole)
                    out.members.push_back(member);
                }
            }
          if (!whole || out.members.empty())
            continue;
          // Second test: each member's output section must hold only indirect link orders from
          // this group, so no other input's bytes end up inside the group.
          for (const vusk_section* member : out.members)
            for (vusk_link_order* l = member->output_section->map_head; l != nullptr && whole;
                 l = l->next)
              whole = l->type == vusk_indirect_link_order
                      && std::find(out.members.begin(), out.members.end(), l->indirect)
                             != out.members.end();
          if (!whole)
            continue;
          // find_groups runs right after the null section is pushed, so group sections take
          // indexes 1, 2 and so on, before any output section.
          out.index = static_cast<uint32_t>(this->sections_.size());
          Out_section o = Out_section();
          o.name = ".group";
          o.type = SHT_GROUP;
          // Group contents are 4-byte words in both ELF classes.
          o.align = 4;
          o.entsize = 4;
          this->sections_.push_back(std::move(o));
          this->groups_.push_back(std::move(out));
        }
    }
}

// The groups' contents once sections, relocations and symbols have their
// output numbers; members and their relocation sections are marked.
template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::fill_groups()
{
  // Each output section's relocation section.
  std::unordered_map<uint32_t, uint32_t> reloc_of;
  // Only the writer's own relocation sections, keyed by the output section named in their info, so
  // make_relocations must have run.
  for (uint32_t i = 1; i < this->sections_.size(); ++i)
    {
      const Out_section& o = this->sections_[i];
      if (o.section == nullptr && (o.type == SHT_REL || o.type == SHT_RELA))
        reloc_of.emplace(o.info, i);
    }
  for (const Out_group& g : this->groups_)
    {
      Out_section& o = this->sections_[g.index];
      std::vector<uint32_t> members;
      for (const vusk_section* m : g.members)
        {
          uint32_t index = this->output_index(m);
          // Members that share an output section give its index once.
          if (index != 0 && std::find(members.begin(), members.end(), index) == members.end())
            members.push_back(index);
        }
      // COUNT is taken before appending, so the loop visits only member sections. Members [3, 5],
      // with relocation section 9 for section 3, become [3, 5, 9].
      size_t count = members.size();
      for (size_t i = 0; i < count; ++i)
        {
          auto r = reloc_of.find(members[i]);
          if (r != reloc_of.end())
            members.push_back(r->second);
        }
      // Needs the symbols already made; a signature symbol that was dropped maps to 0.
      o.info = this->map_reloc_symbol(g.file, g.signature);
      if (o.info == 0 || members.empty())
        {
          // A group that cannot name itself is no group: its slot stays
          // an empty section.
          o.type = SHT_PROGBITS;
          o.entsize = 0;
          continue;
        }
      // One flag word plus one word per member.
      o.bytes.resize(Group_write<size, big_endian>::byte_size(members.size()));
      Group_write<size, big_endian> w(o.bytes.data());
      w.put_flags(g.flags);
      for (size_t i = 0; i < members.size(); ++i)
        {
          w.put_member(i, members[i]);
          // Members and their relocation sections both get SHF_GROUP.
          this->sections_[members[i]].flags |= SHF_GROUP;
        }
      o.size = o.bytes.size();
    }
}

// Appends FILE's local, section and file symbols and records each output number in local_map_. A
// relocatable output keeps every section symbol and every local that a relocation names, whatever
// the filters. Other locals must pass keeps_symbol and the strip options.
template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::add_local_symbols(vusk* file)
{
  // A file whose symbols cannot be read gets no map, so map_reloc_symbol gives 0 for its locals.
  if (!read_symbols(file, false))
    return;
  const std::vector<vusk_symbol>& table = file->data->symtab;
  std::vector<uint32_t>& map = this->local_map_[file];
  // Entry i + 1 holds the output number of table[i], because the input's null symbol is not in the
  // table.
  map.assign(table.size() + 1, 0);
  for (size_t i = 0; i < table.size(); ++i)
    {
      const vusk_symbol& sym = table[i];
      // Globals are added later, through the link hash table.
      if ((sym.flags & (VSYM_LOCAL | VSYM_SECTION_SYM | VSYM_FILE)) == 0)
        continue;
      const vusk_section* sec = sym.section;
      Out_symbol o = Out_symbol();
      o.info = sym.is_elf ? sym.elf.info : 0;
      o.other = sym.is_elf ? sym.elf.other : 0;
      o.size = sym.is_elf ? sym.elf.size : 0;
      // A named local that a relocation of the -r output refers to. operator[] leaves an empty set
      // for a file with no such symbols.
      bool needed = this->relocatable_ && (sym.flags & VSYM_SECTION_SYM) == 0
                    && relocated_locals_[file].count(static_cast<uint32_t>(i + 1)) != 0;
      if ((sym.flags & VSYM_SECTION_SYM) == 0 && !needed
          && !this->keeps_symbol(sym.name, true))
        continue;
      if ((sym.flags & VSYM_FILE) != 0)
        {
          // File symbols are dropped by either strip option.
          if (this->info_->strip_all || this->info_->strip_debug)
            continue;
          o.name = this->strtab_.add(sym.name);
          o.shndx = SHN_ABS;
          this->symbols_.push_back(o);
          continue;
        }
      if (vusk_is_abs_section(sec))
        {
          o.shndx = SHN_ABS;
          o.value = sym.value;
        }
      else
        {
          // Undefined, excluded or sectionless locals have nothing to point at in the output.
          if (sec == nullptr || vusk_is_und_section(sec) || (sec->flags & SEC_EXCLUDE) != 0)
            continue;
          uint32_t shndx = this->output_index(sec);
          if (shndx == 0)
            continue;
          if ((sym.flags & VSYM_SECTION_SYM) != 0)
            {
              // A section symbol of an input that does not start its
              // output section becomes a nameless local at its place.
              if (sec->output_offset == 0 && this->relocatable_)
                {
                  map[i + 1] = this->section_symbol_[shndx];
                  continue;
                }
              // The symbol is nameless (o.name stays 0) and untyped. Its value is the input's own
              // place, so relocation addends measured from the input's start stay right.
              o.info = elf_st_info(STB_LOCAL, STT_NOTYPE);
              o.size = 0;
              o.value = this->address_of(sec);
              o.shndx = shndx;
              o.in_section = true;
              map[i + 1] = static_cast<uint32_t>(this->symbols_.size());
              this->symbols_.push_back(o);
              continue;
            }
          // strip_all removes named locals in sections, while absolute locals handled above still
          // pass.
          if (this->info_->strip_all)
            continue;
          o.shndx = shndx;
          o.in_section = true;
          // Input symbol values are offsets within the input section.
          o.value = this->address_of(sec) + sym.value;
        }
      o.name = this->strtab_.add(sym.name);
      map[i + 1] = static_cast<uint32_t>(this->symbols_.size());
      this->symbols_.push_back(o);
    }
}

// A null name compares as empty. With a keep list, only listed names survive. Globals then pass,
// and locals follow discard_locals: 3 drops every local, 2 drops those starting with ".L" (".L12"
// goes, "foo" stays), and any other value keeps them.
template<int size, bool big_endian>
bool
Sized_writer<size, big_endian>::keeps_symbol(const char* name, bool local) const
{
  if (name == nullptr)
    name = "";
  if (this->info_->keep_symbols != nullptr && this->keep_names_.count(name) == 0)
    return false;
  if (!local)
    return true;
  switch (this->info_->discard_locals)
    {
    case 3:
      return false;
    case 2:
      return strncmp(name, ".L", 2) != 0;
    default:
      return true;
    }
}

// For -r output, collects the symbols named by relocations of each input placed in an output
// section: locals by input symbol number per file, globals by hash entry. It runs before any
// symbol is added, so the local and global passes can keep these past every filter.
template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::find_relocated_symbols()
{
  for (uint32_t i = 1; i < this->sections_.size(); ++i)
    {
      vusk_section* out = this->sections_[i].section;
      if (out == nullptr)
        continue;
      for (vusk_link_order* l = out->map_head; l != nullptr; l = l->next)
        {
          if (l->type != vusk_indirect_link_order || (l->indirect->flags & SEC_RELOC) == 0)
            continue;
          vusk* file = l->indirect->owner;
          if (!read_symbols(file, false))
            continue;
          const std::vector<vusk_symbol>& table = file->data->symtab;
          for_each_reloc_symbol(file, l->indirect, [&](uint32_t r_sym) {
            // Number 0 means no symbol, and numbers past the table are ignored.
            if (r_sym == 0 || r_sym > table.size())
              return;
            if ((table[r_sym - 1].flags & (VSYM_LOCAL | VSYM_SECTION_SYM)) != 0)
              this->relocated_locals_[file].insert(r_sym);
            else
              this->relocated_globals_.insert(symbol_entry(this->info_, file, r_sym));
          });
        }
    }
}

// Appends one hash entry as a global, weak or common symbol. It leaves out entries the filters
// drop, and shared-only definitions and undefined names without a regular reference. It also
// leaves out definitions in discarded sections and entries of any other hash type.
template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::add_global_symbol(vusk_link_hash_entry* h)
{
  // A symbol that a relocation names is kept even when the keep list or the filters would drop it.
  if (!this->relocated_globals_.count(h) && !this->keeps_symbol(h->name, false))
    return;
  Out_symbol o = Out_symbol();
  unsigned char bind = STB_GLOBAL;
  switch (h->type)
    {
    case vusk_link_hash_defined:
    case vusk_link_hash_defweak:
      {
        bind = h->type == vusk_link_hash_defweak ? STB_WEAK : STB_GLOBAL;
        const vusk_section* sec = h->u.def.section;
        // A symbol defined only in a shared object is written as an undefined reference, and only
        // when a regular object refers to it.
        if (h->def_dynamic)
          {
            if (!h->ref_regular)
              return;
            // A reference the library satisfies: its own weak definition
            // does not make the reference weak.
            bind = STB_GLOBAL;
            o.shndx = SHN_UNDEF;
            break;
          }
        if (vusk_is_abs_section(sec))
          {
            o.shndx = SHN_ABS;
            o.value = h->u.def.value;
            break;
          }
        uint32_t shndx = this->output_index(sec);
        // A definition in a discarded or excluded section gets no symbol.
        if (shndx == 0 || (sec->flags & SEC_EXCLUDE) != 0)
          return;
        o.shndx = shndx;
        o.in_section = true;
        o.value = this->address_of(sec) + h->u.def.value;
        // Absolute and shared definitions leave the loop earlier and keep size 0.
        o.size = h->elf_size;
        break;
      }
    case vusk_link_hash_undefined:
    case vusk_link_hash_undefweak:
      // An undefined name that no regular object refers to is left out.
      if (!h->ref_regular)
        return;
      bind = h->type == vusk_link_hash_undefweak ? STB_WEAK : STB_GLOBAL;
      o.shndx = SHN_UNDEF;
      break;
    case vusk_link_hash_common:
      o.shndx = SHN_COMMON;
      // An ELF common symbol carries its alignment in the value: alignment_power 4 gives 16.
      o.value = uint64_t(1) << h->u.c.alignment_power;
      o.size = h->u.c.size;
      break;
    default:
      return;
    }
  unsigned char type = h->elf_type;
  // Commons have no section and are always typed as data objects.
  if (h->type == vusk_link_hash_common)
    type = STT_OBJECT;
  o.info = elf_st_info(bind, type);
  o.other = h->elf_other;
  // A symbol hidden from other modules stays in a program as a local.
  o.name = this->strtab_.add(h->name);
  // Recorded so that relocations and groups can name the symbol by its output number.
  this->global_map_[h] = static_cast<uint32_t>(this->symbols_.size());
  this->symbols_.push_back(o);
}

// "__ehdr_start", which the link defined as a placeholder, names the file
// header where the first loadable segment maps it: the start of the page
// that holds the first allocated section, whose headers fit before it.
template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::place_file_header_symbol()
{
  vusk_link_hash_entry* h = vusk_link_hash_lookup(this->info_->hash, "__ehdr_start", false,
                                                  false, true);
  // Only a placeholder the link itself made (absolute, value 0, not set by a script) is moved.
  if (h == nullptr || h->type != vusk_link_hash_defined || h->script_def
      || !vusk_is_abs_section(h->u.def.section) || h->u.def.value != 0)
    return;
  // Falls back to 0x10000 when no maximum page size was set, as assign_offsets also does.
  uint64_t page = this->info_->max_page_size != 0 ? this->info_->max_page_size : 0x10000;
  for (const Out_section& o : this->sections_)
    if ((o.flags & SHF_ALLOC) != 0)
      {
        // Only the first allocated section is examined. Example with page 0x1000: at 0x401040 the
        // in-page offset 0x40 is at least the 64-byte ELF64 header, so the symbol becomes
        // 0x401000. At 0x401000 there is no room, and the value stays 0.
        if (o.addr % page >= Elf_sizes<size>::ehdr_size)
          h->u.def.value = o.addr - o.addr % page;
        return;
      }
}

template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::make_symbols()
{
  // Symbol 0 is the null symbol.
  this->symbols_.push_back(Out_symbol());
  // Sized before make_relocations adds sections, so relocation sections get no section symbol.
  this->section_symbol_.assign(this->sections_.size(), 0);
  if (this->info_->keep_symbols != nullptr)
    for (const char* const* n = this->info_->keep_symbols; *n != nullptr; ++n)
      this->keep_names_.insert(*n);
  // Relocated symbols are found first so that the local and global passes can keep them.
  if (this->relocatable_)
    this->find_relocated_symbols();
  // Section symbols lead the locals, one per output section except groups.
  if (this->relocatable_)
    for (uint32_t i = 1; i < this->sections_.size(); ++i)
      {
        if (this->sections_[i].type == SHT_GROUP)
          continue;
        Out_symbol o = Out_symbol();
        o.info = elf_st_info(STB_LOCAL, STT_SECTION);
        o.shndx = i;
        o.in_section = true;
        this->section_symbol_[i] = static_cast<uint32_t>(this->symbols_.size());
        this->symbols_.push_back(o);
      }
  // Locals of each ELF relocatable input follow, in input order; every local must come before the
  // first global.
  for (vusk* file = this->info_->input_bfds; file != nullptr; file = file->link_next)
    if (file->format == vusk_object && file->data->e_type == ET_REL)
      this->add_local_symbols(file);
  this->first_global_ = static_cast<uint32_t>(this->symbols_.size());
  // Globals are added in hash traversal order; the callback returns true so the traversal
  // continues.
  vusk_link_hash_traverse(this->info_->hash,
                          [](vusk_link_hash_entry* h, void* arg) {
                            static_cast<Sized_writer*>(arg)->add_global_symbol(h);
                            return true;
                          },
                          this);
}

// Maps input symbol R_SYM of FILE to its output number. It gives 0 for the null symbol, for a
// number past the table and for a symbol that was dropped.
template<int size, bool big_endian>
uint32_t
Sized_writer<size, big_endian>::map_reloc_symbol(vusk* file, uint32_t r_sym)
{
  if (r_sym == 0)
    return 0;
  const std::vector<vusk_symbol>& table = file->data->symtab;
  if (r_sym > table.size())
    return 0;
  const vusk_symbol& sym = table[r_sym - 1];
  if ((sym.flags & (VSYM_LOCAL | VSYM_SECTION_SYM)) != 0)
    {
      auto it = this->local_map_.find(file);
      // A file whose symbols were never added has no map, so the result is 0.
      return it == this->local_map_.end() || r_sym >= it->second.size() ? 0 : it->second[r_sym];
    }
  vusk_link_hash_entry* h = symbol_entry(this->info_, file, r_sym);
  auto it = this->global_map_.find(h);
  return it == this->global_map_.end() ? 0 : it->second;
}

// The first call for FILE scans its section headers and caches the list; later calls return the
// cached one.
template<int size, bool big_endian>
const std::vector<std::pair<uint32_t, uint32_t>>&
Sized_writer<size, big_endian>::reloc_sections_of(const vusk* file)
{
  auto inserted
      = this->reloc_sections_.emplace(file, std::vector<std::pair<uint32_t, uint32_t>>());
  std::vector<std::pair<uint32_t, uint32_t>>& list = inserted.first->second;
  if (inserted.second)
    {
      const vusk_file_data* d = file->data;
      for (unsigned int r = 1; r < d->shdrs.size(); ++r)
        if (d->shdrs[r].type == SHT_REL || d->shdrs[r].type == SHT_RELA)
          list.emplace_back(d->shdrs[r].info, r);
      // stable_sort keeps several relocation sections for one target in header order. Their
      // numbers also rise, so the list is ordered as pairs too, which the lower_bound in
      // make_relocations relies on.
      std::stable_sort(list.begin(), list.end(),
                       [](const std::pair<uint32_t, uint32_t>& a,
                          const std::pair<uint32_t, uint32_t>& b) { return a.first < b.first; });
    }
  return list;
}

// For -r output, gathers the relocations of each output section's inputs into one new .rel or
// .rela section. Offsets are moved to output positions and symbols are renumbered.
template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::make_relocations()
{
  // Taken before the loop, so the relocation sections pushed below are not themselves visited.
  uint32_t count = static_cast<uint32_t>(this->sections_.size());
  for (uint32_t i = 1; i < count; ++i)
    {
      vusk_section* out = this->sections_[i].section;
      if (out == nullptr)
        continue;
      Out_section rel = Out_section();
      bool started = false;
      for (vusk_link_order* l = out->map_head; l != nullptr; l = l->next)
        {
          if (l->type != vusk_indirect_link_order || (l->indirect->flags & SEC_RELOC) == 0)
            continue;
          vusk_section* in = l->indirect;
          vusk* file = in->owner;
          const vusk_file_data* d = file->data;
          const std::vector<std::pair<uint32_t, uint32_t>>& reloc_sections
              = this->reloc_sections_of(file);
          // The pair (index, 0) sorts before any pair with that target, so lower_bound lands on
          // the target's first relocation section.
          for (auto k = std::lower_bound(reloc_sections.begin(), reloc_sections.end(),
                                         std::make_pair(static_cast<uint32_t>(in->index), 0U));
               k != reloc_sections.end() && k->first == in->index; ++k)
            {
              unsigned int r = k->second;
              const vusk_file_data::Shdr_info& rs = d->shdrs[r];
              // Allocated relocation sections are left out. An entry size of 0 would stop the copy
              // loop below from advancing.
              if ((rs.type != SHT_REL && rs.type != SHT_RELA) || rs.info != in->index
                  || (rs.flags & SHF_ALLOC) != 0 || rs.entsize == 0)
                continue;
              bool rela = rs.type == SHT_RELA;
              // The first accepted input fixes the output's kind: RELA inputs of ".text" give
              // ".rela.text", and REL inputs give ".rel.text".
              if (!started)
                {
                  started = true;
                  rel.type = rs.type;
                  rel.name = std::string(rela ? ".rela" : ".rel") + out->name;
                  rel.entsize = rela ? Elf_sizes<size>::rela_size : Elf_sizes<size>::rel_size;
                  // Word aligned: 4 or 8 bytes.
                  rel.align = size / 8;
                  rel.info = i;
                  rel.flags = SHF_INFO_LINK;
                }
              // Inputs of the other kind or another entry size cannot share this section and are
              // skipped.
              if ((rel.type == SHT_RELA) != rela || rs.entsize != rel.entsize)
                continue;
              const unsigned char* p = section_bytes(d, r);
              // Only whole entries are copied; a trailing partial entry is ignored.
              for (uint64_t off = 0; off + rs.entsize <= rs.size; off += rs.entsize)
                {
                  size_t at = rel.bytes.size();
                  rel.bytes.resize(at + rs.entsize);
                  unsigned char* q = rel.bytes.data() + at;
                  if (rela)
                    {
                      Rela<size, big_endian> src(p + off);
                      Rela_write<size, big_endian> dst(q);
                      // r_offset 0x10 in an input placed at 0x200 of its output section becomes
                      // 0x210.
                      dst.put_r_offset(src.get_r_offset() + in->output_offset);
                      dst.put_r_info(this->map_reloc_symbol(file, src.get_r_sym()),
                                     src.get_r_type());
                      // The addend is copied unchanged, because section symbols map to a symbol at
                      // the input's own place, and addends measured from there stay valid.
                      dst.put_r_addend(src.get_r_addend());
                    }
                  else
                    {
                      Rel<size, big_endian> src(p + off);
                      Rel_write<size, big_endian> dst(q);
                      dst.put_r_offset(src.get_r_offset() + in->output_offset);
                      dst.put_r_info(this->map_reloc_symbol(file, src.get_r_sym()),
                                     src.get_r_type());
                    }
                }
            }
        }
      if (started)
        {
          rel.size = rel.bytes.size();
          // Appended after all output and group sections, so their indexes do not move.
          this->sections_.push_back(std::move(rel));
        }
    }
}

// Turns the laid-out sections into file offsets and program headers. For a linked output it groups
// allocated sections into loadable segments and finds the relro and thread-local ranges. It then
// reserves room for the headers, places segment sections at offsets congruent to their addresses
// and builds the remaining segments. Every other section then follows in index order, and the
// section header table ends the file.
template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::assign_offsets()
{
  const uint64_t ehdr = Elf_sizes<size>::ehdr_size;
  const uint64_t phdr = Elf_sizes<size>::phdr_size;
  uint64_t page = this->info_->max_page_size != 0 ? this->info_->max_page_size : 0x10000;

  // Loadable segments: sections in list order; a segment ends where
  // writability changes, addresses go backwards or a section's load
  // address is not where its address puts it in the segment. A program whose code
  // is neither paged nor read-only (-N) is one writable, executable
  // segment aligned only as its sections are.
  const bool one_segment = (this->output_->flags & (VUSK_D_PAGED | VUSK_WP_TEXT)) == 0;
  // Declared program headers: a loadable one holds the sections assigned
  // to it, whatever their flags.
  const std::vector<vusk_file_data::Phdr_record>& declared = this->output_->data->phdr_records;
  // Maps a section to its declared load record; emplace keeps the first record when a section is
  // listed twice.
  std::unordered_map<const vusk_section*, size_t> declared_load;
  if (!this->relocatable_)
    for (size_t r = 0; r < declared.size(); ++r)
      if (declared[r].type == PT_LOAD)
        for (const vusk_section* s : declared[r].sections)
          declared_load.emplace(s, r);
  std::vector<std::vector<uint32_t>> loads;
  bool exidx = false;
  if (!this->relocatable_)
    {
      uint64_t end = 0, load_delta = 0;
      bool writable = false;
      // SIZE_MAX stands for "no declared record", both before the first section and for sections
      // that no record lists.
      size_t load_record = SIZE_MAX;
      for (uint32_t i = 1; i < this->sections_.size(); ++i)
        {
          const Out_section& o = this->sections_[i];
          if ((o.flags & SHF_ALLOC) == 0)
            continue;
          // Thread-local NOBITS sections take no room in a loadable segment. PT_TLS covers them,
          // and the later pass gives them an offset.
          if ((o.flags & SHF_TLS) != 0 && o.type == SHT_NOBITS)
            continue;
          bool w = (o.flags & SHF_WRITE) != 0;
          // The load-address difference; a section whose difference changes starts a new segment.
          uint64_t delta = o.section->lma - o.addr;
          size_t record = SIZE_MAX;
          if (!declared.empty())
            {
              auto it = declared_load.find(o.section);
              record = it == declared_load.end() ? SIZE_MAX : it->second;
            }
          // Without declared headers, a change of writability splits unless one_segment is set;
          // with them, a change of record splits. Example: .text (read-only) followed by .data
          // (writable) gives two segments.
          bool split = declared.empty() ? (w != writable && !one_segment) || delta != load_delta
                                        : record != load_record;
          // A section below the previous section's end also starts a new segment.
          if (loads.empty() || split || o.addr < end)
            loads.emplace_back();
          load_record = record;
          load_delta = delta;
          loads.back().push_back(i);
          writable = w;
          end = o.addr + o.size;
          exidx |= o.type == 0x70000001;
        }
    }
  Dyn_segments dyn = dynamic_segments(this->output_, this->info_);
  // The read-only-after-relocation part: the first writable segment's
  // sections below the end the script placed on a page boundary, or
  // without one its leading sections of those kinds.
  uint32_t relro_first = 0, relro_last = 0;
  const uint64_t relro_start = this->info_->relro_start, relro_end = this->info_->relro_end;
  const bool relro_placed = relro_end > relro_start;
  // Only the first writable segment is searched. With the end placed, sections below relro_start
  // are passed over and the first at or past relro_end stops the search. Without it, the first
  // section whose name is not a relro one stops it.
  if (dyn.relro)
    for (const std::vector<uint32_t>& load : loads)
      {
        if ((this->sections_[load.front()].flags & SHF_WRITE) == 0)
          continue;
        for (uint32_t i : load)
          {
            const Out_section& o = this->sections_[i];
            if (relro_placed ? o.addr < relro_start || o.addr >= relro_end
                             : !is_relro_section(o.name.c_str(), dyn.got_is_relro))
              {
                if (relro_placed && o.addr < relro_start)
                  continue;
                break;
              }
            relro_first = relro_first == 0 ? i : relro_first;
            relro_last = i;
          }
        break;
      }
  // Stays set only when some section was found.
  dyn.relro = relro_first != 0;
  // The thread-local template: from the first to the last TLS section.
  uint32_t tls_first = 0, tls_last = 0;
  // Programs only: the range runs from the first to the last allocated thread-local section by
  // index.
  if (!loads.empty())
    for (uint32_t i = 1; i < this->sections_.size(); ++i)
      if ((this->sections_[i].flags & (SHF_TLS | SHF_ALLOC)) == (SHF_TLS | SHF_ALLOC))
        {
          tls_first = tls_first == 0 ? i : tls_first;
          tls_last = i;
        }
  // One header per loadable segment, plus one for PT_GNU_STACK, one for the exidx segment, the
  // dynamic ones and one for PT_TLS. Example: two loads with no exidx, TLS or dynamic segments
  // give 3. Declared headers replace this count.
  size_t phnum = loads.empty() ? 0
                               : loads.size() + 1 + (exidx ? 1 : 0) + dyn.extra() + (tls_first != 0);
  if (!declared.empty() && !this->relocatable_)
    phnum = declared.size();
  // Sections start after the file header and all the program headers.
  uint64_t off = ehdr + phnum * phdr;
  uint64_t headers_end = off;

  for (const std::vector<uint32_t>& load : loads)
    {
      Segment seg = Segment();
      seg.type = PT_LOAD;
      // A segment starts read-only and gains W and X from its sections; one_segment output is
      // always RWX and aligned to its largest section.
      seg.flags = one_segment ? PF_R | PF_W | PF_X : PF_R;
      seg.align = one_segment ? 1 : page;
      bool first = true;
      uint64_t file_end = 0;
      for (uint32_t i : load)
        {
          Out_section& o = this->sections_[i];
          // File offsets and addresses agree modulo the page size, as
          // the loader maps them.
          if (o.type != SHT_NOBITS || first)
            off += (o.addr - off) % page;
          o.offset = off;
          if (first)
            {
              seg.offset = off;
              seg.vaddr = o.addr;
              seg.paddr = o.section->lma;
              // The first segment also maps the headers when they fit
              // below its first section in the same pages.
              if (&load == &loads.front() && o.addr >= off && off >= headers_end && off < page)
                {
                  seg.vaddr -= off;
                  seg.paddr -= off;
                  seg.offset = 0;
                }
              first = false;
            }
          // Only sections with bytes advance the file position and the segment's file end.
          if (o.type != SHT_NOBITS)
            {
              off += o.size;
              file_end = off;
            }
          if (one_segment)
            seg.align = std::max(seg.align, o.align);
          if ((o.flags & SHF_WRITE) != 0)
            seg.flags |= PF_W;
          if ((o.flags & SHF_EXECINSTR) != 0)
            seg.flags |= PF_X;
          // Memory size runs from the segment start, which is lowered when the headers are mapped,
          // to the end of the latest section.
          seg.memsz = o.addr + o.size - seg.vaddr;
        }
      // Zero when the segment stores no bytes; when the offset was reset to 0, the file size
      // includes the headers.
      seg.filesz = file_end > seg.offset ? file_end - seg.offset : 0;
      this->segments_.push_back(seg);
    }
  // Declared headers replace the segments just built; otherwise the extra segments follow the
  // loads.
  if (!declared.empty() && !this->relocatable_)
    this->make_declared_segments(declared, page, one_segment, headers_end);
  else if (!loads.empty())
    {
      this->add_dynamic_segments(dyn, relro_first, relro_last, phnum);
      if (tls_first != 0)
        this->add_tls_segment(tls_first, tls_last);
      if (exidx)
        for (const Out_section& o : this->sections_)
          if (o.type == 0x70000001 && (o.flags & SHF_ALLOC) != 0)
            {
              // Fields in order: type, flags, offset, vaddr, paddr, filesz, memsz, align.
              this->segments_.push_back(Segment{0x70000001, PF_R, o.offset, o.addr,
                                                o.section->lma, o.size, o.size, 4});
              break;
            }
      // Without PF_X, this asks for a stack that is not executable.
      this->segments_.push_back(Segment{PT_GNU_STACK, PF_R | PF_W, 0, 0, 0, 0, 0, 16});
    }

  // Second pass: everything not yet placed, in index order, aligned after the last offset.
  // Sections a linked output put in a segment already have nonzero offsets, since off starts past
  // the file header; -r output places all its sections here.
  for (uint32_t i = 1; i < this->sections_.size(); ++i)
    {
      Out_section& o = this->sections_[i];
      if (!this->relocatable_ && (o.flags & SHF_ALLOC) != 0 && o.offset != 0)
        continue;
      // NOBITS sections take the current offset but no room.
      if (o.type == SHT_NOBITS)
        {
          o.offset = off;
          continue;
        }
      off = align_to(off, o.align);
      o.offset = off;
      off += o.size;
    }
  // The section header table is word aligned: 4 or 8 bytes.
  off = align_to(off, size / 8);
  this->shoff_ = off;
  this->file_size_ = off + this->sections_.size() * Elf_sizes<size>::shdr_size;
}

// The program headers a script declared, from the sections as laid out:
// each from its first section to its last, from the file start with
// FILEHDR or from the program headers with PHDRS.
template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::make_declared_segments(
    const std::vector<vusk_file_data::Phdr_record>& declared, uint64_t page, bool one_segment,
    uint64_t headers_end)
{
  // Drops the automatic segments built by the load loop.
  this->segments_.clear();
  for (const vusk_file_data::Phdr_record& rec : declared)
    {
      Segment seg = Segment();
      seg.type = rec.type;
      // Loadable records align to the page unless one_segment is set; other records align to their
      // largest section.
      seg.align = rec.type == PT_LOAD && !one_segment ? page : 1;
      uint32_t flags = PF_R;
      const Out_section* first = nullptr;
      const Out_section* last = nullptr;
      uint64_t file_end = 0;
      for (const vusk_section* s : rec.sections)
        {
          const Out_section* o = this->out_of(s);
          // Sections that are not in the output are skipped.
          if (o == nullptr)
            continue;
          first = first == nullptr ? o : first;
          last = o;
          if (o->type != SHT_NOBITS)
            file_end = std::max(file_end, o->offset + o->size);
          if ((o->flags & SHF_WRITE) != 0)
            flags |= PF_W;
          if ((o->flags & SHF_EXECINSTR) != 0)
            flags |= PF_X;
          if (rec.type != PT_LOAD || one_segment)
            seg.align = std::max(seg.align, o->align);
        }
      if (first != nullptr)
        {
          seg.offset = first->offset;
          seg.vaddr = first->addr;
          seg.paddr = first->section->lma;
          seg.memsz = last->addr + last->size - first->addr;
        }
      // FILEHDR starts the segment at offset 0 and PHDRS at the end of the file header. Address
      // and size move back over the gap when the first section lies at or after that start.
      // Example: FILEHDR with the first section at offset 0x1000, address 0x401000 gives offset 0,
      // address 0x400000, and memsz grown by 0x1000.
      if (rec.filehdr || rec.phdrs)
        {
          uint64_t start = rec.filehdr ? 0 : Elf_sizes<size>::ehdr_size;
          if (first == nullptr || first->offset >= start)
            {
              uint64_t back = first != nullptr ? first->offset - start : 0;
              seg.vaddr -= back;
              seg.paddr -= back;
              seg.memsz += back;
              seg.offset = start;
            }
          // The segment then covers the program headers (PHDRS), or at least the file header.
          file_end = std::max(file_end, rec.phdrs ? headers_end : uint64_t(Elf_sizes<size>::ehdr_size));
          seg.memsz = std::max(seg.memsz, file_end - seg.offset);
        }
      seg.filesz = file_end > seg.offset ? file_end - seg.offset : 0;
      // AT and FLAGS given in the script override the computed values.
      if (rec.at_given)
        seg.paddr = rec.at;
      seg.flags = rec.flags_given ? rec.flags : flags;
      this->segments_.push_back(seg);
    }
}

// The dynamic link's segments; the loader wants PT_PHDR and PT_INTERP
// before the loadable ones.
template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::add_dynamic_segments(const Dyn_segments& dyn,
                                                     uint32_t relro_first, uint32_t relro_last,
                                                     size_t phnum)
{
  // Covers one section; a NOBITS section has a memory size but no file bytes.
  auto segment_of = [](const Out_section& o, uint32_t type, uint32_t flags, uint64_t align) {
    return Segment{type, flags, o.offset, o.addr, o.section->lma, o.size,
                   o.type == SHT_NOBITS ? 0 : o.size, align};
  };
  std::vector<Segment> front;
  const Out_section* interp = dyn.interp != nullptr ? this->out_of(dyn.interp) : nullptr;
  // Read before the insert below, which moves the vector's elements. segments_ is not empty here,
  // because this runs only when loads exist.
  const Segment& first = this->segments_.front();
  if (interp != nullptr)
    {
      // The headers are in memory only when the first segment maps them.
      if (first.offset == 0)
        {
          uint64_t off = Elf_sizes<size>::ehdr_size;
          // Covers all PHNUM headers counted in assign_offsets.
          uint64_t bytes = phnum * Elf_sizes<size>::phdr_size;
          front.push_back(Segment{PT_PHDR, PF_R, off, first.vaddr + off, first.paddr + off,
                                  bytes, bytes, size / 8});
        }
      front.push_back(segment_of(*interp, PT_INTERP, PF_R, 1));
    }
  // PT_PHDR and PT_INTERP go before every loadable segment.
  this->segments_.insert(this->segments_.begin(), front.begin(), front.end());
  if (const Out_section* d = dyn.dynamic != nullptr ? this->out_of(dyn.dynamic) : nullptr)
    this->segments_.push_back(segment_of(*d, PT_DYNAMIC, PF_R | PF_W, size / 8));
  if (const Out_section* h = dyn.eh_frame_hdr != nullptr ? this->out_of(dyn.eh_frame_hdr) : nullptr)
    this->segments_.push_back(segment_of(*h, PT_GNU_EH_FRAME, PF_R, 4));
  if (relro_first != 0)
    {
      const Out_section& a = this->sections_[relro_first];
      const Out_section& b = this->sections_[relro_last];
      // Runs from the start of the first relro section to the end of the last.
      Segment r = segment_of(a, PT_GNU_RELRO, PF_R, 1);
      r.memsz = b.addr + b.size - a.addr;
      // A NOBITS last section adds no file bytes, so its offset ends them.
      r.filesz = b.type == SHT_NOBITS ? b.offset - a.offset : b.offset + b.size - a.offset;
      // The loader protects whole pages only: the segment reaches the page
      // boundary the script padded to.
      uint64_t end = this->info_->relro_end;
      // The segment is extended only when relro_end lies above its current end by less than a
      // page. Example: start 0x600000, memsz 0xe30 and relro_end 0x601000 leave a 0x1d0 gap, so
      // memsz becomes 0x1000, and filesz does too when it matched memsz.
      if (end > a.addr + r.memsz && end - a.addr - r.memsz < this->info_->max_page_size)
        {
          if (r.filesz == r.memsz)
            r.filesz = end - a.addr;
          r.memsz = end - a.addr;
        }
      this->segments_.push_back(r);
    }
}

// Builds PT_TLS from the first to the last thread-local section index, skipping non-TLS sections
// in between. File size reaches the end of the last stored section, memory size the end of the
// last section, and alignment is the largest found.
template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::add_tls_segment(uint32_t first, uint32_t last)
{
  const Out_section& a = this->sections_[first];
  Segment tls{PT_TLS, PF_R, a.offset, a.addr, a.section->lma, 0, 0, 1};
  for (uint32_t i = first; i <= last; ++i)
    {
      const Out_section& o = this->sections_[i];
      if ((o.flags & SHF_TLS) == 0)
        continue;
      if (o.type != SHT_NOBITS)
        tls.filesz = o.offset + o.size - a.offset;
      tls.memsz = o.addr + o.size - a.addr;
      tls.align = std::max(tls.align, o.align);
    }
  this->segments_.push_back(tls);
}

// The header's table is built from the frame table as written.
template<int size, bool big_endian>
bool
Sized_writer<size, big_endian>::fill_eh_frame_hdr(unsigned char* image)
{
  // Nothing to build counts as success.
  const Dyn_state* dyn = find_dyn_state(this->output_);
  if (dyn == nullptr || dyn->eh_frame_hdr == nullptr
      || (dyn->eh_frame_hdr->flags & SEC_EXCLUDE) != 0 || dyn->eh_frame_hdr->size == 0)
    return true;
  const Out_section* hdr = this->out_of(dyn->eh_frame_hdr->output_section);
  const Out_section* frames = nullptr;
  // The last allocated .eh_frame found is used.
  for (const Out_section& o : this->sections_)
    if (o.name == ".eh_frame" && (o.flags & SHF_ALLOC) != 0)
      frames = &o;
  if (hdr == nullptr || frames == nullptr)
    return true;
  // The header's offset within its output section, which may be nonzero.
  uint64_t at = dyn->eh_frame_hdr->output_offset;
  return build_eh_frame_hdr(image + frames->offset, frames->size, frames->addr,
                            image + hdr->offset + at, dyn->eh_frame_hdr->size, hdr->addr + at,
                            big_endian, size);
}

// Writes the laid-out file: the header, the program headers right after it, each section's bytes
// and header, then the frame header table. It fails on a size a 32-bit file cannot hold, and on
// any failing system call or section step.
template<int size, bool big_endian>
bool
Sized_writer<size, big_endian>::write_file()
{
  // A 32-bit file cannot describe offsets past 4 GiB.
  if (size == 32 && this->file_size_ > 0xffffffffu)
    return fail(vusk_error_file_too_big);
  Output_image image;
  // Relocatable output is created without execute permission and programs with it; a created file
  // gets MODE less the umask.
  if (!image.open(this->output_->filename, this->file_size_, this->relocatable_ ? 0666 : 0777))
    return false;
  unsigned char* base = image.data();

  Ehdr_write<size, big_endian> eh(base);
  // The remaining identification bytes stay zero.
  unsigned char ident[EI_NIDENT] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3};
  ident[EI_CLASS] = size == 32 ? ELFCLASS32 : ELFCLASS64;
  ident[EI_DATA] = big_endian ? ELFDATA2MSB : ELFDATA2LSB;
  ident[EI_VERSION] = EV_CURRENT;
  eh.put_e_ident(ident);
  // A position-independent program is loaded like a shared object.
  bool pie = this->info_->dynamic != nullptr && this->info_->dynamic->pie;
  eh.put_e_type(this->relocatable_                      ? ET_REL
                : this->info_->shared || pie ? ET_DYN
                                             : ET_EXEC);
  eh.put_e_machine(this->output_->data->e_machine);
  eh.put_e_version(EV_CURRENT);
  eh.put_e_entry(this->relocatable_ ? 0 : this->output_->start_address);
  // With no segments there is no program header table, so its offset and entry size are 0.
  eh.put_e_phoff(this->segments_.empty() ? 0 : Elf_sizes<size>::ehdr_size);
  eh.put_e_shoff(this->shoff_);
  eh.put_e_flags(this->output_->data->e_flags);
  eh.put_e_ehsize(Elf_sizes<size>::ehdr_size);
  eh.put_e_phentsize(this->segments_.empty() ? 0 : Elf_sizes<size>::phdr_size);
  eh.put_e_phnum(static_cast<uint16_t>(this->segments_.size()));
  eh.put_e_shentsize(Elf_sizes<size>::shdr_size);
  // Counts that do not fit the header's fields go into the first
  // section header.
  uint64_t shnum = this->sections_.size();
  // write() appends .shstrtab last, so it is the last section.
  uint64_t shstrndx = shnum - 1;
  // With 70000 sections, more than SHN_LORESERVE, e_shnum is 0 and section 0's size holds 70000.
  // In the same way e_shstrndx becomes SHN_XINDEX, with the real index in section 0's link.
  eh.put_e_shnum(shnum >= SHN_LORESERVE ? 0 : static_cast<uint16_t>(shnum));
  eh.put_e_shstrndx(shstrndx >= SHN_LORESERVE ? SHN_XINDEX : static_cast<uint16_t>(shstrndx));
  // Set before the section headers below are written, since they include section 0.
  if (shnum >= SHN_LORESERVE)
    this->sections_[0].size = shnum;
  if (shstrndx >= SHN_LORESERVE)
    this->sections_[0].link = static_cast<uint32_t>(shstrndx);

  // Program headers start right after the file header, where e_phoff points.
  unsigned char* ph = base + Elf_sizes<size>::ehdr_size;
  for (const Segment& s : this->segments_)
    {
      Phdr_write<size, big_endian> p(ph);
      p.put_p_type(s.type);
      p.put_p_offset(s.offset);
      p.put_p_vaddr(s.vaddr);
      p.put_p_paddr(s.paddr);
      p.put_p_filesz(s.filesz);
      p.put_p_memsz(s.memsz);
      p.put_p_flags(s.flags);
      p.put_p_align(s.align);
      ph += Elf_sizes<size>::phdr_size;
    }

  unsigned char* sh = base + this->shoff_;
  for (const Out_section& o : this->sections_)
    {
      if (o.section != nullptr && o.type != SHT_NOBITS)
        {
          unsigned char* dst = base + o.offset;
          for (vusk_link_order* l = o.section->map_head; l != nullptr; l = l->next)
            {
              // A link order must lie within its section; one that does not fails the write.
              if (l->offset > o.size || o.size - l->offset < l->size)
                return fail(vusk_error_bad_value);
              // A repeated pattern fills the range, and plain data is copied.
              if (l->type == vusk_data_link_order && l->pattern_size != 0)
                fill_repeated(dst + l->offset, l->size, l->contents, l->pattern_size);
              else if (l->type == vusk_data_link_order)
                memcpy(dst + l->offset, l->contents, l->size);
              else if ((l->indirect->flags & SEC_HAS_CONTENTS) != 0 && l->indirect->size != 0
                       && !vusk_get_section_contents(l->indirect->owner, l->indirect,
                                                     dst + l->offset, 0, l->indirect->size))
                return false;
              else if (l->type == vusk_indirect_link_order && !this->relocatable_
                       && !relocate_target_section(this->output_, this->info_, l->indirect,
                                                   dst + l->offset))
                return false;
            }
        }
      else if (o.section == nullptr && !o.bytes.empty())
        memcpy(base + o.offset, o.bytes.data(), o.bytes.size());
      // Target-specific finishing works on the whole written section of a linked output.
      if (o.section != nullptr && o.type != SHT_NOBITS && !this->relocatable_
          && !finish_target_section(this->output_, this->info_,
                                    Output_view{o.type, o.addr, base + o.offset, o.size}))
        return false;
      Shdr_write<size, big_endian> s(sh);
      // Section 0 and any other nameless section get name offset 0.
      s.put_sh_name(o.name.empty() ? 0 : this->shstrtab_.add(o.name.c_str()));
      s.put_sh_type(o.type);
      s.put_sh_flags(o.flags);
      s.put_sh_addr(o.addr);
      s.put_sh_offset(o.offset);
      s.put_sh_size(o.size);
      s.put_sh_link(o.link);
      s.put_sh_info(o.info);
      s.put_sh_addralign(o.align);
      s.put_sh_entsize(o.entsize);
      sh += Elf_sizes<size>::shdr_size;
    }

  // Runs after every section is written, because it reads the output .eh_frame.
  if (!this->relocatable_ && !this->fill_eh_frame_hdr(base))
    return false;

  // The output is not complete on disk until finish succeeds.
  return image.finish();
}

// Builds the symbols and, for -r output, the relocation and group sections, then appends .symtab,
// .symtab_shndx when needed, and .strtab. Symbols come first because relocations and groups name
// symbols by output number.
template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::add_symbol_table()
{
  this->make_symbols();
  if (this->relocatable_)
    {
      this->make_relocations();
      this->fill_groups();
    }

  // The symbol table, its names and the section names come last.
  uint32_t symtab_index = static_cast<uint32_t>(this->sections_.size());
  Out_section symtab = Out_section();
  symtab.name = ".symtab";
  symtab.type = SHT_SYMTAB;
  symtab.align = size / 8;
  symtab.entsize = Elf_sizes<size>::sym_size;
  symtab.info = this->first_global_;
  symtab.bytes.resize(this->symbols_.size() * Elf_sizes<size>::sym_size);
  // A linked output's thread-local symbols are offsets in the template.
  uint64_t tls_start = 0;
  if (!this->relocatable_)
    for (const Out_section& o : this->sections_)
      if ((o.flags & (SHF_TLS | SHF_ALLOC)) == (SHF_TLS | SHF_ALLOC))
        {
          // Example: a template starting at 0x601000 turns a symbol at 0x601010 into 0x10.
          tls_start = o.addr;
          break;
        }
  // Section indexes from SHN_LORESERVE on go into a table of their own.
  Out_section xindex = Out_section();
  for (size_t i = 0; i < this->symbols_.size(); ++i)
    {
      const Out_symbol& o = this->symbols_[i];
      Sym_write<size, big_endian> w(symtab.bytes.data() + i * Elf_sizes<size>::sym_size);
      w.put_st_name(o.name);
      // The low four bits of st_info are the symbol type.
      w.put_st_value(o.in_section && (o.info & 0xf) == STT_TLS ? o.value - tls_start : o.value);
      w.put_st_size(o.size);
      w.put_st_info(o.info);
      w.put_st_other(o.other);
      if (o.in_section && o.shndx >= SHN_LORESERVE)
        {
          // Allocated at the first index that needs it, with one word per symbol and zero for the
          // rest.
          if (xindex.bytes.empty())
            xindex.bytes.resize(this->symbols_.size() * 4);
          Swap<32, big_endian>::writeval(xindex.bytes.data() + i * 4, o.shndx);
          w.put_st_shndx(SHN_XINDEX);
        }
      else
        w.put_st_shndx(static_cast<uint16_t>(o.shndx));
    }
  symtab.size = symtab.bytes.size();
  symtab.link = symtab_index + (xindex.bytes.empty() ? 1 : 2);
  // Only the writer's own relocation and group sections link to the symbol table.
  for (Out_section& o : this->sections_)
    if (o.type == SHT_REL || o.type == SHT_RELA || o.type == SHT_GROUP)
      if (o.section == nullptr)
        o.link = symtab_index;
  this->sections_.push_back(std::move(symtab));
  if (!xindex.bytes.empty())
    {
      xindex.name = ".symtab_shndx";
      xindex.type = SHT_SYMTAB_SHNDX;
      xindex.align = 4;
      xindex.entsize = 4;
      xindex.link = symtab_index;
      xindex.size = xindex.bytes.size();
      this->sections_.push_back(std::move(xindex));
    }
  Out_section strtab = Out_section();
  strtab.name = ".strtab";
  strtab.type = SHT_STRTAB;
  strtab.align = 1;
  // Every symbol name was added while the symbols were made, so the table is complete here.
  strtab.bytes.assign(this->strtab_.bytes().begin(), this->strtab_.bytes().end());
  strtab.size = strtab.bytes.size();
  this->sections_.push_back(std::move(strtab));
}

// Runs the whole write in its required order, each step using the indexes or values that earlier
// ones fixed. It returns false, with the error set, from the first step that fails.
template<int size, bool big_endian>
bool
Sized_writer<size, big_endian>::write()
{
  // Linked outputs only, before the layout reads the output sections.
  if (!this->relocatable_ && !prepare_target_sections(this->output_, this->info_))
    return false;
  this->lay_out_sections();
  if (!this->relocatable_)
    {
      // Gives the dynamic code output indexes without exposing the writer.
      auto index = [this](const vusk_section* s) { return this->output_index(s); };
      if (!finish_dynamic_sections(this->output_, this->info_, index))
        return false;
      for (const Link_fix& f : dynamic_section_links(this->output_))
        {
          uint32_t of = index(f.of);
          // A section that is not in the output takes no link.
          if (of == 0)
            continue;
          this->sections_[of].link = index(f.link);
          this->sections_[of].info = f.info;
        }
    }
  // Runs before the symbols are made, since they copy __ehdr_start's value.
  if (!this->relocatable_)
    this->place_file_header_symbol();
  // A stripped program carries no symbol table; relocatable output
  // always does, its relocations name the symbols.
  if (this->relocatable_ || !this->info_->strip_all)
    this->add_symbol_table();
  // Every section name goes into the table before its bytes are taken.
  for (const Out_section& o : this->sections_)
    this->shstrtab_.add(o.name.c_str());
  // Its own name too, since .shstrtab is itself a section.
  this->shstrtab_.add(".shstrtab");
  Out_section shstrtab = Out_section();
  shstrtab.name = ".shstrtab";
  shstrtab.type = SHT_STRTAB;
  shstrtab.align = 1;
  shstrtab.bytes.assign(this->shstrtab_.bytes().begin(), this->shstrtab_.bytes().end());
  shstrtab.size = shstrtab.bytes.size();
  this->sections_.push_back(std::move(shstrtab));

  // Runs after every section exists, because the program header count and the section header
  // offset depend on the whole list.
  this->assign_offsets();
  // Each output section learns its file offset.
  for (const Out_section& o : this->sections_)
    if (o.section != nullptr)
      o.section->filepos = o.offset;
  return this->write_file();
}

}  // namespace

// Dispatches on the output's class and byte order, then runs the format's after-write hook, if
// there is one, only when writing succeeded.
bool
vusk_final_link(vusk* output, vusk_link_info* info)
{
  const vusk_file_data* d = output->data;
  bool written;
  if (d->elf_size == 32)
    written = d->big_endian ? Sized_writer<32, true>(output, info).write()
                            : Sized_writer<32, false>(output, info).write();
  else
    written = d->big_endian ? Sized_writer<64, true>(output, info).write()
                            : Sized_writer<64, false>(output, info).write();
  return written && (d->after_write == nullptr || d->after_write(output));
}
