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

// One member of a section group.
struct Prepared_group_member
{
  unsigned int shndx;
  uint32_t name_length;
  uint32_t name_hash;
  const char* name;
  uint64_t size;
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

  const Prescanned_merge_section* find_merge_section(unsigned int shndx) const;
  const Prepared_group* find_group(unsigned int shndx) const;
};

// A global symbol's name, the length of its base (before any '@'
// version) and the symbol table's hash of that base; NAME is null for a
// bad name offset.
struct Symbol_name_scan
{
  const char* name;
  size_t length;
  size_t base_length;
  uint32_t hash;
};

} // namespace quarn

#endif // QUARN_LINKER_INPUT_LAYOUT_PREP_H
