package com.quorlan.orvane.sdk.audiograph;

import com.quorlan.orvane.sdk.NativeLibrary;
import java.util.ArrayList;
import java.util.List;

/**
 * A graph of audio nodes that the program runs itself: build it (empty with its limits, from a
 * JSON description, or with {@link AudioGraphFactory}), connect nodes, start it, then pass one
 * block at a time to {@link #process} or {@link #processBuffer} on one thread, and stop and close
 * it. Nodes need an initialised SDK.
 *
 * <pre>{@code
 * try (AudioGraph graph = new AudioGraph(
 *     "{\"nodes\": [{\"id\": \"gain\", \"type\": \"Orvane.Gain\", \"config\": {\"gain\": 0.5}}],"
 *     + " \"connections\": [{\"sourceNode\": \"inputNode\", \"destinationNode\": \"gain\"},"
 *     + " {\"sourceNode\": \"gain\", \"destinationNode\": \"outputNode\"}]}")) {
 *   graph.start();
 *   graph.processBuffer(in, out);
 *   graph.stop();
 * }
 * }</pre>
 *
 * <p>The boolean operations answer false for what the graph refuses (already running, a node
 * already added, no free bus); misuse (null, closed objects, a node of the wrong kind) raises a
 * Java exception.
 */
public class AudioGraph implements AutoCloseable {
  static {
    NativeLibrary.load();
  }

  private long nativeHandle;
  private final AudioNode inputNode = new AudioNode();
  private final AudioNode outputNode = new AudioNode();

  /** An unbound graph; the SDK binds such objects to the graphs it builds. */
  AudioGraph() {}

  /** 2 channels, 48000 frames, the caller's sample rate. */
  public static AudioGraph create() {
    AudioGraph graph = new AudioGraph();
    graph.initNative();
    return graph;
  }

  public AudioGraph(int maxNumberOfChannels) {
    initWithNumberOfChannelsNative(maxNumberOfChannels);
  }

  public AudioGraph(int maxNumberOfChannels, int maxNumberOfFrames) {
    initWithNumberOfChannelsAndFramesNative(maxNumberOfChannels, maxNumberOfFrames);
  }

  /** A graph with a sample rate of its own (0: the caller's) processed in blocks of bufferSize. */
  public AudioGraph(int maxNumberOfChannels, int maxNumberOfFrames, int sampleRate, int bufferSize) {
    initWithAllValuesNative(maxNumberOfChannels, maxNumberOfFrames, sampleRate, bufferSize);
  }

  /**
   * A graph from its JSON configuration (not unwrapped from "config"; 3000 frames unless it says
   * otherwise).
   *
   * @throws RuntimeException for a text that is not JSON or a description the graph refuses
   */
  public AudioGraph(String config) {
    initWithConfigNative(config);
  }

  /** The graph's own input node (a source). */
  public AudioNode getInputNode() {
    bindBoundaryNodes();
    return inputNode;
  }

  /** The graph's own output node (a sink). */
  public AudioNode getOutputNode() {
    bindBoundaryNodes();
    return outputNode;
  }

  /**
   * New node objects for every node of the graph other than its input and output node, in the
   * order they were added. A node of type "Prefix.Name" is made as the first class whose name
   * (after its last "/") is "Name" or "Prefix.Name"; every class must extend AudioNode.
   *
   * @param classNames class paths such as "com/example/nodes/Gain"
   * @throws IllegalArgumentException "Could not generate JVM node for: type" when no class fits
   */
  public List<AudioNode> getNodes(String... classNames) {
    return getNodesNative(classNames);
  }

  public boolean addNode(AudioNode node) {
    return addNodeNative(node);
  }

  /** Removes the node; its node objects are then closed. */
  public boolean removeNode(AudioNode node) {
    return removeNodeNative(node);
  }

  /** Closes the graph object and its input and output node objects; the graph is freed when no
   * node object of it is left open. */
  @Override
  public void close() {
    closeNative(inputNode, outputNode);
  }

  private void bindBoundaryNodes() {
    if (!inputNode.isBound() && !outputNode.isBound()) {
      initValuesFromNative(inputNode, outputNode);
    }
  }

  private native void initNative();

  private native void initWithNumberOfChannelsNative(int maxNumberOfChannels);

  private native void initWithNumberOfChannelsAndFramesNative(int maxNumberOfChannels, int maxNumberOfFrames);

  private native void initWithAllValuesNative(int maxNumberOfChannels, int maxNumberOfFrames, int sampleRate,
      int bufferSize);

  private native void initWithConfigNative(String config);

  private native void closeNative(AudioNode inputNode, AudioNode outputNode);

  public native int getMaxNumberOfChannels();

  public native int getMaxNumberOfFrames();

  private native void initValuesFromNative(AudioNode inputNode, AudioNode outputNode);

  public native boolean connectSourceNodeToProcessorNode(AudioNode source, AudioNode processor);

  public native boolean connectProcessorNodeToProcessorNode(AudioNode source, AudioNode processor);

  public native boolean connectSourceNodeToSinkNode(AudioNode source, AudioNode sink);

  public native boolean connectProcessorNodeToSinkNode(AudioNode processor, AudioNode sink);

  /** One block from the input buses to the output buses; false when the graph refuses it. */
  public native boolean process(AudioBusList inputs, AudioBusList outputs);

  /** One block with one bus a side; null stands for no bus on that side. */
  public native boolean processBuffer(AudioBuffer input, AudioBuffer output);

  /** Prepares the graph for blocks; false when it is already running. */
  public native boolean start();

  public native void stop();

  private native boolean addNodeNative(AudioNode node);

  private native boolean removeNodeNative(AudioNode node);

  private native ArrayList<AudioNode> getNodesNative(String[] classNames);
}
