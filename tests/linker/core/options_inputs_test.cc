// Input arguments: files and libraries, groups and --start-lib libraries,
// input numbering, positional snapshots with --push-state/--pop-state, -R,
// --section-start, --exclude-libs and the sysroot.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "linker/core/options.h"
#include "tests/linker/core/options_support.h"

using quarn::Input_file_spec;
using quarn::Input_spec;
using options_test::Parsed;

namespace
{

// Numbering counts files, not list entries: the group is one entry holding a.a (1) and b.a (2),
// and the -lm after it is the next entry but file 3, so size() is 2 while input_count() is 3.
TEST(Input_arguments, GroupMembersAndLaterFilesAreNumberedInOrder)
{
  Parsed parsed({ "--start-group", "a.a", "b.a", "--end-group", "-lm" });
  const quarn::Input_spec_list& inputs = parsed.inputs();
  ASSERT_EQ(2u, inputs.size());
  EXPECT_EQ(3, inputs.input_count());

  const Input_spec& group = inputs[0];
  ASSERT_TRUE(group.is_group());
  EXPECT_FALSE(group.is_file());
  ASSERT_EQ(2u, group.group()->size());
  auto member = group.group()->begin();
  EXPECT_STREQ("a.a", member->file().name());
  EXPECT_EQ(1, member->file().number());
  ++member;
  EXPECT_STREQ("b.a", member->file().name());
  EXPECT_EQ(2, member->file().number());

  const Input_spec& lib = inputs[1];
  ASSERT_TRUE(lib.is_file());
  EXPECT_STREQ("m", lib.file().name());
  EXPECT_EQ(Input_file_spec::INPUT_FILE_LIBRARY, lib.file().kind());
  EXPECT_EQ(3, lib.file().number());
}

// The --start-lib block keeps the positional options in force when it opens (--as-needed on),
// while its members see the later --no-as-needed; files are numbered x.o 1, a.o 2, b.o 3, and the
// -lz inside the group 4.
TEST(Input_arguments, StartLibKeepsThePositionalOptionsOfItsStart)
{
  // "-(" and "-)" are the short spellings of group start and end, which is why the third entry is
  // a group.
  Parsed parsed({ "x.o", "--as-needed", "--start-lib", "--no-as-needed", "a.o", "b.o",
                  "--end-lib", "-(", "-lz", "-)" });
  const quarn::Input_spec_list& inputs = parsed.inputs();
  ASSERT_EQ(3u, inputs.size());
  // The count includes the members of the lib block and of the group: x.o, a.o, b.o and -lz give
  // 4.
  EXPECT_EQ(4, parsed.cmdline().number_of_input_files());
  ASSERT_TRUE(inputs[1].is_lib());
  const quarn::Input_lib* lib = inputs[1].lib();
  EXPECT_TRUE(lib->positional().as_needed());
  ASSERT_EQ(2u, lib->size());
  EXPECT_FALSE(lib->begin()->file().positional().as_needed());
  EXPECT_EQ(3, (lib->begin() + 1)->file().number());
  ASSERT_TRUE(inputs[2].is_group());
  EXPECT_EQ(4, inputs[2].group()->begin()->file().number());
}

// "-l:" gives a searched-kind file with the colon stripped from the name, --library is the long
// spelling of -l and gives a library-kind file, and --just-symbols gives a plain file that carries
// the just_symbols flag.
TEST(Input_arguments, LibraryKindsAndJustSymbols)
{
  Parsed parsed({ "-l:libfoo.so.1", "--library", "bar", "--just-symbols=syms.o", "plain.o" });
  const quarn::Input_spec_list& inputs = parsed.inputs();
  ASSERT_EQ(4u, inputs.size());
  EXPECT_STREQ("libfoo.so.1", inputs[0].file().name());
  EXPECT_EQ(Input_file_spec::INPUT_FILE_SEARCHED, inputs[0].file().kind());
  EXPECT_STREQ("bar", inputs[1].file().name());
  EXPECT_EQ(Input_file_spec::INPUT_FILE_LIBRARY, inputs[1].file().kind());
  EXPECT_TRUE(inputs[2].file().just_symbols());
  EXPECT_EQ(Input_file_spec::INPUT_FILE_PLAIN, inputs[2].file().kind());
  EXPECT_FALSE(inputs[3].file().just_symbols());
  EXPECT_FALSE(inputs[3].file().has_extra_search_directory());
}

// --push-state saves the state after -Bstatic; everything up to --pop-state applies only to -lx,
// and popping restores it for -ly, so -ly has Bdynamic off from the earlier -Bstatic and the
// defaults for as_needed, whole_archive and the ELF format.
TEST(Input_arguments, PushAndPopStateRestoreThePositionalOptions)
{
  Parsed parsed({ "-Bstatic", "--push-state", "--as-needed", "-Bdynamic", "--whole-archive",
                  "-b", "binary", "-lx", "--pop-state", "-ly" });
  const quarn::Input_spec_list& inputs = parsed.inputs();
  ASSERT_EQ(2u, inputs.size());
  const quarn::Positional_options& x = inputs[0].file().positional();
  EXPECT_TRUE(x.as_needed());
  EXPECT_TRUE(x.Bdynamic());
  EXPECT_TRUE(x.whole_archive());
  EXPECT_EQ(quarn::OBJECT_FORMAT_BINARY, x.format());
  const quarn::Positional_options& y = inputs[1].file().positional();
  EXPECT_FALSE(y.as_needed());
  EXPECT_FALSE(y.Bdynamic());
  EXPECT_FALSE(y.whole_archive());
  EXPECT_EQ(quarn::OBJECT_FORMAT_ELF, y.format());
  // Restoring writes the values back but leaves the given flags alone.
  EXPECT_STREQ("elf", parsed.options().format());
  EXPECT_TRUE(parsed.options().user_set_format());
}

// An unmatched --pop-state is an ordinary counted error, not a fatal one: the child exits with
// status 0, writes one error line and reports one error in its count line.
TEST(Input_arguments, PopStateWithoutPushIsOneCountedError)
{
  // parse_in_child runs the parse in a forked child and returns whether it exited, its status and
  // its captured stdout and stderr.
  forked_child::Outcome outcome = options_test::parse_in_child({ "--pop-state", "a.o" });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("quarn: error: unbalanced --push-state/--pop-state\n", outcome.err);
  EXPECT_EQ("errors=1 warnings=0\n", outcome.out);
}

// An unsupported -b format is one counted error for the single input; the callback inspects the
// parsed inputs in the child and prints "not elf" for any other format, so an output holding only
// the count line shows the input was read as ELF.
TEST(Input_arguments, AnUnknownFormatIsReportedForEachInputAndReadAsElf)
{
  forked_child::Outcome outcome =
    options_test::parse_in_child({ "-b", "srec", "a.o" }, [](quarn::Link_command_line& c) {
      if (c.inputs()[0].file().positional().format() != quarn::OBJECT_FORMAT_ELF)
        printf("not elf\n");
    });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ("errors=1 warnings=0\n", outcome.out);
  EXPECT_EQ("quarn: error: format 'srec' not supported; treating as elf "
            "(supported formats: elf, binary)\n",
            outcome.err);
}

// One nesting mistake: the words given to the parser and the text expected after the "quarn: fatal
// error: " prefix.
struct Nesting_case
{
  std::vector<std::string> words;
  const char* message;
};

// gtest finds this PrintTo by argument-dependent lookup and uses it to show each case as its words
// joined with single spaces.
void
PrintTo(const Nesting_case& c, std::ostream* os)
{
  for (size_t i = 0; i < c.words.size(); ++i)
    *os << (i == 0 ? "" : " ") << c.words[i];
}

class Input_nesting : public ::testing::TestWithParam<Nesting_case>
{ };

// Each nesting mistake must end the child with status 1 and exactly one fatal line on stderr.
TEST_P(Input_nesting, IsFatal)
{
  const Nesting_case& c = GetParam();
  forked_child::Outcome outcome = options_test::parse_in_child(c.words);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(1, outcome.status);
  EXPECT_EQ(std::string("quarn: fatal error: ") + c.message + "\n", outcome.err);
}

// In the last case the first "-)" closes the group that "-(" opened, so only the second one finds
// no group to end.
INSTANTIATE_TEST_SUITE_P(
  Words, Input_nesting,
  ::testing::Values(
    Nesting_case{ { "--start-group", "--start-group" }, "May not nest groups" },
    Nesting_case{ { "--start-lib", "--start-group" }, "may not nest groups in libraries" },
    Nesting_case{ { "--start-group", "--start-lib" }, "may not nest libraries in groups" },
    Nesting_case{ { "--start-lib", "--start-lib" }, "may not nest libraries" },
    Nesting_case{ { "--end-group" }, "Group end without group start" },
    Nesting_case{ { "--end-lib" }, "lib end without lib start" },
    Nesting_case{ { "-(", "a.o", "-)", "-)" }, "Group end without group start" }));

// Gives each test a fresh directory under /tmp and removes it with everything in it afterwards.
class Scratch_directory : public ::testing::Test
{
 protected:
  void SetUp() override
  {
    // mkdtemp rewrites the trailing XXXXXX in place, so the buffer must be a writable array; after
    // the call it holds the created path.
    char name[] = "/tmp/quarn-options-test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    this->dir = name;
  }

