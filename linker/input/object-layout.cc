// Section layout of relocatable objects: which input sections take part in
// the link (section groups, link-once sections, marker and note sections,
// garbage collection and folding), handing them to the output layout, the
// deferred layout of sections that wait for plugin replacements, and the
// property notes of inputs.

#include <algorithm>
#include <cstring>

#include "linker/core/bounded-name.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/incremental/incremental.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/layout/ehframe-parse.h"
#include "linker/layout/layout.h"
#include "linker/layout/merge-gate.h"
#include "linker/output/input-run.h"
#include "linker/output/output.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/icf.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// The offset stored for a section with no fixed place in its output section: it was dropped,
// deferred or kept for a second pass, or the layout gave it no offset yet. A layout offset of -1
// converts to exactly this value.
const uint64_t all_ones = ~static_cast<uint64_t>(0);

// Compares only as many characters as PREFIX has, so ".ctors" and ".ctors.65535" both match. A
// shorter S stops at its terminator and fails.
bool
starts_with(const char* s, const char* prefix)
{
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Whether every character of NAME is an ASCII letter, digit or underscore.
bool
is_cident(const char* name)
{
  // An empty name passes, since the loop never runs. Any byte outside the three ASCII ranges and
  // the underscore fails, including bytes above 127.
  for (const char* p = name; *p != '\0'; ++p)
    {
      char c = *p;
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_'))
        return false;
    }
  return true;
}

// Whether layout must wait for the plugins' replacement files.
bool
layout_waits_for_plugins()
{
  // With no plugin registry there is nothing to wait for.
  const General_options& options = link_parameters->options();
  Plugin_registry* registry = options.plugin_registry();
  return registry != nullptr && registry->should_defer_layout();
}

// Warns about each symbol of OBJECT whose value lies past the end of the
// ordinary, unmerged section it is defined in: its address would be that of
// whatever comes after the section. (Values in merged sections are checked
// where their pieces are mapped.) SYMS holds SYMS_SIZE bytes of symbols,
// the first of which is symbol FIRST_SYMNDX of the object.
template<int size, bool big_endian>
void
warn_about_values_past_sections(Relobj* object, const unsigned char* pshdrs,
                                unsigned int shnum, const unsigned char* syms,
                                uint64_t syms_size, unsigned int first_symndx,
                                const unsigned char* names, uint64_t names_size)
{
  const int sym_size = elf::Elf_sizes<size>::sym_size;
  const int shdr_size = elf::Elf_sizes<size>::shdr_size;
  // Without a symbol view there is nothing to check.
  if (syms == nullptr)
    return;
  // Only whole symbols are read: with SYMS_SIZE 50 and 24-byte symbols, offsets 0 and 24 are
  // checked and the last 2 bytes are ignored.
  for (uint64_t off = 0; off + sym_size <= syms_size; off += sym_size)
    {
      elf::Sym<size, big_endian> sym(syms + off);
      unsigned int shndx = sym.get_st_shndx();
      // The symbol's index in the object is FIRST_SYMNDX plus its position in the view: with
      // FIRST_SYMNDX 5 and 24-byte symbols, offset 48 is symbol 7. The extended-index table is
      // built on first need and kept on the object.
      if (shndx == elf::SHN_XINDEX)
        {
          // An object of many sections keeps the real index elsewhere;
          // header 0xffff is some other section.
          if (object->xindex() == nullptr)
            object->set_xindex(object->initialize_xindex());
          shndx = object->xindex()->shndx_for_symbol(
            object, first_symndx + static_cast<unsigned int>(off / sym_size));
        }
      else if (shndx >= elf::SHN_LORESERVE)
        continue;
      // Reserved indexes such as absolute and common were skipped above. Undefined symbols and
      // indexes past the table also have no header to compare with.
      if (shndx == elf::SHN_UNDEF || shndx >= shnum)
        continue;
      elf::Shdr<size, big_endian> shdr(pshdrs + static_cast<size_t>(shndx) * shdr_size);
      const uint64_t value = sym.get_st_value();
      // A value equal to the size passes, since a symbol may mark the end of its section. For a
      // section of size 0x10, a value of 0x10 passes and 0x11 warns.
      if (value <= shdr.get_sh_size() || (shdr.get_sh_flags() & elf::SHF_MERGE) != 0)
        continue;
      // A name offset outside the string table gives null, which is reported as "(invalid)" rather
      // than skipped.
      const char* name = bounded_name(reinterpret_cast<const char*>(names), names_size,
                                       sym.get_st_name());
      report_warning(_("%s: symbol %s has value %#llx, past the end of section %u "
                       "(size %#llx)"),
                     object->name().c_str(), name != nullptr ? name : "(invalid)",
                     static_cast<unsigned long long>(value), shndx,
                     static_cast<unsigned long long>(shdr.get_sh_size()));
    }
}

} // namespace

// Decides by name alone whether a section is a root the collector must keep. Since NAME starts
// with '.', NAME[1] is at worst the terminator, which falls to the default case. "personality" and
// "nptl_version" match anywhere after the prefix: ".data.rel.personality_x" is a root,
// ".data.rel.local" is not.
bool
is_gc_root_section_name(const char* name)
{
  // Asked for every section of every object: the letter after the dot
  // picks the few names worth comparing.
  if (name[0] != '.')
    return false;
  switch (name[1])
    {
    case 'c':
      return starts_with(name, ".ctors");
    case 'd':
      return (starts_with(name, ".dtors")
              || (starts_with(name, ".data") && std::strstr(name, "personality") != nullptr));
    case 'n':
      return starts_with(name, ".note");
    case 'i':
      return starts_with(name, ".init");
    case 'f':
      return starts_with(name, ".fini");
    case 'g':
      return (starts_with(name, ".gcc_except_table")
              || (starts_with(name, ".gnu.linkonce.d")
                  && std::strstr(name, "personality") != nullptr));
    case 'j':
      return starts_with(name, ".jcr");
    case 'p':
      return starts_with(name, ".preinit_array");
    case 'm':
      // MIPS16 stubs are reached by no relocation: calls are sent to them
      // while relocating.
      return starts_with(name, ".mips16.fn") || starts_with(name, ".mips16.call.");
    case 't':
      return starts_with(name, ".text") && std::strstr(name, "personality") != nullptr;
    case 's':
      return starts_with(name, ".sdata") && std::strstr(name, "personality") != nullptr;
    case 'r':
      return starts_with(name, ".rodata") && std::strstr(name, "nptl_version") != nullptr;
    default:
      return false;
    }
}

namespace
{

// The bytes of VIEW's first SIZE, where they stay or else copied into COPY.
const unsigned char*
keep_view_bytes(const File_view* view, uint64_t size, std::vector<unsigned char>* copy)
{
  // A missing view gives null and leaves COPY untouched. Bytes that stay mapped past their view
  // are used in place. Otherwise the first SIZE bytes are copied, and the pointer returned holds
  // only while COPY is unchanged.
  if (view == nullptr)
    return nullptr;
  if (view->bytes_outlive_view())
    return view->data();
  copy->assign(view->data(), view->data() + size);
  return copy->data();
}

} // namespace

Saved_layout_views*
save_layout_views(const Read_symbols_views* sd, uint64_t section_header_bytes)
{
  // The caller takes the result, as do_layout does through set_saved_layout_views. Each size is
  // zeroed when its view is missing, so the second pass always finds a null pointer paired with a
  // zero size.
  Saved_layout_views* saved = new Saved_layout_views();
  saved->section_headers =
      keep_view_bytes(sd->section_headers, section_header_bytes, &saved->section_headers_copy);
  saved->section_names =
      keep_view_bytes(sd->section_names, sd->section_names_size, &saved->section_names_copy);
  saved->section_names_size = sd->section_names != nullptr ? sd->section_names_size : 0;
  saved->symbols = keep_view_bytes(sd->symbols, sd->symbols_size, &saved->symbols_copy);
  saved->symbols_size = sd->symbols != nullptr ? sd->symbols_size : 0;
  // Copied as is: do_layout only tests it against zero, to learn whether the symbol view begins at
  // symbol 0.
  saved->external_symbols_offset = sd->external_symbols_offset;
  saved->symbol_names =
      keep_view_bytes(sd->symbol_names, sd->symbol_names_size, &saved->symbol_names_copy);
  saved->symbol_names_size = sd->symbol_names != nullptr ? sd->symbol_names_size : 0;
  return saved;
}

