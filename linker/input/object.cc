/*
 * Turns ELF relocatable inputs into linker objects and answers questions about their sections and
 * symbols. make_elf_object checks the identification bytes, fixes the link target and builds a
 * sized object, whose do_initial_setup records the section count. base_read_symbols reads the
 * section headers and names, finds the symbol table and its extended index, scans for .eh_frame
 * and compressed sections, and leaves held views in Read_symbols_views. do_add_symbols later hands
 * those views to the global table and releases them. Input_object_list collects the objects and
 * keeps one shared library per soname.
 */
#include "linker/core/bounded-name.h"
#include "linker/input/object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "demangle.h"
#include "linker/debug/dwarf_reader.h"
#include "linker/core/exit.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/compressed.h"
#include "linker/input/dynobj.h"
#include "linker/input/plugin.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// A printf-formatted message as a string.
std::string
vformat(const char* format, va_list args)
{
  char* buf = nullptr;
  // vasprintf allocates the buffer itself; a negative return means no usable buffer exists, which
  // is reported as running out of memory.
  if (vasprintf(&buf, format, args) < 0)
    report_out_of_memory();
  std::string s(buf);
  // The text is copied into the string before the malloc'd buffer is released.
  free(buf);
  return s;
}

// The NUL-terminated name at OFFSET of a SIZE-byte string table, or null
// when the offset or the terminator lies outside the table.
const char*
bounded_string(const unsigned char* table, uint64_t size, uint64_t offset)
{
  // Only the pointer type differs from bounded_name, which does the bounds check.
  return bounded_name(reinterpret_cast<const char*>(table), size, offset);
}

// The one empty section all zero-sized contents point to.
const unsigned char empty_contents[1] = { 0 };

} // namespace

// Read_symbols_views.

Read_symbols_views::~Read_symbols_views()
{
  // Any of these may already be null, for example after do_add_symbols released the symbol views,
  // and delete of a null pointer does nothing.
  delete this->section_headers;
  delete this->section_names;
  delete this->symbols;
  delete this->symbol_names;
  delete this->versym;
  delete this->verdef;
  delete this->verneed;
}

// Object.

Object::Object(const std::string& name, Input_file* input_file, bool is_dynamic, off_t offset)
  : name_(name), input_file_(input_file), offset_(offset), shnum_(-1U), is_dynamic_(is_dynamic),
    is_needed_(false), uses_split_stack_(false), has_no_split_stack_(false), no_export_(false),
    is_in_system_directory_(false), as_needed_(false)
{
  // Each object counts as a user of its file, and the destructor's decrement balances this;
  // objects without an input file skip both steps.
  if (input_file != nullptr)
    {
      input_file->file().increment_object_count();
      this->is_in_system_directory_ = input_file->found_in_system_directory();
      this->as_needed_ = input_file->positional_options().as_needed();
    }
}

Object::~Object()
{
  // A plugin may still hold a handle to this object; it must find nothing.
  if (link_parameters->options_valid() && link_parameters->options().has_plugins())
    link_parameters->options().plugin_registry()->forget_object(this);
  // Undoes the constructor's increment on the shared file's object count.
  if (this->input_file_ != nullptr)
    this->input_file_->file().decrement_object_count();
  // Early-expanded compressed sections are malloc'd buffers held in map entries, so they are freed
  // here before the map itself goes.
  this->free_expanded_section_contents();
}

namespace
{

// "NAME: MESSAGE" as a counted error.
void report_object_error(const std::string& name, const char* format, va_list args)
{
  std::string message = vformat(format, args);
  quarn::report_error("%s: %s", name.c_str(), message.c_str());
}

} // namespace

// Unlike report_error, this also marks the input as damaged, so it fits structural problems found
// while reading the file.
void
Object::error(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  report_object_error(this->name_, format, args);
  va_end(args);
  // The reader's reports are about the file's structure.
  note_damaged_input();
}

// A counted error only; the input is not marked as damaged.
void
Object::report_error(const char* format, ...) const
{
  va_list args;
  va_start(args, format);
  report_object_error(this->name_, format, args);
  va_end(args);
}

// The same report as error, but callable on a const object.
void
Object::report_damage(const char* format, ...) const
{
  va_list args;
  va_start(args, format);
  report_object_error(this->name_, format, args);
  va_end(args);
  note_damaged_input();
}

// Needs an input file, because the pointer is dereferenced without a check.
Timespec
Object::do_file_mtime()
{
  return this->input_file()->file().modification_time();
}

// An object's extended index table can be set at most once, and the object takes ownership of it;
// a second set is a logic error.
void
Object::set_xindex(Symtab_xindex* xindex)
{
  if (this->xindex_ != nullptr)
    quarn_unreachable();
  this->xindex_.reset(xindex);
}

// Only subclasses that have output sections answer this; reaching the base version is a logic
// error, as it is for the two methods below.
Output_section*
Object::do_output_section(unsigned int) const
{
  quarn_unreachable();
}

uint64_t
Object::do_output_section_address(unsigned int)
{
  quarn_unreachable();
}

uint64_t
Object::do_output_section_offset(unsigned int) const
{
  quarn_unreachable();
}

// Returns true only for the two split-stack note names, setting the matching flag; any other name
// leaves both flags unchanged.
bool
Object::note_split_stack_section(const char* name)
{
  if (std::strcmp(name, ".note.GNU-split-stack") == 0)
    {
      this->uses_split_stack_ = true;
      return true;
    }
  if (std::strcmp(name, ".note.GNU-no-split-stack") == 0)
    {
      this->has_no_split_stack_ = true;
      return true;
    }
  return false;
}

// A section named .gnu.warning.SYM attaches a warning to SYM: its contents become the text, or the
// symbol name itself when the section is empty. For example, .gnu.warning.foo holding "use bar"
// records "use bar" against foo.
bool
Object::note_warning_section(const char* name, unsigned int shndx,
                             Global_symbol_table* symtab)
{
  // sizeof prefix - 1 drops the terminating NUL, so the compare covers just the 13 prefix
  // characters.
  static const char prefix[] = ".gnu.warning.";
  if (std::strncmp(name, prefix, sizeof prefix - 1) != 0)
    return false;
  const char* symbol = name + sizeof prefix - 1;
  uint64_t len;
  const unsigned char* contents = this->section_contents(shndx, &len, false);
  // The text is built from the section length, so the contents need not be NUL-terminated.
  std::string text = (len == 0
                      ? std::string(symbol)
                      : std::string(reinterpret_cast<const char*>(contents), len));
  record_symbol_warning(symtab, symbol, this, text);
  return true;
}

// Returns a section's bytes, expanded when the compressed map lists it. An entry that already
// holds contents returns that shared buffer with *is_new false. Otherwise a fresh malloc'd buffer
// comes back with *is_new true; nothing here stores it, so the caller must free it.
const unsigned char*
Object::expanded_section_contents(unsigned int shndx, uint64_t* plen, bool* is_new,
                                  uint64_t* palign)
{
  const unsigned char* contents = this->section_contents(shndx, plen, false);
  *is_new = false;
  Compressed_section_map* map = this->compressed_sections_.get();
  // Without a map, no section of this object is treated as compressed.
  if (map == nullptr)
    return contents;
  Compressed_section_map::iterator p = map->find(shndx);
  if (p == map->end())
    return contents;
  Compressed_section_entry& entry = p->second;
  // Alignment is reported only for listed sections; for other sections *palign is left untouched.
  if (palign != nullptr)
    *palign = entry.addralign;
  if (entry.contents != nullptr)
    {
      *plen = entry.size;
      return entry.contents;
    }
  // At least one byte is allocated, so even a zero-sized section gets a real buffer.
  unsigned char* buffer = static_cast<unsigned char*>(xmalloc(entry.size == 0 ? 1 : entry.size));
  // At this point *plen still holds the compressed length from section_contents; it is replaced by
  // the expanded size only afterwards.
  if (!decompress_input_section(contents, *plen, buffer, entry.size, this->elfsize(),
                                this->is_big_endian(), entry.flags))
    {
      this->error(_("could not decompress section %s"), this->section_name(shndx).c_str());
      // Never hand out bytes that no inflate wrote.
      std::memset(buffer, 0, entry.size);
    }
  *plen = entry.size;
  *is_new = true;
  return buffer;
}

