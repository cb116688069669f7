// Section layout of relocatable objects: which sections are placed, section
// groups and link-once sections across objects, the kept copies that
// discarded sections map to, property notes and malformed inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/input_support.h"

namespace
{

using namespace quarn;
using input_test::Elf_spec;
using input_test::Holder_task;
using input_test::Section;

// Every image built in this file uses 32-bit symbol entries and Elf_spec's default byte order,
// little-endian, so every object opened here is handled as this one instantiation.
typedef Sized_relobj_file<32, false> Relobj32;

// Opens PATH as an input, checks that it begins like an ELF file and makes its object. It returns
// nullptr when the file can't be opened or isn't ELF. The result is cast without a check, so
// callers must pass only 32-bit little-endian images.
Relobj32*
open_object(const std::string& path, const Task* task, bool just_symbols = false)
{
  Input_file* input_file = input_test::open_input(path, task, just_symbols);
  if (input_file == nullptr)
    return nullptr;
  const unsigned char* p;
  int n;
  // is_elf_input hands back P and N, the bytes already read and their count, which are passed on
  // unchanged to make_elf_object.
  if (!is_elf_input(input_file, 0, &p, &n))
    return nullptr;
  // No unconfigured flag is passed. A target that doesn't match the first input's is then reported
  // as an error here rather than left to the caller.
  return static_cast<Relobj32*>(make_elf_object(path, input_file, 0, p, n, nullptr));
}

// Each value is appended as its 4 in-memory bytes. On a little-endian host, words({ 1, 4 }) gives
// 01 00 00 00 04 00 00 00, the layout the little-endian images here expect.
std::string
words(std::vector<uint32_t> values)
{
  std::string out;
  for (uint32_t v : values)
    out.append(reinterpret_cast<const char*>(&v), 4);
  return out;
}

// An object whose sections are SECTIONS followed by .strtab and .symtab;
// the symbol table holds the null symbol, local "sig" in section SIG_SHNDX
// (type SIG_TYPE), so a group's sh_info of 1 names "sig", and the undefined
// global "g".
std::string
object_with(std::vector<Section> sections, uint16_t sig_shndx = 1, unsigned char sig_type = 2,
            bool empty_sig_name = false)
{
  // Section 0 is the null header, so the caller's sections take indexes 1 to size(). .strtab comes
  // next and .symtab after it: with two sections, .strtab is 3 and .symtab is 4.
  unsigned int strtab = static_cast<unsigned int>(sections.size()) + 1;
  // Offset 1 holds "sig" and offset 5 holds "g". Symbols that point at offset 0 have no name.
  std::string names("\0sig\0g\0", 7);
  // With EMPTY_SIG_NAME, symbol 1 gets name offset 0, so a group signed by it has no name of its
  // own. Symbol 2 names "g" and has section 0, which leaves it undefined.
  std::string symtab = input_test::sym32(0, 0, 0, 0, 0)
                       + input_test::sym32(empty_sig_name ? 0 : 1, 0, 0, sig_type, sig_shndx)
                       + input_test::sym32(5, 0, 0, 0x10, 0);
  Elf_spec spec;
  spec.sections = sections;
  // A group's sh_link must name its symbol table, which sits at strtab + 1, just past .strtab.
  for (Section& s : spec.sections)
    if (s.type == elf::SHT_GROUP)
      s.link = strtab + 1;
  spec.sections.push_back(Section{ ".strtab", 3, 0, names, 0, 0, 1, 0 });
  // The .symtab link names .strtab, and its info of 2 marks the null symbol and "sig" as the
  // locals, so "g" is the first global. Its entries are 16 bytes each.
  spec.sections.push_back(Section{ ".symtab", 2, 0, symtab, strtab, 2, 4, 16 });
  return input_test::write_elf(spec);
}

// Builds a group whose contents are FLAGS followed by MEMBERS as section indexes. Its info is 1,
// so its signature is symbol 1, "sig". Passing flags 0 gives a group without COMDAT.
Section
group(std::vector<uint32_t> members, uint32_t flags = elf::GRP_COMDAT)
{
  // The flag word must come first, and the 4-byte member indexes follow it.
  members.insert(members.begin(), flags);
  return Section{ ".group", elf::SHT_GROUP, 0, words(members), 0, 1, 4, 4 };
}

// An allocated, executable, 4-aligned section of SIZE zero bytes. Callers add SHF_GROUP to mark a
// group member.
Section
text(const char* name, uint64_t extra_flags = 0, size_t size = 4)
{
  return Section{ name, 1, elf::SHF_ALLOC | elf::SHF_EXECINSTR | extra_flags,
                  std::string(size, '\0'), 0, 0, 4, 0 };
}

// Lays out each file in order and prints, per object, which of its first
// N sections got an output section and its kept-COMDAT links. With PREPARE
// each object works out ahead what it can, as read tasks do.
struct Linker
{
  Holder_task task;
  Version_script version_script;
  // One symbol table and one layout are shared by every object laid out, so later objects meet the
  // groups and link-once sections of earlier ones.
  Global_symbol_table* symtab = new Global_symbol_table(64, version_script);
  Output_layout* layout = new Output_layout(4, nullptr);
  // Objects laid out so far, in load order.
  std::vector<Relobj32*> objects;
  // When set, lay_out runs prepare_layout on the freshly read views before layout, as a read task
  // would.
  bool prepare = false;

