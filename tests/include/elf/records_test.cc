// Record layouts in all four class/byte-order combinations.
//
// Each test lists the record's fields with their offsets and widths as the
// ELF standard gives them (written out here by hand, separately from the
// header), writes a distinct value into every field with the writer and
// compares the bytes with the expected image; then reads the expected image
// back through the view. Every field value has distinct bytes, so a wrong
// offset, width or byte order shows up as a byte mismatch.

#include "elf/records.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace quarn::elf;

// Carries the ELF class and byte order as compile-time constants, so each typed test can
// instantiate the record templates with them.
template<int size_, bool big_endian_>
struct Combo
{
  static constexpr int size = size_;
  static constexpr bool big_endian = big_endian_;
};

// The four class/byte-order pairs; every TYPED_TEST below runs once for each.
typedef testing::Types<Combo<32, false>, Combo<32, true>, Combo<64, false>,
                       Combo<64, true>> Combos;

// Gives each typed instance a readable name in the test output.
class Combo_names
{
 public:
  // The index argument is ignored; the name comes only from the Combo's constants.
  template<typename T>
  static std::string
  GetName(int)
  {
    // For example Combo<64, true> becomes "64_big".
    return (std::to_string(T::size)
            + (T::big_endian ? "_big" : "_little"));
  }
};

// Builds the expected image of one record and checks a written image
// against it. Images start one byte into their buffers so that every
// access is misaligned, and a guard follows to catch writes past the end.
template<int size, bool big_endian>
class Layout_check
{
 public:
  // Both buffers start as this fill, so the leading pad byte and the guard compare equal unless
  // the writer touches them; field values skip it so a written byte can't pass as untouched.
  static constexpr unsigned char fill = 0xcc;
  // Bytes kept after the record in both buffers to catch a writer that runs past its end.
  static constexpr int guard = 8;

  // `size32` and `size64` are the record sizes by the standard.
  Layout_check(int size32, int size64)
    : size_(size == 32 ? size32 : size64),
      covered_(size_, false),
      expected_(size_ + guard + 1, fill),
      written_(size_ + guard + 1, fill)
  { }

  // Declares a field at the given offset and width (in bytes) of each
  // class, fills it into the expected image and returns its value.
  uint64_t
  field(const char* name, int off32, int off64, int width32, int width64)
  {
    // Only the offset and width of the class under test are used; the other class's numbers are
    // ignored.
    int offset = size == 32 ? off32 : off64;
    int width = size == 32 ? width32 : width64;
    // Every byte of the record gets its own value, none equal to the fill.
    uint64_t value = 0;
    // Values are drawn from one running byte counter, so no two fields share a byte. Starting from
    // 0x10, a first two-byte field gets bytes 0x11 and 0x12 and the value 0x1112.
    for (int i = 0; i < width; ++i)
      {
        // Skips the fill value so that a value byte can never be mistaken for an unwritten byte.
        if (++this->next_byte_ == fill)
          ++this->next_byte_;
        // The first byte drawn becomes the most significant one of the value.
        value = (value << 8) | this->next_byte_;
      }
    // Places the value's bytes into the expected image at the field's offset, marking each record
    // byte as covered.
    for (int i = 0; i < width; ++i)
      {
        // A field that overruns the hand table is reported, then the loop stops before indexing
        // covered_ out of range.
        EXPECT_LT(offset + i, this->size_) << name << " runs past the record";
        if (offset + i >= this->size_)
          break;
        // Two fields claiming one byte means the hand table is wrong.
        EXPECT_FALSE(this->covered_[offset + i]) << name << " overlaps";
        this->covered_[offset + i] = true;
        // Big-endian puts the most significant byte first. For 0x1112 the expected bytes are 0x11
        // 0x12 when big-endian and 0x12 0x11 when little-endian.
        int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
        // The +1 skips the leading pad byte that makes every access misaligned.
        this->expected_[1 + offset + i] =
            static_cast<unsigned char>(value >> shift);
      }
    // The caller hands this value to the writer and compares it with the view's result.
    return value;
  }

  // A field whose expected contents are zero bytes.
  void
  zero_field(const char* name, int offset, int width)
  {
    // Marks the bytes covered and expects them zero, for reserved space the writer must clear.
    for (int i = 0; i < width; ++i)
      {
        EXPECT_FALSE(this->covered_[offset + i]) << name << " overlaps";
        this->covered_[offset + i] = true;
        this->expected_[1 + offset + i] = 0;
      }
  }

  // Field of the same width in both classes.
  uint64_t
  field(const char* name, int off32, int off64, int width)
  { return this->field(name, off32, off64, width, width); }

