// Copy relocations: when a shared object's data symbol is copied, where the
// copy goes, and what becomes of the relocations kept aside.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/output/reloc.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/symbols/symbol.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/symbols/symbols_support.h"

using namespace quarn;

namespace
{

// Both typedefs are for 32-bit REL relocations, the same width as the Sized_relobj_file<32, false>
// and Sized_dynobj<32, false> objects the fixture builds.
typedef Copy_reloc_list<elf::SHT_REL, 32, false> Copy_list;
typedef Output_data_reloc<elf::SHT_REL, true, 32, false> Dyn_relocs;

// r_copy is the type the list gives each copy relocation it emits. r_abs is the type passed for
// each relocation handed to copy_or_defer, which is kept aside when no copy is made.
const unsigned int r_copy = 20;
const unsigned int r_abs = 2;

// A link with a shared object that defines data symbols in its section 1
// (aligned to 4) and a relocatable object whose section 1 refers to them.
struct Copy_link
{
  // Members are built in declaration order, so link exists before the body asks it for the two
  // objects. words reach the link as command-line words, such as "-z nocopyreloc".
  explicit Copy_link(std::vector<const char*> words)
    : link(words), layout(1, nullptr), relocs(false), list(r_copy)
  {
    relobj = link.relobj("main.o", 3);
    dynobj = link.dynobj("libd.so");
  }

  // The symbol is global STT_OBJECT in the shared object's section 1 with the given value and
  // size. The cast relies on link.add returning 32-bit symbols for this 32-bit link.
  Sized_symbol<32>* shared(const std::string& name, uint32_t value, uint32_t size)
  {
    symbols_test::Sym s = symbols_test::defined(name, value, elf::STB_GLOBAL, elf::STT_OBJECT, 1);
    s.size = size;
    return static_cast<Sized_symbol<32>*>(link.add(dynobj, { s })[0]);
  }

  symbols_test::Link link;
  Output_layout layout;
  Dyn_relocs relocs;
  Copy_list list;
  Sized_relobj_file<32, false>* relobj;
  Sized_dynobj<32, false>* dynobj;
};

} // namespace