  // Reads PATH's symbols into fresh views, optionally prepares, then lays the object out against
  // the shared symbol table and layout. It returns nullptr only when open_object does, and nothing
  // is recorded then.
  Relobj32* lay_out(const std::string& path, bool just_symbols = false)
  {
    Relobj32* obj = open_object(path, &task, just_symbols);
    if (obj == nullptr)
      return nullptr;
    Read_symbols_views sd;
    obj->read_symbols(&sd);
    if (prepare)
      obj->prepare_layout(&sd);
    obj->layout(symtab, layout, &sd);
    objects.push_back(obj);
    return obj;
  }

  // Writes one '+' or '-' per section 1 to N, for whether it was included. Then, for every section
  // of the object and not just the first N, it adds one " link I->K size S sym J kind" entry per
  // section that found a kept copy. For example, a second copy of a one-member COMDAT group gives
  // "-- link 2->1 size 4 sym 1 comdat".
  static std::string placement(Relobj32* obj, unsigned int n)
  {
    std::string out;
    for (unsigned int i = 1; i <= n; ++i)
      out += obj->is_section_included(i) ? '+' : '-';
    for (unsigned int i = 1; i < obj->shnum(); ++i)
      {
        bool is_comdat;
        unsigned int symndx;
        uint64_t size;
        Kept_section* kept;
        // Sections without a kept link add nothing to the string.
        if (!obj->find_kept_comdat_link(i, &is_comdat, &symndx, &size, &kept))
          continue;
        // snprintf cuts an entry to 63 characters rather than writing past buf.
        char buf[64];
        snprintf(buf, sizeof buf, " link %u->%u size %llu sym %u %s", i, kept->shndx(),
                 static_cast<unsigned long long>(size), symndx,
                 is_comdat ? "comdat" : "linkonce");
        out += buf;
      }
    return out;
  }
};

// The sections collection keeps whatever refers to them: prefixes, and
// "personality" or "nptl_version" inside names of the right families.
TEST(GcRoots, SectionNames)
{
  // Roots are chosen by name. Prefixes such as ".ctors" and ".fini_array" count with or without a
  // suffix. ".mips16" counts only with ".fn." or ".call.". "personality" counts only under .text,
  // .data, .sdata and ".gnu.linkonce.d", so ".bss.personality" and ".gnu.linkonce.t.personality"
  // are not roots. "nptl_version" counts under .rodata.
  const struct
  {
    const char* name;
    bool root;
  } cases[] = {
    { ".ctors", true }, { ".ctors.65535", true }, { ".dtors", true }, { ".note.ABI-tag", true },
    { ".init_array", true }, { ".init", true }, { ".fini", true }, { ".fini_array.1", true },
    { ".gcc_except_table._Z1fv", true }, { ".jcr", true }, { ".preinit_array", true },
    { ".mips16.fn.f", true }, { ".mips16.call.g", true }, { ".mips16.other", false },
    { ".text.__gxx_personality_v0", true }, { ".text._Z1fv", false }, { ".text", false },
    { ".data.DW.ref.__gxx_personality_v0", true }, { ".data.x", false },
    { ".sdata.personality", true }, { ".sdata", false },
    { ".gnu.linkonce.d.personality", true }, { ".gnu.linkonce.t.personality", false },
    { ".rodata.nptl_version", true }, { ".rodata.str1.1", false },
    { ".bss.personality", false }, { ".ARM.exidx", false }, { "ctors", false }, { ".", false },
    { "", false }, { ".c", false }, { ".not", false },
  };
  // The name is streamed with each failure so the failing case can be told apart.
  for (const auto& c : cases)
    EXPECT_EQ(is_gc_root_section_name(c.name), c.root) << c.name;
}

TEST(SectionGroups, FirstCopyWinsAndDiscardedCopiesLinkToIt)
{
  struct Case
  {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> expected;
  };
  // A COMDAT group at section 1 listing .text.foo at section 2, both signed by "sig".
  const std::string comdat_foo = object_with({ group({ 2 }), text(".text.foo", elf::SHF_GROUP) });
  // Two members, sections 2 and 3, under the same "sig" signature.
  const std::string two_members
    = object_with({ group({ 2, 3 }), text(".text.foo", elf::SHF_GROUP),
                    text(".data.foo", elf::SHF_GROUP) });
  const std::string plain_group
    = object_with({ group({ 2 }, 0), text(".text.foo", elf::SHF_GROUP) });
  // A link-once section whose name ends in "sig", the same text as the groups' signature, so the
  // two kinds meet under one key.
  const std::string linkonce_sig = object_with({ text(".gnu.linkonce.t.sig") });
  // The same "sig" part, but the .r kind instead of .t.
  const std::string linkonce_r = object_with({ text(".gnu.linkonce.r.sig") });
  // Trace of "comdat twice": the first object keeps .text.foo ("-+") while its group section is
  // never placed. The second object's group finds "sig" taken, so both its sections are dropped,
  // and member 2 links to kept index 1 with size 4 and signature symbol 1.
  const Case cases[] = {
    // A final link places no group section itself; links name the winning
    // group's section.
    { "comdat twice", { comdat_foo, comdat_foo }, { "-+", "-- link 2->1 size 4 sym 1 comdat" } },
    { "two members",
      { two_members, two_members },
      { "-++", "--- link 2->1 size 4 sym 1 comdat link 3->1 size 4 sym 1 comdat" } },
    // A group without the COMDAT flag is always kept.
    { "not comdat", { plain_group, plain_group }, { "-+", "-+" } },
    // A refused one-member group links to the link-once winner.
    { "linkonce then group",
      { linkonce_sig, comdat_foo },
      { "+", "-- link 2->1 size 4 sym 1 comdat" } },
    { "group then linkonce",
      { comdat_foo, linkonce_sig },
      { "-+", "- link 1->1 size 4 sym 0 linkonce" } },
    { "linkonce twice", { linkonce_sig, linkonce_sig }, { "+", "- link 1->1 size 4 sym 0 linkonce" } },
    // Different kinds share the symbol part without excluding each other.
    { "linkonce kinds", { linkonce_sig, linkonce_r }, { "+", "+" } },
  };
  // Each case runs once laying out directly and once after prepare_layout, and both runs must
  // print the same.
  for (bool prepare : { false, true })
  for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(c.what) + (prepare ? ", prepared" : ""));
      // Each case runs in a child process, whose exit status, stdout and stderr come back in the
      // Outcome. The link set up for one case therefore can't reach the next.
      forked_child::Outcome o = forked_child::run([&c, prepare]() {
        input_test::set_up_link({ "a.o" });
        Linker linker;
        linker.prepare = prepare;
        for (size_t k = 0; k < c.files.size(); ++k)
          {
            // Files are named o0.o, o1.o and so on in load order, so the first one laid out owns
            // each kept section.
            std::string path = "o" + std::to_string(k) + ".o";
            input_test::write_file(path, c.files[k]);
            Relobj32* obj = linker.lay_out(path);
            if (obj == nullptr)
              return;
            // The placement string leaves out the four headers not from the case: the null header,
            // .strtab, .symtab and the section-name table.
            unsigned int n = obj->shnum() - 4;
            printf("%s\n", Linker::placement(obj, n).c_str());
          }
      });
      // ASSERT stops the case before output is compared when the child failed, and stderr must
      // stay empty for every case.
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      // One line per object laid out, in load order.
      std::string expected;
      for (const std::string& line : c.expected)
        expected += line + "\n";
      EXPECT_EQ(o.out, expected);
    }
}

