// Common symbols get their places: the three sort orders, ties by name,
// commons that were overridden, alignment 0, the error for a bad
// --sort-common argument, and the task's lock.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/token.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/script/script.h"
#include "linker/symbols/commons.h"
#include "linker/symbols/symtab.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/symbols/symbols_support.h"

namespace
{

using namespace quarn;
using symbols_test::common;
using symbols_test::defined;
using symbols_test::Link;
using symbols_test::value_of;

// Prints "name@offset" for each of NAMES in the given order, then the
// block's size and alignment.
void
print_allocation(const Global_symbol_table& symtab, const std::vector<const char*>& names)
{
  // Holds the block of the last allocated name printed. Callers pass names that share one block,
  // which is why TlsCommonsGoToTbss prints t and o in separate calls.
  const Output_data* block = nullptr;
  for (const char* name : names)
    {
      const Global_symbol* sym = symtab.find_symbol(name);
      // find_symbol's result is used without a null check, so every name passed must exist. A
      // common that was overridden keeps another origin and is reported as not allocated.
      if (sym->origin() != origin_output_data)
        {
          printf("%s:not-allocated ", name);
          continue;
        }
      block = sym->output_data();
      printf("%s@%u ", name, value_of(sym));
    }
  // When no name was allocated, only the newline is printed.
  if (block != nullptr)
    printf("size %llu align %llu in %s",
           static_cast<unsigned long long>(block->current_data_size_for_child()),
           static_cast<unsigned long long>(block->alignment()),
           block->containing_section() != nullptr ? block->containing_section()->name() : "-");
  printf("\n");
}

TEST(AllocateCommons, SortOrders)
{
  struct Case
  {
    std::vector<const char*> words;
    const char* expected;
  };
  // The commons are a (size 4, align 4), b (16, 8) and c (4, 16). By default the larger sizes go
  // first: b@0, c@16, a@20, ending at 24. Descending alignment gives c@0, b@8 and a@24, ending at
  // 28. Ascending gives a@0, then b@8 after padding, then c@32, ending at 36.
  const Case cases[] = {
    { {}, "a@20 b@0 c@16 size 24 align 16 in .bss\n" },
    { { "--sort-common" }, "a@24 b@8 c@0 size 28 align 16 in .bss\n" },
    { { "--sort-common=descending" }, "a@24 b@8 c@0 size 28 align 16 in .bss\n" },
    { { "--sort-common=ascending" }, "a@0 b@8 c@32 size 36 align 16 in .bss\n" },
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.expected);
      // Each case runs in its own forked child, so the link state one case builds does not carry
      // into the next. The child's exit status, stdout and stderr come back in the Outcome.
      forked_child::Outcome o = forked_child::run([&c]() {
        Link link(c.words);
        link.add(link.relobj("a.o"), { common("a", 4, 4), common("b", 16, 8) });
        link.add(link.relobj("b.o"), { common("c", 4, 16) });
        Script_settings script;
        Output_layout layout(1, &script);
        link.symtab().allocate_commons(&layout, nullptr);
        print_allocation(link.symtab(), { "a", "b", "c" });
        // The trailing 0 expected below shows the commons list is empty after allocation.
        printf("%zu\n", link.symtab().commons().size());
      });
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.out, std::string(c.expected) + "0\n");
    }
}

TEST(AllocateCommons, TiesOverriddenAndUnaligned)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    // y and x tie on size and alignment: by name. z is defined later and
    // gets no space; w has alignment 0 and is placed without alignment.
    link.add(link.relobj("a.o"),
             { common("y", 8, 4), common("x", 8, 4), common("z", 64, 32), common("w", 1, 0) });
    link.add(link.relobj("b.o"), { defined("z", 0) });
    Script_settings script;
    Output_layout layout(1, &script);
    link.symtab().allocate_commons(&layout, nullptr);
    print_allocation(link.symtab(), { "x", "y", "w", "z" });
    // z's owner is b.o, the object whose definition replaced the common.
    printf("z %s\n", link.symtab().find_symbol("z")->object()->name().c_str());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "x@0 y@8 w@16 z:not-allocated size 17 align 4 in .bss\nz b.o\n");
}

TEST(AllocateCommons, ListWithoutCommonsLeftMakesNoSection)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    link.add(link.relobj("a.o"), { common("a", 4, 4) });
    link.add(link.relobj("b.o"), { defined("a", 0) });
    Script_settings script;
    Output_layout layout(1, &script);
    // Every common here was overridden, so no .bss is created and the section list stays empty.
    link.symtab().allocate_commons(&layout, nullptr);
    printf("%s %zu\n", layout.lookup_section_by_name(".bss") == nullptr ? "none" : ".bss",
           layout.section_list().size());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "none 0\n");
}

TEST(AllocateCommons, TlsCommonsGoToTbss)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    symbols_test::Sym t = common("t", 4, 4);
    // Marking the common STT_TLS sends it to a separate .tbss block, apart from o in .bss.
    t.type = elf::STT_TLS;
    link.add(link.relobj("a.o"), { t, common("o", 2, 2) });
    Script_settings script;
    Output_layout layout(1, &script);
    link.symtab().allocate_commons(&layout, nullptr);
    print_allocation(link.symtab(), { "t" });
    print_allocation(link.symtab(), { "o" });
    const Output_section* tbss = layout.lookup_section_by_name(".tbss");
    // By ELF values, type 8 is SHT_NOBITS and flags 0x403 are SHF_WRITE|SHF_ALLOC|SHF_TLS.
    printf("%x %llx\n", tbss->type(), static_cast<unsigned long long>(tbss->flags()));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "t@0 size 4 align 4 in .tbss\no@0 size 2 align 2 in .bss\n8 403\n");
}

TEST(AllocateCommons, BadSortArgumentIsAnErrorAndKeepsSizeOrder)
{
  forked_child::Outcome o = forked_child::run([]() {
    // An unknown --sort-common word counts one error, and placement falls back to the default size
    // order: b@0, then a@16.
    Link link({ "--sort-common=sideways" });
    link.add(link.relobj("a.o"), { common("a", 4, 4), common("b", 16, 8) });
    Script_settings script;
    Output_layout layout(1, &script);
    link.symtab().allocate_commons(&layout, nullptr);
    print_allocation(link.symtab(), { "a", "b" });
    printf("%d\n", link_diagnostics()->error_count());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "a@16 b@0 size 20 align 8 in .bss\n1\n");
  EXPECT_NE(o.err.find("invalid --sort-common argument: sideways"), std::string::npos) << o.err;
}

TEST(AllocateCommons, TaskHoldsItsBlockerUntilDone)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    link.add(link.relobj("a.o"), { common("a", 4, 4) });
    Script_settings script;
    Output_layout layout(1, &script);
    Task_token blocker(true);
    // The blocker gets a blocker count before the task is built, and remove_blocker at the end
    // balances it.
    blocker.add_blocker();
    Allocate_commons_task task(&link.symtab(), &layout, nullptr, &blocker);
    Task_lock_set locks;
    // claim_locks puts exactly the blocker in the lock set. The null blocking_token shows the task
    // waits on no other token before it can run.
    task.claim_locks(&locks);
    printf("%d %s %d %d\n", task.blocking_token() == nullptr, task.task_name().c_str(),
           locks.size(), locks[0] == &blocker);
    task.execute(nullptr);
    print_allocation(link.symtab(), { "a" });
    // The work queue releases the claimed blocker when the task is done.
    blocker.remove_blocker();
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1 Allocate_commons_task 1 1\na@0 size 4 align 4 in .bss\n");
}

} // namespace
