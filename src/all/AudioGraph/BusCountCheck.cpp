/*
 * Compares the bus counts a caller gives with those the graph expects, inputs first and then
 * outputs, and logs an error for each checked side that differs.
 */
#include "AudioGraph/BusCountCheck.h"

#include <string>

#include "Logging/Logger.h"

namespace orvane {

bool busCountsMatch(unsigned inputs, unsigned expectedInputs, bool checkInputs, unsigned outputs,
                    unsigned expectedOutputs, bool checkOutputs) {
  bool match = true;
  if (checkInputs && inputs != expectedInputs) {
    Logger::error("[AudioGraph] Input AudioBusList's number of audio buses (" +
                  std::to_string(inputs) + ") must match AudioGraph's number of input buses (" +
                  std::to_string(expectedInputs) + ")");
    match = false;
  }
  // Compared even after an input mismatch, so a block wrong on both sides logs both lines.
  if (checkOutputs && outputs != expectedOutputs) {
    Logger::error("[AudioGraph] Output AudioBusList's number of audio buses (" +
                  std::to_string(outputs) + ") must match AudioGraph's number of output buses (" +
                  std::to_string(expectedOutputs) + ")");
    match = false;
  }
  return match;
}

}  // namespace orvane
