#include "linker/debug/info-reader.h"

#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "common/dwarf/dwarf-cursor.h"
#include "common/dwarf/dwarf.h"
#include "common/dwarf/forms.h"
#include "common/dwarf/unit-header.h"
#include "linker/input/object.h"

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
  if (reader->unit_is_corrupt())
    return;
  if (parent != nullptr)
    {
      this->depth_ = parent->depth_ + 1;
      if (this->depth_ > Dwarf_info_reader::max_depth)
        {
          reader->report_corrupt();
          return;
        }
    }
  const unsigned char* unit_start = reader->unit_start();
  const unsigned char* unit_end = reader->unit_end();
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
  this->attr_offset_ = static_cast<unsigned int>(len);
  if (code == 0)
    {
      if (parent != nullptr)
        parent->sibling_offset_ = offset + static_cast<int64_t>(len);
      return;
    }
  this->abbrev_ = reader->abbreviations()->find(code);
}

bool
Debug_info_entry::has_children() const
{
  quarn_assert(this->abbrev_ != nullptr);
  return this->abbrev_->has_children;
}

bool
Debug_info_entry::has_sibling_attribute() const
{
  quarn_assert(this->abbrev_ != nullptr);
  return this->abbrev_->has_sibling_attribute;
}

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
      unsigned int form = spec.form;
      Dwarf_form_value v;
      if (!read_form_value(&cursor, &form, sizes, spec.implicit_const, &v))
        {
          this->sibling_offset_ = 0;
          return false;
        }
      Die_attribute attr{ spec.attribute, form, v.value, v.data, 0, v.length };
      if (v.relocatable && !cursor.failed())
        attr.shndx = reader->map_reloc(v.field - unit_start, &attr.value);
      if (cursor.failed())
        {
          reader->report_corrupt();
          return false;
        }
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
          if (is_reference_form(form) && attr.shndx == 0)
            this->sibling_offset_ = static_cast<int64_t>(attr.value);
          break;
        default:
          break;
        }
      this->add_attribute(attr);
    }
  int64_t end = cursor.position() - unit_start;
  if (this->abbrev_->has_children)
    this->child_offset_ = end;
  else
    this->sibling_offset_ = end;
  this->attributes_ok_ = true;
  return true;
}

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
  if (this->abbrev_ == nullptr || !this->abbrev_->has_children)
    return 0;
  if (this->child_offset_ == 0)
    this->child_offset_ = this->skip_attributes();
  return this->child_offset_;
}

int64_t
Debug_info_entry::sibling_offset()
{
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
  if (this->reader_->unit_is_corrupt())
    return 0;
  return this->sibling_offset_;
}

