// Identical code folding: the relocation records kept for it while the
// relocations are read, and the folding of identical code sections.
#ifndef QUARN_LINKER_RELOC_ICF_H
#define QUARN_LINKER_RELOC_ICF_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/reloc/gc.h"

namespace quarn
{

class Global_symbol;
class Global_symbol_table;
class Input_object_list;
class Object;
class Relobj;
class Task;

// Stands in the symbol list of a relocation against a local section symbol.
inline Global_symbol*
section_symbol_marker()
{ return reinterpret_cast<Global_symbol*>(~static_cast<uintptr_t>(0)); }

// Leaves the elements a vector grows by unwritten: for tables of plain
// values that their owner fills in whole, on several threads, right after
// growing them, instead of writing them all once on one thread first.
template<typename T>
struct Unfilled_allocator
{
  typedef T value_type;

  Unfilled_allocator() = default;
  template<typename U>
  Unfilled_allocator(const Unfilled_allocator<U>&) {}

  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }

  template<typename U>
  void construct(U*)
  {
    static_assert(std::is_trivially_copyable<U>::value
                      && std::is_trivially_destructible<U>::value,
                  "only plain values may be left unwritten");
  }
  template<typename U, typename... Args>
  void construct(U* p, Args&&... args)
  { ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...); }

  template<typename U>
  bool operator==(const Unfilled_allocator<U>&) const { return true; }
  template<typename U>
  bool operator!=(const Unfilled_allocator<U>&) const { return false; }
};

// The relocations of one section that folding may compare, in relocation
// order, as parallel lists.
struct Icf_section_relocs
{
  // The section the relocation's symbol lies in; empty when that is no
  // ordinary section of a relocatable object.
  std::vector<Section_ref> target_sections;
  // The global symbol, null for a local symbol, or section_symbol_marker()
  // for a local section symbol.
  std::vector<Global_symbol*> target_symbols;
  // The symbol's value and the relocation's addend.
  std::vector<std::pair<int64_t, int64_t>> target_values;
  std::vector<uint64_t> reloc_offsets;
  // Bytes of the patched field; 0 when the backend does not say.
  std::vector<uint32_t> reloc_field_sizes;
  // Whether reloc_offsets never decrease, so that the records of a range
  // of offsets can be found by search; known once folding has looked.
  bool offsets_sorted = false;

  void reserve(size_t count)
  {
    this->target_sections.reserve(count);
    this->target_symbols.reserve(count);
    this->target_values.reserve(count);
    this->reloc_offsets.reserve(count);
    this->reloc_field_sizes.reserve(count);
  }
  // Empties the lists, keeping their room for the next section.
  void clear()
  {
    this->target_sections.clear();
    this->target_symbols.clear();
    this->target_values.clear();
    this->reloc_offsets.clear();
    this->reloc_field_sizes.clear();
    this->offsets_sorted = false;
  }
  void add(const Section_ref& section, Global_symbol* symbol, int64_t value, int64_t addend,
           uint64_t offset, uint32_t field_size)
  {
    this->target_sections.push_back(section);
    this->target_symbols.push_back(symbol);
    this->target_values.emplace_back(value, addend);
    this->reloc_offsets.push_back(offset);
    this->reloc_field_sizes.push_back(field_size);
  }
  size_t size() const { return this->reloc_offsets.size(); }
};

// Reads the records of a relocation section of one object when folding
// asks for them: made by the backend's collection loop, which knows the
// record format and the scanner.
class Icf_reloc_decoder
{
 public:
  explicit Icf_reloc_decoder(const void* kind) : kind_(kind) {}
  virtual ~Icf_reloc_decoder() = default;

  // Appends to OUT the records of the RELOC_COUNT relocations from PRELOCS
  // that apply to section DATA_SHNDX. Safe on any thread.
  virtual void decode(unsigned int data_shndx, const unsigned char* prelocs,
                      size_t reloc_count, Icf_section_relocs* out) const = 0;

  // What makes decoders of one object interchangeable.
  const void* kind() const { return this->kind_; }

 private:
  const void* kind_;
};

// Whether a section called NAME has its relocations recorded for folding.
bool icf_tracks_section_name(const char* name);

class Identical_code_folding
{
 public:
  Identical_code_folding() = default;
  Identical_code_folding(const Identical_code_folding&) = delete;
  Identical_code_folding& operator=(const Identical_code_folding&) = delete;

  // Makes the table of OBJECT's records ahead of them, so that records of
  // different objects may then be made on different threads.
  void add_object(const Object* object) { this->section_relocs_[object]; }

