// Archives: headers, symbol indexes, extended names, thin members and the
// decision whether a member is needed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linker/core/dirsearch.h"
#include "linker/core/inputfile.h"
#include "linker/core/parameters.h"
#include "linker/input/archive.h"
#include "linker/input/object.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/input_support.h"

namespace
{

using namespace quarn;
using input_test::Holder_task;

const char arm[] = "arm-linux-gnueabihf";

// A 60-byte member header with the given name and size fields.
std::string
header(const std::string& name, const std::string& size, const char* end = "`\n")
{
  // Start from 60 spaces so every byte a field leaves unused stays as the space padding of an ar
  // header. The name field is at 0, the size field at 48 and the two-byte end marker at 58. A name
  // longer than 16 bytes would run into the next field.
  std::string h(60, ' ');
  h.replace(0, name.size(), name);
  h.replace(48, size.size(), size);
  // The end marker is normally "`\n". A case passes "xx" here to get a header the parser must
  // reject.
  h.replace(58, 2, end);
  return h;
}

std::string
be32(uint32_t v)
{
  // Byte i takes bits 31-8i through 24-8i, so the most significant byte comes first, as the
  // archive symbol index stores its numbers. For example, be32(78) gives 00 00 00 4E.
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

// Compiles three members (one with a name too long for the header) and
// archives them regular and thin.
bool
make_members()
{
  // The third object gets a 27-character name, too long for the 16-byte name field, so llvm-ar
  // must put it in the extended-name table. The && chain stops at the first failed compile or
  // archive step. "rcsT" builds a thin archive of copies under sub/, so its members are recorded
  // by path.
  return input_test::compile(arm, "a.c", "int alpha(void) { return 1; }\nint shared_a;\n", "a.o")
         && input_test::compile(arm, "b.c", "int beta(void) { return 2; }\n", "b.o")
         && input_test::compile(arm, "c.c", "int gamma_fn(void) { return 3; }\n",
                                "a_rather_long_member_name.o")
         && std::system("llvm-ar rcs lib.a a.o b.o a_rather_long_member_name.o") == 0
         && std::system("mkdir -p sub && cp a.o b.o a_rather_long_member_name.o sub/ && "
                        "llvm-ar rcsT sub/thin.a sub/a.o sub/b.o "
                        "sub/a_rather_long_member_name.o") == 0;
}

void
print_archive(Archive* archive)
{
  // Prints the three counts on one line so a single expected string checks that the symbol index
  // and the member walk agree.
  printf("symbols %zu members-in-index %u members %zu\n", archive->symbol_count(),
         archive->index_member_count(), archive->member_count());
  for (size_t i = 0; i < archive->symbol_count(); ++i)
    printf(" %s", archive->symbol_name(i));
  printf("\n");
  for (off_t offset : archive->member_offsets())
    {
      // A null result is printed as "(none)" instead of being dereferenced.
      Object* object = archive->member_object(offset, nullptr);
      printf("%s\n", object != nullptr ? object->name().c_str() : "(none)");
    }
}

TEST(ArchiveRead, RegularAndThinArchivesListTheirSymbolsAndMembers)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "lib.a" });
    // When the toolchain step fails, the child prints nothing, and the comparison of o.out fails
    // instead of the child crashing.
    if (!make_members())
      return;
    Holder_task task;
    Directory_search search;
    Archive regular("lib.a", input_test::open_input("lib.a", &task), false, &search, &task);
    regular.load_symbol_index();
    print_archive(&regular);
    // The true argument opens it as a thin archive. The expected member names then carry the sub/
    // paths that llvm-ar recorded, not bare file names.
    Archive thin("sub/thin.a", input_test::open_input("sub/thin.a", &task), true, &search,
                 &task);
    thin.load_symbol_index();
    print_archive(&thin);
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "symbols 4 members-in-index 3 members 3\n"
            " alpha shared_a beta gamma_fn\n"
            "lib.a(a.o)\nlib.a(b.o)\nlib.a(a_rather_long_member_name.o)\n"
            "symbols 4 members-in-index 3 members 3\n"
            " alpha shared_a beta gamma_fn\n"
            "sub/thin.a(sub/a.o)\nsub/thin.a(sub/b.o)\n"
            "sub/thin.a(sub/a_rather_long_member_name.o)\n");
}

