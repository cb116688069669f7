// Source positions from DWARF 2 to 5: the line tables, and the functions
// and inlined calls of .debug_info, read once per file on the first
// look-up and indexed by address, so that each look-up is a binary search.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/dwarf/dwarf.h"
#include "common/dwarf/forms.h"
#include "common/dwarf/info-reader.h"
#include "common/dwarf/line-program.h"
#include "common/dwarf/relocs.h"
#include "elf/elf.h"
#include "libvusk/internal.h"

namespace quarn
{
namespace vusk_impl
{

namespace
{

// Indexes into Dwarf_lines::sections; debug_names must list the section names in the same order,
// and KIND_COUNT sizes both arrays.
enum Debug_kind
{
  INFO, ABBREV, LINE, STR, LINE_STR, STR_OFFSETS, ADDR, RANGES, RNGLISTS, KIND_COUNT
};

// Matched exactly against section names in Dwarf_lines::read, position by position with
// Debug_kind.
const char* const debug_names[KIND_COUNT] = {
  ".debug_info", ".debug_abbrev", ".debug_line", ".debug_str", ".debug_line_str",
  ".debug_str_offsets", ".debug_addr", ".debug_ranges", ".debug_rnglists",
};

// Marks "no index" in 32-bit fields such as Function::parent and Function::program; 64-bit DIE
// offsets use ~0ULL for the same purpose.
const uint32_t none = ~0U;

}  // namespace

// One debug section: its bytes (decompressed when the file compressed
// them) and, in a relocatable file, what its relocations point at.
struct Debug_bytes
{
  // Null until read() finds the section, and load() treats null as absent. It points either into
  // the file's section bytes or into owned.
  const unsigned char* start = nullptr;
  uint64_t size = 0;
  unsigned int shndx = 0;
  // Holds decompressed bytes; start points into it, so it must not be resized after read() sets
  // start.
  std::vector<unsigned char> owned;
  // Filled only for relocatable files that have a symbol table.
  Dwarf_relocs relocs;
};

// One line program: its directories and files in DWARF numbering, and
// the full names made from them on demand.
struct Line_program
{
  unsigned int version = 0;
  std::vector<const char*> dirs;
  // Each file pairs its directory index into dirs with its name as written in the header.
  std::vector<std::pair<uint64_t, const char*>> files;
  const char* comp_dir = nullptr;
  // Cache for file_name(): both vectors are sized to files on first use, and made marks entries
  // already built, even ones that came out empty.
  std::vector<std::string> full_names;
  std::vector<bool> made;
};

// The stretch of code one row of a line table covers.
struct Line_span
{
  // start and shndx form the sort key of line_spans; size is the distance to the next row of the
  // same sequence.
  uint64_t start;
  uint32_t size;            // a row covers less than 4 GiB of code
  uint32_t shndx;
  // program indexes Dwarf_lines::programs; file is a file number within that program.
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
  // Both are 0 when the attribute is absent, since raw_value gives 0; call_file numbers a file of
  // the function's line program.
  uint32_t call_file, call_line;
  uint32_t decl_file, decl_line;
  uint32_t first_inline, inline_count;  // subprograms: their calls in inline_spans
  // low_pc when the DIE has one, else the start of its first range; vusk_symbol_source_line
  // compares it with a symbol's address.
  uint64_t entry;
  uint32_t entry_shndx;
};

// A half-open code range [start, end) in section shndx; function indexes Dwarf_lines::functions.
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
  // The DIE's offset in .debug_info, on the same scale origin_of produces, so an origin can be
  // looked up with find_name.
  uint64_t offset;
  const char* name;
  const char* linkage_name;
  uint64_t origin;
  uint32_t decl_file, decl_line, program;
};

// One file's debug information, built by read() on the first look-up and then only searched.
// frames and frame carry state from one vusk_nearest_source_line call to the vusk_inlining_caller
// calls after it.
struct Dwarf_lines
{
  vusk* file = nullptr;
  bool big_endian = false;
  bool relocatable = false;
  unsigned int address_size = 4;
  Debug_bytes sections[KIND_COUNT];

