// Build-attribute sections: parsing, encoding, compatibility checks and the
// handling of damaged sections.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/input/attributes.h"
#include "linker/reloc/target-select.h"
#include "tests/linker/core/forked_child.h"

namespace
{

using quarn::Attribute_entry;
using quarn::Attributes_section_data;
using quarn::OBJ_ATTR_GNU;
using quarn::OBJ_ATTR_PROC;

// Link parameters of a default ARM little-endian link for the life of one
// test, so that the process-wide record stays untouched for other tests.
class Scoped_arm_link
{
 public:
  Scoped_arm_link() : saved_(quarn::link_parameters)
  {
    // The target's one-time setup may run only once per process, so one
    // record serves every test.
    static quarn::Link_parameters* parameters = []() {
      auto* p = new quarn::Link_parameters;
      p->set_errors(new quarn::Diagnostics("quarn"));
      auto* c = new quarn::Link_command_line;
      const char* words[] = { "quarn", "x.o" };
      c->parse_command_line(2, words);
      p->set_options(&c->options());
      const quarn::Link_parameters* previous = quarn::link_parameters;
      quarn::link_parameters = p;
      p->set_target(quarn::find_target_by_format_name("elf32-littlearm"));
      quarn::link_parameters = previous;
      return p;
    }();
    quarn::link_parameters = parameters;
  }

  ~Scoped_arm_link() { quarn::link_parameters = this->saved_; }

 private:
  const quarn::Link_parameters* saved_;
};

std::vector<unsigned char>
bytes(std::initializer_list<int> list)
{
  std::vector<unsigned char> out;
  for (int b : list)
    out.push_back(static_cast<unsigned char>(b));
  return out;
}

std::vector<unsigned char>
encode(const Attributes_section_data& data)
{
  std::vector<unsigned char> out;
  data.write(&out);
  EXPECT_EQ(out.size(), data.encoded_size());
  return out;
}

// An "aeabi" section with one file-scope sub-subsection holding CONTENTS.
std::vector<unsigned char>
aeabi_section(const std::vector<unsigned char>& contents)
{
  std::vector<unsigned char> out = bytes({'A'});
  uint32_t sub_size = 5 + contents.size();
  uint32_t vendor_size = 4 + 6 + sub_size;
  for (int i = 0; i < 4; ++i)
    out.push_back((vendor_size >> (8 * i)) & 0xff);
  for (char c : std::string("aeabi"))
    out.push_back(c);
  out.push_back(0);
  out.push_back(1);
  for (int i = 0; i < 4; ++i)
    out.push_back((sub_size >> (8 * i)) & 0xff);
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

// The target's one-time setup changes process-wide state that the other
// tests of this program must not inherit, so each body runs in a child.
void
in_child(const std::function<void()>& body)
{
  forked_child::Outcome outcome = forked_child::run([&body]() {
    body();
    fflush(stdout);
    fflush(stderr);
    _exit(testing::Test::HasFailure() ? 1 : 0);
  });
  EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.out << outcome.err;
}

TEST(Attributes, EmptySectionsStillWriteTheProcessorVendor)
{
  in_child([] {
    Scoped_arm_link link;
    for (const auto& input : {bytes({}), bytes({'A'}), bytes({'B', 1, 2})})
      {
        Attributes_section_data data(input.data(), input.size());
        EXPECT_FALSE(data.is_corrupt());
        EXPECT_EQ(encode(data), bytes({'A', 15, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 5, 0, 0, 0}));
      }
  });
}

TEST(Attributes, IntegersFromTwoToTheThirtyFirstUpReadBackAsWritten)
{
  in_child([] {
    Scoped_arm_link link;
    // Tag 100 with 0xe8508542 (five ULEB128 bytes) and tag 102 with
    // 0xffffffff: written as unsigned 32-bit numbers, as they were read.
    std::vector<unsigned char> contents
        = bytes({100, 0xc2, 0x8a, 0x82, 0xc2, 0x0e, 102, 0xff, 0xff, 0xff, 0xff, 0x0f});
    std::vector<unsigned char> section = aeabi_section(contents);
    Attributes_section_data data(section.data(), section.size());
    ASSERT_FALSE(data.is_corrupt());
    std::vector<unsigned char> out = encode(data);
    EXPECT_EQ(out, section);
    Attributes_section_data again(out.data(), out.size());
    ASSERT_FALSE(again.is_corrupt());
    EXPECT_EQ(static_cast<uint32_t>(
                  again.vendor_attributes(OBJ_ATTR_PROC)->find_attribute(102)->int_value()),
              0xffffffffu);
  });
}

TEST(Attributes, ReadsAndRewritesARealObjectsSection)
{
  in_child([] {
    Scoped_arm_link link;
    // Tag_CPU_name "7-A" (string), Tag_CPU_arch 10, Tag_ABI_VFP_args 1,
    // and tag 100 (even above 70: an integer by the ARM rules) 3.
    std::vector<unsigned char> contents = bytes({5, '7', '-', 'A', 0, 6, 10, 28, 1, 100, 3});
    std::vector<unsigned char> section = aeabi_section(contents);
    Attributes_section_data data(section.data(), section.size());
    ASSERT_FALSE(data.is_corrupt());
    EXPECT_EQ(data.known_attributes(OBJ_ATTR_PROC)[5].string_value(), "7-A");
    EXPECT_EQ(data.known_attributes(OBJ_ATTR_PROC)[6].int_value(), 10);
    EXPECT_EQ(data.known_attributes(OBJ_ATTR_PROC)[28].int_value(), 1);
    const Attribute_entry* high = data.vendor_attributes(OBJ_ATTR_PROC)->find_attribute(100);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->int_value(), 3);
    EXPECT_EQ(data.vendor_attributes(OBJ_ATTR_PROC)->find_attribute(101), nullptr);
    // Tag 100 goes after every known tag; the rest keep the target's order.
    std::vector<unsigned char> out = encode(data);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], 100);
    EXPECT_EQ(out[out.size() - 1], 3);
    Attributes_section_data again(out.data(), out.size());
    EXPECT_EQ(encode(again), out);
  });
}