// Placement.

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::record_placement(unsigned int shndx, Output_section* os,
                                                      uint64_t offset, unsigned int reloc_shndx)
{
  // Three outcomes. No output section means dropped, with offset all_ones. An output section with
  // offset all_ones is settled later, and if the section has a relocation section the object then
  // applies relocations after section contents are written. Any other offset is final.
  this->output_sections()[shndx] = os;
  if (os == nullptr)
    this->set_section_offset(shndx, all_ones);
  else if (offset == all_ones)
    {
      this->set_section_offset(shndx, all_ones);
      if (reloc_shndx != 0)
        this->set_relocs_after_section_writes();
    }
  else
    this->set_section_offset(shndx, offset);
}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::place_section(Output_layout* layout, unsigned int shndx,
                                                   const char* name, const unsigned char* shdr,
                                                   unsigned int sh_type,
                                                   unsigned int reloc_shndx,
                                                   unsigned int reloc_type)
{
  // The layout reads the type from the header; a settled type that
  // differs (unwind data in a relocatable link) travels in a copy.
  unsigned char copy[shdr_size];
  // Only a differing type costs a copy. The copy lives on this frame, for the length of the
  // placement call.
  if (elf::Shdr<size, big_endian>(shdr).get_sh_type() != sh_type)
    {
      std::memcpy(copy, shdr, shdr_size);
      elf::Shdr_write<size, big_endian>(copy).put_sh_type(sh_type);
      shdr = copy;
    }
  // An offset of -1 from the layout becomes all_ones through the unsigned conversion;
  // record_placement reads that as an offset settled later.
  int64_t offset = 0;
  Output_section* os = layout->place_input_section(this, shndx, name, shdr, reloc_shndx,
                                                   reloc_type, &offset);
  this->record_placement(shndx, os, static_cast<uint64_t>(offset), reloc_shndx);
  // Only types that can be updated in place are reported to incremental inputs. The size comes
  // from the header as passed, which is the copy when the type was rewritten.
  if (layout != nullptr && layout->incremental_inputs() != nullptr
      && section_type_updatable_in_place(sh_type))
    layout->incremental_inputs()->report_input_section(
        this, shndx, name, elf::Shdr<size, big_endian>(shdr).get_sh_size());
}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::layout_eh_frame_section(
    Output_layout* layout, const unsigned char* symbols, uint64_t symbols_size,
    const unsigned char* symbol_names, uint64_t symbol_names_size, unsigned int shndx,
    const unsigned char* shdr, unsigned int reloc_shndx, unsigned int reloc_type)
{
  // Only objects known to carry unwind data may reach here.
  if (!this->has_eh_frame())
    quarn_unreachable();
  int64_t offset = 0;
  Output_section* os = layout->layout_eh_frame(this, symbols, symbols_size, symbol_names,
                                               symbol_names_size, shndx, shdr, reloc_shndx,
                                               reloc_type, &offset);
  this->record_placement(shndx, os, static_cast<uint64_t>(offset), reloc_shndx);
  elf::Shdr<size, big_endian> header(shdr);
  // Reported under the fixed name .eh_frame, judged by the type of the header as passed.
  if (layout != nullptr && layout->incremental_inputs() != nullptr
      && section_type_updatable_in_place(header.get_sh_type()))
    layout->incremental_inputs()->report_input_section(this, shndx, ".eh_frame",
                                                       header.get_sh_size());
}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::layout_reloc_section(Output_layout* layout,
                                                          unsigned int shndx, const char* name,
                                                          const unsigned char* shdr)
{
  elf::Shdr<size, big_endian> h(shdr);
  // sh_info names the section the relocations apply to, after the large-index adjustment. An index
  // of 0 or past the table leaves this section's entries as they were.
  unsigned int data_shndx = this->elf_file()->adjust_shndx(h.get_sh_info());
  if (data_shndx == 0 || data_shndx >= this->shnum())
    return;
  Output_section* data_entry = this->output_sections()[data_shndx];
  // When the data section waits for plugin replacements, its relocations wait with it. The header
  // is copied because do_layout frees its header view on return. do_finish_deferred_layout places
  // them once the data section's output is known.
  if (data_entry == Relobj::deferred_marker())
    {
      Deferred_section d;
      d.name = name;
      d.shndx = shndx;
      d.reloc_shndx = 0;
      d.reloc_type = elf::SHT_NULL;
      d.shdr.assign(shdr, shdr + shdr_size);
      this->deferred_reloc_sections_.push_back(std::move(d));
      this->output_sections()[shndx] = Relobj::deferred_marker();
      this->set_section_offset(shndx, all_ones);
      return;
    }
  // An allocated relocation section is reported as an error, but its layout goes on.
  if ((h.get_sh_flags() & elf::SHF_ALLOC) != 0)
    this->error(_("relocation section %u (%s) is marked allocated"), shndx, name);
  Output_section* data_os = this->output_section(data_shndx);
  // The relocations of a dropped data section are dropped with it.
  if (data_os == nullptr)
    {
      this->output_sections()[shndx] = nullptr;
      this->set_section_offset(shndx, all_ones);
      return;
    }
  // Each relocation section gets its own strategy list, registered with the object and handed to
  // layout_reloc. The section's output offset stays all_ones.
  Reloc_strategy_list* list = new Reloc_strategy_list();
  this->set_relocatable_relocs(shndx, list);
  this->output_sections()[shndx] = layout->layout_reloc(this, shndx, shdr, data_os, list);
  this->set_section_offset(shndx, all_ones);
}

