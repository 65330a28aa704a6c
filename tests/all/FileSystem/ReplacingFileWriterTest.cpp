#include "FileSystem/ReplacingFileWriter.h"

#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AsNobody.h"
#include "FileSystem/DirectoryHandle.h"
#include "FileSystem/StaleFiles.h"
#include "ProcessCounts.h"
#include "NonRegularFiles.h"
#include "RecordingLogDestination.h"
#include "TemporaryDirectory.h"

using orvane::filesystem::DirectoryHandle;
using orvane::test::kNobody;
using orvane::test::kNoGroup;
using orvane::filesystem::FileUse;
using orvane::filesystem::ReplacingFileWriter;
namespace fs = std::filesystem;

namespace {

// Exit statuses of a writer run in a PID namespace of its own that never
// got to run.
constexpr int kNewNamespaceRefused = 90;
constexpr int kProcessIdRefused = 91;
// Exit status of a child that could not become the user nobody, or could
// not set up the system-call filter it was to run under.
constexpr int kNotNobody = 92;
constexpr int kFilterRefused = 93;

/// The exit status of the child `pid` once it has ended (128 + the signal
/// when one ended it; -1 when it cannot be waited for).
int exitStatusOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// Forks a child that runs `body` in a process of a new PID namespace whose
/// id there is `id` (the namespace's first process sets the next id and
/// forks it), and answers the child's pid; the child exits with what `body`
/// answered, or kNewNamespaceRefused / kProcessIdRefused when the system
/// does not allow that.
pid_t forkInNewPidNamespace(pid_t id, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (::unshare(CLONE_NEWPID) != 0) ::_exit(kNewNamespaceRefused);
  const pid_t first = ::fork();  // id 1 in the new namespace
  if (first < 0) ::_exit(kNewNamespaceRefused);
  if (first == 0) {
    // The last id given in the namespace of the process that writes it.
    const std::string last = std::to_string(id - 1);
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, last.data(), last.size()) != static_cast<ssize_t>(last.size())) {
      ::_exit(kProcessIdRefused);
    }
    ::close(fd);
    const pid_t inner = ::fork();
    if (inner == 0) ::_exit(::getpid() == id ? body() : kProcessIdRefused);
    ::_exit(inner < 0 ? kProcessIdRefused : exitStatusOf(inner));
  }
  ::_exit(exitStatusOf(first));
}

/// Runs `body` in a child process as the user nobody (no other groups) and
/// answers its exit status: what `body` answered, or kNotNobody.
int exitStatusAsNobody(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!orvane::test::becomeNobody()) ::_exit(kNotNobody);
    ::_exit(body());
  }
  return child < 0 ? -1 : exitStatusOf(child);
}

/// Makes this process's renameat2 calls with flags (RENAME_NOREPLACE) fail
/// with EPERM, as the system-call filters of some sandboxes answer
/// renameat2. (Only those with flags: on some architectures the C library's
/// plain rename is renameat2 without any.) For a child only: it cannot be
/// undone. False when no filter can be set here.
bool refuseRenameat2WithFlags() {
#if defined(__x86_64__)
  constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  // Little-endian: the flags are the low half of the fifth argument.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

struct ReplacingFileWriterTest : TemporaryDirectoryTest {
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  static bool writeText(ReplacingFileWriter& writer, const std::string& text) {
    return writer.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  /// Names of the partial files (".<name>.part-...") in the directory.
  std::vector<std::string> partialFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".part-") != std::string::npos) found.push_back(name);
    }
    return found;
  }
};

}  // namespace

TEST_F(ReplacingFileWriterTest, TargetChangesOnlyAtCommit) {
  const std::string target = put("take.wav", "old");
  ::chmod(target.c_str(), 0640);
  {
    ReplacingFileWriter writer(target);
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writeText(writer, "new "));
    ASSERT_TRUE(writeText(writer, "content"));
    EXPECT_EQ(contents(target), "old");  // nothing visible before the commit
    EXPECT_EQ(entries(), 2u);
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(writer.getBytesWritten(), 11u);
  }
  EXPECT_EQ(contents(target), "new content");
  EXPECT_EQ(entries(), 1u);  // no temporary file left
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);  // a replaced file keeps its mode
}

