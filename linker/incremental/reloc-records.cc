// Incremental relocation records: one per relocation against a global
// symbol whose place went to the output, so that an update can apply it
// again when the symbol moves.
#include <cstring>

#include "elf/elf.h"
#include "elf/swap.h"
#include "linker/core/quarn.h"
#include "linker/incremental/incremental.h"
#include "linker/incremental/relocs-data.h"
#include "linker/input/object.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"

namespace quarn
{

namespace
{

// Reads the fields of one raw ELF REL or RELA entry of the given address size and byte order,
// straight from the relocation section's bytes.
template<int size, bool big_endian>
struct Raw_reloc
{
  typedef elf::Swap<size, big_endian> Word;

  // Entries are two words for REL and three for RELA: 32-bit gives 8 or 12 bytes, 64-bit gives 16
  // or 24.
  static unsigned int entry_size(unsigned int sh_type)
  {
    if (sh_type == elf::SHT_REL)
      return size / 4;
    if (sh_type == elf::SHT_RELA)
      return 3 * size / 8;
    quarn_unreachable();
  }
  static uint64_t offset(const unsigned char* p) { return Word::readval(p); }
  // r_info follows r_offset by one word, size/8 bytes.
  static uint64_t info(const unsigned char* p) { return Word::readval(p + size / 8); }
  // ELF32 keeps the symbol in the top 24 bits and the type in the low 8; ELF64 uses 32 bits for
  // each. For example, 32-bit info 0x00000502 gives symbol 5 and type 2.
  static unsigned int symbol(uint64_t info)
  { return static_cast<unsigned int>(size == 32 ? info >> 8 : info >> 32); }
  static unsigned int type(uint64_t info)
  { return static_cast<unsigned int>(size == 32 ? info & 0xff : info & 0xffffffffU); }
  static int64_t addend(const unsigned char* p)
  {
    // The addend is the third word. A 32-bit value is sign-extended through int32_t, so 0xfffffffc
    // becomes -4.
    uint64_t v = Word::readval(p + 2 * (size / 8));
    return size == 32 ? static_cast<int64_t>(static_cast<int32_t>(v)) : static_cast<int64_t>(v);
  }
};

} // namespace

// First pass. It counts, for each global symbol of OBJECT, the relocations that will get a record.
// Symbols below local_count are locals and are skipped; global N is symbol index minus
// local_count. When offsets need mapping, a relocation whose place was dropped from the output
// section gets no record.
template<int size, bool big_endian>
void
incremental_relocs_scan(Incremental_input_list* list, Relobj* object, unsigned int sh_type,
                        const unsigned char* prelocs, size_t reloc_count,
                        unsigned int data_shndx, const Output_section* output_section,
                        bool offsets_need_mapping, size_t local_count)
{
  typedef Raw_reloc<size, big_endian> R;
  Incremental_object_entry* entry = list->find_object_entry(object);
  if (entry == nullptr)
    quarn_unreachable();
  const std::vector<Global_symbol*>* syms = object->get_global_symbols();
  const size_t g = syms != nullptr ? syms->size() : 0;
  std::vector<uint32_t>& counts = entry->reloc_counts();
  // Reset only when the size differs, so calls for an object's later sections add to the counts
  // from its earlier ones.
  if (counts.size() != g)
    counts.assign(g, 0);
  const unsigned int esize = R::entry_size(sh_type);
  for (size_t i = 0; i < reloc_count; ++i)
    {
      const unsigned char* p = prelocs + i * esize;
      unsigned int sym = R::symbol(R::info(p));
      if (sym < local_count)
        continue;
      if (offsets_need_mapping
          && !output_section->input_offset_is_kept(object, data_shndx,
                                                   static_cast<int64_t>(R::offset(p))))
        continue;
      size_t n = sym - local_count;
      // Symbol indexes past the object's global list get no record.
      if (n >= g)
        continue;
      ++counts[n];
    }
}

// Turns the counts into each global's first record index. It takes a running sum that starts at
// the list's total so far, so each object's records follow the previous object's. Example: total
// 10 and counts {2,0,3} give bases {10,12,12} and a new total of 15. The counts are kept as totals
// and then zeroed, so the write pass can reuse them as per-global fill cursors.
void
finalize_incremental_relocs(Incremental_input_list* list, Relobj* object)
{
  Incremental_object_entry* entry = list->find_object_entry(object);
  if (entry == nullptr)
    quarn_unreachable();
  const std::vector<Global_symbol*>* syms = object->get_global_symbols();
  const size_t g = syms != nullptr ? syms->size() : 0;
  std::vector<uint32_t>& counts = entry->reloc_counts();
  // If the scan never ran for this object, this gives g zero counts.
  counts.resize(g, 0);
  std::vector<uint32_t>& bases = entry->reloc_bases();
  bases.assign(g, 0);
  unsigned int next = list->reloc_count();
  for (size_t i = 0; i < g; ++i)
    {
      bases[i] = next;
      next += counts[i];
    }
  list->set_reloc_count(next);
  entry->reloc_totals() = counts;
  counts.assign(g, 0);
}

// Second pass; it must follow finalize_incremental_relocs. It walks the same relocations and
// writes each record at bases[n] plus the number already written for global n.
template<int size, bool big_endian>
void
incremental_relocs_write(const Incremental_input_list* list, Relobj* object,
                         unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                         unsigned int data_shndx, const Output_section* output_section,
                         uint64_t output_offset, size_t local_count,
                         Mapped_output_file* output_file)
{
  typedef Raw_reloc<size, big_endian> R;
  Incremental_object_entry* entry = list->find_object_entry(object);
  if (entry == nullptr)
    quarn_unreachable();
  Incremental_relocs_data* space = list->relocs_records();
  if (space == nullptr)
    quarn_unreachable();
  std::vector<uint32_t>& counts = entry->reloc_counts();
  const std::vector<uint32_t>& bases = entry->reloc_bases();
  const std::vector<uint32_t>& totals = entry->reloc_totals();
  const unsigned int record_size = Incremental_input_list::reloc_record_size(size);
  const uint64_t space_size = static_cast<uint64_t>(list->reloc_count()) * record_size;
  const unsigned int esize = R::entry_size(sh_type);
  // An output_offset of -1 means the input section's offsets must be looked up in the output
  // section; otherwise the place is output_offset plus r_offset.
  const bool mapping = output_offset == static_cast<uint64_t>(-1);
  const unsigned int out_shndx = output_section->out_shndx();
  for (size_t i = 0; i < reloc_count; ++i)
    {
      const unsigned char* p = prelocs + i * esize;
      uint64_t info = R::info(p);
      unsigned int sym = R::symbol(info);
      if (sym < local_count)
        continue;
      size_t n = sym - local_count;
      if (n >= counts.size() || n >= bases.size())
        continue;
      uint64_t place;
      if (!mapping)
        place = output_offset + R::offset(p);
      else
        {
          int64_t mapped;
          // Places the lookup cannot find are skipped, as the scan skipped offsets that were not
          // kept.
          if (!output_section->find_output_offset(object, data_shndx,
                                                  static_cast<int64_t>(R::offset(p)), &mapped))
            continue;
          place = static_cast<uint64_t>(mapped);
        }
      // Only as many records as the scan counted.
      if (counts[n] >= totals[n])
        continue;
      uint64_t index = bases[n] + counts[n]++;
      // The index must fall inside the space that finalize sized from the list's record count.
      if ((index + 1) * record_size > space_size)
        quarn_unreachable();
      // Layout: type (4 bytes), output section index (4), then place and addend, each 4 bytes for
      // 32-bit or 8 for 64-bit. The buffer fits the larger form.
      unsigned char buf[24];
      elf::Swap<32, big_endian>::writeval(buf, R::type(info));
      elf::Swap<32, big_endian>::writeval(buf + 4, out_shndx);
      // REL entries carry no addend field, so 0 is stored.
      int64_t addend = sh_type == elf::SHT_RELA ? R::addend(p) : 0;
      if (size == 32)
        {
          elf::Swap<32, big_endian>::writeval(buf + 8, static_cast<uint32_t>(place));
          elf::Swap<32, big_endian>::writeval(buf + 12, static_cast<uint32_t>(addend));
        }
      else
        {
          elf::Swap<64, big_endian>::writeval(buf + 8, place);
          elf::Swap<64, big_endian>::writeval(buf + 16, static_cast<uint64_t>(addend));
        }
      // The view is either the mapped file or the held buffer; release writes back only in the
      // first case.
      unsigned char* view = space->records(output_file, index * record_size, record_size,
                                           space_size);
      std::memcpy(view, buf, record_size);
      space->release_records(output_file, index * record_size, record_size, view);
    }
}

// The templates are defined here, so each address size and byte order used elsewhere is
// instantiated explicitly.
#define QUARN_INSTANTIATE(size, be)                                                          \
  template void incremental_relocs_scan<size, be>(Incremental_input_list*, Relobj*,          \
                                                  unsigned int, const unsigned char*, size_t, \
                                                  unsigned int, const Output_section*, bool,  \
                                                  size_t);                                    \
  template void incremental_relocs_write<size, be>(                                          \
      const Incremental_input_list*, Relobj*, unsigned int, const unsigned char*, size_t,    \
      unsigned int, const Output_section*, uint64_t, size_t, Mapped_output_file*);
QUARN_INSTANTIATE(32, false)
QUARN_INSTANTIATE(32, true)
QUARN_INSTANTIATE(64, false)
QUARN_INSTANTIATE(64, true)
#undef QUARN_INSTANTIATE

} // namespace quarn
