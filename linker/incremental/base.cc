// Opening the previous output of an incremental link and deciding whether
// it can be updated. Everything here only reads: the previous output is
// left exactly as it is whatever the decision.
#include "linker/incremental/base.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/alloc.h"
#include "elf/elf.h"
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/fileread.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/incremental/incremental.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"

namespace quarn
{

void
report_incremental_fallback(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  char* reason = nullptr;
  if (vasprintf(&reason, format, args) < 0)
    report_out_of_memory();
  va_end(args);
  report_info(_("the link might take longer: cannot perform incremental link: %s"), reason);
  free(reason);
}

namespace
{

// A read-only view of the whole previous output.
class Previous_output
{
 public:
  ~Previous_output()
  {
    if (this->data_ != nullptr)
      ::munmap(const_cast<unsigned char*>(this->data_), this->size_);
  }

  // False, after an information line, when the file cannot be read.
  bool open(const char* path)
  {
    struct stat st;
    if (::stat(path, &st) != 0)
      {
        report_info(_("%s: stat: %s"), path, strerror(errno));
        return false;
      }
    if (st.st_size == 0)
      {
        report_info(_("%s: incremental base file is empty"), path);
        return false;
      }
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      {
        report_info(_("%s: open: %s"), path, strerror(errno));
        return false;
      }
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
      {
        report_info(_("%s: open: %s"), path, strerror(errno));
        return false;
      }
    this->data_ = static_cast<const unsigned char*>(p);
    this->size_ = static_cast<size_t>(st.st_size);
    return true;
  }

  const unsigned char* data() const { return this->data_; }
  uint64_t size() const { return this->size_; }

  // Whether [OFFSET, OFFSET + LENGTH) lies inside the file.
  bool contains(uint64_t offset, uint64_t length) const
  { return offset <= this->size_ && length <= this->size_ - offset; }

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// The incremental data of the previous output, every offset checked
// against its section before use.
template<int size, bool big_endian>
class Incremental_data_reader
{
 public:
  typedef elf::Swap<16, big_endian> S16;
  typedef elf::Swap<32, big_endian> S32;
  typedef elf::Swap<64, big_endian> S64;
  static constexpr unsigned int ehdr_size = size == 32 ? 52 : 64;
  static constexpr unsigned int shdr_size = size == 32 ? 40 : 64;

  explicit Incremental_data_reader(const Previous_output* file) : file_(file) {}

  // Reads the header. False (after the fallback message) when the header
  // is bad; the data then counts as absent.
  bool read_header()
  {
    const unsigned char* p = this->file_->data();
    unsigned int ehsize = S16::readval(p + (size == 32 ? 40 : 52));
    unsigned int shentsize = S16::readval(p + (size == 32 ? 46 : 58));
    if (ehsize != ehdr_size)
      {
        report_incremental_fallback(_("bad e_ehsize (%d != %d)"), ehsize, ehdr_size);
        return false;
      }
    if (shentsize != shdr_size)
      {
        report_incremental_fallback(_("bad e_shentsize (%d != %d)"), shentsize, shdr_size);
        return false;
      }
    this->shoff_ = size == 32 ? S32::readval(p + 32) : S64::readval(p + 40);
    this->shnum_ = S16::readval(p + (size == 32 ? 48 : 60));
    if (this->shnum_ == 0 && this->shoff_ != 0
        && this->file_->contains(this->shoff_, shdr_size))
      {
        // More sections than the header's field holds: the first section
        // header's size field counts them.
        const unsigned char* s0 = p + this->shoff_;
        this->shnum_ = size == 32 ? S32::readval(s0 + 20) : S64::readval(s0 + 32);
      }
    return true;
  }

