// The target interface's defaults and target selection: the selector list,
// the three searches, NaCl recognition and --print-output-format.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/input_support.h"
#include "tests/linker/reloc/test_target.h"

namespace
{

using namespace quarn;
using input_test::Elf_spec;
using input_test::Holder_task;
using input_test::Section;
using reloc_test::Test_target;

// A name is a local label when it begins with .L, with .., or with _.L_. The name _.La shows that
// the underscore form needs its trailing underscore. L12, .X1 and .l1 show that the leading dot is
// required and the L is case-sensitive. Empty and one-character names are not labels.
TEST(TargetDefaults, LocalLabels)
{
  static const quarn::Target_traits traits = reloc_test::test_traits<32, false>();
  Test_target<32, false> target(&traits);
  struct Case
  {
    const char* name;
    bool local;
  };
  const Case cases[] = {
    { ".L123", true },  { "..", true },    { "..x", true },  { "_.L_anything", true },
    { "_.L_", true },   { "_.La", false }, { "L12", false }, { ".X1", false },
    { ".l1", false },   { "", false },     { "_", false },   { "main", false },
  };
  for (const Case& c : cases)
    EXPECT_EQ(target.is_local_label(c.name), c.local) << c.name;
}

// Vtable (_ZTV) and construction-vtable (_ZTC) sections under .rodata. or .data.rel.ro. are free
// of unsafe pointers, and so is any name starting with .eh_frame. Other sections, including bare
// .rodata and .data.rel.ro, may hold them. Both queries must agree on every name.
TEST(TargetDefaults, UnsafePointerSections)
{
  static const quarn::Target_traits traits = reloc_test::test_traits<32, false>();
  Test_target<32, false> target(&traits);
  struct Case
  {
    const char* name;
    bool unsafe;
  };
  const Case cases[] = {
    { ".rodata._ZTV3Foo", false }, { ".data.rel.ro._ZTV3Foo", false },
    { ".rodata._ZTC3Foo", false }, { ".data.rel.ro._ZTC3Foo", false },
    { ".eh_frame", false },        { ".eh_frame_more", false },
    { ".rodata", true },           { ".data.rel.ro", true },
    { ".text", true },             { ".ARM.exidx", true },
  };
  for (const Case& c : cases)
    {
      EXPECT_EQ(target.unsafe_pointers(c.name), c.unsafe) << c.name;
      EXPECT_EQ(target.section_may_hold_unsafe_pointers(c.name), c.unsafe) << c.name;
    }
}

// The traits flag picks the filler: false gives zero bytes and true gives 0x90 no-ops. The calls
// pass the view, its size, an offset and a length. Only the window from the offset is filled, so
// byte 4 keeps 0xaa while bytes 5 to 7 become 0. view_matches checks the same window: at 5 the
// zeros match; at 6 it would end at 9, past the view; at 4 it starts on 0xaa.
TEST(TargetDefaults, ViewsAndHeader)
{
  static const quarn::Target_traits zero = reloc_test::test_traits<32, false>(false);
  static const quarn::Target_traits nop = reloc_test::test_traits<32, false>(true);
  Test_target<32, false> zero_target(&zero);
  Test_target<32, false> nop_target(&nop);
  unsigned char view[8];
  std::memset(view, 0xaa, sizeof view);
  zero_target.set_view_to_nop(view, 8, 5, 3);
  EXPECT_EQ(view[4], 0xaa);
  EXPECT_EQ(view[5], 0);
  EXPECT_EQ(view[7], 0);
  nop_target.set_view_to_nop(view, 8, 0, 2);
  EXPECT_EQ(view[0], 0x90);
  EXPECT_EQ(view[1], 0x90);
  EXPECT_EQ(view[2], 0xaa);
  EXPECT_TRUE(zero_target.view_matches(view, 8, 5, "\0\0\0", 3));
  EXPECT_FALSE(zero_target.view_matches(view, 8, 6, "\0\0\0", 3));
  EXPECT_FALSE(zero_target.view_matches(view, 8, 4, "\0\0\0", 3));

  // OS/ABI 0 leaves any header alone, whatever its length; another value
  // goes into EI_OSABI of a header of the right length.
  unsigned char header[52] = {};
  zero_target.adjust_elf_header(header, 7);
  EXPECT_EQ(header[elf::EI_OSABI], 0);
  zero_target.set_osabi(9);
  // 52 bytes is the size of a 32-bit ELF header, so the nonzero OS/ABI 9 is written into it.
  zero_target.adjust_elf_header(header, 52);
  EXPECT_EQ(header[elf::EI_OSABI], 9);

  // Offset 5 plus length 4 runs one byte past the 8-byte view, which is an internal error ending
  // the child with status 1.
  forked_child::Outcome o = forked_child::run([]() {
    Test_target<32, false> t(&zero);
    unsigned char v[8];
    t.set_view_to_nop(v, 8, 5, 4);
  });
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("internal error in set_view_to_nop"), std::string::npos) << o.err;
  // A 64-byte header is the wrong length for this 32-bit target, so adjusting it with a nonzero
  // OS/ABI is an internal error.
  o = forked_child::run([]() {
    Test_target<32, false> t(&zero);
    t.set_osabi(3);
    unsigned char h[64] = {};
    t.adjust_elf_header(h, 64);
  });
  EXPECT_NE(o.err.find("internal error in do_adjust_elf_header"), std::string::npos) << o.err;
}

