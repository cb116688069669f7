// Merging ARM exception index tables: which entries go, how input offsets
// move, and the contents of a partly merged table.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/output/output.h"
#include "linker/targets/arm/arm-exidx.h"
#include "common/arm/arm-reloc-property.h"
#include "tests/linker/core/forked_child.h"

namespace
{

using namespace quarn;

// A task that never blocks and does no work, used only to open t.o.
class Holder_task : public Task
{
 public:
  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set*) override {}
  void execute(Workqueue*) override {}
  std::string task_name() const override { return "holder"; }
};

// A read ARM object whose every section goes to one output section.
Relobj*
arm_object(Output_section* text)
{
  // Tests run before this child in the same process may have selected the
  // ARM target already; the child selects it afresh.
  global_arm_reloc_properties = nullptr;
  // Fresh diagnostics and options on each call; the parsed command line names only t.o.
  set_link_errors(new Diagnostics("quarn"));
  Link_command_line* cmdline = new Link_command_line;
  const char* words[] = { "quarn", "t.o" };
  cmdline->parse_command_line(2, words);
  set_link_options(&cmdline->options());
  // One ARM function in .text gives a small real object for the records to refer to.
  FILE* f = fopen("t.s", "w");
  fputs(".text\nf: bx lr\n", f);
  fclose(f);
  // Assembling needs clang with the ARM target; any failure returns null and the test prints
  // nothing.
  if (std::system("clang --target=arm-linux-gnueabihf -c t.s -o t.o") != 0)
    return nullptr;
  // Static, so the task handed to open outlives this call.
  static Holder_task task;
  Input_file_spec* spec = new Input_file_spec("t.o", Input_file_spec::INPUT_FILE_PLAIN, "", false,
                                              Positional_options());
  Input_file* input_file = new Input_file(spec);
  if (!input_file->file().open(&task, "t.o"))
    return nullptr;
  const unsigned char* p;
  int n;
  if (!is_elf_input(input_file, 0, &p, &n))
    return nullptr;
  Object* obj = make_elf_object("t.o", input_file, 0, p, n, nullptr);
  Read_symbols_views views;
  obj->read_symbols(&views);
  Relobj* relobj = static_cast<Relobj*>(obj);
  // Maps every section index, including link 1 used by the tests, to TEXT, so the fixer sees TEXT
  // as the output section of each table's text.
  relobj->output_sections().assign(obj->shnum(), text);
  return relobj;
}

// Little-endian entries: each pair is (word 0, word 1).
std::vector<unsigned char>
table(const std::vector<uint32_t>& second_words)
{
  // Each entry is the fixed first word 0x7ffffff0 and the given second word, least significant
  // byte first; table({1}) gives f0 ff ff 7f 01 00 00 00, one 8-byte entry.
  std::vector<unsigned char> bytes;
  for (uint32_t word : second_words)
    for (uint32_t w : { 0x7ffffff0U, word })
      for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(w >> (8 * i)));
  return bytes;
}

std::string
describe(uint32_t deleted, const std::unique_ptr<Exidx_offset_map>& map)
{
  // Map runs print as key:value: a key is the last input byte of a run and its value the last
  // output byte, or -1 when the run is dropped. With 7:7 23:-1 31:15, bytes 0-7 stay, 8-23 go, and
  // 24-31 move to 8-15.
  std::string s = "deleted " + std::to_string(deleted);
  if (map != nullptr)
    for (const auto& run : *map)
      s += " " + std::to_string(run.first) + ":" + std::to_string(run.second);
  return s;
}

TEST(ExidxCoverage, EntriesDroppedAcrossTables)
{
  // By the ARM exception-handling ABI, a second word of 1 means cannot unwind, one with the top
  // bit set holds inline unwind data, and one with it clear, like 0x100, points to a table.
  const uint32_t cant = 1, inl = 0x80a8b0b0, other_inl = 0x80b0b0b0, tab = 0x100;
  struct Case
  {
    const char* what;
    bool merge;
    std::vector<std::vector<uint32_t>> tables;
    // One describe() per table, each followed by |. In the first case the second table's leading
    // cannot-unwind entry repeats the end of the first table, so its 8 bytes go and the map reads
    // 7:-1 15:7.
    std::string expected;
  } cases[] = {
    { "cannot-unwind repeated across tables", true, { { cant }, { cant, inl } },
      "deleted 0|deleted 8 7:-1 15:7|" },
    { "a table that repeats entirely leaves", true, { { cant }, { cant } },
      "deleted 0|deleted 8|" },
    { "equal inline entries merge", true, { { inl, inl, inl, other_inl } },
      "deleted 16 7:7 23:-1 31:15|" },
    { "not with merging off", false, { { inl, inl, cant, cant } },
      "deleted 8 23:23 31:-1|" },
    { "table entries never merge", true, { { tab, tab } }, "deleted 0|" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        Output_section text(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
        Output_section exidx(".ARM.exidx", elf::SHT_ARM_EXIDX, elf::SHF_ALLOC);
        Relobj* object = arm_object(&text);
        if (object == nullptr)
          return;
        Exidx_coverage_fixer fixer(&exidx, c.merge);
        // Sized once up front, so the record pointers handed to the fixer stay valid across
        // tables.
        std::vector<Exidx_input_record> records(c.tables.size());
        for (size_t i = 0; i < c.tables.size(); ++i)
          {
            std::vector<unsigned char> bytes = table(c.tables[i]);
            records[i] = Exidx_input_record{ object, 3, 1, static_cast<uint32_t>(bytes.size()),
                                             4, 4, false };
            // Left null when the whole table is kept, which prints only "deleted 0".
            std::unique_ptr<Exidx_offset_map> map;
            uint32_t deleted = fixer.process_exidx_section<false>(
                &records[i], bytes.data(), static_cast<uint32_t>(bytes.size()), &map);
            printf("%s|", describe(deleted, map).c_str());
          }
        // Every section maps to TEXT, so the first output text section seen must be TEXT.
        printf("\nfirst text %d\n", fixer.first_output_text_section() == &text);
      });
      ASSERT_EQ(o.status, 0) << c.what << o.err;
      EXPECT_EQ(o.out, c.expected + "\nfirst text 1\n") << c.what;
    }
}

