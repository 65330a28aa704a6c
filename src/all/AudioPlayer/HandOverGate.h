#pragma once
// One atomic word through which an audio thread and a control thread take
// turns on state they both use (a sound, a ring, a converter), without the
// audio thread ever waiting.
//
//   // audio thread, once per block
//   if (!gate.tryEnterAudio()) { writeSilence(); return; }
//   ... use the shared state ...
//   gate.leaveAudio();
//
//   // control thread
//   std::unique_ptr<Sound> old;
//   {
//     HandOverGate::ControlSection section(gate);   // waits out a block in progress
//     old = std::exchange(sound, std::move(next));  // only the swap inside
//   }
//   old.reset();                                    // freed outside the gate
//
// The word is idle, audio or control. The audio side tries once to turn it
// from idle to audio and, when the control side holds it, skips the shared
// state for that block (so it never waits, locks or allocates). The control
// side turns it from idle to control, yielding while a block is in progress
// (at most one block's work), and opens it again when the section ends. Every
// access is sequentially consistent, so what one side wrote before opening
// the gate is seen by the other side once it has entered.
//
// The players use it: AudioPlayer for its source, ring and converter, the
// synchronized player node for its loaded sound.
//
// Threads: one audio thread and one control thread at a time. Nothing here
// allocates or locks.

#include <atomic>
#include <thread>

namespace orvane {

class HandOverGate {
 public:
  HandOverGate() = default;
  HandOverGate(const HandOverGate&) = delete;
  HandOverGate& operator=(const HandOverGate&) = delete;

  /// Audio thread: true when the shared state is now the audio side's until
  /// leaveAudio; false, at once, while the control side holds it.
  bool tryEnterAudio() {
    int expected = idle;
    return word.compare_exchange_strong(expected, audio);
  }
  /// Audio thread, after a successful tryEnterAudio.
  void leaveAudio() { word.store(idle); }

  /// The control side's hold on the gate for the life of the object.
  class ControlSection {
   public:
    explicit ControlSection(HandOverGate& gate) : gate(gate) {
      int expected = idle;
      while (!gate.word.compare_exchange_weak(expected, control)) {
        expected = idle;
        std::this_thread::yield();
      }
    }
    ~ControlSection() { gate.word.store(idle); }
    ControlSection(const ControlSection&) = delete;
    ControlSection& operator=(const ControlSection&) = delete;

   private:
    HandOverGate& gate;
  };

 private:
  static constexpr int idle = 0;
  static constexpr int audio = 1;
  static constexpr int control = 2;

  std::atomic<int> word{idle};
};

}  // namespace orvane
