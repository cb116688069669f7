// The layout under a SECTIONS clause: which output section an input or a
// linker-made section gets, what is discarded, where orphans go in the
// element list, the KEEP query and the program-header count.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "elf/constants.h"
#include "linker/core/options.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/script/script-parse.h"
#include "linker/script/script.h"
#include "writing_support.h"

namespace
{

using namespace quarn;

const uint64_t A = elf::SHF_ALLOC;
const uint64_t W = elf::SHF_WRITE;
const uint64_t X = elf::SHF_EXECINSTR;

class Script_layout_test : public ::testing::Test
{
 protected:
  // Parses TEXT into settings that, like the layout, live until exit.
  void make_layout(const std::string& text)
  {
    writing_test::link_setup();
    this->settings_ = new Script_settings();
    testing::internal::CaptureStderr();
    int status = parse_script_text("t.ld", text.c_str(), text.size(),
                                   SCRIPT_PARSING_LINKER_SCRIPT, Script_lexer::LINKER_SCRIPT,
                                   this->settings_, nullptr);
    std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_EQ(0, status) << errors;
    this->layout_ = new Output_layout(1, this->settings_);
    // Like the link's, they live until exit; keep them reachable.
    static std::vector<std::pair<Script_settings*, Output_layout*>>* kept =
      new std::vector<std::pair<Script_settings*, Output_layout*>>();
    kept->emplace_back(this->settings_, this->layout_);
  }

  Output_section* input(const Relobj* relobj, const char* name, uint32_t type, uint64_t flags)
  {
    return this->layout_->choose_output_section(relobj, name, type, flags, true, PLACE_UNRANKED,
                                                false, false, true);
  }

  // The SECTIONS list as names: definitions by name, orphans as "+name".
  std::string element_order() const
  {
    std::string out;
    for (const auto& e : this->settings_->sections_clause().elements())
      {
        auto* def = dynamic_cast<const Output_section_definition*>(e.get());
        Output_section* os = e->bound_output_section();
        if (def != nullptr)
          out += def->name();
        else if (os != nullptr)
          out += std::string("+") + os->name();
        else
          continue;
        out += ' ';
      }
    if (!out.empty())
      out.pop_back();
    return out;
  }

