// The linker's notes and the stack decision: note headers, --build-id=0x
// values, program properties and when the output gets a PT_GNU_STACK.
#include <cstdint>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "elf/constants.h"
#include "linker/core/options.h"
#include "linker/layout/layout.h"
#include "linker/layout/notes.h"
#include "writing_support.h"

namespace
{

using quarn::General_options;

std::string
bytes(std::initializer_list<int> values)
{
  std::string s;
  // Each int is truncated to a char, so values such as 0x80 and 0xde keep their byte pattern.
  for (int v : values)
    s.push_back(static_cast<char>(v));
  return s;
}

TEST(Notes_test, note_header_in_both_byte_orders)
{
  // Name size 4 counts the terminating null. The fields are name size, descriptor size and type,
  // then the name padded to 4 bytes. The true flag writes each field big-endian.
  EXPECT_EQ(quarn::make_note_header("GNU", 3, 20, false),
            bytes({ 4, 0, 0, 0, 20, 0, 0, 0, 3, 0, 0, 0, 'G', 'N', 'U', 0 }));
  EXPECT_EQ(quarn::make_note_header("GNU", 5, 0x10, true),
            bytes({ 0, 0, 0, 4, 0, 0, 0, 0x10, 0, 0, 0, 5, 'G', 'N', 'U', 0 }));
  // An owner of 4 characters pads its name to 8 bytes.
  EXPECT_EQ(quarn::make_note_header("Linu", 1, 0, false).size(), 20u);
}

TEST(Notes_test, build_id_hex_values)
{
  struct Case
  {
    const char* digits;
    bool ok;
    std::string expected;
  };
  // Separators ("-" and ":") are skipped only between pairs of hex digits, and either case is
  // accepted. An empty string, or one of only separators, yields no bytes and still succeeds; a
  // space is rejected.
  const Case cases[] = {
    { "0123-4567:89ab", true, bytes({ 0x01, 0x23, 0x45, 0x67, 0x89, 0xab }) },
    { "DEADbeef", true, bytes({ 0xde, 0xad, 0xbe, 0xef }) },
    { "", true, "" },
    { "::--", true, "" },
    { "123", false, "" },       // an odd digit is not a pair
    { "1-23", false, "" },      // nor is a digit split by a separator
    { "zz", false, "" },
    { "12 34", false, "" },
  };
  for (const Case& c : cases)
    {
      std::string out;
      EXPECT_EQ(quarn::parse_build_id_hex(c.digits, &out), c.ok) << c.digits;
      if (c.ok)
        EXPECT_EQ(out, c.expected) << c.digits;
    }
}

TEST(Notes_test, property_descriptor_pads_each_property)
{
  std::map<unsigned int, std::string> props;
  props[1] = bytes({ 0x00, 0x80, 0, 0 });
  props[2] = "";
  // 32-bit: type, size, 4 data bytes; then type, size.
  EXPECT_EQ(quarn::make_property_descriptor(props, 4, false),
            bytes({ 1, 0, 0, 0, 4, 0, 0, 0, 0, 0x80, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0 }));
  // 64-bit pads the data of each property to 8 bytes.
  std::string d64 = quarn::make_property_descriptor(props, 8, false);
  // At alignment 8, property 1 takes 8 + 8 = 16 bytes and property 2 takes 8. Bytes 12..15 are the
  // padding after property 1's data.
  EXPECT_EQ(d64.size(), 16u + 8u);
  EXPECT_EQ(d64.substr(12, 4), std::string(4, '\0'));
}

TEST(Notes_test, stack_size_keeps_the_largest_value)
{
  struct Case
  {
    const char* what;
    std::string stored;
    std::string incoming;
    bool big_endian;
    std::string expected;
  };
  // Little-endian values: 0x1000 against 0x8000 keeps 0x8000. An 8-byte 0x2000 fits in 32 bits and
  // is stored in 4 bytes. An 8-byte 0x100000000 does not fit, so the entry widens to 8 bytes. An
  // incoming size of 2 counts as 0, and a stored entry of size 2 is never changed.
  const Case cases[] = {
    { "larger 4-byte value replaces", bytes({ 0, 0x10, 0, 0 }), bytes({ 0, 0x80, 0, 0 }), false,
      bytes({ 0, 0x80, 0, 0 }) },
    { "smaller value is ignored", bytes({ 0, 0x80, 0, 0 }), bytes({ 0, 0x10, 0, 0 }), false,
      bytes({ 0, 0x80, 0, 0 }) },
    { "8-byte value fitting 32 bits stays 4 bytes", bytes({ 0, 0x10, 0, 0 }),
      bytes({ 0, 0x20, 0, 0, 0, 0, 0, 0 }), false, bytes({ 0, 0x20, 0, 0 }) },
    { "8-byte value beyond 32 bits widens the entry", bytes({ 0, 0x10, 0, 0 }),
      bytes({ 0, 0, 0, 0, 1, 0, 0, 0 }), false, bytes({ 0, 0, 0, 0, 1, 0, 0, 0 }) },
    { "big-endian", bytes({ 0, 0, 0x10, 0 }), bytes({ 0, 0, 0x20, 0 }), true,
      bytes({ 0, 0, 0x20, 0 }) },
    { "bad incoming size counts as 0", bytes({ 0, 0x10, 0, 0 }), bytes({ 1, 1 }), false,
      bytes({ 0, 0x10, 0, 0 }) },
    { "bad stored size is left alone", bytes({ 1, 1 }), bytes({ 0, 0x10, 0, 0 }), false,
      bytes({ 1, 1 }) },
  };
  for (const Case& c : cases)
    {
      std::string stored = c.stored;
      quarn::merge_stack_size_property(
          &stored, reinterpret_cast<const unsigned char*>(c.incoming.data()), c.incoming.size(),
          c.big_endian);
      EXPECT_EQ(stored, c.expected) << c.what;
    }
}

TEST(Notes_test, stack_marker_decision)
{
  const int unset = General_options::EXECSTACK_NOT_GIVEN;
  const int exec = General_options::EXECSTACK_EXECUTABLE;
  const int noexec = General_options::EXECSTACK_NOT_EXECUTABLE;
  struct Case
  {
    const char* what;
    quarn::Stack_inputs in;
    quarn::Stack_marker expected;
  };
  // The fields are given by position. The two "missing note" cases differ only in the seventh
  // value. The two stack-size cases differ only in the sixth, which suppresses the segment.
  const Case cases[] = {
    { "no notes, no options: nothing", { unset, false, false, true, false, false, true },
      quarn::STACK_MARKER_NONE },
    { "-z execstack without notes", { exec, false, false, true, false, false, false },
      quarn::STACK_MARKER_EXECUTABLE },
    { "-z noexecstack overrides an input", { noexec, true, true, false, false, false, true },
      quarn::STACK_MARKER_NOT_EXECUTABLE },
    { "notes that need no exec", { unset, false, true, false, false, false, true },
      quarn::STACK_MARKER_NOT_EXECUTABLE },
    { "a note with SHF_EXECINSTR", { unset, true, true, false, false, false, false },
      quarn::STACK_MARKER_EXECUTABLE },
    { "a missing note on an exec-default target", { unset, false, true, true, false, false, true },
      quarn::STACK_MARKER_EXECUTABLE },
    { "a missing note on a noexec-default target",
      { unset, false, true, true, false, false, false }, quarn::STACK_MARKER_NOT_EXECUTABLE },
    { "-z stack-size alone makes the segment", { unset, false, false, true, true, false, false },
      quarn::STACK_MARKER_NOT_EXECUTABLE },
    { "-z stack-size under -r does not", { unset, false, false, true, true, true, false },
      quarn::STACK_MARKER_NONE },
  };
  for (const Case& c : cases)
    EXPECT_EQ(quarn::decide_stack_marker(c.in), c.expected) << c.what;
}

// The bytes of every member of OS, in order.
std::string
section_bytes(const quarn::Output_section* os)
{
  std::string all;
  for (const quarn::Output_section::Input_section& is : os->input_sections())
    {
      quarn::Output_section_data* posd = is.output_section_data();
      // Zero fill writes nothing: the fresh output file is zero.
      std::string b(posd->data_size(), '\0');
      // Empty buffers are skipped as well, so write_to_buffer is never called with zero size.
      if (!b.empty() && dynamic_cast<quarn::Output_data_zero_fill*>(posd) == nullptr)
        posd->write_to_buffer(reinterpret_cast<unsigned char*>(&b[0]));
      all += b;
    }
  return all;
}

class Notes_layout_test : public ::testing::Test
{
 protected:
  void SetUp() override
  {
    writing_test::link_setup();
    if (!writing_test::target_is_32_little())
      GTEST_SKIP() << "the bytes below are those of 32-bit little-endian output";
  }
};

TEST_F(Notes_layout_test, version_note_is_not_allocated)
{
  quarn::Output_layout& layout = writing_test::new_layout();
  layout.create_version_note();
  // The note must exist, be of type SHT_NOTE, and lack SHF_ALLOC, so it is not loaded.
  const quarn::Output_section* os = layout.lookup_section_by_name(".note.gnu.quarn-version");
  ASSERT_NE(os, nullptr);
  EXPECT_EQ(os->type(), quarn::elf::SHT_NOTE);
  EXPECT_EQ(os->flags() & quarn::elf::SHF_ALLOC, 0u);
  // "quarn 1.16" is 10 bytes: two bytes of padding follow it.
  EXPECT_EQ(section_bytes(os),
            bytes({ 4, 0, 0, 0, 10, 0, 0, 0, 4, 0, 0, 0, 'G', 'N', 'U', 0 })
              + "quarn 1.16" + std::string(2, '\0'));
}

TEST_F(Notes_layout_test, properties_merge_and_make_one_note)
{
  quarn::Output_layout& layout = writing_test::new_layout();
  writing_test::Content_object one("one.o", {});
  writing_test::Content_object two("two.o", {});
  const unsigned char small[4] = { 0x00, 0x10, 0, 0 };
  const unsigned char large[4] = { 0x00, 0x80, 0, 0 };
  const unsigned char other[4] = { 1, 0, 0, 0 };
  const int warnings = writing_test::warning_count();
  // Property 1 is the same type merge_stack_size_property handles: 0x1000 and then 0x8000 leave
  // 0x8000.
  layout.layout_gnu_property(5, 1, 4, small, &one);
  layout.layout_gnu_property(5, 1, 4, large, &two);
  // An unknown generic type: stored silently the first time, a warning the
  // second.
  layout.layout_gnu_property(5, 0x1234, 4, other, &one);
  EXPECT_EQ(writing_test::warning_count(), warnings);
  layout.layout_gnu_property(5, 0x1234, 4, other, &two);
  EXPECT_EQ(writing_test::warning_count(), warnings + 1);
  // Processor-specific types belong to the backend.
  layout.layout_gnu_property(5, 0xc0000002, 4, other, &one);
  // Only properties 1 and 0x1234 are stored; the processor-specific 0xc0000002 is not.
  EXPECT_EQ(layout.gnu_properties().size(), 2u);
  EXPECT_EQ(layout.gnu_properties().at(1), std::string("\0\x80\0\0", 4));
  // Only note type 5 is accepted here; type 4 is an internal error.
  EXPECT_DEATH(layout.layout_gnu_property(4, 1, 4, small, &one),
               "internal error in layout_gnu_property");

  layout.create_gnu_properties_note();
  const quarn::Output_section* os = layout.lookup_section_by_name(".note.gnu.property");
  ASSERT_NE(os, nullptr);
  EXPECT_NE(os->flags() & quarn::elf::SHF_ALLOC, 0u);
  // The descriptor size is 24 bytes: two properties of 4 + 4 + 4 bytes, in ascending type order
  // (1, then 0x1234), carrying 0x8000 and the first "other" value.
  EXPECT_EQ(section_bytes(os),
            bytes({ 4, 0, 0, 0, 24, 0, 0, 0, 5, 0, 0, 0, 'G', 'N', 'U', 0,
                    1, 0, 0, 0, 4, 0, 0, 0, 0, 0x80, 0, 0,
                    0x34, 0x12, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0 }));
}

TEST_F(Notes_layout_test, stack_segment_follows_the_inputs)
{
  quarn::General_options& options = writing_test::link_setup();
  const uint64_t saved = options.stack_size();
  // The stack size set here becomes the segment's memsz.
  options.set_stack_size(0x20000);
  writing_test::Content_object object("exec.o", {});

  // An input that needs an executable stack makes the segment executable.
  quarn::Output_layout& layout = writing_test::new_layout();
  layout.note_stack_requirements(true, quarn::elf::SHF_EXECINSTR, &object);
  layout.create_stack_note();
  const quarn::Program_segment* seg = layout.lookup_segment(quarn::elf::PT_GNU_STACK, 0, 0);
  ASSERT_NE(seg, nullptr);
  // SHF_EXECINSTR on a stack note adds PF_X to read and write.
  EXPECT_EQ(seg->flags(), quarn::elf::PF_R | quarn::elf::PF_W | quarn::elf::PF_X);
  EXPECT_EQ(seg->memsz(), 0x20000u);
  EXPECT_EQ(seg->minimum_p_align(), 16u);

  // Inputs with plain notes: not executable.
  quarn::Output_layout& plain = writing_test::new_layout();
  plain.note_stack_requirements(true, 0, &object);
  plain.create_stack_note();
  seg = plain.lookup_segment(quarn::elf::PT_GNU_STACK, 0, 0);
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->flags(), quarn::elf::PF_R | quarn::elf::PF_W);

  // No notes and no options given: no segment.
  options.set_stack_size(saved);
  quarn::Output_layout& none = writing_test::new_layout();
  none.note_stack_requirements(false, 0, &object);
  none.create_stack_note();
  EXPECT_EQ(none.lookup_segment(quarn::elf::PT_GNU_STACK, 0, 0), nullptr);
}

} // namespace
