/*
 * Reads Unix ar archives, both regular and thin, and adds to the link only the members that
 * resolve symbols the link still needs; it also handles lib groups of separate objects.
 * queue_archive_symbols builds an Archive and loads its symbol index and extended name table, then
 * queues an Add_archive_symbols task. When that task runs, add_needed_members makes repeated
 * passes over the index, asking member_needed_for about each entry and calling include_member for
 * members that are needed. include_member uses a member read ahead into members_ if there is one;
 * otherwise it builds the object through member_object and get_file_and_offset. Lib groups follow
 * a separate path: one Read_symbols task per member fills a Lib_group slot, and
 * Add_lib_group_symbols then runs Lib_group::add_symbols. All of this code updates the shared
 * archive_statistics counters.
 */
#include "linker/input/archive.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "linker/core/dirsearch.h"
#include "linker/core/errors.h"
#include "linker/core/fileread.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/incremental/incremental.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/input/readsyms.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/script/script.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// --stats counters; all updates run in the symbol-adding chain.
struct Archive_statistics
{
  // Incremented on every add_needed_members call, including whole-archive ones and group rescans.
  unsigned int archives = 0;
  // Gets index_member_count_ for an indexed archive, or one per member offset walked by
  // add_every_member.
  unsigned int members = 0;
  // Bumped at the start of each include_member call, before it is known whether the member loads.
  unsigned int loaded_members = 0;
  // The three lib-group counters are updated by Lib_group::add_symbols, include_member and
  // count_whole_group.
  unsigned int lib_groups = 0;
  unsigned int lib_group_members = 0;
  unsigned int lib_group_loaded_members = 0;
};

// The only instance. It has no lock, so it relies on every update running in the one symbol-adding
// chain.
Archive_statistics archive_statistics;

// Length of the archive's leading magic string. The first member header starts at this offset.
const off_t armag_size = 8;

// Reads a decimal field of LEN bytes by strtol rules; trailing blanks are
// dropped and the rest must be consumed.
bool
parse_decimal_field(const unsigned char* field, size_t len, long long* value)
{
  // Room for 23 characters plus the terminator. Callers here pass 10-byte fields.
  char buf[24];
  quarn_assert(len < sizeof buf);
  std::memcpy(buf, field, len);
  buf[len] = '\0';
  size_t end = len;
  // Drops the blank padding so that strtoll sees only digits: "1234      " becomes "1234".
  while (end > 0 && buf[end - 1] == ' ')
    --end;
  buf[end] = '\0';
  // A field of blanks only reads as zero.
  if (end == 0)
    {
      *value = 0;
      return true;
    }
  errno = 0;
  char* rest;
  long long v = std::strtoll(buf, &rest, 10);
  // Rejects leftover characters ("12a" stops at 'a'), overflow, negative values and a field with
  // no digits. strtoll itself skips leading blanks, so " 12" is accepted.
  if (*rest != '\0' || errno != 0 || v < 0 || rest == buf)
    return false;
  *value = v;
  return true;
}

off_t
round_even(off_t off)
{
  // Rounds up to the 2-byte alignment of member headers: 61 becomes 62, and 62 stays 62.
  return (off + 1) & ~static_cast<off_t>(1);
}

} // namespace

// Walks member headers from the first member, skipping the symbol index and
// the extended name table.
class Archive::Member_header_cursor
{
 public:
  // Reads the first header at once, so header_offset() and member_name() are valid unless at_end()
  // is already true.
  Member_header_cursor(Archive* archive, off_t offset)
    : archive_(archive), offset_(offset), header_offset_(-1), size_(0)
  {
    this->read_next();
  }

  // read_next sets offset_ to the file size on every error, so any failure ends the walk here.
  bool at_end() const { return this->offset_ >= this->filesize(); }
  off_t header_offset() const { return this->header_offset_; }
  const std::string& member_name() const { return this->name_; }

  void advance()
  {
    if (this->at_end())
      return;
    // A thin archive stores no member data after the header, so only the header is stepped over.
    // For a regular archive, a member whose data ends on an odd offset is followed by one pad
    // byte, which round_even skips.
    off_t next = this->header_offset_ + header_size;
    if (!this->archive_->is_thin())
      next += this->size_;
    this->offset_ = round_even(next);
    this->read_next();
  }

 private:
  off_t filesize() const { return this->archive_->input_file()->file().filesize(); }

  // Loops only to step over the special tables. It stops at the first ordinary member or at the
  // end of the file.
  void read_next()
  {
    while (true)
      {
        off_t filesize = this->filesize();
        if (this->offset_ >= filesize)
          {
            this->offset_ = filesize;
            return;
          }
        // Fewer bytes than a full header remain. This is reported once, and the walk ends.
        if (filesize - this->offset_ < header_size)
          {
            report_error(_("%s: short archive header at %zu"),
                         this->archive_->input_file()->filename().c_str(),
                         static_cast<size_t>(this->offset_));
            this->offset_ = filesize;
            return;
          }
        off_t nested;
        off_t size = this->archive_->read_member_header(this->offset_, &this->name_, &nested);
        // read_member_header has already reported the problem.
        if (size < 0)
          {
            this->offset_ = filesize;
            return;
          }
        this->header_offset_ = this->offset_;
        this->size_ = size;
        // parse_member_header maps the 32-bit index to an empty name, the extended name table to
        // "/" and the 64-bit index to "/SYM64/".
        if (this->name_.empty() || this->name_ == "/" || this->name_ == "/SYM64/")
          {
            // The index and name tables always carry their data.
            this->offset_ = round_even(this->offset_ + header_size + size);
            continue;
          }
        return;
      }
  }

  // offset_ is the header being read or the file size once the walk has ended. header_offset_
  // stays -1 until a member is found. size_ is that member's data size from its header.
  Archive* archive_;
  off_t offset_;
  off_t header_offset_;
  off_t size_;
  std::string name_;
};

