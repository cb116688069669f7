// Identical code folding. Two code sections can be folded when their bytes
// and relocations are equal and their relocations refer to sections that
// are themselves equal; the sections are keyed again with each round's
// decisions until nothing new folds or the round limit is reached.
#include "linker/reloc/icf.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "common/crc32.h"
#include "demangle.h"
#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

bool
has_prefix(const char* name, const char* prefix)
{ return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

bool
is_candidate_name(const char* name)
{
  return (has_prefix(name, ".text") || has_prefix(name, ".gcc_except_table")
          || has_prefix(name, ".gnu.linkonce.t"));
}

// Whether section NAME holds a constructor or destructor: those may be
// folded even under --icf=safe, since nobody compares their addresses.
bool
is_function_ctor_or_dtor(const char* name)
{
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr)
    quarn_unreachable();
  if (!has_prefix(dot, "._ZN") && !has_prefix(dot, "._ZZ"))
    return false;
  const char* mangled = dot + 1;
  return itanium_ctor_kind(mangled) != 0 || itanium_dtor_kind(mangled) != 0;
}

// Holds at most one input file at a time for TASK; objects of one archive
// share their file, which must not be taken twice.
class File_holder
{
 public:
  explicit File_holder(const Task* task) : task_(task), held_(nullptr) {}
  ~File_holder() { this->release(); }

  File_holder(const File_holder&) = delete;
  File_holder& operator=(const File_holder&) = delete;

  void hold(Object* object)
  {
    if (!object->has_input_file())
      return;
    File_read* file = &object->file();
    if (file == this->held_)
      return;
    this->release();
    if (this->task_ != nullptr)
      object->lock(this->task_);
    this->held_ = file;
    this->held_object_ = object;
  }

  void release()
  {
    if (this->held_ != nullptr && this->task_ != nullptr)
      this->held_object_->unlock(this->task_);
    this->held_ = nullptr;
    this->held_object_ = nullptr;
  }

 private:
  const Task* task_;
  File_read* held_;
  Object* held_object_ = nullptr;
};

uint32_t
read_unsigned(const unsigned char* p, unsigned int bytes, bool big_endian)
{
  uint64_t v = 0;
  for (unsigned int i = 0; i < bytes; ++i)
    {
      unsigned int b = big_endian ? i : bytes - 1 - i;
      v = (v << 8) | p[b];
    }
  return static_cast<uint32_t>(v);
}

} // namespace

bool
icf_tracks_section_name(const char* name)
{
  return (has_prefix(name, ".text") || has_prefix(name, ".gcc_except_table")
          || has_prefix(name, ".gnu.linkonce.t") || has_prefix(name, ".eh_frame"));
}

// The working data of one fold_identical_sections call.
class Identical_code_folding::Folding_run
{
 public:
  Folding_run(Identical_code_folding* icf, const Task* task)
    : icf_(icf), files_(task),
      big_endian_(link_parameters->target().is_big_endian()),
      fold_merge_refs_(link_parameters->target().fold_merge_section_refs())
  {}

  // Adds candidate REF with its alignment.
  void add_candidate(const Section_ref& ref, uint64_t alignment)
  {
    const unsigned int number = static_cast<unsigned int>(this->icf_->candidate_sections_.size());
    this->icf_->candidate_sections_.push_back(ref);
    std::vector<unsigned int>& ids = this->icf_->candidate_ids_[ref.object];
    if (ids.size() <= ref.shndx)
      ids.resize(static_cast<size_t>(ref.shndx) + 1, 0);
    ids[ref.shndx] = number + 1;
    this->icf_->kept_ids_.push_back(number);
    Candidate c;
    c.alignment = alignment;
    this->candidates_.push_back(std::move(c));
  }

  // Runs the rounds; returns whether the last one found nothing new and
  // stores the number of rounds in *ROUNDS.
  bool run(unsigned int limit, unsigned int* rounds);

 private:
  struct Candidate
  {
    uint64_t alignment = 0;
    unsigned int tracked = 0;
    bool settled = false;
    // The part of the key that does not depend on folding decisions, and
    // its CRC.
    std::string fixed;
    uint32_t fixed_crc = 0;
    // The part built in the current round.
    std::string varying;
  };