// put_r_info packs a symbol index with a type. The 32-bit form keeps the symbol in the top 24 bits
// and the 64-bit form in the top 32, so each index fits its format. Each target must decode the
// entry with its own size and byte order.
TEST(TargetDefaults, RelocSymbolFromInfo)
{
  static const quarn::Target_traits t32le = reloc_test::test_traits<32, false>();
  static const quarn::Target_traits t32be = reloc_test::test_traits<32, true>();
  static const quarn::Target_traits t64le = reloc_test::test_traits<64, false>();
  static const quarn::Target_traits t64be = reloc_test::test_traits<64, true>();
  Test_target<32, false> le32(&t32le);
  Test_target<32, true> be32(&t32be);
  Test_target<64, false> le64(&t64le);
  Test_target<64, true> be64(&t64be);
  unsigned char rel32[8];
  elf::Rel_write<32, false>(rel32).put_r_info(0x123456, 2);
  EXPECT_EQ(le32.reloc_symbol_from_info(rel32), 0x123456u);
  elf::Rel_write<32, true>(rel32).put_r_info(0x654321, 2);
  EXPECT_EQ(be32.reloc_symbol_from_info(rel32), 0x654321u);
  unsigned char rela64[24];
  elf::Rela_write<64, false>(rela64).put_r_info(0x89abcdef, 7);
  EXPECT_EQ(le64.reloc_symbol_from_info(rela64), 0x89abcdefu);
  elf::Rela_write<64, true>(rela64).put_r_info(0x1234, 7);
  EXPECT_EQ(be64.reloc_symbol_from_info(rela64), 0x1234u);
}

// Each default a backend must override stops its own child with status 1. The message names the
// operation and a location in linker/reloc/target.cc.
TEST(TargetDefaults, OperationsABackendMustSupplyAreInternalErrors)
{
  static const quarn::Target_traits traits = reloc_test::test_traits<32, false>();
  struct Case
  {
    const char* name;
    std::function<void(Test_target<32, false>&)> call;
  };
  const Case cases[] = {
    { "make_symbol", [](Test_target<32, false>& t) { t.make_symbol("x", 0, nullptr, 0, 0); } },
    { "small_common_section_flags",
      [](Test_target<32, false>& t) { t.small_common_section_flags(); } },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        Test_target<32, false> t(&traits);
        c.call(t);
      });
      EXPECT_EQ(o.status, 1) << c.name;
      EXPECT_NE(o.err.find(std::string("internal error in ") + c.name + ", at "),
                std::string::npos)
        << o.err;
      EXPECT_NE(o.err.find("linker/reloc/target.cc:"), std::string::npos) << o.err;
    }
  // A little-endian target built from big-endian traits fails in the Sized_target constructor as
  // soon as it is made.
  forked_child::Outcome o = forked_child::run([]() {
    static const quarn::Target_traits big = reloc_test::test_traits<32, true>();
    Test_target<32, false> t(&big);
  });
  EXPECT_NE(o.err.find("internal error in Sized_target"), std::string::npos) << o.err;
}