// included_member_ and included_all_members_ start false and are only ever set to true.
// include_member and add_every_member read them to decide how to proceed.
Archive::Archive(const std::string& name, Input_file* input_file, bool is_thin,
                 Directory_search* dirpath, const Task* task)
  : Library_base(task), name_(name), input_file_(input_file), is_thin_(is_thin),
    included_member_(false), dirpath_(dirpath), index_member_count_(0), no_export_(false),
    included_all_members_(false)
{
  // no_export_ is copied onto every object built by member_object. It is only set when the options
  // are available.
  if (link_parameters != nullptr && link_parameters->options_valid())
    this->no_export_ = link_parameters->options().is_excluded_library(input_file->found_name());
}

Archive::~Archive()
{
  // Members read ahead but never included were not added to the link.
  for (auto& entry : this->members_)
    {
      // members_ holds only read-ahead members that were never included: include_member erases
      // each entry it takes, so nothing is freed twice.
      delete entry.second.sd;
      delete entry.second.object;
    }
  // Nested archives' files stay alive: their members' objects use them.
  for (auto& entry : this->nested_archives_)
    delete entry.second;
}

Timespec
Archive::modification_time()
{
  return this->input_file_->file().modification_time();
}

std::string
Archive::file_name() const
{
  return this->input_file_->filename();
}

// Visits the index names of members that add_needed_members never selected. Selection is tracked
// by header offset in selected_offsets_.
void
Archive::visit_unused_symbols(Symbol_visitor_base* visitor)
{
  for (size_t i = 0; i < this->symbols_.size(); ++i)
    if (this->selected_offsets_.count(this->symbols_[i].member_offset) == 0)
      visitor->visit(this->symbol_name(i));
}

// Returns the member's data size, or -1 after reporting an error. The name sits in bytes 0–15, the
// decimal size in bytes 48–57, and the two closing magic bytes at 58–59.
off_t
Archive::parse_member_header(const unsigned char* header, off_t header_offset,
                             std::string* member_name, off_t* nested_offset) const
{
  const char* name = this->name_.c_str();
  size_t where = static_cast<size_t>(header_offset);
  if (nested_offset != nullptr)
    *nested_offset = 0;
  if (header[58] != 0x60 || header[59] != 0x0a)
    {
      report_error(_("%s: malformed archive header at %zu"), name, where);
      return -1;
    }
  long long size;
  if (!parse_decimal_field(header + 48, 10, &size))
    {
      report_error(_("%s: malformed archive header size at %zu"), name, where);
      return -1;
    }

  // A short name ends at a '/' within the 16-byte field, so "foo.o/" gives "foo.o". A NUL before
  // the slash is rejected.
  if (header[0] != '/')
    {
      const void* slash = std::memchr(header, '/', 16);
      const void* nul = std::memchr(header, '\0', 16);
      if (slash == nullptr || (nul != nullptr && nul < slash))
        {
          report_error(_("%s: malformed archive header name at %zu"), name, where);
          return -1;
        }
      member_name->assign(reinterpret_cast<const char*>(header),
                          static_cast<const unsigned char*>(slash) - header);
      return static_cast<off_t>(size);
    }
  // "/ " names the 32-bit symbol index.
  if (header[1] == ' ')
    {
      member_name->clear();
      return static_cast<off_t>(size);
    }
  if (std::memcmp(header, "/SYM64/", 7) == 0)
    {
      member_name->assign("/SYM64/");
      return static_cast<off_t>(size);
    }
  // "//" names the extended name table.
  if (header[1] == '/')
    {
      member_name->assign("/");
      return static_cast<off_t>(size);
    }

  // A long name: "/N" or "/N:M", then a blank.
  char buf[17];
  // Copies the digits after the leading '/' so that strtol stops inside the buffer.
  std::memcpy(buf, header + 1, 15);
  buf[15] = '\0';
  errno = 0;
  char* end;
  // n is a byte offset into extended_names_: "/123 " selects the entry starting at byte 123.
  long n = std::strtol(buf, &end, 10);
  long long m = 0;
  bool ok = end != buf && errno == 0 && n >= 0;
  // The ":M" suffix gives a member's header offset inside a nested archive. get_file_and_offset
  // uses it to descend into that archive.
  if (ok && *end == ':')
    {
      char* mstart = end + 1;
      long mv = std::strtol(mstart, &end, 10);
      ok = end != mstart && errno == 0 && mv >= INT32_MIN && mv <= INT32_MAX;
      m = static_cast<int32_t>(mv);
    }
  // The number must be followed by a blank and must fall inside the name table that
  // load_symbol_index loaded.
  if (!ok || *end != ' ' || static_cast<unsigned long>(n) >= this->extended_names_.size())
    {
      report_error(_("%s: bad extended name index at %zu"), name, where);
      return -1;
    }
  const char* entry = this->extended_names_.data() + n;
  size_t left = this->extended_names_.size() - n;
  // Each entry ends with "/\n": "long_name.o/\n" gives "long_name.o". An entry that is only a
  // newline, or one with no newline before the table ends, is rejected.
  const char* nl = static_cast<const char*>(std::memchr(entry, '\n', left));
  if (nl == nullptr || nl == entry || nl[-1] != '/')
    {
      report_error(_("%s: bad extended name entry at header %zu"), name, where);
      return -1;
    }
  member_name->assign(entry, nl - 1 - entry);
  if (nested_offset != nullptr)
    *nested_offset = static_cast<off_t>(m);
  return static_cast<off_t>(size);
}

// Callers check first that a full header fits before this offset. The view read here is fixed at
// header_size bytes.
off_t
Archive::read_member_header(off_t header_offset, std::string* member_name,
                            off_t* nested_offset)
{
  unsigned char header[header_size];
  this->input_file_->file().read_bytes(header_offset, header_size, header);
  const off_t size = this->parse_member_header(header, header_offset, member_name,
                                               nested_offset);
  // The members of an archive that is not thin lie inside it: a size past
  // its end would have every later member silently skipped.
  if (size >= 0 && !this->is_thin_
      && size > this->input_file_->file().filesize() - header_offset - header_size)
    {
      report_error(_("%s: member at %zu has size %lld, past the end of the archive"),
                   this->name_.c_str(), static_cast<size_t>(header_offset),
                   static_cast<long long>(size));
      return -1;
    }
  return size;
}

