// libvusk's dynamic output driven as a target backend and a driver would:
// a shared output from one object, dynamic relocations asked for out of
// order, GOT and PLT slots, then the written file read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "tests/lib/elf_object_writer.h"
#include "vusk.h"

namespace
{

using namespace quarn::elf;
using quarn::testing::Elf_object_writer;

// Raw ARM relocation numbers passed to the requests below; r_arm_relative is also what
// vusk_elf_set_dynamic_reloc_format is told marks relative relocations.
constexpr unsigned int r_arm_abs32 = 2, r_arm_glob_dat = 21, r_arm_relative = 23;

// Reads the 32-bit little-endian word at byte offset AT. This matches elf32-littlearm, whose REL
// entries and .dynamic entries are built from such words.
uint32_t
word(const std::vector<unsigned char>& bytes, size_t at)
{
  return Swap<32, false>::readval(bytes.data() + at);
}

class Dynamic_output_test : public ::testing::Test
{
 protected:
  // Each case gets its own scratch directory and the same in.o, a 32-bit little-endian ARM object.
  // It has 8 bytes of .text, 16 bytes of .data, global f and d, a hidden global hid at .data+4 and
  // an undefined ext.
  void SetUp() override
  {
    ASSERT_EQ(VUSK_INIT_MAGIC, vusk_init());
    char dir[] = "/tmp/vusk-dynamic-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    this->dir_ = dir;
    Elf_object_writer w(32, false, EM_ARM);
    unsigned int text = w.add_section(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 4,
                                      std::vector<unsigned char>(8, 0));
    unsigned int data = w.add_section(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 4,
                                      std::vector<unsigned char>(16, 0));
    w.add_symbol("f", 0, 8, STB_GLOBAL, STT_FUNC, text);
    w.add_symbol("d", 0, 16, STB_GLOBAL, STT_OBJECT, data);
    w.add_symbol("hid", 4, 4, STB_GLOBAL, STT_OBJECT, data, STV_HIDDEN);
    w.add_symbol("ext", 0, 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF);
    ASSERT_TRUE(w.write(this->dir_ + "/in.o"));
  }

  // The hash table is freed only if link stored one in info_. The scratch directory goes away with
  // everything in it.
  void TearDown() override
  {
    if (this->info_.hash != nullptr)
      vusk_link_hash_table_free(&this->info_);
    vusk_close(this->output_);
    vusk_close(this->input_);
    std::string cmd = "rm -rf '" + this->dir_ + "'";
    ASSERT_EQ(0, system(cmd.c_str()));
  }

  // Links in.o into a shared out.so, placing every section by hand; HOOK
  // runs where a backend scans relocations.
  void link(void (*hook)(vusk* output, vusk_link_info* info, vusk* input))
  {
    // The calls run in this order: hash table, input symbols, relocation format, dynamic sections,
    // then HOOK, then sizing. Relocations and slots asked for in HOOK are therefore already known
    // when the dynamic sections are sized.
    vusk* in = vusk_openr((this->dir_ + "/in.o").c_str(), nullptr);
    ASSERT_NE(nullptr, in);
    ASSERT_TRUE(vusk_check_format(in, vusk_object));
    vusk* out = vusk_openw((this->dir_ + "/out.so").c_str(), "elf32-littlearm");
    ASSERT_NE(nullptr, out);
    // These are static because the copy of info kept in info_ holds pointers to them after link
    // returns.
    static vusk_link_callbacks callbacks{};
    vusk_link_info info{};
    info.callbacks = &callbacks;
    info.shared = true;
    static vusk_elf_dynamic_settings settings{};
    settings.sysv_hash = settings.gnu_hash = true;
    info.dynamic = &settings;
    ASSERT_TRUE(vusk_link_hash_table_create(&info, out));
    vusk_link_add_input_file(&info, in);
    ASSERT_TRUE(vusk_link_add_symbols(in, &info));
    vusk_elf_set_dynamic_reloc_format(out, false, r_arm_relative);
    ASSERT_TRUE(vusk_elf_create_dynamic_sections(out, &info));
    hook(out, &info, in);
    vusk_section* interp = nullptr;
    // The shared output is named "libt.so", which later shows up as DT_SONAME. A shared output
    // gets no interpreter section, so interp stays null.
    ASSERT_TRUE(vusk_elf_size_dynamic_sections(out, "libt.so", nullptr, nullptr, nullptr, nullptr,
                                               nullptr, &info, &interp));
    EXPECT_EQ(nullptr, interp);
    ASSERT_TRUE(vusk_elf_size_dynsym_hash_dynstr(out, &info));
    // One output section per input section with contents, in order.
    uint64_t address = vusk_sizeof_headers(out, &info);
    for (vusk_section* s = in->sections; s != nullptr; s = s->next)
      {
        if ((s->flags & SEC_ALLOC) == 0 || (s->flags & SEC_EXCLUDE) != 0 || s->size == 0)
          continue;
        vusk_section* o = vusk_make_section_anyway_with_flags(out, s->name, s->flags);
        address = (address + 15) & ~uint64_t(15);
        o->vma = o->lma = address;
        o->size = s->size;
        o->alignment_power = 4;
        s->output_section = o;
        s->output_offset = 0;
        // An indirect link order has the final link copy input section s into o, at output offset
        // 0.
        vusk_link_order* l = vusk_new_link_order(out, o);
        l->type = vusk_indirect_link_order;
        l->indirect = s;
        l->size = s->size;
        address += s->size;
      }
    ASSERT_TRUE(vusk_final_link(out, &info));
    this->output_ = out;
    this->input_ = in;
    this->info_ = info;
  }

