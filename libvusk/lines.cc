// Source positions from DWARF 2 to 5: the line tables, and the functions
// and inlined calls of .debug_info, read once per file on the first
// look-up and indexed by address, so that each look-up is a binary search.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/dwarf/abbrev.h"
#include "common/dwarf/dwarf-cursor.h"
#include "common/dwarf/dwarf.h"
#include "common/dwarf/forms.h"
#include "common/dwarf/line-program.h"
#include "common/dwarf/range-lists.h"
#include "common/dwarf/relocs.h"
#include "common/dwarf/unit-header.h"
#include "elf/elf.h"
#include "libvusk/internal.h"

namespace quarn
{
namespace vusk_impl
{

namespace
{

enum Debug_kind
{
  INFO, ABBREV, LINE, STR, LINE_STR, STR_OFFSETS, ADDR, RANGES, RNGLISTS, KIND_COUNT
};

const char* const debug_names[KIND_COUNT] = {
  ".debug_info", ".debug_abbrev", ".debug_line", ".debug_str", ".debug_line_str",
  ".debug_str_offsets", ".debug_addr", ".debug_ranges", ".debug_rnglists",
};

const uint32_t none = ~0U;

}  // namespace

// One debug section: its bytes (decompressed when the file compressed
// them) and, in a relocatable file, what its relocations point at.
struct Debug_bytes
{
  const unsigned char* start = nullptr;
  uint64_t size = 0;
  unsigned int shndx = 0;
  std::vector<unsigned char> owned;
  Dwarf_relocs relocs;
};

// One line program: its directories and files in DWARF numbering, and
// the full names made from them on demand.
struct Line_program
{
  unsigned int version = 0;
  std::vector<const char*> dirs;
  std::vector<std::pair<uint64_t, const char*>> files;
  const char* comp_dir = nullptr;
  std::vector<std::string> full_names;
  std::vector<bool> made;
};

// The stretch of code one row of a line table covers.
struct Line_span
{
  uint64_t start;
  uint32_t size;            // a row covers less than 4 GiB of code
  uint32_t shndx;
  uint32_t program;
  uint32_t file;
  uint32_t line;
  uint32_t discriminator;
};

// A function with code, or one inlined call of a function.
struct Function
{
  const char* name;
  const char* linkage_name;
  uint64_t origin;          // section offset of its abstract origin or specification, or none
  uint32_t parent;          // the function an inlined call sits in, none for a subprogram
  uint32_t depth;           // 0 for a subprogram
  uint32_t program;         // line program of its unit, none when there is none
  uint32_t call_file, call_line;
  uint32_t decl_file, decl_line;
  uint32_t first_inline, inline_count;  // subprograms: their calls in inline_spans
  uint64_t entry;
  uint32_t entry_shndx;
};

struct Function_span
{
  uint64_t start;
  uint64_t end;
  uint32_t shndx;
  uint32_t function;
};

// What a named subprogram DIE (concrete or abstract) says about names.
struct Name_entry
{
  uint64_t offset;
  const char* name;
  const char* linkage_name;
  uint64_t origin;
  uint32_t decl_file, decl_line, program;
};

struct Dwarf_lines
{
  vusk* file = nullptr;
  bool big_endian = false;
  bool relocatable = false;
  unsigned int address_size = 4;
  Debug_bytes sections[KIND_COUNT];

  std::vector<Line_program> programs;
  std::unordered_map<uint64_t, uint32_t> program_at;   // by offset in .debug_line
  std::vector<Line_span> line_spans;

  std::vector<Function> functions;
  std::vector<Function_span> subprogram_spans;
  std::vector<Function_span> inline_spans;             // grouped by subprogram
  // By DIE offset: units are read in order, so the table is sorted as made.
  std::vector<Name_entry> names;
  const Name_entry* find_name(uint64_t offset) const;

  // The frames of the last look-up, innermost first, and the one given.
  std::vector<uint32_t> frames;
  size_t frame = 0;