// With no options the sizes are 0x10000 and 0x1000. Each -z option replaces its own value, but the
// common page size is cut down to the maximum: 0x4000 under a 0x2000 maximum yields 0x2000.
TEST(TargetDefaults, PageSizesFollowTheOptions)
{
  struct Case
  {
    std::vector<const char*> words;
    uint64_t max;
    uint64_t common;
  };
  const Case cases[] = {
    { { "x.o" }, 0x10000, 0x1000 },
    { { "-z", "max-page-size=0x2000", "x.o" }, 0x2000, 0x1000 },
    { { "-z", "max-page-size=0x2000", "-z", "common-page-size=0x4000", "x.o" }, 0x2000, 0x2000 },
    { { "-z", "common-page-size=0x8000", "x.o" }, 0x10000, 0x8000 },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        input_test::set_up_link(c.words);
        static const quarn::Target_traits traits = reloc_test::test_traits<32, false>();
        Test_target<32, false> t(&traits);
        printf("%llx %llx", static_cast<unsigned long long>(t.effective_max_page_size()),
               static_cast<unsigned long long>(t.effective_common_page_size()));
      });
      // The child prints both values in hex with no newline, so the expected text is formatted the
      // same way.
      char expected[64];
      snprintf(expected, sizeof expected, "%llx %llx", static_cast<unsigned long long>(c.max),
               static_cast<unsigned long long>(c.common));
      EXPECT_EQ(o.out, expected) << o.err;
    }
}

// ELF types 1 and 3, relocatable and shared, become a relocatable object and a dynamic object,
// each with 2 sections. Types 2 and 4, executable and core, give null and one error each.
TEST(TargetDefaults, MakesObjectsByFileType)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x.o" });
    static const quarn::Target_traits traits = reloc_test::test_traits<64, true>();
    Test_target<64, true> target(&traits);
    Holder_task task;
    for (int type : { 1, 2, 3, 4 })
      {
        Elf_spec spec;
        spec.size = 64;
        spec.big_endian = true;
        spec.type = static_cast<uint16_t>(type);
        std::string name = "t" + std::to_string(type) + ".o";
        input_test::write_file(name, input_test::write_elf(spec));
        Input_file* f = input_test::open_input(name, &task);
        const unsigned char* p;
        int n;
        // is_elf_input fills P with the file's leading bytes, which Ehdr then reads as the header.
        is_elf_input(f, 0, &p, &n);
        Object* obj = target.make_elf_object(name, f, 0, elf::Ehdr<64, true>(p));
        printf("%d:%s ", type,
               obj == nullptr ? "none" : obj->is_dynamic() ? "dynobj" : "relobj");
        if (obj != nullptr)
          printf("%u ", obj->shnum());
      }
    // Two split-stack objects give one message.
    Input_file* f = input_test::open_input("t1.o", &task);
    const unsigned char* p;
    int n;
    is_elf_input(f, 0, &p, &n);
    Object* obj = target.make_elf_object("t1.o", f, 0, elf::Ehdr<64, true>(p));
    // Both calls pass the same relocatable object, yet the stack-split message appears once at the
    // end of standard error.
    target.fix_split_stack_call(static_cast<Relobj*>(obj), 1, 0, 0, nullptr, 0, nullptr, 0,
                                nullptr, nullptr);
    target.fix_split_stack_call(static_cast<Relobj*>(obj), 1, 0, 0, nullptr, 0, nullptr, 0,
                                nullptr, nullptr);
  });
  EXPECT_EQ(o.out, "1:relobj 2 2:none 3:dynobj 2 4:none ");
  EXPECT_EQ(o.err, "quarn: error: t2.o: unsupported ELF file type 2\n"
                   "quarn: error: t4.o: unsupported ELF file type 4\n"
                   "quarn: error: linker does not include stack split support required by "
                   "t1.o\n");
}

