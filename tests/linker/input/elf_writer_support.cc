/*
 * Builds a 32-bit shared-object image from a Shared_spec: it first encodes each section's bytes,
 * then hands them to input_test::write_elf. One local Strtab collects every name used by the
 * symbols, version definitions, version needs and string dynamic entries, so all of them index a
 * single table. That table's bytes go into the string section only after every other section has
 * added its names. The symbol and string sections always come first, at section indexes 1 and 2,
 * and the default sh_link values rely on that; the version, dynamic and extra sections follow only
 * when the spec asks for them.
 */
#include "tests/linker/input/elf_writer_support.h"

#include <map>

#include "elf/elf.h"
#include "common/dynhash.h"

namespace elf_writer
{

namespace
{

// A string table that hands out offsets, each string once.
class Strtab
{
 public:
  // Byte 0 is a NUL, so offset 0 reads as the empty string and the first added string lands at
  // offset 1.
  Strtab() : data_(1, '\0') {}
  // Returns the offset of S and appends it with its NUL only the first time it is seen: adding
  // "a", then "b", then "a" to a fresh table gives 1, 3, 1.
  uint32_t add(const std::string& s)
  {
    auto it = this->offsets_.find(s);
    if (it != this->offsets_.end())
      return it->second;
    uint32_t off = static_cast<uint32_t>(this->data_.size());
    this->data_ += s;
    this->data_ += '\0';
    this->offsets_[s] = off;
    return off;
  }
  const std::string& data() const { return this->data_; }

