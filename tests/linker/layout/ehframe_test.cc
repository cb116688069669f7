// Merging input .eh_frame sections: one copy of each CIE, FDEs of dropped
// code mapped away, sections the reader does not accept left alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/layout/ehframe.h"
#include "linker/output/output.h"
#include "tests/linker/core/forked_child.h"

namespace
{

using namespace quarn;


// A task whose overrides do nothing. It only serves as the task argument when input files are
// opened.
class Holder_task : public Task
{
 public:
  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set*) override {}
  void execute(Workqueue*) override {}
  std::string task_name() const override { return "holder"; }
};

// Installs diagnostics and options from a command line holding only x.o. Every child calls it
// before reading objects.
void
set_up_link()
{
  set_link_errors(new Diagnostics("quarn"));
  Link_command_line* cmdline = new Link_command_line;
  const char* words[] = { "quarn", "x.o" };
  cmdline->parse_command_line(2, words);
  set_link_options(&cmdline->options());
}

// Assembles SOURCE for 32-bit ARM into NAME.o.
bool
assemble(const std::string& name, const std::string& source)
{
  // Returns false if the file cannot be written or clang fails. Callers then return, which leaves
  // the child's output empty and makes the expectation fail.
  FILE* f = fopen(name.c_str(), "w");
  if (f == nullptr)
    return false;
  fputs(source.c_str(), f);
  fclose(f);
  std::string cmd = "clang --target=arm-linux-gnueabihf -c " + name + " -o " + name
                    + ".o 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// Functions with call-frame information in .eh_frame rather than the ARM
// unwind tables.
std::string
functions(const std::vector<std::pair<const char*, const char*>>& names_and_sections)
{
  // .cfi_sections .eh_frame sends the CFI to .eh_frame. Each function gets a push/pop body between
  // .cfi_startproc and .cfi_endproc, so there is one FDE per function, and the expectations show
  // one CIE per file.
  std::string text = ".syntax unified\n.cfi_sections .eh_frame\n";
  for (const auto& f : names_and_sections)
    text += std::string(".section ") + f.second + ",\"ax\",%progbits\n.globl " + f.first + "\n"
            + f.first + ":\n.cfi_startproc\npush {r4, lr}\n.cfi_def_cfa_offset 8\n"
            + "pop {r4, pc}\n.cfi_endproc\n";
  return text;
}

// A read object whose sections all go to the output except DROPPED; with
// AHEAD its .eh_frame is taken apart as the read tasks do.
Sized_relobj_file<32, false>*
read_object(const std::string& path, const Task* task, Read_symbols_views* views,
            const char* dropped = nullptr, bool ahead = false)
{
  Input_file_spec* spec = new Input_file_spec(path.c_str(), Input_file_spec::INPUT_FILE_PLAIN,
                                              "", false, Positional_options());
  Input_file* input_file = new Input_file(spec);
  if (!input_file->file().open(task, path))
    return nullptr;
  const unsigned char* p;
  int n;
  if (!is_elf_input(input_file, 0, &p, &n))
    return nullptr;
  Object* obj = make_elf_object(path, input_file, 0, p, n, nullptr);
  obj->read_symbols(views);
  // prepare_layout fills layout_preparation()->eh_frames, which the test prints as 1 when AHEAD is
  // set.
  if (ahead)
    obj->prepare_layout(views);
  auto* relobj = static_cast<Sized_relobj_file<32, false>*>(obj);
  // Every object in the process shares this one static .text output section. All sections map to
  // it, except those named DROPPED, which map to null; that is what drops their FDEs.
  static Output_section text(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
  relobj->output_sections().assign(obj->shnum(), &text);
  for (unsigned int i = 0; i < obj->shnum(); ++i)
    if (dropped != nullptr && obj->section_name(i) == dropped)
      relobj->output_sections()[i] = nullptr;
  return relobj;
}

// Offers the object's .eh_frame to FRAME; the disposition.
int
add_eh_frame(Eh_frame* frame, Sized_relobj_file<32, false>* obj, const Read_symbols_views& sd)
{
  // The last .eh_frame and .rel.eh_frame indices are taken, or 0 if missing. The relocation
  // section is passed as SHT_REL.
  unsigned int eh = 0, rel = 0;
  for (unsigned int i = 0; i < obj->shnum(); ++i)
    {
      if (obj->section_name(i) == ".eh_frame")
        eh = i;
      else if (obj->section_name(i) == ".rel.eh_frame")
        rel = i;
    }
  return frame->add_input_eh_frame(obj, sd.symbols->data(), sd.symbols_size,
                                   sd.symbol_names->data(), sd.symbol_names_size, eh, rel,
                                   elf::SHT_REL);
}

// Whether the sections were taken apart while read or when laid out, the
// merged table is the same.
TEST(EhFrame, IdenticalCiesMergeAndDroppedCodeLosesItsFde)
{
  for (bool ahead : { false, true })
    {
      forked_child::Outcome o = forked_child::run([ahead]() {
        set_up_link();
        if (!assemble("a.s", functions({ { "f1", ".text" }, { "f2", ".text" },
                                         { "gone", ".text.gone" } }))
            || !assemble("b.s", functions({ { "g1", ".text" } })))
          return;
        Holder_task task;
        Read_symbols_views sa, sb;
        auto* a = read_object("a.s.o", &task, &sa, ".text.gone", ahead);
        auto* b = read_object("b.s.o", &task, &sb, nullptr, ahead);
        for (Relobj* obj : { static_cast<Relobj*>(a), static_cast<Relobj*>(b) })
          printf("parsed ahead %zu\n", obj->layout_preparation() != nullptr
                                            ? obj->layout_preparation()->eh_frames.size()
                                            : 0);
        Eh_frame frame;
        printf("dispositions %d %d\n", add_eh_frame(&frame, a, sa), add_eh_frame(&frame, b, sb));
        // f1, f2 and g1 keep their FDEs, and gone's FDE is dropped.
        printf("fdes %zu\n", frame.fde_count());
        frame.set_final_data_size();
        // The 80 bytes are one CIE kept for both files plus three FDEs, 20 bytes each.
        printf("size %llu\n", static_cast<unsigned long long>(frame.data_size()));
        // Input offsets: a's CIE 0, FDEs 0x14, 0x28, 0x3c (gone); b's CIE 0,
        // FDE 0x14. Each entry takes 20 bytes.
        const std::pair<Relobj*, int64_t> probes[] = {
          { a, 0 }, { a, 0x14 }, { a, 0x1c }, { a, 0x28 }, { a, 0x3c }, { b, 0 }, { b, 0x14 },
        };
        unsigned int eh_a = 0, eh_b = 0;
        for (unsigned int i = 0; i < a->shnum(); ++i)
          if (a->section_name(i) == ".eh_frame")
            eh_a = i;
        for (unsigned int i = 0; i < b->shnum(); ++i)
          if (b->section_name(i) == ".eh_frame")
            eh_b = i;
        // The probe at 0x1c, 8 bytes into a's first FDE, maps to 28, so an offset inside an entry
        // carries over. A found offset of -1 means the entry has no place of its own: gone's FDE,
        // and b's CIE, which merged into a's at 0. b's FDE lands at 60, after a's CIE and a's two
        // FDEs.
        for (const auto& probe : probes)
          {
            int64_t out = 0;
            bool found = frame.output_offset(probe.first, probe.first == a ? eh_a : eh_b,
                                             probe.second, &out);
            printf("%s %#llx -> %d %lld\n", probe.first == a ? "a" : "b",
                   static_cast<unsigned long long>(probe.second), found,
                   static_cast<long long>(out));
          }
      });
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      const std::string parsed = ahead ? "parsed ahead 1\n" : "parsed ahead 0\n";
      EXPECT_EQ(o.out, parsed + parsed
                       + "dispositions 2 2\n"
                       "fdes 3\n"
                       "size 80\n"
                       "a 0 -> 1 0\n"
                       "a 0x14 -> 1 20\n"
                       "a 0x1c -> 1 28\n"
                       "a 0x28 -> 1 40\n"
                       "a 0x3c -> 1 -1\n"
                       "b 0 -> 1 -1\n"
                       "b 0x14 -> 1 60\n")
          << (ahead ? "taken apart ahead" : "taken apart when laid out");
    }
}

TEST(EhFrame, DispositionsOfOddSections)
{
  struct Case
  {
    const char* what;
    const char* assembly;
    int disposition;
  } cases[] = {
    { "empty", ".section .eh_frame,\"a\",%progbits\n", EH_FRAME_EMPTY },
    { "end marker", ".section .eh_frame,\"a\",%progbits\n.long 0\n", EH_FRAME_END_MARKER },
    // A CIE followed by two stray bytes.
    { "stray bytes",
      ".section .eh_frame,\"a\",%progbits\n.long 12\n.long 0\n.byte 1\n.asciz \"\"\n"
      ".uleb128 1\n.sleb128 -8\n.byte 16\n.byte 0,0,0\n.byte 1,2\n",
      EH_FRAME_UNRECOGNIZED },
    // A relocation inside the CIE's instructions.
    { "reloc in CIE",
      ".section .eh_frame,\"a\",%progbits\n.long 16\n.long 0\n.byte 1\n.asciz \"\"\n"
      ".uleb128 1\n.sleb128 -8\n.byte 16\n.byte 0,0,0\n.long ext\n",
      EH_FRAME_UNRECOGNIZED },
    // An indirect FDE pointer encoding, which the header table could not
    // decode, is refused when the section is read.
    { "indirect FDE encoding",
      ".section .eh_frame,\"a\",%progbits\n.long 16\n.long 0\n.byte 1\n.asciz \"zR\"\n"
      ".uleb128 1\n.sleb128 -8\n.byte 16\n.uleb128 1\n.byte 0x9b\n.byte 0,0,0\n",
      EH_FRAME_UNRECOGNIZED },
    // A personality pointer that would end past its CIE.
    { "personality past the CIE",
      ".section .eh_frame,\"a\",%progbits\n.long 15\n.long 0\n.byte 1\n.asciz \"zP\"\n"
      ".uleb128 1\n.sleb128 -8\n.byte 16\n.uleb128 5\n.byte 0\n.byte 0,0\n",
      EH_FRAME_UNRECOGNIZED },
    // A well-formed CIE alone.
    { "lone CIE",
      ".section .eh_frame,\"a\",%progbits\n.long 12\n.long 0\n.byte 1\n.asciz \"\"\n"
      ".uleb128 1\n.sleb128 -8\n.byte 16\n.byte 0,0,0\n",
      EH_FRAME_MERGED },
  };
  // Each case runs both without and with prepare_layout. The header reports an unrecognized
  // section exactly when the disposition is EH_FRAME_UNRECOGNIZED.
  for (const Case& c : cases)
    for (bool ahead : { false, true })
    {
      forked_child::Outcome o = forked_child::run([&c, ahead]() {
        set_up_link();
        FILE* f = fopen("t.s", "w");
        fputs(c.assembly, f);
        fclose(f);
        // If clang fails, the child ends with no output.
        if (std::system("clang --target=arm-linux-gnueabihf -c t.s -o t.o 2>/dev/null") != 0)
          return;
        Holder_task task;
        Read_symbols_views sd;
        auto* obj = read_object("t.o", &task, &sd, nullptr, ahead);
        Eh_frame frame;
        Eh_frame_hdr hdr(nullptr, &frame);
        // Linking the header to the frame lets a refused section be recorded there.
        frame.set_eh_frame_hdr(&hdr);
        printf("%d %d\n", add_eh_frame(&frame, obj, sd), hdr.saw_unrecognized_section());
      });
      ASSERT_EQ(o.status, 0) << c.what << (ahead ? " ahead" : "") << o.err;
      EXPECT_EQ(o.out, std::to_string(c.disposition) + " "
                           + (c.disposition == EH_FRAME_UNRECOGNIZED ? "1" : "0") + "\n")
          << c.what << (ahead ? " ahead" : "");
    }
}

TEST(EhFrameHdr, DecodesInitialLocations)
{
  // A 4-byte pc-relative FDE at .eh_frame offset 0x40 holding -0x100.
  unsigned char contents[0x50] = {};
  int32_t value = -0x100;
  memcpy(contents + 0x48, &value, 4);
  uint64_t base = 0x10000;
  // The FDE's PC field sits 8 bytes in, at 0x48, and pc-relative decoding adds that field's
  // address: 0x10000 + 0x48 - 0x100 = 0xff48.
  EXPECT_EQ((Eh_frame_hdr::get_fde_pc<32, false>(base, contents, 0x40, 0x1b)),
            base + 0x48 - 0x100);
  // The 64-bit variant yields the same address for this 4-byte field.
  EXPECT_EQ((Eh_frame_hdr::get_fde_pc<64, false>(base, contents, 0x40, 0x1b)),
            base + 0x48 - 0x100);
  // Absolute, 2-byte signed and unsigned.
  uint16_t half = 0xfff0;
  memcpy(contents + 0x48, &half, 2);
  // The unsigned form keeps 0xfff0, while the signed one below extends it to -16 as a 64-bit
  // value.
  EXPECT_EQ((Eh_frame_hdr::get_fde_pc<64, false>(base, contents, 0x40, 0x02)), 0xfff0u);
  EXPECT_EQ((Eh_frame_hdr::get_fde_pc<64, false>(base, contents, 0x40, 0x0a)),
            static_cast<uint64_t>(-16));
}

} // namespace
