// Input location and library search over a temporary directory tree. The
// directory caches are process-wide and filled once per process, so each
// search runs in a forked child that parses its own -L options, lists the
// directories on a work queue as main does, and prints what it found for the
// parent to compare.
#include "linker/core/dirsearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forked_child.h"
#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/workqueue.h"

namespace
{

using quarn::Directory_search;
using quarn::Input_file;
using quarn::Input_file_spec;

// A task to hold opened files; it is never run.
class Holder : public quarn::Task
{
 public:
  // The task is never queued or run, so these overrides do nothing; it only serves as the owner
  // passed to open and unlock_file in OpenLocatesAndHoldsTheFile.
  quarn::Task_token* blocking_token() override { return nullptr; }
  void claim_locks(quarn::Task_lock_set*) override {}
  void execute(quarn::Workqueue*) override {}
  std::string task_name() const override { return "holder"; }
};

// Sets up the link with WORDS, lists the -L directories on a work queue and
// returns the search. Default directories are left out so that the host's
// libraries never answer.
Directory_search*
set_up_search(std::vector<std::string> words, int threads = 0)
{
  // The diagnostics record is installed before anything else, because reporting before it exists
  // is an internal error, and both parsing and directory listing may report.
  quarn::set_link_errors(new quarn::Diagnostics("quarn"));
  quarn::Link_command_line* cmdline = new quarn::Link_command_line;
  // These words go after the caller's words, so the -L and other options in WORDS are parsed
  // first; --threads is added only when a thread count is asked for, and set_thread_count below
  // picks the count.
  words.push_back("-nostdlib");
  words.push_back("x.o");
  if (threads > 0)
    words.push_back("--threads");
  std::vector<const char*> argv;
  for (const std::string& w : words)
    argv.push_back((new std::string(w))->c_str());
  cmdline->parse_command_line(static_cast<int>(argv.size()), argv.data());
  // The options are published before the search and work queue are built, since both are created
  // from them.
  quarn::set_link_options(&cmdline->options());

  Directory_search* search = new Directory_search;
  quarn::Workqueue* workqueue = new quarn::Workqueue(cmdline->options());
  // initialize queues the listing of each -L directory on the work queue; nothing is read yet, and
  // MisuseIsAnInternalError shows that calling find at this point is an internal error.
  search->initialize(workqueue, &cmdline->options().library_path());
  // The thread count is set after the listings are queued but before they run, so
  // DirectoriesAreListedInParallel lists its 24 directories on 4 threads.
  if (threads > 0)
    workqueue->set_thread_count(threads);
  // run_tasks drains the queue, so every directory has been listed by the time the search is
  // returned.
  workqueue->run_tasks(0);
  return search;
}

class Search_tree : public ::testing::Test
{
 protected:
  void SetUp() override
  {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather than a
    // string literal.
    char dir[] = "/tmp/quarn-dirsearch.XXXXXX";
    // A failed assertion here ends the test before its body runs, so no test ever works with an
    // empty root_.
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
  }

  void TearDown() override
  {
    std::error_code ignored;
    // The error_code overload reports failure instead of throwing, so a tree that cannot be fully
    // removed does not fail the test in teardown.
    std::filesystem::remove_all(root_, ignored);
  }

  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  // Creates the file REL (and its directories).
  void touch(const std::string& rel, const std::string& contents = "x") const
  {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    FILE* f = fopen(path(rel).c_str(), "w");
    // The default contents make every touched file non-empty; OpenLocatesAndHoldsTheFile passes
    // its own text to read it back.
    fputs(contents.c_str(), f);
    fclose(f);
  }

  void make_dir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }

  // "-L" words for the directories RELS.
  std::vector<std::string> dirs(const std::vector<std::string>& rels) const
  {
    std::vector<std::string> words;
    for (const std::string& rel : rels)
      words.push_back("-L" + path(rel));
    return words;
  }