// Frees only the buffers kept in map entries (the early expansions). Buffers handed out with
// *is_new set are not tracked here. Entries stay with null contents, so their sizes and flags
// remain readable.
void
Object::free_expanded_section_contents()
{
  Compressed_section_map* map = this->compressed_sections_.get();
  if (map == nullptr)
    return;
  for (auto& p : *map)
    {
      free(p.second.contents);
      p.second.contents = nullptr;
    }
}

// Fills SD with a held view of all section headers and one of the section-name table, after
// checking that every section with file bytes fits inside the file. Both views stay null when
// there are no sections. The names view also stays null when shstrndx is out of range.
template<int size, bool big_endian, typename Reader>
void
Object::read_section_headers_and_names(Reader* reader, Read_symbols_views* sd)
{
  const int shdr_size = elf::Elf_sizes<size>::shdr_size;
  unsigned int shnum = reader->shnum();
  // Cleared up front so that every early return leaves SD consistent.
  sd->section_headers = nullptr;
  sd->section_names = nullptr;
  sd->section_names_size = 0;
  if (shnum == 0)
    return;
  sd->section_headers = this->get_held_view(reader->shoff(),
                                            static_cast<uint64_t>(shnum) * shdr_size, true,
                                            true);
  unsigned int shstrndx = reader->shstrndx();
  // Tables are sized from section sizes before their bytes are read, so a
  // size that runs past the end of the file stops the link here.
  const unsigned char* pshdrs = sd->section_headers->data();
  // room counts the bytes from this object's offset to the end of the containing file.
  const uint64_t room = static_cast<uint64_t>(this->file().filesize() - this->offset());
  // Index 0 is the reserved null header.
  for (unsigned int i = 1; i < shnum; ++i)
    {
      elf::Shdr<size, big_endian> shdr(pshdrs + static_cast<size_t>(i) * shdr_size);
      const uint64_t sh_size = shdr.get_sh_size();
      const uint64_t sh_offset = shdr.get_sh_offset();
      // Testing sh_size <= room - sh_offset only after sh_offset <= room means no sum can
      // overflow. For example, with room 0x1000, offset 0xf00 and size 0x200 the section fails,
      // because 0x200 > 0x100.
      if (shdr.get_sh_type() == elf::SHT_NOBITS || shdr.get_sh_type() == elf::SHT_NULL
          || sh_size == 0 || (sh_offset <= room && sh_size <= room - sh_offset))
        continue;
      std::string name;
      // The section's name is added to the message only when the name table is not the failing
      // section itself and fits in the file.
      if (shstrndx < shnum && shstrndx != i)
        {
          elf::Shdr<size, big_endian> names(pshdrs + static_cast<size_t>(shstrndx) * shdr_size);
          const uint64_t names_offset = names.get_sh_offset();
          const uint64_t names_size = names.get_sh_size();
          if (names_offset <= room && names_size <= room - names_offset)
            {
              const char* n = bounded_string(this->get_view(names_offset, names_size, false,
                                                            false),
                                             names_size, shdr.get_sh_name());
              if (n != nullptr)
                name = std::string(" (") + n + ")";
            }
        }
      report_fatal(_("%s: section %u%s at offset %#llx with size %#llx runs past the end of "
                     "the file (%#llx bytes)"),
                   this->name().c_str(), i, name.c_str(),
                   static_cast<unsigned long long>(sh_offset),
                   static_cast<unsigned long long>(sh_size),
                   static_cast<unsigned long long>(room));
    }
  // An out-of-range shstrndx leaves section_names null: names are simply unavailable, which is not
  // an error.
  if (shstrndx >= shnum)
    return;
  elf::Shdr<size, big_endian> shdr(sd->section_headers->data() + shstrndx * shdr_size);
  // A wrong type is reported, but reading continues with the table as given.
  if (shdr.get_sh_type() != elf::SHT_STRTAB)
    this->error(_("section name section has wrong type: %u"),
                static_cast<unsigned int>(shdr.get_sh_type()));
  uint64_t names_size = shdr.get_sh_size();
  // Only a table without file bytes (of the wrong type) gets here with a
  // size the file cannot hold.
  if (names_size > 0xffffffffU)
    report_fatal(_("%s: section name section is too large: %#llx bytes"),
                 this->name().c_str(), static_cast<unsigned long long>(names_size));
  sd->section_names = this->get_held_view(shdr.get_sh_offset(), names_size, false, false);
  // The size check above keeps the value within 32 bits for this cast.
  sd->section_names_size = static_cast<uint32_t>(names_size);
}

// Relobj.

Relobj::~Relobj()
{}

// Entries for which is_marker holds read as null; an index past the vector is a logic error.
Output_section*
Relobj::do_output_section(unsigned int shndx) const
{
  if (shndx >= this->output_sections_.size())
    quarn_unreachable();
  Output_section* os = this->output_sections_[shndx];
  return is_marker(os) ? nullptr : os;
}

// Sized_relobj.

template<int size, bool big_endian>
uint64_t
Sized_relobj<size, big_endian>::do_output_section_offset(unsigned int shndx) const
{
  if (shndx >= this->section_offsets_.size())
    quarn_unreachable();
  Address off = this->section_offsets_[shndx];
  // The sentinel maps to all-ones in 64 bits, so an unknown offset reads the same for 32-bit and
  // 64-bit objects.
  if (off == invalid_address)
    return ~static_cast<uint64_t>(0);
  return off;
}

// True while the section still holds the invalid_address sentinel, meaning it has no fixed offset
// in its output section yet.
template<int size, bool big_endian>
bool
Sized_relobj<size, big_endian>::do_output_offset_unknown(unsigned int shndx) const
{
  if (shndx >= this->section_offsets_.size())
    quarn_unreachable();
  return this->section_offsets_[shndx] == invalid_address;
}

template<int size, bool big_endian>
void
Sized_relobj<size, big_endian>::do_set_section_offset(unsigned int shndx, uint64_t offset)
{
  if (shndx >= this->section_offsets_.size())
    quarn_unreachable();
  // 32-bit objects store offsets in 32 bits. An all-ones request becomes the sentinel, and a value
  // above 32 bits stops the link: 0x100000000 is fatal, while 0xfffffff0 is stored.
  if (size == 32)
    {
      if (offset == ~static_cast<uint64_t>(0))
        this->section_offsets_[shndx] = invalid_address;
      else if ((offset >> 32) != 0)
        {
          // Earlier inputs (huge .bss sections, say) pushed this one past
          // what a 32-bit output can address.
          report_fatal(_("%s: section %s lies at offset %#llx of its output section, beyond "
                         "what a 32-bit output can address"),
                       this->name().c_str(), this->section_name(shndx).c_str(),
                       static_cast<unsigned long long>(offset));
        }
      else
        this->section_offsets_[shndx] = static_cast<Address>(offset);
    }
  else
    this->section_offsets_[shndx] = static_cast<Address>(offset);
}

