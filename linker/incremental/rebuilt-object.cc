// An unchanged relocatable input of an update, rebuilt from the previous
// output's incremental data: its sections stay where they are, its global
// symbols come back from the old .symtab, and its stored relocation
// records carry over into the new data.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/incremental/sized-binary.h"
#include "linker/layout/kept-sections.h"
#include "linker/layout/layout.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

bool
incremental_debug()
{
  return link_parameters->is_debugging_enabled(DEBUG_INCREMENTAL);
}

// The bytes on either side of a relocated place that applying it may
// change: the field itself and the instructions a TLS rewrite replaces.
constexpr int64_t reapply_margin = 32;

} // namespace

template<int size, bool big_endian>
Sized_relobj_incr<size, big_endian>::Sized_relobj_incr(const std::string& name, Binary* binary,
                                                       unsigned int input_index)
  : Sized_relobj<size, big_endian>(name, nullptr), binary_(binary), input_index_(input_index)
{
  if (input_index >= binary->input_count())
    quarn_unreachable();
  const unsigned int sections = binary->block_word(input_index, 0) + 1;
  this->set_shnum(sections);
  this->output_sections().assign(sections, nullptr);
  this->section_offsets().assign(sections, static_cast<Address>(-1));
  binary->set_object(input_index, this);
}

template<int size, bool big_endian>
void
Sized_relobj_incr<size, big_endian>::do_layout(Global_symbol_table*, Output_layout* layout,
                                               Read_symbols_views*)
{
  Incremental_input_list* list = layout->incremental_inputs();
  if (list == nullptr)
    quarn_unreachable();
  const Binary* b = this->binary_;
  const unsigned int i = this->input_index_;
  const unsigned int s = b->block_word(i, 0);
  const unsigned int g = b->block_word(i, 1);
  const unsigned char* groups = b->global_record(i, g);
  const unsigned int group_count = b->block_word(i, 6);
  // The names of the sections (1 to s) and groups (s + 1 on) keep their
  // offsets in the previous data's string table, which the new one starts
  // from: nothing is looked up for them.
  std::vector<String_pool::Key> keys(s + group_count + 1, 0);
  for (unsigned int k = 1; k <= s; ++k)
    {
      const uint32_t offset = elf::Swap<32, big_endian>::readval(b->section_record(i, k));
      keys[k] = list->intern_previous(offset, b->reader().string(offset));
    }
  // The group signatures are wanted for the table of kept groups too.
  struct Name
  {
    const char* name;
    size_t length;
  };
  std::vector<Name> signatures(group_count);
  for (unsigned int q = 0; q < group_count; ++q)
    {
      const uint32_t offset = elf::Swap<32, big_endian>::readval(groups + 4 * q);
      Name& m = signatures[q];
      m.name = b->reader().string(offset);
      // A group without a signature has the empty one.
      if (m.name == nullptr)
        m.name = "";
      m.length = strlen(m.name);
      keys[s + 1 + q] = list->intern_previous(offset, m.name);
    }
  for (unsigned int k = 1; k <= s; ++k)
    {
      const unsigned char* rec = b->section_record(i, k);
      list->report_input_section_key(this, k, keys[k], b->record_size(rec));
      const unsigned int out = b->record_output_index(rec);
      if (out == 0)
        continue;
      Output_section* os = b->section(out);
      if (os == nullptr)
        quarn_unreachable();
      this->output_sections()[k] = os;
      this->section_offsets()[k] = static_cast<Address>(b->record_offset(rec));
      if (link_parameters->options().user_set_Map())
        os->note_fixed_input_for_map(this, k);
    }
  // The groups this object kept stay kept, unless a changed input that
  // came first brought one of them: then two copies would be in the output.
  // Their table's slots and entries are loaded a few groups ahead, in two
  // steps, as most of the cost is waiting for them.
  std::vector<uint32_t> group_hashes(group_count);
  for (unsigned int q = 0; q < group_count; ++q)
    group_hashes[q] = Kept_section_table::hash(
        std::string_view(signatures[q].name, signatures[q].length));
  const Kept_section_table& table = layout->kept_sections();
  constexpr unsigned int step = 8;
  for (unsigned int q = 0; q < 2 * step && q < group_count; ++q)
    table.prefetch_slot(group_hashes[q]);
  for (unsigned int q = 0; q < group_count; ++q)
    {
      if (q + 2 * step < group_count)
        table.prefetch_slot(group_hashes[q + 2 * step]);
      if (q + step < group_count)
        table.prefetch_entry(group_hashes[q + step]);
      const char* signature = signatures[q].name;
      if (signature[0] == '\0')
        this->report_error(_("COMDAT group has no signature"));
      if (layout->lookup_or_add_kept_section(std::string_view(signature, signatures[q].length),
                                             group_hashes[q], this,
                                             0, true, true, nullptr))
        list->report_comdat_group_key(this, keys[s + 1 + q]);
      else
        this->report_error(_("COMDAT group %s included twice in incremental link"), signature);
    }
}

