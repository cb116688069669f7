/*
 * Builds the linker's own note sections and the output's stack marker. The free functions hold the
 * byte-level rules: note headers, stack-size property values and the stack decision. The
 * Output_layout methods feed those functions link settings and facts gathered from inputs.
 * add_note_sections makes four things in this order: the property note, the version note, the
 * stack marker and the build ID. Each note goes through create_note, which adds the header and
 * reports how many padding bytes the descriptor needs. gnu_properties_ and the stack flags are
 * read when add_note_sections runs, so layout_gnu_property and note_stack_requirements must have
 * filled them by then.
 */
#include "linker/layout/notes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/hexbytes.h"
#include "elf/constants.h"
#include "linker/core/descriptors.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/version.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/reloc/target.h"

namespace quarn
{

// The rules.

std::string
make_note_header(const char* owner, uint32_t note_type, size_t descsz, bool big_endian)
{
  // namesz counts the NUL and is rounded up to 4; for owner "GNU" it is 4 and the header is 12 + 4
  // = 16 bytes.
  const size_t namesz = strlen(owner) + 1;
  const size_t aligned_namesz = (namesz + 3) & ~static_cast<size_t>(3);
  // The string starts all zero, so the name's padding bytes need no separate write.
  std::string header(12 + aligned_namesz, '\0');
  const uint32_t words[3] = { static_cast<uint32_t>(namesz), static_cast<uint32_t>(descsz),
                              note_type };
  for (int w = 0; w < 3; ++w)
    for (int i = 0; i < 4; ++i)
      {
        // Big-endian puts the most significant byte first, so byte 0 takes bits 24..31;
        // little-endian byte 0 takes bits 0..7.
        int shift = big_endian ? 24 - 8 * i : 8 * i;
        header[4 * w + i] = static_cast<char>((words[w] >> shift) & 0xff);
      }
  // The name and its NUL follow the three words, at byte 12.
  memcpy(&header[12], owner, namesz);
  return header;
}

bool
parse_build_id_hex(const char* digits, std::string* bytes)
{
  return parse_hex_bytes(digits, bytes);
}

uint64_t
read_property_value(const unsigned char* data, size_t size, bool big_endian)
{
  // Any width other than 4 or 8 yields 0, which merge_stack_size_property treats as no value.
  if (size != 4 && size != 8)
    return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i)
    {
      // Bytes are folded from most to least significant: big-endian reads them in order,
      // little-endian from the last; the little-endian bytes 00 10 00 00 give 0x1000.
      size_t byte = big_endian ? i : size - 1 - i;
      v = (v << 8) | data[byte];
    }
  return v;
}

void
merge_stack_size_property(std::string* stored, const unsigned char* data, size_t size,
                          bool big_endian)
{
  // A stored entry of a bad width reads as 0, so any valid new value exceeds it.
  const uint64_t old_value
    = read_property_value(reinterpret_cast<const unsigned char*>(stored->data()), stored->size(),
                          big_endian);
  const uint64_t new_value = read_property_value(data, size, big_endian);
  // Equal or smaller values leave the entry as is, and a new value of bad width reads 0 and so
  // never replaces it.
  if (new_value <= old_value)
    return;
  size_t width = stored->size();
  // An entry of bad width is left unchanged even when the new value is larger.
  if (width != 4 && width != 8)
    return;
  // Example: a 4-byte entry of 0x1000 meeting a new value of 0x100000000 becomes an 8-byte entry.
  if (width == 4 && new_value > 0xffffffffU)
    width = 8;
  std::string bytes(width, '\0');
  for (size_t i = 0; i < width; ++i)
    {
      size_t shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
      bytes[i] = static_cast<char>((new_value >> shift) & 0xff);
    }
  *stored = bytes;
}

Stack_marker
decide_stack_marker(const Stack_inputs& in)
{
  // An explicit -z execstack or -z noexecstack decides alone, whatever the inputs say.
  if (in.execstack_status == General_options::EXECSTACK_EXECUTABLE)
    return STACK_MARKER_EXECUTABLE;
  if (in.execstack_status == General_options::EXECSTACK_NOT_EXECUTABLE)
    return STACK_MARKER_NOT_EXECUTABLE;
  // No input carried a .note.GNU-stack, and either no stack size was asked for or the output is
  // -r: the output gets no marker at all.
  if (!in.input_with_note && (!in.stack_size_given || in.relocatable))
    return STACK_MARKER_NONE;
  if (in.input_requires_executable)
    return STACK_MARKER_EXECUTABLE;
  // Inputs lacking the note count as executable only on targets whose stack is executable by
  // default.
  if (in.input_without_note && in.target_default_executable)
    return STACK_MARKER_EXECUTABLE;
  return STACK_MARKER_NOT_EXECUTABLE;
}