// Inputs read only for their symbols answer with the input section's own address. Any other input
// needs an output section and answers with that section's start address, without adding the input
// section's offset within it.
template<int size, bool big_endian>
uint64_t
Sized_relobj<size, big_endian>::do_output_section_address(unsigned int shndx)
{
  Input_file* input_file = this->input_file();
  if (input_file->is_just_symbols())
    return this->section_address(shndx);
  Output_section* os = this->output_section(shndx);
  if (os == nullptr)
    quarn_unreachable();
  return os->address();
}

// Symtab_xindex.

template<int size, bool big_endian>
void
Symtab_xindex::read_symtab_xindex(Object* object, unsigned int shndx,
                                  const unsigned char* pshdrs)
{
  // The table is filled only once; filling it again would append duplicate entries.
  if (!this->symtab_xindex_.empty())
    quarn_unreachable();
  const unsigned char* bytes;
  uint64_t bytecount;
  // With headers at hand the section is read straight from the file; without them it is read
  // through section_contents.
  if (pshdrs != nullptr)
    {
      elf::Shdr<size, big_endian> shdr(pshdrs + shndx * elf::Elf_sizes<size>::shdr_size);
      bytecount = shdr.get_sh_size();
      bytes = object->get_view(shdr.get_sh_offset(), bytecount, true, false);
    }
  else
    bytes = object->section_contents(shndx, &bytecount, false);
  // There is one 32-bit index per symbol, and a trailing partial entry is ignored: 10 bytes give 2
  // entries.
  uint64_t count = bytecount / 4;
  this->symtab_xindex_.reserve(count);
  for (uint64_t i = 0; i < count; ++i)
    {
      unsigned int v = elf::Swap<32, big_endian>::readval(bytes + i * 4);
      // Reserved-range values are shifted by large_shndx_offset_, the same adjustment
      // initialize_symtab_xindex applies to section links.
      if (v >= elf::SHN_LORESERVE)
        v += this->large_shndx_offset_;
      this->symtab_xindex_.push_back(v);
    }
}

// Searches the section headers from last to first for the SHT_SYMTAB_SHNDX whose link names the
// symbol table. A table that is already filled is kept as it is. Finding none is reported and
// leaves the table empty, so every later shndx_for_symbol call reports an out-of-range symbol and
// returns 0.
template<int size, bool big_endian>
void
Symtab_xindex::initialize_symtab_xindex(Object* object, unsigned int symtab_shndx)
{
  if (!this->symtab_xindex_.empty())
    return;
  if (symtab_shndx == 0)
    quarn_unreachable();
  unsigned int shnum = object->shnum();
  for (unsigned int i = shnum; i > 0; --i)
    {
      unsigned int shndx = i - 1;
      if (object->section_type(shndx) != elf::SHT_SYMTAB_SHNDX)
        continue;
      unsigned int link = object->section_link(shndx);
      if (link >= elf::SHN_LORESERVE)
        link += this->large_shndx_offset_;
      if (link == symtab_shndx)
        {
          this->read_symtab_xindex<size, big_endian>(object, shndx, nullptr);
          return;
        }
    }
  object->error(_("missing SHT_SYMTAB_SHNDX section"));
}

unsigned int
Symtab_xindex::shndx_for_symbol(Object* object, unsigned int symndx)
{
  // Only indexes from SHN_LORESERVE up to, but not including, the section count pass the second
  // check. Every other case, like a symbol past the table, is reported and yields 0.
  if (symndx >= this->symtab_xindex_.size())
    {
      object->error(_("symbol %u out of range for SHT_SYMTAB_SHNDX section"), symndx);
      return 0;
    }
  unsigned int shndx = this->symtab_xindex_[symndx];
  if (shndx < elf::SHN_LORESERVE || shndx >= object->shnum())
    {
      object->error(_("extended index for symbol %u out of range: %u"), symndx, shndx);
      return 0;
    }
  return shndx;
}

// Compressed sections.

bool
needs_early_decompression(const char* suffix)
{
  // SUFFIX is what follows the debug prefix, for example "_str". A suffix that does not start with
  // '_' is never expanded early.
  if (suffix[0] != '_')
    return false;
  const char* name = suffix + 1;
  const General_options& options = link_parameters->options();
  bool threads = options.threads();
  bool gdb_index = options.gdb_index();
  // String tables are expanded early for threaded or gdb-index links unless incremental linking
  // was requested. They are always expanded early when both threads and gdb-index are on.
  if (std::strcmp(name, "str") == 0)
    return ((!link_parameters->incremental_requested() && (threads || gdb_index))
            || (threads && gdb_index));
  static const char* const index_sections[] = { "info", "types", "pubnames", "pubtypes",
                                                "ranges", "abbrev" };
  // The sections a gdb index reads are expanded early only when both threads and gdb-index are on.
  for (const char* s : index_sections)
    if (std::strcmp(name, s) == 0)
      return threads && gdb_index;
  return false;
}

// Maps each non-allocated PROGBITS section that has SHF_COMPRESSED or a zdebug-style name to its
// expanded size, flags and alignment. With DECOMPRESS_EARLY, sections chosen by
// needs_early_decompression are also expanded now into a buffer the entry holds. Bad names and
// headers are reported and the section skipped. The caller owns the returned map.
template<int size, bool big_endian>
Compressed_section_map*
build_compressed_section_map(const unsigned char* pshdrs, unsigned int shnum, const char* names,
                             uint64_t names_size, Object* object, bool decompress_early)
{
  Compressed_section_map* map = new Compressed_section_map();
  // Fewer than two headers means only the null section exists, so the map stays empty.
  if (shnum < 2)
    return map;
  const int shdr_size = elf::Elf_sizes<size>::shdr_size;
  const int chdr_size = elf::Elf_sizes<size>::chdr_size;
  for (unsigned int i = 1; i < shnum; ++i)
    {
      elf::Shdr<size, big_endian> shdr(pshdrs + i * shdr_size);
      if (shdr.get_sh_type() != elf::SHT_PROGBITS
          || (shdr.get_sh_flags() & elf::SHF_ALLOC) != 0)
        continue;
      uint64_t name_offset = shdr.get_sh_name();
      const char* name = bounded_string(reinterpret_cast<const unsigned char*>(names),
                                        names_size, name_offset);
      if (name == nullptr)
        {
          object->error(_("bad section name offset for section %u: %lu"), i,
                        static_cast<unsigned long>(name_offset));
          continue;
        }
      uint64_t flags = shdr.get_sh_flags();
      bool elf_compressed = (flags & elf::SHF_COMPRESSED) != 0;
      if (!elf_compressed && !has_zdebug_prefix(name))
        continue;

      uint64_t len;
      const unsigned char* contents = object->section_contents(i, &len, false);
      uint64_t uncompressed_size;
      uint64_t addralign;
      const char* suffix;
      if (elf_compressed)
        {
          // The compression header must fit in the section before it is read.
          if (len < static_cast<uint64_t>(chdr_size))
            {
              object->error(_("compressed section %s is too short for its header"), name);
              continue;
            }
          elf::Chdr<size, big_endian> chdr(contents);
          uncompressed_size = chdr.get_ch_size();
          addralign = chdr.get_ch_addralign();
          // Skips the 6 characters of ".debug", so ".debug_info" yields "_info"; shorter names
          // yield an empty suffix.
          suffix = std::strlen(name) >= 6 ? name + 6 : "";
        }
      else
        {
          // An all-ones result from the header parser means there is no usable header.
          uncompressed_size = uncompressed_size_from_header(contents, len);
          if (uncompressed_size == ~static_cast<uint64_t>(0))
            {
              object->error(_("compressed section %s has no valid header"), name);
              continue;
            }
          addralign = shdr.get_sh_addralign();
          // Skips the 7 characters of ".zdebug", so ".zdebug_str" yields "_str".
          suffix = name + 7;
        }
      // The entry keeps the size in 32 bits, and deflate never expands
      // data by more than about 1032 to 1: a larger claim is corrupt and
      // must not size an allocation.
      if (uncompressed_size > 0xffffffffU || uncompressed_size > len * 1032 + 1024)
        {
          // Claims above 32 bits or above len * 1032 + 1024 land here: with 100 compressed bytes,
          // anything above 104224 is rejected.
          object->error(_("could not decompress section %s"), name);
          continue;
        }

      unsigned char* buffer = nullptr;
      if (decompress_early && needs_early_decompression(suffix))
        {
          buffer = static_cast<unsigned char*>(
              xmalloc(uncompressed_size == 0 ? 1 : uncompressed_size));
          if (!decompress_input_section(contents, len, buffer, uncompressed_size, size,
                                        big_endian, flags))
            {
              // A failed early expansion leaves contents null, so expanded_section_contents
              // expands the section again on demand.
              free(buffer);
              buffer = nullptr;
            }
        }
      // operator[] creates the entry on first use of this index.
      Compressed_section_entry& entry = (*map)[i];
      free(entry.contents);
      // No bits are lost, because sizes above 32 bits were rejected above.
      entry.size = static_cast<uint32_t>(uncompressed_size);
      entry.flags = flags;
      entry.addralign = addralign;
      entry.contents = buffer;
    }
  return map;
}

