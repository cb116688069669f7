// Evaluating and printing script expressions. Values are unsigned 64-bit
// and wrap; besides the value, evaluation reports which output section the
// value is relative to (null for absolute) and the alignment it implies.
#include "linker/script/expression.h"

#include <string>

#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// The environment every evaluation reads for symbol values, section facts, page sizes and segment
// starts. While it is null, symbol values, CONSTANT and SIZEOF_HEADERS are 0, SEGMENT_START falls
// back to its default operand, and no -r warnings are raised.
const Expression_environment* current_environment = nullptr;

// Set while section_before_layout looks at a value: nothing is reported.
// Only the main thread declares script symbols.
bool judging_before_layout = false;

// Every error and -r warning in this file is gated on this check, so a quiet evaluation can still
// compute provenance while dot, undefined symbols or missing sections go unreported.
bool
reporting()
{
  return !judging_before_layout;
}

// Section-relative operands that -r output cannot keep are warned about.
bool
warns_for_relocatable_output()
{
  // A quiet evaluation and a missing environment both suppress the warning.
  return reporting() && current_environment != nullptr && current_environment->is_relocatable();
}

// Whether SYM counts as defined for DEFINED and symbol values: commons that
// are not allocated yet and undefined symbols do not.
bool
symbol_counts_as_defined(const Global_symbol* sym)
{
  // A null SYM, which is what an absent symbol table or an unknown name gives, counts as
  // undefined.
  return sym != nullptr && sym->is_defined() && !sym->is_common();
}

const Global_symbol*
find_script_symbol(const Global_symbol_table* symtab, const std::string& name)
{
  // With no symbol table every name looks undefined, so a symbol reference reports an error and
  // yields 0, and DEFINED yields 0.
  if (symtab == nullptr)
    return nullptr;
  return symtab->find_symbol(name.c_str());
}

// Evaluates E with fresh provenance slots.
uint64_t
eval_operand(Expression* e, const Expression_eval_info* info, Output_section** section,
             uint64_t* alignment)
{
  // The copy keeps the caller's symbol table, layout, dot value and section, assertion flag and
  // is_valid slot, but points provenance at the operand's own slots. Clearing type, visibility and
  // nonvis means only a symbol that is the whole expression reports those attributes, not one
  // inside an operator. A null ALIGNMENT drops whatever alignment the operand implies.
  Expression_eval_info sub = *info;
  sub.result_section_pointer = section;
  sub.result_alignment_pointer = alignment;
  sub.type_pointer = nullptr;
  sub.vis_pointer = nullptr;
  sub.nonvis_pointer = nullptr;
  return e->value(&sub);
}

// Provenance is written through here because callers may leave the section slot null, as
// evaluate_plain does.
void
set_section(const Expression_eval_info* info, Output_section* section)
{
  if (info->result_section_pointer != nullptr)
    *info->result_section_pointer = section;
}

// A literal sets no provenance, so it reads as absolute where slots start null, and it prints in
// hex: 4096 prints as 0x1000.
class Integer_expression : public Expression
{
 public:
  explicit Integer_expression(uint64_t v) : val_(v) { }
  void print(FILE* f) const override
  { fprintf(f, "0x%llx", static_cast<unsigned long long>(this->val_)); }
  uint64_t value(const Expression_eval_info*) override { return this->val_; }

 private:
  uint64_t val_;
};

class Symbol_expression : public Expression
{
 public:
  // The name is copied, so the parser's buffer need not outlive the node.
  Symbol_expression(const char* name, size_t length) : name_(name, length) { }

  void print(FILE* f) const override { fputs(this->name_.c_str(), f); }

  uint64_t value(const Expression_eval_info* info) override
  {
    const Global_symbol* sym = find_script_symbol(info->symtab, this->name_);
    // An undefined name or an unallocated common is an error (when reporting) and yields 0,
    // leaving every provenance slot untouched.
    if (!symbol_counts_as_defined(sym))
      {
        if (reporting())
          report_error("undefined symbol '%s' referenced in expression", this->name_.c_str());
        return 0;
      }
    // An absolute symbol leaves the result absolute; any other symbol is relative to its output
    // section.
    Output_section* section = nullptr;
    if (!sym->is_absolute())
      {
        section = sym->output_section();
        // Another script symbol whose value is not settled yet.
        if (section == nullptr)
          section = sym->constant_section();
      }
    set_section(info, section);
    // These slots are non-null only when this symbol is the top of the evaluated tree, because
    // eval_operand clears them for operands.
    if (info->type_pointer != nullptr)
      *info->type_pointer = sym->type();
    if (info->vis_pointer != nullptr)
      *info->vis_pointer = sym->visibility();
    if (info->nonvis_pointer != nullptr)
      *info->nonvis_pointer = sym->nonvis();
    // The value comes from the environment, so it reflects whatever the layout has assigned so
    // far.
    return current_environment != nullptr ? current_environment->symbol_value(sym) : 0;
  }