  std::vector<Line_program> programs;
  // Maps each program header's offset to its index in programs, so a unit's DW_AT_stmt_list finds
  // its table.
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
  // Index into frames of the frame vusk_inlining_caller last stepped to; each
  // vusk_nearest_source_line resets it to 0.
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
  // Reads the ELF compression header in the file's byte order. In ELF64 the type is at 0 and the
  // size at 8, behind 24 bytes. In ELF32 the type is at 0 and the size at 4, behind 12 bytes.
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
  // The bound checked above keeps this allocation in proportion to the input: 100 bytes after the
  // header allow at most 100 * 1032 + 64 = 103264 bytes.
  out->resize(length);
  uLongf made = static_cast<uLongf>(length);
  // Success needs Z_OK and an output exactly as long as the header claimed. On failure out is
  // emptied, and read() skips a section whose output is empty.
  if (uncompress(out->data(), &made, p + header, static_cast<uLong>(size - header)) != Z_OK
      || made != length)
    {
      out->clear();
      return false;
    }
  return true;
}

// Collects the relocations for section SHNDX from the first REL or RELA section that targets it
// and has the expected entry size. Each entry keeps the relocated offset, the symbol's value plus
// addend (0 for REL), and the section the symbol lies in.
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
          // Symbol 0 is skipped and index sym maps to symtab[sym - 1], so symtab holds the entries
          // after the null symbol; undefined, reserved or out-of-range target sections give no
          // entry.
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
  // Sorted so lookups can search the entries by offset.
  relocs->sort_entries();
}

// ---------------------------------------------------------------- line tables

class Line_collector : public Line_program_client
{
 public:
  // Receives the events of read_line_programs. It fills programs and program_at as headers arrive
  // and turns each sequence of rows into Line_spans.
  explicit Line_collector(Dwarf_lines* lines) : lines_(lines) {}

  unsigned int relocate(uint64_t at, uint64_t* value) override
  { return this->lines_->sections[LINE].relocs.apply(at, value); }

  // Null unless offset lies inside the section and a terminating zero byte follows before its end,
  // so callers never read past the section.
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

