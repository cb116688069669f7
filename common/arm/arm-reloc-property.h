// What each ARM relocation code is: its name, kind, the field it patches and
// the parts of the relocation formula it uses. Built once when the ARM
// target is selected, read without locks afterwards.
#ifndef QUARN_COMMON_ARM_ARM_RELOC_PROPERTY_H
#define QUARN_COMMON_ARM_ARM_RELOC_PROPERTY_H

#include <cstdint>
#include <string>
#include <vector>

namespace quarn
{

// A node of a parsed relocation operation: a leaf names an operand or an
// operator, an internal node is a parenthesised list.
class Arm_reloc_expression_node
{
 public:
  // A leaf.
  explicit Arm_reloc_expression_node(const std::string& name)
    : is_leaf_(true), name_(name), children_()
  {}

  // An internal node; takes ownership of CHILDREN.
  explicit Arm_reloc_expression_node(std::vector<Arm_reloc_expression_node*>&& children)
    : is_leaf_(false), name_(), children_(std::move(children))
  {}

  ~Arm_reloc_expression_node()
  {
    for (Arm_reloc_expression_node* child : this->children_)
      delete child;
  }

  Arm_reloc_expression_node(const Arm_reloc_expression_node&) = delete;
  Arm_reloc_expression_node& operator=(const Arm_reloc_expression_node&) = delete;

  bool is_leaf() const { return this->is_leaf_; }
  // Leaves only.
  const std::string& name() const;
  // Internal nodes only.
  size_t number_of_children() const;
  Arm_reloc_expression_node* child(size_t i) const;

  // The canonical text of the subtree.
  std::string to_s_expression() const;

 private:
  bool is_leaf_;
  std::string name_;
  std::vector<Arm_reloc_expression_node*> children_;
};

// Parses a canonical operation text; the caller deletes the result.
Arm_reloc_expression_node* make_tree(const std::string& text);

class Arm_reloc_property
{
 public:
  enum Reloc_type
  {
    RT_NONE,
    RT_STATIC,
    RT_DYNAMIC,
    RT_PRIVATE,
    RT_OBSOLETE
  };

  enum Reloc_class
  {
    RC_NONE,
    RC_DATA,
    RC_ARM,
    RC_THM16,
    RC_THM32,
    RC_MISC
  };

  enum Relative_address_base
  {
    RAB_NONE,
    RAB_B_S,
    RAB_DELTA_B_S,
    RAB_GOT_ORG,
    RAB_P,
    RAB_Pa,
    RAB_TLS,
    RAB_tp
  };

  Arm_reloc_property(unsigned int code, const char* name, Reloc_type rtype, bool is_deprecated,
                     Reloc_class rclass, const std::string& operation, bool is_implemented,
                     int group_index, bool checks_overflow);

  unsigned int code() const { return this->code_; }
  const std::string& name() const { return this->name_; }
  Reloc_type reloc_type() const { return this->reloc_type_; }
  Reloc_class reloc_class() const { return this->reloc_class_; }
  int group_index() const { return this->group_index_; }
  unsigned int size() const { return this->size_; }
  unsigned int align() const { return this->align_; }
  Relative_address_base relative_address_base() const { return this->relative_address_base_; }
  bool is_deprecated() const { return this->is_deprecated_; }
  bool is_implemented() const { return this->is_implemented_; }
  bool checks_overflow() const { return this->checks_overflow_; }
  bool uses_got_entry() const { return this->uses_got_entry_; }
  bool uses_thumb_bit() const { return this->uses_thumb_bit_; }
  bool uses_symbol_base() const { return this->uses_symbol_base_; }
  bool uses_symbol() const { return this->uses_symbol_; }

 private:
  unsigned int code_;
  std::string name_;
  Reloc_type reloc_type_;
  Reloc_class reloc_class_;
  int group_index_;
  unsigned int size_;
  unsigned int align_;
  Relative_address_base relative_address_base_;
  bool is_deprecated_;
  bool is_implemented_;
  bool checks_overflow_;
  bool uses_got_entry_;
  bool uses_thumb_bit_;
  bool uses_symbol_base_;
  bool uses_symbol_;
};

// The 256 slots, one per relocation code; codes 131 to 255 stay empty.
class Arm_reloc_properties
{
 public:
  Arm_reloc_properties();
  ~Arm_reloc_properties();

  Arm_reloc_properties(const Arm_reloc_properties&) = delete;
  Arm_reloc_properties& operator=(const Arm_reloc_properties&) = delete;

  // The property of CODE or null.
  const Arm_reloc_property* get_reloc_property(unsigned int code) const;

  // The property only for a filled, static, implemented slot.
  const Arm_reloc_property* get_implemented_static_reloc_property(unsigned int code) const;

  // "reloc R_ARM_ABS32", "dynamic reloc R_ARM_GLOB_DAT", "invalid reloc 131"...
  std::string reloc_name_in_error_message(unsigned int code) const;

 private:
  static const unsigned int property_table_size = 256;
  Arm_reloc_property* table_[property_table_size];
};

// The process-wide table; null until the ARM target is selected.
extern Arm_reloc_properties* global_arm_reloc_properties;

} // namespace quarn

#endif // QUARN_COMMON_ARM_ARM_RELOC_PROPERTY_H
