package com.quorlan.orvane.sdk.conversion;

import com.quorlan.orvane.sdk.NativeLibrary;

/** Float samples in [-1, 1] to 16-bit: clamp, times 32767, truncation toward zero; NaN gives 0. */
public final class FloatToShortInt {
  static {
    NativeLibrary.load();
  }

  private FloatToShortInt() {}

  public static native short convertSample(float sample);

  /**
   * Converts every element of {@code floats} into the start of {@code shorts}.
   *
   * @throws IllegalArgumentException "ShortArray has smaller length than FloatArray"
   */
  public static native void convertArray(float[] floats, short[] shorts);
}
