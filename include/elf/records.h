// Layouts of the ELF records, for both address sizes and both byte orders.
//
// Each record comes as a pair of light classes over a byte pointer:
//   - `Xxx<size, big_endian>` reads a record in place (constructed from
//     `const unsigned char*`, accessors `get_<field>()`);
//   - `Xxx_write<size, big_endian>` writes one (constructed from
//     `unsigned char*`, setters `put_<field>(v)`).
// Both hold only the pointer, never copy the record, and need no alignment.
// `record_size` is the record's size in bytes.
//
// Field types: Elf_Half, Elf_Word and friends for fixed widths; the
// members of `Elf_types<size>` for fields whose width follows the class.

#ifndef QUARN_ELF_RECORDS_H
#define QUARN_ELF_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "elf/constants.h"
#include "elf/swap.h"

namespace quarn {
namespace elf {

// Fixed-width ELF data types.
typedef uint16_t Elf_Half;
// Elf_Word and Elf_Sword are 32 bits in both classes, so fields declared with them keep the same
// width and use read<32> in 32-bit and 64-bit records alike.
typedef uint32_t Elf_Word;
typedef int32_t Elf_Sword;
typedef uint64_t Elf_Xword;
typedef int64_t Elf_Sxword;

// Types whose width follows the address size. Elf_WXword is a Word in
// 32-bit files and an Xword in 64-bit ones (sh_flags, st_size, r_info,
// d_val...); Elf_Swxword is its signed form (r_addend, d_tag).
template<int size>
struct Elf_types;

// In the 32-bit class, addresses, offsets and class-width words are all four bytes, so every
// read<size> in a 32-bit view reads 32 bits.
template<>
struct Elf_types<32>
{
  typedef uint32_t Elf_Addr;
  typedef uint32_t Elf_Off;
  typedef uint32_t Elf_WXword;
  typedef int32_t Elf_Swxword;
};

// The 64-bit class widens the same four types to eight bytes. The accessors below pick their width
// through these typedefs, so one template body serves both classes.
template<>
struct Elf_types<64>
{
  typedef uint64_t Elf_Addr;
  typedef uint64_t Elf_Off;
  typedef uint64_t Elf_WXword;
  typedef int64_t Elf_Swxword;
};

// Record sizes in bytes.
template<int size>
struct Elf_sizes;

// Each size equals the last field's offset plus its width in the layouts below. For example, Ehdr
// ends with e_shstrndx at 50 plus 2, giving 52, and Sym ends with st_shndx at 14 plus 2, giving
// 16.
template<>
struct Elf_sizes<32>
{
  // addr_size is the byte width of Elf_Addr for the class: 4 here and 8 in the 64-bit table.
  static constexpr int addr_size = 4;
  static constexpr int ehdr_size = 52;
  static constexpr int phdr_size = 32;
  static constexpr int shdr_size = 40;
  static constexpr int sym_size = 16;
  static constexpr int rel_size = 8;
  static constexpr int rela_size = 12;
  static constexpr int dyn_size = 8;
  static constexpr int chdr_size = 12;
  static constexpr int verdef_size = 20;
  static constexpr int verdaux_size = 8;
  static constexpr int verneed_size = 16;
  static constexpr int vernaux_size = 16;
  static constexpr int versym_size = 2;
  static constexpr int nhdr_size = 12;
};

// Records that hold addresses or class-width words grow; Rela's three eight-byte fields give 24.
// The version, versym and note records keep their 32-bit sizes because all their fields are Half
// or Word.
template<>
struct Elf_sizes<64>
{
  static constexpr int addr_size = 8;
  static constexpr int ehdr_size = 64;
  static constexpr int phdr_size = 56;
  static constexpr int shdr_size = 64;
  static constexpr int sym_size = 24;
  static constexpr int rel_size = 16;
  static constexpr int rela_size = 24;
  static constexpr int dyn_size = 16;
  static constexpr int chdr_size = 24;
  static constexpr int verdef_size = 20;
  static constexpr int verdaux_size = 8;
  static constexpr int verneed_size = 16;
  static constexpr int vernaux_size = 16;
  static constexpr int versym_size = 2;
  static constexpr int nhdr_size = 12;
};

// st_info and st_other packing.

constexpr unsigned char
elf_st_bind(unsigned char info)
{ return static_cast<unsigned char>(info >> 4); }

// Keeps the low four bits of st_info. For example, info 0x12 gives type 2 here and bind 1 from
// elf_st_bind.
constexpr unsigned char
elf_st_type(unsigned char info)
{ return static_cast<unsigned char>(info & 0xf); }

// This is the inverse of the two getters above. type is masked to four bits, and only the low four
// bits of bind survive the shift and the cast back to unsigned char, so bind 1 and type 2 give
// 0x12.
constexpr unsigned char
elf_st_info(unsigned char bind, unsigned char type)
{ return static_cast<unsigned char>((bind << 4) | (type & 0xf)); }

// Visibility is the low two bits of st_other. For example, other 0x0b gives visibility 3 here and
// nonvis 2 through elf_st_nonvis.
constexpr unsigned char
elf_st_visibility(unsigned char other)
{ return static_cast<unsigned char>(other & 0x3); }

// The bits of st_other above the visibility, shifted down.
constexpr unsigned char
elf_st_nonvis(unsigned char other)
{ return static_cast<unsigned char>(other >> 2); }

// visibility is masked to two bits and nonvis is shifted above it, losing its top two bits in the
// cast. So visibility 3 and nonvis 2 give 0x0b.
constexpr unsigned char
elf_st_other(unsigned char visibility, unsigned char nonvis)
{ return static_cast<unsigned char>((nonvis << 2) | (visibility & 0x3)); }

// r_info packing: a 32-bit r_info is sym << 8 | type (8-bit type), a 64-bit
// one sym << 32 | type (32-bit type).
template<int size>
struct Elf_r_info;

// sym takes the upper 24 bits and type the low 8. For example, info 0x502 gives sym 5 and type 2.
template<>
struct Elf_r_info<32>
{
  static constexpr uint32_t
  sym(uint32_t info)
  { return info >> 8; }

