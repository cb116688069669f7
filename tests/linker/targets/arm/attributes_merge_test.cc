// Merging ARM build attributes: the value each tag takes when an input is
// merged into the output, and the exact messages about inputs that do not
// fit together.
#include <gtest/gtest.h>

#include <memory>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "elf/arm.h"
#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/input/attributes.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"
#include "common/arm/arm-attributes-merge.h"
#include "tests/linker/core/forked_child.h"

namespace
{

using namespace quarn;

// Link parameters of a default little-endian ARM link for one test; the
// process-wide record is put back afterwards.
class Scoped_arm_link
{
 public:
  // Saves the current global and points it at one record built on first use: a Diagnostics named
  // quarn, options parsed from "quarn x.o", and the little-endian ARM target.
  Scoped_arm_link() : saved_(quarn::link_parameters)
  {
    // The target's one-time setup may run only once per process, so one
    // record serves every test.
    static Link_parameters* parameters = []() {
      auto* p = new Link_parameters;
      p->set_errors(new Diagnostics("quarn"));
      auto* c = new Link_command_line;
      const char* words[] = { "quarn", "x.o" };
      c->parse_command_line(2, words);
      p->set_options(&c->options());
      // link_parameters points at the new record only while set_target runs and is restored right
      // after; the constructor body installs the record afterwards.
      const Link_parameters* previous = link_parameters;
      link_parameters = p;
      p->set_target(find_target_by_format_name("elf32-littlearm"));
      link_parameters = previous;
      return p;
    }();
    link_parameters = parameters;
  }

  // Restores whatever link_parameters held before the constructor ran.
  ~Scoped_arm_link() { link_parameters = this->saved_; }