// The position of NAME in NAMES, or -1.
int
position(const std::vector<const char*>& names, const char* name)
{
  // Compares contents with strcmp rather than pointers.
  for (size_t i = 0; i < names.size(); ++i)
    if (std::strcmp(names[i], name) == 0)
      return static_cast<int>(i);
  return -1;
}

// Each check asks that one name sits right after the other. So the ARM formats must run bigarm,
// bigarm-nacl, littlearm, littlearm-nacl, and the emulations follow the same pattern.
TEST(TargetSelection, ListsNameTheNewestSelectorFirst)
{
  std::vector<const char*> formats;
  list_all_format_names(&formats);
  std::vector<const char*> emulations;
  list_all_emulations(&emulations);
  // The big-endian ARM selector is constructed after the little-endian
  // one; each NaCl name follows its plain name.
  ASSERT_GE(position(formats, "elf32-littlearm"), 0);
  EXPECT_EQ(position(formats, "elf32-bigarm") + 1, position(formats, "elf32-bigarm-nacl"));
  EXPECT_EQ(position(formats, "elf32-bigarm-nacl") + 1, position(formats, "elf32-littlearm"));
  EXPECT_EQ(position(formats, "elf32-littlearm") + 1, position(formats, "elf32-littlearm-nacl"));
  EXPECT_EQ(position(emulations, "armelfb") + 1, position(emulations, "armelfb_nacl"));
  EXPECT_EQ(position(emulations, "armelfb_nacl") + 1, position(emulations, "armelf"));
  EXPECT_EQ(position(emulations, "armelf") + 1, position(emulations, "armelf_nacl"));
}

// A selector of a flavour in the table, registered from a test.
class Test_selector : public Target_selector
{
 public:
  // NAME is passed in both name positions; the emulation list below shows each of these selectors
  // under it.
  Test_selector(int machine, int size, bool big_endian, const char* name)
    : Target_selector(machine, size, big_endian, name, name)
  {}

 protected:
  // Creates no target, so these selectors only add names to the lists.
  Target* do_create_target() override { return nullptr; }
};

// The list order follows the table of flavours, not the order in which
// backends happen to register.
TEST(TargetSelection, ListOrderDoesNotDependOnRegistrationOrder)
{
  // Runs in a child because the selectors, once made, stay in the lists that every later lookup
  // reads.
  forked_child::Outcome o = forked_child::run([]() {
    new Test_selector(22, 64, true, "s390-64");
    new Test_selector(3, 32, false, "i386");
    new Test_selector(22, 32, true, "s390-32");
    new Test_selector(0x7777, 32, false, "unlisted");
    std::vector<const char*> names;
    list_all_emulations(&names);
    for (const char* name : names)
      printf("%s ", name);
  });
  // The unlisted machine 0x7777 comes first. s390-64 precedes s390-32, and i386 lands at the end
  // beside elf_i386, whatever order the three were made in. Each added name sits just before the
  // built-in emulation of its flavour.
  EXPECT_EQ(o.out, "unlisted s390-64 elf64_s390 s390-32 elf32_s390 aarch64_elf64_le_vec "
                   "aarch64_elf64_be_vec "
                   "aarch64_elf32_le_vec aarch64_elf32_be_vec elf64ltsmip "
                   "elf32-tradlittlemips-nacl elf64btsmip elf32ltsmip elf32btsmip "
                   "elf32tilegx_be elf64tilegx_be elf32tilegx elf64tilegx "
                   "armelfb armelfb_nacl armelf armelf_nacl elf64lppc elf64ppc elf32lppc "
                   "elf32ppc elf64_sparc elf32_sparc elf32_x86_64 elf32_x86_64_nacl elf_x86_64 "
                   "elf_x86_64_nacl elf_iamcu i386 elf_i386 elf_i386_nacl ");
}

