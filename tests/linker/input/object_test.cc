// Identifying ELF inputs, making objects, and reading relocatable objects:
// section views, symbol views, extended indexes, compressed sections,
// single symbols, section lookup by name and location texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/reloc/target.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/input_support.h"

namespace
{

using namespace quarn;
using input_test::Elf_spec;
using input_test::Holder_task;
using input_test::Section;

// Target triple handed to input_test::compile by every test that builds from source.
const char* const arm = "arm-linux-gnueabihf";

// The identification checks, in the order they run.
TEST(ValidateElfIdent, ReportsTheFirstFailingCheck)
{
  // A 64-byte buffer is always passed; LENGTH is the size claimed for it.
  struct Case
  {
    const char* what;
    size_t length;
    int version, elfclass, data;
    bool ok;
    const char* message;
    int size;
  };
  // The checks run length, version, class, then data, so "version and class 0" reports the
  // version. The last length check depends on class: 52 bytes for 32-bit and 64 for 64-bit, so 20
  // and 63 fall short.
  const Case cases[] = {
    { "15 bytes", 15, 1, 1, 1, false, "ELF file too short", 0 },
    { "version and class 0", 64, 0, 0, 1, false, "invalid ELF version 0", 0 },
    { "version 2", 64, 2, 1, 1, false, "unsupported ELF version 2", 0 },
    { "class 0", 64, 1, 0, 1, false, "invalid ELF class 0", 0 },
    { "class 3", 64, 1, 3, 1, false, "unsupported ELF class 3", 0 },
    { "data 0", 64, 1, 1, 0, false, "invalid ELF data encoding", 0 },
    { "data 7", 64, 1, 1, 7, false, "unsupported ELF data encoding 7", 0 },
    { "20-byte 32-bit", 20, 1, 1, 1, false, "ELF file too short", 0 },
    { "52-byte 32-bit", 52, 1, 1, 1, true, "", 32 },
    { "63-byte 64-bit", 63, 1, 2, 2, false, "ELF file too short", 0 },
    { "64-byte 64-bit", 64, 1, 2, 2, true, "", 64 },
  };
  for (const Case& c : cases)
    {
      // The remaining bytes are zero, so only class, data and version vary between cases.
      unsigned char bytes[64] = { 0x7f, 'E', 'L', 'F' };
      bytes[elf::EI_CLASS] = static_cast<unsigned char>(c.elfclass);
      bytes[elf::EI_DATA] = static_cast<unsigned char>(c.data);
      bytes[elf::EI_VERSION] = static_cast<unsigned char>(c.version);
      int size = 0;
      bool big = false;
      std::string error;
      EXPECT_EQ(validate_elf_ident(bytes, static_cast<off_t>(c.length), &size, &big, &error),
                c.ok)
        << c.what;
      EXPECT_EQ(error, c.message) << c.what;
      // SIZE and BIG are checked only when validation passes; BIG is set for data encoding 2.
      if (c.ok)
        {
          EXPECT_EQ(size, c.size) << c.what;
          EXPECT_EQ(big, c.data == 2) << c.what;
        }
    }
}

// Opens PATH and makes its object the way the read-symbols task does.
Object*
make_object(const std::string& path, const Task* task, bool* punconfigured = nullptr,
            bool just_symbols = false)
{
  Input_file* input_file = input_test::open_input(path, task, just_symbols);
  if (input_file == nullptr)
    return nullptr;
  const unsigned char* p;
  int n;
  if (!is_elf_input(input_file, 0, &p, &n))
    return nullptr;
  // Unlike open_object, this forwards PUNCONFIGURED, so a caller can ask for a target mismatch to
  // be left to it.
  return make_elf_object(path, input_file, 0, p, n, punconfigured);
}

TEST(MakeElfObject, ErrorsNameTheInput)
{
  struct Case
  {
    const char* what;
    std::function<void(Elf_spec*)> change;
    int status;
    const char* message;
  };
  // Wrong file types are errors that let the child exit 0, while an unknown machine is fatal and
  // ends it with status 1. Either way the message names x.o and no object is made.
  const Case cases[] = {
    { "executable", [](Elf_spec* s) { s->type = 2; }, 0,
      "quarn: error: x.o: unsupported ELF file type 2\n" },
    { "core file", [](Elf_spec* s) { s->type = 4; }, 0,
      "quarn: error: x.o: unsupported ELF file type 4\n" },
    { "unknown machine", [](Elf_spec* s) { s->machine = 0x1234; }, 1,
      "quarn: fatal error: x.o: unsupported ELF machine number 4660\n" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        input_test::set_up_link({ "x.o" });
        Elf_spec spec;
        // Each case changes one field of an otherwise default image.
        c.change(&spec);
        input_test::write_file("x.o", input_test::write_elf(spec));
        Holder_task task;
        if (make_object("x.o", &task) != nullptr)
          printf("object made\n");
      });
      // The child must end through a normal exit, even on a fatal error.
      EXPECT_TRUE(o.exited) << c.what;
      EXPECT_EQ(o.status, c.status) << c.what;
      EXPECT_EQ(o.err, c.message) << c.what;
      EXPECT_EQ(o.out, "") << c.what;
    }
}