// The copy_or_defer calls give the relocations no output section and zero offsets. All three
// symbols are copied, so nothing is kept aside, and each copy adds one dynamic relocation.
TEST(CopyRelocs, CopiesAreAlignedBySymbolValueAndPackedInDynbss)
{
  // The body runs in a forked child; the test compares the child's exit status and its captured
  // stdout and stderr.
  forked_child::Outcome o = forked_child::run([]() {
    Copy_link c({});
    Sized_symbol<32>* a = c.shared("a", 0x1004, 4);
    Sized_symbol<32>* b = c.shared("b", 0x1000, 8);
    Sized_symbol<32>* h = c.shared("h", 0x1002, 2);
    for (Sized_symbol<32>* s : { a, b, h })
      c.list.copy_or_defer(&c.link.symtab(), &c.layout, s, c.relobj, 1, nullptr, r_abs, 0, 0,
                           &c.relocs);
    Output_data_space* dynbss = c.list.dynbss();
    printf("dynbss %s relro %s\n", dynbss != nullptr ? "made" : "none",
           c.list.dynrelro() != nullptr ? "made" : "none");
    printf("size %llu align %llu\n",
           static_cast<unsigned long long>(dynbss->current_data_size()),
           static_cast<unsigned long long>(dynbss->alignment()));
    for (Sized_symbol<32>* s : { a, b, h })
      printf("%s origin %d value %u copied %d\n", s->name(), static_cast<int>(s->origin()),
             static_cast<unsigned int>(s->value()), s->is_copied_from_dynobj());
    // Each REL entry of a 32-bit link is 8 bytes (r_offset and r_info), so size / 8 counts
    // entries. Here 24 / 8 gives one COPY per symbol.
    printf("dynamic relocs %llu needed %d saved %d\n",
           static_cast<unsigned long long>(c.relocs.current_data_size() / 8),
           c.dynobj->is_needed(), c.list.has_saved_relocs());
    // The dynbss space is expected in an output section named .bss of type SHT_NOBITS.
    Output_section* bss = c.layout.lookup_section_by_name(".bss");
    printf("bss %s\n", bss != nullptr && bss->type() == elf::SHT_NOBITS ? "nobits" : "missing");
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // a: 4 bytes aligned 4 at 0; b: 8 aligned 4 at 4; h: value 0x1002 allows
  // only alignment 2, at 12.
  EXPECT_EQ(o.out, "dynbss made relro none\n"
                   "size 14 align 4\n"
                   "a origin 1 value 0 copied 1\n"
                   "b origin 1 value 4 copied 1\n"
                   "h origin 1 value 12 copied 1\n"
                   "dynamic relocs 3 needed 1 saved 0\n"
                   "bss nobits\n");
}

// A relocation against a symbol that is not copied is saved. At emit time it becomes dynamic only
// if the symbol was not copied meanwhile.
TEST(CopyRelocs, DeferredRelocationsBecomeDynamicOnlyWhileTheSymbolStaysShared)
{
  struct Case
  {
    const char* what;
    std::vector<const char*> words;
    bool copied_later;
    const char* out;
  };
  const Case cases[] = {
    { "a symbol of size 0 is never copied", {}, false, "wanted 0\nsaved 1\ndynamic 1\n" },
    { "-z nocopyreloc copies nothing", { "-z", "nocopyreloc" }, false,
      "wanted 0\nsaved 1\ndynamic 1\n" },
    // Only the COPY relocation remains: the saved one is resolved
    // statically against the copy.
    { "a copy made afterwards makes the saved relocation static", {}, true,
      "wanted 0\nsaved 1\ndynamic 1\n" },
  };
  for (const Case& k : cases)
    {
      forked_child::Outcome o = forked_child::run([&k]() {
        Copy_link c(k.words);
        // The size is 0 unless command words are given, so the first and third cases use a
        // zero-size symbol and the nocopyreloc case a 4-byte one.
        Sized_symbol<32>* s = c.shared("d", 0x1000, k.words.empty() ? 0 : 4);
        // copy_reloc_wanted is 0 in every case, either from the zero size or from the option.
        printf("wanted %d\n", c.list.copy_reloc_wanted(s, c.relobj, 1));
        Output_section* os = new Output_section(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC);
        c.list.copy_or_defer(&c.link.symtab(), &c.layout, s, c.relobj, 1, os, r_abs, 8, 0,
                             &c.relocs);
        printf("saved %d\n", c.list.has_saved_relocs());
        // After define_copied_symbol places the symbol at offset 0 of its own space, the one
        // dynamic entry is the COPY, not the saved relocation.
        if (k.copied_later)
          {
            Output_data_space* space = new Output_data_space(4, "** test");
            c.list.define_copied_symbol(&c.link.symtab(), s, space, 0, &c.relocs);
          }
        // Saved relocations are emitted after any later copy, so the check sees the symbol's final
        // state.
        c.list.emit_saved_relocs(&c.relocs);
        printf("dynamic %llu\n", static_cast<unsigned long long>(c.relocs.current_data_size() / 8));
      });
      ASSERT_EQ(o.status, 0) << k.what << "\n" << o.err;
      EXPECT_EQ(o.out, k.out) << k.what;
      EXPECT_EQ(o.err, "") << k.what;
    }
}

// The error is reported but the copy is still made, and the child exits with status 0.
TEST(CopyRelocs, ProtectedSymbolsAreCopiedWithAnError)
{
  forked_child::Outcome o = forked_child::run([]() {
    Copy_link c({});
    Sized_symbol<32>* s = c.shared("p", 0x1000, 4);
    // The flag is set before make_copy_reloc so that its check sees a protected symbol.
    s->set_is_protected_in_dynobj();
    c.list.make_copy_reloc(&c.link.symtab(), &c.layout, s, c.relobj, &c.relocs);
    printf("copied %d\n", s->is_copied_from_dynobj());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "copied 1\n");
  EXPECT_EQ(o.err, "quarn: error: main.o: cannot make copy relocation for protected symbol 'p', "
                   "defined in libd.so\n");
}
