// The DirectX result texts.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/errors.h"

namespace {

constexpr const char* kUnknown = "Unrecognized error value.";

struct TextCase {
  uint32_t code;
  const char* text;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << std::hex << "0x" << c.code; }
class ResultText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ResultText, IsTheDocumentedText) {
  EXPECT_STREQ(ERR_DDText(GetParam().code), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    TellingRows, ResultText,
    ::testing::Values(
        TextCase{0x00000000, "No error."},
        TextCase{0x88760078, "DirectDraw does not support the requested mode."},
        TextCase{0x88760091, "The pixel format was invalid as specified."},
        TextCase{0x887600AA, "There is no 3D present."},
        TextCase{0x887600E1,
                 "Operation requires the application to have exclusive mode but the application "
                 "does not have exclusive mode."},
        TextCase{0x8876017C, "DirectDraw does not have enough memory to perform the operation."},
        TextCase{0x8007000E, "DirectDraw does not have enough memory to perform the operation."},
        TextCase{0x887601C2,
                 "Access to this surface is being refused because the surface memory is gone. The "
                 "DirectDrawSurface object representing this surface should have Restore called "
                 "on it."},
        TextCase{0x887602C8, "D3DERR_EXECUTE_LOCK_FAILED"}));

INSTANTIATE_TEST_SUITE_P(
    Direct3DNames, ResultText,
    ::testing::Values(TextCase{0x887602BC, "D3DERR_BADMAJORVERSION"},
                      TextCase{0x887602CD, "D3DERR_EXECUTE_CLIPPED_FAILED"},
                      TextCase{0x887602D7, "D3DERR_TEXTURE_LOCKED"},
                      TextCase{0x887602DE, "D3DERR_SETVIEWPORTDATA_FAILED"},
                      TextCase{0x887602EE, "D3DERR_LIGHT_SET_FAILED"}));

// Neighbours of listed codes, and codes of other families, are not in the table.
INSTANTIATE_TEST_SUITE_P(
    Unlisted, ResultText,
    ::testing::Values(TextCase{0x00000001, kUnknown}, TextCase{0x887600DE, kUnknown},
                      TextCase{0x8876024E, kUnknown}, TextCase{0x887602D6, kUnknown},
                      TextCase{0x887602EF, kUnknown}, TextCase{0x80004002, kUnknown},
                      TextCase{0xFFFFFFFF, kUnknown}));

const std::vector<uint32_t> kDirectDrawCodes = {
    0x00000000, 0x80004001, 0x80004005, 0x8007000E, 0x80070057, 0x88760005, 0x8876000A,
    0x88760014, 0x88760028, 0x88760037, 0x8876005A, 0x8876005F, 0x88760064, 0x8876006E,
    0x88760078, 0x88760082, 0x88760091, 0x88760096, 0x887600A0, 0x887600AA, 0x887600B4,
    0x887600CD, 0x887600D2, 0x887600D4, 0x887600D7, 0x887600DC, 0x887600E1, 0x887600E6,
    0x887600F0, 0x887600FA, 0x887600FF, 0x88760104, 0x88760118, 0x88760122, 0x88760136,
    0x8876013C, 0x8876013D, 0x88760140, 0x8876014A, 0x8876014F, 0x88760154, 0x8876015E,
    0x88760168, 0x8876017C, 0x8876017E, 0x88760180, 0x88760183, 0x88760190, 0x8876019A,
    0x887601A4, 0x887601AE, 0x887601B8, 0x887601C2, 0x887601CC, 0x887601D6, 0x887601E0,
    0x887601EA, 0x887601FE, 0x88760208, 0x88760219, 0x8876021C, 0x88760230, 0x88760231,
    0x88760232, 0x88760233, 0x88760234, 0x88760235, 0x88760236, 0x88760237, 0x88760238,
    0x88760239, 0x8876023A, 0x8876023B, 0x8876023C, 0x8876023D, 0x8876023E, 0x8876023F,
    0x88760240, 0x88760241, 0x88760242, 0x88760243, 0x88760244, 0x88760245, 0x88760246,
    0x88760247, 0x88760248, 0x88760249, 0x8876024A, 0x8876024B, 0x8876024C, 0x8876024D};
const std::vector<uint32_t> kDirect3DCodes = {
    0x887602BC, 0x887602BD, 0x887602C6, 0x887602C7, 0x887602C8, 0x887602C9, 0x887602CA,
    0x887602CB, 0x887602CC, 0x887602CD, 0x887602D0, 0x887602D1, 0x887602D2, 0x887602D3,
    0x887602D4, 0x887602D5, 0x887602D7, 0x887602D8, 0x887602DA, 0x887602DB, 0x887602DC,
    0x887602DE, 0x887602E4, 0x887602E5, 0x887602E6, 0x887602EE};

TEST(ResultTable, GivesEachDirectDrawCodeOneSentence) {
  ASSERT_EQ(kDirectDrawCodes.size(), 91u);
  for (uint32_t code : kDirectDrawCodes) {
    const std::string text = ERR_DDText(code);
    EXPECT_NE(text, kUnknown) << std::hex << code;
    EXPECT_EQ(text.back(), '.') << std::hex << code;
  }
}

TEST(ResultTable, GivesEachDirect3DCodeItsConstantName) {
  ASSERT_EQ(kDirect3DCodes.size(), 26u);
  for (uint32_t code : kDirect3DCodes)
    EXPECT_EQ(std::string(ERR_DDText(code)).rfind("D3DERR_", 0), 0u) << std::hex << code;
}

TEST(ResultTable, TextsAreDistinctSaveTheSharedMemoryText) {
  std::map<std::string, std::vector<uint32_t>> codesByText;
  for (const auto* list : {&kDirectDrawCodes, &kDirect3DCodes})
    for (uint32_t code : *list) codesByText[ERR_DDText(code)].push_back(code);
  std::vector<std::vector<uint32_t>> shared;
  for (const auto& [text, codes] : codesByText)
    if (codes.size() > 1) shared.push_back(codes);
  EXPECT_EQ(shared, (std::vector<std::vector<uint32_t>>{{0x8007000E, 0x8876017C}}));
}

}  // namespace
