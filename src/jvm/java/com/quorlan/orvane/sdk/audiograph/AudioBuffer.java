package com.quorlan.orvane.sdk.audiograph;

import com.quorlan.orvane.sdk.NativeLibrary;
import java.nio.FloatBuffer;

/**
 * A view of audio over an {@link AudioData}: channels, frames, interleaving and sample rate.
 * Sample (c, f) is sample f x channels + c of the store when interleaved, else sample f of
 * channel c.
 *
 * <p>The float copies fill at most numberOfFrames samples from the start of channel 0 (the
 * interleaved block when interleaved); the byte forms cover all frames x channels samples. Every
 * misuse (null, negative or out-of-range values, a closed object) raises a Java exception.
 */
public class AudioBuffer implements AutoCloseable {
  static {
    NativeLibrary.load();
  }

  /** 16-bit signed samples in the host's byte order, scale 32767. */
  public static final String PCM_INT16 = "PCM_INT16";
  /** 32-bit float samples in the host's byte order. */
  public static final String PCM_FLOAT32 = "PCM_FLOAT32";

  private long nativeHandle;

  /** An unbound buffer; the SDK binds such objects to buffers it hands out. */
  AudioBuffer() {}

  /**
   * A view of the first numberOfChannels channels and numberOfFrames frames of the data.
   *
   * @throws IllegalArgumentException when the view does not fit the data
   */
  public AudioBuffer(int numberOfChannels, int numberOfFrames, boolean isInterleaved, int sampleRate,
      AudioData audioData) {
    init(numberOfChannels, numberOfFrames, isInterleaved, sampleRate, audioData);
  }

  private native void init(int numberOfChannels, int numberOfFrames, boolean isInterleaved, int sampleRate,
      AudioData audioData);

  @Override
  public native void close();

  public native float getSample(int channel, int frame);

  public native void setSample(int channel, int frame, float value);

  /**
   * Copies min(frames, numberOfSamples) floats from the start of a direct buffer's storage (its
   * position is not applied) and returns that count. The floats are read in the buffer's own byte
   * order ({@link FloatBuffer#order()}): a buffer in the native order ({@code
   * ByteBuffer.allocateDirect(n).order(ByteOrder.nativeOrder()).asFloatBuffer()}) is copied as it
   * is; one in the other order, such as a buffer made the default Java way ({@code
   * ByteBuffer.allocateDirect(n).asFloatBuffer()}, which is big-endian), is turned around sample
   * by sample on the way, at a small cost. Prefer the native order for large copies.
   */
  public native int copyFromFloatBuffer(FloatBuffer buffer, int numberOfSamples);

  /** Copies min(frames, numberOfSamples) floats from the start of the array; returns that count. */
  public native int copyFromFloatArray(float[] array, int numberOfSamples);

  public native int getNumberOfChannels();

  public native int getNumberOfFrames();

  /** At least 1 and at most the frames of the data under the view. */
  public native void setNumberOfFrames(int numberOfFrames);

  public native int getSampleRate();

  public native void setSampleRate(int sampleRate);

  public native boolean getIsInterleaved();

  /** Every sample in the encoding (PCM_INT16, PCM_FLOAT32); null for any other encoding. */
  public byte[] getByteArray(String encoding) {
    return nativeGetByteArray(encoding);
  }

  /**
   * Fills the samples from the first numberOfBytes bytes and returns the number of samples
   * written.
   *
   * @throws UnsupportedOperationException "Unsupported encoding"
   */
  public int copyFromByteArray(byte[] array, int numberOfBytes, String encoding) {
    return nativeCopyFromByteArray(array, numberOfBytes, encoding);
  }

  private native byte[] nativeGetByteArray(String encoding);

  private native int nativeCopyFromByteArray(byte[] array, int numberOfBytes, String encoding);
}
