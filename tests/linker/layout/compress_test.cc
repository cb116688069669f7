// zlib: input sections of one or more streams, and debug output sections
// compressed in both header styles.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/input/compressed.h"
#include "linker/layout/compress.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/reloc/target-select.h"
#include "tests/linker/core/forked_child.h"

namespace
{

using namespace quarn;

// compress2 runs at level 9 into a buffer of compressBound size. room comes back as the number of
// bytes written, and the string is cut to that length.
std::string
deflate_text(const std::string& text)
{
  uLongf room = compressBound(text.size());
  std::string out(room, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &room,
            reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
  out.resize(room);
  return out;
}

bool
inflate_text(const std::string& data, size_t size, std::string* out)
{
  // OUT is first sized to exactly SIZE, and inflate_concatenated must fill it from all of DATA.
  out->assign(size, '\0');
  return inflate_concatenated(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                              reinterpret_cast<unsigned char*>(&(*out)[0]), size);
}

TEST(InflateConcatenated, StreamsBackToBackAndBadEndings)
{
  std::string first = deflate_text("hello, ");
  std::string second = deflate_text("world");
  std::string out;
  EXPECT_TRUE(inflate_text(first + second, 12, &out));
  EXPECT_EQ(out, "hello, world");
  // Too few bytes come out, too many would, trailing garbage, a cut stream.
  EXPECT_FALSE(inflate_text(first, 12, &out));
  EXPECT_FALSE(inflate_text(first + second, 11, &out));
  EXPECT_FALSE(inflate_text(first + "xy", 7, &out));
  EXPECT_FALSE(inflate_text(first.substr(0, first.size() - 2), 7, &out));
}

TEST(DecompressInputSection, LegacyHeaderChecks)
{
  std::string data = deflate_text("abcdef");
  // "ZLIB" is followed by an 8-byte big-endian size (7 zero bytes, then 6), giving 12 header bytes
  // before the stream. The 6 matches the buffer and "abcdef".
  std::string legacy = std::string("ZLIB") + std::string(7, '\0') + '\6' + data;
  unsigned char buffer[6];
  auto decompress = [&buffer](const std::string& contents) {
    return decompress_input_section(reinterpret_cast<const unsigned char*>(contents.data()),
                                    contents.size(), buffer, 6, 32, false, 0);
  };
  EXPECT_TRUE(decompress(legacy));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "abcdef");
  // 4 bytes of contents leave no room for the size, and the case after it has the wrong magic.
  EXPECT_FALSE(decompress("ZLIB"));
  EXPECT_FALSE(decompress(std::string("ZLIX") + std::string(7, '\0') + '\6' + data));
}

// Compresses a 4000-byte debug section with STYLE for a 32-bit target of
// the given byte order; prints the name, flags, size, header and whether the
// file's bytes inflate back.
void
compress_section(const char* style, bool big_endian)
{
  set_link_errors(new Diagnostics("quarn"));
  Link_command_line* cmdline = new Link_command_line;
  std::string option = std::string("--compress-debug-sections=") + style;
  const char* words[] = { "quarn", option.c_str(), big_endian ? "-EB" : "-EL", "x.o" };
  cmdline->parse_command_line(4, words);
  set_link_options(&cmdline->options());
  parameters_force_valid_target();

  std::string text;
  // 400 copies of a 10-byte string make 4000 bytes (0xfa0), repetitive enough to shrink under
  // compression.
  for (int i = 0; i < 400; ++i)
    text += "debug_str" + std::to_string(i % 10);
  Output_compressed_section* section =
      new Output_compressed_section(&cmdline->options(), ".debug_str", elf::SHT_PROGBITS, 0);
  section->set_addralign(1);
  section->append_section_data(new Output_data_const(text, 1));
  // Address and offset are set only if not yet valid, because write needs both.
  if (!section->is_address_valid())
    section->set_address(0);
  if (!section->is_offset_valid())
    section->set_file_offset(0);
  section->create_postprocessing_buffer();
  // Any messages from compressing are captured and appended to the printed line, so an expected
  // line that ends after the flag shows there were none.
  testing::internal::CaptureStderr();
  section->set_final_data_size();
  std::string err = testing::internal::GetCapturedStderr();

  Mapped_output_file file("out");
  file.open_output(static_cast<int64_t>(section->data_size()));
  section->write(&file);
  const unsigned char* bytes = file.get_output_view(0, section->data_size());
  std::string contents(reinterpret_cast<const char*>(bytes), section->data_size());
  printf("%s flags %#llx compressed %d%s\n", section->name(),
         static_cast<unsigned long long>(section->flags()), section->data_size() < text.size(),
         err.c_str());
  if (section->data_size() < text.size())
    {
      // Both headers take 12 bytes on a 32-bit target.
      const size_t header = 12;
      // The 4000-byte size shows as 0fa0 in each header: in the last bytes for zlib-norv, and in
      // the middle word for the other two styles.
      for (size_t i = 0; i < header; ++i)
        printf("%02x", bytes[i]);
      std::string out;
      printf("\ninflates %d\n",
             inflate_text(contents.substr(header), text.size(), &out) && out == text);
    }
}

TEST(OutputCompressedSection, HeaderStyles)
{
  struct Case
  {
    const char* style;
    bool big_endian;
    const char* expected;
  } cases[] = {
    { "zlib-norv", false,
      ".zdebug_str flags 0 compressed 1\n5a4c49420000000000000fa0\ninflates 1\n" },
    { "zlib", false, ".debug_str flags 0x800 compressed 1\n01000000a00f000001000000\ninflates 1\n" },
    { "zlib-gabi", true,
      ".debug_str flags 0x800 compressed 1\n0000000100000fa000000001\ninflates 1\n" },
  };
  for (const Case& c : cases)
    {
      // Each style runs in its own child because the command line and options are set for the
      // whole process.
      forked_child::Outcome o = forked_child::run([&c]() { compress_section(c.style, c.big_endian); });
      ASSERT_EQ(o.status, 0) << c.style << o.err;
      EXPECT_EQ(o.out, c.expected) << c.style;
    }
}

} // namespace
