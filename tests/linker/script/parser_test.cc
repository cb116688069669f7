/*
 * Tests the linker-script parser end to end. Text is parsed into a Script_settings with stderr
 * captured, and the tests check the status, the diagnostics and the normalised dump() output. They
 * also check the symbol bookkeeping, memory regions, version-script lookups and input lists the
 * parse leaves behind. Syntax errors run through a table-driven parameterised suite, while
 * problems caught during parsing must print a message yet still return 0. The defsym path and a
 * libc.so-style input script are driven through define_symbol and Script_parse_context directly.
 */
#include "linker/script/script-parse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "linker/script/expression.h"
#include "linker/script/script.h"
#include "script_support.h"

namespace
{

using namespace quarn;

// status is 0 for a successful parse and 1 for a syntax error, as the tests expect.
struct Parse_result
{
  int status;
  std::string errors;
};

// Diagnostics are reinstalled on every call. The file name t.ld is what appears as the location
// prefix of messages, as in t.ld:1:1.
Parse_result
parse(Script_settings* settings, const std::string& text,
      int start = SCRIPT_PARSING_LINKER_SCRIPT,
      Script_lexer::Mode mode = Script_lexer::LINKER_SCRIPT)
{
  install_script_test_diagnostics();
  testing::internal::CaptureStderr();
  int status = parse_script_text("t.ld", text.c_str(), text.size(), start, mode, settings,
                                 nullptr);
  return Parse_result{status, testing::internal::GetCapturedStderr()};
}

// open_memstream brings buffer and size up to date only on fflush or fclose, so the stream is
// closed before the string is built. The malloc'd buffer is then freed.
std::string
dump(const Script_settings& settings)
{
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  settings.dump(f);
  fclose(f);
  std::string out(buffer, size);
  free(buffer);
  // Drop the first line, which names the program.
  return out.substr(out.find('\n') + 1);
}

struct Syntax_case
{
  const char* text;
  int start;
  Script_lexer::Mode mode;
  const char* message;
};

// names is indexed by each case's position in the Values list, so its order must follow that list
// and a new case needs a name here.
std::string
syntax_case_name(const testing::TestParamInfo<Syntax_case>& info)
{
  static const char* const names[] = { "UnusedKeyword", "MissingSemicolon",
                                       "DefsymHasNoKeywords", "UndefinedCharacter",
                                       "UnterminatedQuote" };
  return names[info.index];
}

class ScriptSyntaxErrors : public testing::TestWithParam<Syntax_case>
{ };

TEST_P(ScriptSyntaxErrors, NameLookaheadAndExpectedTerminals)
{
  const Syntax_case& c = GetParam();
  Script_settings settings;
  Parse_result r;
  // define_symbol reports success as a bool, so its result is mapped onto the parser's 0/1 status
  // and both paths share the checks below.
  if (c.start == SCRIPT_PARSING_DEFSYM)
    {
      install_script_test_diagnostics();
      testing::internal::CaptureStderr();
      bool ok = define_symbol(&settings, c.text);
      r = Parse_result{ok ? 0 : 1, testing::internal::GetCapturedStderr()};
    }
  else
    r = parse(&settings, c.text, c.start, c.mode);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.errors.find(c.message)) << r.errors;
}

// Columns are 1-based. In x=ALIGN(8), the '(' is column 8, because ALIGN is a plain name in
// expression mode. In x = "abc, the quote cut off by a newline is reported where it opens, at
// column 5.
INSTANTIATE_TEST_SUITE_P(
  Cases, ScriptSyntaxErrors,
  testing::Values(
    Syntax_case{ "OUTPUT(a.out)\n", SCRIPT_PARSING_LINKER_SCRIPT, Script_lexer::LINKER_SCRIPT,
                 "t.ld:1:1: syntax error, unexpected OUTPUT, expecting $end" },
    Syntax_case{ "x = 1", SCRIPT_PARSING_LINKER_SCRIPT, Script_lexer::LINKER_SCRIPT,
                 "syntax error, unexpected $end, expecting ',' or ';'" },
    Syntax_case{ "x=ALIGN(8)", SCRIPT_PARSING_DEFSYM, Script_lexer::EXPRESSION,
                 "command line:1:8: syntax error, unexpected '(', expecting $end" },
    Syntax_case{ "SECTIONS { .text : { *(.text) } [ }", SCRIPT_PARSING_LINKER_SCRIPT,
                 Script_lexer::LINKER_SCRIPT, "syntax error, unexpected $undefined" },
    Syntax_case{ "x = \"abc\n;", SCRIPT_PARSING_LINKER_SCRIPT, Script_lexer::LINKER_SCRIPT,
                 "t.ld:1:5: invalid character" }),
  syntax_case_name);