// do_layout.

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_layout(Global_symbol_table* symtab,
                                               Output_layout* layout, Read_symbols_views* sd)
{
  // A count of 0 or -1U leaves nothing to lay out; this return comes before any state is touched.
  const unsigned int shnum = this->shnum();
  if (shnum == 0 || shnum == -1U)
    return;

  const General_options& options = link_parameters->options();
  const bool relocatable = options.relocatable();
  const bool copy_relocs = relocatable || options.emit_relocs();
  const bool gc = options.gc_sections();
  const bool icf = options.icf_enabled();
  // Collection, folding or a requested unique segment need two calls per object. The first, while
  // the read views are at hand, saves them and records choices; the second, after the global
  // passes, places the sections. Any other link makes a single call that does everything.
  const bool two_pass = gc || icf || layout->unique_segment_for_sections_specified();

  bool first_pass = false;
  bool second_pass = false;
  const unsigned char* pshdrs;
  const char* pnames;
  uint64_t names_size;
  const unsigned char* psyms;
  uint64_t syms_size;
  // Whether the symbol view starts at symbol 0 rather than the first global.
  bool all_symbols;
  const unsigned char* psymnames;
  uint64_t symnames_size;

  // The first call of a two-pass link is told apart by having no saved views yet, and it must be
  // given the read views to save. The second call must come after closure and folding are
  // complete.
  if (two_pass && this->saved_layout_views() == nullptr)
    {
      if (sd == nullptr)
        quarn_unreachable();
      first_pass = true;
      this->set_saved_layout_views(
          save_layout_views(sd, static_cast<uint64_t>(shnum) * shdr_size));
    }
  else if (two_pass)
    {
      second_pass = true;
      if ((gc && !symtab->gc()->closure_done()) || (icf && !symtab->icf()->folding_done()))
        quarn_unreachable();
    }
  else if (sd == nullptr)
    quarn_unreachable();

  // In two passes both calls read the saved views, so the first sees the same bytes the second
  // will. A single pass reads the fresh views directly, with a null view giving a zero size.
  if (two_pass)
    {
      const Saved_layout_views* saved = this->saved_layout_views();
      pshdrs = saved->section_headers;
      pnames = reinterpret_cast<const char*>(saved->section_names);
      names_size = saved->section_names_size;
      psyms = saved->symbols;
      syms_size = saved->symbols_size;
      // A nonzero offset means the view holds the locals too, so its first symbol is symbol 0.
      // Otherwise it starts at the first global, and the check near the end offsets indexes by the
      // local count.
      all_symbols = saved->external_symbols_offset != 0;
      psymnames = saved->symbol_names;
      symnames_size = saved->symbol_names_size;
    }
  else
    {
      pshdrs = sd->section_headers != nullptr ? sd->section_headers->data() : nullptr;
      pnames = sd->section_names != nullptr
                 ? reinterpret_cast<const char*>(sd->section_names->data())
                 : nullptr;
      names_size = sd->section_names != nullptr ? sd->section_names_size : 0;
      psyms = sd->symbols != nullptr ? sd->symbols->data() : nullptr;
      syms_size = sd->symbols != nullptr ? sd->symbols_size : 0;
      all_symbols = sd->external_symbols_offset != 0;
      psymnames = sd->symbol_names != nullptr ? sd->symbol_names->data() : nullptr;
      symnames_size = sd->symbol_names != nullptr ? sd->symbol_names_size : 0;
    }
  if (pshdrs == nullptr)
    quarn_unreachable();
  // The second pass places what the first recorded, without reading the
  // sections' names again.
  if (first_pass)
    this->saved_layout_views()->placements_recorded = layout->placement_records_apply();
  // The layout decides once, in the first pass, whether placements are recorded. The answer is
  // stored so the second pass takes the same route.
  const bool records = two_pass && this->saved_layout_views()->placements_recorded;
  // Gathered in a list each thread keeps from object to object, then
  // stored in a block of the size needed: room for every section of every
  // object, held until the second pass, would be tens of megabytes of heap
  // freed only after the link's largest allocations are made.
  static thread_local std::vector<Placement_record> placement_scratch;
  // Records are gathered only in a first pass that uses them. Otherwise PLACEMENTS stays null,
  // which also leaves the storing below with nothing to do.
  std::vector<Placement_record>* placements = nullptr;
  if (records && first_pass)
    {
      // SHNUM covers at most one record per section, so the list grows without reallocating while
      // this object is handled.
      placement_scratch.clear();
      placement_scratch.reserve(shnum);
      placements = &placement_scratch;
    }
  // The relocation section of every section, and its type. Kept by each
  // thread from object to object: objects with many sections would
  // otherwise take fresh pages for them every time.
  static thread_local std::vector<unsigned int> reloc_shndx;
  // reloc_shndx[S] is the relocation section applying to section S: 0 for none, -1U for more than
  // one. reloc_type[S] is the type of the first one found.
  static thread_local std::vector<unsigned int> reloc_type;
  // Stored on every way out of the pass, with the relocation sections of
  // the recorded sections: the second pass places no other.
  struct Store_placements
  {
    const std::vector<Placement_record>* from;
    Saved_layout_views* to;
    // Runs on every return after construction, including the early ones for a bad name or a
    // symbol-only input, and reads the thread's reloc_shndx as filled by then. The links are
    // counted first so reserve_once can allocate once; a -1U entry counts like any nonzero one.
    ~Store_placements()
    {
      if (from == nullptr)
        return;
      to->placements.assign(from->begin(), from->end());
      size_t count = 0;
      for (const Placement_record& record : *from)
        count += reloc_shndx[record.shndx] != 0 ? 1 : 0;
      to->reloc_links.reserve_once(count);
      for (const Placement_record& record : *from)
        if (reloc_shndx[record.shndx] != 0)
          to->reloc_links.push_back(Saved_layout_views::Reloc_link{
              record.shndx, reloc_shndx[record.shndx], reloc_type[record.shndx] });
    }
  } store_placements{ placements, placements != nullptr ? this->saved_layout_views() : nullptr };
  // Section names that stay mapped until the end need no copies in the
  // table of kept sections; the first of two passes reads them where they
  // are too.
  const bool names_last = sd != nullptr && sd->section_names != nullptr
                          && sd->section_names->bytes_outlive_view();

  // Only a first or single pass defers for plugins; the second meets the deferral through the
  // markers the first left.
  const bool waits = !second_pass && layout_waits_for_plugins();
  reloc_shndx.assign(shnum, 0);
  reloc_type.assign(shnum, elf::SHT_NULL);
  unsigned int alloc_count = 0;
  unsigned int reloc_section_count = 0;
  if (second_pass)
    for (const Saved_layout_views::Reloc_link& link : this->saved_layout_views()->reloc_links)
      {
        reloc_shndx[link.shndx] = link.reloc_shndx;
        reloc_type[link.shndx] = link.reloc_type;
      }
  // Only a first or single pass scans the headers here. The second starts at SHNUM and uses the
  // links saved by the first. Index 0, the null header, is skipped.
  for (unsigned int i = second_pass ? shnum : 1; i < shnum; ++i)
    {
      elf::Shdr<size, big_endian> h(pshdrs + i * shdr_size);
      // Allocated sections are counted only when layout waits, to size the deferred list.
      if (waits && (h.get_sh_flags() & elf::SHF_ALLOC) != 0)
        ++alloc_count;
      unsigned int type = h.get_sh_type();
      if (type != elf::SHT_REL && type != elf::SHT_RELA)
        continue;
      ++reloc_section_count;
      unsigned int target = this->elf_file()->adjust_shndx(h.get_sh_info());
      // A bad target is reported only in the pass that scans, and the relocation section is then
      // ignored.
      if (target == 0 || target >= shnum)
        {
          if (!second_pass)
            this->error(_("relocation section %u has bad info %u"), i, target);
          continue;
        }
      // Example: RELA sections 5 and 9 both applying to section 3 leave reloc_shndx[3] at -1U,
      // which every != 0 test below treats as a relocation section.
      if (reloc_shndx[target] == 0)
        {
          reloc_shndx[target] = i;
          reloc_type[target] = type;
        }
      else
        reloc_shndx[target] = -1U;
    }
  // Without records, the links of every section are saved, so the second pass rebuilds both tables
  // without the headers. With records, the destructor above saves only the recorded sections'
  // links.
  if (first_pass && placements == nullptr)
    {
      Record_span<Saved_layout_views::Reloc_link>& links
        = this->saved_layout_views()->reloc_links;
      links.reserve_once(reloc_section_count);
      for (unsigned int i = 1; i < shnum; ++i)
        if (reloc_shndx[i] != 0)
          links.push_back(Saved_layout_views::Reloc_link{ i, reloc_shndx[i], reloc_type[i] });
    }

  std::vector<Output_section*>& out_sections = this->output_sections();
  // The vectors are sized once; the second pass reads and updates what the first left.
  if (!second_pass)
    {
      out_sections.resize(shnum, nullptr);
      this->section_offsets().resize(shnum, 0);
    }

  // A symbol-only input places no sections. A first or single pass frees the header and name
  // views; the second drops the saved views.
  if (this->input_file()->is_just_symbols())
    {
      if (!second_pass)
        {
          delete sd->section_headers;
          sd->section_headers = nullptr;
          delete sd->section_names;
          sd->section_names = nullptr;
          sd->section_names_size = 0;
        }
      if (second_pass)
        this->set_saved_layout_views(nullptr);
      return;
    }

  // The object registers once with the plugin registry. Its allocated sections are then queued for
  // do_finish_deferred_layout rather than placed.
  if (alloc_count != 0)
    {
      options.plugin_registry()->add_deferred_layout_object(this);
      this->deferred_sections_.reserve(alloc_count);
      this->is_deferred_layout_ = true;
    }

  const Target& target = link_parameters->target();
  const char* attributes_name = target.attributes_section_name();
  const uint32_t unwind_type = target.unwind_section_type();
  const bool output_is_object = relocatable || options.shared();

  // Marks members of losing groups as the group section is handled. A mark takes effect only for
  // members the loop has not yet passed, that is, those after their group section.
  std::vector<bool> omit(shnum, false);
  bool seen_gnu_stack = false;
  uint64_t gnu_stack_flags = 0;
  std::vector<unsigned int> reloc_sections;
  std::vector<unsigned int> eh_frame_sections;
  std::vector<unsigned int> debug_info_sections;
  std::vector<unsigned int> debug_types_sections;

  // A name table that ends in a terminator holds a name at every offset
  // inside it, and spares each section a search for its end.
  const bool names_terminated
    = pnames != nullptr && names_size != 0 && pnames[names_size - 1] == '\0';
  // The special sections below are all ".note" sections, ".gnu." sections
  // or the target's attributes; the letters after the dot rule out most
  // others, ".group" among them.
  const char attributes_letter
    = attributes_name != nullptr && attributes_name[0] == '.' ? attributes_name[1] : '\0';
  // A name without a leading dot can match only a target attributes name that also lacks one.
  // ".note.GNU-stack" passes through 'n' and "ote", ".gnu.attributes" through 'g', and ".group"
  // fails every test.
  auto maybe_special = [attributes_name, attributes_letter](const char* name) {
    if (name[0] != '.')
      return attributes_name != nullptr && attributes_name[0] != '.';
    if (attributes_letter != '\0' && name[1] == attributes_letter)
      return true;
    return ((name[1] == 'n' && starts_with(name + 2, "ote"))
            || (name[1] == 'g' && starts_with(name + 2, "nu.")));
  };

  // The second pass asks the collector about every section: its marks for
  // this object, once.
  size_t reached_count = 0;
  // Fetched only for a second pass that walks every section; the recorded route fetches its own in
  // walk_recorded_sections.
  const unsigned char* reached
    = second_pass && gc && !records ? symtab->gc()->reached_marks(this, &reached_count)
                                    : nullptr;
  // Long after the first pass, the names the second reads are out of the
  // cache: fetch them a few sections ahead.
  const unsigned int name_lead = 8;

  // Without kept relocation sections, the second pass has nothing to do
  // for the sections the first dropped, not even read their headers.
  const bool skip_dropped = second_pass && !copy_relocs && !relocatable;

  // With records, the second pass places the recorded sections in one walk, and the loop below
  // starts at SHNUM, so it runs no iteration.
  if (second_pass && records)
    this->place_recorded_sections(symtab, layout, reloc_shndx.data(), &eh_frame_sections);

  for (unsigned int i = second_pass && records ? shnum : 1; i < shnum; ++i)
    {
      if (skip_dropped && out_sections[i] == nullptr)
        {
          this->set_section_offset(i, all_ones);
          continue;
        }
      const unsigned char* shdr = pshdrs + i * shdr_size;
      elf::Shdr<size, big_endian> h(shdr);
      const uint64_t name_offset = h.get_sh_name();
      // Prefetches the name eight sections ahead, only when that section is still kept.
      if (second_pass && i + name_lead < shnum && out_sections[i + name_lead] != nullptr)
        __builtin_prefetch(pnames + elf::Shdr<size, big_endian>(
                                        pshdrs + (i + name_lead) * shdr_size).get_sh_name());
      // The first pass checked the name of every section it kept.
      const char* name = second_pass ? (out_sections[i] != nullptr ? pnames + name_offset : "")
                         : !names_terminated ? bounded_name(pnames, names_size, name_offset)
                         : name_offset < names_size ? pnames + name_offset
                                                    : nullptr;
      // A null name arises only in a first or single pass, when its offset falls outside the name
      // table. Reporting it ends this object's layout here; the storing destructor still saves
      // what was recorded.
      if (name == nullptr)
        {
          this->error(_("bad section name offset for section %u: %lu"), i,
                      static_cast<unsigned long>(h.get_sh_name()));
          return;
        }
      unsigned int sh_type = h.get_sh_type();
      const uint64_t sh_flags = h.get_sh_flags();

      if (!second_pass)
        {
          // Starts from the mark a losing group section set earlier in the loop.
          bool discard = omit[i];
          if (!discard && (sh_flags & elf::SHF_TLS) != 0 && (sh_flags & elf::SHF_ALLOC) != 0
              && sh_type != elf::SHT_PROGBITS && sh_type != elf::SHT_NOBITS)
            {
              // Thread-local data is initialised bytes or zeroes; any other
              // type places the section outside the TLS and relro layout.
              this->error(_("thread-local section %u (%s) has unsupported type %#x"), i, name,
                          sh_type);
              discard = true;
            }
          if (!discard && maybe_special(name))
            {
              // When note_warning_section accepts the name, the section is dropped unless the
              // output is itself an object. GNU-stack notes are never output: their flags are
              // OR-ed and passed on after the loop. Split-stack markers stay only in object
              // output. Attribute sections are dropped, and property notes are read and then
              // dropped.
              if (this->note_warning_section(name, i, symtab) && !output_is_object)
                discard = true;
              else if (std::strcmp(name, ".note.GNU-stack") == 0)
                {
                  seen_gnu_stack = true;
                  gnu_stack_flags |= sh_flags;
                  discard = true;
                }
              else if (this->note_split_stack_section(name))
                discard = !output_is_object;
              else if ((attributes_name != nullptr && std::strcmp(name, attributes_name) == 0)
                       || std::strcmp(name, ".gnu.attributes") == 0)
                discard = true;
              else if (sh_type == elf::SHT_NOTE && std::strcmp(name, ".note.gnu.property") == 0)
                {
                  this->read_gnu_property_notes(layout, i);
                  discard = true;
                }
            }
          if (!discard)
            {
              // A losing group drops its group section, and admit_section_group has marked its
              // members in OMIT. Link-once sections are judged by name only when they belong to no
              // group; 13 is the length of ".gnu.linkonce".
              if (sh_type == elf::SHT_GROUP)
                discard = !this->admit_section_group(symtab, layout, i, name, pshdrs, pnames,
                                                     names_size, names_last, &omit);
              else if ((sh_flags & elf::SHF_GROUP) == 0
                       && std::strncmp(name, ".gnu.linkonce", 13) == 0)
                discard = !this->admit_linkonce_section(layout, i, name, shdr);
            }
          if (discard)
            {
              out_sections[i] = nullptr;
              this->set_section_offset(i, all_ones);
              continue;
            }
        }

      // Roots come from the name, a linker-script keep rule or the init/fini array types. Sections
      // whose names are C identifiers are also registered with the collector under those names.
      if (first_pass && gc)
        {
          if (is_gc_root_section_name(name) || layout->script_keeps_section(this, name)
              || sh_type == elf::SHT_INIT_ARRAY || sh_type == elf::SHT_FINI_ARRAY)
            symtab->gc()->add_root(this, i);
          if (is_cident(name))
            symtab->gc()->register_identifier_section(name, this, i);
        }

      // Relocation sections kept for the output are placed after the loop, once their data
      // sections' outputs are known.
      if (copy_relocs && (sh_type == elf::SHT_REL || sh_type == elf::SHT_RELA))
        {
          reloc_sections.push_back(i);
          continue;
        }

      // In a relocatable link a kept group was already laid out by admit_section_group.
      if (relocatable && sh_type == elf::SHT_GROUP)
        continue;

      // The first pass left every section it dropped empty.
      if (second_pass && out_sections[i] == nullptr)
        {
          this->set_section_offset(i, all_ones);
          continue;
        }

      // A recognised .eh_frame takes the target's unwind type. In a relocatable link it then goes
      // on to ordinary placement with that type, and place_section copies the header to carry it.
      if (std::strcmp(name, ".eh_frame") == 0 && is_eh_frame_candidate<size, big_endian>(shdr))
        {
          sh_type = unwind_type;
          if (!relocatable)
            {
              if (first_pass)
                {
                  // The first pass leaves a marker, deferred or kept, so the second knows the
                  // section survived. Its record flagged eh_frame sends it to the unwind list
                  // there.
                  out_sections[i] = this->is_deferred_layout_
                                      ? Relobj::deferred_marker()
                                      : Relobj::kept_by_first_pass_marker();
                  if (placements != nullptr)
                    placements->push_back(
                        Placement_record{ i, Placement_record::eh_frame, -1, nullptr });
                }
              else if (this->is_deferred_layout_)
                {
                  // The rewritten type is stored in the deferred header copy, which is what
                  // do_finish_deferred_layout reads.
                  out_sections[i] = Relobj::deferred_marker();
                  Deferred_section d;
                  d.name = name;
                  d.shndx = i;
                  d.reloc_shndx = reloc_shndx[i];
                  d.reloc_type = reloc_type[i];
                  d.shdr.assign(shdr, shdr + shdr_size);
                  elf::Shdr_write<size, big_endian>(d.shdr.data()).put_sh_type(sh_type);
                  this->deferred_sections_.push_back(std::move(d));
                }
              else
                eh_frame_sections.push_back(i);
              this->set_section_offset(i, all_ones);
              continue;
            }
        }

      if (second_pass)
        {
          // Sections dropped by collection or folding are taken out here, before any placement.
          if (this->drop_if_unused(symtab, i, name, sh_flags, reached, reached_count))
            continue;
          if (out_sections[i] == Relobj::deferred_marker())
            continue;
        }

      if (!second_pass && this->is_deferred_layout_ && (sh_flags & elf::SHF_ALLOC) != 0)
        {
          Deferred_section d;
          d.name = name;
          d.shndx = i;
          d.reloc_shndx = reloc_shndx[i];
          d.reloc_type = reloc_type[i];
          d.shdr.assign(shdr, shdr + shdr_size);
          this->deferred_sections_.push_back(std::move(d));
          out_sections[i] = Relobj::deferred_marker();
          this->set_section_offset(i, all_ones);
          continue;
        }

      if (first_pass && placements != nullptr && (sh_flags & elf::SHF_ALLOC) == 0
          && Merge_pooling_gate::is_open() && layout->include_section(this, name, shdr))
        {
          // Collection and folding keep every section outside memory: with
          // threads it is placed now, as in a link of one pass, and its
          // merged strings are pooled beside the objects still to come. One
          // the output leaves out waits for the second pass, so that the
          // symbols defined in it are added as on one thread.
          this->place_section(layout, i, name, shdr, sh_type, reloc_shndx[i], reloc_type[i]);
        }
      else if (first_pass)
        {
          // Every other kept section gets the first-pass marker and no offset. With records, the
          // layout also fills a record for it for the second pass.
          out_sections[i] = Relobj::kept_by_first_pass_marker();
          this->set_section_offset(i, all_ones);
          if (placements != nullptr)
            {
              placements->push_back(Placement_record{ i, 0, -1, nullptr });
              layout->fill_placement_record(this, name, shdr, &placements->back());
              // Relocation and group sections, most of a large C++ link's
              // sections, reach no output and nothing asks about them
              // before the second pass: settled now rather than kept for it.
              if ((placements->back().bits & Placement_record::included) == 0
                  && (sh_flags & elf::SHF_ALLOC) == 0
                  && (sh_type == elf::SHT_REL || sh_type == elf::SHT_RELA
                      || sh_type == elf::SHT_GROUP))
                {
                  placements->pop_back();
                  this->record_placement(i, nullptr, 0, reloc_shndx[i]);
                }
            }
        }
      else
        {
          // Placement for a single pass or for a second pass that walks every section. With gdb
          // index output, non-allocated debug info and type sections, the .zdebug forms included,
          // are gathered for the name index after the loop.
          this->place_section(layout, i, name, shdr, sh_type, reloc_shndx[i], reloc_type[i]);
          if (!relocatable && options.gdb_index() && (sh_flags & elf::SHF_ALLOC) == 0)
            {
              if (std::strcmp(name, ".debug_info") == 0 || std::strcmp(name, ".zdebug_info") == 0)
                debug_info_sections.push_back(i);
              else if (std::strcmp(name, ".debug_types") == 0
                       || std::strcmp(name, ".zdebug_types") == 0)
                debug_types_sections.push_back(i);
            }
        }

      // Checked for every section that reaches this point with this 14-character prefix. A section
      // at least 8 bytes long whose byte at offset 4 is nonzero sets the layout's LTO-only flag.
      if (name[0] == '.' && name[1] == 'g' && std::strncmp(name, ".gnu.lto_.lto.", 14) == 0)
        {
          uint64_t len;
          const unsigned char* contents = this->section_contents(i, &len, false);
          if (len >= 8 && contents[4] != 0)
            layout->set_lto_only_input_seen();
        }
    }

  // Properties and stack needs are merged once per object, never in the second pass.
  if (!second_pass)
    {
      layout->merge_gnu_properties(this);
      layout->note_stack_requirements(seen_gnu_stack, gnu_stack_flags, this);
    }

  // The layout learns how many recorded placements are pending; place_recorded_sections or
  // do_finish_second_pass takes the same count back.
  if (placements != nullptr)
    layout->add_pending_placements(placements->size());

  // A first pass only marks unwind sections and never reaches the debug branch, so these lists are
  // empty there.
  if (first_pass && (!eh_frame_sections.empty() || !debug_info_sections.empty()
                     || !debug_types_sections.empty()))
    quarn_unreachable();
  for (unsigned int i : eh_frame_sections)
    this->layout_eh_frame_section(layout, psyms, syms_size, psymnames, symnames_size, i,
                                  pshdrs + i * shdr_size, reloc_shndx[i], reloc_type[i]);

  if (copy_relocs)
    this->init_relocatable_relocs(shnum);
  // In two passes the data sections are placed only by the second, so the
  // relocation sections follow them there rather than being lost.
  if (!first_pass)
    for (unsigned int i : reloc_sections)
      {
        const unsigned char* shdr = pshdrs + i * shdr_size;
        const char* name
          = bounded_name(pnames, names_size, elf::Shdr<size, big_endian>(shdr).get_sh_name());
        this->layout_reloc_section(layout, i, name, shdr);
      }

  for (unsigned int i : debug_info_sections)
    layout->add_to_name_index(false, this, psyms, syms_size, i, reloc_shndx[i], reloc_type[i]);
  for (unsigned int i : debug_types_sections)
    layout->add_to_name_index(true, this, psyms, syms_size, i, reloc_shndx[i], reloc_type[i]);

  // Whether a value lies past its section does not hang on collection or
  // folding: of two passes, the first checks while the symbols are at hand.
  if (!second_pass)
    warn_about_values_past_sections<size, big_endian>(
      this, pshdrs, shnum, psyms, syms_size, all_symbols ? 0 : static_cast<unsigned int>(this->local_symbol_count()),
      psymnames, symnames_size);

  // The second pass frees the saved views and the preparation. A first or single pass frees the
  // header and name views it was given and leaves the symbol views in SD.
  if (second_pass)
    {
      this->set_saved_layout_views(nullptr);
      this->free_layout_preparation();
    }
  else
    {
      delete sd->section_headers;
      sd->section_headers = nullptr;
      delete sd->section_names;
      sd->section_names = nullptr;
      sd->section_names_size = 0;
    }
}

