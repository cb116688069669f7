// ARM stub templates, stubs, the choice of stub kind for a branch and the
// stub tables with their layout and output.
#include "linker/targets/arm/arm-stubs.h"

#include "elf/arm.h"
#include "elf/swap.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/attributes.h"
#include "linker/input/object.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symbol.h"
#include "linker/targets/arm/arm.h"

namespace quarn
{

// Stub_factory.

Stub_factory::Stub_factory()
  : templates_()
{
  // Fills one template slot per stub kind, indexed by the kind's numeric value. stub_template and
  // every make_* method index this array directly by kind, so the kinds must run without gaps from
  // 0 to stub_kind_count - 1.
  for (unsigned int k = 0; k < stub_kind_count; ++k)
    this->templates_[k] = arm_stub_template(static_cast<Stub_kind>(k));
}

const Stub_factory&
Stub_factory::get_instance()
{
  // Built on first use, safely under concurrent first use; lives as long
  // as the process.
  static const Stub_factory* const factory = new Stub_factory();
  return *factory;
}

const Stub_template*
Stub_factory::stub_template(Stub_kind kind) const
{
  // A kind at or past stub_kind_count would read past templates_, so it stops the link instead.
  if (static_cast<unsigned int>(kind) >= stub_kind_count)
    quarn_unreachable();
  return this->templates_[kind];
}

Reloc_stub*
Stub_factory::make_reloc_stub(Stub_kind kind) const
{
  // Only kinds inside the range first_reloc_stub to last_reloc_stub are accepted, which assumes
  // those kinds are numbered next to each other. The caller owns the new stub until it passes it
  // to Stub_table::add_reloc_stub, after which the table's destructor deletes it.
  if (kind < first_reloc_stub || kind > last_reloc_stub)
    quarn_unreachable();
  return new Reloc_stub(this->templates_[kind]);
}

Cortex_a8_stub*
Stub_factory::make_cortex_a8_stub(Stub_kind kind, Relobj* relobj, unsigned int shndx,
                                  uint32_t source_address, uint32_t destination_address,
                                  uint32_t branch_insn) const
{
  // The source address, destination and branch_insn stored here are read later by do_reloc_target
  // and do_thumb16_special.
  if (kind < first_cortex_a8_stub || kind > last_cortex_a8_stub)
    quarn_unreachable();
  return new Cortex_a8_stub(this->templates_[kind], relobj, shndx, source_address,
                            destination_address, branch_insn);
}

Arm_v4bx_stub*
Stub_factory::make_arm_v4bx_stub(uint32_t reg) const
{
  // Registers 0 to 14 are accepted and register 15 is rejected. The register later selects the
  // stub's slot in Stub_table::arm_v4bx_stubs_.
  if (reg >= 15)
    quarn_unreachable();
  return new Arm_v4bx_stub(this->templates_[v4bx_interworking], reg);
}

Arm_stub_arch
arm_stub_arch_for_link()
{
  const Target& target = link_parameters->target();
  // Only 32-bit ARM targets are valid, so the static_cast to the Target_arm instantiation that
  // matches the output's endianness below is sound.
  if (target.machine_code() != elf::EM_ARM || target.get_size() != 32)
    quarn_unreachable();
  if (target.is_big_endian())
    return static_cast<const Target_arm<true>&>(target).stub_arch();
  return static_cast<const Target_arm<false>&>(target).stub_arch();
}

template<bool big_endian>
Arm_stub_arch
Target_arm<big_endian>::stub_arch() const
{
  Arm_stub_arch arch;
  arch.cpu_arch = this->output_cpu_arch_;
  // Profile 0 is kept when no attributes section data exists.
  arch.cpu_arch_profile = 0;
  if (this->attributes_section_data_ != nullptr)
    {
      const Attribute_entry* attrs
        = this->attributes_section_data_->known_attributes(OBJ_ATTR_PROC);
      arch.cpu_arch_profile = static_cast<unsigned int>(
          attrs[elf::Tag_CPU_arch_profile].int_value());
    }
  const General_options& options = link_parameters->options();
  arch.fix_arm1176 = options.fix_arm1176();
  // A PIC veneer is chosen when it is asked for explicitly or when the output is shared or
  // position-independent.
  arch.pic = options.pic_veneer() || options.shared() || options.pie();
  return arch;
}

// Stub.

int32_t
Stub::offset() const
{
  // An offset of -1 means the stub has not been placed yet. Placement happens in
  // Stub_table::add_reloc_stub for reloc stubs and in finalize_stubs for the other kinds.
  if (this->offset_ == -1)
    quarn_unreachable();
  return this->offset_;
}

uint16_t
Stub::do_thumb16_special(size_t)
{
  // Only templates with a THUMB16_SPECIAL_TYPE entry reach this, so a stub kind whose template has
  // such an entry must override it, as Cortex_a8_stub does.
  quarn_unreachable();
}

void
Stub::do_write(unsigned char* view, uint64_t view_size, bool big_endian)
{
  if (big_endian)
    this->do_fixed_endian_write<true>(view, view_size);
  else
    this->do_fixed_endian_write<false>(view, view_size);
}

namespace
{

// Under --be8 a big-endian output keeps its instructions little-endian.
bool
instructions_big_endian(bool big_endian)
{
  // Instructions use big-endian order only for a big-endian output without --be8. When options are
  // not valid yet, be8 is taken as off.
  return (big_endian
          && !(link_parameters->options_valid() && link_parameters->options().be8()));
}

void
put16(unsigned char* p, uint16_t v, bool big_endian)
{
  if (big_endian)
    elf::Swap<16, true>::writeval(p, v);
  else
    elf::Swap<16, false>::writeval(p, v);
}

void
put32(unsigned char* p, uint32_t v, bool big_endian)
{
  if (big_endian)
    elf::Swap<32, true>::writeval(p, v);
  else
    elf::Swap<32, false>::writeval(p, v);
}

} // namespace

template<bool big_endian>
void
Stub::do_fixed_endian_write(unsigned char* view, uint64_t view_size)
{
  // The template's entries are written in order at a running offset. The view must be exactly as
  // long as the entries' sizes added together, which is checked per entry and again at the end.
  const Stub_template* t = this->stub_template_;
  const bool insn_be = instructions_big_endian(big_endian);
  const Stub_insn* insns = t->insns();
  uint64_t off = 0;
  for (size_t i = 0; i < t->insn_count(); ++i)
    {
      const unsigned int size = insns[i].size();
      if (off + size > view_size)
        quarn_unreachable();
      unsigned char* p = view + off;
      switch (insns[i].kind)
        {
        case Stub_insn::THUMB16_TYPE:
          put16(p, static_cast<uint16_t>(insns[i].data), insn_be);
          break;
        case Stub_insn::THUMB16_SPECIAL_TYPE:
          put16(p, this->do_thumb16_special(i), insn_be);
          break;
        // The high halfword is written first, each half in instruction byte order; for example
        // 0x12345678 becomes the halfword 0x1234 followed by 0x5678.
        case Stub_insn::THUMB32_TYPE:
          put16(p, static_cast<uint16_t>(insns[i].data >> 16), insn_be);
          put16(p + 2, static_cast<uint16_t>(insns[i].data), insn_be);
          break;
        case Stub_insn::ARM_TYPE:
          put32(p, insns[i].data, insn_be);
          break;
        case Stub_insn::DATA_TYPE:
          // Literal data words follow the data byte order rather than insn_be, so under --be8 they
          // stay big-endian while the instructions turn little-endian.
          put32(p, insns[i].data, big_endian);
          break;
        default:
          quarn_unreachable();
        }
      off += size;
    }
  if (off != view_size)
    quarn_unreachable();
}

// Reloc_stub.

Reloc_stub::Key::Key(Stub_kind kind, const Global_symbol* gsym, const Relobj* relobj,
                     unsigned int r_sym, int32_t addend)
  : kind_(kind), r_sym_(invalid_index), u_(), addend_(addend)
{
  // A global key keeps r_sym_ at invalid_index and stores the symbol. A local key stores the
  // object and its symbol index. hash_value relies on r_sym_ == invalid_index to know which union
  // member to read.
  if (gsym != nullptr)
    this->u_.symbol = gsym;
  else
    {
      this->r_sym_ = r_sym;
      this->u_.relobj = relobj;
    }
}

uint32_t
Reloc_stub::Key::hash_value() const
{
  const char* name = nullptr;
  if (this->r_sym_ == invalid_index)
    name = this->u_.symbol != nullptr ? this->u_.symbol->name() : nullptr;
  else
    name = this->u_.relobj != nullptr ? this->u_.relobj->name().c_str() : nullptr;
  // The name hash starts at 5381 and computes h*33 + byte for each byte; for the name "a" (byte
  // 97) that gives 5381*33 + 97 = 177670. A missing name leaves h at 5381. The result is then
  // XORed with the kind, the symbol index and the addend.
  uint32_t h = 5381;
  if (name != nullptr)
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
      h = h * 33 + *p;
  return (static_cast<uint32_t>(this->kind_) ^ this->r_sym_ ^ h
          ^ static_cast<uint32_t>(this->addend_));
}

void
Reloc_stub::set_destination_address(uint32_t address)
{
  // invalid_address serves as the "unset" marker, so it cannot be stored as a real destination.
  if (address == invalid_address)
    quarn_unreachable();
  this->destination_address_ = address;
}

uint32_t
Reloc_stub::do_reloc_target(size_t i)
{
  // A reloc stub has a single relocation target, its destination.
  if (i != 0)
    quarn_unreachable();
  return this->destination_address_;
}

Stub_kind
Reloc_stub::stub_type_for_reloc(unsigned int r_type, uint32_t location, uint32_t destination,
                                bool target_is_thumb)
{
  // Takes the architecture settings from the current link's target; the overload below lets
  // callers supply them instead.
  return stub_type_for_reloc(r_type, location, destination, target_is_thumb,
                             arm_stub_arch_for_link());
}

Stub_kind
Reloc_stub::stub_type_for_reloc(unsigned int r_type, uint32_t location, uint32_t destination,
                                bool target_is_thumb, const Arm_stub_arch& arch)
{
  return arm_stub_kind_for_branch(r_type, location, destination, target_is_thumb, arch);
}

// Cortex_a8_stub.

uint32_t
Cortex_a8_stub::do_reloc_target(size_t i)
{
  if (this->kind() == cortex_a8_bcond)
    {
      // A conditional-branch stub has two targets: target 0 returns to the Thumb code just past
      // the 4-byte branch, and target 1 is the branch's destination.
      if (i == 0)
        // The Thumb instruction after the replaced branch.
        return this->source_address_ + 4;
      if (i == 1)
        return this->destination_address_;
      quarn_unreachable();
    }
  if (i != 0)
    quarn_unreachable();
  return this->destination_address_;
}

uint16_t
Cortex_a8_stub::do_thumb16_special(size_t i)
{
  if (this->kind() != cortex_a8_bcond || i != 0)
    quarn_unreachable();
  const uint32_t data = this->stub_template()->insns()[i].data;
  // The template halfword must have 0xd in bits 15-12 and an empty condition field in bits 11-8
  // for the OR below to be correct. For example, data 0xd001 with cond 0xb gives 0xdb01.
  if ((data & 0xff00) != 0xd000)
    quarn_unreachable();
  // The condition of the replaced B<cond>.W (bits 25-22) into bits 11-8.
  const uint32_t cond = (this->branch_insn_ >> 22) & 0xf;
  return static_cast<uint16_t>((data & 0xf0ff) | (cond << 8));
}

// Arm_v4bx_stub.

uint32_t
Arm_v4bx_stub::do_reloc_target(size_t)
{
  // v4bx stubs carry no relocations and write themselves through their own do_write.
  quarn_unreachable();
}

void
Arm_v4bx_stub::do_write(unsigned char* view, uint64_t view_size, bool big_endian)
{
  const Stub_template* t = this->stub_template();
  if (t->insn_count() != 3 || view_size != t->size())
    quarn_unreachable();
  const Stub_insn* insns = t->insns();
  const bool insn_be = instructions_big_endian(big_endian);
  // The register number is added into bit 16 of the first word and into the low bits of the other
  // two; with reg 3 the first word grows by 0x30000. All three words use instruction byte order.
  put32(view, insns[0].data + (this->reg_ << 16), insn_be);
  put32(view + 4, insns[1].data + this->reg_, insn_be);
  put32(view + 8, insns[2].data + this->reg_, insn_be);
}

// Stub_table.

template<bool big_endian>
Stub_table<big_endian>::~Stub_table()
{
  // The table owns every stub it holds, in all three containers.
  for (auto& p : this->reloc_stubs_)
    delete p.second;
  for (auto& p : this->cortex_a8_stubs_)
    delete p.second;
  for (Arm_v4bx_stub* stub : this->arm_v4bx_stubs_)
    delete stub;
}

template<bool big_endian>
Reloc_stub*
Stub_table<big_endian>::find_reloc_stub(const Reloc_stub::Key& key) const
{
  auto p = this->reloc_stubs_.find(key);
  return p == this->reloc_stubs_.end() ? nullptr : p->second;
}

template<bool big_endian>
void
Stub_table<big_endian>::add_reloc_stub(Reloc_stub* stub, const Reloc_stub::Key& key)
{
  const Stub_template* t = stub->stub_template();
  // The stub must have been built from the template of the key's kind.
  if (t->kind() != key.kind())
    quarn_unreachable();
  // A second stub under one key would be lost with its offset.
  if (!this->reloc_stubs_.emplace(key, stub).second)
    quarn_unreachable();
  const uint64_t align = t->alignment();
  // Each reloc stub is placed as soon as it is added, at the next multiple of its template's
  // alignment. For example, a current size of 12 with alignment 8 gives offset 16, and the size
  // becomes 16 plus the template size.
  const uint64_t offset = align_address(this->reloc_stubs_size_, align);
  stub->set_offset(static_cast<int32_t>(offset));
  this->reloc_stubs_size_ = offset + t->size();
  if (align > this->reloc_stubs_addralign_)
    this->reloc_stubs_addralign_ = align;
}

template<bool big_endian>
Arm_v4bx_stub*
Stub_table<big_endian>::find_arm_v4bx_stub(uint32_t reg) const
{
  // A register outside the slots yields nullptr rather than an out-of-range read.
  return reg < v4bx_slot_count ? this->arm_v4bx_stubs_[reg] : nullptr;
}

template<bool big_endian>
void
Stub_table<big_endian>::add_arm_v4bx_stub(Arm_v4bx_stub* stub)
{
  const uint32_t reg = stub->reg();
  // Each register gets at most one stub.
  if (reg >= v4bx_slot_count || this->arm_v4bx_stubs_[reg] != nullptr)
    quarn_unreachable();
  this->arm_v4bx_stubs_[reg] = stub;
}

template<bool big_endian>
void
Stub_table<big_endian>::add_cortex_a8_stub(uint32_t address, Cortex_a8_stub* stub)
{
  // The first stub for a branch stays; the table owns its stubs, so a
  // second one is freed rather than lost.
  if (!this->cortex_a8_stubs_.emplace(address, stub).second)
    delete stub;
}

template<bool big_endian>
void
Stub_table<big_endian>::remove_all_cortex_a8_stubs()
{
  for (auto& p : this->cortex_a8_stubs_)
    delete p.second;
  // After this, the next size update counts only the reloc and v4bx stubs.
  this->cortex_a8_stubs_.clear();
}

template<bool big_endian>
bool
Stub_table<big_endian>::update_data_size_and_addralign()
{
  uint64_t size = this->reloc_stubs_size_;
  uint64_t align = this->reloc_stubs_addralign_;
  // Cortex-A8 and v4bx stubs are laid out after the reloc stubs, in map order and then register
  // order. This uses the same alignment rule and order as finalize_stubs, so the offsets assigned
  // there fit inside the size computed here.
  auto add = [&size, &align](const Stub* stub) {
    const Stub_template* t = stub->stub_template();
    size = align_address(size, t->alignment()) + t->size();
    if (t->alignment() > align)
      align = t->alignment();
  };
  for (const auto& p : this->cortex_a8_stubs_)
    add(p.second);
  for (const Arm_v4bx_stub* stub : this->arm_v4bx_stubs_)
    if (stub != nullptr)
      add(stub);

  // The result reports whether size or alignment moved since the previous call. The stored values
  // are later used by finalize_stubs and do_clear_layout_values.
  const bool changed = size != this->prev_data_size_ || align != this->prev_addralign_;
  this->prev_data_size_ = size;
  this->prev_addralign_ = align;
  return changed;
}

template<bool big_endian>
void
Stub_table<big_endian>::finalize_stubs()
{
  uint64_t off = this->reloc_stubs_size_;
  for (const auto& p : this->cortex_a8_stubs_)
    {
      Cortex_a8_stub* stub = p.second;
      const Stub_template* t = stub->stub_template();
      off = align_address(off, t->alignment());
      stub->set_offset(static_cast<int32_t>(off));
      off += t->size();
      // A stub tied to an object marks its input section as carrying the Cortex-A8 workaround.
      if (stub->relobj() != nullptr)
        static_cast<Arm_relobj<big_endian>*>(stub->relobj())
            ->set_section_has_cortex_a8_workaround(stub->shndx());
    }
  for (Arm_v4bx_stub* stub : this->arm_v4bx_stubs_)
    {
      if (stub == nullptr)
        continue;
      const Stub_template* t = stub->stub_template();
      off = align_address(off, t->alignment());
      stub->set_offset(static_cast<int32_t>(off));
      off += t->size();
    }
  // The placed stubs must fit inside the size last computed by update_data_size_and_addralign, so
  // no stubs may be added after that call.
  if (off > this->prev_data_size_)
    quarn_unreachable();
}

template<bool big_endian>
void
Stub_table<big_endian>::set_final_data_size()
{
  // The final size is the current child size, which do_clear_layout_values resets to the last
  // computed size.
  this->set_data_size(this->current_data_size_for_child());
}

template<bool big_endian>
void
Stub_table<big_endian>::do_clear_layout_values()
{
  this->set_current_data_size_for_child(this->prev_data_size_);
}

template<bool big_endian>
void
Stub_table<big_endian>::write_stubs(unsigned char* view, uint64_t view_size)
{
  const uint64_t address = this->address();
  auto write_one = [view, view_size, address](Stub* stub) {
    const Stub_template* t = stub->stub_template();
    const uint64_t offset = static_cast<uint64_t>(stub->offset());
    // The absolute address must meet the alignment, not just the offset; for example, table
    // address 0x8004 plus offset 4 with alignment 8 gives 0x8008, which passes.
    if ((address + offset) % t->alignment() != 0)
      quarn_unreachable();
    if (offset + t->size() > view_size)
      quarn_unreachable();
    stub->write(view + offset, t->size(), big_endian);
  };
  for (const auto& p : this->reloc_stubs_)
    write_one(p.second);
  for (const auto& p : this->cortex_a8_stubs_)
    write_one(p.second);
  for (Arm_v4bx_stub* stub : this->arm_v4bx_stubs_)
    if (stub != nullptr)
      write_one(stub);
}

template<bool big_endian>
void
Stub_table<big_endian>::do_write(Mapped_output_file* of)
{
  const int64_t offset = this->offset();
  const uint64_t size = this->data_size();
  // The table's whole data region is mapped at its file offset, filled, and handed back to the
  // output file.
  unsigned char* view = of->get_output_view(offset, static_cast<int64_t>(size));
  this->write_stubs(view, size);
  of->write_output_view(offset, static_cast<int64_t>(size), view);
}

template<bool big_endian>
void
Stub_table<big_endian>::relocate_stubs(const Relocate_context<32, big_endian>* context,
                                       Target_arm<big_endian>* target,
                                       Output_section* output_section, unsigned char* view,
                                       uint32_t address, uint64_t view_size)
{
  // The target applies each stub's relocations to the table's view, first for reloc stubs, then
  // Cortex-A8 stubs, then v4bx stubs.
  for (const auto& p : this->reloc_stubs_)
    target->relocate_stub(p.second, context, output_section, view, address, view_size);
  for (const auto& p : this->cortex_a8_stubs_)
    target->relocate_stub(p.second, context, output_section, view, address, view_size);
  for (Arm_v4bx_stub* stub : this->arm_v4bx_stubs_)
    if (stub != nullptr)
      target->relocate_stub(stub, context, output_section, view, address, view_size);
}

// Both endiannesses are instantiated here because the template's member definitions live only in
// this file.
template class Stub_table<false>;
template class Stub_table<true>;
template Arm_stub_arch Target_arm<false>::stub_arch() const;
template Arm_stub_arch Target_arm<true>::stub_arch() const;

} // namespace quarn
