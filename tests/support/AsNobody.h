#pragma once
// Running part of a test as the unprivileged user nobody (user and group
// 65534, no other groups), for tests of what another user, or a user shut
// out of a file, meets. Tests run as root; a process that gives root up
// cannot take it back, so the part runs in a child process:
//
//   if (::geteuid() != 0) GTEST_SKIP() << "becoming nobody needs root";
//   EXPECT_EQ(orvane::test::answerAsNobody([&] { return describeWhatHappens(); }), "expected");

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

namespace orvane::test {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

/// Makes this process nobody, with no other groups; false when it cannot
/// (it is not root). For a child process only: it cannot be undone.
inline bool becomeNobody() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNoGroup) == 0 && ::setuid(kNobody) == 0;
}

/// What `body` answers when run as nobody in a child process; "could not
/// become nobody" when the child could not, "threw: ..." when it threw.
inline std::string answerAsNobody(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe to a child";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    std::string answer = "could not become nobody";
    try {
      if (becomeNobody()) answer = body();
    } catch (const std::exception& e) {
      answer = std::string("threw: ") + e.what();  // never back into the test runner's hands
    }
    for (std::size_t sent = 0; sent < answer.size();) {
      const ssize_t written = ::write(channel[1], answer.data() + sent, answer.size() - sent);
      if (written <= 0) break;
      sent += static_cast<std::size_t>(written);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string answer;
  char bytes[4096];
  for (ssize_t got; child > 0 && (got = ::read(channel[0], bytes, sizeof bytes)) > 0;) answer.append(bytes, got);
  ::close(channel[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return answer + " (the child failed)";
  return answer;
}

}  // namespace orvane::test
