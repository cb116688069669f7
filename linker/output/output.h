// Everything that ends up in the output file: the output data objects, the
// linker-made contents that sit inside output sections, and the output
// sections themselves.
#ifndef QUARN_LINKER_OUTPUT_OUTPUT_H
#define QUARN_LINKER_OUTPUT_OUTPUT_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/core/quarn.h"
#include "linker/layout/freelist.h"

namespace quarn
{

class Mapped_output_file;
class Map_file;
class Output_layout;
class Output_section;
class Relobj;
class String_pool;
class Global_symbol;
class Checkpoint_output_section;
class Output_relaxed_input_section;

// Rounds VALUE up to ALIGN, a power of two; 0 and 1 mean no alignment.
inline uint64_t
align_address(uint64_t value, uint64_t align)
{
  return align <= 1 ? value : (value + align - 1) & ~(align - 1);
}

// ----------------------------------------------------------------------
// Output_data

class Output_data
{
 public:
  Output_data()
    : address_(0), data_size_(0), offset_(-1), is_address_valid_(false),
      is_data_size_valid_(false), is_offset_valid_(false),
      is_data_size_fixed_(false), has_dynamic_reloc_(false)
  { }

  virtual ~Output_data();

  Output_data(const Output_data&) = delete;
  Output_data& operator=(const Output_data&) = delete;

  uint64_t address() const
  {
    if (!this->is_address_valid_)
      quarn_unreachable();
    return this->address_;
  }

  uint64_t data_size() const
  {
    if (!this->is_data_size_valid_)
      quarn_unreachable();
    return this->data_size_;
  }

  int64_t offset() const
  {
    if (!this->is_offset_valid_)
      quarn_unreachable();
    return this->offset_;
  }

  bool is_address_valid() const { return this->is_address_valid_; }
  bool is_data_size_valid() const { return this->is_data_size_valid_; }
  bool is_offset_valid() const { return this->is_offset_valid_; }
  bool is_data_size_fixed() const { return this->is_data_size_fixed_; }

  void set_address(uint64_t address);
  void set_file_offset(int64_t offset);

  // Sets the address and the file offset, then makes the size final.
  void assign_address_and_offset(uint64_t address, int64_t offset)
  {
    this->set_address(address);
    this->set_file_offset(offset);
    this->finalize_data_size();
  }

  void finalize_data_size();

  void set_data_size(uint64_t data_size);

  // The growing size while layout is open.
  void set_current_data_size_for_child(uint64_t data_size);
  uint64_t current_data_size_for_child() const { return this->data_size_; }

  void mark_data_size_fixed() { this->is_data_size_fixed_ = true; }

  void refresh_current_size()
  {
    if (!this->is_data_size_valid_)
      this->do_refresh_current_size();
  }

  // Returns the object to the state before addresses were assigned, so
  // that another layout pass can set them once more.
  void clear_layout_values();

  bool layout_values_are_clear() const
  { return this->do_layout_values_are_clear(); }

  void set_has_dynamic_relocs() { this->has_dynamic_reloc_ = true; }
  bool has_dynamic_relocs() const { return this->has_dynamic_reloc_; }

  void write(Mapped_output_file* file) { this->do_write(file); }
  uint64_t alignment() const { return this->do_alignment(); }
  bool load_address_is_set() const { return this->do_load_address_is_set(); }
  uint64_t load_address() const { return this->do_load_address(); }
  bool is_output_section() const { return this->do_is_output_section(); }
  bool has_section_type(uint32_t type) const { return this->do_has_section_type(type); }
  bool has_section_flag(uint64_t mask) const { return this->do_has_section_flag(mask); }
  Output_section* containing_section() { return this->do_containing_section(); }
  const Output_section* containing_section() const { return this->do_containing_section(); }
  unsigned int out_shndx() const { return this->do_out_shndx(); }
  void set_out_shndx(unsigned int shndx) { this->do_set_out_shndx(shndx); }
  void set_tls_offset(uint64_t tls_base) { this->do_set_tls_offset(tls_base); }
  uint64_t tls_offset() const { return this->do_tls_offset(); }
  void print_to_mapfile(Map_file* mapfile) const { this->do_print_to_mapfile(mapfile); }

  // 4 for 32-bit output, 8 for 64-bit.
  static uint64_t default_alignment_for_size(int size);

  // The default alignment for the link's target.
  static uint64_t target_default_alignment();

  // The process-wide mark that the layout has assigned every file offset.
  static bool is_layout_complete() { return Output_data::layout_complete_; }
  static void set_layout_complete() { Output_data::layout_complete_ = true; }

  // Makes the size final; classes whose size grows override it.
  virtual void set_final_data_size();

 protected:
  virtual void do_write(Mapped_output_file* file) = 0;
  virtual uint64_t do_alignment() const = 0;
  virtual bool do_load_address_is_set() const { return false; }
  virtual uint64_t do_load_address() const;
  virtual bool do_is_output_section() const { return false; }
  virtual bool do_has_section_type(uint32_t) const { return false; }
  virtual bool do_has_section_flag(uint64_t) const { return false; }
  virtual Output_section* do_containing_section() { return nullptr; }
  virtual const Output_section* do_containing_section() const { return nullptr; }
  virtual unsigned int do_out_shndx() const;
  virtual void do_set_out_shndx(unsigned int);
  virtual void do_refresh_current_size() { }
  // set_final_data_size sits here in the slot order (declared public above).
  virtual void do_clear_layout_values() { }
  virtual bool do_layout_values_are_clear() const
  { return !this->is_address_valid_ && !this->is_offset_valid_; }
  virtual void do_set_tls_offset(uint64_t);
  virtual uint64_t do_tls_offset() const;
  virtual void do_print_to_mapfile(Map_file*) const;