  // Pending rows are flushed first so they are tagged with the previous program; finish_sequence
  // takes the last index in programs.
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
    // A row in another section than the pending ones discards them, so no span ever stretches
    // across sections.
    if (!this->sequence_.empty() && this->sequence_.back().shndx != row.shndx)
      this->sequence_.clear();
    this->sequence_.push_back(row);
    if (row.end_sequence)
      this->finish_sequence();
  }

  // Rows of a corrupt program are dropped rather than turned into spans.
  void report_corrupt() override { this->sequence_.clear(); }

  // Call once read_line_programs returns: it flushes any unfinished sequence and sorts by section,
  // then address, the order find_line searches.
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
    // For rows at 0x10, 0x10 and 0x18, the first is skipped (no length) and the second gives a
    // span at 0x10 of size 8. The last row of a sequence makes no span of its own.
    for (size_t i = 0; i + 1 < this->sequence_.size(); ++i)
      {
        const Line_row_event& r = this->sequence_[i];
        uint64_t end = this->sequence_[i + 1].address;
        // Also skips addresses that go backwards and spans too long for a uint32_t size.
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

bool
span_less(const Function_span& a, const Function_span& b)
{
  // Order by section, then start; used both to sort subprogram_spans and to search them in
  // find_function.
  return a.shndx != b.shndx ? a.shndx < b.shndx : a.start < b.start;
}

// The raw value of ATTRIBUTE, whatever its form; 0 when absent.
uint64_t
raw_value(Debug_info_entry* die, unsigned int attribute)
{
  const Die_attribute* attr = die->attribute_entry(attribute);
  return attr != nullptr ? attr->value : 0;
}

// The functions and inlined calls of the units, through the shared walk
// over the file's debug sections.
class Function_reader : public Dwarf_info_reader, private Dwarf_range_sink
{
 public:
  explicit Function_reader(Dwarf_lines* lines)
    : Dwarf_info_reader(false, lines->big_endian), lines_(lines)
  {}

  // Walks all of .debug_info, handing each unit to visit_compile_unit; relocations are passed only
  // when there are any.
  void read()
  {
    const Debug_bytes& info = this->lines_->sections[INFO];
    this->walk_units(info.start, info.start + info.size,
                     info.relocs.empty() ? nullptr : &info.relocs, 0, false);
  }

 protected:
  // Supplies the shared reader with the other debug sections. kinds is indexed by the numeric
  // value of kind, so its order must follow the Dwarf_side enumeration.
  bool do_side_section(Dwarf_side kind, unsigned int shndx, Dwarf_section_view* view) override
  {
    static const Debug_kind kinds[] = { ABBREV, STR, LINE_STR, STR_OFFSETS, ADDR, RANGES,
                                        RNGLISTS };
    const Debug_bytes& s = this->lines_->sections[kinds[static_cast<int>(kind)]];
    // A field relocated against another section than the one by this name
    // has no answer here.
    if (s.start == nullptr || (shndx != 0 && shndx != s.shndx))
      return false;
    view->start = s.start;
    view->end = s.start + s.size;
    view->relocs = s.relocs.empty() ? nullptr : &s.relocs;
    return true;
  }

  void visit_compile_unit(int64_t, int64_t, Debug_info_entry* root) override;

 private:
  // Callback of read_ranges and read_ranges_at_index. Empty or inverted ranges are dropped, and
  // add_function sets function later.
  void add_range(unsigned int shndx, uint64_t start, uint64_t end) override
  {
    if (end > start)
      this->ranges_.push_back(Function_span{ start, end, shndx, 0 });
  }

  void walk_children(Debug_info_entry* parent, uint32_t enclosing);
  uint32_t add_function(Debug_info_entry* die, uint32_t parent);
  bool code_ranges(Debug_info_entry* die, uint64_t* low, unsigned int* low_shndx);
  uint64_t origin_of(Debug_info_entry* die);

  Dwarf_lines* lines_;
  // Per-unit state: the unit's line program, and its low_pc with section, which serve as the base
  // address of range lists.
  uint32_t program_ = none;
  uint64_t base_ = 0;
  unsigned int base_shndx_ = 0;
  std::vector<Function_span> ranges_;
};

void
Function_reader::visit_compile_unit(int64_t, int64_t, Debug_info_entry* root)
{
  Dwarf_lines* lines = this->lines_;
  // Reset for every unit so a unit without DW_AT_stmt_list or DW_AT_low_pc does not inherit the
  // previous unit's.
  this->program_ = none;
  this->base_ = 0;
  this->base_shndx_ = 0;
  const char* comp_dir = root->string_value(DW_AT_comp_dir);
  unsigned int shndx = 0;
  // Relies on read_lines having filled program_at already; an offset with no program there leaves
  // program_ as none.
  int64_t stmt_list = root->reference_value(DW_AT_stmt_list, &shndx);
  if (stmt_list >= 0)
    {
      auto it = lines->program_at.find(static_cast<uint64_t>(stmt_list));
      if (it != lines->program_at.end())
        {
          this->program_ = it->second;
          // The first unit naming a program sets its comp_dir; later units sharing the table leave
          // it alone.
          if (lines->programs[this->program_].comp_dir == nullptr)
            lines->programs[this->program_].comp_dir = comp_dir;
        }
    }
  int64_t low = root->address_value(DW_AT_low_pc, &shndx);
  if (low >= 0)
    {
      this->base_ = static_cast<uint64_t>(low);
      this->base_shndx_ = shndx;
    }
  this->walk_children(root, none);
}

// The children of PARENT in order, ENCLOSING being the function they sit
// in (none at unit scope).
void
Function_reader::walk_children(Debug_info_entry* parent, uint32_t enclosing)
{
  // A null entry (tag 0) ends the sibling list; a child offset of 0 or below ends the walk.
  for (int64_t offset = parent->child_offset(); offset > 0;)
    {
      Debug_info_entry die(this, offset, parent);
      if (die.tag() == 0)
        break;
      uint32_t self = enclosing;
      // Children of a function with code get it as their enclosing function. A function without
      // code returns enclosing, so calls inside it attach to the function above.
      if (die.tag() == DW_TAG_subprogram || die.tag() == DW_TAG_inlined_subroutine)
        self = this->add_function(&die, enclosing);
      if (die.has_children())
        this->walk_children(&die, self);
      offset = die.sibling_offset();
    }
}

// DW_AT_abstract_origin or DW_AT_specification (the later one) as a
// section offset; none when there is neither.
uint64_t
Function_reader::origin_of(Debug_info_entry* die)
{
  uint64_t origin = ~0ULL;
  // When a DIE has both attributes, the one listed later wins. Unit-relative reference forms
  // become section offsets by adding the unit's offset; other forms are ignored.
  for (unsigned int i = 0; i < die->attribute_count(); ++i)
    {
      const Die_attribute* attr = die->attribute_at(i);
      if (attr->attribute != DW_AT_abstract_origin && attr->attribute != DW_AT_specification)
        continue;
      switch (attr->form)
        {
        case DW_FORM_ref1: case DW_FORM_ref2: case DW_FORM_ref4: case DW_FORM_ref8:
        case DW_FORM_ref_udata:
          origin = static_cast<uint64_t>(this->unit_offset()) + attr->value;
          break;
        case DW_FORM_ref_addr:
          origin = attr->value;
          break;
        default:
          break;
        }
    }
  return origin;
}

// The code DIE covers, into ranges_; its low_pc when it has one.
bool
Function_reader::code_ranges(Debug_info_entry* die, uint64_t* low, unsigned int* low_shndx)
{
  // Rebuilt for every DIE, so add_function sees only this DIE's ranges.
  this->ranges_.clear();
  int64_t low_value = die->address_value(DW_AT_low_pc, low_shndx);
  bool has_low = low_value >= 0;
  if (has_low)
    *low = static_cast<uint64_t>(low_value);
  if (const Die_attribute* high = die->attribute_entry(DW_AT_high_pc))
    {
      // A high_pc of address form is the end itself, while a constant is a length from low_pc: low
      // 0x400 with high 0x20 gives [0x400, 0x420). Without low_pc, high_pc is ignored and
      // DW_AT_ranges is tried.
      if (has_low && (high->form == DW_FORM_addr || is_constant_form(high->form)))
        {
          uint64_t end = high->form == DW_FORM_addr ? high->value : *low + high->value;
          if (end > *low)
            this->ranges_.push_back(Function_span{ *low, end, *low_shndx, 0 });
          return has_low;
        }
    }
  const Die_attribute* ranges = die->attribute_entry(DW_AT_ranges);
  if (ranges == nullptr)
    return has_low;
  // Indexed range lists and section offsets both use the unit's low_pc as base. Other forms give
  // no ranges.
  if (ranges->form == DW_FORM_rnglistx)
    this->read_ranges_at_index(ranges->value, this->base_, this->base_shndx_, this);
  else if (ranges->form == DW_FORM_sec_offset || ranges->form == DW_FORM_data4
           || ranges->form == DW_FORM_data8)
    this->read_ranges(ranges->value, 0, this->base_, this->base_shndx_, this);
  return has_low;
}

// A subprogram or inlined call inside PARENT: its names for look-ups by
// origin, and the function with its code when it has any. The function's
// number, or PARENT when it has no code.
uint32_t
Function_reader::add_function(Debug_info_entry* die, uint32_t parent)
{
  Dwarf_lines* lines = this->lines_;
  // A DIE whose attributes can't be read adds nothing, and its children attach to PARENT.
  if (!die->read_attributes())
    return parent;
  const char* name = die->name_text();
  const char* linkage = die->linkage_name_text();
  uint64_t origin = this->origin_of(die);
  uint32_t decl_file = static_cast<uint32_t>(raw_value(die, DW_AT_decl_file));
  uint32_t decl_line = static_cast<uint32_t>(raw_value(die, DW_AT_decl_line));
  bool subprogram = die->tag() == DW_TAG_subprogram;
  // Named subprograms are recorded even without code, so concrete functions can reach abstract
  // instances and declarations through their origin.
  if (subprogram && (name != nullptr || linkage != nullptr || origin != ~0ULL))
    lines->names.push_back(Name_entry{ static_cast<uint64_t>(this->unit_offset() + die->offset()),
                                       name, linkage, origin, decl_file, decl_line,
                                       this->program_ });
  uint64_t low = 0;
  unsigned int low_shndx = 0;
  bool has_low = this->code_ranges(die, &low, &low_shndx);
  // Only DIEs with code become functions.
  if (this->ranges_.empty())
    return parent;
  // An inlined_subroutine outside any function with code becomes a top-level function of depth 0,
  // with its spans in subprogram_spans.
  bool inlined = !subprogram && parent != none;
  // Parents are always pushed before their calls, so a parent's index is lower; read_info relies
  // on this.
  uint32_t self = static_cast<uint32_t>(lines->functions.size());
  Function f{};
  f.name = name;
  f.linkage_name = linkage;
  f.origin = origin;
  f.parent = inlined ? parent : none;
  // A call inlined into a call that is inlined into a subprogram has depth 2.
  f.depth = inlined ? lines->functions[parent].depth + 1 : 0;
  f.program = this->program_;
  f.call_file = static_cast<uint32_t>(raw_value(die, DW_AT_call_file));
  f.call_line = static_cast<uint32_t>(raw_value(die, DW_AT_call_line));
  f.decl_file = decl_file;
  f.decl_line = decl_line;
  f.entry = has_low ? low : this->ranges_.front().start;
  f.entry_shndx = has_low ? low_shndx : this->ranges_.front().shndx;
  lines->functions.push_back(f);
  std::vector<Function_span>& spans = inlined ? lines->inline_spans : lines->subprogram_spans;
  for (Function_span span : this->ranges_)
    {
      span.function = self;
      spans.push_back(span);
    }
  return self;
}

}  // namespace