// Only allocated sections can be collected or folded. Returns true after marking the section
// dropped, and false when the section stays.
template<int size, bool big_endian>
bool
Sized_relobj_file<size, big_endian>::drop_if_unused(Global_symbol_table* symtab,
                                                    unsigned int shndx, const char* name,
                                                    uint64_t sh_flags,
                                                    const unsigned char* reached,
                                                    size_t reached_count)
{
  if ((sh_flags & elf::SHF_ALLOC) == 0)
    return false;
  const General_options& options = link_parameters->options();
  // A section past the collector's marks counts as unreached: with 10 marks, section 12 is
  // dropped. Collection is tested first, so a section both unreached and folded is reported only
  // as removed.
  if (options.gc_sections() && (shndx >= reached_count || reached[shndx] == 0))
    {
      if (options.print_gc_sections())
        report_info(_("%s: removing unused section from '%s' in file '%s'"),
                    linker_program_name, name, this->name().c_str());
    }
  else if (options.icf_enabled() && symtab->icf()->was_folded(this, shndx))
    {
      if (options.print_icf_sections())
        {
          Relobj* folded_object;
          unsigned int folded_shndx;
          symtab->icf()->get_folded_section(this, shndx, &folded_object, &folded_shndx);
          report_info(_("%s: ICF folding section '%s' in file '%s' "
                        "into '%s' in file '%s'"),
                      linker_program_name, name, this->name().c_str(),
                      folded_object->section_name(folded_shndx).c_str(),
                      folded_object->name().c_str());
        }
    }
  else
    return false;
  this->output_sections()[shndx] = nullptr;
  this->set_section_offset(shndx, all_ones);
  return true;
}