TEST(SectionGroups, DiscardedCopiesResolveToTheKeptAddress)
{
  // FIRST is laid out as a.o and SECOND as b.o. SHNDX is the section of b.o asked about, and NAME
  // is the name passed to the lookup.
  struct Case
  {
    const char* what;
    std::string first;
    std::string second;
    unsigned int shndx;
    const char* name;
    const char* expected;
  };
  const std::string comdat_foo = object_with({ group({ 2 }), text(".text.foo", elf::SHF_GROUP) });
  // The same group, but its member is 8 bytes, so b.o's 4-byte copy differs in size.
  const std::string comdat_big
    = object_with({ group({ 2 }), text(".text.foo", elf::SHF_GROUP, 8) });
  const std::string linkonce = object_with({ text(".gnu.linkonce.t.sig") });
  // Members listed backwards: the second link goes in before the first.
  const std::string backwards
    = object_with({ group({ 3, 2 }), text(".text.foo", elf::SHF_GROUP, 8),
                    text(".data.foo", elf::SHF_GROUP) });
  // When found, a.o's copy sits at 0x8000 plus 0x10, so the address is 0x8010. a.o owns the kept
  // section in every case, and the signature symbol is 1 for groups and 0 for link-once sections.
  const Case cases[] = {
    { "group member", comdat_foo, comdat_foo, 2, ".text.foo", "found 1 0x8010 owner 1 sym 1" },
    { "later member listed first", backwards, backwards, 3, ".data.foo",
      "found 1 0x8010 owner 1 sym 1" },
    { "earlier member listed last", backwards, backwards, 2, ".text.foo",
      "found 1 0x8010 owner 1 sym 1" },
    { "link-once", linkonce, linkonce, 1, ".gnu.linkonce.t.sig", "found 1 0x8010 owner 1 sym 0" },
    // A copy of another size is no stand-in.
    { "size differs", comdat_big, comdat_foo, 2, ".text.foo", "found 0 0x0 owner 1 sym 1" },
    // Only a member of the name asked for stands in, whatever the length.
    { "name of another length", comdat_foo, comdat_foo, 2, ".debug_info",
      "found 0 0x0 owner 1 sym 1" },
    { "name of the same length", comdat_foo, comdat_foo, 2, ".text.fop",
      "found 0 0x0 owner 1 sym 1" },
    { "name 32 longer", comdat_foo, comdat_foo, 2, ".text.foo.abcdefghijklmnopqrstuvwxyz012345",
      "found 0 0x0 owner 1 sym 1" },
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      forked_child::Outcome o = forked_child::run([&c]() {
        input_test::set_up_link({ "a.o" });
        Linker linker;
        input_test::write_file("a.o", c.first);
        input_test::write_file("b.o", c.second);
        Relobj32* a = linker.lay_out("a.o");
        Relobj32* b = linker.lay_out("b.o");
        if (a == nullptr || b == nullptr)
          return;
        // In every case a.o keeps the section at the same index b.o asks about, since both images
        // share one section order.
        Output_section* os = a->output_section(c.shndx);
        os->set_address(0x8000);
        // Placing a.o's copy at output address 0x8000 and offset 0x10 makes its address 0x8010
        // when a lookup finds it.
        a->section_offsets()[c.shndx] = 0x10;
        bool found;
        // When no kept member of that name and size exists, found is false and the address comes
        // back as 0.
        uint32_t address = b->kept_section_address(c.shndx, c.name, &found);
        // Preset to 99 so the output shows that kept_section_owner writes the symbol index in
        // every case, found or not.
        unsigned int symndx = 99;
        Relobj* owner = b->kept_section_owner(c.shndx, &symndx);
        // owner == a prints 1 when a.o owns the kept section.
        printf("found %d 0x%x owner %d sym %u\n", found, address, owner == a, symndx);
      });
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, std::string(c.expected) + "\n");
    }
}

