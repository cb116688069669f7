// The writer of relocations for -r and --emit-relocs output, built once per
// section type, address size and byte order and shared by every backend.

#include "linker/reloc/relocatable.h"

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/output/output-file.h"
#include "linker/reloc/icf.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// The output record of one relocation section type.
template<unsigned int sh_type, int size, bool big_endian>
struct Reloc_writer;

// REL records have no addend field, so this put_addend must never run; callers reach it only after
// checking that sh_type is SHT_RELA.
template<int size, bool big_endian>
struct Reloc_writer<elf::SHT_REL, size, big_endian>
{
  typedef elf::Rel_write<size, big_endian> Write;
  static void put_addend(const Write&, typename elf::Elf_types<size>::Elf_Swxword)
  { quarn_unreachable(); }
};

// RELA records carry their addend in the record, so put_addend writes it with put_r_addend.
template<int size, bool big_endian>
struct Reloc_writer<elf::SHT_RELA, size, big_endian>
{
  typedef elf::Rela_write<size, big_endian> Write;
  static void put_addend(const Write& w, typename elf::Elf_types<size>::Elf_Swxword addend)
  { w.put_r_addend(addend); }
};

// Adds the symbol's output value to the addend held in the BYTES-byte
// field at P. A 32-bit target takes only the low 32 bits of an 8-byte
// field and writes the result back zero-extended.
template<int size, bool big_endian>
void
adjust_field(unsigned char* p, unsigned int bytes, const Local_symbol_value<size>& lsv,
             const Sized_relobj_file<size, big_endian>* object)
{
  typedef typename elf::Elf_types<size>::Elf_Addr Value;
  // BYTES comes from field_bytes, so only 1, 2, 4 or 8 reach this switch. Each case reads the
  // stored addend, asks the local symbol for its output value at that addend, and keeps only the
  // low bits of the field width. For example, a 2-byte field holding 0x10 whose symbol value is
  // 0x2000 becomes 0x2010, while a value of 0x1fff0 plus 0x10 is written as 0x0000.
  switch (bytes)
    {
    case 1:
      {
        Value a = elf::Swap<8, big_endian>::readval(p);
        elf::Swap<8, big_endian>::writeval(p, static_cast<uint8_t>(lsv.value(object, a)));
        break;
      }
    case 2:
      {
        Value a = elf::Swap<16, big_endian>::readval(p);
        elf::Swap<16, big_endian>::writeval(p, static_cast<uint16_t>(lsv.value(object, a)));
        break;
      }
    case 4:
      {
        Value a = elf::Swap<32, big_endian>::readval(p);
        elf::Swap<32, big_endian>::writeval(p, static_cast<uint32_t>(lsv.value(object, a)));
        break;
      }
    case 8:
      {
        const uint64_t field = elf::Swap<64, big_endian>::readval(p);
        const Value a = static_cast<Value>(field);
        elf::Swap<64, big_endian>::writeval(p, static_cast<uint64_t>(lsv.value(object, a)));
        break;
      }
    default:
      quarn_unreachable();
    }
}

// A word read and written one byte at a time in the target byte order.
template<int size, bool big_endian>
void
adjust_unaligned_word(unsigned char* p, const Local_symbol_value<size>& lsv,
                      const Sized_relobj_file<size, big_endian>* object)
{
  // The word is assembled byte by byte, so P needs no alignment. For example, big-endian bytes 00
  // 00 01 20 give 0x120, because k = 0 is shifted by 24. The result goes back in the same byte
  // order.
  uint32_t a = 0;
  for (int k = 0; k < 4; ++k)
    a |= static_cast<uint32_t>(p[k]) << (big_endian ? 8 * (3 - k) : 8 * k);
  const uint32_t v = static_cast<uint32_t>(
      lsv.value(object, static_cast<typename elf::Elf_types<size>::Elf_Addr>(a)));
  for (int k = 0; k < 4; ++k)
    p[k] = static_cast<unsigned char>(v >> (big_endian ? 8 * (3 - k) : 8 * k));
}

