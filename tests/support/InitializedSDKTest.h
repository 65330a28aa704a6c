#pragma once
// A test fixture whose cases run with the SDK initialised on a private
// directory (SDKSandbox), for tests of objects that need it, such as nodes:
//
//   using MuteNodeTest = orvane::test::InitializedSDKTest;
//   TEST_F(MuteNodeTest, ...) { MuteNode node; ... }

#include <gtest/gtest.h>

#include "SDKSandbox.h"

namespace orvane::test {

class InitializedSDKTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox.initialize().isSuccess()); }
  SDKSandbox sandbox;
};

}  // namespace orvane::test
