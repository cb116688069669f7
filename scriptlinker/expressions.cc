// Expression trees: construction with folding, evaluation by phase, the
// definedness table and printing.
#include "scriptlinker/expressions.h"

#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "common/alloc.h"
#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/scanner.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"

namespace quarn::kestrin
{

// absolute_section marks absolute values and is compared by address throughout. Its vma is 0, so
// adding it changes nothing. undefined_section is a context that assign_dot refuses to move dot
// in.
section_ref absolute_section = {"*ABS*", nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, false, nullptr};
section_ref undefined_section = {"*UND*", nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, false, nullptr};

// fold leaves every result in eval_state.result. Callers set the phase, section and dot before
// evaluating.
eval_state_t eval_state;
// Stands for an assignment source that names more than one symbol, so assign_symbol copies no
// symbol type.
static script_symbol several_symbols_mark;
script_symbol* const several_symbols = &several_symbols_mark;
segment_record* segments;
// Only its low 8 bits are stored and compared in the definedness records.
unsigned statement_iteration;

namespace
{

// Created on the first symbol_lookup. symbol_table_reset deletes only this map.
std::unordered_map<std::string, script_symbol*>* symbols;

// One record per name assigned by a script. iteration holds the low 8 bits of statement_iteration
// at the last assignment. by_object marks a name an object file defined first. final_section, when
// not absolute, is the section exp_finish rebases the symbol into.
struct definedness {
  section_ref* final_section;
  unsigned iteration;
  bool by_object;
};
std::unordered_map<std::string, definedness>* definitions;

// Nodes come zeroed from stmt_alloc with the scanner's current position. The operator constructors
// overwrite that position with their first operand's.
exp_node* new_node(int code, exp_class cls)
{
  auto* n = static_cast<exp_node*>(stmt_alloc(sizeof(exp_node)));
  memset(static_cast<void*>(n), 0, sizeof *n);
  n->code = code;
  n->cls = cls;
  n->line = script_line_number;
  n->file = lex_current_file();
  return n;
}

script_position position_of(const exp_node* node) { return script_position{node->file, node->line}; }

// A result with no section, which callers treat as relative to the current context. make_abs and
// exp_get_address add 0 for it.
void new_number(uint64_t value)
{
  eval_state.result = exp_value{value, nullptr, nullptr, 1};
}

void new_rel(uint64_t value, section_ref* section)
{
  eval_state.result = exp_value{value, nullptr, section, 1};
}

// Turns an absolute address into an offset in the current section. For example, dot 0x8100 in a
// section at vma 0x8000 gives 0x100 in that section. eval_state.section must not be null here.
void new_rel_from_abs(uint64_t value)
{
  section_ref* s = eval_state.section;
  eval_state.result = exp_value{value - s->vma, nullptr, s, 1};
  eval_state.rel_from_abs = true;
}

// Adds the section's vma, if any, and marks the result absolute.
void make_abs()
{
  if (eval_state.result.section != nullptr)
    eval_state.result.value += eval_state.result.section->vma;
  eval_state.result.section = &absolute_section;
  eval_state.rel_from_abs = false;
}

// Alignments of 0 and 1 leave the value unchanged. Division also handles non-powers of two, so
// (0x1234, 0x1000) gives 0x2000 and (10, 3) gives 12. Values near the top of the range wrap.
uint64_t align_up(uint64_t value, uint64_t align)
{
  if (align <= 1)
    return value;
  return (value + align - 1) / align * align;
}

// Returns the smallest n with 2^n >= value. For example 5 gives 3 and 8 gives 3, while 0 and 1
// give 0. Values above 2^63 stop at 64.
uint64_t log2ceil(uint64_t value)
{
  uint64_t n = 0;
  while (n < 64 && (uint64_t(1) << n) < value)
    ++n;
  return value <= 1 ? 0 : n;
}

void fold(const exp_node* node);

// Each case rewrites the folded operand in place. An invalid operand makes the whole result
// invalid.
void fold_unary(const exp_node* node)
{
  fold(node->unary.operand);
  if (!eval_state.result.valid)
    return;
  exp_value& r = eval_state.result;
  switch (node->code) {
  case '-':
    r.value = uint64_t(0) - r.value;
    break;
  case '~':
    r.value = ~r.value;
    break;
  case '!':
    r.value = r.value == 0 ? 1 : 0;
    break;
  // The unary ALIGN aligns dot, not its operand, and gives a result relative to the current
  // section. Outside a phase it cannot be known.
  case ALIGN_K:
    if (eval_state.phase == eval_phase_none)
      r.valid = 0;
    else
      new_rel_from_abs(align_up(eval_state.dot, r.value));
    break;
  case ABSOLUTE:
    make_abs();
    break;
  case NEXT:
    if (eval_state.phase == eval_phase_none) {
      r.valid = 0;
    } else {
      make_abs();
      r.value = align_up(eval_state.dot, r.value);
    }
    break;
  case LOG2CEIL:
    new_number(log2ceil(r.value));
    break;
  // Valid only in an absolute context during a phase. In data-segment phase 1 or 2 it records the
  // end and moves to phase 3. Phases 0 and 3 make it invalid, and phase 4 or above leaves the
  // value as it is.
  case DATA_SEGMENT_END:
    if (eval_state.phase == eval_phase_none || eval_state.section != &absolute_section) {
      r.valid = 0;
    } else if (eval_state.dataseg.phase == 1 || eval_state.dataseg.phase == 2) {
      eval_state.dataseg.end = r.value;
      eval_state.dataseg.phase = 3;
    } else if (eval_state.dataseg.phase < 4) {
      r.valid = 0;
    }
    break;
  default:
    kestrin_unreachable();
  }
}

// The first operand is the default address and the second a name node. The first segment record
// with that name supplies the address instead and is marked used. The page-size warning is issued
// only while the record is still unused.
void fold_segment_start(const exp_node* node)
{
  fold(node->binary.first);
  if (!eval_state.result.valid)
    return;
  uint64_t value = eval_state.result.value;
  const char* name = node->binary.second->name.name;
  for (segment_record* seg = segments; seg != nullptr; seg = seg->next) {
    if (strcmp(seg->name, name) != 0)
      continue;
    if (!seg->used && link_config.demand_paged && link_config.max_page_size != 0 &&
        seg->value % link_config.max_page_size != 0)
      msg_error(_("%P: warning: address of `%s' isn't multiple of maximum page size\n"), name);
    seg->used = true;
    value = seg->value;
    break;
  }
  new_rel_from_abs(value);
}

// relro is recorded even when the result turns out invalid. The state changes below only happen in
// an absolute context during a phase.
void fold_data_segment(const exp_node* node, const exp_value& lhs, const exp_value& rhs)
{
  data_segment_state& ds = eval_state.dataseg;
  exp_value& r = eval_state.result;
  if (node->code == DATA_SEGMENT_ALIGN)
    ds.relro = 1;
  else {
    ds.relro_offset = rhs.value;
    ds.relro = 2;
  }
  if (eval_state.phase == eval_phase_none || eval_state.section != &absolute_section) {
    r.valid = 0;
    return;
  }
  uint64_t dot = eval_state.dot;
  if (node->code == DATA_SEGMENT_ALIGN) {
    uint64_t maxpage = lhs.value;
    uint64_t commonpage = rhs.value;
    // The masks assume power-of-two page sizes.
    uint64_t v = align_up(dot, maxpage);
    if (ds.phase == 4) {
      r.value = ds.base;
    } else if (ds.phase == 5) {
      // For example dot 0x1234, max page 0x1000 and common page 0x400 give 0x2000 + ((0x1234 +
      // 0x3ff) & 0xc00) = 0x2400.
      r.value = v;
      if (commonpage < maxpage)
        r.value += (dot + commonpage - 1) & (maxpage - commonpage);
    } else {
      // This keeps dot's offset within the page. For example dot 0x1234 and max page 0x1000 give
      // 0x2000 + 0x234 = 0x2234. The first such call records the base and page sizes and enters
      // phase 1. Phase 6 is accepted again, while a second call in phases 1 to 3 is invalid.
      r.value = v + (dot & (maxpage - 1));
      if (ds.phase == 0) {
        ds.base = r.value;
        ds.pagesize = commonpage;
        ds.maxpagesize = maxpage;
        ds.relro_end = 0;
        ds.phase = 1;
      } else if (ds.phase != 6) {
        r.valid = 0;
      }
    }
    return;
  }
  // DATA_SEGMENT_RELRO_END: first operand the expression, second the offset.
  uint64_t e = lhs.value;
  uint64_t offset = rhs.value;
  // Phase 1 records the relro end and moves to phase 2. In phase 4 the end is rounded up to a
  // common page and the result shifted back by the offset. For example e 0x2f10, offset 8 and page
  // 0x1000 give end 0x3000 and result 0x2ff8.
  if (ds.phase == 1) {
    ds.relro_end = e + offset;
    r.value = e;
    ds.phase = 2;
  } else if (ds.phase == 4) {
    ds.relro_end = e + offset;
    if (ds.pagesize != 0 && ds.relro_end % ds.pagesize != 0) {
      ds.relro_end = align_up(ds.relro_end, ds.pagesize);
      r.value = ds.relro_end - offset;
    } else {
      r.value = e;
    }
  } else if (ds.phase == 5 || ds.phase == 6) {
    r.value = e;
  } else {
    r.valid = 0;
  }
}

void fold_binary(const exp_node* node)
{
  // SEGMENT_START is routed first because its second operand is a name, not a value to fold.
  if (node->code == SEGMENT_START) {
    fold_segment_start(node);
    return;
  }
  fold(node->binary.first);
  exp_value lhs = eval_state.result;
  fold(node->binary.second);
  exp_value rhs = eval_state.result;
  if (!lhs.valid || !rhs.valid) {
    eval_state.result.valid = 0;
    return;
  }
  // Merge the sections.
  if (lhs.section != nullptr && rhs.section != nullptr && lhs.section != rhs.section) {
    lhs.value += lhs.section->vma;
    rhs.value += rhs.section->vma;
    lhs.section = rhs.section = &absolute_section;
  }
  bool same = lhs.section == rhs.section;
  section_ref* merged = lhs.section != nullptr ? lhs.section : rhs.section;
  // Operands in the same section, or both without one, give a plain number, or an absolute one in
  // an absolute context. Otherwise the one section present is used. MAX, MIN, ALIGN and the
  // data-segment forms then take that section explicitly.
  section_ref* rule_a = same ? (eval_state.section == &absolute_section ? &absolute_section : nullptr)
                             : merged;
  exp_value& r = eval_state.result;
  r = exp_value{0, nullptr, rule_a, 1};
  // The signed copies are used only by / and %.
  int64_t a = static_cast<int64_t>(lhs.value);
  int64_t b = static_cast<int64_t>(rhs.value);
  switch (node->code) {
  case '+':
    r.value = lhs.value + rhs.value;
    break;
  case '-':
    r.value = lhs.value - rhs.value;
    break;
  case '*':
    r.value = lhs.value * rhs.value;
    break;
  case '/':
  case '%':
    // Division by zero is reported in every phase but mark. The result is 0 either way.
    if (b == 0) {
      if (eval_state.phase != eval_phase_mark) {
        script_position where = position_of(node->binary.second);
        msg_error(node->code == '/' ? _("%F%P:%pS / by zero\n") : _("%F%P:%pS %% by zero\n"), &where);
      }
      r.value = 0;
    } else if (b == -1) {
      // The most negative value divided by -1 does not fit; wrap it.
      r.value = node->code == '/' ? uint64_t(0) - lhs.value : 0;
    } else {
      r.value = static_cast<uint64_t>(node->code == '/' ? a / b : a % b);
    }
    break;
  case LSHIFT:
    // Shifts of 64 or more give 0 rather than the undefined behaviour of a C++ shift.
    r.value = rhs.value >= 64 ? 0 : lhs.value << rhs.value;
    break;
  case RSHIFT:
    r.value = rhs.value >= 64 ? 0 : lhs.value >> rhs.value;
    break;
  case '&':
    r.value = lhs.value & rhs.value;
    break;
  case '^':
    r.value = lhs.value ^ rhs.value;
    break;
  case '|':
    r.value = lhs.value | rhs.value;
    break;
  case EQ:
  case NE:
  case '<':
  case '>':
  case LE:
  // Comparisons are unsigned. They and the logical operators give plain numbers through
  // new_number.
  case GE: {
    uint64_t x = lhs.value, y = rhs.value;
    bool t = node->code == EQ   ? x == y
             : node->code == NE ? x != y
             : node->code == '<' ? x < y
             : node->code == '>' ? x > y
             : node->code == LE  ? x <= y
                                 : x >= y;
    new_number(t ? 1 : 0);
    break;
  }
  // Both operands were already folded, so neither side short-circuits.
  case ANDAND:
    new_number(lhs.value != 0 && rhs.value != 0 ? 1 : 0);
    break;
  case OROR:
    new_number(lhs.value != 0 || rhs.value != 0 ? 1 : 0);
    break;
  case MAX_K:
    r.value = lhs.value > rhs.value ? lhs.value : rhs.value;
    r.section = merged;
    break;
  case MIN_K:
    r.value = lhs.value < rhs.value ? lhs.value : rhs.value;
    r.section = merged;
    break;
  case ALIGN_K:
    r.value = align_up(lhs.value, rhs.value);
    r.section = merged;
    break;
  case DATA_SEGMENT_ALIGN:
  case DATA_SEGMENT_RELRO_END:
    r.section = merged;
    fold_data_segment(node, lhs, rhs);
    break;
  default:
    kestrin_unreachable();
  }
}

// The first symbol named becomes the source, and any different second one turns it into
// several_symbols.
void note_assign_source(script_symbol* sym)
{
  if (eval_state.assign_src == nullptr)
    eval_state.assign_src = sym;
  else if (eval_state.assign_src != sym)
    eval_state.assign_src = several_symbols;
}

bool is_defined(const script_symbol* sym) { return sym->kind == sym_defined || sym->kind == sym_defweak; }

// The result starts invalid, and a case that finds nothing leaves it that way.
void fold_name(const exp_node* node)
{
  eval_state.result = exp_value{0, nullptr, nullptr, 0};
  const char* name = node->name.name;
  switch (node->code) {
  case SIZEOF_HEADERS:
    // headers_used is set even outside a phase. The value is 0 without a hook.
    link_info.headers_used = true;
    if (eval_state.phase != eval_phase_none)
      new_number(sizeof_headers_hook != nullptr ? sizeof_headers_hook() : 0);
    break;
  // Defined, weak-defined and common symbols count. When a script assignment defined the symbol
  // and no object did, it counts only if that assignment was recorded in the current iteration.
  case DEFINED: {
    script_symbol* sym = symbol_lookup(name, false);
    bool defined = sym != nullptr && (is_defined(sym) || sym->kind == sym_common);
    if (defined && sym->script_def) {
      auto it = definitions->find(name);
      if (it != definitions->end() && !it->second.by_object)
        defined = it->second.iteration == (statement_iteration & 0xff);
    }
    new_number(defined ? 1 : 0);
    break;
  }
  case NAME:
    if (strcmp(name, ".") == 0) {
      new_rel_from_abs(eval_state.dot);
      break;
    } else {
      // Created if missing, so sym is never null here.
      script_symbol* sym = symbol_lookup(name, true);
      if (is_defined(sym)) {
        section_ref* in = sym->section;
        section_ref* out = in == &absolute_section ? &absolute_section : in->output_section;
        // A symbol in a section without an output section gives a value relative to its input
        // section up to the mark phase. After that it is an error.
        if (out == nullptr) {
          if (eval_state.phase <= eval_phase_mark) {
            new_rel(sym->value, in);
          } else {
            script_position where = position_of(node);
            msg_error(_("%X%P:%pS: unresolvable symbol `%s' referenced in expression\n"), &where, name);
          }
        } else if (out == &absolute_section) {
          uint64_t v = sym->value + (in == &absolute_section ? 0 : in->output_offset);
          if (eval_state.section == &absolute_section)
            new_rel(v, &absolute_section);
          else
            new_number(v);
        } else {
          new_rel(sym->value + in->output_offset, out);
        }
      } else if (eval_state.phase == eval_phase_final ||
                 (eval_state.phase != eval_phase_mark && eval_state.assigning_to_dot)) {
        script_position where = position_of(node);
        msg_error(_("%F%P:%pS: undefined symbol `%s' referenced in expression\n"), &where, name);
      } else if (sym->kind == sym_new) {
        sym->kind = sym_undefined;
        sym->on_undefs = true;
      }
      note_assign_source(sym);
      // For a self-reference such as "x = x + 1", the assignment proceeds only if x is an absolute
      // symbol assigned in this iteration. Clearing assign_name makes assign_symbol drop the
      // assignment outside the final and map phases.
      if (eval_state.assign_name != nullptr && strcmp(eval_state.assign_name, name) == 0) {
        auto it = definitions->find(name);
        bool ok = is_defined(sym) && sym->section == &absolute_section && it != definitions->end() &&
                  it->second.iteration == (statement_iteration & 0xff);
        if (!ok)
          eval_state.assign_name = nullptr;
      }
    }
    break;
  case SIZEOF:
  case ALIGNOF:
  case ADDR:
  case LOADADDR: {
    if (eval_state.phase == eval_phase_none)
      break;
    output_section_stmt* os = stmt_find_output_section(name, 0, false);
    // A missing section is fatal only in the final phase. SIZEOF and ALIGNOF then give 0, and ADDR
    // and LOADADDR stay invalid.
    if (os == nullptr) {
      if (eval_state.phase == eval_phase_final) {
        script_position where = position_of(node);
        msg_error(_("%F%P:%pS: undefined section `%s' referenced in expression\n"), &where, name);
      }
      if (node->code == SIZEOF || node->code == ALIGNOF)
        new_number(0);
      break;
    }
    if (node->code == SIZEOF || node->code == ALIGNOF) {
      if (os->bfd_section != nullptr)
        new_number(node->code == SIZEOF ? os->bfd_section->size
                                        : uint64_t(1) << os->bfd_section->alignment_power);
      else
        new_number(0);
    } else if (node->code == ADDR) {
      // ADDR is offset 0 in the section, valid only once its vma is set.
      if (os->vma_done && os->bfd_section != nullptr)
        new_rel(0, os->bfd_section);
    } else if (os->lma_done && os->bfd_section != nullptr) {
      // An explicit load address expression is folded and made absolute. Otherwise the section's
      // lma is used.
      if (os->load_base != nullptr) {
        fold(os->load_base);
        if (eval_state.result.valid)
          make_abs();
      } else {
        new_rel(os->bfd_section->lma, &absolute_section);
      }
    }
    break;
  }
  case ORIGIN:
  case LENGTH: {
    memory_region* region = nullptr;
    // Searches every region's names and aliases. The first region with a matching name is used.
    for (memory_region* r = memory_regions; r != nullptr && region == nullptr; r = r->next)
      for (region_name* n = &r->names; n != nullptr; n = n->next)
        if (strcmp(n->name, name) == 0) {
          region = r;
          break;
        }
    if (region == nullptr) {
      script_position where = position_of(node);
      msg_error(_("%F%P:%pS: undefined MEMORY region `%s' referenced in expression\n"), &where, name);
      break;
    }
    if (node->code == ORIGIN)
      new_rel_from_abs(region->origin);
    else
      new_number(region->length);
    break;
  }
  case CONSTANT:
    if (strcmp(name, "MAXPAGESIZE") == 0)
      new_number(link_config.max_page_size);
    else if (strcmp(name, "COMMONPAGESIZE") == 0)
      new_number(link_config.common_page_size);
    else {
      script_position where = position_of(node);
      msg_error(_("%F%P:%pS: unknown constant `%s' referenced in expression\n"), &where, name);
    }
    break;
  default:
    kestrin_unreachable();
  }
}

// True for a literal 0 or a name assigned absolute 0 in the current iteration.
bool is_zero_form(const exp_node* e)
{
  if (e->cls == exp_class_constant)
    return e->constant.value == 0;
  if (e->cls == exp_class_name && e->code == NAME) {
    auto it = definitions->find(e->name.name);
    script_symbol* sym = symbol_lookup(e->name.name, false);
    return it != definitions->end() && it->second.iteration == (statement_iteration & 0xff) &&
           sym != nullptr && sym->section == &absolute_section && sym->value == 0;
  }
  return false;
}

// Matches dot assignments that leave an empty section empty: "0", ". + 0", and "ALIGN(. != 0 ? x :
// 1)" with any x. When it returns true, assign_dot does not mark the section kept.
bool keeps_empty_section(const exp_node* src)
{
  if (is_zero_form(src))
    return true;
  if (src->cls == exp_class_binary && src->code == '+' && src->binary.first->cls == exp_class_name &&
      strcmp(src->binary.first->name.name ? src->binary.first->name.name : "", ".") == 0 &&
      is_zero_form(src->binary.second))
    return true;
  if (src->cls == exp_class_unary && src->code == ALIGN_K && src->unary.operand->cls == exp_class_trinary) {
    const exp_node* t = src->unary.operand;
    const exp_node* c = t->trinary.cond;
    return c->cls == exp_class_binary && c->code == NE && c->binary.first->cls == exp_class_name &&
           c->binary.first->name.name != nullptr && strcmp(c->binary.first->name.name, ".") == 0 &&
           c->binary.second->cls == exp_class_constant && c->binary.second->constant.value == 0 &&
           t->trinary.if_false->cls == exp_class_constant && t->trinary.if_false->constant.value == 1;
  }
  return false;
}

void assign_dot(const exp_node* node)
{
  script_position where = position_of(node);
  if (node->cls == exp_class_provide)
    msg_error(_("%F%P:%pS can not PROVIDE assignment to location counter\n"), &where);
  if (eval_state.phase == eval_phase_none) {
    eval_state.result.valid = 0;
    return;
  }
  // While set, fold_name treats undefined symbols in the source as fatal outside mark.
  eval_state.assigning_to_dot = true;
  fold(node->assign.src);
  eval_state.assigning_to_dot = false;
  exp_value r = eval_state.result;
  bool in_output = eval_state.section != &absolute_section && eval_state.section != &undefined_section;
  // In mark, any dot assignment inside an output section marks it kept, unless the value is 0 from
  // one of the forms above. Invalid values are skipped quietly in mark and fatal in every other
  // phase.
  if (eval_state.phase == eval_phase_mark) {
    if (in_output && !(r.valid && r.value == 0 && keeps_empty_section(node->assign.src)))
      eval_state.section->keep = true;
    if (!r.valid || eval_state.section == &undefined_section)
      return;
  } else if (!r.valid || eval_state.section == &undefined_section) {
    msg_error(_("%F%P:%pS invalid assignment to location counter\n"), &where);
  }
  if (eval_state.dot_ptr == nullptr)
    msg_error(_("%F%P:%pS assignment to location counter invalid outside of SECTIONS\n"), &where);
  // dot moves only in an absolute context or in the mark and allocate phases. Other phases
  // evaluate without moving it.
  if (eval_state.section == &absolute_section || eval_state.phase == eval_phase_mark ||
      eval_state.phase == eval_phase_allocate) {
    // A section-less value counts from the current section. For example ". = 0x20" inside .data at
    // vma 0x9000 gives 0x9020. Moving backwards is an error only inside output sections.
    section_ref* base = r.section != nullptr ? r.section : eval_state.section;
    uint64_t next = r.value + base->vma;
    if (eval_state.section != &absolute_section && next < eval_state.dot)
      msg_error(_("%F%P:%pS cannot move location counter backwards (from %V to %V)\n"), &where,
                eval_state.dot, next);
    eval_state.dot = next;
    *eval_state.dot_ptr = next;
  }
}

void assign_symbol(exp_node* node)
{
  const char* name = node->assign.dst;
  // PROVIDE only acts on an existing symbol that is new, undefined, undefined weak or
  // linker-defined. The lookup does not create names nobody referenced.
  if (node->cls == exp_class_provide) {
    script_symbol* sym = symbol_lookup(name, false);
    if (sym == nullptr ||
        (sym->kind != sym_new && sym->kind != sym_undefined && sym->kind != sym_undefweak &&
         !sym->linker_def))
      return;
  }
  eval_state.assign_name = name;
  eval_state.assign_src = nullptr;
  fold(node->assign.src);
  // Outside the final and map phases, a self-reference cleared by fold_name drops the assignment.
  if (!(eval_state.phase == eval_phase_final || eval_state.phase == eval_phase_map ||
        eval_state.assign_name != nullptr)) {
    eval_state.assign_name = nullptr;
    return;
  }
  // Once accepted, the node stops being a PROVIDE, so later passes skip the check above.
  if (node->cls == exp_class_provide)
    node->cls = exp_class_provided;
  script_symbol* sym = symbol_lookup(name, true);
  exp_value& r = eval_state.result;
  if (r.valid && r.section == nullptr)
    r.section = eval_state.section;
  // An invalid value gives a new symbol 0 in the current section. An existing symbol is left
  // unchanged.
  if (!r.valid) {
    if (sym->kind != sym_new) {
      eval_state.assign_name = nullptr;
      return;
    }
    r = exp_value{0, nullptr, eval_state.section, 1};
  }
  // by_object is set when an object file, not a script, already defined the symbol. Every
  // assignment then restamps the iteration.
  auto [it, made] = definitions->try_emplace(name, definedness{&absolute_section, 0, false});
  if (made && (is_defined(sym) || sym->kind == sym_common))
    it->second.by_object = true;
  else if (!sym->script_def && (is_defined(sym) || sym->kind == sym_common))
    it->second.by_object = true;
  it->second.final_section = &absolute_section;
  it->second.iteration = statement_iteration & 0xff;
  // A final-phase absolute value that came from a dot-relative one is remembered against dot's
  // section, so exp_finish can rebase it.
  if (eval_state.phase == eval_phase_final && eval_state.rel_from_abs && r.section == &absolute_section)
    it->second.final_section = dot_section();
  // The map phase changes nothing. It reports the symbol's current value and section.
  if (eval_state.phase == eval_phase_map) {
    if (is_defined(sym)) {
      r.value = sym->value;
      r.section = sym->section;
    }
    eval_state.assign_name = nullptr;
    return;
  }
  sym->kind = sym_defined;
  sym->value = r.value;
  sym->section = r.section;
  sym->script_def = true;
  sym->linker_def = node->line == 0;
  sym->rel_from_abs = eval_state.rel_from_abs;
  if (node->assign.hidden)
    sym->hidden = true;
  if (eval_state.assign_src != nullptr && eval_state.assign_src != several_symbols)
    sym->type = eval_state.assign_src->type;
  eval_state.assign_name = nullptr;
}

void fold(const exp_node* node)
{
  // A null node gives an invalid result.
  if (node == nullptr) {
    eval_state.result = exp_value{0, nullptr, nullptr, 0};
    return;
  }
  switch (node->cls) {
  case exp_class_constant:
    // The digit text travels with the value so exp_get_fill_pattern can use it.
    eval_state.result = exp_value{node->constant.value, node->constant.digits,
                                  eval_state.section == &absolute_section ? &absolute_section : nullptr, 1};
    break;
  case exp_class_section_value:
    if (eval_state.phase == eval_phase_none)
      eval_state.result = exp_value{0, nullptr, nullptr, 0};
    else
      new_rel(node->section_value.value + node->section_value.section->output_offset,
              node->section_value.section->output_section);
    break;
  case exp_class_trinary: {
    // Symbols in the condition do not count as the assignment's source. Only the chosen branch is
    // folded, and an invalid condition leaves the result invalid.
    script_symbol* saved = eval_state.assign_src;
    fold(node->trinary.cond);
    eval_state.assign_src = saved;
    if (eval_state.result.valid)
      fold(eval_state.result.value != 0 ? node->trinary.if_true : node->trinary.if_false);
    break;
  }
  case exp_class_unary:
    fold_unary(node);
    break;
  case exp_class_binary:
    fold_binary(node);
    break;
  case exp_class_name:
    fold_name(node);
    break;
  case exp_class_assert:
    fold(node->assertion.exp);
    // Assertions fail only in the final phase and only on a valid zero.
    if (eval_state.phase == eval_phase_final && eval_state.result.valid && eval_state.result.value == 0)
      msg_error(_("%X%P: %s\n"), node->assertion.message);
    break;
  case exp_class_assign:
  case exp_class_provide:
  case exp_class_provided:
    if (strcmp(node->assign.dst, ".") == 0)
      assign_dot(node);
    else
      assign_symbol(const_cast<exp_node*>(node));
    break;
  default:
    kestrin_unreachable();
  }
}

// Replaces the node in place with its value when it folds without dot. The digit text is dropped,
// so folded constants fill with 4 bytes.
exp_node* fold_constant(exp_node* node)
{
  exp_evaluate_no_dot(node);
  if (eval_state.result.valid) {
    node->code = INT;
    node->cls = exp_class_constant;
    node->constant.value = eval_state.result.value;
    node->constant.digits = nullptr;
  }
  return node;
}

} // namespace

void (*library_symbol_hook)(script_symbol* sym);
uint64_t (*sizeof_headers_hook)();

// Existing entries that are neither script-defined nor defined are passed to library_symbol_hook
// on each lookup. With the hook set, a record is made even when create is false, and freed again
// if the hook leaves it new.
script_symbol* symbol_lookup(const char* name, bool create)
{
  if (symbols == nullptr)
    symbols = new std::unordered_map<std::string, script_symbol*>();
  auto it = symbols->find(name);
  if (it != symbols->end()) {
    script_symbol* sym = it->second;
    if (library_symbol_hook != nullptr && !sym->script_def && !is_defined(sym))
      library_symbol_hook(sym);
    return sym;
  }
  if (!create && library_symbol_hook == nullptr)
    return nullptr;
  auto* sym = static_cast<script_symbol*>(xcalloc(1, sizeof(script_symbol)));
  sym->name = xstrdup(name);
  sym->kind = sym_new;
  if (library_symbol_hook != nullptr)
    library_symbol_hook(sym);
  if (!create && sym->kind == sym_new) {
    free(const_cast<char*>(sym->name));
    free(sym);
    return nullptr;
  }
  (*symbols)[name] = sym;
  return sym;
}

// Visits symbols in the map's unspecified order.
void for_each_script_symbol(void (*fn)(script_symbol* sym))
{
  if (symbols != nullptr)
    for (auto& entry : *symbols)
      fn(entry.second);
}

void symbol_table_reset()
{
  delete symbols;
  symbols = nullptr;
}

// Folds an operation on two constants at parse time, so "4 * 8" becomes 32. ALIGN and the
// data-segment forms are not folded, because they depend on dot or on evaluation state.
exp_node* exp_new_binary(int code, exp_node* first, exp_node* second)
{
  exp_node* n = new_node(code, exp_class_binary);
  n->line = first->line;
  n->file = first->file;
  n->binary.first = first;
  n->binary.second = second;
  if (first->cls == exp_class_constant && second->cls == exp_class_constant && code != ALIGN_K &&
      code != DATA_SEGMENT_ALIGN && code != DATA_SEGMENT_RELRO_END)
    return fold_constant(n);
  return n;
}

exp_node* exp_new_trinary(int code, exp_node* cond, exp_node* if_true, exp_node* if_false)
{
  exp_node* n = new_node(code, exp_class_trinary);
  n->line = cond->line;
  n->file = cond->file;
  n->trinary.cond = cond;
  n->trinary.if_true = if_true;
  n->trinary.if_false = if_false;
  if (cond->cls == exp_class_constant && if_true->cls == exp_class_constant &&
      if_false->cls == exp_class_constant)
    return fold_constant(n);
  return n;
}

exp_node* exp_new_unary(int code, exp_node* operand)
{
  exp_node* n = new_node(code, exp_class_unary);
  n->line = operand->line;
  n->file = operand->file;
  n->unary.operand = operand;
  // LOG2CEIL(5) and -1 fold to constants. ALIGN, NEXT, ABSOLUTE and DATA_SEGMENT_END are not
  // folded, because they depend on dot or on the evaluation context.
  if (operand->cls == exp_class_constant && code != ALIGN_K && code != NEXT && code != ABSOLUTE &&
      code != DATA_SEGMENT_END)
    return fold_constant(n);
  return n;
}

exp_node* exp_new_name(int code, const char* name)
{
  exp_node* n = new_node(code, exp_class_name);
  n->name.name = name;
  return n;
}

exp_node* exp_new_constant(uint64_t value) { return exp_new_big_constant(value, nullptr); }

exp_node* exp_new_big_constant(uint64_t value, const char* digits)
{
  exp_node* n = new_node(INT, exp_class_constant);
  n->constant.value = value;
  n->constant.digits = digits;
  return n;
}

exp_node* exp_new_section_value(section_ref* section, uint64_t value)
{
  exp_node* n = new_node(REL, exp_class_section_value);
  n->section_value.section = section;
  n->section_value.value = value;
  return n;
}

// The assignment takes its position from its source expression.
static exp_node* new_assign(exp_class cls, const char* name, exp_node* src, int hidden)
{
  exp_node* n = new_node('=', cls);
  n->line = src->line;
  n->file = src->file;
  n->assign.dst = name;
  n->assign.src = src;
  n->assign.hidden = hidden;
  return n;
}

exp_node* exp_new_assignment(const char* name, exp_node* src, int hidden)
{
  return new_assign(exp_class_assign, name, src, hidden);
}

// --defsym gives a plain, never hidden assignment.
exp_node* exp_new_defsym(const char* name, exp_node* src) { return new_assign(exp_class_assign, name, src, 0); }

exp_node* exp_new_provide(const char* name, exp_node* src, int hidden)
{
  return new_assign(exp_class_provide, name, src, hidden);
}

exp_node* exp_new_assert(exp_node* exp, const char* message)
{
  exp_node* n = new_node('!', exp_class_assert);
  n->line = exp->line;
  n->file = exp->file;
  n->assertion.exp = exp;
  n->assertion.message = message;
  return n;
}

// Uses eval_state exactly as the caller left it.
void exp_evaluate(const exp_node* node) { fold(node); }

// section must not be null. dot starts at 0 when there is no dot pointer.
void exp_evaluate_at(const exp_node* node, section_ref* section, uint64_t* dot_ptr)
{
  eval_state.dot = dot_ptr != nullptr ? *dot_ptr : 0;
  eval_state.section = section;
  eval_state.dot_ptr = dot_ptr;
  eval_state.rel_from_abs = false;
  fold(node);
}

// Evaluates in an absolute context with no dot pointer, so dot assignments are fatal once any
// phase is set.
void exp_evaluate_no_dot(const exp_node* node)
{
  eval_state.dot = 0;
  eval_state.section = &absolute_section;
  eval_state.dot_ptr = nullptr;
  eval_state.rel_from_abs = false;
  fold(node);
}

uint64_t exp_get_value(const exp_node* node, uint64_t deflt, const char* context)
{
  if (node == nullptr)
    return deflt;
  exp_evaluate_no_dot(node);
  if (eval_state.result.valid)
    return eval_state.result.value;
  // No error is given without a context or in the mark phase. The default is returned instead.
  if (context != nullptr && eval_state.phase != eval_phase_mark) {
    script_position where = position_of(node);
    msg_error(_("%F%P:%pS: nonconstant expression for %s\n"), &where, context);
  }
  return deflt;
}

int exp_get_align_power(const exp_node* node, const char* context)
{
  // An all-ones value means "none" and gives -1. Other values are rounded up, so 12 gives power 4.
  uint64_t v = exp_get_value(node, ~uint64_t(0), context);
  if (v == ~uint64_t(0))
    return -1;
  return static_cast<int>(log2ceil(v));
}

fill_pattern* exp_get_fill_pattern(const exp_node* node, fill_pattern* deflt, const char* context)
{
  if (node == nullptr)
    return deflt;
  exp_evaluate_no_dot(node);
  if (!eval_state.result.valid) {
    if (context != nullptr && eval_state.phase != eval_phase_mark) {
      script_position where = position_of(node);
      msg_error(_("%F%P:%pS: nonconstant expression for %s\n"), &where, context);
    }
    return deflt;
  }
  const char* digits = eval_state.result.digits;
  // Constants that kept their digit text become one byte per two hex digits, with an odd count
  // padded by a leading 0. For example "abc" gives 0x0a 0xbc. The caller owns the buffer.
  if (digits != nullptr && *digits != '\0') {
    size_t count = strlen(digits);
    size_t size = (count + 1) / 2;
    auto* fill = static_cast<fill_pattern*>(xmalloc(sizeof(fill_pattern) + size));
    fill->size = size;
    std::string padded = (count % 2 != 0 ? "0" : "") + std::string(digits);
    for (size_t i = 0; i < size; ++i) {
      auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
      fill->data[i] = static_cast<unsigned char>(hex(padded[2 * i]) << 4 | hex(padded[2 * i + 1]));
    }
    return fill;
  }
  // Other values give the low 32 bits in big-endian byte order, so 0x12345678 gives 12 34 56 78.
  auto* fill = static_cast<fill_pattern*>(xmalloc(sizeof(fill_pattern) + 4));
  fill->size = 4;
  uint32_t v = static_cast<uint32_t>(eval_state.result.value);
  for (int i = 0; i < 4; ++i)
    fill->data[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
  return fill;
}

uint64_t exp_get_address(const exp_node* node, uint64_t deflt, const char* context)
{
  if (node == nullptr)
    return deflt;
  exp_evaluate_no_dot(node);
  // Adds the section's vma. An invalid value falls through to exp_get_value, which evaluates again
  // and reports or returns the default.
  if (eval_state.result.valid)
    return eval_state.result.value +
           (eval_state.result.section != nullptr ? eval_state.result.section->vma : 0);
  return exp_get_value(node, deflt, context);
}

void exp_init()
{
  delete definitions;
  // 13 is only the initial bucket count.
  definitions = new std::unordered_map<std::string, definedness>(13);
  eval_state = eval_state_t();
  eval_state.phase = eval_phase_none;
  eval_state.section = &absolute_section;
  statement_iteration = 0;
}

void exp_finish()
{
  // Rebases each absolute script symbol recorded against a section. For example 0x9010 with a
  // section at vma 0x9000 becomes 0x10 in that section.
  for (auto& [name, d] : *definitions) {
    if (d.final_section == &absolute_section)
      continue;
    script_symbol* sym = symbol_lookup(name.c_str(), false);
    if (sym != nullptr && is_defined(sym) && sym->section == &absolute_section) {
      sym->value -= d.final_section->vma;
      sym->section = d.final_section;
    }
  }
}

void exp_free()
{
  delete definitions;
  definitions = nullptr;
}

namespace
{
struct operator_name {
  int code;
  const char* text;
};
// The codes must agree with the token values the grammar uses for these keywords and operators.
const operator_name operator_names[] = {
    {258, "int"},       {259, "NAME"},          {261, "+="},        {262, "-="},
    {263, "*="},        {264, "/="},            {265, "<<="},       {266, ">>="},
    {267, "&="},        {268, "|="},            {269, "||"},        {270, "&&"},
    {271, "=="},        {272, "!="},            {273, "<="},        {274, ">="},
    {275, "<<"},        {276, ">>"},            {359, "LOG2CEIL"},  {279, "ALIGN"},
    {280, "BLOCK"},     {282, "QUAD"},          {283, "SQUAD"},     {284, "LONG"},
    {285, "SHORT"},     {286, "BYTE"},          {287, "SECTIONS"},  {299, "SIZEOF_HEADERS"},
    {307, "MEMORY"},    {315, "DEFINED"},       {316, "TARGET"},    {317, "SEARCH_DIR"},
    {318, "MAP"},       {319, "ENTRY"},         {320, "NEXT"},      {322, "ALIGNOF"},
    {321, "SIZEOF"},    {323, "ADDR"},          {324, "LOADADDR"},  {386, "CONSTANT"},
    {352, "ABSOLUTE"},  {325, "MAX"},           {326, "MIN"},       {358, "ASSERT"},
    {366, "relocatable"}, {292, "DATA_SEGMENT_ALIGN"}, {293, "DATA_SEGMENT_RELRO_END"},
    {294, "DATA_SEGMENT_END"}, {334, "ORIGIN"}, {336, "LENGTH"},    {305, "SEGMENT_START"},
};
} // namespace

void exp_print_operator(int code, bool spaced)
{
  FILE* out = link_config.map_file;
  if (spaced)
    fputc(' ', out);
  bool found = false;
  for (const operator_name& op : operator_names)
    if (op.code == code) {
      fputs(op.text, out);
      found = true;
      break;
    }
  // Unlisted codes of 126 or below are printed as characters. Others print as "<code N>".
  if (!found) {
    if (code <= 126)
      fputc(code, out);
    else
      fprintf(out, "<code %d>", code);
  }
  if (spaced)
    fputc(' ', out);
}

void exp_print(const exp_node* node)
{
  // Printing falls back to stderr when no map file is open.
  if (link_config.map_file == nullptr)
    link_config.map_file = stderr;
  FILE* out = link_config.map_file;
  if (node == nullptr) {
    msg_map("NULL TREE\n");
    return;
  }
  switch (node->cls) {
  case exp_class_constant:
    msg_map("0x%v", node->constant.value);
    break;
  case exp_class_assign:
    fputs(node->assign.dst, out);
    exp_print_operator('=', true);
    exp_print(node->assign.src);
    break;
  case exp_class_provide:
  case exp_class_provided:
    msg_map("PROVIDE (%s = ", node->assign.dst);
    exp_print(node->assign.src);
    fputc(')', out);
    break;
  case exp_class_binary:
    if (node->code == ALIGN_K || node->code == DATA_SEGMENT_ALIGN || node->code == DATA_SEGMENT_RELRO_END ||
        node->code == MAX_K || node->code == MIN_K) {
      exp_print_operator(node->code, false);
      fputs(" (", out);
      exp_print(node->binary.first);
      fputs(", ", out);
      exp_print(node->binary.second);
      fputc(')', out);
    } else if (node->code == SEGMENT_START) {
      exp_print_operator(node->code, false);
      fputs(" (\"", out);
      exp_print(node->binary.second);
      fputs("\", ", out);
      exp_print(node->binary.first);
      fputc(')', out);
    } else {
      // All other binary operators print infix inside parentheses.
      fputc('(', out);
      exp_print(node->binary.first);
      exp_print_operator(node->code, true);
      exp_print(node->binary.second);
      fputc(')', out);
    }
    break;
  // The conditional prints without parentheses or spaces.
  case exp_class_trinary:
    exp_print(node->trinary.cond);
    fputc('?', out);
    exp_print(node->trinary.if_true);
    fputc(':', out);
    exp_print(node->trinary.if_false);
    break;
  case exp_class_unary:
    exp_print_operator(node->code, false);
    if (node->unary.operand != nullptr) {
      fputs(" (", out);
      exp_print(node->unary.operand);
      fputc(')', out);
    }
    break;
  case exp_class_assert:
    fputs("ASSERT (", out);
    exp_print(node->assertion.exp);
    msg_map(", %s)", node->assertion.message);
    break;
  case exp_class_name:
    if (node->code == NAME) {
      fputs(node->name.name, out);
    } else {
      exp_print_operator(node->code, false);
      if (node->name.name != nullptr)
        msg_map(" (%s)", node->name.name);
    }
    break;
  case exp_class_section_value:
    // The owning file, when there is one, is printed before the section name.
    if (node->section_value.section->owner != nullptr)
      msg_map("%pB:", node->section_value.section->owner);
    msg_map("%s+0x%v", node->section_value.section->name, node->section_value.value);
    break;
  default:
    kestrin_unreachable();
  }
}

} // namespace quarn::kestrin
