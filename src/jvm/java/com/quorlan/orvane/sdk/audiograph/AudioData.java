package com.quorlan.orvane.sdk.audiograph;

import com.quorlan.orvane.sdk.NativeLibrary;

/**
 * Native sample storage: numberOfChannels x numberOfFrames zeroed floats, channel c starting at
 * sample c x numberOfFrames. Buffers laid over it keep it alive, so it may be closed before them.
 */
public class AudioData implements AutoCloseable {
  static {
    NativeLibrary.load();
  }

  private long nativeHandle;

  /**
   * @throws IllegalArgumentException for counts below 1, or a store whose bytes would not fit in
   *     a Java array
   */
  public AudioData(int numberOfChannels, int numberOfFrames) {
    init(numberOfChannels, numberOfFrames);
  }

  private native void init(int numberOfChannels, int numberOfFrames);

  @Override
  public native void close();
}