// Must run before any member is resolved, because long member names need extended_names_. The
// first header may be the index. The header after it may be the extended name table. Threaded
// links may then read every member ahead.
void
Archive::load_symbol_index()
{
  File_read& file = this->input_file_->file();
  off_t filesize = file.filesize();
  // A file holding only the magic, or less, has no members and nothing to load.
  if (filesize <= armag_size)
    return;
  if (filesize - armag_size < header_size)
    {
      report_error(_("%s: short archive header at %zu"), this->file_name().c_str(),
                   static_cast<size_t>(armag_size));
      return;
    }

  std::string member_name;
  off_t size = this->read_member_header(armag_size, &member_name, nullptr);
  if (size < 0)
    return;

  off_t next = armag_size;
  // An empty name is the 32-bit index, with 4-byte words. "/SYM64/" is the 64-bit index, with
  // 8-byte words.
  if (member_name.empty() || member_name == "/SYM64/")
    {
      // The index must lie inside the file before it is viewed.
      if (size > filesize - armag_size - header_size)
        {
          report_error(_("%s: bad archive symbol table names"), this->name_.c_str());
          return;
        }
      if (member_name.empty())
        this->parse_symbol_index<4>(size);
      else
        this->parse_symbol_index<8>(size);
      // Places the next header after the index data and its pad byte.
      next = round_even(armag_size + header_size + size);
    }
  else if (!this->input_file_->positional_options().whole_archive())
    report_error(_("%s: no archive symbol table (run ranlib)"), this->name_.c_str());

  // An archive may end right after its index: it then has no members.
  if (next >= filesize)
    return;
  if (filesize - next < header_size)
    {
      report_error(_("%s: short archive header at %zu"), this->file_name().c_str(),
                   static_cast<size_t>(next));
      return;
    }
  size = this->read_member_header(next, &member_name, nullptr);
  // With no index, next is still armag_size, so the first header is read a second time and may
  // itself be the name table.
  if (size >= 0 && member_name == "/")
    {
      if (size > filesize - next - header_size)
        {
          report_error(_("%s: bad extended name entry at header %zu"), this->name_.c_str(),
                       static_cast<size_t>(next));
          return;
        }
      // The table is copied into the archive so that names stay readable after the file's views
      // are cleared.
      this->extended_names_.resize(static_cast<size_t>(size));
      if (size > 0)
        file.read_bytes(next + header_size, size, &this->extended_names_[0]);
    }
  // A bad second header stops loading before any read-ahead.
  if (size < 0)
    return;

  const General_options& options = link_parameters->options();
  // Read-ahead runs only on threaded links with pre-reading turned on and no plugins loaded.
  if (options.threads() && options.preread_archive_symbols() && !options.has_plugins())
    this->read_ahead_members();
}

// Builds every member's object and reads its symbols now, keyed by header offset. include_member
// can then use the result without reading the file again.
void
Archive::read_ahead_members()
{
  for (Member_header_cursor c(this, armag_size); !c.at_end(); c.advance())
    {
      off_t offset = c.header_offset();
      Object* object = this->member_object(offset, nullptr);
      // member_object has already reported a member that is not ELF or could not be opened.
      if (object == nullptr)
        continue;
      Read_symbols_views* sd = new Read_symbols_views();
      object->read_symbols(sd);
      // A member that is a file of its own is held again when included.
      if (object->offset() == 0)
        object->file().unlock_file(this->task());
      // Replacing a slot frees whatever it held before, so walking the members twice does not
      // leak.
      Library_member& slot = this->members_[offset];
      delete slot.sd;
      delete slot.object;
      slot.object = object;
      slot.sd = sd;
      slot.arg_serial = 0;
    }
}

// The index is a big-endian count word, then count member header offsets of word_size bytes each,
// then that many NUL-terminated names.
template<int word_size>
void
Archive::parse_symbol_index(off_t size)
{
  const off_t data_offset = armag_size + header_size;
  File_read& file = this->input_file_->file();
  if (size < word_size)
    {
      report_error(_("%s: bad archive symbol table names"), this->name_.c_str());
      return;
    }
  const unsigned char* p = file.view_bytes(0, data_offset, size, false, false);

  // Reads the count big-endian: the bytes 00 00 00 03 give 3.
  uint64_t count = 0;
  for (int i = 0; i < word_size; ++i)
    count = (count << 8) | p[i];
  // The count must leave room for its offsets; it never sizes anything
  // larger than the index data holds.
  uint64_t room = (static_cast<uint64_t>(size) - word_size) / word_size;
  // A 64-bit count with any high bits set is rejected outright.
  if ((word_size == 8 && (count >> 32) != 0) || count > room)
    {
      report_error(_("%s: bad archive symbol table names"), this->name_.c_str());
      return;
    }
  const unsigned char* offsets = p + word_size;
  // Bytes before the names: a count of 3 with 4-byte words gives 4 + 12 = 16.
  uint64_t prefix = word_size + count * word_size;
  const char* names = reinterpret_cast<const char*>(p + prefix);
  size_t names_size = static_cast<size_t>(size - prefix);
  this->index_names_.assign(names, names_size);
  // A final NUL guards lookups of a names area that ran short.
  this->index_names_.push_back('\0');

  // Each entry pairs a name offset in index_names_ with the header offset of the member that
  // defines the name.
  this->symbols_.resize(static_cast<size_t>(count));
  size_t name_offset = 0;
  off_t last = -1;
  bool bad = false;
  for (uint64_t i = 0; i < count; ++i)
    {
      uint64_t member = 0;
      for (int j = 0; j < word_size; ++j)
        member = (member << 8) | offsets[i * word_size + j];
      if (name_offset >= names_size)
        {
          // No name is left for this entry or the ones after it.
          bad = true;
          this->symbols_.resize(static_cast<size_t>(i));
          break;
        }
      this->symbols_[i].name_offset = static_cast<uint32_t>(name_offset);
      this->symbols_[i].member_offset = static_cast<off_t>(member);
      // Counts runs of equal adjacent offsets, not distinct offsets: the offsets 8, 8, 200, 8
      // count as 3.
      if (i == 0 || static_cast<off_t>(member) != last)
        ++this->index_member_count_;
      last = static_cast<off_t>(member);
      // At worst strlen stops at the NUL appended above, so a name never runs past index_names_.
      name_offset += std::strlen(this->index_names_.data() + name_offset) + 1;
    }
  // name_offset past names_size means the last name ran into the guard NUL.
  if (bad || name_offset > names_size)
    report_error(_("%s: bad archive symbol table names"), this->name_.c_str());
  // checked_ runs parallel to symbols_. An entry is marked once add_needed_members has a final
  // answer for it.
  this->checked_.assign(this->symbols_.size(), false);
}

