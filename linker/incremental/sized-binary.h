// The reader of the previous output during an update, over its address
// size and byte order, and the objects rebuilt from it for unchanged
// inputs.
#ifndef QUARN_LINKER_INCREMENTAL_SIZED_BINARY_H
#define QUARN_LINKER_INCREMENTAL_SIZED_BINARY_H

#include <memory>
#include <string>
#include <vector>

#include "linker/incremental/binary.h"
#include "linker/incremental/previous-globals.h"
#include "linker/incremental/previous.h"
#include "linker/incremental/reapplied-bytes.h"
#include "linker/input/object.h"

namespace quarn
{

template<int size, bool big_endian>
class Sized_relobj_incr;

template<int size, bool big_endian>
class Sized_incremental_binary : public Incremental_binary
{
 public:
  typedef Incremental_data_reader<size, big_endian> Reader;
  typedef elf::Swap<32, big_endian> S32;
  typedef elf::Swap<64, big_endian> S64;
  static constexpr unsigned int section_record_size = size == 32 ? 16 : 24;
  static constexpr unsigned int sym_size = size == 32 ? 16 : 24;
  static constexpr unsigned int global_record_size = 20;

  // Takes FILE; READER reads it and has passed its checks.
  Sized_incremental_binary(std::unique_ptr<Previous_output> file, const Reader& reader,
                           std::vector<bool> changed, std::vector<const Input_spec*> specs);

  // Checks every block, index and offset that an update reads; the reason
  // when something is out of range, else null.
  const char* validate() const;
  // What of the stored data an update cannot rebuild yet; null when
  // nothing.
  const char* unsupported() const;

  // Finds, in the previous output's dynamic relocation section, the
  // records whose places lie in the sections of unchanged objects; the
  // update adds them again. Null, or why the update cannot keep them.
  const char* find_kept_dynamic_relocs();
  bool has_kept_dynamic_relocs() const { return !this->kept_dynamic_relocs_.empty(); }

  // Records which script named each input and which archive holds each
  // member (-1 for none), and makes their stand-ins.
  void set_inputs_of(const std::vector<int>& named_by, const std::vector<int>& archive_of);

  unsigned int input_type(unsigned int i) const override { return this->reader_.input_type(i); }
  const char* input_name(unsigned int i) const override { return this->reader_.input_name(i); }
  unsigned int input_serial(unsigned int i) const override
  { return this->reader_.input_serial(i); }
  unsigned int input_flags(unsigned int i) const override
  { return this->reader_.input_flags(i); }
  Timespec input_mtime(unsigned int i) const override { return this->reader_.input_mtime(i); }
  uint64_t file_size() const override { return this->file_->size(); }
  uint64_t global_symbol_count() const override { return this->reader_.chain_words(); }
  bool previous_section_extent(const char* name, uint64_t* offset,
                               uint64_t* length) const override;
  const char* previous_section_from(uint64_t offset, uint64_t* length) const override;
  bool build_id_digests(Build_id_digests_stored* stored) const override
  {
    return this->reader_.digests() != nullptr
           && Build_id_digests::read_table<big_endian>(this->reader_.digests(),
                                                       this->reader_.digests_offset(),
                                                       this->reader_.digests_size(), stored);
  }
  void prepare_layout(Output_layout* layout) override;
  void reserve_layout(unsigned int i) override;
  void start_symbol_names(String_pool* strtab, Global_symbol_table* symtab) override;
  // Starts the incremental data's string table from the previous one.
  void start_input_strings(Incremental_input_list* list) const;
  Relobj* make_object(unsigned int i) override;
  void process_got_plt(Global_symbol_table* symtab, Output_layout* layout) override;
  void recreate_copy_relocs(Global_symbol_table* symtab, Output_layout* layout) override;
  void prepare_reapplied_relocations(const Global_symbol_table* symtab,
                                     const Output_layout* layout) override;
  void reapply_relocations(Mapped_output_file* file) override;

  const Reader& reader() const { return this->reader_; }
  bool input_in_system_directory(unsigned int i) const;

  // Whether input I is a relocatable object or archive member.
  bool is_object_entry(unsigned int i) const
  {
    return (this->reader_.input_type(i) == INCREMENTAL_INPUT_OBJECT
            || this->reader_.input_type(i) == INCREMENTAL_INPUT_ARCHIVE_MEMBER);
  }

  // The object block of input I.
  const unsigned char* block(unsigned int i) const
  { return this->reader_.inputs() + this->reader_.info_offset(i); }
  uint32_t block_word(unsigned int i, unsigned int word) const
  { return S32::readval(this->block(i) + 4 * word); }
  const unsigned char* section_record(unsigned int i, unsigned int k) const
  { return this->block(i) + 32 + (k - 1) * section_record_size; }
  const unsigned char* global_record(unsigned int i, unsigned int n) const
  {
    return this->block(i) + 32 + this->block_word(i, 0) * section_record_size
           + global_record_size * n;
  }
  unsigned int record_output_index(const unsigned char* rec) const
  { return S32::readval(rec + 4); }
  uint64_t record_offset(const unsigned char* rec) const
  { return size == 32 ? S32::readval(rec + 8) : S64::readval(rec + 8); }
  uint64_t record_size(const unsigned char* rec) const
  { return size == 32 ? S32::readval(rec + 12) : S64::readval(rec + 16); }

