// Section selection: pattern matching and the orders of the sort kinds.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "scriptlinker/handles.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/select.h"
#include "tests/scriptlinker/kestrin_fixture.h"

namespace quarn::kestrin
{
namespace
{

class Select_test : public Kestrin_test
{
protected:
  // A zeroed section with only a name and an alignment power, which is all that pattern matching
  // and section comparison need here.
  vusk_section section(const char* name, unsigned power = 0)
  {
    vusk_section s;
    memset(&s, 0, sizeof s);
    s.name = name;
    s.alignment_power = power;
    return s;
  }
  // Reduces compare_section results of any size to -1, 0 or 1.
  int sign(int v) { return (v > 0) - (v < 0); }
};

TEST_F(Select_test, PatternsGlobOrCompareExactly)
{
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {".text", ".text", true},     {".text", ".text.a", false}, {".text.*", ".text.a", true},
      {".text.*", ".text", false},  {"*", "anything", true},      {".d?ta", ".data", true},
      {".[bd]ss", ".bss", true},    {".[bd]ss", ".css", false},   {"libc.a", "libc.a", true},
  };
  // Patterns with *, ? or [...] are globbed and others are compared whole, so ".text" misses
  // ".text.a", and ".text.*" misses ".text" because it needs the dot.
  for (const auto& c : cases)
    EXPECT_EQ(c.match, pattern_match(c.pattern, c.name)) << c.pattern << " " << c.name;
}

TEST_F(Select_test, SortKindsOrderSections)
{
  vusk_section a4 = section(".a", 4), a2 = section(".a", 2), b4 = section(".b", 4), b2 = section(".b", 2);
  struct {
    sort_kind kind;
    const vusk_section* x;
    const vusk_section* y;
    int order;
  } cases[] = {
      {sort_by_name, &a2, &b4, -1},
      {sort_by_alignment, &a2, &b4, 1},
      {sort_by_alignment, &b4, &a2, -1},
      {sort_by_name_alignment, &a2, &a4, 1},
      {sort_by_name_alignment, &b4, &a2, 1},
      {sort_by_alignment_name, &b4, &a4, 1},
      {sort_by_alignment_name, &b2, &a4, 1},
  };
  // sort_by_alignment puts the larger alignment first, so a2 sorts after b4; each two-key kind
  // falls back to its second key, so name then alignment puts a4 before a2, and alignment then
  // name puts a4 before b4 and b2 after a4.
  for (const auto& c : cases)
    EXPECT_EQ(c.order, sign(compare_section(c.kind, c.x, c.y)))
        << c.kind << " " << c.x->name << c.x->alignment_power << " " << c.y->name << c.y->alignment_power;
}

TEST_F(Select_test, InitPriorityFromTheLastNumber)
{
  vusk_section i100 = section(".init_array.00100"), i200 = section(".init_array.00200");
  vusk_section c101 = section(".ctors.65434"), c65535 = section(".ctors.00000");
  vusk_section plain = section(".init_array"), word = section(".init_array.x1");
  // .init_array numbers sort upward, while .ctors numbers count the other way, 65535 minus the
  // number: .ctors.65434 is priority 101 and comes before .ctors.00000 at 65535.
  EXPECT_LT(compare_section(sort_by_init_priority, &i100, &i200), 0);
  EXPECT_LT(compare_section(sort_by_init_priority, &c101, &c65535), 0);
  // Without a number both compare by name.
  EXPECT_LT(compare_section(sort_by_init_priority, &plain, &i100), 0);
  EXPECT_GT(compare_section(sort_by_init_priority, &word, &i100), 0);
}

// Loaded files made by hand, and a selector's walk written down as
// "file:section:spec" (spec by its position, from 0).
class Walk_test : public Kestrin_test
{
protected:
  void SetUp() override
  {
    Kestrin_test::SetUp();
    // loaded_files is a global list head, and clearing it keeps files from other tests out of the
    // walk.
    loaded_files = nullptr;
  }
  // The files die with the fixture.
  void TearDown() override { loaded_files = nullptr; }

  void add_file(const char* name, std::vector<const char*> sections)
  {
    // Each file is three linked records: a vusk holding its sections, a library_file pointing to
    // it and an input_file_stmt pointing to that; the deques keep their addresses fixed as more
    // are added.
    vusk& lib = libs_.emplace_back();
    memset(&lib, 0, sizeof lib);
    lib.filename = name;
    for (const char* s : sections)
      add_section(&lib, s);
    library_file& ref = refs_.emplace_back();
    memset(&ref, 0, sizeof ref);
    ref.filename = name;
    ref.lib = &lib;
    input_file_stmt& f = files_.emplace_back();
    memset(&f, 0, sizeof f);
    f.filename = name;
    f.file = &ref;
    // Appending at the tail of next_loaded keeps loaded_files in the order add_file was called,
    // which the walk tests rely on.
    input_file_stmt** tail = &loaded_files;
    while (*tail != nullptr)
      tail = &(*tail)->next_loaded;
    *tail = &f;
  }