  // Where the writer under test writes; one byte past the buffer start, so the record is
  // misaligned.
  unsigned char*
  out()
  { return this->written_.data() + 1; }

  // The expected image, also fed to the read view so reading is checked against bytes made
  // independently of the writer.
  const unsigned char*
  image() const
  { return this->expected_.data() + 1; }

  // The record size for the class under test, chosen in the constructor.
  int
  record_size() const
  { return this->size_; }

  // The hand table must cover the record exactly, and the writer must
  // have produced the expected image without touching the guard.
  void
  check_written() const
  {
    // A byte in no field means the hand table has a gap, which would let a misplaced write go
    // unnoticed.
    for (int i = 0; i < this->size_; ++i)
      EXPECT_TRUE(this->covered_[i]) << "byte " << i << " is in no field";
    // Compares whole buffers, pad byte and guard included; a reported index of -1 is the leading
    // pad byte.
    for (size_t i = 0; i < this->expected_.size(); ++i)
      EXPECT_EQ(int(this->expected_[i]), int(this->written_[i]))
          << "at image byte " << int(i) - 1;
  }

 private:
  // Record size for the class under test, in bytes.
  int size_;
  // Last byte value handed out; advanced before use, so the first value byte is 0x11.
  unsigned char next_byte_ = 0x10;
  // One flag per record byte, set as fields claim it.
  std::vector<bool> covered_;
  // Pad byte, record and guard; starts as fill.
  std::vector<unsigned char> expected_;
  // Same shape as expected_; the writer fills it through out().
  std::vector<unsigned char> written_;
};

// Empty fixture; all parameters come from the type argument.
template<typename T>
class Records : public testing::Test
{ };

// Instantiates every TYPED_TEST in this suite for each Combo, named by Combo_names.
TYPED_TEST_SUITE(Records, Combos, Combo_names);

// Pulls the Combo's constants into each test body under the names the record templates are
// instantiated with.
#define COMBO_PARAMS                                  \
  constexpr int size = TypeParam::size;               \
  constexpr bool big_endian = TypeParam::big_endian

TYPED_TEST(Records, Ehdr)
{
  COMBO_PARAMS;
  // The file header is 52 bytes in 32-bit files and 64 in 64-bit ones.
  Layout_check<size, big_endian> c(52, 64);
  // e_ident is a byte array: one one-byte field per byte.
  for (int i = 0; i < 16; ++i)
    c.field("e_ident", i, i, 1);
  // Copies the sixteen ident bytes just placed in the expected image, so ident holds the values
  // the writer must reproduce.
  unsigned char ident[16];
  std::memcpy(ident, c.image(), 16);
  uint64_t type = c.field("e_type", 16, 16, 2);
  uint64_t machine = c.field("e_machine", 18, 18, 2);
  uint64_t version = c.field("e_version", 20, 20, 4);
  // The address and offset fields widen from 4 to 8 bytes in the 64-bit header, shifting later
  // fields.
  uint64_t entry = c.field("e_entry", 24, 24, 4, 8);
  uint64_t phoff = c.field("e_phoff", 28, 32, 4, 8);
  uint64_t shoff = c.field("e_shoff", 32, 40, 4, 8);
  uint64_t flags = c.field("e_flags", 36, 48, 4);
  uint64_t ehsize = c.field("e_ehsize", 40, 52, 2);
  uint64_t phentsize = c.field("e_phentsize", 42, 54, 2);
  uint64_t phnum = c.field("e_phnum", 44, 56, 2);
  uint64_t shentsize = c.field("e_shentsize", 46, 58, 2);
  uint64_t shnum = c.field("e_shnum", 48, 60, 2);
  uint64_t shstrndx = c.field("e_shstrndx", 50, 62, 2);

  // Writes every field in turn; check_written then fails on any field the writer leaves at the
  // fill.
  Ehdr_write<size, big_endian> w(c.out());
  w.put_e_ident(ident);
  w.put_e_type(type);
  w.put_e_machine(machine);
  w.put_e_version(version);
  w.put_e_entry(entry);
  w.put_e_phoff(phoff);
  w.put_e_shoff(shoff);
  w.put_e_flags(flags);
  w.put_e_ehsize(ehsize);
  w.put_e_phentsize(phentsize);
  w.put_e_phnum(phnum);
  w.put_e_shentsize(shentsize);
  w.put_e_shnum(shnum);
  w.put_e_shstrndx(shstrndx);
  c.check_written();

  // The view reads the expected image, not the written one, so a read error can't cancel a write
  // error.
  Ehdr<size, big_endian> r(c.image());
  // The extra parentheses keep the comma in the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ(c.record_size(), (Ehdr<size, big_endian>::record_size));
  EXPECT_EQ(c.record_size(), Elf_sizes<size>::ehdr_size);
  EXPECT_EQ(0, std::memcmp(ident, r.get_e_ident(), 16));
  // The ident accessors read bytes 4 through 8 of e_ident.
  EXPECT_EQ(ident[4], r.get_ei_class());
  EXPECT_EQ(ident[5], r.get_ei_data());
  EXPECT_EQ(ident[6], r.get_ei_version());
  EXPECT_EQ(ident[7], r.get_ei_osabi());
  EXPECT_EQ(ident[8], r.get_ei_abiversion());
  EXPECT_EQ(type, r.get_e_type());
  EXPECT_EQ(machine, r.get_e_machine());
  EXPECT_EQ(version, r.get_e_version());
  EXPECT_EQ(entry, r.get_e_entry());
  EXPECT_EQ(phoff, r.get_e_phoff());
  EXPECT_EQ(shoff, r.get_e_shoff());
  EXPECT_EQ(flags, r.get_e_flags());
  EXPECT_EQ(ehsize, r.get_e_ehsize());
  EXPECT_EQ(phentsize, r.get_e_phentsize());
  EXPECT_EQ(phnum, r.get_e_phnum());
  EXPECT_EQ(shentsize, r.get_e_shentsize());
  EXPECT_EQ(shnum, r.get_e_shnum());
  EXPECT_EQ(shstrndx, r.get_e_shstrndx());
}

