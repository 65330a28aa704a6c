package com.quorlan.orvane.sdk.audiograph;

import com.quorlan.orvane.sdk.NativeLibrary;

/**
 * A node of an {@link AudioGraph}. Node objects are handed out by their graph (its input and
 * output nodes, and {@link AudioGraph#getNodes}); a node object keeps its graph alive until it is
 * closed. Subclasses named in {@code getNodes} are made without running their constructors.
 */
public class AudioNode implements AutoCloseable {
  static {
    NativeLibrary.load();
  }

  private long nativeHandle;

  protected AudioNode() {}

  /** The node's type: its factory prefix, a dot and the type name ("Orvane.Gain"). */
  public native String getType();

  /** Its identifier and type: "gain (Orvane.Gain)". */
  public native String getDisplayName();

  @Override
  public void close() {
    closeNative();
  }

  boolean isBound() {
    return nativeHandle != 0;
  }

  private native void closeNative();
}