  void add_section(vusk* lib, const char* name)
  {
    vusk_section& s = sections_.emplace_back();
    memset(&s, 0, sizeof s);
    s.name = name;
    s.owner = lib;
    // Sections go to the end of the owner's list, and section_count is kept equal to the list's
    // length.
    vusk_section** tail = &lib->sections;
    while (*tail != nullptr)
      tail = &(*tail)->next;
    *tail = &s;
    ++lib->section_count;
  }

  section_selector_stmt* selector(std::vector<const char*> names)
  {
    section_selector_stmt& sel = selectors_.emplace_back();
    memset(&sel, 0, sizeof sel);
    // Specs are chained in the order given; a null name gives a spec with no name, and an empty
    // list leaves sel.specs null.
    section_spec** tail = &sel.specs;
    for (const char* n : names) {
      section_spec& spec = specs_.emplace_back();
      memset(&spec, 0, sizeof spec);
      spec.spec.name = n;
      *tail = &spec;
      tail = &spec.next;
    }
    return &sel;
  }

  std::vector<std::string> walk(section_selector_stmt* sel)
  {
    std::vector<std::string> seen;
    // A captureless lambda converts to the callback pointer, and the results come back through the
    // data argument.
    walk_selector(
        sel,
        [](section_selector_stmt* sel, section_spec* spec, vusk_section* s, input_file_stmt* f, void* data) {
          // The spec's position is found by counting from sel->specs, and a null spec is written
          // as -1.
          int nth = 0;
          for (section_spec* p = sel->specs; p != spec && p != nullptr; p = p->next)
            ++nth;
          static_cast<std::vector<std::string>*>(data)->push_back(std::string(f->filename) + ":" + s->name + ":" +
                                                                  std::to_string(spec == nullptr ? -1 : nth));
        },
        &seen);
    return seen;
  }

  std::deque<vusk> libs_;
  std::deque<library_file> refs_;
  std::deque<input_file_stmt> files_;
  std::deque<vusk_section> sections_;
  std::deque<section_selector_stmt> selectors_;
  std::deque<section_spec> specs_;
  std::deque<name_list> names_;
};

TEST_F(Walk_test, FilesInOrderSectionsInOrderEverySpecThatMatches)
{
  add_file("one.o", {".a1", ".b", ".c", ".a2"});
  add_file("two.o", {".b", ".a1", ".b"});
  using V = std::vector<std::string>;
  // Files come in load order, and each file's sections in their own order; a section that no spec
  // matches, such as .c here, is never offered.
  EXPECT_EQ(walk(selector({".b", ".a*"})),
            (V{"one.o:.a1:1", "one.o:.b:0", "one.o:.a2:1", "two.o:.b:0", "two.o:.a1:1", "two.o:.b:0"}));
  // A section that two specs match is offered once for each, in spec order.
  EXPECT_EQ(walk(selector({".?", ".b", ".[!b]*"})),
            (V{"one.o:.a1:2", "one.o:.b:0", "one.o:.b:1", "one.o:.c:0", "one.o:.c:2", "one.o:.a2:2",
               "two.o:.b:0", "two.o:.b:1", "two.o:.a1:2", "two.o:.b:0", "two.o:.b:1"}));
  // A spec without a name takes every section; no spec at all, too.
  EXPECT_EQ(walk(selector({nullptr})).size(), 7u);
  // Seven is every section: four in one.o and three in two.o.
  EXPECT_EQ(walk(selector({})).size(), 7u);
}

TEST_F(Walk_test, LaterFilesAndSectionsAreSeenByAnEarlierSelector)
{
  add_file("one.o", {".text", ".data"});
  section_selector_stmt* sel = selector({".text*", ".rodata"});
  using V = std::vector<std::string>;
  // The selector reads the file and section lists on every walk, so sections and files added after
  // it was made turn up on the next walk.
  EXPECT_EQ(walk(sel), (V{"one.o:.text:0"}));
  add_section(&libs_.front(), ".text.late");
  add_file("two.o", {".rodata", ".text.hot"});
  EXPECT_EQ(walk(sel), (V{"one.o:.text:0", "one.o:.text.late:0", "two.o:.rodata:1", "two.o:.text.hot:0"}));
}

TEST_F(Walk_test, ExcludedFilesPerSelectorAndPerSpec)
{
  add_file("one.o", {".text", ".data"});
  add_file("two.o", {".text", ".data"});
  name_list& two = names_.emplace_back();
  two.next = nullptr;
  two.name = "tw?.o";
  using V = std::vector<std::string>;
  section_selector_stmt* sel = selector({".text", ".data"});
  // An exclude on one spec drops two.o only for .text, so two.o's .data still comes through the
  // second spec.
  sel->specs->spec.exclude = &two;
  EXPECT_EQ(walk(sel), (V{"one.o:.text:0", "one.o:.data:1", "two.o:.data:1"}));
  sel = selector({".text", ".data"});
  // exclude_files on the selector drops two.o for every spec, and file_pattern keeps only the
  // files that match it.
  sel->exclude_files = &two;
  EXPECT_EQ(walk(sel), (V{"one.o:.text:0", "one.o:.data:1"}));
  sel = selector({".data"});
  sel->file_pattern = "two.o";
  EXPECT_EQ(walk(sel), (V{"two.o:.data:0"}));
}

} // namespace
} // namespace quarn::kestrin
