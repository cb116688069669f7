// Script expressions: the trees the parser builds, their evaluation in the
// phases of the placement engine, and their printing in the link map.
#ifndef QUARN_SCRIPTLINKER_EXPRESSIONS_H
#define QUARN_SCRIPTLINKER_EXPRESSIONS_H

#include <cstdint>

#include "scriptlinker/handles.h"

namespace quarn::kestrin
{

enum exp_class {
  exp_class_binary,
  exp_class_trinary,
  exp_class_unary,
  exp_class_name,
  exp_class_assign,
  exp_class_provide,
  exp_class_provided,
  exp_class_constant,
  exp_class_assert,
  exp_class_section_value
};

struct exp_node {
  int code;
  unsigned line;
  const char* file;
  exp_class cls;
  union {
    struct {
      exp_node* first;
      exp_node* second;
    } binary;
    struct {
      exp_node* cond;
      exp_node* if_true;
      exp_node* if_false;
    } trinary;
    struct {
      exp_node* operand;
    } unary;
    struct {
      const char* name;
    } name;
    struct {
      const char* dst;
      exp_node* src;
      int hidden;
    } assign;
    struct {
      uint64_t value;
      const char* digits;
    } constant;
    struct {
      exp_node* exp;
      const char* message;
    } assertion;
    struct {
      section_ref* section;
      uint64_t value;
    } section_value;
  };
};

struct exp_value {
  uint64_t value;
  const char* digits;
  section_ref* section;  // none: a plain number
  int valid;
};

enum eval_phase {
  eval_phase_none,
  eval_phase_mark,
  eval_phase_allocate,
  eval_phase_assign,
  eval_phase_final,
  eval_phase_map
};

struct stmt;

struct data_segment_state {
  int phase;  // 0 none, 1 align, 2 relro, 3 end, 4 relro adjust, 5 adjust, 6 done
  uint64_t base;
  uint64_t relro_offset;
  uint64_t relro_end;
  uint64_t end;
  uint64_t pagesize;
  uint64_t maxpagesize;
  int relro;  // 1 after DATA_SEGMENT_ALIGN, 2 after DATA_SEGMENT_RELRO_END
  // The assignments that hold those two: the relro part lies between
  // them. The first sizing pass that meets them fixes them.
  const stmt* relro_start_stmt;
  const stmt* relro_end_stmt;
};

struct script_symbol;

struct eval_state_t {
  eval_phase phase;
  exp_value result;
  uint64_t dot;
  uint64_t* dot_ptr;
  section_ref* section;
  const char* assign_name;
  script_symbol* assign_src;  // several_symbols when more than one
  bool assigning_to_dot;
  bool rel_from_abs;
  data_segment_state dataseg;
};
extern eval_state_t eval_state;
extern script_symbol* const several_symbols;

// The symbols scripts read and define.  The object-file library's link
// hash table stands behind it once inputs are loaded.
enum symbol_kind { sym_new, sym_undefined, sym_undefweak, sym_defined, sym_defweak, sym_common };
struct script_symbol {
  const char* name;
  symbol_kind kind;
  uint64_t value;
  section_ref* section;
  bool linker_def;
  bool script_def;
  bool rel_from_abs;
  bool hidden;
  bool on_undefs;
  int type;  // copied from the one symbol an assignment read
};
script_symbol* symbol_lookup(const char* name, bool create);
// Fills in a symbol the scripts have not defined from the link's own
// table; set once inputs are loaded.
extern void (*library_symbol_hook)(script_symbol* sym);
void for_each_script_symbol(void (*fn)(script_symbol* sym));
// The size of the file and program headers once the output is open.
extern uint64_t (*sizeof_headers_hook)();
void symbol_table_reset();

// Segment records of -Ttext-segment and its kin, read by SEGMENT_START.
struct segment_record {
  segment_record* next;
  const char* name;
  uint64_t value;
  bool used;
};
extern segment_record* segments;

// Statement iteration: the placement engine advances it before each walk.
extern unsigned statement_iteration;

exp_node* exp_new_binary(int code, exp_node* first, exp_node* second);
exp_node* exp_new_trinary(int code, exp_node* cond, exp_node* if_true, exp_node* if_false);
exp_node* exp_new_unary(int code, exp_node* operand);
exp_node* exp_new_name(int code, const char* name);
exp_node* exp_new_constant(uint64_t value);
exp_node* exp_new_big_constant(uint64_t value, const char* digits);
exp_node* exp_new_section_value(section_ref* section, uint64_t value);
exp_node* exp_new_assignment(const char* name, exp_node* src, int hidden);
exp_node* exp_new_defsym(const char* name, exp_node* src);
exp_node* exp_new_provide(const char* name, exp_node* src, int hidden);
exp_node* exp_new_assert(exp_node* exp, const char* message);

void exp_evaluate(const exp_node* node);
void exp_evaluate_at(const exp_node* node, section_ref* section, uint64_t* dot_ptr);
void exp_evaluate_no_dot(const exp_node* node);

uint64_t exp_get_value(const exp_node* node, uint64_t deflt, const char* context);
int exp_get_align_power(const exp_node* node, const char* context);
struct fill_pattern;
fill_pattern* exp_get_fill_pattern(const exp_node* node, fill_pattern* deflt, const char* context);
uint64_t exp_get_address(const exp_node* node, uint64_t deflt, const char* context);

void exp_print(const exp_node* node);
void exp_print_operator(int code, bool spaced);

// The output section a value of "." outside output sections stands in:
// in a position-independent output such a symbol moves with it.
section_ref* dot_section();

void exp_init();
void exp_finish();
void exp_free();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_EXPRESSIONS_H