// Sized_relobj_file.

template<int size, bool big_endian>
Sized_relobj_file<size, big_endian>::Sized_relobj_file(const std::string& name,
                                                       Input_file* input_file, off_t offset,
                                                       const elf::Ehdr<size, big_endian>& ehdr)
  : Sized_relobj<size, big_endian>(name, input_file, offset), elf_file_(this, ehdr),
    e_type_(ehdr.get_e_type()), symtab_shndx_(-1U), local_symbol_count_(0),
    output_local_symbol_count_(0), local_symbol_offset_(0), local_dynsym_offset_(0),
    symbols_(), defined_count_(0), local_values_(), has_eh_frame_(false)
{
  // Header size mismatches are reported, but the object is still built.
  const int ehdr_size = elf::Elf_sizes<size>::ehdr_size;
  if (ehdr.get_e_ehsize() != ehdr_size)
    this->error(_("bad e_ehsize (%d != %d)"), static_cast<int>(ehdr.get_e_ehsize()), ehdr_size);
  if (ehdr.get_e_shentsize() != shdr_size)
    this->error(_("bad e_shentsize (%d != %d)"), static_cast<int>(ehdr.get_e_shentsize()),
                shdr_size);
}

template<int size, bool big_endian>
Sized_relobj_file<size, big_endian>::~Sized_relobj_file()
{}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_initial_setup()
{
  // The reader must read its counts before shnum can be recorded; the methods below rely on shnum.
  this->elf_file_.read_section_counts();
  this->set_shnum(this->elf_file_.shnum());
}

template<int size, bool big_endian>
Global_symbol*
Sized_relobj_file<size, big_endian>::global_symbol(unsigned int symndx) const
{
  // Indexes below local_symbol_count_ are locals, which have no global entry. Higher indexes
  // select symbols_ after the local count is subtracted: with 5 locals, symbol 7 is symbols_[2].
  if (symndx < this->local_symbol_count_)
    return nullptr;
  size_t i = symndx - this->local_symbol_count_;
  if (i >= this->symbols_.size())
    quarn_unreachable();
  return this->symbols_[i];
}

// Scans the headers from last to first for the symbol table, remembering the last-seen
// SHT_SYMTAB_SHNDX along the way. Because the scan runs backwards, only an extended-index section
// placed after the symbol table, and linked to it, is attached here. symtab_shndx_ stays 0 when
// there is no SHT_SYMTAB.
template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::locate_symbol_table(const unsigned char* pshdrs)
{
  this->symtab_shndx_ = 0;
  unsigned int shnum = this->shnum();
  unsigned int xindex_shndx = 0;
  unsigned int xindex_link = 0;
  for (unsigned int i = shnum; i > 0; --i)
    {
      unsigned int shndx = i - 1;
      elf::Shdr<size, big_endian> shdr(pshdrs + shndx * shdr_size);
      if (shdr.get_sh_type() == elf::SHT_SYMTAB_SHNDX)
        {
          xindex_shndx = shndx;
          xindex_link = this->elf_file_.adjust_shndx(shdr.get_sh_link());
        }
      if (shdr.get_sh_type() == elf::SHT_SYMTAB)
        {
          this->symtab_shndx_ = shndx;
          if (xindex_shndx > 0 && xindex_link == shndx)
            {
              Symtab_xindex* xindex
                = new Symtab_xindex(this->elf_file_.large_shndx_offset());
              xindex->template read_symtab_xindex<size, big_endian>(this, xindex_shndx,
                                                                    pshdrs);
              this->set_xindex(xindex);
            }
          break;
        }
    }
}

// Records whether an allocated .eh_frame exists and installs the compressed-section map. It then
// returns whether the local symbols must be kept too: yes with .eh_frame, or for a non-relocatable
// gdb-index link whose name table mentions debug_info or debug_types.
template<int size, bool big_endian>
bool
Sized_relobj_file<size, big_endian>::do_scan_special_sections(Read_symbols_views* sd)
{
  unsigned int shnum = this->shnum();
  const unsigned char* pshdrs = sd->section_headers != nullptr ? sd->section_headers->data()
                                                               : nullptr;
  const char* names = sd->section_names != nullptr
                        ? reinterpret_cast<const char*>(sd->section_names->data())
                        : nullptr;
  uint64_t names_size = sd->section_names_size;
  // Even without headers or names an empty map is installed, so later lookups always find a map.
  if (pshdrs == nullptr || names == nullptr)
    {
      this->set_compressed_sections(new Compressed_section_map());
      return false;
    }

  // A usable .eh_frame: allocated, of the unwind type or program bits.
  uint32_t unwind_type = link_parameters->target_valid()
                           ? link_parameters->target().unwind_section_type()
                           : elf::SHT_PROGBITS;
  // The loop stops at the first match, since only the flag is wanted.
  for (unsigned int i = 1; i < shnum && !this->has_eh_frame_; ++i)
    {
      elf::Shdr<size, big_endian> shdr(pshdrs + i * shdr_size);
      // The header rules out most sections before their name is read.
      if ((shdr.get_sh_type() != unwind_type && shdr.get_sh_type() != elf::SHT_PROGBITS)
          || (shdr.get_sh_flags() & elf::SHF_ALLOC) == 0)
        continue;
      // Compared in place: most objects have thousands of code sections
      // with long names, and none of them needs its length.
      static const char eh_frame[] = ".eh_frame";
      const uint64_t name_offset = shdr.get_sh_name();
      // sizeof eh_frame includes the NUL, so only the exact name matches, not ".eh_frame_hdr". The
      // length check keeps the compare inside the table.
      if (name_offset < names_size && names_size - name_offset >= sizeof eh_frame
          && std::memcmp(names + name_offset, eh_frame, sizeof eh_frame) == 0)
        this->has_eh_frame_ = true;
    }

  this->set_compressed_sections(
      build_compressed_section_map<size, big_endian>(pshdrs, shnum, names, names_size, this,
                                                     true));

  if (this->has_eh_frame_)
    return true;
  const General_options& options = link_parameters->options();
  if (options.relocatable() || !options.gdb_index())
    return false;
  static const char info[] = "debug_info";
  static const char types[] = "debug_types";
  const char* end = names + names_size;
  // The searches include the terminating NUL, so they match any name ending in debug_info or
  // debug_types, such as ".debug_info" or ".zdebug_info".
  return (std::search(names, end, info, info + sizeof info) != end
          || std::search(names, end, types, types + sizeof types) != end);
}