TYPED_TEST(Records, Shdr)
{
  COMBO_PARAMS;
  // The section header is 40 bytes in 32-bit files and 64 in 64-bit ones.
  Layout_check<size, big_endian> c(40, 64);
  uint64_t name = c.field("sh_name", 0, 0, 4);
  uint64_t type = c.field("sh_type", 4, 4, 4);
  uint64_t flags = c.field("sh_flags", 8, 8, 4, 8);
  uint64_t addr = c.field("sh_addr", 12, 16, 4, 8);
  uint64_t offset = c.field("sh_offset", 16, 24, 4, 8);
  uint64_t sz = c.field("sh_size", 20, 32, 4, 8);
  uint64_t link = c.field("sh_link", 24, 40, 4);
  uint64_t info = c.field("sh_info", 28, 44, 4);
  uint64_t addralign = c.field("sh_addralign", 32, 48, 4, 8);
  uint64_t entsize = c.field("sh_entsize", 36, 56, 4, 8);

  Shdr_write<size, big_endian> w(c.out());
  w.put_sh_name(name);
  w.put_sh_type(type);
  w.put_sh_flags(flags);
  w.put_sh_addr(addr);
  w.put_sh_offset(offset);
  w.put_sh_size(sz);
  w.put_sh_link(link);
  w.put_sh_info(info);
  w.put_sh_addralign(addralign);
  w.put_sh_entsize(entsize);
  c.check_written();

  Shdr<size, big_endian> r(c.image());
  EXPECT_EQ(c.record_size(), (Shdr<size, big_endian>::record_size));
  EXPECT_EQ(c.record_size(), Elf_sizes<size>::shdr_size);
  EXPECT_EQ(name, r.get_sh_name());
  EXPECT_EQ(type, r.get_sh_type());
  EXPECT_EQ(flags, r.get_sh_flags());
  EXPECT_EQ(addr, r.get_sh_addr());
  EXPECT_EQ(offset, r.get_sh_offset());
  EXPECT_EQ(sz, r.get_sh_size());
  EXPECT_EQ(link, r.get_sh_link());
  EXPECT_EQ(info, r.get_sh_info());
  EXPECT_EQ(addralign, r.get_sh_addralign());
  EXPECT_EQ(entsize, r.get_sh_entsize());
}

