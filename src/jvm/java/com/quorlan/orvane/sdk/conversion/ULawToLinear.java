package com.quorlan.orvane.sdk.conversion;

import com.quorlan.orvane.sdk.NativeLibrary;
import com.quorlan.orvane.sdk.audiograph.AudioBuffer;

/** G.711 mu-law decoding to 16-bit and float samples (0x00 gives -32124, 0x80 gives 32124). */
public final class ULawToLinear {
  static {
    NativeLibrary.load();
  }

  private ULawToLinear() {}

  public static native short convertToShort(byte sample);

  /** @throws IllegalArgumentException "ShortArray has smaller length than ByteArray" */
  public static native void convertToShortArray(byte[] bytes, short[] shorts);

  /** @throws IllegalArgumentException "FloatArray has smaller length than ByteArray" */
  public static native void convertToFloatArray(byte[] bytes, float[] floats);

  /**
   * Decodes {@code count} bytes (-1: all of them) to floats at the start of the buffer's channel
   * 0 (its interleaved block when interleaved).
   *
   * @throws IllegalArgumentException "ByteArray size is too small." (checked first), then
   *     "AudioBuffer size is too small."
   */
  public static native void convertToAudioBuffer(byte[] bytes, AudioBuffer buffer, int count);
}
