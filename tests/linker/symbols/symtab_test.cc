// Adding symbols: versions and default versions, forwarders, --wrap, shared
// objects with versym data and weak aliases, discarded sections,
// --just-symbols, demotion, commons, tracing, malformed input; the symbol
// record's accessors and predicates; the undefined-reference adapters; and
// clang-built objects read by the input code.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/output/output.h"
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

// Shorthand for weak binding, used in the weak-alias symbol lists below.
const unsigned char W = elf::STB_WEAK;

// Names the object that owns a symbol, for compact printed checks: "none" for a null pointer (a
// failed lookup), "-" for a symbol whose origin is not an object, otherwise the object's name.
const char*
owner(const Global_symbol* sym)
{
  if (sym == nullptr)
    return "none";
  // The returned pointer points into the object's own name string, so it stays valid only as long
  // as that object does, which here is the whole child.
  return sym->origin() == origin_object ? sym->object()->name().c_str() : "-";
}

TEST(AddSymbols, VersionedNamesAndDefaultVersions)
{
  // The lambda runs in a forked child; its stdout, stderr and exit status come back in the
  // Outcome, and the assertions after the call check all three.
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    Global_symbol_table& symtab = link.symtab();
    // foo@@V1, then plain foo from another object: one record.
    link.add(link.relobj("a.o"), { defined("foo@@V1", 4) });
    link.add(link.relobj("b.o"), { undefined("foo") });
    Global_symbol* foo = symtab.find_symbol("foo");
    // Expected "1 a.o foo@@V1 0": the plain reference from b.o lands on the same record as (foo,
    // V1), owned by a.o, without becoming a forwarder.
    printf("1 %d %s %s %d\n", foo == symtab.find_symbol("foo", "V1"), owner(foo),
           foo->versioned_name().c_str(), foo->is_forwarder());

    // Plain bar referenced first, bar@@V1 defined later: merged into one.
    link.add(link.relobj("c.o"), { undefined("bar") });
    // p[0] is the record returned for bar@@V1; comparing it with the plain lookup shows that the
    // record c.o's reference created was reused, not shadowed.
    std::vector<Global_symbol*> p = link.add(link.relobj("d.o"), { defined("bar@@V1", 8) });
    Global_symbol* bar = symtab.find_symbol("bar");
    printf("2 %d %d %s %s\n", bar == symtab.find_symbol("bar", "V1"), bar == p[0], owner(bar),
           bar->versioned_name().c_str());

    // baz@V1 (not default) only enters (baz, V1).
    link.add(link.relobj("e.o"), { defined("baz@V1", 8) });
    // The plain lookup gives "none" because a non-default version is entered only under its
    // version.
    printf("3 %s %s\n", owner(symtab.find_symbol("baz")),
           symtab.find_symbol("baz", "V1")->versioned_name().c_str());

    // A never-pooled version or name is not found.
    printf("4 %s %s\n", owner(symtab.find_symbol("foo", "V9")), owner(symtab.find_symbol("qux")));
  });
  // Asserting the status first makes a crashed child fail here, printing its stderr, before the
  // output comparisons run.
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "1 1 a.o foo@@V1 0\n2 1 1 d.o bar@@V1\n3 none baz@V1\n4 none none\n");
}

TEST(AddSymbols, ConflictingDefaultVersions)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    link.add(link.relobj("a.o"), { defined("foo@@V1", 4) });
    std::vector<Global_symbol*> p = link.add(link.relobj("b.o"), { defined("foo@@V2", 8) });
    Global_symbol_table& symtab = link.symtab();
    // The plain name keeps a.o's V1 definition, while b.o's record is reachable only as (foo, V2),
    // so the last field prints 1.
    printf("%s %s %s %d\n", owner(symtab.find_symbol("foo")),
           owner(symtab.find_symbol("foo", "V2")),
           symtab.find_symbol("foo")->version(), p[0] == symtab.find_symbol("foo", "V2"));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  // A conflicting default is a warning plus a note pointing at the earlier definition; the child
  // still exits with status 0.
  EXPECT_EQ(o.err, "quarn: warning: b.o: conflicting default version definition for foo@@V2\n"
                   "quarn: a.o: previous definition of foo@@V1 here\n");
  EXPECT_EQ(o.out, "a.o b.o V1 1\n");
}

