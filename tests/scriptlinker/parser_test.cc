// Scripts into statements: every statement of the grammar, precedence,
// regions, program headers, overlays, MRI scripts, --defsym and the
// syntax-error reports.
#include <cstring>

#include "scriptlinker/emul/builtin-scripts.h"
#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/mri.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"
#include "scriptlinker/versions.h"
#include "tests/scriptlinker/kestrin_fixture.h"

namespace quarn::kestrin
{
namespace
{

using Parser_test = Kestrin_test;

template <typename T>
T* as(stmt* s)
{
  // No kind check is made, so callers cast only statements whose kind they have already checked.
  return reinterpret_cast<T*>(s);
}

// The top-level statements after the marker, *ABS* and anything before.
std::vector<stmt*> top_level() { return statements_of(&script_statements); }

// Collects the kinds of LIST's statements in order, so a whole body can be compared in one
// expectation.
std::vector<stmt_kind> kinds(stmt_list* list)
{
  std::vector<stmt_kind> out;
  for (stmt* s : statements_of(list))
    out.push_back(s->kind);
  return out;
}

TEST_F(Parser_test, output_sections_with_patterns_sorting_and_keep)
{
  parse_text(R"(
SECTIONS
{
  . = 0x10000;
  .text 0x8000 (NOLOAD) : AT(0x100) ALIGN(16) SUBALIGN(4) ONLY_IF_RO
  {
    KEEP (*(SORT_NONE(.init)))
    *crt0.o(.text .text.*)
    *(EXCLUDE_FILE (*crtend.o) .ctors SORT_BY_NAME(SORT_BY_ALIGNMENT(.x.*)))
    SORT(*)(SORT_BY_INIT_PRIORITY(.init_array.*))
    INPUT_SECTION_FLAGS (SHF_ALLOC & !SHF_WRITE) *(.data)
    [ .a .b ]
    LONG(1) BYTE(2) SQUAD(3) QUAD(4) SHORT(5)
    FILL(0x90)
    CREATE_OBJECT_SYMBOLS
    SORT(CONSTRUCTORS)
    sym = .;
  } >ram :text :data =0xff,
  /DISCARD/ : { *(.comment) }
}
)");
  // The lookup passes ONLY_IF_RO because the statement was declared with that constraint.
  output_section_stmt* os = stmt_find_output_section(".text", ONLY_IF_RO, false);
  ASSERT_NE(os, nullptr);
  EXPECT_EQ(os->constraint, ONLY_IF_RO);
  // NOLOAD gives a noload section type with sec_never_load flags. The address is 0x8000, AT gives
  // a load base of 0x100, and ALIGN and SUBALIGN give 16 and 4.
  EXPECT_EQ(os->sectype, noload_section);
  EXPECT_EQ(os->flags, sec_never_load);
  EXPECT_EQ(os->addr_tree->constant.value, 0x8000u);
  EXPECT_EQ(os->load_base->constant.value, 0x100u);
  EXPECT_EQ(os->section_alignment->constant.value, 16u);
  EXPECT_EQ(os->subsection_alignment->constant.value, 4u);
  EXPECT_STREQ(os->region->names.name, "ram");
  // >ram sets only the run region, so no load region is recorded.
  EXPECT_EQ(os->lma_region, nullptr);
  ASSERT_NE(os->phdrs, nullptr);
  EXPECT_STREQ(os->phdrs->name, "data");  // newest first
  EXPECT_STREQ(os->phdrs->next->name, "text");
  // =0xff becomes a one-byte fill pattern.
  ASSERT_NE(os->fill, nullptr);
  EXPECT_EQ(os->fill->size, 1u);
  EXPECT_EQ(os->fill->data[0], 0xff);
  // Each line of the body becomes one child, in source order: the six input selectors (the bracket
  // list counts as one), the five data statements, FILL, CREATE_OBJECT_SYMBOLS, CONSTRUCTORS and
  // the assignment.
  EXPECT_EQ(kinds(&os->children),
            (std::vector<stmt_kind>{stmt_section_selector, stmt_section_selector, stmt_section_selector,
                                    stmt_section_selector, stmt_section_selector, stmt_section_selector,
                                    stmt_data, stmt_data, stmt_data, stmt_data, stmt_data, stmt_fill,
                                    stmt_object_symbols, stmt_constructors, stmt_assignment}));
  // SORT(CONSTRUCTORS) sets the global constructors_sorted rather than a field of the statement.
  EXPECT_EQ(constructors_sorted, 1);
  std::vector<stmt*> body = statements_of(&os->children);

  auto* keep = as<section_selector_stmt>(body[0]);
  EXPECT_EQ(keep->keep, 1);
  EXPECT_EQ(keep->file_pattern, nullptr);  // "*" means every file
  EXPECT_EQ(keep->specs->spec.sorted, sort_none_given);

  auto* crt0 = as<section_selector_stmt>(body[1]);
  EXPECT_STREQ(crt0->file_pattern, "*crt0.o");
  EXPECT_EQ(crt0->keep, 0);
  EXPECT_STREQ(crt0->specs->spec.name, ".text");  // source order
  EXPECT_STREQ(crt0->specs->next->spec.name, ".text.*");

  auto* excl = as<section_selector_stmt>(body[2]);
  EXPECT_STREQ(excl->specs->spec.name, ".ctors");
  // EXCLUDE_FILE attaches to the first name after it, .ctors. The nested
  // SORT_BY_NAME(SORT_BY_ALIGNMENT(...)) is recorded as the single value sort_by_name_alignment.
  EXPECT_STREQ(excl->specs->spec.exclude->name, "*crtend.o");
  EXPECT_EQ(excl->specs->next->spec.sorted, sort_by_name_alignment);

  auto* sorted_files = as<section_selector_stmt>(body[3]);
  // SORT(*) sorts the file list and is recorded as files_sorted, separately from how each section
  // name is sorted.
  EXPECT_EQ(sorted_files->files_sorted, 1);
  EXPECT_EQ(sorted_files->specs->spec.sorted, sort_by_init_priority);

  auto* flagged = as<section_selector_stmt>(body[4]);
  ASSERT_NE(flagged->flags, nullptr);
  // The flag list is newest first. !SHF_WRITE, parsed second, heads the list with negated set, and
  // SHF_ALLOC follows.
  EXPECT_STREQ(flagged->flags->list->name, "SHF_WRITE");
  EXPECT_EQ(flagged->flags->list->negated, 1);
  EXPECT_STREQ(flagged->flags->list->next->name, "SHF_ALLOC");

  auto* bracket = as<section_selector_stmt>(body[5]);
  // A bracket list has no file pattern, so it matches every file, and its names keep source order.
  EXPECT_EQ(bracket->file_pattern, nullptr);
  EXPECT_STREQ(bracket->specs->next->spec.name, ".b");

  // BYTE sits at body[7], between LONG at body[6] and SQUAD at body[8].
  EXPECT_EQ(as<data_stmt>(body[6])->type, LONG);
  EXPECT_EQ(as<data_stmt>(body[8])->type, SQUAD);

  output_section_stmt* discard = stmt_find_output_section("/DISCARD/", 0, false);
  ASSERT_NE(discard, nullptr);
}

TEST_F(Parser_test, top_level_commands)
{
  // This is cleared so the test can show that the INPUT and GROUP lines set it.
  has_input_files = 0;
  parse_text(R"(
OUTPUT_FORMAT("elf32-littlearm", "elf32-bigarm", "elf32-littlearm")
OUTPUT_ARCH(arm)
OUTPUT(first.out) OUTPUT(second.out)
ENTRY(_start)
TARGET(binary)
SEARCH_DIR(/opt/lib)
INPUT(a.o , -lm AS_NEEDED(libz.so) b.o)
GROUP(-lc libgcc.a)
STARTUP(crt0.o)
EXTERN(ext1 ext2)
FORCE_COMMON_ALLOCATION
INHIBIT_COMMON_ALLOCATION
FORCE_GROUP_ALLOCATION
NOCROSSREFS(.text .data)
NOCROSSREFS_TO(.data .bss)
FLOAT NOFLOAT
MAP(abc)
KESTRIN_FEATURE(SANE_EXPR)
ASSERT(1, "never")
INSERT AFTER .text
PROVIDE_HIDDEN(ph = 1);
HIDDEN(h = 2);
x += 4;
;
)");
  // Only the first of the three OUTPUT_FORMAT names is recorded. The first OUTPUT is kept over the
  // second.
  EXPECT_STREQ(output_format_recorded, "elf32-littlearm");
  EXPECT_STREQ(output_arch_name, "arm");
  EXPECT_STREQ(output_filename_recorded, "first.out");
  EXPECT_STREQ(entry_symbol, "_start");
  // An ENTRY from a script leaves entry_from_command_line false.
  EXPECT_FALSE(entry_from_command_line);
  EXPECT_STREQ(search_dirs->name, "/opt/lib");
  EXPECT_TRUE(link_info.force_common_allocation);
  EXPECT_TRUE(link_info.inhibit_common_definition);
  EXPECT_EQ(link_args.force_group_allocation, 1);
  EXPECT_TRUE(sane_expressions);
  EXPECT_EQ(has_input_files, 1);
  // STARTUP makes crt0.o the first_input, marked as a real file. The walk below skips it.
  EXPECT_STREQ(first_input->filename, "crt0.o");
  EXPECT_EQ(first_input->flags.real_file, 1u);
  ASSERT_NE(nocrossref_groups, nullptr);
  EXPECT_EQ(nocrossref_groups->first_only, 1);  // newest first
  // The newest group comes from NOCROSSREFS_TO and has first_only set. The NOCROSSREFS group
  // follows it, with its names in source order.
  EXPECT_STREQ(nocrossref_groups->next->list->name, ".text");
  EXPECT_STREQ(nocrossref_groups->next->list->next->name, ".data");
  EXPECT_TRUE(link_info.notice_every_symbol);
  EXPECT_STREQ(undefined_symbols->name, "ext1");
  EXPECT_STREQ(undefined_symbols->next->name, "ext2");

  std::vector<const char*> names;
  std::vector<bool> as_needed;
  for (input_file_stmt* in = input_statements; in != nullptr; in = in->next_input) {
    if (in == first_input)
      continue;
    names.push_back(in->local_name);
    as_needed.push_back(in->flags.as_needed);
  }
  // There are six inputs: a.o, -lm, libz.so from AS_NEEDED, b.o, and the two GROUP members. Only
  // libz.so has as_needed set.
  ASSERT_EQ(names.size(), 6u);
  EXPECT_STREQ(names[0], "a.o");
  EXPECT_STREQ(names[1], "-lm");
  EXPECT_STREQ(names[2], "libz.so");
  EXPECT_TRUE(as_needed[2]);
  EXPECT_FALSE(as_needed[3]);
  EXPECT_STREQ(names[4], "-lc");

  std::vector<stmt*> all = top_level();
  auto count = [&](stmt_kind k) {
    int n = 0;
    for (stmt* s : all)
      n += s->kind == k;
    return n;
  };
  // The top level holds one TARGET, one GROUP whose two inputs are its children, one INSERT and
  // four assignments.
  EXPECT_EQ(count(stmt_target), 1);
  EXPECT_EQ(count(stmt_group), 1);
  EXPECT_EQ(count(stmt_insert), 1);
  EXPECT_EQ(count(stmt_assignment), 4);
  auto* group = as<group_stmt>(*std::find_if(all.begin(), all.end(), [](stmt* s) { return s->kind == stmt_group; }));
  EXPECT_EQ(kinds(&group->children), (std::vector<stmt_kind>{stmt_input_file, stmt_input_file}));

  // x += 4 is stored as an assignment to x whose source is a '+' node with x as its first operand.
  exp_node* plus = as<assignment_stmt>(all.back())->exp;
  EXPECT_STREQ(plus->assign.dst, "x");
  EXPECT_EQ(plus->assign.src->code, '+');
  EXPECT_STREQ(plus->assign.src->binary.first->name.name, "x");
  // HIDDEN gives the ordinary assign class with hidden set. PROVIDE_HIDDEN gives the provide
  // class, also with hidden set.
  exp_node* hidden = as<assignment_stmt>(all[all.size() - 2])->exp;
  EXPECT_EQ(hidden->cls, exp_class_assign);
  EXPECT_EQ(hidden->assign.hidden, 1);
  exp_node* provide_hidden = as<assignment_stmt>(all[all.size() - 3])->exp;
  EXPECT_EQ(provide_hidden->cls, exp_class_provide);
  EXPECT_EQ(provide_hidden->assign.hidden, 1);
}

TEST_F(Parser_test, memory_regions_and_aliases)
{
  // Warnings go to stderr and are captured here, and the parse goes on past them.
  testing::internal::CaptureStderr();
  parse_text(R"(
MEMORY
{
  rom (rx!w) : ORIGIN = 0x0, LENGTH = 256K
  ram (!r w) : o = 0x20000000, l = 64K
  ram : org = 1, len = 2
}
REGION_ALIAS(code , rom)
SECTIONS { .text : { *(.text) } > code  .data : { *(.data) } AT > rom  .bss : { *(.bss) } > nowhere }
)");
  std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_NE(warnings.find("kestrin:test.t:6: warning: redeclaration of memory region `ram'"), std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find("warning: memory region `nowhere' not declared"), std::string::npos) << warnings;
  EXPECT_EQ(warnings.find("*default*"), std::string::npos);

  memory_region* rom = region_lookup("rom", false);
  // In rom (rx!w), r and x give readonly and code flags, and the w after ! lands in not_flags as
  // sec_data. In ram (!r w), r lands in not_flags and w in flags, and the later redeclaration
  // leaves these as they are.
  EXPECT_EQ(rom->flags, uint64_t(sec_readonly | sec_code));
  EXPECT_EQ(rom->not_flags, uint64_t(sec_data));
  memory_region* ram = region_lookup("ram", false);
  EXPECT_EQ(ram->not_flags, uint64_t(sec_readonly));
  EXPECT_EQ(ram->flags, uint64_t(sec_data));
  // REGION_ALIAS makes code look up the very same region object as rom, and .text placed in code
  // gets it.
  EXPECT_EQ(region_lookup("code", false), rom);
  EXPECT_EQ(stmt_find_output_section(".text", 0, false)->region, rom);
  output_section_stmt* data = stmt_find_output_section(".data", 0, false);
  // Only a load region and no address: both regions are the load region.
  EXPECT_EQ(data->region, rom);
  EXPECT_EQ(data->lma_region, rom);

  // Each error case runs in a child because the error ends the process.
  Child_result r = run_in_child([] {
    reset_kestrin_state();
    parse_text("MEMORY { rom : ORIGIN = 0, LENGTH = 1 flash : ORIGIN = 0, LENGTH = 1 }\n"
               "REGION_ALIAS(rom2 , rom)\nREGION_ALIAS(rom2 , flash)\n");
  });
  EXPECT_EQ(r.error_text, "kestrin:test.t:3: error: redefinition of memory region alias `rom2'\n");
  Child_result bad = run_in_child([] {
    reset_kestrin_state();
    parse_text("MEMORY { rom (rq) : ORIGIN = 0, LENGTH = 1 }");
  });
  // An unknown flag letter is reported with its character code.
  EXPECT_EQ(bad.error_text, "kestrin: invalid character q (113) in flags\n");
  Child_result both = run_in_child([] {
    reset_kestrin_state();
    parse_text("MEMORY { rom : ORIGIN = 0, LENGTH = 1 }\nSECTIONS { .t : AT(4) { } AT > rom }");
    // The child exits 7 when keep_output was cleared. Status 7 therefore shows that AT(...)
    // together with AT > region is an error that still lets parsing finish.
    exit(link_config.keep_output ? 0 : 7);
  });
  EXPECT_EQ(both.exit_status, 7);
  EXPECT_EQ(both.error_text, "kestrin:test.t:2: section has both a load address and a load region\n");
}

TEST_F(Parser_test, program_headers)
{
  testing::internal::CaptureStderr();
  parse_text(R"(
PHDRS
{
  plain PT_LOAD;
  other PT_LOAD;
  text PT_LOAD FILEHDR PHDRS AT(0x100);
  data PT_LOAD FLAGS(6);
  stack PT_GNU_STACK;
  num 0x70000001;
  odd PT_FOO;
  bad PT_NOTE FILEHDR(1);
  bad2 PT_NOTE FLAGS;
}
)");
  std::string errors = testing::internal::GetCapturedStderr();
  std::vector<phdr_spec*> specs;
  for (phdr_spec* p = phdr_specs; p != nullptr; p = p->next)
    specs.push_back(p);
  // All nine headers are recorded, including the ones that raised errors.
  ASSERT_EQ(specs.size(), 9u);
  EXPECT_TRUE(specs[2]->filehdr && specs[2]->phdrs);
  EXPECT_EQ(specs[2]->at->constant.value, 0x100u);
  EXPECT_EQ(specs[3]->flags->constant.value, 6u);
  EXPECT_FALSE(specs[3]->filehdr);
  // PT_GNU_STACK maps to its ELF value 0x6474e551. An integer type is kept as written, and an
  // unknown name gets type 0.
  EXPECT_EQ(specs[4]->type, 0x6474e551u);
  EXPECT_EQ(specs[5]->type, 0x70000001u);
  EXPECT_EQ(specs[6]->type, 0u);
  EXPECT_EQ(errors,
            "kestrin:test.t:6: PHDRS and FILEHDR are not supported when prior PT_LOAD headers lack them\n"
            "kestrin:test.t:10: unknown phdr type `PT_FOO' (try integer literal)\n"
            "kestrin:test.t:11: PHDRS syntax error at `FILEHDR'\n"
            "kestrin:test.t:12: PHDRS syntax error at `FLAGS'\n");
  // These errors clear keep_output but do not stop the parse.
  EXPECT_EQ(link_config.keep_output, 0);
}

TEST_F(Parser_test, overlays)
{
  parse_text(R"(
SECTIONS
{
  OVERLAY 0x1000 : NOCROSSREFS AT(0x4000)
  {
    .ov.a { *(.a) }
    .text.x { *(.x) } =0x11
  } >ram :text =0x22
}
)");
  output_section_stmt* a = stmt_find_output_section(".ov.a", 0, false);
  output_section_stmt* x = stmt_find_output_section(".text.x", 0, false);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(x, nullptr);
  // The first member gets the overlay address 0x1000. The next member's address is ADDR of the
  // first, so both share a start address.
  EXPECT_EQ(a->addr_tree->constant.value, 0x1000u);
  EXPECT_EQ(x->addr_tree->code, ADDR);
  EXPECT_STREQ(x->addr_tree->name.name, ".ov.a");
  EXPECT_EQ(a->sectype, first_overlay_section);
  EXPECT_EQ(x->sectype, overlay_section);
  // AT applies only to the first member, so .text.x has no load base.
  EXPECT_EQ(a->load_base->constant.value, 0x4000u);
  EXPECT_EQ(x->load_base, nullptr);
  // The last member carries a symbol assignment and an update of dot whose source has a MAX node
  // as its second operand.
  EXPECT_EQ(x->has_symbol_assignment, 1u);
  ASSERT_NE(x->update_dot_tree, nullptr);
  exp_node* max = x->update_dot_tree->assign.src->binary.second;
  EXPECT_EQ(max->code, MAX_K);
  // The overlay's =0x22 fill goes to .ov.a, which has none of its own, while .text.x keeps its own
  // =0x11. The overlay's region and program header also reach the first member.
  EXPECT_EQ(a->fill->size, 1u);
  EXPECT_EQ(a->fill->data[0], 0x22);
  EXPECT_EQ(x->fill->data[0], 0x11);
  EXPECT_STREQ(a->region->names.name, "ram");
  EXPECT_STREQ(a->phdrs->name, "text");
  ASSERT_NE(nocrossref_groups, nullptr);
  std::vector<std::string> symbols;
  for (stmt* s : top_level())
    if (s->kind == stmt_assignment)
      symbols.push_back(as<assignment_stmt>(s)->exp->assign.dst);
  // Load start and stop symbols are made for each member, with the dots removed from the name.
  // .ov.a becomes ova and .text.x becomes textx.
  EXPECT_EQ(symbols, (std::vector<std::string>{"__load_start_ova", "__load_stop_ova", "__load_start_textx",
                                               "__load_stop_textx"}));
}

TEST_F(Parser_test, group_sections_and_align_with_input)
{
  parse_text("SECTIONS { GROUP 0x2000 : { .a : { } .b : ALIGN_WITH_INPUT { } } }");
  std::vector<stmt*> all = top_level();
  // GROUP 0x2000 becomes an assignment of 0x2000 to dot at index 2, right after the marker and
  // *ABS* statements.
  auto* dot = as<assignment_stmt>(all[2]);
  EXPECT_STREQ(dot->exp->assign.dst, ".");
  EXPECT_EQ(dot->exp->assign.src->constant.value, 0x2000u);
  EXPECT_EQ(stmt_find_output_section(".b", 0, false)->lma_follows_input, 1u);
  // ALIGN together with ALIGN_WITH_INPUT on one section is an error that ends the child.
  Child_result r = run_in_child([] { parse_text("SECTIONS { .c : ALIGN(4) ALIGN_WITH_INPUT { } }"); });
  EXPECT_EQ(r.error_text, "kestrin:test.t:1: error: align with input and explicit align specified\n");
}

TEST_F(Parser_test, constraint_lookups)
{
  parse_text("SECTIONS { .data : { *(.data) } .data : ONLY_IF_RW { *(.d2) } .data : SPECIAL { } }");
  output_section_stmt* first = stmt_find_output_section(".data", 0, false);
  output_section_stmt* rw = stmt_find_output_section(".data", ONLY_IF_RW, false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(rw, nullptr);
  EXPECT_NE(first, rw);
  EXPECT_EQ(first->constraint, 0);
  // A SPECIAL statement is always new and chained right after the first.
  output_section_stmt* special = output_section_stmt_next(first, SPECIAL);
  ASSERT_NE(special, nullptr);
  EXPECT_EQ(output_section_stmt_next(first, ONLY_IF_RW), rw);
  // A constraint of -1 hides a statement from lookups with constraint 0. Hiding the first gives
  // the SPECIAL one, and hiding that too gives the ONLY_IF_RW one.
  first->constraint = -1;
  EXPECT_EQ(stmt_find_output_section(".data", 0, false), special);
  special->constraint = -1;
  EXPECT_EQ(stmt_find_output_section(".data", 0, false), rw);
}

TEST_F(Parser_test, version_scripts)
{
  parse_text("VERSION { V1 { global: foo; \"quoted*\"; local: *; }; V2 { bar; extern \"C++\" { \"ns::f\"; ns::*; }; } V1; }");
  version_node* v1 = link_info.version_list;
  ASSERT_NE(v1, nullptr);
  version_node* v2 = v1->next;
  ASSERT_NE(v2, nullptr);
  EXPECT_STREQ(v1->name, "V1");
  // Versions are numbered 1 and 2 in order, and the trailing V1 on V2 becomes V2's only
  // dependency.
  EXPECT_EQ(v1->vernum, 1u);
  EXPECT_EQ(v2->vernum, 2u);
  EXPECT_EQ(v1->deps, nullptr);
  ASSERT_NE(v2->deps, nullptr);
  EXPECT_EQ(v2->deps->node, v1);
  EXPECT_NE(lang_version_match(&v1->globals, nullptr, "foo"), nullptr);
  // A quoted pattern is literal, so the * in it matches only itself and not quotedX.
  EXPECT_NE(lang_version_match(&v1->globals, nullptr, "quoted*"), nullptr);
  EXPECT_EQ(lang_version_match(&v1->globals, nullptr, "quotedX"), nullptr);
  // local: * in V1 matches any name.
  EXPECT_NE(lang_version_match(&v1->locals, nullptr, "anything"), nullptr);
  // extern "C++" patterns are matched against demangled names. _ZN2ns1fE matches the literal
  // ns::f, and _ZN2ns1gEi matches the glob ns::*.
  version_pattern* f = lang_version_match(&v2->globals, nullptr, "_ZN2ns1fE");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->pattern, "ns::f");
  EXPECT_TRUE(f->literal);
  EXPECT_EQ(f->mask, lang_cplus);
  version_pattern* g = lang_version_match(&v2->globals, nullptr, "_ZN2ns1gEi");
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->pattern, "ns::*");
  EXPECT_FALSE(g->literal);
}

TEST_F(Parser_test, version_script_errors_name_their_context)
{
  Child_result r = run_in_child([] { parse_text("V1 { global: foo }", 3, "v.map"); });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.error_text, "kestrin:v.map:1: syntax error in VERSION script\n");
  Child_result d = run_in_child([] { parse_text("{ foo }", 4, "d.list"); });
  EXPECT_EQ(d.error_text, "kestrin:d.list:1: syntax error in dynamic list\n");
  Child_result s = run_in_child([] { parse_text("SECTIONS { .text : { *(.text) } }\n}\n", 1, "bad.t"); });
  EXPECT_EQ(s.error_text, "kestrin:bad.t:2: syntax error\n");
}