template<int size, bool big_endian>
void
Sized_relobj_incr<size, big_endian>::do_add_symbols(Global_symbol_table* symtab,
                                                    Read_symbols_views*, Output_layout*)
{
  typedef elf::Swap<32, big_endian> S32;
  Binary* b = this->binary_;
  const unsigned int i = this->input_index_;
  const unsigned int g = b->block_word(i, 1);
  this->symbols_.assign(g, nullptr);
  this->reloc_counts_.assign(g, 0);
  this->reloc_offsets_.assign(g, 0);

  // Every global of the old .symtab has its name pooled once for all
  // objects. A global that an earlier object added already is merged into
  // the record that add returned, without a lookup; the first occurrence
  // goes in by its pooled name. The old .symtab entry, the name and what
  // it leads to are loaded a few symbols ahead in steps, as waiting for
  // each in turn is most of the cost of adding many symbols.
  Previous_global_names& names = b->global_names(symtab);
  const uint64_t first = b->first_global();
  // The global number of record N, or the global count for a record that
  // names no global entry.
  auto number = [b, i, first, &names](unsigned int n) -> uint64_t {
    const uint64_t x = S32::readval(b->global_record(i, n));
    return x >= first && x - first < names.size() ? x - first : names.size();
  };
  constexpr unsigned int ahead = 16;
  auto prefetch = [&](unsigned int n, unsigned int step) {
    const uint64_t j = number(n);
    if (j == names.size())
      return;
    if (step == 0)
      {
        __builtin_prefetch(b->elf_symbol(first + j));
        __builtin_prefetch(&names[j]);
        return;
      }
    const Previous_global_names::Name& name = names[j];
    if (name.added != nullptr)
      {
        // A record spans two cache lines.
        if (step == 1)
          __builtin_prefetch(name.added);
        else if (step == 2)
          __builtin_prefetch(reinterpret_cast<const char*>(name.added)
                             + sizeof(Sized_symbol<size>) - 1);
      }
    else if (step == 1)
      symtab->prefetch_entry(name.key);
    else if (step == 2)
      symtab->prefetch_entry_record(name.key);
    else
      symtab->prefetch_entry_symbol(name.key);
  };
  for (unsigned int n = 0; n < g && n < ahead; ++n)
    prefetch(n, 0);
  for (unsigned int n = 0; n < g && n < 3 * ahead / 4; ++n)
    prefetch(n, 1);

  for (unsigned int n = 0; n < g; ++n)
    {
      if (n + ahead < g)
        prefetch(n + ahead, 0);
      if (n + 3 * ahead / 4 < g)
        prefetch(n + 3 * ahead / 4, 1);
      if (n + ahead / 2 < g)
        prefetch(n + ahead / 2, 2);
      if (n + ahead / 4 < g)
        prefetch(n + ahead / 4, 3);
      const unsigned char* rec = b->global_record(i, n);
      const uint32_t x = S32::readval(rec);
      const uint32_t d = S32::readval(rec + 4);
      elf::Sym<size, big_endian> e(b->elf_symbol(x));

      unsigned char binding = e.get_st_bind();
      unsigned char visibility = e.get_st_visibility();
      if (binding == elf::STB_LOCAL)
        {
          // The previous link made it local: hidden, so that this link
          // makes it local again.
          binding = elf::STB_GLOBAL;
          if (visibility == elf::STV_DEFAULT || visibility == elf::STV_PROTECTED)
            visibility = elf::STV_HIDDEN;
        }
      Address value = 0;
      unsigned int shndx = elf::SHN_UNDEF;
      const bool defined_here = d != 0 && d != 0xffffffffU;
      if (defined_here)
        {
          shndx = b->reader().elf_symbol_shndx(x);
          value = e.get_st_value();
          if (shndx != elf::SHN_ABS)
            {
              const unsigned char* srec = b->section_record(i, d);
              Output_section* os = b->section(shndx);
              if (os == nullptr)
                quarn_unreachable();
              if (e.get_st_type() != elf::STT_TLS)
                value -= os->address();
              value -= static_cast<Address>(b->record_offset(srec));
              shndx = d;
            }
        }
      unsigned char buf[elf::Elf_sizes<size>::sym_size];
      elf::Sym_write<size, big_endian> w(buf);
      w.put_st_name(0);
      w.put_st_value(value);
      w.put_st_size(defined_here ? e.get_st_size() : 0);
      w.put_st_info(binding, e.get_st_type());
      w.put_st_other(static_cast<unsigned char>((e.get_st_other() & ~3) | visibility));
      // A section number of an object with very many sections passes 16
      // bits; the entry says so and the number goes beside it.
      const bool is_ordinary = shndx != elf::SHN_ABS;
      w.put_st_shndx(static_cast<uint16_t>(
          is_ordinary && shndx >= elf::SHN_LORESERVE ? elf::SHN_XINDEX : shndx));
      elf::Sym<size, big_endian> sym(buf);
      const uint64_t j = number(n);
      Sized_symbol<size>* res = nullptr;
      if (j == names.size())
        {
          // A record that names a local entry: by its name.
          size_t length;
          const char* name = b->reader().elf_symbol_name(e.get_st_name(), &length);
          String_pool::Key key;
          name = symtab->add_symbol_name(name, length, String_pool::string_hash(name, length),
                                         &key);
          names.note_local_name(key, e.get_st_name());
          res = symtab->add_incremental_symbol<size, big_endian>(this, name, key, sym, shndx,
                                                                 is_ordinary);
        }
      else
        {
          Previous_global_names::Name& name = names[j];
          if (name.added != nullptr)
            res = symtab->add_incremental_symbol_again<size, big_endian>(this, name.added, sym,
                                                                         shndx, is_ordinary);
          if (res == nullptr)
            res = symtab->add_incremental_symbol<size, big_endian>(this, name.pooled, name.key,
                                                                   sym, shndx, is_ordinary);
          name.added = res;
        }
      this->symbols_[n] = res;
      if (defined_here)
        ++this->defined_count_;
      b->set_global(x, res);

      // The stored relocation records against this symbol stay where
      // they are; only their count is kept.
      this->reloc_counts_[n] = S32::readval(rec + 12);
      this->reloc_offsets_[n] = S32::readval(rec + 16);
    }
}

