/*
 * Builds the process-wide description of every ARM relocation code from one table of rows. Each
 * row's operation text, a spaced s-expression such as "( - ( | ( + S A ) T ) P )", is parsed into
 * a tree by make_tree. The Arm_reloc_property constructor then peels that tree layer by layer to
 * set its base and uses_ flags, and deletes it. The constructor also derives the patched field's
 * size and alignment from the kind and class. Arm_reloc_properties fills 256 slots by code and
 * answers lookups and error-message names.
 */
#include "common/arm/arm-reloc-property.h"

#include <cstdio>
#include <sstream>

#include <libintl.h>

#include "common/arm/arm-unreachable.h"

// Message texts go through the catalogue of the program they are part of.
#ifndef _
#define _(text) gettext(text)
#endif

namespace quarn
{

// Nothing here assigns this pointer; lookups through it need an Arm_reloc_properties assigned to
// it first.
Arm_reloc_properties* global_arm_reloc_properties = nullptr;

// Arm_reloc_expression_node.

const std::string&
Arm_reloc_expression_node::name() const
{
  // Asking an internal node for its name is treated as unreachable, so callers test is_leaf()
  // first.
  if (!this->is_leaf_)
    arm_code_unreachable();
  return this->name_;
}

size_t
Arm_reloc_expression_node::number_of_children() const
{
  // Leaves have no child list, so a count on a leaf is treated as unreachable rather than
  // returning zero.
  if (this->is_leaf_)
    arm_code_unreachable();
  return this->children_.size();
}

Arm_reloc_expression_node*
Arm_reloc_expression_node::child(size_t i) const
{
  // Both a leaf and an index past the last child are treated as unreachable.
  if (this->is_leaf_ || i >= this->children_.size())
    arm_code_unreachable();
  return this->children_[i];
}

// Writes the subtree back in the same spacing the table texts use. For example, a list with leaves
// +, S and A gives "(", then " +", " S" and " A", then " )", which is "( + S A )". That lets the
// constructor compare subtrees against literal texts.
std::string
Arm_reloc_expression_node::to_s_expression() const
{
  if (this->is_leaf_)
    return this->name_;
  std::string result = "(";
  for (const Arm_reloc_expression_node* child : this->children_)
    {
      result += ' ';
      result += child->to_s_expression();
    }
  result += " )";
  return result;
}

Arm_reloc_expression_node*
make_tree(const std::string& text)
{
  // Tokens are split only on whitespace, so every parenthesis must stand apart. A text like "(+ S
  // A)" would yield the single tokens "(+" and "A)".
  std::istringstream in(text);
  std::vector<Arm_reloc_expression_node*> nodes;
  // Each entry is the index in nodes where an open list began. The nodes pushed after that index
  // become the list's children when its ")" arrives.
  std::vector<size_t> stack;
  std::string token;
  // Set by a ")" with no matching "(", which stops reading at once.
  bool broken = false;
  while (in >> token)
    {
      if (token == "(")
        stack.push_back(nodes.size());
      else if (token == ")")
        {
          if (stack.empty())
            {
              broken = true;
              break;
            }
          // Tracing "( + S A )": "(" pushes 0, the three leaves fill nodes[0..2], and ")" moves
          // them into one internal node at nodes[0]. An empty "( )" gives an internal node with
          // zero children.
          size_t start = stack.back();
          stack.pop_back();
          std::vector<Arm_reloc_expression_node*> children(nodes.begin() + start, nodes.end());
          // The moved pointers are dropped from nodes without being deleted, because the new
          // internal node now owns them.
          nodes.resize(start);
          nodes.push_back(new Arm_reloc_expression_node(std::move(children)));
        }
      else
        nodes.push_back(new Arm_reloc_expression_node(token));
    }
  // Exactly one finished top-level node must remain. This rejects empty text, two top-level
  // expressions, unclosed lists and stray closers.
  if (broken || nodes.size() != 1 || !stack.empty())
    arm_code_unreachable();
  return nodes[0];
}

// Arm_reloc_property.

namespace
{

bool
is_leaf_named(const Arm_reloc_expression_node* node, const char* name)
{
  // The leaf test runs first so that name() is never called on an internal node.
  return node->is_leaf() && node->name() == name;
}

// The first child of an internal node, when it is a leaf.
bool
starts_with_leaf(const Arm_reloc_expression_node* node, const char* name)
{
  // Checks that the node is internal and non-empty before reading child(0), since either call on
  // the wrong node is unreachable.
  return (!node->is_leaf() && node->number_of_children() > 0
          && is_leaf_named(node->child(0), name));
}

} // namespace

// The size, alignment and flags are derived here from the kind, class and operation, not passed
// in. Size starts at 0 and alignment at 1, which stay as they are for kinds and classes that set
// neither.
Arm_reloc_property::Arm_reloc_property(unsigned int code, const char* name, Reloc_type rtype,
                                       bool is_deprecated, Reloc_class rclass,
                                       const std::string& operation, bool is_implemented,
                                       int group_index, bool checks_overflow)
  : code_(code), name_(name), reloc_type_(rtype), reloc_class_(rclass),
    group_index_(group_index), size_(0), align_(1), relative_address_base_(RAB_NONE),
    is_deprecated_(is_deprecated), is_implemented_(is_implemented),
    checks_overflow_(checks_overflow), uses_got_entry_(false), uses_thumb_bit_(false),
    uses_symbol_base_(false), uses_symbol_(false)
{
  if (rtype == RT_STATIC)
    {
      switch (rclass)
        {
        case RC_DATA:
          // Data fields take their width from the code: 8 gives 1 byte, 5 gives 2 bytes, and every
          // other data code 4 bytes. The alignment stays 1.
          this->size_ = code == 8 ? 1 : (code == 5 ? 2 : 4);
          break;
        case RC_ARM:
          this->size_ = 4;
          this->align_ = 4;
          break;
        case RC_THM16:
          this->size_ = 2;
          this->align_ = 2;
          break;
        case RC_THM32:
          this->size_ = 4;
          this->align_ = 2;
          break;
        case RC_MISC:
          // Among miscellaneous static codes, only 40 patches a word; the rest keep size 0.
          if (code == 40) // R_ARM_V4BX
            {
              this->size_ = 4;
              this->align_ = 4;
            }
          break;
        default:
          // A static row with class RC_NONE has no field shape and is treated as unreachable.
          arm_code_unreachable();
        }
    }
  else if (rtype == RT_DYNAMIC && code != 20) // all but R_ARM_COPY
    {
      this->size_ = 4;
      this->align_ = 4;
    }

  // Without an operation, every uses_ flag stays false and the base stays RAB_NONE.
  if (operation == "NONE")
    return;

  // The layers are peeled in a fixed order: "-" base, then "|" T, then "+" A, then a function
  // applied to S, then S. Each step looks only at the current node, so a shape outside this order
  // is treated as unreachable.
  Arm_reloc_expression_node* root = make_tree(operation);
  const Arm_reloc_expression_node* node = root;

  if (starts_with_leaf(node, "-"))
    {
      // A subtraction must be exactly ( - value base ).
      if (node->number_of_children() != 3)
        arm_code_unreachable();
      static const struct
      {
        const char* text;
        Relative_address_base base;
      } bases[] = {
        { "( B S )", RAB_B_S }, { "( DELTA_B ( S ) )", RAB_DELTA_B_S },
        { "GOT_ORG", RAB_GOT_ORG }, { "P", RAB_P }, { "Pa", RAB_Pa }, { "TLS", RAB_TLS },
        { "tp", RAB_tp },
      };
      // The base can be a subtree, so it is matched by canonical text. For OP_SA_BS "( - ( + S A )
      // ( B S ) )", child 2 prints as "( B S )", which selects RAB_B_S.
      std::string base_text = node->child(2)->to_s_expression();
      bool found = false;
      for (const auto& b : bases)
        if (base_text == b.text)
          {
            this->relative_address_base_ = b.base;
            found = true;
            break;
          }
      if (!found)
        arm_code_unreachable();
      // Only the ( B S ) base marks the symbol base as used; ( DELTA_B ( S ) ) does not.
      if (this->relative_address_base_ == RAB_B_S)
        this->uses_symbol_base_ = true;
      node = node->child(1);
    }

  if (starts_with_leaf(node, "|"))
    {
      // The Thumb bit layer must read ( | value T ). It is recorded as a flag before descending
      // into the value.
      if (node->number_of_children() != 3 || !is_leaf_named(node->child(2), "T"))
        arm_code_unreachable();
      this->uses_thumb_bit_ = true;
      node = node->child(1);
    }

  if (starts_with_leaf(node, "+"))
    {
      // The addend layer must be ( + value A ). Nothing is recorded for it, since every accepted
      // shape here carries A.
      if (node->number_of_children() != 3 || !is_leaf_named(node->child(2), "A"))
        arm_code_unreachable();
      node = node->child(1);
    }

  // This is a function applied to the symbol, such as "( Module S )" for code 17, which reaches
  // this step directly because it has no outer layers.
  if (!node->is_leaf() && node->number_of_children() > 0 && node->child(0)->is_leaf())
    {
      if (node->number_of_children() != 2 || !is_leaf_named(node->child(1), "S"))
        arm_code_unreachable();
      // B and GOT set flags. PLT, Module and DELTA_B are accepted without one, and any other name
      // is unreachable.
      const std::string& function = node->child(0)->name();
      if (function == "B")
        this->uses_symbol_base_ = true;
      else if (function == "GOT")
        this->uses_got_entry_ = true;
      else if (function != "PLT" && function != "Module" && function != "DELTA_B")
        arm_code_unreachable();
      node = node->child(1);
    }

  // Every parsed operation must end at the bare symbol, so uses_symbol_ is true for every row
  // whose operation is not "NONE".
  if (!is_leaf_named(node, "S"))
    arm_code_unreachable();
  this->uses_symbol_ = true;
  // Deleting the root frees the whole tree through the node destructor; node only pointed into it.
  delete root;
}

// Arm_reloc_properties.

namespace
{

typedef Arm_reloc_property P;

// Canonical operation texts.
#define OP_SA "( + S A )"
// These texts must keep the canonical single spacing, because base matching compares the printed
// form.
#define OP_SAT "( | ( + S A ) T )"
#define OP_SAT_P "( - ( | ( + S A ) T ) P )"
#define OP_SA_P "( - ( + S A ) P )"
#define OP_SAT_BS "( - ( | ( + S A ) T ) ( B S ) )"
#define OP_SA_BS "( - ( + S A ) ( B S ) )"
#define OP_GOT_P "( - ( + ( GOT S ) A ) P )"
#define OP_GOT_GOTORG "( - ( + ( GOT S ) A ) GOT_ORG )"

// One row per code, in the constructor's argument order. The name omits the "R_ARM_" prefix, which
// is added when the table is built.
struct Reloc_row
{
  unsigned int code;
  const char* name;
  P::Reloc_type type;
  bool deprecated;
  P::Reloc_class rclass;
  const char* operation;
  bool implemented;
  int group_index;
  bool checks_overflow;
};

// Each row's code indexes its slot directly, so the rows need not be contiguous. Codes 112 to 127
// are left to the private loop, and slots above 130 stay empty.
const Reloc_row reloc_rows[] = {
  { 0, "NONE", P::RT_STATIC, false, P::RC_MISC, "NONE", true, -1, false },
  { 1, "PC24", P::RT_STATIC, true, P::RC_ARM, OP_SAT_P, true, -1, true },
  { 2, "ABS32", P::RT_STATIC, false, P::RC_DATA, OP_SAT, true, -1, false },
  { 3, "REL32", P::RT_STATIC, false, P::RC_DATA, OP_SAT_P, true, -1, false },
  { 4, "LDR_PC_G0", P::RT_STATIC, false, P::RC_ARM, OP_SA_P, true, 0, true },
  { 5, "ABS16", P::RT_STATIC, false, P::RC_DATA, OP_SA, true, -1, true },
  { 6, "ABS12", P::RT_STATIC, false, P::RC_ARM, OP_SA, true, -1, true },
  { 7, "THM_ABS5", P::RT_STATIC, false, P::RC_THM16, OP_SA, true, -1, true },
  { 8, "ABS8", P::RT_STATIC, false, P::RC_DATA, OP_SA, true, -1, true },
  { 9, "SBREL32", P::RT_STATIC, false, P::RC_DATA, OP_SAT_BS, false, -1, false },
  { 10, "THM_CALL", P::RT_STATIC, false, P::RC_THM32, OP_SAT_P, true, -1, true },
  { 11, "THM_PC8", P::RT_STATIC, false, P::RC_THM16, "( - ( + S A ) Pa )", true, -1, true },
  { 12, "BREL_ADJ", P::RT_DYNAMIC, false, P::RC_DATA, "( + ( DELTA_B S ) A )", true, -1, false },
  { 13, "TLS_DESC", P::RT_DYNAMIC, false, P::RC_DATA, "NONE", true, -1, false },
  { 14, "THM_SWI8", P::RT_OBSOLETE, false, P::RC_NONE, "NONE", false, -1, false },
  { 15, "XPC25", P::RT_OBSOLETE, false, P::RC_NONE, "NONE", false, -1, false },
  { 16, "THM_XPC22", P::RT_OBSOLETE, false, P::RC_NONE, "NONE", false, -1, false },
  { 17, "TLS_DTPMOD32", P::RT_DYNAMIC, false, P::RC_DATA, "( Module S )", true, -1, false },
  { 18, "TLS_DTPOFF32", P::RT_DYNAMIC, false, P::RC_DATA, "( - ( + S A ) TLS )", true, -1, false },
  { 19, "TLS_TPOFF32", P::RT_DYNAMIC, false, P::RC_DATA, "( - ( + S A ) tp )", true, -1, false },
  { 20, "COPY", P::RT_DYNAMIC, false, P::RC_MISC, "NONE", true, -1, false },
  { 21, "GLOB_DAT", P::RT_DYNAMIC, false, P::RC_DATA, OP_SAT, true, -1, false },
  { 22, "JUMP_SLOT", P::RT_DYNAMIC, false, P::RC_DATA, OP_SAT, true, -1, false },
  { 23, "RELATIVE", P::RT_DYNAMIC, false, P::RC_DATA, "( + ( B S ) A )", true, -1, false },
  { 24, "GOTOFF32", P::RT_STATIC, false, P::RC_DATA, "( - ( | ( + S A ) T ) GOT_ORG )", true, -1,
    false },
  { 25, "BASE_PREL", P::RT_STATIC, false, P::RC_DATA, "( - ( + ( B S ) A ) P )", true, -1, false },
  { 26, "GOT_BREL", P::RT_STATIC, false, P::RC_DATA, OP_GOT_GOTORG, true, -1, false },
  { 27, "PLT32", P::RT_STATIC, true, P::RC_ARM, OP_SAT_P, true, -1, true },
  { 28, "CALL", P::RT_STATIC, false, P::RC_ARM, OP_SAT_P, true, -1, true },
  { 29, "JUMP24", P::RT_STATIC, false, P::RC_ARM, OP_SAT_P, true, -1, true },
  { 30, "THM_JUMP24", P::RT_STATIC, false, P::RC_THM32, OP_SAT_P, true, -1, true },
  { 31, "BASE_ABS", P::RT_STATIC, false, P::RC_DATA, "( + ( B S ) A )", true, -1, false },
  { 32, "ALU_PCREL_7_0", P::RT_OBSOLETE, false, P::RC_NONE, "NONE", false, -1, false },
  { 33, "ALU_PCREL_15_8", P::RT_OBSOLETE, false, P::RC_NONE, "NONE", false, -1, false },
  { 34, "ALU_PCREL_23_15", P::RT_OBSOLETE, false, P::RC_NONE, "NONE", false, -1, false },
  { 35, "LDR_SBREL_11_0_NC", P::RT_STATIC, true, P::RC_ARM, OP_SA_BS, false, -1, false },
  { 36, "ALU_SBREL_19_12_NC", P::RT_STATIC, true, P::RC_ARM, OP_SA_BS, false, -1, false },
  { 37, "ALU_SBREL_27_20_CK", P::RT_STATIC, true, P::RC_ARM, OP_SA_BS, false, -1, true },
  { 38, "TARGET1", P::RT_STATIC, false, P::RC_MISC, "NONE", true, -1, false },
  { 39, "SBREL31", P::RT_STATIC, true, P::RC_DATA, OP_SAT_BS, false, -1, false },
  { 40, "V4BX", P::RT_STATIC, false, P::RC_MISC, "NONE", true, -1, false },
  { 41, "TARGET2", P::RT_STATIC, false, P::RC_MISC, "NONE", true, -1, false },
  { 42, "PREL31", P::RT_STATIC, false, P::RC_DATA, OP_SAT_P, true, -1, true },
  { 43, "MOVW_ABS_NC", P::RT_STATIC, false, P::RC_ARM, OP_SAT, true, -1, false },
  { 44, "MOVT_ABS", P::RT_STATIC, false, P::RC_ARM, OP_SA, true, -1, true },
  { 45, "MOVW_PREL_NC", P::RT_STATIC, false, P::RC_ARM, OP_SAT_P, true, -1, false },
  { 46, "MOVT_PREL", P::RT_STATIC, false, P::RC_ARM, OP_SA_P, true, -1, true },
  { 47, "THM_MOVW_ABS_NC", P::RT_STATIC, false, P::RC_THM32, OP_SAT, true, -1, false },
  { 48, "THM_MOVT_ABS", P::RT_STATIC, false, P::RC_THM32, OP_SA, true, -1, false },
  { 49, "THM_MOVW_PREL_NC", P::RT_STATIC, false, P::RC_THM32, OP_SAT_P, true, -1, false },
  { 50, "THM_MOVT_PREL", P::RT_STATIC, false, P::RC_THM32, OP_SA_P, true, -1, false },
  { 51, "THM_JUMP19", P::RT_STATIC, false, P::RC_THM32, OP_SAT_P, true, -1, true },
  { 52, "THM_JUMP6", P::RT_STATIC, false, P::RC_THM16, OP_SA_P, true, -1, true },
  { 53, "THM_ALU_PREL_11_0", P::RT_STATIC, false, P::RC_THM32, "( - ( | ( + S A ) T ) Pa )", true,
    -1, true },
  { 54, "THM_PC12", P::RT_STATIC, false, P::RC_THM32, "( - ( + S A ) Pa )", true, -1, true },
  { 55, "ABS32_NOI", P::RT_STATIC, false, P::RC_DATA, OP_SA, true, -1, false },
  { 56, "REL32_NOI", P::RT_STATIC, false, P::RC_DATA, OP_SA_P, false, -1, false },
  { 57, "ALU_PC_G0_NC", P::RT_STATIC, false, P::RC_ARM, OP_SAT_P, true, 0, false },
  { 58, "ALU_PC_G0", P::RT_STATIC, false, P::RC_ARM, OP_SAT_P, true, 0, true },
  { 59, "ALU_PC_G1_NC", P::RT_STATIC, false, P::RC_ARM, OP_SAT_P, true, 1, false },
  { 60, "ALU_PC_G1", P::RT_STATIC, false, P::RC_ARM, OP_SAT_P, true, 1, true },
  { 61, "ALU_PC_G2", P::RT_STATIC, false, P::RC_ARM, OP_SAT_P, true, 2, true },
  { 62, "LDR_PC_G1", P::RT_STATIC, false, P::RC_ARM, OP_SA_P, true, 1, true },
  { 63, "LDR_PC_G2", P::RT_STATIC, false, P::RC_ARM, OP_SA_P, true, 2, true },
  { 64, "LDRS_PC_G0", P::RT_STATIC, false, P::RC_ARM, OP_SA_P, true, 0, true },
  { 65, "LDRS_PC_G1", P::RT_STATIC, false, P::RC_ARM, OP_SA_P, true, 1, true },
  { 66, "LDRS_PC_G2", P::RT_STATIC, false, P::RC_ARM, OP_SA_P, true, 2, true },
  { 67, "LDC_PC_G0", P::RT_STATIC, false, P::RC_ARM, OP_SA_P, true, 0, true },
  { 68, "LDC_PC_G1", P::RT_STATIC, false, P::RC_ARM, OP_SA_P, true, 1, true },
  { 69, "LDC_PC_G2", P::RT_STATIC, false, P::RC_ARM, OP_SA_P, true, 2, true },
  { 70, "ALU_SB_G0_NC", P::RT_STATIC, false, P::RC_ARM, OP_SAT_BS, true, 0, false },
  { 71, "ALU_SB_G0", P::RT_STATIC, false, P::RC_ARM, OP_SAT_BS, true, 0, true },
  { 72, "ALU_SB_G1_NC", P::RT_STATIC, false, P::RC_ARM, OP_SAT_BS, true, 1, false },
  { 73, "ALU_SB_G1", P::RT_STATIC, false, P::RC_ARM, OP_SAT_BS, true, 1, true },
  { 74, "ALU_SB_G2", P::RT_STATIC, false, P::RC_ARM, OP_SAT_BS, true, 2, true },
  { 75, "LDR_SB_G0", P::RT_STATIC, false, P::RC_ARM, OP_SA_BS, true, 0, true },
  { 76, "LDR_SB_G1", P::RT_STATIC, false, P::RC_ARM, OP_SA_BS, true, 1, true },
  { 77, "LDR_SB_G2", P::RT_STATIC, false, P::RC_ARM, OP_SA_BS, true, 2, true },
  { 78, "LDRS_SB_G0", P::RT_STATIC, false, P::RC_ARM, OP_SA_BS, true, 0, true },
  { 79, "LDRS_SB_G1", P::RT_STATIC, false, P::RC_ARM, OP_SA_BS, true, 1, true },
  { 80, "LDRS_SB_G2", P::RT_STATIC, false, P::RC_ARM, OP_SA_BS, true, 2, true },
  { 81, "LDC_SB_G0", P::RT_STATIC, false, P::RC_ARM, OP_SA_BS, true, 0, true },
  { 82, "LDC_SB_G1", P::RT_STATIC, false, P::RC_ARM, OP_SA_BS, true, 1, true },
  { 83, "LDC_SB_G2", P::RT_STATIC, false, P::RC_ARM, OP_SA_BS, true, 2, true },
  { 84, "MOVW_BREL_NC", P::RT_STATIC, false, P::RC_ARM, OP_SAT_BS, true, -1, false },
  { 85, "MOVT_BREL", P::RT_STATIC, false, P::RC_ARM, OP_SA_BS, true, -1, true },
  { 86, "MOVW_BREL", P::RT_STATIC, false, P::RC_ARM, OP_SAT_BS, true, -1, true },
  { 87, "THM_MOVW_BREL_NC", P::RT_STATIC, false, P::RC_THM32, OP_SAT_BS, true, -1, false },
  { 88, "THM_MOVT_BREL", P::RT_STATIC, false, P::RC_THM32, OP_SA_BS, true, -1, false },
  { 89, "THM_MOVW_BREL", P::RT_STATIC, false, P::RC_THM32, OP_SAT_BS, true, -1, true },
  { 90, "TLS_GOTDESC", P::RT_STATIC, false, P::RC_DATA, "NONE", true, -1, false },
  { 91, "TLS_CALL", P::RT_STATIC, false, P::RC_ARM, "NONE", false, -1, true },
  { 92, "TLS_DESCSEQ", P::RT_STATIC, false, P::RC_ARM, "NONE", false, -1, true },
  { 93, "THM_TLS_CALL", P::RT_STATIC, false, P::RC_THM32, "NONE", false, -1, true },
  { 94, "PLT32_ABS", P::RT_STATIC, false, P::RC_DATA, "( + ( PLT S ) A )", false, -1, false },
  { 95, "GOT_ABS", P::RT_STATIC, false, P::RC_DATA, "( + ( GOT S ) A )", false, -1, false },
  { 96, "GOT_PREL", P::RT_STATIC, false, P::RC_DATA, OP_GOT_P, true, -1, false },
  { 97, "GOT_BREL12", P::RT_STATIC, false, P::RC_ARM, OP_GOT_GOTORG, false, -1, true },
  { 98, "GOTOFF12", P::RT_STATIC, false, P::RC_ARM, "( - ( + S A ) GOT_ORG )", false, -1, true },
  { 99, "GOTRELAX", P::RT_STATIC, false, P::RC_MISC, "NONE", false, -1, false },
  { 100, "GNU_VTENTRY", P::RT_STATIC, true, P::RC_DATA, "NONE", true, -1, false },
  { 101, "GNU_VTINHERIT", P::RT_STATIC, true, P::RC_DATA, "NONE", true, -1, false },
  { 102, "THM_JUMP11", P::RT_STATIC, false, P::RC_THM16, OP_SA_P, true, -1, true },
  { 103, "THM_JUMP8", P::RT_STATIC, false, P::RC_THM16, OP_SA_P, true, -1, true },
  { 104, "TLS_GD32", P::RT_STATIC, false, P::RC_DATA, OP_GOT_P, true, -1, false },
  { 105, "TLS_LDM32", P::RT_STATIC, false, P::RC_DATA, OP_GOT_P, true, -1, false },
  { 106, "TLS_LDO32", P::RT_STATIC, false, P::RC_DATA, "( - ( + S A ) TLS )", true, -1, false },
  { 107, "TLS_IE32", P::RT_STATIC, false, P::RC_DATA, OP_GOT_P, true, -1, false },
  { 108, "TLS_LE32", P::RT_STATIC, false, P::RC_DATA, "( - ( + S A ) tp )", true, -1, false },
  { 109, "TLS_LDO12", P::RT_STATIC, false, P::RC_ARM, "( - ( + S A ) TLS )", false, -1, true },
  { 110, "TLS_LE12", P::RT_STATIC, false, P::RC_ARM, "( - ( + S A ) tp )", false, -1, true },
  { 111, "TLS_IE12GP", P::RT_STATIC, false, P::RC_ARM, OP_GOT_GOTORG, false, -1, true },
  { 128, "ME_TOO", P::RT_OBSOLETE, false, P::RC_NONE, "NONE", false, -1, false },
  { 129, "THM_TLS_DESCSEQ16", P::RT_STATIC, false, P::RC_THM16, "NONE", false, -1, true },
  { 130, "THM_TLS_DESCSEQ32", P::RT_STATIC, false, P::RC_THM32, "NONE", false, -1, true },
};

} // namespace

Arm_reloc_properties::Arm_reloc_properties()
{
  // Every slot is cleared first, so unfilled codes read as null and the destructor's delete on
  // them does nothing.
  for (unsigned int i = 0; i < property_table_size; ++i)
    this->table_[i] = nullptr;
  for (const Reloc_row& row : reloc_rows)
    {
      // The temporary's text lives through the call, and the constructor copies it into its
      // std::string name.
      std::string name = std::string("R_ARM_") + row.name;
      this->table_[row.code]
        = new Arm_reloc_property(row.code, name.c_str(), row.type, row.deprecated, row.rclass,
                                 row.operation, row.implemented, row.group_index,
                                 row.checks_overflow);
    }
  // The sixteen private codes, 112 + n for R_ARM_PRIVATE_n.
  for (unsigned int n = 0; n < 16; ++n)
    {
      // This gives the names R_ARM_PRIVATE_0 for code 112 through R_ARM_PRIVATE_15 for code 127.
      std::string name = "R_ARM_PRIVATE_" + std::to_string(n);
      this->table_[112 + n] = new Arm_reloc_property(112 + n, name.c_str(), P::RT_PRIVATE, false,
                                                     P::RC_NONE, "NONE", false, -1, false);
    }
}

Arm_reloc_properties::~Arm_reloc_properties()
{
  for (unsigned int i = 0; i < property_table_size; ++i)
    delete this->table_[i];
}

const Arm_reloc_property*
Arm_reloc_properties::get_reloc_property(unsigned int code) const
{
  // A code above 255 is treated as unreachable, while an in-range unfilled code returns null.
  if (code >= property_table_size)
    arm_code_unreachable();
  return this->table_[code];
}

const Arm_reloc_property*
Arm_reloc_properties::get_implemented_static_reloc_property(unsigned int code) const
{
  if (code >= property_table_size)
    arm_code_unreachable();
  const Arm_reloc_property* property = this->table_[code];
  // This returns null for empty, dynamic, private, obsolete or unimplemented slots. For example,
  // code 9 is static but not implemented, so it gives null.
  if (property != nullptr && property->reloc_type() == P::RT_STATIC
      && property->is_implemented())
    return property;
  return nullptr;
}

std::string
Arm_reloc_properties::reloc_name_in_error_message(unsigned int code) const
{
  // The same range rule as the lookups applies: only codes 0 to 255 may be asked about.
  if (code >= property_table_size)
    arm_code_unreachable();
  const Arm_reloc_property* property = this->table_[code];
  if (property == nullptr)
    {
      char buffer[64];
      // An empty slot gives, for example, "invalid reloc 131". snprintf truncates rather than
      // overruns if a translated text is longer than the buffer.
      std::snprintf(buffer, sizeof buffer, _("invalid reloc %u"), code);
      return buffer;
    }
  const char* prefix;
  switch (property->reloc_type())
    {
    case P::RT_STATIC:
      // Each prefix ends in a space, so code 56 gives "unimplemented reloc R_ARM_REL32_NOI".
      prefix = property->is_implemented() ? _("reloc ") : _("unimplemented reloc ");
      break;
    case P::RT_DYNAMIC:
      prefix = _("dynamic reloc ");
      break;
    case P::RT_PRIVATE:
      prefix = _("private reloc ");
      break;
    case P::RT_OBSOLETE:
      prefix = _("obsolete reloc ");
      break;
    default:
      // RT_NONE is never given by any row or by the private loop, so reaching it is treated as
      // unreachable.
      arm_code_unreachable();
    }
  return std::string(prefix) + property->name();
}

} // namespace quarn