  // Paths in output relative to the tree.
  std::string relative(std::string text) const
  {
    std::string prefix = root_ + "/";
    // Every occurrence is removed, not just the first, so "ROOT/a/libm.a 0 libm.a 0" becomes
    // "a/libm.a 0 libm.a 0", and a line holding two paths loses both prefixes.
    for (size_t at; (at = text.find(prefix)) != std::string::npos;)
      text.replace(at, prefix.size(), "");
    return text;
  }

  std::string root_;
};

// What one location attempt asks for.
struct Locate
{
  const char* name;
  Input_file_spec::Kind kind;
  // A non-empty extra_dir plays the part of a linker script's directory, which locate_file
  // searches before the -L directories.
  const char* extra_dir;  // relative to the tree, or "" for none
  // Becomes the -Bdynamic positional flag inverted, so true asks for a -Bstatic search.
  bool bstatic;
  // The search position to start from; locate_file writes back the position where the file was
  // found, and the cases expect -2 after a failed search.
  int index;
};

// Locates SPEC in a child and prints "PATH INDEX FOUND SYSROOT" or
// "none INDEX". An UNPRIVILEGED child gives up root first.
std::string
locate_in_child(const std::vector<std::string>& words, const Locate& l, std::string* err,
                bool unprivileged = false)
{
  // The lambda runs in the forked child, and whatever it prints on stdout and stderr comes back as
  // outcome.out and outcome.err.
  forked_child::Outcome outcome = forked_child::run([&] {
    // Exit status 3 is kept apart from the others, so a failure to give up root shows up in the
    // parent as a failed status check with the strerror text attached.
    if (unprivileged && !forked_child::drop_root())
      {
        fprintf(stderr, "could not drop root: %s\n", strerror(errno));
        fflush(stderr);
        _exit(3);
      }
    Directory_search* search = set_up_search(words);
    quarn::Positional_options positional;
    positional.set_Bdynamic(!l.bstatic);
    std::string extra = l.extra_dir[0] == '\0' ? std::string() : std::string(l.extra_dir);
    Input_file_spec spec(l.name, l.kind, extra.c_str(), false, positional);
    // The index is copied because locate_file updates it in place; printing it shows where the
    // search stopped.
    int index = l.index;
    bool in_sysroot = false;
    std::string found, path;
    // found is the name that matched (libm.a), while path is the full path to it; the parent
    // strips the root from both.
    if (Input_file::locate_file(*search, &index, spec, &in_sysroot, &found, &path))
      printf("%s %d %s %d", path.c_str(), index, found.c_str(), in_sysroot ? 1 : 0);
    else
      printf("none %d", index);
  });
  // EXPECT rather than ASSERT, so the output and message are still handed back and compared even
  // when the child failed.
  EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.err;
  *err = outcome.err;
  return outcome.out;
}