namespace
{

// Keys an object tells apart before placing costs more than placing finds.
const size_t max_output_keys = 32;

// The index in KEYS of the output name NAME (LINKER_OWNED as for
// Output_layout::output_section_named), TYPE and output FLAGS, added when
// new; LAST is the key found last. Decided_placement::no_key when the
// object has too many.
unsigned int
find_output_key(std::vector<Saved_layout_views::Output_key>* keys, unsigned int last,
                const char* name, bool linker_owned, uint32_t type, uint64_t flags)
{
  // Type and output flags must match. Linker-owned names match by pointer alone; other names are
  // compared by content.
  auto same = [&](const Saved_layout_views::Output_key& key) {
    return (key.type == type && key.flags == flags && key.linker_owned == linker_owned
            && (key.name == name || (!linker_owned && std::strcmp(key.name, name) == 0)));
  };
  // Consecutive sections often share a key, so the key found last is tried first.
  if (last < keys->size() && same((*keys)[last]))
    return last;
  for (size_t k = 0; k < keys->size(); ++k)
    if (same((*keys)[k]))
      return static_cast<unsigned int>(k);
  // Past 32 keys the caller gets no_key, and do_decide_second_pass then marks its keys incomplete.
  if (keys->size() >= max_output_keys)
    return Decided_placement::no_key;
  // A new key starts with zero and null fields, which the caller and later placement fill.
  keys->push_back(
      Saved_layout_views::Output_key{ name, flags, type, linker_owned, false, 0, nullptr, 0 });
  return static_cast<unsigned int>(keys->size() - 1);
}

} // namespace

// Goes through the first pass's records in order. Dropped sections get all_ones and unwind
// sections go to EH_FRAMES. Those collected, folded or still deferred are skipped, and the rest go
// to KEEP with their saved header and name. The name is not bounds-checked here: the first pass
// checked every section it recorded.
template<int size, bool big_endian>
template<typename Keep>
void
Sized_relobj_file<size, big_endian>::walk_recorded_sections(Global_symbol_table* symtab,
                                                            std::vector<unsigned int>* eh_frames,
                                                            Keep keep)
{
  const Saved_layout_views* saved = this->saved_layout_views();
  size_t reached_count = 0;
  const unsigned char* reached = link_parameters->options().gc_sections()
                                   ? symtab->gc()->reached_marks(this, &reached_count)
                                   : nullptr;
  const unsigned char* pshdrs = saved->section_headers;
  const char* pnames = reinterpret_cast<const char*>(saved->section_names);
  std::vector<Output_section*>& out_sections = this->output_sections();
  const Record_span<Placement_record>& records = saved->placements;
  const size_t count = records.size();
  // The headers were read long before: fetch them a few sections ahead.
  const size_t lead = 4;
  for (size_t k = 0; k < count; ++k)
    {
      if (k + lead < count)
        __builtin_prefetch(pshdrs + static_cast<size_t>(records[k + lead].shndx) * shdr_size);
      const Placement_record& record = records[k];
      const unsigned int i = record.shndx;
      if (out_sections[i] == nullptr)
        {
          this->set_section_offset(i, all_ones);
          continue;
        }
      if ((record.bits & Placement_record::eh_frame) != 0)
        {
          eh_frames->push_back(i);
          this->set_section_offset(i, all_ones);
          continue;
        }
      const unsigned char* shdr = pshdrs + static_cast<size_t>(i) * shdr_size;
      elf::Shdr<size, big_endian> h(shdr);
      // Only pointed at: read only for what the record leaves open.
      const char* name = pnames + h.get_sh_name();
      if (this->drop_if_unused(symtab, i, name, h.get_sh_flags(), reached, reached_count))
        continue;
      if (out_sections[i] == Relobj::deferred_marker())
        continue;
      keep(record, shdr, name);
    }
}

// Places each kept recorded section directly, then takes back the pending count the first pass
// added.
template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::place_recorded_sections(
    Global_symbol_table* symtab, Output_layout* layout, const unsigned int* reloc_shndx,
    std::vector<unsigned int>* eh_frame_sections)
{
  this->walk_recorded_sections(
      symtab, eh_frame_sections,
      [&](const Placement_record& record, const unsigned char* shdr, const char* name) {
        const unsigned int i = record.shndx;
        int64_t offset = 0;
        Output_section* os = layout->place_recorded_section(this, record, name, shdr,
                                                            reloc_shndx[i], nullptr, &offset);
        this->record_placement(i, os, static_cast<uint64_t>(offset), reloc_shndx[i]);
      });
  layout->take_pending_placements(this->saved_layout_views()->placements.size());
}

// An alternative to do_layout's second pass. It stores each kept section's choice, in order, with
// a copy of its header, groups the choices under output keys, and sets aside unwind sections for
// do_finish_second_pass. Returns false, doing nothing, for an object without recorded placements
// or sections, or for a symbol-only input.
template<int size, bool big_endian>
bool
Sized_relobj_file<size, big_endian>::do_decide_second_pass(Global_symbol_table* symtab)
{
  Saved_layout_views* saved = this->saved_layout_views();
  const unsigned int shnum = this->shnum();
  if (saved == nullptr || !saved->placements_recorded || shnum == 0 || shnum == -1U
      || this->input_file()->is_just_symbols())
    return false;
  const General_options& options = link_parameters->options();
  if ((options.gc_sections() && !symtab->gc()->closure_done())
      || (options.icf_enabled() && !symtab->icf()->folding_done()))
    quarn_unreachable();

  // Kept by each thread from object to object.
  static thread_local std::vector<unsigned int> reloc_shndx;
  static thread_local std::vector<unsigned int> reloc_type;
  static thread_local std::vector<unsigned int> eh_frames;
  reloc_shndx.assign(shnum, 0);
  reloc_type.assign(shnum, elf::SHT_NULL);
  eh_frames.clear();
  // The links saved by the first pass rebuild both relocation tables without the headers.
  for (const Saved_layout_views::Reloc_link& link : saved->reloc_links)
    {
      reloc_shndx[link.shndx] = link.reloc_shndx;
      reloc_type[link.shndx] = link.reloc_type;
    }

  std::vector<Saved_layout_views::Output_key>& keys = saved->output_keys;
  // The decision lists and keys are rebuilt from scratch on each call.
  saved->decided.clear();
  saved->decided.reserve(saved->placements.size());
  saved->decided_headers.clear();
  saved->decided_headers.reserve(saved->placements.size() * shdr_size);
  keys.clear();
  saved->keys_complete = true;
  unsigned int last_key = Decided_placement::no_key;
  this->walk_recorded_sections(
      symtab, &eh_frames,
      [&](const Placement_record& record, const unsigned char* shdr, const char* name) {
        const unsigned int i = record.shndx;
        // Relocation and group sections, among others, reach no output.
        if ((record.bits & (Placement_record::included | Placement_record::by_name)) == 0)
          {
            this->record_placement(i, nullptr, 0, reloc_shndx[i]);
            return;
          }
        elf::Shdr<size, big_endian> h(shdr);
        const uint64_t sh_flags = h.get_sh_flags();
        unsigned int key = Decided_placement::no_key;
        // Sections placed by name get no key. Those, and any section beyond the key limit, make
        // keys_complete false.
        if ((record.bits & Placement_record::by_name) == 0)
          {
            const bool linker_owned = record.output_name != nullptr;
            key = find_output_key(&keys, last_key, linker_owned ? record.output_name : name,
                                  linker_owned, h.get_sh_type(),
                                  Output_layout::output_section_flags(sh_flags));
          }
        if (key == Decided_placement::no_key)
          saved->keys_complete = false;
        else
          {
            Saved_layout_views::Output_key& output_key = keys[key];
            ++output_key.count;
            // A key touches shared state when any of its sections is merged, constructor-like or a
            // debug string section.
            if ((sh_flags & elf::SHF_MERGE) != 0
                || (record.bits
                    & (Placement_record::ctors_like | Placement_record::is_debug_str)) != 0)
              output_key.touches_shared = true;
            last_key = key;
          }
        // Entry k of decided matches the bytes of decided_headers starting at k*shdr_size; the
        // placing and running methods read both by the same index.
        saved->decided.push_back(
            Decided_placement{ record, key, reloc_shndx[i], reloc_type[i] });
        saved->decided_headers.insert(saved->decided_headers.end(), shdr, shdr + shdr_size);
      });
  saved->decided_eh_frames.clear();
  for (unsigned int i : eh_frames)
    saved->decided_eh_frames.push_back(Decided_placement{
        Placement_record{ i, Placement_record::eh_frame, -1, nullptr },
        Decided_placement::no_key, reloc_shndx[i], reloc_type[i] });
  return true;
}

// A GROUP below 0 places every decision; otherwise only those whose key carries that group are
// placed. The object is skipped at once when its group_mask lacks the bit: group 3 with mask
// 0b0101 returns, while 0b1000 goes on.
template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_place_decided_sections(Output_layout* layout, int group)
{
  Saved_layout_views* saved = this->saved_layout_views();
  if (group >= 0 && (saved->group_mask & (uint64_t(1) << group)) == 0)
    return;
  const unsigned char* headers = saved->decided_headers.data();
  const char* pnames = reinterpret_cast<const char*>(saved->section_names);
  std::vector<Saved_layout_views::Output_key>& keys = saved->output_keys;
  const std::vector<Decided_placement>& decided = saved->decided;
  const size_t count = decided.size();
  auto in_group = [&keys, group](const Decided_placement& d) {
    return group < 0
           || (d.key != Decided_placement::no_key
               && keys[d.key].group == static_cast<unsigned int>(group));
  };
  for (size_t k = 0; k < count; ++k)
    {
      const Decided_placement& d = decided[k];
      if (!in_group(d))
        continue;
      Saved_layout_views::Output_key* key
        = d.key != Decided_placement::no_key ? &keys[d.key] : nullptr;
      const unsigned int i = d.record.shndx;
      const unsigned char* shdr = headers + k * shdr_size;
      // Names are read from the saved name table, at the offsets in the saved headers.
      const char* name = pnames + elf::Shdr<size, big_endian>(shdr).get_sh_name();
      int64_t offset = 0;
      // The key's output section, once known, is given to the layout so the rest of the key's
      // sections go to it.
      Output_section* os = layout->place_recorded_section(
          this, d.record, name, shdr, d.reloc_shndx, key != nullptr ? key->os : nullptr,
          &offset);
      // The rest of the key's sections go to the same output section. (Found
      // already when threads place: the keys are then only read.)
      if (key != nullptr && key->os == nullptr)
        key->os = os;
      this->record_placement(i, os, static_cast<uint64_t>(offset), d.reloc_shndx);
    }
}