TEST(MakeElfObject, FirstInputSetsTheTargetAndOthersMustMatch)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "le.o", "be.o" });
    Elf_spec le;
    input_test::write_file("le.o", input_test::write_elf(le));
    Elf_spec be;
    be.big_endian = true;
    input_test::write_file("be.o", input_test::write_elf(be));
    Elf_spec exec;
    exec.type = 2;
    input_test::write_file("exec.o", input_test::write_elf(exec));
    Holder_task task;
    // The first object made fixes the link's target, here 32-bit little-endian, and later inputs
    // are checked against it.
    Object* obj = make_object("le.o", &task);
    printf("le: %s %d %d\n", obj != nullptr ? "object" : "none",
           link_parameters->target().get_size(), link_parameters->target().is_big_endian());
    // be.o's big-endian header doesn't match. With no flag passed, an error is reported and no
    // object is made.
    printf("be: %s\n", make_object("be.o", &task) != nullptr ? "object" : "none");
    bool unconfigured = false;
    // Passing the flag turns the mismatch into a silent nullptr with the flag set to true.
    Object* again = make_object("be.o", &task, &unconfigured);
    printf("searched be: %s %d\n", again != nullptr ? "object" : "none", unconfigured);
    // An executable, refused as an ordinary input, is taken as a relocatable object when read just
    // for symbols.
    Object* just = make_object("exec.o", &task, nullptr, true);
    printf("just-symbols exec: %s\n", just != nullptr && !just->is_dynamic() ? "relobj" : "none");
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "le: object 32 0\nbe: none\nsearched be: none 1\njust-symbols exec: relobj\n");
  // Only the unsearched mismatch is an error; the searched one is left to
  // the caller, which looks further.
  EXPECT_EQ(o.err, "quarn: error: be.o: incompatible target\n");
}

TEST(IsElfInput, ShortFileGivesItsBytesAndFalse)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x.o" });
    // Three bytes, shorter than the ELF magic.
    input_test::write_file("short", "\x7f" "EL");
    Holder_task task;
    Input_file* f = input_test::open_input("short", &task);
    const unsigned char* p;
    int n;
    bool is_elf = is_elf_input(f, 0, &p, &n);
    // is_elf_input returns false yet still sets P and N to the 3 bytes read, so p[1] is 'E'.
    printf("%d %d %c\n", is_elf, n, p[1]);
  });
  EXPECT_EQ(o.out, "0 3 E\n");
}

// Compiled at -O1, this source gives global variables, a static helper, a data array and a call to
// an external function.
const char foo_c[] = "int counter;\n"
                     "static int helper(int x) { return x * 3; }\n"
                     "int bar(int x) { return helper(x) + counter; }\n"
                     "int data_object[4] = {1,2,3,4};\n"
                     "extern int ext(int);\n"
                     "int call(int y) { return ext(y); }\n";

// An unchecked downcast; callers use it only on objects they know are of that size and byte order.
template<int size, bool big_endian>
Sized_relobj_file<size, big_endian>*
as_sized(Object* object)
{
  return static_cast<Sized_relobj_file<size, big_endian>*>(object);
}

