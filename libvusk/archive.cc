// Archives: the member headers, the symbol index in both widths, the
// long-name table, thin archives (members are files of their own) and the
// members of archives nested in thin archives.
#include <cerrno>
#include <cstring>

#include "common/filenames.h"
#include "libvusk/internal.h"

namespace quarn
{
namespace vusk_impl
{

namespace
{

// Each member header is 60 bytes: a 16-byte name, a 10-byte decimal size at offset 48, and a
// two-byte terminator at 58.
const uint64_t header_size = 60;

// A decimal field of the header; false when it holds anything else.
bool
decimal_field(const unsigned char* p, size_t n, uint64_t* value)
{
  // Skips leading spaces, collects digits, then accepts only trailing spaces; "  42      " gives
  // 42, while "4 2" fails.
  uint64_t v = 0;
  size_t i = 0;
  while (i < n && p[i] == ' ')
    ++i;
  size_t digits = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i, ++digits)
    {
      // Stops before v * 10 + 9 could exceed UINT64_MAX, so an overlong field fails instead of
      // wrapping.
      if (v > (UINT64_MAX - 9) / 10)
        return false;
      v = v * 10 + (p[i] - '0');
    }
  for (; i < n; ++i)
    if (p[i] != ' ')
      return false;
  *value = v;
  // A field of only spaces still stores 0 but reports failure, because no digit was seen.
  return digits != 0;
}

uint64_t
read_be(const unsigned char* p, int n)
{
  // Big-endian: bytes 00 00 01 02 with N of 4 give 0x102, which is 258.
  uint64_t v = 0;
  for (int i = 0; i < n; ++i)
    v = (v << 8) | p[i];
  return v;
}

// True when the 16-byte name field starts with TEXT and only spaces follow it; "//" does not match
// "/" because its second slash is not a space.
bool
field_is(const unsigned char* name, const char* text)
{
  size_t n = strlen(text);
  if (memcmp(name, text, n) != 0)
    return false;
  for (size_t i = n; i < 16; ++i)
    if (name[i] != ' ')
      return false;
  return true;
}

// Reads the symbol index at DATA (SIZE bytes), with offsets of WIDTH bytes.
bool
read_armap(vusk_file_data* d, const unsigned char* data, uint64_t size, int width)
{
  // The layout is a WIDTH-byte count, then COUNT offsets of WIDTH bytes each, then that many
  // NUL-terminated names in the same order.
  if (size < static_cast<uint64_t>(width))
    return fail(vusk_error_malformed_archive);
  uint64_t count = read_be(data, width);
  // Dividing keeps count * width from overflowing; with size 20 and width 4, at most 4 offsets
  // fit.
  if (count > (size - width) / width)
    return fail(vusk_error_malformed_archive);
  const unsigned char* offsets = data + width;
  const char* names = reinterpret_cast<const char*>(offsets + count * width);
  const char* end = reinterpret_cast<const char*>(data + size);
  d->armap.reserve(count);
  for (uint64_t i = 0; i < count; ++i)
    {
      // Each name must end before the section does; a missing NUL fails the whole index.
      const void* nul = memchr(names, 0, end - names);
      if (nul == nullptr)
        return fail(vusk_error_malformed_archive);
      vusk_armap_entry e;
      e.name = names;
      // vusk_get_elt_at_index later passes this value to open_member as a member header offset.
      e.file_offset = read_be(offsets + i * width, width);
      d->armap.push_back(e);
      names = static_cast<const char*>(nul) + 1;
    }
  return true;
}

// Path of a thin archive's member NAME, relative to the archive's
// directory unless absolute.
std::string
member_path(const char* archive, const std::string& name)
{
  // Otherwise keeps the archive's directory part, including its trailing slash; "lib/a.a" with
  // "x.o" gives "lib/x.o".
  if (!name.empty() && name[0] == '/')
    return name;
  const char* base = lbasename(archive);
  return std::string(archive, base - archive) + name;
}

}  // namespace

bool
read_member_header(vusk* archive, uint64_t offset, Member_header* h)
{
  vusk_file_data* d = archive->data;
  // Written so that offset + 60 is never formed; an offset past the end, or less than 60 bytes
  // from it, fails.
  if (offset > d->size || d->size - offset < header_size)
    return fail(vusk_error_malformed_archive);
  const unsigned char* p = d->contents + offset;
  if (p[58] != '`' || p[59] != '\n')
    return fail(vusk_error_malformed_archive);
  uint64_t size;
  if (!decimal_field(p + 48, 10, &size))
    return fail(vusk_error_malformed_archive);
  h->header_offset = offset;
  h->data_offset = offset + header_size;
  h->size = size;
  h->nested = false;
  h->nested_origin = 0;
  // Symbol-index and long-name members are always checked against the archive's own size, thin or
  // not.
  bool special = p[0] == '/' && (field_is(p, "/") || field_is(p, "//") || field_is(p, "/SYM64/"));
  // In a thin archive, an ordinary member's size describes an external file, so it does not have
  // to fit here.
  if (!special && (!d->thin) && (size > d->size - h->data_offset))
    return fail(vusk_error_malformed_archive);
  if (special && size > d->size - h->data_offset)
    return fail(vusk_error_malformed_archive);

  // A slash followed by a digit gives an offset into the long-name table.
  if (p[0] == '/' && p[1] >= '0' && p[1] <= '9')
    {
      // "/N" or, in thin archives, "/N:ORIGIN".
      uint64_t off = 0;
      int i = 1;
      while (i < 16 && p[i] >= '0' && p[i] <= '9')
        {
          off = off * 10 + (p[i] - '0');
          ++i;
        }
      // In a thin archive, "/24:1056" gives name offset 24 and nested_origin 1056, where the
      // member's header sits inside the nested archive.
      if (d->thin && i < 16 && p[i] == ':')
        {
          uint64_t origin = 0;
          ++i;
          int digits = 0;
          while (i < 16 && p[i] >= '0' && p[i] <= '9')
            {
              origin = origin * 10 + (p[i] - '0');
              ++i;
              ++digits;
            }
          if (digits == 0)
            return fail(vusk_error_malformed_archive);
          h->nested = true;
          h->nested_origin = origin;
        }
      // The long-name table must already have been read by read_archive; otherwise any long name
      // fails.
      if (d->long_names == nullptr || off >= d->long_names_size)
        return fail(vusk_error_malformed_archive);
      const char* s = d->long_names + off;
      const char* e = d->long_names + d->long_names_size;
      const char* q = s;
      // An entry ends at a newline or NUL, and one trailing slash is dropped, so "long_name.o/\n"
      // yields "long_name.o".
      while (q < e && *q != '\n' && *q != '\0')
        ++q;
      if (q > s && q[-1] == '/')
        --q;
      h->name.assign(s, q - s);
    }
  else
    {
      // A short name ends at its first slash; special names keep the whole field, and a full
      // 16-byte field has its trailing spaces trimmed, so "//" stays "//".
      int n = 0;
      while (n < 16 && p[n] != '/')
        ++n;
      if (special)
        n = 16;
      h->name.assign(reinterpret_cast<const char*>(p), n);
      if (n == 16)
        while (!h->name.empty() && h->name.back() == ' ')
          h->name.pop_back();
    }
  return true;
}

bool
read_archive(vusk* file)
{
  vusk_file_data* d = file->data;
  // Members begin after the first 8 bytes, which this loop does not inspect.
  uint64_t offset = 8;
  while (offset < d->size)
    {
      Member_header h;
      if (!read_member_header(file, offset, &h))
        return false;
      const unsigned char* name = d->contents + offset;
      // Only leading special members are consumed; the first ordinary member ends the loop, and
      // its offset becomes first_member_offset.
      if (field_is(name, "/") || field_is(name, "/SYM64/"))
        {
          // A second character of 'S' marks "/SYM64/", whose offsets are 8 bytes wide.
          if (!read_armap(d, d->contents + h.data_offset, h.size, name[1] == 'S' ? 8 : 4))
            return false;
        }
      else if (field_is(name, "//"))
        {
          // The table points into the archive contents, and read_member_header resolves "/N" names
          // through it.
          d->long_names = reinterpret_cast<const char*>(d->contents + h.data_offset);
          d->long_names_size = h.size;
        }
      else
        break;
      // Member data is padded to an even length; a 13-byte member with data at 68 puts the next
      // header at 82.
      offset = h.data_offset + h.size + (h.size & 1);
    }
  d->first_member_offset = offset;
  // VUSK_HAS_SYMS is set only when at least one index entry was read.
  file->flags |= d->armap.empty() ? 0 : VUSK_HAS_SYMS;
  return true;
}

// The member whose header is at OFFSET, as a new handle.
static vusk*
open_member(vusk* archive, uint64_t offset)
{
  vusk_file_data* d = archive->data;
  Member_header h;
  if (!read_member_header(archive, offset, &h))
    return nullptr;
  // A thin archive holds no member data, so the next header follows this one directly.
  uint64_t next = d->thin ? h.data_offset : h.data_offset + h.size + (h.size & 1);
  vusk* member;
  if (!d->thin)
    member = open_view(d->map, d->origin + h.data_offset, h.size, h.name, archive);
  else
    {
      std::string path = member_path(archive->filename, h.name);
      std::shared_ptr<Mapped_file> map;
      // Maps of nested archives are cached in d->nested by path, so their members share one
      // mapping; plain member files are mapped again on each open.
      auto it = d->nested.find(path);
      if (it != d->nested.end())
        map = it->second;
      else
        {
          map = Mapped_file::open(path.c_str());
          if (map == nullptr)
            return nullptr;
          if (h.nested)
            d->nested[path] = map;
        }
      if (!h.nested)
        member = open_view(map, 0, map->size(), path, archive);
      else
        {
          // The member header inside the nested archive.
          uint64_t o = h.nested_origin;
          // These are the same bounds, terminator and size checks as in read_member_header,
          // applied to the nested archive's bytes at the origin.
          if (o > map->size() || map->size() - o < header_size)
            {
              fail(vusk_error_malformed_archive);
              return nullptr;
            }
          uint64_t size;
          const unsigned char* p = map->data() + o;
          if (p[58] != '`' || p[59] != '\n' || !decimal_field(p + 48, 10, &size)
              || size > map->size() - o - header_size)
            {
              fail(vusk_error_malformed_archive);
              return nullptr;
            }
          // The name stops at a slash or a space, so "foo.o/" gives "foo.o", and the handle is
          // named "path(foo.o)".
          int n = 0;
          while (n < 16 && p[n] != '/' && p[n] != ' ')
            ++n;
          std::string name(reinterpret_cast<const char*>(p), n);
          member = open_view(map, o + header_size, size, path + "(" + name + ")", archive);
        }
    }
  // Recorded so that vusk_openr_next_archived_file can continue from this member.
  member->data->member_header_offset = offset;
  member->data->member_next_offset = next;
  return member;
}

}  // namespace vusk_impl
}  // namespace quarn

