// Finding a backend: the registry of target selectors and the searches over
// it. Each backend flavour registers one selector from a static initialiser;
// the newest selector is searched first.
#ifndef QUARN_LINKER_RELOC_TARGET_SELECT_H
#define QUARN_LINKER_RELOC_TARGET_SELECT_H

#include <sys/types.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <vector>

#include "linker/core/errors.h"
#include "linker/core/quarn-threads.h"
#include "linker/core/quarn.h"
#include "linker/reloc/target.h"

namespace quarn
{

class Input_file;
class Target_selector;

// Runs the selector's set_target exactly once.
class Set_target_once : public Once
{
 public:
  explicit Set_target_once(Target_selector* selector) : selector_(selector) {}

 protected:
  void perform(void*) override;

 private:
  Target_selector* selector_;
};

class Target_selector
{
 public:
  // Puts the selector at the head of the list. MACHINE 0 accepts any
  // machine; a null FORMAT_NAME or EMULATION asks the selector about every
  // name.
  Target_selector(int machine, int size, bool big_endian, const char* format_name,
                  const char* emulation);
  virtual ~Target_selector() {}

  Target_selector(const Target_selector&) = delete;
  Target_selector& operator=(const Target_selector&) = delete;

  // The target to use for an ELF input of this machine, size and byte order
  // (the caller checked them), or null.
  Target* recognize(Input_file* input_file, off_t offset, int machine, int osabi,
                    int abiversion)
  { return this->do_accept_object(input_file, offset, machine, osabi, abiversion); }

  Target* recognize_by_vusk_name(const char* name)
  { return this->do_recognize_by_vusk_name(name); }
  void supported_vusk_names(std::vector<const char*>* names)
  { this->do_supported_vusk_names(names); }
  Target* recognize_by_emulation(const char* name)
  { return this->do_accept_emulation(name); }
  void supported_emulations(std::vector<const char*>* names)
  { this->do_supported_emulations(names); }
  const char* target_vusk_name(const Target* target)
  { return this->do_target_vusk_name(target); }

  int machine() const { return this->machine_; }
  int get_size() const { return this->size_; }
  bool is_big_endian() const { return this->big_endian_; }
  const char* vusk_name() const { return this->format_name_; }
  const char* emulation() const { return this->emulation_; }
  Target_selector* next() const { return this->next_; }

  // The target of this selector, created on the first call only.
  Target* instantiated_target()
  {
    this->set_target_once_.call_once(nullptr);
    return this->instantiated_target_;
  }

  // Creates the target; an internal error when it exists already.
  void set_target();

 protected:
  virtual Target* do_create_target() = 0;

  virtual Target* do_accept_object(Input_file*, off_t, int, int, int)
  { return this->instantiated_target(); }

  virtual Target* do_recognize_by_vusk_name(const char*) { return this->instantiated_target(); }

  virtual void do_supported_vusk_names(std::vector<const char*>* names);

  virtual Target* do_accept_emulation(const char*) { return this->instantiated_target(); }

  virtual void do_supported_emulations(std::vector<const char*>* names);

  virtual const char* do_target_vusk_name(const Target* target);

  // The target this selector created, or null; no creation.
  Target* created_target() const { return this->instantiated_target_; }

 private:
  int machine_;
  int size_;
  bool big_endian_;
  const char* format_name_;
  const char* emulation_;
  Target_selector* next_;
  Target* instantiated_target_;
  Set_target_once set_target_once_;
};

// A selector with a second, FreeBSD format name; that name makes the
// target write EI_OSABI 9.
class Target_selector_freebsd : public Target_selector
{
 public:
  Target_selector_freebsd(int machine, int size, bool big_endian, const char* format_name,
                          const char* freebsd_format_name, const char* emulation)
    : Target_selector(machine, size, big_endian, nullptr, emulation),
      plain_name_(format_name), freebsd_name_(freebsd_format_name)
  {}

  const char* plain_name() const { return this->plain_name_; }
  const char* freebsd_name() const { return this->freebsd_name_; }

  static const int freebsd_osabi = 9;

 protected:
  Target* do_accept_object(Input_file*, off_t, int, int osabi, int) override;
  Target* do_recognize_by_vusk_name(const char* name) override;
  void do_supported_vusk_names(std::vector<const char*>* names) override;
  const char* do_target_vusk_name(const Target* target) override;

 private:
  const char* plain_name_;
  const char* freebsd_name_;
};

// What a selector reads a candidate input through: views of the file at
// the input's offset, and errors naming the file.
class Nacl_probe_file
{
 public:
  Nacl_probe_file(Input_file* input_file, off_t offset)
    : input_file_(input_file), offset_(offset)
  {}

  const unsigned char* view(off_t start, uint64_t size);
  void error(const char* format, ...) QUARN_PRINTF_FORMAT(2, 3);