TEST(ReadSymbols, GlobalsOnlyUnlessAllAreNeeded)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "foo.o" });
    if (!input_test::compile(arm, "foo.c", foo_c, "foo.o", "-O1"))
      return;
    Holder_task task;
    Object* obj = make_object("foo.o", &task);
    auto* relobj = as_sized<32, false>(obj);
    Read_symbols_views sd;
    // The object has no .eh_frame, so the views hold only the globals. external_symbols_offset is
    // therefore 0.
    obj->read_symbols(&sd);
    printf("shnum %u symtab %u locals %zu\n", obj->shnum(), relobj->symtab_shndx(),
           relobj->local_symbol_count());
    printf("views %d %d %d\n", sd.section_headers != nullptr, sd.section_names != nullptr,
           sd.symbols != nullptr);
    // symbols_size is in bytes; dividing by the 16-byte entry size gives 5 globals.
    printf("globals %llu offset %llu\n",
           static_cast<unsigned long long>(sd.symbols_size / 16),
           static_cast<unsigned long long>(sd.external_symbols_offset));
    // The first global's name, read through the views.
    elf::Sym<32, false> first(sd.symbols->data());
    // With offset 0, the first entry of the view is the first global, bar.
    printf("first %s\n",
           reinterpret_cast<const char*>(sd.symbol_names->data()) + first.get_st_name());
    // Nothing is compressed, so the map is empty.
    printf("map %zu\n", obj->compressed_sections()->size());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // llvm-readelf agrees: 13 sections, symbol table at 12 with 6 locals and
  // 5 globals, bar first.
  EXPECT_EQ(o.out, "shnum 13 symtab 12 locals 6\nviews 1 1 1\nglobals 5 offset 0\n"
                   "first bar\nmap 0\n");
}

TEST(ReadSymbols, ObjectsWithUnwindFramesHandOnEverySymbol)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "f.o" });
    // The null symbol, then a local and a global at section 1, both named "g". The table's sh_info
    // of 2 marks two locals.
    std::string symtab = input_test::sym32(0, 0, 0, 0, 0) + input_test::sym32(1, 0, 0, 0, 1)
                         + input_test::sym32(1, 0, 0, 0x12, 1);
    Elf_spec spec;
    spec.sections.push_back(Section{ ".eh_frame", 1, elf::SHF_ALLOC, "abcd", 0, 0, 4, 0 });
    spec.sections.push_back(Section{ ".strtab", 3, 0, std::string("\0g\0", 3), 0, 0, 1, 0 });
    spec.sections.push_back(Section{ ".symtab", 2, 0, symtab, 2, 2, 4, 16 });
    input_test::write_file("f.o", input_test::write_elf(spec));
    Holder_task task;
    auto* obj = as_sized<32, false>(make_object("f.o", &task));
    Read_symbols_views sd;
    obj->read_symbols(&sd);
    // With .eh_frame, every symbol is handed on. The view is 3 × 16 = 48 bytes, and the globals
    // start at offset 32, past the two locals.
    printf("eh_frame %d locals %zu offset %llu size %llu\n", obj->has_eh_frame(),
           obj->local_symbol_count(),
           static_cast<unsigned long long>(sd.external_symbols_offset),
           static_cast<unsigned long long>(sd.symbols_size));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "eh_frame 1 locals 2 offset 32 size 48\n");
}

// A hand-written 32-bit object whose symbol table is given as bytes.
std::string
object_with_symtab(const std::string& symtab, uint32_t info, uint32_t strtab_link,
                   uint32_t strtab_type = 3)
{
  // .text is section 1, .strtab 2 and .symtab 3. INFO is the symbol table's sh_info, and
  // STRTAB_LINK and STRTAB_TYPE set what its link names.
  Elf_spec spec;
  spec.sections.push_back(Section{ ".text", 1, 6, "abcd", 0, 0, 4, 0 });
  std::string names("\0g\0", 3);
  spec.sections.push_back(Section{ ".strtab", strtab_type, 0, names, 0, 0, 1, 0 });
  spec.sections.push_back(Section{ ".symtab", 2, 0, symtab, strtab_link, info, 4, 16 });
  return input_test::write_elf(spec);
}

