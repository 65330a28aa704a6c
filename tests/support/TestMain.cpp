#include <gtest/gtest.h>

// The sanitizers' settings for every test executable, whoever starts it: the
// test command exports the same ones, but a test run straight from ctest or
// repeated by a load harness would otherwise report the system libraries'
// own leaks and races as failures (see lsan.supp and tsan.supp). Variables
// set in the environment still win, flag by flag.
extern "C" {
#if defined(__SANITIZE_ADDRESS__)
const char* __asan_default_options() { return "halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1"; }
const char* __lsan_default_options() {
  return "suppressions=" ORVANE_TEST_SOURCE_DIR "/tests/support/lsan.supp:print_suppressions=0";
}
#endif
#if defined(__SANITIZE_THREAD__)
const char* __tsan_default_options() {
  return "halt_on_error=1:second_deadlock_stack=1:suppressions=" ORVANE_TEST_SOURCE_DIR "/tests/support/tsan.supp";
}
#endif
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