// Machine 40 is ARM. Format names and emulations each reach one target per flavour, and the NaCl
// variant is a separate target with default text address 0x20000. A machine match also needs size
// and byte order: there is no 64-bit ARM selector, and an unlisted machine finds nothing.
TEST(TargetSelection, SearchesByNameAndMachine)
{
  Target* le = find_target_by_format_name("elf32-littlearm");
  Target* be = find_target_by_format_name("elf32-bigarm");
  ASSERT_NE(le, nullptr);
  ASSERT_NE(be, nullptr);
  EXPECT_FALSE(le->is_big_endian());
  EXPECT_TRUE(be->is_big_endian());
  EXPECT_EQ(le->machine_code(), 40);
  // The NaCl variants answer to their own names.
  Target* nacl = find_target_by_format_name("elf32-littlearm-nacl");
  ASSERT_NE(nacl, nullptr);
  EXPECT_NE(nacl, le);
  EXPECT_EQ(nacl->default_text_address(), 0x20000u);
  EXPECT_EQ(find_target_by_emulation("armelf_nacl"), nacl);
  EXPECT_EQ(find_target_by_format_name("elf32-nope"), nullptr);
  EXPECT_EQ(find_target_by_emulation("armelf"), le);
  EXPECT_EQ(find_target_by_emulation("armelfb"), be);
  EXPECT_EQ(find_target_for_object(nullptr, 0, 40, 32, false, 0, 0), le);
  EXPECT_EQ(find_target_for_object(nullptr, 0, 40, 32, true, 0, 0), be);
  EXPECT_EQ(find_target_for_object(nullptr, 0, 40, 64, false, 0, 0), nullptr);
  EXPECT_EQ(find_target_for_object(nullptr, 0, 0x7777, 32, false, 0, 0), nullptr);
}

// An ARM object whose first note is "NaCl" with descriptor DESC.
std::string
nacl_object(const std::string& desc, bool big_endian = false, bool short_section = false)
{
  // The header holds namesz 5 (NaCl plus its zero), descsz (the descriptor plus its zero) and type
  // 1, in the object's byte order. The name is padded to 8 bytes and the descriptor to a multiple
  // of 4. For arm the note is 12 + 8 + 4 = 24 bytes, and short_section cuts it to 20, dropping the
  // descriptor.
  std::string note(12, '\0');
  input_test::put32(&note, 0, 5, big_endian);
  input_test::put32(&note, 4, static_cast<uint32_t>(desc.size() + 1), big_endian);
  input_test::put32(&note, 8, 1, big_endian);
  note += std::string("NaCl\0\0\0\0", 8);
  std::string d = desc + '\0';
  while (d.size() % 4 != 0)
    d += '\0';
  note += d;
  if (short_section)
    note.resize(20);
  Elf_spec spec;
  spec.big_endian = big_endian;
  spec.sections.push_back(Section{ ".text", 1, 6, "abcd", 0, 0, 4, 0 });
  spec.sections.push_back(Section{ ".note.NaCl", elf::SHT_NOTE, 2, note, 0, 0, 4, 0 });
  return input_test::write_elf(spec);
}

