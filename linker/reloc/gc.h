// Section garbage collection: the graph of references between input
// sections, the roots, and the sections reached from the roots.
#ifndef QUARN_LINKER_RELOC_GC_H
#define QUARN_LINKER_RELOC_GC_H

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "linker/core/quarn.h"
#include "linker/input/record-block.h"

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
  template<typename Target>
  struct Reference_list;
  struct Pending_list;

 public:
  // One input section as the collector numbers it: the object by the
  // order the collector first met it, so that a reference takes 8 bytes
  // and reaching it needs no search.
  struct Section_id
  {
    uint32_t object;
    uint32_t shndx;

    bool operator==(const Section_id& other) const
    { return this->object == other.object && this->shndx == other.shndx; }
  };

  // The number of an object the collector has no tables for.
  static constexpr uint32_t no_object = UINT32_MAX;

  // Records what one source section refers to: sections, and whole groups
  // of sections named alike (a __start_NAME or __stop_NAME reference keeps
  // every section called NAME). A handle into the source object's tables,
  // valid until the closure.
  class References
  {
   public:
    References(Section_gc* gc, Object_sections* sections, unsigned int source)
      : gc_(gc), sections_(sections), source_(source)
    {}

    // Adds TARGET, unless this recorder added it lately: the relocations
    // of one section mostly name a few targets again and again. Only a
    // new target is numbered.
    __attribute__((always_inline)) void add(const Section_ref& target)
    {
      const size_t slot = Section_ref_hash()(target) % recent_slots;
      if (this->recent_[slot] == target)
        return;
      this->recent_[slot] = target;
      this->add_new(target);
    }

   private:
    // Adds TARGET, which is not among the recent ones.
    void add_new(const Section_ref& target)
    {
      uint32_t number = this->sections_->number;
      if (target.object != this->sections_->object)
        {
          if (target.object != this->last_object_)
            {
              this->last_object_ = target.object;
              this->last_number_ = this->gc_->number_of(target.object);
            }
          number = this->last_number_;
        }
      if (number != no_object)
        this->sections_->relocs.add(this->source_, Section_id{ number, target.shndx });
      else
        this->sections_->foreign.add(this->source_, target);
    }

   public:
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

    Section_gc* gc_;
    Object_sections* sections_;
    unsigned int source_;
    // The object of the last new target from another object, and its
    // number: neighbouring relocations mostly name the same object.
    Object* last_object_ = nullptr;
    uint32_t last_number_ = no_object;
    Section_ref recent_[recent_slots];
  };

  // Decodes one relocation section of an object when the closure reaches
  // the section it applies to; what the relocations refer to is recorded
  // through references_of. May run on several threads at once.
  class Reloc_decoder
  {
   public:
    virtual ~Reloc_decoder() = default;
    // Decodes the relocation section OBJECT numbered ENTRY when it
    // deferred it.
    virtual void decode(Object* object, unsigned int entry) const = 0;
    // Decodes the relocation sections that apply to section SHNDX of
    // OBJECT, which deferred them in place (defer_relocs_in_place).
    virtual void decode_section(Object* object, unsigned int shndx) const = 0;
  };

  // Finds, in the object whose CONTEXT it is given, the section that stays
  // whenever section SHNDX stays although no relocation names it; 0 for
  // none.
  typedef unsigned int (*Linked_section_finder)(const void* context, unsigned int shndx);

  // Notes, for one object, which of its relocation sections apply to which
  // of its sections, for the closure to decode later. A handle into the
  // object's tables, valid until the closure.
  class Deferred_relocs
  {
   public:
    void add(unsigned int shndx, unsigned int entry)
    { this->list_->add(shndx, Pending_list::reloc_entry, entry); }

   private:
    friend class Section_gc;
    explicit Deferred_relocs(Pending_list* list) : list_(list) {}

    Pending_list* list_;
  };

  Section_gc() = default;
  Section_gc(const Section_gc&) = delete;
  Section_gc& operator=(const Section_gc&) = delete;

  // Pushes section SHNDX of OBJECT onto the list of roots.
  void add_root(Object* object, unsigned int shndx) { this->roots_.emplace_back(object, shndx); }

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
  // here in place; others wait for a serial step.) Once any object was
  // added so, references to objects never added are kept aside, by name.
  void add_object(Object* object, unsigned int section_count = 0)
  {
    this->numbers_fixed_ = true;
    Object_sections* sections = this->sections_of(object);
    if (sections->reached.size() < section_count)
      {
        sections->reached.resize(section_count);
        this->note_marks(sections);
      }
  }

  // The collector's number of OBJECT, made here unless objects were added
  // ahead (add_object); then no_object for one never added. Safe on
  // several threads once add_object made the tables of all the objects
  // they record for.
  uint32_t number_of(Object* object)
  {
    const uint32_t number = this->numbers_.find(object);
    if (number != no_object || this->numbers_fixed_)
      return number;
    return this->sections_of(object)->number;
  }

  // A recorder of the references of SOURCE, before the closure. Several
  // threads may record at once, each for its own objects, once
  // add_object made their tables.
  References references_of(const Section_ref& source)
  {
    // While the closure decodes a section, what it finds goes to the
    // walking thread's scratch rather than to the object's tables.
    if (Object_sections* scratch = decoding_into_)
      {
        quarn_assert(scratch->object == source.object);
        return References(this, scratch, source.shndx);
      }
    Object_sections* sections = this->tables_of(source.object);
    quarn_assert(!sections->sorted);
    return References(this, sections, source.shndx);
  }

  // Makes room for COUNT more references of OBJECT's sections from its
  // relocations and EXTRA_COUNT more from record_reference, exactly: for
  // all the object's relocations at once. Several such calls add up.
  void reserve_references(Object* object, size_t count, size_t extra_count = 0)
  {
    Object_sections* sections = this->tables_of(object);
    quarn_assert(!sections->sorted);
    sections->relocs.reserve(count, false);
    if (this->decoder_ != nullptr)
      sections->pending.reserve(extra_count);
    else
      sections->extra.reserve(extra_count, false);
  }

  // Records that SOURCE refers to TARGET, apart from the references
  // recorded a relocation section at a time.
  void record_reference(const Section_ref& source, const Section_ref& target)
  {
    Object_sections* sections = this->tables_of(source.object);
    quarn_assert(!sections->sorted);
    const uint32_t number = (target.object == source.object ? sections->number
                                                             : this->number_of(target.object));
    if (number != no_object && this->decoder_ != nullptr)
      sections->pending.add(source.shndx, number, target.shndx);
    else if (number != no_object)
      sections->extra.add(source.shndx, Section_id{ number, target.shndx });
    else
      sections->foreign.add(source.shndx, target);
  }

  // Relocations are no longer decoded ahead of the closure: each object
  // defers its relocation sections (deferred_relocs_of), and the closure
  // has DECODER decode those of the sections it reaches only. Unreached
  // code then costs nothing. Only for links where no object records
  // references of another's sections, and where nothing else needs every
  // section's references.
  void decode_relocs_lazily(std::unique_ptr<Reloc_decoder> decoder)
  { this->decoder_ = std::move(decoder); }
  bool decodes_relocs_lazily() const { return this->decoder_ != nullptr; }

  // A handle to defer COUNT relocation sections of OBJECT. Several
  // threads may defer at once, each for its own objects, once add_object
  // made their tables.
  Deferred_relocs deferred_relocs_of(Object* object, size_t count)
  {
    Object_sections* sections = this->tables_of(object);
    quarn_assert(!sections->sorted);
    sections->pending.reserve(count);
    return Deferred_relocs(&sections->pending);
  }

  // OBJECT keeps its relocation sections in the order of the sections they
  // apply to: the closure has the decoder search that list for the
  // sections it reaches (Reloc_decoder::decode_section), and nothing is
  // noted here per relocation section.
  void defer_relocs_in_place(Object* object)
  { this->tables_of(object)->relocs_in_place = true; }

  // The closure asks FIND, with CONTEXT, about each section of OBJECT it
  // reaches, rather than OBJECT recording every such pair ahead in the
  // shared tables. FIND may run on several threads at once.
  void find_linked_sections(Object* object, Linked_section_finder find, const void* context)
  {
    Object_sections* sections = this->tables_of(object);
    sections->linked = find;
    sections->linked_context = context;
  }

  // OBJECT's references are all recorded: they are sorted now, on the
  // caller's thread, rather than in the closure. Only for links where no
  // object records references of another's sections.
  void finish_object(Object* object)
  {
    Object_sections* sections = this->tables_of(object);
    sections->sort_references();
    this->note_marks(sections);
  }

  // Runs the roots to their closure. Every section enters the work list
  // at most once, however its references loop. The references of the
  // objects are sorted, and the graph walked, on up to THREADS threads;
  // the sections reached do not depend on how many.
  void mark_reachable_sections(int threads = 1);

  // Frees the references, which only the closure needs (the marks stay).
  void release_references();

  // Whether mark_reachable_sections has run.
  bool closure_done() const { return this->closure_done_; }

  // Whether the closure reached section SHNDX of OBJECT. Safe to ask from
  // several threads once the closure is done.
  bool is_reachable(Object* object, unsigned int shndx) const
  {
    size_t count;
    const unsigned char* marks = this->reached_marks(object, &count);
    return shndx < count && marks[shndx] != 0;
  }

  // The marks of OBJECT's sections, for asking about many of them: section
  // I was reached when I is below *COUNT and the mark is not 0.
  const unsigned char* reached_marks(Object* object, size_t* count) const
  {
    const uint32_t number = this->numbers_.find(object);
    if (number == no_object)
      {
        *count = 0;
        return nullptr;
      }
    const std::vector<unsigned char>& reached = this->tables_[number]->reached;
    *count = reached.size();
    return reached.data();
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
  // by source. The list notes where each source's run of references
  // starts; runs mostly come in order of their sections already, and the
  // ordering then only indexes them.
  template<typename Target>
  struct Reference_list
  {
    struct Run
    {
      uint32_t source;
      uint32_t start;
    };

    // Taken from the record block: freed all at once after the closure,
    // they would leave a hole in the heap per object.
    template<typename T>
    using Vector = std::vector<T, Record_allocator<T>>;

    Vector<Run> runs;
    // After sort: the targets of section I are targets[first[I]] up to
    // targets[first[I + 1]], for I below first.size() - 1.
    Vector<Target> targets;
    Vector<uint32_t> first;

    void add(uint32_t source, const Target& target)
    {
      if (this->runs.empty() || this->runs.back().source != source)
        this->runs.push_back(Run{ source, static_cast<uint32_t>(this->targets.size()) });
      this->targets.push_back(target);
    }
    // Room for COUNT more. GEOMETRIC grows by at least doubling, when
    // there is not room enough; otherwise the room grows by COUNT, as
    // the caller promises that many.
    void reserve(size_t count, bool geometric)
    {
      const size_t capacity = this->targets.capacity();
      if (!geometric)
        {
          if (count != 0)
            this->targets.reserve(capacity + count);
          return;
        }
      if (capacity - this->targets.size() < count)
        this->targets.reserve(std::max(this->targets.size() + count, 2 * capacity));
    }
    // One more than the highest source.
    unsigned int limit() const;
    // Orders the targets by source below LIMIT and indexes them.
    void sort(unsigned int limit);
    void release();
  };

  // What the closure needs of an object's sections when it decodes
  // relocations: an entry per relocation section (object reloc_entry,
  // value its number) and per reference recorded one at a time (object
  // and value name the target). Found by a search by source rather than
  // through an index over all the sections: a C++ object has thousands,
  // and the index would be most of the collector's memory traffic.
  struct Pending_list
  {
    struct Entry
    {
      uint32_t source;
      uint32_t object;
      uint32_t value;
    };

    static constexpr uint32_t reloc_entry = no_object - 1;

    std::vector<Entry, Record_allocator<Entry>> entries;

    void add(uint32_t source, uint32_t object, uint32_t value)
    { this->entries.push_back(Entry{ source, object, value }); }
    // Room for COUNT more; reservations made before any entry add up.
    void reserve(size_t count) { this->entries.reserve(this->entries.capacity() + count); }
    // One more than the highest source.
    unsigned int limit() const;
    // Orders the entries by source, those of one source as they came.
    void sort();
    // The entries of SOURCE, once sorted.
    std::pair<const Entry*, const Entry*> of(unsigned int source) const
    {
      const Entry* end = this->entries.data() + this->entries.size();
      const Entry* p = std::lower_bound(this->entries.data(), end, source,
                                        [](const Entry& a, unsigned int b) { return a.source < b; });
      const Entry* q = p;
      while (q != end && q->source == source)
        ++q;
      return std::make_pair(p, q);
    }
    void release() { std::vector<Entry, Record_allocator<Entry>>().swap(this->entries); }
  };

  // What the collector knows of the sections of one object.
  struct Object_sections
  {
    Object* object = nullptr;
    uint32_t number = 0;
    // The references found in relocations, those recorded one at a time
    // (which would break the order of the first), and those to objects
    // the collector had no number for while references were recorded.
    Reference_list<Section_id> relocs;
    Reference_list<Section_id> extra;
    Reference_list<Section_ref> foreign;
    // When the closure decodes relocations: the relocation sections left
    // for it, by the section they apply to, and the references recorded
    // one at a time.
    Pending_list pending;
    std::vector<Group_edge> group_edges;
    // After sort_references: the groups of section I are
    // groups[first_group[I]] up to groups[first_group[I + 1]].
    std::vector<uint32_t> first_group;
    std::vector<const std::vector<Section_ref>*> groups;
    std::vector<unsigned char> reached;
    // Names the section each section keeps without a relocation, if any.
    Linked_section_finder linked = nullptr;
    const void* linked_context = nullptr;
    // The decoder finds the relocation sections of a reached section itself.
    bool relocs_in_place = false;
    // The references above are sorted; no more may be recorded.
    bool sorted = false;

    // Also makes room for the marks of the sections that have references.
    void sort_references();
    // Frees the sorted references once the closure no longer needs them.
    void release_references();
    // Forgets what was recorded, keeping the room: for a scratch table.
    void clear_recorded();
  };

  // Objects to their numbers: open addressing over a power of two slots,
  // never more than half full.
  class Object_numbers
  {
   public:
    uint32_t find(Object* object) const
    {
      if (this->slots_.empty())
        return no_object;
      const size_t mask = this->slots_.size() - 1;
      for (size_t i = hash(object) & mask;; i = (i + 1) & mask)
        {
          const Slot& slot = this->slots_[i];
          if (slot.object == object)
            return slot.number;
          if (slot.object == nullptr)
            return no_object;
        }
    }
    void add(Object* object, uint32_t number);

   private:
    struct Slot
    {
      Object* object;
      uint32_t number;
    };

    static size_t hash(Object* object)
    { return (reinterpret_cast<uintptr_t>(object) >> 4) * 0x9e3779b97f4a7c15ULL >> 32; }

    std::vector<Slot> slots_;
    size_t count_ = 0;
  };

  // The tables of OBJECT, made on first use.
  Object_sections* sections_of(Object* object);
  // The same for recording: made by add_object, so that several threads
  // may look them up at once, or else on first use.
  Object_sections* tables_of(Object* object)
  {
    const uint32_t number = this->numbers_.find(object);
    return number != no_object ? this->tables_[number] : this->sections_of(object);
  }

  // Runs the work list to its closure on this thread.
  void walk_serially();
  // The same on THREADS threads: marks are claimed atomically, and a
  // section whose mark has no room yet is left in *DEFERRED for a serial
  // step.
  void walk_in_parallel(int threads, std::vector<Section_ref>* deferred);
  // The sections section SHNDX of SECTIONS refers to: those numbered
  // passed to VISIT_ID, the others to VISIT_REF.
  template<typename Visit_id, typename Visit_ref>
  static void for_each_target(const Object_sections* sections, unsigned int shndx,
                              Visit_id visit_id, Visit_ref visit_ref);
  // The same for the targets of the deferred relocations of section SHNDX
  // of SECTIONS, decoded now into SCRATCH, this thread's own.
  template<typename Visit_id, typename Visit_ref>
  void for_each_decoded_target(Object_sections* scratch, const Object_sections* sections,
                               unsigned int shndx, Visit_id visit_id, Visit_ref visit_ref);

  // Marks ID reached and queues it, unless it was reached before.
  void reach(const Section_id& id)
  {
    Marks* marks = &this->marks_[id.object];
    if (id.shndx >= marks->count)
      {
        Object_sections* sections = this->tables_[id.object];
        sections->reached.resize(std::max<size_t>(id.shndx + 1, 2 * marks->count));
        this->note_marks(sections);
      }
    unsigned char& reached = marks->marks[id.shndx];
    if (reached == 0)
      {
        reached = 1;
        ++this->reachable_count_;
        this->work_list_.push_back(id);
      }
  }
  void reach(const Section_ref& ref)
  { this->reach(Section_id{ this->sections_of(ref.object)->number, ref.shndx }); }

  std::vector<Section_ref> roots_;
  std::vector<Section_id> work_list_;
  bool closure_done_ = false;
  bool numbers_fixed_ = false;
  // The marks of one object's sections, as in its tables.
  struct Marks
  {
    unsigned char* marks;
    size_t count;
  };

  // Notes where the marks of SECTIONS are, after they moved.
  void note_marks(const Object_sections* sections)
  {
    this->marks_[sections->number]
      = Marks{ const_cast<unsigned char*>(sections->reached.data()), sections->reached.size() };
  }

  // The tables by number; the deque keeps them in place as it grows.
  std::deque<Object_sections> storage_;
  std::vector<Object_sections*> tables_;
  // The marks by number, apart, for the closure's quick look.
  std::vector<Marks> marks_;
  Object_numbers numbers_;
  // The last object sections_of was asked for: references come one object
  // at a time.
  Object* last_object_ = nullptr;
  Object_sections* last_sections_ = nullptr;
  size_t reachable_count_ = 0;
  std::unordered_map<std::string, std::vector<Section_ref>> identifier_sections_;
  std::unique_ptr<Reloc_decoder> decoder_;
  // The scratch table of the section this thread decodes, if any.
  static thread_local Object_sections* decoding_into_;
};

} // namespace quarn

#endif // QUARN_LINKER_RELOC_GC_H