  // For subclasses that manage the address flag themselves.
  void clear_address_valid() { this->is_address_valid_ = false; }

  // The raw size, valid or not.
  uint64_t current_size_raw() const { return this->data_size_; }

 private:
  uint64_t address_;
  uint64_t data_size_;
  int64_t offset_;
  bool is_address_valid_ : 1;
  bool is_data_size_valid_ : 1;
  bool is_offset_valid_ : 1;
  bool is_data_size_fixed_ : 1;
  bool has_dynamic_reloc_ : 1;

  static bool layout_complete_;
};

// ----------------------------------------------------------------------
// Output_section_data: linker-made contents inside an output section.

class Output_section_data : public Output_data
{
 public:
  explicit Output_section_data(uint64_t addralign)
    : Output_data(), output_section_(nullptr), addralign_(addralign)
  { }

  Output_section_data(uint64_t data_size, uint64_t addralign, bool is_data_size_fixed)
    : Output_data(), output_section_(nullptr), addralign_(addralign)
  {
    this->set_data_size(data_size);
    if (is_data_size_fixed)
      this->mark_data_size_fixed();
  }

  Output_section* output_section() const { return this->output_section_; }

  // Attaches the data to its section, once.
  void set_output_section(Output_section* os);

  // Raises the owning section's alignment when it is smaller.
  void set_alignment(uint64_t addralign);
  void set_addralign(uint64_t addralign) { this->set_alignment(addralign); }

  bool add_input_section(Relobj* object, unsigned int shndx)
  { return this->do_add_input_section(object, shndx); }

  bool output_offset(const Relobj* object, unsigned int shndx, int64_t offset,
                     int64_t* poutput) const
  { return this->do_output_offset(object, shndx, offset, poutput); }

  void write_to_buffer(unsigned char* buffer) { this->do_write_to_buffer(buffer); }

  void print_merge_stats(const char* section_name) { this->do_print_merge_stats(section_name); }

 protected:
  uint64_t do_alignment() const override { return this->addralign_; }
  Output_section* do_containing_section() override { return this->output_section_; }
  const Output_section* do_containing_section() const override { return this->output_section_; }
  unsigned int do_out_shndx() const override;

  virtual void do_adjust_output_section(Output_section*) { }
  virtual bool do_add_input_section(Relobj*, unsigned int);
  virtual bool do_output_offset(const Relobj*, unsigned int, int64_t, int64_t*) const
  { return false; }
  virtual void do_write_to_buffer(unsigned char*);
  virtual void do_print_merge_stats(const char*);

 private:
  Output_section* output_section_;
  uint64_t addralign_;
};

// Data whose size grows while it is built.
class Output_section_data_build : public Output_section_data
{
 public:
  explicit Output_section_data_build(uint64_t addralign)
    : Output_section_data(addralign)
  { }

  Output_section_data_build(uint64_t data_size, uint64_t addralign)
    : Output_section_data(addralign)
  { this->set_current_data_size_for_child(data_size); }

  uint64_t current_data_size() const { return this->current_data_size_for_child(); }
  void set_current_data_size(uint64_t size) { this->set_current_data_size_for_child(size); }

  void set_final_data_size() override;
};

// Constant bytes, copied into the object.
class Output_data_const : public Output_section_data
{
 public:
  Output_data_const(const std::string& data, uint64_t addralign)
    : Output_section_data(data.size(), addralign, true), data_(data)
  { }

  Output_data_const(const unsigned char* p, size_t len, uint64_t addralign)
    : Output_section_data(len, addralign, true),
      data_(reinterpret_cast<const char*>(p), len)
  { }

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  std::string data_;
};

// Bytes owned by the caller, which must keep them until they are written.
class Output_data_const_buffer : public Output_section_data
{
 public:
  Output_data_const_buffer(const unsigned char* p, uint64_t len, uint64_t addralign,
                           const char* map_name)
    : Output_section_data(len, addralign, true), p_(p), map_name_(map_name)
  { }

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  const unsigned char* p_;
  const char* map_name_;
};

// Reserved space that grows until it is final; written as zeros by the
// fresh file.
class Output_data_space : public Output_section_data_build
{
 public:
  Output_data_space(uint64_t data_size, uint64_t addralign, const char* map_name)
    : Output_section_data_build(data_size, addralign), map_name_(map_name)
  { }

  Output_data_space(uint64_t addralign, const char* map_name)
    : Output_section_data_build(addralign), map_name_(map_name)
  { }

  void set_space_alignment(uint64_t align) { this->set_alignment(align); }

 protected:
  void do_write(Mapped_output_file*) override { }
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  const char* map_name_;
};

// Zero bytes of a fixed size.
class Output_data_zero_fill : public Output_section_data
{
 public:
  Output_data_zero_fill(uint64_t data_size, uint64_t addralign)
    : Output_section_data(data_size, addralign, true)
  { }

 protected:
  void do_write(Mapped_output_file*) override { }
  void do_print_to_mapfile(Map_file* mapfile) const override;
};

// Reserved space of a fixed size.
class Output_data_fixed_space : public Output_section_data
{
 public:
  Output_data_fixed_space(uint64_t data_size, uint64_t addralign, const char* map_name)
    : Output_section_data(data_size, addralign, true), map_name_(map_name)
  { }

 protected:
  void do_write(Mapped_output_file*) override { }
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  const char* map_name_;
};

// A string table written by its pool.
class Output_data_strtab : public Output_section_data
{
 public:
  explicit Output_data_strtab(String_pool* strtab)
    : Output_section_data(1), strtab_(strtab)
  { }