TEST(ReadSymbols, MalformedSymbolTables)
{
  std::string null_sym = input_test::sym32(0, 0, 0, 0, 0);
  // A global named "g", 4 bytes long, in section 1.
  std::string global = input_test::sym32(1, 0, 4, 0x12, 1);
  struct Case
  {
    const char* what;
    std::string image;
    const char* out;
    const char* err;
  };
  // sh_info 0xffffffff is cut to the 2 entries there are. A bad string table link or type leaves
  // no symbols read. sh_info 2 makes both entries locals, leaving nothing to add and no error. A
  // stray byte gives 17 bytes of globals, which reading keeps and adding reports.
  const Case cases[] = {
    { "sh_info beyond the entries", object_with_symtab(null_sym + global, 0xffffffffU, 2),
      "locals 2 symbols 0\n",
      "quarn: error: x.o: symbol table has 4294967295 local symbols but only 2 entries\n" },
    { "string table index beyond the sections", object_with_symtab(null_sym + global, 1, 40),
      "locals 1 symbols 0\n", "quarn: error: x.o: invalid symbol table name index: 40\n" },
    { "string table of the wrong type", object_with_symtab(null_sym + global, 1, 2, 1),
      "locals 1 symbols 0\n", "quarn: error: x.o: symbol table name section has wrong type: 1\n" },
    { "only locals", object_with_symtab(null_sym + global, 2, 2), "locals 2 symbols 0\n", "" },
    { "17 bytes of globals", object_with_symtab(null_sym + global + "x", 1, 2),
      "locals 1 symbols 17\n",
      "quarn: error: x.o: size of symbols is not multiple of symbol size\n" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        input_test::set_up_link({ "x.o" });
        input_test::write_file("x.o", c.image);
        Holder_task task;
        Object* obj = make_object("x.o", &task);
        Read_symbols_views sd;
        obj->read_symbols(&sd);
        printf("locals %zu symbols %llu\n", as_sized<32, false>(obj)->local_symbol_count(),
               static_cast<unsigned long long>(sd.symbols_size));
        // Adding stops at the size check before the symbol table is asked.
        if (sd.symbols != nullptr)
          obj->add_symbols(nullptr, &sd, nullptr);
      });
      // Every case ends with status 0: these are errors, not fatal errors.
      EXPECT_EQ(o.status, 0) << c.what << o.err;
      EXPECT_EQ(o.out, c.out) << c.what;
      EXPECT_EQ(o.err, c.err) << c.what;
    }
}

TEST(ReadSymbols, SectionNameTableOfTheWrongTypeIsReportedAndUsed)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x.o" });
    Elf_spec spec;
    spec.sections.push_back(Section{ ".text", 1, 6, "abcd", 0, 0, 4, 0 });
    std::string image = input_test::write_elf(spec);
    // Offset 4 of a 32-bit section header is sh_type. Section 2 is the name table written after
    // .text, set here to type 1.
    input_test::put32(&image, input_test::section_header_offset(image, 2) + 4, 1);
    input_test::write_file("x.o", image);
    Holder_task task;
    Object* obj = make_object("x.o", &task);
    Read_symbols_views sd;
    obj->read_symbols(&sd);
    // The name table is still used, so section 1 is still ".text". With no symbol table, there is
    // no symbol view.
    printf("%s %d\n", obj->section_name(1).c_str(), sd.symbols != nullptr);
  });
  EXPECT_EQ(o.out, ".text 0\n");
  EXPECT_EQ(o.err, "quarn: error: x.o: section name section has wrong type: 1\n");
}

// More than 0xff00 sections: the counts come from header 0 and symbols of
// high sections go through SHT_SYMTAB_SHNDX.
TEST(ReadSymbols, ExtendedSectionNumbering)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "many.o" });
    std::string s;
    // 0xff10 sections, each holding one global g<i> whose byte is i & 0xff: enough sections to
    // need extended section numbering.
    const int n = 0xff10;
    for (int i = 0; i < n; ++i)
      s += ".section .s" + std::to_string(i) + ",\"a\"\n.globl g" + std::to_string(i) + "\ng"
           + std::to_string(i) + ": .byte " + std::to_string(i & 0xff) + "\n";
    if (!input_test::compile(arm, "many.s", s, "many.o"))
      return;
    Holder_task task;
    Object* obj = make_object("many.o", &task);
    auto* relobj = as_sized<32, false>(obj);
    Read_symbols_views sd;
    obj->read_symbols(&sd);
    // shnum above 0xff00 shows the count came from header 0, and xindex is the SHT_SYMTAB_SHNDX
    // table.
    printf("shnum>0xff00 %d xindex %d\n", obj->shnum() > 0xff00u, obj->xindex() != nullptr);
    // Every global g<i> must land in a section named .s<i>.
    unsigned int bad = 0;
    // symbols_size counts only globals here, 16 bytes each.
    size_t globals = sd.symbols_size / 16;
    for (size_t i = 0; i < globals; ++i)
      {
        // Globals follow the locals, so the i-th global of the view is symbol locals + i.
        unsigned int symndx = static_cast<unsigned int>(relobj->local_symbol_count() + i);
        const char* name = relobj->symbol_name_at(symndx);
        uint32_t value;
        bool ordinary;
        unsigned int shndx = relobj->symbol_section_and_value(symndx, &value, &ordinary);
        // name + 1 drops the leading 'g', so g12 must lie in ".s12". A missing name or a
        // non-ordinary index also counts as bad.
        if (name == nullptr || !ordinary || obj->section_name(shndx) != std::string(".s") + (name + 1))
          ++bad;
      }
    printf("globals %zu bad %u\n", globals, bad);
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // 65296 is 0xff10: one global per section.
  EXPECT_EQ(o.out, "shnum>0xff00 1 xindex 1\nglobals 65296 bad 0\n");
}