TEST(ExidxCoverage, UnevenTableIsKeptWholeAndResetsMerging)
{
  forked_child::Outcome o = forked_child::run([]() {
    Output_section text(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
    Output_section exidx(".ARM.exidx", elf::SHT_ARM_EXIDX, elf::SHF_ALLOC);
    Relobj* object = arm_object(&text);
    if (object == nullptr)
      return;
    Exidx_coverage_fixer fixer(&exidx, true);
    std::vector<unsigned char> first = table({ 1 });
    std::vector<unsigned char> uneven = table({ 1 });
    // Twelve bytes, one and a half entries; the table is reported, kept whole, and leaves no
    // pending merge.
    uneven.resize(12);
    Exidx_input_record a{ object, 3, 1, 8, 4, 4, false };
    Exidx_input_record b{ object, 4, 1, 12, 4, 4, false };
    Exidx_input_record c{ object, 5, 1, 8, 4, 4, false };
    std::unique_ptr<Exidx_offset_map> map;
    printf("%u ", fixer.process_exidx_section<false>(&a, first.data(), 8, &map));
    printf("%u ", fixer.process_exidx_section<false>(&b, uneven.data(), 12, &map));
    // The cannot-unwind entry after the uneven table is not taken for a
    // repeat.
    printf("%u\n", fixer.process_exidx_section<false>(&c, first.data(), 8, &map));
    // A table ending with cannot-unwind needs no synthetic entry; after an
    // inline entry one is added, once.
    fixer.add_cantunwind_if_needed();
    // Processing whole tables added no members, so this counts only synthetic entries: none, since
    // c ended with cannot-unwind.
    printf("members %zu ", exidx.input_sections().size());
    std::vector<unsigned char> inline_entry = table({ 0x80a8b0b0 });
    Exidx_input_record d{ object, 6, 1, 8, 4, 4, false };
    // An inline entry now ends the last table, so the next call adds one cannot-unwind entry and
    // the call after it adds none.
    fixer.process_exidx_section<false>(&d, inline_entry.data(), 8, &map);
    fixer.add_cantunwind_if_needed();
    fixer.add_cantunwind_if_needed();
    printf("%zu\n", exidx.input_sections().size());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "quarn: error: uneven .ARM.exidx section size in t.o section 4\n");
  EXPECT_EQ(o.out, "0 0 0\nmembers 0 1\n");
}

TEST(ExidxMergedSection, ContentsAndOffsets)
{
  forked_child::Outcome o = forked_child::run([]() {
    Output_section text(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
    Relobj* object = arm_object(&text);
    if (object == nullptr)
      return;
    // Entries 0 and 3 kept, 1 and 2 dropped.
    auto map = std::make_unique<Exidx_offset_map>();
    (*map)[7] = 7;
    (*map)[23] = -1;
    (*map)[31] = 15;
    // A 32-byte record of four entries whose merged contents are 16 bytes.
    Exidx_input_record record{ object, 3, 1, 32, 4, 4, false };
    Arm_exidx_merged_section merged(&record, std::move(map), 16);
    std::vector<unsigned char> input(32);
    for (size_t i = 0; i < input.size(); ++i)
      input[i] = static_cast<unsigned char>(i);
    // Copies the kept runs, input bytes 0-7 and 24-31, whose values equal their offsets.
    merged.build_contents(input.data(), input.size());
    printf("size %llu bytes", static_cast<unsigned long long>(merged.data_size()));
    for (unsigned char byte : merged.contents())
      printf(" %u", byte);
    printf("\n");
    // 0 and 4 lie in the first run and keep their place, 8 and 20 in the dropped run give -1, and
    // 24 and 28 move back 16 to 8 and 12; 32 and -4 lie outside every run and also give -1, though
    // found is still true.
    for (int64_t offset : { 0, 4, 8, 20, 24, 28, 32, -4 })
      {
        int64_t out = 0;
        bool found = merged.output_offset(object, 3, offset, &out);
        printf("%lld:%d:%lld ", static_cast<long long>(offset), found,
               static_cast<long long>(out));
      }
    int64_t out = 0;
    // Only the record's own section 3 is answered; section 4 returns false.
    printf("\nother section %d\n", merged.output_offset(object, 4, 0, &out));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "size 16 bytes 0 1 2 3 4 5 6 7 24 25 26 27 28 29 30 31\n"
                   "0:1:0 4:1:4 8:1:-1 20:1:-1 24:1:8 28:1:12 32:1:-1 -4:1:-1 \n"
                   "other section 0\n");
}

} // namespace