  void read();
  bool load(Debug_kind kind);
  void read_lines();
  void read_info();
  const char* file_name(uint32_t program, uint64_t file);
  const char* function_name(const Function& f) const;
  const Line_span* find_line(uint32_t shndx, uint64_t address) const;
  uint32_t find_function(uint32_t shndx, uint64_t address) const;
};

namespace
{

// ---------------------------------------------------------------- sections

bool
decompress(const unsigned char* p, uint64_t size, bool elf64, bool big_endian,
           std::vector<unsigned char>* out)
{
  using namespace elf;
  uint32_t type;
  uint64_t length;
  uint64_t header;
  if (elf64)
    {
      if (size < 24)
        return false;
      type = big_endian ? Swap<32, true>::readval(p) : Swap<32, false>::readval(p);
      length = big_endian ? Swap<64, true>::readval(p + 8) : Swap<64, false>::readval(p + 8);
      header = 24;
    }
  else
    {
      if (size < 12)
        return false;
      type = big_endian ? Swap<32, true>::readval(p) : Swap<32, false>::readval(p);
      length = big_endian ? Swap<32, true>::readval(p + 4) : Swap<32, false>::readval(p + 4);
      header = 12;
    }
  // A claimed size far beyond what zlib can make of the input is a lie.
  if (type != ELFCOMPRESS_ZLIB || length > (size - header) * 1032 + 64)
    return false;
  out->resize(length);
  uLongf made = static_cast<uLongf>(length);
  if (uncompress(out->data(), &made, p + header, static_cast<uLong>(size - header)) != Z_OK
      || made != length)
    {
      out->clear();
      return false;
    }
  return true;
}

template<int size, bool big_endian>
void
read_relocs(vusk_file_data* d, unsigned int shndx, Dwarf_relocs* relocs)
{
  using namespace elf;
  for (unsigned int i = 1; i < d->shdrs.size(); ++i)
    {
      const vusk_file_data::Shdr_info& s = d->shdrs[i];
      if ((s.type != SHT_REL && s.type != SHT_RELA) || s.info != shndx)
        continue;
      bool rela = s.type == SHT_RELA;
      uint64_t entsize = rela ? Elf_sizes<size>::rela_size : Elf_sizes<size>::rel_size;
      if (s.entsize != entsize)
        continue;
      relocs->set_is_rela(rela);
      const unsigned char* p = section_bytes(d, i);
      for (uint64_t off = 0; off + entsize <= s.size; off += entsize)
        {
          uint64_t offset, sym;
          int64_t addend = 0;
          if (rela)
            {
              Rela<size, big_endian> e(p + off);
              offset = e.get_r_offset();
              sym = e.get_r_sym();
              addend = e.get_r_addend();
            }
          else
            {
              Rel<size, big_endian> e(p + off);
              offset = e.get_r_offset();
              sym = e.get_r_sym();
            }
          if (sym == 0 || sym - 1 >= d->symtab.size())
            continue;
          const vusk_symbol& symbol = d->symtab[sym - 1];
          uint32_t target = symbol.elf.shndx;
          if (target == SHN_UNDEF || target >= SHN_LORESERVE || target >= d->shdrs.size())
            continue;
          relocs->entries().push_back(Dwarf_relocs::Entry{
              offset, static_cast<int64_t>(symbol.value) + addend, target });
        }
      break;
    }
  relocs->sort_entries();
}

// ---------------------------------------------------------------- line tables

class Line_collector : public Line_program_client
{
 public:
  explicit Line_collector(Dwarf_lines* lines) : lines_(lines) {}

  unsigned int relocate(uint64_t at, uint64_t* value) override
  { return this->lines_->sections[LINE].relocs.apply(at, value); }

  const char* string_at(bool line_str, unsigned int, uint64_t offset) override
  {
    Debug_kind kind = line_str ? LINE_STR : STR;
    if (!this->lines_->load(kind))
      return nullptr;
    const Debug_bytes& s = this->lines_->sections[kind];
    if (offset >= s.size)
      return nullptr;
    const char* p = reinterpret_cast<const char*>(s.start + offset);
    return memchr(p, 0, s.size - offset) != nullptr ? p : nullptr;
  }

  void begin_program(const Line_program_header& header) override
  {
    this->finish_sequence();
    this->lines_->program_at[header.offset] = static_cast<uint32_t>(this->lines_->programs.size());
    this->lines_->programs.emplace_back();
    this->lines_->programs.back().version = header.version;
  }

  void add_directory(const char* path) override
  { this->lines_->programs.back().dirs.push_back(path); }

  void add_file(uint64_t dir, const char* path) override
  { this->lines_->programs.back().files.emplace_back(dir, path); }

  void add_row(const Line_row_event& row) override
  {
    if (!this->sequence_.empty() && this->sequence_.back().shndx != row.shndx)
      this->sequence_.clear();
    this->sequence_.push_back(row);
    if (row.end_sequence)
      this->finish_sequence();
  }

  void report_corrupt() override { this->sequence_.clear(); }

  void finish()
  {
    this->finish_sequence();
    std::vector<Line_span>& spans = this->lines_->line_spans;
    std::sort(spans.begin(), spans.end(), [](const Line_span& a, const Line_span& b) {
      return a.shndx != b.shndx ? a.shndx < b.shndx : a.start < b.start;
    });
  }