  void set_final_data_size() override;

  // An update's table that started from the previous one and does not
  // stay where that one was: the previous bytes are copied now, before
  // anything is written over them. Called once the file offsets are set.
  void keep_previous_if_moved();

 protected:
  void do_refresh_current_size() override;
  void do_write(Mapped_output_file* file) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  String_pool* strtab_;
};

// The SHT_SYMTAB_SHNDX table: the real section index of every symbol whose
// st_shndx says SHN_XINDEX.
class Output_symtab_xindex : public Output_section_data
{
 public:
  explicit Output_symtab_xindex(size_t symcount)
    : Output_section_data(symcount * 4, 4, true), entries_()
  { }

  // Local symbols are written by the parallel relocation tasks.
  void add(unsigned int symndx, unsigned int shndx)
  {
    std::lock_guard<std::mutex> hold(this->lock_);
    this->entries_.push_back(std::make_pair(symndx, shndx));
  }

  // Writes the table into VIEW of data-size bytes.
  template<bool big_endian>
  void write_table(unsigned char* view) const;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  std::mutex lock_;
  std::vector<std::pair<uint32_t, uint32_t>> entries_;
};

// ----------------------------------------------------------------------
// Fillers for free ranges of debug and unwind sections of an updatable
// output: each writes a record that a reader skips.

class Output_fill
{
 public:
  explicit Output_fill(bool big_endian)
    : is_big_endian_(big_endian)
  { }

  virtual ~Output_fill() = default;

  size_t minimum_hole_size() const { return this->smallest_fill_size(); }

  void write(Mapped_output_file* file, int64_t off, size_t len) const
  { this->do_write(file, off, len); }

  virtual size_t smallest_fill_size() const = 0;

  // The record for a hole of LEN bytes at VIEW.
  virtual void fill_view(unsigned char* view, size_t len) const = 0;

 protected:
  // Writes the record into the output at OFF.
  virtual void do_write(Mapped_output_file* file, int64_t off, size_t len) const;
  // The name of the filler in incremental traces.
  virtual const char* trace_name() const = 0;

  bool is_big_endian() const { return this->is_big_endian_; }

 private:
  bool is_big_endian_;
};

class Output_fill_debug_info : public Output_fill
{
 public:
  Output_fill_debug_info(bool big_endian, bool is_debug_types)
    : Output_fill(big_endian), is_debug_types_(is_debug_types)
  { }

  size_t smallest_fill_size() const override
  { return this->is_debug_types_ ? 23 : 11; }

  void fill_view(unsigned char* view, size_t len) const override;

 protected:
  const char* trace_name() const override { return "fill_debug_info"; }

 private:
  bool is_debug_types_;
};

class Output_fill_debug_line : public Output_fill
{
 public:
  explicit Output_fill_debug_line(bool big_endian)
    : Output_fill(big_endian)
  { }

  size_t smallest_fill_size() const override { return 29; }

  void fill_view(unsigned char* view, size_t len) const override;

 protected:
  const char* trace_name() const override { return "fill_debug_line"; }
};

// Free ranges of the unwind table of an updatable output: a CIE that no
// FDE names, which unwinders step over (a zero word would end the table).
class Output_fill_eh_frame : public Output_fill
{
 public:
  explicit Output_fill_eh_frame(bool big_endian)
    : Output_fill(big_endian)
  { }

  size_t smallest_fill_size() const override { return 13; }

  void fill_view(unsigned char* view, size_t len) const override;

 protected:
  const char* trace_name() const override { return "fill_eh_frame"; }
};

// ----------------------------------------------------------------------
// Output_relaxed_input_section: linker-made contents that take the place of
// one input section (stubs next to code, an edited unwind table).

class Output_relaxed_input_section : public Output_section_data_build
{
 public:
  Output_relaxed_input_section(Relobj* relobj, unsigned int shndx, uint64_t addralign)
    : Output_section_data_build(addralign), relobj_(relobj), shndx_(shndx)
  { }

  Relobj* relobj() const { return this->relobj_; }
  unsigned int shndx() const { return this->shndx_; }

 private:
  Relobj* relobj_;
  unsigned int shndx_;
};

// ----------------------------------------------------------------------
// Output_section

// The rank of a section inside its segment; see Program_segment.
enum Placement_class
{
  PLACE_UNRANKED = 0,
  PLACE_INTERP,
  PLACE_NOTE_RO,
  PLACE_DYNAMIC_TABLES,
  PLACE_DYNAMIC_RELOCS,
  PLACE_PLT_RELOCS,
  PLACE_INIT,
  PLACE_PLT,
  PLACE_TEXT_HOT,
  PLACE_TEXT,
  PLACE_TEXT_STARTUP,
  PLACE_TEXT_EXIT,
  PLACE_TEXT_UNLIKELY,
  PLACE_FINI,
  PLACE_READONLY,
  PLACE_EH_FRAME,
  PLACE_TLS_DATA,
  PLACE_TLS_BSS,
  PLACE_RELRO_LOCAL,
  PLACE_RELRO,
  PLACE_RELRO_LAST,
  PLACE_NON_RELRO_FIRST,
  PLACE_DATA,
  PLACE_LARGE_DATA,
  PLACE_NOTE_RW,
  PLACE_SMALL_DATA,
  PLACE_SMALL_BSS,
  PLACE_BSS,
  PLACE_LARGE_BSS,
  PLACE_MAX
};

// Hash of an (object, section index) pair, for section-order maps.
struct Section_id_hash
{
  size_t operator()(const std::pair<const Relobj*, unsigned int>& k) const
  {
    return std::hash<const void*>()(k.first) ^ (static_cast<size_t>(k.second) * 0x9e3779b97f4a7c15ULL);
  }
};

typedef std::unordered_map<std::pair<const Relobj*, unsigned int>, unsigned int, Section_id_hash>
    Section_order_map;

// What an earlier look at an input section's name settled, so that placing
// it need not read the name again (NAME_KNOWN false: read it).
struct Input_name_hints
{
  bool name_known = false;
  bool is_debug_str = false;
  // output_text_prefix_index of the name.
  int text_rank = -1;
};

class Output_section : public Output_data
{
 public:
  // Member codes of the input list that are not input section indexes.
  static const unsigned int OUTPUT_SECTION_CODE = 0xffffffffU;
  static const unsigned int MERGE_DATA_SECTION_CODE = 0xfffffffeU;
  static const unsigned int MERGE_STRING_SECTION_CODE = 0xfffffffdU;
  static const unsigned int RELAXED_INPUT_SECTION_CODE = 0xfffffffcU;

