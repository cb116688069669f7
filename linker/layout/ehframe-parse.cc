// Taking one input .eh_frame section apart into CIEs and FDEs.

#include "linker/layout/ehframe-parse.h"

#include <cstring>
#include <string>

#include "elf/records.h"
#include "elf/swap.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/layout/ehframe.h"
#include "linker/reloc/reloc-cursor.h"

namespace quarn
{

// Frees the CIEs the parse created; this object owns every Cie pointer in cies.
Parsed_eh_frame::~Parsed_eh_frame()
{
  this->drop_cies();
}

void
Parsed_eh_frame::drop_cies()
{
  // Each Cie was allocated with new by read_cie. Clearing after deleting leaves no dangling
  // pointers in the vector.
  for (auto& cie : this->cies)
    delete cie.first;
  this->cies.clear();
}

namespace
{


// Walks one input .eh_frame section and reads its relocations through the shared cursor in offset
// order. Each CIE and FDE is pushed into out_->entries as it is read. cies_by_offset_ lets an
// FDE's CIE pointer be resolved to a CIE index.
template<int size, bool big_endian>
class Eh_frame_parser
{
 public:
  Eh_frame_parser(Sized_relobj_file<size, big_endian>* object, const unsigned char* symbols,
                  uint64_t symbols_size, const unsigned char* symbol_names,
                  uint64_t symbol_names_size, const unsigned char* section,
                  Reloc_cursor<size, big_endian>* cursor, Parsed_eh_frame* out)
    : object_(object), symbols_(symbols), symbols_size_(symbols_size),
      symbol_names_(symbol_names), symbol_names_size_(symbol_names_size), section_(section),
      cursor_(cursor), out_(out)
  { }

  // Reads the LENGTH bytes of the section into the entries; false when
  // they are not a table the linker understands.
  bool parse(uint64_t length);

 private:
  bool read_cie(uint64_t start, uint64_t end);
  bool read_fde(uint64_t start, uint64_t end, uint32_t id);