// Gives the run one description per decided section of GROUP, in decision order, either planning
// or writing with the caller's cursor. Sections without a key never join a run. A section is odd
// when it needs more than an append, was not included, or its key's output section is not the
// run's.
template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_run_decided_sections(Input_run* run, int group,
                                                             Input_run_cursor* cursor,
                                                             bool writing)
{
  const Saved_layout_views* saved = this->saved_layout_views();
  const unsigned char* headers = saved->decided_headers.data();
  const std::vector<Saved_layout_views::Output_key>& keys = saved->output_keys;
  const std::vector<Decided_placement>& decided = saved->decided;
  // What place_recorded_section handles beyond an append.
  const unsigned int odd_bits = Placement_record::by_name | Placement_record::ctors_like
                                | Placement_record::is_debug_str;
  for (size_t j = 0; j < decided.size(); ++j)
    {
      const Decided_placement& d = decided[j];
      if (d.key == Decided_placement::no_key
          || keys[d.key].group != static_cast<unsigned int>(group))
        continue;
      elf::Shdr<size, big_endian> h(headers + j * shdr_size);
      Input_run::Input in;
      in.shndx = d.record.shndx;
      in.text_rank = d.record.text_rank;
      in.odd = ((d.record.bits & odd_bits) != 0
                || (d.record.bits & Placement_record::included) == 0
                || keys[d.key].os != run->output_section());
      in.sh_size = h.get_sh_size();
      in.sh_addralign = h.get_sh_addralign();
      in.sh_flags = h.get_sh_flags();
      in.sh_entsize = h.get_sh_entsize();
      if (writing)
        run->write(cursor, this, in);
      else
        run->plan(cursor, this, in);
    }
}

// Ends a decided second pass. It takes back the pending count, lays out the set-aside unwind
// sections with the saved symbols, frees the preparation and returns the saved views to the
// caller.
template<int size, bool big_endian>
std::unique_ptr<Saved_layout_views>
Sized_relobj_file<size, big_endian>::do_finish_second_pass(Output_layout* layout)
{
  Saved_layout_views* saved = this->saved_layout_views();
  layout->take_pending_placements(saved->placements.size());
  const unsigned char* pshdrs = saved->section_headers;
  for (const Decided_placement& d : saved->decided_eh_frames)
    {
      const unsigned int i = d.record.shndx;
      this->layout_eh_frame_section(layout, saved->symbols, saved->symbols_size,
                                    saved->symbol_names, saved->symbol_names_size, i,
                                    pshdrs + static_cast<size_t>(i) * shdr_size, d.reloc_shndx,
                                    d.reloc_type);
    }
  this->free_layout_preparation();
  return this->take_saved_layout_views();
}

// Section groups and link-once sections.

template<int size, bool big_endian>
bool
Sized_relobj_file<size, big_endian>::admit_section_group(
    Global_symbol_table* symtab, Output_layout* layout, unsigned int shndx, const char* name,
    const unsigned char* shdrs, const char* section_names, uint64_t section_names_size,
    bool names_last, std::vector<bool>* omit)
{
  // Returns whether group section SHNDX is kept. A group prepared while reading takes the short
  // route; any other is read and checked here, with errors reported.
  const Layout_preparation* prep = this->layout_preparation();
  const Prepared_group* prepared = prep != nullptr ? prep->find_group(shndx) : nullptr;
  if (prepared != nullptr)
    return this->admit_prepared_group(layout, *prepared, shdrs, section_names, names_last, omit);

  const unsigned int shnum = this->shnum();
  elf::Shdr<size, big_endian> g(shdrs + shndx * shdr_size);
  const uint64_t group_size = g.get_sh_size();
  // An empty group has no contents, and one under 4 bytes gets flags 0, so it is not treated as
  // COMDAT.
  const unsigned char* contents
    = group_size == 0 ? nullptr : this->get_view(g.get_sh_offset(), group_size, true, false);
  const uint32_t flags = group_size >= 4 ? elf::Swap<32, big_endian>::readval(contents) : 0;

  // sh_link names the symbol table and sh_info the signature symbol.
  unsigned int symtab_shndx = this->elf_file()->adjust_shndx(g.get_sh_link());
  const unsigned int symndx = g.get_sh_info();
  if (symtab_shndx == 0 || symtab_shndx >= shnum)
    {
      this->error(_("section group %u info %u out of range"), shndx, symndx);
      return false;
    }
  elf::Shdr<size, big_endian> symshdr(shdrs + symtab_shndx * shdr_size);
  // Example: a symbol table of 240 bytes with 24-byte symbols holds symbols 0 to 9, so index 10 is
  // rejected.
  if (symndx >= symshdr.get_sh_size() / sym_size)
    {
      this->error(_("section group %u info %u out of range"), shndx, symndx);
      return false;
    }
  elf::Sym<size, big_endian> sym(this->get_view(
      symshdr.get_sh_offset() + static_cast<uint64_t>(symndx) * sym_size, sym_size, true,
      false));
  unsigned int strtab_shndx = this->elf_file()->adjust_shndx(symshdr.get_sh_link());
  uint64_t strtab_size = 0;
  const unsigned char* strtab = nullptr;
  if (strtab_shndx != 0 && strtab_shndx < shnum)
    strtab = this->section_contents(strtab_shndx, &strtab_size, true);
  const char* signature_name
    = bounded_name(reinterpret_cast<const char*>(strtab), strtab_size, sym.get_st_name());
  if (signature_name == nullptr)
    {
      this->error(_("symbol %u name offset %u out of range"), symndx,
                  static_cast<unsigned int>(sym.get_st_name()));
      return false;
    }
  // Both names point into the object's tables, which outlive this call;
  // the table of kept sections copies a signature only when it is new.
  const char* signature = signature_name;

  // An unnamed section symbol stands for its section, and the signature becomes that section's
  // name: for a symbol of section 7 named ".text.foo", it is ".text.foo". When that name cannot be
  // read, the signature stays empty.
  if (*signature == '\0' && sym.get_st_type() == elf::STT_SECTION)
    {
      unsigned int sym_shndx = sym.get_st_shndx();
      if (sym_shndx == elf::SHN_XINDEX)
        {
          if (this->xindex() == nullptr)
            this->set_xindex(this->do_initialize_xindex());
          sym_shndx = this->xindex()->shndx_for_symbol(this, symndx);
        }
      else if (sym_shndx >= elf::SHN_LORESERVE)
        {
          this->error(_("symbol %u invalid section index %u"), symndx, sym_shndx);
          return false;
        }
      if (sym_shndx >= shnum)
        {
          this->error(_("symbol %u invalid section index %u"), symndx, sym_shndx);
          return false;
        }
      elf::Shdr<size, big_endian> target(shdrs + sym_shndx * shdr_size);
      const char* section_name
        = bounded_name(section_names, section_names_size, target.get_sh_name());
      if (section_name != nullptr)
        signature = section_name;
    }

  // Only COMDAT groups are matched against earlier ones; any other group is always kept.
  const bool is_comdat = (flags & elf::GRP_COMDAT) != 0;
  bool include = true;
  Kept_section* kept = nullptr;
  if (is_comdat)
    include = layout->lookup_or_add_kept_section(std::string_view(signature), this, shndx, true,
                                                 true, &kept);
  if (is_comdat && include && layout != nullptr && layout->incremental_inputs() != nullptr)
    layout->incremental_inputs()->report_comdat_group(this, signature);

  const bool relocatable = link_parameters->options().relocatable();
  // The first word holds the flags and the rest are member indexes: 16 bytes give COUNT 4 and
  // three members.
  const uint64_t count = group_size / 4;
  // A losing group without members has nothing to mark.
  if (!include && count < 2)
    return false;
  std::vector<unsigned int> members;
  if (relocatable && include && count > 1)
    members.reserve(count - 1);

  for (uint64_t w = 1; w < count; ++w)
    {
      // The member is pushed before the range check, so a kept group's list in a relocatable link
      // holds every listed index.
      unsigned int member
        = this->elf_file()->adjust_shndx(elf::Swap<32, big_endian>::readval(contents + w * 4));
      if (relocatable && include)
        members.push_back(member);
      if (member >= shnum)
        {
          this->error(_("section %u in section group %u out of range"), member, shndx);
          continue;
        }
      // A member that comes before its group is reported but still processed.
      if (member < shndx)
        this->error(_("invalid section group %u refers to earlier section %u"), shndx, member);
      elf::Shdr<size, big_endian> m(shdrs + member * shdr_size);
      const char* member_name = bounded_name(section_names, section_names_size,
                                              m.get_sh_name());
      // A member whose name cannot be read is skipped without a report.
      if (member_name == nullptr)
        continue;
      const uint64_t member_size = m.get_sh_size();
      // The winning group records each member by name, index and size. Names are copied only when
      // the name table will not stay mapped.
      if (include && is_comdat)
        layout->add_kept_section_member(kept, member_name, member, member_size,
                                        static_cast<size_t>(count - 1), !names_last);
      else if (!include)
        {
          (*omit)[member] = true;
          // A losing member gets a link to the winner when the winner is COMDAT or this group has
          // a single member; kept_section_address consults these links.
          if (kept->is_comdat() || count == 2)
            this->add_kept_comdat_link(member, Kept_comdat_link{ member_size, kept, symndx,
                                                                 true });
        }
    }

  if (relocatable && include)
    layout->layout_group(symtab, this, shndx, name, signature,
                         shdrs + shndx * shdr_size, flags, &members);
  return include;
}