  void mark_unique_sections(bool raw);
  void build_key(bool first, unsigned int number);
  void add_section_key(bool first, const Section_ref& s, const Section_ref& k,
                       unsigned int* tracked, uint64_t start, uint64_t end, std::string* fixed,
                       std::string* varying);
  void add_merged_data(Icf_section_relocs* relocs, size_t i, const Section_ref& s,
                       const Section_ref& t, std::string* fixed);
  bool keys_equal(unsigned int a, unsigned int b) const
  {
    const Candidate& ca = this->candidates_[a];
    const Candidate& cb = this->candidates_[b];
    return ca.fixed == cb.fixed && ca.varying == cb.varying;
  }

  Identical_code_folding* icf_;
  File_holder files_;
  bool big_endian_;
  bool fold_merge_refs_;
  std::vector<Candidate> candidates_;
};

void
Identical_code_folding::Folding_run::mark_unique_sections(bool raw)
{
  // Candidates whose hash is unique among the unsettled ones cannot match
  // anything: settle them. Two equal hashes unsettle both.
  std::unordered_map<uint32_t, unsigned int> seen;
  seen.reserve(this->candidates_.size());
  for (unsigned int n = 0; n < this->candidates_.size(); ++n)
    {
      Candidate& c = this->candidates_[n];
      if (c.settled)
        continue;
      uint32_t hash;
      if (raw)
        {
          const Section_ref& ref = this->icf_->candidate_sections_[n];
          this->files_.hold(ref.object);
          uint64_t len;
          const unsigned char* p = ref.object->section_contents(ref.shndx, &len, false);
          hash = crc32_msb_first(p, len, 0xffffffff);
        }
      else
        hash = c.fixed_crc;
      auto ins = seen.emplace(hash, n);
      if (ins.second)
        c.settled = true;
      else
        {
          c.settled = false;
          this->candidates_[ins.first->second].settled = false;
        }
    }
  this->files_.release();
}

void
Identical_code_folding::Folding_run::add_merged_data(Icf_section_relocs* relocs, size_t i,
                                                     const Section_ref& s, const Section_ref& t,
                                                     std::string* fixed)
{
  // The referenced bytes stand for the reference, so equal strings in
  // different sections compare equal.
  uint64_t offset = static_cast<uint64_t>(relocs->target_values[i].first);
  if (relocs->target_symbols[i] == section_symbol_marker())
    {
      uint64_t addend;
      const unsigned int field = relocs->reloc_field_sizes[i];
      if (field == 0)
        addend = static_cast<uint64_t>(relocs->target_values[i].second);
      else if (field == 1 || field == 2 || field == 4 || field == 8)
        {
          this->files_.hold(s.object);
          uint64_t len;
          const unsigned char* p = s.object->section_contents(s.shndx, &len, false);
          const uint64_t r = relocs->reloc_offsets[i];
          if (r > len || len - r < field)
            {
              s.object->error(_("relocation at offset %#" PRIx64 " of section %u lies beyond "
                                "the section"),
                              r, s.shndx);
              return;
            }
          if (field == 8)
            {
              uint64_t hi = read_unsigned(p + r + (this->big_endian_ ? 0 : 4), 4,
                                          this->big_endian_);
              uint64_t lo = read_unsigned(p + r + (this->big_endian_ ? 4 : 0), 4,
                                          this->big_endian_);
              addend = (hi << 32) | lo;
            }
          else
            addend = read_unsigned(p + r, field, this->big_endian_);
        }
      else
        quarn_unreachable();
      if (addend < 0xffffff00)
        offset += addend;
    }

  this->files_.hold(t.object);
  uint64_t len;
  const unsigned char* data = t.object->section_contents(t.shndx, &len, false);
  if (offset >= len)
    {
      t.object->error(_("reference to offset %#" PRIx64 " of merged section %u, which has "
                        "only %#" PRIx64 " bytes"),
                      offset, t.shndx, len);
      return;
    }
  const uint64_t entsize = t.object->section_entsize(t.shndx);
  const uint64_t flags = t.object->section_flags(t.shndx);
  if ((flags & elf::SHF_STRINGS) != 0)
    {
      if (entsize != 1 && entsize != 2 && entsize != 4)
        {
          t.object->error(_("merged string section %u has entry size %" PRIu64), t.shndx,
                          entsize);
          return;
        }
      uint64_t end = offset;
      while (end + entsize <= len)
        {
          bool zero = true;
          for (uint64_t b = 0; b < entsize; ++b)
            zero = zero && data[end + b] == 0;
          if (zero)
            break;
          end += entsize;
        }
      fixed->append(reinterpret_cast<const char*>(data + offset), end - offset);
    }
  else
    {
      const uint64_t n = std::min(entsize, len - offset);
      fixed->append(reinterpret_cast<const char*>(data + offset), n);
    }
}

