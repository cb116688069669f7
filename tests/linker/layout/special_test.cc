// The output's own sections: .symtab with .strtab (and .symtab_shndx at the
// section-count limit), -s, .shstrtab, .dynamic with _DYNAMIC and its
// PT_DYNAMIC segment, the general dynamic tags, the backend tags, .dynsym,
// .dynstr and the hash sections in their order, and .interp.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/dynamic.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/reloc/test_target.h"

namespace
{

using namespace quarn;

// Sets up what is not set yet (another test of this program may have set
// the process-wide parameters before the fork) and returns the options for
// the test to change: they belong to this forked child only.
General_options&
child_setup(bool static_link)
{
  // Each of the three pieces is created only when it is missing, so a child whose parent already
  // set them keeps them. Only the static or dynamic choice at the end is applied every time.
  if (link_parameters->errors() == nullptr)
    set_link_errors(new Diagnostics("quarn"));
  if (!link_parameters->options_valid())
    {
      // Parsing a one-word command line gives the options of a plain link. The command line object
      // is never freed, since the parameters keep a pointer to the options inside it.
      Link_command_line* c = new Link_command_line;
      std::vector<const char*> words = { "x.o" };
      c->parse_command_line(static_cast<int>(words.size()), words.data());
      set_link_options(&c->options());
    }
  if (!link_parameters->target_valid())
    {
      // The traits are static because the target is given their address. The 32-bit .hash entry
      // size is set here for the tests of .dynsym and its hash sections.
      static Target_traits traits = reloc_test::test_traits<32, false>();
      traits.hash_entry_size = 32;
      set_link_target(new reloc_test::Test_target<32, false>(&traits));
    }
  set_link_static(static_link);
  // Every test below reads 4-byte little-endian words and expects 16-byte symbols. A child with
  // any other target therefore exits with status 7, which the tests report as a failed status.
  if (link_parameters->target().get_size() != 32
      || link_parameters->target().is_big_endian())
    {
      fprintf(stderr, "unexpected link parameters\n");
      exit(7);
    }
  // The parameters hand out const options. The cast lets this forked child change them, and the
  // change cannot reach the parent process.
  return const_cast<General_options&>(link_parameters->options());
}

// One .dynamic record as the 32-bit test target writes it: the tag word, then the value word.
struct Dynamic_entry
{
  uint32_t tag;
  uint32_t value;
};

// Writes .dynamic's data at address 0x2000 and returns its entries up to
// DT_NULL; string values are turned into "@offset" lookups by the caller.
std::vector<Dynamic_entry>
written_dynamic(Output_data_dynamic* dyn, String_pool* dynpool)
{
  // String offsets are assigned first, so the entries holding .dynstr strings have offsets to
  // write.
  dynpool->assign_offsets();
  dyn->finalize_data_size();
  dyn->set_address(0x2000);
  dyn->set_file_offset(0);
  {
    // The inner scope closes the file before it is read back below.
    Mapped_output_file of("dynamic.out");
    of.open_output(static_cast<int64_t>(dyn->data_size()));
    dyn->write(&of);
    of.finish_and_close();
  }
  std::ifstream in("dynamic.out", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Dynamic_entry> entries;
  // Each record is 8 bytes. The loop stops at the first DT_NULL, so the terminator and any spare
  // slots after it are left out of the result.
  for (size_t p = 0; p + 8 <= bytes.size(); p += 8)
    {
      // Assembles a little-endian 32-bit word byte by byte. The unsigned char casts keep bytes
      // above 0x7f from sign-extending.
      auto get = [&bytes](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]))
               | static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8
               | static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16
               | static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
      };
      Dynamic_entry e{ get(p), get(p + 4) };
      if (e.tag == 0)
        break;
      entries.push_back(e);
    }
  return entries;
}