  // Marks each named symbol already in the table as referenced from a regular object; names that
  // are absent are ignored, not created.
  void mark_used_symbols(Global_symbol_table* symtab) override
  {
    if (symtab == nullptr)
      return;
    Global_symbol* sym = symtab->find_symbol(this->name_.c_str());
    if (sym != nullptr)
      sym->set_in_reg();
  }

 private:
  std::string name_;
};

class Dot_expression : public Expression
{
 public:
  void print(FILE* f) const override { fputs(".", f); }
  uint64_t value(const Expression_eval_info* info) override
  {
    // evaluate_plain and section_before_layout pass is_dot_available as false, so any dot reached
    // through them ends up here.
    if (!info->is_dot_available)
      {
        if (reporting())
          report_error("invalid reference to dot symbol outside of SECTIONS clause");
        return 0;
      }
    // Inside an output section, dot is relative to that section; elsewhere dot_section is whatever
    // the caller passed.
    set_section(info, info->dot_section);
    return info->dot_value;
  }
};

class Unary_expression : public Expression
{
 public:
  // Takes one reference on the operand; the destructor gives it back.
  explicit Unary_expression(Expression* arg) : arg_(arg)
  {
    arg->acquire();
    this->set_depth_over(arg);
  }
  ~Unary_expression() override { Expression::release(this->arg_); }
  void mark_used_symbols(Global_symbol_table* symtab) override
  { this->arg_->mark_used_symbols(symtab); }

 protected:
  // Evaluates the operand; warns under -r when it is section-relative.
  uint64_t arg_value(const Expression_eval_info* info, const char* warning) const
  {
    // The operand's alignment is discarded and the result is always absolute. For example,
    // -ADDR(.text) warns under -r and yields an absolute value.
    Output_section* section = nullptr;
    uint64_t v = eval_operand(this->arg_, info, &section, nullptr);
    if (section != nullptr && warns_for_relocatable_output())
      report_warning("%s", warning);
    set_section(info, nullptr);
    return v;
  }
  void print_unary(FILE* f, const char* op) const
  {
    fprintf(f, "(%s ", op);
    this->arg_->print(f);
    fputs(")", f);
  }

  Expression* arg_;
};

class Unary_minus : public Unary_expression
{
 public:
  using Unary_expression::Unary_expression;
  // Negation wraps in 64 bits: an operand of 1 gives 0xffffffffffffffff.
  uint64_t value(const Expression_eval_info* info) override
  { return -this->arg_value(info, "unary minus applied to section relative value"); }
  void print(FILE* f) const override { this->print_unary(f, "-"); }
};

class Unary_logical_not : public Unary_expression
{
 public:
  using Unary_expression::Unary_expression;
  // Gives 1 for a zero operand and 0 for anything else.
  uint64_t value(const Expression_eval_info* info) override
  { return this->arg_value(info, "unary logical_not applied to section relative value") == 0; }
  void print(FILE* f) const override { this->print_unary(f, "!"); }
};

class Unary_bitwise_not : public Unary_expression
{
 public:
  using Unary_expression::Unary_expression;
  uint64_t value(const Expression_eval_info* info) override
  { return ~this->arg_value(info, "unary bitwise_not applied to section relative value"); }
  void print(FILE* f) const override { this->print_unary(f, "~"); }
};

class Absolute_expression : public Unary_expression
{
 public:
  using Unary_expression::Unary_expression;
  uint64_t value(const Expression_eval_info* info) override
  {
    Output_section* section = nullptr;
    // ABSOLUTE keeps the operand's value and its alignment but makes the result absolute, with
    // none of the -r warning that the arithmetic operators give.
    uint64_t v = eval_operand(this->arg_, info, &section, info->result_alignment_pointer);
    set_section(info, nullptr);
    return v;
  }
  void print(FILE* f) const override
  {
    fputs("ABSOLUTE(", f);
    this->arg_->print(f);
    fputs(")", f);
  }
};

class Assert_expression : public Unary_expression
{
 public:
  Assert_expression(Expression* arg, const char* message, size_t length)
    : Unary_expression(arg), message_(message, length)
  { }
  uint64_t value(const Expression_eval_info* info) override
  {
    // The caller's section and alignment slots pass straight through, so ASSERT(x, msg) has the
    // provenance of x, and x is returned whether or not the assertion holds.
    uint64_t v = eval_operand(this->arg_, info, info->result_section_pointer,
                              info->result_alignment_pointer);
    // A zero value fails the assertion, reported only on passes that ask for checks and are not
    // quiet.
    if (v == 0 && info->check_assertions && reporting())
      report_error("%s", this->message_.c_str());
    return v;
  }
  void print(FILE* f) const override
  {
    fputs("ASSERT(", f);
    this->arg_->print(f);
    fprintf(f, ", %s)", this->message_.c_str());
  }