  Script_settings* settings_ = nullptr;
  Output_layout* layout_ = nullptr;
};

TEST_F(Script_layout_test, InputSectionsFollowTheClause)
{
  make_layout("SECTIONS {\n"
              "  .text : { *(.text .text.*) }\n"
              "  .data : { *(.data) }\n"
              "  .bss (NOLOAD) : { *(.bss) }\n"
              "  /DISCARD/ : { *(.comment) *(.dynsym) }\n"
              "}\n");
  writing_test::Content_object a("a.o", {});
  writing_test::Content_object b("b.o", {});

  Output_section* text = input(&a, ".text", elf::SHT_PROGBITS, A | X);
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ(".text", text->name());
  EXPECT_TRUE(text->found_in_sections_clause());
  // Another name matched by the same rule joins the same section.
  EXPECT_EQ(text, input(&b, ".text.hot", elf::SHT_PROGBITS, A | X));

  // Writable read-only inputs of one rule share the section; flags merge.
  Output_section* data = input(&a, ".data", elf::SHT_PROGBITS, A);
  EXPECT_EQ(data, input(&b, ".data", elf::SHT_PROGBITS, A | W));
  EXPECT_NE(0u, data->flags() & W);

  // NOLOAD keeps only SHF_ALLOC of the input flags.
  Output_section* bss = input(&a, ".bss", elf::SHT_NOBITS, A | W);
  ASSERT_NE(nullptr, bss);
  EXPECT_TRUE(bss->is_noload());
  EXPECT_EQ(A, bss->flags());

  // /DISCARD/ drops input and linker-made sections alike.
  EXPECT_EQ(nullptr, input(&a, ".comment", elf::SHT_PROGBITS, 0));
  Output_section_data* dropped = new Output_data_fixed_space(16, 4, "** dynsym");
  EXPECT_EQ(nullptr, this->layout_->add_data_to_section(".dynsym", elf::SHT_DYNSYM, A, dropped,
                                                        PLACE_DYNAMIC_TABLES, false));
  delete dropped;

  // An orphan keeps its own name: no .text.* -> .text mapping under a
  // script.
  Output_section* orphan = input(&a, ".rodata.str", elf::SHT_PROGBITS, A);
  ASSERT_NE(nullptr, orphan);
  EXPECT_STREQ(".rodata.str", orphan->name());
  EXPECT_FALSE(orphan->found_in_sections_clause());
  EXPECT_EQ(orphan, input(&b, ".rodata.str", elf::SHT_PROGBITS, A));
}

TEST_F(Script_layout_test, KeepQueryFollowsTheFirstMatchingRule)
{
  make_layout("SECTIONS {\n"
              "  .init : { KEEP(*(.init)) }\n"
              "  .text : { *(.text) KEEP(crt*.o(.fini)) }\n"
              "}\n");
  writing_test::Content_object a("a.o", {});
  writing_test::Content_object crt("crti.o", {});
  const struct
  {
    const Relobj* relobj;
    const char* section;
    bool keep;
  } cases[] = {
    { &a, ".init", true },
    { &a, ".text", false },
    { &crt, ".fini", true },
    { &a, ".fini", false },  // an orphan
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.keep, this->layout_->script_keeps_section(c.relobj, c.section)) << c.section;
}

TEST_F(Script_layout_test, OrphansGoAfterTheirAnchorsInSectionOrder)
{
  make_layout("SECTIONS {\n"
              "  .text : { *(.text) }\n"
              "  .data : { *(.data) }\n"
              "  .bss : { *(.bss) }\n"
              "  _end = .;\n"
              "  .debug_info 0 : { *(.debug_info) }\n"
              "}\n");
  writing_test::Content_object a("a.o", {});
  input(&a, ".text", elf::SHT_PROGBITS, A | X);
  input(&a, ".data", elf::SHT_PROGBITS, A | W);
  input(&a, ".bss", elf::SHT_NOBITS, A | W);
  input(&a, ".debug_info", elf::SHT_PROGBITS, 0);
  // Orphans arrive in this order and keep it among their own kind.
  input(&a, ".rodata", elf::SHT_PROGBITS, A);
  input(&a, ".data.rel.ro", elf::SHT_PROGBITS, A | W);
  input(&a, ".sbss", elf::SHT_NOBITS, A | W);
  input(&a, ".rodata.two", elf::SHT_PROGBITS, A);
  input(&a, ".comment", elf::SHT_PROGBITS, 0);
  input(&a, ".note.x", elf::SHT_NOTE, A);

  this->layout_->place_orphan_sections_in_script();
  // Read-only data falls back to .text's place, notes too (without an
  // .interp); .comment goes just before the first debugging section.
  EXPECT_EQ(".text +.note.x +.rodata +.rodata.two .data +.data.rel.ro .bss +.sbss +.comment "
            ".debug_info",
            element_order());
}

TEST_F(Script_layout_test, HeaderCountIncludesTheSegmentsStillToCome)
{
  make_layout("SECTIONS { .text : { *(.text) } .tdata : { *(.tdata) } }\n");
  writing_test::Content_object a("a.o", {});
  input(&a, ".text", elf::SHT_PROGBITS, A | X);
  // Two PT_LOAD segments are always expected.
  EXPECT_EQ(2u, this->layout_->program_header_count());
  input(&a, ".tdata", elf::SHT_PROGBITS, A | W | elf::SHF_TLS);
  input(&a, ".note.y", elf::SHT_NOTE, A);
  // Plus PT_TLS and PT_NOTE.
  EXPECT_EQ(4u, this->layout_->program_header_count());

  make_layout("PHDRS { text PT_LOAD; data PT_LOAD; note PT_NOTE; }\n"
              "SECTIONS { .text : { *(.text) } :text }\n");
  EXPECT_EQ(3u, this->layout_->program_header_count());
}

} // namespace
