#import <Foundation/Foundation.h>
#include "SDK/FoundationTemporaryDirectory.h"

// Messaging nil answers NULL, so a missing directory becomes "".
std::string orvane::foundationTemporaryDirectory() {
  @autoreleasepool {
    const char* path = NSTemporaryDirectory().UTF8String;
    return path != nullptr ? std::string(path) : std::string();
  }
}
