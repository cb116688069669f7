/*
 * Reads the line-number programs of an object's line section into rows grouped by section and
 * sorted by offset, then answers which file and line an offset belongs to. The constructor does
 * all reading through Read_state, the client the shared line-program reader calls back with each
 * program's header, directories, files and rows, and which supplies relocations and strings; it is
 * dropped when construction ends. Lookups use find_row and format_file_lineno on the sorted rows.
 * Readers come either from for_object, one per object and shared between threads, or from
 * one_lineof's small cache scored by recency and use.
 */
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
#include "common/dwarf/line-program.h"
#include "linker/input/object.h"

namespace quarn
{

// What reading needs and drops once it is done: the sections, their
// relocations; it takes the tables and rows the shared reader finds.
template<int size, bool big_endian>
struct Sized_dwarf_line_info<size, big_endian>::Read_state : public Line_program_client
{
  Sized_dwarf_line_info* info;
  Object* object;
  Debug_section_map map;
  unsigned int line_shndx;
  // DATA holds the line section, RELOCS its relocations when the object is relocatable.
  Debug_section_data data;
  Debug_relocs relocs;
  // Loaded when a version 5 entry points into them.
  Debug_section_data line_str;
  Debug_section_data str;
  // When not -1U, only rows of this section are kept.
  unsigned int read_shndx;

  unsigned int relocate(uint64_t at, uint64_t* value) override
  { return this->relocs.apply(at, value); }

  const char* string_at(bool is_line_str, unsigned int shndx, uint64_t offset) override
  {
    // Section 0 means the object's string section of that kind from MAP; a different section
    // replaces the one loaded before.
    Debug_section_data* strings = is_line_str ? &this->line_str : &this->str;
    if (shndx == 0)
      shndx = this->map.section(is_line_str ? Debug_section_map::LINE_STR
                                            : Debug_section_map::STR);
    if (strings->shndx() != shndx)
      strings->load(this->object, shndx);
    if (!strings->loaded() || offset >= strings->size())
      return nullptr;
    const char* s = reinterpret_cast<const char*>(strings->start() + offset);
    // A string with no terminator before the section's end gives null rather than being read past
    // it.
    if (memchr(s, 0, static_cast<size_t>(strings->size() - offset)) == nullptr)
      return nullptr;
    return s;
  }

  // Directory 0 is the compilation directory, which versions 2 to 4
  // leave implicit: it is kept empty, so that both name a file alike.
  void begin_program(const Line_program_header&) override
  {
    // Each program gets its own directory and file tables, so a row's PROGRAM index picks the
    // tables it was read with.
    this->info->directories_.emplace_back();
    this->info->files_.emplace_back();
  }

  void add_directory(const char* path) override
  {
    // The first directory is always stored empty, whatever PATH says; a null path also stores an
    // empty entry.
    std::vector<std::string>& dirs = this->info->directories_.back();
    if (dirs.empty() || path == nullptr)
      dirs.emplace_back();
    else
      dirs.emplace_back(path);
  }

  void add_file(uint64_t dir, const char* path) override
  {
    // A file seen before any directory still finds an empty directory 0, and an out-of-range
    // directory index falls back to 0.
    std::vector<std::string>& dirs = this->info->directories_.back();
    if (dirs.empty())
      dirs.emplace_back();
    if (dir >= dirs.size())
      dir = 0;
    this->info->files_.back().emplace_back(static_cast<unsigned int>(dir),
                                           path != nullptr ? path : "");
  }

  void add_row(const Line_row_event& row) override
  {
    // Rows with section index 0 are stored under -1U, the key lookups use for objects that are not
    // relocatable; an end of sequence is stored with line -1.
    unsigned int shndx = row.shndx != 0 ? row.shndx : -1U;
    this->info->add_row(shndx, static_cast<int64_t>(row.address), row.file,
                        row.end_sequence ? -1 : static_cast<int32_t>(row.line), this->read_shndx);
  }

  void unrelocated_address() override
  {
    // In a relocatable object, any address left unrelocated makes the whole reader answer nothing.
    if (this->info->is_relocatable_)
      this->info->data_valid_ = false;
  }