void
Identical_code_folding::Folding_run::add_section_key(bool first, const Section_ref& s,
                                                     const Section_ref& k, unsigned int* tracked,
                                                     uint64_t start, uint64_t end,
                                                     std::string* fixed, std::string* varying)
{
  Identical_code_folding* icf = this->icf_;
  auto rp = icf->section_relocs_.find(s);
  Icf_section_relocs* relocs = rp == icf->section_relocs_.end() ? nullptr : &rp->second;
  const Target& target = link_parameters->target();
  char line[64];

  const size_t count = relocs != nullptr ? relocs->size() : 0;
  for (size_t i = 0; i < count; ++i)
    {
      const uint64_t r = relocs->reloc_offsets[i];
      if (r < start || r >= end)
        continue;
      Section_ref& t = relocs->target_sections[i];
      std::pair<int64_t, int64_t>& values = relocs->target_values[i];
      Global_symbol* gsym = relocs->target_symbols[i];
      const bool is_global = gsym != nullptr && gsym != section_symbol_marker();

      if (first && !t.empty())
        {
          // Code reached through a descriptor is compared where it lies.
          Function_location loc{ t.object, t.shndx,
                                 static_cast<uint64_t>(values.first + values.second) };
          target.locate_function_entry(&loc);
          if (loc.shndx != t.shndx)
            {
              t.shndx = loc.shndx;
              values.first = static_cast<int64_t>(loc.offset);
              values.second = 0;
            }
        }

      std::snprintf(line, sizeof line, "%llx %llx %llx",
                    static_cast<unsigned long long>(values.first),
                    static_cast<unsigned long long>(values.second),
                    static_cast<unsigned long long>(r - start));

      if (t.empty())
        {
          if (first)
            {
              if (is_global)
                fixed->append(gsym->name());
              fixed->append(line);
            }
          continue;
        }
      if (t == k)
        {
          if (first)
            {
              fixed->push_back('R');
              fixed->append(line);
            }
          continue;
        }

      const int cp = icf->candidate_id(t);
      // A pre-emptible definition may be replaced at run time: it is
      // compared by name, even when its section is a candidate.
      const bool by_name = (is_global && !gsym->is_undefined() && !gsym->is_from_dynobj()
                            && gsym->is_preemptible());
      if (cp >= 0 && !by_name)
        {
          if (tracked != nullptr)
            ++*tracked;
          if (first)
            {
              fixed->append("ICF_R");
              fixed->append(line);
            }
          char id[16];
          std::snprintf(id, sizeof id, "%u", icf->kept_ids_[cp]);
          varying->append(id);
          varying->append(line);
          varying->push_back('@');
          continue;
        }

      if (!first)
        continue;
      if (this->fold_merge_refs_ && (t.object->section_flags(t.shndx) & elf::SHF_MERGE) != 0)
        {
          this->add_merged_data(relocs, i, s, t, fixed);
          continue;
        }
      if (is_global)
        fixed->append(gsym->name());
      else
        {
          fixed->append(t.object->name());
          char id[16];
          std::snprintf(id, sizeof id, "%u", t.shndx);
          fixed->append(id);
        }
      fixed->append(line);
    }

  if (first)
    {
      this->files_.hold(s.object);
      uint64_t len;
      const unsigned char* p = s.object->section_contents(s.shndx, &len, false);
      fixed->append("Contents = ");
      if (start < len)
        fixed->append(reinterpret_cast<const char*>(p + start), std::min(end, len) - start);
    }

  // The unwind entries of the code belong to its key: functions that
  // unwind differently must not fold.
  auto range = icf->unwind_entries_.equal_range(s);
  for (auto u = range.first; u != range.second; ++u)
    this->add_section_key(first, u->second.eh_frame, k, tracked, u->second.offset,
                          u->second.offset + u->second.length, fixed, varying);
}