// The field width that a SECTION_FIELD strategy patches, with the unaligned word counted as 4. It
// returns 0 for every other strategy, but the writer calls it only in the branch those strategies
// reach.
unsigned int
field_bytes(Reloc_strategy strategy)
{
  switch (strategy)
    {
    case STRATEGY_SECTION_FIELD_1:
      return 1;
    case STRATEGY_SECTION_FIELD_2:
      return 2;
    case STRATEGY_SECTION_FIELD_4:
    case STRATEGY_SECTION_FIELD_4_UNALIGNED:
      return 4;
    case STRATEGY_SECTION_FIELD_8:
      return 8;
    default:
      return 0;
    }
}

} // namespace

Output_section*
section_symbol_output_section(const Global_symbol_table* symtab, Relobj* object,
                              unsigned int shndx)
{
  Output_section* os = object->output_section(shndx);
  // An input section that is in the output answers directly. Without a symbol table, or for a
  // section that was not folded, the null result stands.
  if (os != nullptr || symtab == nullptr || !symtab->section_was_folded(object, shndx))
    return os;
  Relobj* kept_object;
  unsigned int kept_shndx;
  // Identical code folding tells which copy survived, and that copy's output section is returned.
  // It can still be null if the kept copy has no output section.
  symtab->icf()->get_folded_section(object, shndx, &kept_object, &kept_shndx);
  return kept_object->output_section(kept_shndx);
}

void
relocatable_relocs_view(const Relobj* object, unsigned int shndx, Mapped_output_file* of,
                        Section_output_view* v)
{
  // The scan must have built the list and the layout must have attached its output data before
  // this is called.
  const Reloc_strategy_list* list = object->relocatable_relocs(shndx);
  if (list == nullptr || list->output_data() == nullptr)
    quarn_unreachable();
  const Output_section_data* od = list->output_data();
  const int64_t offset = od->offset();
  const uint64_t bytes = od->data_size();
  // view_size is 32 bits wide, so a larger relocation section cannot be described by this view.
  if (bytes > 0xffffffffU)
    quarn_unreachable();
  v->view = of->get_output_view(offset, static_cast<int64_t>(bytes));
  // The view gets address zero and covers only this relocation data, not a whole output section, a
  // postprocessing buffer or reversed words.
  v->address = 0;
  v->offset = offset;
  v->view_size = static_cast<uint32_t>(bytes);
  v->whole_output_section = false;
  v->in_postprocessing_buffer = false;
  v->reverse_words = false;
}

