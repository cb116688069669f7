// Reading MIPS relocatable inputs: their e_flags, register information,
// ABI flags, options, attributes, MIPS16 stub sections and the ISA of
// their local symbols. Damaged records are reported against the object and
// never read past their end.
#include <cstring>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/quarn.h"
#include "linker/input/attributes.h"
#include "linker/targets/mips/mips.h"

namespace quarn
{

template<int size, bool big_endian>
Mips_relobj<size, big_endian>::Mips_relobj(const std::string& name, Input_file* input_file,
                                           off_t offset, const elf::Ehdr<size, big_endian>& ehdr)
  : Sized_relobj_file<size, big_endian>(name, input_file, offset, ehdr),
    e_flags_(ehdr.get_e_flags()), local_mips16_(), local_micromips_(), stub_marks_(),
    pdr_shndx_(-1U), gp_(0), has_reginfo_(false), merge_(true), attributes_(), abiflags_(),
    gprmask_(0), cprmask_{ 0, 0, 0, 0 }
{}

template<int size, bool big_endian>
Mips_relobj<size, big_endian>::~Mips_relobj()
{}

template<int size, bool big_endian>
void
Mips_relobj<size, big_endian>::read_reginfo(unsigned int shndx)
{
  uint64_t length;
  const unsigned char* p = this->section_contents(shndx, &length, false);
  if (length < elf::mips_reginfo_size)
    {
      this->error(_("section %u (%s) holds %llu bytes, less than one register-information "
                    "record"),
                  shndx, this->section_name(shndx).c_str(),
                  static_cast<unsigned long long>(length));
      return;
    }
  this->has_reginfo_ = true;
  typedef elf::Swap<32, big_endian> Word;
  this->gprmask_ = Word::readval(p);
  for (int i = 0; i < 4; ++i)
    this->cprmask_[i] = Word::readval(p + 4 + 4 * i);
  this->gp_ = Word::readval(p + 20);
}

template<int size, bool big_endian>
void
Mips_relobj<size, big_endian>::read_abiflags(unsigned int shndx)
{
  if (this->abiflags_ != nullptr)
    {
      this->error(_("section %u (%s) is a second ABI-flags section"), shndx,
                  this->section_name(shndx).c_str());
      return;
    }
  uint64_t length;
  const unsigned char* p = this->section_contents(shndx, &length, false);
  if (length < elf::mips_abiflags_size)
    {
      this->error(_("section %u (%s) holds %llu bytes, less than one ABI-flags record"), shndx,
                  this->section_name(shndx).c_str(), static_cast<unsigned long long>(length));
      return;
    }
  typedef elf::Swap<32, big_endian> Word;
  std::unique_ptr<Mips_abiflags> flags(new Mips_abiflags());
  flags->version = elf::Swap<16, big_endian>::readval(p);
  if (flags->version != 0)
    {
      report_error(_("%s: .MIPS.abiflags section has unsupported version %u"),
                   this->name().c_str(), static_cast<unsigned int>(flags->version));
      return;
    }
  flags->isa_level = p[2];
  flags->isa_rev = p[3];
  flags->gpr_size = p[4];
  flags->cpr1_size = p[5];
  flags->cpr2_size = p[6];
  flags->fp_abi = p[7];
  flags->isa_ext = Word::readval(p + 8);
  flags->ases = Word::readval(p + 12);
  flags->flags1 = Word::readval(p + 16);
  flags->flags2 = Word::readval(p + 20);
  this->abiflags_ = std::move(flags);
}

template<int size, bool big_endian>
void
Mips_relobj<size, big_endian>::read_options(unsigned int shndx)
{
  uint64_t length;
  const unsigned char* p = this->section_contents(shndx, &length, false);
  const char* name = (size == 64 || this->is_n32()) ? ".MIPS.options" : ".options";
  typedef elf::Mips_odk_reginfo<size> Reginfo;
  uint64_t off = 0;
  while (length - off >= 8)
    {
      const unsigned int kind = p[off];
      const unsigned int opt_size = p[off + 1];
      if (opt_size < 8)
        {
          report_error(_("%s: Warning: bad `%s' option size %u smaller than its header"),
                       this->name().c_str(), name, opt_size);
          return;
        }
      if (opt_size > length - off)
        {
          this->error(_("section %u (%s): option at offset %llu runs past the section's end"),
                      shndx, name, static_cast<unsigned long long>(off));
          return;
        }
      if (kind == elf::ODK_REGINFO)
        {
          if (opt_size < Reginfo::record_size)
            {
              this->error(_("section %u (%s): register-information option at offset %llu "
                            "holds %u bytes, less than its record"),
                          shndx, name, static_cast<unsigned long long>(off), opt_size);
              return;
            }
          this->gp_ = elf::Swap<size, big_endian>::readval(p + off + Reginfo::gp_value_offset);
        }
      off += opt_size;
    }
}

template<int size, bool big_endian>
void
Mips_relobj<size, big_endian>::do_read_symbols(Read_symbols_views* sd)
{
  this->base_read_symbols(sd);
  if (this->input_file()->format() == Input_file::FORMAT_BINARY)
    {
      this->merge_ = false;
      return;
    }

  const unsigned int shnum = this->shnum();
  this->stub_marks_.assign(shnum, 0);
  if (shnum <= 1)
    {
      this->merge_ = false;
      return;
    }

  bool must_merge = false;
  for (unsigned int i = 1; i < shnum; ++i)
    {
      const uint32_t type = this->section_type(i);
      if (type == elf::SHT_SYMTAB)
        {
          if (this->section_size(i) > elf::Elf_sizes<size>::sym_size)
            must_merge = true;
        }
      else if (type != elf::SHT_STRTAB)
        must_merge = true;

      if (type == elf::SHT_MIPS_REGINFO)
        this->read_reginfo(i);
      else if (type == elf::SHT_GNU_ATTRIBUTES)
        {
          if (this->attributes_ != nullptr)
            this->error(_("section %u (%s) is a second attributes section"), i,
                        this->section_name(i).c_str());
          else
            {
              uint64_t length;
              const unsigned char* contents = this->section_contents(i, &length, false);
              this->attributes_.reset(
                  new Attributes_section_data(contents, length, this->name().c_str()));
            }
        }
      else if (type == elf::SHT_MIPS_ABIFLAGS)
        this->read_abiflags(i);
      else if (type == elf::SHT_MIPS_OPTIONS)
        this->read_options(i);

      const std::string name = this->section_name(i);
      if (name.compare(0, 10, ".mips16.fn") == 0)
        this->stub_marks_[i] = 1;
      else if (name.compare(0, 16, ".mips16.call.fp.") == 0)
        this->stub_marks_[i] = 6;
      else if (name.compare(0, 13, ".mips16.call.") == 0)
        this->stub_marks_[i] = 2;
      if (name == ".pdr")
        {
          if (this->pdr_shndx_ != -1U)
            this->error(_("section %u is a second .pdr section"), i);
          else
            this->pdr_shndx_ = i;
        }
    }
  if (!must_merge)
    this->merge_ = false;
}

template<int size, bool big_endian>
void
Mips_relobj<size, big_endian>::do_count_local_symbols(String_pool* strtab, String_pool* dynstr)
{
  Sized_relobj_file<size, big_endian>::do_count_local_symbols(strtab, dynstr);
  const size_t count = this->local_symbol_count();
  if (count == 0)
    return;
  this->local_mips16_.assign(count, false);
  this->local_micromips_.assign(count, false);

  uint64_t length;
  const unsigned char* syms = this->section_contents(this->symtab_shndx(), &length, true);
  const size_t sym_size = elf::Elf_sizes<size>::sym_size;
  const size_t readable = std::min<size_t>(count, length / sym_size);
  for (size_t i = 1; i < readable; ++i)
    {
      elf::Sym<size, big_endian> sym(syms + i * sym_size);
      const unsigned char other = sym.get_st_other();
      if (mips_st_other_is_mips16(other))
        this->local_mips16_[i] = true;
      else
        this->local_micromips_[i] = mips_st_other_is_micromips(other);
    }
}

template class Mips_relobj<32, false>;
template class Mips_relobj<32, true>;
template class Mips_relobj<64, false>;
template class Mips_relobj<64, true>;

} // namespace quarn
