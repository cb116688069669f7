// The previous output during an update: its sections rebuilt at their old
// places, its GOT slots given back, and the stored relocations of unchanged
// inputs applied again where their symbols moved.
#include "linker/incremental/sized-binary.h"

#include <algorithm>
#include <cstring>

#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/incremental/eh-frame-index.h"
#include "linker/layout/layout.h"
#include "linker/output/got.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"

namespace quarn
{

namespace
{

// Checked before each debug line so that its arguments are formatted only when incremental
// debugging is enabled.
bool
incremental_debug()
{
  return link_parameters->is_debugging_enabled(DEBUG_INCREMENTAL);
}

// Whether [OFFSET, OFFSET + LENGTH) lies inside [0, LIMIT).
bool
inside(uint64_t offset, uint64_t length, uint64_t limit)
{
  // The length is compared with the space left after the offset, so offset + length is never
  // computed and cannot wrap: offset 8, length 2^64-4, limit 16 fails at 2^64-4 <= 8 instead of
  // wrapping to 4 and passing.
  return offset <= limit && length <= limit - offset;
}

} // namespace

// Takes ownership of the previous output; objects_ gets one null slot per input and globals_ one
// per chain word, both filled in later.
template<int size, bool big_endian>
Sized_incremental_binary<size, big_endian>::Sized_incremental_binary(
    std::unique_ptr<Previous_output> file, const Reader& reader, std::vector<bool> changed,
    std::vector<const Input_spec*> specs)
  : file_(std::move(file)), reader_(reader), sections_(), objects_()
{
  this->changed_ = std::move(changed);
  this->specs_ = std::move(specs);
  this->objects_.assign(this->reader_.input_count(), nullptr);
  this->globals_.assign(this->reader_.chain_words(), nullptr);
}

// Checks the counts, offsets and indexes of the stored incremental data against the sizes they
// refer to, and returns null when all hold or a message otherwise; the methods below then read
// records without checking bounds again.
template<int size, bool big_endian>
const char*
Sized_incremental_binary<size, big_endian>::validate() const
{
  static const char* const corrupt = "incremental data from previous build is corrupt";
  const Reader& r = this->reader_;
  const uint64_t shnum = r.shnum();
  // Symbols there may carry extended section indexes, which the objects
  // rebuilt for unchanged inputs do not read.
  if (shnum >= elf::SHN_LORESERVE)
    return _("in-place update of an output with extended section indexes is not supported");
  // Per old section index, its size when an update can rewrite it, else
  // -1: over a million relocation records each look it up.
  std::vector<int64_t> room(shnum, -1);
  // Index 0 is the null section header and keeps -1, so no record may name it as its output
  // section.
  for (uint64_t shndx = 1; shndx < shnum; ++shndx)
    if (section_type_updatable_in_place(r.sh_type(shndx)))
      room[shndx] = static_cast<int64_t>(r.sh_size(shndx));
  // A lookup for any section index a record names: indexes at or past shnum are refused before the
  // vector is read.
  auto updatable = [&](uint64_t shndx) { return shndx < shnum && room[shndx] >= 0; };
  // Per old section index, one past the last place a relocation may
  // have, with room for the widest field one writes (a narrower one at
  // the very end of its section only costs a full link); 0 where none
  // may be.
  constexpr uint64_t widest = size / 8;
  // With 64-bit output, widest is 8: a section of 100 bytes gets limit 93, so place 92 writes
  // bytes 92 to 99; a section under 8 bytes keeps 0 and refuses every place.
  std::vector<uint64_t> place_limit(shnum, 0);
  for (uint64_t shndx = 1; shndx < shnum; ++shndx)
    if (room[shndx] >= static_cast<int64_t>(widest))
      place_limit[shndx] = static_cast<uint64_t>(room[shndx]) - widest + 1;
  // section_name reads the section name table straight from the file, so its index and extent must
  // be valid here.
  if (r.shstrndx() == 0 || r.shstrndx() >= shnum
      || !this->file_->contains(r.sh_offset(r.shstrndx()), r.sh_size(r.shstrndx())))
    return corrupt;

  const uint64_t symcount = r.elf_symtab_count();
  // Global symbols are the last chain_words entries of the symbol table: 100 symbols with 30 chain
  // words gives first global 70.
  const uint64_t first_global = symcount - r.chain_words();
  // The size of one stored relocation record, used for both the range check and the stride below.
  const unsigned int reloc_size = Incremental_input_list::reloc_record_size(size);
  for (unsigned int i = 0; i < r.input_count(); ++i)
    {
      // Every member belongs to an archive entry that lists it.
      if (r.input_type(i) == INCREMENTAL_INPUT_ARCHIVE_MEMBER && this->library(i) == nullptr)
        return corrupt;
      if (!this->is_object_entry(i))
        continue;
      // Each object entry starts with a 32-byte head whose words give its record counts; avail is
      // what remains of the inputs data from there.
      const uint64_t info = r.info_offset(i);
      const uint64_t avail = r.inputs_size() - info;
      if (avail < 32)
        return corrupt;
      const uint64_t s = this->block_word(i, 0);
      const uint64_t g = this->block_word(i, 1);
      const uint64_t q = this->block_word(i, 6);
      // Head, then s section records, g global records of 20 bytes each and q words of 4 bytes:
      // s=2, g=3, q=1 needs 32 + 2 * section_record_size + 60 + 4 bytes.
      if (32 + s * section_record_size + g * 20 + q * 4 > avail)
        return corrupt;
      // Word 2 is a byte offset into the symbol table and word 3 a symbol count; the run they give
      // must lie inside the table.
      if (!inside(this->block_word(i, 2), this->block_word(i, 3) * uint64_t(sym_size),
                  symcount * sym_size))
        return corrupt;
      // Section records are numbered from 1; a record with output index 0 has no place to claim.
      for (unsigned int k = 1; k <= s; ++k)
        {
          const unsigned char* rec = this->section_record(i, k);
          const unsigned int out = this->record_output_index(rec);
          if (out == 0)
            continue;
          if (!updatable(out)
              || !inside(this->record_offset(rec), this->record_size(rec),
                         static_cast<uint64_t>(room[out])))
            return corrupt;
        }
      // A global record holds the symbol index at byte 0, a section record number at 4, the
      // relocation count at 12 and the byte offset of its relocations at 16.
      for (unsigned int n = 0; n < g; ++n)
        {
          const unsigned char* rec = this->global_record(i, static_cast<unsigned int>(n));
          const uint64_t x = S32::readval(rec);
          const uint32_t d = S32::readval(rec + 4);
          const uint64_t count = S32::readval(rec + 12);
          const uint64_t offset = S32::readval(rec + 16);
          if (x == 0 || x >= symcount)
            return corrupt;
          const unsigned int shndx = r.elf_symbol_shndx(x);
          // 0 and the all-ones value (which unsupported() treats as common) name no section
          // record; otherwise the record must exist and send its section to the one the symbol is
          // defined in.
          if (d != 0 && d != 0xffffffffU && shndx != elf::SHN_ABS)
            {
              if (d > s || shndx == 0
                  || shndx != this->record_output_index(this->section_record(i, d)))
                return corrupt;
            }
          // Each relocation record keeps its output section index at byte 4 and its place at byte
          // 8, four or eight bytes wide by ELF class.
          if (!inside(offset, count * reloc_size, r.relocs_size()))
            return corrupt;
          const unsigned char* p = r.relocs() + offset;
          for (uint64_t j = 0; j < count; ++j, p += reloc_size)
            {
              const unsigned int out = S32::readval(p + 4);
              const uint64_t place = size == 32 ? S32::readval(p + 8) : S64::readval(p + 8);
              if (out >= shnum || place >= place_limit[out])
                return corrupt;
            }
        }
    }

  // The GOT and PLT descriptors.
  if (r.got_plt_size() < 8)
    return corrupt;
  // The GOT/PLT data starts with the GOT entry count g and the PLT entry count p.
  const uint64_t g = S32::readval(r.got_plt());
  const uint64_t p = S32::readval(r.got_plt() + 4);
  // Header 8 bytes, g type bytes rounded up to a multiple of 4, 8 descriptor bytes per GOT entry
  // and 4 per PLT entry: g=5 gives 16 + 40 + 4p.
  if (((g + 11) & ~uint64_t(3)) + 8 * g + 4 * p > r.got_plt_size())
    return corrupt;
  const unsigned char* desc = r.got_plt() + 8 + ((g + 3) & ~uint64_t(3));
  for (uint64_t n = 0; n < g; ++n)
    {
      // 0xff passes unchecked; any other type with low bits 0x7f fails the kind test below.
      const unsigned int t = r.got_plt()[8 + n];
      if (t == 0xff)
        continue;
      // Every target numbers its GOT entry kinds 0 to 3; a pair or a
      // descriptor takes the next slot too.
      const unsigned int kind = t & 0x7f;
      if (kind > 3 || (kind >= 2 && n + 1 >= g))
        return corrupt;
      // The high bit marks a local symbol's entry, whose second descriptor word is an input
      // number; otherwise the first word is the index of a global symbol.
      if ((t & 0x80) != 0)
        {
          if (S32::readval(desc + 8 * n + 4) >= r.input_count())
            return corrupt;
        }
      else
        {
          const uint64_t x = S32::readval(desc + 8 * n);
          if (x < first_global || x >= symcount)
            return corrupt;
        }
    }
  // A PLT entry that no symbol owned (a spare one) has descriptor 0.
  for (uint64_t n = 0; n < p; ++n)
    {
      const uint64_t x = S32::readval(desc + 8 * g + 4 * n);
      if (x != 0 && (x < first_global || x >= symcount))
        return corrupt;
    }
  return nullptr;
}

template<int size, bool big_endian>
const char*
Sized_incremental_binary<size, big_endian>::unsupported() const
{
  // Returns a message for the first kind of stored output an update cannot keep correct, or null
  // when there is none; the GOT/PLT data must already have passed validate().
  const Reader& r = this->reader_;
  for (unsigned int i = 0; i < r.input_count(); ++i)
    for (unsigned int n = 0; this->is_object_entry(i) && n < this->block_word(i, 1); ++n)
      if (S32::readval(this->global_record(i, n) + 4) == 0xffffffffU)
        return _("in-place update of an output with common symbols is not supported");
  // Calls of IFUNC symbols that the output resolves itself go through PLT
  // entries and relocations beside the lazy ones, which the stored data
  // does not describe: the update would drop them.
  for (uint64_t x = 1; x < r.elf_symtab_count(); ++x)
    {
      elf::Sym<size, big_endian> e(this->elf_symbol(x));
      if (e.get_st_type() == elf::STT_GNU_IFUNC && e.get_st_shndx() != elf::SHN_UNDEF)
        return _("in-place update of an output with IFUNC symbols is not supported");
    }
  const unsigned int g = S32::readval(r.got_plt());
  for (unsigned int n = 0; n < g; ++n)
    {
      const unsigned int t = r.got_plt()[8 + n];
      if (t != 0xff && (t & 0x80) != 0)
        return _("in-place update of an output with GOT entries of local symbols is not "
                 "supported");
    }
  return nullptr;
}

template<int size, bool big_endian>
void
Sized_incremental_binary<size, big_endian>::set_inputs_of(const std::vector<int>& named_by,
                                                          const std::vector<int>& archive_of)
{
  // named_by[i] and archive_of[i] hold the input number of the script or archive behind input i,
  // or -1; libraries_ and scripts_ point into objects kept alive by the owned_ vectors.
  const Reader& r = this->reader_;
  const unsigned int n = r.input_count();
  this->libraries_.assign(n, nullptr);
  this->scripts_.assign(n, nullptr);
  for (unsigned int i = 0; i < n; ++i)
    {
      if (r.input_type(i) == INCREMENTAL_INPUT_ARCHIVE)
        {
          // An archive's info words give its member count, then its unused count, then the member
          // words, then the string offsets of the unused member names.
          const uint32_t members = r.info_word(i, 0);
          std::vector<std::string> unused;
          for (uint32_t k = 0; k < r.info_word(i, 1); ++k)
            unused.push_back(r.string(r.info_word(i, 2 + members + k)));
          this->owned_libraries_.emplace_back(
              new Incremental_library(r.input_name(i), i, r.input_mtime(i), std::move(unused)));
          this->libraries_[i] = this->owned_libraries_.back().get();
        }
      else if (r.input_type(i) == INCREMENTAL_INPUT_SCRIPT)
        {
          this->owned_scripts_.emplace_back(new Script_info(r.input_name(i)));
          this->scripts_[i] = this->owned_scripts_.back().get();
        }
    }
  // A second pass, because an input may refer to a script or archive listed after it, whose object
  // the first pass has by then made.
  for (unsigned int i = 0; i < n; ++i)
    {
      if (archive_of[i] >= 0)
        this->libraries_[i] = this->libraries_[archive_of[i]];
      if (named_by[i] >= 0)
        this->scripts_[i] = this->scripts_[named_by[i]];
    }
}

template<int size, bool big_endian>
const char*
Sized_incremental_binary<size, big_endian>::section_name(unsigned int i) const
{
  // The name table is cut back to just past its last NUL so that each name returned ends inside
  // it: size 20 with the last NUL at 17 leaves 18, and sh_name 18 yields null.
  const Reader& r = this->reader_;
  const unsigned char* names = this->file_->data() + r.sh_offset(r.shstrndx());
  uint64_t names_size = r.sh_size(r.shstrndx());
  while (names_size > 0 && names[names_size - 1] != '\0')
    --names_size;
  const unsigned int sh_name = r.sh_name(i);
  return sh_name < names_size ? reinterpret_cast<const char*>(names + sh_name) : nullptr;
}

template<int size, bool big_endian>
bool
Sized_incremental_binary<size, big_endian>::previous_section_extent(const char* name,
                                                                    uint64_t* offset,
                                                                    uint64_t* length) const
{
  // Returns the first section with that name; the outputs are left untouched when none matches.
  for (unsigned int i = 1; i < this->reader_.shnum(); ++i)
    {
      const char* n = this->section_name(i);
      if (n != nullptr && strcmp(n, name) == 0)
        {
          *offset = this->reader_.sh_offset(i);
          *length = this->reader_.sh_size(i);
          return true;
        }
    }
  return false;
}

// Picks the allocated section with file contents whose offset is lowest within [offset, offset +
// 64): from offset 0x1000, sections at 0x1010 and 0x1008 give the one at 0x1008; on a tie the
// lower header index stays.
template<int size, bool big_endian>
const char*
Sized_incremental_binary<size, big_endian>::previous_section_from(uint64_t offset,
                                                                  uint64_t* length) const
{
  // Alignment padding is less than a section's alignment; 64 bytes covers
  // the tables that follow one another.
  constexpr uint64_t padding = 64;
  const char* found = nullptr;
  uint64_t found_offset = 0;
  for (unsigned int i = 1; i < this->reader_.shnum(); ++i)
    {
      const uint64_t o = this->reader_.sh_offset(i);
      if ((this->reader_.sh_flags(i) & elf::SHF_ALLOC) == 0
          || this->reader_.sh_type(i) == elf::SHT_NOBITS || o < offset || o >= offset + padding
          || (found != nullptr && o >= found_offset))
        continue;
      const char* n = this->section_name(i);
      if (n == nullptr)
        continue;
      found = n;
      found_offset = o;
      *length = this->reader_.sh_size(i);
    }
  return found;
}

template<int size, bool big_endian>
void
Sized_incremental_binary<size, big_endian>::prepare_layout(Output_layout* layout)
{
  // Rebuilds each old section an update can rewrite at its old address and offset, indexed by its
  // old header index; the others stay null, so section() returns null for them.
  const Reader& r = this->reader_;
  layout->use_incremental_base(this);
  this->sections_.assign(r.shnum(), nullptr);
  for (unsigned int i = 1; i < r.shnum(); ++i)
    {
      const char* name = this->section_name(i);
      if (incremental_debug())
        link_diagnostics()->emit_debug("Output section: %2d %08lx %08lx %08lx %3d %s", i,
                                       static_cast<long>(r.sh_addr(i)),
                                       static_cast<long>(r.sh_offset(i)),
                                       static_cast<long>(r.sh_size(i)), r.sh_type(i),
                                       name != nullptr ? name : "<null>");
      // An unnamed section is not recreated, even when its type is updatable.
      if (name != nullptr && section_type_updatable_in_place(r.sh_type(i)))
        this->sections_[i] = layout->recreate_fixed_section<size, big_endian>(name, r.shdr(i));
    }

  // The search table of the unwind table is built anew in its old place.
  Output_section* eh_frame = nullptr;
  Output_section* hdr = nullptr;
  for (Output_section* os : this->sections_)
    if (os != nullptr && (os->flags() & elf::SHF_ALLOC) != 0)
      {
        // Only the first allocated section of each name counts.
        if (eh_frame == nullptr && strcmp(os->name(), ".eh_frame") == 0)
          eh_frame = os;
        else if (hdr == nullptr && strcmp(os->name(), ".eh_frame_hdr") == 0)
          hdr = os;
      }
  if (eh_frame != nullptr && hdr != nullptr && link_parameters->options().eh_frame_hdr())
    add_eh_frame_index(layout, eh_frame, hdr);

  if (Incremental_input_list* list = layout->incremental_inputs())
    this->start_input_strings(list);
}

template<int size, bool big_endian>
void
Sized_incremental_binary<size, big_endian>::reserve_layout(unsigned int i)
{
  // Claims in the recreated sections the ranges that surviving inputs already occupy, so that new
  // placement avoids them.
  const unsigned int type = this->reader_.input_type(i);
  if (type == INCREMENTAL_INPUT_SHARED_LIBRARY)
    {
      // The data that the previous link copied out of the library.
      for (const Copied& c : this->copied_symbols(i))
        {
          if (incremental_debug())
            link_diagnostics()->emit_debug("Reserve for COPY reloc: %s, off %d, size %d",
                                           c.section->name(), static_cast<int>(c.offset),
                                           static_cast<int>(c.length));
          c.section->claim_free_range(static_cast<int64_t>(c.offset),
                                      static_cast<int64_t>(c.length));
        }
      return;
    }
  // Only shared libraries, objects and archive members are expected here.
  if (type != INCREMENTAL_INPUT_OBJECT && type != INCREMENTAL_INPUT_ARCHIVE_MEMBER)
    quarn_unreachable();
  // A changed input keeps nothing of its old placement; its new contents are placed anew.
  if (this->objects_reserved_ || this->input_changed(i))
    return;
  // Every unchanged object is reserved before anything is placed, so all
  // of them are done at the first one, in address order per section: a
  // section's free list is quick only for removals in that order.
  this->objects_reserved_ = true;
  struct Claim
  {
    uint64_t offset;
    uint64_t length;
  };
  // Grouped by section: counted first, so that one array, sized once,
  // takes them in place.
  const size_t shnum = this->sections_.size();
  // A counting sort: each record adds one at out + 1, and the running sum then gives each
  // section's start, e.g. 2 records in section 1 and 1 in section 3 give [0, 0, 2, 2, 3].
  std::vector<size_t> group_start(shnum + 1, 0);
  for (unsigned int j = 0; j < this->reader_.input_count(); ++j)
    {
      if (!this->is_object_entry(j) || this->input_changed(j))
        continue;
      const unsigned int s = this->block_word(j, 0);
      for (unsigned int k = 1; k <= s; ++k)
        {
          const unsigned int out = this->record_output_index(this->section_record(j, k));
          if (out == 0)
            continue;
          // The sections come from prepare_layout, which must have run first.
          if (this->section(out) == nullptr)
            quarn_unreachable();
          ++group_start[out + 1];
        }
    }
  for (size_t out = 0; out < shnum; ++out)
    group_start[out + 1] += group_start[out];
  std::unique_ptr<Claim[]> grouped(new Claim[group_start[shnum]]);
  {
    // One write position per section, starting at that section's group start and advanced by each
    // record placed.
    std::vector<size_t> next(group_start.begin(), group_start.end() - 1);
    for (unsigned int j = 0; j < this->reader_.input_count(); ++j)
      {
        if (!this->is_object_entry(j) || this->input_changed(j))
          continue;
        const unsigned int s = this->block_word(j, 0);
        for (unsigned int k = 1; k <= s; ++k)
          {
            const unsigned char* rec = this->section_record(j, k);
            const unsigned int out = this->record_output_index(rec);
            if (out != 0)
              grouped[next[out]++] = { this->record_offset(rec), this->record_size(rec) };
          }
      }
  }
  // Within a section the records mostly come in address order already
  // (the link that wrote them placed the inputs in order), so only a
  // group that is not is sorted.
  auto by_offset = [](const Claim& a, const Claim& b) { return a.offset < b.offset; };
  for (size_t out = 0; out < shnum; ++out)
    {
      Claim* first = grouped.get() + group_start[out];
      Claim* last = grouped.get() + group_start[out + 1];
      // The check costs one pass, while std::sort would run even on a group already in order.
      if (!std::is_sorted(first, last, by_offset))
        std::sort(first, last, by_offset);
      for (Claim* c = first; c != last; ++c)
        this->section(static_cast<unsigned int>(out))
            ->claim_free_range(static_cast<int64_t>(c->offset), static_cast<int64_t>(c->length));
    }
}

template<int size, bool big_endian>
Relobj*
Sized_incremental_binary<size, big_endian>::make_object(unsigned int i)
{
  return new Sized_relobj_incr<size, big_endian>(this->reader_.input_name(i), this, i);
}

template<int size, bool big_endian>
Global_symbol*
Sized_incremental_binary<size, big_endian>::current_symbol(const Global_symbol_table* symtab,
                                                           uint64_t j) const
{
  // Follows a forwarding symbol to the one it now stands for; the result is null when no symbol
  // was recorded for that index.
  Global_symbol* sym = this->global(j);
  if (sym != nullptr && sym->is_forwarder())
    sym = symtab->resolve_forwards(sym);
  return sym;
}

template<int size, bool big_endian>
void
Sized_incremental_binary<size, big_endian>::process_got_plt(Global_symbol_table* symtab,
                                                            Output_layout* layout)
{
  // Gives the target the old GOT and PLT sizes, then hands each old slot back to whatever still
  // owns it, so surviving entries keep their positions.
  const Reader& r = this->reader_;
  const unsigned int g = S32::readval(r.got_plt());
  const unsigned int p = S32::readval(r.got_plt() + 4);
  Sized_target<size, big_endian>* target = link_parameters->sized_target<size, big_endian>();
  Output_data_got_base* got = target->init_got_plt_for_update(symtab, layout, g, p);
  // Without entries there is nothing to keep.
  if (got == nullptr)
    return;
  const unsigned char* types = r.got_plt() + 8;
  const unsigned char* desc = types + ((g + 3) & ~3U);
  const uint64_t first_global = r.elf_symtab_count() - r.chain_words();
  for (unsigned int n = 0; n < g; ++n)
    {
      const unsigned int t = types[n];
      // A type with low bits 0x7f marks a slot with no owning symbol, claimed so that no new entry
      // is put there.
      if ((t & 0x7f) == 0x7f)
        {
          got->claim_slot(n);
          continue;
        }
      const uint32_t a = S32::readval(desc + 8 * n);
      const uint32_t b = S32::readval(desc + 8 * n + 4);
      if ((t & 0x80) != 0)
        {
          if (incremental_debug())
            link_diagnostics()->emit_debug("GOT entry %d, type %02x: (local symbol)", n,
                                           t & 0x7f);
          // Only local entries of objects already rebuilt are reserved; b was checked against the
          // input count by validate().
          Sized_relobj_incr<size, big_endian>* object = this->objects_[b];
          if (object != nullptr)
            target->reserve_local_got_entry(n, object, a, t & 0x7f);
          continue;
        }
      // validate() keeps a at or above first_global, so the subtraction gives an index into the
      // globals.
      Global_symbol* sym = this->current_symbol(symtab, a - first_global);
      // Symbols now gone or no longer defined by a regular object give up their slot.
      if (sym == nullptr || !sym->in_reg())
        continue;
      if (incremental_debug())
        link_diagnostics()->emit_debug("GOT entry %d, type %02x: %s", n, t, sym->name());
      target->reserve_global_got_entry(n, sym, t);
    }
  const unsigned char* plt_desc = desc + 8 * static_cast<uint64_t>(g);
  for (unsigned int n = 0; n < p; ++n)
    {
      const uint32_t x = S32::readval(plt_desc + 4 * n);
      // Descriptor 0 marks a spare PLT entry, which is left unregistered.
      Global_symbol* sym = x != 0 ? this->current_symbol(symtab, x - first_global) : nullptr;
      if (sym == nullptr || !sym->in_reg())
        continue;
      if (incremental_debug())
        link_diagnostics()->emit_debug("PLT entry %d: %s", n, sym->name());
      target->register_global_plt_entry(symtab, layout, n, sym);
    }
}

template<int size, bool big_endian>
std::vector<typename Sized_incremental_binary<size, big_endian>::Copied>
Sized_incremental_binary<size, big_endian>::copied_symbols(unsigned int i) const
{
  // Words with both top bits set: defined by the library and copied.
  const Reader& r = this->reader_;
  // Info word 1 is the library's symbol count and the words from 2 hold one symbol each; the low
  // 30 bits are the symbol index.
  std::vector<Copied> result;
  for (uint32_t k = 0; k < r.info_word(i, 1); ++k)
    {
      const uint32_t w = r.info_word(i, 2 + k);
      if ((w & 0xc0000000U) != 0xc0000000U)
        continue;
      const uint32_t x = w & 0x3fffffffU;
      elf::Sym<size, big_endian> e(this->elf_symbol(x));
      const unsigned int shndx = r.elf_symbol_shndx(x);
      Output_section* os = this->section(shndx);
      // The symbol's value must fall inside a recreated section: with sh_addr 0x2000 and size
      // 0x100, value 0x20f0 gives offset 0xf0.
      if (shndx == 0 || os == nullptr || e.get_st_value() < r.sh_addr(shndx)
          || e.get_st_value() - r.sh_addr(shndx) >= r.sh_size(shndx))
        continue;
      const uint64_t offset = e.get_st_value() - r.sh_addr(shndx);
      // The copied length is cut at the section end: that same symbol of size 0x20 gets length
      // 0x10.
      const uint64_t length = std::min<uint64_t>(e.get_st_size(), r.sh_size(shndx) - offset);
      bool seen = false;
      // A symbol already listed, or a second symbol at the same place, is left out, so each range
      // is claimed and copied only once.
      for (const Copied& c : result)
        seen = seen || c.x == x || (c.section == os && c.offset == offset);
      if (!seen)
        result.push_back({ x, os, offset, length });
    }
  return result;
}

template<int size, bool big_endian>
void
Sized_incremental_binary<size, big_endian>::recreate_copy_relocs(Global_symbol_table* symtab,
                                                                 Output_layout* layout)
{
  // Emits a copy relocation again for each range an unchanged library input copied in the previous
  // output, then rebuilds the other kept dynamic relocations.
  Sized_target<size, big_endian>* target = link_parameters->sized_target<size, big_endian>();
  const Reader& r = this->reader_;
  const uint64_t first_global = r.elf_symtab_count() - r.chain_words();
  for (unsigned int i = 0; i < r.input_count(); ++i)
    {
      if (r.input_type(i) != INCREMENTAL_INPUT_SHARED_LIBRARY)
        continue;
      for (const Copied& c : this->copied_symbols(i))
        {
          Global_symbol* sym
            = c.x >= first_global ? this->current_symbol(symtab, c.x - first_global) : nullptr;
          if (sym == nullptr)
            sym = symtab->find_symbol(r.elf_symbol_name(
                elf::Sym<size, big_endian>(this->elf_symbol(c.x)).get_st_name()));
          if (sym != nullptr && sym->is_forwarder())
            sym = symtab->resolve_forwards(sym);
          // Only a symbol that a library still defines is copied again; a
          // changed input may have made its copy already.
          if (sym == nullptr || !sym->is_from_dynobj() || sym->is_copied_from_dynobj())
            continue;
          target->emit_copy_reloc(symtab, static_cast<Sized_symbol<size>*>(sym), c.section,
                                  c.offset);
        }
    }
  // Done after the copies, once every copied symbol has its place.
  this->recreate_kept_dynamic_relocs(symtab, layout);
}

template<int size, bool big_endian>
void
Sized_incremental_binary<size, big_endian>::protect_stored_relocs(const Output_layout* layout)
{
  // Decides whether the new relocation records will overwrite old ones that are still unread,
  // comparing each surviving object's old file position with its new one.
  const Incremental_input_list* list = layout->incremental_inputs();
  const Output_data_space* space = list != nullptr ? list->relocs_data() : nullptr;
  if (space == nullptr || !space->is_offset_valid())
    quarn_unreachable();
  const uint64_t record_size = Incremental_input_list::reloc_record_size(size);
  const unsigned char* old = this->reader_.relocs();
  // Both positions are file offsets: old records from the mapped file start, new ones from the new
  // space's offset.
  const uint64_t old_offset = old != nullptr ? static_cast<uint64_t>(old - this->file_->data()) : 0;
  const uint64_t new_offset = static_cast<uint64_t>(space->offset());
  // The update writes the new records over the old ones: those that keep
  // their file position are overwritten only by themselves.
  bool kept = true;
  for (unsigned int i = 0; i < this->objects_.size() && kept; ++i)
    {
      const Sized_relobj_incr<size, big_endian>* object = this->objects_[i];
      if (object == nullptr)
        continue;
      // An object whose records go nowhere in the new data.
      const Incremental_object_entry* entry = list->find_object_entry(object);
      const unsigned int g = this->block_word(i, 1);
      // An object with no entry, or whose count of record bases differs from its global records,
      // is left out of the comparison.
      if (entry == nullptr || entry->reloc_bases().size() != g)
        continue;
      const std::vector<uint32_t>& bases = entry->reloc_bases();
      for (unsigned int n = 0; n < g; ++n)
        {
          const unsigned char* rec = this->global_record(i, n);
          // Old offset 0x5000 with record offset 0x40 matches new offset 0x5000 with base 4 and
          // 16-byte records, since both give 0x5040.
          if (S32::readval(rec + 12) != 0
              && old_offset + S32::readval(rec + 16) != new_offset + bases[n] * record_size)
            {
              kept = false;
              break;
            }
        }
    }
  // A single moved run is enough to copy all the old records into memory before they can be
  // overwritten.
  if (!kept && this->reader_.relocs_size() != 0)
    {
      const size_t length = static_cast<size_t>(this->reader_.relocs_size());
      this->relocs_copy_.reset(new unsigned char[length]);
      memcpy(this->relocs_copy_.get(), old, length);
    }
  bool same_sections = true;
  // The stored section indexes stay valid only when every recreated section keeps its old index in
  // the new output.
  for (size_t k = 0; k < this->sections_.size(); ++k)
    if (this->sections_[k] != nullptr && this->sections_[k]->out_shndx() != k)
      same_sections = false;
  this->stored_relocs_unchanged_ = kept && same_sections;
}

template<int size, bool big_endian>
void
Sized_incremental_binary<size, big_endian>::prepare_reapplied_relocations(
    const Global_symbol_table* symtab, const Output_layout* layout)
{
  // Before anything of the previous output is changed: the stored
  // records are read in place from it.
  this->protect_stored_relocs(layout);
  // Each rebuilt object adds the fixes its stored relocations need into the one shared set.
  for (Sized_relobj_incr<size, big_endian>* object : this->objects_)
    if (object != nullptr)
      object->gather_reapplied(symtab, layout, &this->reapplied_);
}

template<int size, bool big_endian>
void
Sized_incremental_binary<size, big_endian>::reapply_relocations(Mapped_output_file* file)
{
  // Writes every fix gathered by prepare_reapplied_relocations into the new output file.
  this->reapplied_.write(file);
}

// Instantiated for both ELF classes and both byte orders.
template class Sized_incremental_binary<32, false>;
template class Sized_incremental_binary<32, true>;
template class Sized_incremental_binary<64, false>;
template class Sized_incremental_binary<64, true>;

void
report_undefined_in_changed_objects(const Output_layout* layout,
                                    const Global_symbol_table* symtab)
{
  // Reports undefined symbols only for objects read anew in this link, and only for globals with
  // at least one stored relocation.
  const Incremental_input_list* list = layout->incremental_inputs();
  if (list == nullptr)
    return;
  for (Incremental_input_entry* entry : list->entries())
    {
      Incremental_object_entry* oentry = entry->object_entry();
      // The rebuilt objects that stand in for unchanged inputs are skipped.
      if (oentry == nullptr || oentry->object()->is_incremental_standin())
        continue;
      Relobj* object = oentry->object();
      const std::vector<Global_symbol*>* syms = object->get_global_symbols();
      const std::vector<uint32_t>& totals = oentry->reloc_totals();
      for (size_t n = 0; syms != nullptr && n < syms->size() && n < totals.size(); ++n)
        {
          Global_symbol* sym = (*syms)[n];
          if (totals[n] == 0 || sym == nullptr)
            continue;
          if (sym->is_forwarder())
            sym = symtab->resolve_forwards(sym);
          if (should_report_undefined(sym))
            object->report_error(_("undefined reference to '%s'"), sym->name());
        }
    }
}

bool
is_rebuilt_object(const Relobj* object)
{
  // Callers use this to pick the rebuilt path before calling scan_rebuilt_object or
  // relocate_rebuilt_object.
  return object->is_incremental_standin();
}

namespace
{

template<typename F>
void
with_rebuilt(Relobj* object, F f)
{
  // Tries each of the four instantiations in turn; any other object type ends in
  // quarn_unreachable, so only rebuilt objects may be passed.
  if (auto* p = dynamic_cast<Sized_relobj_incr<64, false>*>(object))
    f(p);
  else if (auto* p = dynamic_cast<Sized_relobj_incr<32, false>*>(object))
    f(p);
  else if (auto* p = dynamic_cast<Sized_relobj_incr<64, true>*>(object))
    f(p);
  else if (auto* p = dynamic_cast<Sized_relobj_incr<32, true>*>(object))
    f(p);
  else
    quarn_unreachable();
}

} // namespace

void
scan_rebuilt_object(Relobj* object, const Global_symbol_table* symtab, Output_layout* layout)
{
  // Scans the stored relocations of a rebuilt object in place of its input's relocations.
  with_rebuilt(object, [symtab, layout](auto* p) { p->scan_stored_relocs(symtab, layout); });
}

void
relocate_rebuilt_object(Relobj* object, const Output_layout* layout, Mapped_output_file* file)
{
  // Writes a rebuilt object's stored data into the output in place of relocating its input.
  with_rebuilt(object, [layout, file](auto* p) { p->write_stored_data(layout, file); });
}

} // namespace quarn