// y += 4 dumps as y = (y + 0x4) and counts as a definition of y but not a reference to it. PROVIDE
// records an assignment to p without defining it, while the q inside it counts as a reference.
// EXTERN names, separated by a space or a comma, become references and do not appear in the dump.
TEST(ScriptParser, AssignmentsDefinitionsAndReferences)
{
  Script_settings settings;
  Parse_result r = parse(&settings,
                         "x = 1;\n"
                         "y += 4;\n"
                         "PROVIDE(p = q + 1);\n"
                         "HIDDEN(h = 4);\n"
                         "PROVIDE_HIDDEN(ph = x);\n"
                         "EXTERN(e1 e2, e3)\n"
                         "ASSERT(x == 1, \"x must be one\")\n");
  EXPECT_EQ(0, r.status) << r.errors;
  EXPECT_EQ("x = 0x1\n"
            "y = (y + 0x4)\n"
            "PROVIDE(p = (q + 0x1))\n"
            "HIDDEN(h = 0x4)\n"
            "PROVIDE_HIDDEN(ph = x)\n"
            "ASSERT((x == 0x1), \"x must be one\")\n",
            dump(settings));
  EXPECT_TRUE(settings.has_assignment_to("p"));
  EXPECT_FALSE(settings.has_assignment_to("q"));
  // y is defined although it reads itself; PROVIDE defines nothing.
  for (const char* d : { "x", "y", "h" })
    EXPECT_EQ(1u, settings.symbol_definitions().count(d)) << d;
  EXPECT_EQ(0u, settings.symbol_definitions().count("p"));
  for (const char* ref : { "q", "e1", "e2", "e3" })
    EXPECT_EQ(1u, settings.symbol_references().count(ref)) << ref;
  EXPECT_EQ(0u, settings.symbol_references().count("y"));
}

// A dot assignment at top level marks the SECTIONS clause as seen even without the keyword.
TEST(ScriptParser, DotAssignmentOutsideSectionsStartsTheClause)
{
  Script_settings settings;
  Parse_result r = parse(&settings, ". = 0x1000;\n");
  EXPECT_EQ(0, r.status) << r.errors;
  EXPECT_TRUE(settings.saw_sections_clause());

  Script_settings provided;
  r = parse(&provided, "SECTIONS { PROVIDE(. = 4); }");
  EXPECT_NE(std::string::npos, r.errors.find("invalid use of PROVIDE for dot symbol"));
}

