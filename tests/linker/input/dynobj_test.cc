// Shared objects: soname and DT_NEEDED, dynamic symbols with their
// versions, the malformed layouts that are reported and survived, and the
// real armhf C library.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "linker/core/dirsearch.h"
#include "linker/core/inputfile.h"
#include "linker/core/parameters.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/input/versions.h"
#include "linker/script/script.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/elf_writer_support.h"
#include "tests/linker/input/input_support.h"
#include "tests/lib/skip.h"

namespace
{

using namespace quarn;
using elf_writer::Dynsym;
using elf_writer::Shared_spec;
using input_test::Holder_task;

// Standard ELF dynamic tags: DT_NEEDED is 1 and DT_SONAME is 14.
const int32_t dt_needed = 1;
const int32_t dt_soname = 14;

// Opens PATH as the read-symbols task does; null when it is no object.
Dynobj*
open_dynobj(const std::string& path, const Task* task, const std::string& name = "")
{
  // Opened as the read-symbols task opens it, so that the found name is set.
  Input_file_spec* spec = new Input_file_spec(path.c_str(), Input_file_spec::INPUT_FILE_PLAIN,
                                              "", false, Positional_options());
  Input_file* input_file = new Input_file(spec);
  // Static, so one search object serves every call in the process.
  static Directory_search search;
  int index = 0;
  if (!input_file->open(search, task, &index))
    return nullptr;
  const unsigned char* p;
  int n;
  // p and n receive the start of the file's bytes and their count, which make_elf_object reads the
  // header from.
  if (!is_elf_input(input_file, 0, &p, &n))
    return nullptr;
  Object* object = make_elf_object(name.empty() ? path : name, input_file, 0, p, n, nullptr);
  // Null also when the ELF object is not a shared object.
  return object != nullptr ? object->as_dynobj() : nullptr;
}

// Reads, lays out and adds the symbols of a shared object, then prints its
// soname, its needed list and, for each name in LOOKUPS ("name" or
// "name@version"), what the symbol table holds.
void
read_and_report(const std::string& path, const std::vector<std::string>& lookups)
{
  Holder_task task;
  Dynobj* dynobj = open_dynobj(path, &task);
  if (dynobj == nullptr)
    {
      printf("no object\n");
      return;
    }
  Version_script script;
  Global_symbol_table symtab(16, script);
  Read_symbols_views sd;
  // The three calls share one Read_symbols_views and run in this order, reading, laying out and
  // then adding symbols to symtab.
  dynobj->read_symbols(&sd);
  dynobj->layout(&symtab, nullptr, &sd);
  dynobj->add_symbols(&symtab, &sd, nullptr);
  printf("soname %s needed", dynobj->soname());
  for (const std::string& n : dynobj->needed())
    printf(" %s", n.c_str());
  printf("\n");
  for (const std::string& lookup : lookups)
    {
      // Splits at the first '@'. A lookup without one searches with a null version.
      size_t at = lookup.find('@');
      std::string name = lookup.substr(0, at);
      std::string version = at == std::string::npos ? "" : lookup.substr(at + 1);
      Global_symbol* sym
        = symtab.find_symbol(name.c_str(), version.empty() ? nullptr : version.c_str());
      if (sym == nullptr)
        printf("%s: none\n", lookup.c_str());
      else
        printf("%s: %s%s%s\n", lookup.c_str(), sym->is_defined() ? "defined" : "undefined",
               sym->is_from_dynobj() ? " dyn" : "",
               sym->version() != nullptr && sym->is_default() ? " default" : "");
    }
}

Shared_spec
plain_library()
{
  Shared_spec spec;
  spec.dynamic = { { dt_needed, "libdep.so.1" }, { dt_soname, "libx.so.1" },
                   { dt_needed, "libother.so.2" } };
  // Index 1 is the base definition named after the soname, and V1 and V2 take 2 and 3. The needed
  // version DEP_1 takes 4.
  spec.verdefs = { { 1, "libx.so.1" }, { 2, "V1" }, { 3, "V2" } };
  spec.verneeds = { { "libdep.so.1", { { "DEP_1", 4 } } } };
  // The third field is each symbol's version index. old has 0x8000 set on index 2, which marks V1
  // as a hidden, non-default version for it. plain's index 1 is the base version, so it prints
  // without "default".
  spec.syms = { { "f1", true, 2 }, { "f2", true, 3 }, { "old", true, 0x8002 },
                { "ext", false, 4 }, { "plain", true, 1 } };
  return spec;
}

TEST(SharedObject, SonameNeededAndVersionedSymbols)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "libx.so" });
    input_test::write_file("libx.so", elf_writer::write_shared(plain_library()));
    read_and_report("libx.so", { "f1@V1", "f1", "f2@V2", "old@V1", "old", "ext@DEP_1",
                                 "plain", "missing" });
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // "old" alone finds nothing because its only version is hidden, while f1 alone finds the default
  // f1@V1.
  EXPECT_EQ(o.out, "soname libx.so.1 needed libdep.so.1 libother.so.2\n"
                   "f1@V1: defined dyn default\n"
                   "f1: defined dyn default\n"
                   "f2@V2: defined dyn default\n"
                   "old@V1: defined dyn\n"
                   "old: none\n"
                   "ext@DEP_1: undefined dyn\n"
                   "plain: defined dyn\n"
                   "missing: none\n");
}

