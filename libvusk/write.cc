// The final link's writer: lays the output file out and writes the file
// header, the sections from their link orders, the program headers of a
// program, the symbol table and, for a relocatable output, the input
// relocations moved to their output places.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "elf/elf.h"
#include "libvusk/internal.h"
#include "libvusk/link-internal.h"
#include "libvusk/output-internal.h"

namespace
{

using namespace quarn::elf;
using namespace quarn::vusk_impl;

// Names of one string table, each stored once.
class String_table
{
 public:
  String_table() { this->bytes_.push_back('\0'); }
  uint32_t add(const char* name)
  {
    if (name == nullptr || *name == '\0')
      return 0;
    auto it = this->offsets_.find(name);
    if (it != this->offsets_.end())
      return it->second;
    uint32_t off = static_cast<uint32_t>(this->bytes_.size());
    this->bytes_.append(name);
    this->bytes_.push_back('\0');
    this->offsets_.emplace(name, off);
    return off;
  }
  const std::string& bytes() const { return this->bytes_; }

 private:
  std::string bytes_;
  std::unordered_map<std::string, uint32_t> offsets_;
};

struct Out_symbol
{
  uint32_t name;
  uint64_t value;
  uint64_t size;
  unsigned char info;
  unsigned char other;
  uint16_t shndx;
};

struct Out_section
{
  vusk_section* section;    // null for the writer's own tables
  std::string name;
  uint32_t type;
  uint64_t flags;
  uint64_t addr;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
  uint32_t info;
  uint64_t align;
  uint64_t entsize;
  std::vector<unsigned char> bytes;  // the writer's own tables
};

uint64_t
align_to(uint64_t value, uint64_t align)
{
  return align <= 1 ? value : (value + align - 1) / align * align;
}

template<int size, bool big_endian>
class Sized_writer
{
 public:
  Sized_writer(vusk* output, vusk_link_info* info)
    : output_(output), info_(info), relocatable_(info->relocatable)
  { }

  bool write();

 private:
  typedef typename Elf_types<size>::Elf_Addr Addr;

  void lay_out_sections();
  void make_symbols();
  void place_file_header_symbol();
  void add_local_symbols(vusk* file);
  void add_global_symbol(vusk_link_hash_entry* h);
  void make_relocations();
  uint32_t map_reloc_symbol(vusk* file, uint32_t r_sym);
  void assign_offsets();
  bool write_file();

  // The output index of the section SECTION went to; 0 when discarded.
  uint32_t output_index(const vusk_section* section) const
  {
    if (section == nullptr || section->output_section == nullptr)
      return 0;
    auto it = this->index_of_.find(section->output_section);
    return it == this->index_of_.end() ? 0 : it->second;
  }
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
  std::unordered_map<const vusk_section*, uint32_t> index_of_;
  String_table strtab_, shstrtab_;
  std::vector<Out_symbol> symbols_;
  uint32_t first_global_ = 0;
  std::unordered_map<const vusk*, std::vector<uint32_t>> local_map_;
  std::unordered_map<const vusk_link_hash_entry*, uint32_t> global_map_;
  std::vector<uint32_t> section_symbol_;    // by output index
  struct Segment
  {
    uint32_t type, flags;
    uint64_t offset, vaddr, paddr, filesz, memsz, align;
  };
  std::vector<Segment> segments_;
  uint64_t shoff_ = 0;
  uint64_t file_size_ = 0;
};

template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::lay_out_sections()
{
  this->sections_.push_back(Out_section());
  for (vusk_section* s = this->output_->sections; s != nullptr; s = s->next)
    {
      if ((s->flags & SEC_EXCLUDE) != 0)
        continue;
      Out_section o = Out_section();
      o.section = s;
      o.name = s->name;
      const vusk_section* first = nullptr;
      for (vusk_link_order* l = s->map_head; l != nullptr && first == nullptr; l = l->next)
        if (l->type == vusk_indirect_link_order)
          first = l->indirect;
      bool contents = (s->flags & SEC_HAS_CONTENTS) != 0 && (s->flags & SEC_NEVER_LOAD) == 0;
      if (!contents)
        o.type = SHT_NOBITS;
      else if (first != nullptr && first->elf_type != SHT_NOBITS && first->elf_type != SHT_NULL)
        o.type = first->elf_type;
      else
        o.type = SHT_PROGBITS;
      if ((s->flags & SEC_ALLOC) != 0)
        {
          o.flags |= SHF_ALLOC;
          if ((s->flags & SEC_READONLY) == 0)
            o.flags |= SHF_WRITE;
          if ((s->flags & SEC_CODE) != 0)
            o.flags |= SHF_EXECINSTR;
        }
      if ((s->flags & SEC_THREAD_LOCAL) != 0)
        o.flags |= SHF_TLS;
      if ((s->flags & SEC_MERGE) != 0 && first != nullptr)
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
      o.addr = this->relocatable_ ? 0 : s->vma;
      o.size = s->size;
      o.align = uint64_t(1) << s->alignment_power;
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
          if (link < d->by_index.size() && d->by_index[link] != nullptr)
            o.link = this->output_index(d->by_index[link]);
          // Sections the link made name no section of their own.
          if (o.link != 0)
            break;
        }
    }
}

