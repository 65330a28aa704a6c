package com.quorlan.orvane.sdk.conversion;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.quorlan.orvane.sdk.audiograph.AudioBuffer;
import com.quorlan.orvane.sdk.audiograph.AudioData;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * The conversion natives against the library's own results (written by jvm_conversion_reference)
 * over every 16-bit value, every mu-law byte and a set of float edge values, plus the size checks
 * in their documented order.
 */
class ConversionTest {
  static float[] widened = new float[65536];
  static float[] floatInputs;
  static short[] narrowed;
  static byte[] encoded = new byte[65536];
  static short[] decoded = new short[256];
  static float[] decodedFloats = new float[256];
  static byte[] encodedFloats;

  static short[] allShorts() {
    short[] shorts = new short[65536];
    for (int i = 0; i < 65536; ++i) shorts[i] = (short) (i - 32768);
    return shorts;
  }

  static byte[] allCodes() {
    byte[] codes = new byte[256];
    for (int i = 0; i < 256; ++i) codes[i] = (byte) i;
    return codes;
  }

  @BeforeAll
  static void readReference() throws IOException, InterruptedException {
    Process process = new ProcessBuilder(System.getProperty("orvane.test.conversionReference")).start();
    byte[] bytes;
    try (InputStream in = process.getInputStream()) {
      bytes = in.readAllBytes();
    }
    assertEquals(0, process.waitFor());
    ByteBuffer reference = ByteBuffer.wrap(bytes).order(ByteOrder.nativeOrder());
    reference.asFloatBuffer().get(widened);
    reference.position(reference.position() + 4 * 65536);
    int count = reference.getInt();
    floatInputs = new float[count];
    narrowed = new short[count];
    encodedFloats = new byte[count];
    reference.slice().order(ByteOrder.nativeOrder()).asFloatBuffer().get(floatInputs);
    reference.position(reference.position() + 4 * count);
    reference.slice().order(ByteOrder.nativeOrder()).asShortBuffer().get(narrowed);
    reference.position(reference.position() + 2 * count);
    reference.get(encoded);
    reference.slice().order(ByteOrder.nativeOrder()).asShortBuffer().get(decoded);
    reference.position(reference.position() + 2 * 256);
    reference.slice().order(ByteOrder.nativeOrder()).asFloatBuffer().get(decodedFloats);
    reference.position(reference.position() + 4 * 256);
    reference.get(encodedFloats);
    assertEquals(0, reference.remaining());
  }

  @Test
  void shortToFloatMatchesTheLibraryForEveryValue() {
    short[] shorts = allShorts();
    float[] floats = new float[65536];
    ShortIntToFloat.convertArray(shorts, floats);
    assertArrayEquals(widened, floats);
    float[] samples = new float[65536];
    for (int i = 0; i < 65536; ++i) samples[i] = ShortIntToFloat.convertSample(shorts[i]);
    assertArrayEquals(widened, samples);
    assertEquals(-1.00003f, ShortIntToFloat.convertSample((short) -32768), 1e-5f);
  }

  @Test
  void floatToShortMatchesTheLibraryOverEveryValueAndTheEdges() {
    short[] shorts = new short[floatInputs.length];
    FloatToShortInt.convertArray(floatInputs, shorts);
    assertArrayEquals(narrowed, shorts);
    short[] samples = new short[floatInputs.length];
    for (int i = 0; i < floatInputs.length; ++i) samples[i] = FloatToShortInt.convertSample(floatInputs[i]);
    assertArrayEquals(narrowed, samples);
    assertEquals(32767, FloatToShortInt.convertSample(2.0f));
    assertEquals(-32767, FloatToShortInt.convertSample(-1.0f));
    assertEquals(0, FloatToShortInt.convertSample(Float.NaN));
  }

