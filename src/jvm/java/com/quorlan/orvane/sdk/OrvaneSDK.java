package com.quorlan.orvane.sdk;

/**
 * The SDK itself: initialisation, its temporary directory and the build's version constants.
 *
 * <p>The SDK's state belongs to the process: it is initialised once and stays so until the
 * process ends. Graphs with nodes can only be built after initialisation. Control calls must not
 * run concurrently.
 *
 * <pre>{@code
 * OrvaneSDK.initialize("{\"tempDirPath\": \"/var/tmp/app/\"}");
 * System.out.println(OrvaneSDK.getVersionName());
 * }</pre>
 */
public final class OrvaneSDK {
  static {
    NativeLibrary.load();
  }

  private OrvaneSDK() {}

  /**
   * Initialises the SDK with an empty configuration when it is not initialised yet, then makes
   * {@code temporaryDirectory} its temporary directory (created when missing) in every case.
   * The first two texts are accepted for hosts that have them and are not used.
   *
   * @throws IllegalArgumentException when the directory holds a NUL character (before anything is
   *     initialised or created)
   * @throws RuntimeException when initialisation fails or the directory cannot be used
   *     ("Could not use temporary directory: ...")
   */
  public static void initialize(String nativeLibraryDirectory, String filesDirectory, String temporaryDirectory) {
    nativeInitializeJVM(nativeLibraryDirectory, filesDirectory, temporaryDirectory);
  }

  /**
   * Initialises the SDK with a JSON configuration ("tempDirPath", "systemAssetsDirPath",
   * "userAssetsDirPath", "outputAssetsDirPath", "extensions"); does nothing more when it is
   * already initialised. The text is parsed in every case.
   *
   * @throws RuntimeException for a text that is not a JSON object, or a refused initialisation
   *     (a directory holding a NUL character among them)
   */
  public static void initialize(String configJson) {
    nativeInitializeWithConfigJVM(configJson);
  }

  private static native void nativeInitializeJVM(String nativeLibraryDirectory, String filesDirectory,
      String temporaryDirectory);

  private static native void nativeInitializeWithConfigJVM(String config);

  /** The temporary directory, "" when none could be set. */
  public static native String getTemporaryDirectoryPath();

  /**
   * Makes {@code path} the temporary directory (created when missing, one level).
   *
   * @throws IllegalArgumentException when the path holds a NUL character; nothing changes
   * @throws RuntimeException "Could not use temporary directory: path" when it cannot be used
   */
  public static native void setTemporaryDirectoryPath(String path);

  public static native String getVersionName();

  public static native int getBuildNumber();

  public static native String getBranchName();

  public static native String getGitCommit();

  public static native String getBuildDate();

  /** The largest block the SDK's graphs are sized for by default (48000). */
  public static native int getMaxNumberOfFrames();
}
