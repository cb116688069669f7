/*
 * Builds the contents of the .gdb_index section from each input object's debug information.
 * scan_debug_section loads an object's section map and public-name tables whenever the object
 * changes, then hands the units to Gdb_index_info_reader, which calls back into add_compile_unit,
 * add_type_unit, add_unit_ranges and add_index_name. set_final_data_size must run after those
 * scans and once input sections have addresses: it turns ranges into output addresses and fixes
 * the offset of every area. do_write then lays the areas out in that same order, asserting each
 * offset as it goes.
 */
#include "linker/debug/gdb-index.h"

#include <cstdio>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/debug/index-names.h"
#include "linker/input/object.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"


namespace quarn
{

namespace
{

// The --stats counts of the link.
unsigned int compile_unit_count;
// File-scope counters shared by every Gdb_index, bumped by count_unit and
// count_unit_without_public_names and printed by report_statistics.
unsigned int compile_units_without_public_names;
unsigned int type_unit_count;
unsigned int type_units_without_public_names;

const uint32_t gdb_index_version = 7;
// Six 32-bit words: the version and the five area offsets written at the start of do_write.
const uint64_t header_size = 24;

// Every field of the index is written little-endian, whatever the target's byte order.
void
write32(unsigned char* p, uint64_t value)
{
  elf::Swap<32, false>::writeval(p, static_cast<uint32_t>(value));
}

void
write64(unsigned char* p, uint64_t value)
{
  elf::Swap<64, false>::writeval(p, value);
}

} // namespace

// The data learns its section when the section appends it.
Gdb_index::Gdb_index(Output_section*)
  : Output_section_data(4), name_pool_(1)
{}

Gdb_index::~Gdb_index() = default;

void
Gdb_index::scan_debug_section(bool is_type_unit, Relobj* object, const unsigned char* symbols,
                              uint64_t symbols_size, unsigned int shndx,
                              unsigned int reloc_shndx, unsigned int reloc_type)
{
  // Consecutive sections of the same object reuse its section map and public-name tables, so they
  // are rebuilt only on a change of object.
  if (object != this->object_)
    this->map_public_names(object);
  Gdb_index_info_reader reader(this, is_type_unit, object, &this->sections_, symbols,
                               symbols_size, shndx, reloc_shndx, reloc_type);
  reader.read_units();
}

void
Gdb_index::map_public_names(Relobj* object)
{
  this->object_ = object;
  this->sections_.build(object);
  // Resets the line-table half of the read note, so a stmt_list noted for the previous object does
  // not match here.
  this->public_names_stmt_list_ = -1;
  this->public_names_ = this->map_public_table(object, false, &this->public_names_map_);
  this->public_types_ = this->map_public_table(object, true, &this->public_types_map_);
}

std::unique_ptr<Public_names_table>
Gdb_index::map_public_table(Relobj* object, bool is_types,
                            std::unordered_map<uint64_t, uint64_t>* map)
{
  // Cleared first, so an object without the section, or one that fails to load, leaves an empty
  // map and lookups answer -1.
  map->clear();
  std::unique_ptr<Public_names_table> table(new Public_names_table(object, is_types));
  if (!table->load_section(this->sections_))
    return nullptr;
  // Maps each set's unit offset to the set's own offset; emplace keeps the first set when two name
  // the same unit.
  for (uint64_t offset = 0; table->read_set_header(offset);
       offset += table->set_total_length())
    {
      map->emplace(table->unit_offset(), offset);
      // A zero total length would leave the offset unchanged, so the walk stops there.
      if (table->set_total_length() == 0)
        break;
    }
  return table;
}

int64_t
Gdb_index::public_names_offset(uint64_t unit_offset) const
{
  auto p = this->public_names_map_.find(unit_offset);
  return p != this->public_names_map_.end() ? static_cast<int64_t>(p->second) : -1;
}

int64_t
Gdb_index::public_types_offset(uint64_t unit_offset) const
{
  auto p = this->public_types_map_.find(unit_offset);
  return p != this->public_types_map_.end() ? static_cast<int64_t>(p->second) : -1;
}

int
Gdb_index::add_compile_unit(uint64_t offset, uint64_t length)
{
  this->compile_units_.emplace_back(offset, length);
  // Compile units are numbered 0, 1, 2, … in the order they are added.
  return static_cast<int>(this->compile_units_.size() - 1);
}

int
Gdb_index::add_type_unit(uint64_t offset, uint64_t type_offset, uint64_t signature)
{
  this->type_units_.push_back(Type_unit{ offset, type_offset, signature });
  // Type units are numbered -1, -2, …, so the sign alone tells the two kinds apart until
  // written_unit_index maps them.
  return -static_cast<int>(this->type_units_.size());
}

void
Gdb_index::add_unit_ranges(Relobj* object, int unit_index, Address_range_list* ranges)
{
  this->ranges_.push_back(Range_record{ object, unit_index,
                                        std::unique_ptr<Address_range_list>(ranges) });
}

uint32_t
Gdb_index::name_hash(const char* name, size_t length)
{
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i)
    {
      unsigned char c = static_cast<unsigned char>(name[i]);
      if (c >= 'A' && c <= 'Z')
        c = static_cast<unsigned char>(c - 'A' + 'a');
      // Unsigned arithmetic wraps modulo 2^32. For "a" (97), h = 0 * 67 + 97 - 113, which wraps to
      // 4294967280.
      h = h * 67 + c - 113;
    }
  return h;
}