  static constexpr uint32_t
  type(uint32_t info)
  { return info & 0xff; }

  // info(5, 2) gives 0x502, which sym() and type() above split again. type is masked to eight
  // bits, and a sym wider than 24 bits loses its top bits to the shift.
  static constexpr uint32_t
  info(uint32_t sym, uint32_t type)
  { return (sym << 8) | (type & 0xff); }
};

// Both halves are 32 bits wide here, so sym and type come back as uint32_t even though info is 64
// bits.
template<>
struct Elf_r_info<64>
{
  static constexpr uint32_t
  sym(uint64_t info)
  { return static_cast<uint32_t>(info >> 32); }

  // The cast keeps the low 32 bits, which hold the type. For example, 0x0000000500000002 gives
  // type 2 here and sym 5 from sym().
  static constexpr uint32_t
  type(uint64_t info)
  { return static_cast<uint32_t>(info); }

  // sym is widened before the shift so that the shift by 32 happens in 64 bits. info(5, 2) gives
  // 0x0000000500000002.
  static constexpr uint64_t
  info(uint32_t sym, uint32_t type)
  { return (static_cast<uint64_t>(sym) << 32) | type; }
};

// size cannot be deduced from the argument because it appears only inside a nested typedef.
// Callers must name it, as in elf_r_sym<64>(info), and the call then forwards to the matching
// Elf_r_info specialization.
template<int size>
constexpr uint32_t
elf_r_sym(typename Elf_types<size>::Elf_WXword info)
{ return Elf_r_info<size>::sym(info); }

template<int size>
constexpr uint32_t
elf_r_type(typename Elf_types<size>::Elf_WXword info)
{ return Elf_r_info<size>::type(info); }

// size must also be given explicitly here. The result is a 32-bit or 64-bit word, matching the
// r_info field width of that class.
template<int size>
constexpr typename Elf_types<size>::Elf_WXword
elf_r_info(uint32_t sym, uint32_t type)
{ return Elf_r_info<size>::info(sym, type); }

namespace internal {

// Field offsets of each record.

template<int size>
struct Ehdr_layout;

// The identification bytes take offsets 0 to 15. From e_entry on, each address or offset field is
// four bytes wide, which puts e_phoff at 28 and e_shoff at 32.
template<>
struct Ehdr_layout<32>
{
  static constexpr int e_ident = 0, e_type = 16, e_machine = 18,
    e_version = 20, e_entry = 24, e_phoff = 28, e_shoff = 32, e_flags = 36,
    e_ehsize = 40, e_phentsize = 42, e_phnum = 44, e_shentsize = 46,
    e_shnum = 48, e_shstrndx = 50;
};

// Offsets match the 32-bit layout up to e_entry. Then e_entry, e_phoff and e_shoff are eight bytes
// each, so every later field sits further along (e_phoff at 32 instead of 28, e_flags at 48
// instead of 36).
template<>
struct Ehdr_layout<64>
{
  static constexpr int e_ident = 0, e_type = 16, e_machine = 18,
    e_version = 20, e_entry = 24, e_phoff = 32, e_shoff = 40, e_flags = 48,
    e_ehsize = 52, e_phentsize = 54, e_phnum = 56, e_shentsize = 58,
    e_shnum = 60, e_shstrndx = 62;
};

template<int size>
struct Shdr_layout;

// sh_flags, sh_addr, sh_offset, sh_size, sh_addralign and sh_entsize are four bytes wide here.
// sh_name, sh_type, sh_link and sh_info are four bytes in both classes.
template<>
struct Shdr_layout<32>
{
  static constexpr int sh_name = 0, sh_type = 4, sh_flags = 8, sh_addr = 12,
    sh_offset = 16, sh_size = 20, sh_link = 24, sh_info = 28,
    sh_addralign = 32, sh_entsize = 36;
};

// The class-width fields grow to eight bytes, so sh_addr moves from 12 to 16 and sh_link from 24
// to 40. sh_name, sh_type and sh_flags keep offsets 0, 4 and 8.
template<>
struct Shdr_layout<64>
{
  static constexpr int sh_name = 0, sh_type = 4, sh_flags = 8, sh_addr = 16,
    sh_offset = 24, sh_size = 32, sh_link = 40, sh_info = 44,
    sh_addralign = 48, sh_entsize = 56;
};

template<int size>
struct Phdr_layout;

// In the 32-bit program header, p_flags sits near the end at 24, after the two size fields.
template<>
struct Phdr_layout<32>
{
  static constexpr int p_type = 0, p_offset = 4, p_vaddr = 8, p_paddr = 12,
    p_filesz = 16, p_memsz = 20, p_flags = 24, p_align = 28;
};

// The 64-bit program header moves p_flags to offset 4, right after p_type, so the eight-byte
// fields that follow start at 8.
template<>
struct Phdr_layout<64>
{
  static constexpr int p_type = 0, p_flags = 4, p_offset = 8, p_vaddr = 16,
    p_paddr = 24, p_filesz = 32, p_memsz = 40, p_align = 48;
};

// The 64-bit symbol puts the small fields before the value and size.
template<int size>
struct Sym_layout;

// Name, value and size are four bytes each. They are followed by the one-byte info and other
// fields and the two-byte section index.
template<>
struct Sym_layout<32>
{
  static constexpr int st_name = 0, st_value = 4, st_size = 8, st_info = 12,
    st_other = 13, st_shndx = 14;
};

// With this order the one-byte and two-byte fields fill offsets 4 to 7, and st_value starts at 8.
template<>
struct Sym_layout<64>
{
  static constexpr int st_name = 0, st_info = 4, st_other = 5, st_shndx = 6,
    st_value = 8, st_size = 16;
};

// The 64-bit header has a reserved word after ch_type.
template<int size>
struct Chdr_layout;

// ch_type, ch_size and ch_addralign are four bytes each, 12 bytes in all.
template<>
struct Chdr_layout<32>
{
  static constexpr int ch_type = 0, ch_size = 4, ch_addralign = 8;
};

// ch_reserved fills offsets 4 to 7 so that the eight-byte ch_size starts at 8.
// Chdr_write::put_ch_type is the only accessor here that touches it.
template<>
struct Chdr_layout<64>
{
  static constexpr int ch_type = 0, ch_reserved = 4, ch_size = 8,
    ch_addralign = 16;
};

// Base of the read views: the pointer and typed reads at an offset.
template<bool big_endian>
class Record_reader
{
 public:
  // p is stored as given and is never checked against a length. The caller must make sure
  // record_size bytes are readable from p before calling any getter.
  explicit Record_reader(const unsigned char* p)
    : p_(p)
  { }

