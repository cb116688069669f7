// Load addresses from memory regions: a section that lives in RAM and is
// loaded into ROM (AT>) goes after what was placed in ROM by address.
#include "linker/script/script-sections.h"

#include <gtest/gtest.h>

#include <string>

#include "elf/elf.h"
#include "linker/output/output.h"
#include "linker/script/expression.h"
#include "linker/script/script-parse.h"
#include "linker/script/script.h"
#include "script_support.h"

namespace
{

using namespace quarn;

// Answers every query with a fixed value except section_address, which reports the address the
// walk stored on the section, so the layout depends only on the script.
class Plain_environment : public Expression_environment
{
 public:
  bool output_section_facts(const char*, Section_facts*) const override { return false; }
  bool sections_clause_facts(const char*, Section_facts*) const override { return false; }
  uint64_t section_address(const Output_section* section) const override
  { return section->address(); }
  bool is_relocatable() const override { return false; }
  bool is_64bit() const override { return false; }
  uint64_t max_page_size() const override { return 0x1000; }
  uint64_t common_page_size() const override { return 0x1000; }
  unsigned int segment_count() const override { return 2; }
  bool segment_start(const char*, uint64_t*) const override { return false; }
  uint64_t symbol_value(const Global_symbol*) const override { return 0; }
};

// Returns the first definition in the clause with the given name, or nullptr when none has it; the
// test dereferences the result at once, so each name it asks for appears in the script.
Output_section_definition*
definition(Sections_clause& sections, const char* name)
{
  for (const auto& e : sections.elements())
    {
      auto* def = dynamic_cast<Output_section_definition*>(e.get());
      if (def != nullptr && def->name() == name)
        return def;
    }
  return nullptr;
}

TEST(SectionsLoadRegions, RamSectionsLoadAfterTheRomContents)
{
  using namespace elf;
  install_script_test_diagnostics();
  const std::string text =
    "MEMORY { rom (r) : ORIGIN = 0x10000, LENGTH = 0x1000\n"
    "         ram (w) : ORIGIN = 0x40000, LENGTH = 0x1000 }\n"
    "SECTIONS {\n"
    "  .text : { LONG(1) BYTE(2) } > rom\n"
    "  .rodata : ALIGN(16) { LONG(3) }\n"
    "  .data : { LONG(4) } > ram AT> rom\n"
    "  .data2 : { LONG(5) } > ram AT> rom\n"
    "}\n";
  Script_settings settings;
  // Stderr is captured around the parse so any messages show up in the assertion's failure text
  // instead of the test log.
  testing::internal::CaptureStderr();
  int status = parse_script_text("t.ld", text.c_str(), text.size(), SCRIPT_PARSING_LINKER_SCRIPT,
                                 Script_lexer::LINKER_SCRIPT, &settings, nullptr);
  std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_EQ(0, status) << errors;
  Sections_clause& sections = settings.sections_clause();
  // Without an attached output section the walk only moves recorded values, so each definition
  // gets a section before the walk to receive its data statements and addresses.
  Output_section text_os(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR);
  Output_section rodata(".rodata", SHT_PROGBITS, SHF_ALLOC);
  Output_section data(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE);
  Output_section data2(".data2", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE);
  definition(sections, ".text")->set_output_section(&text_os);
  definition(sections, ".rodata")->set_output_section(&rodata);
  definition(sections, ".data")->set_output_section(&data);
  definition(sections, ".data2")->set_output_section(&data2);

  Plain_environment environment;
  set_expression_environment(&environment);
  // The three values are threaded through every element in script order, each element starting
  // from what the previous one left.
  uint64_t dot = 0, dot_alignment = 0, load_address = 0;
  testing::internal::CaptureStderr();
  for (const auto& e : sections.elements())
    e->set_section_addresses(nullptr, nullptr, &dot, &dot_alignment, &load_address);
  errors = testing::internal::GetCapturedStderr();
  set_expression_environment(nullptr);
  EXPECT_EQ("", errors);

  // .text takes rom's origin; its LONG and BYTE end it at 0x10005, which ALIGN(16) rounds up to
  // 0x10010 for .rodata.
  EXPECT_EQ(0x10000u, text_os.address());
  // Placed in rom by its attributes, aligned: it loads where it lives.
  EXPECT_EQ(0x10010u, rodata.address());
  ASSERT_TRUE(rodata.load_address_is_set());
  EXPECT_EQ(0x10010u, rodata.load_address());
  // Lives in ram, loads in rom right after .rodata.
  EXPECT_EQ(0x40000u, data.address());
  ASSERT_TRUE(data.load_address_is_set());
  EXPECT_EQ(0x10014u, data.load_address());
  // The next one keeps the same address-to-load offset.
  EXPECT_EQ(0x40004u, data2.address());
  ASSERT_TRUE(data2.load_address_is_set());
  EXPECT_EQ(0x10018u, data2.load_address());

  // The data statements leave output-section data attached to the stack sections; the test deletes
  // it itself before they go out of scope.
  for (Output_section* os : { &text_os, &rodata, &data, &data2 })
    for (const Output_section::Input_section& is : os->input_sections())
      if (is.is_output_section_data())
        delete is.output_section_data();
}

} // namespace