 private:
  std::string message_;
};

class Segment_start_expression : public Unary_expression
{
 public:
  Segment_start_expression(const char* name, size_t length, Expression* default_value)
    : Unary_expression(default_value), segment_name_(name, length)
  { }
  uint64_t value(const Expression_eval_info* info) override
  {
    uint64_t address;
    const char* name = this->segment_name_.c_str();
    uint64_t v;
    // An address the environment knows for the named segment wins, and then the default operand is
    // never evaluated. Otherwise the default is used with its section dropped, so the result is
    // absolute either way.
    if (current_environment != nullptr && current_environment->segment_start(name, &address))
      v = address;
    else
      {
        Output_section* section = nullptr;
        v = eval_operand(this->arg_, info, &section, nullptr);
      }
    set_section(info, nullptr);
    return v;
  }
  void print(FILE* f) const override
  {
    fprintf(f, "SEGMENT_START(\"%s\", ", this->segment_name_.c_str());
    this->arg_->print(f);
    fputs(")", f);
  }

 private:
  std::string segment_name_;
};

// How a binary operator derives its result section from its operands.
enum Binary_provenance
{
  // + & | ^: one relative side makes the result relative; two make it
  // absolute (and warn under -r).
  PROV_ONE_SIDE,
  // -: a distance within one section is absolute.
  PROV_SUB,
  // Comparisons: absolute; warn when the sections differ.
  PROV_COMPARE,
  // * / % << >> && ||: absolute; warn when either side is relative.
  PROV_ABSOLUTE
};

class Binary_expression : public Expression
{
 public:
  // Takes one reference on each operand; the destructor releases both.
  Binary_expression(Expression* left, Expression* right)
    : left_(left), right_(right)
  {
    left->acquire();
    right->acquire();
    this->set_depth_over(left);
    this->set_depth_over(right);
  }
  ~Binary_expression() override
  {
    Expression::release(this->left_);
    Expression::release(this->right_);
  }
  void mark_used_symbols(Global_symbol_table* symtab) override
  {
    this->left_->mark_used_symbols(symtab);
    this->right_->mark_used_symbols(symtab);
  }

 protected:
  // Every node is fully parenthesized, so the printed form shows the tree's grouping, as in ((a +
  // b) * c).
  void print_infix(FILE* f, const char* op) const
  {
    fputs("(", f);
    this->left_->print(f);
    fprintf(f, " %s ", op);
    this->right_->print(f);
    fputs(")", f);
  }
  void print_function(FILE* f, const char* name) const
  {
    fprintf(f, "%s(", name);
    this->left_->print(f);
    fputs(", ", f);
    this->right_->print(f);
    fputs(")", f);
  }

  Expression* left_;
  Expression* right_;
};

// The arithmetic and logical operators share one evaluation shape.
template<uint64_t (*op)(uint64_t, uint64_t, bool*), Binary_provenance prov>
class Binary_operator : public Binary_expression
{
 public:
  Binary_operator(Expression* l, Expression* r, const char* symbol, const char* warning)
    : Binary_expression(l, r), symbol_(symbol), warning_(warning)
  { }

  uint64_t value(const Expression_eval_info* info) override
  {
    Output_section* lsec = nullptr;
    Output_section* rsec = nullptr;
    uint64_t lalign = 0;
    uint64_t ralign = 0;
    // Both operands are always evaluated, left first, so && and || do not short-circuit and errors
    // from either side are reported.
    uint64_t lv = eval_operand(this->left_, info, &lsec, &lalign);
    uint64_t rv = eval_operand(this->right_, info, &rsec, &ralign);

    Output_section* result = nullptr;
    bool warn = false;
    // prov is a template argument, so each instantiation settles on a single case.
    switch (prov)
      {
      // For +, ADDR(.data) + 0x10 stays relative to .data and takes .data's implied alignment,
      // while ADDR(.data) + ADDR(.bss) becomes absolute and warns under -r.
      case PROV_ONE_SIDE:
        if (lsec != nullptr && rsec == nullptr)
          {
            result = lsec;
            if (info->result_alignment_pointer != nullptr)
              *info->result_alignment_pointer = lalign;
          }
        else if (lsec == nullptr && rsec != nullptr)
          {
            result = rsec;
            if (info->result_alignment_pointer != nullptr)
              *info->result_alignment_pointer = ralign;
          }
        else if (lsec != nullptr && rsec != nullptr)
          warn = true;
        break;
      // end - start with both in .text is an absolute distance with no warning. A .text-relative
      // value minus an absolute one stays .text-relative. An absolute minus a relative value, or
      // two different sections, gives an absolute result and a warning.
      case PROV_SUB:
        if (lsec != nullptr && rsec == nullptr)
          {
            result = lsec;
            if (info->result_alignment_pointer != nullptr)
              *info->result_alignment_pointer = lalign;
          }
        else if (lsec != rsec)
          warn = true;
        break;
      case PROV_COMPARE:
        // A comparison is always absolute. Comparing two .data addresses is quiet, while comparing
        // .data with .bss, or either with a number, warns.
        warn = lsec != rsec;
        break;
      case PROV_ABSOLUTE:
        warn = lsec != nullptr || rsec != nullptr;
        break;
      }
    if (warn && warns_for_relocatable_output())
      report_warning("%s", this->warning_);
    // The slot is written even when the result is null, so an operator over two relative operands
    // leaves the caller's slot absolute.
    set_section(info, result);

    bool ok = true;
    return op(lv, rv, &ok);
  }