  // The first byte of the record.
  const unsigned char*
  data() const
  { return this->p_; }

 protected:
  // Reads a bits-wide field at offset bytes from the record start through Swap, in the byte order
  // chosen by big_endian. Derived views must call it as this->template read<N>(off). this-> is
  // needed because the base depends on a template parameter, and template tells the parser that
  // read takes template arguments.
  template<int bits>
  typename Valtype_for<bits>::type
  read(int offset) const
  { return Swap<bits, big_endian>::readval(this->p_ + offset); }

 private:
  // The pointer is the view's only state, so copying a view copies a pointer, and several views
  // may alias the same bytes.
  const unsigned char* p_;
};

// Base of the writers.
template<bool big_endian>
class Record_writer
{
 public:
  // p must point to at least record_size writable bytes. Each setter writes only its own field, so
  // any field never set keeps whatever bytes the buffer held before.
  explicit Record_writer(unsigned char* p)
    : p_(p)
  { }

  // A const method returns a non-const pointer here. Constness of a writer covers only the
  // pointer, not the bytes it points to, which is why every put_ method below can be const.
  unsigned char*
  data() const
  { return this->p_; }

 protected:
  // This mirrors Record_reader::read. It stores v at offset bytes from the start through Swap, in
  // the byte order chosen by big_endian.
  template<int bits>
  void
  write(int offset, typename Valtype_for<bits>::type v) const
  { Swap<bits, big_endian>::writeval(this->p_ + offset, v); }

 private:
  unsigned char* p_;
};

} // namespace internal

// File header.

template<int size, bool big_endian>
class Ehdr : public internal::Record_reader<big_endian>
{
  // L supplies the field offsets for this class, and Addr and Off fix the return types of the
  // class-width fields. These typedefs are private because class members default to private.
  typedef internal::Ehdr_layout<size> L;
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_Off Off;

 public:
  // 52 or 64 bytes. Useful for checking that a buffer is long enough before constructing the view
  // on it.
  static constexpr int record_size = Elf_sizes<size>::ehdr_size;

  explicit Ehdr(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  // The EI_NIDENT identification bytes.
  const unsigned char*
  get_e_ident() const
  { return this->data() + L::e_ident; }

  // The e_ident bytes are single bytes, indexed directly with no byte swapping. EI_CLASS and the
  // other indexes come from constants.h and fall inside e_ident, which starts at offset 0.
  unsigned char
  get_ei_class() const
  { return this->data()[EI_CLASS]; }

  unsigned char
  get_ei_data() const
  { return this->data()[EI_DATA]; }

  unsigned char
  get_ei_version() const
  { return this->data()[EI_VERSION]; }

  unsigned char
  get_ei_osabi() const
  { return this->data()[EI_OSABI]; }

  unsigned char
  get_ei_abiversion() const
  { return this->data()[EI_ABIVERSION]; }

  Elf_Half
  get_e_type() const
  { return this->template read<16>(L::e_type); }

  Elf_Half
  get_e_machine() const
  { return this->template read<16>(L::e_machine); }

  Elf_Word
  get_e_version() const
  { return this->template read<32>(L::e_version); }

  // e_entry, e_phoff and e_shoff are read with read<size>: four bytes in 32-bit files and eight in
  // 64-bit ones, at the offsets L gives for that class.
  Addr
  get_e_entry() const
  { return this->template read<size>(L::e_entry); }

  Off
  get_e_phoff() const
  { return this->template read<size>(L::e_phoff); }

  Off
  get_e_shoff() const
  { return this->template read<size>(L::e_shoff); }

  Elf_Word
  get_e_flags() const
  { return this->template read<32>(L::e_flags); }

  Elf_Half
  get_e_ehsize() const
  { return this->template read<16>(L::e_ehsize); }

  Elf_Half
  get_e_phentsize() const
  { return this->template read<16>(L::e_phentsize); }

  Elf_Half
  get_e_phnum() const
  { return this->template read<16>(L::e_phnum); }

  Elf_Half
  get_e_shentsize() const
  { return this->template read<16>(L::e_shentsize); }

  Elf_Half
  get_e_shnum() const
  { return this->template read<16>(L::e_shnum); }

  Elf_Half
  get_e_shstrndx() const
  { return this->template read<16>(L::e_shstrndx); }
};

// This is the writer twin of Ehdr. Both use Ehdr_layout<size>, so a header written here reads back
// field for field through Ehdr.
template<int size, bool big_endian>
class Ehdr_write : public internal::Record_writer<big_endian>
{
  typedef internal::Ehdr_layout<size> L;
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_Off Off;

 public:
  static constexpr int record_size = Elf_sizes<size>::ehdr_size;

  explicit Ehdr_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  // Copies EI_NIDENT bytes.
  void
  put_e_ident(const unsigned char* ident) const
  {
    // ident must hold at least EI_NIDENT bytes. They are copied one at a time from offset e_ident,
    // so no byte order applies.
    for (int i = 0; i < EI_NIDENT; ++i)
      this->data()[L::e_ident + i] = ident[i];
  }

  void
  put_e_type(Elf_Half v) const
  { this->template write<16>(L::e_type, v); }

  void
  put_e_machine(Elf_Half v) const
  { this->template write<16>(L::e_machine, v); }

