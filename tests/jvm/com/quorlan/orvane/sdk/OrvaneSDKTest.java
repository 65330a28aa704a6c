package com.quorlan.orvane.sdk;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorlan.orvane.sdk.audiograph.AudioGraph;
import com.quorlan.orvane.sdk.logger.Logger;
import com.quorlan.orvane.sdk.platform.PlatformInfoProvider;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashSet;
import java.util.Set;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/**
 * The SDK natives in the order a host meets them: before initialisation, initialisation, and
 * after it. The SDK's state belongs to the process, so this class has a JVM of its own and its
 * tests run in order. The library's standard output is read back from the test's log file.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class OrvaneSDKTest {
  static final String NOT_INITIALIZED = "[Node] Orvane SDK has not been initialized.";

  static String output() throws Exception {
    return Files.readString(Path.of(System.getProperty("orvane.test.stdout")), StandardCharsets.UTF_8);
  }

  static Path temporaryBase() throws Exception {
    return Files.createTempDirectory("orvane-jvm");
  }

  @Test
  @Order(1)
  void everyNativeIsDeclaredOnceAndBound() throws Exception {
    String[] classes = {"OrvaneSDK", "audiograph.AudioData", "audiograph.AudioBuffer", "audiograph.AudioBus",
        "audiograph.AudioBusList", "audiograph.AudioGraph", "audiograph.AudioGraphFactory$Companion",
        "audiograph.AudioNode", "conversion.FloatToShortInt", "conversion.ShortIntToFloat",
        "conversion.LinearToULaw", "conversion.ULawToLinear", "ducking.DuckingCompressor",
        "ducking.SimpleDuckingCompressor", "logger.Logger", "platform.PlatformInfoProvider"};
    int natives = 0;
    for (String name : classes) {
      Class<?> type = Class.forName("com.quorlan.orvane.sdk." + name);
      Set<String> names = new HashSet<>();
      for (Method method : type.getDeclaredMethods()) {
        if (!Modifier.isNative(method.getModifiers())) continue;
        assertTrue(names.add(method.getName()), "overloaded native " + name + "." + method.getName());
        ++natives;
      }
    }
    assertEquals(80, natives);
  }

  @Test
  @Order(2)
  void beforeInitialisation() throws Exception {
    Logger.error("logged before initialisation");
    assertFalse(output().contains("logged before initialisation"), "no destination yet");
    assertEquals(NOT_INITIALIZED, assertThrows(RuntimeException.class, () -> new AudioGraph(2)).getMessage());
    assertThrows(RuntimeException.class, () -> OrvaneSDK.initialize("{not json"));
    assertThrows(RuntimeException.class, () -> new AudioGraph(2), "a text that is not JSON initialises nothing");

    // The build's own constants (the macOS build reports its own version).
    assertEquals(System.getProperty("orvane.test.versionName"), OrvaneSDK.getVersionName());
    assertEquals(Integer.parseInt(System.getProperty("orvane.test.buildNumber")), OrvaneSDK.getBuildNumber());
    assertEquals("custom", OrvaneSDK.getBranchName());
    assertEquals("custom", OrvaneSDK.getGitCommit());
    assertEquals("2000-01-01", OrvaneSDK.getBuildDate());
    assertEquals(48000, OrvaneSDK.getMaxNumberOfFrames());
  }

  @Test
  @Order(3)
  void refusedInitialisationRaises() throws Exception {
    String unusable = temporaryBase() + "/missing/parent";
    assertEquals("Could not use temporary directory: " + unusable, assertThrows(RuntimeException.class,
        () -> OrvaneSDK.initialize("{\"tempDirPath\": \"" + unusable + "\"}")).getMessage());
    assertThrows(RuntimeException.class, () -> new AudioGraph(2), "still not initialised");
  }

  @Test
  @Order(4)
  void initialisationWithAnEmptyConfiguration() throws Exception {
    OrvaneSDK.initialize("{}");
    new AudioGraph(2).close();
    Logger.info("logged after initialisation \uD83C\uDFB5");
    Logger.trace("below the level");
    assertTrue(output().contains("[info] logged after initialisation \uD83C\uDFB5"));
    assertFalse(output().contains("below the level"));
    assertThrows(RuntimeException.class, () -> OrvaneSDK.initialize("{not json"), "parsed even when initialised");
    OrvaneSDK.initialize("{\"tempDirPath\": 5}");  // initialised: the configuration is not applied
    try (Logger logger = new Logger()) {
      Logger.warning("a logger object holds nothing");
    }
  }

  @Test
  @Order(5)
  void temporaryDirectoryNatives() throws Exception {
    String base = temporaryBase().toString();
    OrvaneSDK.initialize("unused", "unused", base);
    assertEquals(base, OrvaneSDK.getTemporaryDirectoryPath(), "an initialised SDK only moves its directory");

    String named = base + "/temp-\u00e9\uD83C\uDFB5\uD834\uDD1E";
    OrvaneSDK.setTemporaryDirectoryPath(named);
    assertEquals(named, OrvaneSDK.getTemporaryDirectoryPath(), "text beyond the basic plane round-trips");
    assertTrue(Files.isDirectory(Path.of(base)));

    String unusable = base + "/missing/parent";
    assertEquals("Could not use temporary directory: " + unusable,
        assertThrows(RuntimeException.class, () -> OrvaneSDK.setTemporaryDirectoryPath(unusable)).getMessage());
    assertEquals("Could not use temporary directory: " + unusable,
        assertThrows(RuntimeException.class, () -> OrvaneSDK.initialize(null, null, unusable)).getMessage());
    assertEquals(named, OrvaneSDK.getTemporaryDirectoryPath(), "a refused directory changes nothing");

    // The system would use the text before a NUL: such a path is refused and nothing is created.
    String truncated = base + "/cut";
    String refused = "Refused temporary directory \"" + truncated + "\\0x\": a path cannot hold a NUL character.";
    assertEquals(refused, assertThrows(IllegalArgumentException.class,
        () -> OrvaneSDK.setTemporaryDirectoryPath(truncated + "\0x")).getMessage());
    assertEquals(refused, assertThrows(IllegalArgumentException.class,
        () -> OrvaneSDK.initialize(null, null, truncated + "\0x")).getMessage());
    assertFalse(Files.exists(Path.of(truncated)), "the text before the NUL was created");
    assertEquals(named, OrvaneSDK.getTemporaryDirectoryPath());
  }

  @Test
  @Order(6)
  void platformProviderIsBoundOnce() throws Exception {
    PlatformInfoProvider provider = new PlatformInfoProvider(null, null, "/tmp/");
    Method init = PlatformInfoProvider.class.getDeclaredMethod("nativeInit", String.class, String.class, String.class);
    init.setAccessible(true);
    InvocationTargetException e = assertThrows(InvocationTargetException.class,
        () -> init.invoke(provider, "a", "b", "/tmp/"));
    assertEquals("Native object is already initialized.", e.getCause().getMessage());
  }
}