// A copy discarded for a plugin's placeholder finds the members that the
// object taking the placeholder over brings later.
TEST(SectionGroups, PlaceholderMembersArriveAfterTheDiscardedCopy)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "a.o" });
    Linker linker;
    // a.o has .text.foo as section 1, outside any group. It later takes over the kept entry.
    input_test::write_file("a.o", object_with({ text(".text.foo") }));
    input_test::write_file("b.o",
                           object_with({ group({ 2 }), text(".text.foo", elf::SHF_GROUP) }));
    Relobj32* a = linker.lay_out("a.o");
    Kept_section* kept = nullptr;
    // Registers "sig" with no object before b.o is read, so b.o's group finds the signature
    // already taken.
    linker.layout->lookup_or_add_kept_section("sig", nullptr, 0, true, true, &kept);
    // b.o's group is refused. Its member 2 links to the entry, whose section index is still 0, as
    // "link 2->0" shows.
    Relobj32* b = linker.lay_out("b.o");
    if (a == nullptr || b == nullptr)
      return;
    // a.o takes over the entry with section index 0.
    kept->take_over_placeholder(a, 0);
    // .text.foo, a.o's section 1, joins the entry's members only now, after b.o's copy was already
    // discarded and linked.
    linker.layout->add_kept_section_member(kept, ".text.foo", 1, 4, 1);
    a->output_section(1)->set_address(0x8000);
    a->section_offsets()[1] = 0x10;
    bool found;
    // The lookup walks the members at call time, so it finds the member added later and returns
    // 0x8000 + 0x10.
    uint32_t address = b->kept_section_address(2, ".text.foo", &found);
    printf("%s found %d 0x%x\n", Linker::placement(b, 2).c_str(), found, address);
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "-- link 2->0 size 4 sym 1 comdat found 1 0x8010\n");
}