TEST(SpecialSections, SymtabStrtabAndTheirHeaders)
{
  struct Case
  {
    unsigned int shnum;
    bool strip_all;
    const char* expected;
  };
  // The start offset 0x101, rounded up to 4, gives .symtab at 0x104. Four 16-byte entries give
  // size 64 and end 0x144. Info 2 counts the null symbol and the forced-local l1 ahead of the
  // globals. A section count of 65279 adds .symtab_shndx and a post-processing section, while
  // 65278 does not. With -s neither table is made and the offset stays at 0x101.
  const Case cases[] = {
    { 5, false, "sections .symtab .strtab | symtab off 104 size 64 link 7 info 2 "
                "entsize 16 align 4 | globals at 114 | end 144 post 0\n" },
    { 65278, false, "sections .symtab .strtab | symtab off 104 size 64 link 7 info 2 "
                    "entsize 16 align 4 | globals at 114 | end 144 post 0\n" },
    { 65279, false, "sections .symtab .symtab_shndx .strtab | symtab off 104 size 64 link "
                    "7 info 2 entsize 16 align 4 | globals at 114 | end 144 post 1\n" },
    { 5, true, "sections | end 101 post 0\n" },
  };
  for (const Case& c : cases)
    {
      // Each case runs in its own forked child, so the options, tables and layout it changes are
      // gone before the next case.
      SCOPED_TRACE(c.expected);
      forked_child::Outcome o = forked_child::run([&c]() {
        General_options& options = child_setup(true);
        options.set_strip_all(c.strip_all);
        Version_script version_script;
        version_script.prepare_lookup();
        Global_symbol_table symtab(64, version_script);
        Script_settings script;
        Output_layout layout(1, &script);
        // One forced local and two globals.
        symtab.define_as_constant("g1", nullptr, defined_by_linker, 1, 0, elf::STT_NOTYPE,
                                  elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false, false);
        symtab.define_as_constant("l1", nullptr, defined_by_linker, 2, 0, elf::STT_NOTYPE,
                                  elf::STB_LOCAL, elf::STV_DEFAULT, 0, false, false);
        symtab.define_as_constant("g2", nullptr, defined_by_linker, 3, 0, elf::STT_NOTYPE,
                                  elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false, false);
        Input_object_list objects;
        int64_t off = 0x101;
        layout.create_symtab_sections(&objects, &symtab, c.shnum, &off, 0);
        printf("sections");
        for (const Output_section* os : layout.section_list())
          printf(" %s", os->name());
        const Output_section* st = layout.symtab_section();
        if (st != nullptr)
          {
            // The .strtab index is set by hand because this test assigns no section indices;
            // header_values reports it as .symtab's sh_link.
            layout.lookup_section_by_name(".strtab")->set_out_shndx(7);
            Output_section::Header_values v = st->header_values(&layout, 0);
            printf(" | symtab off %llx size %llu link %u info %u entsize %llu align %llu",
                   static_cast<unsigned long long>(v.sh_offset),
                   static_cast<unsigned long long>(v.sh_size), v.sh_link, v.sh_info,
                   static_cast<unsigned long long>(v.sh_entsize),
                   static_cast<unsigned long long>(v.sh_addralign));
            printf(" | globals at %llx", static_cast<unsigned long long>(symtab.symtab_offset()));
          }
        // have_post_processing_sections prints as 0 or 1; only the .symtab_shndx case expects 1.
        printf(" | end %llx post %d\n", static_cast<unsigned long long>(off),
               layout.have_post_processing_sections());
      });
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.out, c.expected);
    }
}

TEST(SpecialSections, SectionNameTable)
{
  // With zlib, .shstrtab is expected to be written after the input sections; with none it is not.
  const char* settings[] = { "none", "zlib" };
  for (const char* compress : settings)
    {
      SCOPED_TRACE(compress);
      forked_child::Outcome o = forked_child::run([compress]() {
        General_options& options = child_setup(true);
        options.set_compress_debug_sections(compress);
        Script_settings script;
        Output_layout layout(1, &script);
        Output_section* os = layout.create_section_name_table();
        printf("%s %x %llx %d\n", os->name(), os->type(),
               static_cast<unsigned long long>(os->flags()), os->after_input_sections());
      });
      ASSERT_EQ(o.status, 0) << o.err;
      // Type 3 is SHT_STRTAB, and the flags are 0 for both settings.
      EXPECT_EQ(o.out, std::string(".shstrtab 3 0 ") + (compress[0] == 'n' ? "0" : "1") + "\n");
    }
}

