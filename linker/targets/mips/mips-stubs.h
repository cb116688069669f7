// The code the MIPS linker writes itself: lazy-binding stubs (.MIPS.stubs)
// that hand a GOT call to the dynamic loader's resolver, LA25 stubs that
// load $25 for a non-PIC jump to PIC code, and the PLT with its .got.plt
// and .rel.plt.
#ifndef QUARN_LINKER_TARGETS_MIPS_MIPS_STUBS_H
#define QUARN_LINKER_TARGETS_MIPS_MIPS_STUBS_H

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "linker/output/output.h"
#include "linker/output/reloc.h"
#include "linker/targets/mips/mips.h"

namespace quarn
{

class Global_symbol_table;
class Output_layout;

template<int size, bool big_endian>
class Mips_output_data_mips_stubs : public Output_section_data
{
 public:
  explicit Mips_output_data_mips_stubs(const Target_mips<size, big_endian>* target);

  void add_stub_symbol(Mips_global_symbol<size>* sym);
  void remove_stub_symbol(Mips_global_symbol<size>* sym);
  bool empty() const { return this->count_ == 0; }
  void set_dynsym_count(unsigned int count) { this->dynsym_count_ = count; }
  unsigned int stub_size() const;
  // Once, at the end of layout, before anything is written.
  void set_lazy_stub_offsets();
  uint64_t stub_address(const Mips_global_symbol<size>* sym) const;
  // The symbols with stubs, in stub order.
  template<typename Fn>
  void for_each_symbol(Fn fn) const
  {
    for (Mips_global_symbol<size>* sym : this->symbols_)
      if (sym->in_lazy_stub_set)
        fn(sym);
  }

 protected:
  void set_final_data_size() override;
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  const Target_mips<size, big_endian>* target_;
  // In first-added order; removed symbols stay with their flag cleared and
  // come back in their old place when added again.
  std::vector<Mips_global_symbol<size>*> symbols_;
  std::unordered_set<const Mips_global_symbol<size>*> known_;
  unsigned int count_;
  unsigned int dynsym_count_;
  bool offsets_set_;
};

template<int size, bool big_endian>
class Mips_output_data_la25_stub : public Output_section_data
{
 public:
  Mips_output_data_la25_stub();

  // Gives SYM a stub and the local symbol ".pic.NAME".
  void add_symbol(Global_symbol_table* symtab, Mips_global_symbol<size>* sym);

 protected:
  void set_final_data_size() override
  { this->set_data_size(16 * this->symbols_.size()); }
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  std::vector<Mips_global_symbol<size>*> symbols_;
};

template<int size, bool big_endian>
class Mips_output_data_plt : public Output_section_data
{
 public:
  typedef Output_data_reloc<elf::SHT_REL, true, size, big_endian> Reloc_section;

  Mips_output_data_plt(const Target_mips<size, big_endian>* target, Output_data_space* got_plt,
                       Reloc_section* rel_plt);

  void add_entry(Mips_global_symbol<size>* sym);
  bool empty() const { return this->symbols_.empty(); }
  // The entry lay-out, once every entry is known.
  void set_entry_offsets();
  bool is_plt_header_compressed() const;
  unsigned int header_size() const { return this->header_size_; }
  uint64_t standard_entry_address(const Mips_global_symbol<size>* sym) const
  { return this->address() + this->header_size_ + sym->standard_plt_offset; }
  uint64_t comp_entry_address(const Mips_global_symbol<size>* sym) const;
  Output_data_space* got_plt() const { return this->got_plt_; }
  Reloc_section* rel_plt() const { return this->rel_plt_; }
  unsigned int entry_count() const { return static_cast<unsigned int>(this->symbols_.size()); }

 protected:
  void set_final_data_size() override
  {
    this->set_data_size(this->header_size_ + this->standard_size_ + this->compressed_size_);
  }
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  const Target_mips<size, big_endian>* target_;
  Output_data_space* got_plt_;
  Reloc_section* rel_plt_;
  std::vector<Mips_global_symbol<size>*> symbols_;
  unsigned int standard_size_;
  unsigned int compressed_size_;
  unsigned int header_size_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_MIPS_MIPS_STUBS_H
