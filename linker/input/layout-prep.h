// What reading an object works out ahead for its layout. Objects are read
// in parallel, but laid out one at a time in input order: whatever depends
// on the object alone (splitting merged strings, the names and hashes of
// COMDAT signatures and members, the hashes of global symbol names) is
// done while reading, and the layout only looks it up.
#ifndef QUARN_LINKER_INPUT_LAYOUT_PREP_H
#define QUARN_LINKER_INPUT_LAYOUT_PREP_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linker/layout/merge-scan.h"

namespace quarn
{

// One member of a section group; its name and size are in its header.
// Every object's are kept from its reading to its layout, so they are small.
struct Prepared_group_member
{
  unsigned int shndx;
  uint32_t name_length;
  uint32_t name_hash;
};

// A COMDAT section group whose header, signature and members were read
// without fault; groups with any fault are left to the layout, which
// reports it.
struct Prepared_group
{
  unsigned int shndx;
  uint32_t flags;
  unsigned int signature_symndx;
  uint32_t signature_length;
  uint32_t signature_hash;
  const char* signature;
  // The group's word count less one (its flags word).
  uint64_t member_words;
  std::vector<Prepared_group_member> members;
};

struct Layout_preparation
{
  // In ascending section order.
  std::vector<Prescanned_merge_section> merge_sections;
  std::vector<Prepared_group> groups;
  // The members of all groups: room for the links of discarded ones.
  size_t group_members = 0;
  // The merged sections are placed by a second layout pass: the first
  // pass frees only the groups.
  bool merges_wait_for_second_pass = false;

  const Prescanned_merge_section* find_merge_section(unsigned int shndx) const;
  const Prepared_group* find_group(unsigned int shndx) const;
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
