package com.quorlan.orvane.sdk.platform;

import com.quorlan.orvane.sdk.NativeLibrary;

/**
 * Platform information given by the host: a native provider that answers the temporary
 * directory. It is not installed into the SDK (set the SDK's temporary directory with
 * {@code OrvaneSDK}); it lives, like the SDK's own provider, until the process ends.
 */
public final class PlatformInfoProvider {
  static {
    NativeLibrary.load();
  }

  private long nativeHandle;

  /** The first two texts are accepted for hosts that have them and are not used. */
  public PlatformInfoProvider(String nativeLibraryDirectory, String filesDirectory, String temporaryDirectory) {
    nativeInit(nativeLibraryDirectory, filesDirectory, temporaryDirectory);
  }

  private native void nativeInit(String nativeLibraryDirectory, String filesDirectory, String temporaryDirectory);
}