  Sized_relobj_file<size, big_endian>* object_;
  // The object's raw symbol table and string table, with their sizes, used to bounds-check the
  // personality and FDE symbols.
  const unsigned char* symbols_;
  uint64_t symbols_size_;
  const unsigned char* symbol_names_;
  uint64_t symbol_names_size_;
  const unsigned char* section_;
  Reloc_cursor<size, big_endian>* cursor_;
  Parsed_eh_frame* out_;
  // Where each CIE's contents start, and its index.
  std::vector<std::pair<uint64_t, uint32_t>> cies_by_offset_;
};

template<int size, bool big_endian>
bool
Eh_frame_parser<size, big_endian>::parse(uint64_t length)
{
  typedef elf::Swap<32, big_endian> Swap32;
  if (length < 4)
    return false;

  // The length words give the number of entries: room for all at once.
  size_t count = 0;
  // This first pass only counts entries for the reserve. It stops at a terminator, an
  // extended-length word or a length past the end, and leaves the checks to the second pass.
  for (uint64_t p = 0; length - p >= 4;)
    {
      uint32_t n = Swap32::readval(this->section_ + p);
      if (n == 0 || n == 0xffffffff || n > length - p - 4)
        break;
      ++count;
      p += 4 + static_cast<uint64_t>(n);
    }
  this->out_->entries.reserve(count);

  Reloc_cursor<size, big_endian>* cursor = this->cursor_;
  uint64_t p = 0;
  while (p < length)
    {
      // skip_to must return zero on the way to p + 4, and again on the way to p + 8; any other
      // result fails the parse.
      if (cursor->skip_to(p + 4) != 0)
        return false;
      uint32_t n = Swap32::readval(this->section_ + p);
      // A zero length is the terminator, and it is accepted only as the last four bytes.
      if (n == 0)
        return p + 4 == length;
      // 0xffffffff introduces a 64-bit DWARF length, which is not handled, and a length under 4
      // leaves no room for the id.
      if (n == 0xffffffff || n > length - p - 4 || n < 4)
        return false;
      if (cursor->skip_to(p + 8) != 0)
        return false;
      uint32_t id = Swap32::readval(this->section_ + p + 4);
      uint64_t end = p + 4 + n;
      // An id of zero marks a CIE; any other id is an FDE's distance back to its CIE.
      if (!(id == 0 ? this->read_cie(p + 8, end) : this->read_fde(p + 8, end, id)))
        return false;
      p = end;
      // One to three bytes left after an entry cannot hold a length word, so the section is
      // rejected.
      if (p < length && length - p < 4)
        return false;
    }
  return true;
}

template<int size, bool big_endian>
bool
Eh_frame_parser<size, big_endian>::read_cie(uint64_t start, uint64_t end)
{
  const unsigned char* c = this->section_ + start;
  const unsigned char* e = this->section_ + end;
  Cie_augmentation aug;
  if (!parse_cie_augmentation<size>(c, e, &aug))
    return false;
  // A CIE that carries eh data is never merged with others.
  bool mergeable = !aug.has_eh_data;
  int64_t personality_offset
    = aug.personality_offset >= 0 ? static_cast<int64_t>(start) + aug.personality_offset : -1;

  Reloc_cursor<size, big_endian>* cursor = this->cursor_;
  std::string personality_name;
  if (personality_offset >= 0)
    {
      // The personality relocation must sit exactly at the personality field, and the skip one
      // byte past that field must return exactly 1.
      if (cursor->skip_to(personality_offset) != 0)
        return false;
      if (cursor->peek_offset() != personality_offset)
        return false;
      unsigned int symndx = cursor->peek_symbol_index();
      if (symndx == -1U)
        return false;
      // A local personality symbol keeps the CIE from merging and leaves the name empty. For a
      // global one, the symbol index is bounds-checked against the symbol table, and its name must
      // end inside the string table.
      if (symndx < this->object_->local_symbol_count())
        mergeable = false;
      else
        {
          const int sym_size = elf::Elf_sizes<size>::sym_size;
          if (symndx >= this->symbols_size_ / sym_size)
            return false;
          elf::Sym<size, big_endian> sym(this->symbols_ + symndx * sym_size);
          uint32_t name = sym.get_st_name();
          if (name >= this->symbol_names_size_)
            return false;
          const char* text = reinterpret_cast<const char*>(this->symbol_names_ + name);
          if (memchr(text, 0, this->symbol_names_size_ - name) == nullptr)
            return false;
          personality_name = text;
        }
      if (cursor->skip_to(personality_offset + 1) != 1)
        return false;
    }

  // skip_to to the CIE's end must also return zero; any other result makes the section
  // unrecognized.
  if (cursor->skip_to(static_cast<int64_t>(end)) != 0)
    return false;

  // The entry starts at the length word, 8 bytes before the contents. Its index in cies is what
  // FDEs record.
  uint64_t input_offset = start - 8;
  const uint32_t index = static_cast<uint32_t>(this->out_->cies.size());
  this->out_->cies.push_back(std::make_pair(
      new Cie(this->object_, this->out_->shndx, input_offset, aug.fde_encoding,
              personality_name.c_str(), c, static_cast<size_t>(e - c)),
      mergeable));
  this->out_->entries.push_back(Parsed_eh_frame_entry{ input_offset, end - input_offset, index,
                                                       0, 0, Parsed_eh_frame_entry::CIE });
  // Recorded by contents offset, so read_fde can match the offset it computes from an id.
  this->cies_by_offset_.push_back(std::make_pair(start, index));
  return true;
}

template<int size, bool big_endian>
bool
Eh_frame_parser<size, big_endian>::read_fde(uint64_t start, uint64_t end, uint32_t id)
{
  // The id counts back from the id field to the CIE's length word.
  uint64_t id_offset = start - 4;
  // An id larger than the id field's own offset would point before the section.
  if (id > id_offset)
    return false;
  // Example: an FDE whose id field is at 0x44 with id 0x44 points to a CIE whose length word is at
  // 0 and contents at 8, matching the start read_cie recorded. The search runs from the back, so
  // the latest CIE is found first, and only CIEs already read can match.
  uint64_t cie_contents = id_offset - id + 8;
  uint32_t cie = 0;
  bool found = false;
  for (auto it = this->cies_by_offset_.rbegin(); it != this->cies_by_offset_.rend(); ++it)
    if (it->first == cie_contents)
      {
        cie = it->second;
        found = true;
        break;
      }
  if (!found)
    return false;

  int pc_size;
  // The low three bits give the pc field size, with the signed forms matching the unsigned ones.
  // 8-byte fields are refused in a 32-bit object, and other formats fail the parse.
  switch (this->out_->cies[cie].first->fde_encoding() & 7)
    {
    case DW_EH_PE_absptr: pc_size = size / 8; break;
    case DW_EH_PE_udata4: pc_size = 4; break;
    case DW_EH_PE_udata2: pc_size = 2; break;
    case DW_EH_PE_udata8:
      if (size == 32)
        return false;
      pc_size = 8;
      break;
    default: return false;
    }
  // The FDE must hold both the initial location and the address range.
  if (end - start < static_cast<uint64_t>(2 * pc_size))
    return false;

  Reloc_cursor<size, big_endian>* cursor = this->cursor_;
  if (cursor->skip_to(static_cast<int64_t>(start)) != 0)
    return false;

  const unsigned char* pc = this->section_ + start;
  Parsed_eh_frame_entry entry{ start - 8, end - start + 8, cie, 0, 0,
                               Parsed_eh_frame_entry::DROPPED_FDE };
  // With no relocation on the initial location, the field must be all zero, and the entry stays
  // DROPPED_FDE with no symbol.
  if (cursor->peek_offset() != static_cast<int64_t>(start))
    {
      for (int i = 0; i < pc_size; ++i)
        if (pc[i] != 0)
          return false;
      // Code that an earlier link dropped.
      this->out_->entries.push_back(entry);
      return true;
    }

  unsigned int symndx = cursor->peek_symbol_index();
  if (symndx == -1U)
    return false;
  // The rest of the FDE's relocations are passed over, and the result of this skip is not checked.
  cursor->skip_to(static_cast<int64_t>(end));
  const int sym_size = elf::Elf_sizes<size>::sym_size;
  if (symndx >= this->symbols_size_ / sym_size)
    return false;

  elf::Sym<size, big_endian> sym(this->symbols_ + symndx * sym_size);
  unsigned int sym_shndx = sym.get_st_shndx();
  // Reserved section indices other than SHN_XINDEX, such as SHN_ABS and SHN_COMMON, become 0.
  if (sym_shndx != elf::SHN_XINDEX && sym_shndx >= elf::SHN_LORESERVE)
    sym_shndx = 0;

  // A relocated FDE whose address range is all zero covers no code; it also stays DROPPED_FDE, and
  // its symbol is not recorded.
  bool range_is_zero = true;
  for (int i = 0; i < pc_size; ++i)
    if (pc[pc_size + i] != 0)
      range_is_zero = false;
  if (!range_is_zero)
    {
      entry.kind = Parsed_eh_frame_entry::FDE;
      entry.symndx = symndx;
      entry.sym_shndx = sym_shndx;
    }
  this->out_->entries.push_back(entry);
  return true;
}

} // namespace

template<int size, bool big_endian>
bool
is_eh_frame_candidate(const unsigned char* shdr)
{
  elf::Shdr<size, big_endian> h(shdr);
  uint32_t unwind_type = link_parameters->target().unwind_section_type();
  // Allocated sections of type PROGBITS, or of the target's own unwind type, qualify.
  return ((h.get_sh_type() == elf::SHT_PROGBITS || h.get_sh_type() == unwind_type)
          && (h.get_sh_flags() & elf::SHF_ALLOC) != 0);
}

template<int size, bool big_endian>
std::unique_ptr<Parsed_eh_frame>
parse_eh_frame_section(Sized_relobj_file<size, big_endian>* object, const unsigned char* symbols,
                       uint64_t symbols_size, const unsigned char* symbol_names,
                       uint64_t symbol_names_size, unsigned int shndx,
                       const unsigned char* contents, uint64_t length, unsigned int reloc_shndx,
                       unsigned int reloc_type, bool quiet)
{
  std::unique_ptr<Parsed_eh_frame> out(new Parsed_eh_frame());
  out->shndx = shndx;
  out->reloc_shndx = reloc_shndx;
  out->reloc_type = reloc_type;
  out->symbols_size = symbols_size;
  out->symbol_names_size = symbol_names_size;

  out->length = length;
  // An empty section and a lone zero terminator return at once with a disposition of their own and
  // no entries.
  if (length == 0)
    {
      out->disposition = EH_FRAME_EMPTY;
      return out;
    }
  if (length == 4 && elf::Swap<32, big_endian>::readval(contents) == 0)
    {
      out->disposition = EH_FRAME_END_MARKER;
      return out;
    }

  // The cursor reports a relocation section that holds no whole number of
  // entries.
  if (quiet && reloc_shndx != 0 && reloc_shndx != -1U)
    {
      uint64_t relocs_length;
      // Only the length is used. In quiet mode a trailing partial entry makes this return null
      // rather than an UNRECOGNIZED result.
      object->section_contents(reloc_shndx, &relocs_length, false);
      const int entry_size = reloc_type == elf::SHT_RELA ? elf::Elf_sizes<size>::rela_size
                                                         : elf::Elf_sizes<size>::rel_size;
      if (relocs_length % entry_size != 0)
        return nullptr;
    }
  Reloc_cursor<size, big_endian> cursor;
  Eh_frame_parser<size, big_endian> parser(object, symbols, symbols_size, symbol_names,
                                           symbol_names_size, contents, &cursor, out.get());
  // On any failure, the CIEs made so far are freed and all entries are dropped, so an UNRECOGNIZED
  // result holds nothing partial.
  if (!cursor.initialize(object, reloc_shndx, reloc_type) || !parser.parse(length))
    {
      out->drop_cies();
      out->entries.clear();
      out->disposition = EH_FRAME_UNRECOGNIZED;
      return out;
    }

  out->disposition = EH_FRAME_MERGED;
  return out;
}

// Instantiates both functions for each address size and byte order.
#define INSTANTIATE(size, big_endian)                                                      \
  template bool is_eh_frame_candidate<size, big_endian>(const unsigned char*);             \
  template std::unique_ptr<Parsed_eh_frame> parse_eh_frame_section<size, big_endian>(      \
      Sized_relobj_file<size, big_endian>*, const unsigned char*, uint64_t,                \
      const unsigned char*, uint64_t, unsigned int, const unsigned char*, uint64_t,           \
      unsigned int, unsigned int, bool);

INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)

#undef INSTANTIATE

} // namespace quarn
