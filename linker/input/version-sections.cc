/*
 * Versions are gathered while dynamic symbols are processed, then numbered, then written out as
 * section bytes. record_version interns each version name in dynpool and files it as a Verdef the
 * output defines or as a Verneed_version under one Verneed_file per shared object. version_map_ is
 * keyed by (version key, file key), with file key 0 for definitions, so each pair is recorded
 * once. finalize must run after all recording: it assigns every index, definitions first, and only
 * then will the three *_section_contents methods serialize .gnu.version, .gnu.version_d and
 * .gnu.version_r into new[] buffers the caller owns.
 */
#include "linker/input/version-sections.h"

#include <cstring>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "common/dynhash.h"
#include "linker/input/dynobj.h"
#include "linker/script/script.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// Byte sizes of the ELF Verdef, Verdaux, Verneed and Vernaux records; their fields are only 16-
// and 32-bit, so the size template parameter below never changes the layout.
const unsigned int verdef_size = 20;
const unsigned int verdaux_size = 8;
const unsigned int verneed_size = 16;
const unsigned int vernaux_size = 16;

// Truncates v to 16 bits and stores it in the target's byte order.
template<bool big_endian>
void
put16(unsigned char* p, uint32_t v)
{
  elf::Swap<16, big_endian>::writeval(p, static_cast<uint16_t>(v));
}

template<bool big_endian>
void
put32(unsigned char* p, uint32_t v)
{
  elf::Swap<32, big_endian>::writeval(p, v);
}

} // namespace

// Version_base.

unsigned int
Version_base::index() const
{
  // -1U marks an index not yet assigned by finalize; reading it earlier is a fatal internal error.
  if (this->index_ == -1U)
    quarn_unreachable();
  return this->index_;
}

void
Version_base::set_index(unsigned int index)
{
  // An index is set exactly once; a second assignment is a fatal internal error.
  if (this->index_ != -1U)
    quarn_unreachable();
  this->index_ = index;
}

void
Verneed_version::clear_weak()
{
  // add_def is the only caller, and it reaches only entries stored under a definition's key;
  // reaching a needed version here is a fatal internal error.
  quarn_unreachable();
}

// Verneed_file.

Verneed_file::~Verneed_file()
{
  for (Verneed_version* v : this->versions_)
    delete v;
}

Verneed_version*
Verneed_file::add_name(const char* name)
{
  // Versions keep insertion order, which finalize follows for indexes and need_section_contents
  // for the order of the Vernaux chain.
  Verneed_version* v = new Verneed_version(name);
  this->versions_.push_back(v);
  return v;
}

// Output_versions.

Output_versions::Output_versions(const Version_script& script, String_pool* dynpool)
  : defs_(), needs_(), version_map_(), needs_base_version_(true),
    is_finalized_(false)
{
  // With no named versions no base version is made here; needs_base_version_ stays true so add_def
  // or add_need can define it on demand.
  if (script.empty())
    return;
  std::vector<std::string> names = script.version_names();
  if (names.empty())
    return;
  // The base version goes in first so finalize gives it index 1.
  this->define_base_version(dynpool);
  for (const std::string& name : names)
    {
      Key key;
      const char* pooled = dynpool->intern(name.c_str(), true, &key);
      Verdef* vd = new Verdef(pooled, script.dependencies_of(name.c_str()), false, false, false,
                              false);
      this->defs_.push_back(vd);
      // File key 0 marks a definition; a later versioned definition of this name finds the entry
      // and only clears its weak flag.
      this->version_map_.emplace(std::make_pair(key, Key(0)), vd);
    }
}

Output_versions::~Output_versions()
{
  for (Verdef* vd : this->defs_)
    delete vd;
  for (Verneed_file* vf : this->needs_)
    delete vf;
}

void
Output_versions::define_base_version(String_pool* dynpool)
{
  // The base version must be the first definition, or it would not receive index 1.
  if (!this->defs_.empty())
    quarn_unreachable();
  const General_options& options = link_parameters->options();
  const char* name = options.soname();
  // The soname is used only when the user set it; otherwise the output file name names the base
  // version.
  if (name == nullptr || !options.user_set_soname())
    name = options.output();
  Key key;
  const char* pooled = dynpool->intern(name, true, &key);
  // Marked as base and as already having a symbol, so finalize numbers it but defines no symbol
  // for it.
  this->defs_.push_back(new Verdef(pooled, std::vector<std::string>(), true, false, false,
                                   true));
  this->needs_base_version_ = false;
}