template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::add_local_symbols(vusk* file)
{
  if (!read_symbols(file, false))
    return;
  const std::vector<vusk_symbol>& table = file->data->symtab;
  std::vector<uint32_t>& map = this->local_map_[file];
  map.assign(table.size() + 1, 0);
  for (size_t i = 0; i < table.size(); ++i)
    {
      const vusk_symbol& sym = table[i];
      if ((sym.flags & (VSYM_LOCAL | VSYM_SECTION_SYM | VSYM_FILE)) == 0)
        continue;
      const vusk_section* sec = sym.section;
      Out_symbol o = Out_symbol();
      o.info = sym.is_elf ? sym.elf.info : 0;
      o.other = sym.is_elf ? sym.elf.other : 0;
      o.size = sym.is_elf ? sym.elf.size : 0;
      if ((sym.flags & VSYM_FILE) != 0)
        {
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
              o.info = elf_st_info(STB_LOCAL, STT_NOTYPE);
              o.size = 0;
              o.value = this->address_of(sec);
              o.shndx = static_cast<uint16_t>(shndx);
              map[i + 1] = static_cast<uint32_t>(this->symbols_.size());
              this->symbols_.push_back(o);
              continue;
            }
          if (this->info_->strip_all)
            continue;
          o.shndx = static_cast<uint16_t>(shndx);
          o.value = this->address_of(sec) + sym.value;
        }
      o.name = this->strtab_.add(sym.name);
      map[i + 1] = static_cast<uint32_t>(this->symbols_.size());
      this->symbols_.push_back(o);
    }
}

template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::add_global_symbol(vusk_link_hash_entry* h)
{
  Out_symbol o = Out_symbol();
  unsigned char bind = STB_GLOBAL;
  switch (h->type)
    {
    case vusk_link_hash_defined:
    case vusk_link_hash_defweak:
      {
        bind = h->type == vusk_link_hash_defweak ? STB_WEAK : STB_GLOBAL;
        const vusk_section* sec = h->u.def.section;
        if (h->def_dynamic)
          {
            if (!h->ref_regular)
              return;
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
        if (shndx == 0 || (sec->flags & SEC_EXCLUDE) != 0)
          return;
        o.shndx = static_cast<uint16_t>(shndx);
        o.value = this->address_of(sec) + h->u.def.value;
        o.size = h->elf_size;
        break;
      }
    case vusk_link_hash_undefined:
    case vusk_link_hash_undefweak:
      if (!h->ref_regular)
        return;
      bind = h->type == vusk_link_hash_undefweak ? STB_WEAK : STB_GLOBAL;
      o.shndx = SHN_UNDEF;
      break;
    case vusk_link_hash_common:
      o.shndx = SHN_COMMON;
      o.value = uint64_t(1) << h->u.c.alignment_power;
      o.size = h->u.c.size;
      break;
    default:
      return;
    }
  unsigned char type = h->elf_type;
  if (h->type == vusk_link_hash_common)
    type = STT_OBJECT;
  o.info = elf_st_info(bind, type);
  o.other = h->elf_other;
  // A symbol hidden from other modules stays in a program as a local.
  o.name = this->strtab_.add(h->name);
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
  if (h == nullptr || h->type != vusk_link_hash_defined || h->script_def
      || !vusk_is_abs_section(h->u.def.section) || h->u.def.value != 0)
    return;
  uint64_t page = this->info_->max_page_size != 0 ? this->info_->max_page_size : 0x10000;
  for (const Out_section& o : this->sections_)
    if ((o.flags & SHF_ALLOC) != 0)
      {
        if (o.addr % page >= Elf_sizes<size>::ehdr_size)
          h->u.def.value = o.addr - o.addr % page;
        return;
      }
}

template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::make_symbols()
{
  this->symbols_.push_back(Out_symbol());
  this->section_symbol_.assign(this->sections_.size(), 0);
  if (this->relocatable_)
    for (uint32_t i = 1; i < this->sections_.size(); ++i)
      {
        Out_symbol o = Out_symbol();
        o.info = elf_st_info(STB_LOCAL, STT_SECTION);
        o.shndx = static_cast<uint16_t>(i);
        this->section_symbol_[i] = static_cast<uint32_t>(this->symbols_.size());
        this->symbols_.push_back(o);
      }
  for (vusk* file = this->info_->input_bfds; file != nullptr; file = file->link_next)
    if (file->format == vusk_object && file->data->e_type == ET_REL)
      this->add_local_symbols(file);
  this->first_global_ = static_cast<uint32_t>(this->symbols_.size());
  vusk_link_hash_traverse(this->info_->hash,
                          [](vusk_link_hash_entry* h, void* arg) {
                            static_cast<Sized_writer*>(arg)->add_global_symbol(h);
                            return true;
                          },
                          this);
}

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
      return it == this->local_map_.end() || r_sym >= it->second.size() ? 0 : it->second[r_sym];
    }
  vusk_link_hash_entry* h
      = vusk_wrapped_link_hash_lookup(file, this->info_, sym.name, false, false, true);
  auto it = this->global_map_.find(h);
  return it == this->global_map_.end() ? 0 : it->second;
}