  // One member of the output section.
  class Input_section
  {
   public:
    Input_section()
      : shndx_(0), p2align_(0), data_size_(0), u_(), section_order_index_(0)
    { u_.relobj = nullptr; }

    // A plain input section.
    Input_section(Relobj* object, unsigned int shndx, uint64_t data_size,
                  uint64_t addralign)
      : shndx_(shndx), p2align_(ffsll(static_cast<long long>(addralign))),
        data_size_(data_size), u_(), section_order_index_(0)
    {
      if (shndx >= RELAXED_INPUT_SECTION_CODE)
        quarn_unreachable();
      u_.relobj = object;
    }

    // Linker-made data.
    explicit Input_section(Output_section_data* posd)
      : shndx_(OUTPUT_SECTION_CODE), p2align_(0), data_size_(0), u_(),
        section_order_index_(0)
    { u_.posd = posd; }

    // Merged data.
    Input_section(Output_section_data* posd, bool is_string, uint64_t entsize)
      : shndx_(is_string ? MERGE_STRING_SECTION_CODE : MERGE_DATA_SECTION_CODE),
        p2align_(0), data_size_(entsize), u_(), section_order_index_(0)
    { u_.posd = posd; }

    // A relaxed input section.
    explicit Input_section(Output_relaxed_input_section* psection)
      : shndx_(RELAXED_INPUT_SECTION_CODE), p2align_(0), data_size_(0), u_(),
        section_order_index_(0)
    { u_.poris = psection; }

    unsigned int section_order_index() const { return this->section_order_index_; }
    void set_section_order_index(unsigned int index) { this->section_order_index_ = index; }

    // output_text_prefix_index of the member's name, noted when the name was
    // at hand so that sorting .text need not read it again; unknown_text_rank
    // when not noted.
    static const int unknown_text_rank = -2;
    int text_rank() const { return this->text_rank_; }
    void set_text_rank(int rank) { this->text_rank_ = static_cast<signed char>(rank); }

    uint64_t addralign() const;
    uint64_t current_data_size() const;
    uint64_t data_size() const;
    void adjust_output_section(Output_section*) { }

    bool is_input_section() const { return this->shndx_ < RELAXED_INPUT_SECTION_CODE; }
    bool is_merge_section() const
    {
      return this->shndx_ == MERGE_DATA_SECTION_CODE
             || this->shndx_ == MERGE_STRING_SECTION_CODE;
    }
    bool is_relaxed_input_section() const { return this->shndx_ == RELAXED_INPUT_SECTION_CODE; }
    bool is_output_section_data() const { return this->shndx_ == OUTPUT_SECTION_CODE; }
    // Any member that carries an Output_section_data.
    bool is_coded() const { return this->shndx_ >= RELAXED_INPUT_SECTION_CODE; }

    unsigned int code() const { return this->shndx_; }
    uint32_t p2align() const { return this->p2align_; }

    // The object and index of a plain, relaxed or merged member.
    Relobj* relobj() const;
    unsigned int shndx() const;

    Output_section_data* output_section_data() const
    {
      quarn_assert(this->is_coded());
      return this->u_.posd;
    }

    Output_relaxed_input_section* relaxed_input_section() const
    {
      quarn_assert(this->is_relaxed_input_section());
      return this->u_.poris;
    }

    void set_output_section(Output_section* os);

    void finalize_data_size();
    void clear_layout_values();
    void set_address_and_file_offset(uint64_t address, int64_t file_offset);

    // Whether this member holds OFFSET of (OBJECT, SHNDX), and where.
    bool output_offset(const Relobj* object, unsigned int shndx, int64_t offset,
                       int64_t* poutput) const;

    void write(Mapped_output_file* file);
    void write_to_buffer(unsigned char* buffer);
    void print_to_mapfile(Map_file* mapfile) const;

   private:
    unsigned int shndx_;
    uint32_t p2align_;
    uint64_t data_size_;
    union
    {
      Relobj* relobj;
      Output_section_data* posd;
      Output_relaxed_input_section* poris;
    } u_;
    unsigned int section_order_index_;
    signed char text_rank_ = unknown_text_rank;

    static int ffsll(long long v) { return __builtin_ffsll(v); }
  };

  typedef std::vector<Input_section> Input_section_list;

  // A code-fill gap recorded while the input list is empty.
  struct Fill
  {
    Fill(int64_t section_offset_arg, uint32_t length_arg)
      : section_offset(section_offset_arg), length(length_arg)
    { }
    int64_t section_offset;
    uint32_t length;
  };

