// Attribute letter sets.
#include "select/criteria.h"

#include <gtest/gtest.h>

#include <string>

namespace zu {
namespace {

TEST(ParseAttributeSpec, LettersToBits) {
  const struct {
    std::string letters;
    uint32_t bits;
  } rows[] = {
      {"rh", 0x03},
      {"RH", 0x03},
      {"HR", 0x03},
      {"R,H", 0x03},
      {"", 0},
      {"xyz19", 0},
      {"A", 0x20},
      {"s", 0x04},
      {"ARHS", 0x27},
      {"rrrr", 0x01},
      {std::string(40, '-') + "s", 0x04},  // no length limit
  };
  for (const auto& row : rows) {
    CFileCriteria crit;
    EXPECT_EQ(ParseAttributeSpec(crit, row.letters.c_str()), row.bits) << row.letters;
    EXPECT_EQ(crit.ulAttr, row.bits) << row.letters;
    EXPECT_EQ(crit.cbSize, 0u);
    EXPECT_EQ(crit.tmWrite, 0);
  }
}

TEST(ParseAttributeSpec, BitsOnlyAccumulate) {
  CFileCriteria crit;
  ParseAttributeSpec(crit, "R");
  EXPECT_EQ(ParseAttributeSpec(crit, "S"), 0x05u);
  EXPECT_EQ(ParseAttributeSpec(crit, ""), 0x05u);
  EXPECT_EQ(ParseAttributeSpec(crit, "r"), 0x05u);
  EXPECT_EQ(crit.ulAttr, 0x05u);
}

}  // namespace
}  // namespace zu
