// Constructor sets: priorities read from names, the table a set becomes,
// sorting by priority, and sets that an input defines or mixes.
#include <cstring>

#include "scriptlinker/ctorsets.h"
#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/statements.h"
#include "tests/scriptlinker/kestrin_fixture.h"

namespace quarn::kestrin
{
namespace
{

// Fixture with helpers that build set symbols and read back the statements the constructor-set
// builder appends to constructor_statements.
class Ctor_set_test : public Kestrin_test
{
protected:
  // The entry is zeroed and returned by value, so every field except name and type is zero. The
  // default type leaves the set undefined, and only an undefined set gets a table in these tests.
  vusk_link_hash_entry set_symbol(const char* name, vusk_link_hash_type type = vusk_link_hash_undefined)
  {
    vusk_link_hash_entry h;
    memset(&h, 0, sizeof h);
    h.name = name;
    h.type = type;
    return h;
  }

  // The constant values of the set's data statements, in order.
  std::vector<uint64_t> data_values()
  {
    std::vector<uint64_t> values;
    // Non-data statements, such as the alignment and the symbol assignment, are skipped. Only the
    // count, the elements and the terminator appear, in emission order.
    for (stmt* s : statements_of(&constructor_statements))
      if (s->kind == stmt_data)
        values.push_back(reinterpret_cast<data_stmt*>(s)->exp->constant.value);
    return values;
  }
};

TEST_F(Ctor_set_test, PriorityFromName)
{
  struct {
    const char* name;
    int priority;
  } cases[] = {
      {"_GLOBAL__I_65535_0_foo", 65535}, {"__GLOBAL_$D$00100_x", 100}, {"GLOBAL_.I.7", 7},
      {"_GLOBAL__I_foo", -1},           {"_GLOBAL__X_100", -1},       {"_GLOBAL__I$100", -1},
      {"foo", -1},                      {nullptr, -1},
  };
  // The name labels a failing case; null is streamed as "(none)" because streaming a null char
  // pointer is undefined.
  for (const auto& c : cases)
    EXPECT_EQ(c.priority, ctor_priority(c.name)) << (c.name != nullptr ? c.name : "(none)");
}

TEST_F(Ctor_set_test, SetBecomesCountedTable)
{
  vusk_link_hash_entry h = set_symbol("__my_set");
  // Three elements with relocation 1 in the absolute section, added in this order.
  set_add_element(&h, 1, nullptr, &vusk_abs_section, 0x100);
  set_add_element(&h, 1, nullptr, &vusk_abs_section, 0x200);
  set_add_element(&h, 1, nullptr, &vusk_abs_section, 0x300);
  build_constructor_sets();
  std::vector<stmt*> all = statements_of(&constructor_statements);
  // Seven statements: an alignment, the symbol assignment, the count, three elements and the zero
  // terminator.
  ASSERT_EQ(7u, all.size());
  // Aligned, the symbol at the count, then the elements and a zero word.
  EXPECT_EQ(stmt_assignment, all[0]->kind);
  const exp_node* named = reinterpret_cast<assignment_stmt*>(all[1])->exp;
  EXPECT_STREQ("__my_set", named->assign.dst);
  // The count word is emitted as a LONG data statement.
  EXPECT_EQ(LONG, reinterpret_cast<data_stmt*>(all[2])->type);
  // The count 3 comes first, then the element values in the order they were added, then 0.
  EXPECT_EQ((std::vector<uint64_t>{3, 0x100, 0x200, 0x300, 0}), data_values());
  // A second call adds nothing.
  build_constructor_sets();
  EXPECT_EQ(7u, statements_of(&constructor_statements).size());
}

TEST_F(Ctor_set_test, SortedByPriorityKeepingOrderOfEquals)
{
  // With sorting on, the builder orders elements by the priority ctor_priority reads from each
  // element's name.
  constructors_sorted = 1;
  vusk_link_hash_entry h = set_symbol("__ctors");
  set_add_element(&h, 1, "_GLOBAL__I_00100_a", &vusk_abs_section, 1);
  set_add_element(&h, 1, "plain", &vusk_abs_section, 2);
  set_add_element(&h, 1, "_GLOBAL__I_65535_b", &vusk_abs_section, 3);
  set_add_element(&h, 1, "_GLOBAL__I_00100_c", &vusk_abs_section, 4);
  build_constructor_sets();
  // Expected: count 4, then 3 (priority 65535), then 1 and 4 (both 100, kept in the order added),
  // then 2 ("plain", priority -1), then the 0 terminator.
  EXPECT_EQ((std::vector<uint64_t>{4, 3, 1, 4, 2, 0}), data_values());
}

TEST_F(Ctor_set_test, DefinedSetsAndMixedRelocationsAddNothing)
{
  // A set whose symbol is already defined gets no table, so its element 5 never appears.
  vusk_link_hash_entry defined = set_symbol("__defined", vusk_link_hash_defined);
  set_add_element(&defined, 1, nullptr, &vusk_abs_section, 5);
  vusk_link_hash_entry mixed = set_symbol("__mixed");
  set_add_element(&mixed, 1, nullptr, &vusk_abs_section, 6);
  // This element's relocation 2 differs from the set's first element. It is dropped, leaving
  // __mixed with its one element.
  set_add_element(&mixed, 2, nullptr, &vusk_abs_section, 7);
  build_constructor_sets();
  // Only __mixed yields a table: count 1, its element 6, and the terminator.
  EXPECT_EQ((std::vector<uint64_t>{1, 6, 0}), data_values());
}

} // namespace
} // namespace quarn::kestrin
