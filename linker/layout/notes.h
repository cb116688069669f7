// The linker's own notes (.note.gnu.property, .note.gnu.quarn-version,
// .note.gnu.build-id) and the executable-stack decision. The Output_layout
// operations that make them live in notes.cc; the pieces below hold the
// rules on their own.
#ifndef QUARN_LINKER_LAYOUT_NOTES_H
#define QUARN_LINKER_LAYOUT_NOTES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn
{

// Note types of the "GNU" owner.
const uint32_t note_gnu_build_id = 3;
const uint32_t note_linker_version = 4;
const uint32_t note_gnu_property_type_0 = 5;

// Program property types.
const uint32_t gnu_property_stack_size = 1;
const uint32_t gnu_property_no_copy_on_protected = 2;

// The 12-byte note header and the owner name with its NUL, padded to 4
// bytes, in the target's byte order.
std::string make_note_header(const char* owner, uint32_t note_type, size_t descsz,
                             bool big_endian);

// Parses the digits of --build-id=0x... (the text after "0x"): pairs of
// hex digits make bytes, ':' and '-' between pairs are skipped. False when
// anything else is met (an odd digit among them).
bool parse_build_id_hex(const char* digits, std::string* bytes);

// The .note.gnu.property descriptor for properties in ascending type order,
// each padded to ALIGN (4 for 32-bit output, 8 for 64-bit).
template<typename Property_map>
std::string make_property_descriptor(const Property_map& properties, size_t align,
                                     bool big_endian);

// Merges a new GNU_PROPERTY_STACK_SIZE value into the stored entry,
// keeping the larger. Sizes other than 4 and 8 count as 0 (the caller has
// warned). A larger value that does not fit a 4-byte entry widens it to 8
// bytes instead of being cut short.
void merge_stack_size_property(std::string* stored, const unsigned char* data, size_t size,
                               bool big_endian);

// Reads a 4- or 8-byte unsigned value in the given byte order; 0 for any
// other size.
uint64_t read_property_value(const unsigned char* data, size_t size, bool big_endian);

// What the output says about the stack.
enum Stack_marker
{
  STACK_MARKER_NONE,            // no PT_GNU_STACK and no .note.GNU-stack
  STACK_MARKER_NOT_EXECUTABLE,
  STACK_MARKER_EXECUTABLE
};

struct Stack_inputs
{
  int execstack_status;            // General_options::Execstack_status
  bool input_requires_executable;  // some .note.GNU-stack had SHF_EXECINSTR
  bool input_with_note;            // some input had a .note.GNU-stack
  bool input_without_note;         // some input had none
  bool stack_size_given;           // -z stack-size
  bool relocatable;                // -r
  bool target_default_executable;  // the target's stack is executable by default
};

Stack_marker decide_stack_marker(const Stack_inputs& inputs);

// Implementation of the template.

template<typename Property_map>
std::string
make_property_descriptor(const Property_map& properties, size_t align, bool big_endian)
{
  std::string desc;
  auto put32 = [&desc, big_endian](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      {
        int shift = big_endian ? 24 - 8 * i : 8 * i;
        desc.push_back(static_cast<char>((v >> shift) & 0xff));
      }
  };
  for (const auto& p : properties)
    {
      const std::string& data = p.second;
      put32(static_cast<uint32_t>(p.first));
      put32(static_cast<uint32_t>(data.size()));
      desc += data;
      while (desc.size() % align != 0)
        desc.push_back('\0');
    }
  return desc;
}

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_NOTES_H