TEST(AddSymbols, BothVersionFormsAtOnePlace)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    // foo@@V1 then foo@V1 at one place: the unversioned name is freed.
    link.add(link.relobj("a.o"), { defined("foo@@V1", 4), defined("foo@V1", 4) });
    // The other order: the record becomes the default version.
    link.add(link.relobj("b.o"), { defined("bar@V1", 4), defined("bar@@V1", 4) });
    Global_symbol_table& symtab = link.symtab();
    Global_symbol* foo = symtab.find_symbol("foo", "V1");
    Global_symbol* bar = symtab.find_symbol("bar", "V1");
    // Expected "none a.o foo@V1 | b.o bar@@V1": the order of the two forms decides whether the
    // record ends up as the hidden or the default version.
    printf("%s %s %s | %s %s\n", owner(symtab.find_symbol("foo")), owner(foo),
           foo->versioned_name().c_str(), owner(symtab.find_symbol("bar")),
           bar->versioned_name().c_str());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "none a.o foo@V1 | b.o bar@@V1\n");
}

TEST(AddSymbols, WrapRedirectsReferencesOnly)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({ "--wrap=foo" });
    // With --wrap=foo, the undefined foo is renamed __wrap_foo and the undefined __real_foo
    // becomes foo. The defined foo and the unrelated bar keep their names. p[1] == p[2] shows that
    // __real_foo binds to the very record of the definition.
    std::vector<Global_symbol*> p = link.add(
        link.relobj("a.o"), { undefined("foo"), undefined("__real_foo"), defined("foo", 4),
                              undefined("bar") });
    for (Global_symbol* s : p)
      printf("%s ", s->name());
    printf("%d\n", p[1] == p[2]);
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "__wrap_foo foo foo bar 1\n");
}

TEST(AddSymbols, SharedObjectsWithVersions)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    Sized_dynobj<32, false>* lib = link.dynobj("libv.so");
    Sym prot = defined("prot", 16);
    prot.visibility = elf::STV_PROTECTED;
    Sym hidden = defined("hid", 20);
    hidden.visibility = elf::STV_HIDDEN;
    Sym ifunc = defined("ifn", 24, elf::STB_GLOBAL, elf::STT_GNU_IFUNC);
    // The map is indexed by versym value. Entries 0 and 1 are the standard local and global
    // indexes, so they carry no name; 2 is V1, 3 is V2, and 4 is an index with no name.
    std::vector<const char*> map = { nullptr, nullptr, "V1", "V2", nullptr };
    size_t defined_count = 0;
    std::vector<Global_symbol*> p = link.add(
        lib,
        { defined("loc", 4, elf::STB_LOCAL), hidden, prot, defined("v1sym", 8),
          defined("old", 12), defined("zero", 28), defined("V1", 0, 1, 0, elf::SHN_ABS),
          undefined("ref"), ifunc },
        { 1, 1, 1, 2, 0x8003, 0, 2, 3, 1 }, map, &defined_count);
    Global_symbol_table& symtab = link.symtab();
    printf("defined %zu\n", defined_count);
    // The local symbol, the hidden one and the one with versym 0 produce no record, so their slots
    // stay null.
    printf("skipped %d %d %d\n", p[0] == nullptr, p[1] == nullptr, p[5] == nullptr);
    // Protected visibility from a shared object is not kept as the record's visibility (it prints
    // 0); it shows up only through is_protected_in_dynobj.
    printf("prot vis%d protected%d\n", p[2]->visibility(), p[2]->is_protected_in_dynobj());
    printf("v1sym %d %d\n", symtab.find_symbol("v1sym") == p[3],
           symtab.find_symbol("v1sym", "V1") == p[3]);
    printf("old %s %d\n", owner(symtab.find_symbol("old")),
           symtab.find_symbol("old", "V2") == p[4]);
    // A definition named after its own version (V1 in the map) is entered as a plain, unversioned
    // symbol.
    printf("V1 %s %d\n", p[6]->has_version() ? "versioned" : "plain",
           symtab.find_symbol("V1") == p[6]);
    printf("ref %d %s\n", symtab.find_symbol("ref", "V2") == p[7], owner(symtab.find_symbol("ref")));
    // The GNU ifunc type from a shared object is stored as type 2, the ELF function type.
    printf("ifn type%d\n", p[8]->type());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "defined 6\nskipped 1 1 1\nprot vis0 protected1\nv1sym 1 1\n"
                   "old none 1\nV1 plain 1\nref 1 none\nifn type2\n");
}