TEST_F(Parser_test, dynamic_lists_and_defsym)
{
  // Both blocks feed one dynamic list, newest pattern first: baz, then bar* and foo.
  parse_text("{ foo; bar*; };\n{ baz; };", 4);
  ASSERT_NE(link_info.dyn_list, nullptr);
  std::vector<std::string> patterns;
  for (version_pattern* p = link_info.dyn_list->head.list; p != nullptr; p = p->next)
    patterns.push_back(p->pattern);
  EXPECT_EQ(patterns, (std::vector<std::string>{"baz", "bar*", "foo"}));

  // Selector 5 parses one --defsym expression. It arrives as the last top-level statement, an
  // assignment without hidden set.
  parse_text("sym=base+0x10", 5, "--defsym");
  exp_node* e = as<assignment_stmt>(top_level().back())->exp;
  EXPECT_EQ(e->cls, exp_class_assign);
  EXPECT_STREQ(e->assign.dst, "sym");
  EXPECT_EQ(e->assign.src->code, '+');
  EXPECT_EQ(e->assign.hidden, 0);
}

TEST_F(Parser_test, mri_scripts_build_output_sections)
{
  struct mri_case {
    const char* script;
    std::vector<std::pair<std::string, uint64_t>> sections;  // name and address (~0 for ".")
    std::vector<section_type> types;
  };
  const uint64_t dot = ~uint64_t(0);
  // LOAD alone creates no output section. BASE followed directly by SECT gives the section 0x8000,
  // but with a LOAD between them the SECT address 0x1000 stands. ORDER adds sections without a
  // constant address. A second SECT for the same section keeps 0x200. ABSOLUTE then ORDER makes
  // .bss noload.
  const mri_case cases[] = {
      {"LOAD a.o\nLOAD b.o\n", {}, {}},
      {"SECT .text 0x1000\nSECT .data 0x2000\n", {{".text", 0x1000}, {".data", 0x2000}}, {normal_section, normal_section}},
      {"BASE 0x8000\nSECT .text 0x1000\n", {{".text", 0x8000}}, {normal_section}},
      {"BASE 0x8000\nLOAD a.o\nSECT .text 0x1000\n", {{".text", 0x1000}}, {normal_section}},
      {"ORDER .data .text\nSECT .text 0x1000\n", {{".data", dot}, {".text", 0x1000}}, {normal_section, normal_section}},
      {"ABSOLUTE .text\nORDER .text .bss\n", {{".text", dot}, {".bss", dot}}, {normal_section, noload_section}},
      {"SECT .text 0x100\nSECT .text 0x200\n", {{".text", 0x200}}, {normal_section}},
  };
  for (const mri_case& c : cases) {
    reset_kestrin_state();
    parse_text(c.script, 2, "m.mri");
    std::vector<std::pair<std::string, uint64_t>> got;
    std::vector<section_type> types;
    for (output_section_stmt* os = output_sections; os != nullptr; os = os->next) {
      if (os == abs_section_stmt)
        continue;
      // Any address that is not a constant is reported as dot.
      uint64_t address = os->addr_tree->cls == exp_class_constant ? os->addr_tree->constant.value : dot;
      got.emplace_back(os->name, address);
      types.push_back(os->sectype);
    }
    EXPECT_EQ(got, c.sections) << c.script;
    EXPECT_EQ(types, c.types) << c.script;
  }
}

