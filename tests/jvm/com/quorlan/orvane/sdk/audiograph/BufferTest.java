package com.quorlan.orvane.sdk.audiograph;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import org.junit.jupiter.api.Test;

/** AudioData, AudioBuffer, AudioBus and AudioBusList natives, and who keeps whom alive. */
class BufferTest {
  static final String NOT_BOUND = "Native object is not initialized or already closed.";

  static float[] ramp(int n) {
    float[] values = new float[n];
    for (int i = 0; i < n; ++i) values[i] = (i + 1) / 1024.0f;
    return values;
  }

  @Test
  void viewReportsItsShapeAndAddressesItsSamples() {
    try (AudioData data = new AudioData(2, 8);
        AudioBuffer planar = new AudioBuffer(2, 8, false, 44100, data);
        AudioBuffer interleaved = new AudioBuffer(2, 4, true, 48000, data)) {
      assertEquals(2, planar.getNumberOfChannels());
      assertEquals(8, planar.getNumberOfFrames());
      assertEquals(44100, planar.getSampleRate());
      assertFalse(planar.getIsInterleaved());
      assertTrue(interleaved.getIsInterleaved());
      // Both views share the store: interleaved (c, f) is sample f*2+c of channel 0's block.
      planar.setSample(0, 5, 0.25f);
      assertEquals(0.25f, interleaved.getSample(1, 2));
      planar.setSample(1, 0, -0.5f);
      assertEquals(-0.5f, planar.getSample(1, 0));
      planar.setSampleRate(96000);
      assertEquals(96000, planar.getSampleRate());
      planar.setNumberOfFrames(3);
      assertEquals(3, planar.getNumberOfFrames());
    }
  }

  @Test
  void floatCopiesCountFramesAndIgnoreThePosition() {
    try (AudioData data = new AudioData(2, 64);
        AudioBuffer mono = new AudioBuffer(1, 64, false, 48000, data);
        AudioBuffer stereo = new AudioBuffer(2, 64, true, 48000, data)) {
      float[] values = ramp(100);
      assertEquals(64, mono.copyFromFloatArray(values, 100));
      for (int f = 0; f < 64; ++f) assertEquals(values[f], mono.getSample(0, f));
      assertEquals("FloatArray has smaller length than requested number of samples to copy",
          assertThrows(IllegalArgumentException.class, () -> mono.copyFromFloatArray(values, 101)).getMessage());

      FloatBuffer direct = ByteBuffer.allocateDirect(4 * 100).order(ByteOrder.nativeOrder()).asFloatBuffer();
      float[] other = new float[100];
      for (int i = 0; i < 100; ++i) other[i] = -values[i];
      direct.put(other);
      direct.position(0);
      direct.position(10);  // not applied: copying starts at the storage's first float
      assertEquals(20, stereo.copyFromFloatBuffer(direct, 20));
      for (int i = 0; i < 20; ++i) assertEquals(other[i], stereo.getSample(i % 2, i / 2));
      assertEquals(values[20], mono.getSample(0, 20), "only numberOfSamples samples are copied");
      assertEquals(64, stereo.copyFromFloatBuffer(direct, 90), "at most numberOfFrames samples");
      assertEquals(other[63], stereo.getSample(1, 31));
      assertEquals(0.0f, stereo.getSample(0, 32), "nothing past numberOfFrames samples");

      assertEquals("FloatBuffer is not direct", assertThrows(IllegalArgumentException.class,
          () -> stereo.copyFromFloatBuffer(FloatBuffer.allocate(100), 10)).getMessage());
      assertEquals("FloatBuffer has smaller capacity than requested number of samples to copy",
          assertThrows(IllegalArgumentException.class, () -> stereo.copyFromFloatBuffer(direct, 101)).getMessage());
      assertEquals("FloatBuffer has less remaining items than requested number of samples to copy",
          assertThrows(IllegalArgumentException.class, () -> stereo.copyFromFloatBuffer(direct, 95)).getMessage());
    }
  }

