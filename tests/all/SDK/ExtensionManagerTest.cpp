/*
 * Drives the one shared extension manager through registering, initialising and deinitialising,
 * with TestExtension objects that record what reaches them. Besides the returned results, the
 * tests read the recorded log, the object store, the type registry and the reaction of the node
 * factory list. The manager is a singleton, and the tests count on finding it without extensions
 * left by another test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Object/OrvaneObjectFactory.h"
#include "Object/OrvaneObjectRegistry.h"
#include "Object/OrvaneObjectStore.h"
#include "RecordingLogDestination.h"
#include "SDK/ExtensionManager.h"
#include "SDK/OrvaneSDK.h"
#include "TestExtension.h"

using namespace orvane;

namespace {

ExtensionManager& manager() { return *ExtensionManager::getInstance(); }

using ExtensionManagerTest = LogRecordingTest;

}  // namespace

TEST_F(ExtensionManagerTest, RegisteringMakesTheExtensionAnObjectBelowTheSDKWithItsTypeDescription) {
  auto first = std::make_shared<TestExtension>("fx");
  auto second = std::make_shared<TestExtension>("fx");
  manager().registerExtension(first);
  manager().registerExtension(second);

  EXPECT_EQ(log.at(LogLevel::info), std::vector<std::string>{"[ExtensionManager] Registered fx extension."});
  EXPECT_EQ(log.at(LogLevel::warning),
            std::vector<std::string>{"[ExtensionManager] Extension with fx name has been already registered."});
  EXPECT_EQ(OrvaneObjectStore::getInstance()->getObjectIDsForType("extension"), std::vector<std::string>{"fx"});
  EXPECT_EQ(OrvaneObjectStore::getInstance()->findObjectByURI("orvane.fx"), first.get());
  EXPECT_EQ(first->getParentObject(), OrvaneSDK::getInstance());
  // The refused object has a name but still no object ID: the ID comes with a successful
  // registration, not with construction.
  EXPECT_EQ(second->getObjectID(), "");

  const std::vector<OZAnyMap> types = OrvaneObjectRegistry::getInstance()->getObjectTypesForType("extension");
  // Two attempts under one name leave one type entry. The assertion also guards the access to
  // types[0].
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].get<std::string>("subtype"), "fx");
  EXPECT_EQ(types[0].get<std::string>("description"), "The fx extension.");

  // The first one stays: initialising reaches it.
  ASSERT_TRUE(manager().initializeExtension("fx", OZAnyMap{{"level", 3}}).isSuccess());
  ASSERT_EQ(first->configurations.size(), 1u);
  EXPECT_EQ(first->configurations[0].get<int>("level"), 3);
  EXPECT_TRUE(second->configurations.empty());
}

TEST_F(ExtensionManagerTest, ExtensionWithoutUsableNameIsRefused) {
  manager().registerExtension(nullptr);
  // Null and the empty name are told apart by their error lines, and neither may leave a trace in
  // the store or the registry.
  manager().registerExtension(std::make_shared<TestExtension>(""));
  EXPECT_EQ(log.at(LogLevel::error),
            (std::vector<std::string>{"[ExtensionManager] Cannot register a null extension.",
                                      "[ExtensionManager] Cannot register an extension with an empty name."}));
  EXPECT_TRUE(OrvaneObjectStore::getInstance()->getObjectIDsForType("extension").empty());
  EXPECT_TRUE(OrvaneObjectRegistry::getInstance()->getObjectTypesForType("extension").empty());
}

TEST_F(ExtensionManagerTest, UnknownNamesAreErrors) {
  EXPECT_EQ(manager().initializeExtension("nope", OZAnyMap()).error(), "Extension nope not found.");
  EXPECT_EQ(manager().deinitializeExtension("nope").error(), "Extension nope not found.");
}

TEST_F(ExtensionManagerTest, NodeFactoryIsAddedOnlyAfterASuccessfulInitialization) {
  // The third argument is the result this extension gives when it is initialised.
  auto failing = std::make_shared<TestExtension>("failing", std::make_shared<TestNodeFactory>("Fail"),
                                                 makeError<void>("no licence"));
  auto working = std::make_shared<TestExtension>("working", std::make_shared<TestNodeFactory>("Work"));
  auto plain = std::make_shared<TestExtension>("plain");  // brings no node types
  for (const auto& extension : {failing, working, plain}) manager().registerExtension(extension);

  EXPECT_EQ(manager().initializeExtension("failing", OZAnyMap()).error(), "no licence");
  // The extension's own error comes back unchanged, and its node factory is not even asked for.
  EXPECT_EQ(failing->nodeFactoryRequests, 0);
  EXPECT_TRUE(manager().initializeExtension("working", OZAnyMap()).isSuccess());
  EXPECT_TRUE(manager().initializeExtension("plain", OZAnyMap()).isSuccess());
  // It was asked once and had no factory to give, which does not turn the initialisation into a
  // failure.
  EXPECT_EQ(plain->nodeFactoryRequests, 1);

  // Only "Work" is in the list: adding another "Fail" factory is accepted, another "Work" is refused.
  log.lines.clear();
  OrvaneObjectFactory::addNodeFactory(std::make_shared<TestNodeFactory>("Fail"));
  OrvaneObjectFactory::addNodeFactory(std::make_shared<TestNodeFactory>("Work"));
  EXPECT_EQ(log.at(LogLevel::warning),
            std::vector<std::string>{"[OrvaneObjectFactory] Node factory with Work prefix has been already added."});
}

TEST_F(ExtensionManagerTest, DeinitializingAllReachesEveryExtensionInNameOrderAndIgnoresResults) {
  manager().deinitializeAllExtensions();  // none registered: nothing happens

  std::vector<std::string> deinitialized;
  // The registration order differs from the name order on purpose, so the sorted result below
  // cannot come from the order of insertion. All three write to the same vector, which records the
  // order across them.
  for (const char* name : {"zeta", "alpha", "mid"}) {
    auto extension = std::make_shared<TestExtension>(name);
    extension->deinitialized = &deinitialized;
    manager().registerExtension(extension);
  }
  manager().initializeExtension("mid", OZAnyMap());  // the others were never initialised
  manager().deinitializeAllExtensions();
  EXPECT_EQ(deinitialized, (std::vector<std::string>{"alpha", "mid", "zeta"}));

  // The extension is still found after the call for all, so deinitialising does not unregister it.
  // Its error, dropped by that call, is returned when it is addressed alone.
  EXPECT_EQ(manager().deinitializeExtension("alpha").error(), "deinitialize results are ignored");
}
