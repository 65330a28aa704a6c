#pragma once
// Test access to a generator's phase, so waveform values can be checked at
// chosen phases and phase wrapping observed directly.

namespace orvane::test {

template <class G>
struct GeneratorProbe : G {
  using G::G;
  void setPhase(float radians) { this->phase = radians; }
  float getPhase() const { return this->phase; }
};

}  // namespace orvane::test