template<int size, bool big_endian>
typename Sized_relobj_incr<size, big_endian>::Stored_reloc
Sized_relobj_incr<size, big_endian>::read_stored_reloc(const unsigned char* p)
{
  typedef elf::Swap<32, big_endian> S32;
  Stored_reloc r;
  r.type = S32::readval(p);
  r.shndx = S32::readval(p + 4);
  if (size == 32)
    {
      r.offset = S32::readval(p + 8);
      r.addend = static_cast<int32_t>(S32::readval(p + 12));
    }
  else
    {
      r.offset = elf::Swap<64, big_endian>::readval(p + 8);
      r.addend = static_cast<int64_t>(elf::Swap<64, big_endian>::readval(p + 16));
    }
  return r;
}

template<int size, bool big_endian>
const unsigned char*
Sized_relobj_incr<size, big_endian>::do_section_contents(unsigned int shndx, uint64_t* plen,
                                                         bool)
{
  Output_section* os = shndx < this->output_sections().size() ? this->output_sections()[shndx]
                                                               : nullptr;
  if (os == nullptr)
    quarn_unreachable();
  const Binary* b = this->binary_;
  const unsigned char* rec = b->section_record(this->input_index_, shndx);
  *plen = b->record_size(rec);
  return b->previous_bytes(static_cast<uint64_t>(os->offset()) + b->record_offset(rec));
}

template<int size, bool big_endian>
uint64_t
Sized_relobj_incr<size, big_endian>::do_section_size(unsigned int shndx)
{
  if (shndx == 0 || shndx >= this->output_sections().size())
    return 0;
  return this->binary_->record_size(this->binary_->section_record(this->input_index_, shndx));
}

template<int size, bool big_endian>
uint32_t
Sized_relobj_incr<size, big_endian>::do_section_type(unsigned int shndx)
{
  Output_section* os = shndx < this->output_sections().size() ? this->output_sections()[shndx]
                                                               : nullptr;
  return os != nullptr ? os->type() : elf::SHT_NULL;
}

template<int size, bool big_endian>
std::string
Sized_relobj_incr<size, big_endian>::do_section_name(unsigned int shndx)
{
  Output_section* os = shndx < this->output_sections().size() ? this->output_sections()[shndx]
                                                               : nullptr;
  return os != nullptr ? os->name() : "";
}