TEST(Attributes, GnuVendorEncodings)
{
  in_child([] {
    Scoped_arm_link link;
    Attributes_section_data data(nullptr, 0);
    auto* gnu = data.vendor_attributes(OBJ_ATTR_GNU);
    gnu->new_attribute(4)->set_int_value(1);
    gnu->new_attribute(5)->set_string_value("x");
    std::vector<unsigned char> out;
    gnu->write(&out);
    // length 18, "gnu", NUL, 1, size 18-8 = 10, then 4 1 and 5 'x' NUL.
    EXPECT_EQ(out, bytes({18, 0, 0, 0, 'g', 'n', 'u', 0, 1, 10, 0, 0, 0, 4, 1, 5, 'x', 0}));
    EXPECT_EQ(quarn::attribute_arg_type(OBJ_ATTR_GNU, 32),
              quarn::ATTR_TYPE_FLAG_INT_VAL | quarn::ATTR_TYPE_FLAG_STR_VAL);

    // A negative integer is its unsigned 32-bit number, five bytes of
    // ULEB128, which reading takes back.
    Attribute_entry negative(quarn::ATTR_TYPE_FLAG_INT_VAL, -1, nullptr);
    EXPECT_EQ(negative.encoded_size(4), 6u);
    Attribute_entry no_default(quarn::ATTR_TYPE_FLAG_INT_VAL | quarn::ATTR_TYPE_FLAG_NO_DEFAULT, 0,
                               nullptr);
    EXPECT_FALSE(no_default.is_default());
    EXPECT_EQ(no_default.encoded_size(4), 2u);
  });
}

TEST(Attributes, Agreement)
{
  Attribute_entry two(quarn::ATTR_TYPE_FLAG_INT_VAL, 2, "");
  Attribute_entry also_two(quarn::ATTR_TYPE_FLAG_INT_VAL, 2, "");
  Attribute_entry three(quarn::ATTR_TYPE_FLAG_INT_VAL, 3, "");
  EXPECT_TRUE(two.agrees_with(also_two));
  EXPECT_FALSE(two.agrees_with(three));
}

TEST(Attributes, CompatibilityTag)
{
  in_child([] {
    Scoped_arm_link link;
    struct Case
    {
      int in_int;
      const char* in_string;
      std::string expected;
    } cases[] = {
      {0, "", ""},
      {1, "gnu", "quarn: error: in.o: object tag '1, gnu' is incompatible with tag '0, '\n"
                 "quarn: error: in.o: object tag '1, gnu' is incompatible with tag '0, '\n"},
      {1, "other", "quarn: error: in.o: must be processed by 'other' toolchain\n"},
    };
    for (const Case& c : cases)
      {
        Attributes_section_data output(nullptr, 0);
        Attributes_section_data input(nullptr, 0);
        for (int vendor : {OBJ_ATTR_PROC, OBJ_ATTR_GNU})
          {
            Attribute_entry* entry = input.vendor_attributes(vendor)->new_attribute(32);
            entry->set_type(quarn::ATTR_TYPE_FLAG_INT_VAL | quarn::ATTR_TYPE_FLAG_STR_VAL);
            entry->set_int_value(c.in_int);
            entry->set_string_value(c.in_string);
          }
        testing::internal::CaptureStderr();
        output.verify_tag_compatibility("in.o", input);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.in_string;
      }
  });
}

TEST(Attributes, DamagedSectionsStopWithAnError)
{
  in_child([] {
    Scoped_arm_link link;
    const std::vector<unsigned char> cases[] = {
      // A zero vendor length must not loop.
      bytes({'A', 0, 0, 0, 0}),
      // Fewer than four bytes left for a vendor length.
      bytes({'A', 9, 0}),
      // Vendor name without its NUL.
      bytes({'A', 9, 0, 0, 0, 'a', 'e', 'a', 'b', 'i'}),
      // A zero sub-subsection size.
      bytes({'A', 15, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 0, 0, 0, 0}),
      // A sub-subsection larger than its vendor.
      bytes({'A', 15, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 99, 0, 0, 0}),
      // A string running past the section.
      aeabi_section(bytes({5, '7'})),
      // An integer running past the section.
      aeabi_section(bytes({6, 0x80})),
    };
    for (const auto& section : cases)
      {
        testing::internal::CaptureStderr();
        Attributes_section_data data(section.data(), section.size(), "bad.o");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(data.is_corrupt());
        EXPECT_EQ(err, "quarn: error: bad.o: corrupt attributes section\n");
      }
    // An unknown vendor is skipped without a message.
    std::vector<unsigned char> other = bytes({'A', 10, 0, 0, 0, 'o', 't', 'h', 'e', 'r', 0});
    testing::internal::CaptureStderr();
    Attributes_section_data skipped(other.data(), other.size(), "ok.o");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(skipped.is_corrupt());
  });
}

} // namespace