// Gives where a member's data lives. For a regular archive it is inside the archive, right after
// the header. For a thin archive, member_name is turned into a path, and the named file, or a
// member of a nested archive, is opened instead.
bool
Archive::get_file_and_offset(off_t header_offset, Input_file** input_file, off_t* data_offset,
                             off_t* data_size, std::string* member_name)
{
  off_t nested_offset;
  off_t size = this->read_member_header(header_offset, member_name, &nested_offset);
  if (size < 0)
    return false;
  *data_size = size;
  *input_file = this->input_file_;
  *data_offset = header_offset + header_size;
  if (!this->is_thin_)
    return true;

  // Resolves relative member paths against the archive's directory: member "a.o" of "lib/libx.a"
  // becomes "lib/a.o".
  if (!member_name->empty() && (*member_name)[0] != '/')
    {
      const std::string& own = this->input_file_->filename();
      size_t slash = own.rfind('/');
      if (slash != std::string::npos)
        member_name->insert(0, own, 0, slash + 1);
    }

  // Each nested archive is opened and indexed once, then cached by path. The lookup recurses with
  // the inner header offset M.
  if (nested_offset > 0)
    {
      Archive* nested;
      auto it = this->nested_archives_.find(*member_name);
      if (it != this->nested_archives_.end())
        nested = it->second;
      else
        {
          Input_file* file = new Input_file(member_name->c_str(),
                                            this->input_file_->positional_options());
          int dirindex = 0;
          // An open failure gives false with no outputs set beyond the defaults above, and the new
          // Input_file is freed.
          if (!file->open(*this->dirpath_, this->task(), &dirindex))
            {
              delete file;
              return false;
            }
          // A nested archive is opened as a regular, non-thin archive.
          nested = new Archive(*member_name, file, false, this->dirpath_, this->task());
          nested->load_symbol_index();
          this->nested_archives_[*member_name] = nested;
        }
      return nested->get_file_and_offset(nested_offset, input_file, data_offset, data_size,
                                         member_name);
    }

  // A plain thin member is the whole named file: its data offset is 0 and its size is the file's
  // size.
  Input_file* file = new Input_file(member_name->c_str(),
                                    this->input_file_->positional_options());
  int dirindex = 0;
  if (!file->open(*this->dirpath_, this->task(), &dirindex))
    {
      delete file;
      return false;
    }
  *input_file = file;
  *data_offset = 0;
  *data_size = file->file().filesize();
  return true;
}

// Returns the member's object, or null after reporting an error. punconfigured is passed straight
// to make_elf_object.
Object*
Archive::member_object(off_t header_offset, bool* punconfigured)
{
  Input_file* file;
  off_t data_offset;
  off_t data_size;
  std::string member_name;
  if (!this->get_file_and_offset(header_offset, &file, &data_offset, &data_size, &member_name))
    return nullptr;

  off_t avail = file->file().filesize() - data_offset;
  // Peeks at no more than 64 bytes, and no more than the member holds. A 20-byte member gives a
  // 20-byte view, and fewer than 4 bytes is never ELF.
  off_t read_size = avail < 64 ? avail : 64;
  if (read_size > data_size)
    read_size = data_size;
  const unsigned char* p = nullptr;
  bool is_elf = false;
  if (read_size >= 4)
    {
      p = file->file().view_bytes(data_offset, 0, read_size, true, false);
      is_elf = std::memcmp(p, "\177ELF", 4) == 0;
    }
  // Objects are named "archive(member)", for example "libx.a(a.o)".
  std::string object_name = this->file_name() + "(" + member_name + ")";
  Object* object = nullptr;
  if (is_elf)
    object = make_elf_object(object_name, file, data_offset, p, read_size, punconfigured);

  const General_options& options = link_parameters->options();
  // Plugins may claim even an ELF member. The ELF object built for it is then dropped in favour of
  // the plugin's object.
  if (options.has_plugins())
    {
      Pluginobj* claimed = options.plugin_registry()->claim_file(file, data_offset, data_size,
                                                                 object);
      if (claimed != nullptr)
        {
          delete object;
          return claimed;
        }
    }

  if (!is_elf)
    {
      if (options.has_plugins())
        report_error(_("%s: plugin failed to claim member %s at %zu"), this->name_.c_str(),
                     member_name.c_str(), static_cast<size_t>(header_offset));
      else
        report_error(_("%s: member %s at %zu is not an ELF object"), this->name_.c_str(),
                     member_name.c_str(), static_cast<size_t>(header_offset));
      // Only a member opened as a file of its own is unlocked and freed here. The archive's own
      // file stays.
      if (file != this->input_file_ && data_offset == 0)
        {
          file->file().unlock_file(this->task());
          delete file;
        }
      return nullptr;
    }

  if (object == nullptr)
    {
      if (file != this->input_file_ && data_offset == 0)
        {
          file->file().unlock_file(this->task());
          delete file;
        }
      return nullptr;
    }
  object->set_no_export(this->no_export_);
  return object;
}