// Symbols whose names cannot be read are each reported when added.
#define BAD_NAMES                                                            \
  "quarn: error: lib/libz.so: bad symbol name offset 1 at 1\n"              \
  "quarn: error: lib/libz.so: bad symbol name offset 4 at 2\n"              \
  "quarn: error: lib/libz.so: bad symbol name offset 7 at 3\n"              \
  "quarn: error: lib/libz.so: bad symbol name offset 11 at 4\n"             \
  "quarn: error: lib/libz.so: bad symbol name offset 15 at 5\n"

TEST(SharedObject, OddLayoutsAreReportedAndReadOn)
{
  struct Case
  {
    const char* what;
    // Edits the plain_library spec before it is written, so each case differs from the base
    // library in one way.
    std::function<void(Shared_spec*)> change;
    std::vector<std::string> lookups;
    const char* out;
    const char* err;
  };
  // Without DT_SONAME, the soname falls back to the path the file was found under, lib/libz.so.
  const std::vector<Case> cases = {
    { "no DT_SONAME: the found name", [](Shared_spec* s) { s->dynamic = {}; }, { "plain" },
      "soname lib/libz.so needed\nplain: defined dyn\n", "" },
    { "two DT_SONAME: the later wins, duplicate DT_NEEDED kept",
      [](Shared_spec* s) {
        s->dynamic = { { dt_soname, "first.so" }, { dt_needed, "a.so" }, { dt_needed, "a.so" },
                       { dt_soname, "second.so" } };
      },
      {}, "soname second.so needed a.so a.so\n", "" },
    { "missing DT_NULL keeps the entries",
      [](Shared_spec* s) { s->dt_null = false; }, {},
      "soname libx.so.1 needed libdep.so.1 libother.so.2\n",
      "quarn: error: lib/libz.so: missing DT_NULL in dynamic segment\n" },
    { "entries after DT_NULL are ignored",
      [](Shared_spec* s) {
        // Tag 0 is DT_NULL, which ends the table, so late.so is never read.
        s->dynamic = { { dt_needed, "a.so" }, { 0, "0" }, { dt_needed, "late.so" } };
      },
      {}, "soname lib/libz.so needed a.so\n", "" },
    { "DT_NEEDED and DT_SONAME out of range",
      [](Shared_spec* s) {
        // The expected messages show these entries carry values 5000 and 6000, past the 61-byte
        // dynamic string table. The two bad entries are skipped and ok.so is kept.
        s->dynamic = { { dt_needed, "#5000" }, { dt_soname, "#6000" }, { dt_needed, "ok.so" } };
      },
      {}, "soname lib/libz.so needed ok.so\n",
      "quarn: error: lib/libz.so: DT_NEEDED value out of range: 5000 >= 61\n"
      "quarn: error: lib/libz.so: DT_SONAME value out of range: 6000 >= 61\n" },
    { "only a .symtab: read as the dynamic symbols",
      [](Shared_spec* s) {
        // With no .dynsym, versym or version sections, symbols come from .symtab and keep no
        // version.
        s->as_symtab = true;
        s->with_versym = false;
        s->verdefs.clear();
        s->verneeds.clear();
      },
      { "f1", "ext" }, "soname libx.so.1 needed libdep.so.1 libother.so.2\n"
                       "f1: defined dyn\next: undefined dyn\n", "" },
    { "versym linked to the wrong section is still used",
      [](Shared_spec* s) { s->versym_link = 2; }, { "f1@V1" },
      "soname libx.so.1 needed libdep.so.1 libother.so.2\nf1@V1: defined dyn default\n",
      "quarn: error: lib/libz.so: unexpected link in section 3 header: 2 != 1\n" },
    { "dynamic symbols naming a non-string table",
      [](Shared_spec* s) { s->dynsym_link = 1; }, { "f1" },
      "soname lib/libz.so needed\nf1: none\n",
      "quarn: error: lib/libz.so: dynamic symbol table name section has wrong type: 11\n"
      BAD_NAMES },
    { "dynamic symbols naming no section",
      [](Shared_spec* s) { s->dynsym_link = 99; }, {}, "soname lib/libz.so needed\n",
      "quarn: error: lib/libz.so: invalid dynamic symbol table name index: 99\n" BAD_NAMES },
    { "dynamic section linked past the table",
      [](Shared_spec* s) { s->dynamic_link = 77; }, { "f1@V1" },
      "soname lib/libz.so needed\nf1@V1: defined dyn default\n",
      "quarn: error: lib/libz.so: DYNAMIC section 6 link out of range: 77\n" },
    { "dynamic section linked to a non-string table",
      [](Shared_spec* s) { s->dynamic_link = 3; }, {}, "soname lib/libz.so needed\n",
      "quarn: error: lib/libz.so: DYNAMIC section 6 link 3 is not a strtab\n" },
    { "a version index defined twice: the later name wins",
      [](Shared_spec* s) { s->verneeds = { { "libdep.so.1", { { "DEP_1", 2 } } } }; },
      { "f1@DEP_1", "f1@V1" },
      "soname libx.so.1 needed libdep.so.1 libother.so.2\n"
      "f1@DEP_1: defined dyn default\nf1@V1: none\n",
      "quarn: error: lib/libz.so: duplicate definition for version 2\n"
      "quarn: error: lib/libz.so: versym for symbol 4 out of range: 4\n" },
    { "a .gnu.warning section names its symbol",
      [](Shared_spec* s) {
        // An extra .gnu.warning.f1 section must not disturb reading or produce a message.
        input_test::Section w;
        w.name = ".gnu.warning.f1";
        w.data = "do not use f1";
        s->extra.push_back(w);
      },
      { "plain" }, "soname libx.so.1 needed libdep.so.1 libother.so.2\nplain: defined dyn\n",
      "" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        input_test::set_up_link({ "lib/libz.so" });
        Shared_spec spec = plain_library();
        c.change(&spec);
        // Creates the directory so the found name is lib/libz.so, the name the soname fallback and
        // every message show.
        mkdir("lib", 0755);
        input_test::write_file("lib/libz.so", elf_writer::write_shared(spec));
        read_and_report("lib/libz.so", c.lookups);
      });
      EXPECT_EQ(o.status, 0) << c.what << o.err;
      EXPECT_EQ(o.out, c.out) << c.what;
      EXPECT_EQ(o.err, c.err) << c.what;
    }
}