const Dynobj*
Output_versions::dynobj_for(const Global_symbol_table* symtab, const Global_symbol* sym)
{
  Object* object = nullptr;
  // A copy-relocated symbol's version is needed from the shared object it was copied from, not
  // defined by the output.
  if (sym->is_copied_from_dynobj())
    object = symtab->get_copy_source(sym);
  else if (sym->is_from_dynobj())
    object = sym->object();
  else
    return nullptr;
  Dynobj* dynobj = object != nullptr ? object->as_dynobj() : nullptr;
  if (dynobj == nullptr)
    quarn_unreachable();
  return dynobj;
}

void
Output_versions::record_version(const Global_symbol_table* symtab, String_pool* dynpool,
                                const Global_symbol* sym)
{
  if (this->is_finalized_ || sym->version() == nullptr)
    quarn_unreachable();
  const char* version = sym->version();
  // An empty version means plain global; nothing is recorded and symbol_section_contents writes
  // VER_NDX_GLOBAL for it.
  if (version[0] == '\0')
    return;
  Key version_key;
  version = dynpool->intern(version, false, &version_key);
  const Dynobj* dynobj = dynobj_for(symtab, sym);
  if (dynobj != nullptr)
    this->add_need(dynpool, dynobj->soname(), version, version_key);
  else
    this->add_def(dynpool, sym, version, version_key);
}

void
Output_versions::add_def(String_pool* dynpool, const Global_symbol* sym, const char* version,
                         Key version_key)
{
  // The null placeholder is filled below; an existing entry must already hold a Verdef from the
  // script or an earlier call.
  auto ins = this->version_map_.emplace(std::make_pair(version_key, Key(0)), nullptr);
  if (!ins.second)
    {
      if (ins.first->second == nullptr)
        quarn_unreachable();
      ins.first->second->clear_weak();
      return;
    }
  // Not a version of the version script.
  if (link_parameters->options().shared())
    report_error(_("symbol %s has undefined version %s"), sym->display_name().c_str(), version);
  // Defined before the new Verdef so the base version stays first in defs_.
  if (this->needs_base_version_)
    this->define_base_version(dynpool);
  Verdef* vd = new Verdef(version, std::vector<std::string>(), false, false, false, false);
  this->defs_.push_back(vd);
  ins.first->second = vd;
}

void
Output_versions::add_need(String_pool* dynpool, const char* filename, const char* name,
                          Key name_key)
{
  Key file_key;
  filename = dynpool->intern(filename, true, &file_key);
  // The pair includes the file, so one version name needed from two shared objects gets two
  // entries; a repeated pair returns here.
  auto ins = this->version_map_.emplace(std::make_pair(name_key, file_key), nullptr);
  if (!ins.second)
    return;
  Verneed_file* vf = nullptr;
  for (Verneed_file* f : this->needs_)
    if (f->filename() == filename)
      {
        vf = f;
        break;
      }
  if (vf == nullptr)
    {
      // A shared output that only needs versions still gets a base definition.
      if (link_parameters->options().shared() && this->needs_base_version_)
        this->define_base_version(dynpool);
      vf = new Verneed_file(filename);
      this->needs_.push_back(vf);
    }
  ins.first->second = vf->add_name(name);
}

unsigned int
Output_versions::finalize(Global_symbol_table* symtab, unsigned int dynsym_index,
                          std::vector<Global_symbol*>* syms)
{
  if (this->is_finalized_)
    quarn_unreachable();

  // Indexes 0 and 1 are VER_NDX_LOCAL and VER_NDX_GLOBAL; definitions start at 1, taken by the
  // base. With a base and versions V1, V2 they get 1, 2, 3 and needed versions start at 4.
  unsigned int vi = 1;
  for (Verdef* vd : this->defs_)
    {
      vd->set_index(vi++);
      if (vd->is_symbol_created())
        continue;
      Global_symbol* vsym = symtab->define_as_constant(vd->name(), vd->name(), defined_by_linker,
                                                       0, 0, elf::STT_OBJECT, elf::STB_GLOBAL,
                                                       elf::STV_DEFAULT, 0, false, false);
      // A null symbol only skips the dynamic-symbol setup; the version keeps its index.
      if (vsym == nullptr)
        continue;
      vsym->set_dynsym_required();
      vsym->set_dynsym_index(dynsym_index++);
      vsym->set_is_default();
      syms->push_back(vsym);
    }

  // Index 1 stays VER_NDX_GLOBAL when the output defines no version.
  if (vi == 1)
    vi = 2;
  // Needed versions follow, file by file in first-use order. With no definitions and versions A
  // and B needed, they get 2 and 3.
  for (Verneed_file* vf : this->needs_)
    for (Verneed_version* vv : vf->versions())
      vv->set_index(vi++);

  this->is_finalized_ = true;
  return dynsym_index;
}