  // The warning for a line program that cannot be read.
  void report_corrupt() override
  {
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
  state.info = this;
  state.object = object;
  state.map.build(object);
  state.line_shndx = state.map.section(Debug_section_map::LINE);
  state.read_shndx = read_shndx;
  // Without a line section or its data the reader stays invalid and answers every query with an
  // empty string.
  if (state.line_shndx == 0 || !state.data.load(object, state.line_shndx))
    return;
  unsigned int reloc_type = 0;
  unsigned int reloc_shndx = state.map.reloc_section(state.line_shndx, &reloc_type);
  // A relocatable object must also have its symbol table and relocations, or the reader stays
  // invalid.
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
  // Rows are gathered only now; each section's rows are then sorted by offset, with rows marked
  // last_for_offset placed before the others at the same offset.
  this->data_valid_ = true;
  read_line_programs(state.data.start(), state.data.size(), big_endian, size / 8, &state);

  for (auto& entry : this->line_map_)
    std::sort(entry.second.begin(), entry.second.end(), [](const Line_row& a, const Line_row& b) {
      if (a.offset != b.offset)
        return a.offset < b.offset;
      return a.last_for_offset > b.last_for_offset;
    });
}

template<int size, bool big_endian>
void
Sized_dwarf_line_info<size, big_endian>::add_row(unsigned int shndx, int64_t address,
                                                 unsigned int file, int line,
                                                 unsigned int read_shndx)
{
  // When reading for one section, rows of other sections are dropped; rows with no section are
  // kept.
  if (read_shndx != -1U && shndx != -1U && shndx != read_shndx)
    return;
  Row_vector& rows = this->line_map_[shndx];
  // A second row at the same address, both with lines, clears the earlier row's mark, so the sort
  // places the later row ahead of it.
  if (!rows.empty() && rows.back().offset == address && rows.back().line != -1 && line != -1)
    rows.back().last_for_offset = 0;
  Line_row row;
  row.offset = address;
  // The index of the program being read, the last one begin_program added.
  row.program = static_cast<int32_t>(this->files_.size() - 1);
  row.file = file & 0x7fffffffU;
  row.last_for_offset = 1;
  row.line = line;
  rows.push_back(row);
}

template<int size, bool big_endian>
const typename Sized_dwarf_line_info<size, big_endian>::Line_row*
Sized_dwarf_line_info<size, big_endian>::find_row(const Row_vector& rows, int64_t offset,
                                                  size_t* index) const
{
  // ROWS must be sorted by offset. An exact match gives the first row at that offset with a line;
  // otherwise the run at the nearest lower offset is searched, so with rows at 0x10 and 0x20 a
  // query for 0x18 answers from 0x10. A query below or past every row, or an exact offset with
  // only end-of-sequence rows, gives null.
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
  // Step back to the start of that lower run, since lower_bound left IT just after its end.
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
  // A file with neither name nor directory prints as (unknown).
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
  // Relocatable objects key rows by section; others store every row under -1U, so SHNDX is ignored
  // for them.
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

  // Later rows add distinct file:line pairs: rows at the asked offset count unless they end a
  // sequence or repeat the last pair, later offsets stop at an end of sequence, and once past the
  // asked offset the walk stops when four or more are listed.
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

// The four ELF class and byte-order combinations make_line_info can construct.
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
  // Any ELF class other than 32 or 64 is not expected here.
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
  // STAMP is the recency from next_stamp; USES counts hits up to 31, which keeps the shift in the
  // eviction score within 32 bits.
  uint32_t stamp;
  uint32_t uses;
};

std::vector<Line_cache_entry> line_info_cache;
uint32_t line_cache_stamp = 0;

uint32_t
next_stamp()
{
  uint32_t stamp = line_cache_stamp;
  // The counter stops rising at 0x80000000 instead of wrapping back to 0.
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
    // The slot is found or made under the lock; it lives in its own allocation, so its address
    // survives later insertions into the map.
    std::unique_ptr<Line_info_slot>& p = line_info_by_object[object];
    if (p == nullptr)
      p.reset(new Line_info_slot);
    slot = p.get();
  }
  // The reader is built once per object outside the lock; concurrent callers for the same object
  // wait in call_once while others proceed.
  std::call_once(slot->once, [slot, object]() { slot->info.reset(make_line_info(object)); });
  return slot->info.get();
}

std::string
Dwarf_line_info::one_lineof(Object* object, unsigned int shndx, uint64_t offset,
                            int cache_size, std::vector<std::string>* other_lines)
{
  Dwarf_line_info* info = nullptr;
  // A hit refreshes the entry's stamp and counts a use; a miss builds a new reader with no uses.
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
          // Lowest score goes first: an entry stamped 10 with no uses scores 11 and goes before
          // one stamped 5 with three uses, which scores 13. A negative CACHE_SIZE acts as 0,
          // evicting even the reader just used, after its answer was taken.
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
  // Deletes only the readers of one_lineof's cache; those kept by for_object are untouched.
  for (Line_cache_entry& entry : line_info_cache)
    delete entry.info;
  line_info_cache.clear();
}

} // namespace quarn
