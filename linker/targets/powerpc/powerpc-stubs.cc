// Stub tables: adding PLT call and long-branch stubs, sizing them, placing
// the table behind its owner section, naming the stubs and describing the
// stubs that move the link register to the unwinder.
#include <algorithm>
#include <cstdio>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/quarn.h"
#include "linker/layout/layout.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/powerpc-stubs.h"

namespace quarn
{

namespace
{

// The distance a branch relocation of R_TYPE covers each way; 0 when the
// type is not a relative branch a stub can extend.
uint64_t
branch_limit(int size, unsigned int r_type)
{
  // Each returned limit L accepts a target exactly when target - from lies in [-L, L). Types 11–13
  // get 0x8000 each way. Types 10, 18 and 23 get 0x2000000. Type 116 gets 0x2000000 only in 64-bit
  // links and is treated as a non-branch in 32-bit ones.
  switch (r_type)
    {
    case 11: case 12: case 13:
      return 0x8000;
    case 10: case 18: case 23:
      return 0x2000000;
    case 116:
      return size == 64 ? 0x2000000 : 0;
    default:
      return 0;
    }
}

} // namespace

// A user-set plt_align n gives an alignment of 1 << n (n = 5 gives 32). Otherwise call stubs align
// to 8 bytes in 32-bit links and to 32 bytes in 64-bit links.
template<int size, bool big_endian>
uint64_t
Target_powerpc<size, big_endian>::plt_call_alignment() const
{
  if (opts().user_set_plt_align())
    return uint64_t(1) << opts().plt_align();
  return size == 32 ? 8 : 32;
}

template<int size, bool big_endian>
bool
Target_powerpc<size, big_endian>::global_uses_iplt(const Global_symbol* gsym) const
{
  // Only an IFUNC symbol that is defined in the link, not taken from a shared object and not
  // preemptible has its PLT slot in iplt_; every other global uses plt_.
  return gsym->type() == elf::STT_GNU_IFUNC && !gsym->is_undefined() && !gsym->is_from_dynobj()
         && !gsym->is_preemptible();
}

template<int size, bool big_endian>
uint64_t
Target_powerpc<size, big_endian>::plt_slot_address(const Global_symbol* gsym,
                                                   const Relobj* object,
                                                   unsigned int locsym) const
{
  const Plt* plt;
  uint64_t off;
  // A global's offset comes from the symbol itself, and the symbol must already have one. A
  // local's offset is kept per object and local index, in iplt_ for local IFUNCs and in lplt_
  // otherwise.
  if (gsym != nullptr)
    {
      if (!gsym->has_plt_offset())
        quarn_unreachable();
      plt = this->global_uses_iplt(gsym) ? this->iplt_ : this->plt_;
      off = gsym->plt_offset();
    }
  else
    {
      auto* obj = static_cast<const Powerpc_relobj<size, big_endian>*>(object);
      plt = obj->local_symbol(locsym).is_ifunc_symbol() ? this->iplt_ : this->lplt_;
      off = obj->local_plt_offset(locsym);
    }
  if (plt == nullptr)
    quarn_unreachable();
  return plt->address() + off;
}

template<int size, bool big_endian>
Ppc_call_stub_key
Stub_table<size, big_endian>::call_stub_key(const Relobj* object, const Global_symbol* gsym,
                                            unsigned int locsym, unsigned int r_type,
                                            uint64_t addend)
{
  // A global key carries the symbol with a null object, so calls from every object share one stub.
  // A local key carries the object and local index instead.
  Ppc_call_stub_key key{ gsym, gsym == nullptr ? object : nullptr, 0, gsym == nullptr ? locsym : 0 };
  // 64-bit keys keep the full addend. 32-bit non-PIC keys keep addend 0, so every call to one
  // callee shares a stub.
  if (size == 64)
    key.addend = addend;
  else if (output_is_pic() && (r_type == 18 || r_type == 120))
    {
      // PIC calls reach the PLT through their object's .got2 when the
      // addend points there.
      key.addend = static_cast<uint32_t>(addend);
      // A global addend of 0x8000 or more names a slot reached through the calling object's own
      // .got2, so the key also takes the object. Each such object then gets its own stub.
      if (gsym != nullptr && key.addend >= 0x8000)
        key.object = object;
    }
  return key;
}

template<int size, bool big_endian>
bool
Stub_table<size, big_endian>::is_tls_opt_call(const Ppc_call_stub_key& key) const
{
  return this->targ_->tls_get_addr_opt_symbol() != nullptr && key.sym != nullptr
         && this->targ_->is_tls_get_addr(key.sym);
}

template<int size, bool big_endian>
uint64_t
Stub_table<size, big_endian>::plt_slot_address(const Ppc_call_stub_key& key) const
{ return this->targ_->plt_slot_address(key.sym, key.object, key.locsym); }

template<int size, bool big_endian>
uint64_t
Stub_table<size, big_endian>::stub_alignment() const
{
  // The larger of 1 << plt_align and 16 (32-bit) or 32 (64-bit). For example, plt_align 2 in a
  // 32-bit link gives max(4, 16) = 16.
  const uint64_t a = uint64_t(1) << opts().plt_align();
  return std::max<uint64_t>(a, size == 32 ? 16 : 32);
}

template<int size, bool big_endian>
uint64_t
Stub_table<size, big_endian>::call_stub_alignment() const
{ return this->targ_->plt_call_alignment(); }

// The stubs follow the owner's initial bytes, rounded up to the stub alignment. Example: address
// 0x1000, initial_size_ 0x123 and alignment 32 give 0x1140.
template<int size, bool big_endian>
uint64_t
Stub_table<size, big_endian>::stubs_start() const
{ return align_address(this->address() + this->initial_size_, this->stub_alignment()); }

template<int size, bool big_endian>
bool
Stub_table<size, big_endian>::can_reach_stub(uint64_t from, uint32_t off,
                                             unsigned int r_type) const
{
  const uint64_t limit = branch_limit(size, r_type);
  if (limit == 0)
    return true;
  // Unsigned wraparound folds both bounds into one compare. With limit 0x8000 and from 0x10000, a
  // stub at 0x17fff gives 0x7fff + 0x8000 = 0xffff < 0x10000, so it is reachable. A stub at
  // 0x18000 gives 0x10000, so it is not. A stub at 0x8000 gives 0, so it is reachable.
  return this->stubs_start() + off - from + limit < 2 * limit;
}

template<int size, bool big_endian>
Ppc_stub_params
Stub_table<size, big_endian>::stub_params() const
{
  Ppc_stub_params params;
  // A 32-bit link always counts as elfv2 here. The TOC pointer is filled only for 64-bit links.
  params.elfv2 = size == 32 || this->targ_->is_elfv2();
  params.prefixed = this->targ_->uses_prefixed_insn_relocs();
  params.thread_safe = this->targ_->thread_safe_plt_calls();
  params.static_chain = opts().plt_static_chain();
  params.pic = output_is_pic();
  if (size == 64)
    params.toc = this->targ_->toc_pointer();
  return params;
}

template<int size, bool big_endian>
Ppc_call_stub_code
Stub_table<size, big_endian>::call_stub_code(const Ppc_call_stub_key& key, bool for_write) const
{
  Ppc_call_stub_code code;
  code.tls = this->is_tls_opt_call(key);
  code.plt = this->plt_slot_address(key);
  // Sizing needs only the TLS flag and the slot address. The glink entry and the PIC base are
  // worked out only when the stub is written.
  if (!for_write)
    return code;
  if (size == 64 && this->targ_->is_elfv1() && key.sym != nullptr
      && this->targ_->glink_section() != nullptr)
    {
      // The slot index is taken from the PLT offset. Example: plt_offset 48 gives i = 1 and entry
      // glink + 60. Past index 32768, each index adds 4 more bytes.
      const uint64_t i = (key.sym->plt_offset() - 24) / 24;
      code.glink_entry = this->targ_->glink_section()->address() + 52 + 8 * i
                         + (i > 32768 ? 4 * (i - 32768) : 0);
    }
  if (size == 32 && output_is_pic())
    {
      // This is the same .got2 case that call_stub_key marked by storing the object. Keys without
      // an object use the GOT pointer instead.
      if (key.object != nullptr && key.addend >= 0x8000)
        {
          auto* obj = static_cast<const Powerpc_relobj<size, big_endian>*>(key.object);
          const unsigned int got2 = obj->special_section();
          // A missing or unplaced .got2 is tolerated only when an error has already been reported.
          // pic_base then stays 0.
          if (got2 == 0 || obj->output_section(got2) == nullptr
              || obj->output_offset_unknown(got2))
            {
              // The scan said why.
              if (link_diagnostics()->error_count() == 0)
                quarn_unreachable();
            }
          else
            code.pic_base = obj->output_section(got2)->address()
                            + obj->output_section_offset(got2) + key.addend;
        }
      else
        code.pic_base = this->targ_->got_section()->got_pointer();
    }
  return code;
}

template<int size, bool big_endian>
unsigned int
Stub_table<size, big_endian>::call_stub_size(const Ppc_call_stub_key& key,
                                             const Ppc_call_stub_entry& e) const
{
  // The size is measured at the stub's current address, stubs_start() + offset, so the estimate
  // reflects where the stub actually sits.
  return ppc_call_stub_size<size>(this->stub_params(), e, this->call_stub_code(key, false),
                                  this->stubs_start() + e.offset);
}

template<int size, bool big_endian>
unsigned int
Stub_table<size, big_endian>::long_branch_stub_size(uint64_t to, const Ppc_long_branch_entry& e,
                                                    bool* needs_brlt) const
{
  // Long-branch stubs follow the call stubs. Their address is based on last_call_stub_bytes_, the
  // call total recorded by the last sizes_changed(), so the base stays fixed while call stubs grow
  // in the current pass.
  return ppc_long_branch_stub_size<size>(
      this->stub_params(), e, this->stubs_start() + this->last_call_stub_bytes_ + e.offset, to,
      needs_brlt);
}

template<int size, bool big_endian>
bool
Stub_table<size, big_endian>::add_call_stub(uint64_t from, bool from_valid,
                                            const Relobj* object, const Global_symbol* gsym,
                                            unsigned int locsym, unsigned int r_type,
                                            uint64_t addend, bool saves_toc)
{
  const Ppc_call_stub_key key = call_stub_key(object, gsym, locsym, r_type, addend);
  Ppc_call_stub_entry fresh;
  fresh.offset = this->call_stub_bytes_;
  fresh.index = static_cast<uint32_t>(this->call_stubs_.size());
  // emplace either inserts a new entry at the current end of the call stubs or returns the
  // existing one for this key. The index records insertion order, which is used later for naming.
  auto ins = this->call_stubs_.emplace(key, fresh);
  Ppc_call_stub_entry& e = ins.first->second;
  const bool is_new = ins.second;
  if (size == 64)
    {
      // The localentry0 test runs only when the entry is first created. A global qualifies when it
      // is a defined STT_FUNC with zero in nonvis() >> 3 and no nonzero local entry. A local
      // qualifies when its st_other is below 32, it is not an IFUNC and it sits in an ordinary
      // section other than 0.
      if (is_new && this->targ_->is_elfv2() && this->targ_->plt_localentry_enabled())
        {
          bool qualifies;
          if (gsym != nullptr)
            qualifies = gsym->is_defined() && gsym->type() == elf::STT_FUNC
                        && (gsym->nonvis() >> 3) == 0 && !gsym->nonzero_local_entry();
          else
            {
              auto* obj = static_cast<const Powerpc_relobj<size, big_endian>*>(object);
              bool is_ordinary;
              const Local_symbol_value<size>& lv = obj->local_symbol(locsym);
              const unsigned int shndx = lv.input_shndx(&is_ordinary);
              qualifies = obj->local_st_other(locsym) < 32 && !lv.is_ifunc_symbol()
                          && is_ordinary && shndx != 0;
            }
          if (qualifies)
            {
              e.localentry0 = true;
              this->targ_->note_localentry0_stub_used();
            }
        }
      if (r_type == 116)
        {
          // Turning an existing entry into a notoc one changes its size unless prefixed
          // instructions are used, so a resize pass is requested. Saving r2 later on an existing
          // entry does the same.
          if (!is_new && !e.notoc && !this->targ_->uses_prefixed_insn_relocs())
            this->resize_wanted_ = true;
          e.notoc = true;
        }
      else if (!saves_toc && !e.localentry0)
        {
          if (!is_new && !e.stores_r2)
            this->resize_wanted_ = true;
          e.stores_r2 = true;
        }
    }
  // New entries are sized at once. In a resize pass, each existing entry is re-placed at the
  // current end the first time it is seen again, and its resized flag stops it being counted
  // twice.
  if (is_new || (this->resize_pass_ && !e.resized))
    {
      if (this->resize_pass_)
        {
          e.resized = true;
          e.offset = this->call_stub_bytes_;
        }
      this->call_stub_bytes_ += this->call_stub_size(key, e);
      if (this->is_tls_opt_call(key))
        this->targ_->note_tls_opt_stub_used();
      // The running total is rounded after each stub. Example: starting at 0 with a 36-byte stub
      // and alignment 32, the total becomes 64, so the next stub's offset is 64.
      this->call_stub_bytes_ = static_cast<uint32_t>(
          align_address(this->call_stub_bytes_, this->call_stub_alignment()));
    }
  // A reference that is no branch reaches any stub; only a branch needs
  // its own address.
  if (!from_valid)
    {
      if (branch_limit(size, r_type) != 0)
        quarn_unreachable();
      return true;
    }
  // The result tells the caller whether the branch at FROM reaches this stub at its current
  // offset.
  return this->can_reach_stub(from, e.offset, r_type);
}

template<int size, bool big_endian>
bool
Stub_table<size, big_endian>::add_long_branch_entry(unsigned int r_type, uint64_t from,
                                                    uint64_t to, bool to_save_restore)
{
  Ppc_long_branch_entry fresh;
  fresh.offset = this->branch_stub_bytes_;
  fresh.notoc = size == 64 && r_type == 116;
  fresh.to_save_restore = to_save_restore;
  // Long-branch stubs are keyed by destination alone, so every branch to the same TO shares one
  // stub.
  auto ins = this->branch_stubs_.emplace(to, fresh);
  Ppc_long_branch_entry& e = ins.first->second;
  if (!ins.second)
    {
      if (e.to_save_restore != to_save_restore)
        quarn_unreachable();
      // The first notoc branch to an existing non-notoc stub upgrades that stub and requests a
      // resize pass.
      if (size == 64 && r_type == 116 && !e.notoc)
        {
          e.notoc = true;
          this->resize_wanted_ = true;
        }
    }
  if (ins.second || (this->resize_pass_ && !e.resized))
    {
      if (this->resize_pass_)
        {
          e.resized = true;
          e.offset = this->branch_stub_bytes_;
        }
      // Save/restore destinations take no stub bytes of their own. They only mark that the
      // routines' copy must be placed after the long-branch stubs.
      if (e.to_save_restore)
        this->save_restore_needed_ = true;
      else
        {
          bool needs_brlt;
          this->branch_stub_bytes_ += this->long_branch_stub_size(to, e, &needs_brlt);
          if (needs_brlt)
            {
              // A destination gets its .branch_lt slot only once. Slots are 8 bytes each in
              // creation order, so with three slots present the next one is at 24.
              auto& slots = this->targ_->brlt_entries();
              if (slots.count(to) == 0)
                slots.emplace(to, static_cast<uint32_t>(8 * slots.size()));
            }
        }
    }
  return this->can_reach_stub(from, e.offset, r_type);
}

template<int size, bool big_endian>
uint64_t
Stub_table<size, big_endian>::place_in_section(Output_section* os, uint64_t off)
{
  // The total covers call stubs, long-branch stubs and, when needed, a copy of the save/restore
  // section.
  uint64_t bytes = uint64_t(this->call_stub_bytes_) + this->branch_stub_bytes_;
  if (this->save_restore_needed_)
    bytes += this->targ_->save_res_section()->data_size();
  uint64_t end = off + this->initial_size_;
  if (bytes != 0)
    end = align_address(end, this->stub_alignment());
  // Example: off 0x100, initial_size_ 0x34, alignment 16 and 0x50 stub bytes give end 0x140 and n
  // = 0x40 + 0x50 = 0x90. A larger min_size_ wins. With no stubs, the owner's bytes are not
  // padded.
  const uint64_t n = std::max(end - off + bytes, this->min_size_);
  if (this->is_data_size_fixed())
    quarn_unreachable();
  // Layout values are cleared before the new size and address are set. The file offset is set only
  // once the output section has one.
  this->clear_layout_values();
  this->set_current_data_size(n);
  this->set_address(os->address() + off);
  if (os->is_offset_valid())
    this->set_file_offset(os->offset() + static_cast<int64_t>(off));
  this->finalize_data_size();
  return n;
}

template<int size, bool big_endian>
bool
Stub_table<size, big_endian>::sizes_changed()
{
  // A false result means both totals equal the ones recorded at the previous call. A true result
  // records the new totals as the baseline that long_branch_stub_size measures from.
  if (this->call_stub_bytes_ == this->last_call_stub_bytes_
      && this->branch_stub_bytes_ == this->last_branch_stub_bytes_)
    return false;
  this->last_call_stub_bytes_ = this->call_stub_bytes_;
  this->last_branch_stub_bytes_ = this->branch_stub_bytes_;
  return true;
}

template<int size, bool big_endian>
void
Stub_table<size, big_endian>::clear_entries(bool retry)
{
  this->call_stubs_.clear();
  this->branch_stubs_.clear();
  this->call_stub_bytes_ = 0;
  this->branch_stub_bytes_ = 0;
  this->save_restore_needed_ = false;
  // A retry also zeroes the recorded totals, so the next sizes_changed() compares against an empty
  // table.
  if (retry)
    {
      this->last_call_stub_bytes_ = 0;
      this->last_branch_stub_bytes_ = 0;
    }
}

template<int size, bool big_endian>
void
Stub_table<size, big_endian>::begin_resize()
{
  this->resize_pass_ = true;
  this->call_stub_bytes_ = 0;
  this->branch_stub_bytes_ = 0;
  this->save_restore_needed_ = false;
  this->resize_wanted_ = false;
  // With totals zeroed and every resized flag cleared, the next add_call_stub or
  // add_long_branch_entry for an entry places it again from the new running end.
  for (auto& c : this->call_stubs_)
    c.second.resized = false;
  for (auto& b : this->branch_stubs_)
    b.second.resized = false;
}

template<int size, bool big_endian>
std::vector<std::pair<const Ppc_call_stub_key*, const Ppc_call_stub_entry*>>
Stub_table<size, big_endian>::call_stubs_in_order() const
{
  std::vector<std::pair<const Ppc_call_stub_key*, const Ppc_call_stub_entry*>> v;
  v.reserve(this->call_stubs_.size());
  for (const auto& c : this->call_stubs_)
    v.emplace_back(&c.first, &c.second);
  // Iteration order of the unordered map is unspecified, so entries are sorted by creation index
  // to give the symbols a stable order.
  std::sort(v.begin(), v.end(),
            [](const auto& a, const auto& b) { return a.second->index < b.second->index; });
  return v;
}

template<int size, bool big_endian>
void
Stub_table<size, big_endian>::define_stub_symbols(Global_symbol_table* symtab)
{
  // Symbol values are relative to the start of this section, so base skips the owner's bytes and
  // the alignment padding.
  const uint64_t base = this->stubs_start() - this->address();
  auto define = [&](const std::string& name, uint64_t value, uint64_t symsize) {
    Global_symbol* sym = symtab->define_in_output_data(
        name.c_str(), nullptr, 5, this, value, symsize, elf::STT_NOTYPE, elf::STB_LOCAL,
        elf::STV_HIDDEN, 0, false, false);
    if (sym != nullptr)
      sym->set_dynsym_index(-1U);
  };
  char buf[64];
  for (const auto& c : this->call_stubs_in_order())
    {
      const Ppc_call_stub_key& k = *c.first;
      // Example name: id 3, object serial 0xa, global foo and addend 0x8000 give
      // "00000003.plt_call.a:foo+8000". A local callee shows its index in hex in place of the
      // name.
      std::snprintf(buf, sizeof buf, "%08x.plt_call.", this->id_);
      std::string name = buf;
      if (k.object != nullptr)
        {
          std::snprintf(buf, sizeof buf, "%x:",
                        static_cast<const Powerpc_relobj<size, big_endian>*>(k.object)
                            ->object_serial());
          name += buf;
        }
      if (k.sym != nullptr)
        name += this->is_tls_opt_call(k) ? this->targ_->tls_get_addr_opt_symbol()->name()
                                         : k.sym->name();
      else
        {
          std::snprintf(buf, sizeof buf, "%x", k.locsym);
          name += buf;
        }
      if (k.addend != 0)
        {
          std::snprintf(buf, sizeof buf, "+%llx", static_cast<unsigned long long>(k.addend));
          name += buf;
        }
      // Each symbol's size is the stub's size rounded up to the call-stub alignment, so it spans
      // the padding up to the next stub.
      define(name, base + c.second->offset,
             align_address(this->call_stub_size(k, *c.second), this->call_stub_alignment()));
    }
  for (const auto& b : this->branch_stubs_)
    {
      // Save/restore entries have no stub bytes, so they get no symbol.
      if (b.second.to_save_restore)
        continue;
      std::snprintf(buf, sizeof buf, "%08x.long_branch.%llx", this->id_,
                    static_cast<unsigned long long>(b.first));
      bool needs_brlt;
      // Long-branch stubs sit after all call stubs, at base + call_stub_bytes_ + offset.
      define(buf, base + this->call_stub_bytes_ + b.second.offset,
             this->long_branch_stub_size(b.first, b.second, &needs_brlt));
    }
}

template<int size, bool big_endian>
bool
Stub_table<size, big_endian>::do_output_offset(const Relobj* object, unsigned int shndx,
                                               int64_t offset, int64_t* poutput) const
{
  // Only offsets in the owner's own section map, and they map unchanged, because the owner's bytes
  // stay at the front of this section.
  if (object != this->relobj() || shndx != this->shndx())
    return false;
  *poutput = offset;
  return true;
}

namespace
{

void
advance_loc(std::vector<unsigned char>* out, uint64_t delta, bool big_endian)
{
  // Deltas are counted in 4-byte units. The bytes are written in the target's byte order.
  const uint64_t u = delta / 4;
  auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out->push_back(static_cast<unsigned char>(
          v >> (8 * (big_endian ? bytes - 1 - i : i))));
  };
  // Below 256 bytes, the unit count fits in one byte with 0x40. For example, delta 20 gives u = 5
  // and the byte 0x45.
  if (delta < 256)
    out->push_back(static_cast<unsigned char>(0x40 + u));
  else if (delta <= 1023)
    {
      // Up to 1023 bytes, the unit count (at most 255) follows in one byte. Example: delta 1000
      // gives 0x02 then 250.
      out->push_back(0x02);
      put(u, 1);
    }
  else if (delta <= 0x3ffff)
    {
      // Up to 0x3ffff bytes, the unit count (at most 0xffff) follows in two bytes. Anything larger
      // uses four.
      out->push_back(0x03);
      put(u, 2);
    }
  else
    {
      out->push_back(0x04);
      put(u, 4);
    }
}

} // namespace

