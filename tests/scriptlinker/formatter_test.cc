// The message formatter's directives and the end-of-message effects.
#include <cstdarg>
#include <cstring>

#include "scriptlinker/handles.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"
#include "tests/scriptlinker/kestrin_fixture.h"

namespace quarn::kestrin
{
namespace
{

// Runs vfinfo on the variadic arguments and returns what it wrote to the captured stream; va_end
// comes only after capture has returned.
std::string format_to_string(const char* format, ...)
{
  va_list ap;
  va_start(ap, format);
  std::string text = capture([&](FILE* out) { vfinfo(out, format, ap, false); });
  va_end(ap);
  return text;
}

class Formatter_test : public Kestrin_test
{
};

TEST_F(Formatter_test, standard_and_address_directives)
{
  // %P prints program_name.
  program_name = "kes";
  EXPECT_EQ(format_to_string("%P: no input files\n"), "kes: no input files\n");
  EXPECT_EQ(format_to_string("%d %u %ld %lu", -3, 7u, -40L, 41UL), "-3 7 -40 41");
  // %% prints one percent sign, and a lone % at the end prints as it is.
  EXPECT_EQ(format_to_string("%s|%%|%", "text"), "text|%|%");
  // %W pads to a width of 10 ("    0x1234") but does not cut longer values. %v prints minimal hex,
  // and %V prints 16 zero-padded hex digits.
  EXPECT_EQ(format_to_string("%W", uint64_t(0x1234)), "    0x1234");
  EXPECT_EQ(format_to_string("%W", uint64_t(0x123456789)), "0x123456789");
  EXPECT_EQ(format_to_string("%v", uint64_t(0)), "0");
  EXPECT_EQ(format_to_string("%V", uint64_t(1)), "0000000000000001");
  // An unknown letter after %l prints literally and takes no argument.
  EXPECT_EQ(format_to_string("%lx %s", "next"), "%lx next");
  // Unknown directives print literally.
  EXPECT_EQ(format_to_string("%0 %q"), "%0 %q");
}

TEST_F(Formatter_test, positional_arguments)
{
  // Positional arguments may reorder and repeat the arguments.
  EXPECT_EQ(format_to_string("%2$s %1$s", "a", "b"), "b a");
  EXPECT_EQ(format_to_string("%2$d-%1$s-%2$d", "x", 5), "5-x-5");
}

TEST_F(Formatter_test, library_handles_and_positions)
{
  program_name = "kes";
  library_file archive = {"libx.a", nullptr, false, nullptr};
  library_file member = {"m.o", &archive, false, nullptr};
  library_file thin = {"libt.a", nullptr, true, nullptr};
  library_file thin_member = {"dir/t.o", &thin, false, nullptr};
  // A null file prints as "<program> generated"; an archive member prints as archive(member), but
  // a member of the thin archive prints only its own name.
  EXPECT_EQ(format_to_string("%pB", static_cast<library_file*>(nullptr)), "kes generated");
  EXPECT_EQ(format_to_string("%pB", &member), "libx.a(m.o)");
  EXPECT_EQ(format_to_string("%pB", &thin_member), "dir/t.o");

  // The third field is printed in brackets only for the section that has an owning file; the
  // section without one prints its name alone.
  section_ref grouped = {".text.f", &member, "f", 0, 0, 0, 0, nullptr, 0, false, nullptr};
  section_ref loose = {".data", nullptr, "g", 0, 0, 0, 0, nullptr, 0, false, nullptr};
  EXPECT_EQ(format_to_string("%pA %pA", &grouped, &loose), ".text.f[f] .data");

  script_position where = {"a.t", 12};
  EXPECT_EQ(format_to_string("%pS:", &where), "a.t:12:");
  // No position and no script being read: nothing.
  EXPECT_EQ(format_to_string("[%pS]", static_cast<script_position*>(nullptr)), "[]");

  relocation_ref reloc = {"foo", 0x10, "R_ARM_ABS32"};
  // %pR prints symbol+hex addend followed by the relocation type in parentheses.
  EXPECT_EQ(format_to_string("%pR", &reloc), "foo+0x10 (type R_ARM_ABS32)");
}

TEST_F(Formatter_test, symbol_names_demangle_on_request)
{
  // An empty name prints "no symbol"; mangled names are demangled unless demangle_names is 0.
  EXPECT_EQ(format_to_string("%pT", ""), "no symbol");
  EXPECT_EQ(format_to_string("%pT", "_Z1fi"), "f(int)");
  EXPECT_EQ(format_to_string("%pT", "plain"), "plain");
  demangle_names = 0;
  EXPECT_EQ(format_to_string("%pT", "_Z1fi"), "_Z1fi");
}

TEST_F(Formatter_test, input_statement_names_the_archive_member)
{
  library_file archive = {"liby.a", nullptr, false, nullptr};
  library_file member = {"z.o", &archive, false, nullptr};
  input_file_stmt* input = stmt_add_input_file("liby.a", input_file, nullptr);
  EXPECT_EQ(format_to_string("%pI", input), "liby.a");
  // Once the statement's file is an archive member, %pI adds a parenthesized liby.a before the
  // name.
  input->file = &member;
  EXPECT_EQ(format_to_string("%pI", input), "(liby.a)liby.a");
}

TEST_F(Formatter_test, X_marks_the_link_failed_and_fatal_warnings_count_printer_warnings)
{
  // %X clears keep_output, marking the link as failed.
  std::string text = capture([](FILE*) { msg_error("%X%P: bad\n"); });
  EXPECT_EQ(link_config.keep_output, 0);

  reset_kestrin_state();
  // A plain warning leaves keep_output at 1; with fatal_warnings set, the next one clears it.
  msg_error("%P: only a warning\n");
  EXPECT_EQ(link_config.keep_output, 1);
  link_config.fatal_warnings = 1;
  msg_error("%P: only a warning\n");
  EXPECT_EQ(link_config.keep_output, 0);
  // The information printer is never a warning.
  reset_kestrin_state();
  link_config.fatal_warnings = 1;
  // msg_info writes to stdout, hence capture_stdout; it leaves keep_output at 1 even with
  // fatal_warnings set.
  capture_stdout([] { msg_info("note\n"); });
  EXPECT_EQ(link_config.keep_output, 1);
}

TEST_F(Formatter_test, F_prints_the_whole_message_then_exits_1)
{
  Child_result r = run_in_child([] {
    program_name = "kes";
    // %F lets the rest of the message print before exiting with status 1.
    msg_error("%F%P: no input files\n");
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.error_text, "kes: no input files\n");
}

TEST_F(Formatter_test, too_many_argument_positions_is_an_internal_abort)
{
  // Ten argument positions are more than the formatter accepts; it reports an internal error and
  // exits with status 1.
  Child_result r = run_in_child([] { format_to_string("%s%s%s%s%s%s%s%s%s%s", "", "", "", "", "", "", "", "", "", ""); });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.error_text.find("internal error: aborting at"), std::string::npos);
  EXPECT_NE(r.error_text.find("please report this bug"), std::string::npos);
}

// Source positions: a lookup table stands in for the library's line lookup.
struct fake_line {
  const char* source;
  const char* function;
  unsigned line;
};
fake_line fake_answer;
bool fake_found;
// Matches the nearest_line hook: ignores file, section and offset, copies the fixed answer into
// the outputs, and returns fake_found.
bool fake_nearest_line(const library_file*, const section_ref*, uint64_t, const char** source,
                       const char** function, unsigned* line)
{
  *source = fake_answer.source;
  *function = fake_answer.function;
  *line = fake_answer.line;
  return fake_found;
}

TEST_F(Formatter_test, source_positions_print_the_function_line_once)
{
  // The hooks are saved so the real lookup is restored at the end of the test.
  message_library_hooks saved = message_hooks;
  message_hooks.nearest_line = fake_nearest_line;
  library_file file = {"a.o", nullptr, false, nullptr};
  section_ref text = {".text", &file, nullptr, 0, 0, 0, 0, nullptr, 0, false, nullptr};
  fake_found = true;
  fake_answer = {"a.c", "_Z4mainv", 7};

  // The first %C in a function prints a line naming the file and the demangled function, then
  // source:line. The second, in the same function, skips that line because the function is cached.
  EXPECT_EQ(format_to_string("%C: x", &file, &text, uint64_t(4)), "a.o: in function `main()':\na.c:7: x");
  EXPECT_EQ(format_to_string("%C: y", &file, &text, uint64_t(8)), "a.c:7: y");
  // %D empties the cache, so the next %C prints the function line again.
  EXPECT_EQ(format_to_string("%D: z", &file, &text, uint64_t(8)), "a.o:a.c:7: z");
  EXPECT_EQ(format_to_string("%C", &file, &text, uint64_t(8)), "a.o: in function `main()':\na.c:7");
  // %H always adds the section and offset; %G names the function.
  EXPECT_EQ(format_to_string("%H", &file, &text, uint64_t(8)), "a.c:7:(.text+0x8)");
  // The cache is cleared before %G so its output does not depend on the earlier calls.
  reset_function_cache();
  EXPECT_EQ(format_to_string("%G", &file, &text, uint64_t(8)), "a.o:a.c:main()");
  // Nothing found: file, then section and offset.
  fake_found = false;
  // With no source found, %C falls back to file:(section+hex offset).
  EXPECT_EQ(format_to_string("%C", &file, &text, uint64_t(0x20)), "a.o:(.text+0x20)");
  message_hooks = saved;
}

} // namespace
} // namespace quarn::kestrin
