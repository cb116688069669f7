/*
 * Makes a 32-bit link fail fatally when any address, file offset or the file size reaches past 4
 * GiB. check_output_fits_class tests each output section and then each segment with overflows. For
 * a section that fails, it first asks culprit for the input section that crosses the limit, so the
 * message can name it. It must run after addresses and offsets are assigned; values not yet valid
 * are skipped.
 */
#include "linker/layout/class-limits.h"

#include <string>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/reloc/target.h"

namespace quarn
{

namespace
{

// 2^32, one past the largest value a 32-bit field holds.
const uint64_t limit = uint64_t(1) << 32;

// Whether START + SIZE reaches past the 32-bit space.
bool
overflows(uint64_t start, uint64_t size)
{
  // A range may end exactly at the limit: start 0xffff0000 with size 0x10000 fits, while size
  // 0x10001 does not. Testing START first keeps limit - start from wrapping.
  return start >= limit || size > limit - start;
}

// " (FILE: section NAME)" for the first input section of OS that ends past
// the 32-bit space when OS starts at BASE, or empty when none does.
std::string
culprit(const Output_section* os, uint64_t base)
{
  for (const Output_section::Input_section& is : os->input_sections())
    {
      // Plain members keep their offset with their object; a member the
      // backend rewrote has an address of its own.
      uint64_t offset;
      if (is.is_input_section())
        offset = is.relobj()->output_section_offset(is.shndx());
      else if (is.is_relaxed_input_section() && is.output_section_data()->is_address_valid()
               && os->is_address_valid())
        offset = is.output_section_data()->address() - os->address();
      else
        continue;
      // Members with an offset of all ones are skipped, as are members that end under the limit;
      // the first member that crosses the limit is the one blamed.
      if (offset == ~static_cast<uint64_t>(0) || !overflows(base + offset, is.data_size()))
        continue;
      Relobj* object = is.relobj();
      // The text begins with a space and a parenthesis so it can follow the section name directly
      // in the message.
      return " (" + object->name() + ": section " + object->section_name(is.shndx()) + ")";
    }
  return std::string();
}

// BLAME, which is empty or comes from culprit, is printed right after the section name; this never
// returns.
[[noreturn]] void
section_does_not_fit(const Output_section* os, const char* what, uint64_t start, uint64_t size,
                     const std::string& blame)
{
  report_fatal(_("section %s%s: %s %#llx with size %#llx does not fit in a 32-bit output"),
               os->name(), blame.c_str(), what, static_cast<unsigned long long>(start),
               static_cast<unsigned long long>(size));
}

} // namespace

void
check_output_fits_class(const Output_layout* layout, int64_t file_size)
{
  // Only 32-bit targets are limited; for any other size this returns at once.
  if (link_parameters->target().get_size() != 32)
    return;
  for (const Output_section* os : layout->section_list())
    {
      if (!os->is_data_size_valid())
        continue;
      const uint64_t size = os->data_size();
      // Addresses count only for allocated sections, and file offsets only for sections that take
      // file space, so a large NOBITS section is checked by address alone.
      if ((os->flags() & elf::SHF_ALLOC) != 0 && os->is_address_valid()
          && overflows(os->address(), size))
        section_does_not_fit(os, "address", os->address(), size, culprit(os, os->address()));
      if (os->type() != elf::SHT_NOBITS && os->is_offset_valid() && os->offset() >= 0
          && overflows(static_cast<uint64_t>(os->offset()), size))
        section_does_not_fit(os, "file offset", static_cast<uint64_t>(os->offset()), size,
                             culprit(os, static_cast<uint64_t>(os->offset())));
    }
  for (const Program_segment* seg : layout->segment_list())
    {
      // Segments are checked by both virtual and physical address against the memory size, and by
      // file offset against the file size.
      if (overflows(seg->vaddr(), seg->memsz()) || overflows(seg->paddr(), seg->memsz())
          || (seg->offset() >= 0 && overflows(static_cast<uint64_t>(seg->offset()),
                                              seg->filesz())))
        report_fatal(_("a segment at address %#llx with size %#llx (file offset %#llx, %#llx "
                       "bytes) does not fit in a 32-bit output"),
                     static_cast<unsigned long long>(seg->vaddr()),
                     static_cast<unsigned long long>(seg->memsz()),
                     static_cast<unsigned long long>(seg->offset()),
                     static_cast<unsigned long long>(seg->filesz()));
    }
  // A negative file size is fatal as well.
  if (file_size < 0 || static_cast<uint64_t>(file_size) > limit)
    report_fatal(_("the output file would be %#llx bytes, more than a 32-bit output can hold"),
                 static_cast<unsigned long long>(file_size));
}

} // namespace quarn
