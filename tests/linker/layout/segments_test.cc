// Segments: which segments the output sections go to, the program-header
// order, and the addresses and page-congruent file offsets of PT_LOAD
// segments.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elf/constants.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/layout/layout.h"
#include "linker/reloc/target.h"
#include "linker/script/script.h"
#include "writing_support.h"

namespace
{

using quarn::Output_layout;
using quarn::Output_section;
using quarn::Program_segment;
namespace elf = quarn::elf;

const uint64_t A = elf::SHF_ALLOC;
const uint64_t W = elf::SHF_WRITE;
const uint64_t X = elf::SHF_EXECINSTR;

// Sets one general option for the lifetime of the object and restores the previous value on
// destruction; the old value is read through the getter before the setter runs, so scopes can nest
// and unwind in reverse order.
template<typename T>
class Option_scope
{
 public:
  Option_scope(void (quarn::General_options::*set)(T), T (quarn::General_options::*get)() const,
               T value)
    : set_(set), old_((writing_test::link_setup().*get)())
  { (writing_test::link_setup().*set_)(value); }
  ~Option_scope() { (writing_test::link_setup().*set_)(this->old_); }

 private:
  void (quarn::General_options::*set_)(T);
  T old_;
};

// Each test starts with relro switched off, a fresh layout without a linker script, the selected
// target and that target's default maximum page size, which is the unit for the address and offset
// checks.
class Segments_test : public ::testing::Test
{
 protected:
  void SetUp() override
  {
    writing_test::link_setup();
    // Relro is off by default so the plain layouts get no relro segment; the relro test nests its
    // own scope on top, and TearDown restores the option by deleting this one.
    this->relro_ = new Option_scope<bool>(&quarn::General_options::set_relro,
                                          &quarn::General_options::relro, false);
    this->layout_ = this->new_layout();
    this->target_ = &quarn::link_parameters->target();
    this->page_ = this->target_->default_max_page_size();
  }

  void TearDown() override { delete this->relro_; }

  // Layouts live as long as the link in real runs; keeping them reachable
  // leaves their sections and segments reachable too.
  Output_layout* new_layout()
  {
    // The vector is heap-allocated and never freed, so every layout made by any test stays
    // reachable until exit.
    static std::vector<Output_layout*>* layouts = new std::vector<Output_layout*>();
    // Every layout shares the one static, default-constructed settings object.
    layouts->push_back(new Output_layout(1, &settings_));
    return layouts->back();
  }

  // Creates an unranked output section holding one fixed-space block of SIZE bytes and ALIGN
  // alignment; once sections are attached, creating one also places it, as the attachment test
  // shows.
  Output_section* section(const char* name, uint32_t type, uint64_t flags, uint64_t size,
                          uint64_t align)
  {
    Output_section* os = this->layout_->create_output_section(name, type, flags,
                                                              quarn::PLACE_UNRANKED, false);
    os->append_section_data(new quarn::Output_data_fixed_space(size, align, "** test"));
    return os;
  }

  // Keeps segment_list order, so after lay_out the first entry is the code segment.
  std::vector<Program_segment*> loads() const
  {
    std::vector<Program_segment*> result;
    for (Program_segment* seg : this->layout_->segment_list())
      if (seg->type() == elf::PT_LOAD)
        result.push_back(seg);
    return result;
  }

  // Numbering starts at 1, which is why the first allocated section, the note, gets index 1; the
  // result is the file offset just past the last segment's file contents.
  int64_t lay_out()
  {
    unsigned int shndx = 1;
    return this->layout_->set_segment_offsets(this->target_, nullptr, &shndx);
  }

