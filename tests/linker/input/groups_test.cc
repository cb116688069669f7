// Member selection across passes and rescans, --whole-archive, members read
// ahead, --start-lib groups and the statistics. Members are small shared
// objects, which join the link without any output layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "linker/core/dirsearch.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/input/archive.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/reloc/target-select.h"
#include "linker/script/script.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/elf_writer_support.h"
#include "tests/linker/input/input_support.h"

namespace
{

using namespace quarn;
using input_test::Holder_task;

// Builds a 60-byte ar member header: the name left-aligned from byte 0, the decimal size from byte
// 48, the closing "`\n" at bytes 58 and 59, and spaces everywhere else.
std::string
header(const std::string& name, size_t size)
{
  std::string h(60, ' ');
  h.replace(0, name.size(), name);
  std::string s = std::to_string(size);
  h.replace(48, s.size(), s);
  h.replace(58, 2, "`\n");
  return h;
}

// Writes V most significant byte first, the order the ar symbol index uses: 0x01020304 becomes
// bytes 01 02 03 04.
std::string
be32(uint32_t v)
{
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

// A member: a shared object defining DEFS and referring to REFS.
struct Member
{
  std::string name;
  std::vector<std::string> defs;
  std::vector<std::string> refs;
};

// An archive of MEMBERS whose index lists (symbol, member number) in the
// given order.
std::string
make_archive(const std::vector<Member>& members,
             const std::vector<std::pair<std::string, int>>& index)
{
  // Each member is a shared object with no .gnu.version section: its definitions come first, then
  // its references as undefined symbols.
  std::vector<std::string> images;
  for (const Member& m : members)
    {
      elf_writer::Shared_spec spec;
      spec.with_versym = false;
      for (const std::string& d : m.defs)
        spec.syms.push_back({ d, true, 1 });
      for (const std::string& r : m.refs)
        spec.syms.push_back({ r, false, 1 });
      images.push_back(elf_writer::write_shared(spec));
    }
  std::string names;
  for (const auto& e : index)
    names += e.first + '\0';
  // The index holds a count, one offset per entry and the NUL-ended names. Members start after the
  // 8-byte magic, the index header and the index padded to even. For the index (s, t, unused), the
  // names take 11 bytes, the index 4 + 12 + 11 = 27, and the first member starts at 8 + 60 + 27 +
  // 1 = 96.
  size_t index_size = 4 + 4 * index.size() + names.size();
  size_t first = 8 + 60 + index_size + (index_size % 2);
  std::vector<size_t> offsets;
  size_t off = first;
  for (const std::string& image : images)
    {
      offsets.push_back(off);
      // Each member takes its header, its bytes and one pad byte when its size is odd, so every
      // offset stays even.
      off += 60 + image.size() + (image.size() % 2);
    }
  std::string out = "!<arch>\n" + header("/", index_size) + be32(index.size());
  for (const auto& e : index)
    out += be32(static_cast<uint32_t>(offsets[e.second]));
  out += names;
  if (index_size % 2)
    out += '\n';
  for (size_t i = 0; i < images.size(); ++i)
    {
      // Member names get a trailing '/' in their headers.
      out += header(members[i].name + "/", images[i].size()) + images[i];
      if (images[i].size() % 2)
        out += '\n';
    }
  return out;
}

// A link of the ARM target with a table.
struct Link
{
  explicit Link(std::vector<const char*> words)
  {
    input_test::set_up_link(words);
    set_link_target(find_target_by_format_name("elf32-littlearm"));
    symtab = new Global_symbol_table(16, script);
  }

  Archive* open(const std::string& path)
  {
    // Opens the file through the link's task and search path, and loads the symbol index before
    // returning.
    Archive* archive = new Archive(path, input_test::open_input(path, &task), false, &search,
                                   &task);
    archive->load_symbol_index();
    return archive;
  }

  // Undefined references from a shared object read before the archives.
  void add_references(const std::vector<std::string>& refs)
  {
    // The references come from a shared object that is read, laid out and added like any input,
    // which leaves each name undefined in the table for the archives to resolve.
    elf_writer::Shared_spec spec;
    spec.with_versym = false;
    for (const std::string& r : refs)
      spec.syms.push_back({ r, false, 1 });
    input_test::write_file("main.so", elf_writer::write_shared(spec));
    Input_file* file = input_test::open_input("main.so", &task);
    const unsigned char* p;
    int n;
    is_elf_input(file, 0, &p, &n);
    Object* object = make_elf_object("main.so", file, 0, p, n, nullptr);
    Read_symbols_views sd;
    object->read_symbols(&sd);
    object->layout(symtab, nullptr, &sd);
    object->add_symbols(symtab, &sd, nullptr);
  }

  void print_objects()
  {
    printf("objects:");
    // Lists the dynamic objects in the order they were added, and this is the load order the tests
    // compare.
    for (auto it = objects.dynobj_begin(); it != objects.dynobj_end(); ++it)
      printf(" %s", (*it)->name().c_str());
    printf("\n");
  }

  Holder_task task;
  Directory_search search;
  Version_script script;
  Global_symbol_table* symtab;
  Input_object_list objects;
};

// Index order (s of B, t of A); t is undefined, A refers to s: pass 1
// leaves s undecided and loads A, pass 2 loads B, pass 3 ends. The same
// with the members read ahead.
TEST(ArchiveSelection, PassesRevisitUndecidedEntries)
{
  // Each round runs in its own forked child whose stdout and stderr are compared, so the
  // statistics on stderr cover that round alone.
  for (bool ahead : { false, true })
    {
      forked_child::Outcome o = forked_child::run([ahead]() {
        Link link({ "x.o" });
        input_test::write_file(
          "lib.a", make_archive({ { "A.so", { "t" }, { "s" } }, { "B.so", { "s" }, {} },
                                  { "C.so", { "unused" }, {} } },
                                { { "s", 1 }, { "t", 0 }, { "unused", 2 } }));
        Archive* archive = link.open("lib.a");
        if (ahead)
          {
            archive->read_ahead_members();
            printf("read ahead %zu\n", archive->read_ahead_count());
          }
        link.add_references({ "t" });
        archive->add_needed_members(link.symtab, nullptr, &link.objects, nullptr);
        link.print_objects();
        struct Visitor : Library_base::Symbol_visitor_base
        {
          void visit(const char* name) override { printf("unused %s\n", name); }
        } visitor;
        // Only unused is reported, because the loaded members resolved s and t.
        archive->visit_unused_symbols(&visitor);
        Global_symbol* s = link.symtab->find_symbol("s", nullptr);
        // The second value checks t, not unused, and prints 0 because t is defined by now.
        printf("s %s, index still lists unused: %d\n", s->is_defined() ? "defined" : "undefined",
               archive->index_lists_symbol(link.symtab->find_symbol("t", nullptr)));
        fflush(stdout);
        Archive::report_statistics();
        delete archive;
      });
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, std::string(ahead ? "read ahead 3\n" : "")
                         + "objects: lib.a(A.so) lib.a(B.so)\n"
                           "unused unused\n"
                           "s defined, index still lists unused: 0\n")
        << ahead;
      // One archive scanned, three members in it, two of them loaded.
      EXPECT_EQ(o.err, "quarn: archive libraries: 1\n"
                       "quarn: total archive members: 3\n"
                       "quarn: loaded archive members: 2\n")
        << ahead;
    }
}

// Two archives in a group: the second needs what only the first defines,
// so a rescan of the first picks it up; the rescan looks only at entries
// still undecided and counts the archive again.
TEST(ArchiveSelection, RescanPicksUpLateReferences)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({ "x.o" });
    input_test::write_file("a.a", make_archive({ { "helper.so", { "help" }, {} },
                                                 { "main.so", { "entry" }, {} } },
                                               { { "help", 0 }, { "entry", 1 } }));
    input_test::write_file("b.a", make_archive({ { "user.so", { "use" }, { "help" } } },
                                               { { "use", 0 } }));
    Archive* a = link.open("a.a");
    Archive* b = link.open("b.a");
    // entry and use are now undefined, but help is not yet referenced. So the first scan of a.a
    // takes only main.so, and user.so from b.a then brings in the reference to help.
    link.add_references({ "entry", "use" });
    unsigned int before = link.symtab->undefined_seen_count();
    a->add_needed_members(link.symtab, nullptr, &link.objects, nullptr);
    b->add_needed_members(link.symtab, nullptr, &link.objects, nullptr);
    link.print_objects();
    // References from shared objects do not move the count of undefined
    // references from regular objects.
    printf("undefined count moved: %d\n", link.symtab->undefined_seen_count() != before);
    // The rescan of a.a resolves help with helper.so.
    a->add_needed_members(link.symtab, nullptr, &link.objects, nullptr);
    link.print_objects();
    fflush(stdout);
    Archive::report_statistics();
    delete a;
    delete b;
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "objects: a.a(main.so) b.a(user.so)\n"
                   "undefined count moved: 0\n"
                   "objects: a.a(main.so) b.a(user.so) a.a(helper.so)\n");
  // a.a counts once per scan, giving three scans in all, and its two members count each time: 2 +
  // 1 + 2 = 5 members, of which 3 are loaded.
  EXPECT_EQ(o.err, "quarn: archive libraries: 3\n"
                   "quarn: total archive members: 5\n"
                   "quarn: loaded archive members: 3\n");
}