TEST(SpecialSections, StaticLinkHasNoDynamicSection)
{
  forked_child::Outcome o = forked_child::run([]() {
    // Passing true marks the link static, so make_dynamic_section must leave the section, its data
    // and _DYNAMIC all absent.
    child_setup(true);
    Version_script version_script;
    version_script.prepare_lookup();
    Global_symbol_table symtab(64, version_script);
    Script_settings script;
    Output_layout layout(1, &script);
    layout.make_dynamic_section(&symtab);
    printf("%d %d %d\n", layout.dynamic_section() == nullptr,
           layout.dynamic_data() == nullptr, symtab.find_symbol("_DYNAMIC") == nullptr);
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1 1 1\n");
}

// A dynamic link's .dynamic with the general tags, for the options that
// SET_OPTIONS sets; prints each entry as "tag=value" (strings as text).
std::string
general_tags(const std::function<void(General_options&)>& set_options)
{
  // set_options runs after child_setup, so it changes the options of a dynamic link before the
  // layout reads them.
  forked_child::Outcome o = forked_child::run([&set_options]() {
    General_options& options = child_setup(false);
    set_options(options);
    Version_script version_script;
    version_script.prepare_lookup();
    Global_symbol_table symtab(64, version_script);
    Script_settings script;
    Output_layout layout(1, &script);
    layout.make_dynamic_section(&symtab);
    const Global_symbol* dyn = symtab.find_symbol("_DYNAMIC");
    printf("%s %x %llx | _DYNAMIC %d %d %d |", layout.dynamic_section()->name(),
           layout.dynamic_section()->type(),
           static_cast<unsigned long long>(layout.dynamic_section()->flags()),
           dyn->is_forced_local(), dyn->visibility(), dyn->type());
    Input_object_list objects;
    // fill_dynamic_section adds the option-driven tags and the PT_DYNAMIC segment that is counted
    // below.
    layout.fill_dynamic_section(&objects, &symtab);
    int dynamic_segments = 0;
    for (const Program_segment* seg : layout.segment_list())
      dynamic_segments += seg->type() == elf::PT_DYNAMIC;
    printf(" PT_DYNAMIC %d |", dynamic_segments);
    std::vector<Dynamic_entry> entries = written_dynamic(layout.dynamic_data(),
                                                         layout.dynpool());
    // The .dynstr text is copied out so that string-valued entries can be printed at their
    // offsets.
    std::string names(layout.dynpool()->get_strtab_size(), '\0');
    layout.dynpool()->write_to_buffer(reinterpret_cast<unsigned char*>(&names[0]),
                                      names.size());
    for (const Dynamic_entry& e : entries)
      {
        // Only these three tags are treated as .dynstr offsets. Every other tag prints its raw
        // value in hex.
        if (e.tag == elf::DT_RPATH || e.tag == elf::DT_RUNPATH || e.tag == elf::DT_SONAME)
          printf(" %x=%s", e.tag, names.c_str() + e.value);
        else
          printf(" %x=%x", e.tag, e.value);
      }
    printf("\n");
  });
  // A failing child returns its status and stderr, so the mismatch shows why the child failed.
  if (o.status != 0)
    return "status " + std::to_string(o.status) + ": " + o.err;
  // stderr is appended, so any warning the child prints makes the comparison fail.
  return o.out + o.err;
}

TEST(SpecialSections, GeneralDynamicTags)
{
  // SHT_DYNAMIC (6) with SHF_WRITE|SHF_ALLOC (3). _DYNAMIC is forced local, STV_HIDDEN (2) and
  // STT_OBJECT (1), with exactly one PT_DYNAMIC segment.
  const char* head = ".dynamic 6 3 | _DYNAMIC 1 2 1 | PT_DYNAMIC 1 |";
  // With no options set, no general tags follow the head.
  EXPECT_EQ(general_tags([](General_options&) {}), std::string(head) + "\n");

  // Repeated -rpath directories appear once; new dtags give DT_RUNPATH.
  EXPECT_EQ(general_tags([](General_options& options) {
              options.mutable_rpath()->push_back(Library_directory("/a", false));
              options.mutable_rpath()->push_back(Library_directory("/b", false));
              options.mutable_rpath()->push_back(Library_directory("/a", false));
            }),
            std::string(head) + " 1d=/a:/b\n");
  EXPECT_EQ(general_tags([](General_options& options) {
              // With new dtags off, the path goes to DT_RPATH (0xf) instead of DT_RUNPATH (0x1d).
              options.set_enable_new_dtags(false);
              options.mutable_rpath()->push_back(Library_directory("/a", false));
            }),
            std::string(head) + " f=/a\n");

  // -z now: DF_BIND_NOW and DF_1_NOW. -z nodelete in an executable: none.
  EXPECT_EQ(general_tags([](General_options& options) {
              // Expected as 0x1e=8 and 0x6ffffffb=1: DT_FLAGS holds DF_BIND_NOW and DT_FLAGS_1
              // holds DF_1_NOW.
              options.set_now(true);
              options.set_nodelete(true);
            }),
            std::string(head) + " 1e=8 6ffffffb=1\n");

  // In a shared object: DT_SONAME, and -z nodelete stays; -Bsymbolic.
  EXPECT_EQ(general_tags([](General_options& options) {
              // Expected: DT_SONAME (0xe) with the name, DT_SYMBOLIC (0x10), DF_SYMBOLIC (2) in
              // DT_FLAGS and DF_1_NODELETE (8) in DT_FLAGS_1.
              options.set_shared(true);
              options.set_soname("libt.so.1");
              options.set_nodelete(true);
              options.set_Bsymbolic(true);
            }),
            std::string(head) + " e=libt.so.1 10=0 1e=2 6ffffffb=8\n");
}

TEST(SpecialSections, BackendTags)
{
  forked_child::Outcome o = forked_child::run([]() {
    child_setup(false);
    Version_script version_script;
    version_script.prepare_lookup();
    Global_symbol_table symtab(64, version_script);
    Script_settings script;
    Output_layout layout(1, &script);
    layout.make_dynamic_section(&symtab);

    // A GOT, PLT relocations and other dynamic relocations, each placed.
    Output_section* got = new Output_section(".got", elf::SHT_PROGBITS,
                                             elf::SHF_ALLOC | elf::SHF_WRITE);
    Output_data_fixed_space* got_data = new Output_data_fixed_space(12, 4, "** GOT");
    got->append_section_data(got_data);
    Output_section* rel_plt = new Output_section(".rel.plt", elf::SHT_REL, elf::SHF_ALLOC);
    Output_data_fixed_space* plt_relocs = new Output_data_fixed_space(16, 4, "** plt relocs");
    rel_plt->append_section_data(plt_relocs);
    Output_section* rel_dyn = new Output_section(".rel.dyn", elf::SHT_REL, elf::SHF_ALLOC);
    Output_data_fixed_space* dyn_relocs = new Output_data_fixed_space(24, 4, "** dyn relocs");
    rel_dyn->append_section_data(dyn_relocs);
    got->set_address(0x3000);
    got->set_file_offset(0x3000);
    got->finalize_data_size();
    rel_plt->set_address(0x500);
    rel_plt->set_file_offset(0x500);
    rel_plt->finalize_data_size();
    rel_dyn->set_address(0x400);
    rel_dyn->set_file_offset(0x400);
    rel_dyn->finalize_data_size();

    // Expected entries: DT_PLTGOT 0x3000, DT_PLTRELSZ 16, DT_JMPREL 0x500, DT_PLTREL 0x11
    // (DT_REL), DT_REL 0x400, DT_RELSZ 0x28 and DT_RELENT 8, then DT_DEBUG 0. DT_RELSZ is 24 + 16,
    // so the PLT relocations are counted in it as well.
    layout.add_target_dynamic_tags(true, got_data, plt_relocs, dyn_relocs, true, true);
    // An unplaced PLT GOT adds nothing.
    Output_data_fixed_space loose(4, 4, "** loose");
    layout.add_target_dynamic_tags(false, &loose, nullptr, nullptr, false, false);
    // A target-chosen tag passes through unchanged after the entries above: 0x70000001 with 42
    // (0x2a).
    layout.add_target_dynamic_value(0x70000001, 42);
    for (const Dynamic_entry& e : written_dynamic(layout.dynamic_data(), layout.dynpool()))
      printf("%x=%x ", e.tag, e.value);
    printf("\n");
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "3=3000 2=10 17=500 14=11 11=400 12=28 13=8 15=0 70000001=2a \n");
}

// The dynamic symbol sections for HASH_STYLE: prints the section names in
// list order, then the hash-related tags in .dynamic order.
std::string
dynamic_symtab(const char* hash_style)
{
  forked_child::Outcome o = forked_child::run([hash_style]() {
    General_options& options = child_setup(false);
    // The hash style picks which of .gnu.hash and .hash exist. export_dynamic puts the
    // linker-defined symbol into .dynsym.
    options.set_hash_style(hash_style);
    options.set_export_dynamic(true);
    // The test target of this program leaves the .hash entry size unset;
    // this child gives it the usual 32 bits (the traits record is the
    // test's own, not a constant).
    const Target_traits& traits = link_parameters->target().traits();
    if (traits.hash_entry_size == 0)
      const_cast<Target_traits&>(traits).hash_entry_size = 32;
    Version_script version_script;
    version_script.prepare_lookup();
    Global_symbol_table symtab(64, version_script);
    Script_settings script;
    Output_layout layout(1, &script);
    layout.make_dynamic_section(&symtab);
    symtab.define_as_constant("exported", nullptr, defined_by_linker, 0x10, 0, elf::STT_FUNC,
                              elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false, false);
    Input_object_list objects;
    Output_section* dynstr = nullptr;
    unsigned int locals = 0;
    unsigned int forced = 0;
    std::vector<Global_symbol*> dynamic_symbols;
    // .dynstr comes back through the out-pointer, and the local and forced-local counts and the
    // exported list are filled; the last argument is null.
    layout.create_dynamic_symtab(&objects, &symtab, &dynstr, &locals, &forced,
                                 &dynamic_symbols, nullptr);
    for (const Output_section* os : layout.section_list())
      printf("%s ", os->name());
    Output_section* dynsym = layout.dynsym_section();
    // The address and offset are set by hand so the size can be finalized without a full layout.
    dynsym->set_address(0x100);
    dynsym->set_file_offset(0x100);
    dynsym->finalize_data_size();
    // .dynstr is given index 3, so .dynsym's sh_link can be checked against it.
    dynstr->set_out_shndx(3);
    printf("| locals %u forced %u symbols %zu exported %u | dynsym %x entsize %llu info %u "
           "size %llu link %u |",
           locals, forced, dynamic_symbols.size(),
           symtab.find_symbol("exported")->raw_dynsym_index(), dynsym->type(),
           static_cast<unsigned long long>(dynsym->entsize()),
           dynsym->header_values(&layout, 0).sh_info,
           static_cast<unsigned long long>(dynsym->data_size()),
           layout.dynstr_section() == dynstr ? dynsym->header_values(&layout, 0).sh_link : 0);
    const uint32_t tags[] = { elf::DT_SYMTAB, elf::DT_SYMENT, elf::DT_STRTAB, elf::DT_STRSZ,
                              elf::DT_GNU_HASH, elf::DT_HASH };
    const Output_data_dynamic* dyn = layout.dynamic_data();
    // Prints each tag's byte offset in .dynamic, or -1 when the tag is absent. With 8-byte 32-bit
    // entries, SYMTAB, SYMENT, STRTAB and STRSZ come first at 0, 8, 16 and 24.
    for (uint32_t tag : tags)
      printf(" %lld", static_cast<long long>(dyn->get_entry_offset(static_cast<int32_t>(tag))));
    printf("\n");
  });
  if (o.status != 0)
    return "status " + std::to_string(o.status) + ": " + o.err;
  return o.out + o.err;
}

TEST(SpecialSections, DynamicSymbolTablesAndHashStyles)
{
  const char* prefix = ".dynamic .dynsym .dynstr ";
  // SHT_DYNSYM (0xb) with 16-byte entries. Info 1 makes the null symbol the only local, and size
  // 32 holds it plus exported.
  const char* middle = "| locals 1 forced 0 symbols 1 exported 1 | dynsym b entsize 16 info 1 "
                       "size 32 link 3 |";
  // The hash tags follow the four symbol tags, with .gnu.hash ahead of .hash when both exist. So a
  // present hash tag lands at 32 or 40.
  EXPECT_EQ(dynamic_symtab("both"),
            std::string(prefix) + ".gnu.hash .hash " + middle + " 0 8 16 24 32 40\n");
  EXPECT_EQ(dynamic_symtab("gnu"),
            std::string(prefix) + ".gnu.hash " + middle + " 0 8 16 24 32 -1\n");
  EXPECT_EQ(dynamic_symtab("sysv"),
            std::string(prefix) + ".hash " + middle + " 0 8 16 24 -1 32\n");
}

TEST(SpecialSections, InterpHoldsTheDynamicLinkerPath)
{
  forked_child::Outcome o = forked_child::run([]() {
    General_options& options = child_setup(false);
    // The path has 17 characters; with its terminating NUL that is the expected size 18. Type 1 is
    // SHT_PROGBITS and flags 2 is SHF_ALLOC.
    options.set_dynamic_linker("/lib/ld-test.so.1");
    Script_settings script;
    Output_layout layout(1, &script);
    layout.create_interp(&link_parameters->target());
    const Output_section* interp = layout.lookup_section_by_name(".interp");
    printf("%x %llx %llu\n", interp->type(), static_cast<unsigned long long>(interp->flags()),
           static_cast<unsigned long long>(interp->current_data_size()));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1 2 18\n");
}

} // namespace