  static quarn::Script_settings settings_;
  Option_scope<bool>* relro_ = nullptr;
  Output_layout* layout_ = nullptr;
  quarn::Target* target_ = nullptr;
  uint64_t page_ = 0;
};

quarn::Script_settings Segments_test::settings_;

TEST_F(Segments_test, PlainExecutableSegmentsAndAddresses)
{
  Output_section* text = this->section(".text", elf::SHT_PROGBITS, A | X, 0x1234, 16);
  Output_section* rodata = this->section(".rodata", elf::SHT_PROGBITS, A, 0x100, 8);
  Output_section* note = this->section(".note.x", elf::SHT_NOTE, A, 0x18, 4);
  Output_section* tdata = this->section(".tdata", elf::SHT_PROGBITS,
                                        A | W | elf::SHF_TLS, 0x10, 4);
  Output_section* data = this->section(".data", elf::SHT_PROGBITS, A | W, 0x40, 8);
  Output_section* bss = this->section(".bss", elf::SHT_NOBITS, A | W, 0x1000, 32);
  Output_section* comment = this->section(".comment", elf::SHT_PROGBITS, 0, 0x20, 1);

  // .comment lacks SHF_ALLOC, so it is the one section left out of every segment.
  this->layout_->assign_sections_to_segments(this->target_);
  ASSERT_EQ(1u, this->layout_->unattached_section_list().size());
  EXPECT_EQ(comment, this->layout_->unattached_section_list()[0]);

  // Code and read-only data share one segment; writable data has its own.
  ASSERT_EQ(2u, this->loads().size());
  EXPECT_NE(nullptr, this->layout_->tls_segment());
  EXPECT_NE(nullptr, this->layout_->lookup_segment(elf::PT_NOTE, elf::PF_R, elf::PF_W));
  EXPECT_EQ(nullptr, this->layout_->relro_segment());
  // Six in the loads, plus the note in PT_NOTE and .tdata in PT_TLS.
  EXPECT_EQ(8u, this->layout_->allocated_section_count());

  int64_t end = this->lay_out();

  // Program-header order: the loads, then PT_NOTE, then PT_TLS.
  const auto& segs = this->layout_->segment_list();
  ASSERT_EQ(4u, segs.size());
  EXPECT_EQ(elf::PT_LOAD, segs[0]->type());
  EXPECT_EQ(elf::PT_LOAD, segs[1]->type());
  EXPECT_EQ(elf::PT_NOTE, segs[2]->type());
  EXPECT_EQ(elf::PT_TLS, segs[3]->type());

  Program_segment* code = segs[0];
  Program_segment* rw = segs[1];
  EXPECT_EQ(elf::PF_R | elf::PF_X, code->flags());
  EXPECT_EQ(elf::PF_R | elf::PF_W, rw->flags());

  // The code segment starts at the first page; notes, then text, then
  // read-only data inside it.
  EXPECT_EQ(this->page_, code->vaddr());
  // The code segment's file offset is 0 while its address is one page up, keeping offset and
  // address congruent modulo the page size.
  EXPECT_EQ(0, code->offset());
  EXPECT_EQ(this->page_, note->address());
  EXPECT_LT(note->address(), text->address());
  EXPECT_LT(text->address(), rodata->address());
  EXPECT_EQ(0u, text->address() % 16);
  // The code segment ends exactly where .rodata, 0x100 bytes long, ends, so .rodata is its last
  // section.
  EXPECT_EQ(rodata->address() + 0x100, code->vaddr() + code->memsz());

  // The data segment lies above the code, on another page, with an offset
  // congruent to its address.
  EXPECT_GE(rw->vaddr(), code->vaddr() + code->memsz());
  // The page holding the last byte of the code segment differs from the page where the data
  // segment starts, so the two can carry different permissions.
  EXPECT_NE(rw->vaddr() / this->page_, (code->vaddr() + code->memsz() - 1) / this->page_);
  EXPECT_EQ(rw->vaddr() % this->page_, static_cast<uint64_t>(rw->offset()) % this->page_);
  EXPECT_GE(rw->offset(), code->offset() + static_cast<int64_t>(code->filesz()));
  // .bss is left out: as SHT_NOBITS it has no file bytes to align.
  for (Output_section* os : {text, rodata, note, tdata, data})
    EXPECT_EQ(os->address() % this->page_, static_cast<uint64_t>(os->offset()) % this->page_)
        << os->name();

  // Inside the data segment: TLS data, data, then the zero-filled tail.
  EXPECT_LT(tdata->address(), data->address());
  EXPECT_LT(data->address(), bss->address());
  EXPECT_EQ(bss->address() + 0x1000, rw->vaddr() + rw->memsz());
  // The file size stops at the end of .data; the 0x1000 bytes of .bss add to memsz only.
  EXPECT_EQ(data->address() + 0x40 - rw->vaddr(), rw->filesz());
  // lay_out returned the offset just past the data segment's file bytes.
  EXPECT_EQ(rw->offset() + static_cast<int64_t>(rw->filesz()), end);

  // The non-load segments take their extent from their sections.
  EXPECT_EQ(note->address(), segs[2]->vaddr());
  EXPECT_EQ(0x18u, segs[2]->filesz());
  EXPECT_EQ(tdata->address(), segs[3]->vaddr());

  // Allocated sections are numbered in segment order.
  EXPECT_EQ(1u, note->out_shndx());
  EXPECT_EQ(2u, text->out_shndx());
  EXPECT_EQ(3u, rodata->out_shndx());
  EXPECT_EQ(6u, bss->out_shndx());
}

TEST_F(Segments_test, ProgramHeaderOrder)
{
  Output_layout* l = this->layout_;
  // The segments are made in a scrambled order; make_output_segment also records the PT_GNU_RELRO,
  // PT_TLS and PT_INTERP ones, as the next checks show.
  std::vector<Program_segment*> segs = {
    l->make_output_segment(elf::PT_GNU_RELRO, elf::PF_R),
    l->make_output_segment(elf::PT_TLS, elf::PF_R),
    l->make_output_segment(elf::PT_NOTE, elf::PF_R),
    l->make_output_segment(elf::PT_LOAD, elf::PF_R | elf::PF_W),
    l->make_output_segment(elf::PT_GNU_STACK, elf::PF_R | elf::PF_W),
    l->make_output_segment(elf::PT_DYNAMIC, elf::PF_R | elf::PF_W),
    l->make_output_segment(elf::PT_LOAD, elf::PF_R),
    l->make_output_segment(elf::PT_INTERP, elf::PF_R),
    l->make_output_segment(elf::PT_LOAD, elf::PF_R | elf::PF_X),
    l->make_output_segment(elf::PT_GNU_EH_FRAME, elf::PF_R),
    l->make_output_segment(elf::PT_PHDR, elf::PF_R),
  };
  EXPECT_EQ(segs[0], l->relro_segment());
  EXPECT_EQ(segs[1], l->tls_segment());
  EXPECT_EQ(segs[7], l->interp_segment());

  // stable_sort needs segment_precedes to be a strict weak ordering, which is why irreflexivity is
  // checked at the end.
  std::stable_sort(segs.begin(), segs.end(), [l](const Program_segment* a, const Program_segment* b) {
    return l->segment_precedes(a, b);
  });
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
    {elf::PT_PHDR, elf::PF_R},
    {elf::PT_INTERP, elf::PF_R},
    {elf::PT_LOAD, elf::PF_R | elf::PF_X},
    {elf::PT_LOAD, elf::PF_R},
    {elf::PT_LOAD, elf::PF_R | elf::PF_W},
    {elf::PT_DYNAMIC, elf::PF_R | elf::PF_W},
    {elf::PT_NOTE, elf::PF_R},
    {elf::PT_GNU_EH_FRAME, elf::PF_R},
    {elf::PT_GNU_STACK, elf::PF_R | elf::PF_W},
    {elf::PT_TLS, elf::PF_R},
    {elf::PT_GNU_RELRO, elf::PF_R},
  };
  ASSERT_EQ(expected.size(), segs.size());
  for (size_t i = 0; i < segs.size(); ++i)
    {
      EXPECT_EQ(expected[i].first, segs[i]->type()) << i;
      EXPECT_EQ(expected[i].second, segs[i]->flags()) << i;
    }
  // Irreflexive.
  for (Program_segment* s : segs)
    EXPECT_FALSE(l->segment_precedes(s, s));
}