TYPED_TEST(Records, Phdr)
{
  COMBO_PARAMS;
  // The program header is 32 bytes in 32-bit files and 56 in 64-bit ones.
  Layout_check<size, big_endian> c(32, 56);
  // p_flags moves from after p_memsz (32-bit) to after p_type (64-bit).
  uint64_t type = c.field("p_type", 0, 0, 4);
  uint64_t offset = c.field("p_offset", 4, 8, 4, 8);
  uint64_t vaddr = c.field("p_vaddr", 8, 16, 4, 8);
  uint64_t paddr = c.field("p_paddr", 12, 24, 4, 8);
  uint64_t filesz = c.field("p_filesz", 16, 32, 4, 8);
  uint64_t memsz = c.field("p_memsz", 20, 40, 4, 8);
  // Declared at offset 24 for 32-bit and 4 for 64-bit; the order of field calls only decides which
  // values are drawn, not where they go.
  uint64_t flags = c.field("p_flags", 24, 4, 4);
  uint64_t align = c.field("p_align", 28, 48, 4, 8);

  Phdr_write<size, big_endian> w(c.out());
  w.put_p_type(type);
  w.put_p_offset(offset);
  w.put_p_vaddr(vaddr);
  w.put_p_paddr(paddr);
  w.put_p_filesz(filesz);
  w.put_p_memsz(memsz);
  w.put_p_flags(flags);
  w.put_p_align(align);
  c.check_written();

  Phdr<size, big_endian> r(c.image());
  EXPECT_EQ(c.record_size(), (Phdr<size, big_endian>::record_size));
  EXPECT_EQ(c.record_size(), Elf_sizes<size>::phdr_size);
  EXPECT_EQ(type, r.get_p_type());
  EXPECT_EQ(offset, r.get_p_offset());
  EXPECT_EQ(vaddr, r.get_p_vaddr());
  EXPECT_EQ(paddr, r.get_p_paddr());
  EXPECT_EQ(filesz, r.get_p_filesz());
  EXPECT_EQ(memsz, r.get_p_memsz());
  EXPECT_EQ(flags, r.get_p_flags());
  EXPECT_EQ(align, r.get_p_align());
}

TYPED_TEST(Records, Sym)
{
  COMBO_PARAMS;
  // The symbol is 16 bytes in 32-bit files and 24 in 64-bit ones.
  Layout_check<size, big_endian> c(16, 24);
  // The 64-bit symbol puts info, other and shndx before value and size.
  uint64_t name = c.field("st_name", 0, 0, 4);
  uint64_t value = c.field("st_value", 4, 8, 4, 8);
  uint64_t sz = c.field("st_size", 8, 16, 4, 8);
  // One-byte fields keep the same width in both classes.
  uint64_t info = c.field("st_info", 12, 4, 1);
  uint64_t other = c.field("st_other", 13, 5, 1);
  uint64_t shndx = c.field("st_shndx", 14, 6, 2);

  Sym_write<size, big_endian> w(c.out());
  w.put_st_name(name);
  w.put_st_value(value);
  w.put_st_size(sz);
  // The value is one byte wide, so narrowing it loses nothing.
  w.put_st_info(static_cast<unsigned char>(info));
  w.put_st_other(static_cast<unsigned char>(other));
  w.put_st_shndx(shndx);
  c.check_written();

  Sym<size, big_endian> r(c.image());
  EXPECT_EQ(c.record_size(), (Sym<size, big_endian>::record_size));
  EXPECT_EQ(c.record_size(), Elf_sizes<size>::sym_size);
  EXPECT_EQ(name, r.get_st_name());
  EXPECT_EQ(value, r.get_st_value());
  EXPECT_EQ(sz, r.get_st_size());
  EXPECT_EQ(info, r.get_st_info());
  // Bind is the high nibble of st_info and type the low nibble.
  EXPECT_EQ(info >> 4, r.get_st_bind());
  EXPECT_EQ(info & 0xf, r.get_st_type());
  EXPECT_EQ(other, r.get_st_other());
  // Visibility is the low two bits of st_other; the rest, shifted down, is the non-visibility
  // part.
  EXPECT_EQ(other & 3, r.get_st_visibility());
  EXPECT_EQ(other >> 2, r.get_st_nonvis());
  EXPECT_EQ(shndx, r.get_st_shndx());
}

TYPED_TEST(Records, Rel)
{
  COMBO_PARAMS;
  Layout_check<size, big_endian> c(8, 16);
  uint64_t offset = c.field("r_offset", 0, 0, 4, 8);
  uint64_t info = c.field("r_info", 4, 8, 4, 8);

  Rel_write<size, big_endian> w(c.out());
  w.put_r_offset(offset);
  w.put_r_info(info);
  c.check_written();

  Rel<size, big_endian> r(c.image());
  EXPECT_EQ(c.record_size(), (Rel<size, big_endian>::record_size));
  EXPECT_EQ(c.record_size(), Elf_sizes<size>::rel_size);
  EXPECT_EQ(offset, r.get_r_offset());
  EXPECT_EQ(info, r.get_r_info());
  // In 32-bit r_info the symbol is the upper 24 bits and the type the low 8; in 64-bit each takes
  // 32 bits.
  EXPECT_EQ(size == 32 ? info >> 8 : info >> 32, r.get_r_sym());
  EXPECT_EQ(size == 32 ? info & 0xff : info & 0xffffffff, r.get_r_type());
}