TEST(ReadSymbols, ExtendedIndexErrors)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x.o" });
    std::string symtab = input_test::sym32(0, 0, 0, 0, 0)
                         + input_test::sym32(1, 0, 0, 0x10, elf::SHN_XINDEX)
                         + input_test::sym32(1, 0, 0, 0x10, elf::SHN_XINDEX);
    // Two 4-byte entries cover symbols 0 and 1 only, so symbol 2, also SHN_XINDEX, has no entry;
    // symbol 1's entry is set just below.
    std::string shndx(8, '\0');
    input_test::put32(&shndx, 4, 0xff05);  // beyond the section count
    Elf_spec spec;
    spec.sections.push_back(Section{ ".strtab", 3, 0, std::string("\0g\0", 3), 0, 0, 1, 0 });
    spec.sections.push_back(Section{ ".symtab", 2, 0, symtab, 1, 1, 4, 16 });
    // Its link of 2 names .symtab.
    spec.sections.push_back(Section{ ".symtab_shndx", 18, 0, shndx, 2, 0, 4, 4 });
    input_test::write_file("x.o", input_test::write_elf(spec));
    Holder_task task;
    Object* obj = make_object("x.o", &task);
    auto* relobj = as_sized<32, false>(obj);
    Read_symbols_views sd;
    obj->read_symbols(&sd);
    uint32_t value;
    bool ordinary;
    // Both lookups report an error and return section 0.
    printf("%u\n", relobj->symbol_section_and_value(1, &value, &ordinary));
    printf("%u\n", relobj->symbol_section_and_value(2, &value, &ordinary));
  });
  EXPECT_EQ(o.out, "0\n0\n");
  EXPECT_EQ(o.err, "quarn: error: x.o: extended index for symbol 1 out of range: 65285\n"
                   "quarn: error: x.o: symbol 2 out of range for SHT_SYMTAB_SHNDX section\n");
}

TEST(SectionHeaderByName, FindsNamesSharedAsTails)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x.o" });
    Elf_spec spec;
    // .rel.text's name ends in ".text", which the .data header is made to share below.
    spec.sections.push_back(Section{ ".rel.text", 9, 0, "", 0, 0, 4, 8 });
    spec.sections.push_back(Section{ ".data", 1, 3, "xy", 0, 0, 4, 0 });
    std::string image = input_test::write_elf(spec);
    // Make ".text" a section whose name is the tail of ".rel.text".
    uint64_t data_hdr = input_test::section_header_offset(image, 2);
    uint32_t rel_name = 0;
    std::memcpy(&rel_name, &image[input_test::section_header_offset(image, 1)], 4);
    // Pointing 4 bytes into ".rel.text" turns section 2's name into ".text".
    input_test::put32(&image, data_hdr, rel_name + 4);
    input_test::write_file("x.o", image);
    Holder_task task;
    Object* obj = make_object("x.o", &task);
    auto* relobj = as_sized<32, false>(obj);
    Read_symbols_views sd;
    obj->read_symbols(&sd);
    const unsigned char* shdrs = sd.section_headers->data();
    const char* names = reinterpret_cast<const char*>(sd.section_names->data());
    // section_header_by_name must match a name that starts inside another entry of the name table,
    // not only at the start of an entry.
    const unsigned char* text
      = relobj->section_header_by_name(shdrs, ".text", names, sd.section_names_size, nullptr);
    const unsigned char* none
      = relobj->section_header_by_name(shdrs, ".bss", names, sd.section_names_size, nullptr);
    // A 32-bit section header is 40 bytes, so the pointer difference over 40 is the index: 2 for
    // ".text". ".bss" is absent and gives nullptr.
    printf("%ld %d\n", text != nullptr ? static_cast<long>((text - shdrs) / 40) : -1L,
           none == nullptr);
  });
  EXPECT_EQ(o.out, "2 1\n");
}

