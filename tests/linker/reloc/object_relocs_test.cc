// The relocation passes of an input object: reading its relocation
// sections, scanning them and applying them to the section views.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output-file.h"
#include "linker/reloc/relocate.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/reloc/relocate_support.h"

using namespace relocate_test;
namespace elf = quarn::elf;

namespace
{

// Relocation sections after the object's own: their indexes start at 9.
Object_shape
malformed_shape()
{
  // The same one-entry payload is shared by several malformed sections, so only their header
  // fields differ.
  const std::string one = rel_bytes({ { 0, sym_text, r_word } });
  Object_shape shape;
  // These two .text entries become entry 6 with count 2.
  shape.text_rels = { { 0, sym_text, r_word }, { 8, sym_def, r_word } };
  // Each row holds a name, contents, a linked symbol table, the section the relocations apply to,
  // an entsize and an optional type. Sections 14 (for a dropped section) and 15 (empty) produce
  // neither an entry nor an error. Section 13 is read only with --emit-relocs.
  shape.extra_rels = {
    { ".rel.bad_info", one, symtab, 99, 8 },                        // 9
    { ".rel.data", one, strtab, data, 8 },                          // 10
    { ".rel.data", one, symtab, data, 0 },                          // 11
    { ".rela.data", std::string(30, '\0'), symtab, data, 12, elf::SHT_RELA }, // 12
    { ".rel.debug_info", rel_bytes({ { 4, sym_def, r_word } }), symtab, debug_info, 8 }, // 13
    { ".rel.text.dropped", one, symtab, dropped, 8 },               // 14
    { ".rel.data", "", symtab, data, 8 },                           // 15
    { ".rel.data", rel_bytes({ { 0, sym_def, r_word } }), symtab, data, 8 }, // 16
  };
  return shape;
}

// One line per relocation section that was read, then whether the local-symbol data used by later
// passes is held.
void
print_entries(const quarn::Object_relocs_data& rd)
{
  for (const quarn::Section_relocs_entry& e : rd.relocs)
    printf("entry %u data %u type %u count %u alloc %d mapping %d\n", e.reloc_section_index,
           e.data_section_index, e.sh_type, e.reloc_count, e.data_section_allocated,
           e.offsets_need_mapping);
  printf("local entries %s\n", rd.local_symbols != nullptr ? "held" : "none");
}

} // namespace

// Each malformed header gives one error and is skipped, and reading goes on. Both cases give the
// same errors; --emit-relocs only adds entry 13, with alloc 0.
TEST(ReadRelocs, MalformedSectionsAreReportedAndSkipped)
{
  const char* errors
    = "quarn: error: reloc.o: relocation section 9 has bad info 99\n"
      "quarn: error: reloc.o: relocation section 10 uses unexpected symbol table 8\n"
      "quarn: error: reloc.o: unexpected entsize for reloc section 11: 0 != 8\n"
      "quarn: error: reloc.o: reloc section 12 size 30 uneven\n";
  struct Case
  {
    const char* what;
    std::vector<const char*> words;
    const char* out;
  };
  const Case cases[] = {
    { "a final link reads the relocations of allocated sections", {},
      "entry 6 data 1 type 9 count 2 alloc 1 mapping 0\n"
      "entry 16 data 2 type 9 count 1 alloc 1 mapping 0\n"
      "local entries held\n" },
    { "--emit-relocs reads those of debugging sections too", { "--emit-relocs" },
      "entry 6 data 1 type 9 count 2 alloc 1 mapping 0\n"
      "entry 13 data 3 type 9 count 1 alloc 0 mapping 0\n"
      "entry 16 data 2 type 9 count 1 alloc 1 mapping 0\n"
      "local entries held\n" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        Link link(c.words, malformed_shape());
        quarn::Object_relocs_data rd;
        link.object()->read_object_relocs(&rd);
        print_entries(rd);
      });
      ASSERT_EQ(o.status, 0) << c.what << "\n" << o.err;
      EXPECT_EQ(o.out, c.out) << c.what;
      EXPECT_EQ(o.err, errors) << c.what;
    }
}