// Only an ARM object whose NaCl note carries arm gets the NaCl target, with text at 0x20000. A
// note naming x86-32, a note cut before its descriptor, and no note at all each get the plain ARM
// target at 0x8000, with no error. Each input is unlocked after its lookup.
TEST(TargetSelection, NaclNoteMakesTheNaclTarget)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x.o" });
    input_test::write_file("nacl.o", nacl_object("arm"));
    input_test::write_file("x86.o", nacl_object("x86-32"));
    input_test::write_file("short.o", nacl_object("arm", false, true));
    input_test::write_file("plain.o", input_test::write_elf(Elf_spec()));
    Holder_task task;
    Target* plain = find_target_by_format_name("elf32-littlearm");
    for (const char* name : { "nacl.o", "x86.o", "short.o", "plain.o" })
      {
        Input_file* f = input_test::open_input(name, &task);
        Target* t = find_target_for_object(f, 0, 40, 32, false, 0, 0);
        printf("%s: %s %llx\n", name, t == plain ? "plain" : "other",
               static_cast<unsigned long long>(t->default_text_address()));
        f->file().unlock_file(&task);
      }
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "nacl.o: other 20000\nx86.o: plain 8000\nshort.o: plain 8000\n"
                   "plain.o: plain 8000\n");
  EXPECT_EQ(o.err, "");
}

// Inputs of both variants read at the same time each get the class of their
// own variant.
TEST(TargetSelection, VariantDoesNotDependOnThreadTiming)
{
  // Two threads each look up 200 times, one on a big-endian NaCl object and one on a plain
  // big-endian object. Every answer whose text address differs from its own variant's is counted,
  // with --threads among the options.
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "--threads", "x.o" });
    input_test::write_file("nacl.o", nacl_object("arm", true));
    Elf_spec be;
    be.big_endian = true;
    input_test::write_file("plain.o", input_test::write_elf(be));
    std::atomic<int> wrong(0);
    auto worker = [&wrong](const char* name, uint64_t text_address) {
      Holder_task task;
      for (int i = 0; i < 200; ++i)
        {
          Input_file* f = input_test::open_input(name, &task);
          Target* t = find_target_for_object(f, 0, 40, 32, true, 0, 0);
          if (t->default_text_address() != text_address)
            ++wrong;
          f->file().unlock_file(&task);
        }
    };
    std::thread a(worker, "nacl.o", 0x20000);
    std::thread b(worker, "plain.o", 0x8000);
    a.join();
    b.join();
    printf("wrong %d\n", wrong.load());
  });
  EXPECT_EQ(o.out, "wrong 0\n") << o.err;
}

// An unknown --oformat is an error and prints nothing, while a known one is printed as given.
// Without --oformat the object read first decides: plain ARM gives elf32-littlearm, and an arm
// NaCl note gives elf32-littlearm-nacl.
TEST(PrintOutputFormat, NamesTheLinkTarget)
{
  struct Case
  {
    std::vector<const char*> words;
    const char* input;  // written and read first, or null
    const char* out;
    const char* err;
  };
  const Case cases[] = {
    { { "--oformat", "elf32-nope", "x.o" }, nullptr, "",
      "quarn: error: unrecognized output format elf32-nope\n" },
    { { "--oformat", "elf32-bigarm", "x.o" }, nullptr, "elf32-bigarm\n", "" },
    { { "x.o" }, "plain", "elf32-littlearm\n", "" },
    { { "x.o" }, "nacl", "elf32-littlearm-nacl\n", "" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        input_test::set_up_link(c.words);
        if (c.input != nullptr)
          {
            input_test::write_file("x.o", std::strcmp(c.input, "nacl") == 0
                                            ? nacl_object("arm")
                                            : input_test::write_elf(Elf_spec()));
            Holder_task task;
            Input_file* f = input_test::open_input("x.o", &task);
            const unsigned char* p;
            int n;
            is_elf_input(f, 0, &p, &n);
            // Reading the object before printing is what lets its machine and note decide the
            // printed format.
            make_elf_object("x.o", f, 0, p, n, nullptr);
          }
        print_output_format();
      });
      // Failures are labelled by the first option word of the case.
      EXPECT_EQ(o.out, c.out) << c.words[0];
      EXPECT_EQ(o.err, c.err) << c.words[0];
    }
}

} // namespace
