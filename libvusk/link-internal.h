// What the link core's source files share: the link hash table's
// insides and the shared-library records.
#ifndef QUARN_LIBVUSK_LINK_INTERNAL_H
#define QUARN_LIBVUSK_LINK_INTERNAL_H

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "vusk.h"

struct vusk_link_hash_table
{
  // Names the table copied, and every entry, kept until the table goes.
  std::deque<std::string> names;
  std::deque<vusk_link_hash_entry> entries;
  std::unordered_map<std::string_view, vusk_link_hash_entry*> by_name;
  vusk_link_hash_entry* undefs = nullptr;
  vusk_link_hash_entry* undefs_tail = nullptr;
  std::unordered_set<std::string_view> wrapped;
  std::unordered_set<std::string_view> noticed;
  // Archive members already taken, so a member is added once.
  std::unordered_set<const vusk*> included;
  // The needs and run paths of the shared libraries added, in order.
  std::deque<vusk_link_needed_list> needed;
  vusk_link_needed_list* needed_tail = nullptr;
  std::deque<vusk_link_needed_list> runpaths;
  vusk_link_needed_list* runpaths_tail = nullptr;
};

namespace quarn
{
namespace vusk_impl
{

// Records a shared library added to the link: its needs and run paths join
// the link's lists.
void note_shared_library(vusk_link_info* info, vusk* file);
// A regular object's reference was resolved by FILE, a shared library.
void note_shared_library_used(vusk* file);

}  // namespace vusk_impl
}  // namespace quarn

#endif  // QUARN_LIBVUSK_LINK_INTERNAL_H