 private:
  Input_file* input_file_;
  off_t offset_;
};

// Whether the ELF input at OFFSET carries a first note "NaCl" whose
// descriptor is ARCH, read for the given size and byte order.
template<int size, bool big_endian>
bool recognize_nacl_file(Input_file* input_file, off_t offset, const char* arch);

// A backend selector that also knows the backend's Native Client variant.
// The plain and the NaCl target are created separately, each at most once,
// so the class an input gets depends only on that input. BASE_SELECTOR
// names its flavour's class in the constants target_size and
// target_big_endian; NACL_TARGET is default-constructible.
template<class Base_selector, class Nacl_target>
class Target_selector_nacl : public Base_selector
{
 public:
  template<typename... Base_args>
  Target_selector_nacl(const char* nacl_arch, const char* nacl_format_name,
                       const char* nacl_emulation, Base_args... base_args)
    : Base_selector(base_args...), is_nacl_(false), nacl_arch_(nacl_arch),
      nacl_format_name_(nacl_format_name), nacl_emulation_(nacl_emulation),
      nacl_target_(nullptr), nacl_once_(this)
  {}

  // Whether the input (or name) seen last was the NaCl variant.
  bool is_nacl() const { return this->is_nacl_.load(); }

  // The NaCl target, created on the first call only.
  Target* nacl_target()
  {
    this->nacl_once_.call_once(nullptr);
    return this->nacl_target_;
  }

 protected:
  Target* do_accept_object(Input_file* input_file, off_t offset, int machine, int osabi,
                           int abiversion) override
  {
    bool nacl = (input_file != nullptr
                 && recognize_nacl_file<Base_selector::target_size,
                                        Base_selector::target_big_endian>(
                        input_file, offset, this->nacl_arch_.c_str()));
    this->is_nacl_.store(nacl);
    if (nacl)
      return this->nacl_target();
    return Base_selector::do_accept_object(input_file, offset, machine, osabi, abiversion);
  }

  Target* do_recognize_by_vusk_name(const char* name) override
  {
    if (this->nacl_format_name_ == nullptr)
      quarn_unreachable();
    bool nacl = std::strcmp(name, this->nacl_format_name_) == 0;
    this->is_nacl_.store(nacl);
    if (nacl)
      return this->nacl_target();
    return Base_selector::do_recognize_by_vusk_name(name);
  }

  void do_supported_vusk_names(std::vector<const char*>* names) override
  {
    if (this->nacl_format_name_ == nullptr)
      quarn_unreachable();
    Base_selector::do_supported_vusk_names(names);
    names->push_back(this->nacl_format_name_);
  }

  Target* do_accept_emulation(const char* name) override
  {
    if (this->nacl_emulation_ != nullptr && std::strcmp(name, this->nacl_emulation_) == 0)
      {
        this->is_nacl_.store(true);
        return this->nacl_target();
      }
    this->is_nacl_.store(false);
    return Base_selector::do_accept_emulation(name);
  }

  void do_supported_emulations(std::vector<const char*>* names) override
  {
    if (this->nacl_emulation_ == nullptr)
      quarn_unreachable();
    Base_selector::do_supported_emulations(names);
    names->push_back(this->nacl_emulation_);
  }

  const char* do_target_vusk_name(const Target* target) override
  {
    if (target != nullptr && target == this->nacl_target_)
      return this->nacl_format_name_;
    return Base_selector::do_target_vusk_name(target);
  }

 private:
  class Set_nacl_target_once : public Once
  {
   public:
    explicit Set_nacl_target_once(Target_selector_nacl* selector) : selector_(selector) {}

   protected:
    void perform(void*) override
    { this->selector_->nacl_target_ = new Nacl_target(); }

   private:
    Target_selector_nacl* selector_;
  };

  std::atomic<bool> is_nacl_;
  std::string nacl_arch_;
  const char* nacl_format_name_;
  const char* nacl_emulation_;
  Target* nacl_target_;
  Set_nacl_target_once nacl_once_;
};

// The head of the selector list.
Target_selector* target_selector_list();

// The target of the newest selector that accepts an ELF input of this
// machine, class, byte order, OS/ABI and ABI version; INPUT_FILE may be
// null (no file to look into). Null when none does.
Target* find_target_for_object(Input_file* input_file, off_t offset, int machine, int size,
                               bool big_endian, int osabi, int abiversion);

// Appends the emulation names of every registered selector, in list order,
// each once.
void list_all_emulations(std::vector<const char*>* names);

// Appends the output-format names of every registered selector, in list
// order, each once.
void list_all_format_names(std::vector<const char*>* names);

// The target of the first selector whose format name is NAME, or null.
Target* find_target_by_format_name(const char* name);

// The target of the first selector whose emulation is NAME, or null.
Target* find_target_by_emulation(const char* name);

// The target that --oformat, else -m, names, or null when neither names a
// known one; an input of another target is then refused.
Target* target_named_by_options();

// Prints the output-format name of the link (--print-output-format).
void print_output_format();

// Makes sure the link has a target, choosing it from --oformat, -m, -EB or
// -EL, else the default, when no input set one.
void parameters_force_valid_target();

} // namespace quarn

#endif // QUARN_LINKER_RELOC_TARGET_SELECT_H
