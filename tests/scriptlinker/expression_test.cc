// Expression trees: folding while scripts are read, evaluation in each
// phase, assignments, the data segment, fill patterns and printing.
#include <cstring>

#include "scriptlinker/expressions.h"
#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"
#include "tests/scriptlinker/kestrin_fixture.h"

namespace quarn::kestrin
{
namespace
{

// Fixture with helpers that parse a snippet as the source of an assignment, evaluate it without a
// location counter, and set up a placed .text output section.
class Expression_test : public Kestrin_test
{
protected:
  // The expression of "x = TEXT;" as the parser builds it.
  exp_node* parse_exp(const std::string& text)
  {
    // Wrapping the text in "x = ...;" runs the parser's folding. The caller gets the assignment's
    // source after folding, not the assignment itself.
    parse_text("x = " + text + ";");
    std::vector<stmt*> all = statements_of(&script_statements);
    // Each parse appends to script_statements, so the last statement is the assignment just
    // parsed.
    auto* a = reinterpret_cast<assignment_stmt*>(all.back());
    return a->exp->assign.src;
  }

  // The result is read from the shared eval_state, which each evaluation overwrites.
  exp_value eval_no_dot(const std::string& text)
  {
    exp_node* e = parse_exp(text);
    exp_evaluate_no_dot(e);
    return eval_state.result;
  }

  // An output section .text at ADDRESS whose address is set.
  section_ref* text_section(uint64_t address)
  {
    // The output section statement is created (true). Attaching text_ and marking vma and lma done
    // lets ADDR, SIZEOF, ALIGNOF and LOADADDR return values. text_ is a fixture member, so the
    // pointer stays valid for the whole test.
    output_section_stmt* os = stmt_find_output_section(".text", 0, true);
    text_.name = ".text";
    text_.vma = text_.lma = address;
    text_.size = 0x40;
    // An alignment power of 3 makes ALIGNOF(.text) 8; with size 0x40, SIZEOF plus ALIGNOF is 0x48.
    text_.alignment_power = 3;
    os->bfd_section = &text_;
    os->vma_done = 1;
    os->lma_done = 1;
    return &text_;
  }

