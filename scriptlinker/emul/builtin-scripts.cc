// One template for every built-in script: each variant is the default
// executable script with the edits its title names.
#include "scriptlinker/emul/builtin-scripts.h"

#include <string>
#include <vector>

#include "scriptlinker/settings.h"

namespace quarn::kestrin
{

namespace
{

struct variant_shape {
  const char* title;
  int kind;  // 0 executable, 1 pie, 2 shared
  bool combreloc;
  bool relro_now;
  bool separate_code;
  bool omagic;       // -N
  bool relocatable;  // -r, -Ur
  bool constructors; // -Ur
};

// Indexed by script_variant, so the rows must stay in the enum's order. The -n row has the same
// flags as the default row, so its script differs from the default only in its title comment.
const variant_shape shapes[script_variant_count] = {
    {"Default linker script, for normal executables", 0, false, false, false, false, false, false},
    {"Script for -n", 0, false, false, false, false, false, false},
    {"Script for -N", 0, false, false, false, true, false, false},
    {"Script for -r", 0, false, false, false, false, true, false},
    {"Script for -Ur", 0, false, false, false, false, true, true},
    {"Script for -z combreloc", 0, true, false, false, false, false, false},
    {"Script for -z combreloc -z relro -z now", 0, true, true, false, false, false, false},
    {"Script for -z separate-code", 0, false, false, true, false, false, false},
    {"Script for -z combreloc -z separate-code", 0, true, false, true, false, false, false},
    {"Script for -z combreloc -z separate-code -z relro -z now", 0, true, true, true, false, false, false},
    {"Script for -pie", 1, false, false, false, false, false, false},
    {"Script for -pie -z combreloc", 1, true, false, false, false, false, false},
    {"Script for -pie -z combreloc -z relro -z now", 1, true, true, false, false, false, false},
    {"Script for -pie -z separate-code", 1, false, false, true, false, false, false},
    {"Script for -pie -z combreloc -z separate-code", 1, true, false, true, false, false, false},
    {"Script for -pie -z combreloc -z separate-code -z relro -z now", 1, true, true, true, false, false, false},
    {"Script for -shared", 2, false, false, false, false, false, false},
    {"Script for -shared -z combreloc", 2, true, false, false, false, false, false},
    {"Script for -shared -z combreloc -z relro -z now", 2, true, true, false, false, false, false},
    {"Script for -shared -z separate-code", 2, false, false, true, false, false, false},
    {"Script for -shared -z combreloc -z separate-code", 2, true, false, true, false, false, false},
    {"Script for -shared -z combreloc -z separate-code -z relro -z now", 2, true, true, true, false, false, false},
};

// The relocation sections of the default script: name, then its inputs.
struct reloc_section {
  // The output section name already padded to its column and ending in ':'. Some heads pad with
  // tabs. relocatable_script cuts the head at the first space or tab to get the bare name back.
  const char* head;
  // The input pattern placed between the braces. With combreloc, linked_script sorts these by
  // whether they start with "*(.rel." or not.
  const char* inputs;
};
// Pairs of rel then rela entries for each section, in the order they are emitted.
const reloc_section reloc_sections[] = {
    {".rel.init       :", "*(.rel.init)"},
    {".rela.init      :", "*(.rela.init)"},
    {".rel.text       :", "*(.rel.text .rel.text.* .rel.gnu.linkonce.t.*)"},
    {".rela.text      :", "*(.rela.text .rela.text.* .rela.gnu.linkonce.t.*)"},
    {".rel.fini       :", "*(.rel.fini)"},
    {".rela.fini      :", "*(.rela.fini)"},
    {".rel.rodata     :", "*(.rel.rodata .rel.rodata.* .rel.gnu.linkonce.r.*)"},
    {".rela.rodata    :", "*(.rela.rodata .rela.rodata.* .rela.gnu.linkonce.r.*)"},
    {".rel.data.rel.ro   :", "*(.rel.data.rel.ro .rel.data.rel.ro.* .rel.gnu.linkonce.d.rel.ro.*)"},
    {".rela.data.rel.ro   :", "*(.rela.data.rel.ro .rela.data.rel.ro.* .rela.gnu.linkonce.d.rel.ro.*)"},
    {".rel.data       :", "*(.rel.data .rel.data.* .rel.gnu.linkonce.d.*)"},
    {".rela.data      :", "*(.rela.data .rela.data.* .rela.gnu.linkonce.d.*)"},
    {".rel.tdata\t  :", "*(.rel.tdata .rel.tdata.* .rel.gnu.linkonce.td.*)"},
    {".rela.tdata\t  :", "*(.rela.tdata .rela.tdata.* .rela.gnu.linkonce.td.*)"},
    {".rel.tbss\t  :", "*(.rel.tbss .rel.tbss.* .rel.gnu.linkonce.tb.*)"},
    {".rela.tbss\t  :", "*(.rela.tbss .rela.tbss.* .rela.gnu.linkonce.tb.*)"},
    {".rel.ctors      :", "*(.rel.ctors)"},
    {".rela.ctors     :", "*(.rela.ctors)"},
    {".rel.dtors      :", "*(.rel.dtors)"},
    {".rela.dtors     :", "*(.rela.dtors)"},
    {".rel.got        :", "*(.rel.got)"},
    {".rela.got       :", "*(.rela.got)"},
    {".rel.bss        :", "*(.rel.bss .rel.bss.* .rel.gnu.linkonce.b.*)"},
    {".rela.bss       :", "*(.rela.bss .rela.bss.* .rela.gnu.linkonce.b.*)"},
};

// Emitted verbatim by linked_script, after .interp where there is one. relocatable_script lists
// these names itself and does not read this table.
const char* const early_sections[] = {
    ".note.gnu.build-id  : { *(.note.gnu.build-id) }",
    ".hash           : { *(.hash) }",
    ".gnu.hash       : { *(.gnu.hash) }",
    ".dynsym         : { *(.dynsym) }",
    ".dynstr         : { *(.dynstr) }",
    ".gnu.version    : { *(.gnu.version) }",
    ".gnu.version_d  : { *(.gnu.version_d) }",
    ".gnu.version_r  : { *(.gnu.version_r) }",
};

// Emitted verbatim at the end of every linked script. relocatable_script reuses the table but
// rewrites three entries whose input lists it narrows.
const char* const debug_sections[] = {
    ".stab          0 : { *(.stab) }",
    ".stabstr       0 : { *(.stabstr) }",
    ".stab.excl     0 : { *(.stab.excl) }",
    ".stab.exclstr  0 : { *(.stab.exclstr) }",
    ".stab.index    0 : { *(.stab.index) }",
    ".stab.indexstr 0 : { *(.stab.indexstr) }",
    ".comment       0 : { *(.comment) }",
    ".gnu.build.attributes : { *(.gnu.build.attributes .gnu.build.attributes.*) }",
    ".debug          0 : { *(.debug) }",
    ".line           0 : { *(.line) }",
    ".debug_srcinfo  0 : { *(.debug_srcinfo) }",
    ".debug_sfnames  0 : { *(.debug_sfnames) }",
    ".debug_aranges  0 : { *(.debug_aranges) }",
    ".debug_pubnames 0 : { *(.debug_pubnames) }",
    ".debug_info     0 : { *(.debug_info .gnu.linkonce.wi.*) }",
    ".debug_abbrev   0 : { *(.debug_abbrev) }",
    ".debug_line     0 : { *(.debug_line .debug_line.* .debug_line_end) }",
    ".debug_frame    0 : { *(.debug_frame) }",
    ".debug_str      0 : { *(.debug_str) }",
    ".debug_loc      0 : { *(.debug_loc) }",
    ".debug_macinfo  0 : { *(.debug_macinfo) }",
    ".debug_weaknames 0 : { *(.debug_weaknames) }",
    ".debug_funcnames 0 : { *(.debug_funcnames) }",
    ".debug_typenames 0 : { *(.debug_typenames) }",
    ".debug_varnames  0 : { *(.debug_varnames) }",
    ".debug_pubtypes 0 : { *(.debug_pubtypes) }",
    ".debug_ranges   0 : { *(.debug_ranges) }",
    ".debug_macro    0 : { *(.debug_macro) }",
    ".debug_addr     0 : { *(.debug_addr) }",
    ".gnu.attributes 0 : { KEEP (*(.gnu.attributes)) }",
    ".note.gnu.arm.ident 0 : { KEEP (*(.note.gnu.arm.ident)) }",
};

// Collects one script's text in a single string; take hands it over.
class script_writer
{
public:
  // Two-space indent and a newline, so line("ENTRY") appends "  ENTRY\n".
  void line(const std::string& text) { out_ += "  " + text + "\n"; }
  // An output section over several lines: its first line, then its body.
  void block(const std::string& head, const std::vector<std::string>& body)
  {
    // For block(".init :", {"KEEP (...)"}) the result is "  .init :\n  {\n    KEEP (...)\n  }\n",
    // with the body indented by four spaces.
    out_ += "  " + head + "\n  {\n";
    for (const std::string& b : body)
      out_ += "    " + b + "\n";
    out_ += "  }\n";
  }
  // No indent and no newline added. Used for top-level commands and for the braces around
  // SECTIONS.
  void raw(const std::string& text) { out_ += text; }
  // Moves the text out, so each writer is meant to produce one script.
  std::string take() { return std::move(out_); }

private:
  std::string out_;
};

// Every variant starts with this header: its title as a comment, then OUTPUT_FORMAT and
// OUTPUT_ARCH.
void write_header(script_writer& w, const variant_shape& v, bool big_endian)
{
  // v.title must not be null, since it is concatenated into a std::string.
  w.raw(std::string("/* ") + v.title + " */\n");
  // The first OUTPUT_FORMAT argument is the default and follows the byte order. The big and little
  // alternates are fixed.
  w.raw(std::string("OUTPUT_FORMAT(\"") + (big_endian ? "elf32-bigarm" : "elf32-littlearm") +
        "\", \"elf32-bigarm\",\n\t      \"elf32-littlearm\")\n");
  w.raw("OUTPUT_ARCH(arm)\n");
}

// Builds the -r and -Ur scripts. Every output section gets address 0 and mostly takes only inputs
// of its own name. There is no ENTRY, SEARCH_DIR, start address, symbol definition or data-segment
// command.
std::string relocatable_script(const variant_shape& v, bool big_endian)
{
  script_writer w;
  write_header(w, v, big_endian);
  w.raw("SECTIONS\n{\n");
  // Pads the name to 14 characters before " 0 :". For example ".dynsym" (7 characters) gets 7
  // spaces, giving ".dynsym        0 : { *(.dynsym) }". Longer names such as ".gcc_except_table"
  // get no padding. extra is inserted right after the colon, as in " ONLY_IF_RO".
  auto exact = [&](const std::string& name, const char* extra = "") {
    std::string padded = name;
    while (padded.size() < 14)
      padded += ' ';
    w.line(padded + " 0 :" + extra + " { *(" + name + ") }");
  };
  for (const char* n : {".interp", ".note.gnu.build-id", ".hash", ".gnu.hash", ".dynsym", ".dynstr",
                        ".gnu.version", ".gnu.version_d", ".gnu.version_r"})
    exact(n);
  for (const reloc_section& r : reloc_sections) {
    std::string head = r.head;
    // Keeps only the name before the padding, so ".rel.tdata\t  :" becomes ".rel.tdata". The
    // wildcard inputs of reloc_sections are dropped here.
    exact(head.substr(0, head.find_first_of(" \t")));
  }
  for (const char* n : {".rel.iplt", ".rela.iplt", ".rel.plt", ".rela.plt"})
    exact(n);
  // .init and .fini need KEEP and SORT_NONE, which exact cannot express.
  w.line(".init         0 : { KEEP (*(SORT_NONE(.init))) }");
  exact(".plt");
  exact(".iplt");
  w.block(".text         0 :", {"*(.text .stub)", "*(.gnu.warning)"});
  w.line(".fini         0 : { KEEP (*(SORT_NONE(.fini))) }");
  for (const char* n : {".rodata", ".rodata1", ".ARM.extab", ".ARM.exidx", ".eh_frame_hdr"})
    exact(n);
  // Read-only and read-write forms are both listed for each exception table. ONLY_IF_RO and
  // ONLY_IF_RW make the linker use whichever matches its inputs.
  w.line(".eh_frame      0 : ONLY_IF_RO { KEEP (*(.eh_frame)) }");
  exact(".gcc_except_table", " ONLY_IF_RO");
  w.line(".gnu_extab     0 : ONLY_IF_RO { *(.gnu_extab*) }");
  exact(".exception_ranges", " ONLY_IF_RO");
  w.line(".eh_frame      0 : ONLY_IF_RW { KEEP (*(.eh_frame)) }");
  exact(".gnu_extab", " ONLY_IF_RW");
  exact(".gcc_except_table", " ONLY_IF_RW");
  exact(".exception_ranges", " ONLY_IF_RW");
  exact(".tdata");
  exact(".tbss");
  w.line(".jcr          0 : { KEEP (*(.jcr)) }");
  exact(".dynamic");
  exact(".got");
  // Only the -Ur row sets constructors, so only that script collects constructor sets into .data.
  if (v.constructors)
    w.block(".data         0 :", {"*(.data)", "SORT(CONSTRUCTORS)"});
  else
    exact(".data");
  exact(".data1");
  exact(".bss");
  for (const char* d : debug_sections) {
    std::string text = d;
    // rfind(prefix, 0) == 0 is a starts-with test. The three rewrites narrow the inputs of
    // .gnu.build.attributes, .debug_info and .debug_line to their exact names, dropping the
    // wildcard and linkonce patterns that linked scripts use.
    if (text.rfind(".gnu.build.attributes", 0) == 0)
      text = ".gnu.build.attributes : { *(.gnu.build.attributes) }";
    else if (text.rfind(".debug_info ", 0) == 0)
      text = ".debug_info     0 : { *(.debug_info) }";
    else if (text.rfind(".debug_line ", 0) == 0)
      text = ".debug_line     0 : { *(.debug_line) }";
    w.line(text);
  }
  w.raw("}\n");
  return w.take();
}

// Builds the executable, pie and shared scripts from one sequence of output sections. The kind and
// the flags of v switch individual lines on or off.
std::string linked_script(const variant_shape& v, bool big_endian)
{
  // pie_edits covers both pie and shared. shared then adds further edits of its own.
  const bool pie_edits = v.kind != 0;
  const bool shared = v.kind == 2;
  script_writer w;
  write_header(w, v, big_endian);
  w.raw("ENTRY(_start)\n");
  // The "=" prefix makes each search directory relative to the sysroot.
  w.raw("SEARCH_DIR(\"=/usr/arm-vexo-linux-gnueabi/lib\"); SEARCH_DIR(\"=/usr/local/lib\"); "
        "SEARCH_DIR(\"=/lib\"); SEARCH_DIR(\"=/usr/lib\");\n");
  w.raw("SECTIONS\n{\n");
  // Shared objects start at 0 with no __executable_start. Pie starts at 0 and defines it.
  // Executables default to 0x00010000. SEGMENT_START returns a user-given text-segment address
  // instead of these defaults when one is set.
  if (shared)
    w.line(". = SEGMENT_START(\"text-segment\", 0) + SIZEOF_HEADERS;");
  else if (pie_edits)
    w.line("PROVIDE (__executable_start = SEGMENT_START(\"text-segment\", 0)); . = SEGMENT_START(\"text-segment\", 0) + SIZEOF_HEADERS;");
  else
    w.line("PROVIDE (__executable_start = SEGMENT_START(\"text-segment\", 0x00010000)); . = SEGMENT_START(\"text-segment\", 0x00010000) + SIZEOF_HEADERS;");
  // Shared objects get no .interp section.
  if (!shared)
    w.line(".interp         : { *(.interp) }");
  for (const char* s : early_sections)
    w.line(s);
  // Executables bracket the IRELATIVE relocation inputs with hidden start and end symbols. Pie and
  // shared scripts keep only the input lines.
  std::vector<std::string> rel_iplt = {"PROVIDE_HIDDEN (__rel_iplt_start = .);", "*(.rel.iplt)",
                                       "PROVIDE_HIDDEN (__rel_iplt_end = .);"};
  std::vector<std::string> rela_iplt = {"PROVIDE_HIDDEN (__rela_iplt_start = .);", "*(.rela.iplt)",
                                        "PROVIDE_HIDDEN (__rela_iplt_end = .);"};
  if (pie_edits) {
    rel_iplt = {"*(.rel.iplt)"};
    rela_iplt = {"*(.rela.iplt)"};
  }
  // Merges the relocation inputs by prefix. Every "*(.rel." list goes to .rel.dyn. Every other
  // list goes to .rela.dyn except the one starting "*(.rela.data.rel.ro", which this branch leaves
  // out. That gives 12 rel and 11 rela lists.
  if (v.combreloc) {
    std::vector<std::string> rel, rela;
    for (const reloc_section& r : reloc_sections) {
      std::string inputs = r.inputs;
      if (inputs.rfind("*(.rel.", 0) == 0)
        rel.push_back(inputs);
      else if (inputs.rfind("*(.rela.data.rel.ro", 0) != 0)
        rela.push_back(inputs);
    }
    // The iplt lines, with or without their bracketing symbols, come after the merged lists.
    rel.insert(rel.end(), rel_iplt.begin(), rel_iplt.end());
    rela.insert(rela.end(), rela_iplt.begin(), rela_iplt.end());
    w.block(".rel.dyn        :", rel);
    w.block(".rela.dyn       :", rela);
  } else {
    // Without combreloc, each relocation section is its own one-line output section, followed by
    // separate iplt sections.
    for (const reloc_section& r : reloc_sections)
      w.line(std::string(r.head) + " { " + r.inputs + " }");
    w.block(".rel.iplt       :", rel_iplt);
    w.block(".rela.iplt      :", rela_iplt);
  }
  // The PLT relocations stay in their own sections in every variant.
  w.block(".rel.plt        :", {"*(.rel.plt)"});
  w.block(".rela.plt       :", {"*(.rela.plt)"});
  // With separate_code, .init starts on a fresh maximum-size page so code does not share a page
  // with the headers and relocations before it.
  if (v.separate_code)
    w.line(". = ALIGN(CONSTANT (MAXPAGESIZE));");
  w.block(".init           :", {"KEEP (*(SORT_NONE(.init)))"});
  w.line(".plt            : { *(.plt) }");
  w.line(".iplt           : { *(.iplt) }");
  // Input order puts unlikely, exit, startup, hot and sorted text first, then the rest of .text,
  // then the ARM glue and veneer sections last.
  w.block(".text           :",
          {"*(.text.unlikely .text.*_unlikely .text.unlikely.*)", "*(.text.exit .text.exit.*)",
           "*(.text.startup .text.startup.*)", "*(.text.hot .text.hot.*)", "*(SORT(.text.sorted.*))",
           "*(.text .stub .text.* .gnu.linkonce.t.*)", "*(.gnu.warning)",
           "*(.glue_7t) *(.glue_7) *(.vfp11_veneer) *(.v4_bx)"});
  w.block(".fini           :", {"KEEP (*(SORT_NONE(.fini)))"});
  // The three etext spellings all mark the end of .fini.
  w.line("PROVIDE (__etext = .);");
  w.line("PROVIDE (_etext = .);");
  w.line("PROVIDE (etext = .);");
  // Code ends on a page boundary. The rodata segment then starts at a user-given rodata-segment
  // address if any. Otherwise it starts where dot already is, because ALIGN of an aligned dot
  // returns it unchanged and the masked term is 0.
  if (v.separate_code) {
    w.line(". = ALIGN(CONSTANT (MAXPAGESIZE));");
    w.line(". = SEGMENT_START(\"rodata-segment\", ALIGN(CONSTANT (MAXPAGESIZE)) + (. & (CONSTANT (MAXPAGESIZE) - 1)));");
  }
  w.line(".rodata         : { *(.rodata .rodata.* .gnu.linkonce.r.*) }");
  w.line(".rodata1        : { *(.rodata1) }");
  w.line(".ARM.extab   : { *(.ARM.extab* .gnu.linkonce.armextab.*) }");
  w.block(".ARM.exidx   :", {"PROVIDE_HIDDEN (__exidx_start = .);", "*(.ARM.exidx* .gnu.linkonce.armexidx.*)",
                             "PROVIDE_HIDDEN (__exidx_end = .);"});
  w.line(".eh_frame_hdr   : { *(.eh_frame_hdr) *(.eh_frame_entry .eh_frame_entry.*) }");
  w.line(".eh_frame       : ONLY_IF_RO { KEEP (*(.eh_frame)) *(.eh_frame.*) }");
  w.line(".gcc_except_table   : ONLY_IF_RO { *(.gcc_except_table .gcc_except_table.*) }");
  w.line(".gnu_extab   : ONLY_IF_RO { *(.gnu_extab*) }");
  w.line(".exception_ranges   : ONLY_IF_RO { *(.exception_ranges*) }");
  if (v.omagic)
    w.line(". = .;");
  else
    w.line(". = DATA_SEGMENT_ALIGN (CONSTANT (MAXPAGESIZE), CONSTANT (COMMONPAGESIZE));");
  w.line(".eh_frame       : ONLY_IF_RW { KEEP (*(.eh_frame)) *(.eh_frame.*) }");
  w.line(".gnu_extab      : ONLY_IF_RW { *(.gnu_extab) }");
  w.line(".gcc_except_table   : ONLY_IF_RW { *(.gcc_except_table .gcc_except_table.*) }");
  w.line(".exception_ranges   : ONLY_IF_RW { *(.exception_ranges*) }");
  // Shared objects do not define the hidden __tdata_start.
  if (shared)
    w.block(".tdata\t  :", {"*(.tdata .tdata.* .gnu.linkonce.td.*)"});
  else
    w.block(".tdata\t  :", {"PROVIDE_HIDDEN (__tdata_start = .);", "*(.tdata .tdata.* .gnu.linkonce.td.*)"});
  w.line(".tbss\t\t  : { *(.tbss .tbss.* .gnu.linkonce.tb.*) *(.tcommon) }");
  // Gives a one-element list for executables and pie and an empty list for shared objects. Shared
  // scripts therefore lose the hidden bounds of the preinit, init and fini arrays.
  auto hidden = [&](const char* text) { return shared ? std::vector<std::string>{} : std::vector<std::string>{text}; };
  // Takes its first list by value and returns it with the second appended.
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  w.block(".preinit_array    :", join(join(hidden("PROVIDE_HIDDEN (__preinit_array_start = .);"),
                                           {"KEEP (*(.preinit_array))"}),
                                      hidden("PROVIDE_HIDDEN (__preinit_array_end = .);")));
  w.block(".init_array    :",
          join(join(hidden("PROVIDE_HIDDEN (__init_array_start = .);"),
                    {"KEEP (*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))",
                     "KEEP (*(.init_array EXCLUDE_FILE (*crtbegin.o *crtbegin?.o *crtend.o *crtend?.o ) .ctors))"}),
               hidden("PROVIDE_HIDDEN (__init_array_end = .);")));
  w.block(".fini_array    :",
          join(join(hidden("PROVIDE_HIDDEN (__fini_array_start = .);"),
                    {"KEEP (*(SORT_BY_INIT_PRIORITY(.fini_array.*) SORT_BY_INIT_PRIORITY(.dtors.*)))",
                     "KEEP (*(.fini_array EXCLUDE_FILE (*crtbegin.o *crtbegin?.o *crtend.o *crtend?.o ) .dtors))"}),
               hidden("PROVIDE_HIDDEN (__fini_array_end = .);")));
  // crtbegin constructors come first and crtend ones last, with sorted numbered sections before
  // the plain ones.
  w.block(".ctors          :", {"KEEP (*crtbegin.o(.ctors))", "KEEP (*crtbegin?.o(.ctors))",
                                "KEEP (*(EXCLUDE_FILE (*crtend.o *crtend?.o ) .ctors))",
                                "KEEP (*(SORT(.ctors.*)))", "KEEP (*(.ctors))"});
  w.block(".dtors          :", {"KEEP (*crtbegin.o(.dtors))", "KEEP (*crtbegin?.o(.dtors))",
                                "KEEP (*(EXCLUDE_FILE (*crtend.o *crtend?.o ) .dtors))",
                                "KEEP (*(SORT(.dtors.*)))", "KEEP (*(.dtors))"});
  w.line(".jcr            : { KEEP (*(.jcr)) }");
  w.line(".data.rel.ro : { *(.data.rel.ro.local* .gnu.linkonce.d.rel.ro.local.*) *(.data.rel.ro .data.rel.ro.* .gnu.linkonce.d.rel.ro.*) }");
  w.line(".dynamic        : { *(.dynamic) }");
  // Without -z now the relro region ends after .dynamic. With relro_now it ends after .got, so
  // .got.plt is inside it too.
  const char* relro_end = ". = DATA_SEGMENT_RELRO_END (0, .);";
  if (!v.omagic && !v.relro_now)
    w.line(relro_end);
  w.line(".got            : { *(.got.plt) *(.igot.plt) *(.got) *(.igot) }");
  if (!v.omagic && v.relro_now)
    w.line(relro_end);
  w.block(".data           :", {"PROVIDE (__data_start = .);", "*(.data .data.* .gnu.linkonce.d.*)",
                                "SORT(CONSTRUCTORS)"});
  w.line(".data1          : { *(.data1) }");
  // Shared scripts wrap the data and bss boundary symbols in PROVIDE, so they only define them
  // when something references them. Executables assign them unconditionally.
  w.line(shared ? "PROVIDE (_edata = .); PROVIDE (edata = .);" : "_edata = .; PROVIDE (edata = .);");
  w.line(". = .;");
  w.line(shared ? "PROVIDE (__bss_start = .);" : "__bss_start = .;");
  w.line(shared ? "PROVIDE (__bss_start__ = .);" : "__bss_start__ = .;");
  // The final ALIGN uses 4 only when dot, relative to .bss, is nonzero. An empty .bss therefore
  // stays at size 0. keeps_empty_section in expressions.cc recognises exactly this form, so the
  // assignment alone does not mark .bss as kept.
  w.block(".bss            :", {"*(.dynbss)", "*(.bss .bss.* .gnu.linkonce.b.*)", "*(COMMON)",
                                ". = ALIGN(. != 0 ? 32 / 8 : 1);"});
  w.line(shared ? "PROVIDE (_bss_end__ = .); PROVIDE (__bss_end__ = .);" : "_bss_end__ = .; __bss_end__ = .;");
  w.line(". = ALIGN(32 / 8);");
  // Places the end symbols at a user-given ldata-segment address if one is set, otherwise at dot.
  w.line(". = SEGMENT_START(\"ldata-segment\", .);");
  w.line(". = ALIGN(32 / 8);");
  w.line(shared ? "PROVIDE (__end__ = .);" : "__end__ = .;");
  w.line(shared ? "PROVIDE (_end = .); PROVIDE (end = .);" : "_end = .; PROVIDE (end = .);");
  if (!v.omagic)
    w.line(". = DATA_SEGMENT_END (.);");
  for (const char* d : debug_sections)
    w.line(d);
  // These inputs are dropped from every linked output.
  w.line("/DISCARD/ : { *(.note.GNU-stack) *(.gnu_debuglink) *(.gnu.lto_*) }");
  w.raw("}\n");
  return w.take();
}

} // namespace

// Builds each script text on first request and caches it, with one slot per byte order and
// variant, 44 in all. The returned pointer stays valid because a filled slot is never rebuilt.
// Every generated text starts with its header, so empty() only means not yet built. variant must
// be below script_variant_count, as it indexes the array unchecked.
const char* builtin_script_text(script_variant variant, bool big_endian)
{
  static std::string texts[2][script_variant_count];
  // big_endian converts to index 0 or 1.
  std::string& text = texts[big_endian][variant];
  if (text.empty()) {
    const variant_shape& v = shapes[variant];
    text = v.relocatable ? relocatable_script(v, big_endian) : linked_script(v, big_endian);
  }
  return text.c_str();
}

// Precedence runs relocatable output first, then -N (text not read-only), then -n (not demand
// paged), then pie, then shared, and finally plain executables.
script_variant choose_script_variant()
{
  const bool combreloc = link_info.combreloc;
  const bool relro = link_info.relro;
  const bool sepcode = link_info.separate_code;
  // now is taken from bit 0x8 of dt_flags.
  const bool now = (link_info.dt_flags & 0x8) != 0;
  if (link_info.output_type == output_relocatable)
    return link_config.collect_constructor_sets ? script_Ur : script_r;
  if (!link_config.read_only_text)
    return script_N;
  if (!link_config.demand_paged)
    return script_n;
  if (link_info.output_type == output_pie) {
    // For pie with combreloc, separate-code and relro but no now, the first two tests fail and the
    // sepcode test picks script_pie_combreloc_separate_code.
    if (combreloc && sepcode && now)
      return script_pie_combreloc_separate_code_relro_now;
    if (combreloc && relro && now)
      return script_pie_combreloc_relro_now;
    if (sepcode)
      return combreloc ? script_pie_combreloc_separate_code : script_pie_separate_code;
    if (combreloc)
      return script_pie_combreloc;
    return script_pie;
  }
  // The shared branch follows the same order as pie, with the combreloc and sepcode tests swapped
  // but the same outcomes.
  if (link_info.output_type == output_shared) {
    if (combreloc && sepcode && now)
      return script_shared_combreloc_separate_code_relro_now;
    if (combreloc && relro && now)
      return script_shared_combreloc_relro_now;
    if (combreloc)
      return sepcode ? script_shared_combreloc_separate_code : script_shared_combreloc;
    if (sepcode)
      return script_shared_separate_code;
    return script_shared;
  }
  // Without combreloc, relro and now have no executable script of their own: sepcode alone gives
  // script_separate_code, and nothing gives script_default.
  if (combreloc && sepcode)
    return now ? script_combreloc_separate_code_relro_now : script_combreloc_separate_code;
  if (combreloc)
    return relro && now ? script_combreloc_relro_now : script_combreloc;
  if (sepcode)
    return script_separate_code;
  return script_default;
}

} // namespace quarn::kestrin