void
Identical_code_folding::Folding_run::build_key(bool first, unsigned int number)
{
  Candidate& c = this->candidates_[number];
  const Section_ref& ref = this->icf_->candidate_sections_[number];
  c.varying.clear();
  if (first)
    {
      c.fixed.clear();
      c.tracked = 0;
      this->add_section_key(true, ref, ref, &c.tracked, 0, 0x7fffffff, &c.fixed, &c.varying);
      c.fixed_crc = crc32_msb_first(c.fixed.data(), c.fixed.size(), 0xffffffff);
    }
  else
    {
      std::string none;
      this->add_section_key(false, ref, ref, nullptr, 0, 0x7fffffff, &none, &c.varying);
      if (!none.empty())
        quarn_unreachable();
    }
}

bool
Identical_code_folding::Folding_run::run(unsigned int limit, unsigned int* rounds)
{
  std::vector<unsigned int>& kept = this->icf_->kept_ids_;
  bool converged = false;
  unsigned int round = 0;
  // Candidates of this round by hash of their key.
  std::unordered_multimap<uint32_t, unsigned int> table;
  while (true)
    {
      ++round;
      const bool first = round == 1;
      this->mark_unique_sections(first);
      if (this->candidates_.empty())
        {
          converged = true;
          break;
        }
      converged = true;
      table.clear();
      for (unsigned int n = 0; n < this->candidates_.size(); ++n)
        {
          Candidate& c = this->candidates_[n];
          if (c.settled || (!first && kept[n] != n))
            continue;
          this->build_key(first, n);
          const uint32_t hash = crc32_msb_first(c.varying.data(), c.varying.size(),
                                                c.fixed_crc);
          auto range = table.equal_range(hash);
          bool found = false;
          for (auto p = range.first; p != range.second; ++p)
            {
              const unsigned int earlier = p->second;
              if (!this->keys_equal(earlier, n))
                continue;
              // The more strictly aligned copy stays, so that every
              // reference keeps the alignment it needs.
              if (this->candidates_[earlier].alignment < c.alignment)
                {
                  kept[earlier] = n;
                  p->second = n;
                }
              else
                kept[n] = earlier;
              converged = false;
              found = true;
              break;
            }
          if (!found)
            table.emplace(hash, n);
          if (first && c.tracked == 0)
            c.settled = true;
        }
      this->files_.release();
      // Point every candidate at the section that stays.
      for (unsigned int n = 0; n < kept.size(); ++n)
        {
          unsigned int k = kept[n];
          while (kept[k] != k)
            k = kept[k];
          unsigned int m = n;
          while (kept[m] != k)
            {
              const unsigned int next = kept[m];
              kept[m] = k;
              m = next;
            }
        }
      if (converged || round >= limit)
        break;
    }
  *rounds = round;
  return converged;
}

void
Identical_code_folding::fold_identical_sections(const Input_object_list* input_objects,
                                                Global_symbol_table* symtab, const Task* task)
{
  const General_options& options = link_parameters->options();
  const Target& target = link_parameters->target();
  const bool safe = options.icf_safe_folding();
  const bool gc = options.gc_sections();
  Section_gc* collector = symtab->gc();

  Folding_run run(this, task);

  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    {
      Relobj* object = *p;
      if (object->has_input_file())
        object->lock(task);
      std::vector<unsigned int> eh_frames;
      const unsigned int shnum = object->shnum();
      for (unsigned int i = 0; i < shnum; ++i)
        {
          const std::string name = object->section_name(i);
          if (is_candidate_name(name.c_str()))
            {
              if (!object->is_section_included(i))
                continue;
              if (gc && collector != nullptr && !collector->is_reachable(object, i))
                continue;
              if (safe && !is_function_ctor_or_dtor(name.c_str())
                  && !(target.supports_safe_icf()
                       && !this->is_address_taken(Section_ref(object, i))))
                continue;
              run.add_candidate(Section_ref(object, i), object->section_addralign(i));
            }
          else if (has_prefix(name.c_str(), ".eh_frame"))
            eh_frames.push_back(i);
        }
      for (unsigned int shndx : eh_frames)
        {
          auto r = this->section_relocs_.find(Section_ref(object, shndx));
          if (r == this->section_relocs_.end())
            continue;
          if (!this->parse_unwind_entries(object, shndx, &r->second))
            report_warning(_("could not parse eh_frame section %s(%s); ICF might not "
                             "preserve exception handling behavior"),
                           object->name().c_str(), object->section_name(shndx).c_str());
        }
      if (object->has_input_file())
        object->unlock(task);
    }

  const int iterations = static_cast<int>(options.icf_iterations());
  const unsigned int limit = iterations <= 0 ? 3 : static_cast<unsigned int>(iterations);
  unsigned int rounds = 0;
  const bool converged = run.run(limit, &rounds);

  if (options.print_icf_sections())
    {
      if (converged)
        report_info(_("%s: ICF Converged after %u iteration(s)"), linker_program_name, rounds);
      else
        report_info(_("%s: ICF stopped after %u iteration(s)"), linker_program_name, rounds);
    }

  for (const std::string& name : options.keep_unique())
    {
      Global_symbol* sym = symtab->find_symbol(name.c_str());
      if (sym == nullptr)
        {
          report_warning(_("Could not find symbol %s to unfold\n"), name.c_str());
          continue;
        }
      if (sym->origin() != origin_object || sym->is_undefined() || sym->is_from_dynobj())
        continue;
      bool is_ordinary;
      const unsigned int shndx = sym->shndx(&is_ordinary);
      if (is_ordinary)
        this->unfold_section(sym->object(), shndx);
    }

  this->folding_done_ = true;
}