size_t
Gdb_index::probe(uint32_t hash, String_pool::Key key) const
{
  // The slot count is always a power of two (1024, then doubled), so the mask replaces a modulo.
  // An odd step is coprime with that size, so probing can reach every slot.
  size_t mask = this->slots_.size() - 1;
  size_t index = hash & mask;
  size_t step = ((hash * 17) & mask) | 1;
  // Stops at the first empty slot or at the slot holding the same pool key. It always stops
  // because growth keeps some slots empty.
  while (this->slots_[index] >= 0 && this->names_[this->slots_[index]].key != key)
    index = (index + step) & mask;
  return index;
}

void
Gdb_index::grow_name_table()
{
  std::vector<int32_t> old(std::move(this->slots_));
  // Entries are reinserted by their stored hash. Indices into names_ do not change, so links to
  // cu_vectors_ survive the growth.
  this->slots_.assign(old.empty() ? 1024 : old.size() * 2, -1);
  for (int32_t entry : old)
    if (entry >= 0)
      {
        const Name_entry& name = this->names_[entry];
        this->slots_[this->probe(name.hash, name.key)] = entry;
      }
}

void
Gdb_index::add_index_name(int unit_index, const char* name, size_t length, unsigned char flag)
{
  uint32_t hash = name_hash(name, length);
  String_pool::Key key;
  // Equal strings get the same pool key, which lets probe compare keys rather than text.
  this->name_pool_.add_with_length(name, length, true, &key);
  // Grows before the load passes three quarters. The first call grows because 0 <= 0. With 768
  // names, 1024 <= 1024 and the table doubles to 2048.
  if (this->slots_.size() <= this->names_.size() * 4 / 3)
    this->grow_name_table();
  size_t slot = this->probe(hash, key);
  if (this->slots_[slot] < 0)
    {
      this->slots_[slot] = static_cast<int32_t>(this->names_.size());
      this->names_.push_back(Name_entry{ key, hash,
                                         static_cast<uint32_t>(this->cu_vectors_.size()) });
      this->cu_vectors_.emplace_back();
    }
  std::vector<Cu_entry>& units = this->cu_vectors_[this->names_[this->slots_[slot]].cu_vector];
  // Only a repeat of the last entry (same unit, same flag) is dropped. The same unit with another
  // flag, or after another unit, is added again.
  if (units.empty() || units.back().unit_index != unit_index || units.back().flag != flag)
    units.push_back(Cu_entry{ unit_index, flag });
}

uint32_t
Gdb_index::written_unit_index(int unit_index) const
{
  if (unit_index >= 0)
    return static_cast<uint32_t>(unit_index);
  // Type units follow the compile units in the written lists. With 3 compile units, -1 becomes 3 +
  // 1 - 1 = 3 and -2 becomes 4.
  return static_cast<uint32_t>(this->compile_units_.size()) + static_cast<uint32_t>(-unit_index)
         - 1;
}

// Runs once the input sections have their addresses: the ranges become
// output addresses here, and ranges in sections that did not reach the
// output are dropped.
void
Gdb_index::set_final_data_size()
{
  // do_write needs each name's offset in the pool, so the pool offsets are fixed here, once.
  if (!this->name_pool_.offsets_assigned())
    this->name_pool_.assign_offsets();

  this->address_entries_.clear();
  for (const Range_record& record : this->ranges_)
    for (const Address_range& range : *record.ranges)
      {
        uint64_t base = 0;
        // Section index 0 marks addresses that need no relocation, so the base stays 0.
        if (range.shndx != 0)
          {
            Output_section* os = record.object->output_section(range.shndx);
            if (os == nullptr || Relobj::is_marker(os) || !os->is_address_valid())
              continue;
            // A section the backend rewrote has no fixed offset; its
            // output section knows where it went.
            uint64_t offset = record.object->output_section_offset(range.shndx);
            base = offset != ~static_cast<uint64_t>(0)
                       ? os->address() + offset
                       : os->output_address(record.object, range.shndx, 0);
            // All ones from output_address means the section has no output address, and the range
            // is dropped.
            if (base == ~static_cast<uint64_t>(0))
              continue;
          }
        this->address_entries_.push_back(Address_entry{
            range.start + base, range.end + base, this->written_unit_index(record.unit_index) });
      }

  this->cu_vector_offsets_.clear();
  uint64_t pool_size = 0;
  for (const std::vector<Cu_entry>& units : this->cu_vectors_)
    {
      this->cu_vector_offsets_.push_back(static_cast<uint32_t>(pool_size));
      // Each vector takes a 4-byte count plus 4 bytes per entry; three entries take 16 bytes.
      pool_size += 4 + 4 * units.size();
    }
  // Areas follow the 24-byte header: 16 bytes per compile unit, 24 per type unit, 20 per address
  // row, 8 per slot, then the vectors, then the names. With 2 compile units and 1 type unit, the
  // type list starts at 56 and the address area at 80.
  this->tu_list_offset_ = header_size + 16 * this->compile_units_.size();
  this->address_area_offset_ = this->tu_list_offset_ + 24 * this->type_units_.size();
  this->symbol_table_offset_ = this->address_area_offset_ + 20 * this->address_entries_.size();
  this->constant_pool_offset_ = this->symbol_table_offset_ + 8 * this->slots_.size();
  this->names_offset_ = this->constant_pool_offset_ + pool_size;
  this->set_data_size(this->names_offset_ + this->name_pool_.get_strtab_size());
}

