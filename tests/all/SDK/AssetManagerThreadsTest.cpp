// The asset actions against a process that can write into an asset directory
// and swaps a directory on the requested path for a symbolic link to outside
// (renameat2 with RENAME_EXCHANGE, in a loop) while the actions run: the
// check of a path and its use must not meet two different files, so no
// action ever reads, writes or deletes outside the asset directories.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "SDK/AssetManager.h"
#include "Values/OZAnyMap.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 300;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

/// <root>/user/sub/file holds "inside", <root>/outside/file "outside", and
/// <root>/user/link -> <root>/outside. A thread exchanges user/sub and
/// user/link until stopped, so "@user/sub/file" names the inside file or the
/// outside one from one moment to the next.
struct SwappedAssets {
  std::string root;
  int insideDirectory = -1;  // the real user/sub, wherever it is renamed to
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper;

  SwappedAssets() {
    char pattern[] = "/tmp/orvane-swap-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = fs::canonical(pattern).string();
    for (const char* directory : {"system", "user", "output", "outside", "user/sub"}) fs::create_directory(at(directory));
    std::ofstream(at("user/sub/file")) << "inside";
    std::ofstream(at("outside/file")) << "outside";
    fs::create_directory_symlink(at("outside"), at("user/link"));
    insideDirectory = ::open(at("user/sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    swapper = std::thread([this] {
      const std::string sub = at("user/sub"), link = at("user/link");
      while (!stop.load()) {
        if (::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) swaps.fetch_add(1);
      }
    });
  }
  ~SwappedAssets() {
    stop.store(true);
    swapper.join();
    ::close(insideDirectory);
    fs::remove_all(root);
  }

  std::string at(const std::string& relative) const { return root + "/" + relative; }
  AssetManager manager() const { return AssetManager(at("system"), at("user"), at("output")); }

  /// Puts the inside file back, through the real directory whatever its name.
  void restoreInsideFile() const {
    const int fd = ::openat(insideDirectory, "file", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "inside", 6), 6);
    ::close(fd);
  }
  /// Waits until the swapper has run a few exchanges more.
  void letItSwap() const {
    const long target = swaps.load() + 3;
    while (swaps.load() < target) std::this_thread::yield();
  }
};

const OZAnyMap kFile{{"path", "@user/sub/file"}};

}  // namespace

TEST(AssetManagerThreads, DownloadsNeverReadOutsideWhileADirectoryIsSwappedForALink) {
  SwappedAssets assets;
  const AssetManager manager = assets.manager();
  int succeeded = 0;
  for (int round = 0; round < kRounds; ++round) {
    assets.letItSwap();
    const Result<OZAny> result = manager.downloadFile(kFile);
    if (result.isError()) continue;  // the swap made it fail: fine
    ++succeeded;
    ASSERT_EQ(OZAny::convert<OZAnyMap>(result.value()).get<std::string>("data"), "aW5zaWRl")  // "inside"
        << "round " << round << " read the file outside the asset directories";
  }
  EXPECT_EQ(readFile(assets.at("outside/file")), "outside");
  RecordProperty("succeeded", succeeded);
}

TEST(AssetManagerThreads, UploadsNeverWriteOutsideWhileADirectoryIsSwappedForALink) {
  SwappedAssets assets;
  const AssetManager manager = assets.manager();
  for (int round = 0; round < kRounds; ++round) {
    assets.letItSwap();
    (void)manager.uploadFile(OZAnyMap{{"path", "@user/sub/file"}, {"size", 3}, {"data", "bmV3"}});  // "new"
    ASSERT_EQ(readFile(assets.at("outside/file")), "outside") << "round " << round << " wrote outside";
    ASSERT_EQ(std::distance(fs::directory_iterator(assets.at("outside")), fs::directory_iterator()), 1)
        << "round " << round << " left a file outside";
  }
}

TEST(AssetManagerThreads, DeletionsNeverRemoveOutsideWhileADirectoryIsSwappedForALink) {
  SwappedAssets assets;
  const AssetManager manager = assets.manager();
  for (int round = 0; round < kRounds; ++round) {
    assets.letItSwap();
    if (manager.deleteFile(kFile).isSuccess()) assets.restoreInsideFile();
    ASSERT_TRUE(fs::exists(assets.at("outside/file"))) << "round " << round << " deleted outside";
  }
}