 private:
  // Each row covers the code up to the next row's address; rows of no
  // length give way to the last row at their address.
  void finish_sequence()
  {
    const uint32_t program = static_cast<uint32_t>(this->lines_->programs.size() - 1);
    for (size_t i = 0; i + 1 < this->sequence_.size(); ++i)
      {
        const Line_row_event& r = this->sequence_[i];
        uint64_t end = this->sequence_[i + 1].address;
        if (end <= r.address || end - r.address > 0xffffffffU)
          continue;
        this->lines_->line_spans.push_back(Line_span{ r.address,
                                                      static_cast<uint32_t>(end - r.address),
                                                      r.shndx, program, r.file, r.line,
                                                      r.discriminator });
      }
    this->sequence_.clear();
  }

  Dwarf_lines* lines_;
  std::vector<Line_row_event> sequence_;
};

// ---------------------------------------------------------------- DIEs

// The attributes of one DIE that the index needs.
struct Die_values
{
  unsigned int name_form = 0, linkage_form = 0;
  uint64_t name = 0, linkage = 0;
  const char* name_inline = nullptr;
  const char* linkage_inline = nullptr;
  bool has_low = false, high_is_offset = false, has_high = false, has_ranges = false;
  unsigned int low_form = 0, ranges_form = 0;
  uint64_t low = 0, high = 0, ranges = 0;
  uint32_t low_shndx = 0, high_shndx = 0;
  uint64_t origin = ~0ULL;
  uint64_t call_file = 0, call_line = 0, decl_file = 0, decl_line = 0;
  bool has_stmt_list = false;
  uint64_t stmt_list = 0;
  unsigned int comp_dir_form = 0;
  uint64_t comp_dir = 0;
  const char* comp_dir_inline = nullptr;
  bool has_str_base = false, has_addr_base = false, has_rnglists_base = false;
  uint64_t str_base = 0, addr_base = 0, rnglists_base = 0;
};

// The state of one unit while its DIEs are read.
class Unit_reader : public Range_list_client
{
 public:
  Unit_reader(Dwarf_lines* lines, const Dwarf_unit_header& header)
    : lines_(lines), header_(header)
  {
    uint64_t base = header.sizes.offset_size == 8 ? 16 : 8;
    this->str_base_ = base;
    this->addr_base_ = base;
    this->rnglists_base_ = base + 4;
  }

  void set_bases(const Die_values& v)
  {
    if (this->header_.sizes.version < 5)
      return;
    if (v.has_str_base)
      this->str_base_ = v.str_base;
    if (v.has_addr_base)
      this->addr_base_ = v.addr_base;
    if (v.has_rnglists_base)
      this->rnglists_base_ = v.rnglists_base;
  }

  const char* string(unsigned int form, uint64_t value, const char* inline_text);

  bool address_at_index(uint64_t index, uint64_t* value, unsigned int* shndx) override;
  unsigned int relocate(uint64_t at, uint64_t* value) override
  {
    return this->ranges_relocs_ != nullptr ? this->ranges_relocs_->apply(at, value) : 0;
  }
  void add_range(unsigned int shndx, uint64_t start, uint64_t end) override
  {
    if (end > start)
      this->ranges_.push_back(Function_span{ start, end, shndx, 0 });
  }

  // The code ranges of a DIE with V's attributes, into ranges().
  void code_ranges(const Die_values& v);
  std::vector<Function_span>& ranges() { return this->ranges_; }

  uint64_t base = 0;
  uint32_t base_shndx = 0;

