// Symbol resolution: the decision grid between definitions, references,
// weak, common and shared occurrences, with every diagnostic text, the
// reference bookkeeping and the needed marking of shared objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/symbols/symtab.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/symbols/symbols_support.h"

namespace
{

using namespace quarn;
using symbols_test::common;
using symbols_test::defined;
using symbols_test::Link;
using symbols_test::Sym;
using symbols_test::undefined;

// Where an occurrence comes from.
enum Source
{
  // The values 0 to 3 index straight into the objects array in resolve, so this order must match
  // that array. Only A and B are sent through the relocatable add, so a new source needs handling
  // in both places.
  A,        // relocatable a.o
  B,        // relocatable b.o
  LIB,      // shared liba.so
  LIB2      // shared libb.so
};

// One symbol as it is seen in one input. resolve feeds these to the table in vector order, and
// many cases differ only in that order.
struct Occurrence
{
  Source source;
  Sym sym;
};

// Takes the Sym by value and returns the changed copy, so it wraps the other builders, as in
// with_type(defined(...), elf::STT_TLS).
Sym
with_type(Sym s, unsigned char type)
{
  s.type = type;
  return s;
}

// Copy-and-modify like with_type. The hidden-definition case uses it to show that a shared
// reference does not disturb a hidden regular definition.
Sym
with_visibility(Sym s, unsigned char visibility)
{
  s.visibility = visibility;
  return s;
}

// A global NOTYPE definition in SHN_ABS. Two of these with the same value resolve silently, while
// different values give md_b, as the grid shows.
Sym
absolute(const std::string& name, uint32_t value)
{
  return defined(name, value, elf::STB_GLOBAL, elf::STT_NOTYPE, elf::SHN_ABS);
}

// Adds the occurrences in order; prints where "foo" ends up: its object,
// value, size, binding and the flags resolution maintains.
forked_child::Outcome
resolve(std::vector<const char*> options, const std::vector<Occurrence>& occurrences)
{
  // Each call builds a fresh Link inside forked_child::run. The Outcome gives the exit status, the
  // printed line and standard error, and the tests compare all three.
  return forked_child::run([&options, &occurrences]() {
    Link link(options);
    // All four objects are created even when a case uses fewer, so the needed marks of both shared
    // objects can be printed for every case.
    Object* objects[4] = { link.relobj("a.o"), link.relobj("b.o"), link.dynobj("liba.so"),
                           link.dynobj("libb.so") };
    for (const Occurrence& o : occurrences)
      {
        // Shared sources go through the dynobj add with no versym data, so that add passes a null
        // versym pointer to the table.
        if (o.source == A || o.source == B)
          link.add(static_cast<Sized_relobj_file<32, false>*>(objects[o.source]), { o.sym });
        else
          link.add(static_cast<Sized_dynobj<32, false>*>(objects[o.source]), { o.sym });
      }
    // "none" marks a name that never entered the table. Any occurrence of "foo" creates an entry,
    // so no case here expects it.
    Global_symbol* foo = link.symtab().find_symbol("foo");
    if (foo == nullptr)
      {
        printf("none\n");
        return;
      }
    // Only an origin_object symbol has an object to name, and any other origin prints "-".
    const char* where = foo->origin() == origin_object ? foo->object()->name().c_str() : "-";
    // A trace: a global definition of value 4 from a.o prints "a.o def v4 s0 b1 reg1 dyn0". Here b
    // is the raw ELF binding (1 global, 2 weak), and reg and dyn are in_reg() and in_dyn().
    printf("%s %s v%u s%u b%d reg%d dyn%d", where, foo->is_undefined() ? "undef" : "def",
           symbols_test::value_of(foo), symbols_test::size_of(foo), foo->binding(),
           foo->in_reg(), foo->in_dyn());
    // Printed only once the reference binding is known. In the expected outputs that happens only
    // where regular references meet a shared definition.
    if (foo->reference_binding_known())
      printf(" weakrefs%d", foo->has_weak_references_only());
    // Only indices 2 and 3 are shared objects. A global reference to liba.so's definition prints
    // "needed:liba.so", while a weak-only reference leaves it unmarked.
    for (int i = 2; i < 4; ++i)
      if (objects[i]->is_needed())
        printf(" needed:%s", objects[i]->name().c_str());
    printf("\n");
  });
}

// The error names the later file and the note names the earlier one. The STB_LOCAL case appends
// this text after its own error.
const std::string md_b = "quarn: error: b.o: multiple definition of 'foo'\n"
                         "quarn: a.o: previous definition here\n";

// Each case checks exit status, stdout and stderr exactly. An empty err means nothing may be
// printed.
TEST(Resolve, DecisionGridOutcomesAndMessages)
{
  // Short names for the two bindings the cases vary.
  const unsigned char G = elf::STB_GLOBAL, W = elf::STB_WEAK;
  struct Case
  {
    const char* what;
    std::vector<const char*> options;
    std::vector<Occurrence> occurrences;
    const char* out;
    std::string err;
  };
  // Common traces: common(name, size, align) stores the alignment as the value. So commons 8/4
  // then 16/8 keep a.o with size 16 and value 8, and 16/8 then 8/4 give the same. A weak common
  // followed by a global one takes b.o's own 4/4 with no merging.
  const Case cases[] = {
    { "two definitions", {}, { { A, defined("foo", 4) }, { B, defined("foo", 8) } },
      "a.o def v4 s0 b1 reg1 dyn0\n", md_b },
    { "two definitions, -z muldefs", { "-z", "muldefs" },
      { { A, defined("foo", 4) }, { B, defined("foo", 8) } }, "a.o def v4 s0 b1 reg1 dyn0\n",
      "" },
    { "two definitions, --allow-multiple-definition", { "--allow-multiple-definition" },
      { { A, defined("foo", 4) }, { B, defined("foo", 8) } }, "a.o def v4 s0 b1 reg1 dyn0\n",
      "" },
    { "one object, one place, twice", {},
      { { A, defined("foo", 4) }, { A, defined("foo", 4) } }, "a.o def v4 s0 b1 reg1 dyn0\n",
      "" },
    { "absolute twice, same value", {}, { { A, absolute("foo", 7) }, { B, absolute("foo", 7) } },
      "a.o def v7 s0 b1 reg1 dyn0\n", "" },
    { "absolute twice, other value", {},
      { { A, absolute("foo", 7) }, { B, absolute("foo", 9) } }, "a.o def v7 s0 b1 reg1 dyn0\n",
      md_b },
    { "weak, then global", {}, { { A, defined("foo", 4, W) }, { B, defined("foo", 8, G) } },
      "b.o def v8 s0 b1 reg1 dyn0\n", "" },
    { "global, then weak", {}, { { A, defined("foo", 4, G) }, { B, defined("foo", 8, W) } },
      "a.o def v4 s0 b1 reg1 dyn0\n", "" },
    { "reference, then definition", {}, { { A, undefined("foo") }, { B, defined("foo", 8) } },
      "b.o def v8 s0 b1 reg1 dyn0\n", "" },
    { "definition, then reference", {}, { { A, defined("foo", 4) }, { B, undefined("foo") } },
      "a.o def v4 s0 b1 reg1 dyn0\n", "" },
    { "commons 8 then 16", {}, { { A, common("foo", 8, 4) }, { B, common("foo", 16, 8) } },
      "a.o def v8 s16 b1 reg1 dyn0\n", "" },
    { "commons 8 then 16, --warn-common", { "--warn-common" },
      { { A, common("foo", 8, 4) }, { B, common("foo", 16, 8) } },
      "a.o def v8 s16 b1 reg1 dyn0\n",
      "quarn: warning: b.o: common of 'foo' overidden by larger common\n"
      "quarn: a.o: previous definition here\n" },
    { "commons 16 then 8, --warn-common", { "--warn-common" },
      { { A, common("foo", 16, 8) }, { B, common("foo", 8, 4) } },
      "a.o def v8 s16 b1 reg1 dyn0\n",
      "quarn: warning: b.o: common of 'foo' overriding smaller common\n"
      "quarn: a.o: previous definition here\n" },
    { "equal commons, --warn-common", { "--warn-common" },
      { { A, common("foo", 8, 4) }, { B, common("foo", 8, 4) } },
      "a.o def v4 s8 b1 reg1 dyn0\n",
      "quarn: warning: b.o: multiple common of 'foo'\n"
      "quarn: a.o: previous definition here\n" },
    { "common, then definition, --warn-common", { "--warn-common" },
      { { A, common("foo", 8, 4) }, { B, defined("foo", 12) } }, "b.o def v12 s0 b1 reg1 dyn0\n",
      "quarn: warning: b.o: definition of 'foo' overriding common\n"
      "quarn: a.o: previous definition here\n" },
    { "definition, then common, --warn-common", { "--warn-common" },
      { { A, defined("foo", 12) }, { B, common("foo", 8, 4) } }, "a.o def v12 s0 b1 reg1 dyn0\n",
      "quarn: warning: b.o: common 'foo' overridden by previous definition\n"
      "quarn: a.o: previous definition here\n" },
    { "common, then definition, silent by default", {},
      { { A, common("foo", 8, 4) }, { B, defined("foo", 12) } }, "b.o def v12 s0 b1 reg1 dyn0\n",
      "" },
    { "weak common, then global common: no size merging", {},
      { { A, common("foo", 16, 8, W) }, { B, common("foo", 4, 4, G) } },
      "b.o def v4 s4 b1 reg1 dyn0\n", "" },
    { "TLS, then not TLS", {},
      { { A, with_type(defined("foo", 4), elf::STT_TLS) },
        { B, with_type(undefined("foo"), elf::STT_OBJECT) } },
      "a.o def v4 s0 b1 reg1 dyn0\n",
      "quarn: error: b.o: symbol 'foo' used as both __thread and non-__thread\n"
      "quarn: a.o: previous definition here\n" },
    { "shared definition, then regular definition", {},
      { { LIB, defined("foo", 4) }, { A, defined("foo", 8) } }, "a.o def v8 s0 b1 reg1 dyn1\n",
      "" },
    { "regular definition, then shared one", {},
      { { A, defined("foo", 8) }, { LIB, defined("foo", 4) } }, "a.o def v8 s0 b1 reg1 dyn1\n",
      "" },
    { "two shared definitions: the first stays", {},
      { { LIB, defined("foo", 4) }, { LIB2, defined("foo", 8) } },
      "liba.so def v4 s0 b1 reg0 dyn1\n", "" },
    { "global reference, then weak shared definition", {},
      { { A, undefined("foo", G) }, { LIB, defined("foo", 4, W) } },
      "liba.so def v4 s0 b2 reg1 dyn1 weakrefs0 needed:liba.so\n", "" },
    { "weak reference, then shared definition", {},
      { { A, undefined("foo", W) }, { LIB, defined("foo", 4, G) } },
      "liba.so def v4 s0 b1 reg1 dyn1 weakrefs1\n", "" },
    { "shared definition, then weak and global references", {},
      { { LIB, defined("foo", 4) }, { A, undefined("foo", W) }, { B, undefined("foo", G) } },
      "liba.so def v4 s0 b1 reg1 dyn1 weakrefs0 needed:liba.so\n", "" },
    { "shared reference to a hidden definition is ignored", {},
      { { A, with_visibility(defined("foo", 4), elf::STV_HIDDEN) }, { LIB, undefined("foo") } },
      "a.o def v4 s0 b1 reg1 dyn0\n", "" },
    { "STT_COMMON outside a common section", {},
      { { A, defined("foo", 4) }, { B, with_type(defined("foo", 8), elf::STT_COMMON) } },
      "a.o def v4 s0 b1 reg1 dyn0\n",
      "quarn: warning: STT_COMMON symbol 'foo' in b.o is not in a common section\n" },
    { "local binding among the globals", {},
      { { A, defined("foo", 4) }, { B, defined("foo", 8, elf::STB_LOCAL) } },
      "a.o def v4 s0 b1 reg1 dyn0\n",
      "quarn: error: invalid STB_LOCAL symbol in external symbols\n" + md_b },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = resolve(c.options, c.occurrences);
      // The status stays 0 even in cases whose stderr holds an error, so these diagnostics do not
      // end the child.
      EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
      EXPECT_EQ(o.out, c.out) << c.what;
      EXPECT_EQ(o.err, c.err) << c.what;
    }
}

TEST(Resolve, EveryGridCellOfTwoOccurrencesIsHandled)
{
  // All twelve states against all twelve: no cell may crash or end in an
  // internal error, and the winner follows the row's rule for the first
  // column (a regular global definition always beats what was there, unless
  // that was one too).
  const Sym kinds[12] = {
    defined("foo", 1), defined("foo", 1, elf::STB_WEAK), defined("foo", 1),
    defined("foo", 1, elf::STB_WEAK), undefined("foo"), undefined("foo", elf::STB_WEAK),
    undefined("foo"), undefined("foo", elf::STB_WEAK), common("foo", 4, 4),
    common("foo", 4, 4, elf::STB_WEAK), common("foo", 4, 4), common("foo", 4, 4, elf::STB_WEAK),
  };
  // Index bit 0 picks weak and bit 1 picks shared, through the source choice below. Indices 0-3
  // are definitions, 4-7 references and 8-11 commons. That gives each kind in global/weak and
  // regular/shared form.
  for (int row = 0; row < 12; ++row)
    for (int column = 0; column < 12; ++column)
      {
        // For example, row 6 is a global reference placed in liba.so, and column 9 is a weak
        // common from b.o.
        Source first = (row & 2) != 0 ? LIB : A;
        Source second = (column & 2) != 0 ? LIB2 : B;
        // -z muldefs keeps the definition-against-definition cells from reporting multiple
        // definitions.
        forked_child::Outcome o = resolve({ "-z", "muldefs" },
                                          { { first, kinds[row] }, { second, kinds[column] } });
        // The first failing cell ends the test, and its row,column and stderr appear in the
        // message.
        ASSERT_EQ(o.status, 0) << row << "," << column << ": " << o.err;
        // Column 0 is a global regular definition from b.o, so its line starts with "b.o ". Row 0
        // is excluded because a.o's equal definition stays there.
        if (column == 0 && row != 0)
          EXPECT_EQ(o.out.substr(0, 4), "b.o ") << row << "," << column;
      }
}

} // namespace