  section_ref text_ = {};
};

TEST_F(Expression_test, constants_fold_while_the_script_is_read)
{
  exp_node* e = parse_exp("4 + 4");
  EXPECT_EQ(e->cls, exp_class_constant);
  EXPECT_EQ(e->constant.value, 8u);
  EXPECT_EQ(parse_exp("2 * 4096")->constant.value, 8192u);
  // An expression that reads the location counter stays a binary node.
  EXPECT_EQ(parse_exp(". + 4")->cls, exp_class_binary);
  // ALIGN, NEXT, ABSOLUTE and DATA_SEGMENT_END wait for a location.
  EXPECT_EQ(parse_exp("ALIGN(8)")->cls, exp_class_unary);
  EXPECT_EQ(parse_exp("ALIGN(16, 8)")->cls, exp_class_binary);
  // Folding keeps the position of the node it replaced.
  exp_node* f = parse_exp("\n\n1 + 2");
  EXPECT_EQ(f->line, 3u);
  EXPECT_STREQ(f->file, "test.t");
}

struct arithmetic_case {
  const char* text;
  uint64_t value;
};

TEST_F(Expression_test, operators_and_builtins)
{
  // Division and remainder truncate toward zero (-7 / 2 is -3, -7 % 2 is -1). Comparison is
  // unsigned, so -1 > 1. + binds tighter than << (1 << 5 is 32) and < tighter than ==. ~0 & 0xff
  // is 0xff, ^ 0x0f gives 0xf0, and | 0x100 gives 0x1f0. LOG2CEIL(0) is 0, and addition wraps
  // modulo 2^64.
  const arithmetic_case cases[] = {
      {"(-7) / 2", uint64_t(-3)},
      {"(-7) % 2", uint64_t(-1)},
      {"(-1) > 1", 1},
      {"1 << 2 + 3", 32},
      {"10 - 4 - 3", 3},
      {"2 == 1 < 3", 0},
      {"-2 * 3", uint64_t(-6)},
      {"~0 & 0xff ^ 0x0f | 0x100", 0x1f0},
      {"!0 + !5", 1},
      {"1 ? 2 : 0 ? 3 : 4", 2},
      {"0 ? 2 : 0 ? 3 : 4", 4},
      {"3 && 0 || 7", 1},
      {"MAX(3, 9) + MIN(3, 9)", 12},
      {"LOG2CEIL(0)", 0},
      {"LOG2CEIL(1)", 0},
      {"LOG2CEIL(3)", 2},
      {"LOG2CEIL(4)", 2},
      {"LOG2CEIL(0x8000000000000001)", 64},
      {"0x8000000000000000 >> 63", 1},
      {"0xffffffffffffffff + 2", 1},
  };
  // Every case folds without a location counter, so each result must be valid.
  for (const arithmetic_case& c : cases) {
    exp_value v = eval_no_dot(c.text);
    EXPECT_TRUE(v.valid) << c.text;
    EXPECT_EQ(v.value, c.value) << c.text;
  }
}

TEST_F(Expression_test, overflowing_division_and_wide_shifts_are_defined)
{
  // INT64_MIN / -1 yields the bit pattern 0x8000000000000000 and its remainder is 0. Shifts by 64
  // or more give 0 in either direction.
  const arithmetic_case cases[] = {
      {"(-0x7fffffffffffffff - 1) / -1", 0x8000000000000000},
      {"(-0x7fffffffffffffff - 1) % -1", 0},
      {"1 << 64", 0},
      {"1 << 200", 0},
      {"0xff >> 64", 0},
      {"5 / -1", uint64_t(-5)},
  };
  for (const arithmetic_case& c : cases) {
    exp_value v = eval_no_dot(c.text);
    EXPECT_TRUE(v.valid) << c.text;
    EXPECT_EQ(v.value, c.value) << c.text;
  }
}

TEST_F(Expression_test, division_by_zero_stops_the_script_but_not_the_mark_walk)
{
  // run_in_child runs the code in a separate process, so the fatal exit is observed rather than
  // ending the test. Dividing by zero while the script is folded exits with status 1 and prints
  // file:line and the operator.
  Child_result r = run_in_child([this] { parse_exp("1 / 0"); });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.error_text, "kestrin:test.t:1 / by zero\n");
  // The leading newline moves the reported line to 2.
  Child_result m = run_in_child([this] { parse_exp("\n5 % 0"); });
  EXPECT_EQ(m.error_text, "kestrin:test.t:2 % by zero\n");

