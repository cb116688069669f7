// What reading an object works out ahead for its layout. Objects are read
// in parallel, but laid out one at a time in input order: whatever depends
// on the object alone (splitting merged strings, the names and hashes of
// COMDAT signatures and members, the hashes of global symbol names) is
// done while reading, and the layout only looks it up.
#ifndef QUARN_LINKER_INPUT_LAYOUT_PREP_H
#define QUARN_LINKER_INPUT_LAYOUT_PREP_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "linker/layout/merge-scan.h"

namespace quarn
{

struct Parsed_eh_frame;

// A COMDAT section group whose header, signature and member indexes were
// read without fault, and whose members' names lie in the section-name
// table; groups with any fault are left to the layout, which reports it.
// Every object's are kept from its reading to its layout, so they are
// small: the member indexes are in the object's shared list, the names and
// sizes in the section headers.
struct Prepared_group
{
  unsigned int shndx;
  unsigned int signature_symndx;
  uint32_t signature_length;
  uint32_t signature_hash;
  const char* signature;
  // Position of the first member index in Layout_preparation::group_members,
  // and their number (the group's word count less its flags word).
  uint32_t first_member;
  uint32_t member_count;
};

struct Layout_preparation
{
  Layout_preparation();
  ~Layout_preparation();

  // In ascending section order.
  std::vector<Prescanned_merge_section> merge_sections;
  // In ascending section order.
  std::vector<Prepared_group> groups;
  // The member section indexes of all groups, group after group.
  std::vector<unsigned int> group_members;
  // The .eh_frame sections taken apart, in ascending section order; each
  // is moved out when laid out.
  std::vector<std::unique_ptr<Parsed_eh_frame>> eh_frames;
  // The merged and .eh_frame sections are placed by a second layout
  // pass: the first pass frees only the groups.
  bool merges_wait_for_second_pass = false;

  const Prescanned_merge_section* find_merge_section(unsigned int shndx) const;
  // The group of section SHNDX, or null. The layout asks in ascending
  // section order, so each question starts where the last one ended.
  const Prepared_group* find_group(unsigned int shndx) const;

 private:
  mutable size_t next_group_ = 0;
};

// The length of a global symbol's name (bad_name for a bad name offset),
// of its base (before any '@' version) and the symbol table's hash of that
// base. Every object's are kept from its reading to its symbol adding, so
// they are small; the name itself is at the symbol's name offset.
struct Symbol_name_scan
{
  static constexpr uint32_t bad_name = 0xffffffff;

  uint32_t length;
  uint32_t base_length;
  uint32_t hash;
};

} // namespace quarn

#endif // QUARN_LINKER_INPUT_LAYOUT_PREP_H
