// The MIPS output sections that are not copies of their inputs: .reginfo
// (the OR of the inputs' register masks and the output's gp value),
// .MIPS.abiflags (the merged ABI flags) and .MIPS.options, whose
// register-information options get the output's gp value.
#ifndef QUARN_LINKER_TARGETS_MIPS_MIPS_SECTIONS_H
#define QUARN_LINKER_TARGETS_MIPS_MIPS_SECTIONS_H

#include <cstdint>

#include "linker/output/output.h"
#include "linker/targets/mips/mips-arch.h"

namespace quarn
{

template<int size, bool big_endian>
class Target_mips;

template<int size, bool big_endian>
class Mips_output_section_reginfo : public Output_section_data
{
 public:
  Mips_output_section_reginfo(const Target_mips<size, big_endian>* target, uint32_t gprmask,
                              const uint32_t cprmask[4]);

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  const Target_mips<size, big_endian>* target_;
  uint32_t gprmask_;
  uint32_t cprmask_[4];
};

template<int size, bool big_endian>
class Mips_output_section_abiflags : public Output_section_data
{
 public:
  explicit Mips_output_section_abiflags(const Mips_abiflags* flags);

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  const Mips_abiflags* flags_;
};

template<int size, bool big_endian>
class Mips_output_section_options : public Output_section
{
 public:
  Mips_output_section_options(const char* name, uint32_t type, uint64_t flags,
                              const Target_mips<size, big_endian>* target);

 protected:
  void do_write(Mapped_output_file* file) override;

 private:
  const Target_mips<size, big_endian>* target_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_MIPS_MIPS_SECTIONS_H
