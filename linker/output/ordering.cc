// The order of an output section's members: constructor tables by
// priority, .text by its well-known prefixes, names, section-ordering
// indexes, and taking members out and back for scripts and relaxation.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "linker/core/options.h"
#include "linker/core/parallel.h"
#include "linker/core/parameters.h"
#include "linker/core/workqueue.h"
#include "linker/input/object-units.h"
#include "linker/input/object.h"
#include "linker/output/output.h"

namespace quarn
{

namespace
{

// Each prefix's index is its rank in the .text order: ".text.hot.f" gets 3 and ".text.sorted.x"
// gets 4.
const char* const text_prefixes[] = {
  ".text.unlikely", ".text.exit", ".text.startup", ".text.hot", ".text.sorted"
};

// Whether the base name of NAME starts with MATCH, is two or three
// characters longer and ends in ".o" (crtbegin.o, crtbeginS.o, crtendT.o).
bool
base_name_matches(const std::string& name, const char* match)
{
  // For "lib/crtbeginS.o" the base is "crtbeginS.o", which is 11 long, that is 8 plus 3, and ends
  // in ".o", so it matches.
  size_t slash = name.rfind('/');
  const char* base = name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  size_t base_len = strlen(base);
  size_t match_len = strlen(match);
  if (strncmp(base, match, match_len) != 0)
    return false;
  if (base_len != match_len + 2 && base_len != match_len + 3)
    return false;
  return base[base_len - 2] == '.' && base[base_len - 1] == 'o';
}

// Holds an object's file for the moment its section headers are read.
class Section_name_reader : public Task
{
 public:
  // The task holds no locks and does no work; it only gives lock and unlock an identity to record.
  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set*) override {}
  void execute(Workqueue*) override {}
  std::string task_name() const override { return "Section_name_reader"; }
};

// The section names of the input and relaxed members of LIST (empty for
// other members), read object by object with each object's file locked
// once; with --threads the objects are spread over helper threads. With
// TEXT_RANKS, RANKS gets each member's output_text_prefix_index and only
// the ".text.sorted" names, the only ones the .text order compares, are
// kept; names are then read only where the member's noted rank does not
// tell enough.
std::vector<std::string>
member_section_names(const std::vector<Output_section::Input_section>& list, bool text_ranks,
                     std::vector<signed char>* ranks)
{
  // The index of ".text.sorted" in text_prefixes.
  const int sorted_rank = 4;
  std::vector<std::string> names(list.size());
  if (text_ranks)
    ranks->assign(list.size(), -1);
  std::vector<Relobj*> objects;
  std::vector<std::vector<size_t>> members;
  std::unordered_map<const Relobj*, size_t> slot_of;
  for (size_t i = 0; i < list.size(); ++i)
    {
      const Output_section::Input_section& is = list[i];
      if (!is.is_input_section() && !is.is_relaxed_input_section())
        continue;
      if (text_ranks)
        {
          const int rank = is.text_rank();
          // A noted rank other than 4 settles the member without reading its name.
          if (rank != Output_section::Input_section::unknown_text_rank)
            {
              (*ranks)[i] = static_cast<signed char>(rank);
              if (rank != sorted_rank)
                continue;
            }
        }
      Relobj* object = is.relobj();
      // Members are grouped by object in the order objects are first met, so each object is locked
      // only once.
      auto ins = slot_of.emplace(object, objects.size());
      if (ins.second)
        {
          objects.push_back(object);
          members.emplace_back();
        }
      members[ins.first->second].push_back(i);
    }

  const std::vector<std::vector<size_t>> units = objects_by_file(objects);
  // Each unit of object indexes is handled by one call of the lambda; each member index belongs to
  // a single object, so its name and rank slots are written from that object's pass only.
  for_each_index(units.size(), middle_phase_helper_threads(units.size()), [&](size_t u) {
    for (size_t k : units[u])
      {
        Relobj* object = objects[k];
        Section_name_reader reader;
        // Only objects backed by an input file are locked around the reads.
        if (object->has_input_file())
          object->lock(&reader);
        for (size_t i : members[k])
          {
            names[i] = object->section_name(list[i].shndx());
            if (!text_ranks)
              continue;
            const int rank = output_text_prefix_index(names[i].c_str());
            (*ranks)[i] = static_cast<signed char>(rank);
            // Swapping with an empty string frees the name's storage, which a plain clear may
            // keep.
            if (rank != sorted_rank)
              std::string().swap(names[i]);
          }
        if (object->has_input_file())
          object->unlock(&reader);
      }
  });
  return names;
}

// A decimal number that runs to the end of S.
bool
parse_decimal_tail(const char* s, unsigned long* value)
{
  // An empty tail is refused, so ".ctors." has no number.
  if (*s == '\0')
    return false;
  char* end;
  unsigned long v = strtoul(s, &end, 10);
  if (*end != '\0')
    return false;
  *value = v;
  return true;
}

// Two members both with order indexes that differ: the smaller first.
bool
ordering_decides(const Input_sort_entry& a, const Input_sort_entry& b, bool* result)
{
  unsigned int ia = a.input_section().section_order_index();
  unsigned int ib = b.input_section().section_order_index();
  // An index of 0 means none was set, so it never decides.
  if (ia != 0 && ib != 0 && ia != ib)
    {
      *result = ia < ib;
      return true;
    }
  return false;
}

bool
name_decides(const Input_sort_entry& a, const Input_sort_entry& b, bool* result)
{
  int c = a.section_name().compare(b.section_name());
  if (c != 0)
    {
      *result = c < 0;
      return true;
    }
  return false;
}

bool
ordering_name_position(const Input_sort_entry& a, const Input_sort_entry& b)
{
  bool result;
  if (ordering_decides(a, b, &result))
    return result;
  if (name_decides(a, b, &result))
    return result;
  // The position breaks every remaining tie, so two distinct entries never compare equal.
  return a.index() < b.index();
}

} // namespace