TEST_F(Segments_test, LoadSegmentsWithFixedAddressesComeFirstByAddress)
{
  Output_layout* l = this->layout_;
  // plain is made first and has no address; low and high get addresses out of creation order.
  Program_segment* plain = l->make_output_segment(elf::PT_LOAD, elf::PF_R | elf::PF_X);
  Program_segment* high = l->make_output_segment(elf::PT_LOAD, elf::PF_R | elf::PF_W);
  Program_segment* low = l->make_output_segment(elf::PT_LOAD, elf::PF_R | elf::PF_W);
  high->set_addresses(0x40000, 0x40000);
  low->set_addresses(0x20000, 0x20000);
  // Loads with set addresses order by address and go before a load without one, whatever the
  // creation order.
  EXPECT_TRUE(l->segment_precedes(low, high));
  EXPECT_TRUE(l->segment_precedes(high, plain));
  EXPECT_FALSE(l->segment_precedes(plain, low));
}

TEST_F(Segments_test, OverlappingLoadSegmentsAreReported)
{
  // Sizes 0x800 and 0x10 give the ranges in the expected message once the addresses are set:
  // 0x10000 to 0x10800 for text and 0x10100 to 0x10110 for data, which overlap.
  this->section(".text", elf::SHT_PROGBITS, A | X, 0x800, 4);
  this->section(".data", elf::SHT_PROGBITS, A | W, 0x10, 4);
  this->layout_->assign_sections_to_segments(this->target_);
  std::vector<Program_segment*> loads = this->loads();
  ASSERT_EQ(2u, loads.size());
  loads[0]->set_addresses(0x10000, 0x10000);
  loads[1]->set_addresses(0x10100, 0x10100);

  // The error count is compared as a difference because earlier tests in the process may already
  // have reported errors.
  int errors = writing_test::error_count();
  testing::internal::CaptureStderr();
  this->lay_out();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors + 1, writing_test::error_count());
  EXPECT_NE(std::string::npos,
            err.find("load segment overlap [0x10000 -> 0x10800] and [0x10100 -> 0x10110]"))
      << err;

  // Without --check-sections nothing is said.
  Output_layout* other = this->new_layout();
  // section() and loads() work on this->layout_, so it is switched to the second layout here and
  // restored at the end.
  Output_layout* saved = this->layout_;
  this->layout_ = other;
  this->section(".text", elf::SHT_PROGBITS, A | X, 0x800, 4);
  this->section(".data", elf::SHT_PROGBITS, A | W, 0x10, 4);
  other->assign_sections_to_segments(this->target_);
  loads = this->loads();
  loads[0]->set_addresses(0x10000, 0x10000);
  loads[1]->set_addresses(0x10100, 0x10100);
  {
    // The option is back on when this block closes, before layout_ is restored.
    Option_scope<bool> nocheck(&quarn::General_options::set_check_sections,
                               &quarn::General_options::check_sections, false);
    errors = writing_test::error_count();
    this->lay_out();
    EXPECT_EQ(errors, writing_test::error_count());
  }
  this->layout_ = saved;
}