 private:
  Dwarf_lines* lines_;
  const Dwarf_unit_header& header_;
  uint64_t str_base_, addr_base_, rnglists_base_;
  const Dwarf_relocs* ranges_relocs_ = nullptr;
  std::vector<Function_span> ranges_;
};

const char*
Unit_reader::string(unsigned int form, uint64_t value, const char* inline_text)
{
  Dwarf_lines* lines = this->lines_;
  Debug_kind kind = STR;
  switch (form)
    {
    case DW_FORM_string:
      return inline_text;
    case DW_FORM_strp:
      break;
    case DW_FORM_line_strp:
      kind = LINE_STR;
      break;
    case DW_FORM_strx: case DW_FORM_strx1: case DW_FORM_strx2: case DW_FORM_strx3:
    case DW_FORM_strx4: case DW_FORM_GNU_str_index:
      {
        if (!lines->load(STR_OFFSETS))
          return nullptr;
        const Debug_bytes& table = lines->sections[STR_OFFSETS];
        unsigned int width = this->header_.sizes.offset_size;
        uint64_t at = this->str_base_;
        if (at > table.size || value > (table.size - at) / width
            || (table.size - at) - value * width < width)
          return nullptr;
        at += value * width;
        Dwarf_cursor cursor(table.start + at, table.start + table.size, lines->big_endian);
        value = cursor.read_fixed(width);
        table.relocs.apply(at, &value);
      }
      break;
    default:
      return nullptr;
    }
  if (!lines->load(kind))
    return nullptr;
  const Debug_bytes& s = lines->sections[kind];
  if (value >= s.size)
    return nullptr;
  const char* p = reinterpret_cast<const char*>(s.start + value);
  return memchr(p, 0, s.size - value) != nullptr ? p : nullptr;
}

bool
Unit_reader::address_at_index(uint64_t index, uint64_t* value, unsigned int* shndx)
{
  Dwarf_lines* lines = this->lines_;
  if (!lines->load(ADDR))
    return false;
  const Debug_bytes& table = lines->sections[ADDR];
  unsigned int width = this->header_.sizes.address_size;
  uint64_t at = this->addr_base_;
  if (at > table.size || index > (table.size - at) / width
      || (table.size - at) - index * width < width)
    return false;
  at += index * width;
  Dwarf_cursor cursor(table.start + at, table.start + table.size, lines->big_endian);
  *value = cursor.read_fixed(width);
  *shndx = table.relocs.apply(at, value);
  return true;
}

void
Unit_reader::code_ranges(const Die_values& v)
{
  this->ranges_.clear();
  Dwarf_lines* lines = this->lines_;
  uint64_t low = v.low;
  unsigned int low_shndx = v.low_shndx;
  if (v.has_low && v.low_form != DW_FORM_addr
      && !this->address_at_index(v.low, &low, &low_shndx))
    return;
  if (v.has_low && v.has_high)
    {
      uint64_t high = v.high_is_offset ? low + v.high : v.high;
      if (high > low)
        this->ranges_.push_back(Function_span{ low, high, low_shndx, 0 });
      return;
    }
  if (!v.has_ranges)
    return;
  bool rnglists = this->header_.sizes.version >= 5;
  Debug_kind kind = rnglists ? RNGLISTS : RANGES;
  if (!lines->load(kind))
    return;
  const Debug_bytes& s = lines->sections[kind];
  uint64_t offset = v.ranges;
  if (v.ranges_form == DW_FORM_rnglistx)
    {
      unsigned int width = this->header_.sizes.offset_size;
      uint64_t at = this->rnglists_base_;
      if (at > s.size || offset > (s.size - at) / width
          || (s.size - at) - offset * width < width)
        return;
      Dwarf_cursor cursor(s.start + at + offset * width, s.start + s.size, lines->big_endian);
      offset = this->rnglists_base_ + cursor.read_fixed(width);
    }
  this->ranges_relocs_ = &s.relocs;
  read_range_list(s.start, s.size, lines->big_endian, rnglists, this->header_.sizes.address_size,
                  offset, this->base, this->base_shndx, this);
  this->ranges_relocs_ = nullptr;
}

// Reads the attributes of one DIE into V; false when they cannot be read.
bool
read_die_values(Dwarf_cursor* cursor, const Abbreviation* abbrev, const Dwarf_unit_header& header,
                const Debug_bytes& info, Die_values* v)
{
  for (const Attribute_spec& spec : abbrev->attributes)
    {
      unsigned int form = spec.form;
      Dwarf_form_value value;
      if (!read_form_value(cursor, &form, header.sizes, spec.implicit_const, &value)
          || cursor->failed())
        return false;
      uint32_t shndx = 0;
      if (value.relocatable)
        shndx = info.relocs.apply(static_cast<uint64_t>(value.field - info.start), &value.value);
      const char* text = reinterpret_cast<const char*>(value.data);
      switch (spec.attribute)
        {
        case DW_AT_name:
          if (is_string_form(form))
            {
              v->name_form = form;
              v->name = value.value;
              v->name_inline = text;
            }
          break;
        case DW_AT_linkage_name:
        case DW_AT_MIPS_linkage_name:
          if (is_string_form(form))
            {
              v->linkage_form = form;
              v->linkage = value.value;
              v->linkage_inline = text;
            }
          break;
        case DW_AT_low_pc:
          if (form == DW_FORM_addr || (form >= DW_FORM_addrx1 && form <= DW_FORM_addrx4)
              || form == DW_FORM_addrx || form == DW_FORM_GNU_addr_index)
            {
              v->has_low = true;
              v->low_form = form == DW_FORM_addr ? form : DW_FORM_addrx;
              v->low = value.value;
              v->low_shndx = shndx;
            }
          break;
        case DW_AT_high_pc:
          if (form == DW_FORM_addr)
            {
              v->has_high = true;
              v->high = value.value;
              v->high_shndx = shndx;
            }
          else if (is_constant_form(form))
            {
              v->has_high = true;
              v->high_is_offset = true;
              v->high = value.value;
            }
          break;
        case DW_AT_ranges:
          if (form == DW_FORM_sec_offset || form == DW_FORM_data4 || form == DW_FORM_data8
              || form == DW_FORM_rnglistx)
            {
              v->has_ranges = true;
              v->ranges_form = form;
              v->ranges = value.value;
            }
          break;
        case DW_AT_abstract_origin:
        case DW_AT_specification:
          switch (form)
            {
            case DW_FORM_ref1: case DW_FORM_ref2: case DW_FORM_ref4: case DW_FORM_ref8:
            case DW_FORM_ref_udata:
              v->origin = static_cast<uint64_t>(header.start - info.start) + value.value;
              break;
            case DW_FORM_ref_addr:
              v->origin = value.value;
              break;
            default:
              break;
            }
          break;
        case DW_AT_call_file:
          v->call_file = value.value;
          break;
        case DW_AT_call_line:
          v->call_line = value.value;
          break;
        case DW_AT_decl_file:
          v->decl_file = value.value;
          break;
        case DW_AT_decl_line:
          v->decl_line = value.value;
          break;
        case DW_AT_stmt_list:
          v->has_stmt_list = true;
          v->stmt_list = value.value;
          break;
        case DW_AT_comp_dir:
          if (is_string_form(form))
            {
              v->comp_dir_form = form;
              v->comp_dir = value.value;
              v->comp_dir_inline = text;
            }
          break;
        case DW_AT_str_offsets_base:
          v->has_str_base = true;
          v->str_base = value.value;
          break;
        case DW_AT_addr_base:
        case DW_AT_GNU_addr_base:
          v->has_addr_base = true;
          v->addr_base = value.value;
          break;
        case DW_AT_rnglists_base:
          v->has_rnglists_base = true;
          v->rnglists_base = value.value;
          break;
        default:
          break;
        }
    }
  return true;
}

bool
span_less(const Function_span& a, const Function_span& b)
{
  return a.shndx != b.shndx ? a.shndx < b.shndx : a.start < b.start;
}

}  // namespace

bool
Dwarf_lines::load(Debug_kind kind)
{
  Debug_bytes& s = this->sections[kind];
  return s.start != nullptr;
}

void
Dwarf_lines::read()
{
  vusk_file_data* d = this->file->data;
  this->big_endian = d->big_endian;
  this->relocatable = d->e_type == elf::ET_REL;
  this->address_size = d->elf_size / 8;
  if (this->relocatable)
    read_symbols(this->file, false);
  for (vusk_section* s = this->file->sections; s != nullptr; s = s->next)
    {
      if (s->name == nullptr || s->index == 0 || s->index >= d->shdrs.size())
        continue;
      for (int kind = 0; kind < KIND_COUNT; ++kind)
        {
          Debug_bytes& bytes = this->sections[kind];
          if (bytes.start != nullptr || strcmp(s->name, debug_names[kind]) != 0)
            continue;
          const vusk_file_data::Shdr_info& shdr = d->shdrs[s->index];
          if (shdr.type == elf::SHT_NOBITS || shdr.size == 0)
            continue;
          const unsigned char* p = section_bytes(d, s->index);
          if ((shdr.flags & elf::SHF_COMPRESSED) != 0)
            {
              if (!decompress(p, shdr.size, d->elf_size == 64, d->big_endian, &bytes.owned)
                  || bytes.owned.empty())
                continue;
              bytes.start = bytes.owned.data();
              bytes.size = bytes.owned.size();
            }
          else
            {
              bytes.start = p;
              bytes.size = shdr.size;
            }
          bytes.shndx = s->index;
          if (this->relocatable && !d->symtab.empty())
            {
              if (d->elf_size == 32)
                d->big_endian ? read_relocs<32, true>(d, s->index, &bytes.relocs)
                              : read_relocs<32, false>(d, s->index, &bytes.relocs);
              else
                d->big_endian ? read_relocs<64, true>(d, s->index, &bytes.relocs)
                              : read_relocs<64, false>(d, s->index, &bytes.relocs);
            }
        }
    }
  this->read_lines();
  this->read_info();
}

void
Dwarf_lines::read_lines()
{
  if (!this->load(LINE))
    return;
  Line_collector collector(this);
  const Debug_bytes& s = this->sections[LINE];
  read_line_programs(s.start, s.size, this->big_endian, this->address_size, &collector);
  collector.finish();
}

void
Dwarf_lines::read_info()
{
  if (!this->load(INFO) || !this->load(ABBREV))
    return;
  const Debug_bytes& info = this->sections[INFO];
  const Debug_bytes& abbrev_section = this->sections[ABBREV];
  Abbreviation_set abbrevs;
  std::vector<uint32_t> enclosing;   // per DIE depth: the function its children sit in
  const unsigned char* p = info.start;
  const unsigned char* end = info.start + info.size;
  while (p < end)
    {
      Dwarf_cursor cursor(p, end, this->big_endian);
      Dwarf_unit_header header;
      Unit_header_result result = read_unit_header(&cursor, false, &header);
      if (result == Unit_header_result::BROKEN)
        break;
      p = header.end;
      if (result == Unit_header_result::SKIP || header.unit_type == DW_UT_type
          || header.unit_type == DW_UT_split_type)
        continue;
      uint64_t abbrev_offset = header.abbrev_offset;
      info.relocs.apply(static_cast<uint64_t>(header.abbrev_field - info.start), &abbrev_offset);
      if (abbrev_offset >= abbrev_section.size)
        continue;
      abbrevs.reset(abbrev_section.start + abbrev_offset, abbrev_section.start + abbrev_section.size,
                    this->big_endian);

      Unit_reader unit(this, header);
      uint32_t program = none;
      enclosing.clear();
      bool root = true;
      while (!cursor.at_end())
        {
          uint64_t die_offset = static_cast<uint64_t>(cursor.position() - info.start);
          uint64_t code = cursor.read_uleb();
          if (cursor.failed())
            break;
          if (code == 0)
            {
              if (enclosing.empty())
                break;
              enclosing.pop_back();
              continue;
            }
          const Abbreviation* abbrev = abbrevs.find(code);
          Die_values v;
          if (abbrev == nullptr || !read_die_values(&cursor, abbrev, header, info, &v))
            break;
          uint32_t parent = enclosing.empty() ? none : enclosing.back();
          uint32_t self = parent;
          if (root)
            {
              root = false;
              unit.set_bases(v);
              const char* comp_dir = unit.string(v.comp_dir_form, v.comp_dir, v.comp_dir_inline);
              if (v.has_stmt_list)
                {
                  uint64_t offset = v.stmt_list;
                  auto it = this->program_at.find(offset);
                  if (it != this->program_at.end())
                    {
                      program = it->second;
                      if (this->programs[program].comp_dir == nullptr)
                        this->programs[program].comp_dir = comp_dir;
                    }
                }
              if (v.has_low)
                {
                  unit.base = v.low;
                  unit.base_shndx = v.low_shndx;
                  if (v.low_form != DW_FORM_addr)
                    {
                      unsigned int shndx = 0;
                      if (unit.address_at_index(v.low, &unit.base, &shndx))
                        unit.base_shndx = shndx;
                    }
                }
            }
          else if (abbrev->tag == DW_TAG_subprogram || abbrev->tag == DW_TAG_inlined_subroutine)
            {
              const char* name = unit.string(v.name_form, v.name, v.name_inline);
              const char* linkage = unit.string(v.linkage_form, v.linkage, v.linkage_inline);
              if (abbrev->tag == DW_TAG_subprogram
                  && (name != nullptr || linkage != nullptr || v.origin != ~0ULL))
                this->names.push_back(Name_entry{ die_offset, name, linkage, v.origin,
                                                      static_cast<uint32_t>(v.decl_file),
                                                      static_cast<uint32_t>(v.decl_line), program });
              unit.code_ranges(v);
              bool inlined = abbrev->tag == DW_TAG_inlined_subroutine && parent != none;
              if (!unit.ranges().empty())
                {
                  self = static_cast<uint32_t>(this->functions.size());
                  Function f{};
                  f.name = name;
                  f.linkage_name = linkage;
                  f.origin = v.origin;
                  f.parent = inlined ? parent : none;
                  f.depth = inlined ? this->functions[parent].depth + 1 : 0;
                  f.program = program;
                  f.call_file = static_cast<uint32_t>(v.call_file);
                  f.call_line = static_cast<uint32_t>(v.call_line);
                  f.decl_file = static_cast<uint32_t>(v.decl_file);
                  f.decl_line = static_cast<uint32_t>(v.decl_line);
                  f.entry = unit.ranges().front().start;
                  f.entry_shndx = unit.ranges().front().shndx;
                  if (v.has_low)
                    {
                      uint64_t low = v.low;
                      unsigned int low_shndx = v.low_shndx;
                      if (v.low_form == DW_FORM_addr
                          || unit.address_at_index(v.low, &low, &low_shndx))
                        {
                          f.entry = low;
                          f.entry_shndx = low_shndx;
                        }
                    }
                  this->functions.push_back(f);
                  std::vector<Function_span>& spans
                      = inlined ? this->inline_spans : this->subprogram_spans;
                  for (Function_span span : unit.ranges())
                    {
                      span.function = self;
                      spans.push_back(span);
                    }
                }
            }
          if (abbrev->has_children)
            enclosing.push_back(self);
        }
    }

  // Each subprogram's calls, found from the subprogram at the top of
  // their chain, kept together in order of reading.
  std::vector<Function_span> grouped;
  grouped.reserve(this->inline_spans.size());
  std::vector<uint32_t> top(this->functions.size(), none);
  for (uint32_t i = 0; i < this->functions.size(); ++i)
    top[i] = this->functions[i].parent == none ? i : top[this->functions[i].parent];
  std::stable_sort(this->inline_spans.begin(), this->inline_spans.end(),
                   [&top](const Function_span& a, const Function_span& b) {
                     return top[a.function] < top[b.function];
                   });
  for (size_t i = 0; i < this->inline_spans.size();)
    {
      uint32_t t = top[this->inline_spans[i].function];
      size_t j = i;
      while (j < this->inline_spans.size() && top[this->inline_spans[j].function] == t)
        ++j;
      this->functions[t].first_inline = static_cast<uint32_t>(i);
      this->functions[t].inline_count = static_cast<uint32_t>(j - i);
      i = j;
    }
  std::sort(this->subprogram_spans.begin(), this->subprogram_spans.end(), span_less);
}

const char*
Dwarf_lines::file_name(uint32_t program, uint64_t file)
{
  if (program >= this->programs.size())
    return nullptr;
  Line_program& p = this->programs[program];
  if (file >= p.files.size())
    return nullptr;
  if (p.made.empty())
    {
      p.made.assign(p.files.size(), false);
      p.full_names.resize(p.files.size());
    }
  std::string& name = p.full_names[file];
  if (!p.made[file])
    {
      p.made[file] = true;
      const char* base = p.files[file].second;
      if (base == nullptr)
        return nullptr;
      name = base;
      if (base[0] != '/')
        {
          uint64_t dir = p.files[file].first;
          const char* dir_text = dir < p.dirs.size() ? p.dirs[dir] : nullptr;
          if (dir_text == nullptr && dir == 0 && p.version < 5)
            dir_text = p.comp_dir;
          if (dir_text != nullptr && dir_text[0] != '\0')
            {
              name = std::string(dir_text) + "/" + name;
              if (dir_text[0] != '/' && p.comp_dir != nullptr && p.comp_dir[0] != '\0'
                  && dir_text != p.comp_dir)
                name = std::string(p.comp_dir) + "/" + name;
            }
        }
    }
  if (name.empty())
    return nullptr;
  return name.c_str();
}

// The name a function goes by: its linkage name, else its own name, else
// those of what it was made from (at most a few steps, as origins may
// point in circles in a broken file).
const char*
Dwarf_lines::function_name(const Function& f) const
{
  if (f.linkage_name != nullptr)
    return f.linkage_name;
  const char* name = f.name;
  uint64_t origin = f.origin;
  for (int step = 0; step < 8 && origin != ~0ULL; ++step)
    {
      const Name_entry* entry = this->find_name(origin);
      if (entry == nullptr)
        break;
      if (entry->linkage_name != nullptr)
        return entry->linkage_name;
      if (name == nullptr)
        name = entry->name;
      origin = entry->origin;
    }
  return name;
}

const Name_entry*
Dwarf_lines::find_name(uint64_t offset) const
{
  auto it = std::lower_bound(this->names.begin(), this->names.end(), offset,
                             [](const Name_entry& e, uint64_t o) { return e.offset < o; });
  return it != this->names.end() && it->offset == offset ? &*it : nullptr;
}

const Line_span*
Dwarf_lines::find_line(uint32_t shndx, uint64_t address) const
{
  const std::vector<Line_span>& spans = this->line_spans;
  auto it = std::upper_bound(spans.begin(), spans.end(), std::make_pair(shndx, address),
                             [](const std::pair<uint32_t, uint64_t>& key, const Line_span& s) {
                               return key.first != s.shndx ? key.first < s.shndx
                                                           : key.second < s.start;
                             });
  // Sequences may overlap (code dropped from a link keeps its rows at
  // address 0): look back a little for one that covers the address.
  for (int back = 0; back < 4 && it != spans.begin(); ++back)
    {
      --it;
      if (it->shndx != shndx)
        break;
      if (address - it->start < it->size)
        return &*it;
    }
  return nullptr;
}

uint32_t
Dwarf_lines::find_function(uint32_t shndx, uint64_t address) const
{
  const std::vector<Function_span>& spans = this->subprogram_spans;
  Function_span key{ address, 0, shndx, 0 };
  auto it = std::upper_bound(spans.begin(), spans.end(), key, span_less);
  uint32_t found = none;
  for (int back = 0; back < 4 && it != spans.begin(); ++back)
    {
      --it;
      if (it->shndx != shndx)
        break;
      if (address < it->end)
        {
          found = it->function;
          break;
        }
    }
  if (found == none)
    return none;
  // The deepest inlined call that covers the address.
  const Function& f = this->functions[found];
  uint32_t best = found;
  uint32_t best_depth = 0;
  for (uint32_t i = f.first_inline; i < f.first_inline + f.inline_count; ++i)
    {
      const Function_span& s = this->inline_spans[i];
      if (s.shndx == shndx && s.start <= address && address < s.end
          && this->functions[s.function].depth >= best_depth)
        {
          best = s.function;
          best_depth = this->functions[s.function].depth;
        }
    }
  return best;
}

}  // namespace vusk_impl
}  // namespace quarn