template<int size, bool big_endian>
void
Sized_relobj_incr<size, big_endian>::do_tally_global_symbols(size_t* defined,
                                                             size_t* used) const
{
  *defined = this->defined_count_;
  size_t n = 0;
  for (const Global_symbol* sym : this->symbols_)
    if (sym != nullptr && sym->object() == this && sym->is_defined())
      ++n;
  *used = n;
}

template<int size, bool big_endian>
void
Sized_relobj_incr<size, big_endian>::do_count_local_symbols(String_pool* strtab, String_pool*)
{
  const Binary* b = this->binary_;
  const unsigned int i = this->input_index_;
  const uint32_t offset = b->block_word(i, 2);
  const uint32_t count = b->block_word(i, 3);
  const unsigned int sym_size = elf::Elf_sizes<size>::sym_size;
  const uint64_t first = offset / sym_size;
  this->locals_.clear();
  this->locals_.reserve(count);
  for (uint32_t n = 0; n < count; ++n)
    {
      elf::Sym<size, big_endian> e(b->elf_symbol(first + n));
      if (incremental_debug())
        link_diagnostics()->emit_debug("Local symbol %d: %s", n,
                                       b->reader().elf_symbol_name(e.get_st_name()));
      // The name keeps its place in the previous .strtab, which the new
      // one starts from.
      String_pool::Key key = strtab->add_previous(e.get_st_name());
      if (key == 0)
        {
          size_t length;
          const char* name = b->reader().elf_symbol_name(e.get_st_name(), &length);
          strtab->add_with_length(name, length, true, &key);
        }
      // An index of the extended table is an ordinary section too.
      const unsigned int raw_shndx = e.get_st_shndx();
      const bool ordinary = raw_shndx < elf::SHN_LORESERVE || raw_shndx == elf::SHN_XINDEX;
      this->locals_.push_back({ static_cast<Address>(e.get_st_value()),
                                static_cast<uint64_t>(e.get_st_size()), key,
                                b->reader().elf_symbol_shndx(first + n), e.get_st_type(),
                                ordinary });
    }
}

template<int size, bool big_endian>
unsigned int
Sized_relobj_incr<size, big_endian>::do_finalize_local_symbols(unsigned int index, uint64_t off,
                                                               Global_symbol_table*)
{
  this->local_symbol_index_ = index;
  this->local_symtab_offset_ = off;
  return index + static_cast<unsigned int>(this->locals_.size());
}

template<int size, bool big_endian>
std::vector<std::pair<Global_symbol*, int64_t>>
Sized_relobj_incr<size, big_endian>::stored_relocs_at(const std::vector<Place>& places) const
{
  std::vector<std::pair<Global_symbol*, int64_t>> result(places.size(), { nullptr, 0 });
  if (places.empty())
    return result;
  const unsigned int record_size = Incremental_input_list::reloc_record_size(size);
  // Records in sections without a place are skipped by their index alone.
  const unsigned int lowest = places.front().first;
  const unsigned int highest = places.back().first;
  for (size_t n = 0; n < this->reloc_counts_.size(); ++n)
    for (uint32_t j = 0; j < this->reloc_counts_[n]; ++j)
      {
        const unsigned char* record = this->stored_records(n) + j * record_size;
        const unsigned int shndx = elf::Swap<32, big_endian>::readval(record + 4);
        if (shndx < lowest || shndx > highest)
          continue;
        const Stored_reloc r = read_stored_reloc(record);
        auto p = std::lower_bound(places.begin(), places.end(), Place(r.shndx, r.offset));
        if (p != places.end() && *p == Place(r.shndx, r.offset))
          result[p - places.begin()] = { this->symbols_[n], r.addend };
      }
  return result;
}

template<int size, bool big_endian>
void
Sized_relobj_incr<size, big_endian>::scan_stored_relocs(const Global_symbol_table* symtab,
                                                        Output_layout* layout)
{
  Incremental_input_list* list = layout->incremental_inputs();
  if (list == nullptr)
    quarn_unreachable();
  Incremental_object_entry* entry = list->find_object_entry(this);
  if (entry == nullptr)
    quarn_unreachable();
  entry->reloc_counts() = this->reloc_counts_;
  finalize_incremental_relocs(list, this);

  // A symbol that the stored relocations need and no input defines any
  // more is reported now, before the previous output is touched.
  for (size_t n = 0; n < this->symbols_.size(); ++n)
    {
      Global_symbol* sym = this->symbols_[n];
      if (this->reloc_counts_[n] == 0 || sym == nullptr)
        continue;
      if (sym->is_forwarder())
        sym = symtab->resolve_forwards(sym);
      if (should_report_undefined(sym))
        this->report_error(_("undefined reference to '%s'"), sym->name());
    }
}

