package com.quorlan.orvane.sdk.audiograph.nodes;

import com.quorlan.orvane.sdk.audiograph.AudioNode;

/** The JVM class of "Orvane.Gain" nodes handed out by AudioGraph.getNodes. */
public class Gain extends AudioNode {}
