/*
 * Reads a shared object as link input: its dynamic symbols, string table, symbol-version sections
 * and dynamic entries, from which it takes the soname and the needed list. base_read_symbols finds
 * these sections and stores views of them in a Read_symbols_views. do_layout then scans the
 * section names and frees the header and name views. do_add_symbols builds the version map, passes
 * the symbols to the global table and frees the remaining views. do_visit_defined_globals reads
 * the same symbol views, so it only finds data before do_add_symbols releases them.
 */
#include "linker/input/dynobj.h"

#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/versions.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// The soname of an object without DT_SONAME: the found file name, or for
// an archive member "lib.a(member)" the member's name.
std::string
default_soname(const std::string& name, Input_file* input_file, off_t offset)
{
  // With no input file the given name is used unchanged; a zero offset means a whole file rather
  // than an archive member, so its found name is used.
  if (input_file == nullptr)
    return name;
  std::string soname = input_file->found_name();
  if (offset == 0)
    return soname;
  size_t open = name.find('(');
  size_t close = name.find(')');
  if (open == std::string::npos || close == std::string::npos)
    return soname;
  // For "lib.a(foo.so)" the member name "foo.so" is returned; when ')' comes before '(',
  // everything after '(' is kept.
  if (close < open)
    return name.substr(open + 1);
  return name.substr(open + 1, close - open - 1);
}

// The NUL-terminated string at OFFSET of a table of SIZE bytes; the whole
// rest of the table when it lacks a terminator.
std::string
string_at(const unsigned char* table, uint64_t size, uint64_t offset)
{
  // OFFSET must be below SIZE; read_dynamic checks this before calling, so size - offset is at
  // least one.
  const char* s = reinterpret_cast<const char*>(table) + offset;
  const void* nul = std::memchr(s, '\0', size - offset);
  size_t len = nul != nullptr ? static_cast<const char*>(nul) - s : size - offset;
  return std::string(s, len);
}

} // namespace

// Dynobj.

Dynobj::Dynobj(const std::string& name, Input_file* input_file, off_t offset)
  : Object(name, input_file, true, offset),
    soname_(default_soname(name, input_file, offset)), needed_(), unknown_needed_(0)
{}

void
Dynobj::set_has_unknown_needed_entries(bool value)
{
  // unknown_needed_ has three values: 0 unset, 1 true, 2 false. Setting it a second time is
  // treated as an internal error.
  if (this->unknown_needed_ != 0)
    quarn_unreachable();
  this->unknown_needed_ = value ? 1 : 2;
}

bool
Dynobj::has_unknown_needed_entries() const
{
  // Asking before set_has_unknown_needed_entries has run is likewise an internal error.
  if (this->unknown_needed_ == 0)
    quarn_unreachable();
  return this->unknown_needed_ == 1;
}

int
Dynobj::elfsize() const
{
  // Reaching this base version is treated as an internal error, as is the is_big_endian below.
  quarn_unreachable();
}

bool
Dynobj::is_big_endian() const
{
  quarn_unreachable();
}

// Sized_dynobj.

template<int size, bool big_endian>
Sized_dynobj<size, big_endian>::Sized_dynobj(const std::string& name, Input_file* input_file,
                                             off_t offset,
                                             const elf::Ehdr<size, big_endian>& ehdr)
  : Dynobj(name, input_file, offset), elf_file_(this, ehdr), dynsym_shndx_(-1U), symbols_(),
    defined_count_(0)
{
  // Mismatched header or section-header entry sizes are reported as errors, but construction still
  // completes.
  const int ehdr_size = elf::Elf_sizes<size>::ehdr_size;
  if (ehdr.get_e_ehsize() != ehdr_size)
    this->error(_("bad e_ehsize (%d != %d)"), static_cast<int>(ehdr.get_e_ehsize()), ehdr_size);
  if (ehdr.get_e_shentsize() != shdr_size)
    this->error(_("bad e_shentsize (%d != %d)"), static_cast<int>(ehdr.get_e_shentsize()),
                shdr_size);
}

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::initial_setup()
{
  // Reads the section count and records it, so that shnum() is valid for base_read_symbols and
  // do_layout.
  this->elf_file_.read_section_counts();
  this->set_shnum(this->elf_file_.shnum());
}