TEST(SectionGroups, SectionSymbolWithoutNameSignsWithItsSectionName)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "a.o" });
    Linker linker;
    // The signature symbol is an unnamed section symbol of ".text.foo".
    input_test::write_file("a.o", object_with({ group({ 2 }), text(".text.foo", elf::SHF_GROUP) },
                                              2, elf::STT_SECTION, true));
    // Laying out a.o files its group under the name of section 2, ".text.foo", because the
    // signature symbol has none.
    Relobj32* a = linker.lay_out("a.o");
    Kept_section* kept = nullptr;
    // Looking up ".text.foo" returns false and hands back a.o's entry, which shows the group was
    // filed under the section's name.
    bool again = linker.layout->lookup_or_add_kept_section(".text.foo", nullptr, 0, true, true,
                                                          &kept);
    printf("%s again %d owner %d\n", Linker::placement(a, 2).c_str(), again,
           kept->object() == a);
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "-+ again 0 owner 1\n");
}

TEST(SectionGroups, MalformedGroupsAreObjectErrors)
{
  struct Case
  {
    const char* what;
    std::string image;
    const char* error;
    const char* placement;
  };
  // Info 9 names a symbol past the three the table holds.
  Section bad_info = group({ 2 });
  bad_info.info = 9;
  // Each error names the file and doesn't stop the link. The group section is still left out and
  // its member still placed, "-+".
  const Case cases[] = {
    { "signature index", object_with({ bad_info, text(".text.foo", elf::SHF_GROUP) }),
      "o.o: section group 1 info 9 out of range", "-+" },
    { "member index", object_with({ group({ 2, 40 }), text(".text.foo", elf::SHF_GROUP) }),
      "o.o: section 40 in section group 1 out of range", "-+" },
    { "section symbol index",
      object_with({ group({ 2 }), text(".text.foo", elf::SHF_GROUP) }, 0xff05, elf::STT_SECTION,
                  true),
      "o.o: symbol 1 invalid section index 65285", "-+" },
  };
  for (bool prepare : { false, true })
  for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(c.what) + (prepare ? ", prepared" : ""));
      forked_child::Outcome o = forked_child::run([&c, prepare]() {
        input_test::set_up_link({ "o.o" });
        Linker linker;
        linker.prepare = prepare;
        input_test::write_file("o.o", c.image);
        Relobj32* obj = linker.lay_out("o.o");
        if (obj != nullptr)
          printf("%s\n", Linker::placement(obj, 2).c_str());
      });
      ASSERT_EQ(o.status, 0) << o.err;
      // Only the message is matched, since stderr carries the program's prefix before it.
      EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
      EXPECT_EQ(o.out, std::string(c.placement) + "\n");
    }
}