unsigned int
Output_versions::version_index(const Global_symbol_table* symtab, const String_pool* dynpool,
                               const Global_symbol* sym) const
{
  Key version_key;
  // The version must already be in the pool, put there by record_version.
  const char* version = dynpool->find_existing(sym->version(), &version_key);
  if (version == nullptr)
    quarn_unreachable();
  // Key 0 for definitions, matching the keys the constructor and add_def store.
  Key file_key = 0;
  const Dynobj* dynobj = dynobj_for(symtab, sym);
  if (dynobj != nullptr)
    {
      if (dynpool->find_existing(dynobj->soname(), &file_key) == nullptr)
        quarn_unreachable();
    }
  auto it = this->version_map_.find(std::make_pair(version_key, file_key));
  if (it == this->version_map_.end() || it->second == nullptr)
    quarn_unreachable();
  return it->second->index();
}

template<int size, bool big_endian>
void
Output_versions::symbol_section_contents(const Global_symbol_table* symtab,
                                         const String_pool* dynpool,
                                         unsigned int local_symcount,
                                         const std::vector<Global_symbol*>& syms,
                                         unsigned char** pp, unsigned int* psize) const
{
  if (!this->is_finalized_)
    quarn_unreachable();
  // One 16-bit entry per dynamic symbol, locals included; entry i sits at byte 2*i. With 3 locals
  // and 5 globals the section is 8 entries, 16 bytes, and unwritten entries stay 0
  // (VER_NDX_LOCAL).
  const unsigned int count = local_symcount + static_cast<unsigned int>(syms.size());
  const unsigned int length = count * 2;
  // At least one byte is allocated; the memset still clears only length bytes.
  unsigned char* pbuf = new unsigned char[length == 0 ? 1 : length];
  std::memset(pbuf, 0, length);
  for (const Global_symbol* sym : syms)
    {
      unsigned int dynsym_index = sym->dynsym_index();
      // Index 0 is the null symbol, and every index must fall inside the section.
      if (dynsym_index == 0 || dynsym_index >= count)
        quarn_unreachable();
      unsigned int version_index;
      const char* version = sym->version();
      // An unversioned symbol defined by the output is global; an undefined one or one from a
      // shared object gets VER_NDX_LOCAL.
      if (version == nullptr)
        version_index = sym->is_defined() && !sym->is_from_dynobj() ? elf::VER_NDX_GLOBAL
                                                                    : elf::VER_NDX_LOCAL;
      else if (version[0] == '\0')
        version_index = elf::VER_NDX_GLOBAL;
      else
        version_index = this->version_index(symtab, dynpool, sym);
      // A versioned definition of the output that is not the default version gets the hidden bit.
      if (version != nullptr && sym->is_defined() && !sym->is_default()
          && !sym->is_from_dynobj())
        version_index |= elf::VERSYM_HIDDEN;
      put16<big_endian>(pbuf + dynsym_index * 2, version_index);
    }
  *pp = pbuf;
  *psize = length;
}

template<int size, bool big_endian>
void
Output_versions::def_section_contents(const String_pool* dynpool, unsigned char** pp,
                                      unsigned int* psize, unsigned int* pentries) const
{
  if (!this->is_finalized_ || this->defs_.empty())
    quarn_unreachable();
  // Each definition takes one Verdef, one Verdaux for its own name and one per dependency; with
  // two dependencies that is 20 + 8 + 16 = 44 bytes.
  size_t length = 0;
  for (const Verdef* vd : this->defs_)
    length += verdef_size + verdaux_size + verdaux_size * vd->deps().size();
  unsigned char* pbuf = new unsigned char[length];
  unsigned char* p = pbuf;
  for (size_t i = 0; i < this->defs_.size(); ++i)
    {
      const Verdef* vd = this->defs_[i];
      const bool is_last = i + 1 == this->defs_.size();
      // The count covers the version's own name plus its dependencies.
      const unsigned int cnt = 1 + static_cast<unsigned int>(vd->deps().size());
      unsigned int flags = 0;
      if (vd->is_base())
        flags |= elf::VER_FLG_BASE;
      if (vd->is_weak())
        flags |= elf::VER_FLG_WEAK;
      if (vd->is_info())
        flags |= elf::VER_FLG_INFO;
      put16<big_endian>(p, elf::VER_DEF_CURRENT);
      put16<big_endian>(p + 2, flags);
      put16<big_endian>(p + 4, vd->index());
      put16<big_endian>(p + 6, cnt);
      put32<big_endian>(p + 8, elf_symbol_hash(vd->name()));
      // The first Verdaux follows the Verdef at once.
      put32<big_endian>(p + 12, verdef_size);
      // The offset to the next Verdef skips this one's aux records, 20 + 8*3 = 44 for cnt 3; the
      // last Verdef ends the chain with 0.
      put32<big_endian>(p + 16, is_last ? 0 : verdef_size + verdaux_size * cnt);
      p += verdef_size;

      // The first Verdaux names the version itself; its next offset is 0 when there are no
      // dependencies.
      put32<big_endian>(p, static_cast<uint32_t>(dynpool->offset_of(vd->name())));
      put32<big_endian>(p + 4, vd->deps().empty() ? 0 : verdaux_size);
      p += verdaux_size;
      for (size_t d = 0; d < vd->deps().size(); ++d)
        {
          const char* dep = vd->deps()[d].c_str();
          // Dependency names must already be in dynpool for offset_of to give their offsets.
          put32<big_endian>(p, static_cast<uint32_t>(dynpool->offset_of(dep)));
          put32<big_endian>(p + 4, d + 1 == vd->deps().size() ? 0 : verdaux_size);
          p += verdaux_size;
        }
    }
  // The bytes written must equal the computed length, or it is a fatal internal error.
  if (static_cast<size_t>(p - pbuf) != length)
    quarn_unreachable();
  *pp = pbuf;
  *psize = static_cast<unsigned int>(length);
  *pentries = static_cast<unsigned int>(this->defs_.size());
}

