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

namespace
{

// The pieces of a chunk of CHUNK bytes: each a whole number of MD5 blocks.
uint64_t
pieces_of(uint64_t chunk)
{
  // With pieces_per_chunk at 32, a chunk splits into pieces only when it is a multiple of 64 * 32
  // = 2048 bytes, so each piece is whole MD5 blocks: a 1 MiB chunk gives 32 pieces of 32768 bytes,
  // while a 1000-byte chunk gives 0 and is hashed as one unit.
  const uint64_t n = Build_id_digests::pieces_per_chunk;
  return chunk % (64 * n) == 0 ? n : 0;
}

// Whether chunk I of CHUNK bytes overlaps [OFFSET, OFFSET + SIZE).
bool
chunk_overlaps(uint64_t i, uint64_t chunk, uint64_t offset, uint64_t size)
{
  return i * chunk < offset + size && offset < (i + 1) * chunk;
}

// Four 64-bit words in target byte order (chunk size, pieces per chunk, record count, the table's
// own file offset), filling header_size's 32 bytes; read_table reads them back in that order.
template<bool big_endian>
void
write_header(unsigned char* view, uint64_t chunk_size, uint64_t pieces, uint64_t count,
             uint64_t offset)
{
  elf::Swap<64, big_endian>::writeval(view, chunk_size);
  elf::Swap<64, big_endian>::writeval(view + 8, pieces);
  elf::Swap<64, big_endian>::writeval(view + 16, count);
  elf::Swap<64, big_endian>::writeval(view + 24, offset);
}

uint32_t
load_le32(const unsigned char* p)
{
  // Reads four bytes as a little-endian word whatever the target's byte order; the top byte is
  // widened to uint32_t first so that shifting it by 24 cannot overflow an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

// A record is digest_size bytes per piece, or one digest when the chunk has no pieces: with 32
// pieces and a capacity of 10 the section is 32 + 16 * 32 * 10 = 5152 bytes, 8-aligned.
Build_id_digests::Build_id_digests(uint64_t chunk_size, uint64_t capacity)
  : Output_section_data(header_size
                            + digest_size * (pieces_of(chunk_size) != 0 ? pieces_of(chunk_size)
                                                                        : 1) * capacity,
                        8, true),
    chunk_size_(chunk_size), pieces_(pieces_of(chunk_size)), capacity_(capacity)
{ }

uint64_t
Build_id_digests::stored_chunks(uint64_t file_size) const
{
  // Chunks past the capacity get no record and are hashed in full on every update.
  return std::min(this->capacity_, build_id_chunk_count(file_size, this->chunk_size_));
}

bool
Build_id_digests::overlaps_table(uint64_t i) const
{
  // Uses this section's final offset and size, so it is meaningful only once the layout has fixed
  // them.
  return chunk_overlaps(i, this->chunk_size_, static_cast<uint64_t>(this->offset()),
                        this->data_size());
}

const unsigned char*
Build_id_digests::previous_record(uint64_t i) const
{
  // A record is usable only when the previous table used the same chunk size and piece count and
  // actually stored chunk I; a chunk that overlapped the previous table has a zero record there,
  // so it gets null too.
  const Stored& p = this->previous_;
  // The chunks of the previous table were hashed after it was written.
  if (p.chunk_size != this->chunk_size_ || p.pieces != this->pieces_
      || i >= p.records.size() / this->record_size()
      || chunk_overlaps(i, p.chunk_size, p.offset, p.size))
    return nullptr;
  return p.records.data() + i * this->record_size();
}

uint64_t
Build_id_digests::first_written_piece(const Mapped_output_file* file, uint64_t i,
                                      uint64_t length) const
{
  // Without pieces the chunk is treated as a single piece, so the loop below looks at one written
  // mark.
  const uint64_t pieces = this->pieces_ != 0 ? this->pieces_ : 1;
  // Without a usable previous record there is no state to resume from, so the whole chunk is
  // hashed.
  if (this->previous_record(i) == nullptr)
    return 0;
  for (uint64_t j = 0; j < pieces; ++j)
    if (file->chunk_written(i * pieces + j))
      // Resuming needs the state at a piece inside the old chunk.
      return j * this->piece_size() > length ? 0 : j;
  // No piece was written, so the caller keeps the previous record unchanged.
  return pieces;
}

void
Build_id_digests::resume(uint64_t i, uint64_t first, unsigned char* record,
                         md5_state* state) const
{
  // Starting from zero needs only the fresh state; nothing is copied from the previous record.
  md5_begin(state);
  if (first == 0)
    return;
  // Record word J holds the state after J pieces (word 0 the digest).
  const unsigned char* previous = this->previous_record(i);
  // Example: with FIRST 3 and 32768-byte pieces, the state is loaded from bytes 48..63 of the
  // previous record and the byte count set to 98304, while words 1 and 2 (32 bytes from offset 16)
  // are copied so the new record keeps the states before the resumed piece.
  const unsigned char* saved = previous + digest_size * first;
  state->a = load_le32(saved);
  state->b = load_le32(saved + 4);
  state->c = load_le32(saved + 8);
  state->d = load_le32(saved + 12);
  const uint64_t done = first * this->piece_size();
  // The MD5 byte count is split into low and high 32-bit halves, as the padding at md5_end needs
  // the full length hashed so far.
  state->total[0] = static_cast<uint32_t>(done);
  state->total[1] = static_cast<uint32_t>(done >> 32);
  memcpy(record + digest_size, previous + digest_size,
         static_cast<size_t>(digest_size * (first - 1)));
}

bool
Build_id_digests::hash_chunk(const Mapped_output_file* file, uint64_t i,
                             unsigned char* record) const
{
  const uint64_t start = i * this->chunk_size_;
  // Only the last chunk can be shorter than chunk_size; START is assumed to lie inside the file.
  const uint64_t length
    = std::min(this->chunk_size_, static_cast<uint64_t>(file->filesize()) - start);
  const uint64_t piece = this->piece_size();
  const uint64_t pieces = this->pieces_ != 0 ? this->pieces_ : 1;
  const uint64_t first = this->first_written_piece(file, i, length);
  // Only reachable with a previous record, since first_written_piece returns 0 without one, so the
  // copy never reads from null.
  if (first == pieces)
    {
      memcpy(record, this->previous_record(i), this->record_size());
      return false;
    }

  md5_state state;
  this->resume(i, first, record, &state);
  const unsigned char* bytes = file->base() + start;
  uint64_t at = first * piece;
  // Example: 2048-byte pieces and a last chunk of 5000 bytes: pieces 0 and 1 are whole blocks, the
  // state before piece 2 (4096 <= 5000) is stored and its 904 bytes go through md5_update, then
  // from piece 3 on (6144 > 5000) the state words are zeros and n is 0.
  for (uint64_t j = first; j < pieces; ++j)
    {
      // A state is kept only after whole pieces, with nothing buffered.
      if (j > 0)
        {
          if (j * piece <= length)
            md5_store_digest(&state, record + digest_size * j);
          else
            memset(record + digest_size * j, 0, digest_size);
        }
      // The last piece takes whatever remains, which covers the unpieced case where one iteration
      // hashes the whole LENGTH.
      const uint64_t n = j + 1 < pieces ? std::min(piece, length - std::min(at, length))
                                        : length - std::min(at, length);
      // Pieces of whole blocks use md5_blocks directly; only a short tail needs md5_update's
      // buffering.
      if (n % 64 == 0)
        md5_blocks(bytes + at, static_cast<size_t>(n), &state);
      else
        md5_update(bytes + at, static_cast<size_t>(n), &state);
      at += n;
    }
  // The final digest goes in word 0 of the record, ahead of the stored states.
  md5_end(&state, record);
  return true;
}

void
Build_id_digests::hash_chunks(const Mapped_output_file* file, const uint64_t* indexes,
                              unsigned char* const* records, size_t count) const
{
  const uint64_t file_size = static_cast<uint64_t>(file->filesize());
  const uint64_t piece = this->piece_size();
  // Unlike hash_chunk, PIECES stays 0 here for an unpieced chunk, which then never forms a lane
  // and falls back to hash_chunk.
  const uint64_t pieces = this->pieces_;
  // The whole chunks that were written, each with its first written piece.
  std::vector<size_t> lanes;
  std::vector<uint64_t> firsts;
  for (size_t k = 0; k < count; ++k)
    {
      const uint64_t i = indexes[k];
      // Only whole chunks with pieces and a written piece run side by side, so every step feeds
      // exactly one full piece per lane; a short last chunk, an unchanged chunk or an unpieced one
      // goes to hash_chunk instead.
      const uint64_t first = pieces != 0 && (i + 1) * this->chunk_size_ <= file_size
                               ? this->first_written_piece(file, i, this->chunk_size_)
                               : pieces;
      if (first < pieces)
        {
          lanes.push_back(k);
          firsts.push_back(first);
        }
      else
        this->hash_chunk(file, i, records[k]);
    }
  if (lanes.empty())
    return;

  std::vector<md5_state> states(lanes.size());
  for (size_t l = 0; l < lanes.size(); ++l)
    this->resume(indexes[lanes[l]], firsts[l], records[lanes[l]], &states[l]);
  std::vector<const unsigned char*> from;
  std::vector<md5_state*> active;
  for (uint64_t j = 0; j < pieces; ++j)
    {
      from.clear();
      active.clear();
      for (size_t l = 0; l < lanes.size(); ++l)
        {
          // A lane resumed at a later piece joins the side-by-side run only from that piece, so
          // the number of active states can grow from step to step.
          if (firsts[l] > j)
            continue;
          // A state is kept only after whole pieces, with nothing buffered.
          if (j > 0)
            md5_store_digest(&states[l], records[lanes[l]] + digest_size * j);
          from.push_back(file->base() + indexes[lanes[l]] * this->chunk_size_ + j * piece);
          active.push_back(&states[l]);
        }
      // Pieces are whole MD5 blocks here, so no state ever holds buffered bytes and the stored
      // states stay resumable.
      md5_blocks_side_by_side(from.data(), static_cast<size_t>(piece), active.data(),
                              active.size());
    }
  for (size_t l = 0; l < lanes.size(); ++l)
    md5_end(&states[l], records[lanes[l]]);
}

void
Build_id_digests::write_table(Mapped_output_file* file, const unsigned char* records,
                              uint64_t count)
{
  // Callers pass stored_chunks, which is never above the capacity.
  if (count > this->capacity_)
    quarn_unreachable();
  const int64_t size = static_cast<int64_t>(this->data_size());
  unsigned char* view = file->get_output_view(this->offset(), size);
  // Zeroing first leaves the records of chunks that overlap the table, and of unused capacity, as
  // zeros.
  memset(view, 0, static_cast<size_t>(size));
  const uint64_t offset = static_cast<uint64_t>(this->offset());
  // Storing the table's own offset lets read_table reject a copy of a table found at another
  // place.
  if (link_parameters->target().is_big_endian())
    write_header<true>(view, this->chunk_size_, this->pieces_, count, offset);
  else
    write_header<false>(view, this->chunk_size_, this->pieces_, count, offset);
  const uint64_t r = this->record_size();
  // A null RECORDS, as from do_write, writes the header alone.
  for (uint64_t i = 0; i < count && records != nullptr; ++i)
    if (!this->overlaps_table(i))
      memcpy(view + header_size + i * r, records + i * r, static_cast<size_t>(r));
}

template<bool big_endian>
bool
Build_id_digests::read_table(const unsigned char* view, uint64_t offset, uint64_t size,
                             Stored* stored)
{
  // Anything shorter than the header cannot be a table.
  if (size < header_size)
    return false;
  stored->chunk_size = elf::Swap<64, big_endian>::readval(view);
  stored->pieces = elf::Swap<64, big_endian>::readval(view + 8);
  const uint64_t count = elf::Swap<64, big_endian>::readval(view + 16);
  const uint64_t record = digest_size * (stored->pieces != 0 ? stored->pieces : 1);
  // A table that another place claims is not this one.
  if (stored->pieces != pieces_of(stored->chunk_size)
      || count > (size - header_size) / record
      || elf::Swap<64, big_endian>::readval(view + 24) != offset)
    return false;
  stored->offset = offset;
  stored->size = size;
  stored->records.assign(view + header_size, view + header_size + count * record);
  return true;
}

// read_table is defined in this file, so both byte orders are instantiated here for the readers
// elsewhere.
template bool Build_id_digests::read_table<false>(const unsigned char*, uint64_t, uint64_t,
                                                  Stored*);
template bool Build_id_digests::read_table<true>(const unsigned char*, uint64_t, uint64_t,
                                                 Stored*);

void
Build_id_digests::do_write(Mapped_output_file* file)
{
  // A header with count 0, so an update that finds this table reuses no record.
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
  // The table is made only for a tree build-id with a nonzero chunk size and a build-id note to
  // fill.
  if (layout->build_id_note() == nullptr || strcmp(options.build_id(), "tree") != 0
      || chunk == 0)
    return;
  // The chunks before the table: the file laid out so far, or, in an
  // update, the previous file, whichever is larger.
  uint64_t size = static_cast<uint64_t>(std::max<int64_t>(file_size, 0));
  Incremental_binary* base = layout->incremental_base();
  Build_id_digests::Stored previous;
  const bool has_previous = base != nullptr && base->build_id_digests(&previous);
  if (base != nullptr)
    size = std::max(size, base->file_size());
  // The previous table keeps its size while it holds the previous file,
  // which has its incremental data and section headers already: a table
  // sized as below would take a quarter more every time.
  uint64_t capacity = 0;
  if (has_previous && previous.chunk_size == chunk && previous.pieces == pieces_of(chunk)
      && previous.size >= Build_id_digests::header_size)
    {
      // The previous table's room is reused only if it still covers every chunk of the current
      // size plus two.
      const uint64_t record = Build_id_digests::digest_size * (previous.pieces != 0 ? previous.pieces : 1);
      const uint64_t previous_capacity = (previous.size - Build_id_digests::header_size) / record;
      if (previous_capacity >= size / chunk + 2)
        capacity = previous_capacity;
    }
  // The incremental data and the section headers come after what is laid
  // out so far; chunks beyond the room are always hashed.
  if (capacity == 0)
    capacity = (size + size / 4) / chunk + 2;
  Build_id_digests* digests = new Build_id_digests(chunk, capacity);
  // The previous table is kept even when its room is not reused; previous_record rejects it if its
  // chunk size or pieces differ.
  if (has_previous)
    digests->set_previous(std::move(previous));

  const char* name = layout->namepool()->intern(".norv_incremental_digests", false, nullptr);
  // The section has no flags and comes after the input sections, linked to the first incremental
  // section.
  Output_section* os = layout->create_output_section(name, SHT_INCREMENTAL_DIGESTS, 0,
                                                     PLACE_UNRANKED, false);
  os->append_section_data(digests);
  os->set_after_input_sections();
  os->set_link_section(inputs_section);
  // The layout keeps the table for queue_tree_hash_with_digests once the file is written.
  layout->set_build_id_digests(digests);
}

namespace
{

// Makes the records of a group of chunks and copies their digests for the
// build-id.
class Chunk_record_task : public Task
{
 public:
  Chunk_record_task(const Mapped_output_file* file, const Build_id_digests* digests,
                    std::vector<uint64_t> indexes, unsigned char* records,
                    unsigned char* digests_out, Task_token* final_blocker)
    : file_(file), digests_(digests), indexes_(std::move(indexes)), records_(records),
      digests_out_(digests_out), final_blocker_(final_blocker)
  {}

  // The task needs nothing before it runs; holding FINAL_BLOCKER makes the table runner wait for
  // every such task.
  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override { locks->add(this, this->final_blocker_); }
  void execute(Workqueue*) override
  {
    const uint64_t r = this->digests_->record_size();
    std::vector<unsigned char*> records;
    // Each task holds its own indexes, so the tasks write disjoint records of the shared buffer.
    for (uint64_t i : this->indexes_)
      records.push_back(this->records_ + i * r);
    this->digests_->hash_chunks(this->file_, this->indexes_.data(), records.data(),
                                records.size());
    // Word 0 of each record is the chunk's MD5, copied as the 16-byte entry the closing runner
    // combines.
    for (uint64_t i : this->indexes_)
      memcpy(this->digests_out_ + 16 * i, this->records_ + i * r,
             Build_id_digests::digest_size);
  }
  std::string task_name() const override { return "Chunk_record_task"; }

 private:
  const Mapped_output_file* file_;
  const Build_id_digests* digests_;
  std::vector<uint64_t> indexes_;
  unsigned char* records_;
  unsigned char* digests_out_;
  Task_token* final_blocker_;
};

// Writes the table once the other chunks are hashed, then hashes the
// chunks that overlap it and queues the closing runner.
class Digest_table_runner : public Task_function_runner
{
 public:
  Digest_table_runner(const General_options* options, Output_layout* layout,
                      Mapped_output_file* file, Build_id_digests* digests,
                      std::vector<unsigned char>* records, unsigned char* hashes, uint64_t count)
    : options_(options), layout_(layout), file_(file), digests_(digests), records_(records),
      hashes_(hashes), count_(count)
  {}

  void execute(Workqueue* workqueue, const Task*) override
  {
    const uint64_t file_size = static_cast<uint64_t>(this->file_->filesize());
    // The table must be written before the chunks that overlap it are hashed, since it changes
    // their bytes.
    this->digests_->write_table(this->file_, this->records_->data(),
                                this->digests_->stored_chunks(file_size));
    // The records are no longer needed once written; this runner owns the buffer it was given.
    delete this->records_;
    this->records_ = nullptr;
    const uint64_t chunk = this->digests_->chunk_size();
    std::vector<uint64_t> late;
    for (uint64_t i = 0; i < this->count_; ++i)
      if (this->digests_->overlaps_table(i))
        late.push_back(i);
    // The closing runner waits on this second blocker until every overlapping chunk is hashed.
    Task_token* blocker = new Task_token(true);
    blocker->add_blockers(static_cast<int>(late.size()));
    for (uint64_t i : late)
      {
        const uint64_t start = i * chunk;
        // Overlapping chunks have zero records in the table, so they are hashed whole with no
        // states kept.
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
  std::vector<unsigned char>* records_;
  unsigned char* hashes_;
  uint64_t count_;
};

} // namespace

void
queue_tree_hash_with_digests(Workqueue* workqueue, const General_options* options,
                             Output_layout* layout, Mapped_output_file* file,
                             Build_id_digests* digests)
{
  // Written marks are only read from here on.
  file->stop_tracking_written_chunks();
  const uint64_t chunk = digests->chunk_size();
  const uint64_t file_size = static_cast<uint64_t>(file->filesize());
  const uint64_t count = build_id_chunk_count(file_size, chunk);
  const uint64_t r = digests->record_size();
  // One 16-byte MD5 per chunk, passed to the closing runner; the records buffer is deleted by
  // Digest_table_runner.
  unsigned char* hashes = new unsigned char[count * 16];
  std::vector<unsigned char>* records = new std::vector<unsigned char>(count * r);
  Task_token* blocker = new Task_token(true);
  std::vector<uint64_t> to_hash;
  uint64_t kept = 0;
  for (uint64_t i = 0; i < count; ++i)
    {
      // These wait for Digest_table_runner, once the table is written.
      if (digests->overlaps_table(i))
        continue;
      unsigned char* record = records->data() + i * r;
      const unsigned char* previous = digests->previous_record(i);
      // With no usable previous record a chunk is always hashed.
      bool written = previous == nullptr;
      // An unpieced chunk has a piece size equal to the chunk, so this is 1.
      const uint64_t pieces = chunk / digests->piece_size();
      for (uint64_t j = 0; j < pieces && !written; ++j)
        written = file->chunk_written(i * pieces + j);
      if (written)
        {
          to_hash.push_back(i);
          continue;
        }
      // The unchanged chunk keeps its whole record, and its first 16 bytes are its digest.
      memcpy(record, previous, static_cast<size_t>(r));
      memcpy(hashes + 16 * i, previous, 16);
      ++kept;
    }
  // The hashed count includes the chunks that overlap the table.
  if (link_parameters->is_debugging_enabled(DEBUG_INCREMENTAL))
    link_diagnostics()->emit_debug("build-id: %lu chunks, %lu digests kept, %lu hashed",
                                   static_cast<unsigned long>(count),
                                   static_cast<unsigned long>(kept),
                                   static_cast<unsigned long>(count - kept));
  // A task takes as many chunks as the digest runs side by side.
  const size_t per_task = md5_parallel_lanes();
  // Rounds up: 100 chunks with 8 lanes make 13 tasks, the last with 4 chunks.
  const size_t tasks = (to_hash.size() + per_task - 1) / per_task;
  blocker->add_blockers(static_cast<int>(tasks));
  for (size_t t = 0; t < tasks; ++t)
    {
      const size_t from = t * per_task;
      const size_t to = std::min(to_hash.size(), from + per_task);
      workqueue->enqueue(new Chunk_record_task(
          file, digests,
          std::vector<uint64_t>(to_hash.begin() + static_cast<std::ptrdiff_t>(from),
                                to_hash.begin() + static_cast<std::ptrdiff_t>(to)),
          records->data(), hashes, blocker));
    }
  // Queued last, behind the blocker that every Chunk_record_task counts down.
  workqueue->enqueue(new Task_function(
      new Digest_table_runner(options, layout, file, digests, records, hashes, count), blocker,
      "Task_function Digest_table_runner"));
}

} // namespace quarn