TEST_F(Segments_test, OmagicPutsEverythingInOneUnalignedSegment)
{
  Option_scope<bool> omagic(&quarn::General_options::set_omagic,
                            &quarn::General_options::omagic, true);
  Output_section* text = this->section(".text", elf::SHT_PROGBITS, A | X, 0x123, 4);
  // Text's 0x123 bytes rounded up to .data's 8-byte alignment give 0x128, with no page gap between
  // them.
  Output_section* data = this->section(".data", elf::SHT_PROGBITS, A | W, 0x10, 8);
  this->layout_->assign_sections_to_segments(this->target_);
  ASSERT_EQ(1u, this->loads().size());
  this->lay_out();
  // Data follows the text directly, aligned only to its own alignment.
  EXPECT_EQ(text->address() + 0x128, data->address());
  // The single segment holds both code and writable data, so it carries all three permissions.
  EXPECT_EQ(elf::PF_R | elf::PF_W | elf::PF_X, this->loads()[0]->flags());
}

TEST_F(Segments_test, RosegmentSeparatesCodeFromReadOnlyData)
{
  Option_scope<bool> rosegment(&quarn::General_options::set_rosegment,
                               &quarn::General_options::rosegment, true);
  Output_section* text = this->section(".text", elf::SHT_PROGBITS, A | X, 0x100, 4);
  Output_section* rodata = this->section(".rodata", elf::SHT_PROGBITS, A, 0x100, 4);
  this->layout_->assign_sections_to_segments(this->target_);
  ASSERT_EQ(2u, this->loads().size());
  this->lay_out();
  // Executable first, then the read-only segment on a page of its own.
  EXPECT_LT(text->address(), rodata->address());
  // The two sections lie on different pages, so the read-only data got a load segment of its own.
  EXPECT_NE(text->address() / this->page_, rodata->address() / this->page_);
  EXPECT_EQ(rodata->address() % this->page_,
            static_cast<uint64_t>(rodata->offset()) % this->page_);
}

