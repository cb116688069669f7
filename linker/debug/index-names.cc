/*
 * Builds the .gdb_index entries for each compile or type unit of one input section.
 * visit_compile_unit and visit_type_unit register the unit with the index and set UNIT_INDEX_ and
 * IN_TYPE_UNIT_ before visit_top_die runs, since every name added carries that index. A compile
 * unit first records its address ranges. A unit then takes its names from the public-names tables
 * when it points at them, and otherwise walks its DIEs. The walk keeps DECLARATIONS_, keyed by DIE
 * offset, to hold each entry's parent and name, and qualified_name follows those parent links to
 * build names such as ns::Klass::member.
 */
#include "linker/debug/index-names.h"

#include <cstdlib>
#include <vector>

#include "demangle.h"
#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "common/dwarf/dwarf.h"
#include "linker/debug/gdb-index.h"
#include "linker/input/object.h"

namespace quarn
{

namespace
{

// DIEs that name a scope: what they contain is named inside them.
bool
is_scope_tag(uint64_t tag)
{
  switch (tag)
    {
    case DW_TAG_class_type: case DW_TAG_enumeration_type: case DW_TAG_structure_type:
    case DW_TAG_typedef: case DW_TAG_union_type: case DW_TAG_subrange_type:
    case DW_TAG_interface_type: case DW_TAG_namespace:
      return true;
    default:
      return false;
    }
}

// DIEs that name a value.
bool
is_value_tag(uint64_t tag)
{
  switch (tag)
    {
    case DW_TAG_base_type: case DW_TAG_constant: case DW_TAG_enumerator:
    case DW_TAG_subprogram: case DW_TAG_variable:
      return true;
    default:
      return false;
    }
}

// Languages whose units, when they carry no public names, are skipped with a warning instead of
// walked.
bool
is_refused_language(int64_t language)
{
  switch (language)
    {
    case DW_LANG_Ada83: case DW_LANG_Fortran77: case DW_LANG_Fortran90: case DW_LANG_Java:
    case DW_LANG_Ada95: case DW_LANG_Fortran95: case DW_LANG_Fortran03: case DW_LANG_Fortran08:
      return true;
    default:
      return false;
    }
}

// The enclosing class of a member whose mangled name NAME qualifies it,
// as printed; empty when the name gives none.
std::string
class_from_mangled_member(const char* name)
{
  // STORE receives the demangler's allocations, tree nodes included, so it is freed only after the
  // tree has been printed.
  void* store = nullptr;
  demangler_node* tree = itanium_demangle_to_tree(name, 0, &store);
  if (tree == nullptr)
    return std::string();
  std::string result;
  demangler_node* top = tree;
  // Strip the qualifier nodes wrapped around a member function's name; each keeps what it
  // qualifies on its left.
  while (top != nullptr
         && (top->kind == DN_RESTRICT || top->kind == DN_VOLATILE || top->kind == DN_CONST
             || top->kind == DN_RESTRICT_THIS || top->kind == DN_VOLATILE_THIS
             || top->kind == DN_CONST_THIS || top->kind == DN_VENDOR_TYPE_QUALIFIER))
    top = top->u.pair.left;
  // Only the left side of a typed name and of a template is followed, which is where the walk
  // below expects the qualified name.
  if (top != nullptr && top->kind == DN_TYPED_NAME)
    top = top->u.pair.left;
  if (top != nullptr && top->kind == DN_TEMPLATE)
    top = top->u.pair.left;
  demangler_node* last = nullptr;
  demangler_node* node = top;
  bool understood = false;
  // Follow the right side through nested qualified and local names, keeping the innermost one in
  // LAST; the walk ends at the member's own name, and only the kinds listed count as one it can
  // drop. For ns::Klass::foo, LAST is the node joining Klass and foo.
  while (node != nullptr)
    {
      if (node->kind == DN_QUALIFIED_NAME || node->kind == DN_LOCAL_NAME)
        {
          last = node;
          node = node->u.pair.right;
          continue;
        }
      understood = node->kind == DN_NAME || node->kind == DN_TEMPLATE
                   || node->kind == DN_CONSTRUCTOR || node->kind == DN_DESTRUCTOR
                   || node->kind == DN_OPERATOR || node->kind == DN_EXTENDED_OPERATOR;
      break;
    }
  // A name with no enclosing qualifier, or whose final kind is not one listed, gives the empty
  // result.
  if (understood && last != nullptr && last->u.pair.left != nullptr)
    {
      // Drop the member's own name: the qualifier that remains names the
      // class.
      *last = *last->u.pair.left;
      size_t allocated;
      char* text = itanium_print_tree(0, top, 30, &allocated);
      // A print failure leaves RESULT empty, which callers read as no class found.
      if (text != nullptr)
        {
          result = text;
          free(text);
        }
    }
  free(store);
  return result;
}

} // namespace

void
Gdb_index_info_reader::visit_compile_unit(int64_t unit_offset, int64_t unit_length,
                                          Debug_info_entry* root)
{
  // Every name added for this unit carries UNIT_INDEX_, so it is set before the walk;
  // IN_TYPE_UNIT_ steers visit_top_die.
  this->unit_index_ = this->index_->add_compile_unit(static_cast<uint64_t>(unit_offset),
                                                     static_cast<uint64_t>(unit_length));
  this->in_type_unit_ = false;
  Gdb_index::count_unit(false);
  this->visit_top_die(root);
}

void
Gdb_index_info_reader::visit_type_unit(int64_t unit_offset, int64_t, uint64_t type_offset,
                                       uint64_t signature, Debug_info_entry* root)
{
  this->unit_index_ = this->index_->add_type_unit(static_cast<uint64_t>(unit_offset),
                                                  type_offset, signature);
  this->in_type_unit_ = true;
  Gdb_index::count_unit(true);
  this->visit_top_die(root);
}

void
Gdb_index_info_reader::visit_top_die(Debug_info_entry* root)
{
  // Declarations are keyed by DIE offset and are resolved within one unit, so the previous unit's
  // entries are dropped first.
  this->declarations_.clear();
  uint64_t tag = root->tag();
  // A root of any other tag gives a warning and nothing is indexed for the unit, not even its
  // ranges.
  if (tag != DW_TAG_compile_unit && tag != DW_TAG_type_unit && tag != DW_TAG_skeleton_unit)
    {
      report_warning(_("%s: top level DIE is not DW_TAG_compile_unit or DW_TAG_type_unit"),
                     this->object()->name().c_str());
      return;
    }
  this->language_ = root->signed_value(DW_AT_language);
  // Only compile units record address ranges.
  if (!this->in_type_unit_)
    this->record_unit_ranges(root);
  // A unit whose names came from public-names tables, or that is to be skipped, stops here without
  // a DIE walk.
  if (this->read_public_names(root))
    return;
  if (is_refused_language(this->language_))
    {
      report_warning(_("%s: --gdb-index currently supports only C and C++ languages"),
                     this->object()->name().c_str());
      return;
    }
  // The walk starts at unit scope: a null context gives parent offset 0 to every declaration
  // recorded at the top.
  Gdb_index::count_unit_without_public_names(this->in_type_unit_);
  this->index_children(root, nullptr);
}

void
Gdb_index_info_reader::record_unit_ranges(Debug_info_entry* root)
{
  Relobj* object = this->object();
  unsigned int low_shndx = 0;
  int64_t low = root->address_value(DW_AT_low_pc, &low_shndx);
  Address_range_list* list = nullptr;
  // DW_FORM_rnglistx holds an index into the unit's list table; any other form is read as a
  // section offset, and a negative offset means the attribute gave none, so low_pc and high_pc are
  // used instead.
  const Die_attribute* ranges = root->attribute_entry(DW_AT_ranges);
  int64_t ranges_offset = -1;
  unsigned int ranges_shndx = 0;
  if (ranges != nullptr && ranges->form != DW_FORM_rnglistx)
    ranges_offset = root->reference_value(DW_AT_ranges, &ranges_shndx);
  if (ranges != nullptr && (ranges->form == DW_FORM_rnglistx || ranges_offset >= 0))
    {
      // Lists relative to the unit's base address start from its low_pc.
      uint64_t base = low >= 0 ? static_cast<uint64_t>(low) : 0;
      unsigned int base_shndx = low >= 0 ? low_shndx : 0;
      if (ranges->form == DW_FORM_rnglistx)
        list = this->range_list_at_index(ranges->value, base, base_shndx);
      else
        list = this->range_list_at(static_cast<uint64_t>(ranges_offset), ranges_shndx, base,
                                   base_shndx);
      // An unreadable list records nothing for the unit.
      if (list == nullptr)
        return;
    }
  else
    {
      unsigned int high_shndx = 0;
      int64_t high = root->address_value(DW_AT_high_pc, &high_shndx);
      // A high_pc that does not read as an address is a length from low_pc: low 0x1000 with
      // high_pc 0x40 gives the range 0x1000 to 0x1040.
      if (high == -1)
        {
          if (low == -1)
            return;
          high = low + static_cast<int64_t>(root->unsigned_value(DW_AT_high_pc));
          high_shndx = low_shndx;
          // A zero low and high are taken as a unit with no code, and no range is added.
          if (low == 0 && high == 0)
            return;
        }
      else
        {
          if (low == -1 || (low == 0 && high == 0))
            return;
          // Both ends must lie in one section, since the range is stored with a single section
          // index.
          if (low_shndx != high_shndx)
            {
              report_warning(_("%s: DWARF info may be corrupt; low_pc and high_pc are in "
                               "different sections"),
                             object->name().c_str());
              return;
            }
        }
      // Section index 0 is kept as is; a section beyond the object's table or left out of the link
      // gives no range.
      if (low_shndx != 0
          && (low_shndx >= object->shnum() || !object->is_section_included(low_shndx)))
        return;
      list = new Address_range_list;
      list->push_back(Address_range{ low_shndx, static_cast<uint64_t>(low),
                                     static_cast<uint64_t>(high) });
    }
  this->index_->add_unit_ranges(object, this->unit_index_, list);
}

bool
Gdb_index_info_reader::read_public_names(Debug_info_entry* root)
{
  Gdb_index* index = this->index_;
  Relobj* object = this->object();
  // A type unit naming a split DWARF file is reported as handled, so it is neither walked nor
  // given names here.
  if (this->in_type_unit_ && root->string_value(DW_AT_GNU_dwo_name) != nullptr)
    return true;
  unsigned int shndx = 0;
  int64_t stmt_list = root->reference_value(DW_AT_stmt_list, &shndx);
  int64_t pubnames = root->reference_value(DW_AT_GNU_pubnames, &shndx);
  uint64_t flag = root->unsigned_value(DW_AT_GNU_pubnames);
  // Without a pubnames attribute or flag, a compile unit is always walked; a type unit is skipped
  // only when public names of its line table were already read.
  if (pubnames == -1 && flag == 0)
    return this->in_type_unit_ && index->public_names_read(object, stmt_list);
  // Public names are read once per object and line table, so later units sharing STMT_LIST count
  // as handled without adding them twice. The mark comes before the reads, so a unit whose sets
  // cannot be read is not retried.
  if (index->public_names_read(object, stmt_list))
    return true;
  index->mark_public_names_read(object, stmt_list);
  uint64_t unit = static_cast<uint64_t>(this->unit_offset());
  bool names = this->add_public_names(index->public_names(), index->public_names_offset(unit));
  bool types = this->add_public_names(index->public_types(), index->public_types_offset(unit));
  // True when either table had a readable set for this unit, which makes visit_top_die skip the
  // DIE walk.
  return names || types;
}

bool
Gdb_index_info_reader::add_public_names(Public_names_table* table, int64_t set_offset)
{
  // A missing table, a negative offset or an unreadable set header yields false and adds nothing.
  if (table == nullptr || set_offset < 0
      || !table->read_set_header(static_cast<uint64_t>(set_offset)))
    return false;
  unsigned char flag;
  while (const char* name = table->next_entry_name(&flag))
    this->index_->add_index_name(this->unit_index_, name, strlen(name), flag);
  return true;
}

void
Gdb_index_info_reader::index_children(Debug_info_entry* parent, Debug_info_entry* context)
{
  // Children run from the first child's offset along sibling offsets; an offset of 0 or a null
  // entry (tag 0) ends the list.
  for (int64_t offset = parent->child_offset(); offset != 0;)
    {
      Debug_info_entry child(this, offset, parent);
      if (child.tag() == 0)
        break;
      this->index_die(&child, context);
      offset = child.sibling_offset();
    }
}

void
Gdb_index_info_reader::note_child_declarations(Debug_info_entry* parent)
{
  // The same sibling walk as index_children, but it only records declarations, so members of
  // classes and other non-namespace scopes add no names.
  for (int64_t offset = parent->child_offset(); offset != 0;)
    {
      Debug_info_entry child(this, offset, parent);
      if (child.tag() == 0)
        break;
      this->note_declarations(&child, parent);
      offset = child.sibling_offset();
    }
}

void
Gdb_index_info_reader::add_name(const std::string& name)
{
  // Unnamed DIEs yield an empty qualified name and are not indexed.
  if (!name.empty())
    this->index_->add_index_name(this->unit_index_, name.data(), name.size(), 0);
}

void
Gdb_index_info_reader::index_die(Debug_info_entry* die, Debug_info_entry* context)
{
  uint64_t tag = die->tag();
  if (is_scope_tag(tag))
    {
      std::string full_name;
      // Only a class-like type at unit scope takes its name from the linkage names of its member
      // functions; a name found that way is stored as already qualified.
      if (context == nullptr
          && (tag == DW_TAG_structure_type || tag == DW_TAG_union_type
              || tag == DW_TAG_class_type))
        full_name = this->class_name_from_members(die);
      if (!full_name.empty())
        this->remember_full_name(die, full_name);
      else
        this->remember_declaration(die, context);
      // A namespace is named even when it is a declaration, other scopes only when they are
      // definitions; the full name, when known, is used as is.
      if (tag == DW_TAG_namespace || die->signed_value(DW_AT_declaration) == 0)
        this->add_name(!full_name.empty() ? full_name : this->qualified_name(die, context));
      // Namespaces and enumerations are walked with themselves as context, so their contents and
      // enumerators are indexed; other scopes only have their children recorded as declarations.
      if (tag == DW_TAG_namespace || tag == DW_TAG_enumeration_type)
        this->index_children(die, die);
      else
        this->note_child_declarations(die);
    }
  else if (is_value_tag(tag))
    {
      // A value declaration is only remembered, for a later definition that refers to it; a
      // definition is indexed under its qualified name.
      if (die->signed_value(DW_AT_declaration) != 0)
        this->remember_declaration(die, context);
      else
        this->add_name(this->qualified_name(die, context));
    }
}

void
Gdb_index_info_reader::note_declarations(Debug_info_entry* die, Debug_info_entry* context)
{
  uint64_t tag = die->tag();
  if (is_scope_tag(tag))
    {
      if (die->signed_value(DW_AT_declaration) != 0)
        this->remember_declaration(die, context);
      // Scopes are descended whether or not they are declarations, so nested declarations are
      // recorded at every depth.
      this->note_child_declarations(die);
    }
  else if (is_value_tag(tag))
    {
      if (die->signed_value(DW_AT_declaration) != 0)
        this->remember_declaration(die, context);
    }
}

void
Gdb_index_info_reader::remember_declaration(Debug_info_entry* die, Debug_info_entry* context)
{
  // An offset already recorded keeps its first entry.
  if (this->declarations_.count(die->offset()) != 0)
    return;
  const char* name = die->name_text();
  int64_t parent = context != nullptr ? context->offset() : 0;
  std::string referent_name;
  // DW_AT_specification is preferred, else DW_AT_abstract_origin; a known referent lends its name
  // and parent, so a definition outside its class is placed inside it.
  int64_t referent = die->specification();
  if (referent == 0)
    referent = die->abstract_origin();
  if (referent > 0)
    {
      auto p = this->declarations_.find(referent);
      if (p != this->declarations_.end())
        {
          referent_name = p->second.name;
          name = referent_name.c_str();
          parent = p->second.parent;
        }
    }
  // An unnamed DIE still needs an entry so that DIEs inside it can be qualified; a placeholder
  // stands for its name.
  if (name == nullptr)
    {
      uint64_t tag = die->tag();
      name = tag == DW_TAG_namespace    ? "(anonymous namespace)"
             : tag == DW_TAG_union_type ? "(anonymous union)"
                                        : "(unknown)";
    }
  this->declarations_.emplace(die->offset(), Declaration{ parent, name });
}

void
Gdb_index_info_reader::remember_full_name(Debug_info_entry* die, const std::string& name)
{
  // Parent -1 stops qualified_name_of_offset at this entry, so the full name gets no further
  // prefix.
  this->declarations_.emplace(die->offset(), Declaration{ -1, name });
}

std::string
Gdb_index_info_reader::qualified_name_of_offset(int64_t offset)
{
  // The entries from the innermost outwards; a parent that is not known
  // leaves an empty qualifier.
  std::vector<const Declaration*> chain;
  int64_t missing_parent = 0;
  // Follow parent links outwards from OFFSET, collecting each entry; a parent of 0 (unit scope) or
  // -1 (already qualified) ends the chain.
  for (int64_t at = offset;;)
    {
      auto p = this->declarations_.find(at);
      if (p == this->declarations_.end())
        {
          missing_parent = at;
          break;
        }
      chain.push_back(&p->second);
      // A chain longer than the reader's maximum depth, as a parent cycle would make, is reported
      // as corrupt and gives an empty name.
      if (chain.size() > Dwarf_info_reader::max_depth)
        {
          this->report_corrupt();
          return std::string();
        }
      if (p->second.parent <= 0)
        break;
      at = p->second.parent;
    }
  std::string result;
  if (chain.empty())
    return result;
  // An unknown parent above the chain leaves a leading "::"; an unknown OFFSET itself gives an
  // empty string.
  if (missing_parent != 0)
    result = "::";
  // Names are joined outermost first: Klass whose parent ns sits at unit scope gives ns::Klass.
  for (size_t i = chain.size(); i-- > 0;)
    {
      result += chain[i]->name;
      if (i != 0)
        result += "::";
    }
  return result;
}

std::string
Gdb_index_info_reader::qualified_name(Debug_info_entry* die, Debug_info_entry* context)
{
  const char* text = die->name_text();
  std::string name = text != nullptr ? text : "";
  bool has_name = text != nullptr;
  int64_t parent = context != nullptr ? context->offset() : 0;
  int64_t referent = die->specification();
  if (referent == 0)
    referent = die->abstract_origin();
  if (referent > 0)
    {
      auto p = this->declarations_.find(referent);
      if (p != this->declarations_.end())
        {
          name = p->second.name;
          has_name = true;
          parent = p->second.parent;
        }
    }
  // An unnamed DIE other than a namespace gets no name and so is not indexed.
  if (!has_name)
    {
      if (die->tag() != DW_TAG_namespace)
        return std::string();
      name = "(anonymous namespace)";
    }
  // An enumerator is named in the scope around its enumeration.
  if (die->tag() == DW_TAG_enumerator)
    {
      // PARENT here is the enumeration, which index_die recorded before walking its children; its
      // own parent is taken instead, so enumerator A of an enumeration inside ns is named ns::A.
      auto p = this->declarations_.find(parent);
      if (p != this->declarations_.end())
        parent = p->second.parent;
    }
  // At unit scope the bare name is the result; otherwise the parent's qualified name is prefixed,
  // which is just "::" when the parent has no entry.
  if (parent <= 0)
    return name;
  std::string result = this->qualified_name_of_offset(parent);
  result += "::";
  result += name;
  return result;
}

std::string
Gdb_index_info_reader::class_name_from_members(Debug_info_entry* die)
{
  // The first member function whose linkage name yields a class decides the name; members without
  // one are passed over.
  for (int64_t offset = die->child_offset(); offset != 0;)
    {
      Debug_info_entry child(this, offset, die);
      if (child.tag() == 0)
        break;
      if (child.tag() == DW_TAG_subprogram)
        {
          const char* linkage_name = child.linkage_name_text();
          if (linkage_name != nullptr)
            {
              std::string name = class_from_mangled_member(linkage_name);
              if (!name.empty())
                return name;
            }
        }
      offset = child.sibling_offset();
    }
  return std::string();
}

} // namespace quarn