  // The tree is built directly, not parsed, so no parse-time folding meets the zero divisor.
  exp_node* e = exp_new_binary('/', exp_new_name(NAME, "zero"), exp_new_constant(0));
  symbol_lookup("zero", true)->kind = sym_defined;
  symbol_lookup("zero", true)->section = &absolute_section;
  // In the mark phase the zero divisor gives a valid 0 instead of a fatal error.
  eval_state.phase = eval_phase_mark;
  exp_evaluate_no_dot(e);
  EXPECT_TRUE(eval_state.result.valid);
  EXPECT_EQ(eval_state.result.value, 0u);
}

TEST_F(Expression_test, constants_are_absolute_outside_sections_and_plain_inside)
{
  // With no location counter a constant belongs to the absolute section; evaluated inside .text,
  // its section is null.
  exp_node* e = exp_new_constant(5);
  exp_evaluate_no_dot(e);
  EXPECT_EQ(eval_state.result.section, &absolute_section);
  section_ref* text = text_section(0x1000);
  uint64_t dot = 0x1010;
  exp_evaluate_at(e, text, &dot);
  EXPECT_EQ(eval_state.result.section, nullptr);
}

TEST_F(Expression_test, location_counter_inside_an_output_section)
{
  section_ref* text = text_section(0x1000);
  eval_state.phase = eval_phase_allocate;
  uint64_t dot = 0x1010;

  // Dot 0x1010 in .text at 0x1000 reads as offset 0x10 relative to .text, and rel_from_abs is set.
  exp_evaluate_at(parse_exp("."), text, &dot);
  EXPECT_EQ(eval_state.result.value, 0x10u);
  EXPECT_EQ(eval_state.result.section, text);
  EXPECT_TRUE(eval_state.rel_from_abs);

  // ABSOLUTE turns the section-relative value back into the address 0x1010 in the absolute
  // section.
  exp_evaluate_at(parse_exp("ABSOLUTE(.)"), text, &dot);
  EXPECT_EQ(eval_state.result.value, 0x1010u);
  EXPECT_EQ(eval_state.result.section, &absolute_section);

  // Subtracting two values in the same section gives a plain number with no section.
  exp_evaluate_at(parse_exp(". - ADDR(.text)"), text, &dot);
  EXPECT_EQ(eval_state.result.value, 0x10u);
  EXPECT_EQ(eval_state.result.section, nullptr);

  // Adding a constant keeps the result relative to .text: 0x10 + 4 = 0x14.
  exp_evaluate_at(parse_exp(". + 4"), text, &dot);
  EXPECT_EQ(eval_state.result.value, 0x14u);
  EXPECT_EQ(eval_state.result.section, text);

  // 0x40 + 8 = 0x48.
  exp_evaluate_at(parse_exp("SIZEOF(.text) + ALIGNOF(.text)"), text, &dot);
  EXPECT_EQ(eval_state.result.value, 0x48u);
  // LOADADDR returns the lma set by text_section.
  exp_evaluate_at(parse_exp("LOADADDR(.text)"), text, &dot);
  EXPECT_EQ(eval_state.result.value, 0x1000u);
}

TEST_F(Expression_test, section_queries_by_phase)
{
  exp_node* addr = parse_exp("ADDR(.text)");
  exp_node* size = parse_exp("SIZEOF(.nothere)");
  // Nothing is known while scripts are read.
  exp_evaluate_no_dot(addr);
  EXPECT_FALSE(eval_state.result.valid);
  eval_state.phase = eval_phase_allocate;
  // In the allocation phase, SIZEOF of a section that does not exist is a valid 0.
  exp_evaluate_no_dot(size);
  EXPECT_TRUE(eval_state.result.valid);
  EXPECT_EQ(eval_state.result.value, 0u);
  // An address not yet set stays invalid; a missing section is an error
  // only in the final walk.
  stmt_find_output_section(".text", 0, true);
  // The statement now exists, but it has no section attached and no vma done, so ADDR stays
  // invalid.
  exp_evaluate_no_dot(addr);
  EXPECT_FALSE(eval_state.result.valid);
  // Only the final phase makes the missing section a fatal error.
  Child_result r = run_in_child([&] {
    eval_state.phase = eval_phase_final;
    exp_evaluate_no_dot(size);
  });
  EXPECT_EQ(r.error_text, "kestrin:test.t:1: undefined section `.nothere' referenced in expression\n");
}

TEST_F(Expression_test, align_and_next_round_the_location_counter)
{
  eval_state.phase = eval_phase_allocate;
  uint64_t dot = 0x1001;
  // 0x1001 rounded up to 0x1000 gives 0x2000; dot itself is not changed by evaluation.
  exp_evaluate_at(parse_exp("ALIGN(0x1000)"), &absolute_section, &dot);
  EXPECT_EQ(eval_state.result.value, 0x2000u);
  // ALIGN(1) and ALIGN(0) both leave 0x1001 as it is.
  exp_evaluate_at(parse_exp("ALIGN(1)"), &absolute_section, &dot);
  EXPECT_EQ(eval_state.result.value, 0x1001u);
  exp_evaluate_at(parse_exp("ALIGN(0)"), &absolute_section, &dot);
  EXPECT_EQ(eval_state.result.value, 0x1001u);
  // NEXT(0x100) rounds 0x1001 up to 0x1100.
  exp_evaluate_at(parse_exp("NEXT(0x100)"), &absolute_section, &dot);
  EXPECT_EQ(eval_state.result.value, 0x1100u);
  // The two-argument form rounds its first argument, not dot: 0x1234 up to 0x100 gives 0x1300.
  exp_evaluate_at(parse_exp("ALIGN(0x1234, 0x100)"), &absolute_section, &dot);
  EXPECT_EQ(eval_state.result.value, 0x1300u);
  // With no phase set, ALIGN has no location to round and is invalid.
  eval_state.phase = eval_phase_none;
  exp_evaluate_at(parse_exp("ALIGN(16)"), &absolute_section, &dot);
  EXPECT_FALSE(eval_state.result.valid);
}

TEST_F(Expression_test, constants_regions_and_segments)
{
  link_config.max_page_size = 0x10000;
  link_config.common_page_size = 0x1000;
  // 0x10000 + 0x1000 = 0x11000.
  EXPECT_EQ(eval_no_dot("CONSTANT(MAXPAGESIZE) + CONSTANT(COMMONPAGESIZE)").value, 0x11000u);
  // Only the known constant names are accepted; any other name is fatal.
  Child_result r = run_in_child([this] { eval_no_dot("CONSTANT(PAGESIZE)"); });
  EXPECT_EQ(r.error_text, "kestrin:test.t:1: unknown constant `PAGESIZE' referenced in expression\n");

  // Parsing MEMORY keeps origin and length as expressions. The test evaluates them into the
  // region's fields, which ORIGIN and LENGTH read.
  parse_text("MEMORY { ram (rwx) : ORIGIN = 0x20000000, LENGTH = 64K }");
  memory_region* ram = region_lookup("ram", false);
  ram->origin = exp_get_value(ram->origin_exp, 0, "origin");
  ram->length = exp_get_value(ram->length_exp, 0, "length");
  // 0x20000000 + 64K (0x10000) = 0x20010000.
  EXPECT_EQ(eval_no_dot("ORIGIN(ram) + LENGTH(ram)").value, 0x20010000u);
  Child_result u = run_in_child([this] { eval_no_dot("LENGTH(rom)"); });
  EXPECT_EQ(u.error_text, "kestrin:test.t:1: undefined MEMORY region `rom' referenced in expression\n");

  eval_state.phase = eval_phase_allocate;
  // With no segment records, SEGMENT_START returns its default 0x8000.
  EXPECT_EQ(eval_no_dot("SEGMENT_START(\"text-segment\", 0x8000)").value, 0x8000u);
  // A record with the same name overrides the default with 0x20000 and marks itself used.
  segment_record seg = {nullptr, "text-segment", 0x20000, false};
  segments = &seg;
  EXPECT_EQ(eval_no_dot("SEGMENT_START(\"text-segment\", 0x8000)").value, 0x20000u);
  EXPECT_TRUE(seg.used);
}

TEST_F(Expression_test, provide_defines_only_referenced_undefined_symbols)
{
  parse_text("PROVIDE(foo = 1); PROVIDE(bar = 2); PROVIDE(own = 3);");
  std::vector<stmt*> all = statements_of(&script_statements);
  std::vector<exp_node*> provides;
  for (stmt* s : all)
    if (s->kind == stmt_assignment)
      provides.push_back(reinterpret_cast<assignment_stmt*>(s)->exp);
  ASSERT_EQ(provides.size(), 3u);
  // foo is referenced but undefined, bar has no entry, and own is already defined as 77.
  symbol_lookup("foo", true)->kind = sym_undefined;
  script_symbol* own = symbol_lookup("own", true);
  own->kind = sym_defined;
  own->section = &absolute_section;
  own->value = 77;
  eval_state.phase = eval_phase_final;
  for (exp_node* e : provides)
    exp_evaluate_no_dot(e);
  // Only foo, which was referenced and undefined, is defined by PROVIDE. bar is never created and
  // own keeps 77.
  EXPECT_EQ(symbol_lookup("foo", false)->kind, sym_defined);
  EXPECT_EQ(symbol_lookup("foo", false)->value, 1u);
  EXPECT_EQ(symbol_lookup("bar", false), nullptr);
  EXPECT_EQ(own->value, 77u);
  // An applied PROVIDE changes its node class to exp_class_provided; the unapplied one keeps
  // exp_class_provide.
  EXPECT_EQ(provides[0]->cls, exp_class_provided);
  EXPECT_EQ(provides[1]->cls, exp_class_provide);

  link_config.map_file = tmpfile();
  // exp_print writes to link_config.map_file, so the capture points it at its stream; the value
  // prints in hex.
  std::string printed = capture([&](FILE* out) {
    link_config.map_file = out;
    exp_print(provides[0]);
  });
  EXPECT_EQ(printed, "PROVIDE (foo = 0x1)");
}

TEST_F(Expression_test, defined_sees_only_earlier_assignments_in_each_walk)
{
  parse_text("before = DEFINED(foo); foo = 1; after = DEFINED(foo);");
  std::vector<exp_node*> exps;
  for (stmt* s : statements_of(&script_statements))
    if (s->kind == stmt_assignment)
      exps.push_back(reinterpret_cast<assignment_stmt*>(s)->exp);
  // statement_iteration is bumped before each walk, so DEFINED counts only assignments already
  // evaluated in that walk. foo = 1 from an earlier walk never makes "before" 1.
  for (eval_phase phase : {eval_phase_allocate, eval_phase_assign, eval_phase_final}) {
    ++statement_iteration;
    eval_state.phase = phase;
    for (exp_node* e : exps)
      exp_evaluate_no_dot(e);
    EXPECT_EQ(symbol_lookup("before", false)->value, 0u) << phase;
    EXPECT_EQ(symbol_lookup("after", false)->value, 1u) << phase;
  }
}

TEST_F(Expression_test, assignments_to_the_location_counter)
{
  section_ref* text = text_section(0x1000);
  eval_state.phase = eval_phase_allocate;
  uint64_t dot = 0x1010;
  // The tree is built directly as . = . + 8, so dot moves from 0x1010 to 0x1018.
  exp_node* forward = exp_new_assignment(".", exp_new_binary('+', exp_new_name(NAME, "."), exp_new_constant(8)), 0);
  exp_evaluate_at(forward, text, &dot);
  EXPECT_EQ(dot, 0x1018u);

  // Inside an output section, lowering dot is fatal, and the message shows both values as 16 hex
  // digits.
  Child_result back = run_in_child([&] {
    uint64_t d = 0x1010;
    exp_evaluate_at(parse_exp(". - 4") ? exp_new_assignment(".", parse_exp(". - 4"), 0) : nullptr, text, &d);
  });
  EXPECT_EQ(back.error_text,
            "kestrin:test.t:1 cannot move location counter backwards (from 0000000000001010 to 000000000000100c)\n");
  // Without a location counter, any assignment to . is fatal.
  Child_result outside = run_in_child([&] {
    exp_evaluate_no_dot(exp_new_assignment(".", parse_exp("0x100"), 0));
  });
  EXPECT_EQ(outside.error_text, "kestrin:test.t:1 assignment to location counter invalid outside of SECTIONS\n");
  // PROVIDE cannot target the location counter.
  Child_result provide = run_in_child([&] {
    uint64_t d = 0x1010;
    exp_evaluate_at(exp_new_provide(".", parse_exp("4"), 0), text, &d);
  });
  EXPECT_NE(provide.error_text.find("can not PROVIDE assignment to location counter"), std::string::npos);
  // Outside output sections the location counter may go back.
  uint64_t abs_dot = 0x2000;
  // In the absolute section, dot goes from 0x2000 back to 0x1000 without an error.
  exp_evaluate_at(exp_new_assignment(".", exp_new_constant(0x1000), 0), &absolute_section, &abs_dot);
  EXPECT_EQ(abs_dot, 0x1000u);
}

TEST_F(Expression_test, mark_walk_keeps_sections_that_move_the_location_counter)
{
  section_ref* text = text_section(0x1000);
  // In the mark phase, text->keep starts false and only an assignment that moves dot sets it.
  eval_state.phase = eval_phase_mark;
  uint64_t dot = 0x1000;
  // parse_exp returns a node, so the assignment is built. `. + 0` leaves dot at 0x1000, so keep
  // stays false.
  exp_evaluate_at(parse_exp("0") ? exp_new_assignment(".", parse_exp(". + 0"), 0) : nullptr, text, &dot);
  EXPECT_FALSE(text->keep);
  // Dot 0x1000 is nonzero, so this is ALIGN(4); 0x1000 is already aligned, dot does not move, and
  // keep stays false.
  exp_evaluate_at(exp_new_assignment(".", parse_exp("ALIGN(. != 0 ? 32 / 8 : 1)"), 0), text, &dot);
  EXPECT_FALSE(text->keep);
  // Moving dot from 0x1000 to 0x1004 sets keep.
  exp_evaluate_at(exp_new_assignment(".", parse_exp(". + 4"), 0), text, &dot);
  EXPECT_TRUE(text->keep);
}

TEST_F(Expression_test, undefined_symbols_by_phase)
{
  exp_node* e = parse_exp("missing + 1");
  eval_state.phase = eval_phase_allocate;
  // During allocation an unknown symbol gives an invalid result and leaves an undefined entry
  // behind.
  exp_evaluate_no_dot(e);
  EXPECT_FALSE(eval_state.result.valid);
  EXPECT_EQ(symbol_lookup("missing", false)->kind, sym_undefined);
  // The same reference in the final phase is fatal.
  Child_result r = run_in_child([&] {
    eval_state.phase = eval_phase_final;
    exp_evaluate_no_dot(e);
  });
  EXPECT_EQ(r.error_text, "kestrin:test.t:1: undefined symbol `missing' referenced in expression\n");
}

TEST_F(Expression_test, data_segment_phases)
{
  link_config.max_page_size = 0x10000;
  link_config.common_page_size = 0x1000;
  exp_node* align = parse_exp("DATA_SEGMENT_ALIGN(0x10000, 0x1000)");
  exp_node* relro = parse_exp("DATA_SEGMENT_RELRO_END(8, .)");
  exp_node* end = parse_exp("DATA_SEGMENT_END(.)");
  // The parser swaps the operands of DATA_SEGMENT_RELRO_END.
  EXPECT_EQ(relro->binary.first->cls, exp_class_name);
  EXPECT_EQ(relro->binary.second->constant.value, 8u);

  eval_state.phase = eval_phase_allocate;
  // 0x12345 rounded up to the max page 0x10000 gives 0x20000. Adding dot's offset within that
  // page, 0x2345, gives 0x22345, which is recorded as the base in phase 1.
  uint64_t dot = 0x12345;
  exp_evaluate_at(align, &absolute_section, &dot);
  EXPECT_EQ(eval_state.result.value, 0x20000u + 0x2345u);
  EXPECT_EQ(eval_state.dataseg.phase, 1);
  EXPECT_EQ(eval_state.dataseg.base, 0x22345u);
  dot = 0x22400;
  // The relro marker returns dot unchanged and records dot + 8 = 0x22408 as relro_end, moving to
  // phase 2.
  exp_evaluate_at(relro, &absolute_section, &dot);
  EXPECT_EQ(eval_state.result.value, 0x22400u);
  EXPECT_EQ(eval_state.dataseg.relro_end, 0x22408u);
  EXPECT_EQ(eval_state.dataseg.phase, 2);
  dot = 0x23000;
  // The end marker records dot 0x23000 and moves to phase 3.
  exp_evaluate_at(end, &absolute_section, &dot);
  EXPECT_EQ(eval_state.dataseg.end, 0x23000u);
  EXPECT_EQ(eval_state.dataseg.phase, 3);

  // The relro adjustment pass rounds the relro end up to a page.
  eval_state.dataseg.phase = 4;
  // In phase 4, relro_end 0x22408 is rounded up to the common page, giving 0x23000, and the result
  // is that minus the 8, 0x22ff8.
  dot = 0x22400;
  exp_evaluate_at(relro, &absolute_section, &dot);
  EXPECT_EQ(eval_state.dataseg.relro_end, 0x23000u);
  EXPECT_EQ(eval_state.result.value, 0x23000u - 8);
  // In phase 4, DATA_SEGMENT_ALIGN returns the base recorded in phase 1.
  exp_evaluate_at(align, &absolute_section, &dot);
  EXPECT_EQ(eval_state.result.value, 0x22345u);
  // Inside an output section the data-segment operators are invalid.
  section_ref* text = text_section(0x1000);
  eval_state.dataseg.phase = 0;
  exp_evaluate_at(align, text, &dot);
  EXPECT_FALSE(eval_state.result.valid);
}

TEST_F(Expression_test, fill_patterns)
{
  // Per the cases, hex digits give big-endian bytes, with an odd digit count padded by a leading
  // zero nibble. Decimal 7 and the suffixed 0x10K (0x4000) each give four bytes.
  struct fill_case {
    const char* text;
    std::vector<unsigned char> bytes;
  };
  const fill_case cases[] = {
      {"0x1234", {0x12, 0x34}},
      {"0x123", {0x01, 0x23}},
      {"7", {0, 0, 0, 7}},
      {"0x10K", {0, 0, 0x40, 0}},
  };
  for (const fill_case& c : cases) {
    fill_pattern* f = exp_get_fill_pattern(parse_exp(c.text), nullptr, "fill value");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(f->data, f->data + f->size), c.bytes) << c.text;
  }
}