TEST_F(Search_tree, LibrariesAreSearchedDirectoryByDirectory)
{
  touch("a/libm.a");
  touch("b/libm.so");
  touch("b/libm.a");
  touch("c/libz.so.1");
  // A directory named like the shared object that -ldir would look for; the last case expects it
  // to be skipped.
  make_dir("c/libdir.so");
  // A regular file that is given as a -L directory, so listing it has to be skipped without an
  // error.
  touch("plain-file");

  struct Case
  {
    const char* what;
    std::vector<std::string> dirs;
    std::vector<std::string> options;
    Locate locate;
    const char* expected;
    const char* message;
  };
  const Input_file_spec::Kind lib = Input_file_spec::INPUT_FILE_LIBRARY;
  const Input_file_spec::Kind searched = Input_file_spec::INPUT_FILE_SEARCHED;
  // In "resuming after an incompatible file", -L a is position 0 and -L b is position 1. Starting
  // at index 1 skips a/libm.a, so b/libm.so is found at 1. A missing -l: name is reported by its
  // bare name, while a missing -l name is reported as -lNAME.
  const Case cases[] = {
    { "an archive in an earlier directory beats a shared object in a later one",
      { "a", "b" }, {}, { "m", lib, "", false, 0 }, "a/libm.a 0 libm.a 0", "" },
    { "the shared object first within one directory",
      { "b", "a" }, {}, { "m", lib, "", false, 0 }, "b/libm.so 0 libm.so 0", "" },
    { "-Bstatic looks for archives only", { "b" }, {}, { "m", lib, "", true, 0 },
      "b/libm.a 0 libm.a 0", "" },
    { "-static looks for archives only", { "b" }, { "-static" }, { "m", lib, "", false, 0 },
      "b/libm.a 0 libm.a 0", "" },
    { "-n implies a static search", { "b" }, { "-n" }, { "m", lib, "", false, 0 },
      "b/libm.a 0 libm.a 0", "" },
    { "resuming after an incompatible file", { "a", "b" }, {}, { "m", lib, "", false, 1 },
      "b/libm.so 1 libm.so 0", "" },
    { "-l: looks for exactly that name", { "a", "c" }, {},
      { "libz.so.1", searched, "", false, 0 }, "c/libz.so.1 1 libz.so.1 0", "" },
    { "-l: missing is reported without -l", { "c" }, {},
      { "libz.so.2", searched, "", false, 0 }, "none -2",
      "quarn: error: cannot find libz.so.2\n" },
    { "-l missing everywhere", { "a", "b", "c" }, {}, { "foo", lib, "", false, 0 }, "none -2",
      "quarn: error: cannot find -lfoo\n" },
    { "missing directories and files in the list are passed over silently",
      { "nowhere", "plain-file", "a" }, {}, { "m", lib, "", false, 0 }, "a/libm.a 2 libm.a 0",
      "" },
    { "a directory bearing a candidate's name is passed over", { "c" }, {},
      { "dir", lib, "", false, 0 }, "none -2", "quarn: error: cannot find -ldir\n" },
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      // The -L words come first and the case's options follow, so for example -static is parsed
      // after the directories.
      std::vector<std::string> words = dirs(c.dirs);
      words.insert(words.end(), c.options.begin(), c.options.end());
      std::string err;
      std::string out = relative(locate_in_child(words, c.locate, &err));
      EXPECT_EQ(out, c.expected);
      EXPECT_EQ(err, c.message);
    }
}

// A name from a linker script is looked for in the script's directory first
// (position 0 of the index), then in -L directory k at position k + 1, so
// that resuming one past an incompatible file skips exactly that place.
TEST_F(Search_tree, ScriptDirectoryComesFirstAndResumingSkipsOnePlace)
{
  touch("script/foo.o");
  touch("d/foo.o");
  touch("e/foo.o");
  touch("script/libs.a");
  touch("d/libs.a");

  struct Case
  {
    Locate locate;
    const char* expected;
    const char* message;
  };
  const Input_file_spec::Kind plain = Input_file_spec::INPUT_FILE_PLAIN;
  const Input_file_spec::Kind lib = Input_file_spec::INPUT_FILE_LIBRARY;
  // These strings are kept alive for the whole loop because each Locate holds only their c_str
  // pointers.
  std::string script = path("script");
  // With a trailing slash the script directory must still give the same single-slash path, as the
  // second case expects.
  std::string script_slash = path("script") + "/";
  // A directory that does not exist: nothing is found there, so the search moves on to -L d at
  // position 1.
  std::string elsewhere = path("elsewhere");
  // With -L d and -L e, position 0 is the script directory, 1 is d and 2 is e. Starting at 3
  // leaves nothing to search, so the result is "none -2" plus an error.
  const Case cases[] = {
    { { "foo.o", plain, script.c_str(), false, 0 }, "script/foo.o 0 foo.o 0", "" },
    { { "foo.o", plain, script_slash.c_str(), false, 0 }, "script/foo.o 0 foo.o 0", "" },
    { { "foo.o", plain, script.c_str(), false, 1 }, "d/foo.o 1 foo.o 0", "" },
    { { "foo.o", plain, script.c_str(), false, 2 }, "e/foo.o 2 foo.o 0", "" },
    { { "foo.o", plain, script.c_str(), false, 3 }, "none -2",
      "quarn: error: cannot find foo.o\n" },
    { { "foo.o", plain, elsewhere.c_str(), false, 0 }, "d/foo.o 1 foo.o 0", "" },
    // The same numbering holds for libraries a script names.
    { { "s", lib, script.c_str(), false, 0 }, "script/libs.a 0 libs.a 0", "" },
    { { "s", lib, script.c_str(), false, 1 }, "d/libs.a 1 libs.a 0", "" },
    { { "s", lib, script.c_str(), false, 2 }, "none -2", "quarn: error: cannot find -ls\n" },
    // Absolute names and plain names without a script directory are opened
    // as given, whether they exist or not.
    { { "/no/such/file.o", plain, script.c_str(), false, 0 }, "/no/such/file.o 0 /no/such/file.o 0",
      "" },
    { { "foo.o", plain, "", false, 0 }, "foo.o 0 foo.o 0", "" },
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(c.locate.name) + " from " + std::to_string(c.locate.index));
      std::string err;
      // Every case uses the same -L d -L e list, so the positions stay the same across cases.
      std::string out = relative(locate_in_child(dirs({ "d", "e" }), c.locate, &err));
      EXPECT_EQ(out, c.expected);
      EXPECT_EQ(err, c.message);
    }
}