template<int size, bool big_endian>
void
Sized_relobj_incr<size, big_endian>::write_stored_data(const Output_layout* layout,
                                                       Mapped_output_file* file)
{
  typedef elf::Swap<32, big_endian> S32;
  const Binary* b = this->binary_;

  // The relocation records, each object's in its own range. In most
  // updates they are in the output as they were.
  const Incremental_input_list* list = layout->incremental_inputs();
  if (list != nullptr && !b->stored_relocs_unchanged())
    {
      Incremental_object_entry* entry = list->find_object_entry(this);
      Output_data_space* space = list->relocs_data();
      if (entry == nullptr || space == nullptr || !space->is_offset_valid())
        quarn_unreachable();
      const unsigned int record_size = Incremental_input_list::reloc_record_size(size);
      const std::vector<uint32_t>& bases = entry->reloc_bases();
      // The object's records are one range of the section: one view.
      uint64_t first = UINT64_MAX;
      uint64_t end = 0;
      for (size_t n = 0; n < this->reloc_counts_.size(); ++n)
        if (this->reloc_counts_[n] != 0)
          {
            first = std::min<uint64_t>(first, bases[n]);
            end = std::max<uint64_t>(end, static_cast<uint64_t>(bases[n]) + this->reloc_counts_[n]);
          }
      if (first < end)
        {
          if (end * record_size > space->data_size())
            quarn_unreachable();
          // Mostly what the previous output holds there already: the
          // records as they were, their section indexes mapped. One
          // buffer per thread, grown once, as most objects' are small.
          thread_local std::vector<unsigned char> records;
          if (records.size() < (end - first) * record_size)
            records.resize((end - first) * record_size);
          unsigned char* view = records.data();
          for (size_t n = 0; n < this->reloc_counts_.size(); ++n)
            {
              const uint32_t count = this->reloc_counts_[n];
              if (count == 0)
                continue;
              unsigned char* p = view + (bases[n] - first) * record_size;
              memcpy(p, this->stored_records(n), static_cast<size_t>(count) * record_size);
              for (uint32_t j = 0; j < count; ++j, p += record_size)
                {
                  Output_section* os = b->section(S32::readval(p + 4));
                  if (os == nullptr)
                    quarn_unreachable();
                  S32::writeval(p + 4, os->out_shndx());
                }
            }
          file->write_changed(space->offset() + static_cast<int64_t>(first * record_size), view,
                              (end - first) * record_size);
        }
    }

  // The local symbols, their sections mapped to the new indexes.
  if (this->locals_.empty())
    return;
  const unsigned int sym_size = elf::Elf_sizes<size>::sym_size;
  const int64_t bytes = static_cast<int64_t>(this->locals_.size() * sym_size);
  const int64_t symtab_offset = layout->symtab_file_offset();
  if (symtab_offset <= 0)
    return;
  unsigned char* view = file->get_output_view(
      symtab_offset + static_cast<int64_t>(this->local_symtab_offset_), bytes);
  const String_pool* names = layout->sympool();
  Output_symtab_xindex* xindex = layout->symtab_xindex();
  unsigned int symndx = this->local_symbol_index_;
  for (const Local& l : this->locals_)
    {
      unsigned int shndx = l.shndx;
      if (l.ordinary && shndx != elf::SHN_UNDEF)
        {
          Output_section* os = b->section(shndx);
          shndx = os != nullptr ? os->out_shndx() : elf::SHN_ABS;
          if (shndx >= elf::SHN_LORESERVE)
            {
              if (xindex == nullptr)
                quarn_unreachable();
              xindex->add(symndx, shndx);
              shndx = elf::SHN_XINDEX;
            }
        }
      ++symndx;
      elf::Sym_write<size, big_endian> w(view);
      w.put_st_name(static_cast<uint32_t>(names->get_offset_from_key(l.name_key)));
      w.put_st_value(l.value);
      w.put_st_size(l.symbol_size);
      w.put_st_info(elf::STB_LOCAL, l.type);
      w.put_st_other(0);
      w.put_st_shndx(static_cast<uint16_t>(shndx));
      view += sym_size;
    }
}

