// Opening and closing handles, recognising what a file is, and section
// contents.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "elf/file.h"
#include "libvusk/internal.h"

using namespace quarn::vusk_impl;

namespace quarn
{
namespace vusk_impl
{

// Only a real mapping is unmapped; an empty file has no mapping and null data.
Mapped_file::~Mapped_file()
{
  if (this->mapped_)
    munmap(const_cast<unsigned char*>(this->data_), this->size_);
}

std::shared_ptr<Mapped_file>
Mapped_file::open(const char* path)
{
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    {
      fail(vusk_error_system_call);
      return nullptr;
    }
  struct stat st;
  if (fstat(fd, &st) != 0)
    {
      // errno is saved around close so that vusk_errmsg reports the failing fstat, not close.
      int saved = errno;
      close(fd);
      errno = saved;
      fail(vusk_error_system_call);
      return nullptr;
    }
  std::shared_ptr<Mapped_file> m(new Mapped_file);
  // mmap rejects length 0, so an empty file gets a Mapped_file with null data and size 0.
  if (st.st_size > 0)
    {
      void* p = mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (p == MAP_FAILED)
        {
          int saved = errno;
          close(fd);
          errno = saved;
          fail(vusk_error_system_call);
          return nullptr;
        }
      m->data_ = static_cast<const unsigned char*>(p);
      m->size_ = st.st_size;
      m->mapped_ = true;
    }
  // The mapping stays valid after the descriptor is closed.
  close(fd);
  return m;
}

// Always returns a handle; format says whether the bytes were recognised, and why_unrecognised
// says why not.
vusk*
open_view(const std::shared_ptr<Mapped_file>& map, uint64_t origin, uint64_t length,
          const std::string& name, vusk* archive)
{
  vusk* file = new vusk();
  file->data = new vusk_file_data();
  vusk_file_data* d = file->data;
  d->map = map;
  d->origin = origin;
  // Contents point into the shared mapping, which D->map keeps alive for as long as this handle
  // exists.
  d->contents = map->data() + origin;
  d->size = length;
  d->name = name;
  file->filename = d->name.c_str();
  file->my_archive = archive;
  file->target = default_target();
  file->format = vusk_unknown;

  static const char armag[] = "!<arch>\n";
  static const char thinmag[] = "!<thin>\n";
  // The caller's error code is restored before returning, so opening changes it only through
  // why_unrecognised.
  vusk_error_type saved = vusk_get_error();
  if (length >= 8 && (memcmp(d->contents, armag, 8) == 0 || memcmp(d->contents, thinmag, 8) == 0))
    {
      // Byte 2 is 't' only in "!<thin>\n", so it tells thin archives from normal ones.
      d->thin = d->contents[2] == 't';
      if (read_archive(file))
        file->format = vusk_archive;
    }
  else if (elf::has_elf_magic(d->contents, length))
    {
      if (read_elf(file))
        file->format = d->e_type == elf::ET_CORE ? vusk_core : vusk_object;
    }
  else
    vusk_set_error(vusk_error_file_not_recognized);
  // A file that is not recognised still opens; the format checks report
  // why.
  if (file->format == vusk_unknown)
    {
      d->why_unrecognised = vusk_get_error();
      // A reader that failed without setting an error still records "not recognised".
      if (d->why_unrecognised == vusk_error_no_error)
        d->why_unrecognised = vusk_error_file_not_recognized;
    }
  vusk_set_error(saved);
  return file;
}

// Requires the section's bounds to have been checked by read_elf. The NUL is searched for only in
// the section's remaining bytes: with size 10 and offset 9, just one byte is searched.
const char*
string_at(const vusk_file_data* d, unsigned int strtab, uint64_t offset)
{
  if (strtab >= d->shdrs.size())
    return nullptr;
  const vusk_file_data::Shdr_info& s = d->shdrs[strtab];
  if (s.type == elf::SHT_NOBITS || offset >= s.size)
    return nullptr;
  const char* p = reinterpret_cast<const char*>(d->contents + s.offset + offset);
  if (memchr(p, 0, s.size - offset) == nullptr)
    return nullptr;
  return p;
}

}  // namespace vusk_impl
}  // namespace quarn