// While a file is replaced, its partial file grants the target's owner only:
// another user who could open it then would read, through that descriptor,
// the finished file the rename makes private. The target's own mode comes
// with the rename; a new file is made as any file is (0666 less the umask).
TEST_F(ReplacingFileWriterTest, APartialFileGrantsNoMoreThanItsTargetWhileItIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "trying another user (nobody) needs root";
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);  // so that only a file's own mode keeps nobody out
  struct MaskRestored {
    mode_t previous;
    ~MaskRestored() { ::umask(previous); }
  } mask{::umask(022)};
  const std::string target = path("take.wav");
  for (const std::optional<mode_t> targetMode : {std::optional<mode_t>(0600), std::optional<mode_t>(0640),
                                                 std::optional<mode_t>(0200), std::optional<mode_t>(0644),
                                                 std::optional<mode_t>()}) {
    SCOPED_TRACE(targetMode ? (std::ostringstream() << "target of mode 0" << std::oct << *targetMode).str()
                            : std::string("missing target"));
    fs::remove(target);
    if (targetMode) ASSERT_EQ(::chmod(put("take.wav", "old").c_str(), *targetMode), 0);
    ReplacingFileWriter writer(target);
    ASSERT_TRUE(writer.open()) << writer.getError();
    ASSERT_TRUE(writeText(writer, "private take"));
    ASSERT_EQ(partialFiles().size(), 1u);
    const std::string partial = path(partialFiles()[0]);
    struct stat info {};
    ASSERT_EQ(::stat(partial.c_str(), &info), 0);
    if (targetMode) EXPECT_EQ(info.st_mode & 077, 0u) << "the partial file grants its group or others something";
    const int opened = exitStatusAsNobody([&partial] {
      for (const int access : {O_RDONLY, O_WRONLY}) {
        if (::open(partial.c_str(), access | O_CLOEXEC) >= 0) return 1;
      }
      return 0;
    });
    ASSERT_NE(opened, kNotNobody);
    if (targetMode && (*targetMode & 07) == 0) EXPECT_EQ(opened, 0) << "nobody opened the partial file";
    ASSERT_TRUE(writer.commit()) << writer.getError();
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, targetMode.value_or(0644));
    EXPECT_EQ(contents(target), "private take");
  }
}

TEST_F(ReplacingFileWriterTest, AbandonedOrDestroyedWriterLeavesTheTargetAndNoTemporaryFile) {
  const std::string target = put("take.wav", "old");
  {
    ReplacingFileWriter writer(target);
    ASSERT_TRUE(writer.open());
    writeText(writer, "partial");
  }
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(entries(), 1u);

  ReplacingFileWriter writer(path("fresh.wav"));
  ASSERT_TRUE(writer.open());
  writer.abandon();
  EXPECT_FALSE(writer.commit());
  EXPECT_FALSE(fs::exists(path("fresh.wav")));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplacingFileWriterTest, FailedWriteRefusesTheCommitAndKeepsTheOldFile) {
  // A file-size limit makes the write fail the way a full disk does.
  const std::string target = put("take.wav", "old content");
  struct rlimit previous {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ReplacingFileWriter writer(target);
  const bool opened = writer.open();
  const bool written = opened && writeText(writer, "longer than four bytes");
  const bool later = writeText(writer, "x");
  const bool committed = writer.commit();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previousHandler);

  ASSERT_TRUE(opened);
  EXPECT_FALSE(written);
  EXPECT_FALSE(later);  // stays failed
  EXPECT_FALSE(committed);
  EXPECT_EQ(writer.getError(), target + ": writing failed (File too large)");
  EXPECT_EQ(contents(target), "old content");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplacingFileWriterTest, RefusesWhatCannotHoldAFile) {
  fs::create_directory(path("folder"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string(), "no file is named"},
      {path("folder"), "it is a directory; only a regular file is replaced"},
      {path("missing/take.wav"), "its directory cannot be opened (No such file or directory)"},
      {path("folder/"), "it does not name a file in a directory"},
  };
  for (const auto& [target, reason] : cases) {
    ReplacingFileWriter writer(target);
    EXPECT_FALSE(writer.open()) << target;
    EXPECT_EQ(writer.getFailureReason().rfind(reason, 0), 0u) << writer.getFailureReason();
    EXPECT_FALSE(writer.commit()) << target;
  }
  EXPECT_EQ(entries(), 1u);
}

// A missing name or a regular file is replaced; a character device is
// written to in place (rendering to a null device must leave it a device);
// anything else is refused untouched, with the reason, through either form.
TEST_F(ReplacingFileWriterTest, WhatTheTargetNamesDecidesHowItIsWritten) {
  const std::string victim = put("victim.txt", "keep me");
  const std::string target = path("take.wav");
  for (const bool directoryForm : {false, true}) {
    SCOPED_TRACE(directoryForm ? "directory form" : "path form");
    nonregular::forEachKind(target, victim, [&](const nonregular::Kind& kind) {
      const DirectoryHandle directory = DirectoryHandle::openNoFollow(dir);
      const auto made = directoryForm ? std::make_unique<ReplacingFileWriter>(directory.get(), "take.wav")
                                      : std::make_unique<ReplacingFileWriter>(target);
      ReplacingFileWriter& writer = *made;
      if (kind.isWrittenTo()) {
        ASSERT_TRUE(writer.open()) << writer.getError();
        EXPECT_TRUE(writer.isWritingThrough());
        EXPECT_TRUE(writeText(writer, "recording"));
        EXPECT_TRUE(writer.commit()) << writer.getError();  // a null device cannot be synced: not a failure
        EXPECT_EQ(writer.getError(), "");
      } else {
        EXPECT_FALSE(writer.open());
        EXPECT_EQ(writer.getError(), writer.getTargetPath() + ": " + writer.getFailureReason());
        EXPECT_THAT(writer.getError(), ::testing::StartsWith(nonregular::refusal(writer.getTargetPath(), kind)));
        EXPECT_FALSE(writer.commit());
      }
      EXPECT_EQ(contents(victim), "keep me");
      EXPECT_EQ(entries(), 2u);  // no temporary file beside it
    });
  }
}