// Reading reads ahead only the COMDAT groups with nothing amiss; the rest
// are left to the layout, which reports what is wrong with them.
TEST(SectionGroups, ReadingPreparesOnlyPlainComdatGroups)
{
  struct Case
  {
    const char* what;
    std::string image;
    size_t groups;
    size_t members;
  };
  // Info 9 names a symbol past the three the table holds.
  Section bad_info = group({ 2 });
  bad_info.info = 9;
  // Only "comdat" prepares anything: one group with its two members. A plain group, a bad
  // signature or member index, a member listed before its group, and an unnamed section symbol as
  // signature all prepare nothing.
  const Case cases[] = {
    { "comdat", object_with({ group({ 2, 3 }), text(".text.foo", elf::SHF_GROUP),
                              text(".data.foo", elf::SHF_GROUP) }), 1, 2 },
    { "not comdat", object_with({ group({ 2 }, 0), text(".text.foo", elf::SHF_GROUP) }), 0, 0 },
    { "signature index", object_with({ bad_info, text(".text.foo", elf::SHF_GROUP) }), 0, 0 },
    { "member index", object_with({ group({ 2, 40 }), text(".text.foo", elf::SHF_GROUP) }), 0,
      0 },
    { "earlier member", object_with({ text(".text.foo", elf::SHF_GROUP), group({ 1 }) }), 0, 0 },
    { "unnamed section symbol",
      object_with({ group({ 2 }), text(".text.foo", elf::SHF_GROUP) }, 2, elf::STT_SECTION,
                  true),
      0, 0 },
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      forked_child::Outcome o = forked_child::run([&c]() {
        input_test::set_up_link({ "o.o" });
        Holder_task task;
        input_test::write_file("o.o", c.image);
        // Opened directly rather than through Linker, so no layout runs after prepare_layout.
        Relobj32* obj = open_object("o.o", &task);
        if (obj == nullptr)
          return;
        Read_symbols_views sd;
        obj->read_symbols(&sd);
        obj->prepare_layout(&sd);
        // A null preparation counts as no groups and no members.
        const Layout_preparation* prep = obj->layout_preparation();
        printf("%zu %zu\n", prep != nullptr ? prep->groups.size() : 0,
               prep != nullptr ? prep->group_members.size() : 0);
      });
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.out, std::to_string(c.groups) + " " + std::to_string(c.members) + "\n");
    }
}

TEST(ObjectLayout, MarkerSectionsAreDroppedAndRecorded)
{
  struct Case
  {
    std::vector<const char*> options;
    const char* placement;
  };
  // .text, .note.GNU-stack, .gnu.warning.w, .note.GNU-split-stack,
  // .gnu.attributes, .gnu.linkonce.t.x (SHF_GROUP: not link-once),
  // .text.x, .note.gnu.property of type PROGBITS.
  const Case cases[] = {
    { {}, "+----+++" },
    { { "--shared" }, "+-++-+++" },
  };
  // For an executable, only .text, the group member named like a link-once section, .text.x and
  // the property note are placed. With --shared, the warning and split-stack sections are placed
  // too. .note.GNU-stack and .gnu.attributes are never placed.
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.options.empty() ? "executable" : c.options[0]);
      forked_child::Outcome o = forked_child::run([&c]() {
        // Options first, then the object's name, as on a command line.
        std::vector<const char*> words(c.options);
        words.push_back("o.o");
        input_test::set_up_link(words);
        Linker linker;
        // SHF_EXECINSTR on the stack note asks for an executable stack, which the layout records
        // as "exec 1".
        Section stack{ ".note.GNU-stack", 1, elf::SHF_EXECINSTR, "", 0, 0, 1, 0 };
        Section warning{ ".gnu.warning.w", 1, 0, "do not", 0, 0, 1, 0 };
        Section split{ ".note.GNU-split-stack", 1, 0, "", 0, 0, 1, 0 };
        Section gattr{ ".gnu.attributes", 0x6ffffff5, 0, "A", 0, 0, 1, 0 };
        // An allocated PROGBITS section under the property note's name is placed as an ordinary
        // section.
        Section prop{ ".note.gnu.property", 1, elf::SHF_ALLOC, "abcd", 0, 0, 4, 0 };
        input_test::write_file("o.o",
                               object_with({ text(".text"), stack, warning, split, gattr,
                                             text(".gnu.linkonce.t.x", elf::SHF_GROUP),
                                             text(".text.x"), prop }));
        Relobj32* obj = linker.lay_out("o.o");
        if (obj == nullptr)
          return;
        printf("%s", Linker::placement(obj, 8).c_str());
        // Both kinds of link record the stack note, the executable-stack request and split stack,
        // whether or not those sections are themselves placed.
        printf(" stack %d exec %d split %d\n", linker.layout->input_with_gnu_stack_note(),
               linker.layout->input_requires_executable_stack(), obj->uses_split_stack());
      });
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, std::string(c.placement) + " stack 1 exec 1 split 1\n");
    }
}