TEST(ArchiveRead, MemberHeadersAreCheckedFieldByField)
{
  struct Case
  {
    std::string header;
    // The size parse_member_header returns, or -1 where the header must be rejected with the
    // message below.
    long long size;
    const char* name;
    // The nested-archive offset taken from a "/offset:nested" name. It is 0 for every other case.
    long long nested;
    const char* message;
  };
  // The name table below is "first_long_name/\n" (17 bytes), then "second/\n" (8 bytes), then
  // "broken" (6 bytes), 31 bytes in all. So "/0" resolves to first_long_name and "/17" to second.
  // "/25" reaches the unterminated "broken" entry, and "/99" lies past the table's end.
  const std::vector<Case> cases = {
    { header("short.o/", "12"), 12, "short.o", 0, "" },
    { header("/", "8"), 8, "", 0, "" },
    { header("/SYM64/", "16"), 16, "/SYM64/", 0, "" },
    { header("//", "40"), 40, "/", 0, "" },
    { header("/0", "5"), 5, "first_long_name", 0, "" },
    { header("/17:1234", "5"), 5, "second", 1234, "" },
    { header("x.o/", ""), 0, "x.o", 0, "" },
    { header("x.o/", "  7"), 7, "x.o", 0, "" },
    { header("x.o/", "12", "xx"), -1, "", 0, "quarn: error: t.a: malformed archive header at 8\n" },
    { header("x.o/", "-1"), -1, "", 0,
      "quarn: error: t.a: malformed archive header size at 8\n" },
    { header("x.o/", "12a"), -1, "", 0,
      "quarn: error: t.a: malformed archive header size at 8\n" },
    { header("no_slash_at_all_", "1"), -1, "", 0,
      "quarn: error: t.a: malformed archive header name at 8\n" },
    { std::string("ab\0c/", 5) + header("", "1").substr(5), -1, "", 0,
      "quarn: error: t.a: malformed archive header name at 8\n" },
    // Past the table, malformed text, and an entry without its "/\n" end.
    { header("/99", "1"), -1, "", 0, "quarn: error: t.a: bad extended name index at 8\n" },
    { header("/1x", "1"), -1, "", 0, "quarn: error: t.a: bad extended name index at 8\n" },
    { header("/25", "1"), -1, "", 0,
      "quarn: error: t.a: bad extended name entry at header 8\n" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        input_test::set_up_link({ "t.a" });
        // Index-less archive whose name table holds two entries and a
        // broken third one.
        std::string names = "first_long_name/\nsecond/\nbroken";
        // The archive magic, then a "//" name-table member whose size field is the table length
        // (31), and no "/" symbol index member.
        std::string image = "!<arch>\n" + header("//", std::to_string(names.size())) + names;
        input_test::write_file("t.a", image);
        Holder_task task;
        Directory_search search;
        Input_file_spec spec("t.a", Input_file_spec::INPUT_FILE_PLAIN, "", false,
                             Positional_options());
        Input_file* file = new Input_file(&spec);
        file->file().open(&task, "t.a");
        Archive archive("t.a", file, false, &search, &task);
        archive.load_symbol_index();
        fflush(stderr);
        std::string name;
        // Seeded with -5 so that the expected 0 shows parse_member_header wrote the value itself,
        // on rejection as well as success.
        off_t nested = -5;
        off_t size = archive.parse_member_header(
          reinterpret_cast<const unsigned char*>(c.header.data()), 8, &name, &nested);
        printf("%lld %s %lld", static_cast<long long>(size), name.c_str(),
               static_cast<long long>(nested));
      });
      std::string expect = std::to_string(c.size) + " " + c.name + " "
                           + std::to_string(c.size < 0 ? 0 : c.nested);
      // A rejected header prints -1, an empty name and nested 0, which leaves two spaces between
      // the numbers.
      if (c.size < 0)
        expect = "-1  0";
      EXPECT_EQ(o.out, expect) << c.header;
      // The index-less archive itself complains once.
      EXPECT_EQ(o.err, std::string("quarn: error: t.a: no archive symbol table (run ranlib)\n")
                         + c.message)
        << c.header;
    }
}

// Loads a hand-made archive image and prints what the index holds.
forked_child::Outcome
load_image(const std::string& image)
{
  return forked_child::run([&image]() {
    input_test::set_up_link({ "t.a" });
    input_test::write_file("t.a", image);
    Holder_task task;
    Directory_search search;
    Archive archive("t.a", input_test::open_input("t.a", &task), false, &search, &task);
    archive.load_symbol_index();
    // Prints each symbol with the offset of the member that defines it, so index parsing can be
    // checked without real members.
    printf("symbols %zu members %zu", archive.symbol_count(), archive.member_count());
    for (size_t i = 0; i < archive.symbol_count(); ++i)
      printf(" %s@%lld", archive.symbol_name(i),
             static_cast<long long>(archive.symbol_member_offset(i)));
    printf("\n");
  });
}

