// Files that stand for what a linker plugin claimed: made in memory, with
// one code section and the symbols the plugin reports, and where the
// bytes of a claimed input lie for the plugin to read.
#include <cstdlib>
#include <cstring>
#include <string>

#include "elf/elf.h"
#include "libvusk/internal.h"

using namespace quarn::vusk_impl;

vusk*
vusk_create_dummy(const char* name, const vusk* like)
{
  if (name == nullptr || like == nullptr)
    {
      fail(vusk_error_invalid_operation);
      return nullptr;
    }
  vusk* file = new vusk();
  file->data = new vusk_file_data();
  vusk_file_data* d = file->data;
  d->name = name;
  file->filename = d->name.c_str();
  file->target = like->target != nullptr ? like->target : default_target();
  file->format = vusk_object;
  if (like->data != nullptr && like->data->elf_size != 0)
    {
      d->elf_size = like->data->elf_size;
      d->big_endian = like->data->big_endian;
      d->e_machine = like->data->e_machine;
      d->e_flags = like->data->e_flags;
    }
  else
    {
      d->elf_size = file->target->arch_size;
      d->big_endian = file->target->big_endian;
      d->e_machine = static_cast<uint16_t>(file->target->machine);
    }
  d->e_type = quarn::elf::ET_REL;
  // Nothing to read: the table is what the plugin reports.
  d->symtab_read = true;
  d->dynsym_read = true;
  return file;
}

vusk_section*
vusk_dummy_section(vusk* file, const char* name, unsigned int flags)
{
  if (vusk_section* s = vusk_get_section_by_name(file, name))
    return s;
  // Made as an output's sections are, but an input's: no output section
  // yet, numbered in order.
  vusk_section* s = vusk_make_section_anyway_with_flags(file, name, flags);
  s->output_section = nullptr;
  s->index = file->section_count;
  return s;
}

void*
vusk_alloc(vusk* file, size_t size)
{
  if (file == nullptr || file->data == nullptr)
    {
      fail(vusk_error_invalid_operation);
      return nullptr;
    }
  // A deque of strings keeps every block in place as more are made.
  file->data->owned_names.emplace_back(size, '\0');
  return file->data->owned_names.back().data();
}

bool
vusk_set_symtab(vusk* file, const vusk_symbol* symbols, unsigned int count)
{
  if (file == nullptr || file->data == nullptr)
    return fail(vusk_error_invalid_operation);
  vusk_file_data* d = file->data;
  d->symtab.assign(symbols, symbols + count);
  d->symtab_read = true;
  d->symtab_bad = false;
  if (count != 0)
    file->flags |= VUSK_HAS_SYMS;
  return true;
}

bool
vusk_plugin_input_place(const vusk* file, const char** path, uint64_t* offset, uint64_t* size)
{
  const vusk_file_data* d = file != nullptr ? file->data : nullptr;
  if (d == nullptr || d->map == nullptr)
    return fail(vusk_error_invalid_operation);
  // The outermost file over the same mapping is the one on disk.
  const vusk* f = file;
  while (f->my_archive != nullptr && f->my_archive->data != nullptr
         && f->my_archive->data->map == d->map)
    f = f->my_archive;
  *path = f->data->name.c_str();
  *offset = d->origin;
  *size = d->size;
  return true;
}
