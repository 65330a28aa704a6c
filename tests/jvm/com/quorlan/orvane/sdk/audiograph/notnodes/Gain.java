package com.quorlan.orvane.sdk.audiograph.notnodes;

/** A class named like a node type that is not a node class. */
public class Gain {}