TEST(LocationText, ThreeShapes)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "foo.o" });
    if (!input_test::compile(arm, "foo.c", foo_c, "foo.o", "-O1"))
      return;
    const char* s = ".text\n.type f,%function\nf: nop\nnop\n.size f, 8\n";
    if (!input_test::compile(arm, "nofile.s", s, "nofile.o"))
      return;
    Holder_task task;
    auto* foo = as_sized<32, false>(make_object("foo.o", &task));
    Read_symbols_views sd;
    foo->read_symbols(&sd);
    // .text is 2, .data 7, .comment 8 (as llvm-readelf lists them); bar
    // covers .text 0 to 0x18.
    printf("%s\n", foo->location_text(2, 0x10).c_str());
    // Offset 0x10 lies in bar, so the text gives object, source file and function. .data offset 4
    // lies in data_object, a data symbol, named without "function".
    printf("%s\n", foo->location_text(7, 4).c_str());
    // No symbol covers .comment, so the section and offset are given.
    printf("%s\n", foo->location_text(8, 0x1c).c_str());
    auto* nofile = as_sized<32, false>(make_object("nofile.o", &task));
    Read_symbols_views sd2;
    nofile->read_symbols(&sd2);
    // Section numbers from the assembler aren't fixed here, so .text is found by name.
    unsigned int text = 0;
    for (unsigned int i = 1; i < nofile->shnum(); ++i)
      if (nofile->section_name(i) == ".text")
        text = i;
    // With no source name, the text is just the object and the function.
    printf("%s\n", nofile->location_text(text, 4).c_str());
    // A symbol of size 0 encloses nothing: past the end of f.
    printf("%s\n", nofile->location_text(text, 8).c_str());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "foo.o:foo.c:function bar\nfoo.o:foo.c:data_object\nfoo.o(.comment+0x1c)\n"
                   "nofile.o:function f\nnofile.o(.text+0x8)\n");
}

TEST(LocationText, DemangledUnderDemangle)
{
  for (bool demangle : { true, false })
    {
      forked_child::Outcome o = forked_child::run([demangle]() {
        if (demangle)
          input_test::set_up_link({ "--demangle", "f.o" });
        else
          input_test::set_up_link({ "--no-demangle", "f.o" });
        const char* s = ".text\n.type _ZN2ns3fooEi,%function\n_ZN2ns3fooEi: nop\nnop\n"
                        ".size _ZN2ns3fooEi, 8\n";
        if (!input_test::compile(arm, "f.s", s, "f.o"))
          return;
        Holder_task task;
        auto* f = as_sized<32, false>(make_object("f.o", &task));
        Read_symbols_views sd;
        f->read_symbols(&sd);
        unsigned int text = 0;
        for (unsigned int i = 1; i < f->shnum(); ++i)
          if (f->section_name(i) == ".text")
            text = i;
        printf("%s", f->location_text(text, 4).c_str());
      });
      // --demangle gives _ZN2ns3fooEi as ns::foo(int), and --no-demangle leaves it as written.
      EXPECT_EQ(o.out, demangle ? "f.o:function ns::foo(int)" : "f.o:function _ZN2ns3fooEi");
    }
}