template<int size, bool big_endian>
const unsigned char*
Sized_dynobj<size, big_endian>::do_section_contents(unsigned int shndx, uint64_t* plen,
                                                    bool cache)
{
  // Empty sections get a static one-byte buffer, so callers always see a non-null pointer with
  // length 0; lengths above 32 bits are treated as unreachable.
  static const unsigned char empty[1] = { 0 };
  uint64_t offset;
  uint64_t length;
  this->elf_file_.section_contents(shndx, &offset, &length);
  if (length > 0xffffffffU)
    quarn_unreachable();
  *plen = length;
  if (length == 0)
    return empty;
  return this->get_view(offset, length, true, cache);
}

template<int size, bool big_endian>
uint64_t
Sized_dynobj<size, big_endian>::do_section_entsize(unsigned int)
{
  quarn_unreachable();
}

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::read_dynsym_section(const unsigned char* pshdrs,
                                                    unsigned int shndx, uint32_t type,
                                                    unsigned int link, File_view** view,
                                                    uint64_t* view_size,
                                                    unsigned int* view_info)
{
  *view = nullptr;
  *view_size = 0;
  *view_info = 0;
  // -1U marks a section that base_read_symbols did not find; the outputs were zeroed first, so
  // that case leaves no view.
  if (shndx == -1U)
    return;
  elf::Shdr<size, big_endian> shdr(pshdrs + shndx * shdr_size);
  if (shdr.get_sh_type() != type)
    quarn_unreachable();
  unsigned int shlink = this->elf_file_.adjust_shndx(shdr.get_sh_link());
  // A section linked to an unexpected table is reported, but its view is still read and returned.
  if (shlink != link)
    this->error(_("unexpected link in section %u header: %u != %u"), shndx, shlink, link);
  *view = this->get_held_view(shdr.get_sh_offset(), shdr.get_sh_size(), true, false);
  *view_size = shdr.get_sh_size();
  *view_info = shdr.get_sh_info();
}

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::read_dynamic(const unsigned char* pshdrs,
                                             unsigned int dynamic_shndx,
                                             unsigned int strtab_shndx,
                                             const unsigned char* strtab, uint64_t strtab_size)
{
  elf::Shdr<size, big_endian> dynamicshdr(pshdrs + dynamic_shndx * shdr_size);
  if (dynamicshdr.get_sh_type() != elf::SHT_DYNAMIC)
    quarn_unreachable();
  uint64_t dynamic_size = dynamicshdr.get_sh_size();
  // Views are held in unique_ptrs, so every return path, including the error returns, frees them.
  std::unique_ptr<File_view> dynamic_view(
    this->get_held_view(dynamicshdr.get_sh_offset(), dynamic_size, true, false));
  const unsigned char* pdynamic = dynamic_view->data();

  unsigned int link = this->elf_file_.adjust_shndx(dynamicshdr.get_sh_link());
  std::unique_ptr<File_view> own_strtab;
  // When the dynamic section links to a different string table than the dynamic symbols use, or
  // none was read (strtab_shndx is -1U), that table is checked and read here instead.
  if (link != strtab_shndx)
    {
      if (link >= this->shnum())
        {
          this->error(_("DYNAMIC section %u link out of range: %u"), dynamic_shndx, link);
          return;
        }
      elf::Shdr<size, big_endian> strtabshdr(pshdrs + link * shdr_size);
      if (strtabshdr.get_sh_type() != elf::SHT_STRTAB)
        {
          this->error(_("DYNAMIC section %u link %u is not a strtab"), dynamic_shndx, link);
          return;
        }
      strtab_size = strtabshdr.get_sh_size();
      own_strtab.reset(this->get_held_view(strtabshdr.get_sh_offset(), strtab_size, false,
                                           false));
      strtab = own_strtab->data();
    }

  const int dyn_size = elf::Elf_sizes<size>::dyn_size;
  // Loops only while a whole entry remains, so a trailing partial entry is never read.
  for (const unsigned char* p = pdynamic; dynamic_size - static_cast<uint64_t>(p - pdynamic) >= static_cast<uint64_t>(dyn_size);
       p += dyn_size)
    {
      elf::Dyn<size, big_endian> dyn(p);
      int64_t tag = static_cast<int64_t>(dyn.get_d_tag());
      uint64_t val = dyn.get_d_val();
      // DT_NULL ends the table normally; running out of entries without one falls through to the
      // error below.
      if (tag == elf::DT_NULL)
        return;
      if (tag == elf::DT_NEEDED || tag == elf::DT_SONAME)
        {
          if (strtab == nullptr || val >= strtab_size)
            {
              if (tag == elf::DT_NEEDED)
                this->error(_("DT_NEEDED value out of range: %lld >= %lld"),
                            static_cast<long long>(val), static_cast<long long>(strtab_size));
              else
                this->error(_("DT_SONAME value out of range: %lld >= %lld"),
                            static_cast<long long>(val), static_cast<long long>(strtab_size));
              // An out-of-range value is reported and that entry is skipped; continue still
              // advances p to the next entry.
              continue;
            }
          std::string value = string_at(strtab, strtab_size, val);
          if (tag == elf::DT_NEEDED)
            this->add_needed(value.c_str());
          else
            this->set_soname(value);
        }
    }
  this->error(_("missing DT_NULL in dynamic segment"));
}

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::base_read_symbols(Read_symbols_views* sd)
{
  this->template read_section_headers_and_names<size, big_endian>(&this->elf_file_, sd);

  // All outputs are reset first, so each early return below leaves views that describe no
  // sections.
  sd->symbols = nullptr;
  sd->symbols_size = 0;
  sd->external_symbols_offset = 0;
  sd->symbol_names = nullptr;
  sd->symbol_names_size = 0;
  sd->versym = nullptr;
  sd->versym_size = 0;
  sd->verdef = nullptr;
  sd->verdef_size = 0;
  sd->verdef_info = 0;
  sd->verneed = nullptr;
  sd->verneed_size = 0;
  sd->verneed_info = 0;
  if (sd->section_headers == nullptr)
    return;

  const unsigned char* pshdrs = sd->section_headers->data();
  const unsigned int shnum = this->shnum();
  // -1U stands for a section that is absent.
  unsigned int symtab_shndx = -1U;
  unsigned int dynamic_shndx = -1U;
  unsigned int versym_shndx = -1U;
  unsigned int verdef_shndx = -1U;
  unsigned int verneed_shndx = -1U;
  // (linked table, own index) of every SHT_SYMTAB_SHNDX section.
  std::vector<std::pair<unsigned int, unsigned int>> xindex_sections;

  // The dynamic and version sections must each be unique; a duplicate is reported and the later
  // index replaces the earlier one.
  auto note_unique = [this](unsigned int* slot, uint32_t type, unsigned int shndx) {
    if (*slot != -1U)
      this->error(_("unexpected duplicate type %u section: %u, %u"), type, *slot, shndx);
    *slot = shndx;
  };

  // Index 0 is the null section header, so the scan starts at 1.
  const unsigned char* p = pshdrs + shdr_size;
  for (unsigned int i = 1; i < shnum; ++i, p += shdr_size)
    {
      elf::Shdr<size, big_endian> shdr(p);
      uint32_t type = shdr.get_sh_type();
      switch (type)
        {
        case elf::SHT_SYMTAB:
          // SHT_SYMTAB and SHT_DYNSYM are not checked for duplicates; the last of each wins.
          symtab_shndx = i;
          break;
        case elf::SHT_DYNSYM:
          this->dynsym_shndx_ = i;
          break;
        case elf::SHT_DYNAMIC:
          note_unique(&dynamic_shndx, type, i);
          break;
        case elf::SHT_GNU_verdef:
          note_unique(&verdef_shndx, type, i);
          break;
        case elf::SHT_GNU_verneed:
          note_unique(&verneed_shndx, type, i);
          break;
        case elf::SHT_GNU_versym:
          note_unique(&versym_shndx, type, i);
          break;
        case elf::SHT_SYMTAB_SHNDX:
          xindex_sections.emplace_back(this->elf_file_.adjust_shndx(shdr.get_sh_link()), i);
          break;
        default:
          break;
        }
    }

  // Without a dynamic symbol table the ordinary one stands in for it.
  if (this->dynsym_shndx_ == -1U && symtab_shndx != -1U)
    this->dynsym_shndx_ = symtab_shndx;

  // Only an extended-index section linked to the chosen symbol table is read; any others are
  // ignored.
  for (const auto& xs : xindex_sections)
    if (xs.first == this->dynsym_shndx_ && this->dynsym_shndx_ != -1U)
      {
        Symtab_xindex* xindex = new Symtab_xindex(this->elf_file_.large_shndx_offset());
        xindex->template read_symtab_xindex<size, big_endian>(this, xs.second, pshdrs);
        this->set_xindex(xindex);
      }

  const char* names = sd->section_names != nullptr
                        ? reinterpret_cast<const char*>(sd->section_names->data())
                        : nullptr;
  // A cheap scan of the raw name bytes for ".zdebug_" anywhere in the table avoids building the
  // compressed-section map for objects without such names.
  if (names != nullptr && sd->section_names_size > 0)
    {
      static const char zdebug[] = ".zdebug_";
      const size_t zlen = sizeof zdebug - 1;
      bool has_zdebug = false;
      for (size_t k = 0; k + zlen <= sd->section_names_size && !has_zdebug; ++k)
        has_zdebug = std::memcmp(names + k, zdebug, zlen) == 0;
      if (has_zdebug)
        {
          Compressed_section_map* map = build_compressed_section_map<size, big_endian>(
            pshdrs, shnum, names, sd->section_names_size, this, true);
          // The map is kept only when it lists at least one section; a null or empty map is
          // deleted.
          if (map != nullptr && !map->empty())
            this->set_compressed_sections(map);
          else
            delete map;
        }
    }

  unsigned int strtab_shndx = -1U;
  const unsigned char* strtab = nullptr;
  uint64_t strtab_size = 0;
  if (this->dynsym_shndx_ != -1U)
    {
      elf::Shdr<size, big_endian> dynsymshdr(pshdrs + this->dynsym_shndx_ * shdr_size);
      sd->symbols = this->get_held_view(dynsymshdr.get_sh_offset(), dynsymshdr.get_sh_size(),
                                        true, false);
      sd->symbols_size = dynsymshdr.get_sh_size();

      // An invalid string-table link returns early with sd->symbols already set, but with no
      // names, version sections or dynamic entries read.
      unsigned int link = this->elf_file_.adjust_shndx(dynsymshdr.get_sh_link());
      if (link >= shnum)
        {
          this->error(_("invalid dynamic symbol table name index: %u"), link);
          return;
        }
      elf::Shdr<size, big_endian> strtabshdr(pshdrs + link * shdr_size);
      if (strtabshdr.get_sh_type() != elf::SHT_STRTAB)
        {
          this->error(_("dynamic symbol table name section has wrong type: %u"),
                      static_cast<unsigned int>(strtabshdr.get_sh_type()));
          return;
        }
      strtab_shndx = link;
      sd->symbol_names = this->get_held_view(strtabshdr.get_sh_offset(),
                                             strtabshdr.get_sh_size(), false, true);
      sd->symbol_names_size = strtabshdr.get_sh_size();
      strtab = sd->symbol_names->data();
      strtab_size = sd->symbol_names_size;

      // versym is expected to link to the symbol table itself, while verdef and verneed are
      // expected to link to its string table.
      unsigned int versym_info;
      this->read_dynsym_section(pshdrs, versym_shndx, elf::SHT_GNU_versym, this->dynsym_shndx_,
                                &sd->versym, &sd->versym_size, &versym_info);
      this->read_dynsym_section(pshdrs, verdef_shndx, elf::SHT_GNU_verdef, strtab_shndx,
                                &sd->verdef, &sd->verdef_size, &sd->verdef_info);
      this->read_dynsym_section(pshdrs, verneed_shndx, elf::SHT_GNU_verneed, strtab_shndx,
                                &sd->verneed, &sd->verneed_size, &sd->verneed_info);
    }

  // Without a dynamic symbol table, strtab is null and strtab_shndx is -1U, so read_dynamic looks
  // up the table named by the dynamic section's own link.
  if (dynamic_shndx != -1U)
    this->read_dynamic(pshdrs, dynamic_shndx, strtab_shndx, strtab, strtab_size);
}

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::do_layout(Global_symbol_table* symtab, Output_layout*,
                                          Read_symbols_views* sd)
{
  const unsigned int shnum = this->shnum();
  // Each section name is passed to note_warning_section and note_split_stack_section; afterwards
  // the header and name views are freed whether or not the scan ran.
  if (shnum != 0 && sd->section_headers != nullptr && sd->section_names != nullptr)
    {
      const unsigned char* pshdrs = sd->section_headers->data();
      const char* names = reinterpret_cast<const char*>(sd->section_names->data());
      const uint64_t names_size = sd->section_names_size;
      const unsigned char* p = pshdrs + shdr_size;
      for (unsigned int i = 1; i < shnum; ++i, p += shdr_size)
        {
          elf::Shdr<size, big_endian> shdr(p);
          uint64_t name_offset = shdr.get_sh_name();
          // A bad offset is reported and, like an unterminated name just below, ends the scan for
          // all later sections.
          if (name_offset >= names_size)
            {
              this->error(_("bad section name offset for section %u: %lu"), i,
                          static_cast<unsigned long>(name_offset));
              break;
            }
          // Names must end inside the table to be read as strings.
          if (std::memchr(names + name_offset, '\0', names_size - name_offset) == nullptr)
            break;
          const char* name = names + name_offset;
          this->note_warning_section(name, i, symtab);
          this->note_split_stack_section(name);
        }
    }
  delete sd->section_headers;
  sd->section_headers = nullptr;
  delete sd->section_names;
  sd->section_names = nullptr;
}

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::do_add_symbols(Global_symbol_table* symtab,
                                               Read_symbols_views* sd, Output_layout*)
{
  // base_read_symbols sets the other views only after the symbol view, so with no symbols none of
  // them may exist.
  if (sd->symbols == nullptr)
    {
      if (sd->symbol_names != nullptr || sd->versym != nullptr || sd->verdef != nullptr
          || sd->verneed != nullptr)
        quarn_unreachable();
      return;
    }
  // base_read_symbols always sets this offset to 0, so any other value is an internal error.
  if (sd->external_symbols_offset != 0)
    quarn_unreachable();

  // A symbol table of the wrong size is reported and nothing is added, but the views are still
  // released below.
  if (sd->symbols_size % sym_size != 0)
    this->error(_("size of dynamic symbols is not multiple of symbol size"));
  else
    {
      std::vector<const char*> version_map;
      const char* names = sd->symbol_names != nullptr
                            ? reinterpret_cast<const char*>(sd->symbol_names->data())
                            : nullptr;
      // make_version_map fills version_map from the verdef and verneed sections and the symbol
      // string table; each absent section is passed as null with size 0.
      make_version_map<big_endian>(
        this->name(), sd->verdef != nullptr ? sd->verdef->data() : nullptr,
        static_cast<size_t>(sd->verdef_size), sd->verdef_info,
        sd->verneed != nullptr ? sd->verneed->data() : nullptr,
        static_cast<size_t>(sd->verneed_size), sd->verneed_info, names,
        static_cast<size_t>(sd->symbol_names_size), &version_map);

      size_t symcount = static_cast<size_t>(sd->symbols_size / sym_size);
      const General_options& options = link_parameters->options();
      // The per-symbol vector is allocated only when symbol counts, a cross-reference table or an
      // incremental link is requested; otherwise symbols_ stays null and do_tally_global_symbols
      // reports zero used.
      if (options.user_set_print_symbol_counts() || options.cref()
          || link_parameters->incremental_requested())
        this->symbols_.reset(new std::vector<Global_symbol*>(symcount, nullptr));

      // add_from_dynobj also updates defined_count_, which do_tally_global_symbols later reports.
      symtab->add_from_dynobj<size, big_endian>(
        this, sd->symbols->data(), symcount, names, static_cast<size_t>(sd->symbol_names_size),
        sd->versym != nullptr ? sd->versym->data() : nullptr,
        static_cast<size_t>(sd->versym_size), &version_map, this->symbols_.get(),
        &this->defined_count_);
    }

  // Every view and size is cleared, leaving sd as base_read_symbols' early return would, so a
  // second call returns at the null check.
  delete sd->symbols;
  sd->symbols = nullptr;
  delete sd->symbol_names;
  sd->symbol_names = nullptr;
  delete sd->versym;
  sd->versym = nullptr;
  delete sd->verdef;
  sd->verdef = nullptr;
  delete sd->verneed;
  sd->verneed = nullptr;
  sd->symbols_size = 0;
  sd->symbol_names_size = 0;
  sd->versym_size = 0;
  sd->verdef_size = 0;
  sd->verneed_size = 0;

  // Cache marks are dropped only after every view from this file has been released.
  this->file().drop_view_cache_marks();
}