// The Output_layout operations.

namespace
{

bool
output_is_big_endian()
{
  Link_parameters::Target_size_endianness se = link_parameters->size_and_endianness();
  return se == Link_parameters::TARGET_32_BIG || se == Link_parameters::TARGET_64_BIG;
}

int
output_size()
{
  Link_parameters::Target_size_endianness se = link_parameters->size_and_endianness();
  return (se == Link_parameters::TARGET_64_LITTLE || se == Link_parameters::TARGET_64_BIG) ? 64
                                                                                             : 32;
}

} // namespace

void
Output_layout::add_note_sections()
{
  this->create_gnu_properties_note();
  this->create_version_note();
  this->create_stack_note();
  this->create_build_id();
}

// Adds the note header to SECTION_NAME and returns the section together with the padding that must
// follow a descriptor of DESCSZ bytes; a descsz of 21 rounds to 24 and returns 3. A null section
// means no header was added, and callers then add nothing.
std::pair<Output_section*, size_t>
Output_layout::create_note(const char* owner, uint32_t note_type, const char* section_name,
                           size_t descsz, bool allocate)
{
  // The header is stored in h26_note_headers_, and the buffer data below takes its bytes from that
  // stored string.
  this->h26_note_headers_.push_back(
      make_note_header(owner, note_type, descsz, output_is_big_endian()));
  const std::string& header = this->h26_note_headers_.back();

  uint64_t flags = allocate ? elf::SHF_ALLOC : 0;
  // Allocated notes get the read-only note placement; non-allocated ones are unranked with no
  // flags.
  Placement_class order = allocate ? PLACE_NOTE_RO : PLACE_UNRANKED;
  Output_section* os = this->choose_output_section(nullptr, section_name, elf::SHT_NOTE, flags,
                                                   false, order, false, false, true);
  if (os != nullptr)
    {
      Output_section_data* posd = new Output_data_const_buffer(
          reinterpret_cast<const unsigned char*>(header.data()), header.size(), 4,
          "** note header");
      os->append_section_data(posd);
    }
  const size_t aligned = (descsz + 3) & ~static_cast<size_t>(3);
  return std::make_pair(os, aligned - descsz);
}

void
Output_layout::create_gnu_properties_note()
{
  // The target adds its own properties to gnu_properties_ first, so a note is made when either the
  // target or an input supplied one.
  link_parameters->target().emit_gnu_properties(this);
  if (this->gnu_properties_.empty())
    return;

  // Each property is padded to 8 bytes for 64-bit output and to 4 for 32-bit, so the descriptor
  // size is a multiple of 4 and needs no trailing padding.
  const size_t align = output_size() == 64 ? 8 : 4;
  std::string desc = make_property_descriptor(this->gnu_properties_, align,
                                              output_is_big_endian());
  std::pair<Output_section*, size_t> note
    = this->create_note("GNU", note_gnu_property_type_0, ".note.gnu.property", desc.size(), true);
  if (note.first == nullptr)
    return;
  if (note.second != 0)
    quarn_unreachable();
  note.first->append_section_data(new Output_data_const(desc, 4));
}

