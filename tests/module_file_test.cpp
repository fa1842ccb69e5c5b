// The digest of what a module loads: the same through a package build's strip, different for a
// single changed byte of what is loaded, none for a file that is no whole shared object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "toolkit/gtk/module_file.h"

namespace toolkit::gtk {
namespace {

std::string read(const std::filesystem::path& p) {
  std::stringstream s;
  s << std::ifstream(p, std::ios::binary).rdbuf();
  return s.str();
}

void write(const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class LoadedDigest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("timbok-digest-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                                    std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    whole = read(TIMBOK_WEBVIEW_MODULE);
    ASSERT_GT(whole.size(), 65536u);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::string whole;
};

TEST_F(LoadedDigest, StaysThroughAPackageBuildsStrip) {
  const auto copy = dir / "stripped.so";
  write(copy, whole);
  // What dh_strip does to a shared library, and the debug link it adds.
  ASSERT_EQ(std::system(("strip --remove-section=.comment --remove-section=.note --strip-unneeded " + copy.string()).c_str()), 0);
  ASSERT_LT(read(copy).size(), whole.size());
  EXPECT_EQ(loaded_digest(copy.string()), loaded_digest(TIMBOK_WEBVIEW_MODULE));
  EXPECT_EQ(loaded_digest(TIMBOK_WEBVIEW_MODULE).size(), 64u);
}

TEST_F(LoadedDigest, ChangesWithAByteOfWhatIsLoadedAndIsNoneForABrokenFile) {
  const std::string digest = loaded_digest(TIMBOK_WEBVIEW_MODULE);
  const struct {
    const char* name;
    std::string bytes;
    bool none;
  } cases[] = {
      {"a byte in the program headers' first loaded page", [&] { std::string b = whole; b[0x100] = static_cast<char>(b[0x100] ^ 1); return b; }(), false},
      {"a byte of the code", [&] { std::string b = whole; b[0xb000] = static_cast<char>(b[0xb000] ^ 1); return b; }(), false},
      {"cut short", whole.substr(0, whole.size() / 8), true},
      {"no ELF file", std::string(4096, 'x'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / "module.so";
    write(file, c.bytes);
    const std::string got = loaded_digest(file.string());
    if (c.none) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_FALSE(got.empty());
      EXPECT_NE(got, digest);
    }
  }
}

}  // namespace
}  // namespace toolkit::gtk