  Output_section(const char* name, uint32_t type, uint64_t flags);
  ~Output_section() override;

  // Places input section SHNDX of OBJECT (header SHDR) in this section.
  // Returns its offset, or -1 when merged data took it.
  template<int size, bool big_endian>
  int64_t add_input_section(Output_layout* layout, Relobj* object, unsigned int shndx,
                            const char* secname, const unsigned char* shdr,
                            unsigned int reloc_shndx, bool have_sections_script,
                            const Input_name_hints& hints = Input_name_hints());

  // Appends linker-made contents.
  void append_section_data(Output_section_data* posd);

  // Lookups for the relocation code. The first and third are internal
  // errors when the offset has no place in the output; the find_ forms
  // answer false instead, for offsets taken from an input.
  int64_t output_offset(const Relobj* object, unsigned int shndx, int64_t offset) const;
  bool find_output_offset(const Relobj* object, unsigned int shndx, int64_t offset,
                          int64_t* poutput) const;
  bool input_offset_is_kept(const Relobj* object, unsigned int shndx, int64_t offset) const;
  uint64_t output_address(const Relobj* object, unsigned int shndx, int64_t offset) const;
  bool find_output_address(const Relobj* object, unsigned int shndx, int64_t offset,
                           uint64_t* paddress) const;
  bool find_input_start_address(const Relobj* object, unsigned int shndx,
                                uint64_t* paddr) const;

  // Header values.
  const char* name() const { return this->name_; }
  void set_name(const char* name);
  uint32_t type() const { return this->type_; }
  uint64_t flags() const { return this->flags_; }
  void set_flags(uint64_t flags) { this->flags_ = flags; }
  uint64_t addralign() const { return this->addralign_; }
  void set_addralign(uint64_t v) { this->addralign_ = v; }
  uint64_t entsize() const { return this->entsize_; }
  void set_entsize(uint64_t v) { this->entsize_ = v; }
  void note_entry_size(uint64_t entsize);
  void merge_input_section_flags(uint64_t flags);

  void set_load_address(uint64_t load_address)
  {
    this->load_address_ = load_address;
    this->has_load_address_ = true;
  }

  void set_link_section(Output_data* od);
  void set_link(unsigned int v) { this->link_ = v; }
  void set_should_link_to_symtab();
  void set_should_link_to_dynsym();
  bool should_link_to_symtab() const { return this->should_link_to_symtab_; }
  bool should_link_to_dynsym() const { return this->should_link_to_dynsym_; }
  void set_info_section(Output_section* os);
  bool has_info_section() const { return this->info_section_ != nullptr; }
  void set_info_section_symndx(Output_section* os);
  void set_info_symndx(Global_symbol* sym);
  void set_info(unsigned int v);

  Placement_class order() const { return this->order_; }
  void set_order(Placement_class order) { this->order_ = order; }

  unsigned int symtab_index() const
  {
    if (this->symtab_index_ == 0)
      quarn_unreachable();
    return this->symtab_index_;
  }
  void set_symtab_index(unsigned int index) { this->symtab_index_ = index; }
  bool has_symtab_index() const { return this->symtab_index_ != 0; }
  unsigned int dynsym_index() const
  {
    if (this->dynsym_index_ == 0)
      quarn_unreachable();
    return this->dynsym_index_;
  }
  void set_dynsym_index(unsigned int index) { this->dynsym_index_ = index; }
  bool has_dynsym_index() const { return this->dynsym_index_ != 0; }

  // The section symbol is asked for by a relocation.
  void set_needs_symtab_index() { this->needs_symtab_index_ = true; }
  bool needs_symtab_index() const { return this->needs_symtab_index_; }
  void request_section_symbol() { this->set_needs_symtab_index(); }
  bool section_symbol_requested() const { return this->needs_symtab_index_; }
  void set_needs_dynsym_index() { this->needs_dynsym_index_ = true; }
  bool needs_dynsym_index() const { return this->needs_dynsym_index_; }

