// Section garbage collection: the graph of references between input
// sections, the roots, and the sections reached from the roots.
#ifndef QUARN_LINKER_RELOC_GC_H
#define QUARN_LINKER_RELOC_GC_H

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "linker/core/quarn.h"

namespace quarn
{

class Object;

// One input section, named by its object and index. The empty reference
// (no object, 0) stands for a place that is no section of an input object.
struct Section_ref
{
  Object* object = nullptr;
  unsigned int shndx = 0;

  Section_ref() = default;
  Section_ref(Object* o, unsigned int i) : object(o), shndx(i) {}

  bool empty() const { return this->object == nullptr; }

  bool operator==(const Section_ref& other) const
  { return this->object == other.object && this->shndx == other.shndx; }
  bool operator!=(const Section_ref& other) const { return !(*this == other); }
  bool operator<(const Section_ref& other) const
  {
    if (this->object != other.object)
      return reinterpret_cast<uintptr_t>(this->object)
             < reinterpret_cast<uintptr_t>(other.object);
    return this->shndx < other.shndx;
  }
};

struct Section_ref_hash
{
  size_t operator()(const Section_ref& ref) const
  { return reinterpret_cast<uintptr_t>(ref.object) ^ ref.shndx; }
};

typedef std::unordered_set<Section_ref, Section_ref_hash> Section_ref_set;

class Section_gc
{
  struct Object_sections;

 public:
  // Records what one source section refers to: sections, and whole groups
  // of sections named alike (a __start_NAME or __stop_NAME reference keeps
  // every section called NAME). A handle into the source object's tables,
  // valid until the closure.
  class References
  {
   public:
    References(Object_sections* sections, unsigned int source)
      : sections_(sections), source_(source)
    {}

    // Adds TARGET, unless this recorder added it lately: the relocations
    // of one section mostly name a few targets again and again.
    void add(const Section_ref& target)
    {
      const size_t slot = Section_ref_hash()(target) % recent_slots;
      if (this->recent_[slot] == target)
        return;
      this->recent_[slot] = target;
      this->sections_->relocs.add(this->source_, target);
    }
    // Makes room for COUNT more targets, growing geometrically.
    void reserve(size_t count) { this->sections_->relocs.reserve(count, true); }
    void add_group(const std::vector<Section_ref>* group)
    {
      std::vector<Group_edge>& groups = this->sections_->group_edges;
      if (groups.empty() || groups.back().source != this->source_
          || groups.back().group != group)
        groups.push_back(Group_edge{ this->source_, group });
    }

   private:
    static constexpr size_t recent_slots = 8;

    Object_sections* sections_;
    unsigned int source_;
    Section_ref recent_[recent_slots];
  };

  Section_gc() = default;
  Section_gc(const Section_gc&) = delete;
  Section_gc& operator=(const Section_gc&) = delete;

  // Pushes section SHNDX of OBJECT onto the work list of roots.
  void add_root(Object* object, unsigned int shndx)
  { this->work_list_.emplace_back(object, shndx); }

  // Registers section SHNDX of OBJECT under NAME, a C identifier: a
  // __start_NAME or __stop_NAME reference keeps every such section.
  void register_identifier_section(const char* name, Object* object, unsigned int shndx);

  // Whether any section was registered under its name.
  bool has_identifier_sections() const { return !this->identifier_sections_.empty(); }

  // The sections registered under NAME, or null.
  const std::vector<Section_ref>* identifier_sections(const char* name) const;

  // Makes the tables of OBJECT, which has SECTION_COUNT sections, ahead of
  // its references, which may then be recorded on any thread beside other
  // objects'. (A closure on several threads marks the sections counted
  // here in place; others wait for a serial step.)
  void add_object(Object* object, unsigned int section_count = 0)
  {
    std::vector<unsigned char>& reached = this->objects_[object].reached;
    if (reached.size() < section_count)
      reached.resize(section_count);
  }

  // A recorder of the references of SOURCE, before the closure. Several
  // threads may record at once, each for its own objects, once
  // add_object made their tables.
  References references_of(const Section_ref& source)
  {
    Object_sections* sections = this->tables_of(source.object);
    quarn_assert(!sections->sorted);
    return References(sections, source.shndx);
  }

  // Makes room for COUNT more references of OBJECT's sections from its
  // relocations and EXTRA_COUNT more from record_reference, exactly:
  // called once for all the object's relocations.
  void reserve_references(Object* object, size_t count, size_t extra_count = 0)
  {
    Object_sections* sections = this->tables_of(object);
    quarn_assert(!sections->sorted);
    sections->relocs.reserve(count, false);
    sections->extra.reserve(extra_count, false);
  }

  // Records that SOURCE refers to TARGET, apart from the references
  // recorded a relocation section at a time.
  void record_reference(const Section_ref& source, const Section_ref& target)
  {
    Object_sections* sections = this->tables_of(source.object);
    quarn_assert(!sections->sorted);
    sections->extra.add(source.shndx, target);
  }

  // OBJECT's references are all recorded: they are sorted now, on the
  // caller's thread, rather than in the closure. Only for links where no
  // object records references of another's sections.
  void finish_object(Object* object) { this->tables_of(object)->sort_references(); }

