// The merged .eh_frame section and its .eh_frame_hdr search table.
#ifndef QUARN_LINKER_LAYOUT_EHFRAME_H
#define QUARN_LINKER_LAYOUT_EHFRAME_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/core/arena.h"
#include "linker/layout/ehframe-parse.h"
#include "linker/output/output.h"

namespace quarn
{

class Relobj;
class Eh_frame;
class Eh_frame_hdr;
template<int size, bool big_endian>
class Sized_relobj_file;

// What add_input_eh_frame did with a section.
enum Eh_frame_disposition
{
  EH_FRAME_EMPTY = 0,
  EH_FRAME_UNRECOGNIZED = 1,
  EH_FRAME_MERGED = 2,
  EH_FRAME_END_MARKER = 3,
};

// What a CIE's augmentation says to readers of the table.
struct Cie_augmentation
{
  // The encoding of the FDEs' code addresses.
  unsigned char fde_encoding;
  // Where the personality pointer is, from the start of the CIE contents
  // (the byte after the CIE id); -1 when there is none.
  int64_t personality_offset;
  // The old "eh" augmentation with its extra pointer.
  bool has_eh_data;
};

// Reads the augmentation of the CIE contents [C, E) (from the version
// byte on); false when it is not one the linker understands.
template<int size>
bool parse_cie_augmentation(const unsigned char* c, const unsigned char* e, Cie_augmentation* out);

// One FDE: from an input section, or made by a backend for its PLT. The
// record and its bytes live in the Eh_frame's arena (hundreds of thousands
// of them in a large C++ link).
class Fde_record
{
 public:
  // CONTENTS is the arena's copy of the LENGTH bytes after the CIE pointer.
  Fde_record(Relobj* object, unsigned int shndx, const unsigned char* contents, size_t length)
    : object_(object), plt_(nullptr), output_slot_(nullptr), contents_(contents),
      length_(static_cast<uint32_t>(length)), shndx_(shndx), post_map_(false)
  { }

  Fde_record(Output_data* plt, bool post_map, const unsigned char* contents, size_t length)
    : object_(nullptr), plt_(plt), output_slot_(nullptr), contents_(contents),
      length_(static_cast<uint32_t>(length)), shndx_(0), post_map_(post_map)
  { }

  Relobj* object() const { return this->object_; }
  unsigned int shndx() const { return this->shndx_; }
  // Where the output offset of an input FDE is recorded once known.
  int64_t* output_slot() const { return this->output_slot_; }
  void set_output_slot(int64_t* slot) { this->output_slot_ = slot; }
  Output_data* plt() const { return this->plt_; }
  bool is_post_map() const { return this->post_map_; }
  const unsigned char* contents() const { return this->contents_; }
  // Bytes after the CIE pointer.
  size_t length() const { return this->length_; }

  // Writes the entry at OFFSET of VIEW for a CIE at CIE_OFFSET; returns the
  // offset after it. OUTPUT_START is the view's offset inside .eh_frame and
  // ADDRESS the view's address.
  template<int size, bool big_endian>
  uint64_t write(unsigned char* view, uint64_t output_start, uint64_t offset, uint64_t address,
                 uint64_t addralign, uint64_t cie_offset, unsigned char fde_encoding,
                 Eh_frame_hdr* hdr) const;

 private:
  Relobj* object_;
  Output_data* plt_;
  int64_t* output_slot_;
  const unsigned char* contents_;
  uint32_t length_;
  unsigned int shndx_;
  bool post_map_;
};

// A pending post-map PLT FDE and the CIE it belongs to.
struct Post_map_fde
{
  const Fde_record* fde;
  uint64_t cie_offset;
  unsigned char fde_encoding;
};

// One distinct CIE and the FDEs that use it.
class Cie
{
 public:
  Cie(Relobj* object, unsigned int shndx, uint64_t input_offset, unsigned char fde_encoding,
      const char* personality_name, const unsigned char* contents, size_t length)
    : object_(object), shndx_(shndx), input_offset_(input_offset), fde_encoding_(fde_encoding),
      personality_name_(personality_name), output_slot_(nullptr),
      contents_(reinterpret_cast<const char*>(contents), length)
  { }

