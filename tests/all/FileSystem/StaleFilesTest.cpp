#include "FileSystem/StaleFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TemporaryDirectory.h"

using orvane::filesystem::FileUse;
using orvane::filesystem::markFileInUse;
namespace fs = std::filesystem;

using StaleFilesTest = TemporaryDirectoryTest;

// A writer may use its file only while it alone holds it and its name still
// leads to it: a sweep that caught the file between its creation and the
// lock either holds it (and is removing it) or has removed it already, and
// the name may have been taken by a new file since.
TEST_F(StaleFilesTest, AFileIsMarkedInUseOnlyByOneOpenAndOnlyWhileItsNameLeadsToIt) {
  const std::string file = put("take", "x");
  const int first = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  const int second = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(markFileInUse(first, AT_FDCWD, file.c_str()), FileUse::marked);
  EXPECT_EQ(markFileInUse(second, AT_FDCWD, file.c_str()), FileUse::busy);  // another open, same process
  ::close(first);
  EXPECT_EQ(markFileInUse(second, AT_FDCWD, file.c_str()), FileUse::marked);

  // Removed before the lock, then the name taken by a new file.
  const int taken = ::open(path("gone").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(taken, 0);
  fs::remove(path("gone"));
  EXPECT_EQ(markFileInUse(taken, AT_FDCWD, path("gone").c_str()), FileUse::replaced);
  put("gone", "another");
  EXPECT_EQ(markFileInUse(taken, AT_FDCWD, path("gone").c_str()), FileUse::replaced);
  ::close(taken);
  ::close(second);
}