TEST_F(Parser_test, mri_alias_public_and_unknown_words)
{
  // ALIAS makes .text also select .code as its second child. NAME sets the output file. EXTERN a,
  // b appends both names, and CHIP passes without stopping the parse.
  parse_text("ALIAS .text, .code\nPUBLIC begin = 0x10\nNAME out.x\nSECT .text 0\nEXTERN a, b\nCHIP 68000\n", 2);
  output_section_stmt* text = stmt_find_output_section(".text", 0, false);
  ASSERT_NE(text, nullptr);
  std::vector<stmt*> body = statements_of(&text->children);
  ASSERT_EQ(body.size(), 2u);
  EXPECT_STREQ(as<section_selector_stmt>(body[1])->specs->spec.name, ".code");
  EXPECT_STREQ(output_filename_recorded, "out.x");
  EXPECT_STREQ(undefined_symbols->next->name, "b");
  // An unknown keyword or an unknown FORMAT type ends the child with a message.
  Child_result r = run_in_child([] { parse_text("BOGUS x\n", 2); });
  EXPECT_EQ(r.error_text, "kestrin: unrecognised keyword in MRI style script 'BOGUS'\n");
  Child_result f = run_in_child([] { parse_text("FORMAT X\n", 2); });
  EXPECT_EQ(f.error_text, "kestrin: unknown format type X\n");
}