TEST(ObjectLayout, TwoPassesKeepFirstAndPlaceSecond)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "o.o" });
    Linker linker;
    // Unique segments make layout run in two passes without a collector.
    linker.layout->set_unique_segment_for_sections_specified();
    input_test::write_file("o.o", object_with({ text(".text"), text(".gnu.warning.w"),
                                                text(".text.x") }));
    // Opened directly so that layout can be called twice on one object.
    Relobj32* obj = open_object("o.o", &linker.task);
    Read_symbols_views sd;
    obj->read_symbols(&sd);
    // First pass: sections are marked kept or dropped, but none gets an output section yet. The
    // views are saved on the object, and the section headers move out of sd, leaving it null.
    obj->layout(linker.symtab, linker.layout, &sd);
    printf("first %s saved %d output %d headers %d\n", Linker::placement(obj, 3).c_str(),
           obj->saved_layout_views() != nullptr, obj->output_section(1) != nullptr,
           sd.section_headers != nullptr);
    // nullptr views make this the second pass. It uses the saved views and places .text and
    // .text.x in .text, and the saved views are gone afterwards.
    obj->layout(linker.symtab, linker.layout, nullptr);
    printf("second %s saved %d output %s %s\n", Linker::placement(obj, 3).c_str(),
           obj->saved_layout_views() != nullptr, obj->output_section(1)->name(),
           obj->output_section(3)->name());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  // .gnu.warning.w is dropped in the first pass and stays dropped in the second.
  EXPECT_EQ(o.out, "first +-+ saved 1 output 0 headers 0\nsecond +-+ saved 0 output .text .text\n");
}

TEST(ObjectLayout, InputErrors)
{
  struct Case
  {
    const char* what;
    std::string image;
    const char* error;
  };
  // A header-only image with one .text section, whose name offset is overwritten below.
  Elf_spec bad_name;
  bad_name.sections.push_back(text(".text"));
  // Info 7 names a section past the six the image has: null, .text, .rel.text, .strtab, .symtab
  // and the name table.
  Section bad_reloc{ ".rel.text", elf::SHT_REL, 0, "", 0, 7, 4, 8 };
  const std::string bad_name_image = [&]() {
    std::string image = input_test::write_elf(bad_name);
    // Section 1's name offset pointing past the name table.
    input_test::put32(&image, input_test::section_header_offset(image, 1), 0x7777);
    // The message reports the offset in decimal: 0x7777 is 30583.
    return image;
  }();
  const Case cases[] = {
    { "relocation info", object_with({ text(".text"), bad_reloc }),
      "o.o: relocation section 2 has bad info 7" },
    { "name offset", bad_name_image, "o.o: bad section name offset for section 1: 30583" },
  };
  // Both paths must report the same errors.
  for (bool prepare : { false, true })
  for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(c.what) + (prepare ? ", prepared" : ""));
      forked_child::Outcome o = forked_child::run([&c, prepare]() {
        input_test::set_up_link({ "o.o" });
        Linker linker;
        linker.prepare = prepare;
        input_test::write_file("o.o", c.image);
        Relobj32* obj = linker.lay_out("o.o");
        if (obj != nullptr)
          printf("%s\n", Linker::placement(obj, 1).c_str());
      });
      ASSERT_EQ(o.status, 0) << o.err;
      // Only the error is checked; what placement prints is not compared.
      EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
    }
}

