/*
 * Checks the MD5, SHA-1 and MSB-first CRC-32 routines against published digests and against each
 * other. Most tests compute one value two ways and compare: one call against piecewise updates,
 * whole blocks against updates, side-by-side lanes against one state at a time, streams against
 * buffers, and the processor's SHA instructions against the portable code. The SHA-1 path and the
 * MD5 lane limit are process-wide settings. Tests that change them request the processor path or a
 * 16-lane limit again before they finish.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/md5.h"
#include "common/sha1.h"

namespace {

// Writes each byte as two lowercase hex digits, high nibble first, so digests compare as text and
// failures print readably.
std::string hex(const void* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += digits[p[i] >> 4];
    text += digits[p[i] & 15];
  }
  return text;
}

// Also checks that the one-call form returns the output pointer it was given.
std::string md5_hex(const std::string& data) {
  unsigned char digest[md5_digest_size];
  EXPECT_EQ(md5_of_buffer(data.data(), data.size(), digest), digest);
  return hex(digest, sizeof digest);
}

std::string sha1_hex(const std::string& data) {
  unsigned char digest[sha1_digest_size];
  EXPECT_EQ(sha1_of_buffer(data.data(), data.size(), digest), digest);
  return hex(digest, sizeof digest);
}

// Chooses the SHA-1 code for its lifetime: the processor's instructions
// where asked for and present, else the portable code.
class Sha1_path {
 public:
  // Holds what sha1_use_processor_instructions reports for the request. Callers read it only after
  // asking for the processor path, where false means the instructions are missing.
  explicit Sha1_path(bool processor)
      : available_(sha1_use_processor_instructions(processor)) {}
  // Requests the processor path on exit, whatever was chosen before, so later tests run with it
  // wherever it exists.
  ~Sha1_path() { sha1_use_processor_instructions(true); }
  bool available() const { return available_; }

 private:
  bool available_;
};

const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
const std::string alnum =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";  // 62
// At 56 bytes, one padding byte and the 8-byte length need 56 + 1 + 8 = 65 bytes, more than a
// 64-byte block, so padding takes a second block.
const std::string sha_56 =
    "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes is one full block and 48 more, and the tail's padding still fits its block: 48 + 1 + 8
// = 57.
const std::string sha_112 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
    "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
const std::string digits_80 =
    "1234567890123456789012345678901234567890"
    "1234567890123456789012345678901234567890";
const std::string quick_fox = "The quick brown fox jumps over the lazy dog";

struct Vector {
  std::string input;
  const char* digest;
};

// The million-byte input is exactly 15625 blocks of 64, so its padding fills a whole extra block.
TEST(Md5, PublishedTestVectors) {
  const Vector vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {alphabet, "c3fcd3d76192e4007dfb496cca67e13b"},
      {sha_56, "8215ef0796a20bcaaae116d3876c664a"},          // 56: spills
      {alnum, "d174ab98d277d9f5a5611c2c9f419d9f"},           // 62
      {digits_80, "57edf4a22be3c955ac49da2e2107b67a"},      // 80
      {quick_fox, "9e107d9d372bb6826bd81d3542a419d6"},
      {quick_fox + ".", "e4d909c290d0fb1ca068ffaddf22cbd0"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const Vector& v : vectors)
    EXPECT_EQ(md5_hex(v.input), v.digest) << "length " << v.input.size();
}

TEST(Sha1, PublishedTestVectors) {
  const Vector vectors[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {sha_56, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {sha_112, "a49b2446a02c645bf419f995b67091253a04a259"},
      {quick_fox, "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // The portable code runs first, then the processor path where present. Each Sha1_path ends with
  // its iteration.
  for (bool processor : {false, true}) {
    Sha1_path path(processor);
    if (processor && !path.available())
      continue;
    for (const Vector& v : vectors)
      EXPECT_EQ(sha1_hex(v.input), v.digest)
          << "length " << v.input.size() << (processor ? " (SHA instructions)" : "");
  }
}

// The processor's SHA instructions and the portable code give the same
// digest for every length around the block and padding boundaries, at
// unaligned addresses, fed whole or in pieces, and over many blocks. The
// test exists only on a processor with those instructions (registered
// below): elsewhere there is nothing to compare, and it is not a test that
// a missing tool keeps from running.
class Sha1_processor_test : public ::testing::Test {
 public:
  void TestBody() override;
};

// Runs during static initialization. The test is registered only if asking for the processor path
// succeeds, and that request also leaves the path selected; the bool exists only to make the
// lambda run.
[[maybe_unused]] const bool sha1_processor_test_registered = [] {
  if (sha1_use_processor_instructions(true))
    ::testing::RegisterTest("Sha1", "ProcessorInstructionsMatchPortableCode",
                            nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new Sha1_processor_test; });
  return true;
}();

void Sha1_processor_test::TestBody() {
  // The data is 131072 whole blocks plus 37 bytes, so the last block is partial.
  std::vector<unsigned char> data((size_t(8) << 20) + 37);
  uint32_t x = 1;
  for (unsigned char& byte : data) {
    x = x * 1103515245 + 12345;
    byte = static_cast<unsigned char>(x >> 23);
  }
  // Digests length bytes from offset under the chosen path, feeding sha1_update in pieces of piece
  // bytes with a shorter last one. A piece of length + 1 feeds everything at once, and length 0
  // makes no update call.
  auto digest = [&](bool processor, size_t offset, size_t length,
                    size_t piece) {
    Sha1_path path(processor);
    sha1_state s;
    sha1_begin(&s);
    for (size_t done = 0; done < length;) {
      size_t n = std::min(piece, length - done);
      sha1_update(data.data() + offset + done, n, &s);
      done += n;
    }
    unsigned char out[sha1_digest_size];
    sha1_end(&s, out);
    return hex(out, sizeof out);
  };

  // Lengths 0 to 260 cross the 55/56 padding boundary and the 64-byte block end four times each.
  // ASSERT stops at the first of the 3132 comparisons to differ.
  for (size_t length = 0; length <= 260; ++length)
    for (size_t offset : {0, 1, 4})
      for (size_t piece : {length + 1, size_t(1), size_t(64), size_t(100)})
        ASSERT_EQ(digest(true, offset, length, piece),
                  digest(false, offset, length, piece))
            << "length " << length << " offset " << offset << " piece "
            << piece;
  for (size_t offset : {0, 3})
    EXPECT_EQ(digest(true, offset, data.size() - offset, data.size()),
              digest(false, offset, data.size() - offset, data.size()))
        << "offset " << offset;
}

// Right after begin, the stored digest is the initial chaining words. Each 4-byte group of the MD5
// text is a SHA-1 word with its bytes reversed (67452301 becomes 01234567), so MD5 writes words
// low byte first and SHA-1 high byte first.
TEST(Digests, StoreDigestShowsTheChainingWordsInByteOrder) {
  md5_state m;
  md5_begin(&m);
  unsigned char md5_digest[md5_digest_size];
  md5_store_digest(&m, md5_digest);
  EXPECT_EQ(hex(md5_digest, sizeof md5_digest),
            "0123456789abcdeffedcba9876543210");

  sha1_state s;
  sha1_begin(&s);
  unsigned char sha1_digest[sha1_digest_size];
  sha1_store_digest(&s, sha1_digest);
  EXPECT_EQ(hex(sha1_digest, sizeof sha1_digest),
            "67452301efcdab8998badcfe10325476c3d2e1f0");
}

// Pieces of any size, at aligned and unaligned addresses, around the block
// and padding boundaries, give the one-call digest.
TEST(Digests, DigestDoesNotDependOnHowInputIsSplit) {
  std::vector<unsigned char> storage(1000 + 8);
  for (size_t i = 0; i < storage.size(); ++i)
    storage[i] = static_cast<unsigned char>(i * 131 + 7);

  // 55 is the longest tail whose padding and 8-byte length still fit in one block, so 55 to 57
  // straddle that limit. 63 to 65 and 127 to 129 straddle block ends.
  for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 127, 128, 129, 1000}) {
    for (size_t offset : {0, 1, 3, 4}) {
      const unsigned char* data = storage.data() + offset;
      unsigned char md5_whole[md5_digest_size], sha1_whole[sha1_digest_size];
      md5_of_buffer(data, length, md5_whole);
      sha1_of_buffer(data, length, sha1_whole);

      for (size_t piece : {1, 7, 63, 64, 65, 200}) {
        md5_state m;
        sha1_state s;
        md5_begin(&m);
        sha1_begin(&s);
        for (size_t done = 0; done < length;) {
          size_t n = std::min(piece, length - done);
          md5_update(data + done, n, &m);
          sha1_update(data + done, n, &s);
          done += n;
        }
        unsigned char md5_parts[md5_digest_size], sha1_parts[sha1_digest_size];
        EXPECT_EQ(md5_end(&m, md5_parts), md5_parts);
        EXPECT_EQ(sha1_end(&s, sha1_parts), sha1_parts);
        EXPECT_EQ(hex(md5_parts, 16), hex(md5_whole, 16))
            << "md5 length " << length << " offset " << offset << " piece "
            << piece;
        EXPECT_EQ(hex(sha1_parts, 20), hex(sha1_whole, 20))
            << "sha1 length " << length << " offset " << offset << " piece "
            << piece;
      }
    }
  }
}

// Buffers hashed side by side give each its own one-call digest, whatever
// their number (a partly filled group of lanes, a lone last buffer), length
// (around the padding boundaries) and stride (unaligned starts, overlaps).
TEST(Digests, StridedBuffersMatchOneCallDigests) {
  // The largest case is 33 buffers at stride 1003. They reach 1 + 32 × 1003 + 1000 = 33097 bytes,
  // inside the 36100 reserved.
  std::vector<unsigned char> storage(36 * 1001 + 64);
  for (size_t i = 0; i < storage.size(); ++i)
    storage[i] = static_cast<unsigned char>(i * 131 + (i >> 8) * 17 + 7);

  // Every width the processor has: sixteen lanes, eight, one at a time.
  for (size_t limit : {16, 8, 1}) {
    // Caps how many buffers are hashed at once. Counts such as 9, 17 and 33 leave a partly filled
    // group of 8 or 16, or a lone last buffer.
    md5_limit_parallel_lanes(limit);
    for (size_t count : {1, 2, 3, 7, 8, 9, 16, 17, 33}) {
      for (size_t length : {0, 1, 55, 56, 63, 64, 119, 120, 1000}) {
        // Stride equal to length packs buffers end to end, or puts them all at one address when
        // length is 0. Length + 3 misaligns each start, and 5 makes long buffers overlap.
        for (size_t stride : {length, length + 3, size_t(1001), size_t(5)}) {
          const unsigned char* data = storage.data() + 1;
          std::vector<unsigned char> got(count * md5_digest_size);
          md5_of_strided_buffers(data, stride, length, count, got.data());
          for (size_t i = 0; i < count; ++i) {
            unsigned char expected[md5_digest_size];
            md5_of_buffer(data + i * stride, length, expected);
            EXPECT_EQ(hex(got.data() + i * md5_digest_size, md5_digest_size),
                      hex(expected, md5_digest_size))
                << "buffer " << i << " of " << count << ", length " << length
                << ", stride " << stride << ", at most " << limit
                << " at once";
          }
        }
      }
    }
  }
  // Restores the 16-lane limit for later tests.
  md5_limit_parallel_lanes(16);
}

TEST(Digests, SideBySideBlocksContinueEachState) {
  std::vector<unsigned char> storage(40 * 1024 + 3);
  for (size_t i = 0; i < storage.size(); ++i)
    storage[i] = static_cast<unsigned char>(i * 131 + (i >> 8) * 17 + 7);

  for (size_t limit : {16, 8, 1}) {
    md5_limit_parallel_lanes(limit);
    for (size_t count : {1, 2, 9, 16, 17, 33}) {
      for (size_t length : {0, 64, 640}) {
        // Each state has taken a different number of blocks beforehand, and
        // the messages lie at unaligned, uneven places.
        std::vector<md5_state> got(count), expected(count);
        std::vector<md5_state*> states(count);
        std::vector<const unsigned char*> from(count);
        // Each state first takes 0, 64 or 128 bytes (i % 3 blocks) and is then copied. Only the
        // copy continues serially with md5_blocks, before the side-by-side call touches the
        // originals.
        for (size_t i = 0; i < count; ++i) {
          md5_begin(&got[i]);
          md5_blocks(storage.data() + i, 64 * (i % 3), &got[i]);
          expected[i] = got[i];
          states[i] = &got[i];
          // Starts wrap at 7000. State 7 reads the same message as state 0, and state 8 starts at
          // 1001 like state 1.
          from[i] = storage.data() + 1 + (i * 1000) % 7000;
          md5_blocks(from[i], length, &expected[i]);
        }
        // Advances every state named in states by length bytes in one call. Each must then finish
        // with the same digest as its serial twin.
        md5_blocks_side_by_side(from.data(), length, states.data(), count);
        for (size_t i = 0; i < count; ++i) {
          unsigned char a[md5_digest_size], b[md5_digest_size];
          EXPECT_EQ(hex(static_cast<unsigned char*>(md5_end(&got[i], a)),
                        md5_digest_size),
                    hex(static_cast<unsigned char*>(md5_end(&expected[i], b)),
                        md5_digest_size))
              << "state " << i << " of " << count << ", length " << length
              << ", at most " << limit << " at once";
        }
      }
    }
  }
  md5_limit_parallel_lanes(16);
}

// The data is 202 bytes. MD5 hashes two whole blocks and then updates with the other 74 bytes,
// while SHA-1 hashes three blocks and then the other 10; each must match the one-call digest.
TEST(Digests, WholeBlocksMixWithUpdates) {
  std::string data(64 * 3 + 10, 'a');
  unsigned char expected_md5[16], expected_sha1[20], got[20];
  md5_of_buffer(data.data(), data.size(), expected_md5);
  sha1_of_buffer(data.data(), data.size(), expected_sha1);

  md5_state m;
  md5_begin(&m);
  md5_blocks(data.data(), 128, &m);
  md5_update(data.data() + 128, data.size() - 128, &m);
  md5_end(&m, got);
  EXPECT_EQ(hex(got, 16), hex(expected_md5, 16));

  sha1_state s;
  sha1_begin(&s);
  sha1_blocks(data.data(), 192, &s);
  sha1_update(data.data() + 192, data.size() - 192, &s);
  sha1_end(&s, got);
  EXPECT_EQ(hex(got, 20), hex(expected_sha1, 20));
}

TEST(Digests, StreamFormsMatchBufferForms) {
  // Sizes around the 4096-byte read block.
  for (size_t size : {0, 100, 4096, 8192, 8192 + 77}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
      data[i] = static_cast<char>(i * 7 + size);
    // Each stream is rewound before every digest, since the write and the first digest leave the
    // position at the end.
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(data.data(), 1, size, f), size);
    rewind(f);
    unsigned char from_stream[20], from_buffer[20];
    ASSERT_EQ(md5_of_stream(f, from_stream), 0);
    md5_of_buffer(data.data(), size, from_buffer);
    EXPECT_EQ(hex(from_stream, 16), hex(from_buffer, 16)) << size;
    rewind(f);
    ASSERT_EQ(sha1_of_stream(f, from_stream), 0);
    sha1_of_buffer(data.data(), size, from_buffer);
    EXPECT_EQ(hex(from_stream, 20), hex(from_buffer, 20)) << size;
    fclose(f);
  }
}

TEST(Digests, StreamReadErrorLeavesDigestAlone) {
  // A directory opens as a stream, but every read of it fails.
  FILE* f = fopen("/", "r");
  ASSERT_NE(f, nullptr);
  unsigned char digest[20];
  memset(digest, 0x5a, sizeof digest);
  // A failed read returns 1. clearerr drops the error flag left by the MD5 attempt, so the SHA-1
  // call meets a new failing read rather than a stale flag.
  EXPECT_EQ(md5_of_stream(f, digest), 1);
  clearerr(f);
  EXPECT_EQ(sha1_of_stream(f, digest), 1);
  for (unsigned char byte : digest)
    EXPECT_EQ(byte, 0x5a) << "no digest may be stored after a read error";
  fclose(f);
}

// Empty input returns the initial value unchanged, so there is no final XOR. The byte 1 from
// initial 0 gives the polynomial itself.
TEST(Crc32, MsbFirstCatalogueValues) {
  struct Case {
    const char* input;
    uint32_t initial;
    uint32_t expected;
  } cases[] = {
      {"123456789", 0xffffffffu, 0x0376e6e7u},
      {"abc", 0xffffffffu, 0x9b73448cu},
      {"", 0xffffffffu, 0xffffffffu},
      {"", 0x12345678u, 0x12345678u},
      {"\x01", 0, 0x04c11db7u},   // the polynomial itself: table entry 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(crc32_msb_first(c.input, strlen(c.input), c.initial), c.expected)
        << c.input;

  // Chaining through the initial value continues the same CRC.
  uint32_t first = crc32_msb_first("1234", 4, 0xffffffffu);
  // Passing the CRC of "1234" as the initial value for "56789" gives the CRC of "123456789".
  EXPECT_EQ(crc32_msb_first("56789", 5, first), 0x0376e6e7u);
}

// The eight-bytes-a-step loop must give what one bit at a time gives, for
// every length around the step and at every alignment of the start.
TEST(Crc32, MsbFirstMatchesBitwiseReference) {
  // Reference version: each byte is XORed into the top eight bits, then shifted eight times. Each
  // shift XORs in the polynomial when the bit shifted out was set.
  auto bitwise = [](const unsigned char* p, size_t n, uint32_t crc) {
    for (size_t i = 0; i < n; ++i) {
      crc ^= uint32_t{p[i]} << 24;
      for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
  };
  unsigned char buf[80];
  uint32_t x = 0x9e3779b9u;
  for (unsigned char& b : buf) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(x >> 24);
  }
  for (size_t start = 0; start < 8; ++start)
    for (size_t len = 0; start + len <= sizeof buf; ++len)
      for (uint32_t initial : {0u, 0xffffffffu, 0x12345678u})
        ASSERT_EQ(crc32_msb_first(buf + start, len, initial),
                  bitwise(buf + start, len, initial))
            << "start " << start << " length " << len;
}

// Two inputs of one length that differ by the polynomial (with its top bit)
// have the same CRC from any starting value: the folding tests build their
// colliding sections this way.
TEST(Crc32, InputsDifferingByThePolynomialCollide) {
  // The arrays differ only in bytes 8 to 12, whose XOR is 01 04 c1 1d b7, the polynomial with its
  // top bit. Since the CRC is linear, that difference leaves the result the same for any initial
  // value.
  const unsigned char a[] = {0x00, 0x00, 0xa0, 0xe3, 0x1e, 0xff, 0x2f, 0xe1,
                             0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  const unsigned char b[] = {0x00, 0x00, 0xa0, 0xe3, 0x1e, 0xff, 0x2f, 0xe1,
                             0x00, 0x06, 0xc2, 0x19, 0xb2, 0x06, 0x07, 0x08};
  for (uint32_t initial : {0u, 0xffffffffu, 0xdeadbeefu})
    EXPECT_EQ(crc32_msb_first(a, sizeof a, initial), crc32_msb_first(b, sizeof b, initial));
  // Confirms the inputs really differ, so the equal CRCs show a true collision.
  EXPECT_NE(0, memcmp(a, b, sizeof a));
}

}  // namespace
