// Expressions of linker scripts and --defsym: immutable trees built by the
// parser and evaluated, possibly many times, while addresses are assigned.
#ifndef QUARN_LINKER_SCRIPT_EXPRESSION_H
#define QUARN_LINKER_SCRIPT_EXPRESSION_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace quarn
{

class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Output_section;

// What evaluation needs to know about output sections, the target and the
// options. The layout supplies it; without one, section functions find no
// section and the constants come out as 0.
class Expression_environment
{
 public:
  struct Section_facts
  {
    Output_section* section = nullptr;
    bool address_valid = false;
    uint64_t address = 0;
    bool load_address_set = false;
    uint64_t load_address = 0;
    uint64_t alignment = 0;
    uint64_t size = 0;
  };

  virtual ~Expression_environment() = default;

  // An existing output section named NAME.
  virtual bool output_section_facts(const char* name, Section_facts* facts) const = 0;
  // What a SECTIONS clause recorded for NAME (no output section exists).
  virtual bool sections_clause_facts(const char* name, Section_facts* facts) const = 0;
  // The address of an output section whose address is set.
  virtual uint64_t section_address(const Output_section* section) const = 0;
  virtual bool is_relocatable() const = 0;
  virtual bool is_64bit() const = 0;
  // -z max-page-size / -z common-page-size, or the target's sizes.
  virtual uint64_t max_page_size() const = 0;
  virtual uint64_t common_page_size() const = 0;
  // Program headers the output will have.
  virtual unsigned int segment_count() const = 0;
  // -Ttext, -Tdata and -Tbss by segment name.
  virtual bool segment_start(const char* name, uint64_t* address) const = 0;
  // The value of a symbol that counts as defined.
  virtual uint64_t symbol_value(const Global_symbol* symbol) const = 0;
};

// The environment that evaluation uses; the layout installs its own.
void set_expression_environment(const Expression_environment* env);
const Expression_environment* expression_environment();

// Everything one evaluation reads and the provenance it reports.
struct Expression_eval_info
{
  const Global_symbol_table* symtab;
  const Output_layout* layout;
  bool check_assertions;
  bool is_dot_available;
  uint64_t dot_value;
  Output_section* dot_section;
  // Optional outputs; null when the caller does not want them.
  Output_section** result_section_pointer;
  uint64_t* result_alignment_pointer;
  unsigned char* type_pointer;
  unsigned char* vis_pointer;
  unsigned char* nonvis_pointer;
  bool* is_valid_pointer;
};

class Expression
{
 public:
  Expression() : refs_(0), depth_(1) { }
  virtual ~Expression() = default;

  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  // A tree may share a node (DATA_SEGMENT_ALIGN, memory regions); every
  // owner holds a reference and the last release deletes.
  void acquire() { ++this->refs_; }
  static void release(Expression* e)
  {
    if (e != nullptr && --e->refs_ <= 0)
      delete e;
  }

  virtual void print(FILE* f) const = 0;
  virtual uint64_t value(const Expression_eval_info* info) = 0;
  virtual void mark_used_symbols(Global_symbol_table*) { }

  // A plain number: no dot, no provenance.
  uint64_t evaluate_plain(const Global_symbol_table* symtab, const Output_layout* layout,
                          bool check_assertions);

  // With dot available; see eval_maybe_dot.
  uint64_t evaluate_at_dot(const Global_symbol_table* symtab, const Output_layout* layout,
                           bool check_assertions, uint64_t dot_value,
                           Output_section* dot_section, Output_section** result_section,
                           uint64_t* result_alignment, bool is_section_dot_assignment);

  uint64_t eval_maybe_dot(const Global_symbol_table* symtab, const Output_layout* layout,
                          bool check_assertions, bool is_dot_available, uint64_t dot_value,
                          Output_section* dot_section, bool is_section_dot_assignment,
                          Output_section** result_section, uint64_t* result_alignment,
                          unsigned char* type, unsigned char* vis, unsigned char* nonvis,
                          bool* is_valid);

  // Before layout: the output section that the value will be relative
  // to, judged from the symbols defined so far; null for a plain number.
  // Reports nothing: the value is evaluated again, and reported, once
  // layout has settled.
  Output_section* section_before_layout(const Global_symbol_table* symtab);

  // For the script dump and tests: the printed form.
  std::string to_string() const;

  // The longest path from this node to a leaf, counting both ends.
  int depth() const { return this->depth_; }

  // Evaluating, printing and freeing recurse once per level, so the parser
  // refuses deeper trees: far beyond any script written by hand or
  // generated for a real link, and far within the stack of every thread.
  static const int max_depth = 2000;

 protected:
  // A node made over OPERAND lies at least one level above it.
  void set_depth_over(const Expression* operand)
  {
    if (operand->depth_ >= this->depth_)
      this->depth_ = operand->depth_ + 1;
  }

 private:
  int refs_;
  int depth_;
};

// Parser actions. Each returns a node with no owner yet; operands become
// owned by the new node.
Expression* script_exp_integer(uint64_t value);
// "." gives the location counter, any other name a symbol.
Expression* script_exp_string(const char* name, size_t length);
Expression* script_exp_unary_minus(Expression* e);
Expression* script_exp_unary_logical_not(Expression* e);
Expression* script_exp_unary_bitwise_not(Expression* e);
Expression* script_exp_binary_mult(Expression* l, Expression* r);
Expression* script_exp_binary_div(Expression* l, Expression* r);
Expression* script_exp_binary_mod(Expression* l, Expression* r);
Expression* script_exp_binary_add(Expression* l, Expression* r);
Expression* script_exp_binary_sub(Expression* l, Expression* r);
Expression* script_exp_binary_lshift(Expression* l, Expression* r);
Expression* script_exp_binary_rshift(Expression* l, Expression* r);
Expression* script_exp_binary_eq(Expression* l, Expression* r);
Expression* script_exp_binary_ne(Expression* l, Expression* r);
Expression* script_exp_binary_le(Expression* l, Expression* r);
Expression* script_exp_binary_ge(Expression* l, Expression* r);
Expression* script_exp_binary_lt(Expression* l, Expression* r);
Expression* script_exp_binary_gt(Expression* l, Expression* r);
Expression* script_exp_binary_bitwise_and(Expression* l, Expression* r);
Expression* script_exp_binary_bitwise_xor(Expression* l, Expression* r);
Expression* script_exp_binary_bitwise_or(Expression* l, Expression* r);
Expression* script_exp_binary_logical_and(Expression* l, Expression* r);
Expression* script_exp_binary_logical_or(Expression* l, Expression* r);
Expression* script_exp_trinary_cond(Expression* c, Expression* t, Expression* f);
Expression* script_exp_function_max(Expression* l, Expression* r);
Expression* script_exp_function_min(Expression* l, Expression* r);
Expression* script_exp_function_align(Expression* value, Expression* alignment);
Expression* script_exp_function_absolute(Expression* e);
Expression* script_exp_function_assert(Expression* e, const char* message, size_t length);
Expression* script_exp_function_defined(const char* name, size_t length);
Expression* script_exp_function_addr(const char* section, size_t length);
Expression* script_exp_function_alignof(const char* section, size_t length);
Expression* script_exp_function_loadaddr(const char* section, size_t length);
Expression* script_exp_function_sizeof(const char* section, size_t length);
// An unknown constant name is reported (with the message routine of the
// caller) and behaves as MAXPAGESIZE; *KNOWN tells which happened.
Expression* script_exp_function_constant(const char* name, size_t length, bool* known);
Expression* script_exp_function_sizeof_headers();
Expression* script_exp_function_segment_start(const char* segment, size_t length,
                                              Expression* default_value);

} // namespace quarn

#endif // QUARN_LINKER_SCRIPT_EXPRESSION_H