  void
  put_e_version(Elf_Word v) const
  { this->template write<32>(L::e_version, v); }

  void
  put_e_entry(Addr v) const
  { this->template write<size>(L::e_entry, v); }

  void
  put_e_phoff(Off v) const
  { this->template write<size>(L::e_phoff, v); }

  void
  put_e_shoff(Off v) const
  { this->template write<size>(L::e_shoff, v); }

  void
  put_e_flags(Elf_Word v) const
  { this->template write<32>(L::e_flags, v); }

  void
  put_e_ehsize(Elf_Half v) const
  { this->template write<16>(L::e_ehsize, v); }

  void
  put_e_phentsize(Elf_Half v) const
  { this->template write<16>(L::e_phentsize, v); }

  void
  put_e_phnum(Elf_Half v) const
  { this->template write<16>(L::e_phnum, v); }

  void
  put_e_shentsize(Elf_Half v) const
  { this->template write<16>(L::e_shentsize, v); }

  void
  put_e_shnum(Elf_Half v) const
  { this->template write<16>(L::e_shnum, v); }

  void
  put_e_shstrndx(Elf_Half v) const
  { this->template write<16>(L::e_shstrndx, v); }
};

// Section header.

template<int size, bool big_endian>
class Shdr : public internal::Record_reader<big_endian>
{
  typedef internal::Shdr_layout<size> L;
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_Off Off;
  typedef typename Elf_types<size>::Elf_WXword WXword;

 public:
  static constexpr int record_size = Elf_sizes<size>::shdr_size;

  explicit Shdr(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  Elf_Word
  get_sh_name() const
  { return this->template read<32>(L::sh_name); }

  Elf_Word
  get_sh_type() const
  { return this->template read<32>(L::sh_type); }

  // sh_flags is class-width: four bytes in 32-bit files and eight in 64-bit ones. sh_name,
  // sh_type, sh_link and sh_info use read<32> in both classes.
  WXword
  get_sh_flags() const
  { return this->template read<size>(L::sh_flags); }

  Addr
  get_sh_addr() const
  { return this->template read<size>(L::sh_addr); }

  Off
  get_sh_offset() const
  { return this->template read<size>(L::sh_offset); }

  WXword
  get_sh_size() const
  { return this->template read<size>(L::sh_size); }

  Elf_Word
  get_sh_link() const
  { return this->template read<32>(L::sh_link); }

  Elf_Word
  get_sh_info() const
  { return this->template read<32>(L::sh_info); }

  WXword
  get_sh_addralign() const
  { return this->template read<size>(L::sh_addralign); }

  WXword
  get_sh_entsize() const
  { return this->template read<size>(L::sh_entsize); }
};

template<int size, bool big_endian>
class Shdr_write : public internal::Record_writer<big_endian>
{
  typedef internal::Shdr_layout<size> L;
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_Off Off;
  typedef typename Elf_types<size>::Elf_WXword WXword;

 public:
  static constexpr int record_size = Elf_sizes<size>::shdr_size;

  explicit Shdr_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  void
  put_sh_name(Elf_Word v) const
  { this->template write<32>(L::sh_name, v); }

  void
  put_sh_type(Elf_Word v) const
  { this->template write<32>(L::sh_type, v); }

  void
  put_sh_flags(WXword v) const
  { this->template write<size>(L::sh_flags, v); }

  void
  put_sh_addr(Addr v) const
  { this->template write<size>(L::sh_addr, v); }

  void
  put_sh_offset(Off v) const
  { this->template write<size>(L::sh_offset, v); }

  void
  put_sh_size(WXword v) const
  { this->template write<size>(L::sh_size, v); }

  void
  put_sh_link(Elf_Word v) const
  { this->template write<32>(L::sh_link, v); }

  void
  put_sh_info(Elf_Word v) const
  { this->template write<32>(L::sh_info, v); }

  void
  put_sh_addralign(WXword v) const
  { this->template write<size>(L::sh_addralign, v); }

  void
  put_sh_entsize(WXword v) const
  { this->template write<size>(L::sh_entsize, v); }
};

// Program header.

template<int size, bool big_endian>
class Phdr : public internal::Record_reader<big_endian>
{
  typedef internal::Phdr_layout<size> L;
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_Off Off;
  typedef typename Elf_types<size>::Elf_WXword WXword;

 public:
  static constexpr int record_size = Elf_sizes<size>::phdr_size;

  explicit Phdr(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  Elf_Word
  get_p_type() const
  { return this->template read<32>(L::p_type); }

  Off
  get_p_offset() const
  { return this->template read<size>(L::p_offset); }

  Addr
  get_p_vaddr() const
  { return this->template read<size>(L::p_vaddr); }

  Addr
  get_p_paddr() const
  { return this->template read<size>(L::p_paddr); }

  WXword
  get_p_filesz() const
  { return this->template read<size>(L::p_filesz); }

  WXword
  get_p_memsz() const
  { return this->template read<size>(L::p_memsz); }

  // p_flags is read as a Word in both classes; only its offset changes, 24 or 4.
  Elf_Word
  get_p_flags() const
  { return this->template read<32>(L::p_flags); }

  WXword
  get_p_align() const
  { return this->template read<size>(L::p_align); }
};

template<int size, bool big_endian>
class Phdr_write : public internal::Record_writer<big_endian>
{
  typedef internal::Phdr_layout<size> L;
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_Off Off;
  typedef typename Elf_types<size>::Elf_WXword WXword;

 public:
  static constexpr int record_size = Elf_sizes<size>::phdr_size;

  explicit Phdr_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  void
  put_p_type(Elf_Word v) const
  { this->template write<32>(L::p_type, v); }

  void
  put_p_offset(Off v) const
  { this->template write<size>(L::p_offset, v); }

  void
  put_p_vaddr(Addr v) const
  { this->template write<size>(L::p_vaddr, v); }

  void
  put_p_paddr(Addr v) const
  { this->template write<size>(L::p_paddr, v); }

