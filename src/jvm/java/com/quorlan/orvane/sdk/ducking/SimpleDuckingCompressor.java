package com.quorlan.orvane.sdk.ducking;

/** The plain-gain ducking compressor (threshold 0 dB, gain 1 when made). */
public class SimpleDuckingCompressor extends DuckingCompressor {
  public SimpleDuckingCompressor() {
    init();
  }

  private native void init();
}