  void print(FILE* f) const override { this->print_infix(f, this->symbol_); }

 private:
  const char* symbol_;
  const char* warning_;
};

uint64_t op_mult(uint64_t a, uint64_t b, bool*) { return a * b; }
uint64_t op_add(uint64_t a, uint64_t b, bool*) { return a + b; }
uint64_t op_sub(uint64_t a, uint64_t b, bool*) { return a - b; }
// Shifting by the width or more moves every bit out.
uint64_t op_lshift(uint64_t a, uint64_t b, bool*) { return b >= 64 ? 0 : a << b; }
// Right shifts follow the same rule: 1 >> 64 and any larger count give 0, which avoids a shift the
// language leaves undefined.
uint64_t op_rshift(uint64_t a, uint64_t b, bool*) { return b >= 64 ? 0 : a >> b; }
// The comparison and logical operators yield exactly 0 or 1.
uint64_t op_eq(uint64_t a, uint64_t b, bool*) { return a == b; }
uint64_t op_ne(uint64_t a, uint64_t b, bool*) { return a != b; }
uint64_t op_le(uint64_t a, uint64_t b, bool*) { return a <= b; }
uint64_t op_ge(uint64_t a, uint64_t b, bool*) { return a >= b; }
uint64_t op_lt(uint64_t a, uint64_t b, bool*) { return a < b; }
uint64_t op_gt(uint64_t a, uint64_t b, bool*) { return a > b; }
uint64_t op_and(uint64_t a, uint64_t b, bool*) { return a & b; }
uint64_t op_xor(uint64_t a, uint64_t b, bool*) { return a ^ b; }
uint64_t op_or(uint64_t a, uint64_t b, bool*) { return a | b; }
// Only whether each value is nonzero matters: 2 && 4 gives 1.
uint64_t op_land(uint64_t a, uint64_t b, bool*) { return a != 0 && b != 0; }
uint64_t op_lor(uint64_t a, uint64_t b, bool*) { return a != 0 || b != 0; }

// Division is unsigned, so the most negative value divided by -1 has a
// quotient like any other; only a zero divisor is refused.
uint64_t
op_div(uint64_t a, uint64_t b, bool* ok)
{
  // 10 / 0 reports an error (when reporting) and evaluates to 0 rather than trapping.
  if (b == 0)
    {
      if (reporting())
        report_error("div by zero");
      *ok = false;
      return 0;
    }
  return a / b;
}

uint64_t
op_mod(uint64_t a, uint64_t b, bool* ok)
{
  // 10 % 0 is treated the same way: an error and a result of 0.
  if (b == 0)
    {
      if (reporting())
        report_error("mod by zero");
      *ok = false;
      return 0;
    }
  return a % b;
}

class Max_min_expression : public Binary_expression
{
 public:
  Max_min_expression(Expression* l, Expression* r, bool is_max)
    : Binary_expression(l, r), is_max_(is_max)
  { }

  uint64_t value(const Expression_eval_info* info) override
  {
    Output_section* lsec = nullptr;
    Output_section* rsec = nullptr;
    uint64_t lalign = 0;
    uint64_t ralign = 0;
    uint64_t lv = eval_operand(this->left_, info, &lsec, &lalign);
    uint64_t rv = eval_operand(this->right_, info, &rsec, &ralign);
    // The result stays relative only when both sides share a section or are both absolute. Mixing
    // them gives an absolute result and a -r warning.
    if (lsec != rsec && warns_for_relocatable_output())
      report_warning("%s", this->is_max_ ? "max applied to section relative value"
                                         : "min applied to section relative value");
    set_section(info, lsec == rsec ? lsec : nullptr);

    // A tie takes the right operand, whose value is equal anyway.
    bool take_left = this->is_max_ ? lv > rv : lv < rv;
    // The alignment slot only grows here. The chosen side's alignment, or the larger of the two on
    // a tie, replaces the caller's value when bigger. For example, a tie at 0x20 with alignments
    // 16 and 8 offers 16.
    if (info->result_alignment_pointer != nullptr)
      {
        uint64_t* a = info->result_alignment_pointer;
        uint64_t chosen = lv == rv ? (lalign > ralign ? lalign : ralign)
                                   : (take_left ? lalign : ralign);
        if (chosen > *a)
          *a = chosen;
      }
    return take_left ? lv : rv;
  }

