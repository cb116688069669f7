// One input .eh_frame section taken apart into its CIEs and FDEs, in input
// order, each FDE matched with the symbol its code address is relocated
// against. This depends on the object alone, so read tasks do it for the
// objects they read, in parallel; Eh_frame merges the result into the
// output table one object at a time, in input order.
#ifndef QUARN_LINKER_LAYOUT_EHFRAME_PARSE_H
#define QUARN_LINKER_LAYOUT_EHFRAME_PARSE_H

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quarn
{

// Pointer encodings (DW_EH_PE_*) the .eh_frame reader and merger look at.
constexpr unsigned char DW_EH_PE_absptr = 0x00;
constexpr unsigned char DW_EH_PE_udata2 = 0x02;
constexpr unsigned char DW_EH_PE_udata4 = 0x03;
constexpr unsigned char DW_EH_PE_udata8 = 0x04;
constexpr unsigned char DW_EH_PE_aligned = 0x50;
constexpr unsigned char DW_EH_PE_pcrel_sdata4 = 0x1b;
constexpr unsigned char DW_EH_PE_datarel_sdata4 = 0x3b;
constexpr unsigned char DW_EH_PE_omit = 0xff;

class Cie;
template<int size, bool big_endian>
class Sized_relobj_file;

struct Parsed_eh_frame_entry
{
  enum Kind : unsigned char
  {
    // A CIE: CIE is its index in Parsed_eh_frame::cies.
    CIE,
    // An FDE whose code may be kept.
    FDE,
    // An FDE of no code (an empty range or a cleared address).
    DROPPED_FDE,
  };

  // Of the length word, and the bytes from there to the entry's end.
  uint64_t input_offset;
  uint64_t length;
  // The CIE, or the CIE of the FDE.
  uint32_t cie;
  // For an FDE: the symbol its address is relocated against, and that
  // symbol's section (SHN_XINDEX when it is in the extended index table;
  // 0 for a special index).
  uint32_t symndx;
  uint32_t sym_shndx;
  Kind kind;
};

struct Parsed_eh_frame
{
  Parsed_eh_frame() = default;
  Parsed_eh_frame(const Parsed_eh_frame&) = delete;
  Parsed_eh_frame& operator=(const Parsed_eh_frame&) = delete;
  // Deletes the CIEs not taken.
  ~Parsed_eh_frame();
  void drop_cies();

  // What was parsed: which section of which size, through which
  // relocations, with symbol tables of which sizes.
  unsigned int shndx = 0;
  uint64_t length = 0;
  unsigned int reloc_shndx = 0;
  unsigned int reloc_type = 0;
  uint64_t symbols_size = 0;
  uint64_t symbol_names_size = 0;
  // An Eh_frame_disposition: EH_FRAME_MERGED when the entries are valid.
  int disposition = 0;
  // The section's CIEs, each with whether an equal CIE of another input
  // may stand for it; owned here until the merge takes them.
  std::vector<std::pair<Cie*, bool>> cies;
  std::vector<Parsed_eh_frame_entry> entries;
};

// Whether a section of this header is unwind data (when it is named
// ".eh_frame").
template<int size, bool big_endian>
bool is_eh_frame_candidate(const unsigned char* shdr);

// Takes section SHNDX of OBJECT, the LENGTH bytes at CONTENTS, apart,
// reading its relocations from
// section RELOC_SHNDX of type RELOC_TYPE (-1U: more than one). A section
// it cannot read is EH_FRAME_UNRECOGNIZED. The one fault it reports is a
// relocation section of a size no whole number of entries fills; when
// QUIET (off the layout's thread) it returns null instead, and leaves the
// section to the layout.
template<int size, bool big_endian>
std::unique_ptr<Parsed_eh_frame>
parse_eh_frame_section(Sized_relobj_file<size, big_endian>* object, const unsigned char* symbols,
                       uint64_t symbols_size, const unsigned char* symbol_names,
                       uint64_t symbol_names_size, unsigned int shndx,
                       const unsigned char* contents, uint64_t length, unsigned int reloc_shndx,
                       unsigned int reloc_type, bool quiet);

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_EHFRAME_PARSE_H
