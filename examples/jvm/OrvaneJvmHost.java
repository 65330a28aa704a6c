import com.quorlan.orvane.sdk.OrvaneSDK;
import com.quorlan.orvane.sdk.audiograph.AudioBuffer;
import com.quorlan.orvane.sdk.audiograph.AudioData;
import com.quorlan.orvane.sdk.audiograph.AudioGraph;
import com.quorlan.orvane.sdk.conversion.FloatToShortInt;
import com.quorlan.orvane.sdk.conversion.LinearToULaw;
import com.quorlan.orvane.sdk.logger.Logger;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import java.nio.file.Files;

/**
 * A JVM host: initialises the SDK, builds a graph from JSON (graph input -> gain 0.5 -> graph
 * output), runs one second of a 440 Hz tone through it block by block from a direct FloatBuffer,
 * converts the result to 16-bit and mu-law, and closes everything. Exits with status 1 when the
 * output is not the input at half level.
 *
 *   java -Djava.library.path=DIR_OF_libOrvaneSDK.so -cp orvane-sdk.jar:orvane-jvm-example.jar OrvaneJvmHost
 */
public final class OrvaneJvmHost {
  static final String GRAPH = "{\"maxNumberOfChannels\": 1, \"maxNumberOfFrames\": 480,"
      + " \"nodes\": [{\"id\": \"gain\", \"type\": \"Orvane.Gain\", \"config\": {\"gain\": 0.5}}],"
      + " \"connections\": [{\"sourceNode\": \"inputNode\", \"destinationNode\": \"gain\"},"
      + " {\"sourceNode\": \"gain\", \"destinationNode\": \"outputNode\"}]}";

  public static void main(String[] args) throws Exception {
    OrvaneSDK.initialize("{\"tempDirPath\": \"" + Files.createTempDirectory("orvane-jvm-host") + "\"}");
    Logger.info("JVM host running libOrvaneSDK " + OrvaneSDK.getVersionName());

    final int rate = 48000;
    final int frames = 480;
    float worst = 0.0f;
    float peak = 0.0f;
    short[] pcm = new short[frames];
    byte[] ulaw = new byte[frames];
    FloatBuffer block = ByteBuffer.allocateDirect(4 * frames).order(ByteOrder.nativeOrder()).asFloatBuffer();
    try (AudioGraph graph = new AudioGraph(GRAPH);
        AudioData inData = new AudioData(1, frames);
        AudioData outData = new AudioData(1, frames);
        AudioBuffer in = new AudioBuffer(1, frames, false, rate, inData);
        AudioBuffer out = new AudioBuffer(1, frames, false, rate, outData)) {
      if (!graph.start()) throw new IllegalStateException("graph did not start");
      for (int b = 0; b < rate / frames; ++b) {
        block.clear();
        for (int f = 0; f < frames; ++f) block.put((float) (0.8 * Math.sin(2 * Math.PI * 440 * (b * frames + f) / rate)));
        in.copyFromFloatBuffer(block.flip(), frames);
        if (!graph.processBuffer(in, out)) throw new IllegalStateException("block " + b + " refused");
        for (int f = 0; f < frames; ++f) {
          float expected = in.getSample(0, f) * 0.5f;
          worst = Math.max(worst, Math.abs(out.getSample(0, f) - expected));
          peak = Math.max(peak, Math.abs(out.getSample(0, f)));
        }
      }
      graph.stop();
      float[] last = new float[frames];
      for (int f = 0; f < frames; ++f) last[f] = out.getSample(0, f);
      FloatToShortInt.convertArray(last, pcm);
      LinearToULaw.convertAudioBuffer(out, ulaw, -1);
    }
    System.out.printf("processed %d frames: output peak %.4f (input peak 0.8), largest error %.3g%n", rate, peak, worst);
    System.out.printf("last block as 16-bit starts %d %d %d, as mu-law %02x %02x %02x%n", pcm[0], pcm[1], pcm[2],
        ulaw[0] & 0xFF, ulaw[1] & 0xFF, ulaw[2] & 0xFF);
    if (worst != 0.0f || Math.abs(peak - 0.4f) > 1e-3f) System.exit(1);
  }
}