  void print(FILE* f) const override { this->print_function(f, this->is_max_ ? "MAX" : "MIN"); }

 private:
  bool is_max_;
};

class Align_expression : public Binary_expression
{
 public:
  using Binary_expression::Binary_expression;

  uint64_t value(const Expression_eval_info* info) override
  {
    Output_section* asec = nullptr;
    // The alignment operand is evaluated first, with its own section and alignment discarded; only
    // a section-relative alignment draws the -r warning.
    uint64_t a = eval_operand(this->right_, info, &asec, nullptr);
    if (asec != nullptr && warns_for_relocatable_output())
      report_warning("aligning to section relative value");
    // Records the largest power of two not above a, and only when a beats what the slot holds.
    // a=12 gives 8 (p goes 1, 2, 4, 8 while p <= 6); a=16 gives 16.
    if (info->result_alignment_pointer != nullptr && a > *info->result_alignment_pointer)
      {
        uint64_t p = 1;
        while (p <= a / 2)
          p <<= 1;
        *info->result_alignment_pointer = p;
      }
    // The value operand writes straight into the caller's section slot, so ALIGN keeps the
    // provenance of what it aligns.
    uint64_t v = eval_operand(this->left_, info, info->result_section_pointer, nullptr);
    // An alignment of 0 or 1 returns the value unchanged, which also keeps the division below from
    // seeing zero.
    if (a <= 1)
      return v;
    // Rounds up to a multiple of a, which need not be a power of two: v=0x1003 with a=16 gives
    // (0x1012/16)*16 = 0x1010, and v=25 with a=12 gives 36.
    return ((v + a - 1) / a) * a;
  }

  void print(FILE* f) const override { this->print_function(f, "ALIGN"); }
};

class Trinary_cond : public Expression
{
 public:
  Trinary_cond(Expression* c, Expression* t, Expression* f)
    : cond_(c), then_(t), else_(f)
  {
    c->acquire();
    t->acquire();
    f->acquire();
    this->set_depth_over(c);
    this->set_depth_over(t);
    this->set_depth_over(f);
  }
  ~Trinary_cond() override
  {
    Expression::release(this->cond_);
    Expression::release(this->then_);
    Expression::release(this->else_);
  }
  uint64_t value(const Expression_eval_info* info) override
  {
    Output_section* section = nullptr;
    // The condition's section is dropped. Only the chosen branch is then evaluated, with the
    // caller's own info, so that branch alone supplies the value, section, alignment and symbol
    // attributes, and errors in the other branch are never reported.
    uint64_t c = eval_operand(this->cond_, info, &section, nullptr);
    return (c != 0 ? this->then_ : this->else_)->value(info);
  }
  void mark_used_symbols(Global_symbol_table* symtab) override
  {
    this->cond_->mark_used_symbols(symtab);
    this->then_->mark_used_symbols(symtab);
    this->else_->mark_used_symbols(symtab);
  }
  void print(FILE* f) const override
  {
    fputs("(", f);
    this->cond_->print(f);
    fputs(" ? ", f);
    this->then_->print(f);
    fputs(" : ", f);
    this->else_->print(f);
    fputs(")", f);
  }

 private:
  Expression* cond_;
  Expression* then_;
  Expression* else_;
};

class Defined_expression : public Expression
{
 public:
  Defined_expression(const char* name, size_t length) : name_(name, length) { }
  uint64_t value(const Expression_eval_info* info) override
  {
    // DEFINED is absolute and never reports: it yields 1 only for a found, defined, non-common
    // symbol.
    set_section(info, nullptr);
    return symbol_counts_as_defined(find_script_symbol(info->symtab, this->name_)) ? 1 : 0;
  }
  void print(FILE* f) const override { fprintf(f, "DEFINED(%s)", this->name_.c_str()); }

 private:
  std::string name_;
};

class Section_expression : public Expression
{
 public:
  Section_expression(const char* name, size_t length) : section_name_(name, length) { }

  // Facts about an output section already in the layout come first. Failing that, the SECTIONS
  // clause's facts are used with an absolute result. A name neither source knows is an error and
  // yields 0.
  uint64_t value(const Expression_eval_info* info) override
  {
    Expression_environment::Section_facts facts;
    const char* name = this->section_name_.c_str();
    if (current_environment != nullptr
        && current_environment->output_section_facts(name, &facts))
      return this->value_from_output_section(info, facts);
    if (current_environment != nullptr
        && current_environment->sections_clause_facts(name, &facts))
      {
        set_section(info, nullptr);
        return this->value_from_sections_clause(facts);
      }
    if (reporting())
      report_error("%s called on nonexistent output section '%s'", this->function_name(),
                   name);
    set_section(info, nullptr);
    return 0;
  }