  // The decoder of KIND that OBJECT's relocation sections share, or null
  // when none was made yet. On the thread of OBJECT's records.
  const Icf_reloc_decoder* decoder_of(const Object* object, const void* kind) const;
  // Makes DECODER one of OBJECT's, which keeps it.
  const Icf_reloc_decoder* adopt_decoder(const Object* object, Icf_reloc_decoder* decoder);

  // Notes that the RELOC_COUNT relocations from PRELOCS apply to SOURCE,
  // for DECODER to read when folding compares SOURCE. On any thread once
  // add_object made the table of SOURCE's object, as long as one object's
  // records are noted on one.
  void add_section_relocs(const Section_ref& source, const Icf_reloc_decoder* decoder,
                          const unsigned char* prelocs, size_t reloc_count);

  // How many relocations of SOURCE were noted.
  size_t noted_reloc_count(const Section_ref& source) const;

  // The records of SOURCE: those kept by keep_section_relocs, else read
  // into SCRATCH; null when no relocations of SOURCE were noted or folding
  // is done. Safe on any thread while folding.
  Icf_section_relocs* section_relocs(const Section_ref& source, Icf_section_relocs* scratch) const;

  // Reads the records of SOURCE once and keeps them until folding is done:
  // for sections whose records many keys read. Null as section_relocs.
  Icf_section_relocs* keep_section_relocs(const Section_ref& source);

  // Looks over OBJECT's sections for folding once its records are made,
  // from the task that holds its file, beside the other objects: the code
  // sections that may fold, with a hash of their bytes, and the unwind
  // entries. Collection and --icf=safe make their choice later. Only for
  // objects that add_object announced.
  void prepare_object(Relobj* object);

  // Notes that a relocation may take the address of a function in REF.
  void add_address_taken_section(const Section_ref& ref)
  {
    std::lock_guard<std::mutex> hold(this->address_taken_lock_);
    this->address_taken_sections_.insert(ref);
  }
  // Known until folding is done, which frees the notes.
  bool is_address_taken(const Section_ref& ref) const
  { return this->address_taken_sections_.count(ref) != 0; }

  // Folds identical sections of the input objects.
  // TASK holds the input files while their sections are read.
  void fold_identical_sections(const Input_object_list* input_objects,
                               Global_symbol_table* symtab, const Task* task);

  // Whether fold_identical_sections has finished.
  bool folding_done() const { return this->folding_done_; }

  // Whether section SHNDX of OBJECT was folded into another section.
  bool was_folded(Object* object, unsigned int shndx) const;

  // The section that section SHNDX of OBJECT was folded into (the section
  // itself when it stays); an internal error for a section folding did not
  // consider.
  void get_folded_section(Object* object, unsigned int shndx, Relobj** kept_object,
                          unsigned int* kept_shndx) const;

  // Makes section SHNDX of OBJECT its own kept section again.
  void unfold_section(Object* object, unsigned int shndx);

 private:
  struct Unwind_entry
  {
    Section_ref eh_frame;
    uint64_t offset;
    uint64_t length;
  };

  class Folding_run;
  friend class Folding_run;

  // A section that folding may consider, by its name, kept in the link.
  struct Named_section
  {
    unsigned int shndx;
    // Set by a look with hashing: the hash of the section's bytes.
    uint32_t raw_hash;
    uint64_t addralign;
    uint64_t size;
    bool ctor_or_dtor;
  };

  typedef std::pair<unsigned int, Unwind_entry> Indexed_unwind_entry;

  // What one object offers: its named sections in index order, and the
  // unwind entries of its .eh_frame sections, with the sections that
  // could not be parsed. Entries for the object's own sections, as they
  // mostly are all, come by index in OWN_UNWIND_ENTRIES instead.
  struct Object_scan
  {
    Relobj* object = nullptr;
    bool hashed = false;
    std::vector<Named_section> sections;
    std::vector<std::pair<Section_ref, Unwind_entry>> unwind_entries;
    std::vector<Indexed_unwind_entry> own_unwind_entries;
    std::vector<unsigned int> bad_eh_frames;
  };

  // Fills SCAN for OBJECT, whose file the caller holds; HASH asks for the
  // sizes and hashes of the named sections too.
  void scan_object(Relobj* object, bool hash, Object_scan* scan);