// Compressed debug sections: sizes from the headers, early decompression of
// the string section under --threads only, and the failures.
TEST(CompressedSections, MapAndExpandedContents)
{
  for (bool threads : { false, true })
    {
      forked_child::Outcome o = forked_child::run([threads]() {
        if (threads)
          input_test::set_up_link({ "--threads", "dbg.o" });
        else
          input_test::set_up_link({ "dbg.o" });
        // Enough debug data that the assembler finds compressing worthwhile.
        std::string source;
        for (int i = 0; i < 100; ++i)
          source += "int function_with_a_rather_long_name_" + std::to_string(i)
                    + "(int argument_number) { return argument_number * " + std::to_string(i)
                    + "; }\n";
        // dbg.o holds zlib-compressed debug sections, and plain.o the same sections uncompressed,
        // for comparison.
        if (!input_test::compile(arm, "dbg.c", source, "dbg.o", "-g -gz=zlib")
            || !input_test::compile(arm, "dbg.c", source, "plain.o", "-g"))
          return;
        Holder_task task;
        Object* obj = make_object("dbg.o", &task);
        Read_symbols_views sd;
        obj->read_symbols(&sd);
        Object* plain = make_object("plain.o", &task);
        Read_symbols_views sd2;
        plain->read_symbols(&sd2);
        Compressed_section_map* map = obj->compressed_sections();
        // An empty map fails the test, so an object with nothing compressed can't pass.
        bool all_same = !map->empty();
        for (const auto& entry : *map)
          {
            std::string name = obj->section_name(entry.first);
            unsigned int j = 0;
            for (unsigned int i = 1; i < plain->shnum(); ++i)
              if (plain->section_name(i) == name)
                j = i;
            uint64_t len, plain_len;
            bool is_new;
            // expanded_section_contents fills in align, which must equal the uncompressed
            // section's alignment.
            uint64_t align = 0;
            const unsigned char* p = obj->expanded_section_contents(entry.first, &len, &is_new,
                                                                    &align);
            const unsigned char* q = plain->section_contents(j, &plain_len, false);
            bool same = j != 0 && len == plain_len && std::memcmp(p, q, len) == 0
                        && align == plain->section_addralign(j);
            if (!same)
              {
                all_same = false;
                printf("differs: %s\n", name.c_str());
              }
            // Under --threads, .debug_str is decompressed while reading: its map entry holds the
            // contents and is_new is 0. Otherwise it is decompressed on request, and is_new is 1.
            if (name == ".debug_str")
              printf("str early %d new %d\n", entry.second.contents != nullptr, is_new);
            // .debug_line isn't decompressed while reading, with or without --threads.
            if (name == ".debug_line")
              printf("line early %d\n", entry.second.contents != nullptr);
            // A buffer returned with is_new set is freed by the caller; one held in the map is
            // not.
            if (is_new)
              free(const_cast<unsigned char*>(p));
          }
        printf("all same %d\n", all_same);
      });
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      if (threads)
        EXPECT_EQ(o.out, "str early 1 new 0\nline early 0\nall same 1\n");
      else
        EXPECT_EQ(o.out, "str early 0 new 1\nline early 0\nall same 1\n");
    }
}

TEST(CompressedSections, BadHeadersAndFailedInflation)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x.o" });
    // A 12-byte compression header made of a type word, a size word and an alignment word.
    std::string huge(12, '\0');
    input_test::put32(&huge, 0, 1);
    input_test::put32(&huge, 4, 0xffffffffU);  // 4 GiB claimed from 12 bytes
    std::string garbage = huge;
    // garbage claims 16 bytes, small enough to be accepted while reading, followed by bytes that
    // are not zlib data.
    input_test::put32(&garbage, 4, 16);
    garbage += "not zlib data at all";
    std::string zhuge("ZLIB\x01\0\0\0\0\0\0\0", 12);  // 2^56 bytes claimed
    Elf_spec spec;
    spec.sections.push_back(Section{ ".debug_info", 1, elf::SHF_COMPRESSED, "short", 0, 0, 1, 0 });
    spec.sections.push_back(Section{ ".debug_abbrev", 1, elf::SHF_COMPRESSED, garbage, 0, 0, 1, 0 });
    spec.sections.push_back(Section{ ".zdebug_str", 1, 0, zhuge, 0, 0, 1, 0 });
    // Three bytes, shorter than the "ZLIB" magic and its size.
    spec.sections.push_back(Section{ ".zdebug_line", 1, 0, "ZLI", 0, 0, 1, 0 });
    spec.sections.push_back(Section{ ".debug_ranges", 1, elf::SHF_COMPRESSED, huge, 0, 0, 1, 0 });
    input_test::write_file("x.o", input_test::write_elf(spec));
    Holder_task task;
    Object* obj = make_object("x.o", &task);
    Read_symbols_views sd;
    obj->read_symbols(&sd);
    Compressed_section_map* map = obj->compressed_sections();
    // Only .debug_abbrev, section 2, is entered. The other four are refused while reading, in
    // section order, as the first four messages show.
    printf("entries %zu\n", map->size());
    uint64_t len;
    bool is_new;
    // Inflation fails only now. The call reports it and still returns a new 16-byte buffer of
    // zeros, which is freed below.
    const unsigned char* p = obj->expanded_section_contents(2, &len, &is_new);
    printf("len %llu new %d zero %d\n", static_cast<unsigned long long>(len), is_new,
           p[0] == 0 && p[15] == 0);
    free(const_cast<unsigned char*>(p));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "entries 1\nlen 16 new 1 zero 1\n");
  EXPECT_EQ(o.err,
            "quarn: error: x.o: compressed section .debug_info is too short for its header\n"
            "quarn: error: x.o: could not decompress section .zdebug_str\n"
            "quarn: error: x.o: compressed section .zdebug_line has no valid header\n"
            "quarn: error: x.o: could not decompress section .debug_ranges\n"
            "quarn: error: x.o: could not decompress section .debug_abbrev\n");
}