  void print(FILE* f) const override
  { fprintf(f, "%s(%s)", this->function_name(), this->section_name_.c_str()); }

 protected:
  // Subclasses pick which fact to return and set its provenance. The SECTIONS-clause variant gets
  // no info, so its result is always absolute.
  virtual uint64_t value_from_output_section(const Expression_eval_info* info,
                                             const Expression_environment::Section_facts&) = 0;
  virtual uint64_t value_from_sections_clause(const Expression_environment::Section_facts&) = 0;
  virtual const char* function_name() const = 0;

 private:
  std::string section_name_;
};

class Addr_expression : public Section_expression
{
 public:
  using Section_expression::Section_expression;

 protected:
  uint64_t value_from_output_section(const Expression_eval_info* info,
                                     const Expression_environment::Section_facts& s) override
  {
    // ADDR is relative to the section itself. An unassigned address clears the caller's is_valid
    // flag and yields 0, which trips the assertion in eval_maybe_dot unless the caller took an
    // is_valid slot.
    set_section(info, s.section);
    if (s.address_valid)
      return s.address;
    if (info->is_valid_pointer != nullptr)
      *info->is_valid_pointer = false;
    return 0;
  }
  uint64_t value_from_sections_clause(const Expression_environment::Section_facts& s) override
  { return s.address; }
  const char* function_name() const override { return "ADDR"; }
};

class Alignof_expression : public Section_expression
{
 public:
  using Section_expression::Section_expression;

 protected:
  uint64_t value_from_output_section(const Expression_eval_info* info,
                                     const Expression_environment::Section_facts& s) override
  {
    // ALIGNOF and SIZEOF are plain numbers, so they are absolute.
    set_section(info, nullptr);
    return s.alignment;
  }
  uint64_t value_from_sections_clause(const Expression_environment::Section_facts& s) override
  { return s.alignment; }
  const char* function_name() const override { return "ALIGNOF"; }
};

class Loadaddr_expression : public Section_expression
{
 public:
  using Section_expression::Section_expression;

 protected:
  uint64_t value_from_output_section(const Expression_eval_info* info,
                                     const Expression_environment::Section_facts& s) override
  {
    // An explicit load address is an absolute number; without one, LOADADDR is the section's
    // address and is relative to that section.
    if (s.load_address_set)
      {
        set_section(info, nullptr);
        return s.load_address;
      }
    set_section(info, s.section);
    return s.address;
  }
  uint64_t value_from_sections_clause(const Expression_environment::Section_facts& s) override
  { return s.load_address; }
  const char* function_name() const override { return "LOADADDR"; }
};

class Sizeof_expression : public Section_expression
{
 public:
  using Section_expression::Section_expression;

 protected:
  uint64_t value_from_output_section(const Expression_eval_info* info,
                                     const Expression_environment::Section_facts& s) override
  {
    set_section(info, nullptr);
    return s.size;
  }
  uint64_t value_from_sections_clause(const Expression_environment::Section_facts& s) override
  { return s.size; }
  const char* function_name() const override { return "SIZEOF"; }
};

class Constant_expression : public Expression
{
 public:
  enum Constant_kind { MAXPAGESIZE = 0, COMMONPAGESIZE = 1 };
  explicit Constant_expression(Constant_kind kind) : kind_(kind) { }
  uint64_t value(const Expression_eval_info* info) override
  {
    set_section(info, nullptr);
    if (current_environment == nullptr)
      return 0;
    uint64_t max = current_environment->max_page_size();
    if (this->kind_ == MAXPAGESIZE)
      return max;
    // COMMONPAGESIZE never exceeds MAXPAGESIZE: common 0x1000 with max 0x10000 gives 0x1000, and
    // common 0x20000 with max 0x10000 gives 0x10000.
    uint64_t common = current_environment->common_page_size();
    return common < max ? common : max;
  }
  void print(FILE* f) const override
  {
    fprintf(f, "CONSTANT(%s)", this->kind_ == MAXPAGESIZE ? "MAXPAGESIZE" : "COMMONPAGESIZE");
  }

 private:
  Constant_kind kind_;
};

class Sizeof_headers_expression : public Expression
{
 public:
  uint64_t value(const Expression_eval_info* info) override
  {
    set_section(info, nullptr);
    if (current_environment == nullptr)
      return 0;
    uint64_t count = current_environment->segment_count();
    // The ELF header plus one program header per segment: 64 and 56 bytes for 64-bit ELF, 52 and
    // 32 for 32-bit. Three segments in a 64-bit link give 64 + 3*56 = 232.
    return current_environment->is_64bit() ? 64 + 56 * count : 52 + 32 * count;
  }
  void print(FILE* f) const override { fputs("SIZEOF_HEADERS", f); }
};

} // anonymous namespace

