#include "AudioGraph/BusCountCheck.h"

#include <string>

#include "AudioGraph/AudioBus/AudioBusList.h"
#include "Logging/Logger.h"

namespace orvane {

bool busCountsMatch(const AudioBusList& inputs, unsigned expectedInputs, bool checkInputs, const AudioBusList& outputs,
                    unsigned expectedOutputs, bool checkOutputs) {
  bool match = true;
  if (checkInputs && inputs.getNumberOfBuses() != expectedInputs) {
    Logger::error("[AudioGraph] Input AudioBusList's number of audio buses (" +
                  std::to_string(inputs.getNumberOfBuses()) + ") must match AudioGraph's number of input buses (" +
                  std::to_string(expectedInputs) + ")");
    match = false;
  }
  if (checkOutputs && outputs.getNumberOfBuses() != expectedOutputs) {
    Logger::error("[AudioGraph] Output AudioBusList's number of audio buses (" +
                  std::to_string(outputs.getNumberOfBuses()) + ") must match AudioGraph's number of output buses (" +
                  std::to_string(expectedOutputs) + ")");
    match = false;
  }
  return match;
}

}  // namespace orvane