  // Locates and checks the sections. "" on success, else the reason.
  const char* setup()
  {
    if (this->shnum_ == 0 || this->shnum_ > (1U << 24)
        || !this->file_->contains(this->shoff_, this->shnum_ * shdr_size))
      return this->corrupt();
    unsigned int inputs = 0, symtab = 0, relocs = 0, got_plt = 0, elf_symtab = 0;
    for (uint64_t i = 1; i < this->shnum_; ++i)
      {
        unsigned int type = this->sh_type(i);
        if (type == SHT_INCREMENTAL_INPUTS && inputs == 0)
          inputs = static_cast<unsigned int>(i);
        else if (type == SHT_INCREMENTAL_SYMTAB && symtab == 0)
          symtab = static_cast<unsigned int>(i);
        else if (type == SHT_INCREMENTAL_RELOCS && relocs == 0)
          relocs = static_cast<unsigned int>(i);
        else if (type == SHT_INCREMENTAL_GOT_PLT && got_plt == 0)
          got_plt = static_cast<unsigned int>(i);
        else if (type == elf::SHT_SYMTAB && elf_symtab == 0)
          elf_symtab = static_cast<unsigned int>(i);
      }
    if (inputs == 0 || symtab == 0 || relocs == 0 || got_plt == 0
        || this->sh_link(symtab) != inputs || this->sh_link(relocs) != inputs
        || this->sh_link(got_plt) != inputs)
      return nullptr;
    uint64_t strtab = this->sh_link(inputs);
    if (strtab == 0 || strtab >= this->shnum_ || this->sh_type(strtab) != elf::SHT_STRTAB)
      return nullptr;
    for (unsigned int s : { inputs, symtab, relocs, got_plt, static_cast<unsigned int>(strtab) })
      if (!this->file_->contains(this->sh_offset(s), this->sh_size(s)))
        return this->corrupt();
    if (elf_symtab == 0)
      return this->corrupt();
    uint64_t elf_strtab = this->sh_link(elf_symtab);
    if (elf_strtab == 0 || elf_strtab >= this->shnum_)
      return this->corrupt();

    this->inputs_ = this->view(inputs);
    this->inputs_size_ = this->sh_size(inputs);
    this->strtab_ = this->view(static_cast<unsigned int>(strtab));
    // Bytes after the last NUL belong to no string.
    uint64_t n = this->sh_size(static_cast<unsigned int>(strtab));
    while (n > 0 && this->strtab_[n - 1] != '\0')
      --n;
    this->strtab_size_ = n;
    this->has_data_ = true;

    if (this->inputs_size_ < 16)
      return this->corrupt();
    this->version_ = S32::readval(this->inputs_);
    if (this->version_ != INCREMENTAL_LINK_VERSION)
      return "";
    this->input_count_ = S32::readval(this->inputs_ + 4);
    if (static_cast<uint64_t>(this->input_count_) * 24 + 16 > this->inputs_size_)
      return this->corrupt();
    for (unsigned int i = 0; i < this->input_count_; ++i)
      {
        unsigned int type = this->input_type(i);
        if (type < INCREMENTAL_INPUT_OBJECT || type > INCREMENTAL_INPUT_SCRIPT)
          return this->corrupt();
        if (this->input_name(i) == nullptr)
          return this->corrupt();
        uint32_t info = this->info_offset(i);
        if (info < 16 + 24 * static_cast<uint64_t>(this->input_count_)
            || info >= this->inputs_size_)
          return this->corrupt();
        if (type == INCREMENTAL_INPUT_SCRIPT)
          {
            // The inputs a script named must be entries.
            if (this->inputs_size_ - info < 4)
              return this->corrupt();
            uint32_t k = S32::readval(this->inputs_ + info);
            if ((this->inputs_size_ - info - 4) / 4 < k)
              return this->corrupt();
            for (uint32_t j = 0; j < k; ++j)
              if (!this->valid_entry_offset(S32::readval(this->inputs_ + info + 4 + 4 * j)))
                return this->corrupt();
          }
      }
    if (this->command_line() == nullptr)
      return this->corrupt();
    return "";
  }

  bool has_data() const { return this->has_data_; }
  unsigned int version() const { return this->version_; }
  unsigned int input_count() const { return this->input_count_; }

  const char* command_line() const { return this->string(S32::readval(this->inputs_ + 8)); }

  unsigned int input_type(unsigned int i) const
  { return S16::readval(this->entry(i) + 20) & 0xff; }
  unsigned int input_serial(unsigned int i) const { return S16::readval(this->entry(i) + 22); }
  const char* input_name(unsigned int i) const
  { return this->string(S32::readval(this->entry(i))); }
  uint32_t info_offset(unsigned int i) const { return S32::readval(this->entry(i) + 4); }
  Timespec input_mtime(unsigned int i) const
  {
    Timespec t;
    t.seconds = static_cast<int64_t>(S64::readval(this->entry(i) + 8));
    t.nanoseconds = static_cast<int32_t>(S32::readval(this->entry(i) + 16));
    return t;
  }

 private:
  const char* corrupt()
  {
    this->has_data_ = false;
    return _("incremental data from previous build is corrupt");
  }

