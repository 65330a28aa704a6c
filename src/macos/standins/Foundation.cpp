// The Foundation stand-in: the temporary-directory query, answered with a
// text the tests choose.

#include <mutex>
#include <string>

#include "SDK/FoundationTemporaryDirectory.h"
#include "StandinControl.h"

namespace {

struct Answer {
  std::mutex mutex;
  std::string path = "/tmp";
};

// Built on first use, so an answer asked for during static initialisation is there.
Answer& answer() {
  static Answer* const instance = new Answer();
  return *instance;
}

}  // namespace

namespace orvane {

std::string foundationTemporaryDirectory() {
  std::lock_guard lock(answer().mutex);
  return answer().path;
}

namespace standins {

void setTemporaryDirectory(const std::string& path) {
  std::lock_guard lock(answer().mutex);
  answer().path = path;
}

}  // namespace standins
}  // namespace orvane