TEST(EarlyDecompression, DependsOnThreadsAndGdbIndex)
{
  struct Case
  {
    std::vector<const char*> words;
    const char* suffix;
    bool early;
  };
  // "_str" is early under --threads or --gdb-index, and "_info" only with --gdb-index. "_line" is
  // never early, and neither is "str" without its underscore.
  const Case cases[] = {
    { { "x.o" }, "_str", false },
    { { "--threads", "x.o" }, "_str", true },
    { { "--gdb-index", "x.o" }, "_str", true },
    { { "--threads", "x.o" }, "_info", false },
    { { "--threads", "--gdb-index", "x.o" }, "_info", true },
    { { "--threads", "--gdb-index", "x.o" }, "_line", false },
    { { "--threads", "--gdb-index", "x.o" }, "str", false },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        input_test::set_up_link(c.words);
        printf("%d", needs_early_decompression(c.suffix));
      });
      // The count of words tells which command line a failing case used.
      EXPECT_EQ(o.out, c.early ? "1" : "0") << c.suffix << " " << c.words.size();
    }
}

TEST(InputObjectList, KeepsObjectsInOrder)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "--trace", "a.o" });
    Elf_spec spec;
    input_test::write_file("a.o", input_test::write_elf(spec));
    input_test::write_file("b.o", input_test::write_elf(spec));
    Holder_task task;
    Input_object_list list;
    Object* a = make_object("a.o", &task);
    Object* b = make_object("b.o", &task);
    // add_object returns true for each relocatable object, and the list then counts 2.
    printf("%d %d %d\n", list.add_object(a), list.add_object(b), list.number_of_relobjs());
    // Objects come back in the order they were added.
    printf("%s %s\n", (*list.relobj_begin())->name().c_str(),
           (*(list.relobj_begin() + 1))->name().c_str());
  });
  EXPECT_EQ(o.out, "1 1 2\na.o b.o\n");
  // --trace names each object as it joins the link.
  EXPECT_EQ(o.err, "a.o\nb.o\n");
}

TEST(SizedRelobj, SectionOffsetsOf32BitObjects)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "a.o" });
    input_test::write_file("a.o", input_test::write_elf(Elf_spec()));
    Holder_task task;
    auto* obj = as_sized<32, false>(make_object("a.o", &task));
    // Offsets now exist for sections 0 to 2.
    obj->section_offsets().resize(3);
    // An offset of all ones marks the output offset as unknown, and output_section_offset returns
    // it unchanged.
    obj->set_section_offset(1, ~0ULL);
    obj->set_section_offset(2, 0x40);
    printf("%d %llx %d\n", obj->output_offset_unknown(1),
           static_cast<unsigned long long>(obj->output_section_offset(1)),
           obj->output_offset_unknown(2));
    // Flushed so the line already printed reaches the parent before the next call ends the child.
    fflush(stdout);
    // 2^32 is past what a 32-bit output can address. This is fatal, with status 1, and the message
    // names a.o and offset 0x100000000.
    obj->set_section_offset(2, 1ULL << 32);
  });
  EXPECT_EQ(o.out, "1 ffffffffffffffff 0\n");
  EXPECT_EQ(o.status, 1);
  // Only huge inputs before it push a section there: the input is named.
  EXPECT_NE(o.err.find("fatal error: a.o: section "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(" lies at offset 0x100000000 of its output section, beyond what a "
                       "32-bit output can address"),
            std::string::npos)
    << o.err;
  EXPECT_EQ(o.err.find("internal error"), std::string::npos) << o.err;
}

} // namespace