  // Only a CIE without FDEs is ever copied.
  Cie(const Cie& other);
  Cie& operator=(const Cie&) = delete;

  Relobj* object() const { return this->object_; }
  unsigned int shndx() const { return this->shndx_; }
  uint64_t input_offset() const { return this->input_offset_; }
  unsigned char fde_encoding() const { return this->fde_encoding_; }
  const std::string& personality_name() const { return this->personality_name_; }
  const std::string& contents() const { return this->contents_; }
  size_t fde_count() const { return this->fdes_.size(); }
  const std::vector<Fde_record*>& fdes() const { return this->fdes_; }
  // Where the output offset of an input CIE is recorded once known.
  void set_output_slot(int64_t* slot) { this->output_slot_ = slot; }

  // FDE lives in the Eh_frame's arena.
  void add_fde(Fde_record* fde) { this->fdes_.push_back(fde); }

  // Removes post-map FDEs of PLT from the end of the list; the bytes freed.
  uint64_t remove_post_map_plt_fdes(const Output_data* plt, uint64_t addralign);

  // Records the output offsets of the CIE and its FDEs from OFFSET;
  // returns the offset after them.
  uint64_t set_output_offset(uint64_t offset, uint64_t addralign);

  // Writes the CIE and its FDEs at OFFSET of VIEW; post-map PLT FDEs go to
  // POST_MAP instead. Returns the offset after them.
  template<int size, bool big_endian>
  uint64_t write(unsigned char* view, uint64_t output_start, uint64_t offset, uint64_t address,
                 uint64_t addralign, Eh_frame_hdr* hdr, std::vector<Post_map_fde>* post_map) const;

  bool operator==(const Cie& other) const
  {
    return this->personality_name_ == other.personality_name_
           && this->contents_ == other.contents_;
  }

  bool operator<(const Cie& other) const
  {
    if (this->personality_name_ != other.personality_name_)
      return this->personality_name_ < other.personality_name_;
    return this->contents_ < other.contents_;
  }

 private:
  Relobj* object_;
  unsigned int shndx_;
  uint64_t input_offset_;
  unsigned char fde_encoding_;
  std::string personality_name_;
  int64_t* output_slot_;
  std::vector<Fde_record*> fdes_;
  std::string contents_;
};

struct Cie_less
{
  bool operator()(const Cie* a, const Cie* b) const { return *a < *b; }
};

class Eh_frame : public Output_section_data
{
 public:
  Eh_frame();
  ~Eh_frame() override;

  void set_eh_frame_hdr(Eh_frame_hdr* hdr) { this->hdr_ = hdr; }

  // Takes an input .eh_frame section apart; returns an Eh_frame_disposition.
  template<int size, bool big_endian>
  int add_input_eh_frame(Sized_relobj_file<size, big_endian>* object,
                         const unsigned char* symbols, uint64_t symbols_size,
                         const unsigned char* symbol_names, uint64_t symbol_names_size,
                         unsigned int shndx, unsigned int reloc_shndx, unsigned int reloc_type);

  // The number of FDEs of every CIE.
  size_t fde_count() const;

  void add_ehframe_for_plt(Output_data* plt, const unsigned char* cie, size_t cie_length,
                           const unsigned char* fde, size_t fde_length);
  void remove_ehframe_for_plt(Output_data* plt, const unsigned char* cie, size_t cie_length);

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;
  bool do_output_offset(const Relobj* object, unsigned int shndx, int64_t offset,
                        int64_t* poutput) const override;

 private:
  typedef std::set<Cie*, Cie_less> Cie_set;
  // A CIE found while reading one section, and whether it can be merged.
  typedef std::vector<std::pair<Cie*, bool>> New_cies;

  // Merges a section that parse_eh_frame_section took apart, whose bytes
  // are at CONTENTS.
  template<int size, bool big_endian>
  int add_parsed_eh_frame(Sized_relobj_file<size, big_endian>* object,
                          const unsigned char* contents,
                          std::unique_ptr<Parsed_eh_frame> parsed);