// A section offset of -1 marks a section whose offsets must be mapped, which sets
// offsets_need_mapping. It is set before reading so that read_object_relocs sees it.
TEST(ReadRelocs, SectionsWithoutFixedOffsetsNeedMapping)
{
  forked_child::Outcome o = forked_child::run([]() {
    Object_shape shape;
    shape.text_rels = { { 0, sym_text, r_word } };
    Link link({}, shape);
    // .text as merged data: no plain offset in its output section.
    link.object()->section_offsets()[text] = static_cast<uint32_t>(-1);
    quarn::Object_relocs_data rd;
    link.object()->read_object_relocs(&rd);
    print_entries(rd);
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "entry 6 data 1 type 9 count 1 alloc 1 mapping 1\nlocal entries held\n");
}

// The scan lines are printed during scan_object_relocs, once per entry read, in section order.
// Scanning then frees every entry's contents and the local-symbol data, which leaves nothing for
// later passes to reuse.
TEST(ScanRelocs, EachReadSectionReachesTheScannerAndViewsAreFreed)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({}, malformed_shape());
    quarn::Object_relocs_data rd;
    link.object()->read_object_relocs(&rd);
    link.object()->scan_object_relocs(link.symtab(), nullptr, &rd);
    for (const quarn::Section_relocs_entry& e : rd.relocs)
      printf("contents of %u %s\n", e.reloc_section_index, e.contents ? "kept" : "freed");
    printf("local entries %s\n", rd.local_symbols != nullptr ? "kept" : "freed");
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "scan_section_relocs reloc.o 1 type 9 count 2 locals 3\n"
                   "scan local sym 1 type 1 in 1 value 0x0\n"
                   "scan global def type 1 in 1 at 0x8\n"
                   "scan_section_relocs reloc.o 2 type 9 count 1 locals 3\n"
                   "scan global def type 1 in 2 at 0x0\n"
                   "contents of 6 freed\ncontents of 16 freed\nlocal entries freed\n");
}

TEST(RelocateSectionRange, AppliesEveryWellFormedSectionIncludingDebuggingOnes)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({}, malformed_shape());
    quarn::Sized_relobj_file<32, false>* object = link.object();
    const unsigned int shnum = object->shnum();
    // The raw section headers are read from the file; a 32-bit ELF section header is 40 bytes.
    const unsigned char* pshdrs = object->get_view(
        static_cast<off_t>(object->elf_file()->shoff()), shnum * 40, true, true);

    // The 0xee fill shows which words the relocations write.
    std::vector<unsigned char> text_bytes(16, 0xee), debug_bytes(8, 0xee);
    // Views are indexed by section number. Sections that get no view here (.data) make every
    // relocation section applying to them fail with "has no contents". For sections 10–12, that
    // error replaces their header errors.
    quarn::Section_output_views views(shnum);
    views[text].view = text_bytes.data();
    views[text].address = 0x1000;
    views[text].view_size = 16;
    views[debug_info].view = debug_bytes.data();
    views[debug_info].address = 0;
    views[debug_info].view_size = 8;
    // .data received no view (as SHT_NOBITS data would not).
    object->relocate_section_range(link.symtab(), nullptr, pshdrs, nullptr, &views, 1,
                                   shnum - 1);
    // The .text words at offsets 0 and 8 get the local symbol's 0x1000 and def's 0x4, and the word
    // at offset 4 keeps the fill. The debug word at offset 4 is written even without
    // --emit-relocs.
    printf("text %08x %08x %08x\n", elf::Swap<32, false>::readval(&text_bytes[0]),
           elf::Swap<32, false>::readval(&text_bytes[4]),
           elf::Swap<32, false>::readval(&text_bytes[8]));
    printf("debug %08x %08x\n", elf::Swap<32, false>::readval(&debug_bytes[0]),
           elf::Swap<32, false>::readval(&debug_bytes[4]));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "relocate 0 (local) value 0x1000 at 0x1000\n"
                   "relocate 1 def value 0x4 at 0x1008\n"
                   "relocate 0 def value 0x4 at 0x4\n"
                   "text 00001000 eeeeeeee 00000004\n"
                   "debug eeeeeeee 00000004\n");
  EXPECT_EQ(o.err,
            "quarn: error: reloc.o: relocation section 9 has bad info 99\n"
            "quarn: error: reloc.o: relocation section 10 applies to section 2, which has no "
            "contents\n"
            "quarn: error: reloc.o: relocation section 11 applies to section 2, which has no "
            "contents\n"
            "quarn: error: reloc.o: relocation section 12 applies to section 2, which has no "
            "contents\n"
            "quarn: error: reloc.o: relocation section 16 applies to section 2, which has no "
            "contents\n");
}