TEST(AddSymbols, DefaultVersionBeatsUnversionedOfTheSameLibrary)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    Sized_dynobj<32, false>* lib = link.dynobj("lib.so");
    std::vector<const char*> map = { nullptr, nullptr, "V1" };
    // Versym 1 makes the first foo unversioned and versym 2 makes the second foo@@V1. Expected
    // output "8 V1 1": the default-versioned definition (value 8) replaces the plain one from the
    // same library.
    link.add(lib, { defined("foo", 4), defined("foo", 8) }, { 1, 2 }, map);
    Global_symbol* foo = link.symtab().find_symbol("foo");
    printf("%u %s %d\n", symbols_test::value_of(foo), foo->version(),
           foo == link.symtab().find_symbol("foo", "V1"));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "8 V1 1\n");
}

TEST(AddSymbols, WeakAliasRingsStartAtAWeakSymbol)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    Sized_dynobj<32, false>* lib = link.dynobj("lib.so");
    const unsigned char D = elf::STT_OBJECT;
    // The three environ names share value 16 and include weak members, so they form one alias
    // ring. g1 and g2 also share a value but are both global, so they get no ring.
    std::vector<Global_symbol*> p = link.add(
        lib, { defined("environ", 16, elf::STB_GLOBAL, D), defined("_environ", 16, W, D),
               defined("__environ", 16, W, D), defined("g1", 32, elf::STB_GLOBAL, D),
               defined("g2", 32, elf::STB_GLOBAL, D) });
    Global_symbol_table& symtab = link.symtab();
    for (Global_symbol* s : p)
      printf("%s:%d->%s ", s->name(), s->has_weak_aliases(),
             symtab.weak_alias(s) != nullptr ? symtab.weak_alias(s)->name() : "-");
    printf("\n");
    // A regular definition of one member overrides the whole ring.
    link.add(link.relobj("a.o"), { defined("_environ", 64, elf::STB_GLOBAL, D) });
    printf("%s %s %s\n", owner(p[0]), owner(p[1]), owner(p[2]));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "environ:1->__environ _environ:1->environ __environ:1->_environ g1:0->- "
                   "g2:0->- \na.o a.o a.o\n");
}

