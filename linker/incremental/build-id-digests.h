// The chunk digests of a tree build-id, kept in an output with
// incremental data so that an update hashes only what it wrote. Each
// chunk's record holds its MD5 and the MD5 chaining state at each of its
// pieces (a 32nd of the chunk), so that a chunk written from piece J on is
// hashed from J on. The table holds the record of every chunk but those
// that overlap the table itself: it is written before those are hashed,
// so the build-id is still the digest of the final file (the note's own
// bytes zero), exactly as a full link computes it.
#ifndef QUARN_LINKER_INCREMENTAL_BUILD_ID_DIGESTS_H
#define QUARN_LINKER_INCREMENTAL_BUILD_ID_DIGESTS_H

#include <cstdint>
#include <vector>

#include "common/md5.h"

#include "linker/output/output.h"

namespace quarn
{

class General_options;
class Output_layout;
class Workqueue;

enum
{
  // A section type of the incremental data beside the five of its format.
  SHT_INCREMENTAL_DIGESTS = 0x6fff4704
};

// A table as stored: its chunk size and pieces per chunk, its place in the
// file, and the records of its first chunks.
struct Build_id_digests_stored
{
  uint64_t chunk_size = 0;
  uint64_t pieces = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  std::vector<unsigned char> records;
};

class Build_id_digests : public Output_section_data
{
 public:
  static constexpr unsigned int header_size = 32;
  static constexpr unsigned int digest_size = 16;
  // Pieces of a chunk with a chaining state of their own.
  static constexpr unsigned int pieces_per_chunk = 32;

  // Room for the records of CAPACITY chunks of CHUNK_SIZE bytes.
  Build_id_digests(uint64_t chunk_size, uint64_t capacity);

  typedef Build_id_digests_stored Stored;

  // The previous output's table, for the chunks this link does not write.
  void set_previous(Stored previous) { this->previous_ = std::move(previous); }

  uint64_t chunk_size() const { return this->chunk_size_; }
  // The unit in which an update records what it writes: a piece, or the
  // whole chunk when the chunk does not divide into pieces of whole MD5
  // blocks.
  uint64_t piece_size() const
  { return this->pieces_ != 0 ? this->chunk_size_ / this->pieces_ : this->chunk_size_; }
  // Bytes of one chunk's record.
  uint64_t record_size() const
  { return digest_size * (this->pieces_ != 0 ? this->pieces_ : 1); }
  // How many leading chunks of a file of FILE_SIZE bytes the table holds.
  uint64_t stored_chunks(uint64_t file_size) const;
  // Whether chunk I overlaps the table: it is hashed once the table is
  // written.
  bool overlaps_table(uint64_t i) const;
  // The previous record of chunk I, when it is one this link can use.
  const unsigned char* previous_record(uint64_t i) const;
  // Makes chunk I's RECORD (its digest, then the chaining state after each
  // of its pieces but the last) from the bytes of FILE, hashing only from
  // the first piece written since the previous record on; false when
  // nothing was written and the previous record stands.
  bool hash_chunk(const Mapped_output_file* file, uint64_t i, unsigned char* record) const;
  // As hash_chunk for the COUNT chunks INDEXES, RECORDS[K] taking the
  // record of chunk INDEXES[K]: whole chunks go through the digest side by
  // side, a piece at a time.
  void hash_chunks(const Mapped_output_file* file, const uint64_t* indexes,
                   unsigned char* const* records, size_t count) const;
  // Writes the table with the first COUNT records of RECORDS; the records
  // of chunks that overlap the table are zeros.
  void write_table(Mapped_output_file* file, const unsigned char* records, uint64_t count);

  // Reads a table written by write_table at OFFSET; false when it is not one.
  template<bool big_endian>
  static bool read_table(const unsigned char* view, uint64_t offset, uint64_t size,
                         Stored* stored);

 protected:
  // An empty table, in case no chunk hashing follows.
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  uint64_t chunk_size_;
  uint64_t pieces_;
  uint64_t capacity_;
  Stored previous_;

  // The first piece of chunk I, LENGTH bytes long, written since its
  // previous record: 0 when there is none, the piece count when nothing
  // was written.
  uint64_t first_written_piece(const Mapped_output_file* file, uint64_t i,
                               uint64_t length) const;
  // Starts STATE for chunk I at piece FIRST, copying the states before it
  // from the previous record into RECORD.
  void resume(uint64_t i, uint64_t first, unsigned char* record, md5_state* state) const;
};

// Makes the table of a link with incremental data and a tree build-id,
// after the incremental sections (INPUTS_SECTION is the first of them).
// FILE_SIZE is the file size laid out so far.
void add_build_id_digests(Output_layout* layout, Output_section* inputs_section,
                          int64_t file_size);

// Hashes the output for a tree build-id with the table: unwritten chunks
// keep their records, the others are hashed (in parallel tasks, each from
// its first written piece on), the table is written, the chunks that
// overlap it are hashed, and the closing runner writes the note.
void queue_tree_hash_with_digests(Workqueue* workqueue, const General_options* options,
                                  Output_layout* layout, Mapped_output_file* file,
                                  Build_id_digests* digests);

} // namespace quarn

#endif // QUARN_LINKER_INCREMENTAL_BUILD_ID_DIGESTS_H
