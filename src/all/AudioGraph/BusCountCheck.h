#pragma once
// The bus-count check at the two entries of a graph block (the graph itself
// and its graph-rate resampler), with the error lines both log.
//
// Threads: processing thread; text is built only when a count differs.

namespace orvane {

class AudioBusList;

/// True when `inputs` holds `expectedInputs` buses and `outputs` holds
/// `expectedOutputs`; otherwise logs
/// "[AudioGraph] Input AudioBusList's number of audio buses (<given>) must match AudioGraph's number of input buses (<expected>)"
/// and/or the same line for the output side, and returns false. A side whose
/// `check` flag is false is not compared.
bool busCountsMatch(const AudioBusList& inputs, unsigned expectedInputs, bool checkInputs, const AudioBusList& outputs,
                    unsigned expectedOutputs, bool checkOutputs);

}  // namespace orvane
