/*
 * Builds the contents of three MIPS-specific output sections from values merged elsewhere. The
 * .reginfo section is a fixed-size record holding a general-register mask, four coprocessor masks
 * and the gp value. The .MIPS.abiflags section is written from a Mips_abiflags structure that the
 * section only points to. The options section copies its input sections and then patches the
 * output gp value into each register-information option. Each writer reads the gp value or the
 * flags only when it runs, so both must be final before the output is written.
 */
#include "linker/targets/mips/mips-sections.h"

#include "elf/mips.h"
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/targets/mips/mips.h"

namespace quarn
{

// The four coprocessor masks are copied into the object, so the caller's array only has to last
// through this call and must hold at least four entries. The section is sized at mips_reginfo_size
// with 4-byte alignment.
template<int size, bool big_endian>
Mips_output_section_reginfo<size, big_endian>::Mips_output_section_reginfo(
    const Target_mips<size, big_endian>* target, uint32_t gprmask, const uint32_t cprmask[4])
  : Output_section_data(elf::mips_reginfo_size, 4, true), target_(target), gprmask_(gprmask),
    cprmask_{ cprmask[0], cprmask[1], cprmask[2], cprmask[3] }
{}

template<int size, bool big_endian>
void
Mips_output_section_reginfo<size, big_endian>::do_write(Mapped_output_file* file)
{
  // The record is a general-register mask at byte 0, the four coprocessor masks at bytes 4 to 19,
  // and gp at byte 20.
  typedef elf::Swap<32, big_endian> Word;
  unsigned char* p = file->get_output_view(this->offset(),
                                           static_cast<int64_t>(this->data_size()));
  Word::writeval(p, this->gprmask_);
  for (int i = 0; i < 4; ++i)
    Word::writeval(p + 4 + 4 * i, this->cprmask_[i]);
  // gp is cast to 32 bits even for 64-bit outputs, because the field written here is one 32-bit
  // word.
  Word::writeval(p + 20, static_cast<uint32_t>(this->target_->gp_value()));
}

template<int size, bool big_endian>
void
Mips_output_section_reginfo<size, big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{ mapfile->print_data_line(this, _(".reginfo")); }

// Only the pointer is kept, so the structure must outlive the write, and any change made to it
// before then shows in the output.
template<int size, bool big_endian>
Mips_output_section_abiflags<size, big_endian>::Mips_output_section_abiflags(
    const Mips_abiflags* flags)
  : Output_section_data(elf::mips_abiflags_size, 8, true), flags_(flags)
{}

template<int size, bool big_endian>
void
Mips_output_section_abiflags<size, big_endian>::do_write(Mapped_output_file* file)
{
  typedef elf::Swap<32, big_endian> Word;
  unsigned char* p = file->get_output_view(this->offset(),
                                           static_cast<int64_t>(this->data_size()));
  // The layout is a 16-bit version, six single bytes at offsets 2 to 7 that need no byte swapping,
  // then four 32-bit words at offsets 8, 12, 16 and 20.
  const Mips_abiflags& f = *this->flags_;
  elf::Swap<16, big_endian>::writeval(p, f.version);
  p[2] = f.isa_level;
  p[3] = f.isa_rev;
  p[4] = f.gpr_size;
  p[5] = f.cpr1_size;
  p[6] = f.cpr2_size;
  p[7] = f.fp_abi;
  Word::writeval(p + 8, f.isa_ext);
  Word::writeval(p + 12, f.ases);
  Word::writeval(p + 16, f.flags1);
  Word::writeval(p + 20, f.flags2);
}

template<int size, bool big_endian>
void
Mips_output_section_abiflags<size, big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{ mapfile->print_data_line(this, _(".MIPS.abiflags")); }

template<int size, bool big_endian>
Mips_output_section_options<size, big_endian>::Mips_output_section_options(
    const char* name, uint32_t type, uint64_t flags, const Target_mips<size, big_endian>* target)
  : Output_section(name, type, flags), target_(target)
{
  this->set_after_input_sections();
}

template<int size, bool big_endian>
void
Mips_output_section_options<size, big_endian>::do_write(Mapped_output_file* file)
{
  // The base writer puts the input contents in place first. The loop below reads the same bytes
  // back and overwrites only the gp field of each register-information option.
  Output_section::do_write(file);

  typedef elf::Mips_odk_reginfo<size> Reginfo;
  const uint64_t length = this->data_size();
  // An empty section has no options to patch.
  if (length == 0)
    return;
  unsigned char* p = file->get_output_view(this->offset(), static_cast<int64_t>(length));
  const typename elf::Elf_types<size>::Elf_Addr gp = this->target_->gp_value();
  uint64_t off = 0;
  // Each option starts with a kind byte and a size byte, and the size counts the whole option. For
  // example, options of 40 and 8 bytes in a 48-byte section are visited at offsets 0 and 40, and
  // the walk then stops at 48.
  while (length - off >= 8)
    {
      const unsigned int kind = p[off];
      const unsigned int opt_size = p[off + 1];
      // A size below 8 could not move past the header, and a size of 0 would loop forever. The
      // walk stops with a warning, and later options are not patched.
      if (opt_size < 8)
        {
          report_error(_("Warning: bad `%s' option size %u smaller than its header in output "
                         "section"),
                       this->name(), opt_size);
          return;
        }
      // A register-information option too short for its record is left
      // alone rather than written past.
      if (kind == elf::ODK_REGINFO && opt_size >= Reginfo::record_size
          && length - off >= Reginfo::record_size)
        elf::Swap<size, big_endian>::writeval(p + off + Reginfo::gp_value_offset, gp);
      // The size comes from one byte, so a single step advances at most 255 bytes.
      off += opt_size;
    }
}

// Explicit instantiations for the four combinations of word size and byte order.
#define INSTANTIATE(size, big_endian)                                                          \
  template class Mips_output_section_reginfo<size, big_endian>;                               \
  template class Mips_output_section_abiflags<size, big_endian>;                              \
  template class Mips_output_section_options<size, big_endian>;
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