TEST(AddSymbols, ObjectDetails)
{
  forked_child::Outcome o = forked_child::run([]() {
    // --trace-symbol makes each reference to or definition of "traced" print a line to stderr,
    // naming the object involved.
    Link link({ "--trace-symbol=traced" });
    Global_symbol_table& symtab = link.symtab();
    size_t defined_count = 0;
    Sym hidden = defined("hid", 4);
    hidden.visibility = elf::STV_HIDDEN;
    Sym tls_common = common("tc", 4, 4);
    tls_common.type = elf::STT_TLS;
    unsigned int before = symtab.saw_undefined();
    // Section 2 of this object is discarded, so the symbol "dropped" loses its definition.
    std::vector<Global_symbol*> p = link.add(
        link.relobj("a.o", 3, false, { 2 }),
        { defined("kept", 4, 1, 0, 1), defined("dropped", 8, 1, 0, 2), hidden,
          common("c1", 8, 4), tls_common, undefined("traced"), undefined("u1"),
          defined("abs", 5, 1, 0, elf::SHN_ABS) },
        &defined_count);
    // defined_count is 6: every entry that is not an undefined input is counted, commons and the
    // discarded-section symbol included.
    printf("defined %zu undefined +%u\n", defined_count, symtab.saw_undefined() - before);
    // A symbol in a discarded section becomes undefined but remembers where it came from, so both
    // predicates print 1.
    printf("dropped %d %d\n", p[1]->is_undefined(), p[1]->is_defined_in_discarded_section());
    printf("hidden forced%d locals%zu\n", p[2]->is_forced_local(), symtab.forced_locals().size());
    // Commons are split by type: c1 goes to the ordinary commons list and the TLS common tc goes
    // to the TLS list.
    printf("commons %zu %zu %d\n", symtab.commons().size(), symtab.tls_commons().size(),
           p[3]->is_common());
    printf("abs %d\n", p[7]->is_absolute());
    // A second undefined reference to u1 does not count again.
    link.add(link.relobj("b.o"), { undefined("u1"), defined("traced", 4) });
    // The counter stays at +3: a second undefined reference to u1 from another object is not
    // counted again.
    printf("undefined +%u\n", symtab.saw_undefined() - before);
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "a.o: reference to traced\nb.o: definition of traced\n");
  EXPECT_EQ(o.out, "defined 6 undefined +3\ndropped 1 1\nhidden forced1 locals1\n"
                   "commons 1 1 1\nabs 1\nundefined +3\n");
}

TEST(AddSymbols, MalformedInputIsReportedPerSymbol)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    Global_symbol_table& symtab = link.symtab();
    // Name offsets outside the name table, or a name without terminator.
    symbols_test::Symbol_block block = symbols_test::encode({ defined("good", 4), defined("x", 4) });
    // The second 16-byte entry gets a name offset of 999, which lies outside the name table.
    elf::Sym_write<32, false>(reinterpret_cast<unsigned char*>(&block.syms[16])).put_st_name(999);
    std::vector<Global_symbol*> p(2);
    size_t count;
    symtab.add_from_relobj<32, false>(link.relobj("a.o"),
                                      reinterpret_cast<const unsigned char*>(block.syms.data()),
                                      2, 1, block.names.data(), block.names.size(), &p, &count);
    // Three bytes of the name table leave the first entry's name (at offset 1) without a
    // terminator, so it is rejected as a bad offset.
    std::string unterminated = block.names.substr(0, 3);
    std::vector<Global_symbol*> q(1);
    symtab.add_from_relobj<32, false>(link.relobj("b.o"),
                                      reinterpret_cast<const unsigned char*>(block.syms.data()),
                                      1, 1, unterminated.data(), unterminated.size(), &q, &count);
    printf("%s %d %d\n", p[0]->name(), p[1] == nullptr, q[0] == nullptr);

    // Shared objects: versym problems.
    std::vector<const char*> map = { nullptr, nullptr, nullptr };
    // One versym entry for two symbols is "too few symbol versions".
    link.add(link.dynobj("short.so"), { defined("a", 4), defined("b", 4) }, { 1 }, map);
    // Versym 7 lies past the three-entry map, so it is out of range. Versym 2 points at a null map
    // entry, so it "has no name".
    link.add(link.dynobj("range.so"), { defined("c", 4), defined("d", 4) }, { 7, 2 }, map);
    // A shared object marked just_symbols is rejected with its own error. None of these errors
    // ends the child, which still exits 0.
    link.add(link.dynobj("lib.so", true), {});
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "good 1 1\n");
  EXPECT_EQ(o.err, "quarn: error: a.o: bad global symbol name offset 999 at 1\n"
                   "quarn: error: b.o: bad global symbol name offset 1 at 0\n"
                   "quarn: error: short.so: too few symbol versions\n"
                   "quarn: error: range.so: versym for symbol 0 out of range: 7\n"
                   "quarn: error: range.so: versym for symbol 1 has no name: 2\n"
                   "quarn: error: --just-symbols does not make sense with a shared object\n");
}

