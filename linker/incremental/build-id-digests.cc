// Chunk digests of a tree build-id kept for the next update.
#include "linker/incremental/build-id-digests.h"

#include <algorithm>
#include <cstring>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/workqueue.h"
#include "linker/incremental/binary.h"
#include "linker/layout/layout-tasks.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/reloc/target.h"

namespace quarn
{

Build_id_digests::Build_id_digests(uint64_t chunk_size, uint64_t capacity)
  : Output_section_data(header_size + digest_size * capacity, 8, true),
    chunk_size_(chunk_size), capacity_(capacity)
{ }

uint64_t
Build_id_digests::stored_chunks(uint64_t file_size) const
{
  return std::min(this->capacity_, build_id_chunk_count(file_size, this->chunk_size_));
}

namespace
{

// Whether chunk I of CHUNK bytes overlaps [OFFSET, OFFSET + SIZE).
bool
chunk_overlaps(uint64_t i, uint64_t chunk, uint64_t offset, uint64_t size)
{
  return i * chunk < offset + size && offset < (i + 1) * chunk;
}

template<bool big_endian>
void
write_header(unsigned char* view, uint64_t chunk_size, uint64_t count, uint64_t offset)
{
  elf::Swap<64, big_endian>::writeval(view, chunk_size);
  elf::Swap<64, big_endian>::writeval(view + 8, count);
  elf::Swap<64, big_endian>::writeval(view + 16, offset);
}

} // namespace

bool
Build_id_digests::overlaps_table(uint64_t i) const
{
  return chunk_overlaps(i, this->chunk_size_, static_cast<uint64_t>(this->offset()),
                        this->data_size());
}

const unsigned char*
Build_id_digests::previous_digest(uint64_t i, const Mapped_output_file* file) const
{
  const Stored& p = this->previous_;
  // The chunks of the previous table were hashed after it was written,
  // and the chunks this link wrote are different now.
  if (p.chunk_size != this->chunk_size_ || i >= p.digests.size() / digest_size
      || chunk_overlaps(i, p.chunk_size, p.offset, p.size) || file->chunk_written(i))
    return nullptr;
  return p.digests.data() + i * digest_size;
}

void
Build_id_digests::write_table(Mapped_output_file* file, const unsigned char* hashes,
                              uint64_t count)
{
  if (count > this->capacity_)
    quarn_unreachable();
  const int64_t size = static_cast<int64_t>(this->data_size());
  unsigned char* view = file->get_output_view(this->offset(), size);
  memset(view, 0, static_cast<size_t>(size));
  const uint64_t offset = static_cast<uint64_t>(this->offset());
  if (link_parameters->target().is_big_endian())
    write_header<true>(view, this->chunk_size_, count, offset);
  else
    write_header<false>(view, this->chunk_size_, count, offset);
  for (uint64_t i = 0; i < count && hashes != nullptr; ++i)
    if (!this->overlaps_table(i))
      memcpy(view + header_size + i * digest_size, hashes + i * digest_size, digest_size);
}

template<bool big_endian>
bool
Build_id_digests::read_table(const unsigned char* view, uint64_t offset, uint64_t size,
                             Stored* stored)
{
  if (size < header_size)
    return false;
  stored->chunk_size = elf::Swap<64, big_endian>::readval(view);
  const uint64_t count = elf::Swap<64, big_endian>::readval(view + 8);
  // A table that another place claims is not this one.
  if (count > (size - header_size) / digest_size
      || elf::Swap<64, big_endian>::readval(view + 16) != offset)
    return false;
  stored->offset = offset;
  stored->size = size;
  stored->digests.assign(view + header_size, view + header_size + count * digest_size);
  return true;
}

template bool Build_id_digests::read_table<false>(const unsigned char*, uint64_t, uint64_t,
                                                  Stored*);
template bool Build_id_digests::read_table<true>(const unsigned char*, uint64_t, uint64_t,
                                                 Stored*);

void
Build_id_digests::do_write(Mapped_output_file* file)
{
  this->write_table(file, nullptr, 0);
}

void
Build_id_digests::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** incremental build-id digests"));
}