// Reads the headers and names, then locates the symbol table and scans special sections. It leaves
// held views of the symbol table and its string table in SD for do_add_symbols and the
// archive-member scans.
template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::base_read_symbols(Read_symbols_views* sd)
{
  this->template read_section_headers_and_names<size, big_endian>(&this->elf_file_, sd);
  // No sections: symtab_shndx_ 0 marks that there is no symbol table, as opposed to -1U, which
  // means it was never looked for.
  if (sd->section_headers == nullptr)
    {
      this->symtab_shndx_ = 0;
      return;
    }
  const unsigned char* pshdrs = sd->section_headers->data();
  this->locate_symbol_table(pshdrs);
  bool need_local_symbols = this->do_scan_special_sections(sd);

  // Cleared so that each early return below leaves SD without symbol views.
  sd->symbols = nullptr;
  sd->symbols_size = 0;
  sd->external_symbols_offset = 0;
  sd->symbol_names = nullptr;
  sd->symbol_names_size = 0;
  if (this->symtab_shndx_ == 0)
    return;

  elf::Shdr<size, big_endian> symtabshdr(pshdrs + this->symtab_shndx_ * shdr_size);
  if (symtabshdr.get_sh_type() != elf::SHT_SYMTAB)
    quarn_unreachable();

  uint64_t symtab_size = symtabshdr.get_sh_size();
  // Counts whole symbols only; a trailing partial entry is ignored.
  uint64_t entries = symtab_size / sym_size;
  uint64_t locals = symtabshdr.get_sh_info();
  if (locals > entries)
    {
      // A count beyond the table would size the locals from garbage and
      // make the global part's size wrap.
      this->error(_("symbol table has %llu local symbols but only %llu entries"),
                  static_cast<unsigned long long>(locals),
                  static_cast<unsigned long long>(entries));
      locals = entries;
    }
  this->local_symbol_count_ = static_cast<size_t>(locals);
  this->local_values_.resize(this->local_symbol_count_);

  uint64_t locals_size = locals * sym_size;
  uint64_t dataoff = symtabshdr.get_sh_offset();
  uint64_t datasize = symtab_size;
  uint64_t extsize;
  // When locals are needed the whole table is held, and external_symbols_offset skips the locals
  // later. Otherwise only the global part is read: 10 locals of 24 bytes move the start by 240
  // bytes.
  if (need_local_symbols)
    extsize = symtab_size;
  else
    {
      dataoff += locals_size;
      datasize -= locals_size;
      extsize = datasize;
    }
  // An object with no globals, or an empty table, leaves SD without symbol views.
  if (extsize == 0)
    return;

  unsigned int strtab_shndx = this->elf_file_.adjust_shndx(symtabshdr.get_sh_link());
  if (strtab_shndx >= this->shnum())
    {
      this->error(_("invalid symbol table name index: %u"), strtab_shndx);
      return;
    }
  elf::Shdr<size, big_endian> strtabshdr(pshdrs + strtab_shndx * shdr_size);
  if (strtabshdr.get_sh_type() != elf::SHT_STRTAB)
    {
      this->error(_("symbol table name section has wrong type: %u"),
                  static_cast<unsigned int>(strtabshdr.get_sh_type()));
      return;
    }

  File_view* symbols = this->get_held_view(dataoff, datasize, true, false);
  File_view* names = this->get_held_view(strtabshdr.get_sh_offset(),
                                         strtabshdr.get_sh_size(), false, true);
  sd->symbols = symbols;
  sd->symbols_size = datasize;
  sd->external_symbols_offset = need_local_symbols ? locals_size : 0;
  sd->symbol_names = names;
  sd->symbol_names_size = strtabshdr.get_sh_size();
}

template<int size, bool big_endian>
Symtab_xindex*
Sized_relobj_file<size, big_endian>::do_initialize_xindex()
{
  // base_read_symbols must have run first; -1U means the symbol table was never looked for. The
  // caller owns the returned table.
  if (this->symtab_shndx_ == -1U)
    quarn_unreachable();
  this->elf_file_.read_section_counts();
  Symtab_xindex* xindex = new Symtab_xindex(this->elf_file_.large_shndx_offset());
  xindex->template initialize_symtab_xindex<size, big_endian>(this, this->symtab_shndx_);
  return xindex;
}

template<int size, bool big_endian>
const unsigned char*
Sized_relobj_file<size, big_endian>::do_section_contents(unsigned int shndx, uint64_t* plen,
                                                         bool cache)
{
  uint64_t offset;
  uint64_t length;
  this->elf_file_.section_contents(shndx, &offset, &length);
  if (length > 0xffffffffU)
    quarn_unreachable();
  *plen = length;
  // Every empty section shares the one static byte, so callers get a non-null pointer without a
  // file view.
  if (length == 0)
    return empty_contents;
  return this->get_view(offset, length, true, cache);
}

// Answers whether the bytes section_contents returns stay valid after their view goes. Compressed
// sections answer no and empty ones yes. Otherwise a held view of the same range is made just to
// ask, and freed on return.
template<int size, bool big_endian>
bool
Sized_relobj_file<size, big_endian>::do_section_contents_last(unsigned int shndx)
{
  // A compressed section's contents are the expanded copy, which goes once
  // the object is laid out.
  const Compressed_section_map* compressed = this->compressed_sections();
  if (compressed != nullptr && compressed->count(shndx) != 0)
    return false;
  uint64_t offset;
  uint64_t length;
  this->elf_file_.section_contents(shndx, &offset, &length);
  if (length == 0)
    return true;
  // The view section_contents finds, held for the question.
  std::unique_ptr<File_view> view(this->get_held_view(offset, length, true, false));
  return view->bytes_outlive_view();
}

template<int size, bool big_endian>
uint64_t
Sized_relobj_file<size, big_endian>::do_section_entsize(unsigned int shndx)
{
  // Only the saved headers of the first layout pass answer this; they
  // belong to deferred layout.
  return this->elf_file_.section_entsize(shndx);
}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_add_symbols(Global_symbol_table* symtab,
                                                    Read_symbols_views* sd,
                                                    Output_layout* layout)
{
  // Names without symbols would mean base_read_symbols broke its pairing of the two views.
  if (sd->symbols == nullptr)
    {
      if (sd->symbol_names != nullptr)
        quarn_unreachable();
      return;
    }
  // Only the global part counts; external_symbols_offset skips any locals that were held for other
  // readers.
  uint64_t symsize = sd->symbols_size - sd->external_symbols_offset;
  if (symsize % sym_size != 0)
    {
      this->error(_("size of symbols is not multiple of symbol size"));
      return;
    }
  size_t count = symsize / sym_size;
  // One null slot per global, which add_from_relobj is given to fill; global_symbol reads these
  // slots later.
  this->symbols_.assign(count, nullptr);

  if (!link_parameters->options().relocatable() && layout->lto_only_input_seen())
    report_info(_("%s: plugin needed to handle lto object"), this->name().c_str());

  const unsigned char* syms = sd->symbols->data() + sd->external_symbols_offset;
  const char* names = reinterpret_cast<const char*>(sd->symbol_names->data());
  symtab->add_from_relobj<size, big_endian>(this, syms, count, this->local_symbol_count_,
                                            names, sd->symbol_names_size, &this->symbols_,
                                            &this->defined_count_, &sd->global_names);
  // The views are released here. Later readers such as symbol_name_at go back to section_contents
  // instead.
  delete sd->symbols;
  sd->symbols = nullptr;
  delete sd->symbol_names;
  sd->symbol_names = nullptr;
}