  void
  put_p_filesz(WXword v) const
  { this->template write<size>(L::p_filesz, v); }

  void
  put_p_memsz(WXword v) const
  { this->template write<size>(L::p_memsz, v); }

  void
  put_p_flags(Elf_Word v) const
  { this->template write<32>(L::p_flags, v); }

  void
  put_p_align(WXword v) const
  { this->template write<size>(L::p_align, v); }
};

// Symbol.

template<int size, bool big_endian>
class Sym : public internal::Record_reader<big_endian>
{
  typedef internal::Sym_layout<size> L;
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_WXword WXword;

 public:
  static constexpr int record_size = Elf_sizes<size>::sym_size;

  explicit Sym(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  Elf_Word
  get_st_name() const
  { return this->template read<32>(L::st_name); }

  Addr
  get_st_value() const
  { return this->template read<size>(L::st_value); }

  WXword
  get_st_size() const
  { return this->template read<size>(L::st_size); }

  // st_info is a single byte read directly, so no byte order applies. The bind and type getters
  // below derive from it on each call rather than storing anything.
  unsigned char
  get_st_info() const
  { return this->data()[L::st_info]; }

  unsigned char
  get_st_bind() const
  { return elf_st_bind(this->get_st_info()); }

  unsigned char
  get_st_type() const
  { return elf_st_type(this->get_st_info()); }

  unsigned char
  get_st_other() const
  { return this->data()[L::st_other]; }

  unsigned char
  get_st_visibility() const
  { return elf_st_visibility(this->get_st_other()); }

  unsigned char
  get_st_nonvis() const
  { return elf_st_nonvis(this->get_st_other()); }

  // st_shndx is two bytes in both classes, at offset 14 or 6.
  Elf_Half
  get_st_shndx() const
  { return this->template read<16>(L::st_shndx); }
};

template<int size, bool big_endian>
class Sym_write : public internal::Record_writer<big_endian>
{
  typedef internal::Sym_layout<size> L;
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_WXword WXword;

 public:
  static constexpr int record_size = Elf_sizes<size>::sym_size;

  explicit Sym_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  void
  put_st_name(Elf_Word v) const
  { this->template write<32>(L::st_name, v); }

  void
  put_st_value(Addr v) const
  { this->template write<size>(L::st_value, v); }

  void
  put_st_size(WXword v) const
  { this->template write<size>(L::st_size, v); }

  // Stores the byte exactly as given. The overload below packs bind and type through elf_st_info
  // first.
  void
  put_st_info(unsigned char v) const
  { this->data()[L::st_info] = v; }

  void
  put_st_info(unsigned char bind, unsigned char type) const
  { this->data()[L::st_info] = elf_st_info(bind, type); }

  void
  put_st_other(unsigned char v) const
  { this->data()[L::st_other] = v; }

  // Packs through elf_st_other, so visibility is cut to two bits and nonvis to its low six.
  void
  put_st_other(unsigned char visibility, unsigned char nonvis) const
  { this->data()[L::st_other] = elf_st_other(visibility, nonvis); }

  void
  put_st_shndx(Elf_Half v) const
  { this->template write<16>(L::st_shndx, v); }
};

// Relocation without addend.

template<int size, bool big_endian>
class Rel : public internal::Record_reader<big_endian>
{
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_WXword WXword;
  // Offsets follow from the class: r_info comes right after the address, at 32/8 = 4 in 32-bit
  // files and 64/8 = 8 in 64-bit ones.
  static constexpr int r_offset = 0, r_info = size / 8;

 public:
  static constexpr int record_size = Elf_sizes<size>::rel_size;

  explicit Rel(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  Addr
  get_r_offset() const
  { return this->template read<size>(r_offset); }

  WXword
  get_r_info() const
  { return this->template read<size>(r_info); }

  // Splits the r_info value read above through Elf_r_info. For example, a 32-bit r_info of 0x502
  // gives sym 5 and type 2.
  uint32_t
  get_r_sym() const
  { return Elf_r_info<size>::sym(this->get_r_info()); }

  uint32_t
  get_r_type() const
  { return Elf_r_info<size>::type(this->get_r_info()); }
};

template<int size, bool big_endian>
class Rel_write : public internal::Record_writer<big_endian>
{
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_WXword WXword;
  // These offsets must stay equal to Rel's, since a record written here is read back through Rel.
  static constexpr int r_offset = 0, r_info = size / 8;

 public:
  static constexpr int record_size = Elf_sizes<size>::rel_size;

  explicit Rel_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  void
  put_r_offset(Addr v) const
  { this->template write<size>(r_offset, v); }

  void
  put_r_info(WXword v) const
  { this->template write<size>(r_info, v); }

  // Packs before writing, so sym 5 and type 2 become r_info 0x502 in a 32-bit record or
  // 0x0000000500000002 in a 64-bit one.
  void
  put_r_info(uint32_t sym, uint32_t type) const
  { this->put_r_info(Elf_r_info<size>::info(sym, type)); }
};

// Relocation with addend.

template<int size, bool big_endian>
class Rela : public internal::Record_reader<big_endian>
{
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_WXword WXword;
  typedef typename Elf_types<size>::Elf_Swxword Swxword;
  // r_addend follows r_info. size / 4 gives offset 8 in 32-bit records and 16 in 64-bit ones, so
  // the record is three class-width words.
  static constexpr int r_offset = 0, r_info = size / 8, r_addend = size / 4;

 public:
  static constexpr int record_size = Elf_sizes<size>::rela_size;

  explicit Rela(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  Addr
  get_r_offset() const
  { return this->template read<size>(r_offset); }

  WXword
  get_r_info() const
  { return this->template read<size>(r_info); }

  uint32_t
  get_r_sym() const
  { return Elf_r_info<size>::sym(this->get_r_info()); }

  uint32_t
  get_r_type() const
  { return Elf_r_info<size>::type(this->get_r_info()); }

  // The addend is read as an unsigned word and then reinterpreted as signed. For example, the
  // 32-bit bytes for 0xfffffffc come back as -4.
  Swxword
  get_r_addend() const
  { return static_cast<Swxword>(this->template read<size>(r_addend)); }
};

template<int size, bool big_endian>
class Rela_write : public internal::Record_writer<big_endian>
{
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_WXword WXword;
  typedef typename Elf_types<size>::Elf_Swxword Swxword;
  static constexpr int r_offset = 0, r_info = size / 8, r_addend = size / 4;