TYPED_TEST(Records, Rela)
{
  COMBO_PARAMS;
  // The signed addend is compared through this unsigned type, so only its bit pattern matters.
  typedef typename Elf_types<size>::Elf_WXword WXword;
  Layout_check<size, big_endian> c(12, 24);
  uint64_t offset = c.field("r_offset", 0, 0, 4, 8);
  uint64_t info = c.field("r_info", 4, 8, 4, 8);
  uint64_t addend = c.field("r_addend", 8, 16, 4, 8);

  Rela_write<size, big_endian> w(c.out());
  w.put_r_offset(offset);
  w.put_r_info(info);
  // The writer takes the signed type; the cast keeps the drawn bit pattern.
  w.put_r_addend(static_cast<typename Elf_types<size>::Elf_Swxword>(addend));
  c.check_written();

  Rela<size, big_endian> r(c.image());
  EXPECT_EQ(c.record_size(), (Rela<size, big_endian>::record_size));
  EXPECT_EQ(c.record_size(), Elf_sizes<size>::rela_size);
  EXPECT_EQ(offset, r.get_r_offset());
  EXPECT_EQ(info, r.get_r_info());
  // Converting back to the unsigned type undoes the cast, so equal bits compare equal.
  EXPECT_EQ(addend, static_cast<WXword>(r.get_r_addend()));
}

TYPED_TEST(Records, Dyn)
{
  COMBO_PARAMS;
  typedef typename Elf_types<size>::Elf_WXword WXword;
  Layout_check<size, big_endian> c(8, 16);
  uint64_t tag = c.field("d_tag", 0, 0, 4, 8);
  uint64_t val = c.field("d_un", 4, 8, 4, 8);

  Dyn_write<size, big_endian> w(c.out());
  w.put_d_tag(static_cast<typename Elf_types<size>::Elf_Swxword>(tag));
  w.put_d_val(val);
  c.check_written();

  // d_ptr is the same bytes as d_val.
  Layout_check<size, big_endian> c2(8, 16);
  // A fresh checker draws the same byte sequence, so these fields get the same values as tag and
  // val and the same expected image.
  c2.field("d_tag", 0, 0, 4, 8);
  c2.field("d_un", 4, 8, 4, 8);
  Dyn_write<size, big_endian> w2(c2.out());
  w2.put_d_tag(static_cast<typename Elf_types<size>::Elf_Swxword>(tag));
  // Writing through d_ptr must give the same bytes as d_val.
  w2.put_d_ptr(val);
  c2.check_written();

  Dyn<size, big_endian> r(c.image());
  EXPECT_EQ(c.record_size(), (Dyn<size, big_endian>::record_size));
  EXPECT_EQ(c.record_size(), Elf_sizes<size>::dyn_size);
  EXPECT_EQ(tag, static_cast<WXword>(r.get_d_tag()));
  EXPECT_EQ(val, r.get_d_val());
  EXPECT_EQ(val, r.get_d_ptr());
}

TYPED_TEST(Records, Chdr)
{
  COMBO_PARAMS;
  Layout_check<size, big_endian> c(12, 24);
  uint64_t type = c.field("ch_type", 0, 0, 4);
  // The compression header is 12 bytes in 32-bit files and 24 in 64-bit ones.
  uint64_t sz = 0, align = 0;
  if (size == 32)
    {
      // The 64-bit arguments are never used here, since this branch runs only for the 32-bit
      // class.
      sz = c.field("ch_size", 4, 4, 4);
      align = c.field("ch_addralign", 8, 8, 4);
    }
  else
    {
      // The writer zeroes the reserved word of the 64-bit header.
      c.zero_field("ch_reserved", 4, 4);
      // In the 64-bit layout ch_size follows the reserved word at offset 8; the 32-bit offset of 0
      // is unused.
      sz = c.field("ch_size", 0, 8, 8);
      align = c.field("ch_addralign", 0, 16, 8);
    }

  Chdr_write<size, big_endian> w(c.out());
  w.put_ch_type(type);
  w.put_ch_size(sz);
  w.put_ch_addralign(align);
  c.check_written();

  Chdr<size, big_endian> r(c.image());
  EXPECT_EQ(c.record_size(), (Chdr<size, big_endian>::record_size));
  EXPECT_EQ(c.record_size(), Elf_sizes<size>::chdr_size);
  EXPECT_EQ(type, r.get_ch_type());
  EXPECT_EQ(sz, r.get_ch_size());
  EXPECT_EQ(align, r.get_ch_addralign());
}

