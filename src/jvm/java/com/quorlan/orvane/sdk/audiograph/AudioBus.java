package com.quorlan.orvane.sdk.audiograph;

import com.quorlan.orvane.sdk.NativeLibrary;

/** A bus over an {@link AudioBuffer}; the bus keeps its buffer alive. */
public class AudioBus implements AutoCloseable {
  static {
    NativeLibrary.load();
  }

  private long nativeHandle;

  /** An unbound bus; the SDK binds such objects to the buses of bus lists. */
  AudioBus() {}

  public AudioBus(AudioBuffer buffer) {
    init(buffer);
  }

  private native void init(AudioBuffer buffer);

  @Override
  public native void close();

  public native void setBuffer(AudioBuffer buffer);

  /**
   * A new AudioBuffer object for the bus's buffer (the same samples; close it when done). For a
   * bus without a buffer the object is not bound to any buffer.
   */
  public native AudioBuffer getBuffer();
}