template<int size, bool big_endian>
void
Stub_table<size, big_endian>::remove_stub_unwind_info(Output_layout* layout)
{
  // The gates match add_stub_unwind_info: 64-bit only, generated unwind info enabled and a glink
  // section present. The same CIE is passed as when adding.
  if (size != 64 || !opts().kestrin_generated_unwind_info()
      || this->targ_->glink_section() == nullptr)
    return;
  size_t cie_len;
  const unsigned char* cie = ppc_stub_cie(size, &cie_len);
  layout->remove_plt_unwind_info(this, cie, cie_len, nullptr, 0);
}

template<int size, bool big_endian>
void
Stub_table<size, big_endian>::add_stub_unwind_info(Output_layout* layout)
{
  if (size != 64 || !opts().kestrin_generated_unwind_info()
      || this->targ_->glink_section() == nullptr)
    return;
  // Two kinds of call stub get rows here: TLS-optimised stubs that store r2 without localentry0,
  // and notoc stubs when prefixed instructions are not used.
  const bool prefixed = this->targ_->uses_prefixed_insn_relocs();
  std::vector<std::pair<const Ppc_call_stub_key*, const Ppc_call_stub_entry*>> calls;
  for (const auto& c : this->call_stubs_)
    if ((this->is_tls_opt_call(c.first) && c.second.stores_r2 && !c.second.localentry0)
        || (c.second.notoc && !prefixed))
      calls.emplace_back(&c.first, &c.second);
  // advance_loc takes an unsigned delta, so the rows must run in ascending offset order. Sorting
  // fixes the hash-map order.
  std::stable_sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) {
    return a.second->offset < b.second->offset;
  });
  std::vector<const Ppc_long_branch_entry*> branches;
  // Long-branch rows are added only when prefixed instructions are off. They cover notoc stubs
  // only and skip save/restore entries.
  if (!prefixed)
    for (const auto& b : this->branch_stubs_)
      if (b.second.notoc && !b.second.to_save_restore)
        branches.push_back(&b.second);
  std::stable_sort(branches.begin(), branches.end(),
                   [](const auto* a, const auto* b) { return a->offset < b->offset; });
  // With nothing to describe, no FDE is registered.
  if (calls.empty() && branches.empty())
    return;
  std::vector<unsigned char> fde(9, 0);
  // last is the stub-area offset the rows have reached so far. Each advance is measured from it.
  uint64_t last = 0;
  for (const auto& c : calls)
    {
      const uint64_t o = c.second->offset;
      if (this->is_tls_opt_call(*c.first) && c.second->stores_r2 && !c.second->localentry0)
        {
          const unsigned int n = this->call_stub_size(*c.first, *c.second);
          advance_loc(&fde, o + 36 - last, big_endian);
          fde.push_back(0x11);
          fde.push_back(65);
          fde.push_back(this->targ_->is_elfv2() ? 0x7f : 0x7c);
          // This byte advances from o + 36 to o + n - 4. For n = 60 it is 0x40 | 5 = 0x45, which
          // matches the new value of last.
          fde.push_back(static_cast<unsigned char>(0x40 | ((n - 40) / 4)));
          fde.push_back(0x06);
          fde.push_back(65);
          last = o + n - 4;
          continue;
        }
      uint64_t b = o;
      if (this->is_tls_opt_call(*c.first))
        b += 28;
      // Example: a non-TLS stub at offset 0 that stores r2 gives s = 12 and last = 20. Without
      // storing r2 it gives s = 8 and last = 16. A TLS stub moves b by 28 first.
      const uint64_t s = b + (c.second->stores_r2 ? 12 : 8);
      advance_loc(&fde, s - last, big_endian);
      fde.insert(fde.end(), { 0x09, 65, 12, 0x42, 0x06, 65 });
      last = s + 8;
    }
  for (const Ppc_long_branch_entry* e : branches)
    {
      // Long-branch offsets are relative to the end of the call stubs, so call_stub_bytes_ is
      // added to place them in the stub area.
      const uint64_t p = this->call_stub_bytes_ + e->offset;
      advance_loc(&fde, p + 8 - last, big_endian);
      fde.insert(fde.end(), { 0x09, 65, 12, 0x42, 0x06, 65 });
      last = p + 16;
    }
  size_t cie_len;
  const unsigned char* cie = ppc_stub_cie(size, &cie_len);
  layout->add_plt_unwind_info(this, cie, cie_len, fde.data(), fde.size());
}

// The member templates are defined in this file, so each size and endianness pair used by the
// target is instantiated here explicitly.
#define INSTANTIATE(size, big_endian)                                                          \
  template class Stub_table<size, big_endian>;                                                \
  template uint64_t Target_powerpc<size, big_endian>::plt_call_alignment() const;             \
  template bool Target_powerpc<size, big_endian>::global_uses_iplt(const Global_symbol*) const; \
  template uint64_t Target_powerpc<size, big_endian>::plt_slot_address(                       \
      const Global_symbol*, const Relobj*, unsigned int) const;
INSTANTIATE(32, true)
INSTANTIATE(32, false)
INSTANTIATE(64, true)
INSTANTIATE(64, false)
#undef INSTANTIATE

} // namespace quarn