void
Output_layout::layout_gnu_property(unsigned int note_type, unsigned int pr_type, size_t pr_size,
                                   const unsigned char* pr_data, const Object* object)
{
  if (note_type != note_gnu_property_type_0)
    quarn_unreachable();

  // Types from 0xc0000000 up to below 0xdfffffff are handed to the sized target and never reach
  // gnu_properties_.
  if (pr_type >= 0xc0000000U && pr_type < 0xdfffffffU)
    {
      // Processor-specific: the backend keeps and merges them.
      Target& target = link_parameters->target();
      if (target.get_size() != 32 && target.get_size() != 64)
        quarn_unreachable();
      for_link_size_and_endianness(*link_parameters, [&](auto size, auto big_endian) {
        link_parameters->sized_target<decltype(size)::value, decltype(big_endian)::value>()
          ->record_gnu_property(note_type, pr_type, pr_size, pr_data, object);
      });
      return;
    }

  // The first object to supply a type fixes its stored bytes; later objects are merged per type
  // below.
  auto p = this->gnu_properties_.find(pr_type);
  if (p == this->gnu_properties_.end())
    {
      this->gnu_properties_.emplace(
          pr_type, std::string(reinterpret_cast<const char*>(pr_data), pr_size));
      return;
    }

  switch (pr_type)
    {
    case gnu_property_stack_size:
      {
        const bool big_endian = output_is_big_endian();
        // A bad width only warns; merge_stack_size_property then reads it as 0.
        if (pr_size != 4 && pr_size != 8)
          report_warning(_("%s: in .note.gnu.property section, pr_datasz must be 4 or 8"),
                         object->name().c_str());
        if (p->second.size() != 4 && p->second.size() != 8)
          report_warning(_("%s: in .note.gnu.property section, pr_datasz must be 4 or 8"),
                         object->name().c_str());
        merge_stack_size_property(&p->second, pr_data, pr_size, big_endian);
      }
      break;
    // Nothing to merge: the entry stored from the first object stays.
    case gnu_property_no_copy_on_protected:
      break;
    default:
      report_warning(_("%s: unknown program property type %d in .note.gnu.property section"),
                     object->name().c_str(), static_cast<int>(pr_type));
      break;
    }
}

// Hands OBJECT to the sized target, which merges that object's processor-specific properties.
void
Output_layout::merge_gnu_properties(const Object* object)
{
  Target& target = link_parameters->target();
  if (target.get_size() != 32 && target.get_size() != 64)
    quarn_unreachable();
  for_link_size_and_endianness(*link_parameters, [&](auto size, auto big_endian) {
    link_parameters->sized_target<decltype(size)::value, decltype(big_endian)::value>()
      ->merge_object_gnu_properties(object);
  });
}

void
Output_layout::create_version_note()
{
  const General_options& options = link_parameters->options();
  // -r output and incremental updates get no version note.
  if (options.relocatable() || link_parameters->incremental_update_requested())
    return;

  // The descriptor text has no NUL, so its length alone decides the padding.
  std::string desc = std::string("quarn ") + linker_version_string();
  std::pair<Output_section*, size_t> note
    = this->create_note("GNU", note_linker_version, ".note.gnu.quarn-version", desc.size(),
                        false);
  if (note.first == nullptr)
    return;
  note.first->append_section_data(new Output_data_const(desc, 4));
  // Zero bytes bring the note to a multiple of 4.
  if (note.second != 0)
    note.first->append_section_data(new Output_data_zero_fill(note.second, 0));
}

void
Output_layout::create_stack_note()
{
  const General_options& options = link_parameters->options();
  Stack_inputs in;
  in.execstack_status = options.execstack_status();
  in.input_requires_executable = this->input_requires_executable_stack_;
  in.input_with_note = this->input_with_gnu_stack_note_;
  in.input_without_note = this->input_without_gnu_stack_note_;
  in.stack_size_given = options.user_set_stack_size();
  in.relocatable = options.relocatable();
  in.target_default_executable = link_parameters->target().stack_executable_by_default();

  // Warns only about the conflict between -z noexecstack and an input that asked for an executable
  // stack; the option still wins in decide_stack_marker.
  if (in.execstack_status == General_options::EXECSTACK_NOT_EXECUTABLE
      && in.input_requires_executable && options.warn_execstack())
    report_warning(_("one or more inputs require executable stack, "
                     "but -z noexecstack was given"));

  Stack_marker marker = decide_stack_marker(in);
  if (marker == STACK_MARKER_NONE)
    return;
  const bool executable = marker == STACK_MARKER_EXECUTABLE;

  // -r output passes the decision on as a .note.GNU-stack section, with SHF_EXECINSTR when
  // executable, for the final link to read.
  if (options.relocatable())
    {
      const char* name = this->namepool_.intern(".note.GNU-stack", false, nullptr);
      this->create_output_section(name, elf::SHT_PROGBITS, executable ? elf::SHF_EXECINSTR : 0,
                                  PLACE_UNRANKED, false);
      return;
    }

  // With a PHDRS clause the script lists the segments, so no PT_GNU_STACK is added.
  if (this->has_phdrs_clause())
    return;
  Program_segment* seg
    = this->make_output_segment(elf::PT_GNU_STACK,
                                elf::PF_R | elf::PF_W | (executable ? elf::PF_X : 0));
  // The first two values are 0 and the third is the -z stack-size setting.
  seg->set_offset_and_size(0, 0, options.stack_size());
  seg->raise_minimum_alignment(16);
}

