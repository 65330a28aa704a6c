/*
 * Checks FileWriter and FileReader against real files in a temporary directory: bytes written come
 * back unchanged, and targets that must not be touched are refused. A FileWriter object reports a
 * refusal by throwing from its constructor, while the one-call FileWriter::write answers false, so
 * each route is tested in its own way. Several refusals are followed by a look at the file at
 * stake, to show that its old bytes survived.
 */
#include "FileSystem/FileReader.h"
#include "FileSystem/FileSystem.h"
#include "FileSystem/FileWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "RecordingLogDestination.h"
#include "TemporaryDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace orvane;
using orvane::filesystem::FileWriter;
namespace fs = std::filesystem;

namespace {

struct FileReaderWriterTest : TemporaryDirectoryTest {
  // Reads through std::ifstream rather than FileReader, so a check on the writer does not lean on
  // the reader. A path that cannot be opened gives "", the same as an empty file.
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Answers the text of the std::runtime_error that `action` throws. Without a throw it answers a
// marker that matches no expected message, so the comparison fails visibly; an exception of
// another type passes through and fails the test.
std::string runtimeErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no exception)";
}

}  // namespace

TEST_F(FileReaderWriterTest, WriterStreamsBytesAndReaderReadsThemBack) {
  const std::string file = path("out.bin");
  {
    FileWriter writer(file, false);
    // The length 4 is needed: built from the literal alone, the string would end at the NUL and
    // hold only "ab".
    EXPECT_TRUE(writer.write(bytesOf(std::string("ab\0c", 4))));
    const uint8_t tail[] = {0xff, 0x00};
    EXPECT_TRUE(writer.write(tail, sizeof tail));
    writer.flush();
  }
  const std::vector<uint8_t> expected = {'a', 'b', 0, 'c', 0xff, 0x00};
  EXPECT_EQ(FileReader::read(file), expected);

  // This overload allocates the buffer and hands it to the caller, who releases it with std::free.
  // The size is asserted first, since the vector below reads that many bytes from the pointer.
  uint8_t* buffer = nullptr;
  ASSERT_EQ(FileReader::read(file, &buffer), expected.size());
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + expected.size()), expected);
  std::free(buffer);
}

TEST_F(FileReaderWriterTest, WriterRefusesAnExistingFileUnlessAllowedToReplaceIt) {
  const std::string file = path("existing.txt");
  put("existing.txt", "old content");
  EXPECT_EQ(runtimeErrorText([&] { FileWriter writer(file, false); }),
            "Should only write to a non-existing file. File already exists at path: " + file);
  EXPECT_EQ(contents(file), "old content");

  {
    FileWriter writer(file, true);
    EXPECT_TRUE(writer.write(bytesOf("new")));
  }
  // Writing three bytes over the start of "old content" would have left "new content".
  EXPECT_EQ(contents(file), "new");  // truncated, not overwritten in place

  const std::string missingDir = path("missing/file.txt");
  // Leave to replace a file does not extend to making its parent directory.
  EXPECT_EQ(runtimeErrorText([&] { FileWriter writer(missingDir, true); }),
            "Could not open output stream for path: " + missingDir);
}

TEST_F(FileReaderWriterTest, WriterDoesNotFollowALinkPlantedAtThePath) {
  const std::string victim = path("victim.txt");
  put("victim.txt", "precious");
  const std::string link = path("recording.raw");
  fs::create_symlink(victim, link);

  EXPECT_EQ(runtimeErrorText([&] { FileWriter writer(link, true); }),
            "Could not open output stream for path: " + link);
  const uint8_t junk[] = {'x'};
  // The one-call form replaces existing files too, yet it must stop at the link just as the
  // constructor does.
  EXPECT_FALSE(FileWriter::write(link, junk, 1));
  EXPECT_EQ(contents(victim), "precious");

  // A dangling link: the exclusive create refuses it rather than creating its target.
  const std::string target = path("would-be-created.txt");
  const std::string dangling = path("dangling");
  fs::create_symlink(target, dangling);
  EXPECT_EQ(runtimeErrorText([&] { FileWriter writer(dangling, false); }),
            "Should only write to a non-existing file. File already exists at path: " + dangling);
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
}

TEST_F(FileReaderWriterTest, OneCallWriteCreatesOrReplaces) {
  const std::string file = path("one.bin");
  const uint8_t first[] = {1, 2, 3, 4};
  const uint8_t second[] = {9};
  EXPECT_TRUE(FileWriter::write(file, first, sizeof first));
  EXPECT_TRUE(FileWriter::write(file, second, sizeof second));
  // Four bytes were there before; without truncation the result would be {9, 2, 3, 4}.
  EXPECT_EQ(FileReader::read(file), std::vector<uint8_t>{9});
  EXPECT_FALSE(FileWriter::write(dir, second, sizeof second));  // a directory
}

TEST_F(FileReaderWriterTest, ReaderReadsNothingFromWhatIsNotARegularFile) {
  const std::string fifo = path("fifo");
  // No process opens the other end, so a plain blocking open for reading would hang the test here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string empty = path("empty");
  put("empty", "");

  uint8_t sentinel = 0;
  for (const std::string& p : {dir, fifo, path("missing")}) {
    // Starts at a real address rather than null, so that a reader which resets the pointer to null
    // is caught as well.
    uint8_t* buffer = &sentinel;
    // A directory seeks to an enormous end; asking the allocator for that
    // would abort under the sanitizers.
    EXPECT_EQ(FileReader::read(p, &buffer), 0u) << p;
    EXPECT_EQ(buffer, &sentinel) << p;  // nothing allocated, out pointer untouched
    EXPECT_TRUE(FileReader::read(p).empty()) << p;
  }
  EXPECT_TRUE(FileReader::read(empty).empty());
  // An empty file and a missing one both read as no bytes; isReadable is what tells them apart.
  EXPECT_TRUE(FileReader::isReadable(empty));
  EXPECT_FALSE(FileReader::isReadable(path("missing")));
}

// The system reads a path only up to its first NUL: "<dir>/x\0y" would
// write or read "<dir>/x". Such a path is refused, each function in its own
// way (an exception, false, nothing read), with the text naming it.
TEST_F(FileReaderWriterTest, APathHoldingANulIsRefusedNotCutShort) {
  const std::string prefix = put("x", "precious");
  // The explicit length 2 keeps the NUL and the "y" behind it. Cut at the NUL, the path would name
  // the existing file "x", whose content is checked below.
  const std::string withNul = prefix + std::string("\0y", 2);
  const std::string refusal = "Refused path \"" + prefix + "\\0y\": a path cannot hold a NUL character.";
  LogRecorder log;

  EXPECT_EQ(runtimeErrorText([&] { FileWriter writer(withNul, true); }), refusal);
  EXPECT_EQ(runtimeErrorText([&] { FileWriter writer(withNul, false); }), refusal);
  const uint8_t junk[] = {'x'};
  EXPECT_FALSE(FileWriter::write(withNul, junk, sizeof junk));
  EXPECT_TRUE(log.has(LogLevel::error, "[FileWriter] " + refusal));
  EXPECT_EQ(contents(prefix), "precious");

  uint8_t sentinel = 0;
  uint8_t* buffer = &sentinel;
  EXPECT_EQ(FileReader::read(withNul, &buffer), 0u);
  EXPECT_EQ(buffer, &sentinel);
  EXPECT_TRUE(FileReader::read(withNul).empty());
  // One message for each of the two read overloads called above.
  EXPECT_EQ(log.count(LogLevel::error, "[FileReader] " + refusal), 2);
}