  bool after_input_sections() const { return this->after_input_sections_; }
  void set_after_input_sections() { this->after_input_sections_ = true; }
  bool requires_postprocessing() const { return this->requires_postprocessing_; }
  void set_requires_postprocessing() { this->requires_postprocessing_ = true; }
  bool found_in_sections_clause() const { return this->found_in_sections_clause_; }
  void set_found_in_sections_clause() { this->found_in_sections_clause_ = true; }
  bool info_uses_section_index() const { return this->info_uses_section_index_; }
  bool may_sort_attached_input_sections() const { return this->may_sort_attached_input_sections_; }
  void set_may_sort_attached_input_sections() { this->may_sort_attached_input_sections_ = true; }
  bool must_sort_attached_input_sections() const { return this->must_sort_attached_input_sections_; }
  void set_must_sort_attached_input_sections() { this->must_sort_attached_input_sections_ = true; }
  bool input_section_order_specified() const { return this->input_section_order_specified_; }
  void set_input_section_order_specified() { this->input_section_order_specified_ = true; }
  bool is_relro() const { return this->is_relro_; }
  void set_is_relro() { this->is_relro_ = true; }
  void clear_is_relro() { this->is_relro_ = false; }
  bool is_small_section() const { return this->is_small_section_; }
  void set_is_small_section() { this->is_small_section_ = true; }
  bool is_large_section() const { return this->is_large_section_; }
  void set_is_large_section() { this->is_large_section_ = true; }
  // Marked large and holding contents: such sections go to the large-data
  // segment.
  bool is_large_data_section() const
  { return this->is_large_section_ && this->type_ != 8 /* SHT_NOBITS */; }
  bool generate_code_fills_at_write() const { return this->generate_code_fills_at_write_; }
  bool section_offsets_need_adjustment() const { return this->section_offsets_need_adjustment_; }
  void set_section_offsets_need_adjustment() { this->section_offsets_need_adjustment_ = true; }
  void clear_section_offsets_need_adjustment() { this->section_offsets_need_adjustment_ = false; }
  bool is_noload() const { return this->is_noload_; }
  void set_is_noload() { this->is_noload_ = true; }
  bool always_keeps_input_sections() const { return this->always_keeps_input_sections_; }
  void set_always_keeps_input_sections();
  // Takes section SHNDX of OBJECT out of the kept input sections before the
  // final size is set, so that it takes no space; false when it is not
  // among them or the size is already set.
  bool remove_input_section(const Relobj* object, unsigned int shndx);
  bool has_fixed_layout() const { return this->has_fixed_layout_; }
  void set_has_fixed_layout() { this->has_fixed_layout_ = true; }
  // Members the linker made that sit among the input sections in their
  // final order (an unwind table's closing entries): a linker script's walk
  // keeps each behind the member it follows instead of moving it to the
  // start.
  bool keeps_made_data_in_place() const { return this->keeps_made_data_in_place_; }
  void set_keeps_made_data_in_place() { this->keeps_made_data_in_place_ = true; }
  bool is_patch_space_allowed() const { return this->is_patch_space_allowed_; }
  void set_is_patch_space_allowed() { this->is_patch_space_allowed_ = true; }
  bool is_unique_segment() const { return this->is_unique_segment_; }
  void set_is_unique_segment() { this->is_unique_segment_ = true; }

  uint64_t extra_segment_flags() const { return this->extra_segment_flags_; }
  void set_extra_segment_flags(uint64_t flags) { this->extra_segment_flags_ = flags; }
  uint64_t segment_alignment() const { return this->segment_alignment_; }
  void set_segment_alignment(uint64_t align) { this->segment_alignment_ = align; }

  Output_section* reloc_section() const { return this->reloc_section_; }
  void set_reloc_section(Output_section* os) { this->reloc_section_ = os; }

  void set_free_space_fill(Output_fill* fill)
  {
    this->free_space_fill_ = fill;
    this->free_list_.set_min_hole_size(static_cast<int64_t>(fill->smallest_fill_size()));
  }
  int64_t patch_space() const { return this->patch_space_; }
  // An update keeps the section at least SIZE bytes long, the room its
  // previous version had; the bytes past its contents are zeros.
  void keep_room(uint64_t size) { this->kept_room_ = size; }

  // The current size while layout is open.
  uint64_t current_data_size() const { return this->current_data_size_for_child(); }

  int64_t first_input_offset() const { return this->first_input_offset_; }

  const Input_section_list& input_sections() const { return this->input_sections_; }
  Input_section_list& input_sections() { return this->input_sections_; }
  const std::vector<Fill>& fills() const { return this->fills_; }

  // Postprocessing.
  void create_postprocessing_buffer();
  unsigned char* postprocessing_buffer() const
  {
    if (this->postprocessing_buffer_.empty())
      quarn_unreachable();
    return const_cast<unsigned char*>(this->postprocessing_buffer_.data());
  }
  uint64_t postprocessing_buffer_size() const { return this->postprocessing_buffer_.size(); }
  void write_to_postprocessing_buffer();

  void report_merge_statistics();

  // Incremental update.
  void fix_layout_from_base(uint64_t address, int64_t offset, uint64_t size,
                            uint64_t addralign);
  void claim_free_range(int64_t offset, int64_t length)
  { this->free_list_.remove(offset, offset + length); }
  int64_t take_free_space(int64_t length, uint64_t addralign)
  { return this->free_list_.allocate(length, addralign, 0); }
  Free_list& free_list() { return this->free_list_; }
  // An input section placed in a rebuilt section, listed only in the map.
  void note_fixed_input_for_map(Relobj* object, unsigned int shndx)
  { this->fixed_map_inputs_.emplace_back(object, shndx); }

  // Member ordering.
  void sort_attached_input_sections();
  void apply_section_order(const Section_order_map* order_map);
  // Moves the members that a script places into INPUT_SECTIONS, keeps the
  // linker-made data in front of them and returns its size.
  uint64_t extract_input_sections(uint64_t address, const std::string& fill,
                                  std::vector<Input_section>* input_sections);
  void append_input_section_entry(const Input_section& input_section);

  // Relaxation.
  void add_relaxed_section(Output_layout* layout, Output_relaxed_input_section* poris,
                           const std::string& name);
  void convert_input_sections_to_relaxed_sections(
      const std::vector<Output_relaxed_input_section*>& sections);
  Output_relaxed_input_section* find_relaxed_input_section(const Relobj* object,
                                                           unsigned int shndx) const;
  void save_states();
  void restore_states();
  void discard_states();
  bool has_checkpoint() const { return this->checkpoint_ != nullptr; }
  // Raises the alignment a later restore of the checkpoint gives back.
  void raise_checkpoint_alignment(uint64_t addralign);
  void record_input_section_offsets();

  // The section header record, given the section's name offset in the
  // section-name table.
  struct Header_values
  {
    uint32_t sh_name;
    uint32_t sh_type;
    uint64_t sh_flags;
    uint64_t sh_addr;
    uint64_t sh_offset;
    uint64_t sh_size;
    uint32_t sh_link;
    uint32_t sh_info;
    uint64_t sh_addralign;
    uint64_t sh_entsize;
  };