int
output_text_prefix_index(const char* name)
{
  // Returns the index in text_prefixes of the first prefix NAME starts with, or -1.
  if (strncmp(name, ".text.", 6) != 0)
    return -1;
  // Asked for every kept section: the letter after ".text." rules out most
  // names (those of functions) without a comparison a prefix.
  const char c = name[6];
  if (c != 'u' && c != 'e' && c != 's' && c != 'h')
    return -1;
  for (size_t i = 0; i < sizeof text_prefixes / sizeof text_prefixes[0]; ++i)
    if (strncmp(name, text_prefixes[i], strlen(text_prefixes[i])) == 0)
      return static_cast<int>(i);
  return -1;
}

unsigned int
Input_sort_entry::get_priority() const
{
  const char* name = this->section_name_.c_str();
  unsigned long value;
  // ".ctors.100" gives 65535 - 100 = 65435, so a higher number on .ctors and .dtors gives a lower
  // priority, while ".init_array.100" gives 100.
  if ((strncmp(name, ".ctors.", 7) == 0 || strncmp(name, ".dtors.", 7) == 0)
      && parse_decimal_tail(name + 7, &value))
    return static_cast<unsigned int>(65535 - value);
  if (strncmp(name, ".init_array.", 12) == 0 && parse_decimal_tail(name + 12, &value))
    return static_cast<unsigned int>(value);
  if (strncmp(name, ".fini_array.", 12) == 0 && parse_decimal_tail(name + 12, &value))
    return static_cast<unsigned int>(value);
  return 0;
}

bool
Input_sort_entry::compare_for_ctors(const Input_sort_entry& a, const Input_sort_entry& b)
{
  // Members from crtbegin come first and members from crtend last, each group in position order.
  if (a.in_crtbegin() || b.in_crtbegin())
    {
      if (a.in_crtbegin() && b.in_crtbegin())
        return a.index() < b.index();
      return a.in_crtbegin();
    }
  if (a.in_crtend() || b.in_crtend())
    {
      if (a.in_crtend() && b.in_crtend())
        return a.index() < b.index();
      return b.in_crtend();
    }
  bool ap = a.has_priority();
  bool bp = b.has_priority();
  // Members without a priority go before those with one; the rest is decided by order index, then
  // name, then position.
  if (ap != bp)
    return !ap;
  return ordering_name_position(a, b);
}

