/*
 * Tests the argument-vector helpers: argv_from_string splitting with shell-like quoting, growth of
 * the vector, the null cases of argv_copy, argv_length and argv_release, and argv_write_to_file
 * output that the splitter reads back. The ResponseFiles fixture writes response files into a
 * fresh temporary directory and runs argv_expand_response_files on a private copy of the
 * arguments, checking that the caller's array and strings stay untouched. Cases where expansion
 * ends the process run under run_in_child, so their exit status and standard error can be checked.
 */
#include "common/argv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

using Words = std::vector<std::string>;

// Copies the strings up to the null terminator; a null vector yields an empty list, so results
// compare directly.
Words words_of(char* const* argv) {
  Words words;
  for (; argv != nullptr && *argv != nullptr; ++argv)
    words.push_back(*argv);
  return words;
}

// Releases the vector at once and returns owned copies, so no case keeps the library's allocation.
Words split(const char* text) {
  char** argv = argv_from_string(text);
  Words words = words_of(argv);
  argv_release(argv);
  return words;
}

TEST(ArgvFromString, SplitsWithShellLikeQuoting) {
  struct Case {
    const char* input;
    Words expected;
  } cases[] = {
      {"", {""}},
      {" \t\n ", {""}},
      {"a", {"a"}},
      {"  one \t\v\f\r\n two  ", {"one", "two"}},
      {"'a b'", {"a b"}},
      {"a\\ b c", {"a b", "c"}},
      {"pre\"mid dle\"post x", {"premid dlepost", "x"}},
      {"'it\\'s on' z", {"it's on", "z"}},       // backslash works inside quotes
      {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
      {"'\"' \"'\"", {"\"", "'"}},
      {"'unterminated quote", {"unterminated quote"}},
      {"\"open double", {"open double"}},
      {"trailing\\", {"trailing"}},
      {"\\\\", {"\\"}},
      {"''", {""}},                               // quotes make an empty word
      {"a '' b", {"a", "", "b"}},
      {"x\xff\x01y", {"x\xff\x01y"}},             // only the six blanks split
  };
  for (const Case& c : cases)
    EXPECT_EQ(split(c.input), c.expected) << "input [" << c.input << "]";
  // A null string gives a null vector, while the empty string above gives one empty word.
  EXPECT_EQ(argv_from_string(nullptr), nullptr);
}

TEST(ArgvFromString, GrowsPastEachDoublingOfTheVector) {
  // 7 words fill the first 8 slots; 15 and 31 the next sizes.
  for (int count : {7, 8, 15, 16, 31, 32, 100}) {
    std::string text;
    Words expected;
    for (int i = 0; i < count; ++i) {
      expected.push_back("w" + std::to_string(i));
      // Each word is followed by a space, so the text ends in a blank; expected still holds
      // exactly count words, so a trailing blank adds no empty word.
      text += expected.back() + " ";
    }
    char** argv = argv_from_string(text.c_str());
    EXPECT_EQ(argv_length(argv), count);
    EXPECT_EQ(words_of(argv), expected);
    argv_release(argv);
  }
}

TEST(ArgvVector, CopyLengthAndReleaseHandleNull) {
  EXPECT_EQ(argv_copy(nullptr), nullptr);
  EXPECT_EQ(argv_length(nullptr), 0);
  argv_release(nullptr);

  const char* strings[] = {"prog", "-o", "out", nullptr};
  char** original = const_cast<char**>(strings);
  char** copy = argv_copy(original);
  ASSERT_EQ(argv_length(copy), 3);
  // Each copied string has its own storage, so no pointer matches the original's.
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(copy[i], original[i]);
  EXPECT_EQ(words_of(copy), (Words{"prog", "-o", "out"}));
  EXPECT_EQ(copy[3], nullptr);
  argv_release(copy);
}

TEST(ArgvWriteToFile, RoundTripsThroughTheSplitter) {
  const Words words = {"plain", "two words", "it's", "\"quoted\"", "back\\slash",
                       "tab\there", "new\nline", "", "last"};
  std::vector<char*> argv;
  for (const std::string& w : words)
    argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);

  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  // Zero means success; the words go into a temporary file that is then read back whole.
  ASSERT_EQ(argv_write_to_file(argv.data(), f), 0);
  rewind(f);
  std::string text;
  for (int c; (c = fgetc(f)) != EOF;)
    text += static_cast<char>(c);
  fclose(f);

  // The first 17 characters are plain and a newline (6), then two, an escaped blank, words and a
  // newline (11): one word per line, with the blank escaped by a backslash.
  EXPECT_EQ(text.substr(0, 17), "plain\ntwo\\ words\n");
  Words expected = words;
  expected.erase(expected.begin() + 7);  // an empty word is only a newline
  // Splitting the file back must give every word except the empty one at index 7.
  EXPECT_EQ(split(text.c_str()), expected);
}

TEST(ArgvWriteToFile, ReportsNullStreamAndWriteFailure) {
  const char* strings[] = {"a", nullptr};
  char** argv = const_cast<char**>(strings);
  EXPECT_EQ(argv_write_to_file(argv, nullptr), 1);

  FILE* full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // /dev/full refuses every write; with buffering off the failure shows during the call instead of
  // only at fclose.
  setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(argv_write_to_file(argv, full), 1);
  fclose(full);
}