// Only reports whether read() found the section; nothing is loaded here.
bool
Dwarf_lines::load(Debug_kind kind)
{
  Debug_bytes& s = this->sections[kind];
  return s.start != nullptr;
}

void
Dwarf_lines::read()
{
  // read_relocs resolves relocations through symtab, so symbols are read first in a relocatable
  // file.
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
          // The first section with a given name is kept; later ones of that name are skipped.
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
  // read_lines must run first because visit_compile_unit looks each unit's DW_AT_stmt_list up in
  // program_at.
  this->read_lines();
  this->read_info();
}

void
Dwarf_lines::read_lines()
{
  // Without .debug_line there are no line spans, but read_info can still find functions.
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
  // Both are needed to decode DIEs.
  if (!this->load(INFO) || !this->load(ABBREV))
    return;
  Function_reader reader(this);
  reader.read();

  // Each subprogram's calls, found from the subprogram at the top of
  // their chain, kept together in order of reading.
  std::vector<Function_span> grouped;
  grouped.reserve(this->inline_spans.size());
  // One pass suffices because a parent's index is lower than its calls'. Functions 0 (subprogram),
  // 1 (call in 0), 2 (call in 1), 3 (subprogram) and 4 (call in 3) give top = 0, 0, 0, 3, 3.
  std::vector<uint32_t> top(this->functions.size(), none);
  for (uint32_t i = 0; i < this->functions.size(); ++i)
    top[i] = this->functions[i].parent == none ? i : top[this->functions[i].parent];
  // stable_sort brings each subprogram's calls together and keeps them in reading order.
  std::stable_sort(this->inline_spans.begin(), this->inline_spans.end(),
                   [&top](const Function_span& a, const Function_span& b) {
                     return top[a.function] < top[b.function];
                   });
  // Each run of equal top becomes that subprogram's first_inline and inline_count. A subprogram
  // with no calls keeps the zeros from Function f{}, so its scan in find_function is empty.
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
  // Sorted only after all functions are numbered, for find_function's binary search.
  std::sort(this->subprogram_spans.begin(), this->subprogram_spans.end(), span_less);
}