TEST_F(Parser_test, every_builtin_script_parses)
{
  // Every built-in script variant, in both byte orders, must parse, record the matching output
  // format, and have a .text section.
  for (bool big : {false, true}) {
    for (int v = 0; v < script_variant_count; ++v) {
      // State is reset before each script because parsing adds to the global lists and tables.
      reset_kestrin_state();
      const char* text = builtin_script_text(static_cast<script_variant>(v), big);
      parse_text(text, 1, "built in linker script");
      EXPECT_STREQ(output_format_recorded, big ? "elf32-bigarm" : "elf32-littlearm");
      EXPECT_NE(stmt_find_output_section(".text", 0, false), nullptr) << text;
    }
  }
}

TEST_F(Parser_test, include_reads_a_script_file)
{
  char dir[] = "/tmp/kestrin-include-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string inner = std::string(dir) + "/inner.t";
  FILE* f = fopen(inner.c_str(), "w");
  fputs("*(.inner)\n", f);
  fclose(f);
  // INCLUDE inside an output section puts the file's selectors before the ones that follow it.
  parse_text("SECTIONS { .text : { INCLUDE " + inner + " *(.after) } }");
  output_section_stmt* text = stmt_find_output_section(".text", 0, false);
  std::vector<stmt*> body = statements_of(&text->children);
  ASSERT_EQ(body.size(), 2u);
  EXPECT_STREQ(as<section_selector_stmt>(body[0])->specs->spec.name, ".inner");
  EXPECT_STREQ(as<section_selector_stmt>(body[1])->specs->spec.name, ".after");
  // A missing include file is fatal, and the message carries the system's error text.
  Child_result r = run_in_child([] { parse_text("INCLUDE /nonexistent/x.t"); });
  EXPECT_EQ(r.error_text, "kestrin: cannot open linker script file /nonexistent/x.t: No such file or directory\n");
  remove(inner.c_str());
  rmdir(dir);
}

} // namespace
} // namespace quarn::kestrin
