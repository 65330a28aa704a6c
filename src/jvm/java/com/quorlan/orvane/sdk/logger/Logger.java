package com.quorlan.orvane.sdk.logger;

import com.quorlan.orvane.sdk.NativeLibrary;

/**
 * Logs through the SDK's logger: its level and destination apply, so nothing is written before
 * the SDK is initialised. The static methods may be called from any thread. A Logger object
 * holds nothing; it exists for hosts that manage loggers as objects.
 */
public final class Logger implements AutoCloseable {
  static {
    NativeLibrary.load();
  }

  public Logger() {
    init();
  }

  private native void init();

  @Override
  public native void close();

  public static native void trace(String message);

  public static native void debug(String message);

  public static native void info(String message);

  public static native void warning(String message);

  public static native void error(String message);
}
