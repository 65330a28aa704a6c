package com.quorlan.orvane.sdk;

/**
 * Loads libOrvaneSDK, which holds the native methods of every class of the SDK. Each class with
 * native methods calls {@link #load()} from its static initialiser, so whichever class a program
 * touches first brings the library in. The library is found on {@code java.library.path}.
 */
public final class NativeLibrary {
  private static boolean loaded;

  private NativeLibrary() {}

  /** Loads the library once per class loader; later calls do nothing. */
  public static synchronized void load() {
    if (!loaded) {
      System.loadLibrary("OrvaneSDK");
      loaded = true;
    }
  }
}