// The dump normalises the script. ALIGN(16) before the colon is an address and prints as ALIGN(.,
// 0x10), 64K becomes 0x10000, and SORT prints as SORT_BY_NAME. The fill value prints before :text.
// PHDRS and MEMORY come ahead of SECTIONS, and each data statement goes on its own line.
TEST(ScriptParser, SectionsMemoryAndPhdrsDump)
{
  Script_settings settings;
  Parse_result r = parse(
    &settings,
    "MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 64K\n"
    "         ram (!w) : org = 0x20000000, l = 0x1000 }\n"
    "PHDRS { text PT_LOAD FILEHDR PHDRS FLAGS(5) AT(0x1000); note PT_NOTE; }\n"
    "SECTIONS {\n"
    "  . = 0x10000;\n"
    "  .text ALIGN(16) : SUBALIGN(4) {\n"  // an address, not the ALIGN attribute
    "    KEEP(*(.init))\n"
    "    *(EXCLUDE_FILE(*crtend.o a.o) .text .text.*)\n"
    "    SORT_BY_NAME(*)(SORT_BY_NAME(SORT_BY_ALIGNMENT(.a.*)) SORT_BY_ALIGNMENT(SORT_BY_NAME(.b.*)))\n"
    "    *(SORT(.c) SORT_BY_INIT_PRIORITY(.init_array.*))\n"
    "    foo.o\n"
    "    LONG(1) . = 8; SQUAD(-1) QUAD(2) FILL(0x90)\n"
    "  } > rom :text = 0x12345678\n"
    "  .bss (NOLOAD) : AT(0x8000) { *(.bss) }\n"
    "  /DISCARD/ : { *(.comment) }\n"
    "}\n");
  EXPECT_EQ(0, r.status) << r.errors;
  // PT_LOAD and PT_NOTE print as their numeric types, 0x1 and 0x4, and the attributes rx print as
  // xr.
  EXPECT_EQ("PHDRS {\n"
            "  text 0x1 FILEHDR PHDRS FLAGS(5) AT(0x1000);\n"
            "  note 0x4;\n"
            "}\n"
            "MEMORY {\n"
            "  rom (xr) : origin = 0x0, length = 0x10000\n"
            "  ram (xai) : origin = 0x20000000, length = 0x1000\n"
            "}\n"
            "SECTIONS {\n"
            "  . = 0x10000\n"
            "  .text ALIGN(., 0x10) : SUBALIGN(0x4) {\n"
            "    KEEP((.init))\n"
            "    (EXCLUDE_FILE(*crtend.o, a.o) .text .text.*)\n"
            "    SORT_BY_NAME()(SORT_BY_NAME(SORT_BY_ALIGNMENT(.a.*)) "
            "SORT_BY_ALIGNMENT(SORT_BY_NAME(.b.*)))\n"
            "    (SORT_BY_NAME(.c) SORT_BY_INIT_PRIORITY(.init_array.*))\n"
            "    foo.o\n"
            "    LONG(0x1)\n"
            "    . = 0x8\n"
            "    SQUAD((- 0x1))\n"
            "    QUAD(0x2)\n"
            "    FILL(0x90)\n"
            "  } = 0x12345678 :text\n"
            "  .bss (NOLOAD) : AT(0x8000) {\n"
            "    (.bss)\n"
            "  }\n"
            "  /DISCARD/ : {\n"
            "    (.comment)\n"
            "  }\n"
            "}\n",
            dump(settings));
  const Sections_clause& sections = settings.sections_clause();
  ASSERT_EQ(2u, sections.memory_regions().size());
  // rom's attribute set is exactly readable and executable, with no other bits.
  EXPECT_EQ(unsigned(MEM_READABLE | MEM_EXECUTABLE), sections.memory_regions()[0]->attributes());
  EXPECT_EQ(0x19u, sections.memory_regions()[1]->attributes());
}

// Each problem here is reported without failing the parse, so the status stays 0 and every later
// line is still read and checked.
TEST(ScriptParser, ActionMessagesKeepParsing)
{
  Script_settings settings;
  Parse_result r = parse(
    &settings,
    "MEMORY { rom (rq) : ORIGIN = 0, LENGTH = 1K rom : ORIGIN = 0, LENGTH = 1 }\n"
    "PHDRS { a PT_BOGUS; b PT_LOAD BOGUS; }\n"
    "x = ORIGIN(nowhere);\n"
    "y = CONSTANT(NOPE);\n"
    "z = DATA_SEGMENT_ALIGN(0x1000, 0x1000);\n"
    "SECTIONS { .a : { } > nowhere  .b (COPY) : { } }\n"
    "INPUT(-foo)\n"
    "ENTRY(start)\n");
  EXPECT_EQ(0, r.status) << r.errors;
  for (const char* m :
       { "t.ld:1:17: unknown MEMORY attribute", "region 'rom' already defined",
         "unknown PHDR type (try integer)", "PHDRS syntax error",
         "undefined memory region 'nowhere' referenced in ORIGIN expression",
         "unknown constant NOPE", "DATA_SEGMENT_ALIGN not in SECTIONS clause",
         "MEMORY region 'nowhere' not declared", "COPY section type is unsupported",
         "library name must be prefixed with -l",
         "ignoring command OPTION; OPTION is only valid for scripts specified via "
         "-T/--script" })
    EXPECT_NE(std::string::npos, r.errors.find(m)) << m << "\n" << r.errors;
}