  // Runs the work list of roots to its closure. Every section enters the
  // work list at most once, however its references loop. The references
  // of the objects are sorted, and the graph walked, on up to THREADS
  // threads; the sections reached do not depend on how many.
  void mark_reachable_sections(int threads = 1);

  // Frees the references, which only the closure needs (the marks stay).
  void release_references();

  // Whether mark_reachable_sections has run.
  bool closure_done() const { return this->closure_done_; }

  // Whether the closure reached section SHNDX of OBJECT. Safe to ask from
  // several threads once the closure is done.
  bool is_reachable(Object* object, unsigned int shndx) const
  {
    auto p = this->objects_.find(object);
    return (p != this->objects_.end() && shndx < p->second.reached.size()
            && p->second.reached[shndx] != 0);
  }

  // The marks of OBJECT's sections, for asking about many of them: section
  // I was reached when I is below *COUNT and the mark is not 0.
  const unsigned char* reached_marks(Object* object, size_t* count) const
  {
    auto p = this->objects_.find(object);
    if (p == this->objects_.end())
      {
        *count = 0;
        return nullptr;
      }
    *count = p->second.reached.size();
    return p->second.reached.data();
  }

  size_t reachable_count() const { return this->reachable_count_; }

 private:
  struct Group_edge
  {
    unsigned int source;
    const std::vector<Section_ref>* group;
  };

  // References of one object's sections, appended as they come: one list
  // for the object rather than one per section, so that objects with many
  // sections cost nothing per section until the closure orders the list
  // by source. References are mostly recorded in order of their sections
  // already, and the ordering then only indexes them.
  struct Reference_list
  {
    std::vector<uint32_t> sources;
    // After sort: the targets of section I are targets[first[I]] up to
    // targets[first[I + 1]], for I below first.size() - 1.
    std::vector<Section_ref> targets;
    std::vector<uint32_t> first;

    void add(uint32_t source, const Section_ref& target)
    {
      this->sources.push_back(source);
      this->targets.push_back(target);
    }
    // Room for COUNT more; GEOMETRIC grows by at least doubling.
    void reserve(size_t count, bool geometric)
    {
      if (this->targets.capacity() - this->targets.size() >= count)
        return;
      size_t room = this->targets.size() + count;
      if (geometric)
        room = std::max(room, 2 * this->targets.capacity());
      this->sources.reserve(room);
      this->targets.reserve(room);
    }
    // One more than the highest source.
    unsigned int limit() const;
    // Orders the targets by source below LIMIT and indexes them.
    void sort(unsigned int limit);
    void release();
  };

  // What the collector knows of the sections of one object.
  struct Object_sections
  {
    // The references found in relocations, and those recorded one at a
    // time (which would break the order of the first).
    Reference_list relocs;
    Reference_list extra;
    std::vector<Group_edge> group_edges;
    // After sort_references: the groups of section I are
    // groups[first_group[I]] up to groups[first_group[I + 1]].
    std::vector<uint32_t> first_group;
    std::vector<const std::vector<Section_ref>*> groups;
    std::vector<unsigned char> reached;
    // The references above are sorted; no more may be recorded.
    bool sorted = false;

    // Also makes room for the marks of the sections that have references.
    void sort_references();
    // Frees the sorted references once the closure no longer needs them.
    void release_references();
  };

  // The tables of OBJECT, made on first use.
  Object_sections* sections_of(Object* object);
  // The same for recording: made by add_object, so that several threads
  // may look them up at once, or else on first use.
  Object_sections* tables_of(Object* object)
  {
    auto p = this->objects_.find(object);
    return p != this->objects_.end() ? &p->second : this->sections_of(object);
  }

  // Runs the work list to its closure on this thread.
  void walk_serially();
  // The same on THREADS threads: marks are claimed atomically, and a
  // section whose mark has no room yet is left in *DEFERRED for a serial
  // step.
  void walk_in_parallel(int threads, std::vector<Section_ref>* deferred);
  // The sections REF refers to, each passed to VISIT.
  template<typename Visit>
  static void for_each_target(const Object_sections* sections, unsigned int shndx,
                              Visit visit);

  // Marks REF reached and queues it, unless it was reached before.
  void reach(const Section_ref& ref)
  {
    Object_sections* sections = this->sections_of(ref.object);
    if (ref.shndx >= sections->reached.size())
      sections->reached.resize(std::max<size_t>(ref.shndx + 1, 2 * sections->reached.size()));
    unsigned char& reached = sections->reached[ref.shndx];
    if (reached == 0)
      {
        reached = 1;
        ++this->reachable_count_;
        this->work_list_.push_back(ref);
      }
  }

  std::vector<Section_ref> work_list_;
  bool closure_done_ = false;
  std::unordered_map<Object*, Object_sections> objects_;
  // The last object sections_of was asked for: references come one object
  // at a time.
  Object* last_object_ = nullptr;
  Object_sections* last_sections_ = nullptr;
  size_t reachable_count_ = 0;
  std::unordered_map<std::string, std::vector<Section_ref>> identifier_sections_;
};

} // namespace quarn

#endif // QUARN_LINKER_RELOC_GC_H