 public:
  static constexpr int record_size = Elf_sizes<size>::rela_size;

  explicit Rela_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  void
  put_r_offset(Addr v) const
  { this->template write<size>(r_offset, v); }

  void
  put_r_info(WXword v) const
  { this->template write<size>(r_info, v); }

  void
  put_r_info(uint32_t sym, uint32_t type) const
  { this->put_r_info(Elf_r_info<size>::info(sym, type)); }

  // This is the reverse conversion: -4 is stored as 0xfffffffc in a 32-bit record or
  // 0xfffffffffffffffc in a 64-bit one.
  void
  put_r_addend(Swxword v) const
  { this->template write<size>(r_addend, static_cast<WXword>(v)); }
};

// Dynamic section entry.

template<int size, bool big_endian>
class Dyn : public internal::Record_reader<big_endian>
{
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_WXword WXword;
  typedef typename Elf_types<size>::Elf_Swxword Swxword;
  // d_un sits right after the tag, at 4 or 8. d_val and d_ptr both use this single field.
  static constexpr int d_tag = 0, d_un = size / 8;

 public:
  static constexpr int record_size = Elf_sizes<size>::dyn_size;

  explicit Dyn(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  // The tag is read unsigned and reinterpreted as signed, the same way as r_addend, so a stored
  // all-ones word comes back as -1.
  Swxword
  get_d_tag() const
  { return static_cast<Swxword>(this->template read<size>(d_tag)); }

  // The value and the pointer share the bytes at d_un; the tag decides which reading makes sense,
  // and the caller picks the getter. Both types are the same class-width unsigned integer, so the
  // two getters return equal values.
  WXword
  get_d_val() const
  { return this->template read<size>(d_un); }

  Addr
  get_d_ptr() const
  { return this->template read<size>(d_un); }
};

template<int size, bool big_endian>
class Dyn_write : public internal::Record_writer<big_endian>
{
  typedef typename Elf_types<size>::Elf_Addr Addr;
  typedef typename Elf_types<size>::Elf_WXword WXword;
  typedef typename Elf_types<size>::Elf_Swxword Swxword;
  static constexpr int d_tag = 0, d_un = size / 8;

 public:
  static constexpr int record_size = Elf_sizes<size>::dyn_size;

  explicit Dyn_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  void
  put_d_tag(Swxword v) const
  { this->template write<size>(d_tag, static_cast<WXword>(v)); }

  void
  put_d_val(WXword v) const
  { this->template write<size>(d_un, v); }

  // Writes the same bytes as put_d_val, so if both are called only the later call takes effect.
  void
  put_d_ptr(Addr v) const
  { this->template write<size>(d_un, v); }
};

// Header at the start of an SHF_COMPRESSED section.

template<int size, bool big_endian>
class Chdr : public internal::Record_reader<big_endian>
{
  typedef internal::Chdr_layout<size> L;
  typedef typename Elf_types<size>::Elf_WXword WXword;

 public:
  static constexpr int record_size = Elf_sizes<size>::chdr_size;

  explicit Chdr(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  // ch_type is a Word in both classes, while ch_size and ch_addralign are class-width.
  Elf_Word
  get_ch_type() const
  { return this->template read<32>(L::ch_type); }

  WXword
  get_ch_size() const
  { return this->template read<size>(L::ch_size); }

  WXword
  get_ch_addralign() const
  { return this->template read<size>(L::ch_addralign); }
};

template<int size, bool big_endian>
class Chdr_write : public internal::Record_writer<big_endian>
{
  typedef internal::Chdr_layout<size> L;
  typedef typename Elf_types<size>::Elf_WXword WXword;

 public:
  static constexpr int record_size = Elf_sizes<size>::chdr_size;

  explicit Chdr_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  // In 64-bit files this also clears the reserved word that follows, so
  // that no stale byte of the buffer ends up in the output.
  void
  put_ch_type(Elf_Word v) const
  {
    this->template write<32>(L::ch_type, v);
    // if constexpr discards this statement for 32-bit headers, so L::ch_reserved, which
    // Chdr_layout<32> lacks, is never looked up there. Since only this setter clears the reserved
    // word, a 64-bit header written without calling put_ch_type keeps whatever bytes were there.
    if constexpr (size == 64)
      this->template write<32>(L::ch_reserved, 0);
  }

  void
  put_ch_size(WXword v) const
  { this->template write<size>(L::ch_size, v); }

  void
  put_ch_addralign(WXword v) const
  { this->template write<size>(L::ch_addralign, v); }
};

// Version definition (SHT_GNU_verdef). The version records have the same
// layout in both classes; the size parameter keeps them uniform with the
// rest.

template<int size, bool big_endian>
class Verdef : public internal::Record_reader<big_endian>
{
  // These offsets are fixed numbers, not derived from size. The Half fields sit at 0 to 6 and the
  // Word fields at 8 to 16, 20 bytes in all for either class.
  static constexpr int vd_version = 0, vd_flags = 2, vd_ndx = 4, vd_cnt = 6,
    vd_hash = 8, vd_aux = 12, vd_next = 16;

 public:
  static constexpr int record_size = Elf_sizes<size>::verdef_size;