TEST_F(Search_tree, DirectoriesInTheSysrootAreSystemDirectories)
{
  touch("sys/usr/lib/libq.a");
  touch("sysx/lib/libr.a");
  std::vector<std::string> words = { "--sysroot=" + path("sys"), "-L" + path("sys/usr/lib"),
                                     "-L" + path("sysx/lib") };
  std::string err;
  // The -L under the sysroot gives in_sysroot 1. ROOT/sysx/lib shares the string prefix ROOT/sys
  // but is not inside the sysroot, and it gives 0.
  EXPECT_EQ(relative(locate_in_child(words, { "q", Input_file_spec::INPUT_FILE_LIBRARY, "",
                                                    false, 0 },
                                     &err)),
            "sys/usr/lib/libq.a 0 libq.a 1");
  EXPECT_EQ(relative(locate_in_child(words, { "r", Input_file_spec::INPUT_FILE_LIBRARY, "",
                                                    false, 0 },
                                     &err)),
            "sysx/lib/libr.a 1 libr.a 0");
}

TEST_F(Search_tree, OpenLocatesAndHoldsTheFile)
{
  touch("a/libm.so", "contents");
  touch("sys/lib/libc.a");
  std::vector<std::string> words = { "--sysroot=" + path("sys"), "-L" + path("a"),
                                     "-L" + path("sys/lib") };
  forked_child::Outcome outcome = forked_child::run([&] {
    Directory_search* search = set_up_search(words);
    Holder task;
    quarn::Positional_options positional;
    Input_file_spec m("m", Input_file_spec::INPUT_FILE_LIBRARY, "", false, positional);
    Input_file* input = new Input_file(&m);
    int index = 0;
    // open runs the same search as locate_file, and on success the file is left locked, as the
    // is_locked field printed below shows.
    if (input->open(*search, &task, &index))
      {
        // Eight bytes is the length of "contents", so the comparison covers the whole file.
        unsigned char buffer[8];
        input->file().read_range(0, 8, buffer);
        // The expected "1 1 0 1" reads as: format 1, locked, not found in a system directory, and
        // contents matched.
        printf("%s %s %s %d %d %d %d\n", input->filename().c_str(), input->found_name().c_str(),
               input->name(), input->format(), input->file().is_locked(),
               input->found_in_system_directory(), std::string(buffer, buffer + 8) == "contents");
        // The file is unlocked with the same task that held it while it was opened.
        input->file().unlock_file(&task);
      }

    Input_file_spec c("c", Input_file_spec::INPUT_FILE_LIBRARY, "", false, positional);
    Input_file* libc = new Input_file(&c);
    index = 0;
    // libc.a lies under the sysroot, so it prints in_sysroot 1 and system directory 1.
    if (libc->open(*search, &task, &index))
      printf("%s %d %d\n", libc->found_name().c_str(), libc->is_in_sysroot(),
             libc->found_in_system_directory());

    // A plain name that no directory search applies to.
    Input_file* missing = new Input_file(path("a/missing.o").c_str(), positional);
    index = 0;
    // For a missing file, open returns false and format stays 0, and the diagnostic carries the
    // strerror text.
    printf("%d %d\n", missing->open(*search, &task, &index), missing->format());
  });
  ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.err;
  EXPECT_EQ(relative(outcome.out), "a/libm.so libm.so m 1 1 0 1\n"
                                   "libc.a 1 1\n"
                                   "0 0\n");
  EXPECT_EQ(relative(outcome.err), "quarn: error: cannot open a/missing.o: No such file or directory\n");
}

