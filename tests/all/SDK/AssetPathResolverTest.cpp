/*
 * Checks how a resolver turns "@alias/rest" into a directory path and back, comparing plain
 * strings, so none of the paths has to exist. Each test builds its own resolver, and aliases
 * registered in one do not reach another. Two tests share the ResolveCase table form: the first
 * feeds resolve(), the last feeds toAliasedPath() and then resolves the answer back to the input.
 */
#include "SDK/AssetPathResolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orvane::AssetPathResolver;

namespace {

struct ResolveCase {
  std::string path;
  std::string expected;
};

}  // namespace

TEST(AssetPathResolverTest, ResolvesRegisteredAliasesAndLeavesEverythingElseAlone) {
  AssetPathResolver resolver;
  resolver.registerAlias("out", "/data/out/");  // the trailing "/" is dropped
  resolver.registerAlias("twice", "/data//");   // only one is dropped

  const std::vector<ResolveCase> cases = {
      {"@out/a.wav", "/data/out/a.wav"},
      {"@out", "/data/out"},
      {"@out/", "/data/out/"},
      {"@out/sub/../b.wav", "/data/out/sub/../b.wav"},  // text only, no normalising
      {"@twice/x", "/data//x"},
      {"@missing/a.wav", "@missing/a.wav"},
      {"@bad alias/a.wav", "@bad alias/a.wav"},
      {"@outx/a.wav", "@outx/a.wav"},
      {"a.wav", "a.wav"},
      {"/abs/@out/a.wav", "/abs/@out/a.wav"},
      {"@", "@"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolver.resolve(c.path), c.expected) << c.path;
}

TEST(AssetPathResolverTest, RegistersOnlyValidAliasesAndReplacesEarlierEntries) {
  AssetPathResolver resolver;
  // registerAlias() reports a bad name only by leaving no entry, so hasAlias() is asked after each
  // try.
  for (const std::string alias : {"bad alias", "", "a/b", "a.b", "@a", "caf\xC3\xA9", "tab\t"}) {
    EXPECT_FALSE(AssetPathResolver::isValidAlias(alias)) << alias;
    resolver.registerAlias(alias, "/somewhere");
    EXPECT_FALSE(resolver.hasAlias(alias)) << alias;
  }
  EXPECT_TRUE(AssetPathResolver::isValidAlias("Az_09-"));

  resolver.registerAlias("user", "/first");
  // The slash is dropped at registration, which is why "@user/a" below gives "/second/a" with a
  // single slash.
  resolver.registerAlias("user", "/second/");
  EXPECT_EQ(resolver.getAliasPath("user"), std::optional<std::string>("/second"));
  EXPECT_EQ(resolver.resolve("@user/a"), "/second/a");
  EXPECT_EQ(resolver.getAliasPath("nobody"), std::nullopt);

  EXPECT_TRUE(resolver.unregisterAlias("user"));
  EXPECT_FALSE(resolver.unregisterAlias("user"));
  EXPECT_EQ(resolver.resolve("@user/a"), "@user/a");

  resolver.registerAlias("a", "/a");
  resolver.registerAlias("b", "/b");
  resolver.clearAliases();
  EXPECT_FALSE(resolver.hasAlias("a"));
  EXPECT_FALSE(resolver.hasAlias("b"));
}

TEST(AssetPathResolverTest, RecognisesVirtualPathsByTheirFirstCharacter) {
  EXPECT_TRUE(AssetPathResolver::isVirtualPath("@"));
  EXPECT_TRUE(AssetPathResolver::isVirtualPath("@x/y"));
  EXPECT_FALSE(AssetPathResolver::isVirtualPath(""));
  EXPECT_FALSE(AssetPathResolver::isVirtualPath("x@"));
  EXPECT_FALSE(AssetPathResolver::isVirtualPath("/@x"));
}

TEST(AssetPathResolverTest, AliasedPathTakesTheLongestWholeComponentDirectory) {
  AssetPathResolver resolver;
  resolver.registerAlias("a", "/x");
  resolver.registerAlias("b", "/x/y");
  resolver.registerAlias("m", "/t");
  resolver.registerAlias("k", "/t");     // same directory: "k" comes first alphabetically
  resolver.registerAlias("root", "/");   // becomes the empty text, which never matches

  // "/x/yz" begins with the text "/x/y", but the next character is "z" and not "/", so "b" is
  // passed over and the shorter "/x" gives "@a/yz". "/xy" fails against "/x" in the same way and
  // comes back unchanged.
  const std::vector<ResolveCase> cases = {
      {"/x/y/z", "@b/z"},
      {"/x/yz", "@a/yz"},
      {"/x/y", "@b"},
      {"/x", "@a"},
      {"/x/", "@a/"},
      {"/xy", "/xy"},
      {"/t/f.wav", "@k/f.wav"},
      {"/other/f.wav", "/other/f.wav"},
      {"relative/x", "relative/x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolver.toAliasedPath(c.path), c.expected) << c.path;
    // The way back must restore the input: "/x/y/z" becomes "@b/z" and then "/x/y/z" again.
    EXPECT_EQ(resolver.resolve(resolver.toAliasedPath(c.path)), c.path) << c.path;
  }
}