TEST(ArchiveSelection, WholeArchiveTakesEveryMemberOnce)
{
  for (bool ahead : { false, true })
    {
      forked_child::Outcome o = forked_child::run([ahead]() {
        Link link({ "x.o" });
        input_test::write_file("w.a", make_archive({ { "one.so", { "x1" }, {} },
                                                     { "two.so", { "x2" }, {} } },
                                                   { { "x2", 1 }, { "x1", 0 } }));
        Archive* archive = link.open("w.a");
        if (ahead)
          archive->read_ahead_members();
        // The second call adds nothing, so each member appears once, in member order rather than
        // the index's x2, x1 order. Taking every member is not counted as a library scan, so the
        // library count stays 0.
        archive->add_every_member(link.symtab, nullptr, &link.objects, nullptr);
        archive->add_every_member(link.symtab, nullptr, &link.objects, nullptr);
        link.print_objects();
        fflush(stdout);
        Archive::report_statistics();
        delete archive;
      });
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, "objects: w.a(one.so) w.a(two.so)\n") << ahead;
      EXPECT_EQ(o.err, "quarn: archive libraries: 0\n"
                       "quarn: total archive members: 2\n"
                       "quarn: loaded archive members: 2\n")
        << ahead;
    }
}

// A --start-lib group: a relocatable member that defines nothing needed
// stays out (its names are the unused ones), a shared object is always
// taken, a member without symbols is dropped.
TEST(LibGroup, MembersJoinOnlyWhenTheyAreNeeded)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({ "x.o" });
    // Without the cross compiler, the child returns before printing anything.
    if (!input_test::compile("arm-linux-gnueabihf", "rel.c",
                             "int nobody_fn(void) { return 0; }\n", "rel.o"))
      return;
    elf_writer::Shared_spec spec;
    spec.with_versym = false;
    // Tag 14 is DT_SONAME, so libm1.so goes into the string table.
    spec.dynamic = { { 14, "libm1.so" } };
    spec.syms = { { "m1_fn", true, 1 } };
    input_test::write_file("m1.so", elf_writer::write_shared(spec));
    input_test::Elf_spec empty;
    // Type 3 is ET_DYN: a shared object with only the sections write_elf adds, and so no symbols.
    empty.type = 3;
    input_test::write_file("m3.so", input_test::write_elf(empty));
    const char* files[] = { "rel.o", "m1.so", "m3.so" };
    // The extra parentheses keep this a variable definition rather than a function declaration.
    Input_lib lib((Positional_options()));
    for (const char* f : files)
      lib.add_file(Input_file_spec(f, Input_file_spec::INPUT_FILE_PLAIN, "", false,
                                   Positional_options()));
    Lib_group* group = new Lib_group(&lib, &link.task);
    for (size_t i = 0; i < 3; ++i)
      {
        Input_file* file = input_test::open_input(files[i], &link.task);
        const unsigned char* p;
        int n;
        is_elf_input(file, 0, &p, &n);
        Object* object = make_elf_object(files[i], file, 0, p, n, nullptr);
        // Each group slot gets its object and read views filled in by hand before the group adds
        // symbols.
        Library_member* member = group->member(i);
        member->object = object;
        member->sd = new Read_symbols_views();
        object->read_symbols(member->sd);
        object->unlock(&link.task);
      }
    // rel.o defines only nobody_fn, which nothing needs, so it stays out. m1.so joins as a shared
    // object. m3.so has no symbols and is dropped.
    group->add_symbols(link.symtab, nullptr, &link.objects);
    link.print_objects();
    printf("relobjs %d\n", link.objects.number_of_relobjs());
    struct Visitor : Library_base::Symbol_visitor_base
    {
      void visit(const char* name) override { printf("unused %s\n", name); }
    } visitor;
    group->visit_unused_symbols(&visitor);
    fflush(stdout);
    delete group;
    Lib_group::report_statistics();
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "objects: m1.so\nrelobjs 0\nunused nobody_fn\n");
  // One group of three members, one of them loaded.
  EXPECT_EQ(o.err, "quarn: lib groups: 1\n"
                   "quarn: total lib groups members: 3\n"
                   "quarn: loaded lib groups members: 1\n");
}

} // namespace