template<int size, bool big_endian>
Member_need
Sized_dynobj<size, big_endian>::do_should_include_member(Global_symbol_table*, Output_layout*,
                                                         Read_symbols_views*, std::string*)
{
  // Always answers member_needed without examining any symbols.
  return member_needed;
}

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::do_visit_defined_globals(Read_symbols_views* sd,
                                                         Library_base::Symbol_visitor_base* v)
{
  // Reads the views that base_read_symbols stored, so it finds nothing once do_add_symbols has
  // freed them.
  if (sd->symbols == nullptr || sd->symbol_names == nullptr)
    return;
  const unsigned char* syms = sd->symbols->data();
  const char* names = reinterpret_cast<const char*>(sd->symbol_names->data());
  const uint64_t names_size = sd->symbol_names_size;
  const uint64_t count = sd->symbols_size / sym_size;
  for (uint64_t i = 0; i < count; ++i)
    {
      elf::Sym<size, big_endian> sym(syms + i * sym_size);
      // Undefined and local symbols are skipped; every other symbol is visited as a definition.
      if (sym.get_st_shndx() == elf::SHN_UNDEF || sym.get_st_bind() == elf::STB_LOCAL)
        continue;
      uint64_t off = sym.get_st_name();
      // Names whose offset lies outside the table, or that lack a terminator inside it, are
      // skipped rather than read past the end.
      if (off >= names_size || std::memchr(names + off, '\0', names_size - off) == nullptr)
        continue;
      v->visit(names + off);
    }
}