// Naming VER_1 after the closing brace makes it VER_2's dependency. Lookups happen after
// prepare_lookup: foo is global in VER_1, and the mangled _ZN2ns1fEv matches the C++ pattern ns::*
// in VER_2. other falls to local: * in VER_1, with is_global false.
TEST(ScriptParser, VersionScriptsAndDynamicLists)
{
  Script_settings settings;
  Parse_result r = parse(&settings,
                         "VER_1 { global: foo; \"exact*\"; local: *; };\n"
                         "VER_2 { global: extern \"C++\" { ns::*; }; bar; } VER_1;\n",
                         SCRIPT_PARSING_VERSION_SCRIPT, Script_lexer::VERSION_SCRIPT);
  EXPECT_EQ(0, r.status) << r.errors;
  Version_script& vs = settings.version_script();
  EXPECT_EQ((std::vector<std::string>{ "VER_1", "VER_2" }), vs.version_names());
  EXPECT_EQ((std::vector<std::string>{ "VER_1" }), vs.dependencies_of("VER_2"));
  vs.prepare_lookup();
  std::string version;
  bool is_global = false;
  EXPECT_TRUE(vs.get_symbol_version("foo", &version, &is_global));
  EXPECT_EQ("VER_1", version);
  EXPECT_TRUE(is_global);
  EXPECT_TRUE(vs.get_symbol_version("_ZN2ns1fEv", &version, &is_global));
  EXPECT_EQ("VER_2", version);
  EXPECT_TRUE(vs.get_symbol_version("other", &version, &is_global));
  EXPECT_FALSE(is_global);

  Script_settings bad;
  r = parse(&bad, "{ global: extern \"Fortran\" { x; }; };", SCRIPT_PARSING_VERSION_SCRIPT,
            Script_lexer::VERSION_SCRIPT);
  EXPECT_NE(std::string::npos, r.errors.find("unrecognized version script language 'Fortran'"));

  Script_settings list;
  r = parse(&list, "{ foo; extern \"C++\" { \"ns::g()\"; }; };", SCRIPT_PARSING_DYNAMIC_LIST,
            Script_lexer::DYNAMIC_LIST);
  EXPECT_EQ(0, r.status) << r.errors;
  list.version_script().prepare_lookup();
  // A dynamic list lands in the same version_script, and both output pointers may be nullptr when
  // only a match is wanted.
  EXPECT_TRUE(list.version_script().get_symbol_version("foo", nullptr, nullptr));
}

// The VERSION block fills the same version_script a version-script file would, and parsing
// continues with the assignment after it.
TEST(ScriptParser, VersionBlockInsideALinkerScript)
{
  Script_settings settings;
  Parse_result r = parse(&settings, "VERSION { V1 { global: f; local: *; }; }\nx = 1;\n");
  EXPECT_EQ(0, r.status) << r.errors;
  EXPECT_EQ((std::vector<std::string>{ "V1" }), settings.version_script().version_names());
  EXPECT_TRUE(settings.has_assignment_to("x"));
}

// define_symbol takes name=expression text with no trailing semicolon and returns true on success.
TEST(ScriptParser, DefsymAssignsOneSymbol)
{
  install_script_test_diagnostics();
  Script_settings settings;
  EXPECT_TRUE(define_symbol(&settings, "start=0x8000+4"));
  ASSERT_EQ(1u, settings.symbol_assignments().size());
  EXPECT_TRUE(settings.symbol_assignments()[0]->is_defsym());
  EXPECT_EQ("(0x8000 + 0x4)", settings.symbol_assignments()[0]->value()->to_string());
}