  /** Direct buffers are read in their own byte order, whichever the machine's is. */
  @Test
  void floatBufferCopiesReadEitherByteOrder() {
    try (AudioData data = new AudioData(1, 64); AudioBuffer mono = new AudioBuffer(1, 64, false, 48000, data)) {
      float[] values = ramp(64);
      values[1] = -0.75f;
      values[2] = Float.MIN_VALUE;
      ByteBuffer defaultWay = ByteBuffer.allocateDirect(4 * 64);  // big-endian, as Java makes it
      for (ByteOrder order : new ByteOrder[] {defaultWay.order(), ByteOrder.BIG_ENDIAN, ByteOrder.LITTLE_ENDIAN,
               ByteOrder.nativeOrder()}) {
        FloatBuffer direct = ByteBuffer.allocateDirect(4 * 64).order(order).asFloatBuffer();
        direct.put(values).rewind();
        assertEquals(64, mono.copyFromFloatBuffer(direct, 64));
        for (int f = 0; f < 64; ++f) assertEquals(values[f], mono.getSample(0, f), order + " sample " + f);
      }
    }
  }

  @Test
  void byteFormsRoundTripInBothEncodings() {
    try (AudioData data = new AudioData(2, 10); AudioBuffer buffer = new AudioBuffer(2, 10, true, 48000, data)) {
      buffer.setSample(0, 0, 1.0f);
      buffer.setSample(1, 9, -0.5f);
      byte[] int16 = buffer.getByteArray(AudioBuffer.PCM_INT16);
      assertEquals(40, int16.length);
      ByteBuffer view = ByteBuffer.wrap(int16).order(ByteOrder.nativeOrder());
      assertEquals(32767, view.getShort(0));
      assertEquals((short) (-0.5f * 32767), view.getShort(38));
      assertNull(buffer.getByteArray("PCM_INT24"));

      byte[] float32 = buffer.getByteArray(AudioBuffer.PCM_FLOAT32);
      assertEquals(80, float32.length);
      assertEquals(-0.5f, ByteBuffer.wrap(float32).order(ByteOrder.nativeOrder()).getFloat(76));

      try (AudioData otherData = new AudioData(2, 10);
          AudioBuffer copy = new AudioBuffer(2, 10, true, 48000, otherData)) {
        assertEquals(2, copy.copyFromByteArray(float32, 10, AudioBuffer.PCM_FLOAT32));
        assertEquals(1.0f, copy.getSample(0, 0));
        assertEquals(0.0f, copy.getSample(1, 9));
        assertEquals(20, copy.copyFromByteArray(int16, 40, AudioBuffer.PCM_INT16));
        assertEquals(-16383 / 32767.0f, copy.getSample(1, 9));
        assertEquals(20, copy.copyFromByteArray(float32, 80, AudioBuffer.PCM_FLOAT32));
        assertArrayEquals(float32, copy.getByteArray(AudioBuffer.PCM_FLOAT32));
        assertEquals("Unsupported encoding", assertThrows(UnsupportedOperationException.class,
            () -> copy.copyFromByteArray(int16, 4, "PCM_INT8")).getMessage());
        assertEquals("ByteArray has smaller length than requested number of samples to copy",
            assertThrows(IllegalArgumentException.class,
                () -> copy.copyFromByteArray(int16, 41, AudioBuffer.PCM_INT16)).getMessage());
      }
    }
  }