using quarn::vusk_impl::Dwarf_lines;

vusk_file_data::vusk_file_data() = default;
vusk_file_data::~vusk_file_data() = default;

namespace
{

Dwarf_lines*
lines_of(vusk* file)
{
  vusk_file_data* d = file->data;
  if (d == nullptr || d->elf_size == 0)
    return nullptr;
  if (d->lines == nullptr)
    {
      d->lines.reset(new Dwarf_lines);
      d->lines->file = file;
      d->lines->read();
    }
  return d->lines.get();
}

// Where OFFSET of SECTION lies in the index: by section in a relocatable
// file, by address in any other.
void
index_key(vusk* file, const vusk_section* section, uint64_t offset, uint32_t* shndx,
          uint64_t* address)
{
  if (file->data->e_type == quarn::elf::ET_REL)
    {
      *shndx = section->index;
      *address = offset;
    }
  else
    {
      *shndx = 0;
      *address = section->vma + offset;
    }
}

}  // namespace

bool
vusk_nearest_source_line(vusk* file, vusk_section* section, vusk_symbol**, uint64_t offset,
                         const char** filename, const char** function, unsigned int* line,
                         unsigned int* discriminator)
{
  *filename = nullptr;
  *function = nullptr;
  *line = 0;
  if (discriminator != nullptr)
    *discriminator = 0;
  if (file == nullptr || section == nullptr || section->owner != file)
    return false;
  Dwarf_lines* lines = lines_of(file);
  if (lines == nullptr)
    return false;
  lines->frames.clear();
  lines->frame = 0;
  uint32_t shndx;
  uint64_t address;
  index_key(file, section, offset, &shndx, &address);
  const quarn::vusk_impl::Line_span* span = lines->find_line(shndx, address);
  uint32_t f = lines->find_function(shndx, address);
  if (span == nullptr && f == quarn::vusk_impl::none)
    return false;
  if (span != nullptr)
    {
      *filename = lines->file_name(span->program, span->file);
      *line = span->line;
      if (discriminator != nullptr)
        *discriminator = span->discriminator;
    }
  for (uint32_t i = f; i != quarn::vusk_impl::none; i = lines->functions[i].parent)
    lines->frames.push_back(i);
  if (f != quarn::vusk_impl::none)
    *function = lines->function_name(lines->functions[f]);
  return true;
}