  Header_values header_values(const Output_layout* layout, uint32_t name_offset) const;

  // Fills one Shdr record at VIEW.
  template<int size, bool big_endian>
  void write_section_header(const Output_layout* layout, const String_pool* secnamepool,
                            unsigned char* view) const;

  void set_final_data_size() override;

  virtual void do_layout_hook() { }

 protected:
  void do_write(Mapped_output_file* file) override;
  uint64_t do_alignment() const override { return this->addralign_; }
  bool do_load_address_is_set() const override { return this->has_load_address_; }
  uint64_t do_load_address() const override;
  bool do_is_output_section() const override { return true; }
  bool do_has_section_type(uint32_t type) const override { return this->type_ == type; }
  bool do_has_section_flag(uint64_t mask) const override { return (this->flags_ & mask) != 0; }
  Output_section* do_containing_section() override { return this; }
  const Output_section* do_containing_section() const override { return this; }
  unsigned int do_out_shndx() const override
  {
    if (this->out_shndx_ == -1U)
      quarn_unreachable();
    return this->out_shndx_;
  }
  void do_set_out_shndx(unsigned int shndx) override
  {
    if (this->out_shndx_ != -1U && this->out_shndx_ != shndx)
      quarn_unreachable();
    this->out_shndx_ = shndx;
  }
  void do_refresh_current_size() override;
  void do_clear_layout_values() override;
  bool do_layout_values_are_clear() const override;
  void do_set_tls_offset(uint64_t tls_base) override;
  uint64_t do_tls_offset() const override { return this->tls_offset_; }
  void do_print_to_mapfile(Map_file* mapfile) const override;

 public:
  bool has_out_shndx() const { return this->out_shndx_ != -1U; }

 private:
  // Key of the merge map.
  struct Merge_key
  {
    bool is_string;
    uint64_t entsize;
    uint64_t addralign;
    bool operator==(const Merge_key& o) const
    {
      return is_string == o.is_string && entsize == o.entsize && addralign == o.addralign;
    }
  };
  struct Merge_key_hash
  {
    size_t operator()(const Merge_key& k) const
    {
      return std::hash<uint64_t>()(k.entsize * 31 + k.addralign * 2 + (k.is_string ? 1 : 0));
    }
  };

  // The fast lookups from an input section to merged or relaxed data.
  struct Lookup_maps
  {
    // Relocation tasks on several threads look up relaxed sections after a
    // relaxation pass left the maps stale; the first of them rebuilds under
    // a lock and publishes the maps through this flag.
    std::atomic<bool> is_valid{ true };
    std::unordered_map<Merge_key, Output_section_data*, Merge_key_hash> merge_map;
    std::unordered_map<std::pair<const Relobj*, unsigned int>, Output_relaxed_input_section*,
                       Section_id_hash> relaxed_map;

    void clear()
    {
      merge_map.clear();
      relaxed_map.clear();
    }
    void add_relaxed(Output_relaxed_input_section* poris);
  };

  // Appends a coded member and attaches its data.
  void add_output_section_data(Input_section* inp);

  bool add_merge_input_section(Relobj* object, unsigned int shndx, uint64_t flags,
                               uint64_t entsize, uint64_t addralign, bool keeps_input_sections);

  // The merged or relaxed data that holds (OBJECT, SHNDX), if any.
  const Output_section_data* find_merge_or_relaxed(const Relobj* object,
                                                   unsigned int shndx) const;

  // Code fill of LEN bytes from the target.
  std::string code_fill(size_t len) const;

  // Places the members from the first input offset and returns the end.
  uint64_t place_members(bool finalize, bool assign);

  // The target may run relaxation passes.
  static bool target_may_relax();
  // Whether add_input_section takes an input's alignment as it is, with no
  // message (0 is such an alignment).
  static bool is_usable_input_alignment(uint64_t addralign);

  friend class Checkpoint_output_section;
  friend class Input_run;

  const char* name_;
  uint64_t addralign_;
  uint64_t entsize_;
  uint64_t load_address_;
  Output_data* link_section_;
  unsigned int link_;
  Output_section* info_section_;
  const Global_symbol* info_symndx_;
  unsigned int info_;
  uint32_t type_;
  uint64_t flags_;
  Placement_class order_;
  unsigned int out_shndx_;
  unsigned int symtab_index_;
  unsigned int dynsym_index_;
  Input_section_list input_sections_;
  int64_t first_input_offset_;
  std::vector<Fill> fills_;
  std::vector<unsigned char> postprocessing_buffer_;
  uint64_t tls_offset_;
  uint64_t extra_segment_flags_;
  uint64_t segment_alignment_;
  Checkpoint_output_section* checkpoint_;
  mutable Lookup_maps lookup_maps_;
  Free_list free_list_;
  Output_fill* free_space_fill_;
  int64_t patch_space_;
  uint64_t kept_room_ = 0;
  Output_section* reloc_section_;

