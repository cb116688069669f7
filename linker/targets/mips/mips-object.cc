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
#include "linker/output/output.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/mips.h"

namespace quarn
{

// Starts with no .pdr section (-1U), gp 0, no register information and merging assumed;
// do_read_symbols fills these from the sections and may turn merging off.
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

// Reads one register-information record from the start of section SHNDX: the general-register mask
// at byte 0, four coprocessor masks at bytes 4 to 19 and gp at byte 20, all 32-bit words in the
// object's byte order. A section that is too short is reported and changes nothing. A later
// reginfo section overwrites the values of an earlier one.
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

// Keeps the first valid ABI-flags record. A second section, a short section or a version other
// than 0 is reported and leaves abiflags_ as it was. The record moves into abiflags_ only after
// every check passes, so a rejected one is freed. The layout is a 16-bit version, six single bytes
// at offsets 2 to 7, then four 32-bit words at 8 to 23.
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

// Each option record starts with a kind byte and a size byte that counts the whole record, header
// included, so records follow one another at off += opt_size. For example, sizes 16 and 24 in a
// 40-byte section give records at 0 and 16; then off reaches 40 and the walk ends. Fewer than 8
// trailing bytes are ignored. Only ODK_REGINFO is read, for a gp value as wide as the object's
// addresses, and it overrides any earlier gp_.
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
      // A size of 0 would leave off unchanged and loop forever, so any size below the 8-byte
      // header ends the walk.
      if (opt_size < 8)
        {
          report_error(_("%s: Warning: bad `%s' option size %u smaller than its header"),
                       this->name().c_str(), name, opt_size);
          return;
        }
      // This keeps off at most length, so the unsigned length - off in the loop test never wraps.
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

// Reads the base symbols, then looks at every section from index 1. By type, it reads register
// information, attributes, ABI flags and options; by name, it marks MIPS16 stub sections and keeps
// the first .pdr index, reporting a second. Binary-format inputs skip all of this and leave
// stub_marks_ unsized.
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
  // Holds one mark per section index, 0 for none. It is sized before the next early return so that
  // lookups by section index stay in range.
  this->stub_marks_.assign(shnum, 0);
  if (shnum <= 1)
    {
      this->merge_ = false;
      return;
    }

  // must_merge turns true for any section except a string table or a symbol table of at most one
  // entry, the null symbol. An object that holds only those ends with merge_ false.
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
          // Only the first attributes section is parsed; a later one is reported.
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