TEST_F(Segments_test, MaxPageSizeMovesTheFirstSegment)
{
  // The option replaces the target's default page size for the first load address, the segment
  // alignment and the offset congruence of .data.
  Option_scope<uint64_t> page(&quarn::General_options::set_max_page_size,
                              &quarn::General_options::max_page_size, 0x40000);
  this->section(".text", elf::SHT_PROGBITS, A | X, 0x100, 4);
  Output_section* data = this->section(".data", elf::SHT_PROGBITS, A | W, 0x100, 4);
  this->layout_->assign_sections_to_segments(this->target_);
  this->lay_out();
  EXPECT_EQ(0x40000u, this->loads()[0]->vaddr());
  EXPECT_EQ(0x40000u, this->loads()[0]->p_align());
  EXPECT_EQ(data->address() % 0x40000, static_cast<uint64_t>(data->offset()) % 0x40000);
}

TEST_F(Segments_test, SectionsMadeAfterAttachmentAreAttachedAtOnce)
{
  this->section(".text", elf::SHT_PROGBITS, A | X, 0x100, 4);
  // After attachment each new allocated section goes to a segment as it is created: .data makes
  // the second load, and the non-allocated .comment joins the unattached list.
  this->layout_->assign_sections_to_segments(this->target_);
  EXPECT_TRUE(this->layout_->sections_are_attached());
  this->section(".data", elf::SHT_PROGBITS, A | W, 0x10, 4);
  this->section(".comment", elf::SHT_PROGBITS, 0, 0x10, 1);
  EXPECT_EQ(2u, this->loads().size());
  EXPECT_EQ(1u, this->layout_->unattached_section_list().size());
}

TEST_F(Segments_test, RelroSectionsGetTheRelroSegment)
{
  // Nests over the fixture's relro-off scope and is undone before it.
  Option_scope<bool> relro(&quarn::General_options::set_relro, &quarn::General_options::relro,
                           true);
  this->section(".text", elf::SHT_PROGBITS, A | X, 0x100, 4);
  Output_section* ro = this->section(".data.rel.ro", elf::SHT_PROGBITS, A | W, 0x30, 4);
  Output_section* data = this->section(".data", elf::SHT_PROGBITS, A | W, 0x10, 4);
  // With relro on, .data.rel.ro is marked relro by its name alone, since its flags match .data and
  // no segment exists yet.
  EXPECT_TRUE(ro->is_relro());
  this->layout_->assign_sections_to_segments(this->target_);
  ASSERT_NE(nullptr, this->layout_->relro_segment());
  this->lay_out();
  Program_segment* relro_seg = this->layout_->relro_segment();
  // The relro segment starts at the first relro section, ahead of the ordinary writable data.
  EXPECT_EQ(ro->address(), relro_seg->vaddr());
  EXPECT_LT(ro->address(), data->address());
  // The relro part ends on a page boundary so that it can be made
  // read-only.
  EXPECT_EQ(0u, (relro_seg->vaddr() + relro_seg->memsz()) % this->page_);
  // PT_GNU_RELRO sorts last among the program headers, as in the order test.
  EXPECT_EQ(elf::PT_GNU_RELRO, this->layout_->segment_list().back()->type());
}

} // namespace