TEST(AddSymbols, JustSymbolsInputsDefineAbsoluteSymbols)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    // Inputs read for --just-symbols turn definitions into absolute symbols, while undefined
    // entries stay undefined.
    std::vector<Global_symbol*> p = link.add(link.relobj("syms.o", 3, true),
                                             { defined("f", 4, 1, 0, 2), undefined("g") });
    // The value is the section address plus the symbol value: 0x2000 + 4 = 8196.
    printf("%d %u %d\n", p[0]->is_absolute(), symbols_test::value_of(p[0]), p[1]->is_undefined());
    // Another definition of f is no multiple definition.
    std::vector<Global_symbol*> q = link.add(link.relobj("a.o"), { defined("f", 8) });
    // The later definition in a.o neither replaces the just-symbols one nor raises a
    // multiple-definition error, so the owner stays syms.o.
    printf("%s\n", owner(q[0]));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // Section 2 of the fixture has the address 0x2000.
  EXPECT_EQ(o.out, "1 8196 1\nsyms.o\n");
}

TEST(AddSymbols, HiddenDefinitionsStayGlobalInRelocatableOutput)
{
  forked_child::Outcome o = forked_child::run([]() {
    // With -r, hidden definitions are not forced local, so nothing enters the forced-locals list.
    Link link({ "-r" });
    Sym hidden = defined("hid", 4);
    hidden.visibility = elf::STV_HIDDEN;
    std::vector<Global_symbol*> p = link.add(link.relobj("a.o"), { hidden });
    printf("%d %zu\n", p[0]->is_forced_local(), link.symtab().forced_locals().size());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "0 0\n");
}

// The record itself.

TEST(GlobalSymbol, SetupAndAccessors)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    std::vector<Global_symbol*> p = link.add(link.relobj("a.o"), { defined("foo@@V1", 4) });
    Global_symbol* foo = p[0];
    // A fresh record has no symtab or dynsym index, no PLT offset and an empty GOT offset list.
    printf("new %u %u %d %d\n", foo->raw_symtab_index(), foo->raw_dynsym_index(),
           foo->has_plt_offset(), foo->got_offset_list()->empty());
    foo->set_got_offset(1, 8);
    foo->set_got_offset(2, 12);
    // Setting type 1 a second time overwrites it, so 16 is read back. Type 3 was never set, so
    // has_got_offset(3) is 0.
    foo->set_got_offset(1, 16);
    printf("got %u %u %d\n", foo->got_offset(1), foo->got_offset(2), foo->has_got_offset(3));
    foo->set_plt_offset(20);
    foo->set_symtab_index(5);
    printf("plt %u symtab %u\n", foo->plt_offset(), foo->symtab_index());

    Sized_symbol<32> undef;
    undef.setup_as_undefined("u", nullptr, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, 0, 0);
    // A record set up with no object has raw dynsym index 0xffffffff (no index yet) and counts as
    // in_reg.
    printf("undefined %d %x %d\n", undef.is_undefined(), undef.raw_dynsym_index(),
           undef.in_reg());

    Sized_symbol<32> k;
    // The last argument marks the constant as linker-defined, which is_linker_defined reports
    // back.
    k.setup_as_constant("k", nullptr, 0x40, 4, elf::STT_OBJECT, elf::STB_GLOBAL, 0, 0, true);
    Output_section* os = new Output_section(".data", elf::SHT_PROGBITS, elf::SHF_ALLOC);
    k.set_output_section(os);
    printf("constant %d %d %x %d\n", k.origin(), k.output_section() == os, k.value(),
           k.is_linker_defined());
    printf("versioned %s\n", foo->versioned_name().c_str());
    foo->set_is_not_default();
    // After set_is_not_default, the versioned name changes from foo@@V1 to foo@V1.
    printf("versioned %s\n", foo->versioned_name().c_str());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "new 0 0 0 1\ngot 16 12 0\nplt 20 symtab 5\nundefined 1 ffffffff 1\n"
                   "constant 1 1 40 1\nversioned foo@@V1\nversioned foo@V1\n");
}