// A device that refuses the bytes (a full device, like /dev/full) fails the
// write and the commit with the reason, and stays a device.
TEST_F(ReplacingFileWriterTest, ADeviceThatRefusesTheBytesFailsTheWrite) {
  const std::string full = path("full");
  if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "mknod is refused here";
  ReplacingFileWriter writer(full);
  ASSERT_TRUE(writer.open()) << writer.getError();
  EXPECT_FALSE(writeText(writer, "recording"));
  EXPECT_FALSE(writer.commit());
  EXPECT_EQ(writer.getError(), full + ": writing failed (No space left on device)");
  struct stat status {};
  ASSERT_EQ(::lstat(full.c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(entries(), 1u);
}

// Writing through a block device would overwrite a disk: it is refused like
// a FIFO. (Major 240 is set aside for local use: no such disk exists here.)
TEST_F(ReplacingFileWriterTest, ABlockDeviceIsRefusedNotWrittenTo) {
  const std::string disk = path("disk");
  if (::mknod(disk.c_str(), S_IFBLK | 0600, makedev(240, 0)) != 0) GTEST_SKIP() << "mknod is refused here";
  ReplacingFileWriter writer(disk);
  EXPECT_FALSE(writer.open());
  EXPECT_THAT(writer.getError(), ::testing::StartsWith(disk + ": it is a block device; only a regular file"));
  struct stat status {};
  ASSERT_EQ(::lstat(disk.c_str(), &status), 0);
  EXPECT_TRUE(S_ISBLK(status.st_mode));
  EXPECT_EQ(entries(), 1u);
}

// A process killed while writing leaves its partial file; the next write to
// the same target removes it, and only such files of processes now gone.
TEST_F(ReplacingFileWriterTest, RemovesThePartialFilesOfTheTargetThatDeadProcessesLeft) {
  const pid_t child = orvane::test::deadProcessId();
  ASSERT_GT(child, 0);
  const std::string dead = std::to_string(child);
  const std::string alive = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());

  const std::vector<std::string> removed = {put(".take.wav.part-" + dead + "-1", "partial"),
                                            put(".take.wav.part-" + dead + "-123", "partial")};
  const std::vector<std::string> kept = {
      put(".take.wav.part-" + alive + "-1"),       // a live process's
      put(".take.wav.part-" + self + "-99999"),    // this process's
      put(".other.wav.part-" + dead + "-1"),       // another target's
      put(".take.wav.part-" + dead + "-1.bak"),    // not the pattern
      put(".take.wav.part-" + dead + "-"),         // not the pattern
      put(".take.wav.part-x" + dead + "-1"),       // not the pattern
      put("take.wav.part-" + dead + "-1"),         // not hidden: not ours
  };
  fs::create_directory(path(".take.wav.part-" + dead + "-2"));  // not a regular file
  const std::string outside = put("outside.txt", "outside");
  ASSERT_EQ(::symlink(outside.c_str(), path(".take.wav.part-" + dead + "-3").c_str()), 0);  // left, not followed
  const std::string someoneElses = put(".take.wav.part-" + dead + "-4");
  const bool canGiveAway = ::chown(someoneElses.c_str(), 4242, 4242) == 0;
  // One that a writer holds open: its id may mean nothing here (a writer in
  // another PID namespace), but the file is in use.
  const std::string held = put(".take.wav.part-" + dead + "-5", "partial");
  const int holder = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(orvane::filesystem::markFileInUse(holder, AT_FDCWD, held.c_str()), FileUse::marked);

  ReplacingFileWriter writer(path("take.wav"));
  ASSERT_TRUE(writer.open());
  ASSERT_TRUE(writeText(writer, "recording"));
  ASSERT_TRUE(writer.commit());

  for (const std::string& file : removed) EXPECT_FALSE(fs::exists(file)) << file;
  for (const std::string& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::is_directory(path(".take.wav.part-" + dead + "-2")));
  EXPECT_TRUE(fs::is_symlink(path(".take.wav.part-" + dead + "-3")));
  EXPECT_EQ(contents(outside), "outside");
  if (canGiveAway) EXPECT_TRUE(fs::exists(someoneElses));
  EXPECT_EQ(contents(held), "partial");
  ::close(holder);
  EXPECT_EQ(contents(path("take.wav")), "recording");
}

// A writer in another PID namespace (a container sharing the directory)
// names its partial file with an id that, seen from here, belongs to no
// process. A write to the same target from here must leave that file alone,
// so that the other writer's commit succeeds too: also where the other
// writer's umask denies its owner everything (its partial file is 0000, and
// stays open to it) and the write from here is not root's.
TEST_F(ReplacingFileWriterTest, AWriterInAnotherPidNamespaceKeepsItsPartialFile) {
  const pid_t gone = orvane::test::deadProcessId();
  ASSERT_GT(gone, 1);
  const std::string target = path("take.wav");
  ASSERT_EQ(::chown(dir.c_str(), kNobody, kNoGroup), 0);
  for (const bool deniedOwner : {false, true}) {
    SCOPED_TRACE(deniedOwner ? "nobody with umask 0777" : "root");
    fs::remove(target);
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe2(toParent, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    const pid_t child = forkInNewPidNamespace(gone, [&] {
      if (deniedOwner) {
        if (!orvane::test::becomeNobody()) return kNotNobody;
        ::umask(0777);
      }
      ReplacingFileWriter writer(target);
      if (!writer.open() || !writeText(writer, "from the container")) return 1;
      char step = 'w';
      if (::write(toParent[1], &step, 1) != 1 || ::read(toChild[0], &step, 1) != 1) return 2;
      return writer.commit() ? 0 : 3;
    });
    ASSERT_GT(child, 0);
    ::close(toParent[1]);
    ::close(toChild[0]);

    char step = 0;
    if (::read(toParent[0], &step, 1) == 1) {  // the other writer has its partial file
      const std::string theirs = ".take.wav.part-" + std::to_string(gone) + "-";
      ASSERT_EQ(partialFiles().size(), 1u);
      EXPECT_EQ(partialFiles()[0].rfind(theirs, 0), 0u) << partialFiles()[0];
      const auto writeFromHere = [&target] {
        ReplacingFileWriter writer(target);
        return writer.open() && writeText(writer, "from here") && writer.commit() ? 0 : 1;
      };
      EXPECT_EQ(deniedOwner ? exitStatusAsNobody(writeFromHere) : writeFromHere(), 0);
      EXPECT_EQ(partialFiles().size(), 1u);
      step = 'c';
      EXPECT_EQ(::write(toChild[1], &step, 1), 1);
    }
    ::close(toChild[1]);
    ::close(toParent[0]);
    const int status = exitStatusOf(child);
    if (status == kNewNamespaceRefused) GTEST_SKIP() << "unshare(CLONE_NEWPID) is refused here";
    if (status == kProcessIdRefused) GTEST_SKIP() << "the id of a new namespace's process cannot be chosen here";
    EXPECT_EQ(status, 0) << "the other writer's commit failed (3: its partial file was taken)";
    EXPECT_EQ(contents(target), "from the container");
    EXPECT_TRUE(partialFiles().empty());
    // Made as any file is, 0666 less the writer's umask, whatever the
    // sweep did to test it.
    struct stat made {};
    EXPECT_EQ(::stat(target.c_str(), &made), 0);
    if (deniedOwner) EXPECT_EQ(made.st_mode & 07777, 0u);
  }
}

// A writer gives its partial file the target's mode just before the rename,
// so one killed then leaves a file its user may not read (0200) or open at
// all (0000). A sweep that is not root must still remove it: it tests the
// lock through a write-only open, or through a read-only one once it has
// given the file owner read. A locked one is kept, with the mode it has.
TEST_F(ReplacingFileWriterTest, AGoneWritersPartialFileIsRemovedWhateverItsMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "sweeping as another user (nobody) needs root";
  const pid_t gone = orvane::test::deadProcessId();
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::chown(dir.c_str(), kNobody, kNoGroup), 0);
  const auto partialOfNobody = [&](int counter, mode_t mode, gid_t group = kNoGroup) {
    const std::string file = put(".take.wav.part-" + std::to_string(gone) + "-" + std::to_string(counter), "part");
    EXPECT_EQ(::chown(file.c_str(), kNobody, group), 0);
    EXPECT_EQ(::chmod(file.c_str(), mode), 0);
    return file;
  };
  // A setgid one of nobody's own group keeps that bit through a change of
  // mode, so it is judged like any other.
  const std::vector<std::string> removed = {partialOfNobody(1, 0600), partialOfNobody(2, 0200),
                                            partialOfNobody(3, 0000), partialOfNobody(4, 02000)};
  // Writers that still have their files (their ids mean nothing here:
  // another PID namespace) and have given them the target's mode: the lock
  // lives on the open made at creation, whatever the mode is since. A
  // setgid file of a group nobody is not in is kept too, locked or not:
  // changing its mode would cost it that bit for good.
  struct Held {
    mode_t mode;
    gid_t group;
    bool locked;
    std::string file;
    int holder;
  };
  std::vector<Held> held = {
      {0200, kNoGroup, true, {}, -1}, {0000, kNoGroup, true, {}, -1}, {02000, 0, true, {}, -1}, {02000, 0, false, {}, -1}};
  for (Held& writer : held) {
    writer.file = partialOfNobody(10 + static_cast<int>(&writer - held.data()), writer.mode, writer.group);
    if (!writer.locked) continue;
    writer.holder = ::open(writer.file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(orvane::filesystem::markFileInUse(writer.holder, AT_FDCWD, writer.file.c_str()), FileUse::marked);
  }

  const std::string target = path("take.wav");
  const int status = exitStatusAsNobody([&target] {
    ReplacingFileWriter writer(target);
    return writer.open() && writeText(writer, "recording") && writer.commit() ? 0 : 1;
  });
  for (const Held& writer : held) {
    if (writer.holder >= 0) ::close(writer.holder);
  }
  ASSERT_EQ(status, 0);
  for (const std::string& file : removed) EXPECT_FALSE(fs::exists(file)) << file;
  for (const Held& writer : held) {
    EXPECT_EQ(contents(writer.file), "part") << writer.file;
    struct stat kept {};
    EXPECT_EQ(::stat(writer.file.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, writer.mode) << writer.file;
  }
  EXPECT_EQ(contents(target), "recording");
}

// A host thread may have a descriptor table of its own (unshare with
// CLONE_FILES): a sweep it runs changes the mode of the file it judged,
// never that of what the process's table holds under the same number.
TEST_F(ReplacingFileWriterTest, ASweepChangesTheModeOfNoFileButTheOneItJudges) {
  if (::geteuid() != 0) GTEST_SKIP() << "sweeping as another user (nobody) needs root";
  const pid_t gone = orvane::test::deadProcessId();
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::chown(dir.c_str(), kNobody, kNoGroup), 0);
  const std::string stale = put(".take.wav.part-" + std::to_string(gone) + "-1", "part");
  const std::string other = put("other.txt", "other");
  for (const std::string& file : {stale, other}) ASSERT_EQ(::chown(file.c_str(), kNobody, kNoGroup), 0);
  ASSERT_EQ(::chmod(stale.c_str(), 0000), 0);
  ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
  const std::string target = path("take.wav");
  constexpr int kTableRefused = 2;
  const int status = exitStatusAsNobody([&] {
    std::atomic<int> step{0};
    int result = 1;
    std::thread host([&] {
      if (::unshare(CLONE_FILES) != 0) {
        step = -1;
        return;
      }
      step = 1;
      while (step.load() != 2) std::this_thread::yield();
      ReplacingFileWriter writer(target);
      result = writer.open() && writeText(writer, "recording") && writer.commit() ? 0 : 1;
    });
    while (step.load() == 0) std::this_thread::yield();
    if (step.load() == 1) {
      // The process's lowest free descriptors all lead to the other file.
      const int first = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
      for (int copy = 0; copy < 16; ++copy) (void)::dup(first);
      step = 2;
    }
    host.join();
    return step.load() == -1 ? kTableRefused : result;
  });
  if (status == kTableRefused) GTEST_SKIP() << "a thread cannot have a descriptor table of its own here";
  ASSERT_EQ(status, 0);
  struct stat info {};
  ASSERT_EQ(::stat(other.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(contents(target), "recording");
}

// The name is looked at again just before the rename, since a long write
// (a whole encode) leaves time for it to change: whatever was made there
// meanwhile that is not a regular file is left as it is and refused with
// the reason open() gives, and the file written is dropped, whether the
// name was missing or a regular file at open().
TEST_F(ReplacingFileWriterTest, ANameThatStoppedBeingARegularFileWhileWritingIsRefusedAtCommit) {
  const std::string victim = put("victim.txt", "keep me");
  const std::string target = path("take.wav");
  for (const bool regularAtOpen : {false, true}) {
    for (const nonregular::Kind& kind : nonregular::everyKind()) {
      SCOPED_TRACE(kind.label() + (regularAtOpen ? " where a regular file was" : " where nothing was"));
      fs::remove_all(target);
      if (regularAtOpen) put("take.wav", "old");
      ReplacingFileWriter writer(target);
      ASSERT_TRUE(writer.open()) << writer.getError();
      ASSERT_TRUE(writeText(writer, "new "));
      fs::remove(target);
      const std::string notMade = nonregular::make(kind, target, victim);
      if (!notMade.empty()) {
        std::cout << "[  SKIPPED ] " << notMade << "\n";
        continue;
      }
      ASSERT_TRUE(writeText(writer, "content"));
      EXPECT_FALSE(writer.commit());
      EXPECT_THAT(writer.getError(),
                  ::testing::StartsWith(target + ": it is " + kind.label() + "; only a regular file is replaced"));
      EXPECT_TRUE(nonregular::isStill(kind, target)) << target << " is no longer " << kind.label();
      EXPECT_EQ(contents(victim), "keep me");
      EXPECT_TRUE(partialFiles().empty());
    }
  }
}

// A regular file made at a name that was missing at open() is replaced, as
// one found there at open() would have been.
TEST_F(ReplacingFileWriterTest, ARegularFileMadeAtAMissingNameWhileWritingIsReplaced) {
  const std::string target = path("take.wav");
  ReplacingFileWriter writer(target);
  ASSERT_TRUE(writer.open());
  ASSERT_TRUE(writeText(writer, "recording"));
  put("take.wav", "made meanwhile");
  ASSERT_TRUE(writer.commit()) << writer.getError();
  EXPECT_EQ(contents(target), "recording");
  EXPECT_EQ(entries(), 1u);
}

// Some sandboxes' system-call filters (older container profiles) answer
// EPERM for renameat2: a missing name is then taken by the look and the
// plain rename a file system without RENAME_NOREPLACE gets, not refused.
TEST_F(ReplacingFileWriterTest, WritesWhereASystemCallFilterRefusesRenameat2) {
  const std::string target = path("take.wav");
  const pid_t child = ::fork();
  if (child == 0) {
    if (!refuseRenameat2WithFlags()) ::_exit(kFilterRefused);
    if (::renameat2(AT_FDCWD, "/nonexistent/a", AT_FDCWD, "/nonexistent/b", RENAME_NOREPLACE) == 0 ||
        errno != EPERM) {
      ::_exit(4);
    }
    ReplacingFileWriter created(target);
    if (!created.open() || !writeText(created, "first") || !created.commit()) ::_exit(1);
    ReplacingFileWriter replaced(target);
    ::_exit(replaced.open() && writeText(replaced, "second") && replaced.commit() ? 0 : 2);
  }
  ASSERT_GT(child, 0);
  const int status = exitStatusOf(child);
  if (status == kFilterRefused) GTEST_SKIP() << "a system-call filter cannot be set here";
  EXPECT_EQ(status, 0) << "1: the new file was not written, 2: it was not replaced, 4: the filter did not act";
  EXPECT_EQ(contents(target), "second");
  EXPECT_TRUE(partialFiles().empty());
}

// The directory form writes into the directory it was given, even when that
// directory's path has meanwhile been taken over by a link to elsewhere.
TEST_F(ReplacingFileWriterTest, TheDirectoryFormWritesIntoTheOpenedDirectoryWhateverItsPathNamesLater) {
  fs::create_directory(path("sub"));
  fs::create_directory(path("elsewhere"));
  const DirectoryHandle sub = DirectoryHandle::openNoFollow(path("sub"));
  ASSERT_TRUE(sub.isOpen());
  fs::rename(path("sub"), path("moved"));
  fs::create_directory_symlink(path("elsewhere"), path("sub"));

  ReplacingFileWriter writer(sub.get(), "take.wav");
  ASSERT_TRUE(writer.open());
  ASSERT_TRUE(writeText(writer, "recording"));
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(contents(path("moved/take.wav")), "recording");
  EXPECT_TRUE(fs::is_empty(path("elsewhere")));

  // Only a regular file is replaced: not a link, a directory or a FIFO.
  ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("moved/link").c_str()), 0);
  fs::create_directory(path("moved/folder"));
  ASSERT_EQ(::mkfifo(path("moved/pipe").c_str(), 0600), 0);
  for (const char* name : {"link", "folder", "pipe", "", ".", "..", "a/b"}) {
    ReplacingFileWriter refused(sub.get(), name);
    EXPECT_FALSE(refused.open()) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(path("moved")), fs::directory_iterator()), 4);
}

TEST(DirectoryHandle, OpensOnlyWhatThePathNamesWithoutFollowingALink) {
  char pattern[] = "/tmp/orvane-handle-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = fs::canonical(pattern).string();
  fs::create_directories(root + "/a/b");
  std::ofstream(root + "/a/b/file") << "x";
  fs::create_directory_symlink(root + "/a", root + "/link");
  EXPECT_TRUE(DirectoryHandle::openNoFollow(root + "/a/b").isOpen());
  EXPECT_TRUE(DirectoryHandle::openNoFollow(root + "//a/b/").isOpen());
  for (const std::string& refused : {root + "/link/b", root + "/link", root + "/a/b/file", root + "/a/../a/b",
                                     root + "/a/./b", root + "/missing", std::string()}) {
    EXPECT_FALSE(DirectoryHandle::openNoFollow(refused).isOpen()) << refused;
  }
  EXPECT_EQ(DirectoryHandle::openNoFollow(root + "/a/b").listNames(), std::vector<std::string>{"file"});
  EXPECT_FALSE(DirectoryHandle().listNames().has_value());
  fs::remove_all(root);
}

namespace {

/// True when every byte sequence of `text` is a whole UTF-8 character: a
/// lead byte followed by as many continuation bytes (10xxxxxx) as it announces.
bool isWholeUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

// The partial file beside a target carries the target's name, a pid and a
// counter, and must still be a name the file system takes when the target's
// is near the longest it takes (255 bytes here), or such a target could
// never be written. It stays whole UTF-8 where the target's name is. A name
// longer than the system takes is refused as before, with nothing made.
TEST_F(ReplacingFileWriterTest, EveryNameTheFileSystemTakesIsWritten) {
  // 255 bytes of three-byte characters behind 0, 1 and 2 ASCII bytes: a copy
  // cut after any count of bytes splits a character in two of the three.
  const auto euros = [](std::size_t ascii) {
    std::string name(ascii, 'a');
    while (name.size() + 3 <= 255) name += "\xE2\x82\xAC";
    return name + std::string(255 - name.size(), 'b');
  };
  const std::vector<std::string> names = {std::string(250, 'n'), std::string(255, 'n'), euros(0), euros(1), euros(2)};
  for (const bool directoryForm : {false, true}) {
    const DirectoryHandle directory = DirectoryHandle::openNoFollow(dir);
    const auto writerOf = [&](const std::string& name) {
      return directoryForm ? std::make_unique<ReplacingFileWriter>(directory.get(), name)
                           : std::make_unique<ReplacingFileWriter>(path(name));
    };
    for (const std::string& name : names) {
      SCOPED_TRACE(std::to_string(name.size()) + " bytes, " + (directoryForm ? "directory form" : "path form") +
                   (name.front() == 'n' ? "" : ", UTF-8 after " + std::to_string(name.find('\xE2')) + " ASCII"));
      const auto writer = writerOf(name);
      ASSERT_TRUE(writer->open()) << writer->getError();
      ASSERT_EQ(partialFiles().size(), 1u);
      EXPECT_EQ(partialFiles()[0].front(), '.');
      EXPECT_TRUE(isWholeUtf8(partialFiles()[0])) << partialFiles()[0];
      ASSERT_TRUE(writeText(*writer, name));
      ASSERT_TRUE(writer->commit()) << writer->getError();
      EXPECT_EQ(contents(path(name)), name);
      EXPECT_EQ(entries(), 1u);
      fs::remove(path(name));
    }
    const auto tooLong = writerOf(std::string(256, 'n'));
    EXPECT_FALSE(tooLong->open());
    EXPECT_EQ(tooLong->getFailureReason(), "it cannot be examined (File name too long)");
    EXPECT_EQ(entries(), 0u);
  }
}

// A writer killed while writing to a long name leaves a partial file named
// with a shortened copy of the target's name. The next write to that target
// removes it, and a write to another target never does, however much of
// the name the two share: a name differing in its last byte only, a shorter
// one with the same start, or a target named exactly the bytes the copy keeps.
TEST_F(ReplacingFileWriterTest, ASweepRecognisesTheShortenedPartialFilesOfItsOwnTargetOnly) {
  // The name of the partial file a writer to `name` leaves when its process
  // ends without a commit ("" when it could not begin).
  const auto leavePartial = [&](const std::string& name) {
    const std::vector<std::string> before = partialFiles();
    const pid_t child = ::fork();
    if (child == 0) {
      ReplacingFileWriter writer(path(name));
      ::_exit(writer.open() && writeText(writer, "partial") ? 0 : 1);  // no destructor: the file stays
    }
    EXPECT_EQ(exitStatusOf(child), 0) << "a writer to a name of " << name.size() << " bytes could not begin";
    for (const std::string& file : partialFiles()) {
      if (std::find(before.begin(), before.end(), file) == before.end()) return file;
    }
    return std::string();
  };
  std::vector<std::string> targets = {std::string(254, 'x') + "a", std::string(254, 'x') + "b", std::string(250, 'x')};
  std::vector<std::string> left;
  for (const std::string& target : targets) left.push_back(leavePartial(target));
  ASSERT_NE(left[0], "");
  ASSERT_NE(left[0].find(".part-"), std::string::npos) << left[0];
  // The bytes of the first name its partial file keeps, as a target of its own.
  targets.insert(targets.begin(), left[0].substr(1, left[0].find(".part-") - 1));
  left.insert(left.begin(), leavePartial(targets[0]));
  for (const std::string& file : left) ASSERT_NE(file, "");

  for (std::size_t written = 0; written < targets.size(); ++written) {
    SCOPED_TRACE("after writing the name of " + std::to_string(targets[written].size()) + " bytes");
    ReplacingFileWriter writer(path(targets[written]));
    ASSERT_TRUE(writer.open()) << writer.getError();
    ASSERT_TRUE(writeText(writer, "whole"));
    ASSERT_TRUE(writer.commit()) << writer.getError();
    std::vector<std::string> remaining = partialFiles();
    std::sort(remaining.begin(), remaining.end());
    std::vector<std::string> expected(left.begin() + static_cast<std::ptrdiff_t>(written) + 1, left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(remaining, expected);
  }
}

// Writers before the shortened form named the partial file of a long name
// in full, ".<name>.part-<pid>-<n>", where that fitted. The next write to
// such a target removes one that a process now gone left, and no file of a
// live process nor of a target whose name shares all but its end.
TEST_F(ReplacingFileWriterTest, ASweepRemovesTheFullFormPartialFileAnOlderWriterLeftForALongName) {
  const std::string dead = std::to_string(orvane::test::deadProcessId());
  const std::string alive = std::to_string(::getppid());
  const std::string target(230, 'x');
  const std::string stale = put("." + target + ".part-" + dead + "-1", "partial");
  const std::vector<std::string> kept = {
      put("." + target + ".part-" + alive + "-1"),                // a live process's
      put("." + std::string(229, 'x') + "y.part-" + dead + "-1"),  // the last byte differs
      put("." + std::string(229, 'x') + ".part-" + dead + "-1"),   // one byte shorter
      put("." + target + "x.part-" + dead + "-1"),                // one byte longer
  };
  ReplacingFileWriter writer(path(target));
  ASSERT_TRUE(writer.open()) << writer.getError();
  ASSERT_TRUE(writeText(writer, "whole"));
  ASSERT_TRUE(writer.commit()) << writer.getError();
  EXPECT_FALSE(fs::exists(stale));
  for (const std::string& file : kept) EXPECT_TRUE(fs::exists(file)) << file.substr(dir.size());
  EXPECT_EQ(contents(path(target)), "whole");
}

// A drop box: a directory its user may write and search but not read (0333,
// or 0733 of another user), below directories it may only search. The writer
// only looks names up and makes them there, so it takes the file, new or
// replacing one (whose mode it keeps), through either form. Such a directory
// cannot be listed, so it is not swept, nor opened to be synced: the file is
// synced once more instead, and nothing is reported. A directory its user
// may not write is refused with the reason.
TEST_F(ReplacingFileWriterTest, ADirectoryThatMayBeWrittenAndSearchedButNotReadTakesTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "trying another user (nobody) needs root";
  ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
  const std::string box = path("box");
  const std::string target = box + "/take.wav";
  struct Case {
    mode_t mode;
    uid_t owner;
    bool replaces;
    std::string answer;
  };
  const Case cases[] = {
      {0333, kNobody, false, "written"},
      {0333, kNobody, true, "written"},
      {0733, 0, false, "written"},
      {0733, 0, true, "written"},
      {0555, kNobody, false, "no temporary file can be made beside it (Permission denied)"},
  };
  for (const bool directoryForm : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((std::ostringstream() << "mode 0" << std::oct << c.mode << (c.owner == 0 ? " of root" : "")
                                         << (c.replaces ? ", replacing a file" : "")
                                         << (directoryForm ? ", directory form" : ", path form"))
                       .str());
      fs::remove_all(box);
      ASSERT_TRUE(fs::create_directory(box));
      if (c.replaces) {
        put("box/take.wav", "old");
        ASSERT_EQ(::chown(target.c_str(), kNobody, kNoGroup), 0);
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
      }
      ASSERT_EQ(::chown(box.c_str(), c.owner, c.owner == 0 ? 0 : kNoGroup), 0);
      ASSERT_EQ(::chmod(box.c_str(), c.mode), 0);
      const std::string answer = orvane::test::answerAsNobody([&] {
        LogRecorder log(orvane::LogLevel::warning);
        const DirectoryHandle directory = directoryForm ? DirectoryHandle::openNoFollow(box) : DirectoryHandle();
        const auto writer = directoryForm ? std::make_unique<ReplacingFileWriter>(directory.get(), "take.wav")
                                          : std::make_unique<ReplacingFileWriter>(target);
        if (!writer->open() || !writeText(*writer, "dropped") || !writer->commit()) return writer->getFailureReason();
        return log.lines.empty() ? std::string("written") : "written, but warned: " + log.lines[0].second;
      });
      EXPECT_EQ(answer, c.answer);
      const bool written = c.answer == "written";
      EXPECT_EQ(contents(target), written ? "dropped" : c.replaces ? "old" : "");
      struct stat info {};
      if (written && c.replaces && ::stat(target.c_str(), &info) == 0) EXPECT_EQ(info.st_mode & 07777, 0640u);
      EXPECT_EQ(std::distance(fs::directory_iterator(box), fs::directory_iterator()), written || c.replaces ? 1 : 0);
    }
  }
}