TEST_F(Search_tree, FilesTraceShowsEveryMiss)
{
  touch("a/libm.a");
  std::vector<std::string> words = dirs({ "a" });
  words.push_back("--debug=files");
  std::string err;
  std::string out = locate_in_child(words, { "m", Input_file_spec::INPUT_FILE_LIBRARY, "",
                                                   false, 0 },
                                    &err);
  EXPECT_EQ(relative(out), "a/libm.a 0 libm.a 0");
  // Only the miss is traced: libm.so is tried before libm.a in a, and the successful open of
  // libm.a prints nothing.
  EXPECT_EQ(relative(err), "quarn: Attempt to open a/libm.so failed\n");
}

TEST_F(Search_tree, DirectoriesAreListedInParallel)
{
  std::vector<std::string> rels;
  for (int i = 0; i < 24; ++i)
    {
      rels.push_back("d" + std::to_string(i));
      touch(rels.back() + "/lib" + std::to_string(i) + ".a");
    }
  forked_child::Outcome outcome = forked_child::run([&] {
    Directory_search* search = set_up_search(dirs(rels), 4);
    // This probes i = 23, 18, 13, 8, 3. Each library sits only in directory i, so finding it at
    // index i shows that listing on several threads keeps the -L order.
    for (int i = 23; i >= 0; i -= 5)
      {
        std::vector<std::string> names(1, "lib" + std::to_string(i) + ".a");
        bool in_sysroot;
        int index = 0;
        std::string found;
        printf("%s %d\n", search->find(names, &in_sysroot, &index, &found).c_str(), index);
      }
  });
  ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.err;
  EXPECT_EQ(relative(outcome.out), "d23/lib23.a 23\nd18/lib18.a 18\nd13/lib13.a 13\n"
                                   "d8/lib8.a 8\nd3/lib3.a 3\n");
}

// Root reads every directory, so the search runs as an ordinary user; the
// tree must let that user in as far as the locked directory.
TEST_F(Search_tree, UnreadableDirectoryIsAnError)
{
  make_dir("locked");
  // mkdtemp creates the root as mode 0700, so it is opened to others here; otherwise the user who
  // is not root could not reach the locked directory at all.
  ASSERT_EQ(0, chmod(root_.c_str(), 0755));
  ASSERT_EQ(0, chmod(path("locked").c_str(), 0));
  std::string err;
  std::string out = locate_in_child(dirs({ "locked" }),
                                    { "m", Input_file_spec::INPUT_FILE_LIBRARY, "", false, 0 },
                                    &err, true);
  // Restoring the mode lets TearDown's remove_all empty the directory; it is done before the
  // checks so that a failed expectation still leaves the tree removable.
  chmod(path("locked").c_str(), 0700);
  EXPECT_EQ(out, "none -2");
  // An unreadable directory is reported while it is listed, and then again as a failed search for
  // -lm.
  EXPECT_EQ(relative(err), "quarn: error: locked: can not read directory: Permission denied\n"
                           "quarn: error: cannot find -lm\n");
}

