// The abbreviations of a DWARF unit (.debug_abbrev), parsed lazily from a
// byte range: a lookup of a code not seen yet parses on from where the
// last one stopped, so every abbreviation is parsed at most once.
#ifndef QUARN_COMMON_DWARF_ABBREV_H
#define QUARN_COMMON_DWARF_ABBREV_H

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quarn
{

// One (attribute, form) specification; an implicit-constant form carries
// its value here.
struct Attribute_spec
{
  uint32_t attribute;
  uint32_t form;
  int64_t implicit_const;
};

struct Abbreviation
{
  uint64_t tag = 0;
  bool has_children = false;
  bool has_sibling_attribute = false;
  std::vector<Attribute_spec> attributes;
};

class Abbreviation_set
{
 public:
  Abbreviation_set();
  ~Abbreviation_set();

  Abbreviation_set(const Abbreviation_set&) = delete;
  Abbreviation_set& operator=(const Abbreviation_set&) = delete;

  // Starts a unit's table at START, which must lie before END (the end of
  // the section); the entries of the previous table are dropped.
  void reset(const unsigned char* start, const unsigned char* end, bool big_endian);
  // Drops every entry; lookups find nothing until the next reset.
  void clear();

  // The abbreviation of CODE, or null when the table has none.
  const Abbreviation* find(uint64_t code);

 private:
  const unsigned char* position_ = nullptr;
  const unsigned char* end_ = nullptr;
  bool big_endian_ = false;
  std::unique_ptr<Abbreviation> low_codes_[256];
  std::unordered_map<uint64_t, std::unique_ptr<Abbreviation>> high_codes_;
};

} // namespace quarn

#endif // QUARN_COMMON_DWARF_ABBREV_H