// The version records and the note header have one layout in both classes.

TYPED_TEST(Records, Verdef)
{
  COMBO_PARAMS;
  // Same size in both classes; both sizes are passed only because the constructor takes them.
  Layout_check<size, big_endian> c(20, 20);
  uint64_t version = c.field("vd_version", 0, 0, 2);
  uint64_t flags = c.field("vd_flags", 2, 2, 2);
  uint64_t ndx = c.field("vd_ndx", 4, 4, 2);
  uint64_t cnt = c.field("vd_cnt", 6, 6, 2);
  uint64_t hash = c.field("vd_hash", 8, 8, 4);
  uint64_t aux = c.field("vd_aux", 12, 12, 4);
  uint64_t next = c.field("vd_next", 16, 16, 4);

  Verdef_write<size, big_endian> w(c.out());
  w.put_vd_version(version);
  w.put_vd_flags(flags);
  w.put_vd_ndx(ndx);
  w.put_vd_cnt(cnt);
  w.put_vd_hash(hash);
  w.put_vd_aux(aux);
  w.put_vd_next(next);
  c.check_written();

  Verdef<size, big_endian> r(c.image());
  // Compared with the literal size, as these records have no Elf_sizes entry checked here.
  EXPECT_EQ(20, (Verdef<size, big_endian>::record_size));
  EXPECT_EQ(version, r.get_vd_version());
  EXPECT_EQ(flags, r.get_vd_flags());
  EXPECT_EQ(ndx, r.get_vd_ndx());
  EXPECT_EQ(cnt, r.get_vd_cnt());
  EXPECT_EQ(hash, r.get_vd_hash());
  EXPECT_EQ(aux, r.get_vd_aux());
  EXPECT_EQ(next, r.get_vd_next());
}

TYPED_TEST(Records, Verdaux)
{
  COMBO_PARAMS;
  Layout_check<size, big_endian> c(8, 8);
  uint64_t name = c.field("vda_name", 0, 0, 4);
  uint64_t next = c.field("vda_next", 4, 4, 4);

  Verdaux_write<size, big_endian> w(c.out());
  w.put_vda_name(name);
  w.put_vda_next(next);
  c.check_written();

  Verdaux<size, big_endian> r(c.image());
  EXPECT_EQ(8, (Verdaux<size, big_endian>::record_size));
  EXPECT_EQ(name, r.get_vda_name());
  EXPECT_EQ(next, r.get_vda_next());
}

TYPED_TEST(Records, Verneed)
{
  COMBO_PARAMS;
  Layout_check<size, big_endian> c(16, 16);
  uint64_t version = c.field("vn_version", 0, 0, 2);
  uint64_t cnt = c.field("vn_cnt", 2, 2, 2);
  uint64_t file = c.field("vn_file", 4, 4, 4);
  uint64_t aux = c.field("vn_aux", 8, 8, 4);
  uint64_t next = c.field("vn_next", 12, 12, 4);

  Verneed_write<size, big_endian> w(c.out());
  w.put_vn_version(version);
  w.put_vn_cnt(cnt);
  w.put_vn_file(file);
  w.put_vn_aux(aux);
  w.put_vn_next(next);
  c.check_written();

  Verneed<size, big_endian> r(c.image());
  EXPECT_EQ(16, (Verneed<size, big_endian>::record_size));
  EXPECT_EQ(version, r.get_vn_version());
  EXPECT_EQ(cnt, r.get_vn_cnt());
  EXPECT_EQ(file, r.get_vn_file());
  EXPECT_EQ(aux, r.get_vn_aux());
  EXPECT_EQ(next, r.get_vn_next());
}

TYPED_TEST(Records, Vernaux)
{
  COMBO_PARAMS;
  Layout_check<size, big_endian> c(16, 16);
  uint64_t hash = c.field("vna_hash", 0, 0, 4);
  uint64_t flags = c.field("vna_flags", 4, 4, 2);
  uint64_t other = c.field("vna_other", 6, 6, 2);
  uint64_t name = c.field("vna_name", 8, 8, 4);
  uint64_t next = c.field("vna_next", 12, 12, 4);

  Vernaux_write<size, big_endian> w(c.out());
  w.put_vna_hash(hash);
  w.put_vna_flags(flags);
  w.put_vna_other(other);
  w.put_vna_name(name);
  w.put_vna_next(next);
  c.check_written();

  Vernaux<size, big_endian> r(c.image());
  EXPECT_EQ(16, (Vernaux<size, big_endian>::record_size));
  EXPECT_EQ(hash, r.get_vna_hash());
  EXPECT_EQ(flags, r.get_vna_flags());
  EXPECT_EQ(other, r.get_vna_other());
  EXPECT_EQ(name, r.get_vna_name());
  EXPECT_EQ(next, r.get_vna_next());
}

