/*
 * Keeps every Target_selector in one list, linked in as each is constructed and ordered by a fixed
 * rank table. That list is searched to pick the target for an input object, an output format name,
 * an emulation name or the option defaults. Selectors build their target on demand through
 * set_target, and the FreeBSD selector answers to a second name by switching the target's OS ABI.
 * recognize_nacl_file probes an ELF file for a NaCl note that names an architecture, and
 * parameters_force_valid_target settles the link's target from -oformat, then -m, then the
 * byte-order default.
 */
#include "linker/reloc/target-select.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elf/constants.h"
#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/elfread.h"

namespace quarn
{

namespace
{

// Selectors register before main runs, from static initialisers of other
// files; a function-local head avoids depending on initialisation order.
Target_selector*&
list_head()
{
  static Target_selector* head = nullptr;
  return head;
}

} // namespace

Target_selector*
target_selector_list()
{
  return list_head();
}

void
Set_target_once::perform(void*)
{
  this->selector_->set_target();
}

namespace
{

// The backend flavours in the order their selectors are constructed. The
// list is searched newest first, whatever order the static initialisers of
// the backends happen to run in; a flavour not listed counts as newer than
// all of these.
struct Flavour
{
  int machine;
  int size;
  bool big_endian;
};

// A flavour's rank is its index in this table; the list runs from high rank to low, so later rows
// are searched first.
const Flavour construction_order[] = {
  { 3, 32, false },    // i386
  { 6, 32, false },    // Intel MCU
  { 62, 64, false },   // x86-64
  { 62, 32, false },   // x32
  { 0, 32, true },     // SPARC
  { 0, 64, true },     // SPARC 64
  { 20, 32, true },    // PowerPC
  { 20, 32, false },   // PowerPC little-endian
  { 21, 64, true },    // PowerPC 64
  { 21, 64, false },   // PowerPC 64 little-endian
  { 40, 32, false },   // ARM
  { 40, 32, true },    // ARM big-endian
  { 191, 64, false },  // TILE-Gx
  { 191, 32, false },
  { 191, 64, true },
  { 191, 32, true },
  { 8, 32, true },     // MIPS
  { 8, 32, false },
  { 8, 64, true },
  { 8, 64, false },
  { 183, 32, true },   // AArch64
  { 183, 32, false },
  { 183, 64, true },
  { 183, 64, false },
  { 22, 32, true },    // S/390
  { 22, 64, true },
};

int
construction_rank(int machine, int size, bool big_endian)
{
  // Returns the index of the matching row, or the row count (26) for an unlisted flavour; for
  // example, 64-bit little-endian x86-64 ranks 2.
  const int count = static_cast<int>(sizeof construction_order / sizeof construction_order[0]);
  for (int i = 0; i < count; ++i)
    if (construction_order[i].machine == machine && construction_order[i].size == size
        && construction_order[i].big_endian == big_endian)
      return i;
  return count;
}

} // namespace

Target_selector::Target_selector(int machine, int size, bool big_endian,
                                 const char* format_name, const char* emulation)
  : machine_(machine), size_(size), big_endian_(big_endian), format_name_(format_name),
    emulation_(emulation), next_(nullptr), instantiated_target_(nullptr),
    set_target_once_(this)
{
  // Before the first selector of a lower rank: among equal ranks the one
  // constructed last comes first.
  int rank = construction_rank(machine, size, big_endian);
  // Skips entries of higher rank and links this selector in before the first entry of equal or
  // lower rank. With ARM (10) and then i386 (0) listed, x86-64 (2) lands between them; an unlisted
  // flavour, ranked 26, goes in front of every entry.
  Target_selector** p = &list_head();
  while (*p != nullptr
         && construction_rank((*p)->machine_, (*p)->size_, (*p)->big_endian_) > rank)
    p = &(*p)->next_;
  this->next_ = *p;
  *p = this;
}

void
Target_selector::set_target()
{
  // A selector creates its target at most once; a second call is treated as impossible.
  if (this->instantiated_target_ != nullptr)
    quarn_unreachable();
  this->instantiated_target_ = this->do_create_target();
}

void
Target_selector::do_supported_vusk_names(std::vector<const char*>* names)
{
  if (this->format_name_ == nullptr)
    quarn_unreachable();
  names->push_back(this->format_name_);
}

void
Target_selector::do_supported_emulations(std::vector<const char*>* names)
{
  if (this->emulation_ == nullptr)
    quarn_unreachable();
  names->push_back(this->emulation_);
}

const char*
Target_selector::do_target_vusk_name(const Target* target)
{
  // Answers only for the target this selector itself created.
  if (target == nullptr || target != this->instantiated_target_)
    return nullptr;
  if (this->format_name_ == nullptr)
    quarn_unreachable();
  return this->format_name_;
}

// Target_selector_freebsd.

Target*
Target_selector_freebsd::do_accept_object(Input_file*, off_t, int, int osabi, int)
{
  Target* target = this->instantiated_target();
  // The created target is shared, so an OS ABI change made here stays on the target that later
  // objects of this selector also get; other objects leave the OS ABI as it is.
  if (osabi == freebsd_osabi)
    target->set_osabi(freebsd_osabi);
  return target;
}

Target*
Target_selector_freebsd::do_recognize_by_vusk_name(const char* name)
{
  // The plain name leaves the OS ABI as it is; the FreeBSD name sets it.
  if (std::strcmp(name, this->plain_name_) == 0)
    return this->instantiated_target();
  if (std::strcmp(name, this->freebsd_name_) == 0)
    {
      Target* target = this->instantiated_target();
      target->set_osabi(freebsd_osabi);
      return target;
    }
  return nullptr;
}

void
Target_selector_freebsd::do_supported_vusk_names(std::vector<const char*>* names)
{
  names->push_back(this->plain_name_);
  names->push_back(this->freebsd_name_);
}

const char*
Target_selector_freebsd::do_target_vusk_name(const Target* target)
{
  if (target == nullptr || target != this->created_target())
    return nullptr;
  // The name follows whatever OS ABI the target holds now, which do_accept_object or the FreeBSD
  // name may have set.
  return target->osabi() == freebsd_osabi ? this->freebsd_name_ : this->plain_name_;
}

// NaCl probing.

const unsigned char*
Nacl_probe_file::view(off_t start, uint64_t size)
{
  // START counts from the offset the probe was built with, not from the start of the file.
  return this->input_file_->file().view_bytes(0, this->offset_ + start, size, true, false);
}

void
Nacl_probe_file::error(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  char* message = nullptr;
  // Running out of memory while formatting is reported as such; otherwise the message goes out
  // prefixed with the input's file name and is then freed.
  if (vasprintf(&message, format, args) < 0)
    report_out_of_memory();
  va_end(args);
  report_error("%s: %s", this->input_file_->filename().c_str(), message);
  free(message);
}

template<int size, bool big_endian>
bool
recognize_nacl_file(Input_file* input_file, off_t offset, const char* arch)
{
  const int ehdr_size = elf::Elf_sizes<size>::ehdr_size;
  const int shdr_size = elf::Elf_sizes<size>::shdr_size;
  Nacl_probe_file probe(input_file, offset);
  // A file too short to hold an ELF header is not a NaCl file, and no error is reported.
  if (input_file->file().filesize() - offset < ehdr_size)
    return false;
  elf::Ehdr<size, big_endian> ehdr(probe.view(0, ehdr_size));
  // Size mismatches are reported, but the probe carries on.
  if (ehdr.get_e_ehsize() != ehdr_size)
    probe.error(_("bad e_ehsize (%d != %d)"), static_cast<int>(ehdr.get_e_ehsize()), ehdr_size);
  if (ehdr.get_e_shentsize() != shdr_size)
    probe.error(_("bad e_shentsize (%d != %d)"), static_cast<int>(ehdr.get_e_shentsize()),
                shdr_size);

  Elf_file_reader<size, big_endian, Nacl_probe_file> reader(&probe, ehdr);
  unsigned int shnum = reader.shnum();
  uint64_t arch_size = std::strlen(arch) + 1;
  // The descriptor is padded to four bytes: an architecture name of 6 characters gives an
  // arch_size of 7 and a desc_size of 8.
  uint64_t desc_size = (arch_size + 3) & ~static_cast<uint64_t>(3);
  // Every input passes through here, some with thousands of sections: one
  // view of the whole header table when it lies inside the file, else
  // (a damaged file) header by header, which reports the bad one.
  const uint64_t shoff = reader.shoff();
  const uint64_t table_size = static_cast<uint64_t>(shnum) * shdr_size;
  const uint64_t available = static_cast<uint64_t>(input_file->file().filesize() - offset);
  const unsigned char* table = nullptr;
  // shoff is checked before the subtraction, so neither test can wrap; with one section or none,
  // there is nothing past index 0 to read.
  if (shnum > 1 && shoff <= available && table_size <= available - shoff)
    table = probe.view(static_cast<off_t>(shoff), table_size);
  for (unsigned int i = 1; i < shnum; ++i)
    {
      uint64_t note_offset;
      uint64_t note_size;
      if (table != nullptr)
        {
          elf::Shdr<size, big_endian> shdr(table + static_cast<uint64_t>(i) * shdr_size);
          if (shdr.get_sh_type() != elf::SHT_NOTE)
            continue;
          note_offset = shdr.get_sh_offset();
          note_size = shdr.get_sh_size();
        }
      else
        {
          if (reader.section_type(i) != elf::SHT_NOTE)
            continue;
          reader.section_contents(i, &note_offset, &note_size);
        }
      // A match needs the 12-byte note header, the 8 name bytes at offset 12 and the descriptor at
      // offset 20.
      if (note_size < 20 + desc_size)
        continue;
      const unsigned char* p = probe.view(note_offset, note_size);
      uint32_t namesz = elf::Swap<32, big_endian>::readval(p);
      uint32_t descsz = elf::Swap<32, big_endian>::readval(p + 4);
      uint32_t type = elf::Swap<32, big_endian>::readval(p + 8);
      // Only the first note of each section is compared, against the 5-byte name "NaCl" with its
      // terminator and a descriptor holding ARCH with its terminator.
      if (namesz == 5 && descsz == arch_size && type == 1
          && std::memcmp(p + 12, "NaCl", 5) == 0
          && std::memcmp(p + 20, arch, arch_size) == 0)
        return true;
    }
  return false;
}

template bool recognize_nacl_file<32, false>(Input_file*, off_t, const char*);
template bool recognize_nacl_file<32, true>(Input_file*, off_t, const char*);
template bool recognize_nacl_file<64, false>(Input_file*, off_t, const char*);
template bool recognize_nacl_file<64, true>(Input_file*, off_t, const char*);

// The searches.

Target*
find_target_for_object(Input_file* input_file, off_t offset, int machine, int size,
                       bool big_endian, int osabi, int abiversion)
{
  // The first selector in list order whose size, byte order and machine fit, and which accepts the
  // object, wins; a selector with machine 0 fits any machine.
  for (Target_selector* p = list_head(); p != nullptr; p = p->next())
    {
      if ((p->machine() != 0 && p->machine() != machine) || p->get_size() != size
          || p->is_big_endian() != big_endian)
        continue;
      Target* target = p->recognize(input_file, offset, machine, osabi, abiversion);
      if (target != nullptr)
        return target;
    }
  return nullptr;
}

Target*
find_target_by_format_name(const char* name)
{
  for (Target_selector* p = list_head(); p != nullptr; p = p->next())
    {
      const char* own = p->vusk_name();
      // A selector with no name of its own, or whose own name matches, is asked directly; one
      // whose own name differs is asked only when NAME is among its further names.
      if (own != nullptr && std::strcmp(own, name) != 0)
        {
          // A selector may answer to further names (a NaCl variant).
          std::vector<const char*> names;
          p->supported_vusk_names(&names);
          bool listed = false;
          for (const char* n : names)
            listed = listed || std::strcmp(n, name) == 0;
          if (!listed)
            continue;
        }
      Target* target = p->recognize_by_vusk_name(name);
      if (target != nullptr)
        return target;
    }
  return nullptr;
}

Target*
find_target_by_emulation(const char* name)
{
  for (Target_selector* p = list_head(); p != nullptr; p = p->next())
    {
      const char* own = p->emulation();
      // Names are matched here the same way as format names above.
      if (own != nullptr && std::strcmp(own, name) != 0)
        {
          // A selector may answer to further names (a NaCl variant).
          std::vector<const char*> names;
          p->supported_emulations(&names);
          bool listed = false;
          for (const char* n : names)
            listed = listed || std::strcmp(n, name) == 0;
          if (!listed)
            continue;
        }
      Target* target = p->recognize_by_emulation(name);
      if (target != nullptr)
        return target;
    }
  return nullptr;
}

namespace
{

// Drops the names from FIRST on that an earlier entry of NAMES already
// holds: the flavours of one backend share their NaCl names.
void drop_repeated_names(std::vector<const char*>* names, size_t first)
{
  // Compacts in place, keeping first occurrences in order, and compares against every kept entry,
  // including those before FIRST: with NAMES holding a and FIRST at 1, appending b, a, b leaves a,
  // b.
  size_t kept = first;
  for (size_t i = first; i < names->size(); ++i)
    {
      const char* name = (*names)[i];
      bool seen = false;
      for (size_t j = 0; j < kept && !seen; ++j)
        seen = std::strcmp((*names)[j], name) == 0;
      if (!seen)
        (*names)[kept++] = name;
    }
  names->resize(kept);
}

} // namespace

void
list_all_format_names(std::vector<const char*>* names)
{
  // Names already in NAMES before the call are left untouched; only those appended here are
  // thinned.
  const size_t first = names->size();
  for (Target_selector* p = list_head(); p != nullptr; p = p->next())
    p->supported_vusk_names(names);
  drop_repeated_names(names, first);
}

void
list_all_emulations(std::vector<const char*>* names)
{
  const size_t first = names->size();
  for (Target_selector* p = list_head(); p != nullptr; p = p->next())
    p->supported_emulations(names);
  drop_repeated_names(names, first);
}

Target*
target_named_by_options()
{
  const General_options& options = link_parameters->options();
  Target* target = nullptr;
  // -oformat wins, and -m is tried only when -oformat is absent or names no target; an unknown
  // name gives null here with no error.
  if (options.user_set_oformat())
    target = find_target_by_format_name(options.oformat());
  if (target == nullptr && options.user_set_m())
    target = find_target_by_emulation(options.m());
  return target;
}

void
print_output_format()
{
  // With no target yet, a given -oformat is only checked and echoed, without setting a target;
  // otherwise a target is forced so that it can be named below.
  if (!link_parameters->target_valid())
    {
      const General_options& options = link_parameters->options();
      if (options.user_set_oformat())
        {
          const char* name = options.oformat();
          if (find_target_by_format_name(name) != nullptr)
            printf("%s\n", name);
          else
            report_error(_("unrecognized output format %s"), name);
          return;
        }
      parameters_force_valid_target();
    }
  const Target* target = &link_parameters->target();
  // The first selector that claims the link's target gives its name; a target that no selector
  // claims is treated as impossible.
  for (Target_selector* p = list_head(); p != nullptr; p = p->next())
    {
      const char* name = p->target_vusk_name(target);
      if (name != nullptr)
        {
          printf("%s\n", name);
          return;
        }
    }
  quarn_unreachable();
}

// The link's target.

namespace
{

void
select_as_link_target(Target* target)
{
  target->select_as_default_target();
}

} // anonymous namespace

bool
Link_parameters::set_target(Target* target)
{
  // Copies the facts the parameters keep about the target, and passes select_as_link_target as the
  // callback that makes it the default target.
  Target_facts facts;
  facts.size = target->get_size();
  facts.big_endian = target->is_big_endian();
  facts.separate_code_segment = target->separate_code_segment();
  facts.default_entry_symbol = target->default_entry_symbol();
  facts.select = select_as_link_target;
  return this->set_target(target, facts);
}

void
parameters_force_valid_target()
{
  // Does nothing once a target is set, so it may be called more than once.
  if (link_parameters->target_valid())
    return;

  quarn_assert(link_parameters->options_valid());
  const General_options& opts = link_parameters->options();

  // An unknown -oformat is reported but does not stop the search: -m and then the default are
  // still tried.
  if (opts.user_set_oformat())
    {
      Target* target = find_target_by_format_name(opts.oformat());
      if (target != nullptr)
        {
          set_link_target(target);
          return;
        }
      report_error(_("unrecognized output format %s"), opts.oformat());
    }

  if (opts.user_set_m())
    {
      Target* target = find_target_by_emulation(opts.m());
      if (target != nullptr)
        {
          set_link_target(target);
          return;
        }
      report_error(_("unrecognized emulation %s"), opts.m());
    }

  // With neither naming a target, the byte order picks 32-bit ARM.
  bool big_endian = opts.endianness() == 1;
  // With no input file, and an OS ABI and ABI version of 0, the search goes by machine, class and
  // byte order alone.
  Target* target = find_target_for_object(nullptr, 0, elf::EM_ARM, 32, big_endian, 0, 0);
  if (target == nullptr)
    {
      // Only the big-endian request can fail with a message; a missing little-endian ARM backend
      // is treated as impossible.
      if (big_endian)
        report_fatal(_("no supported target for -EB/-EL option"));
      // The build always carries the little-endian ARM backend.
      quarn_unreachable();
    }
  set_link_target(target);
}

} // namespace quarn