  template<int size, bool big_endian>
  void do_sized_write(unsigned char* view, uint64_t output_start);

  uint64_t addralign() const { return this->alignment(); }

  // A record of an FDE whose LENGTH bytes after the CIE pointer are
  // CONTENTS, both kept in the arena.
  template<typename... Args>
  Fde_record* new_fde(const unsigned char* contents, size_t length, Args... args);

  typedef std::pair<const Relobj*, unsigned int> Section_key;
  struct Mapping
  {
    uint64_t input_offset;
    uint64_t length;
    // -1 for a dropped entry; unset_output_offset for a kept one until the
    // output offsets are set.
    int64_t output_offset;
  };
  static constexpr int64_t unset_output_offset = INT64_MIN;
  // Per input section, the ranges of all its CIEs and FDEs in input order,
  // made when the section is merged. The kept ones are filled in through
  // their records' slots once the output offsets are set. Every relocation
  // of .eh_frame looks one up.
  typedef std::vector<Mapping> Section_mappings;

  // The ranges of a new section.
  Section_mappings* section_mappings(const Relobj* object, unsigned int shndx);
  // Forgets the ranges of a section that could not be read.
  void drop_section_mappings(const Relobj* object, unsigned int shndx);

  Eh_frame_hdr* hdr_;
  std::unordered_map<Section_key, Section_mappings, Section_id_hash> mappings_;
  // Tells this table from an earlier one at the same address in the
  // per-thread lookup cache of do_output_offset; changes when the ranges of
  // a section are made or dropped.
  uint64_t generation_;
  Arena arena_;
  Cie_set mergeable_cies_;
  std::vector<Cie*> unmergeable_cies_;
  bool mappings_are_done_;
  uint64_t final_data_size_;
};

class Eh_frame_hdr : public Output_section_data
{
 public:
  Eh_frame_hdr(Output_section* eh_frame_section, const Eh_frame* eh_frame_data);

  void record_fde(uint64_t fde_offset, unsigned char fde_encoding)
  {
    if (!this->any_unrecognized_eh_frame_sections_)
      this->fde_offsets_.push_back(std::make_pair(fde_offset, fde_encoding));
  }

  void note_unrecognized_section() { this->any_unrecognized_eh_frame_sections_ = true; }
  bool saw_unrecognized_section() const { return this->any_unrecognized_eh_frame_sections_; }

  static constexpr unsigned int search_header_size = 12;
  static constexpr unsigned int search_entry_size = 8;
  // Sorts TABLE's (code address, FDE address) pairs by code address.
  static void sort_search_table(std::vector<std::pair<uint64_t, uint64_t>>* table);
  // The header of a search table of COUNT entries at ADDRESS, and one
  // entry of it.
  template<bool big_endian>
  static void write_search_header(unsigned char* view, uint64_t address,
                                  uint64_t eh_frame_address, uint64_t count);
  template<bool big_endian>
  static void write_search_entry(unsigned char* p, uint64_t address,
                                 const std::pair<uint64_t, uint64_t>& entry);
  // Writes the header and the search table of TABLE ((code address, FDE
  // address) pairs, sorted here) into VIEW of VIEW_SIZE bytes at ADDRESS.
  template<bool big_endian>
  static void write_search_table(unsigned char* view, uint64_t view_size, uint64_t address,
                                 uint64_t eh_frame_address,
                                 std::vector<std::pair<uint64_t, uint64_t>>* table);

  template<int size, bool big_endian>
  static uint64_t get_fde_pc(uint64_t eh_frame_address, const unsigned char* eh_frame_contents,
                             uint64_t fde_offset, unsigned char fde_encoding);

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  template<int size, bool big_endian>
  void do_sized_write(Mapped_output_file* file);

  Output_section* eh_frame_section_;
  const Eh_frame* eh_frame_data_;
  std::vector<std::pair<uint64_t, unsigned char>> fde_offsets_;
  bool any_unrecognized_eh_frame_sections_;
};

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_EHFRAME_H
