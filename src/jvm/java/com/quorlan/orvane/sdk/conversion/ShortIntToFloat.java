package com.quorlan.orvane.sdk.conversion;

import com.quorlan.orvane.sdk.NativeLibrary;

/** 16-bit samples to float: division by 32767 (so -32768 gives slightly below -1). */
public final class ShortIntToFloat {
  static {
    NativeLibrary.load();
  }

  private ShortIntToFloat() {}

  public static native float convertSample(short sample);

  /**
   * Converts every element of {@code shorts} into the start of {@code floats}.
   *
   * @throws IllegalArgumentException "FloatArray has smaller length than ShortArray"
   */
  public static native void convertArray(short[] shorts, float[] floats);
}
