#pragma once
// The bus-count check at the two entries of a graph block (the graph itself
// and its graph-rate resampler), with the error lines both log.
//
// Threads: processing thread; text is built only when a count differs.

namespace orvane {

/// True when the caller gives `inputs` input buses where `expectedInputs` are
/// expected and `outputs` output buses where `expectedOutputs` are; otherwise logs
/// "[AudioGraph] Input AudioBusList's number of audio buses (<given>) must match AudioGraph's number of input buses (<expected>)"
/// and/or the same line for the output side, and returns false. A side whose
/// `check` flag is false is not compared.
bool busCountsMatch(unsigned inputs, unsigned expectedInputs, bool checkInputs, unsigned outputs,
                    unsigned expectedOutputs, bool checkOutputs);

}  // namespace orvane