bool
Input_sort_entry::compare_for_init_array(const Input_sort_entry& a, const Input_sort_entry& b)
{
  bool ap = a.has_priority();
  bool bp = b.has_priority();
  // In the init-array order, members with a priority come first.
  if (ap != bp)
    return ap;
  if (!ap)
    {
      // Plain .ctors/.dtors go after the other unprioritised members.
      const std::string& an = a.section_name();
      const std::string& bn = b.section_name();
      bool a_old = an == ".ctors" || an == ".dtors";
      bool b_old = bn == ".ctors" || bn == ".dtors";
      // For example, ".init_array" goes before ".ctors" here, while two plain ".ctors" members
      // fall through to order index and position.
      if (an != bn && a_old != b_old)
        return b_old;
      return ordering_name_position(a, b);
    }
  unsigned int pa = a.get_priority();
  unsigned int pb = b.get_priority();
  // ".init_array.5" goes before ".init_array.100", and ".ctors.100" at 65435 goes after both.
  if (pa != pb)
    return pa < pb;
  return ordering_name_position(a, b);
}

bool
Input_sort_entry::compare_by_name(const Input_sort_entry& a, const Input_sort_entry& b)
{
  bool result;
  if (name_decides(a, b, &result))
    return result;
  return a.index() < b.index();
}

bool
Input_sort_entry::compare_for_text(const Input_sort_entry& a, const Input_sort_entry& b)
{
  int ra = a.text_rank();
  int rb = b.text_rank();
  if (ra != rb)
    {
      // A member with no known prefix (-1) goes after every member with a rank.
      if (ra == -1)
        return false;
      if (rb == -1)
        return true;
      return ra < rb;
    }
  // Only ".text.sorted" members are compared by name before position.
  if (ra == 4)
    {
      int c = strcmp(a.section_name().c_str(), b.section_name().c_str());
      if (c != 0)
        return c < 0;
    }
  return a.index() < b.index();
}

bool
Input_sort_entry::compare_by_order_index(const Input_sort_entry& a, const Input_sort_entry& b)
{
  unsigned int ia = a.input_section().section_order_index();
  unsigned int ib = b.input_section().section_order_index();
  // Members with no index (0) sort before indexed ones.
  if (ia != ib)
    return ia < ib;
  return a.index() < b.index();
}