TEST(SharedObject, SectionNameOffsetPastTheTableStopsTheLayoutPass)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x.so" });
    // The image is correct until one section-name offset is overwritten below.
    std::string image = elf_writer::write_shared(plain_library());
    // sh_name of section 2 (.dynstr), 32-bit headers of 40 bytes.
    input_test::put32(&image, input_test::section_header_offset(image, 2), 0x7000);
    input_test::write_file("x.so", image);
    read_and_report("x.so", { "f1@V1" });
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "soname libx.so.1 needed libdep.so.1 libother.so.2\n"
                   "f1@V1: defined dyn default\n");
  // 0x7000 is the 28672 reported. The soname and symbols are still read as usual.
  EXPECT_EQ(o.err, "quarn: error: x.so: bad section name offset for section 2: 28672\n");
}

TEST(SharedObject, ArchiveMemberSonameComesFromTheMemberName)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x" });
    Shared_spec spec;
    spec.syms = { { "f", true, 1 } };
    input_test::write_file("liby.so.1", elf_writer::write_shared(spec));
    Holder_task task;
    Input_file_spec* fspec = new Input_file_spec("liby.so.1", Input_file_spec::INPUT_FILE_PLAIN,
                                                 "", false, Positional_options());
    Input_file* input_file = new Input_file(fspec);
    Directory_search search;
    int index = 0;
    // The return values of open and is_elf_input are ignored; this test relies on the file just
    // written being a readable ELF shared object.
    input_file->open(search, &task, &index);
    const unsigned char* p;
    int n;
    is_elf_input(input_file, 0, &p, &n);
    // As an archive member: offset non-zero, name "archive(member)".
    for (const char* name : { "libx.a(liby.so.1)", "odd)name(x", "noparen" })
      {
        elf::Ehdr<32, false> ehdr(p);
        // The non-zero offset 68 makes it an archive member. The expected output takes the soname
        // from the text after '(' ("liby.so.1", "x"), and a name with no parenthesis gives
        // liby.so.1.
        Sized_dynobj<32, false> member(name, input_file, 68, ehdr);
        printf("%s -> %s\n", name, member.soname());
      }
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "libx.a(liby.so.1) -> liby.so.1\nodd)name(x -> x\nnoparen -> liby.so.1\n");
}