// Each test gets a fresh directory under /tmp, deleted with everything in it afterwards.
class ResponseFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quarn-argv.XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }

  std::string write(const char* name, const std::string& text) {
    std::string p = dir_ + "/" + name;
    // The stream is a temporary closed at the end of this statement, so the file is complete
    // before any expansion reads it.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string at(const char* name) { return "@" + dir_ + "/" + name; }

  // Expands ARGS (program name first) and checks that the caller's vector
  // and strings were left alone; returns the words after expansion.
  Words expand(const Words& args, bool* replaced = nullptr) {
    // Writable copies of ARGS back the vector; before keeps the original pointers so any change to
    // the caller's array shows.
    std::vector<std::string> storage = args;
    std::vector<char*> argv;
    for (std::string& s : storage)
      argv.push_back(&s[0]);
    argv.push_back(nullptr);
    std::vector<char*> before = argv;

    int argc = static_cast<int>(args.size());
    char** vec = argv.data();
    // Passes argc and the vector by address so the function can substitute a vector of a different
    // length.
    argv_expand_response_files(&argc, &vec);

    EXPECT_EQ(argv, before) << "the caller's array changed";
    EXPECT_EQ(storage, args) << "the caller's strings changed";
    EXPECT_EQ(argc, argv_length(vec));
    Words result = words_of(vec);
    if (replaced != nullptr)
      *replaced = vec != argv.data();
    // Only a replacement vector is released; the original belongs to storage and argv here.
    if (vec != argv.data())
      argv_release(vec);
    return result;
  }

  std::string dir_;
};

TEST_F(ResponseFiles, ArgumentsThatAreNotFilesStay) {
  bool replaced = true;
  // A lone @ and an @ naming a missing file are kept as literal arguments.
  EXPECT_EQ(expand({"prog", "a", "@", at("missing"), "b"}, &replaced),
            (Words{"prog", "a", "@", at("missing"), "b"}));
  EXPECT_FALSE(replaced) << "no file read, so the caller's vector stays";

  // Index 0 is the program name and is never expanded.
  write("name", "x");
  EXPECT_EQ(expand({at("name")}), (Words{at("name")}));
}

TEST_F(ResponseFiles, WordsTakeThePlaceOfTheArgumentInOrder) {
  // The file's words follow the splitter's quoting, so 'out file' and the double-quoted -L dir
  // each stay one word.
  write("opts", "-o 'out file'\n  --gc-sections\t\"-L dir\"\n");
  bool replaced = false;
  EXPECT_EQ(expand({"prog", "first", at("opts"), "last"}, &replaced),
            (Words{"prog", "first", "-o", "out file", "--gc-sections",
                   "-L dir", "last"}));
  EXPECT_TRUE(replaced);

  // The same file twice, and at the very end of the vector.
  EXPECT_EQ(expand({"prog", at("opts"), at("opts")}),
            (Words{"prog", "-o", "out file", "--gc-sections", "-L dir", "-o",
                   "out file", "--gc-sections", "-L dir"}));
}

TEST_F(ResponseFiles, BlankOrEmptyFileRemovesTheArgument) {
  write("blank", " \n\t\n  ");
  write("empty", "");
  // Both files yield no words, so their arguments disappear and the rest close up.
  EXPECT_EQ(expand({"prog", at("blank"), "a", at("empty"), "b"}),
            (Words{"prog", "a", "b"}));
  // The argument that moves up into the freed slot is examined too.
  write("x", "X");
  EXPECT_EQ(expand({"prog", at("empty"), at("x")}), (Words{"prog", "X"}));
}

TEST_F(ResponseFiles, NestedFilesExpandInPlace) {
  write("inner", "i1 i2");
  // The middle file names the inner file and a missing one; the missing one stays literal in the
  // result.
  write("middle", "m1 " + at("inner") + " m2 @" + dir_ + "/missing");
  write("outer", at("middle") + " o1");
  EXPECT_EQ(expand({"prog", "a", at("outer"), "z"}),
            (Words{"prog", "a", "m1", "i1", "i2", "m2", "@" + dir_ + "/missing",
                   "o1", "z"}));
}

TEST_F(ResponseFiles, BudgetAllowsUpTo1999AtArguments) {
  write("empty", "");
  // 2000 entries: the program name plus 1999 arguments naming the empty file, the most the budget
  // allows.
  Words args(1 + 1999, at("empty"));
  args[0] = "prog";
  EXPECT_EQ(expand(args), (Words{"prog"}));

  // The 2000th '@' argument ends the run, whether or not its file exists.
  args.push_back("@" + dir_ + "/missing");
  // The extra argument ends the process, so it runs in a child; the message begins with argv[0].
  Child_result r = run_in_child([&] { expand(args); });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.error_text, "prog: error: too many @-files encountered\n");
}

TEST_F(ResponseFiles, FileNamingItselfEndsTheProcess) {
  // The file names itself, so expansion repeats until the same budget runs out.
  write("self", "a " + at("self"));
  Child_result r = run_in_child([&] { expand({"mylinker", at("self")}); });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.error_text, "mylinker: error: too many @-files encountered\n");
}

TEST_F(ResponseFiles, DirectoryEndsTheProcess) {
  Child_result r = run_in_child([&] { expand({"mylinker", "x", "@" + dir_}); });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.error_text, "mylinker: error: @-file refers to a directory\n");
}

TEST_F(ResponseFiles, UnseekableFileStaysAsAnArgument) {
  std::string fifo = dir_ + "/fifo";
  // A FIFO cannot be seeked, so expansion must leave its argument in place.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Keep a writer open so that opening the FIFO for reading does not block.
  Child_result r = run_in_child([&] {
    FILE* writer = fopen(fifo.c_str(), "r+");
    if (writer == nullptr)
      _exit(2);
    Words result = expand({"prog", "@" + fifo});
    // The child reports through its exit status: 0 when the arguments came back unchanged, 3
    // otherwise, 2 if the FIFO could not be opened.
    _exit(result == Words{"prog", "@" + fifo} ? 0 : 3);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 0) << r.error_text;
}

}  // namespace