// Example of the prefetching: at index 0 the slots of groups 0 to 7 are requested. Each call then
// requests the slot of the group 8 ahead, and the entry and signature bytes, in 64-byte steps, of
// the group 4 ahead. At index 1 these are groups 9 and 5.
template<int size, bool big_endian>
bool
Sized_relobj_file<size, big_endian>::admit_prepared_group(
    Output_layout* layout, const Prepared_group& group, const unsigned char* shdrs,
    const char* section_names, bool names_last, std::vector<bool>* omit)
{
  // The table's slots and entries of the groups ahead are loaded in steps
  // while this one is looked up: most signatures are met again, and each
  // lookup would otherwise wait for two loads in turn.
  const Layout_preparation* prep = this->layout_preparation();
  const std::vector<Prepared_group>& groups = prep->groups;
  // The position comes from the address, which holds because GROUP is an element of prep->groups.
  const size_t index = static_cast<size_t>(&group - groups.data());
  const Kept_section_table& table = layout->kept_sections();
  constexpr size_t step = 4;
  if (index == 0)
    for (size_t k = 0; k < 2 * step && k < groups.size(); ++k)
      table.prefetch_slot(groups[k].signature_hash);
  if (index + 2 * step < groups.size())
    table.prefetch_slot(groups[index + 2 * step].signature_hash);
  if (index + step < groups.size())
    {
      const Prepared_group& next = groups[index + step];
      table.prefetch_entry(next.signature_hash);
      // The signature the entry is compared with, in the object's tables.
      for (uint32_t k = 0; k <= next.signature_length; k += 64)
        __builtin_prefetch(next.signature + k);
    }

  const std::string_view signature(group.signature, group.signature_length);
  Kept_section* kept = nullptr;
  // The hash computed while reading is passed in, so the signature is not hashed again.
  const bool include = layout->lookup_or_add_kept_section(signature, group.signature_hash, this,
                                                          group.shndx, true, true, &kept);
  if (include && layout->incremental_inputs() != nullptr)
    layout->incremental_inputs()->report_comdat_group(this, group.signature);
  const unsigned int* members = prep->group_members.data() + group.first_member;
  const size_t count = group.member_count;
  if (include)
    {
      // Reading checked that every member's name lies in the table and
      // that the table ends in a NUL.
      for (size_t k = 0; k < count; ++k)
        {
          elf::Shdr<size, big_endian> h(shdrs + static_cast<size_t>(members[k]) * shdr_size);
          const char* name = section_names + h.get_sh_name();
          layout->add_kept_section_member(kept, std::string_view(name, std::strlen(name)),
                                          members[k], h.get_sh_size(), count, !names_last);
        }
      return true;
    }
  // A losing group without members has nothing to mark.
  if (count == 0)
    return false;
  // The same rule as in admit_section_group: links only when the winner is COMDAT or the group has
  // one member.
  const bool link = kept->is_comdat() || count == 1;
  // Room once for the links of every discarded member of the object.
  if (link && this->kept_comdat_links_.capacity() == 0)
    this->kept_comdat_links_.reserve(prep->group_members.size());
  for (size_t k = 0; k < count; ++k)
    {
      const unsigned int member = members[k];
      (*omit)[member] = true;
      if (link)
        {
          elf::Shdr<size, big_endian> h(shdrs + static_cast<size_t>(member) * shdr_size);
          this->add_kept_comdat_link(member, Kept_comdat_link{ h.get_sh_size(), kept,
                                                                group.signature_symndx, true });
        }
    }
  return false;
}

// Keys a link-once section twice, by the symbol part of its name and by its full name, and keeps
// it only when both lookups admit it. For ".gnu.linkonce.t.foo" the symbol part is "foo"; for
// ".gnu.linkonce.r.bar" it is what follows the last dot, "bar".
template<int size, bool big_endian>
bool
Sized_relobj_file<size, big_endian>::admit_linkonce_section(Output_layout* layout,
                                                            unsigned int shndx, const char* name,
                                                            const unsigned char* shdr)
{
  static const char text_prefix[] = ".gnu.linkonce.t.";
  const char* symbol_part;
  if (std::strncmp(name, text_prefix, sizeof text_prefix - 1) == 0)
    symbol_part = name + sizeof text_prefix - 1;
  else
    {
      const char* dot = std::strrchr(name, '.');
      symbol_part = dot + 1;
    }
  // A kept section records this size so that kept_section_address can compare it with a discarded
  // copy.
  const uint64_t section_size = elf::Shdr<size, big_endian>(shdr).get_sh_size();

  Kept_section* kept1 = nullptr;
  Kept_section* kept2 = nullptr;
  bool include1 = layout->lookup_or_add_kept_section(symbol_part, this, shndx, false, false,
                                                     &kept1);
  bool include2 = layout->lookup_or_add_kept_section(name, this, shndx, false, true, &kept2);
  // A loss on the full name links to that winner when it has an object and is not COMDAT. A loss
  // on the symbol part alone links only to a COMDAT winner with an object.
  if (!include2)
    {
      if (kept2->object() != nullptr && !kept2->is_comdat())
        this->add_kept_comdat_link(shndx, Kept_comdat_link{ section_size, kept2, 0, false });
    }
  else if (!include1)
    {
      if (kept1->object() != nullptr && kept1->is_comdat())
        this->add_kept_comdat_link(shndx, Kept_comdat_link{ section_size, kept1, 0, false });
    }
  else
    this->set_linkonce_size(shndx, section_size);
  return include1 && include2;
}

// Links are stored once in a list, and kept_link_slots_ maps a section index to position plus one,
// so 0 means none. The slot table is sized to SHNUM on first use. The first link for a section
// wins; later ones and indexes past the table are ignored.
template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::add_kept_comdat_link(unsigned int shndx,
                                                          const Kept_comdat_link& link)
{
  Kept_comdat_links& links = this->kept_comdat_links_;
  std::vector<uint32_t>& slots = this->kept_link_slots_;
  if (slots.empty())
    slots.resize(this->shnum());
  if (shndx >= slots.size() || slots[shndx] != 0)
    return;
  links.push_back(link);
  // A winning group's members are all in once it has its object (only a
  // plugin's placeholder gets them later, when it is taken over).
  const Kept_section* kept = link.kept_section;
  if (kept->is_comdat() && kept->object() != nullptr)
    links.back().member_lengths = kept->member_lengths();
  slots[shndx] = static_cast<uint32_t>(links.size());
}

// Slots are one-based: slot 3 gives the third link, index 2.
template<int size, bool big_endian>
const Kept_comdat_link*
Sized_relobj_file<size, big_endian>::find_kept_comdat_link_record(unsigned int shndx) const
{
  const std::vector<uint32_t>& slots = this->kept_link_slots_;
  if (shndx >= slots.size() || slots[shndx] == 0)
    return nullptr;
  return &this->kept_comdat_links_[slots[shndx] - 1];
}

// Copies the record's fields out. It returns false, leaving the outputs untouched, when SHNDX has
// no link.
template<int size, bool big_endian>
bool
Sized_relobj_file<size, big_endian>::find_kept_comdat_link(unsigned int shndx, bool* is_comdat,
                                                           unsigned int* signature_symndx,
                                                           uint64_t* psize,
                                                           Kept_section** kept) const
{
  const Kept_comdat_link* link = this->find_kept_comdat_link_record(shndx);
  if (link == nullptr)
    return false;
  *is_comdat = link->is_comdat;
  *signature_symndx = link->signature_symndx;
  *psize = link->size;
  *kept = link->kept_section;
  return true;
}

// For a section of this object that lost to another, gives the address of the winner's matching
// section. *FOUND stays false and the result is 0 whenever any step fails.
template<int size, bool big_endian>
typename Sized_relobj_file<size, big_endian>::Address
Sized_relobj_file<size, big_endian>::kept_section_address(unsigned int shndx,
                                                          std::string_view name, bool* found)
{
  *found = false;
  const Kept_comdat_link* link = this->find_kept_comdat_link_record(shndx);
  if (link == nullptr)
    return 0;
  // Debugging sections ask with their own names, which seldom name a
  // member of the winning group: the link's record of the members' name
  // lengths answers most of them without loading the winner's entry.
  const bool is_comdat = link->is_comdat;
  // A name whose length bit is clear in the copied member lengths cannot name a member of the
  // winner.
  if (is_comdat && (link->member_lengths & Kept_section::length_bit(name.size())) == 0)
    return 0;
  const uint64_t discarded_size = link->size;
  Kept_section* kept = link->kept_section;
  Relobj* kept_object = kept->object();
  if (kept_object == nullptr)
    return 0;

  unsigned int kept_shndx;
  uint64_t kept_size;
  if (kept->is_comdat())
    {
      // A COMDAT link finds the member by name. A link-once link to a COMDAT winner stands in only
      // when that winner has exactly one member.
      const Kept_section::Member* member;
      if (is_comdat)
        member = kept->find_comdat_section(name);
      else
        member = kept->member_count() == 1 ? &kept->member(0) : nullptr;
      if (member == nullptr)
        return 0;
      kept_shndx = member->shndx;
      kept_size = member->size;
    }
  else
    {
      // A link-once winner's size is the one recorded by set_linkonce_size.
      kept_shndx = kept->shndx();
      if (!kept_object->linkonce_size(kept_shndx, &kept_size))
        return 0;
    }
  // Only a section of the same size stands in: a discarded 0x40 bytes matches a kept 0x40, not a
  // kept 0x48.
  if (kept_size != discarded_size)
    return 0;
  Output_section* os = kept_object->output_section(kept_shndx);
  if (os == nullptr)
    return 0;
  uint64_t offset = kept_object->output_section_offset(kept_shndx);
  if (offset == all_ones)
    return 0;
  *found = true;
  return static_cast<Address>(os->address() + offset);
}