template<int size, bool big_endian, unsigned int sh_type>
void
write_relocatable_relocs(Sized_target<size, big_endian>* target,
                         const Relocate_context<size, big_endian>* context,
                         const unsigned char* prelocs, size_t reloc_count,
                         Output_section* output_section, uint64_t offset_in_output_section,
                         unsigned char* view,
                         typename elf::Elf_types<size>::Elf_Addr view_address,
                         uint64_t view_size, unsigned char* reloc_view,
                         uint64_t reloc_view_size)
{
  typedef Reloc_types<sh_type, size, big_endian> Types;
  typedef typename Types::Reloc Reloc;
  typedef Reloc_writer<sh_type, size, big_endian> Writer;
  typedef typename Writer::Write Reloc_write;
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  typedef typename elf::Elf_types<size>::Elf_Swxword Addend;
  const int reloc_size = Types::reloc_size;
  // All ones marks an offset_in_output_section that is not fixed. After the cast to Address, a
  // 32-bit target compares against 0xffffffff.
  const Address invalid_offset = static_cast<Address>(-1);

  const Reloc_strategy_list* strategies = context->reloc_strategies;
  if (strategies == nullptr)
    quarn_unreachable();
  Sized_relobj_file<size, big_endian>* object = context->object;
  const Global_symbol_table* symtab = context->symtab;
  const unsigned int data_shndx = context->data_section_index;
  const size_t local_count = object->local_symbol_count();
  const bool relocatable = link_parameters->options().relocatable();
  const bool offset_is_known = static_cast<Address>(offset_in_output_section) != invalid_offset;

  // PWRITE moves one record at a time through the space the scan reserved. Each kept strategy must
  // fill exactly one record, and PEND bounds the space.
  unsigned char* pwrite = reloc_view;
  unsigned char* const pend = reloc_view + reloc_view_size;
  // A record that does nothing, in place of one that cannot be written:
  // it keeps the count the scan reserved.
  auto write_none = [&pwrite]() {
    Reloc_write none(pwrite);
    none.put_r_offset(0);
    none.put_r_info(0, 0);
    if (sh_type == elf::SHT_RELA)
      Writer::put_addend(none, 0);
    pwrite += reloc_size;
  };

  for (size_t i = 0; i < reloc_count; ++i, prelocs += reloc_size)
    {
      const Reloc_strategy strategy = strategies->strategy(i);
      // A dropped relocation was not counted by the scan, so it gets no output record.
      if (strategy == STRATEGY_DROP)
        continue;

      // Never past the room the scan reserved.
      if (pend - pwrite < reloc_size)
        quarn_unreachable();

      if (strategy == STRATEGY_TARGET)
        {
          // The backend writes one whole record at pwrite, and this loop only advances past it.
          target->relocate_special_relocatable(context, sh_type, prelocs, i, output_section,
                                               offset_in_output_section, view, view_address,
                                               view_size, pwrite);
          pwrite += reloc_size;
          continue;
        }

      Reloc reloc(prelocs);
      const unsigned int r_sym = reloc.get_r_sym();
      const unsigned int r_type = reloc.get_r_type();
      const Address r_offset = reloc.get_r_offset();

      // The new symbol index.
      unsigned int new_symndx;
      Output_section* symbol_os = nullptr;
      // Indexes at or above the local count name global symbols.
      if (r_sym >= local_count)
        {
          Global_symbol* gsym = object->global_symbol(r_sym);
          if (gsym == nullptr)
            quarn_unreachable();
          // A forwarder is replaced by the symbol it resolves to, whose output index is used.
          if (gsym->is_forwarder())
            gsym = symtab->resolve_forwards(gsym);
          const unsigned int index = gsym->raw_symtab_index();
          // Zero or no_index means the symbol has no output symbol-table entry.
          if (index == 0 || index == Global_symbol::no_index)
            {
              // A symbol left out of the output for damage, reported here
              // unless that damage was (its section dropped): the link
              // fails.
              if (link_diagnostics()->error_count() == 0)
                object->report_error(_("relocation %zu of section %u refers to symbol %s, which "
                                       "is not in the output"),
                                     i, context->data_section_index, gsym->name());
              write_none();
              continue;
            }
          new_symndx = index;
        }
      else if (strategy == STRATEGY_KEEP)
        new_symndx = r_sym == 0 ? 0 : object->local_symbol(r_sym).output_symtab_index();
      else if (strategy <= STRATEGY_SECTION_FIELD_4_UNALIGNED)
        {
          bool is_ordinary;
          const unsigned int shndx = object->local_symbol_input_shndx(r_sym, &is_ordinary);
          symbol_os = is_ordinary && shndx < object->shnum()
                          ? section_symbol_output_section(symtab, object, shndx)
                          : nullptr;
          // The scan requested a section symbol on every output section that a kept section-symbol
          // relocation names. The record is rewritten to name that output section's symbol.
          if (symbol_os == nullptr || !symbol_os->section_symbol_requested())
            {
              // Only a damaged input, already reported, gets here; a record
              // that does nothing keeps the count the scan reserved.
              if (link_diagnostics()->error_count() == 0)
                quarn_unreachable();
              write_none();
              continue;
            }
          new_symndx = symbol_os->symtab_index();
        }
      else
        quarn_unreachable();

      // The new offset; FIELD_OFFSET is where the relocated field lies in
      // VIEW.
      Address new_offset;
      uint64_t field_offset;
      // Without a fixed offset, each place is mapped through the output section, and the result
      // can differ per record.
      if (!offset_is_known)
        {
          const int64_t off = output_section->output_offset(object, data_shndx,
                                                            static_cast<int64_t>(r_offset));
          if (off == -1)
            {
              // The place went away after the scan counted the record (an
              // unwind-table entry merged into its neighbour): a relocation
              // that does nothing keeps the count.
              write_none();
              continue;
            }
          // The view is the whole output section; a relaxed section inside
          // it (a merged unwind table) answers offsets from its own start,
          // so the place comes from the output address.
          const uint64_t place = output_section->output_address(object, data_shndx,
                                                                static_cast<int64_t>(r_offset));
          // FIELD_OFFSET is relative to the view's start, and the view here is the whole output
          // section.
          field_offset = place - static_cast<uint64_t>(view_address);
          // In -r output, r_offset is relative to the output section. With --emit-relocs, it is
          // the output address.
          new_offset = static_cast<Address>(relocatable ? place - output_section->address()
                                                        : place);
        }
      else
        {
          // With a fixed offset, the view holds exactly the input section's bytes. For example,
          // r_offset 0x10 at offset 0x100 gives 0x110 under -r, and with view_address 0x401000 it
          // gives 0x401010 otherwise.
          field_offset = r_offset;
          if (relocatable)
            new_offset = r_offset + static_cast<Address>(offset_in_output_section);
          else
            new_offset = r_offset + view_address;
        }

      // The offset and info are written first. The strategy then decides the addend or patches the
      // section contents.
      Reloc_write out(pwrite);
      out.put_r_offset(new_offset);
      out.put_r_info(new_symndx, r_type);

      switch (strategy)
        {
        // A RELA addend is copied unchanged; a REL record has none to copy.
        case STRATEGY_KEEP:
          if (sh_type == elf::SHT_RELA)
            Writer::put_addend(out, static_cast<Addend>(Types::get_addend(reloc)));
          break;

        // The contents need no change: under --emit-relocs they are already relocated, or the type
        // patches no field.
        case STRATEGY_SECTION_SYMBOL_ONLY:
          break;

        case STRATEGY_SECTION_ADDEND:
          {
            if (sh_type != elf::SHT_RELA)
              quarn_unreachable();
            const Local_symbol_value<size>& lsv = object->local_symbol(r_sym);
            // The addend becomes the section symbol's output value at the old addend. In a final
            // link, the output section's address is then subtracted, because the record now names
            // that section's symbol. For example, 0x401208 in a section at 0x401000 gives 0x208.
            Address addend = lsv.value(object, static_cast<Address>(Types::get_addend(reloc)));
            if (!relocatable)
              addend -= static_cast<Address>(symbol_os->address());
            Writer::put_addend(out, static_cast<Addend>(addend));
            break;
          }

        default:
          {
            // An addend held in the section contents.
            const unsigned int bytes = field_bytes(strategy);
            // field_offset is compared with view_size first, so view_size - field_offset cannot
            // wrap. For example, view_size 16, field_offset 14 and bytes 4 fail, because 4 > 2.
            if (view == nullptr || field_offset > view_size || bytes > view_size - field_offset)
              {
                // The relocation names a place outside its section: the
                // record goes out, the contents stay as they are.
                report_error_at_location(context, i, r_offset, _("reloc has bad offset %zu"),
                                         static_cast<size_t>(r_offset));
                break;
              }
            const Local_symbol_value<size>& lsv = object->local_symbol(r_sym);
            unsigned char* p = view + field_offset;
            if (strategy == STRATEGY_SECTION_FIELD_4_UNALIGNED)
              adjust_unaligned_word<size, big_endian>(p, lsv, object);
            else
              adjust_field<size, big_endian>(p, bytes, lsv, object);
            break;
          }
        }

      pwrite += reloc_size;
    }

  // Every slot the scan reserved must now be filled. This holds only if the written records,
  // write_none ones included, match the kept count.
  if (pwrite != pend)
    quarn_unreachable();
}