// The returned pointer lives in the cache string, as long as this Dwarf_lines. Out-of-range
// numbers and empty names give null.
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
      // Marked before any early return, so a file with no name is not retried; later calls return
      // null through the empty check.
      p.made[file] = true;
      const char* base = p.files[file].second;
      if (base == nullptr)
        return nullptr;
      name = base;
      if (base[0] != '/')
        {
          uint64_t dir = p.files[file].first;
          const char* dir_text = dir < p.dirs.size() ? p.dirs[dir] : nullptr;
          // Before version 5, a directory 0 with no entry in dirs means the compilation directory.
          if (dir_text == nullptr && dir == 0 && p.version < 5)
            dir_text = p.comp_dir;
          if (dir_text != nullptr && dir_text[0] != '\0')
            {
              // comp_dir "/src", directory "lib" and file "a.c" give "/src/lib/a.c"; an absolute
              // directory gets no prefix.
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
  // A linkage name anywhere on the origin chain wins; otherwise the first plain name met is kept.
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
  // names is sorted by offset as it is made, so this finds an exact DIE offset or gives null.
  auto it = std::lower_bound(this->names.begin(), this->names.end(), offset,
                             [](const Name_entry& e, uint64_t o) { return e.offset < o; });
  return it != this->names.end() && it->offset == offset ? &*it : nullptr;
}

const Line_span*
Dwarf_lines::find_line(uint32_t shndx, uint64_t address) const
{
  const std::vector<Line_span>& spans = this->line_spans;
  // Gives the first span that starts after the address in that section; candidates lie just before
  // it.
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
      // Unsigned: an address below start wraps to a huge difference and fails. For start 0x100 and
      // size 0x10, address 0x108 gives 8 (inside) and 0x110 gives 16 (outside).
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
  // The key's start is the address, so every span before the result starts at or before it; only
  // the end is checked below.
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
  // Only the calls grouped under this subprogram are scanned. Because of >=, the later call in
  // reading order wins among equal depths.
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

// Defaulted here, where Dwarf_lines is a complete type, so the member owning it can be destroyed.
vusk_file_data::vusk_file_data() = default;
vusk_file_data::~vusk_file_data() = default;

namespace
{

// Reads the debug data once per file on the first look-up; later calls return the same object.
// Null when there is no file data or elf_size is 0.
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
  // Matches how spans are keyed: a relocatable file uses the section index and the offset, others
  // use index 0 and the section's address plus the offset.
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

// Gives the line and innermost function at an address, and records the chain of inlined calls that
// vusk_inlining_caller then steps through. True when a line or a function is found.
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
  // Cleared on every call, so vusk_inlining_caller always walks the latest look-up.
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
  // Innermost first: for a call at depth 2 it holds the call, its caller, then the subprogram.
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
  // Only a symbol at the outermost function's entry gets an answer; an address inside a function
  // gives false.
  if (f == quarn::vusk_impl::none || lines->functions[f].entry != address
      || lines->functions[f].entry_shndx != shndx)
    return false;
  const quarn::vusk_impl::Function& fn = lines->functions[f];
  uint32_t decl_file = fn.decl_file, decl_line = fn.decl_line, program = fn.program;
  uint64_t origin = fn.origin;
  // While no declaration line is known, up to 8 origin steps are followed. File, line and program
  // are all taken from the same entry.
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
  // True only when a file name could be built.
  return *filename != nullptr;
}

bool
vusk_inlining_caller(vusk* file, const char** filename, const char** function,
                     unsigned int* line)
{
  // Needs a look-up that has already built the data; it never reads debug sections itself.
  if (file == nullptr || file->data == nullptr || file->data->lines == nullptr)
    return false;
  Dwarf_lines* lines = file->data->lines.get();
  // With frames [5, 2, 0], the calls give callers 2, then 0, and a third call finds 2 + 1 >= 3 and
  // returns false.
  if (lines->frame + 1 >= lines->frames.size())
    return false;
  const quarn::vusk_impl::Function& inner = lines->functions[lines->frames[lines->frame]];
  ++lines->frame;
  // The inner call's call_file and call_line give the place in the caller where it was inlined,
  // numbered in the inner call's line program.
  const quarn::vusk_impl::Function& caller = lines->functions[lines->frames[lines->frame]];
  *filename = lines->file_name(inner.program, inner.call_file);
  *line = inner.call_line;
  *function = lines->function_name(caller);
  return true;
}
