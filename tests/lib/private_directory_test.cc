// Unit test processes run side by side; each must write its scratch files
// where no other one does.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

TEST(PrivateDirectory, EachProcessWritesInAFreshDirectoryOfItsOwn)
{
  std::filesystem::path here = std::filesystem::current_path();
  EXPECT_NE(here, std::filesystem::path(QUARN_TEST_BINARY_DIR "/tests"));
  EXPECT_NE(here, std::filesystem::path(QUARN_TEST_BINARY_DIR));
  EXPECT_EQ(here.filename().string().rfind("quarn-unit-", 0), 0u) << here;

  // A plain name lands in that directory and nowhere shared.
  { std::ofstream("x.o") << "scratch"; }
  EXPECT_TRUE(std::filesystem::exists(here / "x.o"));
}

}  // namespace