bool
Identical_code_folding::parse_unwind_entries(Object* object, unsigned int shndx,
                                             const Icf_section_relocs* relocs)
{
  uint64_t len;
  const unsigned char* p = object->section_contents(shndx, &len, false);
  if (len == 0)
    return true;
  if (len < 4)
    return false;
  const bool big_endian = link_parameters->target().is_big_endian();
  // CIE body offset -> body length.
  std::unordered_map<uint64_t, uint64_t> cies;
  size_t cursor = 0;
  const size_t reloc_count = relocs->size();
  uint64_t offset = 0;
  while (len - offset >= 4)
    {
      const uint32_t length = read_unsigned(p + offset, 4, big_endian);
      if (length == 0)
        return offset + 4 == len;
      if (length == 0xffffffff || length > len - offset - 4 || length < 4)
        return false;
      const uint32_t id = read_unsigned(p + offset + 4, 4, big_endian);
      const uint64_t body = offset + 8;
      if (id == 0)
        cies.emplace(body, length - 4);
      else
        {
          const uint64_t cie_body = body - id + 4;
          auto c = cies.find(cie_body);
          if (id > body + 4 || c == cies.end())
            return false;
          while (cursor < reloc_count && relocs->reloc_offsets[cursor] < body)
            ++cursor;
          if (cursor < reloc_count && relocs->reloc_offsets[cursor] == body
              && !relocs->target_sections[cursor].empty())
            {
              const Section_ref code = relocs->target_sections[cursor];
              const Section_ref eh_frame(object, shndx);
              this->unwind_entries_.emplace(code, Unwind_entry{ eh_frame, body, length - 4 });
              this->unwind_entries_.emplace(code, Unwind_entry{ eh_frame, c->first, c->second });
            }
        }
      offset += 4 + static_cast<uint64_t>(length);
    }
  return offset == len;
}

bool
Identical_code_folding::was_folded(Object* object, unsigned int shndx) const
{
  const int id = this->candidate_id(Section_ref(object, shndx));
  return id >= 0 && this->kept_ids_[id] != static_cast<unsigned int>(id);
}

void
Identical_code_folding::get_folded_section(Object* object, unsigned int shndx,
                                           Relobj** kept_object, unsigned int* kept_shndx) const
{
  const int id = this->candidate_id(Section_ref(object, shndx));
  if (id < 0)
    quarn_unreachable();
  const Section_ref& kept = this->candidate_sections_[this->kept_ids_[id]];
  *kept_object = static_cast<Relobj*>(kept.object);
  *kept_shndx = kept.shndx;
}

void
Identical_code_folding::unfold_section(Object* object, unsigned int shndx)
{
  const int id = this->candidate_id(Section_ref(object, shndx));
  if (id >= 0)
    this->kept_ids_[id] = static_cast<unsigned int>(id);
}

} // namespace quarn
