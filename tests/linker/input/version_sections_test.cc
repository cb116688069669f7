// The output's version records and the three version sections, byte for
// byte: definitions from a version script and from versioned symbols, the
// versions needed of shared objects, and the per-symbol index table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "linker/core/parameters.h"
#include "common/dynhash.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/input/version-sections.h"
#include "linker/reloc/target-select.h"
#include "linker/script/script.h"
#include "linker/symbols/stringpool.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/elf_writer_support.h"
#include "tests/linker/input/input_support.h"

namespace
{

using namespace quarn;
using input_test::Holder_task;

// Prints each whole WIDTH-byte word of the buffer as hex, put together little-endian; a tail
// shorter than WIDTH is not printed.
void
print_words(const char* what, const unsigned char* p, unsigned int len, unsigned int width)
{
  printf("%s:", what);
  for (unsigned int off = 0; off + width <= len; off += width)
    {
      uint32_t v = 0;
      // i runs from WIDTH-1 down to 0, so the highest-addressed byte is shifted in first: bytes 03
      // 80 with width 2 give 8003.
      for (unsigned int i = width; i-- > 0;)
        v = (v << 8) | p[off + i];
      printf(" %x", v);
    }
  printf("\n");
}

// A link with the ARM target and a table of the given version script.
struct Link
{
  // The target is the 32-bit little-endian ARM one, which matches the <32, false> section writers
  // in build_and_print. script is already constructed when the body runs, because members are
  // initialised before it, so it can be handed to the table.
  explicit Link(std::vector<const char*> words)
  {
    input_test::set_up_link(words);
    set_link_target(find_target_by_format_name("elf32-littlearm"));
    symtab = new Global_symbol_table(16, script);
  }

  // Adds the dynamic symbols of a shared object written from SPEC.
  void add_shared(const std::string& path, const elf_writer::Shared_spec& spec)
  {
    // The steps run in this order because layout and add_symbols read the views that read_symbols
    // filled.
    input_test::write_file(path, elf_writer::write_shared(spec));
    Input_file* input_file = input_test::open_input(path, &task);
    const unsigned char* p;
    int n;
    is_elf_input(input_file, 0, &p, &n);
    Object* object = make_elf_object(path, input_file, 0, p, n, nullptr);
    Read_symbols_views sd;
    object->read_symbols(&sd);
    object->layout(symtab, nullptr, &sd);
    object->add_symbols(symtab, &sd, nullptr);
  }

  Global_symbol* define(const char* name, const char* version, bool is_default)
  {
    // The script's lookup is prepared once, before the first symbol is defined against it.
    if (!script.is_prepared())
      script.prepare_lookup();
    Global_symbol* sym = symtab->define_as_constant(name, version, defined_by_linker, 0, 0, 1,
                                                    1, 0, 0, false, false);
    // In the first test g is defined as not default, and its versym word is 8003: index 3 with the
    // top bit set. f is default and gets a plain 2.
    if (is_default)
      sym->set_is_default();
    else
      sym->set_is_not_default();
    return sym;
  }

