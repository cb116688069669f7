#include "linker/debug/dwarf_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/debug/debug-sections.h"
#include "linker/debug/dwarf-cursor.h"
#include "linker/debug/dwarf.h"
#include "linker/input/object.h"

namespace quarn
{

template<int size, bool big_endian>
struct Sized_dwarf_line_info<size, big_endian>::Read_state
{
  Object* object;
  Debug_section_map map;
  unsigned int line_shndx;
  Debug_section_data data;
  Debug_relocs relocs;
  // Loaded when a version 5 entry points into them.
  Debug_section_data line_str;
  Debug_section_data str;
  unsigned int read_shndx;
  // The line program being read.
  Dwarf_cursor cursor{ nullptr, nullptr, false };
  bool corrupt;

  uint64_t section_offset() const
  { return static_cast<uint64_t>(this->cursor.position() - this->data.start()); }

  // The warning for a line program that cannot be read; reading the
  // program stops.
  void report_corrupt()
  {
    if (this->corrupt)
      return;
    this->corrupt = true;
    report_warning(_("%s: corrupt debug info in %s"), this->object->name().c_str(),
                   this->object->section_name(this->line_shndx).c_str());
  }
};

template<int size, bool big_endian>
Sized_dwarf_line_info<size, big_endian>::Sized_dwarf_line_info(Object* object,
                                                               unsigned int read_shndx)
  : data_valid_(false), is_relocatable_(false), directories_(), files_(), line_map_()
{
  Read_state state;
  state.object = object;
  state.map.build(object);
  state.line_shndx = state.map.section(Debug_section_map::LINE);
  state.read_shndx = read_shndx;
  state.corrupt = false;
  if (state.line_shndx == 0 || !state.data.load(object, state.line_shndx))
    return;
  unsigned int reloc_type = 0;
  unsigned int reloc_shndx = state.map.reloc_section(state.line_shndx, &reloc_type);
  if (reloc_shndx != 0)
    {
      this->is_relocatable_ = true;
      unsigned int symtab = state.map.symtab_section();
      if (symtab == 0)
        return;
      uint64_t symbols_size;
      const unsigned char* symbols = object->section_contents(symtab, &symbols_size, false);
      if (!state.relocs.load(object, symbols, symbols_size, reloc_shndx, reloc_type))
        return;
    }
  this->data_valid_ = true;
  this->read_line_mappings(&state);
}

template<int size, bool big_endian>
void
Sized_dwarf_line_info<size, big_endian>::read_line_mappings(Read_state* state)
{
  const unsigned char* p = state->data.start();
  const unsigned char* end = state->data.end();
  while (p < end)
    {
      state->corrupt = false;
      state->cursor = Dwarf_cursor(p, end, big_endian);
      Line_program_header header;
      Dwarf_cursor& cursor = state->cursor;
      uint64_t length = cursor.read_u32();
      header.offset_size = 4;
      if (length == 0xffffffff)
        {
          length = cursor.read_u64();
          header.offset_size = 8;
        }
      // Without a length that fits, the next program cannot be found.
      if (cursor.failed() || length > cursor.left())
        {
          state->report_corrupt();
          break;
        }
      p = cursor.position() + length;
      cursor.narrow(p);
      if (!this->read_header(state, &header))
        continue;
      this->directories_.emplace_back();
      this->files_.emplace_back();
      bool tables_read = header.version >= 5 ? this->read_v5_tables(state, header)
                                             : this->read_v4_tables(state);
      if (!tables_read)
        {
          state->report_corrupt();
          continue;
        }
      if (!this->read_lines(state, header))
        state->report_corrupt();
    }

  for (auto& entry : this->line_map_)
    std::sort(entry.second.begin(), entry.second.end(), [](const Line_row& a, const Line_row& b) {
      if (a.offset != b.offset)
        return a.offset < b.offset;
      return a.last_for_offset > b.last_for_offset;
    });
}

template<int size, bool big_endian>
bool
Sized_dwarf_line_info<size, big_endian>::read_header(Read_state* state,
                                                     Line_program_header* header)
{
  Dwarf_cursor& cursor = state->cursor;
  header->version = cursor.read_u16();
  header->address_size = size / 8;
  if (header->version >= 5)
    {
      header->address_size = cursor.read_u8();
      cursor.read_u8();  // segment selector size
    }
  cursor.read_fixed(header->offset_size);  // header length
  header->min_insn_length = cursor.read_u8();
  unsigned int max_ops = header->version >= 4 ? cursor.read_u8() : 1;
  header->default_is_stmt = cursor.read_u8() != 0;
  header->line_base = static_cast<int8_t>(cursor.read_u8());
  header->line_range = cursor.read_u8();
  header->opcode_base = cursor.read_u8();
  // A program of an unknown version, for several operations per
  // instruction, or whose special opcodes would divide by zero cannot be
  // run.
  if (cursor.failed() || header->version < 2 || header->version > 5 || max_ops != 1
      || header->line_range == 0 || header->opcode_base == 0)
    {
      state->report_corrupt();
      return false;
    }
  header->std_opcode_lengths[0] = 0;
  for (unsigned int i = 1; i < header->opcode_base; ++i)
    header->std_opcode_lengths[i] = cursor.read_u8();
  if (cursor.failed())
    {
      state->report_corrupt();
      return false;
    }
  return true;
}

template<int size, bool big_endian>
bool
Sized_dwarf_line_info<size, big_endian>::read_v4_tables(Read_state* state)
{
  Dwarf_cursor& cursor = state->cursor;
  std::vector<std::string>& dirs = this->directories_.back();
  std::vector<std::pair<unsigned int, std::string>>& files = this->files_.back();
  dirs.emplace_back();
  files.emplace_back(0, std::string());
  for (;;)
    {
      const char* dir = cursor.read_string();
      if (dir == nullptr)
        return false;
      if (*dir == '\0')
        break;
      dirs.emplace_back(dir);
    }
  for (;;)
    {
      const char* name = cursor.read_string();
      if (name == nullptr)
        return false;
      if (*name == '\0')
        break;
      uint64_t dir = cursor.read_uleb();
      cursor.read_uleb();  // modification time
      cursor.read_uleb();  // length
      if (cursor.failed())
        return false;
      if (dir >= dirs.size())
        dir = 0;
      files.emplace_back(static_cast<unsigned int>(dir), name);
    }
  return true;
}

template<int size, bool big_endian>
bool
Sized_dwarf_line_info<size, big_endian>::read_entry_format(
    Read_state* state, std::vector<std::pair<uint64_t, uint64_t>>* format)
{
  Dwarf_cursor& cursor = state->cursor;
  unsigned int count = cursor.read_u8();
  bool has_path = false;
  for (unsigned int i = 0; i < count && !cursor.failed(); ++i)
    {
      uint64_t type = cursor.read_uleb();
      uint64_t form = cursor.read_uleb();
      // A path must take room, so that a table of many entries cannot
      // be read without moving.
      if (type == DW_LNCT_path)
        {
          if (form != DW_FORM_string && form != DW_FORM_line_strp && form != DW_FORM_strp
              && form != DW_FORM_strx && (form < DW_FORM_strx1 || form > DW_FORM_strx4))
            return false;
          has_path = true;
        }
      format->emplace_back(type, form);
    }
  return !cursor.failed() && has_path;
}

// Reads one field of a version 5 directory or file entry: a string into
// *TEXT, a number into *NUMBER.
template<int size, bool big_endian>
bool
Sized_dwarf_line_info<size, big_endian>::read_entry_value(Read_state* state,
                                                          const Line_program_header& header,
                                                          uint64_t form, std::string* text,
                                                          uint64_t* number)
{
  Dwarf_cursor& cursor = state->cursor;
  switch (form)
    {
    case DW_FORM_string:
      {
        const char* s = cursor.read_string();
        if (s != nullptr)
          *text = s;
      }
      break;
    case DW_FORM_line_strp:
    case DW_FORM_strp:
      {
        uint64_t at = state->section_offset();
        uint64_t offset = cursor.read_fixed(header.offset_size);
        if (cursor.failed())
          return false;
        unsigned int shndx = state->relocs.apply(at, &offset);
        bool is_line_str = form == DW_FORM_line_strp;
        Debug_section_data* strings = is_line_str ? &state->line_str : &state->str;
        if (shndx == 0)
          shndx = state->map.section(is_line_str ? Debug_section_map::LINE_STR
                                                 : Debug_section_map::STR);
        if (strings->shndx() != shndx)
          strings->load(state->object, shndx);
        text->clear();
        if (strings->loaded() && offset < strings->size())
          {
            const char* s = reinterpret_cast<const char*>(strings->start() + offset);
            const void* nul = memchr(s, 0, static_cast<size_t>(strings->size() - offset));
            if (nul != nullptr)
              text->assign(s, static_cast<const char*>(nul));
          }
      }
      break;
    case DW_FORM_strx:
    case DW_FORM_udata:
      *number = cursor.read_uleb();
      break;
    case DW_FORM_data1: case DW_FORM_strx1:
      *number = cursor.read_fixed(1);
      break;
    case DW_FORM_data2: case DW_FORM_strx2:
      *number = cursor.read_fixed(2);
      break;
    case DW_FORM_strx3:
      *number = cursor.read_fixed(3);
      break;
    case DW_FORM_data4: case DW_FORM_strx4:
      *number = cursor.read_fixed(4);
      break;
    case DW_FORM_data8:
      *number = cursor.read_fixed(8);
      break;
    case DW_FORM_data16:
      cursor.skip(16);
      break;
    case DW_FORM_block:
      cursor.skip(cursor.read_uleb());
      break;
    case DW_FORM_sdata:
      *number = static_cast<uint64_t>(cursor.read_sleb());
      break;
    default:
      return false;
    }
  return !cursor.failed();
}

// Version 5 tables say what their entries hold. Directory 0 is the
// compilation directory, which versions 2 to 4 leave implicit: it is kept
// empty, so that both name a file alike.
template<int size, bool big_endian>
bool
Sized_dwarf_line_info<size, big_endian>::read_v5_tables(Read_state* state,
                                                        const Line_program_header& header)
{
  Dwarf_cursor& cursor = state->cursor;
  std::vector<std::string>& dirs = this->directories_.back();
  std::vector<std::pair<unsigned int, std::string>>& files = this->files_.back();
  std::vector<std::pair<uint64_t, uint64_t>> format;
  if (!this->read_entry_format(state, &format))
    return false;
  uint64_t count = cursor.read_uleb();
  for (uint64_t i = 0; i < count; ++i)
    {
      std::string path;
      for (const auto& field : format)
        {
          std::string text;
          uint64_t number = 0;
          if (!this->read_entry_value(state, header, field.second, &text, &number))
            return false;
          if (field.first == DW_LNCT_path)
            path = std::move(text);
        }
      dirs.push_back(i == 0 ? std::string() : std::move(path));
    }
  if (dirs.empty())
    dirs.emplace_back();

  format.clear();
  if (!this->read_entry_format(state, &format))
    return false;
  count = cursor.read_uleb();
  for (uint64_t i = 0; i < count; ++i)
    {
      std::string path;
      uint64_t dir = 0;
      for (const auto& field : format)
        {
          std::string text;
          uint64_t number = 0;
          if (!this->read_entry_value(state, header, field.second, &text, &number))
            return false;
          if (field.first == DW_LNCT_path)
            path = std::move(text);
          else if (field.first == DW_LNCT_directory_index)
            dir = number;
        }
      if (dir >= dirs.size())
        dir = 0;
      files.emplace_back(static_cast<unsigned int>(dir), std::move(path));
    }
  return !cursor.failed();
}

template<int size, bool big_endian>
void
Sized_dwarf_line_info<size, big_endian>::add_row(unsigned int shndx, int64_t address,
                                                 unsigned int file, int line,
                                                 unsigned int read_shndx)
{
  if (read_shndx != -1U && shndx != -1U && shndx != read_shndx)
    return;
  Row_vector& rows = this->line_map_[shndx];
  if (!rows.empty() && rows.back().offset == address && rows.back().line != -1 && line != -1)
    rows.back().last_for_offset = 0;
  Line_row row;
  row.offset = address;
  row.program = static_cast<int32_t>(this->files_.size() - 1);
  row.file = file & 0x7fffffffU;
  row.last_for_offset = 1;
  row.line = line;
  rows.push_back(row);
}

// Runs the line program of the current unit; false when it breaks off
// before the end of its unit.
template<int size, bool big_endian>
bool
Sized_dwarf_line_info<size, big_endian>::read_lines(Read_state* state,
                                                    const Line_program_header& header)
{
  Dwarf_cursor& cursor = state->cursor;
  const unsigned int read_shndx = state->read_shndx;
  const unsigned int line_range = header.line_range;
  const unsigned int opcode_base = header.opcode_base;
  const uint64_t min_insn = header.min_insn_length;
  while (!cursor.at_end())
    {
      unsigned int file = 1;
      uint64_t address = 0;
      uint32_t line = 1;
      unsigned int shndx = -1U;
      bool end_sequence = false;
      // A sequence that runs to the end of its unit simply ends there.
      while (!end_sequence && !cursor.at_end())
        {
          unsigned int opcode = cursor.read_u8();
          if (opcode >= opcode_base)
            {
              unsigned int adjusted = opcode - opcode_base;
              address += min_insn * (adjusted / line_range);
              line += static_cast<uint32_t>(header.line_base
                                            + static_cast<int>(adjusted % line_range));
              this->add_row(shndx, static_cast<int64_t>(address), file,
                            static_cast<int32_t>(line), read_shndx);
              continue;
            }
          switch (opcode)
            {
            case DW_LNS_extended_op:
              {
                uint64_t length = cursor.read_uleb();
                if (cursor.failed() || length > cursor.left())
                  return false;
                if (length == 0)
                  break;
                const unsigned char* next = cursor.position() + length;
                unsigned int sub = cursor.read_u8();
                switch (sub)
                  {
                  case DW_LNE_end_sequence:
                    end_sequence = true;
                    this->add_row(shndx, static_cast<int64_t>(address), file, -1, read_shndx);
                    break;
                  case DW_LNE_set_address:
                    {
                      uint64_t width = length - 1;
                      if (width == 0 || width > 8)
                        return false;
                      uint64_t at = state->section_offset();
                      address = cursor.read_fixed(static_cast<unsigned int>(width));
                      unsigned int target = state->relocs.apply(at, &address);
                      if (target != 0)
                        shndx = target;
                      else if (this->is_relocatable_)
                        this->data_valid_ = false;
                    }
                    break;
                  case DW_LNE_define_file:
                    {
                      const char* name = cursor.read_string();
                      uint64_t dir = cursor.read_uleb();
                      if (name != nullptr && !cursor.failed())
                        {
                          if (dir >= this->directories_.back().size())
                            dir = 0;
                          this->files_.back().emplace_back(static_cast<unsigned int>(dir),
                                                           name);
                        }
                    }
                    break;
                  default:
                    break;
                  }
                if (cursor.failed() || cursor.position() > next)
                  return false;
                cursor.set_position(next);
              }
              break;
            case DW_LNS_copy:
              this->add_row(shndx, static_cast<int64_t>(address), file,
                            static_cast<int32_t>(line), read_shndx);
              break;
            case DW_LNS_advance_pc:
              address += min_insn * cursor.read_uleb();
              break;
            case DW_LNS_advance_line:
              line += static_cast<uint32_t>(cursor.read_sleb());
              break;
            case DW_LNS_set_file:
              file = static_cast<unsigned int>(cursor.read_uleb());
              break;
            case DW_LNS_set_column:
              cursor.read_uleb();
              break;
            case DW_LNS_negate_stmt:
            case DW_LNS_set_basic_block:
              break;
            case DW_LNS_const_add_pc:
              address += min_insn * ((255 - opcode_base) / line_range);
              break;
            case DW_LNS_fixed_advance_pc:
              address += cursor.read_u16();
              break;
            default:
              for (unsigned int i = 0; i < header.std_opcode_lengths[opcode]; ++i)
                cursor.read_uleb();
              break;
            }
          if (cursor.failed())
            return false;
        }
    }
  return true;
}

template<int size, bool big_endian>
const typename Sized_dwarf_line_info<size, big_endian>::Line_row*
Sized_dwarf_line_info<size, big_endian>::find_row(const Row_vector& rows, int64_t offset,
                                                  size_t* index) const
{
  auto it = std::lower_bound(rows.begin(), rows.end(), offset,
                             [](const Line_row& row, int64_t o) { return row.offset < o; });
  if (it == rows.end())
    return nullptr;
  if (it->offset == offset)
    {
      for (; it != rows.end() && it->offset == offset; ++it)
        if (it->line != -1)
          {
            *index = static_cast<size_t>(it - rows.begin());
            return &*it;
          }
      return nullptr;
    }
  if (it == rows.begin())
    return nullptr;
  // The run of rows at the offset just below the asked one.
  int64_t below = (it - 1)->offset;
  while (it != rows.begin() && (it - 1)->offset == below)
    --it;
  for (; it != rows.end() && it->offset == below; ++it)
    if (it->line != -1)
      {
        *index = static_cast<size_t>(it - rows.begin());
        return &*it;
      }
  return nullptr;
}

template<int size, bool big_endian>
std::string
Sized_dwarf_line_info<size, big_endian>::format_file_lineno(const Line_row& row) const
{
  // A row naming a file its table lacks has no answer.
  size_t program = static_cast<size_t>(row.program);
  if (program >= this->files_.size() || row.file >= this->files_[program].size())
    return std::string();
  const std::pair<unsigned int, std::string>& file = this->files_[program][row.file];
  const std::vector<std::string>& dirs = this->directories_[program];
  std::string text;
  if (file.first < dirs.size() && !dirs[file.first].empty() && file.second[0] != '/')
    {
      text = dirs[file.first];
      text += '/';
    }
  text += file.second;
  if (text.empty())
    text = "(unknown)";
  char buf[16];
  snprintf(buf, sizeof buf, ":%d", row.line);
  text += buf;
  return text;
}

template<int size, bool big_endian>
std::string
Sized_dwarf_line_info<size, big_endian>::do_lineof(unsigned int shndx, uint64_t offset,
                                                   std::vector<std::string>* other_lines) const
{
  if (!this->data_valid_)
    return std::string();
  auto p = this->line_map_.find(this->is_relocatable_ ? shndx : -1U);
  if (p == this->line_map_.end() || p->second.empty())
    return std::string();
  const Row_vector& rows = p->second;
  const int64_t asked = static_cast<int64_t>(offset);
  size_t index;
  const Line_row* row = this->find_row(rows, asked, &index);
  if (row == nullptr)
    return std::string();
  std::string result = this->format_file_lineno(*row);
  if (result.empty())
    return result;
  const bool trace = link_parameters->is_debugging_enabled(DEBUG_LOCATION);
  if (trace)
    link_parameters->errors()->emit_debug("do_lineof: canonical result: %s", result.c_str());

  if (other_lines != nullptr)
    {
      uint32_t last_file = row->file;
      int32_t last_line = row->line;
      for (size_t i = index + 1; i < rows.size(); ++i)
        {
          const Line_row& r = rows[i];
          bool at_asked = r.offset == asked;
          if (at_asked && (r.line == -1 || (r.file == last_file && r.line == last_line)))
            continue;
          if (!at_asked && r.line == -1)
            break;
          if (r.file != last_file || r.line != last_line || at_asked)
            {
              std::string text = this->format_file_lineno(r);
              if (!text.empty())
                {
                  if (trace)
                    link_parameters->errors()->emit_debug("do_lineof: other: %s",
                                                          text.c_str());
                  other_lines->push_back(std::move(text));
                }
              last_file = r.file;
              last_line = r.line;
            }
          if (r.offset > asked && other_lines->size() >= 4)
            break;
        }
    }
  return result;
}

template class Sized_dwarf_line_info<32, false>;
template class Sized_dwarf_line_info<32, true>;
template class Sized_dwarf_line_info<64, false>;
template class Sized_dwarf_line_info<64, true>;

// Readers made for an object of OBJECT's class.

namespace
{

Dwarf_line_info*
make_line_info(Object* object)
{
  int elfsize = object->elfsize();
  bool big_endian = object->is_big_endian();
  if (elfsize == 32)
    return big_endian ? static_cast<Dwarf_line_info*>(new Sized_dwarf_line_info<32, true>(object))
                      : new Sized_dwarf_line_info<32, false>(object);
  if (elfsize == 64)
    return big_endian ? static_cast<Dwarf_line_info*>(new Sized_dwarf_line_info<64, true>(object))
                      : new Sized_dwarf_line_info<64, false>(object);
  quarn_unreachable();
}

// The readers kept for messages, one per object that needed one. The map
// is guarded by its lock; each slot is filled once, outside it, so that
// objects of different tasks are read at the same time.
struct Line_info_slot
{
  std::once_flag once;
  std::unique_ptr<Dwarf_line_info> info;
};

std::mutex line_info_lock;
std::unordered_map<const Object*, std::unique_ptr<Line_info_slot>> line_info_by_object;

// The cache of the one-definition-rule check.
struct Line_cache_entry
{
  Object* object;
  Dwarf_line_info* info;
  uint32_t stamp;
  uint32_t uses;
};

std::vector<Line_cache_entry> line_info_cache;
uint32_t line_cache_stamp = 0;

uint32_t
next_stamp()
{
  uint32_t stamp = line_cache_stamp;
  if (line_cache_stamp < 0x80000000U)
    ++line_cache_stamp;
  return stamp;
}

} // namespace

const Dwarf_line_info*
Dwarf_line_info::for_object(Object* object)
{
  Line_info_slot* slot;
  {
    std::lock_guard<std::mutex> guard(line_info_lock);
    std::unique_ptr<Line_info_slot>& p = line_info_by_object[object];
    if (p == nullptr)
      p.reset(new Line_info_slot);
    slot = p.get();
  }
  std::call_once(slot->once, [slot, object]() { slot->info.reset(make_line_info(object)); });
  return slot->info.get();
}

std::string
Dwarf_line_info::one_lineof(Object* object, unsigned int shndx, uint64_t offset,
                            int cache_size, std::vector<std::string>* other_lines)
{
  Dwarf_line_info* info = nullptr;
  for (Line_cache_entry& entry : line_info_cache)
    if (entry.object == object)
      {
        entry.stamp = next_stamp();
        if (entry.uses < 31)
          ++entry.uses;
        info = entry.info;
        break;
      }
  if (info == nullptr)
    {
      info = make_line_info(object);
      line_info_cache.push_back(Line_cache_entry{ object, info, next_stamp(), 0 });
    }
  std::string result = info->lineof(shndx, offset, other_lines);

  // Evict by age, with a bonus that doubles with every use.
  while (line_info_cache.size() > static_cast<size_t>(std::max(cache_size, 0)))
    {
      size_t lowest = 0;
      uint32_t lowest_score = ~0U;
      for (size_t i = 0; i < line_info_cache.size(); ++i)
        {
          uint32_t score = line_info_cache[i].stamp + (1U << line_info_cache[i].uses);
          if (i == 0 || score < lowest_score)
            {
              lowest = i;
              lowest_score = score;
            }
        }
      delete line_info_cache[lowest].info;
      line_info_cache.erase(line_info_cache.begin() + static_cast<std::ptrdiff_t>(lowest));
    }
  return result;
}

void
Dwarf_line_info::flush_line_info_cache()
{
  for (Line_cache_entry& entry : line_info_cache)
    delete entry.info;
  line_info_cache.clear();
}

} // namespace quarn
