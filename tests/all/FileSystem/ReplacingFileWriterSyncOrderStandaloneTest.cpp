// The replacing writer's promise rests on the order of its system calls: the
// temporary file is synced before it is renamed over the target (otherwise a
// power loss can leave the target's name on an empty or partial file), and
// the directory is synced after the rename (otherwise the new name itself can
// be lost). No file content shows that order, so the calls are intercepted
// (FileCallInterception.h) and noted as they come.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FileCallInterception.h"
#include "FileSystem/DirectoryHandle.h"
#include "FileSystem/ReplacingFileWriter.h"
#include "TemporaryDirectory.h"

using filecalls::Call;
using orvane::filesystem::DirectoryHandle;
using orvane::filesystem::ReplacingFileWriter;

namespace {

struct ReplacingFileWriterSyncOrderTest : TemporaryDirectoryTest {
  void SetUp() override {
    TemporaryDirectoryTest::SetUp();
    dir = std::filesystem::canonical(dir).string();  // as /proc/self/fd tells it
  }

  /// Opens, writes and commits `writer`, and answers the calls it made.
  static std::vector<Call> commitRecorded(ReplacingFileWriter& writer) {
    std::vector<Call> calls;
    filecalls::observer = [&calls](const Call& call) { calls.push_back(call); };
    const bool opened = writer.open();
    const std::string text = "recording";
    const bool written = opened && writer.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const bool committed = written && writer.commit();
    filecalls::observer = nullptr;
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