vusk*
vusk_openr(const char* filename, const char* target)
{
  // "plugin" is accepted without lookup; any other target name must be a known target.
  if (target != nullptr && strcmp(target, "plugin") != 0 && vusk_find_target(target) == nullptr)
    {
      fail(vusk_error_invalid_target);
      return nullptr;
    }
  std::shared_ptr<Mapped_file> map = Mapped_file::open(filename);
  if (map == nullptr)
    return nullptr;
  vusk* file = open_view(map, 0, map->size(), filename, nullptr);
  // Only ELF objects are checked. A named target that differs in size or byte order, or in machine
  // when its machine is nonzero, marks the file unknown with wrong_format, but the handle is still
  // returned.
  if (target != nullptr && file->format == vusk_object && strcmp(target, "plugin") != 0)
    {
      const vusk_target* t = vusk_find_target(target);
      if (t->arch_size != file->target->arch_size || t->big_endian != file->target->big_endian
          || (t->machine != 0 && t->machine != file->target->machine))
        {
          file->format = vusk_unknown;
          file->data->why_unrecognised = vusk_error_wrong_format;
        }
    }
  return file;
}

bool
vusk_close(vusk* file)
{
  // Null is accepted. Cached member handles are closed before the archive's data is freed.
  if (file == nullptr)
    return true;
  for (auto& e : file->data->elements)
    vusk_close(e.second);
  delete file->data;
  delete file;
  return true;
}

bool
vusk_check_format_matches(vusk* file, vusk_format format, char*** matching)
{
  if (matching != nullptr)
    *matching = nullptr;
  // The handle's format never changes here, so a match returns true at once.
  if (file->format == format)
    return true;
  // An unrecognised file reports the reason saved when it was opened; a recognised file of another
  // format reports only "not recognised".
  if (file->format == vusk_unknown)
    {
      return fail(file->data->why_unrecognised);
    }
  return fail(vusk_error_file_not_recognized);
}

bool
vusk_check_format(vusk* file, vusk_format format)
{
  return vusk_check_format_matches(file, format, nullptr);
}

int
vusk_get_arch_size(vusk* file)
{
  // elf_size is set only by the ELF reader, so archives and unknown files give -1.
  if (file->data->elf_size != 0)
    return file->data->elf_size;
  return -1;
}

const char*
vusk_core_file_failing_command(vusk* file)
{
  (void) file;
  return nullptr;
}

vusk_section*
vusk_get_section_by_name(vusk* file, const char* name)
{
  for (vusk_section* s = file->sections; s != nullptr; s = s->next)
    if (strcmp(s->name, name) == 0)
      return s;
  return nullptr;
}

void
vusk_map_over_sections(vusk* file, void (*fn)(vusk*, vusk_section*, void*), void* arg)
{
  for (vusk_section* s = file->sections; s != nullptr; s = s->next)
    fn(file, s, arg);
}

bool
vusk_get_section_contents(vusk* file, vusk_section* section, void* location, uint64_t offset,
                          uint64_t count)
{
  // Written as two comparisons so that offset+count cannot overflow.
  if (offset > section->size || count > section->size - offset)
    return fail(vusk_error_bad_value);
  vusk_file_data* d = file->data;
  if ((section->flags & SEC_IN_MEMORY) != 0)
    {
      auto it = d->memory_contents.find(section);
      // A missing or short in-memory buffer reads as zeros instead of failing.
      if (it == d->memory_contents.end() || it->second.size() < offset + count)
        memset(location, 0, count);
      else
        memcpy(location, it->second.data() + offset, count);
      return true;
    }
  if ((section->flags & SEC_HAS_CONTENTS) == 0)
    {
      memset(location, 0, count);
      return true;
    }
  auto made = d->made_contents.find(section);
  if (made != d->made_contents.end())
    {
      // offset+count is at most the section size, so resizing to that size (zero-filled) is always
      // enough.
      if (made->second.size() < offset + count)
        made->second.resize(section->size);
      memcpy(location, made->second.data() + offset, count);
      return true;
    }
  // A linker-created section with no made contents yet reads as zeros.
  if ((file->flags & VUSK_LINKER_CREATED) != 0)
    {
      // A section of a file the link made, not filled yet.
      memset(location, 0, count);
      return true;
    }
  // Checked when the file was read: filepos + size lies inside the file.
  memcpy(location, d->contents + section->filepos + offset, count);
  return true;
}

bool
vusk_malloc_and_get_section(vusk* file, vusk_section* section, unsigned char** buffer)
{
  *buffer = nullptr;
  // At least one byte is allocated, so null can only mean an allocation failure, even for empty
  // sections.
  unsigned char* p = static_cast<unsigned char*>(malloc(section->size == 0 ? 1 : section->size));
  if (p == nullptr)
    return fail(vusk_error_no_memory);
  if (!vusk_get_section_contents(file, section, p, 0, section->size))
    {
      free(p);
      return false;
    }
  *buffer = p;
  return true;
}
