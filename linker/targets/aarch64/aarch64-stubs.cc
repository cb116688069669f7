// AArch64 stub code, stub tables and the owner sections that carry them
// into the output, and the cutting of code into stub groups.
#include "linker/targets/aarch64/aarch64-stubs.h"

#include <cstring>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "linker/output/output-file.h"
#include "linker/targets/aarch64/aarch64.h"

namespace quarn
{

namespace
{

// adrp x16, page 0; add x16, x16, #0; br x16; (pad)
const uint32_t adrp_branch_words[] = { 0x90000010, 0x91000210, 0xd61f0200, 0x00000000 };
// ldr x16, [pc, #8]; br x16; .xword destination
const uint32_t long_branch_abs_words[] = { 0x58000050, 0xd61f0200, 0, 0 };
// ldr x16, [pc, #16]; adr x17, #0; add x16, x16, x17; br x16;
// .xword destination - (stub + 4)
const uint32_t long_branch_pcrel_words[] = { 0x58000090, 0x10000011, 0x8b110210, 0xd61f0200,
                                             0,          0,          0,          0 };
// the moved instruction; b back
const uint32_t erratum_words[] = { 0x00000000, 0x14000000 };

// Indexed by stub kind, so the order must follow AArch64_stub_kind. Kind 0 has no code, and both
// erratum kinds share one two-word pattern. Counts are in words, which makes the sizes 16, 16, 32
// and 8 bytes.
const AArch64_stub_pattern stub_patterns[] = {
  { nullptr, 0 },
  { adrp_branch_words, 4 },
  { long_branch_abs_words, 4 },
  { long_branch_pcrel_words, 8 },
  { erratum_words, 2 },
  { erratum_words, 2 },
};

// Clears the low 12 bits to give the 4 KiB page base, e.g. 0x12345 gives 0x12000.
int64_t
page_of(uint64_t x)
{ return static_cast<int64_t>(x & ~uint64_t(0xfff)); }

} // namespace

const AArch64_stub_pattern&
aarch64_stub_pattern(int kind)
{
  // Any kind outside 0 through AARCH64_STUB_E835769 is a program error rather than bad input.
  if (kind < 0 || kind > AARCH64_STUB_E835769)
    quarn_unreachable();
  return stub_patterns[kind];
}

uint64_t
aarch64_stub_group_size(int arg)
{
  // The value is widened to 64 bits before it is negated, so the most negative int still has a
  // positive magnitude.
  int64_t value = arg;
  const uint64_t g = static_cast<uint64_t>(value < 0 ? -value : value);
  // Only the magnitude counts, so -0x100000 and 0x100000 ask for the same group size. A magnitude
  // of 1 selects the default.
  return g == 1 ? aarch64_default_stub_group_size : g;
}

int
aarch64_stub_kind_for_branch(uint64_t location, uint64_t destination, bool pic_output,
                             uint64_t group_size)
{
  // This is a wrapping unsigned difference: a backward branch gives a huge value that stands for a
  // negative distance.
  const uint64_t d = destination - location;
  // Adding 0x8000000 maps the B/BL range -0x8000000 through 0x7fffffc onto 0 through 0x0ffffffc.
  // For example, d = -0x8000000 gives 0 and d = 0x7fffffc gives 0x0ffffffc; anything outside that
  // span wraps past the limit.
  if (d + 0x8000000 <= 0x0ffffffc)
    return AARCH64_STUB_NONE;
  // The stub lies at most about a group (and its table) from the branch.
  const int64_t margin = static_cast<int64_t>((2 * group_size + 0x1000) >> 12) + 1;
  // Both page bases are multiples of 4096, so the division is exact. For the default group size
  // the margin is ((0xfff7ff8 + 0x1000) >> 12) + 1 = 0xfff9 pages.
  const int64_t pages = (page_of(destination) - page_of(location)) / 4096;
  // The ADRP immediate is a signed 21-bit page count, so it spans -2^20 through 2^20 - 1 pages.
  const int64_t reach = int64_t(1) << 20;
  // The ADRP range is shrunk by the margin at both ends, so a stub placed anywhere in the group
  // still reaches the destination's page.
  if (pages >= -reach + margin && pages <= reach - 1 - margin)
    return AARCH64_STUB_ADRP_BRANCH;
  // Both literal kinds reach any 64-bit address. The PC-relative form stores only a distance in
  // its literal.
  return pic_output ? AARCH64_STUB_LONG_BRANCH_PCREL : AARCH64_STUB_LONG_BRANCH_ABS;
}

bool
AArch64_stub_words::branch(uint64_t place, uint64_t target, uint32_t* insn)
{
  // The distance is signed, so a backward branch gives a negative value.
  const int64_t d = static_cast<int64_t>(target - place);
  *insn = 0x14000000 | (static_cast<uint32_t>(d >> 2) & 0x3ffffff);
  // The instruction is encoded even when the check fails, keeping the low 26 bits of d >> 2; the
  // caller decides what to do with the result.
  return d >= -0x8000000 && d <= 0x7fffffc && (d & 3) == 0;
}

bool
AArch64_stub_words::adrp_branch(uint64_t place, uint64_t destination, uint32_t words[2])
{
  // The shift is exact because both page bases are multiples of 4096.
  const int64_t pages = (page_of(destination) - page_of(place)) >> 12;
  const uint32_t imm = static_cast<uint32_t>(pages) & 0x1fffff;
  // The low 2 immediate bits go to bits 29-30 (immlo) and the high 19 to bits 5-23 (immhi). The
  // 0x9f00001f mask keeps the opcode bits and Rd.
  words[0] = (words[0] & 0x9f00001f) | ((imm & 3) << 29) | ((imm >> 2) << 5);
  // The ADD's imm12 field at bits 10-21 receives the destination's offset within its page.
  words[1] = (words[1] & ~uint32_t(0xfff << 10))
             | ((static_cast<uint32_t>(destination) & 0xfff) << 10);
  // This is the same signed 21-bit range as the margin check in aarch64_stub_kind_for_branch, but
  // without the margin.
  return pages >= -(int64_t(1) << 20) && pages < (int64_t(1) << 20);
}

bool
AArch64_stub_words::adrp_to_adr(uint32_t adrp, uint64_t place, uint32_t* adr)
{
  // Mask 0x9f000000 with value 0x90000000 matches ADRP only; ADR differs in bit 31, so callers
  // must pass a real ADRP.
  if ((adrp & 0x9f000000) != 0x90000000)
    quarn_unreachable();
  // Reassembles the 21-bit immediate, taking immlo from bits 29-30 and immhi from bits 5-23.
  uint64_t imm = ((adrp >> 29) & 3) | (((adrp >> 5) & 0x7ffff) << 2);
  // Sign-extend the 21-bit page count.
  const int64_t pages = static_cast<int64_t>(imm << 43) >> 43;
  // This is the byte distance from PLACE to the page the ADRP names. For example, place 0x401234
  // with pages = 1 gives 0x402000 - 0x401234 = 0xdcc.
  const int64_t n = page_of(place) + pages * 4096 - static_cast<int64_t>(place);
  // ADR holds a signed 21-bit byte offset, so it covers only ±1 MiB.
  if (n < -0x100000 || n >= 0x100000)
    return false;
  // The 0x1f00001f mask clears bit 31, which turns the opcode into ADR, and keeps Rd. ADR uses the
  // same field layout as ADRP.
  const uint32_t u = static_cast<uint32_t>(n);
  *adr = (adrp & 0x1f00001f) | ((u & 3) << 29) | (((u >> 2) & 0x7ffff) << 5);
  return true;
}

template<bool big_endian>
void
aarch64_write_stub_pattern(unsigned char* view, int kind)
{
  const AArch64_stub_pattern& p = aarch64_stub_pattern(kind);
  // Instruction words are written little-endian whatever the output's byte order.
  for (unsigned int i = 0; i < p.count; ++i)
    elf::Swap<32, false>::writeval(view + 4 * i, p.words[i]);
  // The literal is data: the output's byte order (its pattern is zero).
  if (kind == AARCH64_STUB_LONG_BRANCH_ABS)
    elf::Swap<64, big_endian>::writeval(view + 8, 0);
  else if (kind == AARCH64_STUB_LONG_BRANCH_PCREL)
    elf::Swap<64, big_endian>::writeval(view + 16, 0);
}

// AArch64_stub_table.

template<int size, bool big_endian>
AArch64_reloc_stub*
AArch64_stub_table<size, big_endian>::add_reloc_stub(const AArch64_reloc_stub_key& key,
                                                     uint64_t destination)
{
  // Inserts only when the key is new; otherwise the existing stub comes back unchanged.
  auto ins = this->reloc_stubs_.emplace(key, AArch64_reloc_stub());
  AArch64_reloc_stub* stub = &ins.first->second;
  // A new stub takes the current end of the far-branch area. Offsets are never reused or moved, so
  // the area only grows across passes.
  if (ins.second)
    {
      stub->kind = key.kind;
      stub->offset = static_cast<uint32_t>(this->reloc_area_size_);
      this->reloc_area_size_ += aarch64_stub_size(key.kind);
      // Stub offsets live in 32 bits, so a larger area is fatal.
      if (this->reloc_area_size_ > 0xffffffffU)
        report_fatal(_("too many branch stubs in one stub group"));
    }
  // Existing stubs also take the new destination, so each pass's addresses replace the previous
  // pass's.
  stub->destination = destination;
  return stub;
}

template<int size, bool big_endian>
const AArch64_reloc_stub*
AArch64_stub_table<size, big_endian>::find_reloc_stub(const AArch64_reloc_stub_key& key) const
{
  auto p = this->reloc_stubs_.find(key);
  return p == this->reloc_stubs_.end() ? nullptr : &p->second;
}

template<int size, bool big_endian>
bool
AArch64_stub_table<size, big_endian>::add_erratum_stub(const Relobj* object,
                                                       const AArch64_erratum_stub& stub)
{
  // A site that already has a stub keeps it, offset included, and the new one is dropped.
  auto ins = this->erratum_stubs_.emplace(Erratum_key(object, stub.shndx, stub.section_offset),
                                          stub);
  if (!ins.second)
    return false;
  // Offsets follow insertion order, not the map's key order.
  ins.first->second.offset = static_cast<uint32_t>(this->erratum_area_size_);
  this->erratum_area_size_ += aarch64_stub_size(stub.kind);
  return true;
}

template<int size, bool big_endian>
AArch64_erratum_stub*
AArch64_stub_table<size, big_endian>::find_erratum_stub(const Relobj* object, unsigned int shndx,
                                                        uint32_t section_offset)
{
  auto p = this->erratum_stubs_.find(Erratum_key(object, shndx, section_offset));
  return p == this->erratum_stubs_.end() ? nullptr : &p->second;
}

template<int size, bool big_endian>
std::pair<typename AArch64_stub_table<size, big_endian>::Erratum_stub_map::iterator,
          typename AArch64_stub_table<size, big_endian>::Erratum_stub_map::iterator>
AArch64_stub_table<size, big_endian>::erratum_stubs(const Relobj* object, unsigned int shndx)
{
  // Tuples compare object, then section, then offset. The two lower bounds therefore enclose every
  // site offset of this one section.
  auto first = this->erratum_stubs_.lower_bound(Erratum_key(object, shndx, 0));
  auto last = this->erratum_stubs_.lower_bound(Erratum_key(object, shndx + 1, 0));
  return std::make_pair(first, last);
}

template<int size, bool big_endian>
bool
AArch64_stub_table<size, big_endian>::update_last_pass_size()
{
  // The total is the far-branch area rounded up to 4, plus the erratum area.
  const uint64_t s = this->erratum_area_offset() + this->erratum_area_size_;
  const bool changed = s != this->last_pass_size_;
  this->last_pass_size_ = s;
  return changed;
}

template<int size, bool big_endian>
void
AArch64_stub_table<size, big_endian>::set_final_data_size()
{
  // The final size is the one recorded by the last update_last_pass_size call, not a recount of
  // the stubs.
  this->set_data_size(this->last_pass_size_);
}

template<int size, bool big_endian>
void
AArch64_stub_table<size, big_endian>::do_clear_layout_values()
{
  // After layout is cleared, this restores the last pass's size, so the owner's size computation
  // still includes the table.
  if (!this->is_data_size_valid())
    this->set_current_data_size_for_child(this->last_pass_size_);
}

template<int size, bool big_endian>
void
AArch64_stub_table<size, big_endian>::do_write(Mapped_output_file* file)
{
  const uint64_t table_size = this->data_size();
  // A table of size zero writes nothing.
  if (table_size == 0)
    return;
  unsigned char* view = file->get_output_view(this->offset(), static_cast<int64_t>(table_size));
  for (const auto& p : this->reloc_stubs_)
    {
      const AArch64_reloc_stub& stub = p.second;
      if (stub.offset + aarch64_stub_size(stub.kind) > table_size)
        quarn_unreachable();
      // Only the unfilled pattern is written here; relocate_reloc_stubs later patches its fields
      // in the output.
      aarch64_write_stub_pattern<big_endian>(view + stub.offset, stub.kind);
    }
  const uint64_t base = this->erratum_area_offset();
  for (const auto& p : this->erratum_stubs_)
    {
      const AArch64_erratum_stub& stub = p.second;
      // Eight bytes is the size of an erratum stub, i.e. two words.
      if (base + stub.offset + 8 > table_size)
        quarn_unreachable();
      unsigned char* v = view + base + stub.offset;
      aarch64_write_stub_pattern<big_endian>(v, stub.kind);
      // This overwrites the pattern's first word with the instruction as read from the input. The
      // branch back stays as the pattern wrote it.
      elf::Swap<32, false>::writeval(v, stub.insn);
    }
  file->write_output_view(this->offset(), static_cast<int64_t>(table_size), view);
}

template<int size, bool big_endian>
void
AArch64_stub_table<size, big_endian>::relocate_reloc_stubs(Relobj* object, unsigned char* view,
                                                           uint64_t address)
{
  typedef elf::Swap<32, false> Insn;
  for (const auto& p : this->reloc_stubs_)
    {
      const AArch64_reloc_stub& stub = p.second;
      unsigned char* v = view + stub.offset;
      const uint64_t at = address + stub.offset;
      switch (stub.kind)
        {
        case AARCH64_STUB_ADRP_BRANCH:
          {
            // Reads the pattern words that are already in the view, then patches their immediates.
            uint32_t words[2] = { Insn::readval(v), Insn::readval(v + 4) };
            // The error is reported, but the words are still written.
            if (!AArch64_stub_words::adrp_branch(at, stub.destination, words))
              object->error(_("branch stub at 0x%llx cannot reach 0x%llx"),
                            static_cast<unsigned long long>(at),
                            static_cast<unsigned long long>(stub.destination));
            Insn::writeval(v, words[0]);
            Insn::writeval(v + 4, words[1]);
            break;
          }
        case AARCH64_STUB_LONG_BRANCH_ABS:
          // The ABS literal follows LDR and BR at offset 8.
          elf::Swap<64, big_endian>::writeval(v + 8, stub.destination);
          break;
        case AARCH64_STUB_LONG_BRANCH_PCREL:
          // The ADR x17, #0 at stub+4 yields stub+4, so the literal holds destination - (stub+4),
          // and the ADD recovers the destination.
          elf::Swap<64, big_endian>::writeval(v + 16, stub.destination - (at + 4));
          break;
        // Erratum kinds are never stored in the far-branch map.
        default:
          quarn_unreachable();
        }
    }
}

// AArch64_input_section.

template<int size, bool big_endian>
AArch64_input_section<size, big_endian>::AArch64_input_section(Relobj* relobj,
                                                               unsigned int shndx)
  : Output_relaxed_input_section(relobj, shndx, 1), saved_addralign_(1), saved_size_(0),
    saved_contents_(nullptr), stub_table_(nullptr)
{}

template<int size, bool big_endian>
AArch64_input_section<size, big_endian>::~AArch64_input_section()
{
  delete[] this->saved_contents_;
}

template<int size, bool big_endian>
void
AArch64_input_section<size, big_endian>::init(const Task* task)
{
  // A second call would leak the earlier copy.
  if (this->saved_contents_ != nullptr)
    quarn_unreachable();
  Relobj* object = this->relobj();
  const unsigned int shndx = this->shndx();

  // The object is locked only when a task is given.
  if (task != nullptr)
    object->lock(task);
  const uint64_t addralign = object->section_addralign(shndx);
  const uint64_t section_size = object->section_size(shndx);
  // Both values are stored in 32-bit fields.
  if (addralign > 0xffffffffU || section_size > 0xffffffffU)
    quarn_unreachable();
  this->saved_addralign_ = static_cast<uint32_t>(addralign);
  this->saved_size_ = static_cast<uint32_t>(section_size);
  // At least one byte is allocated, so saved_contents_ is non-null even for an empty section;
  // do_write relies on this. The bytes are zero-filled.
  this->saved_contents_ = new unsigned char[section_size == 0 ? 1 : section_size]();
  uint64_t len = 0;
  const unsigned char* contents = object->section_contents(shndx, &len, false);
  // Copies at most the section's size. Bytes the input lacks, or all of them when it has no
  // contents, stay zero.
  if (contents != nullptr)
    std::memcpy(this->saved_contents_, contents, len < section_size ? len : section_size);
  if (task != nullptr)
    object->unlock(task);

  Output_section* os = object->output_section(shndx);
  // The section must already have an output section and a known offset within it.
  if (os == nullptr || object->output_offset_unknown(shndx))
    quarn_unreachable();
  const uint64_t offset = object->output_section_offset(shndx);
  this->set_address(os->address() + offset);
  this->set_file_offset(os->offset() + static_cast<int64_t>(offset));
  // Before any table is attached, the final size is just the saved size.
  this->set_current_data_size(this->saved_size_);
  this->set_final_data_size();
}

template<int size, bool big_endian>
void
AArch64_input_section<size, big_endian>::set_final_data_size()
{
  if (this->stub_table_ == nullptr)
    {
      this->set_data_size(this->saved_size_);
      return;
    }
  // For example, a saved size of 0x1235 puts the table at 0x1238; a 48-byte table then gives a
  // size of 0x1268.
  if (!this->stub_table_->is_data_size_valid())
    this->stub_table_->finalize_data_size();
  this->set_data_size(this->table_offset() + this->stub_table_->data_size());
}

template<int size, bool big_endian>
void
AArch64_input_section<size, big_endian>::do_write(Mapped_output_file* file)
{
  if (this->saved_contents_ == nullptr)
    quarn_unreachable();
  // An empty section writes none of its own bytes, only its table.
  if (this->saved_size_ != 0)
    {
      unsigned char* view = file->get_output_view(this->offset(), this->saved_size_);
      std::memcpy(view, this->saved_contents_, this->saved_size_);
      file->write_output_view(this->offset(), this->saved_size_, view);
    }
  if (this->stub_table_ != nullptr && !this->stub_table_->empty())
    this->stub_table_->write(file);
}

template<int size, bool big_endian>
uint64_t
AArch64_input_section<size, big_endian>::do_alignment() const
{
  const uint64_t align = this->saved_addralign_;
  // A table forces at least 4-byte alignment, because its contents are instructions. For example,
  // an alignment of 1 becomes 4, while 8 stays 8.
  return this->stub_table_ != nullptr && align < 4 ? 4 : align;
}

template<int size, bool big_endian>
void
AArch64_input_section<size, big_endian>::do_clear_layout_values()
{
  if (this->stub_table_ == nullptr)
    {
      this->set_current_data_size(this->saved_size_);
      return;
    }
  // The table is cleared first, so its restored size is ready before the owner adds it to its own
  // size.
  this->stub_table_->clear_layout_values();
  this->set_current_data_size(this->table_offset()
                              + this->stub_table_->current_data_size_for_child());
}

template<int size, bool big_endian>
bool
AArch64_input_section<size, big_endian>::do_output_offset(const Relobj* object,
                                                          unsigned int shndx, int64_t offset,
                                                          int64_t* poutput) const
{
  // Only this section's own offsets map, with the end offset included. Each maps to itself,
  // because the section's bytes start the owner.
  if (object != this->relobj() || shndx != this->shndx() || offset < 0
      || static_cast<uint64_t>(offset) > this->saved_size_)
    return false;
  *poutput = offset;
  return true;
}

// AArch64_output_section.

template<int size, bool big_endian>
void
AArch64_output_section<size, big_endian>::group_sections(
    uint64_t group_size, Target_aarch64<size, big_endian>* target, const Task* task)
{
  const Input_section_list& list = this->input_sections();
  const size_t none = static_cast<size_t>(-1);
  uint64_t off = 0;
  size_t group_begin = none;
  uint64_t group_begin_offset = 0;
  size_t group_end = none;
  std::vector<Output_relaxed_input_section*> new_relaxed;

  for (size_t i = 0; i < list.size(); ++i)
    {
      const Input_section& is = list[i];
      // Positions are computed from the current sizes, so they change between relaxation passes.
      const uint64_t begin = align_address(off, is.addralign());
      const uint64_t end = begin + is.current_data_size();

      // A section that would take the group to its size starts the next.
      if (group_begin != none && end - group_begin_offset >= group_size)
        {
          this->create_stub_group(group_begin, group_end, target, &new_relaxed, task);
          group_begin = none;
        }
      // Only plain input sections with bytes start or end a group. Other entries can lie inside a
      // group but never own its table.
      if (is.is_input_section() && is.current_data_size() != 0)
        {
          if (group_begin == none)
            {
              group_begin = i;
              group_begin_offset = begin;
            }
          group_end = i;
        }
      off = end;
    }
  // Closes the final open group.
  if (group_begin != none)
    this->create_stub_group(group_begin, group_end, target, &new_relaxed, task);

  if (new_relaxed.empty())
    return;
  this->convert_input_sections_to_relaxed_sections(new_relaxed);
  for (Output_relaxed_input_section* poris : new_relaxed)
    {
      Relobj* object = poris->relobj();
      // The owner writes its bytes itself, and its object's relocation
      // patches the table the owner wrote.
      object->set_section_offset(poris->shndx(), ~static_cast<uint64_t>(0));
      // The owner writes the table patterns, so the object's relocations must run after those
      // writes in order to patch them.
      object->set_relocs_after_section_writes();
    }
}

template<int size, bool big_endian>
void
AArch64_output_section<size, big_endian>::create_stub_group(
    size_t first, size_t last, Target_aarch64<size, big_endian>* target,
    std::vector<Output_relaxed_input_section*>* new_relaxed, const Task* task)
{
  const Input_section_list& list = this->input_sections();
  // The owner must be a plain input section inside the list.
  if (first > last || last >= list.size() || !list[last].is_input_section())
    quarn_unreachable();
  AArch64_input_section<size, big_endian>* owner
    = target->new_aarch64_input_section(list[last].relobj(), list[last].shndx());
  // Must run before the table is placed, because the table's position comes from the owner's
  // address and saved size.
  owner->init(task);
  new_relaxed->push_back(owner);

  AArch64_stub_table<size, big_endian>* table = new AArch64_stub_table<size, big_endian>(owner);
  target->add_stub_table(table);
  table->set_address(owner->address() + owner->table_offset());
  table->set_file_offset(owner->offset() + static_cast<int64_t>(owner->table_offset()));
  // The table holds no stubs yet, so it starts at its last pass size of zero.
  table->finalize_data_size();
  owner->set_stub_table(table);

  // Every section in the group, plain or already relaxed, is pointed at this table.
  for (size_t i = first; i <= last; ++i)
    {
      const Input_section& is = list[i];
      if (!is.is_input_section() && !is.is_relaxed_input_section())
        continue;
      // Sections from objects that are not AArch64_relobj are skipped.
      AArch64_relobj<size, big_endian>* object
        = dynamic_cast<AArch64_relobj<size, big_endian>*>(is.relobj());
      if (object != nullptr)
        object->set_stub_table(is.shndx(), table);
    }
}

// Explicit instantiations for both ELF classes and both byte orders.
#define INSTANTIATE(size, big_endian)                                                          \
  template class AArch64_stub_table<size, big_endian>;                                        \
  template class AArch64_input_section<size, big_endian>;                                     \
  template class AArch64_output_section<size, big_endian>;
INSTANTIATE(64, false)
INSTANTIATE(64, true)
INSTANTIATE(32, false)
INSTANTIATE(32, true)
#undef INSTANTIATE

template void aarch64_write_stub_pattern<false>(unsigned char*, int);
// Both byte orders of the pattern writer are instantiated, because the templates above are defined
// only in this file.
template void aarch64_write_stub_pattern<true>(unsigned char*, int);

} // namespace quarn