const Die_attribute*
Debug_info_entry::attribute_entry(unsigned int attribute)
{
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

namespace
{

const char*
attribute_string(Dwarf_info_reader* reader, const Die_attribute* attr)
{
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

} // namespace

const char*
Debug_info_entry::name_text()
{
  if (this->name_ == nullptr && this->read_attributes() && this->name_index_ >= 0)
    this->name_ = attribute_string(this->reader_,
                                   this->attribute_at(static_cast<unsigned int>(this->name_index_)));
  return this->name_;
}

const char*
Debug_info_entry::linkage_name_text()
{
  if (this->linkage_name_ == nullptr && this->read_attributes()
      && this->linkage_name_index_ >= 0)
    this->linkage_name_ = attribute_string(
        this->reader_, this->attribute_at(static_cast<unsigned int>(this->linkage_name_index_)));
  return this->linkage_name_;
}

const char*
Debug_info_entry::string_value(unsigned int attribute)
{
  const Die_attribute* attr = this->attribute_entry(attribute);
  return attr != nullptr ? attribute_string(this->reader_, attr) : nullptr;
}

int64_t
Debug_info_entry::signed_value(unsigned int attribute)
{
  const Die_attribute* attr = this->attribute_entry(attribute);
  if (attr == nullptr)
    return 0;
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

Dwarf_info_reader::Dwarf_info_reader(bool is_type_unit, Relobj* object,
                                     const Debug_section_map* map,
                                     const unsigned char* symbols, uint64_t symbols_size,
                                     unsigned int shndx, unsigned int reloc_shndx,
                                     unsigned int reloc_type)
  : is_type_unit_(is_type_unit), object_(object), map_(map), symbols_(symbols),
    symbols_size_(symbols_size), shndx_(shndx), reloc_shndx_(reloc_shndx),
    reloc_type_(reloc_type), big_endian_(object->is_big_endian()), unit_offset_(0),
    unit_start_(nullptr), unit_end_(nullptr), first_die_offset_(0), sizes_{ 4, 4, 0 },
    unit_corrupt_(false), str_offsets_base_(0),
    str_offsets_shndx_(0), addr_base_(0), addr_shndx_(0), rnglists_base_(0),
    rnglists_shndx_(0)
{}

Dwarf_info_reader::~Dwarf_info_reader() = default;

void
Dwarf_info_reader::report_corrupt()
{
  if (this->unit_corrupt_)
    return;
  this->unit_corrupt_ = true;
  report_warning(_("%s: corrupt debug info in %s"), this->object_->name().c_str(),
                 this->object_->section_name(this->shndx_).c_str());
}

void
Dwarf_info_reader::read_units()
{
  Relobj* object = this->object_;
  if (!this->contents_.load(object, this->shndx_) || this->contents_.size() == 0)
    return;
  uint64_t section_offset = object->output_section_offset(this->shndx_);
  if (section_offset == ~static_cast<uint64_t>(0))
    return;
  bool relocated = !object->is_incremental_standin() && this->reloc_shndx_ != 0;
  if (relocated
      && !this->relocs_.load(object, this->symbols_, this->symbols_size_, this->reloc_shndx_,
                             this->reloc_type_))
    return;

  const unsigned char* start = this->contents_.start();
  const unsigned char* end = this->contents_.end();
  const unsigned char* p = start;
  while (p < end)
    {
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
      p = this->unit_end_;
      // Units of a layout not known here are passed over.
      if (result == Unit_header_result::SKIP)
        continue;
      int64_t unit_length = this->unit_end_ - this->unit_start_;
      unsigned int unit_type = header.unit_type;
      int64_t abbrev_field = header.abbrev_field - this->unit_start_;
      uint64_t abbrev_offset = header.abbrev_offset;
      uint64_t signature = header.signature;
      uint64_t type_offset = header.type_offset;

      unsigned int abbrev_shndx = this->map_->section(Debug_section_map::ABBREV);
      if (relocated)
        {
          unsigned int shndx = this->map_reloc(abbrev_field, &abbrev_offset);
          // An abbreviation offset that no relocation places cannot be
          // trusted: the rest of the section is not read.
          if (shndx == 0)
            return;
          abbrev_shndx = shndx;
        }
      if (!this->abbrevs_.is_loaded_at(abbrev_shndx, abbrev_offset)
          && !this->abbrevs_.load(object, abbrev_shndx, abbrev_offset))
        {
          this->report_corrupt();
          continue;
        }

      this->first_die_offset_ = header.first_die - this->unit_start_;
      Debug_info_entry root(this, this->first_die_offset_, nullptr);
      if (root.tag() == 0)
        continue;
      this->read_unit_bases(&root);
      if (unit_type == DW_UT_type || unit_type == DW_UT_split_type)
        this->visit_type_unit(static_cast<int64_t>(section_offset) + this->unit_offset_,
                              unit_length, type_offset, signature, &root);
      else
        this->visit_compile_unit(static_cast<int64_t>(section_offset) + this->unit_offset_,
                                 unit_length, &root);
    }
}

// The bases of the version 5 tables come from the unit's root DIE; without
// them each table is taken to start right after its header.
void
Dwarf_info_reader::read_unit_bases(Debug_info_entry* root)
{
  uint64_t header = this->sizes_.offset_size == 8 ? 16 : 8;
  this->str_offsets_base_ = header;
  this->str_offsets_shndx_ = 0;
  this->addr_base_ = header;
  this->addr_shndx_ = 0;
  this->rnglists_base_ = header + 4;
  this->rnglists_shndx_ = 0;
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

bool
Dwarf_info_reader::load_side(Side_section* side, unsigned int shndx)
{
  if (side->data.loaded() && side->data.shndx() == shndx)
    return true;
  if (side->tried && side->data.shndx() == shndx)
    return false;
  side->tried = true;
  side->relocs.clear();
  if (shndx == 0 || !side->data.load(this->object_, shndx))
    return false;
  if (!this->object_->is_incremental_standin())
    side->relocs.load_for(*this->map_, shndx);
  return true;
}

const char*
Dwarf_info_reader::string_in(Side_section* side, Debug_section_map::Kind kind,
                             uint64_t offset, unsigned int shndx)
{
  if (shndx == 0)
    shndx = this->map_->section(kind);
  if (!this->load_side(side, shndx) || offset >= side->data.size())
    return nullptr;
  const unsigned char* p = side->data.start() + offset;
  if (memchr(p, 0, static_cast<size_t>(side->data.end() - p)) == nullptr)
    return nullptr;
  return reinterpret_cast<const char*>(p);
}

const char*
Dwarf_info_reader::string_at(uint64_t offset, unsigned int shndx)
{
  return this->string_in(&this->str_, Debug_section_map::STR, offset, shndx);
}

const char*
Dwarf_info_reader::line_string_at(uint64_t offset, unsigned int shndx)
{
  return this->string_in(&this->line_str_, Debug_section_map::LINE_STR, offset, shndx);
}

const char*
Dwarf_info_reader::indexed_string(uint64_t index)
{
  unsigned int shndx = this->str_offsets_shndx_;
  if (shndx == 0)
    shndx = this->map_->section(Debug_section_map::STR_OFFSETS);
  Side_section* side = &this->str_offsets_;
  if (!this->load_side(side, shndx))
    return nullptr;
  uint64_t size = side->data.size();
  uint64_t at = this->str_offsets_base_;
  if (at > size || index > (size - at) / this->sizes_.offset_size
      || (size - at) - index * this->sizes_.offset_size < this->sizes_.offset_size)
    return nullptr;
  at += index * this->sizes_.offset_size;
  Dwarf_cursor cursor(side->data.start() + at, side->data.end(), this->big_endian_);
  uint64_t offset = cursor.read_fixed(this->sizes_.offset_size);
  unsigned int str_shndx = side->relocs.apply(at, &offset);
  return this->string_at(offset, str_shndx);
}

bool
Dwarf_info_reader::address_at_index(uint64_t index, uint64_t* value, unsigned int* shndx)
{
  unsigned int addr_shndx = this->addr_shndx_;
  if (addr_shndx == 0)
    addr_shndx = this->map_->section(Debug_section_map::ADDR);
  Side_section* side = &this->addr_;
  if (!this->load_side(side, addr_shndx))
    return false;
  uint64_t size = side->data.size();
  uint64_t at = this->addr_base_;
  unsigned int width = this->sizes_.address_size;
  if (at > size || index > (size - at) / width || (size - at) - index * width < width)
    return false;
  at += index * width;
  Dwarf_cursor cursor(side->data.start() + at, side->data.end(), this->big_endian_);
  *value = cursor.read_fixed(width);
  *shndx = side->relocs.apply(at, value);
  return true;
}

Address_range_list*
Dwarf_info_reader::range_list_at(uint64_t offset, unsigned int shndx, uint64_t base,
                                 unsigned int base_shndx)
{
  return this->ranges_.range_list_at(this->object_, *this->map_, this->sizes_.address_size,
                                     this->sizes_.version >= 5, shndx, offset, base, base_shndx,
                                     this);
}

Address_range_list*
Dwarf_info_reader::range_list_at_index(uint64_t index, uint64_t base, unsigned int base_shndx)
{
  unsigned int shndx = this->rnglists_shndx_;
  if (shndx == 0)
    shndx = this->map_->section(Debug_section_map::RNGLISTS);
  if (shndx == 0 || !this->ranges_.load(this->object_, *this->map_, shndx))
    return nullptr;
  const Debug_section_data& data = this->ranges_.data();
  uint64_t size = data.size();
  uint64_t at = this->rnglists_base_;
  unsigned int width = this->sizes_.offset_size;
  if (at > size || index > (size - at) / width || (size - at) - index * width < width)
    return nullptr;
  Dwarf_cursor cursor(data.start() + at + index * width, data.end(), this->big_endian_);
  uint64_t offset = this->rnglists_base_ + cursor.read_fixed(width);
  return this->range_list_at(offset, shndx, base, base_shndx);
}

} // namespace quarn