// The armhf C library's libc.so is a script of this shape.
TEST(ScriptParser, InputScriptCollectsGroupAndAsNeeded)
{
  install_script_test_diagnostics();
  std::string text =
    "/* the shared C library, its static part and the loader */\n"
    "OUTPUT_FORMAT(elf32-littlearm)\n"
    "GROUP ( /lib/libc.so.6 libc_nonshared.a AS_NEEDED ( /lib/ld-linux-armhf.so.3 ) -lm )\n";
  Script_settings settings;
  // The parse context is built directly so the test can read the input list from context.inputs();
  // here the start token goes to the lexer.
  Script_lexer lexer(text.c_str(), text.size(), Script_lexer::LINKER_SCRIPT,
                     SCRIPT_PARSING_LINKER_SCRIPT);
  Positional_options positional;
  // The script's own path, /usr/lib/libc.so, decides the extra search directory given to relative
  // file names.
  Script_parse_context context("/usr/lib/libc.so", &lexer, &settings, nullptr, positional,
                               false, false, false, false);
  testing::internal::CaptureStderr();
  int status = context.parse();
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, status) << errors;
  Input_spec_list* inputs = context.inputs();
  ASSERT_NE(nullptr, inputs);
  ASSERT_EQ(1u, inputs->size());
  ASSERT_TRUE((*inputs)[0].is_group());
  const Input_group* group = (*inputs)[0].group();
  std::vector<const Input_file_spec*> files;
  for (const Input_spec& s : *group)
    files.push_back(&s.file());
  // The group holds four files in order. The absolute /lib/libc.so.6 gets no extra search
  // directory, while libc_nonshared.a gets the script's directory, /usr/lib/, with its slash.
  // AS_NEEDED marks only the file inside its parentheses, and -lm becomes a library named m.
  ASSERT_EQ(4u, files.size());
  EXPECT_STREQ("/lib/libc.so.6", files[0]->name());
  EXPECT_FALSE(files[0]->has_extra_search_directory());
  EXPECT_STREQ("libc_nonshared.a", files[1]->name());
  EXPECT_STREQ("/usr/lib/", files[1]->extra_search_directory());
  EXPECT_TRUE(files[2]->positional().as_needed());
  EXPECT_FALSE(files[1]->positional().as_needed());
  EXPECT_FALSE(files[3]->positional().as_needed());
  EXPECT_TRUE(files[3]->is_lib());
  EXPECT_STREQ("m", files[3]->name());
}

// Each text fails inside a nested construct after part of it has already been built.
TEST(ScriptParser, SyntaxErrorsFreeWhatTheParseBuiltOnce)
{
  // Under the sanitizer build a leak or a double free here fails the run.
  const char* const texts[] = {
    "SECTIONS { .text 0x100 + 4 : AT(0x8000) { LONG(1 + } }\n",
    "MEMORY { rom : ORIGIN = 0x100, LENGTH = 0x10 }\nx = ORIGIN(rom) + LENGTH(rom) +;\n",
    "PHDRS { text PT_LOAD AT(0x10) FILEHDR ( }\n",
  };
  for (const char* text : texts)
    {
      Script_settings settings;
      Parse_result r = parse(&settings, text);
      EXPECT_EQ(1, r.status) << text;
      EXPECT_NE(std::string::npos, r.errors.find("syntax error")) << r.errors;
    }
  // With valid syntax, ORIGIN(rom) and LENGTH(rom) are replaced by the region's numbers during the
  // parse, so the dump shows (0x100 + 0x10).
  Script_settings settings;
  Parse_result r = parse(&settings,
                         "MEMORY { rom : ORIGIN = 0x100, LENGTH = 0x10 }\n"
                         "end_of_rom = ORIGIN(rom) + LENGTH(rom);\n");
  EXPECT_EQ(0, r.status) << r.errors;
  EXPECT_EQ("end_of_rom = (0x100 + 0x10)\nMEMORY {\n  rom : origin = 0x100, length = 0x10\n}\n",
            dump(settings));
}

} // namespace