void
Output_section::sort_attached_input_sections()
{
  if (this->attached_input_sections_are_sorted_)
    return;

  // The members are saved before the first reorder, so that later passes can start again from the
  // order they were added in.
  if (this->checkpoint_ != nullptr && !this->checkpoint_->input_sections_saved())
    this->checkpoint_->save_input_sections();

  // Every relaxation pass starts again from the saved members; the keys
  // they sort by do not change between passes, so neither does the order.
  const int sort_kind = this->must_sort_attached_input_sections_ ? 1 : 2;
  // The kind ties a reused order to the choice of comparison, the attached sort or the order-index
  // sort.
  if (this->checkpoint_ != nullptr
      && this->checkpoint_->reuse_sorted_order(&this->input_sections_, sort_kind))
    {
      this->attached_input_sections_are_sorted_ = true;
      return;
    }
  // Only an order over exactly the saved members can be reused.
  const bool remember_order = (this->checkpoint_ != nullptr
                               && this->input_sections_.size()
                                    == this->checkpoint_->input_sections_size());

  bool (*compare)(const Input_sort_entry&, const Input_sort_entry&);
  if (this->must_sort_attached_input_sections_)
    {
      const char* sort_section = link_parameters->options().sort_section();
      // These three section types take the init-array order whatever sort_section asks.
      if (this->type_ == 14 || this->type_ == 15 || this->type_ == 16)
        compare = Input_sort_entry::compare_for_init_array;
      else if (sort_section != nullptr && strcmp(sort_section, "name") == 0)
        compare = Input_sort_entry::compare_by_name;
      else if (strcmp(this->name_, ".text") == 0)
        compare = Input_sort_entry::compare_for_text;
      else
        compare = Input_sort_entry::compare_for_ctors;
    }
  else
    {
      // Without must_sort this is only reached after apply_section_order has set indexes.
      if (!this->input_section_order_specified_)
        quarn_unreachable();
      compare = Input_sort_entry::compare_by_order_index;
    }

  const bool need_names = this->must_sort_attached_input_sections_;
  // The .text order needs only the prefix ranks (and .text.sorted names),
  // and only the constructor order asks where a member came from.
  const bool text_order = compare == Input_sort_entry::compare_for_text;
  const bool need_origin = compare == Input_sort_entry::compare_for_ctors;
  std::vector<std::string> member_names;
  std::vector<signed char> member_ranks;
  if (need_names)
    member_names = member_section_names(this->input_sections_, text_order, &member_ranks);
  // Output section data in .text takes the rank of the section's own name.
  const int own_rank = output_text_prefix_index(this->name_);
  std::vector<Input_sort_entry> entries;
  entries.reserve(this->input_sections_.size());
  unsigned int position = 0;
  for (const Input_section& is : this->input_sections_)
    {
      std::string name;
      bool in_crtbegin = false;
      bool in_crtend = false;
      const bool is_member = is.is_input_section() || is.is_relaxed_input_section();
      if (need_names)
        {
          if (is_member)
            name = std::move(member_names[position]);
          else if (is.is_output_section_data())
            name = this->name_;
          // Only the constructor order reads the object's file name to tell crtbegin and crtend
          // members apart.
          if (need_origin && !is.is_output_section_data())
            {
              const std::string& object_name = is.relobj()->name();
              in_crtbegin = base_name_matches(object_name, "crtbegin");
              in_crtend = base_name_matches(object_name, "crtend");
            }
        }
      if (text_order)
        {
          int rank = -1;
          if (is_member)
            rank = member_ranks[position];
          else if (is.is_output_section_data())
            rank = own_rank;
          // Entries for the .text order carry a rank; the others carry the crtbegin and crtend
          // marks.
          entries.emplace_back(is, position++, std::move(name), rank);
        }
      else
        entries.emplace_back(is, position++, std::move(name), in_crtbegin, in_crtend);
    }

  // The list is rebuilt from the entries in sorted order.
  this->input_sections_.clear();
  if (compare == Input_sort_entry::compare_for_text)
    {
      // The .text order puts the ranks first, in rank order, and the
      // members without a known prefix last; within a rank only names
      // (".text.sorted.*") come before the position. Passing the members
      // out by rank, in position order, gives that order without sorting
      // tens of thousands of them.
      const int other = 5;
      // Buckets 0 to 4 hold the prefix ranks and bucket 5 holds the rest; ranks -1, 3, 0, 4 come
      // out as 0, 3, 4, -1.
      std::vector<const Input_sort_entry*> ranks[other + 1];
      for (const Input_sort_entry& e : entries)
        ranks[e.text_rank() < 0 || e.text_rank() > other ? other : e.text_rank()].push_back(&e);
      // Only ".text.sorted" (rank 4) members are ordered by name.
      std::sort(ranks[4].begin(), ranks[4].end(),
                [](const Input_sort_entry* a, const Input_sort_entry* b) {
                  return Input_sort_entry::compare_for_text(*a, *b);
                });
      for (const std::vector<const Input_sort_entry*>& rank : ranks)
        for (const Input_sort_entry* e : rank)
          this->input_sections_.push_back(e->input_section());
      if (remember_order)
        {
          // The order records each member's position before sorting, which is what a later pass
          // replays.
          std::vector<uint32_t> order;
          order.reserve(entries.size());
          for (const std::vector<const Input_sort_entry*>& rank : ranks)
            for (const Input_sort_entry* e : rank)
              order.push_back(e->index());
          this->checkpoint_->remember_sorted_order(std::move(order), sort_kind);
        }
    }
  else
    {
      // Every order ends in the position, so the sort need not be stable.
      std::sort(entries.begin(), entries.end(), compare);
      for (const Input_sort_entry& e : entries)
        this->input_sections_.push_back(e.input_section());
      if (remember_order)
        {
          std::vector<uint32_t> order;
          order.reserve(entries.size());
          for (const Input_sort_entry& e : entries)
            order.push_back(e.index());
          this->checkpoint_->remember_sorted_order(std::move(order), sort_kind);
        }
    }
  this->attached_input_sections_are_sorted_ = true;
}