TEST(GlobalSymbol, MisuseIsAnInternalError)
{
  struct Case
  {
    const char* what;
    void (*body)(Global_symbol* defined_sym);
    const char* function;
  };
  // Each case makes one misuse that must end the child through an internal error. The third field
  // is the function name the message has to report.
  const Case cases[] = {
    { "object of a constant",
      [](Global_symbol*) {
        Sized_symbol<32> k;
        k.setup_as_constant("k", nullptr, 0, 0, 0, 1, 0, 0, false);
        // This case builds its own constant record and ignores the symbol it is given.
        k.object();
      },
      "object" },
    { "unassigned symtab index", [](Global_symbol* s) { s->symtab_index(); }, "symtab_index" },
    { "storing index 0", [](Global_symbol* s) { s->set_dynsym_index(0); }, "set_dynsym_index" },
    { "versioned name without version", [](Global_symbol* s) { s->versioned_name(); },
      "versioned_name" },
    { "missing GOT type", [](Global_symbol* s) { s->got_offset(3); }, "got_offset" },
    { "PLT offset twice",
      [](Global_symbol* s) {
        s->set_plt_offset(4);
        // Only the second set_plt_offset call fails; the first is legal.
        s->set_plt_offset(8);
      },
      "set_plt_offset" },
    { "dynsym value of a regular symbol", [](Global_symbol* s) { s->set_needs_dynsym_value(); },
      "set_needs_dynsym_value" },
    { "segment anchor of a non-linker symbol",
      [](Global_symbol* s) { s->set_output_segment(nullptr, anchor_segment_end); },
      "set_output_segment" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        Link link({});
        std::vector<Global_symbol*> p = link.add(link.relobj("a.o"), { defined("foo", 4) });
        // Each case runs in its own child, so the process exit from one misuse does not stop the
        // other cases.
        c.body(p[0]);
      });
      EXPECT_EQ(o.status, 1) << c.what;
      // The message must begin exactly with "quarn: internal error in <function>, at " (position
      // 0). The next check requires that it also names symbol.cc.
      EXPECT_EQ(o.err.find(std::string("quarn: internal error in ") + c.function + ", at "), 0u)
        << c.what << ": " << o.err;
      EXPECT_NE(o.err.find("linker/symbols/symbol.cc:"), std::string::npos)
        << c.what << ": " << o.err;
    }
}

TEST(GlobalSymbol, BindingPredicates)
{
  struct Case
  {
    const char* what;
    std::vector<const char*> options;
    bool from_shared;
    unsigned char type;
    bool with_plt;
    // The four columns are the four predicate results, printed in this order without a trailing
    // newline.
    const char* expected;   // link_time_value_known plt dynreloc(call) dynreloc(abs)
  };
  const Case cases[] = {
    { "executable, regular function", {}, false, elf::STT_FUNC, false, "1 0 0 0" },
    { "executable, shared function with PLT", {}, true, elf::STT_FUNC, true, "0 1 0 0" },
    { "PIE, shared function with PLT", { "-pie" }, true, elf::STT_FUNC, true, "0 0 0 1" },
    { "PIE, regular TLS", { "-pie" }, false, elf::STT_TLS, false, "1 0 0 1" },
    { "PIE, regular data", { "-pie" }, false, elf::STT_OBJECT, false, "0 0 0 1" },
    { "shared, regular function", { "-shared" }, false, elf::STT_FUNC, false, "0 1 1 1" },
    { "shared -Bsymbolic", { "-shared", "-Bsymbolic" }, false, elf::STT_FUNC, false,
      "0 0 0 1" },
    { "shared -Bsymbolic-functions, data", { "-shared", "-Bsymbolic-functions" }, false,
      elf::STT_OBJECT, false, "0 0 1 1" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        Link link(c.options);
        // The link is forced to be dynamic after the options are parsed, so these predicates see a
        // dynamic link.
        set_link_static(false);
        Sym s = defined("foo", 4, elf::STB_GLOBAL, c.type);
        Global_symbol* sym
          = c.from_shared ? link.add(link.dynobj("lib.so"), { s })[0]
                          : link.add(link.relobj("a.o"), { s })[0];
        // With a PLT offset set, a call to a shared-object function goes through the PLT: in an
        // executable it needs a PLT entry, and in a PIE only an absolute reference needs a dynamic
        // relocation.
        if (c.with_plt)
          sym->set_plt_offset(16);
        printf("%d %d %d %d", sym->link_time_value_known(), sym->requires_plt_entry(),
               sym->requires_dynamic_reloc(function_call),
               sym->requires_dynamic_reloc(absolute_reference));
      });
      ASSERT_EQ(o.status, 0) << c.what << ": " << o.err;
      EXPECT_EQ(o.out, c.expected) << c.what;
    }
}

