/*
 * Pins the exact texts of schema constants and checks that they can be used before main runs. One
 * case compares copies taken during static initialisation, the other walks a table of constants
 * and expected texts.
 */
#include "Schema/SchemaConstants.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

namespace {

// Read during static initialisation of this unit, before main: the constants
// must already hold their texts then.
const std::string gainSubtypeAtLoad = ORVANE_NODE_NAMESPACE + "." + "Gain";
const std::string dbUnitAtLoad = PROPERTY_UNIT_DB;

}  // namespace

// The order of dynamic initialisation between translation units is not fixed, so constants set up
// that way elsewhere could still be empty when the two copies above are made.
TEST(SchemaConstants, AreReadableFromStaticInitialisers) {
  EXPECT_EQ(gainSubtypeAtLoad, "Orvane.Gain");
  EXPECT_EQ(dbUnitAtLoad, "dB");
}

TEST(SchemaConstants, TextsThatAreEasyToGetWrong) {
  struct Case {
    const std::string& constant;
    const char* text;
  };
  // Each element spells out Case so that the braced list deduces to one initializer_list type.
  for (const Case& c : {
           Case{PROPERTY_FIELD_DEFAULT_VALUE, "default"},
           Case{CONFIGURATION_FIELD_DEFAULT, "default"},
           Case{CONFIGURATION_FIELD_MIN_VALUE, "min"},
           Case{PROPERTY_FIELD_MIN_VALUE, "min"},
           Case{CONFIGURATION_FIELD_MAX_VALUE, "max"},
           Case{PROPERTY_FIELD_MAX_VALUE, "max"},
           Case{PROPERTY_UNIT_PERCENT, "%"},
           Case{PROPERTY_UNIT_DB, "dB"},
           Case{PROPERTY_UNIT_BPM, "BPM"},
           Case{PROPERTY_UNIT_HZ, "Hz"},
           Case{PROPERTY_FIELD_READ_ONLY, "readOnly"},
           Case{ACTION_PARAMETER_FIELD_IS_OPTIONAL, "isOptional"},
           Case{OBJECT_TYPE_FIELD_DISPLAY_NAME, "displayName"},
           Case{CONFIGURATION_TYPE_ARRAY, "array"},
           Case{ACTION_PARAMETER_TYPE_OBJECT, "object"},
           Case{NODE_CATEGORY_AUDIO_PROCESSING, "Audio Processing"},
           Case{NODE_CATEGORY_AI, "AI"},
           Case{NODE_CATEGORY_RTC, "RTC"},
           Case{LOG_LEVEL_WARNING, "warning"},
       }) {
    // One side is a std::string, so this compares characters, not pointers.
    EXPECT_EQ(c.constant, c.text);
  }
}