TEST_F(Search_tree, FindInDirectoryListTakesTheFirstThatExists)
{
  touch("x/inc.ld");
  touch("y/inc.ld");
  touch("y/other.ld");
  quarn::Dir_list list;
  list.push_back(quarn::Library_directory(path("w").c_str(), false));
  list.push_back(quarn::Library_directory(path("y").c_str(), false));
  // The directory given as the third argument is tried before the list. The list's missing "w" is
  // passed over, and y is used when x lacks the name.
  EXPECT_EQ(quarn::find_in_directory_list("inc.ld", list, path("x")), path("x/inc.ld"));
  EXPECT_EQ(quarn::find_in_directory_list("inc.ld", list, ""), path("y/inc.ld"));
  EXPECT_EQ(quarn::find_in_directory_list("other.ld", list, path("x")), path("y/other.ld"));
  // When nothing is found, the name comes back unchanged rather than empty.
  EXPECT_EQ(quarn::find_in_directory_list("none.ld", list, path("x")), "none.ld");
}

TEST(InputFile, WillBeSearched)
{
  struct Case
  {
    const char* name;
    Input_file_spec::Kind kind;
    const char* extra_dir;
    bool searched;
  };
  const Case cases[] = {
    { "x.o", Input_file_spec::INPUT_FILE_PLAIN, "", false },
    { "/abs/x.o", Input_file_spec::INPUT_FILE_PLAIN, "/script", false },
    { "x.o", Input_file_spec::INPUT_FILE_PLAIN, "/script", true },
    { "m", Input_file_spec::INPUT_FILE_LIBRARY, "", true },
    { "libz.so.1", Input_file_spec::INPUT_FILE_SEARCHED, "", true },
  };
  for (const Case& c : cases)
    {
      Input_file_spec spec(c.name, c.kind, c.extra_dir, false, quarn::Positional_options());
      Input_file input(&spec);
      // Only plain names with a script directory that are not absolute, plus every -l and -l:
      // name, go through the directory search.
      EXPECT_EQ(input.will_be_searched(), c.searched) << c.name << " " << c.extra_dir;
    }
}

// Each misuse runs in its own child and must end it with status 1 and an internal-error message.
TEST(DirectorySearch, MisuseIsAnInternalError)
{
  const std::function<void()> cases[] = {
    // Searching before the directories are read.
    [] {
      quarn::set_link_errors(new quarn::Diagnostics("quarn"));
      quarn::Link_command_line* cmdline = new quarn::Link_command_line;
      // Here there is no -nostdlib and run_tasks is never called, so find runs on a search whose
      // directories were never listed.
      const char* words[] = { "-L/tmp", "x.o" };
      cmdline->parse_command_line(2, words);
      quarn::set_link_options(&cmdline->options());
      Directory_search* search = new Directory_search;
      quarn::Workqueue* workqueue = new quarn::Workqueue(cmdline->options());
      search->initialize(workqueue, &cmdline->options().library_path());
      bool in_sysroot;
      int index = 0;
      std::string found;
      search->find(std::vector<std::string>(1, "x"), &in_sysroot, &index, &found);
    },
    // Initialising twice.
    [] {
      Directory_search* search = set_up_search({});
      // link_parameters already holds the options that set_up_search published, so the second
      // initialize reuses the same library path.
      quarn::Workqueue* workqueue = new quarn::Workqueue(quarn::link_parameters->options());
      search->initialize(workqueue, &quarn::link_parameters->options().library_path());
    },
  };
  for (const auto& misuse : cases)
    {
      forked_child::Outcome outcome = forked_child::run(misuse);
      EXPECT_TRUE(outcome.exited);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err.rfind("quarn: internal error in ", 0), 0u) << outcome.err;
    }
}

} // namespace