bool
vusk_symbol_source_line(vusk* file, vusk_symbol**, const vusk_symbol* symbol,
                        const char** filename, unsigned int* line)
{
  *filename = nullptr;
  *line = 0;
  if (file == nullptr || symbol == nullptr || symbol->section == nullptr
      || symbol->section->owner != file)
    return false;
  Dwarf_lines* lines = lines_of(file);
  if (lines == nullptr)
    return false;
  uint32_t shndx;
  uint64_t address;
  index_key(file, symbol->section, symbol->value, &shndx, &address);
  uint32_t f = lines->find_function(shndx, address);
  // The outermost function, whose entry must be the symbol's address.
  while (f != quarn::vusk_impl::none && lines->functions[f].parent != quarn::vusk_impl::none)
    f = lines->functions[f].parent;
  if (f == quarn::vusk_impl::none || lines->functions[f].entry != address
      || lines->functions[f].entry_shndx != shndx)
    return false;
  const quarn::vusk_impl::Function& fn = lines->functions[f];
  uint32_t decl_file = fn.decl_file, decl_line = fn.decl_line, program = fn.program;
  uint64_t origin = fn.origin;
  for (int step = 0; step < 8 && decl_line == 0 && origin != ~0ULL; ++step)
    {
      const quarn::vusk_impl::Name_entry* entry = lines->find_name(origin);
      if (entry == nullptr)
        break;
      decl_file = entry->decl_file;
      decl_line = entry->decl_line;
      program = entry->program;
      origin = entry->origin;
    }
  if (decl_line == 0)
    return false;
  *filename = lines->file_name(program, decl_file);
  *line = decl_line;
  return *filename != nullptr;
}

bool
vusk_inlining_caller(vusk* file, const char** filename, const char** function,
                     unsigned int* line)
{
  if (file == nullptr || file->data == nullptr || file->data->lines == nullptr)
    return false;
  Dwarf_lines* lines = file->data->lines.get();
  if (lines->frame + 1 >= lines->frames.size())
    return false;
  const quarn::vusk_impl::Function& inner = lines->functions[lines->frames[lines->frame]];
  ++lines->frame;
  const quarn::vusk_impl::Function& caller = lines->functions[lines->frames[lines->frame]];
  *filename = lines->file_name(inner.program, inner.call_file);
  *line = inner.call_line;
  *function = lines->function_name(caller);
  return true;
}
