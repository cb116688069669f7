// The final task group: the blockers its tasks wait on and release, the
// chunk hashes of a tree build-id and the raw binary image.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/md5.h"
#include "elf/constants.h"
#include "linker/core/options.h"
#include "linker/layout/layout-tasks.h"
#include "linker/layout/layout.h"
#include "linker/output/output-file.h"
#include "linker/output/segment.h"
#include "writing_support.h"

namespace
{

using quarn::Task_lock_set;
using quarn::Task_token;

TEST(Write_tasks_test, chunk_counts)
{
  // The expected counts round up. 5 MiB in 2 MiB chunks is 3, and one byte past a whole chunk adds
  // a chunk. An empty file gives 0, and so does a zero chunk size.
  const uint64_t mib = uint64_t(1) << 20;
  struct Case
  {
    uint64_t file_size;
    uint64_t chunk;
    uint64_t expected;
  };
  const Case cases[] = {
    { 5 * mib, 2 * mib, 3 }, { 2 * mib, 2 * mib, 1 }, { 2 * mib + 1, 2 * mib, 2 },
    { 1, 2 * mib, 1 },       { 0, 2 * mib, 0 },       { 5 * mib, 0, 0 },
  };
  for (const Case& c : cases)
    EXPECT_EQ(quarn::build_id_chunk_count(c.file_size, c.chunk), c.expected)
        << c.file_size << "/" << c.chunk;
}

TEST(Write_tasks_test, blockers_claimed_and_waited_for)
{
  // The tasks get null layout and symbol table, since only their locks and blockers are read here.
  writing_test::link_setup();
  Task_token output_sections(true);
  Task_token input_sections(true);
  Task_token final_token(true);

  {
    quarn::Write_sections_task with_inputs(nullptr, nullptr, &output_sections, &input_sections,
                                           &final_token);
    Task_lock_set locks;
    with_inputs.claim_locks(&locks);
    // One lock per token given. Leaving out the input-sections token drops the count to 2.
    EXPECT_EQ(locks.size(), 3);
    EXPECT_EQ(with_inputs.blocking_token(), nullptr);
    EXPECT_EQ(with_inputs.task_name(), "Write_sections_task");

    quarn::Write_sections_task without_inputs(nullptr, nullptr, &output_sections, nullptr,
                                              &final_token);
    Task_lock_set fewer;
    without_inputs.claim_locks(&fewer);
    EXPECT_EQ(fewer.size(), 2);
  }

  // The after-input writer waits while its blocker has producers left; it
  // owns the two tokens it is given and frees them.
  {
    // Both tokens are on the heap because the task frees them when it is destroyed at the end of
    // this scope.
    Task_token* waited_for = new Task_token(true);
    quarn::Write_after_input_sections_task after(nullptr, nullptr, waited_for, &final_token,
                                                 new Task_token(true));
    EXPECT_EQ(after.blocking_token(), nullptr);
    // One pending producer makes the task report that token as its blocker; removing the producer
    // clears the wait.
    waited_for->add_blocker();
    EXPECT_EQ(after.blocking_token(), waited_for);
    waited_for->remove_blocker();
    EXPECT_EQ(after.blocking_token(), nullptr);
  }

  // Asking a write lock whether it blocks is an internal error.
  quarn::Write_after_input_sections_task wrong(nullptr, nullptr, new Task_token(false),
                                               &final_token, new Task_token(true));
  EXPECT_DEATH(wrong.blocking_token(), "internal error");
}

TEST(Write_tasks_test, hash_task_digests_its_chunk)
{
  writing_test::link_setup();
  quarn::Mapped_output_file image("image");
  image.set_in_memory_only();
  // A 1000-byte in-memory image filled with i * 7 gives the chunks differing bytes to hash.
  image.open_output(1000);
  unsigned char* base = image.get_output_view(0, 1000);
  for (int i = 0; i < 1000; ++i)
    base[i] = static_cast<unsigned char>(i * 7);

  Task_token done(true);
  done.add_blockers(2);
  unsigned char digests[32];
  // Each task writes a 16-byte MD5 digest to its own slot: bytes 0 to 599 into digests, and 600 to
  // 999 into digests + 16.
  quarn::Hash_task first(&image, 0, 600, digests, &done);
  quarn::Hash_task last(&image, 600, 400, digests + 16, &done);
  Task_lock_set locks;
  first.claim_locks(&locks);
  EXPECT_EQ(locks.size(), 1);
  first.execute(nullptr);
  last.execute(nullptr);

  unsigned char expected[16];
  md5_of_buffer(base, 600, expected);
  EXPECT_EQ(memcmp(digests, expected, 16), 0);
  md5_of_buffer(base + 600, 400, expected);
  EXPECT_EQ(memcmp(digests + 16, expected, 16), 0);

  // One task hashing several chunks side by side gives each chunk's digest.
  unsigned char grouped[5 * 16];
  done.add_blockers(1);
  // The trailing 5 makes the task hash five consecutive 190-byte chunks from offset 7. Together
  // they cover bytes 7 to 956, each chunk's digest going into its own 16-byte slot.
  quarn::Hash_task group(&image, 7, 190, grouped, &done, 5);
  group.execute(nullptr);
  for (int i = 0; i < 5; ++i)
    {
      md5_of_buffer(base + 7 + 190 * i, 190, expected);
      EXPECT_EQ(memcmp(grouped + 16 * i, expected, 16), 0) << "chunk " << i;
    }
  done.remove_blocker();

  // A chunk past the end of the image is refused.
  quarn::Hash_task beyond(&image, 900, 200, digests, &done);
  EXPECT_DEATH(beyond.execute(nullptr), "internal error in get_output_view");
  done.remove_blocker();
  done.remove_blocker();
  image.finish_and_close();
}

TEST(Write_tasks_test, binary_image_starts_at_the_lowest_load_address)
{
  quarn::General_options& options = writing_test::link_setup();
  const std::string dir = writing_test::scratch_dir();
  const std::string path = dir + "/image.bin";
  // The output name and format are saved because the options from link_setup are shared by every
  // test of this program.
  const char* saved_output = options.output();
  const char* saved_oformat = options.oformat();
  options.set_output(path.c_str());
  options.set_oformat("binary");

  // The ELF image: two loaded segments high in the address space, a
  // segment without file contents, and a non-loaded one.
  quarn::Mapped_output_file elf("elf-image");
  elf.set_in_memory_only();
  elf.open_output(0x300);
  unsigned char* base = elf.get_output_view(0, 0x300);
  memset(base + 0x100, 'A', 0x10);
  memset(base + 0x200, 'B', 0x8);

  quarn::Output_layout& layout = writing_test::new_layout();
  quarn::Program_segment* text = layout.make_output_segment(quarn::elf::PT_LOAD,
                                                            quarn::elf::PF_R | quarn::elf::PF_X);
  text->set_addresses(0x80000000, 0x80000000);
  text->set_offset_and_size(0x100, 0x10, 0x10);
  quarn::Program_segment* data = layout.make_output_segment(quarn::elf::PT_LOAD,
                                                            quarn::elf::PF_R | quarn::elf::PF_W);
  data->set_addresses(0x80000100, 0x80000100);
  data->set_offset_and_size(0x200, 0x8, 0x40);
  quarn::Program_segment* bss = layout.make_output_segment(quarn::elf::PT_LOAD,
                                                           quarn::elf::PF_R | quarn::elf::PF_W);
  bss->set_addresses(0x90000000, 0x90000000);
  bss->set_offset_and_size(0x208, 0, 0x1000);

  // The image starts at the lowest loaded address, 0x80000000, so text lands at 0 and data at
  // 0x100. Data's file size of 8 ends the image at 0x108. Data's 0x40 memory size and the segment
  // with no file bytes add nothing.
  layout.write_binary(&elf);
  elf.finish_and_close();

  std::string expected(0x108, '\0');
  memset(&expected[0], 'A', 0x10);
  memset(&expected[0x100], 'B', 0x8);
  EXPECT_EQ(writing_test::read_file(path), expected);

  // Restoring the format also makes the write_binary below an ELF link.
  options.set_output(saved_output);
  options.set_oformat(saved_oformat);

  // Asked of an ELF link it is an internal error.
  EXPECT_DEATH(layout.write_binary(&elf), "internal error in write_binary");
}

} // namespace