// Walks the member's defined globals and stops at the first name that member_needed_for says needs
// the member. Undefined symbols are skipped. scratch is a reusable buffer passed along and freed
// at the end. The result stays undecided when SD holds no symbols or no name needs the member.
template<int size, bool big_endian>
Member_need
Sized_relobj_file<size, big_endian>::do_should_include_member(Global_symbol_table* symtab,
                                                              Output_layout* layout,
                                                              Read_symbols_views* sd,
                                                              std::string* why)
{
  if (sd->symbols == nullptr)
    return member_need_undecided;
  const unsigned char* p = sd->symbols->data() + sd->external_symbols_offset;
  size_t count = (sd->symbols_size - sd->external_symbols_offset) / sym_size;
  const unsigned char* names = sd->symbol_names->data();
  char* scratch = nullptr;
  size_t scratch_size = 0;
  Member_need result = member_need_undecided;
  for (size_t i = 0; i < count; ++i, p += sym_size)
    {
      elf::Sym<size, big_endian> sym(p);
      if (sym.get_st_shndx() == elf::SHN_UNDEF)
        continue;
      const char* name = bounded_string(names, sd->symbol_names_size, sym.get_st_name());
      if (name == nullptr)
        {
          this->error(_("bad symbol name offset %u at %zu"),
                      static_cast<unsigned int>(sym.get_st_name()), i);
          continue;
        }
      Global_symbol* symbol = nullptr;
      if (Archive::member_needed_for(symtab, layout, name, &symbol, why, &scratch,
                                     &scratch_size)
          == member_needed)
        {
          result = member_needed;
          break;
        }
    }
  free(scratch);
  return result;
}

// The same walk as do_should_include_member, but every defined global with a readable name is
// visited; bad name offsets are skipped without a report.
template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_visit_defined_globals(
    Read_symbols_views* sd, Library_base::Symbol_visitor_base* visitor)
{
  if (sd->symbols == nullptr)
    return;
  const unsigned char* p = sd->symbols->data() + sd->external_symbols_offset;
  size_t count = (sd->symbols_size - sd->external_symbols_offset) / sym_size;
  const unsigned char* names = sd->symbol_names->data();
  for (size_t i = 0; i < count; ++i, p += sym_size)
    {
      elf::Sym<size, big_endian> sym(p);
      if (sym.get_st_shndx() == elf::SHN_UNDEF)
        continue;
      const char* name = bounded_string(names, sd->symbol_names_size, sym.get_st_name());
      if (name != nullptr)
        visitor->visit(name);
    }
}

// Counts the globals this object owns, meaning origin 0 and pointing back here, that are defined.
// A symbol is defined when it has an ordinary index other than SHN_UNDEF, or a special index that
// is not a common-symbol index.
template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_tally_global_symbols(size_t* defined,
                                                             size_t* used) const
{
  *defined = this->defined_count_;
  size_t count = 0;
  for (Global_symbol* sym : this->symbols_)
    {
      if (sym == nullptr || global_symbol_origin(sym) != 0
          || global_symbol_object(sym) != this)
        continue;
      bool is_ordinary;
      unsigned int shndx = global_symbol_shndx(sym, &is_ordinary);
      if (is_ordinary ? shndx != elf::SHN_UNDEF : !is_common_section_index(shndx))
        ++count;
    }
  *used = count;
}

// Reads one symbol from the full symbol table. *is_ordinary is false only for reserved indexes
// other than SHN_XINDEX. SHN_XINDEX is resolved through the extended table, which is built on
// first use.
template<int size, bool big_endian>
unsigned int
Sized_relobj_file<size, big_endian>::symbol_section_and_value(unsigned int symndx,
                                                              Address* value,
                                                              bool* is_ordinary)
{
  uint64_t symbols_size;
  const unsigned char* symbols = this->section_contents(this->symtab_shndx_, &symbols_size,
                                                        false);
  // An index past the table is a logic error here, unlike in symbol_name_at, which returns null.
  if (symndx >= symbols_size / sym_size)
    quarn_unreachable();
  elf::Sym<size, big_endian> sym(symbols + static_cast<uint64_t>(symndx) * sym_size);
  *value = sym.get_st_value();
  unsigned int shndx = sym.get_st_shndx();
  if (shndx < elf::SHN_LORESERVE)
    {
      *is_ordinary = true;
      return shndx;
    }
  if (shndx == elf::SHN_XINDEX)
    {
      if (this->xindex() == nullptr)
        this->set_xindex(this->do_initialize_xindex());
      *is_ordinary = true;
      return this->xindex()->shndx_for_symbol(this, symndx);
    }
  *is_ordinary = false;
  return shndx;
}

template<int size, bool big_endian>
const char*
Sized_relobj_file<size, big_endian>::symbol_name_at(unsigned int symndx)
{
  // Returns null when there is no symbol table (0) or none was looked for (-1U).
  if (this->symtab_shndx_ == 0 || this->symtab_shndx_ == -1U)
    return nullptr;
  uint64_t symbols_size;
  const unsigned char* symbols = this->section_contents(this->symtab_shndx_, &symbols_size,
                                                        false);
  unsigned int strtab_shndx
    = this->elf_file_.adjust_shndx(this->section_link(this->symtab_shndx_));
  uint64_t names_size;
  const unsigned char* names = this->section_contents(strtab_shndx, &names_size, false);
  if (symndx >= symbols_size / sym_size)
    return nullptr;
  elf::Sym<size, big_endian> sym(symbols + static_cast<uint64_t>(symndx) * sym_size);
  // Null also when the name offset lies outside the string table.
  return bounded_string(names, names_size, sym.get_st_name());
}

// Searches the name table for NAME with its NUL, then the headers for that name offset. With
// AFTER, it first continues past that header at the same offset and only then moves to later
// occurrences. Matching with the NUL also finds NAME as the tail of a longer name, like ".text"
// inside ".rel.text", an offset headers can share.
template<int size, bool big_endian>
const unsigned char*
Sized_relobj_file<size, big_endian>::section_header_by_name(const unsigned char* shdrs,
                                                            const char* name,
                                                            const char* names,
                                                            uint64_t names_size,
                                                            const unsigned char* after)
{
  unsigned int shnum = this->shnum();
  size_t name_len = std::strlen(name) + 1;
  const char* end = names + names_size;
  const char* occurrence;
  unsigned int start;
  if (after != nullptr)
    {
      uint64_t off = elf::Shdr<size, big_endian>(after).get_sh_name();
      if (off >= names_size)
        return nullptr;
      occurrence = names + off;
      start = static_cast<unsigned int>((after - shdrs) / shdr_size) + 1;
    }
  else
    {
      occurrence = std::search(names, end, name, name + name_len);
      if (occurrence == end)
        return nullptr;
      if (occurrence == names)
        return shdrs;
      start = 1;
    }
  while (true)
    {
      uint64_t off = occurrence - names;
      for (unsigned int i = start; i < shnum; ++i)
        {
          const unsigned char* p = shdrs + i * shdr_size;
          if (elf::Shdr<size, big_endian>(p).get_sh_name() == off)
            return p;
        }
      // No header uses this occurrence, so the search moves on to the next one in the table.
      const char* from = occurrence + name_len;
      if (from >= end)
        return nullptr;
      occurrence = std::search(from, end, name, name + name_len);
      if (occurrence == end)
        return nullptr;
      start = 1;
    }
}

