/*
 * Dwarf_info_reader walks the units of an info section. For each unit it reads the header and
 * places the abbreviation offset through relocations. It reloads the abbreviation set only when
 * the table changes, builds the root Debug_info_entry, reads the version 5 table bases, and hands
 * the unit to visit_type_unit or visit_compile_unit. Debug_info_entry decodes one DIE lazily: the
 * constructor reads only the abbreviation code, attributes are decoded on first query, and child
 * and sibling offsets come from reading or skipping them or from walking the children. Corruption
 * is tracked per unit: report_corrupt latches unit_corrupt_, and entry methods then give empty
 * results until walk_units starts the next unit.
 */
#include "common/dwarf/info-reader.h"

#include <cstring>

#include "common/dwarf/dwarf-cursor.h"
#include "common/dwarf/dwarf.h"
#include "common/dwarf/leb128.h"
#include "common/dwarf/range-lists.h"
#include "common/dwarf/unit-header.h"

namespace quarn
{

// Debug_info_entry.

Debug_info_entry::Debug_info_entry(Dwarf_info_reader* reader, int64_t offset,
                                   Debug_info_entry* parent)
  : reader_(reader), parent_(parent), offset_(offset), attr_offset_(0), child_offset_(0),
    sibling_offset_(0), abbrev_(nullptr), attributes_read_(false), attributes_ok_(false),
    attribute_count_(0), name_(nullptr), linkage_name_(nullptr), name_index_(-1),
    linkage_name_index_(-1), specification_(0), abstract_origin_(0), depth_(0)
{
  // In a unit already marked corrupt nothing is decoded and abbrev_ stays null.
  if (reader->unit_is_corrupt())
    return;
  if (parent != nullptr)
    {
      this->depth_ = parent->depth_ + 1;
      // The depth cap bounds the recursion that sibling_offset performs through nested children.
      if (this->depth_ > Dwarf_info_reader::max_depth)
        {
          reader->report_corrupt();
          return;
        }
    }
  const unsigned char* unit_start = reader->unit_start();
  const unsigned char* unit_end = reader->unit_end();
  // The offset must fall inside the unit, at or after its first DIE.
  if (offset < reader->first_die_offset() || offset >= unit_end - unit_start)
    {
      reader->report_corrupt();
      return;
    }
  size_t len;
  uint64_t code = read_uleb128_tail(unit_start + offset, unit_end, &len);
  if (len == 0)
    {
      reader->report_corrupt();
      return;
    }
  // Attributes start right after the abbreviation code's LEB128 bytes.
  this->attr_offset_ = static_cast<unsigned int>(len);
  // A null entry ends its parent's children; the byte after it is the parent's sibling, which is
  // how sibling_offset's child walk finds its answer.
  if (code == 0)
    {
      if (parent != nullptr)
        parent->sibling_offset_ = offset + static_cast<int64_t>(len);
      return;
    }
  // An unknown code leaves abbrev_ null, and the entry then reports no attributes.
  this->abbrev_ = reader->abbreviation(code);
}

// The first inline_attributes attributes go in the fixed array and the rest in more_;
// attribute_count_ counts both.
void
Debug_info_entry::add_attribute(const Die_attribute& attr)
{
  if (this->attribute_count_ < inline_attributes)
    this->inline_[this->attribute_count_] = attr;
  else
    this->more_.push_back(attr);
  ++this->attribute_count_;
}

bool
Debug_info_entry::read_attributes()
{
  // Decoding happens once; later calls return the first result.
  if (this->attributes_read_)
    return this->attributes_ok_;
  this->attributes_read_ = true;
  if (this->abbrev_ == nullptr || this->reader_->unit_is_corrupt())
    return false;
  Dwarf_info_reader* reader = this->reader_;
  const unsigned char* unit_start = reader->unit_start();
  const Dwarf_unit_sizes& sizes = reader->unit_sizes();
  Dwarf_cursor cursor(unit_start + this->offset_ + this->attr_offset_, reader->unit_end(),
                      reader->big_endian());
  const std::vector<Attribute_spec>& specs = this->abbrev_->attributes;
  if (specs.size() > inline_attributes)
    this->more_.reserve(specs.size() - inline_attributes);
  for (const Attribute_spec& spec : specs)
    {
      // A copy, since read_form_value rewrites it when the form is indirect.
      unsigned int form = spec.form;
      Dwarf_form_value v;
      if (!read_form_value(&cursor, &form, sizes, spec.implicit_const, &v))
        {
          // A form of unknown layout drops any sibling link already taken, since the entry's end
          // cannot be found; the unit is not marked corrupt.
          this->sibling_offset_ = 0;
          return false;
        }
      Die_attribute attr{ spec.attribute, form, v.value, v.data, 0, v.length };
      // map_reloc gets the value's offset in the unit, may rewrite attr.value and returns the
      // target section index, 0 when no relocation applies.
      if (v.relocatable && !cursor.failed())
        attr.shndx = reader->map_reloc(v.field - unit_start, &attr.value);
      if (cursor.failed())
        {
          reader->report_corrupt();
          return false;
        }
      // The index the attribute will get, recorded for name_index_ and linkage_name_index_.
      int index = static_cast<int>(this->attribute_count_);
      switch (spec.attribute)
        {
        case DW_AT_name:
          if (is_string_form(form))
            this->name_index_ = index;
          break;
        case DW_AT_linkage_name:
        case DW_AT_MIPS_linkage_name:
          if (is_string_form(form))
            this->linkage_name_index_ = index;
          break;
        case DW_AT_specification:
          if (is_reference_form(form))
            this->specification_ = static_cast<int64_t>(attr.value);
          break;
        case DW_AT_abstract_origin:
          if (is_reference_form(form))
            this->abstract_origin_ = static_cast<int64_t>(attr.value);
          break;
        case DW_AT_sibling:
          // Only an unrelocated reference is taken as a sibling offset within the unit.
          if (is_reference_form(form) && attr.shndx == 0)
            this->sibling_offset_ = static_cast<int64_t>(attr.value);
          break;
        default:
          break;
        }
      this->add_attribute(attr);
    }
  // The byte after the attributes is the first child for an entry with children, otherwise its
  // next sibling.
  int64_t end = cursor.position() - unit_start;
  if (this->abbrev_->has_children)
    this->child_offset_ = end;
  else
    this->sibling_offset_ = end;
  this->attributes_ok_ = true;
  return true;
}

// Returns the offset just past the attributes, or 0 when they cannot be walked; nothing is stored.
int64_t
Debug_info_entry::skip_attributes()
{
  if (this->abbrev_ == nullptr || this->reader_->unit_is_corrupt())
    return 0;
  Dwarf_info_reader* reader = this->reader_;
  const unsigned char* unit_start = reader->unit_start();
  Dwarf_cursor cursor(unit_start + this->offset_ + this->attr_offset_, reader->unit_end(),
                      reader->big_endian());
  for (const Attribute_spec& spec : this->abbrev_->attributes)
    {
      if (!skip_form_value(&cursor, spec.form, reader->unit_sizes()))
        return 0;
      if (cursor.failed())
        {
          reader->report_corrupt();
          return 0;
        }
    }
  return cursor.position() - unit_start;
}

int64_t
Debug_info_entry::child_offset()
{
  // 0 stands for none: a childless or unknown entry.
  if (this->abbrev_ == nullptr || !this->abbrev_->has_children)
    return 0;
  if (this->child_offset_ == 0)
    this->child_offset_ = this->skip_attributes();
  return this->child_offset_;
}

int64_t
Debug_info_entry::sibling_offset()
{
  // The order of attempts: skipping attributes for a childless entry, then a DW_AT_sibling link,
  // then walking the children.
  if (this->sibling_offset_ == 0 && this->abbrev_ != nullptr)
    {
      if (!this->abbrev_->has_children)
        this->sibling_offset_ = this->skip_attributes();
      else
        {
          if (this->abbrev_->has_sibling_attribute && !this->attributes_read_)
            this->read_attributes();
          if (this->sibling_offset_ == 0)
            {
              // Walk the children: the null entry that ends them sets the
              // sibling offset.
              int64_t child = this->child_offset();
              // Each child's sibling_offset can recurse into its own children; the null entry
              // ending this entry's list sets this->sibling_offset_ through the constructor and
              // ends the loop.
              while (child > 0 && this->sibling_offset_ == 0)
                {
                  Debug_info_entry entry(this->reader_, child, this);
                  if (entry.tag() == 0)
                    break;
                  child = entry.sibling_offset();
                }
            }
        }
    }
  // A sibling must lie ahead: a link backwards (or to itself) would walk
  // in circles.
  if (this->sibling_offset_ != 0 && this->sibling_offset_ <= this->offset_)
    {
      this->reader_->report_corrupt();
      this->sibling_offset_ = 0;
    }
  // Once the unit is corrupt every caller gets 0, which stops its walk.
  if (this->reader_->unit_is_corrupt())
    return 0;
  return this->sibling_offset_;
}

const Die_attribute*
Debug_info_entry::attribute_entry(unsigned int attribute)
{
  // The first attribute with a matching code is returned; the search is linear.
  if (!this->read_attributes())
    return nullptr;
  for (unsigned int i = 0; i < this->attribute_count_; ++i)
    {
      const Die_attribute* attr = this->attribute_at(i);
      if (attr->attribute == attribute)
        return attr;
    }
  return nullptr;
}

const char*
Debug_info_entry::attribute_string(const Die_attribute* attr)
{
  Dwarf_info_reader* reader = this->reader_;
  // Only the inline, offset and index string forms give text; any other form gives null.
  switch (attr->form)
    {
    case DW_FORM_string:
      return reinterpret_cast<const char*>(attr->data);
    case DW_FORM_strp:
      return reader->string_at(attr->value, attr->shndx);
    case DW_FORM_line_strp:
      return reader->line_string_at(attr->value, attr->shndx);
    case DW_FORM_strx: case DW_FORM_strx1: case DW_FORM_strx2: case DW_FORM_strx3:
    case DW_FORM_strx4: case DW_FORM_GNU_str_index:
      return reader->indexed_string(attr->value);
    default:
      return nullptr;
    }
}

const char*
Debug_info_entry::name_text()
{
  // Decoded once and cached; a name that resolves to null is looked up again on the next call.
  if (this->name_ == nullptr && this->read_attributes() && this->name_index_ >= 0)
    this->name_ = this->attribute_string(
        this->attribute_at(static_cast<unsigned int>(this->name_index_)));
  return this->name_;
}

const char*
Debug_info_entry::linkage_name_text()
{
  if (this->linkage_name_ == nullptr && this->read_attributes()
      && this->linkage_name_index_ >= 0)
    this->linkage_name_ = this->attribute_string(
        this->attribute_at(static_cast<unsigned int>(this->linkage_name_index_)));
  return this->linkage_name_;
}

const char*
Debug_info_entry::string_value(unsigned int attribute)
{
  const Die_attribute* attr = this->attribute_entry(attribute);
  return attr != nullptr ? this->attribute_string(attr) : nullptr;
}

int64_t
Debug_info_entry::signed_value(unsigned int attribute)
{
  const Die_attribute* attr = this->attribute_entry(attribute);
  if (attr == nullptr)
    return 0;
  // Absent attributes and non-constant forms both give 0, so 0 does not tell them apart.
  switch (attr->form)
    {
    case DW_FORM_data1: case DW_FORM_data2: case DW_FORM_data4: case DW_FORM_data8:
    case DW_FORM_flag: case DW_FORM_sdata: case DW_FORM_flag_present:
    case DW_FORM_implicit_const:
      return static_cast<int64_t>(attr->value);
    default:
      return 0;
    }
}

uint64_t
Debug_info_entry::unsigned_value(unsigned int attribute)
{
  const Die_attribute* attr = this->attribute_entry(attribute);
  if (attr == nullptr)
    return 0;
  // Like signed_value, but DW_FORM_udata and DW_FORM_ref_sig8 take the place of DW_FORM_sdata.
  switch (attr->form)
    {
    case DW_FORM_data1: case DW_FORM_data2: case DW_FORM_data4: case DW_FORM_data8:
    case DW_FORM_flag: case DW_FORM_udata: case DW_FORM_flag_present:
    case DW_FORM_ref_sig8: case DW_FORM_implicit_const:
      return attr->value;
    default:
      return 0;
    }
}

int64_t
Debug_info_entry::reference_value(unsigned int attribute, unsigned int* shndx)
{
  const Die_attribute* attr = this->attribute_entry(attribute);
  // -1 for absent or non-reference forms, and *shndx is then left unchanged.
  if (attr == nullptr)
    return -1;
  switch (attr->form)
    {
    case DW_FORM_addr: case DW_FORM_data4: case DW_FORM_data8: case DW_FORM_ref_addr:
    case DW_FORM_ref1: case DW_FORM_ref2: case DW_FORM_ref4: case DW_FORM_ref8:
    case DW_FORM_ref_udata: case DW_FORM_sec_offset: case DW_FORM_ref_sig8:
      *shndx = attr->shndx;
      return static_cast<int64_t>(attr->value);
    default:
      return -1;
    }
}

int64_t
Debug_info_entry::address_value(unsigned int attribute, unsigned int* shndx)
{
  const Die_attribute* attr = this->attribute_entry(attribute);
  if (attr == nullptr)
    return -1;
  switch (attr->form)
    {
    case DW_FORM_addr:
      *shndx = attr->shndx;
      return static_cast<int64_t>(attr->value);
    // Index forms are looked up in the unit's address table, which applies relocations there.
    case DW_FORM_addrx: case DW_FORM_addrx1: case DW_FORM_addrx2: case DW_FORM_addrx3:
    case DW_FORM_addrx4: case DW_FORM_GNU_addr_index:
      {
        uint64_t value;
        if (!this->reader_->address_at_index(attr->value, &value, shndx))
          return -1;
        return static_cast<int64_t>(value);
      }
    default:
      return -1;
    }
}

// Dwarf_info_reader.

Dwarf_info_reader::Dwarf_info_reader(bool is_type_unit, bool big_endian)
  : is_type_unit_(is_type_unit), big_endian_(big_endian), relocs_(nullptr),
    abbrevs_loaded_(false), abbrev_shndx_(0), abbrev_offset_(0), abbrev_start_(nullptr),
    unit_offset_(0), unit_start_(nullptr), unit_end_(nullptr), first_die_offset_(0),
    sizes_{ 4, 4, 0 }, unit_corrupt_(false), str_offsets_base_(0), str_offsets_shndx_(0),
    addr_base_(0), addr_shndx_(0), rnglists_base_(0), rnglists_shndx_(0)
{}

Dwarf_info_reader::~Dwarf_info_reader() = default;

void
Dwarf_info_reader::report_corrupt()
{
  // Reports once per unit; walk_units clears the flag at each new unit.
  if (this->unit_corrupt_)
    return;
  this->unit_corrupt_ = true;
  this->do_report_corrupt();
}

void
Dwarf_info_reader::walk_units(const unsigned char* start, const unsigned char* end,
                              const Dwarf_relocs* relocs, uint64_t offset_base,
                              bool trust_relocated_abbrevs)
{
  this->relocs_ = relocs;
  const unsigned char* p = start;
  while (p < end)
    {
      // A corrupt unit does not stop the walk, except for a broken header, after which the next
      // unit's start is unknown.
      this->unit_corrupt_ = false;
      this->unit_start_ = p;
      this->unit_offset_ = p - start;
      Dwarf_cursor cursor(p, end, this->big_endian_);
      Dwarf_unit_header header;
      Unit_header_result result = read_unit_header(&cursor, this->is_type_unit_, &header);
      if (result == Unit_header_result::BROKEN)
        {
          this->report_corrupt();
          return;
        }
      this->unit_end_ = header.end;
      this->sizes_ = header.sizes;
      // p moves to the next unit before any check, so every continue below goes on to the next
      // unit.
      p = this->unit_end_;
      // Units of a layout not known here are passed over.
      if (result == Unit_header_result::SKIP)
        continue;
      int64_t unit_length = this->unit_end_ - this->unit_start_;
      uint64_t abbrev_offset = header.abbrev_offset;
      // The field's offset within the unit finds the relocation that places the abbreviation
      // offset.
      unsigned int abbrev_shndx
          = this->map_reloc(header.abbrev_field - this->unit_start_, &abbrev_offset);
      // An abbreviation offset that no relocation places cannot be
      // trusted: the rest of the section is not read.
      if (trust_relocated_abbrevs && abbrev_shndx == 0)
        return;

      Dwarf_section_view abbrevs;
      if (!this->do_side_section(Dwarf_side::ABBREV, abbrev_shndx, &abbrevs)
          || abbrev_offset >= abbrevs.size())
        {
          // Clearing abbrevs_loaded_ makes the next unit reload its table even if it names the
          // same one.
          this->abbrevs_loaded_ = false;
          this->report_corrupt();
          continue;
        }
      // Units naming the same table in the same section keep the entries already parsed.
      if (!this->abbrevs_loaded_ || this->abbrev_shndx_ != abbrev_shndx
          || this->abbrev_offset_ != abbrev_offset || this->abbrev_start_ != abbrevs.start)
        {
          this->abbrevs_.reset(abbrevs.start + abbrev_offset, abbrevs.end, this->big_endian_);
          this->abbrevs_loaded_ = true;
          this->abbrev_shndx_ = abbrev_shndx;
          this->abbrev_offset_ = abbrev_offset;
          this->abbrev_start_ = abbrevs.start;
        }

      this->first_die_offset_ = header.first_die - this->unit_start_;
      Debug_info_entry root(this, this->first_die_offset_, nullptr);
      // A unit whose root entry is null or unreadable is passed over.
      if (root.tag() == 0)
        continue;
      this->read_unit_bases(&root);
      // The unit offset handed on is offset_base plus the unit's position in this section.
      int64_t unit_offset = static_cast<int64_t>(offset_base) + this->unit_offset_;
      if (header.unit_type == DW_UT_type || header.unit_type == DW_UT_split_type)
        this->visit_type_unit(unit_offset, unit_length, header.type_offset, header.signature,
                              &root);
      else
        this->visit_compile_unit(unit_offset, unit_length, &root);
    }
}

// The bases of the version 5 tables come from the unit's root DIE; without
// them each table is taken to start right after its header.
void
Dwarf_info_reader::read_unit_bases(Debug_info_entry* root)
{
  // Defaults to each table's header size: with 4-byte offsets 8 for the string-offset and address
  // tables and 12 for range lists; with 8-byte offsets 16 and 20.
  uint64_t header = this->sizes_.offset_size == 8 ? 16 : 8;
  this->str_offsets_base_ = header;
  this->str_offsets_shndx_ = 0;
  this->addr_base_ = header;
  this->addr_shndx_ = 0;
  this->rnglists_base_ = header + 4;
  this->rnglists_shndx_ = 0;
  // Units before version 5, or whose root cannot be read, keep the defaults.
  if (this->sizes_.version < 5 || !root->read_attributes())
    return;
  unsigned int shndx = 0;
  int64_t value = root->reference_value(DW_AT_str_offsets_base, &shndx);
  if (value >= 0)
    {
      this->str_offsets_base_ = static_cast<uint64_t>(value);
      this->str_offsets_shndx_ = shndx;
    }
  shndx = 0;
  value = root->reference_value(DW_AT_addr_base, &shndx);
  // Falls back to the GNU attribute when the standard one is absent.
  if (value < 0)
    value = root->reference_value(DW_AT_GNU_addr_base, &shndx);
  if (value >= 0)
    {
      this->addr_base_ = static_cast<uint64_t>(value);
      this->addr_shndx_ = shndx;
    }
  shndx = 0;
  value = root->reference_value(DW_AT_rnglists_base, &shndx);
  if (value >= 0)
    {
      this->rnglists_base_ = static_cast<uint64_t>(value);
      this->rnglists_shndx_ = shndx;
    }
}

const char*
Dwarf_info_reader::string_in(Dwarf_side kind, uint64_t offset, unsigned int shndx)
{
  Dwarf_section_view side;
  // The offset must lie inside the side section, and a NUL must follow before its end, so the
  // string returned ends within the section.
  if (!this->do_side_section(kind, shndx, &side) || offset >= side.size())
    return nullptr;
  const unsigned char* p = side.start + offset;
  if (memchr(p, 0, static_cast<size_t>(side.end - p)) == nullptr)
    return nullptr;
  return reinterpret_cast<const char*>(p);
}

const char*
Dwarf_info_reader::string_at(uint64_t offset, unsigned int shndx)
{
  return this->string_in(Dwarf_side::STR, offset, shndx);
}

const char*
Dwarf_info_reader::line_string_at(uint64_t offset, unsigned int shndx)
{
  return this->string_in(Dwarf_side::LINE_STR, offset, shndx);
}

namespace
{

// Where entry INDEX of WIDTH bytes lies in a table starting at BASE of a
// section of SIZE bytes; false when it does not fit.
bool
table_entry(uint64_t size, uint64_t base, uint64_t index, unsigned int width, uint64_t* at)
{
  // Checked without overflow: with size 100, base 8 and width 4, index 22 gives 96 and fits, while
  // index 23 would start at 100 and fails.
  if (base > size || index > (size - base) / width || (size - base) - index * width < width)
    return false;
  *at = base + index * width;
  return true;
}

} // namespace

// Reads the offset_size-wide entry; a relocation on that entry rewrites the offset and gives the
// string section's index.
const char*
Dwarf_info_reader::indexed_string(uint64_t index)
{
  Dwarf_section_view side;
  uint64_t at;
  if (!this->do_side_section(Dwarf_side::STR_OFFSETS, this->str_offsets_shndx_, &side)
      || !table_entry(side.size(), this->str_offsets_base_, index, this->sizes_.offset_size, &at))
    return nullptr;
  Dwarf_cursor cursor(side.start + at, side.end, this->big_endian_);
  uint64_t offset = cursor.read_fixed(this->sizes_.offset_size);
  unsigned int str_shndx = side.relocs != nullptr ? side.relocs->apply(at, &offset) : 0;
  return this->string_at(offset, str_shndx);
}

// The address table entry is address_size wide; relocations at the entry set *value and *shndx.
bool
Dwarf_info_reader::address_at_index(uint64_t index, uint64_t* value, unsigned int* shndx)
{
  Dwarf_section_view side;
  uint64_t at;
  unsigned int width = this->sizes_.address_size;
  if (!this->do_side_section(Dwarf_side::ADDR, this->addr_shndx_, &side)
      || !table_entry(side.size(), this->addr_base_, index, width, &at))
    return false;
  Dwarf_cursor cursor(side.start + at, side.end, this->big_endian_);
  *value = cursor.read_fixed(width);
  *shndx = side.relocs != nullptr ? side.relocs->apply(at, value) : 0;
  return true;
}

namespace
{

// The shared list decoder's questions answered by the reader and the
// range section's relocations; its ranges go to the caller's sink.
class Range_adapter : public Range_list_client
{
 public:
  // Serves one read_range_list call; relocations come from the range section being read.
  Range_adapter(Dwarf_info_reader* reader, const Dwarf_relocs* relocs, Dwarf_range_sink* sink)
    : reader_(reader), relocs_(relocs), sink_(sink)
  {}

