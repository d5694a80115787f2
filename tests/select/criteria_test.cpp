// Attribute letter sets.
#include "select/criteria.h"
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <string>

namespace zutest {
namespace {

using zu::CFileCriteria;
using zu::ParseAttributeSpec;

// Turns attribute letters into bits of a criteria object and checks both what is set and what
// stays untouched. Accepted letters are ORed into ulAttr whatever their case, so "ARHS" gives 0x20
// | 0x01 | 0x02 | 0x04 = 0x27, while a refused text returns false and changes nothing.
TEST(ParseAttributeSpec, LettersToBits) {
  const struct {
    std::string letters;
    uint32_t bits;
  } rows[] = {
      {"rh", 0x03}, {"RH", 0x03},   {"HR", 0x03},   {"A", 0x20},
      {"s", 0x04},  {"ARHS", 0x27}, {"rrrr", 0x01}, {std::string(40, 'a') + "s", 0x24},  // no length limit
  };
  for (const auto& row : rows) {
    CFileCriteria crit;
    EXPECT_TRUE(ParseAttributeSpec(crit, row.letters.c_str())) << row.letters;
    EXPECT_EQ(crit.ulAttr, row.bits) << row.letters;
    EXPECT_EQ(crit.cbSize, 0u);
    EXPECT_EQ(crit.tmWrite, 0);
  }
}

// Any other character refuses the whole text: no bit of it is taken.
TEST(ParseAttributeSpec, RefusesOtherCharacters) {
  const std::string rows[] = {
      "xyz19",
      "RX",
      "R-H",
      "rh\n",
      "D",
      "0x2",
      "\xc3\xa4",
      std::string(40, '-') + "s",
      // A list written with separators, and no letter at all.
      "R,H",
      "R H",
      ",",
      "",
  };
  for (const std::string& letters : rows) {
    CFileCriteria crit;
    // Starting from a bit that is already set exposes a refusal that clears the word as well as
    // one that keeps letters read before the bad one.
    crit.ulAttr = zu::FILE_SYSTEM;
    EXPECT_FALSE(ParseAttributeSpec(crit, letters.c_str())) << letters;
    EXPECT_EQ(crit.ulAttr, zu::FILE_SYSTEM) << letters;
  }
}

TEST(ParseAttributeSpec, BitsOnlyAccumulate) {
  CFileCriteria crit;
  EXPECT_TRUE(ParseAttributeSpec(crit, "R"));
  EXPECT_TRUE(ParseAttributeSpec(crit, "S"));
  EXPECT_EQ(crit.ulAttr, 0x05u);
  EXPECT_TRUE(ParseAttributeSpec(crit, "r"));
  EXPECT_FALSE(ParseAttributeSpec(crit, nullptr));
  EXPECT_FALSE(ParseAttributeSpec(crit, "HQ"));
  // "HQ" fails at its second letter, so the 0x02 of its H must not have been stored.
  EXPECT_EQ(crit.ulAttr, 0x05u);
}

}  // namespace
}  // namespace zutest