void
Output_layout::create_build_id()
{
  const General_options& options = link_parameters->options();
  if (!options.user_set_build_id())
    return;
  // Only an explicit --build-id makes a note, and the style "none" turns it off.
  const char* style = options.build_id();
  if (strcmp(style, "none") == 0)
    return;

  std::string desc;
  size_t descsz;
  bool computed_later = false;
  // md5, and sha1 or tree, reserve 16 or 20 bytes now; computed_later marks that the descriptor
  // bytes are filled in afterwards.
  if (strcmp(style, "md5") == 0)
    {
      descsz = 16;
      computed_later = true;
    }
  else if (strcmp(style, "sha1") == 0 || strcmp(style, "tree") == 0)
    {
      descsz = 20;
      computed_later = true;
    }
  else if (strcmp(style, "uuid") == 0)
    {
      desc.assign(16, '\0');
      descsz = 16;
      // uuid reads 16 random bytes. If the open fails or the read is short, the error is reported
      // but the note is still made, with zeros for any bytes not read.
      int fd = descriptor_cache.open(-1, "/dev/urandom", O_RDONLY, 0);
      if (fd < 0)
        report_error(_("--build-id=uuid failed: could not open /dev/urandom: %s"),
                     strerror(errno));
      else
        {
          ssize_t got = ::read(fd, &desc[0], desc.size());
          // errno is saved before release, because release may change it.
          int read_errno = errno;
          descriptor_cache.release(fd, true);
          if (got < 0)
            report_error(_("/dev/urandom: read failed: %s"), strerror(read_errno));
          else if (static_cast<size_t>(got) != desc.size())
            report_error(_("/dev/urandom: expected %zu bytes, got %zd bytes"), desc.size(), got);
        }
    }
  else if (strncmp(style, "0x", 2) == 0)
    {
      // A hex style gives a descriptor as long as the parsed bytes: 0x0102030405 gives 5 bytes
      // plus 3 padding bytes.
      if (!parse_build_id_hex(style + 2, &desc))
        report_fatal(_("--build-id argument '%s' not a valid hex number"), style);
      descsz = desc.size();
    }
  else
    report_fatal(_("unrecognized --build-id argument '%s'"), style);

  std::pair<Output_section*, size_t> note
    = this->create_note("GNU", note_gnu_build_id, ".note.gnu.build-id", descsz, true);
  if (note.first == nullptr)
    return;

  // Descriptors already known (uuid, hex) are written now, followed by their padding.
  if (!computed_later)
    {
      if (desc.size() != descsz)
        quarn_unreachable();
      note.first->append_section_data(new Output_data_const(desc, 4));
      if (note.second != 0)
        note.first->append_section_data(new Output_data_zero_fill(note.second, 0));
      return;
    }

  // 16 and 20 are multiples of 4, so a reserved descriptor never needs padding.
  if (note.second != 0)
    quarn_unreachable();
  Output_section_data* posd = new Output_data_zero_fill(descsz, 4);
  note.first->append_section_data(posd);
  // build_id_note_ points at the zero-filled bytes that are to receive the computed ID.
  this->build_id_note_ = posd;
}

void
Output_layout::note_stack_requirements(bool seen_gnu_stack, uint64_t gnu_stack_flags,
                                       const Object* object)
{
  const General_options& options = link_parameters->options();
  // Runs for each input. Each flag only ever turns on, so a single input of either kind is enough
  // for create_stack_note to see it.
  if (seen_gnu_stack)
    {
      this->input_with_gnu_stack_note_ = true;
      if ((gnu_stack_flags & elf::SHF_EXECINSTR) != 0)
        {
          this->input_requires_executable_stack_ = true;
          if (options.warn_execstack())
            report_warning(_("%s: requires executable stack"), object->name().c_str());
        }
    }
  else
    {
      this->input_without_gnu_stack_note_ = true;
      if (options.warn_execstack()
          && link_parameters->target().stack_executable_by_default())
        report_warning(_("%s: missing .note.GNU-stack section implies executable stack"),
                       object->name().c_str());
    }
}

} // namespace quarn