template<int size, bool big_endian>
void
Sized_relobj_incr<size, big_endian>::gather_reapplied(const Global_symbol_table* symtab,
                                                      const Output_layout* layout,
                                                      Reapplied_bytes* changes)
{
  const Binary* b = this->binary_;
  Sized_target<size, big_endian>* target = link_parameters->sized_target<size, big_endian>();
  Relocate_context<size, big_endian> context;
  context.symtab = symtab;
  context.layout = layout;
  context.standin_name = this->name().c_str();
  const unsigned int record_size = Incremental_input_list::reloc_record_size(size);
  for (size_t n = 0; n < this->reloc_counts_.size(); ++n)
    {
      // Most globals have no stored relocations: their records are not
      // even loaded.
      const uint32_t count = this->reloc_counts_[n];
      Global_symbol* sym = count != 0 ? this->symbols_[n] : nullptr;
      if (sym != nullptr && sym->is_forwarder())
        sym = symtab->resolve_forwards(sym);
      if (sym != nullptr && sym->is_undefined())
        {
          // Nobody defines it now, though the previous link did: a full
          // link might take a definition this object's record does not
          // keep (a weak one that gave way), or report the reference.
          // Only a full link can tell.
          typedef elf::Swap<32, big_endian> S32;
          const uint32_t x = S32::readval(b->global_record(this->input_index_, n));
          elf::Sym<size, big_endian> e(b->elf_symbol(x));
          if (e.get_st_shndx() != elf::SHN_UNDEF)
            report_update_failure(_("definition of %s removed; relink with --incremental-full"),
                                  sym->name());
          continue;
        }
      // A symbol that an unchanged input defines kept its address.
      if (sym == nullptr
          || (sym->origin() == origin_object && sym->object() != nullptr
              && sym->object()->is_incremental_standin()))
        continue;
      if (incremental_debug())
        link_diagnostics()->emit_debug("Applying incremental relocations for global symbol %s",
                                       sym->name());
      for (uint32_t j = 0; j < count; ++j)
        {
          const Stored_reloc r = read_stored_reloc(this->stored_records(n) + j * record_size);
          Output_section* os = b->section(r.shndx);
          if (os == nullptr || !os->is_address_valid() || !os->is_offset_valid())
            quarn_unreachable();
          const uint64_t view_size = os->data_size();
          const int64_t off = os->offset();
          if (off < 0 || off + static_cast<int64_t>(view_size) > static_cast<int64_t>(b->file_size()))
            quarn_unreachable();
          if (r.offset >= view_size)
            {
              this->report_error(_("corrupt incremental relocation at offset %llu of %s"),
                                 static_cast<unsigned long long>(r.offset), os->name());
              continue;
            }
          if (incremental_debug())
            link_diagnostics()->emit_debug("  %08lx: %s + %d: type %d addend %ld",
                                           static_cast<long>(off + r.offset), os->name(),
                                           static_cast<int>(r.offset), r.type,
                                           static_cast<long>(r.addend));
          // Applied to a copy of the place and the instruction bytes around
          // it that a rewrite may touch, as they stand after the relocations
          // applied before; only the bytes that changed are kept. Most
          // symbols applied again (a shared library's, say) did not move:
          // their places stay untouched, and the build-id does not hash
          // their chunks again.
          const int64_t place = off + static_cast<int64_t>(r.offset);
          const int64_t from = std::max<int64_t>(off, place - reapply_margin);
          const int64_t to
            = std::min<int64_t>(off + static_cast<int64_t>(view_size), place + reapply_margin);
          const size_t window = static_cast<size_t>(to - from);
          unsigned char before[2 * reapply_margin];
          unsigned char after[2 * reapply_margin];
          changes->read(from, b->previous_bytes(static_cast<uint64_t>(from)), window, before);
          memcpy(after, before, window);
          target->apply_relocation(&context, static_cast<Address>(place - from), r.type,
                                   r.addend, sym, after,
                                   static_cast<Address>(os->address() + (from - off)), window);
          size_t first = 0;
          while (first < window && before[first] == after[first])
            ++first;
          size_t last = window;
          while (last > first && before[last - 1] == after[last - 1])
            --last;
          changes->change(from + static_cast<int64_t>(first), after + first, last - first);
        }
    }
}

template class Sized_relobj_incr<32, false>;
template class Sized_relobj_incr<32, true>;
template class Sized_relobj_incr<64, false>;
template class Sized_relobj_incr<64, true>;

} // namespace quarn