void
set_expression_environment(const Expression_environment* env)
{
  // A single global read by every evaluation: it must be set before expressions are evaluated and
  // stays in force until replaced.
  current_environment = env;
}

const Expression_environment*
expression_environment()
{
  return current_environment;
}

uint64_t
Expression::eval_maybe_dot(const Global_symbol_table* symtab, const Output_layout* layout,
                           bool check_assertions, bool is_dot_available, uint64_t dot_value,
                           Output_section* dot_section, bool is_section_dot_assignment,
                           Output_section** result_section, uint64_t* result_alignment,
                           unsigned char* type, unsigned char* vis, unsigned char* nonvis,
                           bool* is_valid)
{
  // The result starts absolute and valid; operators and symbols overwrite the section, and only
  // ADDR can clear validity.
  Output_section* section = nullptr;
  bool valid = true;
  Expression_eval_info info;
  info.symtab = symtab;
  info.layout = layout;
  info.check_assertions = check_assertions;
  info.is_dot_available = is_dot_available;
  info.dot_value = dot_value;
  info.dot_section = dot_section;
  info.result_section_pointer = &section;
  info.result_alignment_pointer = result_alignment;
  info.type_pointer = type;
  info.vis_pointer = vis;
  info.nonvis_pointer = nonvis;
  info.is_valid_pointer = &valid;

  uint64_t v = this->value(&info);

  // With no is_valid slot from the caller, an invalid result fails an assertion instead of passing
  // as 0.
  if (is_valid != nullptr)
    *is_valid = valid;
  else
    quarn_assert(valid);

  if (is_section_dot_assignment && section == nullptr)
    {
      // An absolute value assigned to dot inside an output section is an
      // offset from the section's start.
      quarn_assert(dot_section != nullptr && current_environment != nullptr);
      // For example, . = 0x10 in a section placed at 0x4000 yields 0x4010, now relative to that
      // section.
      v += current_environment->section_address(dot_section);
      section = dot_section;
    }
  if (result_section != nullptr)
    *result_section = section;
  return v;
}

Output_section*
Expression::section_before_layout(const Global_symbol_table* symtab)
{
  // Runs with no layout, no dot and no assertion checks, and only the resulting section is kept;
  // the flag is cleared again afterward.
  judging_before_layout = true;
  Output_section* section = nullptr;
  // Supplying a slot keeps an unassigned ADDR from tripping the assertion in eval_maybe_dot; the
  // flag itself is not read.
  bool is_valid = false;
  this->eval_maybe_dot(symtab, nullptr, false, false, 0, nullptr, false, &section, nullptr,
                       nullptr, nullptr, nullptr, &is_valid);
  judging_before_layout = false;
  return section;
}