template<int size, bool big_endian>
void
Output_versions::need_section_contents(const String_pool* dynpool, unsigned char** pp,
                                       unsigned int* psize, unsigned int* pentries) const
{
  if (!this->is_finalized_ || this->needs_.empty())
    quarn_unreachable();
  size_t length = 0;
  for (const Verneed_file* vf : this->needs_)
    length += verneed_size + vernaux_size * vf->versions().size();
  unsigned char* pbuf = new unsigned char[length];
  unsigned char* p = pbuf;
  for (size_t i = 0; i < this->needs_.size(); ++i)
    {
      const Verneed_file* vf = this->needs_[i];
      const bool is_last = i + 1 == this->needs_.size();
      const unsigned int cnt = static_cast<unsigned int>(vf->versions().size());
      put16<big_endian>(p, elf::VER_NEED_CURRENT);
      put16<big_endian>(p + 2, cnt);
      put32<big_endian>(p + 4, static_cast<uint32_t>(dynpool->offset_of(vf->filename())));
      // The first Vernaux follows the Verneed at once; the next Verneed lies past this file's
      // Vernaux records.
      put32<big_endian>(p + 8, verneed_size);
      put32<big_endian>(p + 12, is_last ? 0 : verneed_size + vernaux_size * cnt);
      p += verneed_size;
      for (unsigned int j = 0; j < cnt; ++j)
        {
          const Verneed_version* vv = vf->versions()[j];
          put32<big_endian>(p, elf_symbol_hash(vv->name()));
          // Flags are written as 0; the 16-bit other field holds the index finalize assigned.
          put16<big_endian>(p + 4, 0);
          put16<big_endian>(p + 6, vv->index());
          put32<big_endian>(p + 8, static_cast<uint32_t>(dynpool->offset_of(vv->name())));
          put32<big_endian>(p + 12, j + 1 == cnt ? 0 : vernaux_size);
          p += vernaux_size;
        }
    }
  if (static_cast<size_t>(p - pbuf) != length)
    quarn_unreachable();
  *pp = pbuf;
  *psize = static_cast<unsigned int>(length);
  *pentries = static_cast<unsigned int>(this->needs_.size());
}

// The templates are defined in this file, so each combination of ELF class and byte order used
// elsewhere is instantiated here.
#define QUARN_INSTANTIATE_VERSIONS(size, big_endian)                                        \
  template void Output_versions::symbol_section_contents<size, big_endian>(                \
      const Global_symbol_table*, const String_pool*, unsigned int,                        \
      const std::vector<Global_symbol*>&, unsigned char**, unsigned int*) const;           \
  template void Output_versions::def_section_contents<size, big_endian>(                   \
      const String_pool*, unsigned char**, unsigned int*, unsigned int*) const;            \
  template void Output_versions::need_section_contents<size, big_endian>(                  \
      const String_pool*, unsigned char**, unsigned int*, unsigned int*) const;

QUARN_INSTANTIATE_VERSIONS(32, false)
QUARN_INSTANTIATE_VERSIONS(32, true)
QUARN_INSTANTIATE_VERSIONS(64, false)
QUARN_INSTANTIATE_VERSIONS(64, true)

} // namespace quarn