// Returns false only when a member could not be configured for this link. The caller then stops,
// so the library can be retried in the next directory. A member that add_object refuses is
// discarded but still counts as success.
bool
Archive::include_member(Global_symbol_table* symtab, Output_layout* layout,
                        Input_object_list* input_objects, off_t header_offset, Map_file* mapfile,
                        Global_symbol* symbol, const char* why)
{
  ++archive_statistics.loaded_members;

  // A read-ahead member already has its symbols read, so it is only locked again, laid out and
  // added.
  auto ahead = this->members_.find(header_offset);
  if (ahead != this->members_.end())
    {
      Object* object = ahead->second.object;
      Read_symbols_views* sd = ahead->second.sd;
      this->members_.erase(ahead);
      if (mapfile != nullptr)
        mapfile->report_include_archive_member(object->name(), symbol, why);
      bool separate = object->offset() == 0;
      // read_ahead_members unlocked separate files, so the file is locked again for the layout and
      // symbol reading.
      if (separate)
        object->lock(this->task());
      bool added = input_objects->add_object(object);
      if (added)
        {
          if (layout != nullptr && layout->incremental_inputs() != nullptr)
            layout->incremental_inputs()->report_object(object, 0, this, nullptr);
          object->layout(symtab, layout, sd);
          object->add_symbols(symtab, sd, layout);
          object->free_expanded_section_contents();
          this->included_member_ = true;
        }
      delete sd;
      if (separate)
        object->unlock(this->task());
      // Freed only after its file is unlocked above.
      if (!added)
        discard_object(object);
      return true;
    }

  bool unconfigured = false;
  bool* punconfigured = nullptr;
  // Only asks about configuration while no member has been taken and the file is searched by
  // library lookup. Once members are in, the archive can no longer be skipped.
  if (!this->included_member_ && this->input_file_->will_be_searched())
    punconfigured = &unconfigured;
  Object* object = this->member_object(header_offset, punconfigured);
  // A member that failed for another reason was already reported, and the scan goes on.
  if (object == nullptr)
    return !unconfigured;

  if (mapfile != nullptr)
    mapfile->report_include_archive_member(object->name(), symbol, why);
  // Plugin objects only contribute symbols. They are neither laid out nor added to input_objects.
  if (object->as_pluginobj() != nullptr)
    {
      object->add_symbols(symtab, nullptr, layout);
      this->included_member_ = true;
      if (object->offset() == 0)
        object->file().unlock_file(this->task());
      return true;
    }
  bool added = input_objects->add_object(object);
  if (added)
    {
      Read_symbols_views sd;
      object->read_symbols(&sd);
      if (layout != nullptr && layout->incremental_inputs() != nullptr)
        layout->incremental_inputs()->report_object(object, 0, this, nullptr);
      object->layout(symtab, layout, &sd);
      object->add_symbols(symtab, &sd, layout);
      object->free_expanded_section_contents();
      this->included_member_ = true;
    }
  // A member that is a file of its own is held only while it is read.
  if (object->offset() == 0)
    object->file().unlock_file(this->task());
  if (!added)
    discard_object(object);
  return true;
}

// Decides whether one index name pulls in its member. A symbol already defined or assigned by a
// script is not needed. An undefined symbol is needed unless its binding is 2. A name that is
// unknown, or has binding 2, is needed only for -u, --export-dynamic-symbol, a script reference or
// the entry symbol; otherwise it stays undecided.
Member_need
Archive::member_needed_for(Global_symbol_table* symtab, Output_layout* layout,
                           const char* name, Global_symbol** symbol, std::string* why,
                           char** scratch, size_t* scratch_size)
{
  *symbol = nullptr;
  why->clear();

  // Splits "name@ver" and "name@@ver" into the bare name and the version. "foo@@V1" gives bare
  // "foo" and version "V1".
  const char* at = std::strchr(name, '@');
  const char* bare = name;
  Global_symbol* sym;
  if (at != nullptr)
    {
      size_t len = static_cast<size_t>(at - name);
      // scratch is reused across calls and only grows, so one buffer serves the whole scan.
      if (*scratch_size < len + 1)
        {
          *scratch = static_cast<char*>(xrealloc(*scratch, len + 1));
          *scratch_size = len + 1;
        }
      std::memcpy(*scratch, name, len);
      (*scratch)[len] = '\0';
      bare = *scratch;
      if (at[1] == '@')
        {
          // For a default version, falls back to the unversioned symbol when the versioned one is
          // missing, not undefined, or has binding 2.
          sym = symtab->find_symbol(bare, at + 2);
          if (sym == nullptr || !sym->is_undefined() || sym->binding() == 2)
            sym = symtab->find_symbol(bare, nullptr);
        }
      else
        sym = symtab->find_symbol(bare, at + 1);
    }
  else
    sym = symtab->find_symbol(name, nullptr);

  *symbol = sym;
  if (sym != nullptr)
    {
      Script_settings* script = layout != nullptr ? layout->script_settings() : nullptr;
      if (!sym->is_undefined() || (script != nullptr && script->has_assignment_to(bare)))
        return member_not_needed;
      if (sym->binding() != 2)
        return member_needed;
    }

  const General_options& options = link_parameters->options();
  if (options.is_undefined(bare))
    {
      *why = std::string("-u ") + bare;
      return member_needed;
    }
  if (options.is_export_dynamic_symbol(bare))
    {
      *why = std::string("--export-dynamic-symbol ") + bare;
      return member_needed;
    }
  Script_settings* script = layout != nullptr ? layout->script_settings() : nullptr;
  if (script != nullptr && script->symbol_references().count(bare) != 0)
    {
      char* text = nullptr;
      if (asprintf(&text, _("script or expression reference to %s"), bare) >= 0)
        {
          *why = text;
          std::free(text);
        }
      return member_needed;
    }
  // A relocatable link leaves the entry symbol out of the decision.
  if (options.relocatable())
    return member_need_undecided;
  const char* entry = link_parameters->entry_symbol_name();
  if (entry != nullptr && std::strcmp(entry, bare) == 0)
    {
      *why = std::string("entry symbol ") + bare;
      return member_needed;
    }
  return member_need_undecided;
}