TEST(ArchiveRead, SymbolIndexEdges)
{
  struct Case
  {
    const char* what;
    std::string index;
    std::string after;
    const char* out;
    const char* err;
  };
  // A three-byte member plus one newline, so the next header would start on an even offset as ar
  // requires.
  const std::string member = header("m.o/", "3") + "abc" + "\n";
  // The index is a symbol count, one 4-byte member offset per symbol, then NUL-ended names. In the
  // first case that is 4+4+4 = 12 bytes. A count of 0x40000000 needs 4 GiB of offsets in an 8-byte
  // index. In the third case three offsets share one name ("one"). In the last case 8+60+10 = 78
  // puts the member header exactly at offset 78.
  const std::vector<Case> cases = {
    { "index and nothing after it", be32(1) + be32(8) + std::string("foo", 4), "",
      "symbols 1 members 0 foo@8\n",
      "" },
    { "count larger than the index can hold", be32(0x40000000) + be32(8), "",
      "symbols 0 members 0\n", "quarn: error: t.a: bad archive symbol table names\n" },
    { "names that run past the names area", be32(3) + be32(8) + be32(8) + be32(8) + "one", "",
      "symbols 1 members 0 one@8\n", "quarn: error: t.a: bad archive symbol table names\n" },
    { "member after the index", be32(1) + be32(78) + std::string("x\0", 2), member,
      "symbols 1 members 1 x@78\n", "" },
  };
  for (const Case& c : cases)
    {
      std::string index = c.index;
      std::string image = "!<arch>\n" + header("/", std::to_string(index.size())) + index;
      // An odd-sized index gets one pad byte. For example, the third case is 8+60+19 = 87 bytes
      // and is padded to 88.
      if (image.size() % 2 != 0)
        image += "\n";
      image += c.after;
      forked_child::Outcome o = load_image(image);
      EXPECT_EQ(o.status, 0) << c.what;
      EXPECT_EQ(o.out, c.out) << c.what;
      EXPECT_EQ(o.err, c.err) << c.what;
    }
}

TEST(ArchiveRead, TruncatedMemberHeaderIsReportedByTheWalk)
{
  std::string index = be32(0);
  // The index occupies bytes 68..72 and m.o's header 72..132. Its 2 data bytes end at 134, after
  // which only 5 bytes remain, too few for a 60-byte header. That is why the walk counts one
  // member and reports offset 134.
  std::string image = "!<arch>\n" + header("/", "4") + index + header("m.o/", "2") + "ab"
                      + "short";
  forked_child::Outcome o = load_image(image);
  EXPECT_EQ(o.out, "symbols 0 members 1\n");
  EXPECT_EQ(o.err, "quarn: error: t.a: short archive header at 134\n");
}

TEST(ArchiveMemberNeed, ReasonsFollowTheOptionsWhenNoSymbolDecides)
{
  forked_child::Outcome o = forked_child::run([]() {
    // Each of the three options names one of the first three looked-up symbols, so the reason for
    // each can come only from the option.
    input_test::set_up_link({ "-u", "wanted", "--export-dynamic-symbol", "exported", "-e",
                              "start", "x.o" });
    Version_script script;
    Global_symbol_table symtab(16, script);
    // Starts null and empty. member_needed_for grows it to hold a name without its version, and
    // the caller frees it.
    char* scratch = nullptr;
    size_t scratch_size = 0;
    // The symbol table stays empty, so no symbol decides. Versioned names are matched with the
    // "@V1", "@@V1" or "@V3" suffix removed, which makes both wanted@ forms follow -u wanted.
    for (const char* name : { "wanted", "exported", "start", "nobody", "wanted@@V1",
                              "wanted@V2", "a_much_longer_name@V3" })
      {
        Global_symbol* sym = nullptr;
        std::string why;
        Member_need need = Archive::member_needed_for(&symtab, nullptr, name, &sym, &why,
                                                      &scratch, &scratch_size);
        printf("%s: %d '%s'\n", name, static_cast<int>(need), why.c_str());
      }
    // Shows the scratch buffer still holds the last stripped name, a_much_longer_name.
    printf("scratch %s\n", scratch);
    free(scratch);
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "wanted: 1 '-u wanted'\n"
                   "exported: 1 '--export-dynamic-symbol exported'\n"
                   "start: 1 'entry symbol start'\n"
                   "nobody: 2 ''\n"
                   "wanted@@V1: 1 '-u wanted'\n"
                   "wanted@V2: 1 '-u wanted'\n"
                   "a_much_longer_name@V3: 2 ''\n"
                   "scratch a_much_longer_name\n");
}

} // namespace
