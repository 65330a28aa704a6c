#pragma once
// Output paths at the edges of what a directory takes, for tests of the
// library's writers (an offline render's outputs, a recorder's stop, an
// upload): names near the longest the file system takes (255 bytes on the
// test machines), whose hidden partial file must still fit beside them; one
// byte more, which the system itself refuses; and drop boxes, directories
// the user nobody may write and search but not read, beside one nobody may
// not write.
//
//   for (const outputnames::Case& c : outputnames::prepare(directory)) {
//     const std::string answer = c.asNobody ? test::answerAsNobody(write) : write();
//     EXPECT_EQ(answer, c.isWritten() ? "written" : c.path + ": " + c.refusal);
//   }
//
// The cases run as nobody are left out, with a message, where the test does
// not run as root (only root becomes nobody, and root ignores these modes).

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "AsNobody.h"

namespace outputnames {

struct Case {
  std::string label;
  std::string path;
  /// Written by the user nobody, in a child process.
  bool asNobody = false;
  /// Why the writer refuses the path; empty when it is written.
  std::string refusal;
  /// Refused before anything else is done (an offline render: before a block).
  bool refusedFirst = false;

  bool isWritten() const { return refusal.empty(); }
};

/// Makes the directories of the cases in `directory`, which it opens to
/// every user (a recorder's temporary files may go there too), and answers
/// the cases.
inline std::vector<Case> prepare(const std::string& directory) {
  std::vector<Case> cases = {
      {"a name of 250 bytes", directory + "/" + std::string(246, 'n') + ".wav"},
      {"a name of 255 bytes", directory + "/" + std::string(251, 'n') + ".wav"},
      {"a name of 256 bytes", directory + "/" + std::string(252, 'n') + ".wav", false,
       "it cannot be examined (File name too long)", true},
  };
  if (::geteuid() != 0) {
    std::cout << "[  SKIPPED ] the drop box cases: only root becomes nobody\n";
    return cases;
  }
  EXPECT_EQ(::chmod(directory.c_str(), 01777), 0);
  struct Box {
    const char* name;
    mode_t mode;
    uid_t owner;
    bool nobodyWrites;
  };
  for (const Box& box : {Box{"box-0333", 0333, orvane::test::kNobody, true},
                         Box{"box-0733-of-root", 0733, 0, true},
                         Box{"box-0555", 0555, orvane::test::kNobody, false}}) {
    const std::string made = directory + "/" + box.name;
    EXPECT_TRUE(std::filesystem::create_directory(made));
    EXPECT_EQ(::chown(made.c_str(), box.owner, box.owner == 0 ? 0 : orvane::test::kNoGroup), 0);
    EXPECT_EQ(::chmod(made.c_str(), box.mode), 0);
    cases.push_back({std::string("nobody into ") + box.name, made + "/out.wav", true,
                     box.nobodyWrites ? "" : "no temporary file can be made beside it (Permission denied)"});
  }
  return cases;
}

}  // namespace outputnames