// Walks every symbol in order, tracking the latest STT_FILE name, and returns the first symbol in
// SHNDX whose range covers OFFSET. For example, value 0x40 with size 0x10 covers offsets 0x40
// through 0x4f. When demangling is on, a demangled name replaces the raw one.
template<int size, bool big_endian>
bool
Sized_relobj_file<size, big_endian>::find_enclosing_symbol(unsigned int shndx, uint64_t offset,
                                                           Enclosing_symbol_info* info)
{
  if (this->symtab_shndx_ == 0 || this->symtab_shndx_ == -1U)
    return false;
  uint64_t symbols_size;
  const unsigned char* symbols = this->section_contents(this->symtab_shndx_, &symbols_size,
                                                        false);
  unsigned int strtab_shndx
    = this->elf_file_.adjust_shndx(this->section_link(this->symtab_shndx_));
  uint64_t names_size;
  const unsigned char* names = this->section_contents(strtab_shndx, &names_size, false);
  uint64_t count = symbols_size / sym_size;
  if (count < 1)
    return false;
  info->source_file.clear();
  for (uint64_t i = 0; i < count; ++i)
    {
      elf::Sym<size, big_endian> sym(symbols + i * sym_size);
      const char* name = bounded_string(names, names_size, sym.get_st_name());
      if (sym.get_st_type() == elf::STT_FILE)
        {
          info->source_file = name != nullptr ? name : "(invalid)";
          continue;
        }
      unsigned int sym_shndx = sym.get_st_shndx();
      if (sym_shndx >= elf::SHN_LORESERVE)
        {
          // Other reserved indexes can never equal an ordinary SHNDX.
          if (sym_shndx != elf::SHN_XINDEX)
            continue;
          if (this->xindex() == nullptr)
            this->set_xindex(this->do_initialize_xindex());
          sym_shndx = this->xindex()->shndx_for_symbol(this, static_cast<unsigned int>(i));
        }
      if (sym_shndx != shndx)
        continue;
      uint64_t start = sym.get_st_value();
      uint64_t len = sym.get_st_size();
      // offset - start >= len avoids computing start + len, which could overflow; a zero-sized
      // symbol never matches.
      if (offset < start || offset - start >= len)
        continue;
      info->enclosing_symbol_type = sym.get_st_type();
      info->enclosing_symbol_name = name != nullptr ? name : "(invalid)";
      if (name != nullptr && link_parameters->options_valid()
          && link_parameters->options().do_demangle())
        {
          char* demangled = cplus_demangle(name, DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS);
          if (demangled != nullptr)
            {
              info->enclosing_symbol_name = demangled;
              free(demangled);
            }
        }
      return true;
    }
  return false;
}

// Prefers the DWARF line text. Failing that, it gives the object name plus either the source file
// and enclosing symbol, or the section and offset, as in "foo.o(.text+0x1c)".
template<int size, bool big_endian>
std::string
Sized_relobj_file<size, big_endian>::location_text(unsigned int shndx, uint64_t offset)
{
  std::string text = Dwarf_line_info::for_object(this)->lineof(shndx, offset, nullptr);
  // Line 0 is code or data no source line owns (a literal pool, say): the
  // object and section say more than "file.c:0".
  const bool no_line = text.size() >= 2 && text.compare(text.size() - 2, 2, ":0") == 0;
  if (!text.empty() && !no_line)
    return text;
  std::string ret(this->name());
  Enclosing_symbol_info info;
  if (this->find_enclosing_symbol(shndx, offset, &info))
    {
      if (!info.source_file.empty())
        {
          ret += ':';
          ret += info.source_file;
        }
      ret += ':';
      if (info.enclosing_symbol_type == elf::STT_FUNC)
        ret += _("function ");
      ret += info.enclosing_symbol_name;
    }
  else
    {
      ret += '(';
      ret += this->section_name(shndx);
      char buf[32];
      snprintf(buf, sizeof buf, "+0x%lx)", static_cast<unsigned long>(offset));
      ret += buf;
    }
  return ret;
}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::read_local_input_values()
{
  // Fills local values from the raw table. The count is clamped to the table size, so a short
  // table leaves the remaining entries at their defaults.
  if (this->local_symbol_count_ == 0)
    return;
  uint64_t symbols_size;
  const unsigned char* symbols = this->section_contents(this->symtab_shndx_, &symbols_size,
                                                        false);
  size_t count = this->local_symbol_count_;
  if (count > symbols_size / sym_size)
    count = symbols_size / sym_size;
  this->local_values_.resize(this->local_symbol_count_);
  for (size_t i = 0; i < count; ++i)
    {
      elf::Sym<size, big_endian> sym(symbols + i * sym_size);
      Local_symbol_value<size>& lv = this->local_values_[i];
      lv.set_input_value(sym.get_st_value());
      unsigned int shndx = sym.get_st_shndx();
      bool is_ordinary = shndx < elf::SHN_LORESERVE;
      if (shndx == elf::SHN_XINDEX)
        {
          // The extended table is built on the first SHN_XINDEX symbol.
          if (this->xindex() == nullptr)
            this->set_xindex(this->do_initialize_xindex());
          shndx = this->xindex()->shndx_for_symbol(this, static_cast<unsigned int>(i));
          is_ordinary = true;
        }
      lv.set_input_shndx(shndx, is_ordinary);
      if (sym.get_st_type() == elf::STT_SECTION)
        lv.set_is_section_symbol();
      if (sym.get_st_type() == elf::STT_TLS)
        lv.set_is_tls_symbol();
      if (sym.get_st_type() == elf::STT_GNU_IFUNC)
        lv.set_is_ifunc_symbol();
    }
}

// Identification and the object factory.

bool
validate_elf_ident(const unsigned char* p, off_t bytes, int* size, bool* big_endian,
                   std::string* error)
{
  // Checks, in order: enough bytes for the identification, the version, the class, the data
  // encoding, and then enough bytes for that class's full header. The first failure sets *error.
  // *big_endian is set before the final length check; *size is set only on success.
  char buf[256];
  if (bytes < elf::EI_NIDENT)
    {
      *error = _("ELF file too short");
      return false;
    }
  int v = p[elf::EI_VERSION];
  if (v != elf::EV_CURRENT)
    {
      if (v == 0)
        *error = _("invalid ELF version 0");
      else
        {
          snprintf(buf, sizeof buf, _("unsupported ELF version %d"), v);
          *error = buf;
        }
      return false;
    }
  int c = p[elf::EI_CLASS];
  if (c == 0)
    {
      *error = _("invalid ELF class 0");
      return false;
    }
  if (c != elf::ELFCLASS32 && c != elf::ELFCLASS64)
    {
      snprintf(buf, sizeof buf, _("unsupported ELF class %d"), c);
      *error = buf;
      return false;
    }
  int d = p[elf::EI_DATA];
  if (d == 0)
    {
      *error = _("invalid ELF data encoding");
      return false;
    }
  if (d != elf::ELFDATA2LSB && d != elf::ELFDATA2MSB)
    {
      snprintf(buf, sizeof buf, _("unsupported ELF data encoding %d"), d);
      *error = buf;
      return false;
    }
  *big_endian = d == elf::ELFDATA2MSB;
  if ((c == elf::ELFCLASS32 && bytes < elf::Elf_sizes<32>::ehdr_size)
      || (c == elf::ELFCLASS64 && bytes < elf::Elf_sizes<64>::ehdr_size))
    {
      *error = _("ELF file too short");
      return false;
    }
  *size = c == elf::ELFCLASS32 ? 32 : 64;
  return true;
}

