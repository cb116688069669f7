// Output-section creation: the input-name mapping, the section-name map,
// placement classes, kept COMDAT/linkonce signatures, the section-ordering
// file and which input sections reach the output.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elf/constants.h"
#include "elf/elf.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/input/compressed.h"
#include "linker/layout/layout.h"
#include "linker/script/script.h"
#include "writing_support.h"

namespace
{

using quarn::Output_layout;
using quarn::Output_section;

// Sets a boolean option for the life of the object.
class Bool_option_scope
{
 public:
  // Takes member pointers to an option's setter and getter, so one class serves every boolean
  // option. The old value is read through the getter before the body stores the new one; reversing
  // that order would make the destructor restore the test's own value.
  Bool_option_scope(void (quarn::General_options::*set)(bool),
                    bool (quarn::General_options::*get)() const, bool value)
    : set_(set), old_((writing_test::link_setup().*get)())
  { (writing_test::link_setup().*set_)(value); }
  // Puts back the value read at construction. Inside a loop body both scopes die at the end of
  // each pass, so every case starts from the options link_setup() holds and no setting leaks into
  // the next row or test.
  ~Bool_option_scope() { (writing_test::link_setup().*set_)(this->old_); }

 private:
  // Only the setter is kept, because the getter is needed just once, in the constructor's
  // initializer list.
  void (quarn::General_options::*set_)(bool);
  bool old_;
};

// Gives every test a fresh Output_layout built against the shared static settings_, so output
// sections, kept signatures and the ordering file loaded in one test cannot show up in another.
class Layout_test : public ::testing::Test
{
 protected:
  void SetUp() override
  {
    // Called only for whatever setup it performs, before the layout is constructed; its returned
    // options object is not used here.
    writing_test::link_setup();
    // The layout is created with new and never deleted; the next line keeps the pointer reachable
    // for the rest of the run.
    this->layout_ = new Output_layout(1, &this->settings_);
    // Layouts live as long as the link in real runs and own nothing they
    // free; keeping them reachable leaves their sections reachable too.
    kept_layouts().push_back(this->layout_);
  }

  // The vector itself is heap-allocated and never freed, so the stored layouts stay reachable even
  // while static objects are being destroyed at exit.
  static std::vector<Output_layout*>& kept_layouts()
  {
    static std::vector<Output_layout*>* layouts = new std::vector<Output_layout*>();
    return *layouts;
  }

  // The layout lives as long as the link in real runs; tests leak it the
  // same way (output sections are owned by nobody else).
  Output_section* input(const char* name, uint32_t type, uint64_t flags,
                        const quarn::Relobj* relobj = nullptr)
  {
    // Every lookup goes through choose_output_section with PLACE_UNRANKED and the same fixed
    // flags, so the tests differ only in name, type, section flags and the optional object.
    // Calling it twice with matching arguments is how the tests tell whether two inputs share one
    // output section.
    return this->layout_->choose_output_section(relobj, name, type, flags, true,
                                                 quarn::PLACE_UNRANKED, false, false, true);
  }

