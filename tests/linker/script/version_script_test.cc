/*
 * Checks how Version_script assigns versions to symbol names. Each test builds version nodes
 * through Builder, calls prepare_lookup, then queries get_symbol_version through lookup.
 * prepare_lookup has to run before any lookup. Both helpers capture stderr, so a test can compare
 * the warnings and errors that each step reports. lookup turns each answer into a short string, so
 * one EXPECT_EQ checks both the version and whether the symbol is global or local.
 */
#include "linker/script/script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script_support.h"

namespace
{

using namespace quarn;

// One pattern as Builder hands it to append_pattern: exact marks a quoted name rather than a glob,
// and language is one of C or CXX below.
struct Pattern
{
  const char* text;
  bool exact;
  int language;
};

// Builds a script node by node, the way the parser's actions do.
class Builder
{
 public:
  explicit Builder(Version_script* vs) : vs_(vs) { }

  // An empty pattern vector gives a null list rather than an empty one, so a node with no global
  // or no local block passes null for that side to new_version_tree. Patterns are appended in
  // vector order, with their lengths taken by strlen.
  Version_expression_list* list(std::vector<Pattern> patterns)
  {
    if (patterns.empty())
      return nullptr;
    Version_expression_list* l = vs_->new_expression_list();
    for (const Pattern& p : patterns)
      vs_->append_pattern(l, p.text, strlen(p.text), p.language, p.exact);
    return l;
  }

  // The dependency list is made only when deps is non-empty, otherwise null. A null name registers
  // an anonymous node with length 0, as the last node in DependenciesPrintingAndRelease does.
  void node(const char* name, std::vector<Pattern> global, std::vector<Pattern> local,
            std::vector<const char*> deps = {})
  {
    Version_dependency_list* d = nullptr;
    if (!deps.empty())
      {
        d = vs_->new_dependency_list();
        for (const char* n : deps)
          vs_->append_dependency(d, n, strlen(n));
      }
    // Both pattern lists and the tree are built before register_version, so the version is
    // registered complete.
    Version_tree* t = vs_->new_version_tree(this->list(global), this->list(local));
    vs_->register_version(name, name ? strlen(name) : 0, t, d);
  }

