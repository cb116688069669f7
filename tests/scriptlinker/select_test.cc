// Section selection: pattern matching and the orders of the sort kinds.
#include <cstring>

#include "scriptlinker/select.h"
#include "tests/scriptlinker/kestrin_fixture.h"

namespace quarn::kestrin
{
namespace
{

class Select_test : public Kestrin_test
{
protected:
  vusk_section section(const char* name, unsigned power = 0)
  {
    vusk_section s;
    memset(&s, 0, sizeof s);
    s.name = name;
    s.alignment_power = power;
    return s;
  }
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
  for (const auto& c : cases)
    EXPECT_EQ(c.order, sign(compare_section(c.kind, c.x, c.y)))
        << c.kind << " " << c.x->name << c.x->alignment_power << " " << c.y->name << c.y->alignment_power;
}

TEST_F(Select_test, InitPriorityFromTheLastNumber)
{
  vusk_section i100 = section(".init_array.00100"), i200 = section(".init_array.00200");
  vusk_section c101 = section(".ctors.65434"), c65535 = section(".ctors.00000");
  vusk_section plain = section(".init_array"), word = section(".init_array.x1");
  EXPECT_LT(compare_section(sort_by_init_priority, &i100, &i200), 0);
  EXPECT_LT(compare_section(sort_by_init_priority, &c101, &c65535), 0);
  // Without a number both compare by name.
  EXPECT_LT(compare_section(sort_by_init_priority, &plain, &i100), 0);
  EXPECT_GT(compare_section(sort_by_init_priority, &word, &i100), 0);
}

} // namespace
} // namespace quarn::kestrin