void
Gdb_index::do_write(Mapped_output_file* file)
{
  const int64_t offset = this->offset();
  const uint64_t size = this->data_size();
  unsigned char* const view = file->get_output_view(offset, static_cast<int64_t>(size));
  unsigned char* p = view;

  write32(p, gdb_index_version);
  write32(p + 4, header_size);
  write32(p + 8, this->tu_list_offset_);
  write32(p + 12, this->address_area_offset_);
  write32(p + 16, this->symbol_table_offset_);
  write32(p + 20, this->constant_pool_offset_);
  p += header_size;

  for (const auto& unit : this->compile_units_)
    {
      write64(p, unit.first);
      write64(p + 8, unit.second);
      p += 16;
    }
  // Each assert checks that the bytes written match the offsets set_final_data_size computed; the
  // two must change together.
  quarn_assert(static_cast<uint64_t>(p - view) == this->tu_list_offset_);
  for (const Type_unit& unit : this->type_units_)
    {
      write64(p, unit.offset);
      write64(p + 8, unit.type_offset);
      write64(p + 16, unit.signature);
      p += 24;
    }
  quarn_assert(static_cast<uint64_t>(p - view) == this->address_area_offset_);
  for (const Address_entry& entry : this->address_entries_)
    {
      write64(p, entry.low);
      write64(p + 8, entry.high);
      write32(p + 16, entry.unit);
      p += 20;
    }
  quarn_assert(static_cast<uint64_t>(p - view) == this->symbol_table_offset_);
  for (int32_t slot : this->slots_)
    {
      if (slot < 0)
        {
          // An empty slot is written as a zero name offset and a zero vector offset.
          write32(p, 0);
          write32(p + 4, 0);
        }
      else
        {
          const Name_entry& name = this->names_[slot];
          // Name strings sit right after the vectors, and both symbol-table fields are offsets
          // from the start of the constant pool.
          write32(p, this->names_offset_ + this->name_pool_.get_offset_from_key(name.key)
                         - this->constant_pool_offset_);
          write32(p + 4, this->cu_vector_offsets_[name.cu_vector]);
        }
      p += 8;
    }
  quarn_assert(static_cast<uint64_t>(p - view) == this->constant_pool_offset_);
  for (const std::vector<Cu_entry>& units : this->cu_vectors_)
    {
      write32(p, units.size());
      p += 4;
      for (const Cu_entry& unit : units)
        {
          // The flag takes the top byte of the word and the written unit index the bits below it.
          write32(p, this->written_unit_index(unit.unit_index)
                         | (static_cast<uint32_t>(unit.flag) << 24));
          p += 4;
        }
    }
  quarn_assert(static_cast<uint64_t>(p - view) == this->names_offset_);
  uint64_t names_size = this->name_pool_.get_strtab_size();
  this->name_pool_.write_to_buffer(p, names_size);
  p += names_size;
  quarn_assert(static_cast<uint64_t>(p - view) == size);
  file->write_output_view(offset, static_cast<int64_t>(size), view);
}

void
Gdb_index::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** gdb_index"));
}

void
Gdb_index::count_unit(bool is_type_unit)
{
  // Static, so the counts cover every object of the link, not one index.
  ++(is_type_unit ? type_unit_count : compile_unit_count);
}

void
Gdb_index::count_unit_without_public_names(bool is_type_unit)
{
  ++(is_type_unit ? type_units_without_public_names : compile_units_without_public_names);
}

void
Gdb_index::report_statistics()
{
  // Nothing is printed unless --gdb-index was given.
  if (!link_parameters->options().gdb_index())
    return;
  const char* program = link_parameters->errors()->program_name();
  fprintf(stderr, _("%s: DWARF CUs: %u\n"), program, compile_unit_count);
  fprintf(stderr, _("%s: DWARF CUs without pubnames/pubtypes: %u\n"), program,
          compile_units_without_public_names);
  fprintf(stderr, _("%s: DWARF TUs: %u\n"), program, type_unit_count);
  fprintf(stderr, _("%s: DWARF TUs without pubnames/pubtypes: %u\n"), program,
          type_units_without_public_names);
}

} // namespace quarn