// The Debian armhf C library: its soname, its needs and the version
// definitions that its symbols carry.
TEST(SharedObject, ArmhfCLibrary)
{
  const char* libc = "/usr/arm-linux-gnueabihf/lib/libc.so.6";
  const char* ldso = "/usr/arm-linux-gnueabihf/lib/ld-linux-armhf.so.3";
  // The test is skipped unless both the armhf C library and its dynamic loader are readable.
  QUARN_SKIP_UNLESS(access(libc, R_OK) == 0 && access(ldso, R_OK) == 0, "the armhf C library");
  forked_child::Outcome o = forked_child::run([libc, ldso]() {
    input_test::set_up_link({ libc });
    // Looking up the bare name "GLIBC_2.4" finds a defined symbol. _rtld_global_ro@GLIBC_PRIVATE
    // is only referenced from libc, so it shows as undefined.
    read_and_report(libc, { "printf@GLIBC_2.4", "printf", "memcpy@GLIBC_2.4", "GLIBC_2.4",
                            "_rtld_global_ro@GLIBC_PRIVATE" });
    read_and_report(ldso, {});
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "soname libc.so.6 needed ld-linux-armhf.so.3\n"
                   "printf@GLIBC_2.4: defined dyn default\n"
                   "printf: defined dyn default\n"
                   "memcpy@GLIBC_2.4: defined dyn default\n"
                   "GLIBC_2.4: defined dyn\n"
                   "_rtld_global_ro@GLIBC_PRIVATE: undefined dyn\n"
                   "soname ld-linux-armhf.so.3 needed\n");
}

} // namespace
