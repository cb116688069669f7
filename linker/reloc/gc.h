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

    // Adds TARGET, unless it repeats this source's previous target.
    void add(const Section_ref& target)
    {
      std::vector<Edge>& edges = this->sections_->edges;
      if (edges.empty() || edges.back().source != this->source_
          || edges.back().target != target)
        edges.push_back(Edge{ this->source_, target });
    }
    // Makes room for COUNT more targets, growing geometrically.
    void reserve(size_t count)
    {
      std::vector<Edge>& edges = this->sections_->edges;
      if (edges.capacity() - edges.size() < count)
        edges.reserve(std::max(edges.size() + count, 2 * edges.capacity()));
    }
    void add_group(const std::vector<Section_ref>* group)
    {
      std::vector<Group_edge>& groups = this->sections_->group_edges;
      if (groups.empty() || groups.back().source != this->source_
          || groups.back().group != group)
        groups.push_back(Group_edge{ this->source_, group });
    }

   private:
    Object_sections* sections_;
    unsigned int source_;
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

  // The sections registered under NAME, or null.
  const std::vector<Section_ref>* identifier_sections(const char* name) const;

  // Makes the tables of OBJECT ahead of its references, which may then be
  // recorded on any thread beside other objects'.
  void add_object(Object* object) { this->objects_[object]; }

  // A recorder of the references of SOURCE, before the closure. Several
  // threads may record at once, each for its own objects, once
  // add_object made their tables.
  References references_of(const Section_ref& source)
  {
    auto p = this->objects_.find(source.object);
    return References(p != this->objects_.end() ? &p->second : this->sections_of(source.object),
                      source.shndx);
  }

  // Records that SOURCE refers to TARGET.
  void record_reference(const Section_ref& source, const Section_ref& target)
  { this->references_of(source).add(target); }

  // Runs the work list of roots to its closure. Every section enters the
  // work list at most once, however its references loop. The references
  // of the objects are sorted on up to THREADS threads first.
  void mark_reachable_sections(int threads = 1);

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

  size_t reachable_count() const { return this->reachable_count_; }

 private:
  struct Edge
  {
    unsigned int source;
    Section_ref target;
  };
  struct Group_edge
  {
    unsigned int source;
    const std::vector<Section_ref>* group;
  };

  // What the collector knows of the sections of one object. References are
  // appended as they come, one list for the object rather than one per
  // section, so that objects with many sections cost nothing per section
  // until the closure sorts the lists by source.
  struct Object_sections
  {
    std::vector<Edge> edges;
    std::vector<Group_edge> group_edges;
    // After sort_references: the targets of section I are
    // targets[first[I]] up to targets[first[I + 1]], and likewise groups.
    std::vector<uint32_t> first_target;
    std::vector<Section_ref> targets;
    std::vector<uint32_t> first_group;
    std::vector<const std::vector<Section_ref>*> groups;
    std::vector<unsigned char> reached;

    void sort_references();
    // Frees the sorted references once the closure no longer needs them.
    void release_references();
  };

  // The tables of OBJECT, made on first use.
  Object_sections* sections_of(Object* object);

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
