// After the output is written: the build-id record of the output, the walk
// that hands the written file's bytes to a digest, and writes into the
// file at a position (the note's descriptor goes in last).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "libvusk/internal.h"

using quarn::vusk_impl::fail;

void
vusk_elf_set_build_id(vusk* output, const char* style, vusk_section* note,
                      vusk_after_write_fn after_write)
{
  vusk_file_data* d = output->data;
  d->build_id_style = style != nullptr ? style : "";
  d->build_id_section = note;
  d->after_write = after_write;
}

const char*
vusk_elf_build_id_style(const vusk* output)
{
  return output->data->build_id_section != nullptr ? output->data->build_id_style.c_str() : nullptr;
}

vusk_section*
vusk_elf_build_id_section(const vusk* output)
{
  return output->data->build_id_section;
}

bool
vusk_elf_checksum_contents(vusk* output, vusk_checksum_add_fn add, void* context)
{
  // The written file, mapped: its bytes go to the digest without a copy.
  std::shared_ptr<quarn::vusk_impl::Mapped_file> map
      = quarn::vusk_impl::Mapped_file::open(output->filename);
  if (map == nullptr)
    return false;
  const uint64_t block = uint64_t(1) << 20;
  for (uint64_t at = 0; at < map->size(); at += block)
    add(map->data() + at, static_cast<size_t>(std::min(block, map->size() - at)), context);
  return true;
}

bool
vusk_seek(vusk* output, uint64_t position)
{
  output->data->write_position = position;
  return true;
}

size_t
vusk_bwrite(const void* data, size_t size, vusk* output)
{
  int fd = open(output->filename, O_WRONLY);
  if (fd < 0)
    {
      fail(vusk_error_system_call);
      return 0;
    }
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < size)
    {
      ssize_t n = pwrite(fd, p + done, size - done,
                         static_cast<off_t>(output->data->write_position + done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        {
          fail(vusk_error_system_call);
          break;
        }
      done += static_cast<size_t>(n);
    }
  if (close(fd) != 0 && done == size)
    {
      fail(vusk_error_system_call);
      done = 0;
    }
  output->data->write_position += done;
  return done;
}