TYPED_TEST(Records, Versym)
{
  COMBO_PARAMS;
  // The versym record is a single 2-byte index.
  Layout_check<size, big_endian> c(2, 2);
  uint64_t versym = c.field("vs_versym", 0, 0, 2);

  Versym_write<size, big_endian> w(c.out());
  w.put_vs_versym(versym);
  c.check_written();

  Versym<size, big_endian> r(c.image());
  EXPECT_EQ(2, (Versym<size, big_endian>::record_size));
  EXPECT_EQ(versym, r.get_vs_versym());
}

TYPED_TEST(Records, Nhdr)
{
  COMBO_PARAMS;
  Layout_check<size, big_endian> c(12, 12);
  uint64_t namesz = c.field("n_namesz", 0, 0, 4);
  uint64_t descsz = c.field("n_descsz", 4, 4, 4);
  uint64_t type = c.field("n_type", 8, 8, 4);

  Nhdr_write<size, big_endian> w(c.out());
  w.put_n_namesz(namesz);
  w.put_n_descsz(descsz);
  w.put_n_type(type);
  c.check_written();

  Nhdr<size, big_endian> r(c.image());
  EXPECT_EQ(12, (Nhdr<size, big_endian>::record_size));
  EXPECT_EQ(namesz, r.get_n_namesz());
  EXPECT_EQ(descsz, r.get_n_descsz());
  EXPECT_EQ(type, r.get_n_type());
}

TYPED_TEST(Records, Group)
{
  COMBO_PARAMS;
  // A group section is a 4-byte flags word followed by 4-byte section indexes.
  Layout_check<size, big_endian> c(12, 12);
  uint64_t flags = c.field("flags", 0, 0, 4);
  uint64_t first = c.field("member 0", 4, 4, 4);
  uint64_t second = c.field("member 1", 8, 8, 4);

  Group_write<size, big_endian> w(c.out());
  // The byte size of a group with two members is the flags word plus two words: 4 + 2 * 4 = 12.
  EXPECT_EQ(12u, (Group_write<size, big_endian>::byte_size(2)));
  w.put_flags(flags);
  w.put_member(0, first);
  w.put_member(1, second);
  c.check_written();

  // The view is given the section's byte count and derives the member count from it.
  Group<size, big_endian> r(c.image(), 12);
  EXPECT_TRUE(r.has_flags());
  EXPECT_EQ(flags, r.get_flags());
  ASSERT_EQ(2u, r.member_count());
  EXPECT_EQ(first, r.get_member(0));
  EXPECT_EQ(second, r.get_member(1));

  // A short or ragged section never makes the view read past its end.
  struct Short_case { size_t bytes; bool has_flags; size_t members; };
  // 0 and 3 bytes hold no whole flags word; 4 bytes hold flags only; 11 bytes hold flags and one
  // whole member, the last 3 bytes being ignored.
  for (const Short_case& s : { Short_case{ 0, false, 0 },
                               Short_case{ 3, false, 0 },
                               Short_case{ 4, true, 0 },
                               Short_case{ 11, true, 1 } })
    {
      // An exact-size copy, so any read past s.bytes would fall outside the vector's storage.
      std::vector<unsigned char> exact(c.image(), c.image() + s.bytes);
      Group<size, big_endian> g(exact.data(), s.bytes);
      EXPECT_EQ(s.has_flags, g.has_flags()) << s.bytes << " bytes";
      // Without a flags word the view is expected to report zero flags.
      EXPECT_EQ(s.has_flags ? flags : 0u, g.get_flags()) << s.bytes;
      EXPECT_EQ(s.members, g.member_count()) << s.bytes << " bytes";
    }
}