void
add_build_id_digests(Output_layout* layout, Output_section* inputs_section, int64_t file_size)
{
  const General_options& options = link_parameters->options();
  const uint64_t chunk = options.build_id_chunk_size_for_treehash();
  if (layout->build_id_note() == nullptr || strcmp(options.build_id(), "tree") != 0
      || chunk == 0)
    return;
  // The chunks before the table: the file laid out so far, or, in an
  // update, the previous file, whichever is larger.
  uint64_t size = static_cast<uint64_t>(std::max<int64_t>(file_size, 0));
  Incremental_binary* base = layout->incremental_base();
  if (base != nullptr)
    size = std::max(size, base->file_size());
  // The incremental data and the section headers come after what is laid
  // out so far; chunks beyond the room are always hashed.
  size += size / 4;
  Build_id_digests* digests = new Build_id_digests(chunk, size / chunk + 2);
  Build_id_digests::Stored previous;
  if (base != nullptr && base->build_id_digests(&previous))
    digests->set_previous(std::move(previous));

  const char* name = layout->namepool()->intern(".norv_incremental_digests", false, nullptr);
  Output_section* os = layout->create_output_section(name, SHT_INCREMENTAL_DIGESTS, 0,
                                                     PLACE_UNRANKED, false);
  os->append_section_data(digests);
  os->set_after_input_sections();
  os->set_link_section(inputs_section);
  layout->set_build_id_digests(digests);
}

namespace
{

// Writes the table once the other chunks are hashed, then hashes the
// chunks that overlap it and queues the closing runner.
class Digest_table_runner : public Task_function_runner
{
 public:
  Digest_table_runner(const General_options* options, Output_layout* layout,
                      Mapped_output_file* file, Build_id_digests* digests,
                      unsigned char* hashes, uint64_t count)
    : options_(options), layout_(layout), file_(file), digests_(digests), hashes_(hashes),
      count_(count)
  {}

  void execute(Workqueue* workqueue, const Task*) override
  {
    const uint64_t file_size = static_cast<uint64_t>(this->file_->filesize());
    this->digests_->write_table(this->file_, this->hashes_,
                                this->digests_->stored_chunks(file_size));
    const uint64_t chunk = this->digests_->chunk_size();
    std::vector<uint64_t> late;
    for (uint64_t i = 0; i < this->count_; ++i)
      if (this->digests_->overlaps_table(i))
        late.push_back(i);
    Task_token* blocker = new Task_token(true);
    blocker->add_blockers(static_cast<int>(late.size()));
    for (uint64_t i : late)
      {
        const uint64_t start = i * chunk;
        workqueue->enqueue(new Hash_task(this->file_, static_cast<size_t>(start),
                                         static_cast<size_t>(std::min(chunk, file_size - start)),
                                         this->hashes_ + 16 * i, blocker));
      }
    workqueue->enqueue(new Task_function(
        new Close_task_runner(this->options_, this->layout_, this->file_, this->hashes_,
                              static_cast<size_t>(this->count_) * 16),
        blocker, "Task_function Close_task_runner"));
  }

 private:
  const General_options* options_;
  Output_layout* layout_;
  Mapped_output_file* file_;
  Build_id_digests* digests_;
  unsigned char* hashes_;
  uint64_t count_;
};

} // namespace

void
queue_tree_hash_with_digests(Workqueue* workqueue, const General_options* options,
                             Output_layout* layout, Mapped_output_file* file,
                             Build_id_digests* digests)
{
  file->stop_tracking_written_chunks();
  const uint64_t chunk = digests->chunk_size();
  const uint64_t file_size = static_cast<uint64_t>(file->filesize());
  const uint64_t count = build_id_chunk_count(file_size, chunk);
  unsigned char* hashes = new unsigned char[count * 16];
  Task_token* blocker = new Task_token(true);
  std::vector<uint64_t> to_hash;
  uint64_t kept = 0;
  for (uint64_t i = 0; i < count; ++i)
    {
      if (digests->overlaps_table(i))
        continue;
      const unsigned char* previous = digests->previous_digest(i, file);
      if (previous != nullptr)
        {
          memcpy(hashes + 16 * i, previous, 16);
          ++kept;
        }
      else
        to_hash.push_back(i);
    }
  if (link_parameters->is_debugging_enabled(DEBUG_INCREMENTAL))
    link_diagnostics()->emit_debug("build-id: %lu chunks, %lu digests kept, %lu hashed",
                                   static_cast<unsigned long>(count),
                                   static_cast<unsigned long>(kept),
                                   static_cast<unsigned long>(count - kept));
  blocker->add_blockers(static_cast<int>(to_hash.size()));
  for (uint64_t i : to_hash)
    {
      const uint64_t start = i * chunk;
      workqueue->enqueue(new Hash_task(file, static_cast<size_t>(start),
                                       static_cast<size_t>(std::min(chunk, file_size - start)),
                                       hashes + 16 * i, blocker));
    }
  workqueue->enqueue(new Task_function(
      new Digest_table_runner(options, layout, file, digests, hashes, count), blocker,
      "Task_function Digest_table_runner"));
}

} // namespace quarn
