// The output's symbol versions: the versions it defines (from the version
// script and from versioned definitions) and those it needs from shared
// objects, and the contents of .gnu.version, .gnu.version_d and
// .gnu.version_r built from them.
#ifndef QUARN_LINKER_INPUT_VERSION_SECTIONS_H
#define QUARN_LINKER_INPUT_VERSION_SECTIONS_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/symbols/stringpool.h"

namespace quarn
{

class Dynobj;
class Global_symbol;
class Global_symbol_table;
class Version_script;

// One output version record; its index is assigned once.
class Version_base
{
 public:
  Version_base() : index_(-1U) {}
  virtual ~Version_base() {}

  Version_base(const Version_base&) = delete;
  Version_base& operator=(const Version_base&) = delete;

  unsigned int index() const;
  void set_index(unsigned int index);

  virtual void clear_weak() = 0;

 private:
  unsigned int index_;
};

// A version the output defines.
class Verdef : public Version_base
{
 public:
  Verdef(const char* name, std::vector<std::string> deps, bool is_base, bool is_weak,
         bool is_info, bool is_symbol_created)
    : name_(name), deps_(std::move(deps)), is_base_(is_base), is_weak_(is_weak),
      is_info_(is_info), is_symbol_created_(is_symbol_created)
  {}

  const char* name() const { return this->name_; }
  const std::vector<std::string>& deps() const { return this->deps_; }
  bool is_base() const { return this->is_base_; }
  bool is_weak() const { return this->is_weak_; }
  bool is_info() const { return this->is_info_; }
  bool is_symbol_created() const { return this->is_symbol_created_; }
  void clear_weak() override { this->is_weak_ = false; }

 private:
  const char* name_;
  std::vector<std::string> deps_;
  bool is_base_;
  bool is_weak_;
  bool is_info_;
  bool is_symbol_created_;
};

// A version the output needs from a shared object.
class Verneed_version : public Version_base
{
 public:
  explicit Verneed_version(const char* name) : name_(name) {}

  const char* name() const { return this->name_; }
  void clear_weak() override;

 private:
  const char* name_;
};

// A shared object named in .gnu.version_r, with the versions needed of it.
class Verneed_file
{
 public:
  explicit Verneed_file(const char* filename) : filename_(filename) {}
  ~Verneed_file();

  Verneed_file(const Verneed_file&) = delete;
  Verneed_file& operator=(const Verneed_file&) = delete;

  const char* filename() const { return this->filename_; }
  const std::vector<Verneed_version*>& versions() const { return this->versions_; }

  Verneed_version* add_name(const char* name);

 private:
  const char* filename_;
  std::vector<Verneed_version*> versions_;
};

class Output_versions
{
 public:
  Output_versions(const Version_script& script, String_pool* dynpool);
  ~Output_versions();

  Output_versions(const Output_versions&) = delete;
  Output_versions& operator=(const Output_versions&) = delete;

  // Records the version of dynamic symbol SYM (which must have one).
  void record_version(const Global_symbol_table* symtab, String_pool* dynpool,
                      const Global_symbol* sym);

  // Numbers the versions and defines a symbol for each defined version that
  // has none, with dynamic-symbol indexes from DYNSYM_INDEX, appended to
  // SYMS; returns the next free dynamic-symbol index.
  unsigned int finalize(Global_symbol_table* symtab, unsigned int dynsym_index,
                        std::vector<Global_symbol*>* syms);

  bool any_defs() const { return !this->defs_.empty(); }
  bool any_needs() const { return !this->needs_.empty(); }
  const std::vector<Verdef*>& defs() const { return this->defs_; }
  const std::vector<Verneed_file*>& needs() const { return this->needs_; }

  // The version index of SYM, which has a version.
  unsigned int version_index(const Global_symbol_table* symtab, const String_pool* dynpool,
                             const Global_symbol* sym) const;

  // .gnu.version: one 16-bit entry per dynamic symbol, LOCAL_SYMCOUNT
  // leading zeros. The caller owns *PP (new[]).
  template<int size, bool big_endian>
  void symbol_section_contents(const Global_symbol_table* symtab, const String_pool* dynpool,
                               unsigned int local_symcount,
                               const std::vector<Global_symbol*>& syms, unsigned char** pp,
                               unsigned int* psize) const;

  // .gnu.version_d and the number of definitions.
  template<int size, bool big_endian>
  void def_section_contents(const String_pool* dynpool, unsigned char** pp,
                            unsigned int* psize, unsigned int* pentries) const;

  // .gnu.version_r and the number of needed files.
  template<int size, bool big_endian>
  void need_section_contents(const String_pool* dynpool, unsigned char** pp,
                             unsigned int* psize, unsigned int* pentries) const;

 private:
  typedef String_pool::Key Key;

  struct Key_pair_hash
  {
    size_t operator()(const std::pair<Key, Key>& k) const
    { return (static_cast<size_t>(k.first) << 20) ^ k.second; }
  };

  void define_base_version(String_pool* dynpool);
  void add_def(String_pool* dynpool, const Global_symbol* sym, const char* version,
               Key version_key);
  void add_need(String_pool* dynpool, const char* filename, const char* name, Key name_key);

  // The shared object a needed version comes from, or null when SYM is a
  // definition of the output.
  static const Dynobj* dynobj_for(const Global_symbol_table* symtab, const Global_symbol* sym);

  std::vector<Verdef*> defs_;
  std::vector<Verneed_file*> needs_;
  std::unordered_map<std::pair<Key, Key>, Version_base*, Key_pair_hash> version_map_;
  bool needs_base_version_;
  bool is_finalized_;
};

} // namespace quarn

#endif // QUARN_LINKER_INPUT_VERSION_SECTIONS_H