TEST_F(Expression_test, printing_in_script_syntax)
{
  struct print_case {
    const char* script;
    const char* printed;
  };
  // Printed form: hex constants, fully parenthesized binary operators, a space before a builtin's
  // "(", a ternary without spaces, unary minus as "- (a)", and the ASSERT message unquoted.
  const print_case cases[] = {
      {"x = (a + 1) * 2;", "x = ((a + 0x1) * 0x2)"},
      {"x = ALIGN(a, 8);", "x = ALIGN (a, 0x8)"},
      {"x = SEGMENT_START(\"text-segment\", 0x10000);", "x = SEGMENT_START (\"text-segment\", 0x10000)"},
      {"x = a ? b : c;", "x = a?b:c"},
      {"x = ADDR(.text) + SIZEOF_HEADERS;", "x = (ADDR (.text) + SIZEOF_HEADERS)"},
      {"x = -a;", "x = - (a)"},
      {"x = a <= b;", "x = (a <= b)"},
      {"ASSERT(a, \"too big\");", "ASSERT (a, too big)"},
  };
  for (const print_case& c : cases) {
    // Resetting between cases makes the last script statement belong to this case's script; ASSERT
    // is also kept as an assignment statement.
    reset_kestrin_state();
    parse_text(c.script);
    stmt* last = statements_of(&script_statements).back();
    ASSERT_EQ(last->kind, stmt_assignment) << c.script;
    std::string text = capture([&](FILE* out) {
      link_config.map_file = out;
      exp_print(reinterpret_cast<assignment_stmt*>(last)->exp);
      link_config.map_file = nullptr;
    });
    EXPECT_EQ(text, c.printed) << c.script;
  }
}

TEST_F(Expression_test, value_getters)
{
  // A null expression returns the default unchanged.
  EXPECT_EQ(exp_get_value(nullptr, 42, "x"), 42u);
  // The power is log2 rounded up: 16 gives 4, 17 gives 5, and 1 gives 0.
  EXPECT_EQ(exp_get_align_power(parse_exp("16"), "align"), 4);
  EXPECT_EQ(exp_get_align_power(parse_exp("17"), "align"), 5);
  EXPECT_EQ(exp_get_align_power(parse_exp("1"), "align"), 0);
  // A symbol is not constant here; the fatal message ends with the purpose string passed in.
  Child_result r = run_in_child([this] { exp_get_value(parse_exp("sym"), 0, "section address"); });
  EXPECT_EQ(r.error_text, "kestrin:test.t:1: nonconstant expression for section address\n");
}

} // namespace
} // namespace quarn::kestrin
