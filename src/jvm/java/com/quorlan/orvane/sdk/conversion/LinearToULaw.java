package com.quorlan.orvane.sdk.conversion;

import com.quorlan.orvane.sdk.NativeLibrary;
import com.quorlan.orvane.sdk.audiograph.AudioBuffer;

/** G.711 mu-law encoding of 16-bit samples (and of float samples through 16-bit). */
public final class LinearToULaw {
  static {
    NativeLibrary.load();
  }

  private LinearToULaw() {}

  public static native byte convertShort(short sample);

  /** @throws IllegalArgumentException "ByteArray has smaller length than ShortArray" */
  public static native void convertShortArray(short[] shorts, byte[] bytes);

  /**
   * Encodes {@code count} samples (-1: the buffer's number of frames) from the start of the
   * buffer's channel 0 (its interleaved block when interleaved).
   *
   * @throws IllegalArgumentException "AudioBuffer size is too small." (checked first), then
   *     "ByteArray size is too small."
   */
  public static native void convertAudioBuffer(AudioBuffer buffer, byte[] bytes, int count);
}
