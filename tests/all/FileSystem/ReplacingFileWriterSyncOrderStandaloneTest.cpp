// The replacing writer's promise rests on the order of its system calls: the
// temporary file is synced before it is renamed over the target (otherwise a
// power loss can leave the target's name on an empty or partial file), and
// the directory is synced after the rename (otherwise the new name itself can
// be lost). No file content shows that order, so the calls are intercepted:
// this executable's own fsync, fdatasync, rename, renameat and renameat2 come
// before the C library's for the SDK library as well; they note what they
// were called on and pass the call on.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "FileSystem/DirectoryHandle.h"
#include "FileSystem/ReplacingFileWriter.h"
#include "TemporaryDirectory.h"

using orvane::filesystem::DirectoryHandle;
using orvane::filesystem::ReplacingFileWriter;

namespace {

struct Call {
  std::string function;
  std::string path;  // what was synced, or what was renamed
  std::string to;    // where it was renamed to
};

// Only the test's own thread, and only while it asks, records.
thread_local std::vector<Call>* recorded = nullptr;

std::string pathOf(int fd) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target));
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

std::string pathAt(int directory, const char* name) {
  if (name[0] == '/') return name;
  if (directory == AT_FDCWD) return std::filesystem::current_path().string() + "/" + name;
  return pathOf(directory) + "/" + name;
}

void note(Call call) {
  std::vector<Call>* calls = recorded;
  if (calls == nullptr) return;
  recorded = nullptr;  // what noting does itself is not the writer's
  calls->push_back(std::move(call));
  recorded = calls;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  note({"fsync", pathOf(fd), ""});
  return real(fd);
}

int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  note({"fdatasync", pathOf(fd), ""});
  return real(fd);
}

int rename(const char* from, const char* to) noexcept {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  note({"rename", pathAt(AT_FDCWD, from), pathAt(AT_FDCWD, to)});
  return real(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) noexcept {
  static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  note({"renameat", pathAt(fromDirectory, from), pathAt(toDirectory, to)});
  return real(fromDirectory, from, toDirectory, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned int flags) noexcept {
  static const auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  note({"renameat2", pathAt(fromDirectory, from), pathAt(toDirectory, to)});
  return real(fromDirectory, from, toDirectory, to, flags);
}

}  // extern "C"

namespace {

struct ReplacingFileWriterSyncOrderTest : TemporaryDirectoryTest {
  void SetUp() override {
    TemporaryDirectoryTest::SetUp();
    dir = std::filesystem::canonical(dir).string();  // as /proc/self/fd tells it
  }

  /// Opens, writes and commits `writer`, and answers the calls it made.
  static std::vector<Call> commitRecorded(ReplacingFileWriter& writer) {
    std::vector<Call> calls;
    recorded = &calls;
    const bool opened = writer.open();
    const std::string text = "recording";
    const bool written = opened && writer.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const bool committed = written && writer.commit();
    recorded = nullptr;
    EXPECT_TRUE(committed) << writer.getError();
    return calls;
  }

  static bool isSync(const Call& call) { return call.function == "fsync" || call.function == "fdatasync"; }
  static bool isRename(const Call& call) { return call.function.rfind("rename", 0) == 0; }

  /// The temporary file is synced, then renamed over `target`, then the
  /// directory is synced; nothing is renamed twice.
  void expectSyncRenameSync(const std::vector<Call>& calls, const std::string& target) const {
    std::string listing;
    for (const Call& call : calls) listing += call.function + " " + call.path + " " + call.to + "\n";
    SCOPED_TRACE("calls:\n" + listing);
    const auto renamed = std::find_if(calls.begin(), calls.end(), [&](const Call& call) { return isRename(call); });
    ASSERT_NE(renamed, calls.end());
    EXPECT_EQ(renamed->to, target);
    EXPECT_EQ(renamed->path.rfind(dir + "/.take.wav.part-", 0), 0u);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), isRename), 1);
    const std::string temporary = renamed->path;
    EXPECT_TRUE(std::any_of(calls.begin(), renamed, [&](const Call& call) {
      return isSync(call) && call.path == temporary;
    })) << "the temporary file is not synced before the rename";
    EXPECT_TRUE(std::any_of(renamed + 1, calls.end(), [&](const Call& call) {
      return isSync(call) && call.path == dir;
    })) << "the directory is not synced after the rename";
  }
};

}  // namespace

TEST_F(ReplacingFileWriterSyncOrderTest, SyncsTheFileBeforeTheRenameAndTheDirectoryAfterIt) {
  const std::string target = put("take.wav", "old");
  ReplacingFileWriter byPath(target);
  expectSyncRenameSync(commitRecorded(byPath), target);

  const DirectoryHandle directory = DirectoryHandle::openNoFollow(dir);
  ReplacingFileWriter inDirectory(directory.get(), "take.wav");
  expectSyncRenameSync(commitRecorded(inDirectory), target);
}

TEST_F(ReplacingFileWriterSyncOrderTest, ADeviceIsSyncedInPlaceAndNeverRenamed) {
  const std::string device = path("take.wav");
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod is refused here";
  ReplacingFileWriter writer(device);
  const std::vector<Call> calls = commitRecorded(writer);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, "fsync");
  EXPECT_EQ(calls[0].path, device);
}