// Keeps making passes until one includes nothing, because a new member can add undefined symbols
// that earlier index entries define. selected_offsets_ and checked_ persist, so a group rescan
// only looks at what is still open.
bool
Archive::add_needed_members(Global_symbol_table* symtab, Output_layout* layout,
                            Input_object_list* input_objects, Map_file* mapfile)
{
  ++archive_statistics.archives;
  if (this->input_file_->positional_options().whole_archive())
    return this->add_every_member(symtab, layout, input_objects, mapfile);
  archive_statistics.members += this->index_member_count_;
  // Members loaded by a group's rescan belong to the archive in the
  // cross-reference table and symbol counts just as the first ones do.
  cross_reference_add_archive_start(this);

  char* scratch = nullptr;
  size_t scratch_size = 0;
  std::string why;
  off_t last = -1;
  bool result = true;
  // Also stops after a failed include, which leaves result false.
  while (!this->symbols_.empty() && result)
    {
      bool added_one = false;
      for (size_t i = 0; i < this->symbols_.size(); ++i)
        {
          if (this->checked_[i])
            continue;
          off_t member = this->symbols_[i].member_offset;
          // An entry for the member just selected needs no lookup. For the entries A and B at
          // offset 8, taking A marks B done.
          if (member == last)
            {
              this->checked_[i] = true;
              continue;
            }
          if (this->selected_offsets_.count(member) != 0)
            {
              this->checked_[i] = true;
              last = member;
              continue;
            }
          Global_symbol* sym;
          Member_need need = member_needed_for(symtab, layout, this->symbol_name(i), &sym, &why,
                                               &scratch, &scratch_size);
          // Left unchecked, so a later pass or a group rescan asks again.
          if (need == member_need_undecided)
            continue;
          this->checked_[i] = true;
          // A not-needed answer is final: the entry is never asked about again.
          if (need != member_needed)
            continue;
          last = member;
          // Recorded before the include, so that symbols the member adds cannot select it a second
          // time.
          this->selected_offsets_.insert(member);
          if (!this->include_member(symtab, layout, input_objects, member, mapfile, sym,
                                    why.c_str()))
            {
              result = false;
              break;
            }
          added_one = true;
        }
      if (!added_one)
        break;
    }
  std::free(scratch);
  // Also after an early stop, so that the next archive can start.
  cross_reference_add_archive_stop(this);
  return result;
}

// Includes every member at most once for the archive's lifetime. A group rescan that calls this
// again returns at once.
bool
Archive::add_every_member(Global_symbol_table* symtab, Output_layout* layout,
                          Input_object_list* input_objects, Map_file* mapfile)
{
  if (this->included_all_members_)
    return true;
  this->included_all_members_ = true;
  cross_reference_add_archive_start(this);
  std::vector<off_t> offsets;
  // Read-ahead offsets are copied first because include_member erases entries from members_ while
  // the loop runs. Without read-ahead, the headers are walked.
  if (!this->members_.empty())
    for (const auto& entry : this->members_)
      offsets.push_back(entry.first);
  else
    offsets = this->member_offsets();
  for (off_t offset : offsets)
    {
      ++archive_statistics.members;
      if (!this->include_member(symtab, layout, input_objects, offset, mapfile, nullptr,
                                "--whole-archive"))
        {
          cross_reference_add_archive_stop(this);
          return false;
        }
    }
  cross_reference_add_archive_stop(this);
  return true;
}

// Looks for an index entry not yet decided that names this symbol. A bare entry matches only an
// unversioned symbol. "name@@V" matches an unversioned symbol or version V. "name@V" matches only
// version V.
bool
Archive::index_lists_symbol(const Global_symbol* sym) const
{
  const char* name = sym->name();
  const char* version = sym->version();
  const size_t len = std::strlen(name);
  for (size_t i = 0; i < this->symbols_.size(); ++i)
    {
      if (this->checked_[i])
        continue;
      const char* entry = this->symbol_name(i);
      // A longer name sharing the prefix, such as "foobar" for "foo", fails all three branches
      // below.
      if (std::strncmp(entry, name, len) != 0)
        continue;
      const char* rest = entry + len;
      if (rest[0] == '\0')
        {
          if (version == nullptr)
            return true;
        }
      else if (rest[0] == '@' && rest[1] == '@')
        {
          if (version == nullptr || std::strcmp(rest + 2, version) == 0)
            return true;
        }
      else if (rest[0] == '@')
        {
          if (version != nullptr && std::strcmp(rest + 1, version) == 0)
            return true;
        }
    }
  return false;
}

// Drops locks still held on nested archive files opened while members were resolved. execute calls
// this once the scan is done.
void
Archive::unlock_nested_archives()
{
  for (auto& entry : this->nested_archives_)
    {
      File_read& file = entry.second->input_file()->file();
      if (file.is_locked())
        file.unlock_file(this->task());
    }
}

// Walks every header on each call, so the cost grows with the member count.
std::vector<off_t>
Archive::member_offsets()
{
  std::vector<off_t> offsets;
  for (Member_header_cursor c(this, armag_size); !c.at_end(); c.advance())
    offsets.push_back(c.header_offset());
  return offsets;
}

size_t
Archive::member_count()
{
  size_t count = 0;
  for (Member_header_cursor c(this, armag_size); !c.at_end(); c.advance())
    ++count;
  return count;
}

void
Archive::report_statistics()
{
  const char* program = linker_program_name;
  std::fprintf(stderr, _("%s: archive libraries: %u\n"), program, archive_statistics.archives);
  std::fprintf(stderr, _("%s: total archive members: %u\n"), program,
               archive_statistics.members);
  std::fprintf(stderr, _("%s: loaded archive members: %u\n"), program,
               archive_statistics.loaded_members);
}

namespace
{

// Deletes ARCHIVE. Returns its file when no member came from it: nothing
// reads that file any more, and the caller frees it once no task holds its
// lock. Null otherwise.
Input_file*
delete_archive(Archive* archive)
{
  // Included members read from the archive's file; without them nothing
  // does.
  Input_file* unused = archive->included_member() ? nullptr : archive->input_file();
  // Deleting the archive does not free its Input_file, which is handed back or left to the members
  // that use it.
  delete archive;
  return unused;
}

} // namespace

// Add_archive_symbols.

Add_archive_symbols::~Add_archive_symbols()
{
  // unused_file_ is freed here rather than in execute, so the file outlives the lock that the work
  // queue holds until the task ends.
  delete this->this_blocker_;
  delete this->unused_file_;
}

Task_token*
Add_archive_symbols::blocking_token()
{
  // Waits until the previous input has released this task's token.
  return blocker_if_blocked(this->this_blocker_);
}

void
Add_archive_symbols::claim_locks(Task_lock_set* locks)
{
  // Holds next_blocker_ so that the following input waits, and locks the archive's file for the
  // scan.
  locks->add(this, this->next_blocker_);
  locks->add(this, this->archive_->input_file()->file().token());
}

