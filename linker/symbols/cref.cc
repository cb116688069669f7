// --cref and --print-symbol-counts.

#include "linker/symbols/cref.h"

#include <cerrno>
#include <cstring>
#include <list>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/archive.h"
#include "linker/input/object.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// Symbols by name, then version (none first), then the forwarder first.
struct Symbol_order
{
  // The map built for --cref is keyed by pointer but ordered by name. Identical pointers compare
  // equal. An unversioned record sorts before a versioned one, and versions compare by text. Two
  // distinct records that share a name and version must differ in being a forwarder, which sorts
  // first; any other tie is treated as impossible.
  bool operator()(const Global_symbol* a, const Global_symbol* b) const
  {
    if (a == b)
      return false;
    int cmp = strcmp(a->name(), b->name());
    if (cmp != 0)
      return cmp < 0;
    if (a->has_version() != b->has_version())
      return !a->has_version();
    if (a->has_version())
      {
        cmp = strcmp(a->version(), b->version());
        if (cmp != 0)
          return cmp < 0;
      }
    if (a->is_forwarder() != b->is_forwarder())
      return a->is_forwarder();
    quarn_unreachable();
  }
};

// The column where file names start.
constexpr int filecol = 50;

} // namespace

Cross_reference_table::Inputs*
Cross_reference_table::inputs()
{
  // The record is created on first use, with current pointing at the top-level object list.
  if (this->inputs_ == nullptr)
    {
      this->inputs_ = std::make_unique<Inputs>();
      this->inputs_->current = &this->inputs_->objects;
    }
  return this->inputs_.get();
}

void
Cross_reference_table::record_object(Object* object)
{
  // The object goes to whichever list current points to: top-level objects, or the members of the
  // archive that is open.
  this->inputs()->current->push_back(object);
}

void
Cross_reference_table::add_archive_start(Archive* archive)
{
  Inputs* inputs = this->inputs();
  // Archives must not nest; a start is accepted only while current is at top level.
  if (inputs->current != &inputs->objects)
    quarn_unreachable();
  // Archives are keyed by name. A second start of the same archive reuses its entry, so the
  // members of both visits accumulate, and member_count comes from the first visit.
  auto found = inputs->archives.find(archive->name());
  if (found == inputs->archives.end())
    found = inputs->archives
                .emplace(archive->name(),
                         Archive_info{archive->file_name(), {}, archive->member_count()})
                .first;
  inputs->current = &found->second.members;
}

void
Cross_reference_table::add_archive_stop(Archive*)
{
  Inputs* inputs = this->inputs();
  if (inputs->current == &inputs->objects)
    quarn_unreachable();
  inputs->current = &inputs->objects;
}

void
Cross_reference_table::print_symbol_counts(FILE* file, const std::vector<Object*>& objects)
{
  for (Object* object : objects)
    {
      size_t defined = 0;
      size_t used = 0;
      // Each object yields a line of the form "symbols NAME DEFINED USED".
      object->tally_global_symbols(&defined, &used);
      fprintf(file, "symbols %s %zu %zu\n", object->name().c_str(), defined, used);
    }
}

void
Cross_reference_table::write_symbol_counts(const Global_symbol_table*) const
{
  const General_options& options = link_parameters->options();
  // Nothing is written unless the option was given and at least one input was recorded.
  if (!options.user_set_print_symbol_counts() || this->inputs_ == nullptr)
    return;
  const char* name = options.print_symbol_counts();
  FILE* file = stdout;
  // The name "-" selects standard output, which is never closed here.
  if (strcmp(name, "-") != 0)
    {
      file = fopen(name, "w");
      if (file == nullptr)
        {
          report_error(_("cannot open symbol count file %s: %s"), name, strerror(errno));
          return;
        }
    }
  print_symbol_counts(file, this->inputs_->objects);
  for (const auto& archive : this->inputs_->archives)
    {
      // The archive line gives the total member count, then the number of members recorded, which
      // are listed after it.
      fprintf(file, "archive %s %zu %zu\n", archive.second.file_name.c_str(),
              archive.second.member_count, archive.second.members.size());
      print_symbol_counts(file, archive.second.members);
    }
  // A report that did not reach its file is an error, not a silent loss.
  if (file != stdout && fclose(file) != 0)
    report_error(_("cannot write symbol count file %s: %s"), name, strerror(errno));
}