  explicit Verdef(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  Elf_Half
  get_vd_version() const
  { return this->template read<16>(vd_version); }

  Elf_Half
  get_vd_flags() const
  { return this->template read<16>(vd_flags); }

  Elf_Half
  get_vd_ndx() const
  { return this->template read<16>(vd_ndx); }

  Elf_Half
  get_vd_cnt() const
  { return this->template read<16>(vd_cnt); }

  Elf_Word
  get_vd_hash() const
  { return this->template read<32>(vd_hash); }

  // In the GNU versioning format, vd_aux and vd_next are byte distances from this record's start:
  // to its first auxiliary record and to the next definition. The view only reads them; a caller
  // walking the chain adds them to data().
  Elf_Word
  get_vd_aux() const
  { return this->template read<32>(vd_aux); }

  Elf_Word
  get_vd_next() const
  { return this->template read<32>(vd_next); }
};

template<int size, bool big_endian>
class Verdef_write : public internal::Record_writer<big_endian>
{
  // Must match Verdef's offsets so that a definition written here reads back through Verdef.
  static constexpr int vd_version = 0, vd_flags = 2, vd_ndx = 4, vd_cnt = 6,
    vd_hash = 8, vd_aux = 12, vd_next = 16;

 public:
  static constexpr int record_size = Elf_sizes<size>::verdef_size;

  explicit Verdef_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  void
  put_vd_version(Elf_Half v) const
  { this->template write<16>(vd_version, v); }

  void
  put_vd_flags(Elf_Half v) const
  { this->template write<16>(vd_flags, v); }

  void
  put_vd_ndx(Elf_Half v) const
  { this->template write<16>(vd_ndx, v); }

  void
  put_vd_cnt(Elf_Half v) const
  { this->template write<16>(vd_cnt, v); }

  void
  put_vd_hash(Elf_Word v) const
  { this->template write<32>(vd_hash, v); }

  void
  put_vd_aux(Elf_Word v) const
  { this->template write<32>(vd_aux, v); }

  void
  put_vd_next(Elf_Word v) const
  { this->template write<32>(vd_next, v); }
};

// Auxiliary record of a version definition: one name.

template<int size, bool big_endian>
class Verdaux : public internal::Record_reader<big_endian>
{
  // Two Words at 0 and 4, 8 bytes in either class.
  static constexpr int vda_name = 0, vda_next = 4;

 public:
  static constexpr int record_size = Elf_sizes<size>::verdaux_size;

  explicit Verdaux(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  Elf_Word
  get_vda_name() const
  { return this->template read<32>(vda_name); }

  Elf_Word
  get_vda_next() const
  { return this->template read<32>(vda_next); }
};

template<int size, bool big_endian>
class Verdaux_write : public internal::Record_writer<big_endian>
{
  static constexpr int vda_name = 0, vda_next = 4;

 public:
  static constexpr int record_size = Elf_sizes<size>::verdaux_size;

  explicit Verdaux_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  void
  put_vda_name(Elf_Word v) const
  { this->template write<32>(vda_name, v); }

  void
  put_vda_next(Elf_Word v) const
  { this->template write<32>(vda_next, v); }
};

// Version requirement (SHT_GNU_verneed): one needed file.

template<int size, bool big_endian>
class Verneed : public internal::Record_reader<big_endian>
{
  // vn_version and vn_cnt are Halves at 0 and 2, and the rest are Words at 4, 8 and 12, 16 bytes
  // in all.
  static constexpr int vn_version = 0, vn_cnt = 2, vn_file = 4, vn_aux = 8,
    vn_next = 12;

 public:
  static constexpr int record_size = Elf_sizes<size>::verneed_size;

  explicit Verneed(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  Elf_Half
  get_vn_version() const
  { return this->template read<16>(vn_version); }

  Elf_Half
  get_vn_cnt() const
  { return this->template read<16>(vn_cnt); }

  Elf_Word
  get_vn_file() const
  { return this->template read<32>(vn_file); }

  Elf_Word
  get_vn_aux() const
  { return this->template read<32>(vn_aux); }

  Elf_Word
  get_vn_next() const
  { return this->template read<32>(vn_next); }
};

template<int size, bool big_endian>
class Verneed_write : public internal::Record_writer<big_endian>
{
  static constexpr int vn_version = 0, vn_cnt = 2, vn_file = 4, vn_aux = 8,
    vn_next = 12;

 public:
  static constexpr int record_size = Elf_sizes<size>::verneed_size;

  explicit Verneed_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  void
  put_vn_version(Elf_Half v) const
  { this->template write<16>(vn_version, v); }

  void
  put_vn_cnt(Elf_Half v) const
  { this->template write<16>(vn_cnt, v); }

  void
  put_vn_file(Elf_Word v) const
  { this->template write<32>(vn_file, v); }

  void
  put_vn_aux(Elf_Word v) const
  { this->template write<32>(vn_aux, v); }

  void
  put_vn_next(Elf_Word v) const
  { this->template write<32>(vn_next, v); }
};

// Auxiliary record of a version requirement: one needed version.

template<int size, bool big_endian>
class Vernaux : public internal::Record_reader<big_endian>
{
  // vna_flags and vna_other are Halves sharing the second word; the remaining fields are Words at
  // 0, 8 and 12, 16 bytes in all.
  static constexpr int vna_hash = 0, vna_flags = 4, vna_other = 6,
    vna_name = 8, vna_next = 12;

 public:
  static constexpr int record_size = Elf_sizes<size>::vernaux_size;

  explicit Vernaux(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  Elf_Word
  get_vna_hash() const
  { return this->template read<32>(vna_hash); }

  Elf_Half
  get_vna_flags() const
  { return this->template read<16>(vna_flags); }

  Elf_Half
  get_vna_other() const
  { return this->template read<16>(vna_other); }

  Elf_Word
  get_vna_name() const
  { return this->template read<32>(vna_name); }

  Elf_Word
  get_vna_next() const
  { return this->template read<32>(vna_next); }
};

template<int size, bool big_endian>
class Vernaux_write : public internal::Record_writer<big_endian>
{
  static constexpr int vna_hash = 0, vna_flags = 4, vna_other = 6,
    vna_name = 8, vna_next = 12;

 public:
  static constexpr int record_size = Elf_sizes<size>::vernaux_size;

  explicit Vernaux_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  void
  put_vna_hash(Elf_Word v) const
  { this->template write<32>(vna_hash, v); }