  const unsigned char* shdr(uint64_t i) const
  { return this->file_->data() + this->shoff_ + i * shdr_size; }
  unsigned int sh_type(uint64_t i) const { return S32::readval(this->shdr(i) + 4); }
  uint64_t sh_offset(uint64_t i) const
  { return size == 32 ? S32::readval(this->shdr(i) + 16) : S64::readval(this->shdr(i) + 24); }
  uint64_t sh_size(uint64_t i) const
  { return size == 32 ? S32::readval(this->shdr(i) + 20) : S64::readval(this->shdr(i) + 32); }
  uint64_t sh_link(uint64_t i) const
  { return S32::readval(this->shdr(i) + (size == 32 ? 24 : 40)); }
  const unsigned char* view(unsigned int i) const
  { return this->file_->data() + this->sh_offset(i); }

  const unsigned char* entry(unsigned int i) const { return this->inputs_ + 16 + 24 * i; }
  bool valid_entry_offset(uint32_t e) const
  { return e >= 16 && (e - 16) % 24 == 0 && (e - 16) / 24 < this->input_count_; }

  const char* string(uint64_t offset) const
  {
    if (offset >= this->strtab_size_)
      return nullptr;
    return reinterpret_cast<const char*>(this->strtab_ + offset);
  }

  const Previous_output* file_;
  uint64_t shoff_ = 0;
  uint64_t shnum_ = 0;
  bool has_data_ = false;
  const unsigned char* inputs_ = nullptr;
  uint64_t inputs_size_ = 0;
  const unsigned char* strtab_ = nullptr;
  uint64_t strtab_size_ = 0;
  unsigned int version_ = 0;
  unsigned int input_count_ = 0;
};

// Fills SERIALS (1-based argument serial - 1) with the file arguments of
// the command line, groups and libraries included.
void check_input_args(std::vector<const Input_file_spec*>* serials,
                      const Input_spec* first, const Input_spec* last)
{
  for (const Input_spec* p = first; p != last; ++p)
    {
      if (p->is_group())
        {
          for (const Input_spec& member : *p->group())
            check_input_args(serials, &member, &member + 1);
          continue;
        }
      if (p->is_lib())
        {
          for (const Input_spec& member : *p->lib())
            check_input_args(serials, &member, &member + 1);
          continue;
        }
      int s = p->file().number();
      if (s <= 0)
        continue;
      if (static_cast<size_t>(s) > serials->size())
        serials->resize(static_cast<size_t>(s), nullptr);
      (*serials)[static_cast<size_t>(s) - 1] = &p->file();
    }
}

// The decision for one input.
template<int size, bool big_endian>
bool input_changed(const Incremental_data_reader<size, big_endian>& reader,
                   const std::vector<const Input_file_spec*>& serials, unsigned int i,
                   int startup_disposition)
{
  unsigned int serial = reader.input_serial(i);
  if (serial > 0 && serial <= serials.size() && serials[serial - 1] != nullptr)
    {
      int disposition = serials[serial - 1]->positional().incremental_disposition();
      if (disposition == General_options::INCREMENTAL_DISPOSITION_NONE)
        disposition = startup_disposition;
      if (disposition == General_options::INCREMENTAL_DISPOSITION_CHANGED)
        return true;
      if (disposition == General_options::INCREMENTAL_DISPOSITION_UNCHANGED)
        return false;
    }
  Timespec now;
  if (!File_read::path_modification_time(reader.input_name(i), &now))
    return true;
  // Any other time than the recorded one counts as a change: restoring an
  // older file must not leave stale code behind.
  Timespec then = reader.input_mtime(i);
  return now.seconds != then.seconds || now.nanoseconds != then.nanoseconds;
}

template<int size, bool big_endian>
bool check_previous_output(const Previous_output& file, const Link_command_line& command_line,
                           const Incremental_input_list* list, Target* target)
{
  Incremental_data_reader<size, big_endian> reader(&file);
  const char* reason = nullptr;
  if (reader.read_header())
    reason = reader.setup();
  if (reason != nullptr && reason[0] != '\0')
    {
      report_incremental_fallback("%s", reason);
      return false;
    }
  if (!reader.has_data())
    {
      report_incremental_fallback(_("no incremental data from previous build"));
      return false;
    }
  if (reader.version() != INCREMENTAL_LINK_VERSION)
    {
      report_incremental_fallback(_("different version of incremental build data"));
      return false;
    }
  const char* old_line = reader.command_line();
  if (list->command_line() != old_line)
    {
      if (link_parameters->is_debugging_enabled(DEBUG_INCREMENTAL))
        {
          link_diagnostics()->emit_debug("old command line: %s", old_line);
          link_diagnostics()->emit_debug("new command line: %s", list->command_line().c_str());
        }
      report_incremental_fallback(_("command line changed"));
      return false;
    }

  std::vector<const Input_file_spec*> serials;
  const Input_spec_list& inputs = command_line.inputs();
  if (inputs.size() > 0)
    check_input_args(&serials, &inputs[0], &inputs[0] + inputs.size());
  const int startup = command_line.options().startup_disposition();
  for (unsigned int i = 0; i < reader.input_count(); ++i)
    if (reader.input_type(i) == INCREMENTAL_INPUT_SCRIPT
        && input_changed(reader, serials, i, startup))
      {
        report_incremental_fallback(_("%s: script file changed"), reader.input_name(i));
        return false;
      }

  // Only a target with the hooks of an in-place update could go on; none
  // has them, so the update is refused here, before anything is written.
  const char* name = nullptr;
  for (Target_selector* s = target_selector_list(); s != nullptr && name == nullptr;
       s = s->next())
    if (target != nullptr && s->machine() == target->machine_code()
        && s->get_size() == size && s->is_big_endian() == big_endian)
      name = s->target_vusk_name(target);
  report_incremental_fallback(_("in-place update of %s output is not supported"),
                              name != nullptr ? name : "this");
  return false;
}

} // namespace

bool
incremental_update_possible(const Link_command_line& command_line,
                            const Incremental_input_list* list)
{
  const General_options& options = command_line.options();
  const char* output = options.output();
  const char* base = options.user_set_incremental_base() ? options.incremental_base() : nullptr;
  if (strcmp(output, "-") == 0)
    return false;
  if (base != nullptr && strcmp(base, output) == 0)
    report_fatal(_("%s: incremental base and output file name are the same"), base);
  Previous_output file;
  if (!file.open(base != nullptr ? base : output))
    return false;

  const unsigned char* p = file.data();
  const uint64_t n = file.size();
  if (n <= 3 || std::memcmp(p, "\177ELF", 4) != 0)
    {
      report_incremental_fallback(_("output is not an ELF file."));
      return false;
    }
  if (n < 16)
    {
      report_incremental_fallback(_("ELF file too short"));
      return false;
    }
  const int version = p[elf::EI_VERSION];
  const int elfclass = p[elf::EI_CLASS];
  const int data = p[elf::EI_DATA];
  if (version == 0)
    {
      report_incremental_fallback(_("invalid ELF version 0"));
      return false;
    }
  if (version != 1)
    {
      report_incremental_fallback(_("unsupported ELF version %d"), version);
      return false;
    }
  if (elfclass == 0)
    {
      report_incremental_fallback(_("invalid ELF class 0"));
      return false;
    }
  if (elfclass > 2)
    {
      report_incremental_fallback(_("unsupported ELF class %d"), elfclass);
      return false;
    }
  if (data == 0)
    {
      report_incremental_fallback(_("invalid ELF data encoding"));
      return false;
    }
  if (data > 2)
    {
      report_incremental_fallback(_("unsupported ELF data encoding %d"), data);
      return false;
    }
  const int size = elfclass == 1 ? 32 : 64;
  const bool big_endian = data == 2;
  if (n < (size == 32 ? 52U : 64U))
    {
      report_incremental_fallback(_("ELF file too short"));
      return false;
    }
  const int machine = big_endian ? (p[18] << 8 | p[19]) : (p[19] << 8 | p[18]);
  Target* target = find_target_for_object(nullptr, 0, machine, size, big_endian,
                                          p[elf::EI_OSABI], p[elf::EI_ABIVERSION]);
  if (target == nullptr)
    {
      report_incremental_fallback(_("unsupported ELF machine number %d"), machine);
      return false;
    }
  if (link_parameters->target_valid() && &link_parameters->target() != target)
    report_error(_("%s: incompatible target"), base != nullptr ? base : output);

  if (size == 32 && !big_endian)
    return check_previous_output<32, false>(file, command_line, list, target);
  if (size == 32)
    return check_previous_output<32, true>(file, command_line, list, target);
  if (!big_endian)
    return check_previous_output<64, false>(file, command_line, list, target);
  return check_previous_output<64, true>(file, command_line, list, target);
}

} // namespace quarn