// Runs the scan, then releases the file. After that the archive goes one of four ways: retried in
// the next directory after a failure, handed to its group for rescans, kept for a plugin rescan,
// or deleted.
void
Add_archive_symbols::execute(Workqueue* workqueue)
{
  Archive* archive = this->archive_;
  File_read& file = archive->input_file()->file();
  Incremental_input_list* incremental
    = this->layout_ != nullptr ? this->layout_->incremental_inputs() : nullptr;
  if (incremental != nullptr)
    incremental->report_archive_begin(
        archive,
        this->input_spec_ != nullptr ? static_cast<unsigned int>(this->input_spec_->file().number())
                                     : 0,
        this->input_spec_ != nullptr ? this->input_spec_->script_info() : nullptr);
  // The task already holds the file through its claimed lock; the work
  // queue lets go of it when the task ends.
  bool ok = archive->add_needed_members(this->symtab_, this->layout_, this->input_objects_,
                                        this->mapfile_);
  archive->unlock_nested_archives();
  file.release();
  file.clear_views(File_read::CLEAR_VIEWS_ARCHIVE);
  if (!ok)
    {
      if (incremental != nullptr)
        incremental->forget_library(archive);
      Read_symbols::warn_skipped_incompatible(this->input_spec_, archive->input_file());
      // The group list and next_blocker_ go to the retry, so later inputs wait for its outcome.
      Read_symbols::queue_retry_in_next_dir(workqueue, this->input_objects_, this->symtab_,
                                            this->layout_, this->dirpath_, this->dirindex_,
                                            this->mapfile_, this->input_spec_,
                                            this->group_archives_, this->next_blocker_);
      this->release_archive();
      return;
    }
  if (this->group_archives_ != nullptr)
    {
      // Ownership moves to the group list. delete_group_archives frees the archive later.
      this->group_archives_->add_archive(archive);
      this->archive_ = nullptr;
      return;
    }
  if (incremental != nullptr)
    incremental->report_archive_end(archive);
  const General_options& options = link_parameters->options();
  if (options.has_plugins() && !archive->input_file()->positional_options().whole_archive())
    {
      // Non-whole-archive libraries are kept so the plugin registry can scan them again after
      // claimed files add symbols.
      options.plugin_registry()->keep_archive_for_rescan(archive);
      this->archive_ = nullptr;
      return;
    }
  this->release_archive();
}

void
Add_archive_symbols::release_archive()
{
  // The file comes back only if no member was included, and the destructor frees it.
  this->unused_file_ = delete_archive(this->archive_);
  this->archive_ = nullptr;
}

std::string
Add_archive_symbols::task_name() const
{
  if (this->archive_ == nullptr)
    return "Add_archive_symbols";
  return "Add_archive_symbols " + this->archive_->file_name();
}

void
queue_archive_symbols(Workqueue* workqueue, Global_symbol_table* symtab, Output_layout* layout,
                      Input_object_list* input_objects, Directory_search* dirpath, int dirindex,
                      Map_file* mapfile, const Input_spec* input_spec, Input_file* input_file,
                      bool is_thin, Group_archive_list* group_archives, const Task* task,
                      Task_token* this_blocker, Task_token* next_blocker)
{
  // The index is loaded while the caller's lock is still held. The file is then unlocked, and the
  // queued task claims it again through claim_locks.
  Archive* archive = new Archive(input_file->name(), input_file, is_thin, dirpath, task);
  archive->load_symbol_index();
  input_file->file().unlock_file(task);
  workqueue->enqueue(new Add_archive_symbols(symtab, layout, input_objects, dirpath, dirindex,
                                             mapfile, input_spec, archive, group_archives,
                                             this_blocker, next_blocker));
}

// A direct, untasked scan that holds the file's lock only for the call.
void
archive_add_needed_members(Archive* archive, Global_symbol_table* symtab, Output_layout* layout,
                           Input_object_list* input_objects, Map_file* mapfile, const Task* task)
{
  File_read& file = archive->input_file()->file();
  file.lock(task);
  archive->add_needed_members(symtab, layout, input_objects, mapfile);
  file.unlock_file(task);
}

void
delete_group_archives(Group_archive_list* group_archives)
{
  if (group_archives == nullptr)
    return;
  // No task holds the files' locks here.
  for (Archive* archive : *group_archives)
    delete delete_archive(archive);
  delete group_archives;
}

// Lib_group.

Lib_group::Lib_group(const Input_lib* lib, const Task* task)
  : Library_base(task), members_(lib->size())
{}

// Slots still filled belong to members never included, since add_symbols removes every slot it
// takes.
Lib_group::~Lib_group()
{
  // Members never included were not added to the link.
  for (Library_member& member : this->members_)
    {
      if (member.object == nullptr)
        continue;
      this->free_views(&member);
      // The member's file goes with it: nothing else owns it.
      if (member.object->as_pluginobj() == nullptr)
        discard_object(member.object);
    }
}

// Takes the object's lock if it is not already held, and restores the previous state after the
// views are deleted.
void
Lib_group::free_views(Library_member* member)
{
  if (member->sd == nullptr)
    return;
  Object* object = member->object;
  bool lock = object != nullptr && object->has_input_file() && !object->is_locked();
  if (lock)
    object->lock(this->task());
  delete member->sd;
  member->sd = nullptr;
  if (lock)
    object->unlock(this->task());
}

void
Lib_group::visit_unused_symbols(Symbol_visitor_base* visitor)
{
  // Only members never included remain in members_, so only their globals are visited.
  for (Library_member& member : this->members_)
    if (member.object != nullptr && member.sd != nullptr)
      member.object->visit_defined_globals(member.sd, visitor);
}