// Views up to 64 leading bytes, the size of a 64-bit ELF header, or fewer near the end of the
// file; negative room becomes 0. At least 4 bytes are needed for the magic check. *start and
// *read_size are set even when the result is false.
bool
is_elf_input(Input_file* input_file, off_t offset, const unsigned char** start, int* read_size)
{
  off_t filesize = input_file->file().filesize();
  int want = 64;
  if (filesize - offset < want)
    want = static_cast<int>(filesize - offset);
  if (want < 0)
    want = 0;
  *read_size = want;
  *start = input_file->file().view_bytes(0, offset, want, true, false);
  return want >= 4 && elf::has_elf_magic(*start, want);
}

namespace
{

template<int size, bool big_endian>
Object*
make_sized_elf_object(Target* target, const std::string& name, Input_file* input_file,
                      off_t offset, const unsigned char* p)
{
  elf::Ehdr<size, big_endian> ehdr(p);
  return target->make_elf_object(name, input_file, offset, ehdr);
}

} // namespace

Object*
make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                const unsigned char* p, off_t bytes, bool* punconfigured)
{
  if (punconfigured != nullptr)
    *punconfigured = false;
  std::string error;
  int size = 0;
  bool big_endian = false;
  if (!validate_elf_ident(p, bytes, &size, &big_endian, &error))
    {
      report_error("%s: %s", name.c_str(), error.c_str());
      return nullptr;
    }
  // e_machine is the 16-bit field at byte 18 in both header classes.
  int machine = elf::read_value<16>(p + 18, big_endian);
  int osabi = p[elf::EI_OSABI];
  int abiversion = p[elf::EI_ABIVERSION];
  Target* target = find_target_for_object(input_file, offset, machine, size, big_endian,
                                          osabi, abiversion);
  if (target == nullptr)
    report_fatal(_("%s: unsupported ELF machine number %d"), name.c_str(), machine);

  // The first ELF input fixes the link target unless one is named on the command line; every later
  // input must match it.
  if (!link_parameters->target_valid())
    {
      // A target the command line names wins over the first input's.
      Target* named = target_named_by_options();
      set_link_target(named != nullptr ? named : target);
    }
  // With punconfigured, a mismatch is left to the caller instead of being reported.
  if (&link_parameters->target() != target)
    {
      if (punconfigured != nullptr)
        *punconfigured = true;
      else
        report_error(_("%s: incompatible target"), name.c_str());
      return nullptr;
    }

  // Picks the sized object class from the class and byte order validated above.
  if (size == 32 && !big_endian)
    return make_sized_elf_object<32, false>(target, name, input_file, offset, p);
  if (size == 32 && big_endian)
    return make_sized_elf_object<32, true>(target, name, input_file, offset, p);
  if (size == 64 && !big_endian)
    return make_sized_elf_object<64, false>(target, name, input_file, offset, p);
  if (size == 64 && big_endian)
    return make_sized_elf_object<64, true>(target, name, input_file, offset, p);
  quarn_unreachable();
}

// Input_object_list.

std::unique_ptr<Input_file>
discard_object(Object* object)
{
  // Only an object at offset 0 hands its input file to the caller; members at other offsets leave
  // the file alone. The object is deleted either way.
  std::unique_ptr<Input_file> own;
  if (object->has_input_file() && object->offset() == 0)
    own.reset(object->input_file());
  delete object;
  return own;
}

bool
Input_object_list::add_object(Object* object)
{
  quarn_assert(link_parameters->options_valid());
  const General_options& options = link_parameters->options();
  if (options.trace())
    report_info("%s", object->name().c_str());

  // Keeps the first shared library for each soname and rejects later duplicates with false. A
  // duplicate that was not as-needed clears the first one's as-needed mark, so naming the library
  // plainly anywhere keeps it.
  if (object->is_dynamic())
    {
      Dynobj* dynobj = object->as_dynobj();
      auto ins = this->sonames_.emplace(dynobj->soname(), dynobj);
      if (!ins.second)
        {
          if (object->as_needed())
            return false;
          Dynobj* first = ins.first->second;
          if (first == nullptr)
            quarn_unreachable();
          first->clear_as_needed();
          return false;
        }
      this->dynobjs_.push_back(dynobj);
    }
  else
    this->relobjs_.push_back(static_cast<Relobj*>(object));

  if (options.user_set_print_symbol_counts() || options.cref())
    cross_reference_record_object(object);
  return true;
}

// Marks each shared library whose needed list names a soname that was not loaded. For the first
// such library, and only when copy-dt-needed-entries or add-needed was requested, the option is
// reported as unsupported; later libraries are marked but not reported.
void
Input_object_list::verify_needed_libraries()
{
  const General_options& options = link_parameters->options();
  bool issued_message = false;
  for (Dynobj* dynobj : this->dynobjs_)
    {
      const std::string* unknown = nullptr;
      for (const std::string& needed : dynobj->needed())
        if (this->sonames_.find(needed) == this->sonames_.end())
          {
            unknown = &needed;
            break;
          }
      dynobj->set_has_unknown_needed_entries(unknown != nullptr);
      if (unknown == nullptr || issued_message)
        continue;
      const char* option = options.copy_dt_needed_entries() ? "--copy-dt-needed-entries"
                           : options.add_needed()           ? "--add-needed"
                                                            : nullptr;
      if (option != nullptr)
        {
          quarn::report_error(_("%s is not supported but is required for %s in %s"), option,
                              unknown->c_str(), dynobj->name().c_str());
          issued_message = true;
        }
    }
}

void
Input_object_list::write_symbol_counts(const Global_symbol_table* symtab) const
{
  // Nothing is written when no objects were added.
  if (!this->relobjs_.empty() || !this->dynobjs_.empty())
    cross_reference_write_symbol_counts(symtab);
}

void
Input_object_list::write_cross_reference(const Global_symbol_table* symtab, FILE* file) const
{
  // The table is printed only when there are objects.
  if (!this->relobjs_.empty() || !this->dynobjs_.empty())
    cross_reference_print_table(symtab, file);
}

// Explicit instantiations for the four combinations of ELF class and byte order, so that other
// files can link against these definitions.
template class Sized_relobj<32, false>;
template class Sized_relobj<32, true>;
template class Sized_relobj<64, false>;
template class Sized_relobj<64, true>;
template class Sized_relobj_file<32, false>;
template class Sized_relobj_file<32, true>;
template class Sized_relobj_file<64, false>;
template class Sized_relobj_file<64, true>;

// The same four instantiations for the member and free function templates defined in this file.
#define QUARN_INSTANTIATE_OBJECT(size, big_endian)                             \
  template void Object::read_section_headers_and_names<size, big_endian>(    \
      Elf_file_reader<size, big_endian, Object>*, Read_symbols_views*);      \
  template void Symtab_xindex::read_symtab_xindex<size, big_endian>(         \
      Object*, unsigned int, const unsigned char*);                          \
  template void Symtab_xindex::initialize_symtab_xindex<size, big_endian>(   \
      Object*, unsigned int);                                                \
  template Compressed_section_map*                                           \
  build_compressed_section_map<size, big_endian>(const unsigned char*, unsigned int, \
                                                 const char*, uint64_t, Object*, bool);

// Instantiated once for each ELF class and byte order combination.
QUARN_INSTANTIATE_OBJECT(32, false)
QUARN_INSTANTIATE_OBJECT(32, true)
QUARN_INSTANTIATE_OBJECT(64, false)
QUARN_INSTANTIATE_OBJECT(64, true)

} // namespace quarn