template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::make_relocations()
{
  uint32_t count = static_cast<uint32_t>(this->sections_.size());
  for (uint32_t i = 1; i < count; ++i)
    {
      vusk_section* out = this->sections_[i].section;
      Out_section rel = Out_section();
      bool started = false;
      for (vusk_link_order* l = out->map_head; l != nullptr; l = l->next)
        {
          if (l->type != vusk_indirect_link_order || (l->indirect->flags & SEC_RELOC) == 0)
            continue;
          vusk_section* in = l->indirect;
          vusk* file = in->owner;
          const vusk_file_data* d = file->data;
          for (unsigned int r = 1; r < d->shdrs.size(); ++r)
            {
              const vusk_file_data::Shdr_info& rs = d->shdrs[r];
              if ((rs.type != SHT_REL && rs.type != SHT_RELA) || rs.info != in->index
                  || (rs.flags & SHF_ALLOC) != 0 || rs.entsize == 0)
                continue;
              bool rela = rs.type == SHT_RELA;
              if (!started)
                {
                  started = true;
                  rel.type = rs.type;
                  rel.name = std::string(rela ? ".rela" : ".rel") + out->name;
                  rel.entsize = rela ? Elf_sizes<size>::rela_size : Elf_sizes<size>::rel_size;
                  rel.align = size / 8;
                  rel.info = i;
                  rel.flags = SHF_INFO_LINK;
                }
              if ((rel.type == SHT_RELA) != rela || rs.entsize != rel.entsize)
                continue;
              const unsigned char* p = section_bytes(d, r);
              for (uint64_t off = 0; off + rs.entsize <= rs.size; off += rs.entsize)
                {
                  size_t at = rel.bytes.size();
                  rel.bytes.resize(at + rs.entsize);
                  unsigned char* q = rel.bytes.data() + at;
                  if (rela)
                    {
                      Rela<size, big_endian> src(p + off);
                      Rela_write<size, big_endian> dst(q);
                      dst.put_r_offset(src.get_r_offset() + in->output_offset);
                      dst.put_r_info(this->map_reloc_symbol(file, src.get_r_sym()),
                                     src.get_r_type());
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
          this->sections_.push_back(std::move(rel));
        }
    }
}

template<int size, bool big_endian>
void
Sized_writer<size, big_endian>::assign_offsets()
{
  const uint64_t ehdr = Elf_sizes<size>::ehdr_size;
  const uint64_t phdr = Elf_sizes<size>::phdr_size;
  uint64_t page = this->info_->max_page_size != 0 ? this->info_->max_page_size : 0x10000;

  // Loadable segments: sections in list order; a segment ends where
  // writability changes or addresses go backwards.
  std::vector<std::vector<uint32_t>> loads;
  bool exidx = false;
  if (!this->relocatable_)
    {
      uint64_t end = 0;
      bool writable = false;
      for (uint32_t i = 1; i < this->sections_.size(); ++i)
        {
          const Out_section& o = this->sections_[i];
          if ((o.flags & SHF_ALLOC) == 0)
            continue;
          if ((o.flags & SHF_TLS) != 0 && o.type == SHT_NOBITS)
            continue;
          bool w = (o.flags & SHF_WRITE) != 0;
          if (loads.empty() || w != writable || o.addr < end)
            loads.emplace_back();
          loads.back().push_back(i);
          writable = w;
          end = o.addr + o.size;
          exidx |= o.type == 0x70000001;
        }
    }
  bool tls = false;
  for (const Out_section& o : this->sections_)
    tls |= !this->relocatable_ && (o.flags & SHF_TLS) != 0 && (o.flags & SHF_ALLOC) != 0;
  size_t phnum = loads.empty() ? 0 : loads.size() + 1 + (exidx ? 1 : 0) + (tls ? 1 : 0);
  uint64_t off = ehdr + phnum * phdr;
  uint64_t headers_end = off;

  for (const std::vector<uint32_t>& load : loads)
    {
      Segment seg = Segment();
      seg.type = PT_LOAD;
      seg.flags = PF_R;
      seg.align = page;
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
          if (o.type != SHT_NOBITS)
            {
              off += o.size;
              file_end = off;
            }
          if ((o.flags & SHF_WRITE) != 0)
            seg.flags |= PF_W;
          if ((o.flags & SHF_EXECINSTR) != 0)
            seg.flags |= PF_X;
          seg.memsz = o.addr + o.size - seg.vaddr;
        }
      seg.filesz = file_end > seg.offset ? file_end - seg.offset : 0;
      this->segments_.push_back(seg);
    }
  if (!loads.empty())
    {
      if (exidx)
        for (const Out_section& o : this->sections_)
          if (o.type == 0x70000001 && (o.flags & SHF_ALLOC) != 0)
            {
              this->segments_.push_back(Segment{0x70000001, PF_R, o.offset, o.addr,
                                                o.section->lma, o.size, o.size, 4});
              break;
            }
      if (tls)
        {
          // The thread-local template: the TLS sections, which stand
          // together.
          Segment seg = Segment{PT_TLS, PF_R, 0, 0, 0, 0, 0, 1};
          bool first = true;
          for (const Out_section& o : this->sections_)
            {
              if ((o.flags & SHF_TLS) == 0 || (o.flags & SHF_ALLOC) == 0)
                continue;
              if (first)
                {
                  seg.offset = o.offset;
                  seg.vaddr = o.addr;
                  seg.paddr = o.section->lma;
                  first = false;
                }
              if (o.type != SHT_NOBITS)
                seg.filesz = o.offset + o.size - seg.offset;
              seg.memsz = o.addr + o.size - seg.vaddr;
              seg.align = std::max(seg.align, o.align);
            }
          this->segments_.push_back(seg);
        }
      this->segments_.push_back(Segment{PT_GNU_STACK, PF_R | PF_W, 0, 0, 0, 0, 0, 16});
    }

  for (uint32_t i = 1; i < this->sections_.size(); ++i)
    {
      Out_section& o = this->sections_[i];
      if (!this->relocatable_ && (o.flags & SHF_ALLOC) != 0 && o.offset != 0)
        continue;
      if (o.type == SHT_NOBITS)
        {
          o.offset = off;
          continue;
        }
      off = align_to(off, o.align);
      o.offset = off;
      off += o.size;
    }
  off = align_to(off, size / 8);
  this->shoff_ = off;
  this->file_size_ = off + this->sections_.size() * Elf_sizes<size>::shdr_size;
}

template<int size, bool big_endian>
bool
Sized_writer<size, big_endian>::write_file()
{
  std::vector<unsigned char> image(this->file_size_);
  unsigned char* base = image.data();

  Ehdr_write<size, big_endian> eh(base);
  unsigned char ident[EI_NIDENT] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3};
  ident[EI_CLASS] = size == 32 ? ELFCLASS32 : ELFCLASS64;
  ident[EI_DATA] = big_endian ? ELFDATA2MSB : ELFDATA2LSB;
  ident[EI_VERSION] = EV_CURRENT;
  eh.put_e_ident(ident);
  eh.put_e_type(this->relocatable_ ? ET_REL : this->info_->shared ? ET_DYN : ET_EXEC);
  eh.put_e_machine(this->output_->data->e_machine);
  eh.put_e_version(EV_CURRENT);
  eh.put_e_entry(this->relocatable_ ? 0 : this->output_->start_address);
  eh.put_e_phoff(this->segments_.empty() ? 0 : Elf_sizes<size>::ehdr_size);
  eh.put_e_shoff(this->shoff_);
  eh.put_e_flags(this->output_->data->e_flags);
  eh.put_e_ehsize(Elf_sizes<size>::ehdr_size);
  eh.put_e_phentsize(this->segments_.empty() ? 0 : Elf_sizes<size>::phdr_size);
  eh.put_e_phnum(static_cast<uint16_t>(this->segments_.size()));
  eh.put_e_shentsize(Elf_sizes<size>::shdr_size);
  eh.put_e_shnum(static_cast<uint16_t>(this->sections_.size()));
  eh.put_e_shstrndx(static_cast<uint16_t>(this->sections_.size() - 1));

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
              if (l->offset > o.size || o.size - l->offset < l->size)
                return fail(vusk_error_bad_value);
              if (l->type == vusk_data_link_order)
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
      if (o.section != nullptr && o.type != SHT_NOBITS && !this->relocatable_
          && !finish_target_section(this->output_, this->info_,
                                    Output_view{o.type, o.addr, base + o.offset, o.size}))
        return false;
      Shdr_write<size, big_endian> s(sh);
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

  int fd = open(this->output_->filename, O_WRONLY | O_CREAT | O_TRUNC,
                this->relocatable_ ? 0666 : 0777);
  if (fd < 0)
    return fail(vusk_error_system_call);
  const unsigned char* p = image.data();
  size_t left = image.size();
  while (left != 0)
    {
      ssize_t n = ::write(fd, p, left);
      if (n <= 0)
        {
          close(fd);
          return fail(vusk_error_system_call);
        }
      p += n;
      left -= static_cast<size_t>(n);
    }
  return close(fd) == 0 || fail(vusk_error_system_call);
}

template<int size, bool big_endian>
bool
Sized_writer<size, big_endian>::write()
{
  if (!this->relocatable_ && !prepare_target_sections(this->output_, this->info_))
    return false;
  this->lay_out_sections();
  if (!this->relocatable_)
    this->place_file_header_symbol();
  this->make_symbols();
  if (this->relocatable_)
    this->make_relocations();

  // The symbol table, its names and the section names come last.
  uint32_t symtab_index = static_cast<uint32_t>(this->sections_.size());
  Out_section symtab = Out_section();
  symtab.name = ".symtab";
  symtab.type = SHT_SYMTAB;
  symtab.align = size / 8;
  symtab.entsize = Elf_sizes<size>::sym_size;
  symtab.link = symtab_index + 1;
  symtab.info = this->first_global_;
  symtab.bytes.resize(this->symbols_.size() * Elf_sizes<size>::sym_size);
  for (size_t i = 0; i < this->symbols_.size(); ++i)
    {
      const Out_symbol& o = this->symbols_[i];
      Sym_write<size, big_endian> w(symtab.bytes.data() + i * Elf_sizes<size>::sym_size);
      w.put_st_name(o.name);
      w.put_st_value(o.value);
      w.put_st_size(o.size);
      w.put_st_info(o.info);
      w.put_st_other(o.other);
      w.put_st_shndx(o.shndx);
    }
  symtab.size = symtab.bytes.size();
  for (Out_section& o : this->sections_)
    if (o.type == SHT_REL || o.type == SHT_RELA)
      if (o.section == nullptr)
        o.link = symtab_index;
  this->sections_.push_back(std::move(symtab));
  Out_section strtab = Out_section();
  strtab.name = ".strtab";
  strtab.type = SHT_STRTAB;
  strtab.align = 1;
  strtab.bytes.assign(this->strtab_.bytes().begin(), this->strtab_.bytes().end());
  strtab.size = strtab.bytes.size();
  this->sections_.push_back(std::move(strtab));
  // Every section name goes into the table before its bytes are taken.
  for (const Out_section& o : this->sections_)
    this->shstrtab_.add(o.name.c_str());
  this->shstrtab_.add(".shstrtab");
  Out_section shstrtab = Out_section();
  shstrtab.name = ".shstrtab";
  shstrtab.type = SHT_STRTAB;
  shstrtab.align = 1;
  shstrtab.bytes.assign(this->shstrtab_.bytes().begin(), this->shstrtab_.bytes().end());
  shstrtab.size = shstrtab.bytes.size();
  this->sections_.push_back(std::move(shstrtab));

  this->assign_offsets();
  return this->write_file();
}

}  // namespace

bool
vusk_final_link(vusk* output, vusk_link_info* info)
{
  const vusk_file_data* d = output->data;
  if (d->elf_size == 32)
    return d->big_endian ? Sized_writer<32, true>(output, info).write()
                         : Sized_writer<32, false>(output, info).write();
  return d->big_endian ? Sized_writer<64, true>(output, info).write()
                       : Sized_writer<64, false>(output, info).write();
}
