// The relocation cursor over REL and RELA sections of an object.
#include <gtest/gtest.h>

#include <string>

#include "elf/elf.h"
#include "linker/input/object.h"
#include "linker/reloc/reloc-cursor.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/input_support.h"
#include "tests/linker/reloc/test_target.h"

namespace
{

using namespace quarn;
using input_test::Elf_spec;
using input_test::Holder_task;
using input_test::Section;

// Builds one 12-byte 32-bit RELA record: offset, then an info word with the symbol in the upper
// bits and type 2 in the low byte, then the addend's two's-complement bits; rela32(4, 7, -8) gives
// info 0x702 and addend word 0xfffffff8.
std::string
rela32(uint32_t offset, uint32_t sym, int32_t addend)
{
  std::string r(12, '\0');
  input_test::put32(&r, 0, offset);
  input_test::put32(&r, 4, (sym << 8) | 2);
  input_test::put32(&r, 8, static_cast<uint32_t>(addend));
  return r;
}

// Sections: 1 .text, 2 .rela.text (3 entries, offsets 4, 8, 8), 3 .rel.data
// (one entry), 4 an empty .rela, 5 a 40-byte .rela.
std::string
cursor_fixture()
{
  Elf_spec spec;
  // Section fields run name, type, flags, contents, link, info, alignment, entry size; each
  // relocation section's info of 1 ties it to .text.
  spec.sections.push_back(Section{ ".text", 1, 6, std::string(16, '\0'), 0, 0, 4, 0 });
  // Two entries share offset 8, so skip_to must pass every entry below its target, duplicates
  // included.
  spec.sections.push_back(Section{ ".rela.text", 4, 0,
                                   rela32(4, 7, -8) + rela32(8, 9, 16) + rela32(8, 11, 0), 0,
                                   1, 4, 12 });
  std::string rel(8, '\0');
  input_test::put32(&rel, 0, 0x20);
  input_test::put32(&rel, 4, (5 << 8) | 2);
  // A REL record has no addend field, so the cursor must report 0 for it.
  spec.sections.push_back(Section{ ".rel.data", 9, 0, rel, 0, 1, 4, 8 });
  spec.sections.push_back(Section{ ".rela.empty", 4, 0, "", 0, 1, 4, 12 });
  // 40 is not a multiple of the 12-byte RELA size, so initialize refuses this section and reports
  // the error checked at the end.
  spec.sections.push_back(Section{ ".rela.odd", 4, 0, std::string(40, '\0'), 0, 1, 4, 12 });
  return input_test::write_elf(spec);
}

TEST(RelocCursor, WalksEntriesInOffsetOrder)
{
  // The body runs in a forked child whose stdout, stderr and exit status come back in the Outcome.
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x.o" });
    input_test::write_file("x.o", cursor_fixture());
    Holder_task task;
    Input_file* f = input_test::open_input("x.o", &task);
    const unsigned char* p;
    int n;
    is_elf_input(f, 0, &p, &n);
    Object* obj = make_elf_object("x.o", f, 0, p, n, nullptr);
    static const Target_traits traits = reloc_test::test_traits<32, false>();
    reloc_test::Test_target<32, false> target(&traits);

    Reloc_cursor<32, false> cursor(&target);
    // Before initialize the cursor acts as if at the end: offset -1, and skip_to passes nothing.
    printf("fresh %lld %d\n", static_cast<long long>(cursor.peek_offset()),
           cursor.skip_to(100));
    printf("init %d\n", cursor.initialize(obj, 2, elf::SHT_RELA));
    printf("first %lld %u %lld\n", static_cast<long long>(cursor.peek_offset()),
           cursor.peek_symbol_index(), static_cast<long long>(cursor.peek_addend()));
    // skip_to returns how many entries it passed whose offset is below the target: none for 4, the
    // entry at 4 for 5, both entries at 8 for 9.
    printf("skip to 4: %u\n", cursor.skip_to(4));
    // Saved while still on the first entry, so set_position can rewind there after the cursor has
    // run off the end.
    uint64_t saved = cursor.position();
    printf("skip to 5: %u, now %lld\n", cursor.skip_to(5),
           static_cast<long long>(cursor.peek_offset()));
    // At the end the symbol index reads as 0xffffffff and the addend as 0.
    printf("skip to 9: %u, end %lld %u %lld\n", cursor.skip_to(9),
           static_cast<long long>(cursor.peek_offset()), cursor.peek_symbol_index(),
           static_cast<long long>(cursor.peek_addend()));
    cursor.set_position(saved);
    printf("back %lld %u\n", static_cast<long long>(cursor.peek_offset()),
           cursor.peek_symbol_index());

    Reloc_cursor<32, false> rel(&target);
    // The REL entry's offset 0x20 prints as 32, and its addend as 0.
    printf("rel %d %lld %u %lld\n", rel.initialize(obj, 3, elf::SHT_REL),
           static_cast<long long>(rel.peek_offset()), rel.peek_symbol_index(),
           static_cast<long long>(rel.peek_addend()));

    Reloc_cursor<32, false> empty(&target);
    // An empty section initializes, but the cursor starts at the end, so skip_to(1000) passes
    // nothing.
    printf("empty %d %lld %x %lld %u\n", empty.initialize(obj, 4, elf::SHT_RELA),
           static_cast<long long>(empty.peek_offset()), empty.peek_symbol_index(),
           static_cast<long long>(empty.peek_addend()), empty.skip_to(1000));
    Reloc_cursor<32, false> none(&target);
    // Section index -1U is rejected; index 0 is accepted.
    printf("none %d %d\n", none.initialize(obj, -1U, elf::SHT_RELA),
           none.initialize(obj, 0, elf::SHT_RELA));
    Reloc_cursor<32, false> odd(&target);
    printf("odd %d\n", odd.initialize(obj, 5, elf::SHT_RELA));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "fresh -1 0\n"
                   "init 1\n"
                   "first 4 7 -8\n"
                   "skip to 4: 0\n"
                   "skip to 5: 1, now 8\n"
                   "skip to 9: 2, end -1 4294967295 0\n"
                   "back 4 7\n"
                   "rel 1 32 5 0\n"
                   "empty 1 -1 ffffffff 0 0\n"
                   "none 0 1\n"
                   "odd 0\n");
  // Only the 40-byte section produces an error.
  EXPECT_EQ(o.err, "quarn: error: x.o: reloc section size 40 is not a multiple of reloc size 12\n\n");
}

} // namespace