template<int size, bool big_endian>
Symtab_xindex*
Sized_dynobj<size, big_endian>::do_initialize_xindex()
{
  // Needs the symbol table index chosen by base_read_symbols; calling earlier, or for an object
  // without one, is an internal error.
  if (this->dynsym_shndx_ == -1U)
    quarn_unreachable();
  Symtab_xindex* xindex = new Symtab_xindex(this->elf_file_.large_shndx_offset());
  xindex->template initialize_symtab_xindex<size, big_endian>(this, this->dynsym_shndx_);
  return xindex;
}

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::do_tally_global_symbols(size_t* defined, size_t* used) const
{
  *defined = this->defined_count_;
  // A symbol counts as used when it resolved to this object's own definition and was given a real
  // dynamic symbol index.
  size_t count = 0;
  if (this->symbols_ != nullptr)
    for (const Global_symbol* sym : *this->symbols_)
      if (sym != nullptr && sym->origin() == origin_object && sym->object() == this
          && sym->is_defined() && sym->has_dynsym_index()
          && sym->raw_dynsym_index() != Global_symbol::no_index)
        ++count;
  *used = count;
}

// Explicit instantiations for 32 and 64 bit, little and big endian, so the templates above need
// not be visible in the header.
template class Sized_dynobj<32, false>;
template class Sized_dynobj<32, true>;
template class Sized_dynobj<64, false>;
template class Sized_dynobj<64, true>;

} // namespace quarn