  bool needs_symtab_index_ : 1;
  bool needs_dynsym_index_ : 1;
  bool should_link_to_symtab_ : 1;
  bool should_link_to_dynsym_ : 1;
  bool after_input_sections_ : 1;
  bool requires_postprocessing_ : 1;
  bool found_in_sections_clause_ : 1;
  bool has_load_address_ : 1;
  bool info_uses_section_index_ : 1;
  bool input_section_order_specified_ : 1;
  bool may_sort_attached_input_sections_ : 1;
  bool must_sort_attached_input_sections_ : 1;
  bool attached_input_sections_are_sorted_ : 1;
  bool is_relro_ : 1;
  bool is_small_section_ : 1;
  bool is_large_section_ : 1;
  bool generate_code_fills_at_write_ : 1;
  bool is_entsize_zero_ : 1;
  bool section_offsets_need_adjustment_ : 1;
  bool is_noload_ : 1;
  bool always_keeps_input_sections_ : 1;
  bool has_fixed_layout_ : 1;
  bool keeps_made_data_in_place_ : 1;
  std::vector<std::pair<Relobj*, unsigned int>> fixed_map_inputs_;
  bool is_patch_space_allowed_ : 1;
  bool is_unique_segment_ : 1;
};

// A relaxation pass's saved copy of an output section's state.
class Checkpoint_output_section
{
 public:
  Checkpoint_output_section(uint64_t addralign, uint64_t flags,
                            const Output_section::Input_section_list& input_sections,
                            int64_t first_input_offset, bool attached_input_sections_are_sorted)
    : addralign_(addralign), flags_(flags), input_sections_(input_sections),
      input_sections_size_(input_sections.size()), input_sections_copy_(),
      first_input_offset_(first_input_offset),
      attached_input_sections_are_sorted_(attached_input_sections_are_sorted)
  { }

  virtual ~Checkpoint_output_section() = default;

  uint64_t addralign() const { return this->addralign_; }
  void raise_addralign(uint64_t v)
  {
    if (v > this->addralign_)
      this->addralign_ = v;
  }
  uint64_t flags() const { return this->flags_; }
  size_t input_sections_size() const { return this->input_sections_size_; }
  int64_t first_input_offset() const { return this->first_input_offset_; }
  bool attached_input_sections_are_sorted() const
  { return this->attached_input_sections_are_sorted_; }

  bool input_sections_saved() const
  { return this->input_sections_copy_.size() == this->input_sections_size_; }

  // Copies the first saved-count members of the live list.
  void save_input_sections();

  Output_section::Input_section_list* input_sections()
  { return &this->input_sections_copy_; }

  // The order the first sort gave the saved members, for the passes that
  // start again from them: ORDER[k] is the saved position of the member
  // that goes k-th. KIND tells which comparison made it.
  void remember_sorted_order(std::vector<uint32_t>&& order, int kind)
  {
    this->sorted_order_ = std::move(order);
    this->sorted_order_kind_ = kind;
  }

  // Puts LIST, the saved members as restored, in the order the first sort
  // gave them; false when that order does not fit LIST or came from
  // another comparison.
  bool reuse_sorted_order(Output_section::Input_section_list* list, int kind) const;

 private:
  uint64_t addralign_;
  uint64_t flags_;
  const Output_section::Input_section_list& input_sections_;
  size_t input_sections_size_;
  Output_section::Input_section_list input_sections_copy_;
  int64_t first_input_offset_;
  bool attached_input_sections_are_sorted_;
  std::vector<uint32_t> sorted_order_;
  int sorted_order_kind_ = -1;
};

// 0 ".text.unlikely", 1 ".text.exit", 2 ".text.startup", 3 ".text.hot",
// 4 ".text.sorted" when NAME begins with that prefix, else -1.
int output_text_prefix_index(const char* name);

// One member while the members of a section are being sorted.
class Input_sort_entry
{
 public:
  Input_sort_entry()
    : input_section_(), index_(-1U), section_name_(), text_rank_(-1), in_crtbegin_(false),
      in_crtend_(false)
  { }

  Input_sort_entry(const Output_section::Input_section& input_section, unsigned int index,
                   std::string section_name, bool in_crtbegin, bool in_crtend)
    : input_section_(input_section), index_(index), section_name_(std::move(section_name)),
      text_rank_(-1), in_crtbegin_(in_crtbegin), in_crtend_(in_crtend)
  { this->text_rank_ = output_text_prefix_index(this->section_name_.c_str()); }

  // For the .text order, with the name's output_text_prefix_index worked
  // out already; the name may then be left out unless it is ".text.sorted".
  Input_sort_entry(const Output_section::Input_section& input_section, unsigned int index,
                   std::string section_name, int text_rank)
    : input_section_(input_section), index_(index), section_name_(std::move(section_name)),
      text_rank_(text_rank), in_crtbegin_(false), in_crtend_(false)
  { }

  const Output_section::Input_section& input_section() const { return this->input_section_; }

  unsigned int index() const
  {
    if (this->index_ == -1U)
      quarn_unreachable();
    return this->index_;
  }

  const std::string& section_name() const { return this->section_name_; }
  // output_text_prefix_index of the name, worked out once: a sort compares
  // each entry many times.
  int text_rank() const { return this->text_rank_; }
  bool in_crtbegin() const { return this->in_crtbegin_; }
  bool in_crtend() const { return this->in_crtend_; }

  // The name has a '.' after its first character.
  bool has_priority() const
  { return this->section_name_.find('.', 1) != std::string::npos; }

  // The priority value of a numbered constructor or init-array section.
  unsigned int get_priority() const;

  // The comparisons: true when A goes before B.
  static bool compare_for_ctors(const Input_sort_entry& a, const Input_sort_entry& b);
  static bool compare_for_init_array(const Input_sort_entry& a, const Input_sort_entry& b);
  static bool compare_by_name(const Input_sort_entry& a, const Input_sort_entry& b);
  static bool compare_for_text(const Input_sort_entry& a, const Input_sort_entry& b);
  static bool compare_by_order_index(const Input_sort_entry& a, const Input_sort_entry& b);

 private:
  Output_section::Input_section input_section_;
  unsigned int index_;
  std::string section_name_;
  int text_rank_;
  bool in_crtbegin_;
  bool in_crtend_;
};

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_OUTPUT_H