 private:
  std::string data_;
  std::map<std::string, uint32_t> offsets_;
};

} // namespace

std::string
write_shared(const Shared_spec& spec)
{
  namespace elf = quarn::elf;
  using input_test::put16;
  using input_test::put32;
  const bool be = spec.big_endian;
  Strtab strtab;

  // Entry 0 is the all-zero null symbol, so spec symbol i becomes entry i + 1. Defined symbols
  // pass 0x100 and 1 where undefined ones pass 0 and 0. The info byte packs binding above type, so
  // binding 1 with type 2 gives 0x12.
  std::string syms = input_test::sym32(0, 0, 0, 0, 0, be);
  for (const Dynsym& s : spec.syms)
    syms += input_test::sym32(strtab.add(s.name), s.defined ? 0x100 : 0, 0,
                              static_cast<unsigned char>((s.binding << 4) | s.type),
                              s.defined ? 1 : 0, be);

  // Two bytes per symbol entry, the null one included; its slot stays 0 and symbol i's index goes
  // at byte 2 * (i + 1).
  std::string versym(2 * (spec.syms.size() + 1), '\0');
  for (size_t i = 0; i < spec.syms.size(); ++i)
    put16(&versym, 2 * (i + 1), spec.syms[i].versym, be);

  std::string verdef;
  for (size_t i = 0; i < spec.verdefs.size(); ++i)
    {
      // A 20-byte Verdef followed by its one 8-byte Verdaux: version 1, flag 1 on the first
      // definition only, the spec's index, one aux, the name hash, aux at 20, next at 28 (0 on the
      // last), then the name offset and an aux-next of 0. Two definitions take 56 bytes.
      std::string e(28, '\0');
      put16(&e, 0, 1, be);
      put16(&e, 2, i == 0 ? 1 : 0, be);
      put16(&e, 4, spec.verdefs[i].first, be);
      put16(&e, 6, 1, be);
      put32(&e, 8, quarn::elf_symbol_hash(spec.verdefs[i].second.c_str()), be);
      put32(&e, 12, 20, be);
      put32(&e, 16, i + 1 == spec.verdefs.size() ? 0 : 28, be);
      put32(&e, 20, strtab.add(spec.verdefs[i].second), be);
      put32(&e, 24, 0, be);
      verdef += e;
    }

  std::string verneed;
  for (size_t i = 0; i < spec.verneeds.size(); ++i)
    {
      const auto& file = spec.verneeds[i];
      // A 16-byte Verneed followed directly by one 16-byte Vernaux per version, so vn_next skips
      // 16 * (count + 1): a file with two versions takes 48 bytes. Each Vernaux leaves flags 0 and
      // puts the version index at byte 6.
      std::string e(16, '\0');
      put16(&e, 0, 1, be);
      put16(&e, 2, static_cast<uint16_t>(file.second.size()), be);
      put32(&e, 4, strtab.add(file.first), be);
      put32(&e, 8, 16, be);
      put32(&e, 12,
            i + 1 == spec.verneeds.size() ? 0
                                          : static_cast<uint32_t>(16 * (file.second.size() + 1)),
            be);
      for (size_t j = 0; j < file.second.size(); ++j)
        {
          std::string a(16, '\0');
          put32(&a, 0, quarn::elf_symbol_hash(file.second[j].first.c_str()), be);
          put16(&a, 6, file.second[j].second, be);
          put32(&a, 8, strtab.add(file.second[j].first), be);
          put32(&a, 12, j + 1 == file.second.size() ? 0 : 16, be);
          e += a;
        }
      verneed += e;
    }

  std::string dynamic;
  for (const auto& d : spec.dynamic)
    {
      std::string e(8, '\0');
      put32(&e, 0, static_cast<uint32_t>(d.first), be);
      // DT_NEEDED and DT_SONAME values go through the string table unless they start with '#'.
      // Every other value, and a '#' value after its mark, is parsed by std::stoul, which throws
      // on text that is not a number.
      bool is_string = (d.first == elf::DT_NEEDED || d.first == elf::DT_SONAME)
                       && (d.second.empty() || d.second[0] != '#');
      uint32_t val = is_string ? strtab.add(d.second)
                               : static_cast<uint32_t>(std::stoul(d.second.substr(
                                   !d.second.empty() && d.second[0] == '#' ? 1 : 0)));
      put32(&e, 4, val, be);
      dynamic += e;
    }
  if (spec.dt_null)
    dynamic += std::string(8, '\0');

  // Section indexes: 1 symbols, 2 strings, then the optional ones.
  const uint32_t dynsym_index = 1;
  const uint32_t dynstr_index = 2;
  // A negative override keeps the default: link(-1, 2) gives 2, link(5, 2) gives 5.
  auto link = [](int64_t given, uint32_t right) {
    return given >= 0 ? static_cast<uint32_t>(given) : right;
  };

  input_test::Elf_spec elf_spec;
  elf_spec.big_endian = be;
  elf_spec.type = elf::ET_DYN;
  input_test::Section s_syms;
  s_syms.name = spec.as_symtab ? ".symtab" : ".dynsym";
  s_syms.type = spec.as_symtab ? elf::SHT_SYMTAB : elf::SHT_DYNSYM;
  s_syms.flags = spec.as_symtab ? 0 : elf::SHF_ALLOC;
  s_syms.data = syms;
  s_syms.link = link(spec.dynsym_link, dynstr_index);
  // Only the null entry counts as local, so the first global is at index 1.
  s_syms.info = 1;
  s_syms.addralign = 4;
  s_syms.entsize = 16;
  elf_spec.sections.push_back(s_syms);
  input_test::Section s_str;
  s_str.name = spec.as_symtab ? ".strtab" : ".dynstr";
  s_str.type = elf::SHT_STRTAB;
  s_str.flags = elf::SHF_ALLOC;
  // Filled last: the other sections add their strings first.
  elf_spec.sections.push_back(s_str);
  if (spec.with_versym)
    {
      input_test::Section s;
      s.name = ".gnu.version";
      s.type = elf::SHT_GNU_versym;
      s.flags = elf::SHF_ALLOC;
      s.data = versym;
      s.link = link(spec.versym_link, dynsym_index);
      s.addralign = 2;
      s.entsize = 2;
      elf_spec.sections.push_back(s);
    }
  if (!spec.verdefs.empty())
    {
      input_test::Section s;
      s.name = ".gnu.version_d";
      s.type = elf::SHT_GNU_verdef;
      s.flags = elf::SHF_ALLOC;
      s.data = verdef;
      s.link = link(spec.verdef_link, dynstr_index);
      s.info = static_cast<uint32_t>(spec.verdefs.size());
      s.addralign = 4;
      elf_spec.sections.push_back(s);
    }
  if (!spec.verneeds.empty())
    {
      input_test::Section s;
      s.name = ".gnu.version_r";
      s.type = elf::SHT_GNU_verneed;
      s.flags = elf::SHF_ALLOC;
      s.data = verneed;
      // This link has no override and always names the string section.
      s.link = dynstr_index;
      s.info = static_cast<uint32_t>(spec.verneeds.size());
      s.addralign = 4;
      elf_spec.sections.push_back(s);
    }
  if (!dynamic.empty())
    {
      input_test::Section s;
      s.name = ".dynamic";
      s.type = elf::SHT_DYNAMIC;
      s.flags = elf::SHF_ALLOC | elf::SHF_WRITE;
      s.data = dynamic;
      s.link = link(spec.dynamic_link, dynstr_index);
      s.addralign = 4;
      s.entsize = 8;
      elf_spec.sections.push_back(s);
    }
  for (const input_test::Section& s : spec.extra)
    elf_spec.sections.push_back(s);
  // Slot 1 is the string section pushed above; extra sections are appended after it, so they never
  // move it.
  elf_spec.sections[1].data = strtab.data();
  return input_test::write_elf(elf_spec);
}

} // namespace elf_writer
