// The shared DIE walk over hand-made sections: a version 5 unit whose
// names and addresses come through the string-offset and address tables,
// walked as a tree; and a broken sibling link, which must end the unit's
// walk with one report instead of walking in circles.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/dwarf/dwarf.h"
#include "common/dwarf/info-reader.h"

namespace
{

using quarn::Debug_info_entry;
using quarn::Dwarf_section_view;
using quarn::Dwarf_side;

typedef std::vector<unsigned char> Bytes;

void
put32(Bytes* b, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    b->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A version 5 compile unit around DIES (32-bit, 4-byte addresses,
// abbreviations at offset 0).
Bytes
v5_unit(const Bytes& dies)
{
  Bytes body = { 5, 0, quarn::DW_UT_compile, 4, 0, 0, 0, 0 };
  body.insert(body.end(), dies.begin(), dies.end());
  Bytes unit;
  put32(&unit, static_cast<uint32_t>(body.size()));
  unit.insert(unit.end(), body.begin(), body.end());
  return unit;
}

class Test_walker : public quarn::Dwarf_info_reader
{
 public:
  Test_walker() : Dwarf_info_reader(false, false) {}

  Bytes info, abbrev, str, str_offsets, addr;
  std::string log;
  int corrupt = 0;
  // Whether the walk goes into children, or steps over them by sibling.
  bool descend = true;

  void walk() { this->walk_units(info.data(), info.data() + info.size(), nullptr, 0x100, false); }

 protected:
  bool do_side_section(Dwarf_side kind, unsigned int, Dwarf_section_view* view) override
  {
    const Bytes* b = nullptr;
    switch (kind)
      {
      case Dwarf_side::ABBREV: b = &abbrev; break;
      case Dwarf_side::STR: b = &str; break;
      case Dwarf_side::STR_OFFSETS: b = &str_offsets; break;
      case Dwarf_side::ADDR: b = &addr; break;
      default: return false;
      }
    if (b->empty())
      return false;
    view->start = b->data();
    view->end = b->data() + b->size();
    return true;
  }

  void do_report_corrupt() override { ++corrupt; }

  void visit_compile_unit(int64_t offset, int64_t, Debug_info_entry* root) override
  {
    log += "unit@" + std::to_string(offset) + " " + text(root->name_text()) + "\n";
    this->children(root, 1);
  }

 private:
  static std::string text(const char* s) { return s != nullptr ? s : "(null)"; }

  void children(Debug_info_entry* parent, int depth)
  {
    for (int64_t offset = parent->child_offset(); offset > 0;)
      {
        Debug_info_entry die(this, offset, parent);
        if (die.tag() == 0)
          break;
        log += std::string(depth * 2, ' ') + std::to_string(die.tag()) + " "
               + text(die.name_text());
        unsigned int shndx = 0;
        int64_t low = die.address_value(quarn::DW_AT_low_pc, &shndx);
        if (low >= 0)
          log += " low=" + std::to_string(low) + " high+="
                 + std::to_string(die.unsigned_value(quarn::DW_AT_high_pc));
        log += "\n";
        if (die.has_children() && descend)
          this->children(&die, depth + 1);
        offset = die.sibling_offset();
      }
  }
};

TEST(DieWalk, VersionFiveTablesAndTree)
{
  Test_walker w;
  w.abbrev = {
    1, quarn::DW_TAG_compile_unit, 1,
      quarn::DW_AT_name, quarn::DW_FORM_strx1,
      quarn::DW_AT_str_offsets_base, quarn::DW_FORM_sec_offset,
      quarn::DW_AT_addr_base, quarn::DW_FORM_sec_offset, 0, 0,
    2, quarn::DW_TAG_subprogram, 1,
      quarn::DW_AT_name, quarn::DW_FORM_strx1,
      quarn::DW_AT_low_pc, quarn::DW_FORM_addrx1,
      quarn::DW_AT_high_pc, quarn::DW_FORM_data4, 0, 0,
    3, quarn::DW_TAG_variable, 0,
      quarn::DW_AT_name, quarn::DW_FORM_string, 0, 0,
    0,
  };
  w.str = { 'u', 'n', 'i', 't', '.', 'c', 0, 'm', 'a', 'i', 'n', 0 };
  // Table headers are 8 bytes; entries follow.
  w.str_offsets = { 12, 0, 0, 0, 5, 0, 0, 0 };
  put32(&w.str_offsets, 0);
  put32(&w.str_offsets, 7);
  w.addr = { 8, 0, 0, 0, 5, 0, 4, 0 };
  put32(&w.addr, 0x1000);
  Bytes dies = { 1, 0 };
  put32(&dies, 8);  // str_offsets_base
  put32(&dies, 8);  // addr_base
  dies.insert(dies.end(), { 2, 1, 0 });
  put32(&dies, 0x10);
  dies.insert(dies.end(), { 3, 'x', 0, 0, 3, 'y', 0, 0 });
  w.info = v5_unit(dies);
  // A second unit: its offset is reported past the first.
  Bytes second = { 1, 0 };
  put32(&second, 8);
  put32(&second, 8);
  second.push_back(0);
  Bytes unit2 = v5_unit(second);
  size_t first_size = w.info.size();
  w.info.insert(w.info.end(), unit2.begin(), unit2.end());
  w.walk();
  EXPECT_EQ("unit@256 unit.c\n"
            "  46 main low=4096 high+=16\n"
            "    52 x\n"
            "  52 y\n"
            "unit@" + std::to_string(0x100 + first_size) + " unit.c\n",
            w.log);
  EXPECT_EQ(0, w.corrupt);
}

TEST(DieWalk, BackwardSiblingEndsTheUnitOnce)
{
  Test_walker w;
  w.abbrev = {
    1, quarn::DW_TAG_compile_unit, 1, 0, 0,
    2, quarn::DW_TAG_subprogram, 1,
      quarn::DW_AT_sibling, quarn::DW_FORM_ref4,
      quarn::DW_AT_name, quarn::DW_FORM_string, 0, 0,
    0,
  };
  // The subprogram at unit offset 13 names offset 13 as its sibling: a
  // walk that steps over its children must not come back to it.
  Bytes dies = { 1, 2 };
  put32(&dies, 13);
  dies.insert(dies.end(), { 'f', 0, 0, 0 });
  w.info = v5_unit(dies);
  w.descend = false;
  w.walk();
  EXPECT_EQ("unit@256 (null)\n  46 f\n", w.log);
  EXPECT_EQ(1, w.corrupt);
}

} // namespace