uint64_t
Expression::evaluate_plain(const Global_symbol_table* symtab, const Output_layout* layout,
                           bool check_assertions)
{
  // No dot and no result slots: any dot reference is an error, and the provenance that is computed
  // is discarded.
  return this->eval_maybe_dot(symtab, layout, check_assertions, false, 0, nullptr, false,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

uint64_t
Expression::evaluate_at_dot(const Global_symbol_table* symtab, const Output_layout* layout,
                            bool check_assertions, uint64_t dot_value,
                            Output_section* dot_section, Output_section** result_section,
                            uint64_t* result_alignment, bool is_section_dot_assignment)
{
  // Dot is available, and the caller may receive the result's section and alignment; the symbol
  // attribute slots stay null.
  return this->eval_maybe_dot(symtab, layout, check_assertions, true, dot_value, dot_section,
                              is_section_dot_assignment, result_section, result_alignment,
                              nullptr, nullptr, nullptr, nullptr);
}

std::string
Expression::to_string() const
{
  char* buf = nullptr;
  size_t size = 0;
  // POSIX open_memstream collects the printed text in a growing buffer. fclose flushes it so buf
  // and size are final, and the buffer is freed after copying. If the stream cannot be opened, the
  // result is an empty string.
  FILE* f = open_memstream(&buf, &size);
  if (f == nullptr)
    return std::string();
  this->print(f);
  fclose(f);
  std::string s(buf, size);
  free(buf);
  return s;
}

Expression*
script_exp_integer(uint64_t value)
{
  return new Integer_expression(value);
}

Expression*
script_exp_string(const char* name, size_t length)
{
  // A lone "." is the location counter; every other name, including longer ones that start with a
  // dot, is a symbol.
  if (length == 1 && name[0] == '.')
    return new Dot_expression();
  return new Symbol_expression(name, length);
}

Expression* script_exp_unary_minus(Expression* e) { return new Unary_minus(e); }
Expression* script_exp_unary_logical_not(Expression* e) { return new Unary_logical_not(e); }
Expression* script_exp_unary_bitwise_not(Expression* e) { return new Unary_bitwise_not(e); }

// Each generated factory ties together an operator's evaluation function, its provenance rule, its
// printed symbol and its -r warning, e.g. "binary add applied to section relative value".
#define QUARN_BINARY(fn, opfn, prov, sym, name)                                   \
  Expression* fn(Expression* l, Expression* r)                                    \
  {                                                                               \
    return new Binary_operator<opfn, prov>(l, r, sym,                             \
                                           "binary " name " applied to section relative value"); \
  }

QUARN_BINARY(script_exp_binary_mult, op_mult, PROV_ABSOLUTE, "*", "mult")
QUARN_BINARY(script_exp_binary_div, op_div, PROV_ABSOLUTE, "/", "div")
QUARN_BINARY(script_exp_binary_mod, op_mod, PROV_ABSOLUTE, "%", "mod")
QUARN_BINARY(script_exp_binary_add, op_add, PROV_ONE_SIDE, "+", "add")
QUARN_BINARY(script_exp_binary_sub, op_sub, PROV_SUB, "-", "sub")
QUARN_BINARY(script_exp_binary_lshift, op_lshift, PROV_ABSOLUTE, "<<", "lshift")
QUARN_BINARY(script_exp_binary_rshift, op_rshift, PROV_ABSOLUTE, ">>", "rshift")
QUARN_BINARY(script_exp_binary_eq, op_eq, PROV_COMPARE, "==", "eq")
QUARN_BINARY(script_exp_binary_ne, op_ne, PROV_COMPARE, "!=", "ne")
QUARN_BINARY(script_exp_binary_le, op_le, PROV_COMPARE, "<=", "le")
QUARN_BINARY(script_exp_binary_ge, op_ge, PROV_COMPARE, ">=", "ge")
QUARN_BINARY(script_exp_binary_lt, op_lt, PROV_COMPARE, "<", "lt")
QUARN_BINARY(script_exp_binary_gt, op_gt, PROV_COMPARE, ">", "gt")
QUARN_BINARY(script_exp_binary_bitwise_and, op_and, PROV_ONE_SIDE, "&", "bitwise_and")
QUARN_BINARY(script_exp_binary_bitwise_xor, op_xor, PROV_ONE_SIDE, "^", "bitwise_xor")
QUARN_BINARY(script_exp_binary_bitwise_or, op_or, PROV_ONE_SIDE, "|", "bitwise_or")
QUARN_BINARY(script_exp_binary_logical_and, op_land, PROV_ABSOLUTE, "&&", "logical_and")
QUARN_BINARY(script_exp_binary_logical_or, op_lor, PROV_ABSOLUTE, "||", "logical_or")

#undef QUARN_BINARY

Expression*
script_exp_trinary_cond(Expression* c, Expression* t, Expression* f)
{
  return new Trinary_cond(c, t, f);
}

Expression* script_exp_function_max(Expression* l, Expression* r)
{ return new Max_min_expression(l, r, true); }
Expression* script_exp_function_min(Expression* l, Expression* r)
{ return new Max_min_expression(l, r, false); }
Expression* script_exp_function_align(Expression* v, Expression* a)
{ return new Align_expression(v, a); }
Expression* script_exp_function_absolute(Expression* e)
{ return new Absolute_expression(e); }

Expression*
script_exp_function_assert(Expression* e, const char* message, size_t length)
{
  return new Assert_expression(e, message, length);
}

Expression*
script_exp_function_defined(const char* name, size_t length)
{
  return new Defined_expression(name, length);
}

Expression* script_exp_function_addr(const char* s, size_t n) { return new Addr_expression(s, n); }
Expression* script_exp_function_alignof(const char* s, size_t n)
{ return new Alignof_expression(s, n); }
Expression* script_exp_function_loadaddr(const char* s, size_t n)
{ return new Loadaddr_expression(s, n); }
Expression* script_exp_function_sizeof(const char* s, size_t n)
{ return new Sizeof_expression(s, n); }

Expression*
script_exp_function_constant(const char* name, size_t length, bool* known)
{
  std::string n(name, length);
  *known = true;
  if (n == "COMMONPAGESIZE")
    return new Constant_expression(Constant_expression::COMMONPAGESIZE);
  *known = n == "MAXPAGESIZE";
  return new Constant_expression(Constant_expression::MAXPAGESIZE);
}

Expression*
script_exp_function_sizeof_headers()
{
  return new Sizeof_headers_expression();
}

Expression*
script_exp_function_segment_start(const char* segment, size_t length, Expression* default_value)
{
  return new Segment_start_expression(segment, length, default_value);
}

} // namespace quarn
