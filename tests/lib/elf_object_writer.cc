// The test-only ELF object writer: see elf_object_writer.h.

#include "elf_object_writer.h"

#include <cassert>
#include <cstdio>

#include "elf/elf.h"

namespace quarn {
namespace testing {

namespace {

// A string table under construction: the leading empty string, then each
// name once.
class String_table
{
 public:
  // data_ starts with a single zero byte, so offset 0 names the empty string; add returns that
  // offset for every empty name.
  String_table() : data_(1, '\0') { }

  // Appends the name plus a terminating zero and returns the name's start offset. On a fresh
  // table, add("a") returns 1 and a following add("bc") returns 3. A name added twice is stored
  // twice, at two different offsets.
  uint32_t
  add(const std::string& s)
  {
    if (s.empty())
      return 0;
    uint32_t offset = static_cast<uint32_t>(this->data_.size());
    this->data_.insert(this->data_.end(), s.begin(), s.end());
    this->data_.push_back('\0');
    return offset;
  }

  const std::vector<unsigned char>&
  data() const
  { return this->data_; }

 private:
  std::vector<unsigned char> data_;
};

// Adds align - 1 and clears the low bits, which takes align to be a power of two; for example,
// align_up(13, 8) = 20 & ~7 = 16. An align of 0 or 1 returns VALUE unchanged.
uint64_t
align_up(uint64_t value, uint64_t align)
{
  if (align <= 1)
    return value;
  return (value + align - 1) & ~(align - 1);
}

} // namespace

// A new writer makes an ET_REL object with OS/ABI 0 until set_e_type or set_osabi changes that.
Elf_object_writer::Elf_object_writer(int size, bool big_endian,
                                     uint16_t machine, uint32_t flags)
  : size_(size), big_endian_(big_endian), machine_(machine), flags_(flags),
    e_type_(elf::ET_REL), osabi_(0)
{
  assert(size == 32 || size == 64);
}

unsigned int
Elf_object_writer::add_section(const std::string& name, uint32_t type,
                               uint64_t flags, uint64_t addralign,
                               const std::vector<unsigned char>& contents,
                               uint64_t entsize, uint64_t nobits_size)
{
  // The order of sections_ fixes the section indices, and link and info start at 0. The returned
  // size after the push makes the first section index 1, matching do_bytes, which puts the null
  // section at 0.
  this->sections_.push_back(Section{name, type, flags, addralign, entsize,
                                    nobits_size, 0, 0, contents});
  return static_cast<unsigned int>(this->sections_.size());
}

void
Elf_object_writer::set_link_info(unsigned int shndx, uint32_t link,
                                 uint32_t info)
{
  // Section indices are 1-based, so index shndx lives in slot shndx - 1.
  assert(shndx >= 1 && shndx <= this->sections_.size());
  this->sections_[shndx - 1].link = link;
  this->sections_[shndx - 1].info = info;
}

std::vector<unsigned char>&
Elf_object_writer::contents(unsigned int shndx)
{
  assert(shndx >= 1 && shndx <= this->sections_.size());
  return this->sections_[shndx - 1].contents;
}

unsigned int
Elf_object_writer::add_symbol(const std::string& name, uint64_t value,
                              uint64_t size, unsigned char bind,
                              unsigned char type, uint32_t shndx,
                              unsigned char other)
{
  // The brace initializer follows the struct's member order, which puts other before shndx, unlike
  // the parameter order.
  this->symbols_.push_back(Symbol{name, value, size, bind, type, other,
                                  shndx});
  // The handle is the 0-based position in add order, not the final table index; symbol_index turns
  // one into the other.
  return static_cast<unsigned int>(this->symbols_.size() - 1);
}

unsigned int
Elf_object_writer::add_section_symbol(unsigned int shndx)
{
  return this->add_symbol("", 0, 0, elf::STB_LOCAL, elf::STT_SECTION, shndx);
}

// Keeps at most one list per target section. The first call creates the list with the kind asked
// for, and a later call with the other kind trips the assert. Lists stay in creation order, which
// fixes the order of the relocation sections in the output.
Elf_object_writer::Reloc_list&
Elf_object_writer::relocs_for(unsigned int target_shndx, bool rela)
{
  assert(target_shndx >= 1 && target_shndx <= this->sections_.size());
  for (Reloc_list& list : this->reloc_lists_)
    if (list.target == target_shndx)
      {
        assert(list.rela == rela);
        return list;
      }
  // The push may reallocate reloc_lists_, so callers use the returned reference at once, before
  // any other list is created.
  this->reloc_lists_.push_back(Reloc_list{target_shndx, rela, {}});
  return this->reloc_lists_.back();
}

void
Elf_object_writer::add_rela(unsigned int target_shndx, uint64_t offset,
                            int symbol, uint32_t type, int64_t addend)
{
  this->relocs_for(target_shndx, true).relocs.push_back(
    Reloc{offset, symbol, type, addend});
}

void
Elf_object_writer::add_rel(unsigned int target_shndx, uint64_t offset,
                           int symbol, uint32_t type)
{
  this->relocs_for(target_shndx, false).relocs.push_back(
    Reloc{offset, symbol, type, 0});
}

// Mirrors the ordering in do_bytes: index 0 is the null symbol, locals take 1..L in add order, and
// the others follow. For symbols added as G0 (global), L1 (local), G2: L1 → 1, G0 → 1 + 1 = 2, G2
// → 1 + 1 + 1 = 3.
unsigned int
Elf_object_writer::symbol_index(unsigned int handle) const
{
  assert(handle < this->symbols_.size());
  bool local = this->symbols_[handle].bind == elf::STB_LOCAL;
  unsigned int index = 1;
  if (!local)
    for (const Symbol& sym : this->symbols_)
      index += sym.bind == elf::STB_LOCAL;
  for (unsigned int i = 0; i < handle; ++i)
    index += (this->symbols_[i].bind == elf::STB_LOCAL) == local;
  return index;
}

template<int size, bool big_endian>
std::vector<unsigned char>
Elf_object_writer::do_bytes() const
{
  typedef elf::Elf_sizes<size> Sizes;

  // The symbol table: null, locals, then the others.
  String_table strtab;
  // The table starts with one zeroed entry, the null symbol.
  std::vector<unsigned char> symtab(Sizes::sym_size, 0);
  unsigned int nlocals = 1;
  // Pass 0 writes the locals and pass 1 the rest, each in add order. nlocals counts the null
  // symbol plus the locals, and it becomes .symtab's sh_info, the index of the first non-local
  // symbol.
  for (int pass = 0; pass < 2; ++pass)
    for (const Symbol& sym : this->symbols_)
      {
        if ((sym.bind == elf::STB_LOCAL) != (pass == 0))
          continue;
        size_t at = symtab.size();
        symtab.resize(at + Sizes::sym_size);
        elf::Sym_write<size, big_endian> w(&symtab[at]);
        w.put_st_name(strtab.add(sym.name));
        w.put_st_value(sym.value);
        w.put_st_size(sym.size);
        w.put_st_info(sym.bind, sym.type);
        w.put_st_other(sym.other);
        w.put_st_shndx(static_cast<elf::Elf_Half>(sym.shndx));
        nlocals += pass == 0;
      }

  // The section list: null, the user's, relocations, symtab, strtab,
  // shstrtab.
  std::vector<Section> all;
  // Putting the null section at index 0 lets user section k sit at all[k], matching the index
  // add_section returned.
  all.push_back(Section{"", elf::SHT_NULL, 0, 0, 0, 0, 0, 0, {}});
  all.insert(all.end(), this->sections_.begin(), this->sections_.end());
  // Computed before the relocation sections are pushed: the null section, the user sections, then
  // one section per list. With 2 user sections and 1 list, all.size() is 3, so .symtab lands at 4
  // and .strtab at 5, which is .symtab's sh_link.
  unsigned int symtab_index =
    static_cast<unsigned int>(all.size() + this->reloc_lists_.size());
  for (const Reloc_list& list : this->reloc_lists_)
    {
      int entsize = list.rela ? Sizes::rela_size : Sizes::rel_size;
      std::vector<unsigned char> data(list.relocs.size() * entsize);
      for (size_t i = 0; i < list.relocs.size(); ++i)
        {
          const Reloc& r = list.relocs[i];
          // -1 maps to symbol 0, and values below -1 decode to a raw index; for example,
          // raw_symbol(5) is -7, which decodes back to 5. Non-negative handles map to their final
          // table position.
          uint32_t sym = r.symbol == -1  ? 0
                         : r.symbol < -1 ? static_cast<uint32_t>(raw_symbol_index(r.symbol))
                                         : this->symbol_index(r.symbol);
          if (list.rela)
            {
              elf::Rela_write<size, big_endian> w(&data[i * entsize]);
              w.put_r_offset(r.offset);
              w.put_r_info(sym, r.type);
              w.put_r_addend(r.addend);
            }
          else
            {
              elf::Rel_write<size, big_endian> w(&data[i * entsize]);
              w.put_r_offset(r.offset);
              w.put_r_info(sym, r.type);
            }
        }
      const std::string& target = this->sections_[list.target - 1].name;
      // The name is the .rela or .rel prefix plus the target's name. sh_link points at .symtab and
      // sh_info at the target, flagged by SHF_INFO_LINK, with an alignment of 4 or 8 bytes.
      all.push_back(Section{(list.rela ? ".rela" : ".rel") + target,
                            list.rela ? elf::SHT_RELA : elf::SHT_REL,
                            elf::SHF_INFO_LINK, size / 8,
                            static_cast<uint64_t>(entsize), 0, symtab_index,
                            list.target, std::move(data)});
    }
  all.push_back(Section{".symtab", elf::SHT_SYMTAB, 0, size / 8,
                        Sizes::sym_size, 0, symtab_index + 1, nlocals,
                        symtab});
  all.push_back(Section{".strtab", elf::SHT_STRTAB, 0, 1, 0, 0, 0, 0,
                        strtab.data()});
  String_table shstrtab;
  std::vector<uint32_t> names;
  // Names for every earlier section are collected before .shstrtab is appended, and its own name
  // is pushed separately, so names[i] lines up with all[i]. The null section's empty name yields
  // offset 0.
  for (const Section& s : all)
    names.push_back(shstrtab.add(s.name));
  names.push_back(shstrtab.add(".shstrtab"));
  all.push_back(Section{".shstrtab", elf::SHT_STRTAB, 0, 1, 0, 0, 0, 0,
                        shstrtab.data()});

  // Contents after the file header, then the section headers.
  std::vector<unsigned char> out(Sizes::ehdr_size, 0);
  std::vector<uint64_t> offsets(all.size(), 0);
  // Each section starts at its alignment. An SHT_NOBITS section gets an offset, but no padding or
  // contents are written for it, so the next section may share that offset. Entry 0 keeps offset
  // 0.
  for (size_t i = 1; i < all.size(); ++i)
    {
      offsets[i] = align_up(out.size(), all[i].addralign);
      if (all[i].type == elf::SHT_NOBITS)
        continue;
      out.resize(offsets[i], 0);
      out.insert(out.end(), all[i].contents.begin(), all[i].contents.end());
    }
  // The header table is aligned to 4 or 8 bytes. Entry 0 stays zero-filled as the null header,
  // because the loop below starts at 1.
  uint64_t shoff = align_up(out.size(), size / 8);
  out.resize(shoff + all.size() * Sizes::shdr_size, 0);
  for (size_t i = 1; i < all.size(); ++i)
    {
      const Section& s = all[i];
      elf::Shdr_write<size, big_endian> w(&out[shoff + i * Sizes::shdr_size]);
      w.put_sh_name(names[i]);
      w.put_sh_type(s.type);
      w.put_sh_flags(s.flags);
      w.put_sh_addr(0);
      w.put_sh_offset(offsets[i]);
      // An SHT_NOBITS section's size is the larger of nobits_size and its contents length; every
      // other section uses its contents length.
      uint64_t sh_size = s.contents.size();
      if (s.type == elf::SHT_NOBITS && s.nobits_size > sh_size)
        sh_size = s.nobits_size;
      w.put_sh_size(sh_size);
      w.put_sh_link(s.link);
      w.put_sh_info(s.info);
      w.put_sh_addralign(s.addralign);
      w.put_sh_entsize(s.entsize);
    }

  // The untouched ident bytes stay zero.
  unsigned char ident[elf::EI_NIDENT] = {};
  ident[elf::EI_MAG0] = elf::ELFMAG0;
  ident[elf::EI_MAG0 + 1] = elf::ELFMAG1;
  ident[elf::EI_MAG0 + 2] = elf::ELFMAG2;
  ident[elf::EI_MAG0 + 3] = elf::ELFMAG3;
  ident[elf::EI_CLASS] = size == 32 ? elf::ELFCLASS32 : elf::ELFCLASS64;
  ident[elf::EI_DATA] = big_endian ? elf::ELFDATA2MSB : elf::ELFDATA2LSB;
  ident[elf::EI_VERSION] = elf::EV_CURRENT;
  ident[elf::EI_OSABI] = this->osabi_;
  elf::Ehdr_write<size, big_endian> eh(out.data());
  eh.put_e_ident(ident);
  eh.put_e_type(this->e_type_);
  eh.put_e_machine(this->machine_);
  eh.put_e_version(elf::EV_CURRENT);
  eh.put_e_entry(0);
  eh.put_e_phoff(0);
  eh.put_e_shoff(shoff);
  eh.put_e_flags(this->flags_);
  eh.put_e_ehsize(Sizes::ehdr_size);
  eh.put_e_phentsize(0);
  eh.put_e_phnum(0);
  eh.put_e_shentsize(Sizes::shdr_size);
  eh.put_e_shnum(static_cast<elf::Elf_Half>(all.size()));
  // .shstrtab was appended last, so its index is the final one.
  eh.put_e_shstrndx(static_cast<elf::Elf_Half>(all.size() - 1));
  return out;
}

// Dispatches size_ and big_endian_ to a template instantiation; any size_ other than 32 is handled
// as 64.
std::vector<unsigned char>
Elf_object_writer::bytes() const
{
  if (this->size_ == 32)
    return this->big_endian_ ? this->do_bytes<32, true>()
                             : this->do_bytes<32, false>();
  return this->big_endian_ ? this->do_bytes<64, true>()
                           : this->do_bytes<64, false>();
}

bool
Elf_object_writer::write(const std::string& path) const
{
  // Builds the whole image in memory before opening the file. The call returns false on an open
  // failure, a short write or an fclose failure, and fclose runs even after a short write.
  std::vector<unsigned char> data = this->bytes();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

} // namespace testing
} // namespace quarn