  // The previous output's bytes from OFFSET on.
  const unsigned char* previous_bytes(uint64_t offset) const
  {
    if (offset > this->file_->size())
      quarn_unreachable();
    return this->file_->data() + offset;
  }

  // The stored relocation records of the previous output: read in place
  // from its mapping, or from one copy taken before the update writes
  // over them.
  const unsigned char* stored_relocs() const
  { return this->relocs_copy_ != nullptr ? this->relocs_copy_.get() : this->reader_.relocs(); }
  // Whether the unchanged objects' records are in the output already,
  // byte for byte: each stays at its file position and names the same
  // section index.
  bool stored_relocs_unchanged() const { return this->stored_relocs_unchanged_; }

  // Entry X of the previous output's .symtab.
  const unsigned char* elf_symbol(uint64_t x) const
  { return this->reader_.elf_symtab() + x * sym_size; }

  // The rebuilt output section for old section index SHNDX, or null.
  Output_section* section(unsigned int shndx) const
  { return shndx < this->sections_.size() ? this->sections_[shndx] : nullptr; }

  // The symbol now in the table for global number J of the old .symtab.
  Global_symbol* global(uint64_t j) const
  { return j < this->globals_.size() ? this->globals_[j] : nullptr; }
  // The same, after the forwarding that a later definition with a default
  // version set up: the symbol that the output's tables name.
  Global_symbol* current_symbol(const Global_symbol_table* symtab, uint64_t j) const;
  // The names of the old .symtab's globals, pooled in SYMTAB's name pool
  // on first use.
  Previous_global_names& global_names(Global_symbol_table* symtab)
  {
    if (!this->global_names_.built())
      this->global_names_.build(this->reader_, symtab);
    return this->global_names_;
  }
  // The first global's .symtab index.
  uint64_t first_global() const
  { return this->reader_.elf_symtab_count() - this->reader_.chain_words(); }
  void set_global(uint64_t x, Global_symbol* sym)
  {
    const uint64_t first = this->reader_.elf_symtab_count() - this->reader_.chain_words();
    if (x >= first && x - first < this->globals_.size())
      this->globals_[x - first] = sym;
  }

  // A shared-library symbol whose data the previous link copied into the
  // output: its .symtab index and where the copy is.
  struct Copied
  {
    uint64_t x;
    Output_section* section;
    uint64_t offset;
    uint64_t length;
  };
  std::vector<Copied> copied_symbols(unsigned int i) const;

  // A dynamic relocation of the previous output whose place lies in
  // section K of unchanged input INPUT.
  struct Kept_dynamic_reloc
  {
    unsigned int input;
    unsigned int k;
    // Offset of the place in input section K and in old output section SHNDX.
    uint64_t offset;
    unsigned int shndx;
    uint64_t place;
    unsigned int type;
    // The old dynamic symbol's name; null for a relative record.
    const char* name;
    int64_t addend;
  };
  void recreate_kept_dynamic_relocs(Global_symbol_table* symtab, Output_layout* layout);

  // Records the object rebuilt for input I.
  void set_object(unsigned int i, Sized_relobj_incr<size, big_endian>* object)
  { this->objects_[i] = object; }

 private:
  // The name of old section I; null when its name lies outside the table.
  const char* section_name(unsigned int i) const;

  std::unique_ptr<Previous_output> file_;
  Reader reader_;
  std::vector<Output_section*> sections_;
  std::vector<Sized_relobj_incr<size, big_endian>*> objects_;
  std::vector<Global_symbol*> globals_;
  Previous_global_names global_names_;
  std::vector<Kept_dynamic_reloc> kept_dynamic_relocs_;
  Reapplied_bytes reapplied_;
  // The space of every unchanged object is reserved (at the first
  // reserve_layout of one).
  bool objects_reserved_ = false;
  std::unique_ptr<unsigned char[]> relocs_copy_;
  bool stored_relocs_unchanged_ = false;

  // Before the first write: keeps the stored records readable when the
  // new data moves any of them, and finds whether they change at all.
  void protect_stored_relocs(const Output_layout* layout);
};

// A relocatable object or archive member that did not change: it keeps
// its sections where the previous link put them and reads nothing but the
// previous output.
template<int size, bool big_endian>
class Sized_relobj_incr : public Sized_relobj<size, big_endian>
{
 public:
  typedef Sized_incremental_binary<size, big_endian> Binary;
  typedef typename Sized_relobj<size, big_endian>::Address Address;

  Sized_relobj_incr(const std::string& name, Binary* binary, unsigned int input_index);

