package com.quorlan.orvane.sdk.ducking;

import com.quorlan.orvane.sdk.NativeLibrary;

/** A native ducking compressor. Close it to free it; closing twice does nothing. */
public abstract class DuckingCompressor implements AutoCloseable {
  static {
    NativeLibrary.load();
  }

  private long nativeHandle;

  protected DuckingCompressor() {}

  @Override
  public native void close();
}
