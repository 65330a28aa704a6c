package com.quorlan.orvane.sdk.audiograph;

import com.quorlan.orvane.sdk.NativeLibrary;

/** Builds graphs from JSON descriptions: {@code AudioGraphFactory.Companion.parseJSON(json)}. */
public final class AudioGraphFactory {
  static {
    NativeLibrary.load();
  }

  public static final Companion Companion = new Companion();

  private AudioGraphFactory() {}

  public static final class Companion {
    private Companion() {}

    /**
     * A graph built from the description (its "configuration" or "config" map, with the other
     * top-level keys copied in), or null when the text is not a description the graph accepts.
     * Never throws for a bad text.
     */
    public native AudioGraph parseJSON(String json);
  }
}