// When .data has a view, the header errors of sections 10–12 are reported without the object's
// name. Section 16 is applied at 0x2000, and sections 14 and 15 pass silently.
TEST(RelocateSectionRange, HeaderChecksUseTheProgramName)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({}, malformed_shape());
    quarn::Sized_relobj_file<32, false>* object = link.object();
    const unsigned int shnum = object->shnum();
    const unsigned char* pshdrs = object->get_view(
        static_cast<off_t>(object->elf_file()->shoff()), shnum * 40, true, true);
    std::vector<unsigned char> data_bytes(8, 0xee);
    quarn::Section_output_views views(shnum);
    views[data].view = data_bytes.data();
    views[data].address = 0x2000;
    views[data].view_size = 8;
    object->relocate_section_range(link.symtab(), nullptr, pshdrs, nullptr, &views, 10, 16);
    printf("data %08x\n", elf::Swap<32, false>::readval(&data_bytes[0]));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "relocate 0 def value 0x4 at 0x2000\ndata 00000004\n");
  EXPECT_EQ(o.err, "quarn: error: relocation section 10 uses unexpected symbol table 8\n"
                   "quarn: error: unexpected entsize for reloc section 11: 0 != 8\n"
                   "quarn: error: reloc section 12 size 30 uneven\n"
                   "quarn: error: reloc.o: relocation section 13 applies to section 3, which "
                   "has no contents\n");
}

TEST(RelocateObject, CopiesTheSectionsThenRelocatesThemInTheOutput)
{
  forked_child::Outcome o = forked_child::run([]() {
    Object_shape shape;
    shape.text_rels = { { 0, sym_text, r_word }, { 8, sym_def, r_word } };
    Link link({}, shape);
    quarn::Sized_relobj_file<32, false>* object = link.object();
    // Output sections at file offsets 0x100, 0x200, 0x300 and 0x400.
    const unsigned int placed[] = { text, data, debug_info, eh_frame };
    const uint64_t sizes[] = { 16, 8, 8, 8 };
    for (int i = 0; i < 4; ++i)
      {
        quarn::Output_section* os = object->output_sections()[placed[i]];
        // Each guard keeps any value the link already assigned.
        if (!os->is_address_valid())
          os->set_address(0x1000 * (i + 1));
        if (!os->is_offset_valid())
          os->set_file_offset(0x100 * (i + 1));
        if (!os->is_data_size_valid())
          os->set_data_size(sizes[i]);
      }
    quarn::Output_layout layout(1, nullptr);
    quarn::Mapped_output_file of("out");
    // The output stays in memory, and 0x500 bytes covers the last section at 0x400 plus its 8
    // bytes.
    of.set_in_memory_only();
    of.open_output(0x500);
    object->relocate_object(link.symtab(), &layout, &of);
    // The unrelocated words (0x22222222, 0x44444444, 0x55555555) show that section contents were
    // copied into the output before the relocations were applied at 0x100 and 0x108.
    const unsigned char* base = of.base();
    printf("text %08x %08x %08x %08x\n", elf::Swap<32, false>::readval(base + 0x100),
           elf::Swap<32, false>::readval(base + 0x104),
           elf::Swap<32, false>::readval(base + 0x108),
           elf::Swap<32, false>::readval(base + 0x10c));
    printf("data %08x %08x\n", elf::Swap<32, false>::readval(base + 0x200),
           elf::Swap<32, false>::readval(base + 0x204));
    // Outside the relocation no view is left.
    uint64_t len;
    // This call ends the child with an internal error, so no "view after" line is printed and the
    // exit status is not checked.
    printf("view after %s\n", object->get_output_view(text, &len) == nullptr ? "none" : "set");
  });
  // get_output_view outside the relocation is an internal error.
  EXPECT_EQ(o.out, "relocate 0 (local) value 0x1000 at 0x1000\n"
                   "relocate 1 def value 0x4 at 0x1008\n"
                   "text 00001000 22222222 00000004 44444444\n"
                   "data 55555555 55555555\n");
  EXPECT_NE(o.err.find("internal error in do_get_output_view"), std::string::npos) << o.err;
}