  unsigned int relocate(uint64_t at, uint64_t* value) override
  { return this->relocs_ != nullptr ? this->relocs_->apply(at, value) : 0; }

  bool address_at_index(uint64_t index, uint64_t* value, unsigned int* shndx) override
  { return this->reader_->address_at_index(index, value, shndx); }

  void add_range(unsigned int shndx, uint64_t start, uint64_t end) override
  { this->sink_->add_range(shndx, start, end); }

  void ends_in_different_sections() override { this->sink_->ends_in_different_sections(); }

 private:
  Dwarf_info_reader* reader_;
  const Dwarf_relocs* relocs_;
  Dwarf_range_sink* sink_;
};

} // namespace

// Version 5 units read range lists and earlier units read the older range section. True once the
// list is handed to the decoder, whatever it finds.
bool
Dwarf_info_reader::read_ranges(uint64_t offset, unsigned int shndx, uint64_t base,
                               unsigned int base_shndx, Dwarf_range_sink* sink)
{
  bool rnglists = this->sizes_.version >= 5;
  unsigned int address_size = this->sizes_.address_size;
  Dwarf_section_view side;
  if ((address_size != 4 && address_size != 8)
      || !this->do_side_section(rnglists ? Dwarf_side::RNGLISTS : Dwarf_side::RANGES, shndx,
                                &side))
    return false;
  Range_adapter adapter(this, side.relocs, sink);
  read_range_list(side.start, side.size(), this->big_endian_, rnglists, address_size, offset,
                  base, base_shndx, &adapter);
  return true;
}

bool
Dwarf_info_reader::read_ranges_at_index(uint64_t index, uint64_t base, unsigned int base_shndx,
                                        Dwarf_range_sink* sink)
{
  Dwarf_section_view side;
  uint64_t at;
  unsigned int width = this->sizes_.offset_size;
  if (!this->do_side_section(Dwarf_side::RNGLISTS, this->rnglists_shndx_, &side)
      || !table_entry(side.size(), this->rnglists_base_, index, width, &at))
    return false;
  Dwarf_cursor cursor(side.start + at, side.end, this->big_endian_);
  // Offset-table entries are relative to rnglists_base_: with base 12 and an entry of 0x20 the
  // list starts at 0x2c.
  uint64_t offset = this->rnglists_base_ + cursor.read_fixed(width);
  return this->read_ranges(offset, this->rnglists_shndx_, base, base_shndx, sink);
}

} // namespace quarn