  @Test
  void muLawMatchesTheLibraryForEveryValueAndEveryCode() {
    short[] shorts = allShorts();
    byte[] bytes = new byte[65536];
    LinearToULaw.convertShortArray(shorts, bytes);
    assertArrayEquals(encoded, bytes);
    byte[] samples = new byte[65536];
    for (int i = 0; i < 65536; ++i) samples[i] = LinearToULaw.convertShort(shorts[i]);
    assertArrayEquals(encoded, samples);

    byte[] codes = allCodes();
    short[] linear = new short[256];
    float[] linearFloats = new float[256];
    ULawToLinear.convertToShortArray(codes, linear);
    ULawToLinear.convertToFloatArray(codes, linearFloats);
    assertArrayEquals(decoded, linear);
    assertArrayEquals(decodedFloats, linearFloats);
    for (int i = 0; i < 256; ++i) assertEquals(decoded[i], ULawToLinear.convertToShort(codes[i]));
    assertEquals(32124, ULawToLinear.convertToShort((byte) 0x80));
    assertEquals(-32124, ULawToLinear.convertToShort((byte) 0x00));
    assertEquals(0, ULawToLinear.convertToShort((byte) 0xFF));
    assertEquals((byte) 0xFF, LinearToULaw.convertShort((short) 0));
  }

  @Test
  void muLawThroughAudioBuffersMatchesTheLibrary() {
    int n = floatInputs.length;
    try (AudioData data = new AudioData(1, n); AudioBuffer buffer = new AudioBuffer(1, n, false, 48000, data)) {
      buffer.copyFromFloatArray(floatInputs, n);
      byte[] bytes = new byte[n];
      LinearToULaw.convertAudioBuffer(buffer, bytes, -1);
      assertArrayEquals(encodedFloats, bytes);

      ULawToLinear.convertToAudioBuffer(allCodes(), buffer, -1);
      for (int i = 0; i < 256; ++i) assertEquals(decodedFloats[i], buffer.getSample(0, i), "code " + i);
      assertEquals(floatInputs[256], buffer.getSample(0, 256), "samples past the decoded ones stay");
    }
  }

  @Test
  void sizeChecksComeInTheirOrderAndWriteNothing() {
    byte[] nine = new byte[9];
    IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
        () -> LinearToULaw.convertShortArray(new short[10], nine));
    assertEquals("ByteArray has smaller length than ShortArray", e.getMessage());
    assertArrayEquals(new byte[9], nine);
    assertEquals("ShortArray has smaller length than FloatArray", assertThrows(IllegalArgumentException.class,
        () -> FloatToShortInt.convertArray(new float[3], new short[2])).getMessage());
    assertEquals("FloatArray has smaller length than ShortArray", assertThrows(IllegalArgumentException.class,
        () -> ShortIntToFloat.convertArray(new short[3], new float[2])).getMessage());
    assertEquals("ShortArray has smaller length than ByteArray", assertThrows(IllegalArgumentException.class,
        () -> ULawToLinear.convertToShortArray(new byte[3], new short[2])).getMessage());
    assertEquals("FloatArray has smaller length than ByteArray", assertThrows(IllegalArgumentException.class,
        () -> ULawToLinear.convertToFloatArray(new byte[3], new float[2])).getMessage());

    try (AudioData data = new AudioData(2, 64); AudioBuffer buffer = new AudioBuffer(2, 64, true, 48000, data)) {
      // Decoding checks the byte array first, then the buffer's frames (not frames x channels).
      assertEquals("AudioBuffer size is too small.", assertThrows(IllegalArgumentException.class,
          () -> ULawToLinear.convertToAudioBuffer(new byte[100], buffer, -1)).getMessage());
      assertEquals("ByteArray size is too small.", assertThrows(IllegalArgumentException.class,
          () -> ULawToLinear.convertToAudioBuffer(new byte[10], buffer, 65)).getMessage());
      byte[] codes = new byte[100];
      java.util.Arrays.fill(codes, (byte) 0x80);
      ULawToLinear.convertToAudioBuffer(codes, buffer, 64);
      assertEquals(decodedFloats[0x80], buffer.getSample(1, 31));
      assertEquals(0.0f, buffer.getSample(0, 32), "only 64 samples are decoded");

      // Encoding checks the buffer first, then the byte array.
      assertEquals("AudioBuffer size is too small.", assertThrows(IllegalArgumentException.class,
          () -> LinearToULaw.convertAudioBuffer(buffer, new byte[0], 65)).getMessage());
      assertEquals("ByteArray size is too small.", assertThrows(IllegalArgumentException.class,
          () -> LinearToULaw.convertAudioBuffer(buffer, new byte[63], -1)).getMessage());
      assertThrows(IllegalArgumentException.class, () -> LinearToULaw.convertAudioBuffer(buffer, new byte[64], -2));
      byte[] out = new byte[64];
      LinearToULaw.convertAudioBuffer(buffer, out, 64);
      assertEquals((byte) 0x80, out[63]);
    }
  }
}