void
Output_section::apply_section_order(const Section_order_map* order_map)
{
  // Members are found by object and section index; only a nonzero index marks the section as
  // ordered.
  for (Input_section& is : this->input_sections_)
    {
      if (!is.is_input_section() && !is.is_relaxed_input_section())
        continue;
      auto p = order_map->find(std::make_pair(static_cast<const Relobj*>(is.relobj()), is.shndx()));
      if (p != order_map->end() && p->second != 0)
        {
          is.set_section_order_index(p->second);
          this->input_section_order_specified_ = true;
        }
    }
}

uint64_t
Output_section::extract_input_sections(uint64_t address, const std::string& fill,
                                       std::vector<Input_section>* input_sections)
{
  if (this->checkpoint_ != nullptr && !this->checkpoint_->input_sections_saved())
    this->checkpoint_->save_input_sections();

  // The list is about to change, so the lookup maps are marked out of date.
  this->lookup_maps_.is_valid = false;

  uint64_t orig_address = address;
  // The size returned counts from the address before this alignment.
  address = align_address(address, this->addralign_);

  Input_section_list kept;
  bool after_input = false;
  for (Input_section& is : this->input_sections_)
    {
      // Input, relaxed and merge members go out to the caller; the other members stay here.
      if (is.is_input_section() || is.is_relaxed_input_section() || is.is_merge_section())
        {
          input_sections->push_back(is);
          after_input = true;
          continue;
        }
      // With keeps_made_data_in_place_, made data that follows an input goes out as well, so that
      // it stays after that input.
      if (after_input && this->keeps_made_data_in_place_)
        {
          is.finalize_data_size();
          input_sections->push_back(is);
          continue;
        }
      uint64_t aligned_address = align_address(address, is.addralign());
      // A fill of "ab" over a 5-byte gap gives "ab" twice and then one more byte, "ababa".
      if (aligned_address > address && !fill.empty())
        {
          uint64_t fill_len = aligned_address - address;
          if (fill_len > 0xffffffffU)
            quarn_unreachable();
          std::string fill_data;
          fill_data.reserve(static_cast<size_t>(fill_len));
          while (fill_data.size() + fill.size() <= fill_len)
            fill_data.append(fill);
          fill_data.append(fill, 0, static_cast<size_t>(fill_len) - fill_data.size());
          Output_data_const* odc = new Output_data_const(fill_data, 0);
          kept.push_back(Input_section(odc));
        }
      address = aligned_address;
      is.finalize_data_size();
      kept.push_back(is);
      address += is.data_size();
    }

  this->input_sections_.swap(kept);
  // The kept members now start at offset 0 of the section.
  this->first_input_offset_ = 0;
  this->set_current_data_size_for_child(address - orig_address);
  return address - orig_address;
}

void
Output_section::append_input_section_entry(const Input_section& input_section)
{
  // The section's alignment grows to the member's, and its size grows by the member aligned at the
  // end: a size of 0x13, alignment 8 and a 4-byte member give 0x1c.
  uint64_t addralign = input_section.addralign();
  if (addralign > this->addralign_)
    this->addralign_ = addralign;

  uint64_t member_size;
  if (input_section.is_input_section())
    member_size = input_section.data_size();
  else
    {
      Output_section_data* posd = input_section.output_section_data();
      if (!posd->is_data_size_valid())
        quarn_unreachable();
      member_size = posd->data_size();
    }

  // Members can only be appended while the section's size is still open.
  if (this->is_data_size_valid())
    quarn_unreachable();
  this->set_current_data_size_for_child(
      align_address(this->current_data_size_for_child(), addralign) + member_size);

  this->input_sections_.push_back(input_section);

  // A relaxed member is added to the lookup maps only when they are valid; maps that are out of
  // date are left for a rebuild.
  if (this->lookup_maps_.is_valid && input_section.is_relaxed_input_section())
    this->lookup_maps_.add_relaxed(input_section.relaxed_input_section());
}

} // namespace quarn