  // Reopens the written out.so as a fresh reader and returns the whole named section. The result
  // is empty when the section does not exist, which the cases use to test for absence.
  std::vector<unsigned char> contents(const char* name)
  {
    vusk* f = vusk_openr((this->dir_ + "/out.so").c_str(), nullptr);
    EXPECT_TRUE(f != nullptr && vusk_check_format(f, vusk_object));
    vusk_section* s = vusk_get_section_by_name(f, name);
    std::vector<unsigned char> bytes;
    if (s != nullptr)
      {
        bytes.resize(s->size);
        EXPECT_TRUE(vusk_get_section_contents(f, s, bytes.data(), 0, s->size));
      }
    vusk_close(f);
    return bytes;
  }

  // Scans .dynamic as 8-byte entries, a 32-bit tag then a 32-bit value, and returns the first
  // matching value. It returns ~0 when the tag is absent, which the cases use to mean "not
  // present".
  uint64_t dynamic_value(int64_t tag)
  {
    std::vector<unsigned char> d = this->contents(".dynamic");
    for (size_t at = 0; at + 8 <= d.size(); at += 8)
      if (word(d, at) == static_cast<uint32_t>(tag))
        return word(d, at + 4);
    return ~uint64_t(0);
  }

  std::string dir_;
  vusk* output_ = nullptr;
  vusk* input_ = nullptr;
  vusk_link_info info_{};
};

vusk_section* data_of(vusk* input) { return vusk_get_section_by_name(input, ".data"); }

TEST_F(Dynamic_output_test, RelocationsRelativeFirstAndCounted)
{
  this->link([](vusk* out, vusk_link_info* info, vusk* in) {
    vusk_link_hash_entry* ext = vusk_link_hash_lookup(info->hash, "ext", false, false, true);
    ASSERT_NE(nullptr, ext);
    // Asked for out of order: the relative ones must come first, each
    // group by place.
    ASSERT_TRUE(vusk_elf_add_dynamic_reloc(out, info, data_of(in), 12, r_arm_glob_dat, ext, 0));
    ASSERT_TRUE(vusk_elf_add_dynamic_reloc(out, info, data_of(in), 8, r_arm_relative, nullptr, 0));
    ASSERT_TRUE(vusk_elf_add_dynamic_reloc(out, info, data_of(in), 4, r_arm_abs32, ext, 0));
    ASSERT_TRUE(vusk_elf_add_dynamic_reloc(out, info, data_of(in), 0, r_arm_relative, nullptr, 0));
  });
  // Output offsets are the .data output address plus the input offsets, since .data was placed at
  // output offset 0.
  uint64_t data = data_of(this->input_)->output_section->vma;
  unsigned long ext = vusk_elf_dynamic_symbol_index(
      this->output_, vusk_link_hash_lookup(this->info_.hash, "ext", false, false, true));
  ASSERT_NE(0u, ext);
  std::vector<unsigned char> rel = this->contents(".rel.dyn");
  ASSERT_EQ(32u, rel.size());
  // Requested at offsets 12, 8, 4, 0, they come out with the relative ones first, by offset (0,
  // 8), then the rest by offset (4, 12). Four 8-byte entries give 32 bytes, and DT_RELCOUNT counts
  // the two relative ones.
  struct { uint64_t offset; unsigned long symbol; unsigned int type; } expected[] = {
      {data + 0, 0, r_arm_relative}, {data + 8, 0, r_arm_relative},
      {data + 4, ext, r_arm_abs32}, {data + 12, ext, r_arm_glob_dat}};
  for (size_t i = 0; i < 4; ++i)
    {
      EXPECT_EQ(expected[i].offset, word(rel, 8 * i)) << i;
      // In ELF32 REL r_info, the symbol index is the upper 24 bits and the type the low 8.
      EXPECT_EQ(expected[i].symbol, word(rel, 8 * i + 4) >> 8) << i;
      EXPECT_EQ(expected[i].type, word(rel, 8 * i + 4) & 0xff) << i;
    }
  EXPECT_EQ(2u, this->dynamic_value(DT_RELCOUNT));
  EXPECT_EQ(32u, this->dynamic_value(DT_RELSZ));
  EXPECT_EQ(8u, this->dynamic_value(DT_RELENT));
}

vusk_section* text_of(vusk* input) { return vusk_get_section_by_name(input, ".text"); }

TEST_F(Dynamic_output_test, PltRelocationsInSlotOrderAndTextRelocations)
{
  this->link([](vusk* out, vusk_link_info* info, vusk* in) {
    vusk_link_hash_entry* ext = vusk_link_hash_lookup(info->hash, "ext", false, false, true);
    vusk_link_hash_entry* f = vusk_link_hash_lookup(info->hash, "f", false, false, true);
    constexpr unsigned int r_arm_jump_slot = 22;
    // Slot order, not address order: each PLT entry finds its own by index.
    ASSERT_TRUE(vusk_elf_add_plt_reloc(out, info, data_of(in), 12, r_arm_jump_slot, ext, 0));
    ASSERT_TRUE(vusk_elf_add_plt_reloc(out, info, data_of(in), 8, r_arm_jump_slot, f, 0));
    vusk_elf_set_pltgot(out, data_of(in));
    // A relocation in code makes the loader write to read-only pages.
    ASSERT_TRUE(vusk_elf_add_dynamic_reloc(out, info, text_of(in), 4, r_arm_relative, nullptr, 0));
  });
  // The PLT relocations keep the order they were asked for, so data+12 comes first. Two 8-byte
  // entries give DT_PLTRELSZ 16, and DT_PLTGOT is the .data address passed to vusk_elf_set_pltgot.
  // The one relative relocation in .text sets DT_TEXTREL and DF_TEXTREL and gives DT_RELCOUNT 1.
  uint64_t data = data_of(this->input_)->output_section->vma;
  std::vector<unsigned char> plt = this->contents(".rel.plt");
  ASSERT_EQ(16u, plt.size());
  EXPECT_EQ(data + 12, word(plt, 0));
  EXPECT_EQ(data + 8, word(plt, 8));
  EXPECT_EQ(16u, this->dynamic_value(DT_PLTRELSZ));
  EXPECT_EQ(uint64_t(DT_REL), this->dynamic_value(DT_PLTREL));
  EXPECT_EQ(data, this->dynamic_value(DT_PLTGOT));
  EXPECT_NE(~uint64_t(0), this->dynamic_value(DT_JMPREL));
  EXPECT_NE(~uint64_t(0), this->dynamic_value(DT_TEXTREL));
  EXPECT_EQ(uint64_t(DF_TEXTREL), this->dynamic_value(DT_FLAGS) & DF_TEXTREL);
  EXPECT_EQ(1u, this->dynamic_value(DT_RELCOUNT));
}

TEST_F(Dynamic_output_test, SymbolsExportedAndHiddenKept)
{
  this->link([](vusk*, vusk_link_info*, vusk*) {});
  auto index = [this](const char* name) {
    return vusk_elf_dynamic_symbol_index(
        this->output_, vusk_link_hash_lookup(this->info_.hash, name, false, false, true));
  };
  // The default-visibility globals get dynamic symbol indexes. Hidden hid gets index 0, meaning it
  // is not in the dynamic symbol table.
  EXPECT_NE(0u, index("f"));
  EXPECT_NE(0u, index("d"));
  EXPECT_EQ(0u, index("hid"));
  // Without relocations there is no relocation section and no count.
  EXPECT_TRUE(this->contents(".rel.dyn").empty());
  EXPECT_EQ(~uint64_t(0), this->dynamic_value(DT_RELCOUNT));
  EXPECT_EQ(~uint64_t(0), this->dynamic_value(DT_JMPREL));
  EXPECT_EQ(~uint64_t(0), this->dynamic_value(DT_TEXTREL));
  EXPECT_NE(~uint64_t(0), this->dynamic_value(DT_SONAME));
}

TEST_F(Dynamic_output_test, GotAndPltSlotsNumberedOnce)
{
  this->link([](vusk* out, vusk_link_info* info, vusk*) {
    vusk_link_hash_entry* f = vusk_link_hash_lookup(info->hash, "f", false, false, true);
    vusk_link_hash_entry* ext = vusk_link_hash_lookup(info->hash, "ext", false, false, true);
    bool created = false;
    // GOT slots are numbered from 0 in the order they are first asked for. Asking again returns
    // the same slot with created false. A null symbol asks for the module's own slot, here the
    // next number, 2. PLT slots are numbered separately, so the counts are 3 and 1.
    EXPECT_EQ(0u, vusk_elf_got_slot(out, ext, &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(1u, vusk_elf_got_slot(out, f, &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(0u, vusk_elf_got_slot(out, ext, &created));
    EXPECT_FALSE(created);
    EXPECT_EQ(2u, vusk_elf_got_slot(out, nullptr, &created));  // the module's own
    EXPECT_EQ(0u, vusk_elf_plt_slot(out, ext, &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(0u, vusk_elf_plt_slot(out, ext, &created));
    EXPECT_FALSE(created);
    EXPECT_EQ(3u, vusk_elf_got_slot_count(out));
    EXPECT_EQ(1u, vusk_elf_plt_slot_count(out));
  });
}

}  // namespace