void
Cross_reference_table::print_cross_reference_table(const Global_symbol_table*, FILE* file) const
{
  fprintf(file, _("\nCross Reference Table\n\n"));
  const char* symbol_heading = _("Symbol");
  // The heading is padded so "File" starts at filecol; for the 6-character "Symbol", the width is
  // 44.
  fprintf(file, "%s%*c%s\n", symbol_heading,
          static_cast<int>(filecol - strlen(symbol_heading)), ' ', _("File"));
  if (this->inputs_ == nullptr)
    return;

  typedef std::map<const Global_symbol*, std::list<Object*>, Symbol_order> Symbol_map;
  Symbol_map symbols;
  auto gather = [&symbols](Object* object) {
    const std::vector<Global_symbol*>* globals = object->get_global_symbols();
    if (globals == nullptr)
      return;
    for (const Global_symbol* sym : *globals)
      {
        if (sym == nullptr)
          continue;
        std::list<Object*>& objects = symbols[sym];
        bool is_definer = false;
        // An object counts as the definer only when the symbol came from that object. With an
        // ordinary section index, nonzero means defined; with a special index, anything but a
        // common counts. The definer goes to the front of the list, and every other object is
        // appended.
        if (sym->origin() == origin_object && sym->object() == object)
          {
            bool is_ordinary;
            unsigned int shndx = sym->shndx(&is_ordinary);
            is_definer = is_ordinary ? shndx != 0 : !sym->is_common();
          }
        if (is_definer)
          objects.push_front(object);
        else
          objects.push_back(object);
      }
  };
  for (Object* object : this->inputs_->objects)
    gather(object);
  for (const auto& archive : this->inputs_->archives)
    for (Object* object : archive.second.members)
      gather(object);

  for (const auto& entry : symbols)
    {
      const Global_symbol* sym = entry.first;
      bool any_regular = false;
      for (const Object* object : entry.second)
        if (!object->is_dynamic())
          any_regular = true;
      // Symbols that only dynamic objects mention are left out of the table.
      if (!any_regular)
        continue;
      std::string name = sym->display_name();
      // Versioned names print as name@@version for the default version and name@version otherwise.
      if (sym->has_version())
        {
          name += sym->is_default() ? "@@" : "@";
          name += sym->version();
        }
      fputs(name.c_str(), file);
      bool first = true;
      for (const Object* object : entry.second)
        {
          // The first object shares the symbol's line, padded out to filecol; for "main", the
          // width is 46. Names of filecol characters or longer get one space, and every later
          // object is padded by the full filecol.
          int width = filecol;
          if (first)
            width = name.size() < static_cast<size_t>(filecol)
                        ? filecol - static_cast<int>(name.size())
                        : 1;
          first = false;
          fprintf(file, "%*c%s\n", width, ' ', object->name().c_str());
        }
    }
}

namespace
{

// The link's record of its inputs; one link per process.
Cross_reference_table&
link_cross_reference_table()
{
  // A function-local static is built on first call, so every hook below shares the one table.
  static Cross_reference_table table;
  return table;
}

bool
cross_reference_wanted()
{
  const General_options& options = link_parameters->options();
  // Either --cref or --print-symbol-counts makes the archive hooks record boundaries.
  return options.cref() || options.user_set_print_symbol_counts();
}

} // namespace

void
cross_reference_record_object(Object* object)
{
  link_cross_reference_table().record_object(object);
}

void
cross_reference_add_archive_start(Archive* archive)
{
  if (cross_reference_wanted())
    link_cross_reference_table().add_archive_start(archive);
}

void
cross_reference_add_archive_stop(Archive* archive)
{
  if (cross_reference_wanted())
    link_cross_reference_table().add_archive_stop(archive);
}

void
cross_reference_write_symbol_counts(const Global_symbol_table* symtab)
{
  // The option check and the output-file handling happen inside write_symbol_counts.
  link_cross_reference_table().write_symbol_counts(symtab);
}

void
cross_reference_print_table(const Global_symbol_table* symtab, FILE* file)
{
  link_cross_reference_table().print_cross_reference_table(symtab, file);
}

} // namespace quarn