  // Adds to OUT the FDEs (and their CIEs) of .eh_frame section SHNDX of
  // OBJECT under the sections they describe; false when the section cannot
  // be parsed. Reads only OBJECT's file and the records.
  bool parse_unwind_entries(Object* object, unsigned int shndx, const Icf_section_relocs* relocs,
                            std::vector<std::pair<Section_ref, Unwind_entry>>* out);

  // The candidate number of REF, or -1 for a section that is none.
  int candidate_id(const Section_ref& ref) const;

  std::vector<Section_ref, Unfilled_allocator<Section_ref>> candidate_sections_;
  // Which of 64 sections of an object are candidates, and how many of its
  // candidates lie before them.
  struct Ids_word
  {
    uint64_t bits;
    uint32_t rank;
  };
  // Per object: the candidates among its sections as a bit each, whose
  // numbers run on from FIRST in section order. Asked once per relocation
  // while relocating, so a small table of objects beats one hash entry per
  // section; a bit rather than a number per section, as most sections are
  // none and the tables are touched for the first time when made.
  struct Object_ids
  {
    std::vector<Ids_word> words;
    // The sections the words cover.
    size_t size = 0;
    unsigned int first = 0;
  };
  std::unordered_map<const Object*, Object_ids> candidate_ids_;
  // One object's table of candidate_ids_, or an empty one.
  struct Ids_view
  {
    const Ids_word* words;
    size_t size;
    unsigned int first;

    // The candidate number of section SHNDX, or -1 for none.
    int id(unsigned int shndx) const
    {
      if (shndx >= this->size)
        return -1;
      const Ids_word& w = this->words[shndx >> 6];
      const uint64_t bit = uint64_t(1) << (shndx & 63);
      if ((w.bits & bit) == 0)
        return -1;
      return static_cast<int>(this->first + w.rank + __builtin_popcountll(w.bits & (bit - 1)));
    }
  };
  // The tables of candidate_ids_ by object in one flat open-addressed
  // array, which a lookup reaches with one cache miss, and then the entry
  // with another; empty until the candidates are all known.
  struct Ids_slot
  {
    const Object* object;
    Ids_view view;
  };
  std::vector<Ids_slot> ids_slots_;
  void index_candidate_ids();
  // OBJECT's table, empty for an object without candidates.
  Ids_view candidate_ids_of(const Object* object) const;
  std::vector<unsigned int, Unfilled_allocator<unsigned int>> kept_ids_;
  // Changes whenever candidate_ids_ does, and differs between instances,
  // so that a remembered table is known to be current.
  static uint64_t next_ids_generation();
  uint64_t ids_generation_ = next_ids_generation();
  Section_ref_set address_taken_sections_;
  std::mutex address_taken_lock_;
  bool folding_done_ = false;
  // Where the relocations of one object's sections lie: those of section
  // SHNDX start at raw[index[SHNDX] - 1], 0 for none, and go on at
  // raw[next - 1] while NEXT is not 0. Gone once folding is done.
  struct Raw_relocs
  {
    const unsigned char* prelocs;
    const Icf_reloc_decoder* decoder;
    unsigned int count;
    unsigned int next;
  };
  struct Object_relocs
  {
    std::vector<unsigned int> index;
    std::vector<Raw_relocs> raw;
    std::vector<std::unique_ptr<Icf_reloc_decoder>> decoders;
    // The records read once, by section.
    std::vector<std::pair<unsigned int, std::unique_ptr<Icf_section_relocs>>> kept;
    // What prepare_object found, when it ran.
    std::unique_ptr<Object_scan> scan;
  };
  std::unordered_map<const Object*, Object_relocs> section_relocs_;
  // The records kept for SOURCE, or null; *RELOCS is its object's table,
  // null when folding does not know the object.
  Icf_section_relocs* find_kept_relocs(const Section_ref& source, Object_relocs** relocs) const;
  // Appends to OUT the records of section SHNDX as noted in RELOCS; false
  // when none were.
  static bool read_section_relocs(const Object_relocs& relocs, unsigned int shndx,
                                  Icf_section_relocs* out);
  // The unwind entries of each object's code sections, each with the
  // section's index, by index and in the order they were found.
  std::unordered_map<const Object*, std::vector<Indexed_unwind_entry>> unwind_entries_;
  // The unwind entries of section REF, from *BEGIN to *END.
  void unwind_entries_of(const Section_ref& ref, const Indexed_unwind_entry** begin,
                         const Indexed_unwind_entry** end) const;
};

} // namespace quarn

#endif // QUARN_LINKER_RELOC_ICF_H
