#include "Utilities/Timestamp.h"

#include <chrono>
#include <ctime>

namespace orvane::time {

namespace {

constexpr unsigned int isoLength = 20;  // "YYYY-MM-DDTHH:MM:SSZ"

void putDigits(char* out, int value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

int64_t Timestamp::now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t Timestamp::steadyNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Timestamp::toISO8601(int64_t millisecondsSinceEpoch) {
  const auto seconds = static_cast<std::time_t>(millisecondsSinceEpoch / 1000);
  std::tm utc{};
  if (::gmtime_r(&seconds, &utc) == nullptr) return {};
  char text[64];
  const std::size_t written = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, written);
}

std::string Timestamp::nowISO8601() { return toISO8601(now()); }

unsigned int Timestamp::nowISO8601(char* buffer, std::size_t length) {
  if (buffer == nullptr || length <= isoLength) return 0;
  // The clock of now(), not time(): time() reads the kernel's coarse clock,
  // which can still show the last second for a few milliseconds after now()
  // has passed into the next, so the two forms would disagree.
  const auto seconds = static_cast<std::time_t>(now() / 1000);
  std::tm utc{};
  if (::gmtime_r(&seconds, &utc) == nullptr) return 0;

  char* p = buffer;
  putDigits(p, (utc.tm_year + 1900) % 10000, 4);
  p[4] = '-';
  putDigits(p + 5, utc.tm_mon + 1, 2);
  p[7] = '-';
  putDigits(p + 8, utc.tm_mday, 2);
  p[10] = 'T';
  putDigits(p + 11, utc.tm_hour, 2);
  p[13] = ':';
  putDigits(p + 14, utc.tm_min, 2);
  p[16] = ':';
  putDigits(p + 17, utc.tm_sec, 2);
  p[19] = 'Z';
  p[20] = '\0';
  return isoLength;
}

}  // namespace orvane::time