  // The stored relocation records, counted and placed in the new data.
  void scan_stored_relocs(const Global_symbol_table* symtab, Output_layout* layout);
  // Copies the records into the new data and writes the local symbols.
  void write_stored_data(const Output_layout* layout, Mapped_output_file* file);
  // Applies the stored relocations against symbols that no unchanged
  // input defines, into CHANGES: the file is not touched.
  void gather_reapplied(const Global_symbol_table* symtab, const Output_layout* layout,
                        Reapplied_bytes* changes);
  // For each place in PLACES (old output section index and offset in it,
  // sorted), the symbol and addend of the stored relocation there, or
  // {null, 0} when none is.
  typedef std::pair<unsigned int, uint64_t> Place;
  std::vector<std::pair<Global_symbol*, int64_t>>
  stored_relocs_at(const std::vector<Place>& places) const;

 protected:
  bool do_is_incremental_standin() const override { return true; }
  Timespec do_file_mtime() override { return this->binary_->input_mtime(this->input_index_); }
  void do_read_symbols(Read_symbols_views*) override { quarn_unreachable(); }
  void do_layout(Global_symbol_table* symtab, Output_layout* layout,
                 Read_symbols_views*) override;
  void do_add_symbols(Global_symbol_table* symtab, Read_symbols_views*, Output_layout*) override;
  Member_need do_should_include_member(Global_symbol_table*, Output_layout*, Read_symbols_views*,
                                       std::string*) override
  { quarn_unreachable(); }
  void do_visit_defined_globals(Read_symbols_views*, Library_base::Symbol_visitor_base*) override
  {}
  const unsigned char* do_section_contents(unsigned int shndx, uint64_t* plen, bool) override;
  // What a map of the update prints: the recorded size, and the type of
  // the section that holds it (none for a section not in the output).
  uint64_t do_section_size(unsigned int shndx) override;
  std::string do_section_name(unsigned int shndx) override;
  uint64_t do_section_flags(unsigned int) override { quarn_unreachable(); }
  uint64_t do_section_entsize(unsigned int) override { quarn_unreachable(); }
  uint64_t do_section_address(unsigned int) override { quarn_unreachable(); }
  uint32_t do_section_type(unsigned int shndx) override;
  uint32_t do_section_link(unsigned int) override { quarn_unreachable(); }
  uint32_t do_section_info(unsigned int) override { quarn_unreachable(); }
  uint64_t do_section_addralign(unsigned int) override { quarn_unreachable(); }
  Symtab_xindex* do_initialize_xindex() override { quarn_unreachable(); }
  void do_tally_global_symbols(size_t* defined, size_t* used) const override;
  const std::vector<Global_symbol*>* do_get_global_symbols() const override
  { return &this->symbols_; }

  void do_finish_deferred_layout(Output_layout*) override {}
  uint64_t do_local_symbol_value(unsigned int, uint64_t) const override { quarn_unreachable(); }
  unsigned int do_local_plt_offset(unsigned int) const override { quarn_unreachable(); }
  bool do_local_is_tls(unsigned int) const override { quarn_unreachable(); }
  void do_count_local_symbols(String_pool* strtab, String_pool* dynstr) override;
  unsigned int do_finalize_local_symbols(unsigned int index, uint64_t off,
                                         Global_symbol_table*) override;
  unsigned int do_assign_local_dynsym_indexes(unsigned int index) override { return index; }
  void do_set_local_dynsym_offset(uint64_t) override {}
  size_t do_count_of_locals() const override { return this->locals_.size(); }
  size_t do_count_of_output_locals() const override { return this->locals_.size(); }
  uint64_t do_local_symtab_offset() const override { return this->local_symtab_offset_; }

 private:
  struct Local
  {
    Address value;
    uint64_t symbol_size;
    // The name's key in the output's symbol name pool.
    uint32_t name_key;
    unsigned int shndx;
    unsigned char type;
    // SHNDX names a section of the previous output.
    bool ordinary;
  };
  // One stored relocation record, its section index still the old one.
  struct Stored_reloc
  {
    unsigned int type;
    unsigned int shndx;
    uint64_t offset;
    int64_t addend;
  };

  Binary* binary_;
  unsigned int input_index_;
  std::vector<Global_symbol*> symbols_;
  size_t defined_count_ = 0;
  std::vector<Local> locals_;
  unsigned int local_symbol_index_ = 0;
  uint64_t local_symtab_offset_ = 0;
  // The stored records of global N: how many, and the first.
  std::vector<uint32_t> reloc_counts_;
  // Kept aside: the update may write the new inputs section over the old
  // one before the records are copied.
  std::vector<uint32_t> reloc_offsets_;
  const unsigned char* stored_records(size_t n) const
  { return this->binary_->stored_relocs() + this->reloc_offsets_[n]; }
  static Stored_reloc read_stored_reloc(const unsigned char* p);
};

} // namespace quarn

#endif // QUARN_LINKER_INCREMENTAL_SIZED_BINARY_H
