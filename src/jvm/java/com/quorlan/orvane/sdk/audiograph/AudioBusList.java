package com.quorlan.orvane.sdk.audiograph;

import com.quorlan.orvane.sdk.NativeLibrary;

/** The buses of one side of a graph block. */
public class AudioBusList implements AutoCloseable {
  static {
    NativeLibrary.load();
  }

  private long nativeHandle;

  private AudioBusList() {}

  /** numberOfBuses (0 to 64) buses without buffers. */
  public static AudioBusList withNumberOfBuses(int numberOfBuses) {
    AudioBusList list = new AudioBusList();
    list.initWithNumberOfBuses(numberOfBuses);
    return list;
  }

  /** One bus, a copy of {@code bus} (the same buffer). */
  public static AudioBusList withAudioBus(AudioBus bus) {
    AudioBusList list = new AudioBusList();
    list.initWithAudioBus(bus);
    return list;
  }

  private native void initWithNumberOfBuses(int numberOfBuses);

  private native void initWithAudioBus(AudioBus bus);

  @Override
  public native void close();

  public native int getNumberOfBuses();

  /** A new AudioBus object for bus {@code index} of the list (close it when done). */
  public native AudioBus getBus(int index);
}