 private:
  const Link_parameters* saved_;
};

// One processor-vendor attribute. A null STR gives an integer attribute; a
// VALUE of `absent` in an expectation means the tag (above 70) is gone.
struct Attr
{
  int tag;
  int value;
  const char* str = nullptr;
};

// run_merge_cases treats an expected value equal to absent as requiring that find_attribute find
// no entry for the tag.
constexpr int absent = -99999;

// Adds each Attr as a processor-vendor entry, a string one when str is set and an integer one
// otherwise; the caller owns the returned set.
Attributes_section_data*
make_attributes(const std::vector<Attr>& attrs)
{
  // Built from no bytes, the set starts with nothing parsed.
  auto* data = new Attributes_section_data(nullptr, 0);
  for (const Attr& a : attrs)
    {
      Attribute_entry* entry = data->vendor_attributes(OBJ_ATTR_PROC)->new_attribute(a.tag);
      if (a.str != nullptr)
        entry->set_string_value(a.str);
      else
        entry->set_int_value(a.value);
    }
  return data;
}

struct Merge_case
{
  const char* what;
  std::vector<Attr> first;   // the first input: the output starts as its copy
  std::vector<Attr> second;  // merged into it
  std::vector<Attr> expect;  // values of the output afterwards
  std::string messages;      // all of standard error
  // Value-initialised unless a case passes switches(...).
  Arm_attribute_merge_options options = {};
};

// The flags go to warn_mismatch, wchar_size_warning and enum_size_warning in that order;
// switches(false, true, true) is the setting the cases label --no-warn-mismatch.
Arm_attribute_merge_options
switches(bool warn_mismatch, bool wchar, bool enums)
{
  Arm_attribute_merge_options o;
  o.warn_mismatch = warn_mismatch;
  o.wchar_size_warning = wchar;
  o.enum_size_warning = enums;
  return o;
}

// For each case the first merge creates the output from the first input and the second merges the
// other input into it, with stderr captured across both; each expected tag is then looked up among
// the output's processor-vendor attributes.
void
run_merge_cases(const std::vector<Merge_case>& cases)
{
  for (const Merge_case& c : cases)
    {
      std::unique_ptr<Attributes_section_data> first(make_attributes(c.first));
      std::unique_ptr<Attributes_section_data> second(make_attributes(c.second));
      Attributes_section_data* output = nullptr;
      testing::internal::CaptureStderr();
      // output starts null, so this call builds it from first.o; first.o and in.o are the names
      // the expected messages quote.
      Arm_attribute_merge::merge_eabi_attributes(&output, "first.o", first.get(), c.options);
      Arm_attribute_merge::merge_eabi_attributes(&output, "in.o", second.get(), c.options);
      std::string err = testing::internal::GetCapturedStderr();
      // The merged set is handed to a unique_ptr before the ASSERT below, which returns from the
      // function on failure and would otherwise leave it undeleted.
      std::unique_ptr<Attributes_section_data> owned(output);
      ASSERT_NE(output, nullptr) << c.what;
      EXPECT_EQ(err, c.messages) << c.what;
      const Vendor_object_attributes* out = output->vendor_attributes(OBJ_ATTR_PROC);
      for (const Attr& e : c.expect)
        {
          const Attribute_entry* entry = out->find_attribute(e.tag);
          if (e.value == absent)
            {
              EXPECT_EQ(entry, nullptr) << c.what << ": tag " << e.tag;
              continue;
            }
          ASSERT_NE(entry, nullptr) << c.what << ": tag " << e.tag;
          // A string expectation compares string_value, any other compares int_value.
          if (e.str != nullptr)
            EXPECT_EQ(entry->string_value(), e.str) << c.what << ": tag " << e.tag;
          else
            EXPECT_EQ(entry->int_value(), e.value) << c.what << ": tag " << e.tag;
        }
    }
}

// Built with braces so the string holds exactly the two characters 6 and 11; parentheses would
// instead give six copies of character 11. It is the Tag_also_compatible_with value of the
// v4T+v6-M cases.
const std::string v6m_secondary{ 6, 11 };

// The target's one-time setup changes process-wide state that the other
// tests of this program must not inherit, so each body runs in a child.
void
in_child(const std::function<void()>& body)
{
  // _exit skips stdio flushing, so both streams are flushed first for the parent to capture them;
  // the exit status carries any gtest failure recorded in the child back to the parent.
  forked_child::Outcome outcome = forked_child::run([&body]() {
    body();
    fflush(stdout);
    fflush(stderr);
    _exit(testing::Test::HasFailure() ? 1 : 0);
  });
  // The child's stdout and stderr are shown when it failed or did not exit normally.
  EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.out << outcome.err;
}

// Pairs of Tag_CPU_arch values and the architecture they merge to, with how Tag_CPU_name and
// Tag_CPU_raw_name follow: a made-up name such as "ARM v7" with an empty raw name when the merged
// value comes from neither input's names, the winning side's names otherwise, and -1 with an error
// for a conflict or an unknown value.
TEST(ArmAttributeMerge, CpuArchitectureAndNames)
{
  in_child([] {
    Scoped_arm_link link;
    using namespace elf;
    run_merge_cases({
      { "v6-M with v4T gives v6K",
        { { Tag_CPU_arch, 11 } }, { { Tag_CPU_arch, 2 } },
        { { Tag_CPU_arch, 9 }, { Tag_CPU_name, 0, "ARM v6K" } }, "" },
      { "v4T+v6-M with the same stays v4T with the secondary",
        { { Tag_CPU_arch, 2 }, { Tag_also_compatible_with, 0, v6m_secondary.c_str() } },
        { { Tag_CPU_arch, 2 }, { Tag_also_compatible_with, 0, v6m_secondary.c_str() } },
        { { Tag_CPU_arch, 2 }, { Tag_also_compatible_with, 0, v6m_secondary.c_str() } }, "" },
      { "v4T+v6-M with plain v6-M becomes v6-M without secondary",
        { { Tag_CPU_arch, 2 }, { Tag_also_compatible_with, 0, v6m_secondary.c_str() } },
        { { Tag_CPU_arch, 11 } },
        { { Tag_CPU_arch, 11 }, { Tag_also_compatible_with, 0, "" } }, "" },
      { "v6K with v6T2 gives v7 and made-up names",
        { { Tag_CPU_arch, 8 }, { Tag_CPU_name, 0, "arm1156t2-s" }, { Tag_CPU_raw_name, 0, "x" } },
        { { Tag_CPU_arch, 9 }, { Tag_CPU_name, 0, "arm1176jz-s" } },
        { { Tag_CPU_arch, 10 }, { Tag_CPU_name, 0, "ARM v7" }, { Tag_CPU_raw_name, 0, "" } },
        "" },
      { "v6KZ with v6K gives v6KZ", { { Tag_CPU_arch, 7 } }, { { Tag_CPU_arch, 9 } },
        { { Tag_CPU_arch, 7 } }, "" },
      { "v5TE into v7 keeps the output's names",
        { { Tag_CPU_arch, 10 }, { Tag_CPU_name, 0, "cortex-a8" }, { Tag_CPU_raw_name, 0, "A8" } },
        { { Tag_CPU_arch, 4 }, { Tag_CPU_name, 0, "arm926ej-s" } },
        { { Tag_CPU_arch, 10 }, { Tag_CPU_name, 0, "cortex-a8" }, { Tag_CPU_raw_name, 0, "A8" } },
        "" },
      { "v7 into v5TE takes the input's names",
        { { Tag_CPU_arch, 4 }, { Tag_CPU_name, 0, "arm926ej-s" } },
        { { Tag_CPU_arch, 10 }, { Tag_CPU_name, 0, "cortex-a8" }, { Tag_CPU_raw_name, 0, "A8" } },
        { { Tag_CPU_arch, 10 }, { Tag_CPU_name, 0, "cortex-a8" }, { Tag_CPU_raw_name, 0, "A8" } },
        "" },
      { "v6-M with v4 conflicts", { { Tag_CPU_arch, 11 } }, { { Tag_CPU_arch, 1 } },
        { { Tag_CPU_arch, -1 } }, "quarn: error: in.o: conflicting CPU architectures 11/1\n" },
      { "an architecture above v8 is unknown", { { Tag_CPU_arch, 10 } }, { { Tag_CPU_arch, 15 } },
        { { Tag_CPU_arch, -1 } }, "quarn: error: in.o: unknown CPU architecture\n" },
      { "v8 absorbs everything", { { Tag_CPU_arch, 1 } }, { { Tag_CPU_arch, 14 } },
        { { Tag_CPU_arch, 14 }, { Tag_CPU_name, 0, "ARM v8" } }, "" },
    });
  });
}

// Once the conflict between 11 and 1 has set Tag_CPU_arch to -1, merging c.o's 10 adds no message
// and leaves the value at -1.
TEST(ArmAttributeMerge, FailedArchitectureIsReportedOnce)
{
  in_child([] {
    Scoped_arm_link link;
    std::unique_ptr<Attributes_section_data> a(make_attributes({ { elf::Tag_CPU_arch, 11 } }));
    std::unique_ptr<Attributes_section_data> b(make_attributes({ { elf::Tag_CPU_arch, 1 } }));
    std::unique_ptr<Attributes_section_data> c(make_attributes({ { elf::Tag_CPU_arch, 10 } }));
    Attributes_section_data* output = nullptr;
    Arm_attribute_merge_options o;
    testing::internal::CaptureStderr();
    Arm_attribute_merge::merge_eabi_attributes(&output, "a.o", a.get(), o);
    Arm_attribute_merge::merge_eabi_attributes(&output, "b.o", b.get(), o);
    Arm_attribute_merge::merge_eabi_attributes(&output, "c.o", c.get(), o);
    std::unique_ptr<Attributes_section_data> owned(output);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quarn: error: b.o: conflicting CPU architectures 11/1\n");
    // known_attributes is indexed by tag number.
    EXPECT_EQ(output->known_attributes(OBJ_ATTR_PROC)[elf::Tag_CPU_arch].int_value(), -1);
  });
}

// Tags merged by simple rules: a profile pair, the larger or smaller value, the order 0 then weak
// 2 then strong 1 for requirement tags (GOT_use 1 beats 2, FP_denormal 2 beats 0), the first
// input's optimisation goals, and conformance strings. The M/A conflict keeps the output's M, and
// its message names the input's profile first and no file; an FP optimisation goal only the second
// input gives comes out 0.
TEST(ArmAttributeMerge, ValueRules)
{
  in_child([] {
    Scoped_arm_link link;
    using namespace elf;
    run_merge_cases({
      { "profiles S and A give A", { { Tag_CPU_arch_profile, 'S' } },
        { { Tag_CPU_arch_profile, 'A' } }, { { Tag_CPU_arch_profile, 'A' } }, "" },
      { "profiles M and A conflict",
        { { Tag_CPU_arch_profile, 'M' } }, { { Tag_CPU_arch_profile, 'A' } },
        { { Tag_CPU_arch_profile, 'M' } },
        "quarn: error: conflicting architecture profiles A/M\n" },
      { "no profile takes the other", { { Tag_CPU_arch_profile, 0 } },
        { { Tag_CPU_arch_profile, 'R' } }, { { Tag_CPU_arch_profile, 'R' } }, "" },
      { "larger value", { { Tag_ARM_ISA_use, 0 }, { Tag_Advanced_SIMD_arch, 2 } },
        { { Tag_ARM_ISA_use, 1 }, { Tag_Advanced_SIMD_arch, 1 } },
        { { Tag_ARM_ISA_use, 1 }, { Tag_Advanced_SIMD_arch, 2 } }, "" },
      { "smaller value", { { Tag_ABI_PCS_RO_data, 1 }, { Tag_ABI_align_preserved, 0 } },
        { { Tag_ABI_PCS_RO_data, 0 }, { Tag_ABI_align_preserved, 1 } },
        { { Tag_ABI_PCS_RO_data, 0 }, { Tag_ABI_align_preserved, 0 } }, "" },
      { "requirement order 0, weak 2, strong 1",
        { { Tag_ABI_PCS_GOT_use, 1 }, { Tag_ABI_FP_denormal, 0 }, { Tag_ABI_align_needed, 3 } },
        { { Tag_ABI_PCS_GOT_use, 2 }, { Tag_ABI_FP_denormal, 2 }, { Tag_ABI_align_needed, 1 } },
        { { Tag_ABI_PCS_GOT_use, 1 }, { Tag_ABI_FP_denormal, 2 }, { Tag_ABI_align_needed, 3 } },
        "" },
      { "alignment needed above 2 wins when larger", { { Tag_ABI_align_needed, 1 } },
        { { Tag_ABI_align_needed, 4 } }, { { Tag_ABI_align_needed, 4 } }, "" },
      { "hard-float use 1 and 2 give 3", { { Tag_ABI_HardFP_use, 1 } },
        { { Tag_ABI_HardFP_use, 2 } }, { { Tag_ABI_HardFP_use, 3 } }, "" },
      { "the first input's optimisation goals stay",
        { { Tag_ABI_optimization_goals, 1 } },
        { { Tag_ABI_optimization_goals, 2 }, { Tag_ABI_FP_optimization_goals, 3 } },
        { { Tag_ABI_optimization_goals, 1 }, { Tag_ABI_FP_optimization_goals, 0 } }, "" },
      { "different conformance strings clear it", { { Tag_conformance, 0, "2.09" } },
        { { Tag_conformance, 0, "2.08" } }, { { Tag_conformance, 0, "" } }, "" },
      { "equal conformance strings stay", { { Tag_conformance, 0, "2.09" } },
        { { Tag_conformance, 0, "2.09" } }, { { Tag_conformance, 0, "2.09" } }, "" },
    });
  });
}

// Each row is output, input and merged Tag_FP_arch; within the table the merge picks one of the
// two values, e.g. 3 and 4 give 3 whichever side holds which, while 1 and 5 give 5.
TEST(ArmAttributeMerge, FloatingPointArchitecture)
{
  in_child([] {
    Scoped_arm_link link;
    struct Case
    {
      int out, in, merged;
    } cases[] = {
      { 3, 4, 3 }, { 4, 3, 3 }, { 2, 6, 6 }, { 1, 5, 5 }, { 0, 2, 2 }, { 4, 5, 5 },
      { 2, 3, 3 }, { 6, 4, 6 },
      // Beyond the table: a newer unit in the input is taken whole; one the
      // output already has stays.
      { 3, 8, 8 }, { 7, 3, 7 }, { 9, 8, 9 },
    };
    // Every row runs as its own one-case merge from a fresh output.
    for (const Case& c : cases)
      run_merge_cases({ { "Tag_FP_arch", { { elf::Tag_FP_arch, c.out } },
                          { { elf::Tag_FP_arch, c.in } }, { { elf::Tag_FP_arch, c.merged } },
                          "" } });
  });
}

// VFP and iWMMXt argument use, the platform configuration, R9 use, SB-relative data and the fp16
// format. On a conflict the output keeps its value, except that the fp16 mismatch and the
// SB-relative conflict take the input's; the platform conflict is only a warning.
TEST(ArmAttributeMerge, CallingConventionChecks)
{
  in_child([] {
    Scoped_arm_link link;
    using namespace elf;
    // Expected when both sides have FP_number_model 3 but only the output passes VFP arguments.
    const char* const vfp_error = "quarn: error: in.o uses VFP register arguments, output does not\n";
    run_merge_cases({
      { "VFP arguments: an output without floating point follows the input",
        { { Tag_ABI_VFP_args, 0 } }, { { Tag_ABI_VFP_args, 1 }, { Tag_ABI_FP_number_model, 3 } },
        { { Tag_ABI_VFP_args, 1 } }, "" },
      { "VFP arguments: an input without floating point fits",
        { { Tag_ABI_VFP_args, 1 }, { Tag_ABI_FP_number_model, 3 } }, { { Tag_ABI_VFP_args, 0 } },
        { { Tag_ABI_VFP_args, 1 } }, "" },
      { "VFP arguments: an output compatible with both takes the input's",
        { { Tag_ABI_VFP_args, 3 }, { Tag_ABI_FP_number_model, 3 } },
        { { Tag_ABI_VFP_args, 1 }, { Tag_ABI_FP_number_model, 1 } },
        { { Tag_ABI_VFP_args, 1 } }, "" },
      { "VFP arguments: both use floating point differently",
        { { Tag_ABI_VFP_args, 1 }, { Tag_ABI_FP_number_model, 3 } },
        { { Tag_ABI_VFP_args, 0 }, { Tag_ABI_FP_number_model, 3 } },
        { { Tag_ABI_VFP_args, 1 } }, vfp_error },
      { "VFP arguments: silenced", { { Tag_ABI_VFP_args, 1 }, { Tag_ABI_FP_number_model, 3 } },
        { { Tag_ABI_VFP_args, 0 }, { Tag_ABI_FP_number_model, 3 } },
        { { Tag_ABI_VFP_args, 1 } }, "", switches(false, true, true) },
      { "iWMMXt arguments differ", { { Tag_ABI_WMMX_args, 1 } }, { { Tag_ABI_WMMX_args, 2 } },
        { { Tag_ABI_WMMX_args, 1 } },
        "quarn: error: in.o uses iWMMXt register arguments, output does not\n" },
      { "platform configuration: an empty output takes it", { { Tag_PCS_config, 0 } },
        { { Tag_PCS_config, 5 } }, { { Tag_PCS_config, 5 } }, "" },
      { "platform configuration conflict", { { Tag_PCS_config, 4 } }, { { Tag_PCS_config, 5 } },
        { { Tag_PCS_config, 4 } }, "quarn: warning: in.o: conflicting platform configuration\n" },
      { "R9 used two ways", { { Tag_ABI_PCS_R9_use, 0 } }, { { Tag_ABI_PCS_R9_use, 1 } },
        { { Tag_ABI_PCS_R9_use, 0 } }, "quarn: error: in.o: conflicting use of R9\n" },
      { "R9 unused takes the input's use", { { Tag_ABI_PCS_R9_use, 3 } },
        { { Tag_ABI_PCS_R9_use, 1 } }, { { Tag_ABI_PCS_R9_use, 1 } }, "" },
      { "SB-relative data without R9 as static base",
        { { Tag_ABI_PCS_RW_data, 3 } }, { { Tag_ABI_PCS_RW_data, 2 } },
        { { Tag_ABI_PCS_RW_data, 2 } },
        "quarn: error: in.o: SB relative addressing conflicts with use of R9\n" },
      { "SB-relative data with R9 as static base",
        { { Tag_ABI_PCS_RW_data, 0 }, { Tag_ABI_PCS_R9_use, 1 } },
        { { Tag_ABI_PCS_RW_data, 2 }, { Tag_ABI_PCS_R9_use, 1 } },
        { { Tag_ABI_PCS_RW_data, 0 } }, "" },
      { "half-precision formats differ", { { Tag_ABI_FP_16bit_format, 1 } },
        { { Tag_ABI_FP_16bit_format, 2 } }, { { Tag_ABI_FP_16bit_format, 2 } },
        "quarn: error: fp16 format mismatch between in.o and output\n" },
      { "half-precision: an input without it changes nothing", { { Tag_ABI_FP_16bit_format, 1 } },
        { { Tag_ABI_FP_16bit_format, 0 } }, { { Tag_ABI_FP_16bit_format, 1 } }, "" },
      { "errors silenced, values still merged", { { Tag_ABI_PCS_R9_use, 0 }, { Tag_PCS_config, 4 } },
        { { Tag_ABI_PCS_R9_use, 1 }, { Tag_PCS_config, 5 }, { Tag_ABI_FP_16bit_format, 2 } },
        { { Tag_ABI_PCS_R9_use, 0 }, { Tag_ABI_FP_16bit_format, 2 } }, "",
        switches(false, true, true) },
    });
  });
}

// A wide output (wchar_t 4, enum size 2) meets a narrow input (2 and 1): the output's values stay,
// and each warning can be turned off alone or both through warn_mismatch. Enum size 3 yields to
// the other side's value in either direction, and an unknown size 7 is printed as a numbered
// placeholder.
TEST(ArmAttributeMerge, TypeSizeWarnings)
{
  in_child([] {
    Scoped_arm_link link;
    using namespace elf;
    const std::string wchar_warning =
        "quarn: warning: in.o uses 2-byte wchar_t yet the output is to use 4-byte wchar_t; "
        "use of wchar_t values across objects may fail\n";
    const std::string enum_warning =
        "quarn: warning: in.o uses variable-size enums yet the output is to use 32-bit enums; "
        "use of enum values across objects may fail\n";
    const std::vector<Attr> wide_out = { { Tag_ABI_PCS_wchar_t, 4 }, { Tag_ABI_enum_size, 2 } };
    const std::vector<Attr> narrow_in = { { Tag_ABI_PCS_wchar_t, 2 }, { Tag_ABI_enum_size, 1 } };
    const std::vector<Attr> kept = { { Tag_ABI_PCS_wchar_t, 4 }, { Tag_ABI_enum_size, 2 } };
    run_merge_cases({
      { "both differ", wide_out, narrow_in, kept, wchar_warning + enum_warning },
      { "--no-wchar-size-warning", wide_out, narrow_in, kept, enum_warning,
        switches(true, false, true) },
      { "--no-enum-size-warning", wide_out, narrow_in, kept, wchar_warning,
        switches(true, true, false) },
      { "--no-warn-mismatch silences both", wide_out, narrow_in, kept, "",
        switches(false, true, true) },
      { "unset sizes take the input's", {}, narrow_in,
        { { Tag_ABI_PCS_wchar_t, 2 }, { Tag_ABI_enum_size, 1 } }, "" },
      { "forced-wide enums take the input's", { { Tag_ABI_enum_size, 3 } },
        { { Tag_ABI_enum_size, 1 } }, { { Tag_ABI_enum_size, 1 } }, "" },
      { "a forced-wide input fits any output", { { Tag_ABI_enum_size, 1 } },
        { { Tag_ABI_enum_size, 3 } }, { { Tag_ABI_enum_size, 1 } }, "" },
      { "an unknown enum size is named", { { Tag_ABI_enum_size, 2 } },
        { { Tag_ABI_enum_size, 7 } }, { { Tag_ABI_enum_size, 2 } },
        "quarn: warning: in.o uses <unknown value 7> enums yet the output is to use 32-bit "
        "enums; use of enum values across objects may fail\n" },
    });
  });
}

TEST(ArmAttributeMerge, IntegerDivide)
{
  in_child([] {
    Scoped_arm_link link;
    using namespace elf;
    struct Case
    {
      // Both inputs carry the same architecture and profile, so only Tag_DIV_use differs; e.g.
      // arch 10 with profile 'R' keeps the output's 0 against an input of 1, while arch 10 with
      // 'A' takes the 1.
      int arch, profile, out, in, merged;
    } cases[] = {
      // An input that forbids divide wins unless the output's architecture
      // has it anyway.
      { 4, 0, 0, 1, 1 },
      { 10, 'A', 0, 1, 1 },
      { 10, 'R', 0, 1, 0 },
      { 10, 'M', 0, 1, 0 },
      { 13, 'M', 0, 1, 0 },
      { 14, 'A', 0, 1, 0 },
      // An output that forbids it gives way to an input that allows it.
      { 4, 0, 1, 2, 2 },
      { 10, 'R', 1, 0, 0 },
      { 10, 'A', 1, 0, 1 },
      // An explicit permission wins.
      { 4, 0, 0, 2, 2 },
      { 10, 'A', 2, 0, 2 },
    };
    for (const Case& c : cases)
      {
        // Every case shares the description "Tag_DIV_use", so the trace names the row that failed.
        SCOPED_TRACE(testing::Message() << "arch " << c.arch << " profile " << c.profile << " out "
                                        << c.out << " in " << c.in);
        run_merge_cases({ { "Tag_DIV_use",
                            { { Tag_CPU_arch, c.arch }, { Tag_CPU_arch_profile, c.profile },
                              { Tag_DIV_use, c.out } },
                            { { Tag_CPU_arch, c.arch }, { Tag_CPU_arch_profile, c.profile },
                              { Tag_DIV_use, c.in } },
                            { { Tag_DIV_use, c.merged } }, "" } });
      }
  });
}

// The legacy tag is folded into Tag_MPextension_use and itself reset to 0; an input carrying both
// with different values is an error that warn_mismatch does not silence.
TEST(ArmAttributeMerge, MultiprocessingExtensionLegacyTag)
{
  in_child([] {
    Scoped_arm_link link;
    using namespace elf;
    const char* const both =
        "quarn: error: in.o has both the current and legacy Tag_MPextension_use attributes\n";
    run_merge_cases({
      { "the first input's legacy tag moves to the current one",
        { { Tag_MPextension_use_legacy, 1 } }, {},
        { { Tag_MPextension_use, 1 }, { Tag_MPextension_use_legacy, 0 } }, "" },
      { "a later legacy tag raises the current one", {},
        { { Tag_MPextension_use_legacy, 1 } },
        { { Tag_MPextension_use, 1 }, { Tag_MPextension_use_legacy, 0 } }, "" },
      { "a later input with both disagreeing",
        {}, { { Tag_MPextension_use_legacy, 1 }, { Tag_MPextension_use, 2 } },
        { { Tag_MPextension_use, 2 } }, both },
      { "the conflict is reported even with --no-warn-mismatch",
        {}, { { Tag_MPextension_use_legacy, 1 }, { Tag_MPextension_use, 2 } },
        { { Tag_MPextension_use, 2 } }, both, switches(false, true, true) },
    });

    // The first input holding both, disagreeing.
    std::unique_ptr<Attributes_section_data> first(
        make_attributes({ { Tag_MPextension_use_legacy, 1 }, { Tag_MPextension_use, 2 } }));
    Attributes_section_data* output = nullptr;
    testing::internal::CaptureStderr();
    // With output null this input starts the output, and {} value-initialises the options.
    Arm_attribute_merge::merge_eabi_attributes(&output, "in.o", first.get(), {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), both);
    std::unique_ptr<Attributes_section_data> owned(output);
    // The first input's disagreeing pair leaves the current tag at the legacy value 1, not the
    // input's own 2.
    EXPECT_EQ(output->known_attributes(OBJ_ATTR_PROC)[Tag_MPextension_use].int_value(), 1);
  });
}

// An unknown tag below 64 is mandatory and gives an error, one of 64 and above only a warning;
// above 70 the class follows the tag modulo 128, so 130 (2) is mandatory and 200 (72) is not. An
// agreed value stays and is reported against the output, a differing one is reset and blamed on
// the input, and tags above 70 that differ or are on one side only are removed.
TEST(ArmAttributeMerge, UnknownTags)
{
  in_child([] {
    Scoped_arm_link link;
    run_merge_cases({
      { "an unknown known-range tag agreed on stays, reported against the output",
        { { 33, 1 } }, { { 33, 1 } }, { { 33, 1 } },
        "quarn: error: output: unknown mandatory EABI object attribute 33\n" },
      { "one the input brings is cleared and blamed on it", { { 33, 0 } }, { { 33, 2 } },
        { { 33, 0 } }, "quarn: error: in.o: unknown mandatory EABI object attribute 33\n" },
      { "one of 64 and above is only a warning", { { 69, 0, "v" } }, { { 69, 0, "w" } },
        { { 69, 0, "" } }, "quarn: warning: output: unknown EABI object attribute 69\n" },
      { "silenced but still cleared", { { 35, 4 } }, { { 35, 5 } }, { { 35, 0 } }, "",
        switches(false, true, true) },
      { "tags above 70 agreed on stay", { { 130, 1 } }, { { 130, 1 } }, { { 130, 1 } },
        "quarn: error: output: unknown mandatory EABI object attribute 130\n" },
      { "tags above 70 that disagree go, reported for both sides", { { 130, 1 } },
        { { 130, 2 } }, { { 130, absent } },
        "quarn: error: output: unknown mandatory EABI object attribute 130\n"
        "quarn: error: in.o: unknown mandatory EABI object attribute 130\n" },
      { "tags above 70 in one side only",
        { { 100, 1 }, { 200, 3 } }, { { 101, 0, "s" }, { 200, 3 } },
        { { 100, absent }, { 101, absent }, { 200, 3 } },
        "quarn: warning: output: unknown EABI object attribute 100\n"
        "quarn: warning: in.o: unknown EABI object attribute 101\n"
        // 200 modulo 128 is 72: only a warning.
        "quarn: warning: output: unknown EABI object attribute 200\n" },
    });
  });
}

// A null input leaves the output null and merges nothing; the first real input yields a new set
// rather than its own pointer, and every later merge, null or not, keeps working on that same set.
TEST(ArmAttributeMerge, InputsWithoutAttributesAndTypesTakenOver)
{
  in_child([] {
    Scoped_arm_link link;
    using namespace elf;
    std::unique_ptr<Attributes_section_data> first(make_attributes({ { Tag_CPU_arch, 10 } }));
    std::unique_ptr<Attributes_section_data> second(
        make_attributes({ { Tag_CPU_arch, 10 }, { Tag_ABI_HardFP_use, 1 } }));
    Attributes_section_data* output = nullptr;
    Arm_attribute_merge::merge_eabi_attributes(&output, "none.o", nullptr, {});
    EXPECT_EQ(output, nullptr);
    Arm_attribute_merge::merge_eabi_attributes(&output, "first.o", first.get(), {});
    ASSERT_NE(output, nullptr);
    std::unique_ptr<Attributes_section_data> owned(output);
    EXPECT_NE(output, first.get());
    Arm_attribute_merge::merge_eabi_attributes(&output, "none.o", nullptr, {});
    Arm_attribute_merge::merge_eabi_attributes(&output, "second.o", second.get(), {});
    EXPECT_EQ(output, owned.get());

    // A tag only the second input gives is written in the output.
    std::vector<unsigned char> bytes;
    // Writing and reparsing shows that the second input's HardFP_use reached the bytes and that no
    // CPU name was made up for two equal v7 inputs.
    output->write(&bytes);
    Attributes_section_data again(bytes.data(), bytes.size());
    EXPECT_EQ(again.known_attributes(OBJ_ATTR_PROC)[Tag_ABI_HardFP_use].int_value(), 1);
    EXPECT_EQ(again.known_attributes(OBJ_ATTR_PROC)[Tag_CPU_name].string_value(), "");
    // The first input's own set is not touched by later merges.
    EXPECT_EQ(first->known_attributes(OBJ_ATTR_PROC)[Tag_ABI_HardFP_use].int_value(), 0);
  });
}

TEST(ArmAttributeMerge, CompatibilityTagIsChecked)
{
  in_child([] {
    Scoped_arm_link link;
    std::unique_ptr<Attributes_section_data> first(make_attributes({}));
    std::unique_ptr<Attributes_section_data> second(make_attributes({}));
    // Tag 32 on the input carries both the integer 1 and a toolchain name; the merge rejects the
    // input and quotes that name.
    Attribute_entry* compat = second->vendor_attributes(OBJ_ATTR_PROC)->new_attribute(32);
    compat->set_int_value(1);
    compat->set_string_value("other");
    Attributes_section_data* output = nullptr;
    testing::internal::CaptureStderr();
    Arm_attribute_merge::merge_eabi_attributes(&output, "first.o", first.get(), {});
    Arm_attribute_merge::merge_eabi_attributes(&output, "in.o", second.get(), {});
    std::unique_ptr<Attributes_section_data> owned(output);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quarn: error: in.o: must be processed by 'other' toolchain\n");
  });
}

// These static helpers need no link: 15 gets a numbered placeholder name, enum sizes 0 and 3 have
// empty names, and of the pairs checked only (13, 0) is reported to allow integer divide.
TEST(ArmAttributeMerge, NamesAndDivideArchitectures)
{
  EXPECT_EQ(Arm_attribute_merge::cpu_arch_name(0), "Pre v4");
  EXPECT_EQ(Arm_attribute_merge::cpu_arch_name(13), "ARM v7E-M");
  EXPECT_EQ(Arm_attribute_merge::cpu_arch_name(15), "<unknown CPU value 15>");
  EXPECT_EQ(Arm_attribute_merge::enum_size_name(0), "");
  EXPECT_EQ(Arm_attribute_merge::enum_size_name(3), "");
  EXPECT_FALSE(Arm_attribute_merge::arch_allows_integer_divide(10, 'A'));
  EXPECT_FALSE(Arm_attribute_merge::arch_allows_integer_divide(10, 0));
  EXPECT_FALSE(Arm_attribute_merge::arch_allows_integer_divide(12, 'M'));
  EXPECT_TRUE(Arm_attribute_merge::arch_allows_integer_divide(13, 0));
}

TEST(ArmElfHeader, NoEabiVersionMeansTheArmOsAbi)
{
  in_child([] {
    Scoped_arm_link link;
    // No input set the flags: e_flags stay 0 and the header names the old
    // ARM ABI; whatever the identification held before is replaced.
    unsigned char header[52] = {};
    // A nonzero OSABI and ABI version are planted so the test sees both overwritten.
    header[elf::EI_OSABI] = 3;
    header[elf::EI_ABIVERSION] = 1;
    // Byte 16 is the low byte of e_type in this little-endian header.
    header[16] = elf::ET_EXEC;
    ASSERT_EQ(link_parameters->target().processor_specific_flags(), 0u);
    const_cast<Target&>(link_parameters->target()).adjust_elf_header(header, sizeof header);
    EXPECT_EQ(header[elf::EI_OSABI], elf::ELFOSABI_ARM);
    EXPECT_EQ(header[elf::EI_ABIVERSION], 0);
    // Bytes 36 to 39 hold e_flags in a 32-bit ELF header.
    for (int i = 36; i < 40; ++i)
      EXPECT_EQ(header[i], 0) << "e_flags byte " << i;
  });
}

} // namespace