void
Lib_group::add_symbols(Global_symbol_table* symtab, Output_layout* layout,
                       Input_object_list* input_objects)
{
  ++archive_statistics.lib_groups;
  archive_statistics.lib_group_members += static_cast<unsigned int>(this->members_.size());

  // Swaps the last slot into place, which does not keep member order: removing slot 0 from [a, b,
  // c] leaves [c, b]. The loop then keeps i and examines the swapped-in member.
  auto remove = [this](size_t i) {
    this->members_[i] = this->members_.back();
    this->members_.pop_back();
  };

  bool included = true;
  // Repeats until a pass includes nothing, since an included member may create new undefined
  // references.
  while (!this->members_.empty() && included)
    {
      included = false;
      size_t i = 0;
      while (i < this->members_.size())
        {
          Library_member& member = this->members_[i];
          // A slot with no object got nothing from its Read_symbols task. It must have no views
          // either.
          if (member.object == nullptr)
            {
              if (member.sd != nullptr)
                quarn_unreachable();
              remove(i);
              continue;
            }
          if (member.sd != nullptr && member.sd->symbol_names == nullptr)
            {
              // Without a symbol table the member can define nothing.
              this->free_views(&member);
              delete member.object;
              remove(i);
              continue;
            }
          std::string why;
          if (member.object->should_include_member(symtab, layout, member.sd, &why)
              == member_needed)
            {
              // Copied first because remove overwrites the slot that member refers to.
              Library_member taken = member;
              remove(i);
              this->include_member(symtab, layout, input_objects, taken);
              included = true;
              continue;
            }
          ++i;
        }
    }
}

// member must come from a removed slot. Its views are consumed and freed here, and a member that
// add_object refuses is discarded after the unlock.
void
Lib_group::include_member(Global_symbol_table* symtab, Output_layout* layout,
                          Input_object_list* input_objects, const Library_member& member)
{
  ++archive_statistics.lib_group_loaded_members;
  Object* object = member.object;
  if (object == nullptr)
    quarn_unreachable();
  if (object->as_pluginobj() != nullptr)
    {
      object->add_symbols(symtab, nullptr, layout);
      return;
    }
  if (member.sd == nullptr)
    quarn_unreachable();
  bool lock = object->has_input_file();
  if (lock)
    object->lock(this->task());
  bool added = input_objects->add_object(object);
  if (added)
    {
      if (layout != nullptr && layout->incremental_inputs() != nullptr)
        layout->incremental_inputs()->report_object(object, 0, this, nullptr);
      object->layout(symtab, layout, member.sd);
      object->add_symbols(symtab, member.sd, layout);
      object->free_expanded_section_contents();
    }
  delete member.sd;
  if (lock)
    object->unlock(this->task());
  if (!added)
    discard_object(object);
}

void
Lib_group::report_statistics()
{
  const char* program = linker_program_name;
  std::fprintf(stderr, _("%s: lib groups: %u\n"), program, archive_statistics.lib_groups);
  std::fprintf(stderr, _("%s: total lib groups members: %u\n"), program,
               archive_statistics.lib_group_members);
  std::fprintf(stderr, _("%s: loaded lib groups members: %u\n"), program,
               archive_statistics.lib_group_loaded_members);
}

// Counts every member as loaded, for a group whose members are all added without selection.
void
Lib_group::count_whole_group(unsigned int members)
{
  ++archive_statistics.lib_groups;
  archive_statistics.lib_group_members += members;
  archive_statistics.lib_group_loaded_members += members;
}

// Add_lib_group_symbols.

Add_lib_group_symbols::~Add_lib_group_symbols()
{
  delete this->readsyms_blocker_;
  delete this->this_blocker_;
  delete this->lib_;
}

void
Add_lib_group_symbols::set_blocker(Task_token* readsyms_blocker, Task_token* this_blocker)
{
  // Blockers may be set only once.
  if (this->blockers_set_)
    quarn_unreachable();
  this->blockers_set_ = true;
  this->readsyms_blocker_ = readsyms_blocker;
  this->this_blocker_ = this_blocker;
}

Task_token*
Add_lib_group_symbols::blocking_token()
{
  // Waits first for every member's read, then for the previous input.
  if (Task_token* t = blocker_if_blocked(this->readsyms_blocker_))
    return t;
  return blocker_if_blocked(this->this_blocker_);
}

void
Add_lib_group_symbols::claim_locks(Task_lock_set* locks)
{
  // Only the next input's token is held. Each member's file is handled by its own Read_symbols
  // task.
  locks->add(this, this->next_blocker_);
}

void
Add_lib_group_symbols::execute(Workqueue*)
{
  Incremental_input_list* incremental
    = this->layout_ != nullptr ? this->layout_->incremental_inputs() : nullptr;
  if (incremental != nullptr)
    incremental->report_archive_begin(this->lib_, 0, nullptr);
  this->lib_->add_symbols(this->symtab_, this->layout_, this->input_objects_);
  if (incremental != nullptr)
    incremental->report_archive_end(this->lib_);
  // Deleted as soon as it is used. The null left behind makes the destructor's delete do nothing.
  delete this->lib_;
  this->lib_ = nullptr;
}

// Queues one Read_symbols per member, each filling its Lib_group slot. The Add_lib_group_symbols
// task cannot run until every read has released readsyms_blocker.
void
queue_lib_group_members(Workqueue* workqueue, Global_symbol_table* symtab,
                        Output_layout* layout, Input_object_list* input_objects,
                        Directory_search* dirpath, int dirindex, Map_file* mapfile,
                        const Input_spec* input_spec, const Task* task,
                        Task_token* this_blocker, Task_token* next_blocker)
{
  const Input_lib* lib = input_spec->lib();
  Lib_group* group = new Lib_group(lib, task);
  Add_lib_group_symbols* add = new Add_lib_group_symbols(symtab, layout, input_objects, group,
                                                         next_blocker);
  // Every count is in place before any member's task can release one.
  Task_token* readsyms_blocker = new Task_token(true);
  // One count per member: three members give three add_blocker calls.
  for (size_t j = 0; j < group->member_count(); ++j)
    readsyms_blocker->add_blocker();
  // j walks the group's slots in step with the library's member order.
  size_t j = 0;
  for (const Input_spec& member : *lib)
    {
      workqueue->enqueue_soon(new Read_symbols(input_objects, symtab, layout, dirpath, dirindex,
                                               mapfile, &member, nullptr, group->member(j),
                                               nullptr, readsyms_blocker));
      ++j;
    }
  // Blockers are attached before the task is queued, so it never runs without them.
  add->set_blocker(readsyms_blocker, this_blocker);
  workqueue->enqueue_soon(add);
}

} // namespace quarn