  void TearDown() override
  {
    // The error_code overload of remove_all reports failure through the code instead of throwing
    // out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(this->dir, ignored);
  }

  // Writes a short regular file so the path exists and is not a directory.
  void make_file(const std::string& path)
  {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("x\n", f);
    fclose(f);
  }

  std::string dir;
};

// The typedef gives the shared fixture a suite name of its own in test listings.
typedef Scratch_directory Run_path_option;

// -R sorts its argument by what the path is: an existing directory and a name that does not exist
// both go to the run path in order, while an existing regular file becomes a just-symbols input
// and stays out of the run path.
TEST_F(Run_path_option, DirectoriesAndMissingNamesGoToTheRunPathFilesAreRead)
{
  std::string file = this->dir + "/syms.o";
  this->make_file(file);
  std::string missing = this->dir + "/missing";
  Parsed parsed({ "-R", this->dir, "-R", file, "-R", missing });

  const quarn::Dir_list& rpath = parsed.options().rpath();
  ASSERT_EQ(2u, rpath.size());
  EXPECT_EQ(this->dir, rpath[0].name());
  EXPECT_EQ(missing, rpath[1].name());

  ASSERT_EQ(1u, parsed.inputs().size());
  EXPECT_EQ(file, parsed.inputs()[0].file().name());
  EXPECT_TRUE(parsed.inputs()[0].file().just_symbols());
}

// Addresses are hex with or without a 0x or 0X prefix and in either case, so "1000" is 0x1000 and
// "0XfF" is 0xff; a later .text entry replaces the earlier one; the full 64-bit maximum fits; and
// lookup needs the whole name, so ".tex" finds nothing.
TEST(Section_start, StoresHexAddressesAndTheLastOneWins)
{
  Parsed parsed({ "--section-start", ".text=0x1000", "--section-start=.data=1000",
                  "--section-start=.bss=0XfF", "--section-start=.text=2000",
                  "--section-start=.top=ffffffffffffffff" });
  uint64_t address = 0;
  ASSERT_TRUE(parsed.options().find_section_start(".text", &address));
  EXPECT_EQ(0x2000u, address);
  ASSERT_TRUE(parsed.options().find_section_start(".data", &address));
  EXPECT_EQ(0x1000u, address);
  ASSERT_TRUE(parsed.options().find_section_start(".bss", &address));
  EXPECT_EQ(0xffu, address);
  ASSERT_TRUE(parsed.options().find_section_start(".top", &address));
  EXPECT_EQ(0xffffffffffffffffu, address);
  EXPECT_FALSE(parsed.options().find_section_start(".rodata", &address));
  EXPECT_FALSE(parsed.options().find_section_start(".tex", &address));
}

// The argument after --section-start and the message expected after the "quarn: error: " prefix.
struct Section_start_case
{
  const char* argument;
  const char* error;
};

void
PrintTo(const Section_start_case& c, std::ostream* os)
{
  *os << "--section-start=" << c.argument;
}

class Section_start_errors : public ::testing::TestWithParam<Section_start_case>
{ };

// A malformed --section-start is a counted error, not a fatal one; the callback prints "stored" if
// any section start was kept, so the expected output proves a rejected value records nothing.
TEST_P(Section_start_errors, AreCountedAndStoreNothing)
{
  const Section_start_case& c = GetParam();
  forked_child::Outcome outcome = options_test::parse_in_child(
    { "--section-start", c.argument }, [](quarn::Link_command_line& cmdline) {
      if (!cmdline.options().section_starts().empty())
        printf("stored\n");
    });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ(std::string("quarn: error: ") + c.error + "\n", outcome.err);
  EXPECT_EQ("errors=1 warnings=0\n", outcome.out);
}

// The error text repeats the argument as written, which is why the trailing-space case shows two
// spaces before "is".
INSTANTIATE_TEST_SUITE_P(
  Arguments, Section_start_errors,
  ::testing::Values(
    Section_start_case{ ".text", "invalid argument to --section-start; must be SECTION=ADDRESS" },
    Section_start_case{ ".text=", "--section-start address missing" },
    Section_start_case{ ".text=0x", "--section-start address missing" },
    Section_start_case{ ".text=0xg1", "--section-start argument 0xg1 is not a valid hex number" },
    Section_start_case{ ".text=12 ", "--section-start argument 12  is not a valid hex number" },
    // Seventeen digits do not fit in 64 bits.
    Section_start_case{ ".text=0x10000000000000000",
                        "--section-start argument 0x10000000000000000 is not a valid hex number" }));

// A pattern is compared with the library's base name and may leave out the ".a": "libfoo" matches
// "/x/libfoo.a" and "libfoo", "libbaz.a" does not match "libbaz.so", and a directory named libfoo
// does not count; ALL matches any library, and with no option nothing is excluded.
TEST(Exclude_libs, MatchesBaseNamesWithOrWithoutTheArchiveSuffix)
{
  {
    Parsed parsed({ "--exclude-libs=libfoo.a" });
    EXPECT_TRUE(parsed.options().is_excluded_library("/x/libfoo.a"));
    EXPECT_FALSE(parsed.options().is_excluded_library("/x/libbar.a"));
  }
  {
    Parsed parsed({ "--exclude-libs", "libfoo:libbaz.a" });
    EXPECT_TRUE(parsed.options().is_excluded_library("/x/libfoo.a"));
    EXPECT_TRUE(parsed.options().is_excluded_library("libfoo"));
    EXPECT_TRUE(parsed.options().is_excluded_library("/y/libbaz.a"));
    EXPECT_FALSE(parsed.options().is_excluded_library("/y/libbaz.so"));
    EXPECT_FALSE(parsed.options().is_excluded_library("/libfoo/x.a"));
  }
  {
    Parsed parsed({ "--exclude-libs=ALL" });
    EXPECT_TRUE(parsed.options().is_excluded_library("/any/lib.a"));
  }
  {
    Parsed parsed({});
    EXPECT_FALSE(parsed.options().is_excluded_library("/x/libfoo.a"));
  }
}

typedef Scratch_directory Sysroot;

// Whether an -L directory counts as a system directory depends on its real path: the symlink
// resolves into root/usr/lib, rootx/lib only shares the text prefix, and root itself is not inside
// itself; -nostdlib keeps the default directories out, so only the three -L entries remain.
TEST_F(Sysroot, DirectoriesWhoseRealPathIsInsideTheSysrootAreSystemDirectories)
{
  std::string root = this->dir + "/root";
  std::filesystem::create_directories(root + "/usr/lib");
  std::filesystem::create_directories(this->dir + "/rootx/lib");
  // The link is created at dir/link and points to root/usr/lib.
  std::filesystem::create_directory_symlink(root + "/usr/lib", this->dir + "/link");

  Parsed parsed({ "--sysroot=" + root, "-L", this->dir + "/link", "-L", this->dir + "/rootx/lib",
                  "-L", root, "-nostdlib" });
  const quarn::Dir_list& dirs = parsed.options().library_path();
  ASSERT_EQ(3u, dirs.size());
  EXPECT_TRUE(dirs[0].is_system_directory());
  EXPECT_FALSE(dirs[1].is_system_directory());
  // The sysroot itself is not inside the sysroot.
  EXPECT_FALSE(dirs[2].is_system_directory());
  // Names given with -L are kept as written.
  EXPECT_EQ(this->dir + "/link", dirs[0].name());

  // The check goes by the file's directory, so a library reached through the link is inside a
  // system directory while one under rootx is not.
  EXPECT_TRUE(parsed.options().in_system_library_directory(this->dir + "/link/libc.so"));
  EXPECT_FALSE(parsed.options().in_system_library_directory(this->dir + "/rootx/lib/libc.so"));
}

// With --sysroot=/s the two default directories are lib and usr/lib under it, both marked as put
// in the sysroot and as system directories; a match must end at a path boundary.
TEST(Default_directories, ArePutInsideTheSysroot)
{
  {
    Parsed parsed({ "--sysroot=/s" });
    const quarn::Dir_list& dirs = parsed.options().library_path();
    ASSERT_EQ(2u, dirs.size());
    EXPECT_EQ("/s/lib", dirs[0].name());
    EXPECT_EQ("/s/usr/lib", dirs[1].name());
    EXPECT_TRUE(dirs[0].put_in_sysroot());
    EXPECT_TRUE(dirs[0].is_system_directory());
    EXPECT_TRUE(parsed.options().in_system_library_directory("/s/usr/lib/libc.so"));
    EXPECT_TRUE(parsed.options().in_system_library_directory("/s/usr/lib"));
    // A directory whose name merely starts the same is another directory.
    EXPECT_FALSE(parsed.options().in_system_library_directory("/s/usr/lib64/libc.so"));
    EXPECT_FALSE(parsed.options().in_system_library_directory("/s/usr/libexec/x.a"));
  }
  {
    // Without a sysroot the root directory is one; "/lib" gets a second slash.
    Parsed parsed({});
    const quarn::Dir_list& dirs = parsed.options().library_path();
    ASSERT_EQ(2u, dirs.size());
    // With sysroot "/", joining it to "/lib" yields "//lib".
    EXPECT_EQ("//lib", dirs[0].name());
    EXPECT_EQ("//usr/lib", dirs[1].name());
    EXPECT_STREQ("/", parsed.options().sysroot());
  }
  {
    // -Y replaces the defaults with its colon-separated list, each entry joined under the sysroot
    // as text: the relative "usr/lib" becomes "/s/usr/lib", and the absolute "/opt" keeps its
    // slash, giving "/s//opt".
    Parsed parsed({ "--sysroot=/s/", "-Y", "usr/lib:/opt" });
    const quarn::Dir_list& dirs = parsed.options().library_path();
    ASSERT_EQ(2u, dirs.size());
    EXPECT_EQ("/s/usr/lib", dirs[0].name());
    EXPECT_EQ("/s//opt", dirs[1].name());
  }
}

} // anonymous namespace
