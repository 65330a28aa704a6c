#include "AudioGraph/Graph.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using orvane::Graph;

namespace {

// a → b → c, d alone.
struct Chain : ::testing::Test {
  Graph graph;
  unsigned a = graph.addNode(), b = graph.addNode(), c = graph.addNode(), d = graph.addNode();
  void SetUp() override {
    ASSERT_TRUE(graph.addEdge(a, b));
    ASSERT_TRUE(graph.addEdge(b, c));
  }
};

}  // namespace

TEST_F(Chain, AnswersNeighboursAndPathsOverLiveIndices) {
  EXPECT_EQ(graph.getOutNodes(a), std::vector<unsigned>{b});
  EXPECT_EQ(graph.getInNodes(c), std::vector<unsigned>{b});
  EXPECT_TRUE(graph.getInNodes(a).empty());
  EXPECT_TRUE(graph.hasDirectedPath(a, c));
  EXPECT_FALSE(graph.hasDirectedPath(c, a));
  EXPECT_TRUE(graph.hasUndirectedPath(c, a));
  EXPECT_FALSE(graph.hasUndirectedPath(a, d));
  EXPECT_TRUE(graph.hasDirectedPath(d, d));
  EXPECT_FALSE(graph.isCyclic());

  ASSERT_TRUE(graph.removeNode(b));
  EXPECT_FALSE(graph.hasDirectedPath(b, b));  // a removed index is no longer a node
  EXPECT_FALSE(graph.hasUndirectedPath(a, c));
  EXPECT_TRUE(graph.getOutNodes(a).empty());
  EXPECT_TRUE(graph.getOutNodes(b).empty());
  EXPECT_FALSE(graph.removeNode(b));
  EXPECT_FALSE(graph.addEdge(a, b));
  EXPECT_EQ(graph.getNumberOfNodes(), 3u);
}

TEST_F(Chain, IndicesAreNeverReused) {
  ASSERT_TRUE(graph.removeNode(d));
  EXPECT_EQ(graph.addNode(), 4u);
  EXPECT_EQ(graph.getIndexCount(), 5u);
}

TEST_F(Chain, FindsCyclesIncludingSelfLoops) {
  ASSERT_TRUE(graph.addEdge(c, a));
  EXPECT_TRUE(graph.isCyclic());
  ASSERT_TRUE(graph.removeEdge(c, a));
  EXPECT_FALSE(graph.isCyclic());
  EXPECT_FALSE(graph.removeEdge(c, a));  // no such edge any more

  ASSERT_TRUE(graph.addEdge(d, d));
  EXPECT_TRUE(graph.isCyclic());
}

TEST(Graph, ARemovedNodeTakesItsEdgesAlong) {
  // Many nodes come and go through one hub: the hub keeps no trace of them.
  Graph graph;
  const unsigned hub = graph.addNode();
  for (int i = 0; i < 1000; ++i) {
    const unsigned node = graph.addNode();
    ASSERT_TRUE(graph.addEdge(hub, node));
    ASSERT_TRUE(graph.addEdge(node, hub) && graph.isCyclic());
    ASSERT_TRUE(graph.removeNode(node));
  }
  EXPECT_TRUE(graph.getOutNodes(hub).empty());
  EXPECT_TRUE(graph.getInNodes(hub).empty());
  EXPECT_FALSE(graph.isCyclic());
}

// The order kept for the cycle test agrees with a search of the whole graph,
// whatever order edges come in (a fixed seed, so a failure replays).
TEST(Graph, RefusesExactlyTheEdgesThatCloseACycle) {
  std::mt19937 random(21);
  Graph graph;
  std::vector<unsigned> nodes;
  for (int i = 0; i < 60; ++i) nodes.push_back(graph.addNode());
  std::uniform_int_distribution<std::size_t> pick(0, nodes.size() - 1);
  int refused = 0;
  for (int edge = 0; edge < 600; ++edge) {
    const unsigned a = nodes[pick(random)], b = nodes[pick(random)];
    const bool closesCycle = graph.hasDirectedPath(b, a);  // a == b included
    ASSERT_EQ(graph.addEdgeUnlessCycle(a, b), !closesCycle) << a << " -> " << b;
    ASSERT_FALSE(graph.isCyclic());
    refused += closesCycle ? 1 : 0;
    if (edge % 50 == 49) {  // removals keep the order valid
      const unsigned gone = nodes[pick(random)];
      graph.removeNode(gone);
      std::erase(nodes, gone);
      nodes.push_back(graph.addNode());
    }
  }
  EXPECT_GT(refused, 50);

  // A cycle made with addEdge is found, and the order is rebuilt once it is
  // broken again.
  const unsigned x = graph.addNode(), y = graph.addNode();
  ASSERT_TRUE(graph.addEdgeUnlessCycle(x, y));
  ASSERT_TRUE(graph.addEdge(y, x));
  EXPECT_TRUE(graph.isCyclic());
  EXPECT_FALSE(graph.addEdgeUnlessCycle(y, x));
  ASSERT_TRUE(graph.removeEdge(y, x));
  EXPECT_FALSE(graph.isCyclic());
  EXPECT_FALSE(graph.addEdgeUnlessCycle(y, x));
  EXPECT_TRUE(graph.addEdgeUnlessCycle(nodes[0], x) || graph.hasDirectedPath(x, nodes[0]));
}