  // Static, so every fixture instance and every layout points at the same Script_settings; it is
  // defined just below.
  static quarn::Script_settings settings_;
  Output_layout* layout_ = nullptr;
};

quarn::Script_settings Layout_test::settings_;

// Short names for the flag bits so the tables stay readable: A | X is allocated code, A | W is
// writable data.
const uint64_t A = quarn::elf::SHF_ALLOC;
const uint64_t W = quarn::elf::SHF_WRITE;
const uint64_t X = quarn::elf::SHF_EXECINSTR;

// One row of the name-mapping table: the input name, the two option values that apply while it is
// mapped, an optional object name, and the output name expected back.
struct Name_case
{
  const char* input;
  bool keep_text_prefix;
  bool ctors_in_init_array;
  const char* object_name; // null: no object
  const char* expected;
};

// Each row is mapped with only its own two options in effect, so the same input can give different
// names: ".text.hot.f" becomes ".text.hot" with the prefix kept and ".text" without it.
TEST_F(Layout_test, InputNamesMapToOutputNames)
{
  // For .ctors and .dtors the object decides: the crtbegin, crtbeginS and crtendT objects keep the
  // old names whatever directory they sit in, while "crtbeginSxx.o" or "foo.o" go to .init_array,
  // and turning ctors_in_init_array off keeps .ctors for all of them.
  const Name_case cases[] = {
    {".text.foo", false, true, nullptr, ".text"},
    {".text", false, true, nullptr, ".text"},
    {".textfoo", false, true, nullptr, ".textfoo"},
    {".rodata.str1.1", false, true, nullptr, ".rodata"},
    {".data.rel.ro.local.x", false, true, nullptr, ".data.rel.ro.local"},
    {".data.rel.ro.local", false, true, nullptr, ".data.rel.ro.local"},
    {".data.rel.ro.x", false, true, nullptr, ".data.rel.ro"},
    {".data.rel.ro", false, true, nullptr, ".data.rel.ro"},
    {".data.x", false, true, nullptr, ".data"},
    {".bss.x", false, true, nullptr, ".bss"},
    {".tdata.x", false, true, nullptr, ".tdata"},
    {".tbss.x", false, true, nullptr, ".tbss"},
    {".init_array.00100", false, true, nullptr, ".init_array"},
    {".fini_array.00100", false, true, nullptr, ".fini_array"},
    {".sdata2.x", false, true, nullptr, ".sdata"},
    {".sbss2.x", false, true, nullptr, ".sbss"},
    {".lrodata.x", false, true, nullptr, ".lrodata"},
    {".ldata.x", false, true, nullptr, ".ldata"},
    {".lbss.x", false, true, nullptr, ".lbss"},
    {".gcc_except_table.f", false, true, nullptr, ".gcc_except_table"},
    {".gnu.linkonce.d.rel.ro.local.x", false, true, nullptr, ".data.rel.ro.local"},
    {".gnu.linkonce.d.rel.ro.x", false, true, nullptr, ".data.rel.ro"},
    {".gnu.linkonce.t.f", false, true, nullptr, ".text"},
    {".gnu.linkonce.r.f", false, true, nullptr, ".rodata"},
    {".gnu.linkonce.d.f", false, true, nullptr, ".data"},
    {".gnu.linkonce.b.f", false, true, nullptr, ".bss"},
    {".gnu.linkonce.s.f", false, true, nullptr, ".sdata"},
    {".gnu.linkonce.sb.f", false, true, nullptr, ".sbss"},
    {".gnu.linkonce.s2.f", false, true, nullptr, ".sdata"},
    {".gnu.linkonce.sb2.f", false, true, nullptr, ".sbss"},
    {".gnu.linkonce.wi.f", false, true, nullptr, ".debug_info"},
    {".gnu.linkonce.td.f", false, true, nullptr, ".tdata"},
    {".gnu.linkonce.tb.f", false, true, nullptr, ".tbss"},
    {".gnu.linkonce.lr.f", false, true, nullptr, ".lrodata"},
    {".gnu.linkonce.l.f", false, true, nullptr, ".ldata"},
    {".gnu.linkonce.lb.f", false, true, nullptr, ".lbss"},
    {".ARM.extab.text.f", false, true, nullptr, ".ARM.extab"},
    {".gnu.linkonce.armextab.f", false, true, nullptr, ".ARM.extab"},
    {".ARM.exidx.text.f", false, true, nullptr, ".ARM.exidx"},
    {".ARM.exidxfoo", false, true, nullptr, ".ARM.exidx"},
    {".gnu.linkonce.armexidx.f", false, true, nullptr, ".ARM.exidx"},
    {".gnu.build.attributes.x", false, true, nullptr, ".gnu.build.attributes"},
    {".mysection", false, true, nullptr, ".mysection"},
    // Names without the leading dot, or too short for any row, stay.
    {"text.f", false, true, nullptr, "text.f"},
    {"x.text.f", false, true, nullptr, "x.text.f"},
    {".", false, true, nullptr, "."},
    {"", false, true, nullptr, ""},
    {".t", true, true, nullptr, ".t"},
    // Hot and cold text keep their prefix only when asked.
    {".text.hot.f", true, true, nullptr, ".text.hot"},
    {".text.hot", true, true, nullptr, ".text.hot"},
    {".text.unlikely.f", true, true, nullptr, ".text.unlikely"},
    {".text.startup", true, true, nullptr, ".text.startup"},
    {".text.exit.f", true, true, nullptr, ".text.exit"},
    {".text.other", true, true, nullptr, ".text"},
    {".text.hot.f", false, true, nullptr, ".text"},
    {".text.hot", false, true, nullptr, ".text"},
    // Constructors.
    {".ctors.00010", false, true, nullptr, ".init_array"},
    {".dtors.00010", false, true, nullptr, ".fini_array"},
    {".ctors.00010", false, false, nullptr, ".ctors"},
    {".dtors.00010", false, false, nullptr, ".dtors"},
    {".ctors", false, true, "lib/crtbegin.o", ".ctors"},
    {".ctors", false, true, "crtbeginS.o", ".ctors"},
    {".dtors", false, true, "/usr/lib/crtendT.o", ".dtors"},
    {".ctors", false, true, "crtbeginSxx.o", ".init_array"},
    {".ctors", false, true, "foo.o", ".init_array"},
    {".dtors", false, true, nullptr, ".fini_array"},
    {".ctors", false, false, "foo.o", ".ctors"},
  };

  // The two scopes are built at the top of each pass and destroyed at its end, so a row's options
  // never carry over to the next row.
  for (const Name_case& c : cases)
    {
      Bool_option_scope keep(&quarn::General_options::set_keep_text_section_prefix,
                             &quarn::General_options::keep_text_section_prefix,
                             c.keep_text_prefix);
      Bool_option_scope ctors(&quarn::General_options::set_ctors_in_init_array,
                              &quarn::General_options::ctors_in_init_array,
                              c.ctors_in_init_array);
      // An object is created only when the row names one and is freed at the end of the pass;
      // otherwise null is passed as the object.
      writing_test::Content_object* object = nullptr;
      if (c.object_name != nullptr)
        object = new writing_test::Content_object(c.object_name, {});
      // len is both input and output: it holds the input length on the call and the output name's
      // length afterwards. For ".text.foo" it goes in as 9 and comes back as 5, for ".text".
      size_t len = strlen(c.input);
      // The returned pointer need not end where len says, so the result is only ever read through
      // len.
      const char* out = Output_layout::default_output_section_name(object, c.input, &len);
      // Builds the string from out and len, so a name that is a prefix of a longer buffer still
      // compares correctly.
      EXPECT_EQ(std::string(c.expected), std::string(out, len))
          << c.input << " keep=" << c.keep_text_prefix << " ctors=" << c.ctors_in_init_array
          << " object=" << (c.object_name ? c.object_name : "-");
      // A separate length check gives a clearer message when only the length is off, for example
      // when a prefix was kept but len was not updated.
      EXPECT_EQ(strlen(c.expected), len) << c.input;
      delete object;
    }
}

// Checks that inputs are grouped by their mapped name, type and flags, with some flag bits
// ignored.
TEST_F(Layout_test, SectionsOfOneNameAndTypeShareAnOutputSection)
{
  // ".text.a" maps to ".text", so later ".text" and ".text.b" inputs must find this same section.
  Output_section* text = this->input(".text.a", quarn::elf::SHT_PROGBITS, A | X);
  EXPECT_STREQ(".text", text->name());
  EXPECT_EQ(text, this->input(".text", quarn::elf::SHT_PROGBITS, A | X));
  // SHF_GROUP on an input does not split it into its own output section.
  EXPECT_EQ(text, this->input(".text.b", quarn::elf::SHT_PROGBITS, A | X | quarn::elf::SHF_GROUP));

  // Read-only and writable inputs of one name share.
  Output_section* data = this->input(".data", quarn::elf::SHT_PROGBITS, A);
  // The write bit alone does not separate two ".data" inputs.
  EXPECT_EQ(data, this->input(".data", quarn::elf::SHT_PROGBITS, A | W));

  // Allocated and flagless PROGBITS of one name end together in either
  // order; a TLS input of the name stays apart.
  Output_section* foo = this->input("foo", quarn::elf::SHT_PROGBITS, A);
  // An allocated "foo" first, then a flagless one: both land in the section the first call made.
  EXPECT_EQ(foo, this->input("foo", quarn::elf::SHT_PROGBITS, 0));
  Output_section* bar = this->input("bar", quarn::elf::SHT_PROGBITS, 0);
  // The reverse order also merges, so which of the two comes first does not matter.
  EXPECT_EQ(bar, this->input("bar", quarn::elf::SHT_PROGBITS, A));
  // Adding SHF_TLS makes a new section even though the name and type match.
  EXPECT_NE(foo, this->input("foo", quarn::elf::SHT_PROGBITS, A | W | quarn::elf::SHF_TLS));

  // Renamed inputs find their section by the new name, type and flags, in
  // any order: the same three give the same section, any other a new one.
  const uint64_t T = quarn::elf::SHF_TLS;
  // Three inputs whose names all map to ".data" but differ in TLS bit or type; the checks below
  // require three distinct sections.
  Output_section* renamed = this->input(".data.a", quarn::elf::SHT_PROGBITS, A | W);
  Output_section* tls = this->input(".data.b", quarn::elf::SHT_PROGBITS, A | W | T);
  Output_section* nobits = this->input(".data.c", quarn::elf::SHT_NOBITS, A | W);
  EXPECT_NE(renamed, tls);
  EXPECT_NE(renamed, nobits);
  EXPECT_NE(tls, nobits);
  // Two rounds with the lookups in a different order from creation show the match depends only on
  // name, type and flags, not on which section was created last.
  for (int round = 0; round < 2; ++round)
    {
      EXPECT_EQ(nobits, this->input(".data.f", quarn::elf::SHT_NOBITS, A | W));
      EXPECT_EQ(tls, this->input(".data.e", quarn::elf::SHT_PROGBITS, A | W | T));
      EXPECT_EQ(renamed, this->input(".data.d", quarn::elf::SHT_PROGBITS, A | W));
      EXPECT_EQ(renamed, this->input(".data", quarn::elf::SHT_PROGBITS, A | W));
      EXPECT_EQ(text, this->input(".text.c", quarn::elf::SHT_PROGBITS, A | X));
    }

  // PROGBITS and SHT_INIT_ARRAY inputs of .init_array share one
  // SHT_INIT_ARRAY section.
  Output_section* init = this->input(".init_array", quarn::elf::SHT_PROGBITS, A | W);
  // The output type is SHT_INIT_ARRAY even though the first input was PROGBITS.
  EXPECT_EQ(quarn::elf::SHT_INIT_ARRAY, init->type());
  // A real SHT_INIT_ARRAY input then finds that same section instead of making a second one.
  EXPECT_EQ(init, this->input(".init_array.00010", quarn::elf::SHT_INIT_ARRAY, A | W));

  // A different type is a different section.
  EXPECT_NE(text, this->input(".text", quarn::elf::SHT_NOBITS, A | X));

  // Compressed debug input lands under its plain name.
  Output_section* info = this->input(".zdebug_info", quarn::elf::SHT_PROGBITS, 0);
  // The compressed ".zdebug_info" input creates a section named ".debug_info".
  EXPECT_STREQ(".debug_info", info->name());
  // So a plain ".debug_info" input joins it.
  EXPECT_EQ(info, this->input(".debug_info", quarn::elf::SHT_PROGBITS, 0));

  // Output flags drop the input-only bits.
  Output_section* merged = this->input(".rodata.str1.1", quarn::elf::SHT_PROGBITS,
                                       A | quarn::elf::SHF_MERGE | quarn::elf::SHF_STRINGS);
  // SHF_MERGE and SHF_STRINGS are dropped from the output flags, leaving only SHF_ALLOC.
  EXPECT_EQ(A, merged->flags());

  // Lookup by the output name finds the section; an unknown name gives null.
  EXPECT_EQ(text, this->layout_->lookup_section_by_name(".text"));
  EXPECT_EQ(nullptr, this->layout_->lookup_section_by_name(".nonesuch"));
}

// With relocatable set, input names are kept, so ".text.foo" and ".text" become separate sections.
TEST_F(Layout_test, RelocatableLinksKeepInputNames)
{
  Bool_option_scope r(&quarn::General_options::set_relocatable,
                      &quarn::General_options::relocatable, true);
  // The relocatable scope stays active to the end of this test.
  Output_section* foo = this->input(".text.foo", quarn::elf::SHT_PROGBITS, A | X);
  EXPECT_STREQ(".text.foo", foo->name());
  EXPECT_NE(foo, this->input(".text", quarn::elf::SHT_PROGBITS, A | X));
  // SHF_LINK_ORDER survives only in -r output.
  Output_section* exidx = this->input(".ARM.exidx.text.f", quarn::elf::SHT_PROGBITS,
                                      A | quarn::elf::SHF_LINK_ORDER);
  // In -r output SHF_LINK_ORDER stays in the flags; in the earlier test the merge-string bits were
  // dropped.
  EXPECT_EQ(A | quarn::elf::SHF_LINK_ORDER, exidx->flags());
}

// Each row creates its section directly with create_output_section and checks the class the layout
// gives it from name, type and flags.
TEST_F(Layout_test, DefaultPlacementClasses)
{
  struct Case
  {
    const char* name;
    uint32_t type;
    uint64_t flags;
    quarn::Placement_class expected;
  };
  const uint64_t T = quarn::elf::SHF_TLS;
  const Case cases[] = {
    {".note.a", quarn::elf::SHT_NOTE, A, quarn::PLACE_NOTE_RO},
    {".note.b", quarn::elf::SHT_NOTE, A | W, quarn::PLACE_NOTE_RW},
    {".rel.dyn", quarn::elf::SHT_REL, A, quarn::PLACE_DYNAMIC_RELOCS},
    {".dynsym", quarn::elf::SHT_DYNSYM, A, quarn::PLACE_DYNAMIC_TABLES},
    {".gnu.hash", quarn::elf::SHT_GNU_HASH, A, quarn::PLACE_DYNAMIC_TABLES},
    {".tdata", quarn::elf::SHT_PROGBITS, A | W | T, quarn::PLACE_TLS_DATA},
    {".tbss", quarn::elf::SHT_NOBITS, A | W | T, quarn::PLACE_TLS_BSS},
    {".init", quarn::elf::SHT_PROGBITS, A | X, quarn::PLACE_INIT},
    {".fini", quarn::elf::SHT_PROGBITS, A | X, quarn::PLACE_FINI},
    {".text", quarn::elf::SHT_PROGBITS, A | X, quarn::PLACE_TEXT},
    {".text.hot", quarn::elf::SHT_PROGBITS, A | X, quarn::PLACE_TEXT},
    {".rodata", quarn::elf::SHT_PROGBITS, A, quarn::PLACE_READONLY},
    {".data.rel.ro", quarn::elf::SHT_PROGBITS, A | W, quarn::PLACE_RELRO},
    {".data.rel.ro.local", quarn::elf::SHT_PROGBITS, A | W, quarn::PLACE_RELRO_LOCAL},
    {".init_array", quarn::elf::SHT_INIT_ARRAY, A | W, quarn::PLACE_RELRO},
    {".data", quarn::elf::SHT_PROGBITS, A | W, quarn::PLACE_DATA},
    {".bss", quarn::elf::SHT_NOBITS, A | W, quarn::PLACE_BSS},
    {".comment", quarn::elf::SHT_PROGBITS, 0, quarn::PLACE_UNRANKED},
  };
  // Every row goes into the same layout; the names are all different, so each row gets its own
  // section.
  for (const Case& c : cases)
    {
      Output_section* os = this->layout_->create_output_section(c.name, c.type, c.flags,
                                                                quarn::PLACE_UNRANKED, false);
      // order() returns the placement class chosen at creation.
      EXPECT_EQ(c.expected, os->order()) << c.name;
    }

  // With -z keep-text-section-prefix the special text sections get their
  // own classes.
  Bool_option_scope keep(&quarn::General_options::set_keep_text_section_prefix,
                         &quarn::General_options::keep_text_section_prefix, true);
  // With the keep-prefix option on, ".text.hot" gets PLACE_TEXT_HOT instead of the PLACE_TEXT it
  // had in the table.
  EXPECT_EQ(quarn::PLACE_TEXT_HOT,
            this->layout_->create_output_section(".text.hot", quarn::elf::SHT_PROGBITS, A | X,
                                                 quarn::PLACE_UNRANKED, false)
                ->order());
  EXPECT_EQ(quarn::PLACE_TEXT_UNLIKELY,
            this->layout_->create_output_section(".text.unlikely", quarn::elf::SHT_PROGBITS,
                                                 A | X, quarn::PLACE_UNRANKED, false)
                ->order());

  // Without -z relro nothing is relro.
  Bool_option_scope norelro(&quarn::General_options::set_relro, &quarn::General_options::relro,
                            false);
  // Created while both scopes are active: keep-prefix is still on, and relro is off.
  Output_section* ro = this->layout_->create_output_section(".data.rel.ro", quarn::elf::SHT_PROGBITS,
                                                            A | W, quarn::PLACE_UNRANKED, false);
  EXPECT_FALSE(ro->is_relro());
  // With relro off, ".data.rel.ro" falls back to PLACE_DATA and is not marked relro.
  EXPECT_EQ(quarn::PLACE_DATA, ro->order());
}

// lookup_or_add_kept_section returns true when the caller should keep its copy, and through its
// last pointer gives the entry that decided; that pointer may be null.
TEST_F(Layout_test, KeptSectionsDecideBetweenGroupsAndLinkonce)
{
  // Two empty objects standing for the first and second files that carry a signature.
  writing_test::Content_object a("a.o", {});
  writing_test::Content_object b("b.o", {});
  // Filled in by the calls that pass its address; calls passing nullptr leave it alone.
  quarn::Kept_section* kept = nullptr;

  // The first copy of a group wins; later ones lose.
  EXPECT_TRUE(this->layout_->lookup_or_add_kept_section("grp", &a, 3, true, true, &kept));
  // The winning entry records the object, section index and COMDAT flag of the first copy.
  ASSERT_NE(nullptr, kept);
  EXPECT_EQ(&a, kept->object());
  EXPECT_EQ(3u, kept->shndx());
  EXPECT_TRUE(kept->is_comdat());
  // A second group with the same signature is told to discard its copy.
  EXPECT_FALSE(this->layout_->lookup_or_add_kept_section("grp", &b, 4, true, true, nullptr));

  // Linkonce sections of one name do not exclude each other.
  EXPECT_TRUE(this->layout_->lookup_or_add_kept_section("lo", &a, 1, false, false, nullptr));
  // Linkonce entries do not exclude one another: both copies are kept.
  EXPECT_TRUE(this->layout_->lookup_or_add_kept_section("lo", &b, 1, false, false, nullptr));

  // A group after a linkonce section of its signature is dropped, and then
  // later linkonce sections lose against the group name.
  EXPECT_TRUE(this->layout_->lookup_or_add_kept_section("sig", &a, 5, false, false, nullptr));
  // A group whose signature was first seen as linkonce loses, and the entry is then marked as a
  // group name.
  EXPECT_FALSE(this->layout_->lookup_or_add_kept_section("sig", &b, 6, true, true, &kept));
  EXPECT_TRUE(kept->is_group_name());
  // Once it is marked, a later linkonce section of that signature also loses.
  EXPECT_FALSE(this->layout_->lookup_or_add_kept_section("sig", &b, 7, false, false, nullptr));

  // A linkonce section after a group of its name is dropped.
  EXPECT_TRUE(this->layout_->lookup_or_add_kept_section("g2", &a, 8, true, true, nullptr));
  // A linkonce section arriving after a group of the same name is dropped.
  EXPECT_FALSE(this->layout_->lookup_or_add_kept_section("g2", &b, 9, false, false, nullptr));

  // Many more signatures keep working across the one-time resize.
  for (int i = 0; i < 100; ++i)
    EXPECT_TRUE(this->layout_->lookup_or_add_kept_section("s" + std::to_string(i), &a, i, true,
                                                          true, nullptr));
  // After 100 more signatures, "s42" still finds its original entry, whose index is the loop
  // counter 42.
  EXPECT_FALSE(this->layout_->lookup_or_add_kept_section("s42", &b, 1, true, true, &kept));
  EXPECT_EQ(42u, kept->shndx());

  // The member map of a COMDAT group: the first record of a name stays.
  this->layout_->add_kept_section_member(kept, ".text.f", 2, 16, 2);
  // A second record for ".text.f" is ignored: the lookup below still shows index 2 and size 16.
  this->layout_->add_kept_section_member(kept, ".text.f", 3, 24, 2);
  // A different name adds a second member, so the count comes to 2.
  this->layout_->add_kept_section_member(kept, ".rel.text.f", 4, 8, 2);
  const quarn::Kept_section::Member* member = kept->find_comdat_section(".text.f");
  ASSERT_NE(nullptr, member);
  EXPECT_EQ(2u, member->shndx);
  EXPECT_EQ(16u, member->size);
  EXPECT_EQ(2u, kept->member_count());
  EXPECT_EQ(nullptr, kept->find_comdat_section(".data.f"));
  // Members are found only by exact name; ".text" does not match ".text.f".
  EXPECT_EQ(nullptr, kept->find_comdat_section(".text"));
}

// Signatures that share a hash, with equal or different lengths, are told
// apart by their characters, also across the table's growth; members of
// equal name lengths by theirs.
TEST(Kept_section_table_test, EqualHashesStillCompareTheSignatures)
{
  // Uses the table directly so the test can force every signature onto one hash value.
  quarn::Kept_section_table table;
  // All five signatures get hash 7, and they include names that are prefixes or extensions of one
  // another ("_Z1f", "_Z1fv", "_Z1fvv"), so only a full comparison of length and characters can
  // tell them apart.
  const uint32_t hash = 7;
  const std::vector<std::string> signatures = { "_Z1fv", "_Z1gv", "_Z1fvv", "_Z1f", "" };
  std::vector<quarn::Kept_section*> entries;
  bool is_new = false;
  for (const std::string& s : signatures)
    {
      // Each first insertion must report a new entry despite the shared hash.
      entries.push_back(table.find_or_add(s, hash, &is_new));
      EXPECT_TRUE(is_new) << s;
    }
  // Enough others that the table grows several times.
  for (int i = 0; i < 500; ++i)
    table.find_or_add("other" + std::to_string(i), static_cast<uint32_t>(i % 3), &is_new);
  for (size_t k = 0; k < signatures.size(); ++k)
    {
      SCOPED_TRACE(signatures[k]);
      // The same pointer comes back after the growth, so entries keep their addresses when the
      // table resizes.
      EXPECT_EQ(entries[k], table.find_or_add(signatures[k], hash, &is_new));
      EXPECT_FALSE(is_new);
      // The stored signature is the caller's full text.
      EXPECT_EQ(signatures[k], entries[k]->signature());
    }
  // 5 + 500 = 505 entries: the repeated lookups above added nothing.
  EXPECT_EQ(signatures.size() + 500, table.size());
  // This overload takes no hash, and find, unlike find_or_add, adds nothing for an unknown name.
  quarn::Kept_section* plain = table.find_or_add("_Z1hv", &is_new);
  EXPECT_EQ(plain, table.find("_Z1hv"));
  EXPECT_EQ(nullptr, table.find("_Z1iv"));

  quarn::Kept_section* kept = entries[0];
  // The entry is marked COMDAT before its members are added.
  kept->set_is_comdat();
  // ".text.ab" and ".text.ac" have the same length and differ only in their last byte; ".text.a"
  // is a prefix of both.
  table.add_member(kept, ".text.ab", 2, 16, 3);
  table.add_member(kept, ".text.ac", 3, 24, 3);
  table.add_member(kept, ".text.a", 4, 8, 3);
  ASSERT_EQ(3u, kept->member_count());
  ASSERT_NE(nullptr, kept->find_comdat_section(".text.ac"));
  EXPECT_EQ(3u, kept->find_comdat_section(".text.ac")->shndx);
  EXPECT_EQ(4u, kept->find_comdat_section(".text.a")->shndx);
  EXPECT_EQ(nullptr, kept->find_comdat_section(".text.ad"));
  // A name longer than a stored one that shares its start is not a match either.
  EXPECT_EQ(nullptr, kept->find_comdat_section(".text.abc"));
}

// The file has eight lines: "a", a "#" comment, "*foo*", "b" ending in CR LF, an empty line,
// "c[12]", "a" again and a pattern beginning with a backslash. The comment takes no position, so
// numbering runs a=1, *foo*=2, b=3, empty=4, c[12]=5, a=6, last=7, and 0 means no match.
TEST_F(Layout_test, SectionOrderingFilePositions)
{
  std::string path = writing_test::scratch_dir() + "/order.txt";
  {
    // Opened in binary mode so the "\r\n" reaches the file unchanged; "b" still gets position 3,
    // so the trailing CR is not part of the name.
    std::ofstream out(path, std::ios::binary);
    out << "a\n# x\n*foo*\nb\r\n\nc[12]\na\n\\[x]*\n";
  }
  // The option is set only around the load and then restored, so the file is read at the call and
  // later tests see the old setting.
  const char* old = writing_test::link_setup().section_ordering_file();
  writing_test::link_setup().set_section_ordering_file(path.c_str());
  this->layout_->load_section_ordering_file();
  writing_test::link_setup().set_section_ordering_file(old);

  EXPECT_TRUE(this->layout_->is_section_ordering_specified());
  // "a" seen again takes its later position.
  EXPECT_EQ(6u, this->layout_->find_section_order_index("a"));
  // A pattern looked up by its own text finds its position.
  EXPECT_EQ(2u, this->layout_->find_section_order_index("*foo*"));
  EXPECT_EQ(3u, this->layout_->find_section_order_index("b"));
  // The empty line kept position 4.
  EXPECT_EQ(4u, this->layout_->find_section_order_index(""));
  // "xfooy" matches the glob "*foo*", position 2.
  EXPECT_EQ(2u, this->layout_->find_section_order_index("xfooy"));
  // "[12]" matches one character from the set, so "c1" matches and "c3" or a bare "c" do not.
  EXPECT_EQ(5u, this->layout_->find_section_order_index("c1"));
  EXPECT_EQ(0u, this->layout_->find_section_order_index("c3"));
  EXPECT_EQ(0u, this->layout_->find_section_order_index("c"));
  // A backslash in a glob is an ordinary byte.
  EXPECT_EQ(7u, this->layout_->find_section_order_index("\\x.text"));
  // Without the leading backslash the name does not match that last pattern.
  EXPECT_EQ(0u, this->layout_->find_section_order_index("[x].text"));
}

// A section header of the test target's class.
std::vector<unsigned char>
make_shdr(uint32_t type, uint64_t flags, uint64_t size = 16, uint64_t addralign = 4)
{
  // 64 zero bytes fit a 64-bit ELF section header, the larger of the two classes; every field not
  // set below stays zero.
  std::vector<unsigned char> bytes(64, 0);
  // The lambda runs with compile-time size and endianness matching the link target, so the writer
  // lays out the header in that target's form.
  quarn::for_link_size_and_endianness(*quarn::link_parameters, [&](auto size_c, auto be_c) {
    quarn::elf::Shdr_write<decltype(size_c)::value, decltype(be_c)::value> w(bytes.data());
    w.put_sh_type(type);
    w.put_sh_flags(flags);
    w.put_sh_size(size);
    w.put_sh_addralign(addralign);
  });
  return bytes;
}

// Builds a header with the default size and alignment, then asks the layout whether a section of
// that name would reach the output, with no object attached.
bool
include(Output_layout* layout, const char* name, uint32_t type, uint64_t flags)
{
  std::vector<unsigned char> shdr = make_shdr(type, flags);
  bool result = false;
  // Same dispatch as in make_shdr, so the header is read with the layout it was written in.
  quarn::for_link_size_and_endianness(*quarn::link_parameters, [&](auto size_c, auto be_c) {
    constexpr int size = decltype(size_c)::value;
    constexpr bool big_endian = decltype(be_c)::value;
    result = layout->include_section<size, big_endian>(nullptr, name, shdr.data());
  });
  return result;
}

// Each call only asks include_section for a yes or no; nothing is added to the layout, so rows do
// not affect one another.
TEST_F(Layout_test, WhichInputSectionsReachTheOutput)
{
  using namespace quarn::elf;
  struct Case
  {
    const char* name;
    uint32_t type;
    uint64_t flags;
    bool expected;
  };
  // String tables are filtered by name: ".stabstr" passes while ".strtab", ".shstrtab" and
  // ".dynstr" of the same type do not. Section types not in the list pass, and ".gnu_debuglink" is
  // dropped whether or not it is allocated.
  const Case plain[] = {
    {".text", SHT_PROGBITS, A | X, true},
    {".excluded", SHT_PROGBITS, SHF_EXCLUDE, false},
    {".vendor", 0x6fff4700, 0, true},
    {".high", 0x80000001, 0, true},
    {".symtab", SHT_SYMTAB, 0, false},
    {".dynsym", SHT_DYNSYM, A, false},
    {".hash", SHT_HASH, A, false},
    {".dynamic", SHT_DYNAMIC, A | W, false},
    {".symtab_shndx", SHT_SYMTAB_SHNDX, 0, false},
    {"", SHT_NULL, 0, false},
    {".stabstr", SHT_STRTAB, 0, true},
    {".strtab", SHT_STRTAB, 0, false},
    {".shstrtab", SHT_STRTAB, 0, false},
    {".dynstr", SHT_STRTAB, A, false},
    {".rel.text", SHT_REL, 0, false},
    {".rela.text", SHT_RELA, 0, false},
    {".group", SHT_GROUP, 0, false},
    {".note.x", SHT_NOTE, A, true},
    {".bss", SHT_NOBITS, A | W, true},
    {".debug_info", SHT_PROGBITS, 0, true},
    {".gnu_debuglink", SHT_PROGBITS, 0, false},
    {".gnu_debuglink", SHT_PROGBITS, A, false},
    {".gnu.lto_main", SHT_PROGBITS, 0, false},
  };
  // Run under the default options, before any scope below changes them.
  for (const Case& c : plain)
    EXPECT_EQ(c.expected, include(this->layout_, c.name, c.type, c.flags)) << c.name;

  {
    // Under -r, sections that a normal link drops for SHF_EXCLUDE or for their LTO name are kept.
    Bool_option_scope r(&quarn::General_options::set_relocatable,
                        &quarn::General_options::relocatable, true);
    EXPECT_TRUE(include(this->layout_, ".excluded", SHT_PROGBITS, SHF_EXCLUDE));
    EXPECT_TRUE(include(this->layout_, ".gnu.lto_main", SHT_PROGBITS, 0));
  }

  {
    // strip_debug drops unallocated debug sections, their compressed ".zdebug" forms and the
    // ".stab" and ".line" names.
    Bool_option_scope s(&quarn::General_options::set_strip_debug,
                        &quarn::General_options::strip_debug, true);
    EXPECT_FALSE(include(this->layout_, ".debug_info", SHT_PROGBITS, 0));
    EXPECT_FALSE(include(this->layout_, ".zdebug_line", SHT_PROGBITS, 0));
    EXPECT_FALSE(include(this->layout_, ".stab", SHT_PROGBITS, 0));
    EXPECT_FALSE(include(this->layout_, ".line", SHT_PROGBITS, 0));
    // Allocated debug-named sections stay.
    EXPECT_TRUE(include(this->layout_, ".debug_alloc", SHT_PROGBITS, A));
  }

  {
    // Keeps the line table and the string and address sections it needs, drops other unallocated
    // debug sections, and keeps allocated ones of any name.
    Bool_option_scope s(&quarn::General_options::set_strip_debug_non_line,
                        &quarn::General_options::strip_debug_non_line, true);
    EXPECT_TRUE(include(this->layout_, ".debug_line", SHT_PROGBITS, 0));
    EXPECT_TRUE(include(this->layout_, ".zdebug_str", SHT_PROGBITS, 0));
    EXPECT_FALSE(include(this->layout_, ".debug_ranges", SHT_PROGBITS, 0));
    // Version 5 line tables need their file names and addresses.
    EXPECT_TRUE(include(this->layout_, ".debug_line_str", SHT_PROGBITS, 0));
    EXPECT_TRUE(include(this->layout_, ".debug_addr", SHT_PROGBITS, 0));
    EXPECT_FALSE(include(this->layout_, ".debug_loclists", SHT_PROGBITS, 0));
    // Same name that was dropped above, now allocated, and so kept.
    EXPECT_TRUE(include(this->layout_, ".debug_ranges", SHT_PROGBITS, A));
  }

  {
    // Keeps the sections debuggers read, including the newer list and string forms, and drops the
    // public-name tables.
    Bool_option_scope s(&quarn::General_options::set_strip_debug_tolk,
                        &quarn::General_options::strip_debug_tolk, true);
    EXPECT_TRUE(include(this->layout_, ".debug_ranges", SHT_PROGBITS, 0));
    EXPECT_TRUE(include(this->layout_, ".debug_gdb_scripts", SHT_PROGBITS, 0));
    EXPECT_FALSE(include(this->layout_, ".debug_pubnames", SHT_PROGBITS, 0));
    // The version 5 forms of what debuggers read.
    EXPECT_TRUE(include(this->layout_, ".debug_line_str", SHT_PROGBITS, 0));
    EXPECT_TRUE(include(this->layout_, ".debug_rnglists", SHT_PROGBITS, 0));
    EXPECT_TRUE(include(this->layout_, ".debug_loclists", SHT_PROGBITS, 0));
  }

  {
    // With gdb_index the public-name, type and address-range tables are dropped, while
    // ".debug_info" stays.
    Bool_option_scope s(&quarn::General_options::set_gdb_index,
                        &quarn::General_options::gdb_index, true);
    EXPECT_FALSE(include(this->layout_, ".debug_pubnames", SHT_PROGBITS, 0));
    EXPECT_FALSE(include(this->layout_, ".debug_aranges", SHT_PROGBITS, 0));
    EXPECT_FALSE(include(this->layout_, ".debug_gnu_pubtypes", SHT_PROGBITS, 0));
    EXPECT_TRUE(include(this->layout_, ".debug_info", SHT_PROGBITS, 0));
  }
}

// text_prefix_index gives 0 to 4 for the unlikely, exit, startup, hot and sorted prefixes and -1
// for anything else. A name matches when it equals the prefix or continues with a dot after it, so
// ".text.start" and ".text.hop" give -1.
TEST(Layout_names, ZdebugAndTextPrefixes)
{
  EXPECT_TRUE(quarn::has_zdebug_prefix(".zdebug_info"));
  EXPECT_FALSE(quarn::has_zdebug_prefix(".debug_info"));
  // The compressed name maps to the plain name by dropping the "z".
  EXPECT_EQ(".debug_info", quarn::corresponding_uncompressed_section_name(".zdebug_info"));
  EXPECT_EQ(0, quarn::text_prefix_index(".text.unlikely.f"));
  EXPECT_EQ(1, quarn::text_prefix_index(".text.exit"));
  EXPECT_EQ(2, quarn::text_prefix_index(".text.startup.main"));
  EXPECT_EQ(3, quarn::text_prefix_index(".text.hot"));
  EXPECT_EQ(4, quarn::text_prefix_index(".text.sorted.1"));
  EXPECT_EQ(-1, quarn::text_prefix_index(".text.f"));
  // A name that begins with one prefix's letter but not the prefix.
  for (const char* name : {".text.s", ".text.start", ".text.hop", ".text.u", ".text.e.x", ".text"})
    EXPECT_EQ(-1, quarn::text_prefix_index(name)) << name;
}

} // namespace