      // .mips16.call.fp. is tested before .mips16.call. because every name with the longer prefix
      // also has the shorter one; the other order would mark call-fp stubs as plain call stubs.
      const std::string name = this->section_name(i);
      if (name.compare(0, 10, ".mips16.fn") == 0)
        this->stub_marks_[i] = stub_fn;
      else if (name.compare(0, 16, ".mips16.call.fp.") == 0)
        this->stub_marks_[i] = stub_call_fp;
      else if (name.compare(0, 13, ".mips16.call.") == 0)
        this->stub_marks_[i] = stub_call;
      if (this->stub_marks_[i] != 0)
        this->has_stub_sections_ = true;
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

// Records for each local symbol whether its st_other marks it MIPS16 or microMIPS; a MIPS16 mark
// leaves the microMIPS flag false. Index 0, the null symbol, is skipped. Only entries the symbol
// table really holds are read: with a count of 10 and room for 6 entries, indices 1 to 5 are read
// and the rest stay false.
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

// Notes relocation type T of the stub against GLOBAL or, when GLOBAL is null, against local symbol
// LOCAL; a global target stores local index 0. The first R_MIPS_NONE sets the target, replacing
// any earlier one, and is the only call that returns true; every call after it is ignored. Before
// it, a relocation sets the target only while has_target() is false.
bool
Mips16_stub_section::note_reloc(unsigned int t, unsigned int local, Global_symbol* global)
{
  if (this->none_seen_)
    return false;
  if (t == elf::R_MIPS_NONE)
    {
      this->local_target_ = global != nullptr ? 0 : local;
      this->global_target_ = global;
      this->none_seen_ = true;
      return true;
    }
  if (!this->has_target())
    {
      this->local_target_ = global != nullptr ? 0 : local;
      this->global_target_ = global;
    }
  return false;
}

// The stub's section must already be placed in an output section; the result is that section's
// address plus the stub's offset in it.
uint64_t
Mips16_stub_section::output_address() const
{
  Output_section* os = this->object_->output_section(this->shndx_);
  if (os == nullptr)
    quarn_unreachable();
  return os->address() + this->object_->output_section_offset(this->shndx_);
}

uint64_t
Mips16_stub_section::size() const
{ return this->object_->section_size(this->shndx_); }

template<int size, bool big_endian>
bool
Mips_relobj<size, big_endian>::has_call_fp_stub_sections() const
{
  for (unsigned char mark : this->stub_marks_)
    if (mark == stub_call_fp)
      return true;
  return false;
}

// Creates the stub record of SHNDX on first use and returns the same record, owned by stubs_, on
// later calls. SHNDX must pass is_mips16_stub_section.
template<int size, bool big_endian>
Mips16_stub_section*
Mips_relobj<size, big_endian>::mips16_stub(unsigned int shndx)
{
  if (!this->is_mips16_stub_section(shndx))
    quarn_unreachable();
  std::unique_ptr<Mips16_stub_section>& stub = this->stubs_[shndx];
  if (stub == nullptr)
    stub.reset(new Mips16_stub_section(this, shndx));
  return stub.get();
}

template<int size, bool big_endian>
void
Mips_relobj<size, big_endian>::note_local_reference(unsigned int shndx, unsigned int symndx,
                                                    unsigned int t)
{
  // Only a stub of this object could serve a local symbol: without stubs
  // there is nothing to keep track of.
  if (!this->has_stub_sections_ || this->section_allows_mips16_refs(shndx)
      || t == elf::R_MIPS16_CALL16)
    return;
  // An R_MIPS16_26 counts as a MIPS16 call of the local symbol, and any other type as a non-MIPS16
  // reference. discard_mips16_stub_sections keeps a local call stub only for the first kind and a
  // local fn stub only for the second, so both sets must be complete before it runs.
  if (t == elf::R_MIPS16_26)
    this->local_mips16_calls_.insert(symndx);
  else
    this->local_non_mips16_refs_.insert(symndx);
}

template<int size, bool big_endian>
const Mips16_stub_section*
Mips_relobj<size, big_endian>::local_fn_stub(unsigned int symndx) const
{
  auto p = this->local_fn_stubs_.find(symndx);
  return p != this->local_fn_stubs_.end() ? p->second : nullptr;
}

template<int size, bool big_endian>
const Mips16_stub_section*
Mips_relobj<size, big_endian>::local_call_stub(unsigned int symndx) const
{
  auto p = this->local_call_stubs_.find(symndx);
  return p != this->local_call_stubs_.end() ? p->second : nullptr;
}

// A discarded stub is neither written nor relocated, and gives back its
// space when its output section kept its input sections.
template<int size, bool big_endian>
void
Mips_relobj<size, big_endian>::discard_section(unsigned int shndx)
{
  if (shndx >= this->output_sections().size())
    quarn_unreachable();
  Output_section* os = this->output_sections()[shndx];
  // Only an entry that is neither null nor a marker is asked to drop the input section. The slot
  // is cleared in every case, so output_address must not be called for this section afterwards.
  if (os != nullptr && !Relobj::is_marker(os))
    os->remove_input_section(this, shndx);
  this->output_sections()[shndx] = nullptr;
}

// Keeps or discards each stub made by mips16_stub, and must run after note_reloc has fixed the
// stubs' targets and note_local_reference has filled the local sets. A stub with no target is
// reported but still goes through the decision below.
template<int size, bool big_endian>
void
Mips_relobj<size, big_endian>::discard_mips16_stub_sections(Global_symbol_table* symtab)
{
  for (auto& entry : this->stubs_)
    {
      Mips16_stub_section* stub = entry.second.get();
      const unsigned int shndx = entry.first;
      const unsigned char mark = this->stub_marks_[shndx];
      if (!stub->has_target())
        report_error(_("no relocation found in mips16 stub section '%s'"),
                     this->section_name(shndx).c_str());
      // A global target keeps at most one stub of each kind, the first one met; later ones are
      // discarded.
      if (stub->global_target() != nullptr)
        {
          Mips_global_symbol<size>* sym
              = static_cast<Mips_global_symbol<size>*>(stub->global_target());
          const bool mips16 = mips_st_other_is_mips16(sym->st_other());
          bool discard = false;
          // A fn stub is kept when its symbol qualifies for the dynamic symbol table, or when
          // fn_stub_wanted was already set. Qualifying also marks the symbol wanted, and a symbol
          // from a shared object is asked for a dynamic symbol value.
          if (mark == stub_fn)
            {
              if (sym->fn_stub_section != nullptr)
                discard = true;
              else
                {
                  sym->fn_stub_section = stub;
                  if (symtab->qualifies_for_dynsym(sym))
                    {
                      sym->fn_stub_wanted = true;
                      if (sym->is_from_dynobj())
                        sym->set_needs_dynsym_value();
                    }
                  else
                    discard = !sym->fn_stub_wanted;
                }
            }
          else if (mark == stub_call_fp)
            {
              // A call or call-fp stub is also discarded when the symbol's st_other marks it
              // MIPS16.
              discard = mips16 || sym->call_fp_stub_section != nullptr;
              if (!discard)
                sym->call_fp_stub_section = stub;
            }
          else
            {
              discard = mips16 || sym->call_stub_section != nullptr;
              if (!discard)
                sym->call_stub_section = stub;
            }
          if (discard)
            this->discard_section(shndx);
          continue;
        }
      // A local fn stub is kept only with non-MIPS16 references, and a local call or call-fp stub
      // only with MIPS16 calls. A kept stub goes into the map that local_fn_stub or
      // local_call_stub reads.
      const unsigned int symndx = stub->local_target();
      if (mark == stub_fn)
        {
          if (this->local_non_mips16_refs_.count(symndx) != 0)
            this->local_fn_stubs_[symndx] = stub;
          else
            this->discard_section(shndx);
        }
      else if (this->local_mips16_calls_.count(symndx) != 0)
        this->local_call_stubs_[symndx] = stub;
      else
        this->discard_section(shndx);
    }
}

template class Mips_relobj<32, false>;
template class Mips_relobj<32, true>;
template class Mips_relobj<64, false>;
template class Mips_relobj<64, true>;

} // namespace quarn