// Signed fields come back negative, and r_info packs by class.
TYPED_TEST(Records, SignedFieldsAndInfoPacking)
{
  COMBO_PARAMS;
  // Large enough for the largest record used here, the 64-bit Rela at 24 bytes; the writers below
  // reuse it.
  unsigned char buf[24];

  Rela_write<size, big_endian> rw(buf);
  // -1 must fill the whole addend, bytes 8 through 11 in 32-bit records and 16 through 23 in
  // 64-bit ones.
  rw.put_r_addend(-1);
  // All-ones addend bytes in either order: sign-extended to the full width.
  for (int i = size / 4; i < size / 4 + size / 8; ++i)
    EXPECT_EQ(0xff, buf[i]) << i;
  rw.put_r_addend(-8);
  // Symbol 0x123456 fits the 24-bit symbol field and type 0x2a the 8-bit type field, so both
  // classes round-trip them.
  rw.put_r_info(0x123456, 0x2a);
  Rela<size, big_endian> r(buf);
  EXPECT_EQ(-8, r.get_r_addend());
  EXPECT_EQ(0x123456u, r.get_r_sym());
  EXPECT_EQ(0x2au, r.get_r_type());

  Rel_write<size, big_endian> lw(buf);
  // The two-argument form packs symbol and type into r_info by the class's split.
  lw.put_r_info(7, 21);
  EXPECT_EQ(7u, (Rel<size, big_endian>(buf).get_r_sym()));
  EXPECT_EQ(21u, (Rel<size, big_endian>(buf).get_r_type()));

  Dyn_write<size, big_endian> dw(buf);
  // Checks that the signed tag is read back as -1 rather than as a large unsigned value.
  dw.put_d_tag(-1);
  EXPECT_EQ(-1, (Dyn<size, big_endian>(buf).get_d_tag()));

  Sym_write<size, big_endian> sw(buf);
  // Bind 2 and type 10 pack into st_info as 0x2a.
  sw.put_st_info(2, 10);
  // Visibility 3 goes in the low two bits and 0x15 above them: (0x15 << 2) | 3 = 0x57.
  sw.put_st_other(3, 0x15);
  Sym<size, big_endian> s(buf);
  EXPECT_EQ(2, s.get_st_bind());
  EXPECT_EQ(10, s.get_st_type());
  EXPECT_EQ(3, s.get_st_visibility());
  EXPECT_EQ(0x15, s.get_st_nonvis());
  EXPECT_EQ(0x57, s.get_st_other());
}

#undef COMBO_PARAMS

// r_info packing by class, including the widest symbol and type fields.
TEST(RInfo, PacksAndUnpacksByClass)
{
  // Each case gives symbol, type and the packed 32-bit r_info.
  struct Case32 { uint32_t sym, type, info; };
  // The last case passes type 0x1ff: only its low 8 bits are packed, giving 0x10 << 8 | 0xff =
  // 0x10ff, so the excess bits don't reach the symbol.
  for (const Case32& c : { Case32{ 0, 0, 0 }, Case32{ 1, 2, 0x102 },
                           Case32{ 0xffffff, 0xff, 0xffffffff },
                           Case32{ 0x10, 0x1ff, 0x10ff } })
    {
      EXPECT_EQ(c.info, elf_r_info<32>(c.sym, c.type)) << c.sym << "/" << c.type;
      // Symbols wider than 24 bits can't survive packing, so only the low 24 bits are expected
      // back.
      EXPECT_EQ(c.sym & 0xffffff, elf_r_sym<32>(c.info));
      EXPECT_EQ(c.type & 0xff, elf_r_type<32>(c.info));
    }
  // The 64-bit split gives 32 bits each to symbol and type.
  struct Case64 { uint32_t sym, type; uint64_t info; };
  // The 0x80000000 case sets the top bit of r_info, checking that the symbol is shifted up without
  // sign extension.
  for (const Case64& c : { Case64{ 0, 0, 0 },
                           Case64{ 1, 2, 0x100000002ULL },
                           Case64{ 0xffffffff, 0xffffffff,
                                   0xffffffffffffffffULL },
                           Case64{ 0x80000000, 0x1, 0x8000000000000001ULL } })
    {
      EXPECT_EQ(c.info, elf_r_info<64>(c.sym, c.type)) << c.sym << "/" << c.type;
      EXPECT_EQ(c.sym, elf_r_sym<64>(c.info));
      EXPECT_EQ(c.type, elf_r_type<64>(c.info));
    }
}

// Bind 1 in the high nibble, type 2 in the low nibble: 0x12.
static_assert(elf_st_info(1, 2) == 0x12, "st_info packing");
// Unpacking 0xa2 gives bind 0xa and type 2.
static_assert(elf_st_bind(0xa2) == 0xa && elf_st_type(0xa2) == 2,
              "st_info unpacking");
// Visibility 2 in the low two bits plus 1 shifted left by two: 2 | 4 = 6.
static_assert(elf_st_other(2, 1) == 0x6, "st_other packing");
// Sizes round up to the next multiple of the alignment, 5 to 8 and 9 to 16, while multiples such
// as 0 and 8 stay as they are.
static_assert(note_align(5, 4) == 8 && note_align(8, 4) == 8
              && note_align(0, 8) == 0 && note_align(9, 8) == 16,
              "note padding");

} // namespace