// Null when SHNDX has no link; otherwise the winner's object, with the signature symbol index of
// the link.
template<int size, bool big_endian>
Relobj*
Sized_relobj_file<size, big_endian>::kept_section_owner(unsigned int shndx,
                                                        unsigned int* signature_symndx) const
{
  const Kept_comdat_link* link = this->find_kept_comdat_link_record(shndx);
  if (link == nullptr)
    return nullptr;
  *signature_symndx = link->signature_symndx;
  return link->kept_section->object();
}

// Deferred layout.

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_finish_deferred_layout(Output_layout* layout)
{
  // Runs once plugin replacements are in. It places the queued allocated sections in queue order,
  // then the queued relocation sections, whose data outputs are known only now. Both queues are
  // emptied.
  const bool relocatable = link_parameters->options().relocatable();
  for (const Deferred_section& d : this->deferred_sections_)
    {
      const unsigned char* shdr = d.shdr.data();
      // Unwind sections need the symbols, which are read afresh through base_read_symbols.
      if (!relocatable && d.name == ".eh_frame" && is_eh_frame_candidate<size, big_endian>(shdr))
        {
          Read_symbols_views sd;
          this->base_read_symbols(&sd);
          this->layout_eh_frame_section(
              layout, sd.symbols != nullptr ? sd.symbols->data() : nullptr,
              sd.symbols != nullptr ? sd.symbols_size : 0,
              sd.symbol_names != nullptr ? sd.symbol_names->data() : nullptr,
              sd.symbol_names != nullptr ? sd.symbol_names_size : 0, d.shndx, shdr,
              d.reloc_shndx, d.reloc_type);
          continue;
        }
      // A section that is_section_included rejects is left unplaced.
      if (!this->is_section_included(d.shndx))
        continue;
      this->place_section(layout, d.shndx, d.name.c_str(), shdr,
                          elf::Shdr<size, big_endian>(shdr).get_sh_type(), d.reloc_shndx,
                          d.reloc_type);
    }
  this->deferred_sections_.clear();

  for (const Deferred_section& d : this->deferred_reloc_sections_)
    {
      const unsigned char* shdr = d.shdr.data();
      unsigned int data_shndx
        = this->elf_file()->adjust_shndx(elf::Shdr<size, big_endian>(shdr).get_sh_info());
      // A data index past the table counts as a dropped data section.
      Output_section* data_os
        = data_shndx < this->shnum() ? this->output_section(data_shndx) : nullptr;
      if (data_os == nullptr)
        {
          this->output_sections()[d.shndx] = nullptr;
          this->set_section_offset(d.shndx, all_ones);
          continue;
        }
      Reloc_strategy_list* list = new Reloc_strategy_list();
      this->set_relocatable_relocs(d.shndx, list);
      this->output_sections()[d.shndx] = layout->layout_reloc(this, d.shndx, shdr, data_os,
                                                              list);
      this->set_section_offset(d.shndx, all_ones);
    }
  this->deferred_reloc_sections_.clear();
}

// Property notes.

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::read_gnu_property_notes(Output_layout* layout,
                                                             unsigned int shndx)
{
  // Each note has a 12-byte header (name size, descriptor size, type) and a 4-byte "GNU" name, so
  // its descriptor starts 16 bytes in. The descriptor holds properties, each a 4-byte type, a
  // 4-byte size and data padded to ALIGN. Any malformed part warns and stops reading the section;
  // properties already passed on stay.
  uint64_t len;
  const unsigned char* contents = this->section_contents(shndx, &len, false);
  if (len == 0)
    return;
  // 4 bytes on 32-bit targets, 8 on 64-bit ones.
  const uint64_t align = size / 8;
  const char* object_name = this->name().c_str();
  uint64_t p = 0;
  while (p < len)
    {
      if (len - p < 16)
        {
          report_warning(_("%s: corrupt .note.gnu.property section (note too short)"),
                         object_name);
          return;
        }
      const unsigned char* note = contents + p;
      uint32_t namesz = elf::Swap<32, big_endian>::readval(note);
      uint32_t descsz = elf::Swap<32, big_endian>::readval(note + 4);
      uint32_t type = elf::Swap<32, big_endian>::readval(note + 8);
      if (namesz != 4 || std::memcmp(note + 12, "GNU", 4) != 0)
        {
          report_warning(_("%s: corrupt .note.gnu.property section (name is not 'GNU')"),
                         object_name);
          return;
        }
      if (type != elf::NT_GNU_PROPERTY_TYPE_0)
        {
          report_warning(_("%s: unsupported note type %d in .note.gnu.property section"),
                         object_name, static_cast<int>(type));
          return;
        }
      const uint64_t desc = p + 16;
      // Compared with the room left, so a huge DESCSZ cannot wrap the sum.
      if (descsz > len - desc)
        {
          report_warning(_("%s: corrupt .note.gnu.property section"), object_name);
          return;
        }
      const uint64_t desc_end = desc + descsz;
      uint64_t q = desc;
      while (q < desc_end)
        {
          if (desc_end - q < 8)
            {
              report_warning(_("%s: corrupt .note.gnu.property section"), object_name);
              return;
            }
          uint32_t pr_type = elf::Swap<32, big_endian>::readval(contents + q);
          uint32_t pr_datasz = elf::Swap<32, big_endian>::readval(contents + q + 4);
          if (pr_datasz > desc_end - (q + 8))
            {
              report_warning(_("%s: corrupt .note.gnu.property section"), object_name);
              return;
            }
          layout->layout_gnu_property(elf::NT_GNU_PROPERTY_TYPE_0, pr_type, pr_datasz,
                                      contents + q + 8, this);
          // Example on a 64-bit target: a property with 4 data bytes advances Q by 8 + 8 = 16.
          q += 8 + ((static_cast<uint64_t>(pr_datasz) + align - 1) & ~(align - 1));
        }
      // With DESCSZ 12 and ALIGN 8, the next note starts at DESC + 16. The loop ends once P
      // reaches or passes LEN.
      p = desc + ((static_cast<uint64_t>(descsz) + align - 1) & ~(align - 1));
    }
}

// Instantiates every member defined in this file for the four pairs of address size and byte
// order, since the template bodies are visible only here.
#define QUARN_INSTANTIATE_OBJECT_LAYOUT(size, big_endian)                           \
  template void Sized_relobj_file<size, big_endian>::record_placement(             \
      unsigned int, Output_section*, uint64_t, unsigned int);                      \
  template void Sized_relobj_file<size, big_endian>::place_section(                \
      Output_layout*, unsigned int, const char*, const unsigned char*, unsigned int, \
      unsigned int, unsigned int);                                                 \
  template void Sized_relobj_file<size, big_endian>::layout_eh_frame_section(      \
      Output_layout*, const unsigned char*, uint64_t, const unsigned char*, uint64_t, \
      unsigned int, const unsigned char*, unsigned int, unsigned int);             \
  template void Sized_relobj_file<size, big_endian>::layout_reloc_section(         \
      Output_layout*, unsigned int, const char*, const unsigned char*);            \
  template void Sized_relobj_file<size, big_endian>::do_layout(                    \
      Global_symbol_table*, Output_layout*, Read_symbols_views*);                  \
  template bool Sized_relobj_file<size, big_endian>::drop_if_unused(               \
      Global_symbol_table*, unsigned int, const char*, uint64_t, const unsigned char*, \
      size_t);                                                                     \
  template void Sized_relobj_file<size, big_endian>::place_recorded_sections(      \
      Global_symbol_table*, Output_layout*, const unsigned int*,                   \
      std::vector<unsigned int>*);                                                 \
  template bool Sized_relobj_file<size, big_endian>::do_decide_second_pass(        \
      Global_symbol_table*);                                                       \
  template void Sized_relobj_file<size, big_endian>::do_place_decided_sections(    \
      Output_layout*, int);                                                        \
  template void Sized_relobj_file<size, big_endian>::do_run_decided_sections(      \
      Input_run*, int, Input_run_cursor*, bool);                                   \
  template std::unique_ptr<Saved_layout_views>                                     \
  Sized_relobj_file<size, big_endian>::do_finish_second_pass(Output_layout*);      \
  template bool Sized_relobj_file<size, big_endian>::admit_section_group(          \
      Global_symbol_table*, Output_layout*, unsigned int, const char*,             \
      const unsigned char*, const char*, uint64_t, bool, std::vector<bool>*);      \
  template bool Sized_relobj_file<size, big_endian>::admit_linkonce_section(       \
      Output_layout*, unsigned int, const char*, const unsigned char*);            \
  template void Sized_relobj_file<size, big_endian>::add_kept_comdat_link(         \
      unsigned int, const Kept_comdat_link&);                                      \
  template const Kept_comdat_link*                                                 \
  Sized_relobj_file<size, big_endian>::find_kept_comdat_link_record(unsigned int) const; \
  template bool Sized_relobj_file<size, big_endian>::find_kept_comdat_link(        \
      unsigned int, bool*, unsigned int*, uint64_t*, Kept_section**) const;        \
  template Sized_relobj_file<size, big_endian>::Address                            \
  Sized_relobj_file<size, big_endian>::kept_section_address(unsigned int,          \
                                                            std::string_view, bool*); \
  template Relobj* Sized_relobj_file<size, big_endian>::kept_section_owner(        \
      unsigned int, unsigned int*) const;                                          \
  template void Sized_relobj_file<size, big_endian>::do_finish_deferred_layout(    \
      Output_layout*);                                                             \
  template void Sized_relobj_file<size, big_endian>::read_gnu_property_notes(      \
      Output_layout*, unsigned int);

QUARN_INSTANTIATE_OBJECT_LAYOUT(32, false)
QUARN_INSTANTIATE_OBJECT_LAYOUT(32, true)
QUARN_INSTANTIATE_OBJECT_LAYOUT(64, false)
QUARN_INSTANTIATE_OBJECT_LAYOUT(64, true)

} // namespace quarn