using namespace quarn::vusk_impl;

vusk*
vusk_openr_next_archived_file(vusk* archive, vusk* previous)
{
  if (archive->format != vusk_archive)
    {
      fail(vusk_error_invalid_operation);
      return nullptr;
    }
  vusk_file_data* d = archive->data;
  // A null previous starts at the first ordinary member; otherwise iteration continues where
  // previous ended.
  uint64_t offset = previous == nullptr ? d->first_member_offset : previous->data->member_next_offset;
  if (offset >= d->size)
    {
      fail(vusk_error_no_more_archived_files);
      return nullptr;
    }
  // A lone padding byte at the end is no member.
  if (d->size - offset == 1 && d->contents[offset] == '\n')
    {
      fail(vusk_error_no_more_archived_files);
      return nullptr;
    }
  return open_member(archive, offset);
}

symindex
vusk_get_next_mapent(vusk* archive, symindex previous, vusk_armap_entry** entry)
{
  vusk_file_data* d = archive->data;
  // A negative previous starts at entry 0; past the last entry, or for a non-archive, it returns
  // -1 and leaves *entry untouched.
  symindex next = previous < 0 ? 0 : previous + 1;
  if (archive->format != vusk_archive || static_cast<size_t>(next) >= d->armap.size())
    return -1;
  *entry = &d->armap[next];
  return next;
}

vusk*
vusk_get_elt_at_index(vusk* archive, symindex index)
{
  vusk_file_data* d = archive->data;
  if (index < 0 || static_cast<size_t>(index) >= d->armap.size())
    {
      fail(vusk_error_invalid_operation);
      return nullptr;
    }
  uint64_t offset = d->armap[index].file_offset;
  // Members are cached by header offset, so symbols defined in one member share a handle; a failed
  // open is not cached and is tried again.
  auto it = d->elements.find(offset);
  if (it != d->elements.end())
    return it->second;
  vusk* member = open_member(archive, offset);
  if (member != nullptr)
    d->elements[offset] = member;
  return member;
}