// The undefined-reference report through the symbol record.
TEST(UndefinedReport, AdaptersPassTheSymbolsFacts)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({ "--demangle" });
    std::vector<Global_symbol*> p = link.add(
        link.relobj("a.o"), { undefined("_Z3barv"), undefined("foo@V1"), undefined("_ZTV3Foo") });
    for (int i = 0; i < 5; ++i)
      report_undefined_symbol(p[0]);
    // A versioned undefined name is reported as the plain name plus a separate version clause.
    // --demangle turns _Z3barv into bar().
    report_undefined_symbol(p[1]);
    // Called directly with a location string, which replaces the object name at the start of the
    // message. A vtable symbol adds a note about the class's key function.
    link_diagnostics()->undefined_symbol(p[2], "a.o:(.text+0x8)");
    printf("%d\n", link_diagnostics()->error_count());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "6\n");
  std::string bar = "a.o: error: undefined reference to 'bar()'\n";
  EXPECT_EQ(o.err, bar + bar + bar + bar
                     + "a.o: error: undefined reference to 'foo', version 'V1'\n"
                       "a.o:(.text+0x8): error: undefined reference to 'vtable for Foo'\n"
                       "quarn: the vtable symbol may be undefined because the class is missing "
                       "its key function\n");
}

// Objects compiled by clang and read by the input code.
TEST(RealObjects, ResolutionDiagnosticsPrintOnce)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    const char* triple = "arm-linux-gnueabihf";
    // If clang is unavailable or fails, the child prints "compile failed" and returns. The output
    // check then fails visibly, while the status check still passes.
    if (!symbols_test::compile(triple, "a.c", "int counter = 3;\nint twice(int x) { return 2 * x; }\n",
                               "a.o", "-O1")
        || !symbols_test::compile(triple, "b.c",
                                  "extern int counter;\nint twice(int x) { return x + x; }\n"
                                  "int use(void) { return twice(counter); }\n",
                                  "b.o", "-O1")
        || !symbols_test::compile(triple, "c.c", "__thread int counter;\n", "c.o", "-O1")
        || !symbols_test::compile(triple, "d.s",
                                  ".globl impl\nimpl: bx lr\n.symver impl, api@@VERS_2\n"
                                  ".globl old\nold: bx lr\n.symver old, api@VERS_1\n",
                                  "d.o"))
      {
        printf("compile failed\n");
        return;
      }
    Global_symbol_table& symtab = link.symtab();
    // Objects are added in order, so a.o's definitions of twice and counter come first and are the
    // ones that win.
    symbols_test::add_real_object(&symtab, "a.o");
    symbols_test::add_real_object(&symtab, "b.o");
    symbols_test::add_real_object(&symtab, "c.o");
    symbols_test::add_real_object(&symtab, "d.o");
    Global_symbol* api = symtab.find_symbol("api");
    // The assembly's .symver lines give api a default version VERS_2 (from impl) and a non-default
    // VERS_1 (from old).
    printf("%s %s %s %s\n", owner(symtab.find_symbol("twice")), owner(symtab.find_symbol("use")),
           api != nullptr ? api->versioned_name().c_str() : "none",
           symtab.find_symbol("api", "VERS_1") != nullptr ? "old" : "-");
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "a.o b.o api@@VERS_2 old\n");
  // Each conflict is printed once with one "previous definition" note. A thread-local counter
  // clashing with a regular one gives both a TLS mismatch error and a multiple-definition error.
  EXPECT_EQ(o.err, "quarn: error: b.o: multiple definition of 'twice'\n"
                   "quarn: a.o: previous definition here\n"
                   "quarn: error: c.o: symbol 'counter' used as both __thread and non-__thread\n"
                   "quarn: a.o: previous definition here\n"
                   "quarn: error: c.o: multiple definition of 'counter'\n"
                   "quarn: a.o: previous definition here\n");
}

} // namespace