// The template is defined in this file, so each combination the backends use is instantiated here:
// 32 or 64 bits, each byte order, REL and RELA.
#define QUARN_RELOCATABLE_INSTANCE(size, be, type)                                            \
  template void write_relocatable_relocs<size, be, type>(                                     \
      Sized_target<size, be>*, const Relocate_context<size, be>*, const unsigned char*,        \
      size_t, Output_section*, uint64_t, unsigned char*, elf::Elf_types<size>::Elf_Addr,       \
      uint64_t, unsigned char*, uint64_t);

QUARN_RELOCATABLE_INSTANCE(32, false, elf::SHT_REL)
QUARN_RELOCATABLE_INSTANCE(32, true, elf::SHT_REL)
QUARN_RELOCATABLE_INSTANCE(64, false, elf::SHT_REL)
QUARN_RELOCATABLE_INSTANCE(64, true, elf::SHT_REL)
QUARN_RELOCATABLE_INSTANCE(32, false, elf::SHT_RELA)
QUARN_RELOCATABLE_INSTANCE(32, true, elf::SHT_RELA)
QUARN_RELOCATABLE_INSTANCE(64, false, elf::SHT_RELA)
QUARN_RELOCATABLE_INSTANCE(64, true, elf::SHT_RELA)

#undef QUARN_RELOCATABLE_INSTANCE

} // namespace quarn