  Holder_task task;
  Version_script script;
  Global_symbol_table* symtab;
  // Collects the version and file names that the sections refer to. Its offsets exist only after
  // assign_offsets in build_and_print.
  String_pool dynpool;
};

// Numbers SYMS from 1, records every versioned one, finalises and prints
// the three sections (words of 2 bytes for .gnu.version, 4 for the rest).
void
build_and_print(Link* link, std::vector<Global_symbol*> syms, Output_versions* versions)
{
  for (size_t i = 0; i < syms.size(); ++i)
    {
      // Indices start at 1, and slot 0 prints as the leading 0 of every versym line.
      syms[i]->set_dynsym_index(static_cast<unsigned int>(i) + 1);
      // Only symbols with a non-null version are recorded. An empty version is non-null, so it is
      // still recorded.
      if (syms[i]->version() != nullptr)
        versions->record_version(link->symtab, &link->dynpool, syms[i]);
    }
  // finalize may append symbols to SYMS (the version names in the expectations) and returns the
  // next free index. With two symbols it starts at 3, V1 and V2 are appended, and 5 comes back.
  unsigned int next = versions->finalize(link->symtab, static_cast<unsigned int>(syms.size()) + 1,
                                         &syms);
  printf("next %u syms", next);
  for (Global_symbol* sym : syms)
    printf(" %s", sym->name());
  printf("\n");
  // This must come before the section contents, which embed string offsets, and before any call to
  // offset().
  link->dynpool.assign_offsets();
  unsigned char* p;
  unsigned int len;
  unsigned int count;
  // Each contents call allocates its buffer with new[], and the caller frees it after printing.
  versions->symbol_section_contents<32, false>(link->symtab, &link->dynpool, 1, syms, &p, &len);
  print_words("versym", p, len, 2);
  delete[] p;
  if (versions->any_defs())
    {
      versions->def_section_contents<32, false>(&link->dynpool, &p, &len, &count);
      printf("defs %u ", count);
      print_words("verdef", p, len, 4);
      delete[] p;
    }
  if (versions->any_needs())
    {
      versions->need_section_contents<32, false>(&link->dynpool, &p, &len, &count);
      printf("files %u ", count);
      print_words("verneed", p, len, 4);
      delete[] p;
    }
}

// The name's offset in the dynamic string table, as the sections hold it.
unsigned int
offset(Link* link, const char* name)
{
  return static_cast<unsigned int>(link->dynpool.offset_of(name));
}

TEST(OutputVersions, ScriptVersionsWithInheritanceInASharedLibrary)
{
  forked_child::Outcome o = forked_child::run([]() {
    // With -shared and -soname S, the first definition is the base one, named S, at index 1.
    Link link({ "-shared", "-soname", "S", "x.o" });
    Version_script& script = link.script;
    Version_expression_list* g = script.new_expression_list();
    // The number after each name is its length: 1 for "f", and 2 for "V1" and "V2" below.
    script.append_pattern(g, "f", 1, 0, true);
    script.register_version("V1", 2, script.new_version_tree(g, nullptr), nullptr);
    Version_dependency_list* deps = script.new_dependency_list();
    // Because V2 depends on V1, V2's definition carries a second name entry holding V1's offset,
    // 3.
    script.append_dependency(deps, "V1", 2);
    script.register_version("V2", 2, script.new_version_tree(nullptr, nullptr), deps);
    // Built only after both versions are registered in the script.
    Output_versions versions(script, &link.dynpool);
    Global_symbol* f = link.define("f", "V1", true);
    Global_symbol* g2 = link.define("g", "V2", false);
    build_and_print(&link, { f, g2 }, &versions);
    printf("S=%x V1=%x V2=%x\n", offset(&link, "S"), offset(&link, "V1"), offset(&link, "V2"));
    printf("hash S=%x V1=%x V2=%x\n", elf_symbol_hash("S"), elf_symbol_hash("V1"),
           elf_symbol_hash("V2"));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // Words: version|flags, index|count, hash, aux, next, then the names
  // (offsets printed last) with their next links; V2 names V1 second.
  EXPECT_EQ(o.out,
            "next 5 syms f g V1 V2\n"
            "versym: 0 2 8003 2 3\n"
            "defs 3 verdef:"
            " 10001 10001 53 14 1c 1 0"
            " 1 10002 591 14 1c 3 0"
            " 1 20003 592 14 0 6 8 3 0\n"
            "S=1 V1=3 V2=6\n"
            "hash S=53 V1=591 V2=592\n");
}

TEST(OutputVersions, ExecutableImportingFromTwoLibraries)
{
  forked_child::Outcome o = forked_child::run([]() {
    // An executable with no script, so the shared objects' versions become needs and there are no
    // definitions.
    Link link({ "-o", "prog", "x.o" });
    elf_writer::Shared_spec a;
    a.dynamic = { { 14, "libA.so.1" } };
    a.verdefs = { { 1, "libA.so.1" }, { 2, "A_1" }, { 3, "A_2" } };
    a.syms = { { "fa", true, 2 }, { "ga", true, 3 } };
    link.add_shared("libA.so", a);
    elf_writer::Shared_spec b;
    b.dynamic = { { 14, "libB.so.2" } };
    b.verdefs = { { 1, "libB.so.2" }, { 2, "B_1" } };
    b.syms = { { "fb", true, 2 }, { "plain", true, 1 } };
    link.add_shared("libB.so", b);
    Output_versions versions(link.script, &link.dynpool);
    // plain is looked up with no version, so it is not recorded and its versym word is 0.
    std::vector<Global_symbol*> syms = { link.symtab->find_symbol("fa", "A_1"),
                                         link.symtab->find_symbol("fb", "B_1"),
                                         link.symtab->find_symbol("ga", "A_2"),
                                         link.symtab->find_symbol("plain", nullptr) };
    // Needs are numbered file by file, not in symbol order: A_1 is 2, A_2 is 3 and B_1 is 4. So
    // fb, the second symbol, gets 4. Nothing is appended, so next stays 5.
    build_and_print(&link, syms, &versions);
    printf("libA=%x A_1=%x A_2=%x libB=%x B_1=%x\n", offset(&link, "libA.so.1"),
           offset(&link, "A_1"), offset(&link, "A_2"), offset(&link, "libB.so.2"),
           offset(&link, "B_1"));
    printf("hash A_1=%x A_2=%x B_1=%x\n", elf_symbol_hash("A_1"), elf_symbol_hash("A_2"),
           elf_symbol_hash("B_1"));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // No definitions: needs are numbered from 2, file by file.
  EXPECT_EQ(o.out,
            "next 5 syms fa fb ga plain\n"
            "versym: 0 2 4 3 0\n"
            "files 2 verneed:"
            " 20001 5 10 30"
            " 4721 20000 1 10"
            " 4722 30000 1d 0"
            " 10001 13 10 0"
            " 4821 40000 f 0\n"
            "libA=5 A_1=1 A_2=1d libB=13 B_1=f\n"
            "hash A_1=4721 A_2=4722 B_1=4821\n");
}

TEST(OutputVersions, VersionedDefinitionsWithoutAScript)
{
  for (bool shared : { false, true })
    {
      forked_child::Outcome o = forked_child::run([shared]() {
        std::vector<const char*> words = { "-o", "out.bin", "x.o" };
        // Only the -shared run reports foo's version as undefined. Both runs still exit 0 and
        // print the same sections.
        if (shared)
          words.insert(words.begin(), "-shared");
        Link link(words);
        Output_versions versions(link.script, &link.dynpool);
        Global_symbol* foo = link.define("foo", "VERS", true);
        Global_symbol* bar = link.define("bar", "VERS", false);
        Global_symbol* baz = link.define("baz", "", false);
        // plain has no version, is not recorded, and gets versym 1. finalize appends VERS, so four
        // symbols give next 6.
        Global_symbol* plain = link.define("plain", nullptr, false);
        build_and_print(&link, { foo, bar, baz, plain }, &versions);
      });
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, shared ? "quarn: error: symbol foo has undefined version VERS\n" : "")
        << shared;
      // Base version "out.bin" (1), VERS (2); bar@VERS hidden; the empty
      // version is global, hidden as not default.
      EXPECT_EQ(o.out, "next 6 syms foo bar baz plain VERS\n"
                       "versym: 0 2 8002 8001 1 2\n"
                       "defs 2 verdef:"
                       " 10001 10001 6c7488e 14 1c 6 0"
                       " 1 10002 5aa73 14 0 1 0\n")
        << shared;
    }
}

} // namespace