TEST(ObjectLayout, JustSymbolsPlacesNothing)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "o.o" });
    Linker linker;
    input_test::write_file("o.o", object_with({ text(".text"), text(".data") }));
    Holder_task task;
    // Opened as just-symbols, so layout places none of its sections and still takes the section
    // headers out of sd.
    Relobj32* obj = open_object("o.o", &task, true);
    Read_symbols_views sd;
    obj->read_symbols(&sd);
    obj->layout(linker.symtab, linker.layout, &sd);
    printf("%s headers %d\n", Linker::placement(obj, 2).c_str(),
           sd.section_headers != nullptr);
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "-- headers 0\n");
}

TEST(PropertyNotes, MalformedNotesWarnAndStop)
{
  struct Case
  {
    const char* what;
    std::string contents;
    const char* warning;
  };
  const std::string gnu("GNU\0", 4);
  // Each note starts with three words: name size, descriptor size and type. "descriptor" claims 16
  // descriptor bytes where only 8 follow. In "property data", the 8 descriptor bytes hold only a
  // type and a size of 4, so the property's data would run past the descriptor's end.
  const Case cases[] = {
    { "too short", std::string(12, '\0'), "corrupt .note.gnu.property section (note too short)" },
    { "name", words({ 4, 0, 5 }) + std::string("GNX\0", 4), "(name is not 'GNU')" },
    { "type", words({ 4, 0, 1 }) + gnu, "unsupported note type 1 in .note.gnu.property section" },
    { "descriptor", words({ 4, 16, 5 }) + gnu + words({ 1, 4 }),
      "o.o: corrupt .note.gnu.property section\n" },
    { "property data", words({ 4, 8, 5 }) + gnu + words({ 1, 4 }),
      "o.o: corrupt .note.gnu.property section\n" },
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      forked_child::Outcome o = forked_child::run([&c]() {
        input_test::set_up_link({ "o.o" });
        Linker linker;
        // An allocated SHT_NOTE section whose contents are the case's bytes.
        Section note{ ".note.gnu.property", elf::SHT_NOTE, elf::SHF_ALLOC, c.contents, 0, 0, 4,
                      0 };
        input_test::write_file("o.o", object_with({ note }));
        Relobj32* obj = linker.lay_out("o.o");
        if (obj != nullptr)
          printf("%s\n", Linker::placement(obj, 1).c_str());
      });
      ASSERT_EQ(o.status, 0) << o.err;
      // The note is never placed, "-", whatever is wrong with it.
      EXPECT_EQ(o.out, "-\n");
      // Malformed notes are warnings, so the child still exits 0.
      EXPECT_NE(o.err.find("warning: o.o: "), std::string::npos) << o.err;
      EXPECT_NE(o.err.find(c.warning), std::string::npos) << o.err;
    }
}

TEST(PropertyNotes, PropertiesArePaddedToTheWordSize)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "o.o" });
    Linker linker;
    // Two properties of 4 data bytes: 32-bit objects pad to 4 bytes.
    std::string desc = words({ 1, 4, 0x11, 2, 4, 0x22 });
    // desc holds two properties, each a type word, a size word of 4 and 4 data bytes: 12 bytes,
    // already a multiple of the 4-byte padding. The second therefore starts right after the first,
    // and desc is 24 bytes.
    Section note{ ".note.gnu.property", elf::SHT_NOTE, elf::SHF_ALLOC,
                  words({ 4, static_cast<uint32_t>(desc.size()), 5 }) + std::string("GNU\0", 4)
                    + desc,
                  0, 0, 4, 0 };
    input_test::write_file("o.o", object_with({ note }));
    if (linker.lay_out("o.o") == nullptr)
      return;
    // gnu_properties maps each property type to its data, giving "1:4 2:4".
    for (const auto& p : linker.layout->gnu_properties())
      printf("%u:%zu ", p.first, p.second.size());
    printf("\n");
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "1:4 2:4 \n");
}

} // namespace