 private:
  Version_script* vs_;
};

// Language codes passed to append_pattern: C for plain names, CXX for patterns matched against
// demangled names.
const int C = 0;
const int CXX = 1;

// "version/global" or "-" when nothing matched, plus what was reported.
std::string
lookup(const Version_script& vs, const char* name, std::string* messages = nullptr)
{
  std::string version;
  bool global = false;
  // Stderr is captured only around the lookup itself, so warnings raised while resolving this one
  // name, such as a conflict between versions, can be returned through messages.
  testing::internal::CaptureStderr();
  bool found = vs.get_symbol_version(name, &version, &global);
  std::string err = testing::internal::GetCapturedStderr();
  if (messages != nullptr)
    *messages = err;
  // When nothing matched, version and global are not read.
  if (!found)
    return "-";
  return version + (global ? "/global" : "/local");
}

std::string
prepare(Version_script* vs)
{
  // Returns whatever prepare_lookup reported. Tests with consistent scripts expect an empty
  // string.
  testing::internal::CaptureStderr();
  vs->prepare_lookup();
  return testing::internal::GetCapturedStderr();
}

class VersionScript : public ::testing::Test
{
 protected:
  // Runs before each test, so the diagnostics are installed before any script is built or queried.
  void SetUp() override { install_script_test_diagnostics(); }
  Version_script vs_;
  // Declared after vs_, so vs_ exists when b_ takes its address.
  Builder b_{ &vs_ };
};

TEST_F(VersionScript, ExactBeatsGlobAndLaterGlobsWin)
{
  b_.node("V1", { { "foo*", false, C }, { "exact", false, C } }, { { "*", false, C } });
  b_.node("V2", { { "foo_bar*", false, C }, { "a*b", true, C }, { "x\\*y", false, C } }, {});
  EXPECT_EQ(prepare(&vs_), "");
  // foo_bar1 matches V1's foo* and V2's foo_bar*, and the later glob, V2's, wins.
  EXPECT_EQ(lookup(vs_, "foo_bar1"), "V2/global");
  EXPECT_EQ(lookup(vs_, "foo1"), "V1/global");
  EXPECT_EQ(lookup(vs_, "exact"), "V1/global");
  // A quoted pattern is a name, not a glob; a backslash quotes a wildcard.
  EXPECT_EQ(lookup(vs_, "a*b"), "V2/global");
  // The quoted a*b matches only the literal name, so axb falls through to V1's local *.
  EXPECT_EQ(lookup(vs_, "axb"), "V1/local");
  EXPECT_EQ(lookup(vs_, "x*y"), "V2/global");
  EXPECT_EQ(lookup(vs_, "other"), "V1/local");
  // Named versions come back in registration order.
  EXPECT_EQ(vs_.version_names(), (std::vector<std::string>{ "V1", "V2" }));
}

// A glob is matched as written, with its backslashes as ordinary bytes: the
// quoting that decides whether a pattern is a glob does not carry over.
TEST_F(VersionScript, GlobsTakeBackslashesLiterally)
{
  b_.node("V1", { { "x\\*y*", false, C }, { "[\\]]*", false, C } }, {});
  prepare(&vs_);
  // The glob is x, backslash, *, y, *. In x\Ay1 the backslash matches itself and A and 1 fill the
  // stars; x*y1 lacks the backslash and, with no default, matches nothing.
  EXPECT_EQ(lookup(vs_, "x\\Ay1"), "V1/global");
  EXPECT_EQ(lookup(vs_, "x*y1"), "-");
  // The bracket [\] holds only a backslash, followed by a literal ] and a star. \]z matches it,
  // but ]z fails at the first byte.
  EXPECT_EQ(lookup(vs_, "\\]z"), "V1/global");
  EXPECT_EQ(lookup(vs_, "]z"), "-");
}

TEST_F(VersionScript, NoDefaultMeansNoMatch)
{
  b_.node("V1", { { "foo", false, C } }, {});
  prepare(&vs_);
  // No version has a local * here, so an unlisted name is not found.
  EXPECT_EQ(lookup(vs_, "bar"), "-");
}

TEST_F(VersionScript, ConflictsAreReported)
{
  b_.node("V1", { { "foo", false, C } }, {});
  b_.node("V2", { { "foo", false, C } }, {});
  EXPECT_EQ(prepare(&vs_), "");
  std::string messages;
  // The same exact name in two versions goes to the first registered one. The warning comes at
  // lookup, not at prepare.
  EXPECT_EQ(lookup(vs_, "foo", &messages), "V1/global");
  EXPECT_EQ(messages, "quarn: warning: using 'V1' as version for 'foo' which is also named in "
                      "version 'V2' in script\n");

  Version_script both;
  Builder(&both).node("V1", { { "foo", false, C } }, { { "foo", false, C } });
  // A name that is both global and local in one version is an error found by prepare_lookup
  // itself.
  EXPECT_EQ(prepare(&both), "quarn: error: 'foo' appears as both a global and a local symbol "
                            "for version 'V1' in script\n");

  Version_script wild;
  Builder(&wild).node("V1", { { "*", false, C } }, {});
  Builder(&wild).node("V2", {}, { { "*", false, C } });
  EXPECT_EQ(prepare(&wild), "quarn: warning: wildcard match appears in both version 'V1' and "
                            "'V2' in script\n");
  // When * is in two versions, the warning comes at prepare, and the later version, V2 with its
  // local *, decides.
  EXPECT_EQ(lookup(wild, "anything"), "V2/local");
}

TEST_F(VersionScript, CxxPatternsMatchDemangledNames)
{
  b_.node("V1", { { "ns::f(int)", true, CXX }, { "ns::*", false, CXX } }, { { "*", false, C } });
  prepare(&vs_);
  // _ZN2ns1fEi demangles to ns::f(int), the exact pattern. _ZN2ns1gEv gives ns::g(), caught by
  // ns::*. xx::f(int) matches neither and falls to the local *.
  EXPECT_EQ(lookup(vs_, "_ZN2ns1fEi"), "V1/global");
  EXPECT_EQ(lookup(vs_, "_ZN2ns1gEv"), "V1/global");
  EXPECT_EQ(lookup(vs_, "_ZN2xx1fEi"), "V1/local");
  // A C name does not demangle and so never matches a C++ pattern.
  EXPECT_EQ(lookup(vs_, "ns"), "V1/local");
}

TEST_F(VersionScript, DependenciesPrintingAndRelease)
{
  b_.node("V1", { { "a", false, C } }, {});
  b_.node("V2", { { "b", true, C }, { "c*", false, CXX } }, { { "*", false, C } }, { "V1" });
  b_.node(nullptr, {}, { { "d", false, C } });
  EXPECT_EQ(vs_.dependencies_of("V2"), (std::vector<std::string>{ "V1" }));
  EXPECT_TRUE(vs_.dependencies_of("V1").empty());
  // An unknown version name yields an empty list rather than an error.
  EXPECT_TRUE(vs_.dependencies_of("nosuch").empty());
  // The anonymous node has no name and is left out of version_names.
  EXPECT_EQ(vs_.version_names(), (std::vector<std::string>{ "V1", "V2" }));

  char* buf = nullptr;
  size_t size = 0;
  // The memstream buffer and size are valid only after fclose and must be released with free.
  FILE* f = open_memstream(&buf, &size);
  vs_.print(f);
  fclose(f);
  std::string text(buf, size);
  free(buf);
  // Exact patterns print quoted, C++ patterns inside an extern "C++" block, and the dependency V1
  // after the closing brace.
  EXPECT_NE(text.find("  V2 {\n    global :\n      \"b\";\n      extern \"C++\" {\n"
                      "        c*;\n      }\n    local :\n      *;\n  }    V1;\n"),
            std::string::npos)
    << text;
  // The anonymous node prints as bare braces. The final brace closes the whole script.
  EXPECT_NE(text.find("  {\n    local :\n      d;\n  };\n}\n"), std::string::npos) << text;

  vs_.release_contents();
  EXPECT_TRUE(vs_.empty());
}

} // anonymous namespace