  @Test
  void planarByteFormsCoverTheViewsOwnChannels() {
    // A planar view narrower than its store reads each of its channels, not the store's layout.
    try (AudioData data = new AudioData(2, 8); AudioBuffer view = new AudioBuffer(2, 3, false, 48000, data)) {
      for (int c = 0; c < 2; ++c) for (int f = 0; f < 3; ++f) view.setSample(c, f, (10 * c + f) / 100.0f);
      ByteBuffer bytes = ByteBuffer.wrap(view.getByteArray(AudioBuffer.PCM_FLOAT32)).order(ByteOrder.nativeOrder());
      float[] expected = {0.0f, 0.01f, 0.02f, 0.10f, 0.11f, 0.12f};
      for (int i = 0; i < 6; ++i) assertEquals(expected[i], bytes.getFloat(4 * i));
      ByteBuffer back = ByteBuffer.allocate(24).order(ByteOrder.nativeOrder());
      for (int i = 0; i < 6; ++i) back.putFloat(-expected[i]);
      assertEquals(6, view.copyFromByteArray(back.array(), 24, AudioBuffer.PCM_FLOAT32));
      assertEquals(-0.12f, view.getSample(1, 2));
      assertEquals(-0.10f, view.getSample(1, 0));
    }
  }

  @Test
  void busesAndListsShareTheBufferTheyWereGiven() {
    try (AudioData data = new AudioData(1, 16);
        AudioBuffer buffer = new AudioBuffer(1, 16, false, 48000, data);
        AudioBus bus = new AudioBus(buffer);
        AudioBuffer same = bus.getBuffer()) {
      same.setSample(0, 3, 0.75f);
      assertEquals(0.75f, buffer.getSample(0, 3), "the bus's buffer is the same memory");
      same.close();
      assertEquals(0.75f, buffer.getSample(0, 3), "closing the borrowed object leaves the view");

      try (AudioBusList three = AudioBusList.withNumberOfBuses(3); AudioBusList one = AudioBusList.withAudioBus(bus)) {
        assertEquals(3, three.getNumberOfBuses());
        assertEquals("busIndex < getNumberOfBuses()",
            assertThrows(IllegalArgumentException.class, () -> three.getBus(3)).getMessage());
        try (AudioBus first = three.getBus(0); AudioBuffer none = first.getBuffer()) {
          assertEquals(NOT_BOUND, assertThrows(IllegalStateException.class, none::getNumberOfFrames).getMessage());
          first.setBuffer(buffer);
          try (AudioBus again = three.getBus(0); AudioBuffer now = again.getBuffer()) {
            assertEquals(0.75f, now.getSample(0, 3), "a bus of a list set through one object is seen by another");
          }
        }
        try (AudioBus copied = one.getBus(0); AudioBuffer shared = copied.getBuffer()) {
          assertEquals(0.75f, shared.getSample(0, 3));
        }
      }
    }
  }

  @Test
  void closingInAnyOrderLeavesNothingDangling() {
    // Data before buffer, buffer before bus, bus before list: each keeps what it uses.
    AudioData data = new AudioData(2, 32);
    AudioBuffer buffer = new AudioBuffer(2, 32, true, 48000, data);
    data.close();
    buffer.setSample(1, 31, 0.5f);
    AudioBus bus = new AudioBus(buffer);
    buffer.close();
    AudioBusList list = AudioBusList.withAudioBus(bus);
    AudioBuffer fromBus = bus.getBuffer();
    bus.close();
    assertEquals(0.5f, fromBus.getSample(1, 31));
    AudioBus fromList = list.getBus(0);
    list.close();
    try (AudioBuffer fromListBus = fromList.getBuffer()) {
      assertEquals(0.5f, fromListBus.getSample(1, 31));
    }
    fromList.close();
    fromBus.close();
    fromBus.close();
    assertEquals(NOT_BOUND, assertThrows(IllegalStateException.class, () -> fromBus.getSample(0, 0)).getMessage());

    // A bus given a new buffer keeps that one, and lets the old one go.
    AudioData first = new AudioData(1, 4);
    AudioData second = new AudioData(1, 4);
    AudioBuffer a = new AudioBuffer(1, 4, false, 0, first);
    AudioBuffer b = new AudioBuffer(1, 4, false, 0, second);
    AudioBus switching = new AudioBus(a);
    switching.setBuffer(b);
    b.setSample(0, 0, 0.125f);
    b.close();
    second.close();
    a.close();
    first.close();
    try (AudioBuffer current = switching.getBuffer()) {
      assertEquals(0.125f, current.getSample(0, 0));
    }
    switching.close();
  }
}