  void
  put_vna_flags(Elf_Half v) const
  { this->template write<16>(vna_flags, v); }

  void
  put_vna_other(Elf_Half v) const
  { this->template write<16>(vna_other, v); }

  void
  put_vna_name(Elf_Word v) const
  { this->template write<32>(vna_name, v); }

  void
  put_vna_next(Elf_Word v) const
  { this->template write<32>(vna_next, v); }
};

// One SHT_GNU_versym entry: a version index, with VERSYM_HIDDEN set for a
// hidden (non-default) version.

template<int size, bool big_endian>
class Versym : public internal::Record_reader<big_endian>
{
 public:
  static constexpr int record_size = Elf_sizes<size>::versym_size;

  explicit Versym(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  // The whole entry is one Half at offset 0. The view does not separate the VERSYM_HIDDEN bit from
  // the index, so the caller must mask it.
  Elf_Half
  get_vs_versym() const
  { return this->template read<16>(0); }
};

template<int size, bool big_endian>
class Versym_write : public internal::Record_writer<big_endian>
{
 public:
  static constexpr int record_size = Elf_sizes<size>::versym_size;

  explicit Versym_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  // Stores v unchanged, so the caller must OR VERSYM_HIDDEN into v itself when the version is
  // hidden.
  void
  put_vs_versym(Elf_Half v) const
  { this->template write<16>(0, v); }
};

// Note header. The name follows it, then the descriptor, each padded to
// the note's alignment (4, or 8 for some 64-bit notes).

template<int size, bool big_endian>
class Nhdr : public internal::Record_reader<big_endian>
{
  // Three Words at 0, 4 and 8 in either class, so the header is 12 bytes and the name starts right
  // after it.
  static constexpr int n_namesz = 0, n_descsz = 4, n_type = 8;

 public:
  static constexpr int record_size = Elf_sizes<size>::nhdr_size;

  explicit Nhdr(const unsigned char* p)
    : internal::Record_reader<big_endian>(p)
  { }

  // The name and descriptor lengths come back unpadded, and note_align rounds them up. For
  // example, namesz 5 with alignment 4 rounds to 8, so the descriptor starts 12 + 8 = 20 bytes
  // after the header.
  Elf_Word
  get_n_namesz() const
  { return this->template read<32>(n_namesz); }

  Elf_Word
  get_n_descsz() const
  { return this->template read<32>(n_descsz); }

  Elf_Word
  get_n_type() const
  { return this->template read<32>(n_type); }
};

template<int size, bool big_endian>
class Nhdr_write : public internal::Record_writer<big_endian>
{
  static constexpr int n_namesz = 0, n_descsz = 4, n_type = 8;

 public:
  static constexpr int record_size = Elf_sizes<size>::nhdr_size;

  explicit Nhdr_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  void
  put_n_namesz(Elf_Word v) const
  { this->template write<32>(n_namesz, v); }

  void
  put_n_descsz(Elf_Word v) const
  { this->template write<32>(n_descsz, v); }

  void
  put_n_type(Elf_Word v) const
  { this->template write<32>(n_type, v); }
};

// Rounds a note field length up to the note alignment (a power of two).
constexpr uint64_t
note_align(uint64_t length, uint64_t align)
{ return (length + align - 1) & ~(align - 1); }

// Contents of an SHT_GROUP section: a flag word (GRP_COMDAT) followed by the
// indexes of the member sections, all 32-bit words. The view knows its byte
// length and never reads past it; trailing bytes that do not make a whole
// word are ignored.

template<int size, bool big_endian>
class Group : public internal::Record_reader<big_endian>
{
 public:
  // The flag word and each member index take four bytes each.
  static constexpr int entry_size = 4;

  // byte_size is the section's length in bytes. has_flags and member_count use it to bound the
  // view.
  Group(const unsigned char* p, size_t byte_size)
    : internal::Record_reader<big_endian>(p), byte_size_(byte_size)
  { }

  // Whether the flag word is there at all.
  bool
  has_flags() const
  { return this->byte_size_ >= entry_size; }

  // The flag word, or 0 when the section is too short to hold one.
  Elf_Word
  get_flags() const
  { return this->has_flags() ? this->template read<32>(0) : 0; }

  // The number of member section indexes.
  size_t
  member_count() const
  { return this->has_flags() ? this->byte_size_ / entry_size - 1 : 0; }

  // Member i, for i below member_count().
  Elf_Word
  get_member(size_t i) const
  {
    // The flag word fills the first four bytes, so member i sits at (i + 1) * 4 and member 0 at
    // offset 4. For example, a 14-byte section gives member_count 14 / 4 - 1 = 2, with members at
    // 4 and 8 and the last two bytes unused. Sections of 0 to 3 bytes give no flags and no
    // members.
    return Swap<32, big_endian>::readval(this->data()
                                         + (i + 1) * entry_size);
  }

 private:
  // Holds a length in bytes as given to the constructor, not a word count.
  size_t byte_size_;
};

template<int size, bool big_endian>
class Group_write : public internal::Record_writer<big_endian>
{
 public:
  static constexpr int entry_size = 4;

  // The writer knows no length, so the caller must size the buffer with byte_size() for the number
  // of members it will write.
  explicit Group_write(unsigned char* p)
    : internal::Record_writer<big_endian>(p)
  { }

  // The flag word always goes at offset 0, ahead of every member.
  void
  put_flags(Elf_Word v) const
  { this->template write<32>(0, v); }

  void
  put_member(size_t i, Elf_Word shndx) const
  {
    // Uses the same placement as Group::get_member: member i goes to (i + 1) * 4, after the flag
    // word. Writing member 2 therefore touches bytes 12 to 15, which lie inside byte_size(3) = 16.
    Swap<32, big_endian>::writeval(this->data() + (i + 1) * entry_size,
                                   shndx);
  }

  // Bytes taken by a group with the given number of members.
  static constexpr size_t
  byte_size(size_t members)
  { return (members + 1) * entry_size; }
};

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_RECORDS_H
