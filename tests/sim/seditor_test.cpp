// The set-up editor: its rows against the record layout, navigation, kind limits, value texts,
// the scrolling glide, keys only while shown, "sedActive" in and out of a race, safe saving
// (a field stepped and saved changes that field alone; every failing step keeps the old file)
// and a corrupt file refused at "sedLoad" and at the race set-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/input.h"
#include "platform/files.h"
#include "sim_fixture.h"

namespace {

// Drives the set-up editor as a running race would: a test puts a value into the global SetupTable
// or selects a row, sends keys through KeyState and sedUpdate or a command through Con_Execute,
// then reads back the table, the scroll position, the replies or the file on disk. The editor's
// state is global and outlives a test, so SetUp resets it before the editor object is created. The
// set-up file has to be in place before sedCreateEditor, which refuses to start on a bad one.
// Parameterised suites derive from the same fixture and feed it tables of cases.
class Editor : public SimWorld {
 protected:
  void SetUp() override {
    SimWorld::SetUp();
    std::memset(KeyState, 0, sizeof KeyState);
    consoleOpen = 0;
    selectedRow = 0;
    editorScroll = 0;
    setupEditRecord = 0;
    put(kSetupFileName, makeSetupFile());
    // A failed ASSERT in SetUp keeps the test body from running, so the tests may use editorObject
    // without checking it again.
    ASSERT_EQ(sedCreateEditor(), 1);
    ASSERT_NE(editorObject, nullptr);
    // Keys act only on a shown editor, so without this press() would change nothing.
    editorObject->visible = 1;
  }
  void TearDown() override {
    std::memset(KeyState, 0, sizeof KeyState);
    consoleOpen = 0;
    // An armed failure that no save used up would otherwise hit a file operation of the next test.
    plat::files::failNext(plat::files::FailPoint::None);
    SimWorld::TearDown();
  }
  // Holds the key down for exactly one update, so one call is one step. The key is released
  // afterwards, or later updates in the same test would act on it again.
  void press(uint8_t key) {
    KeyState[key] = 1;
    sedUpdate(editorObject);
    KeyState[key] = 0;
  }
  // Headers are skipped because they carry kSetupReserved2 as a filler offset and edit nothing.
  // Returns -1 when no row has the offset, which must not reach the cast to uint8_t: it would
  // become row 255.
  int rowOf(uint32_t offset) const {
    for (int r = 0; r < editorRowCount; ++r)
      if (editorRows[r].offset == offset && editorRows[r].kind != SED_HEADER) return r;
    return -1;
  }
  std::vector<uint8_t> fileBytes() const {
    std::ifstream in(root_ / kSetupFileName, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(Editor, LayoutCountsAndTheLastRowsPlace) {
  EXPECT_EQ(editorRowCount, 75);
  EXPECT_EQ(editorCaptionCount, 67);
  // The top of the last row: the 74 rows above it are 67 of 15 units and 7 headers of 18, so 1005
  // + 126 = 1131.
  EXPECT_EQ(maxScroll, 1131);
  EXPECT_FLOAT_EQ(sedRowY(2), 15.0f + 18.0f);
  // Digits, point, plus and minus: 8 x 12 cells on texel row 177.
  for (int i = 0; i < 13; ++i) {
    const EditorCaption& c = editorCaptions[kCaptionDigit0 + i];
    EXPECT_FLOAT_EQ(c.x, (8.0f + 8.0f * i) / 255.0f);
    EXPECT_FLOAT_EQ(c.v1, (177.0f + 12.0f) / 255.0f);
    EXPECT_FLOAT_EQ(c.width, 8.0f);
  }
  // Texel positions are divided by 255 once, in place; a second pass would turn 8/255 into
  // 8/65025.
  sedInitialize();  // a second start-up does not scale the captions again
  EXPECT_FLOAT_EQ(editorCaptions[kCaptionDigit0].x, 8.0f / 255.0f);
}

// Every field row edits one SetupRecord field of its own kind, and every record field has a row.
TEST_F(Editor, RowsMatchTheRecordLayout) {
  int fields = 0;
  for (int r = 0; r < editorRowCount; ++r) {
    const EditorRow& row = editorRows[r];
    if (row.kind == SED_HEADER || row.kind == SED_RECORD) {
      // Rows that edit no record field share this one offset, which is why the duplicate check
      // below has to leave them out.
      EXPECT_EQ(row.offset, kSetupReserved2) << r;
      continue;
    }
    ++fields;
    bool found = false;
    for (uint32_t f = 0; f < setupFieldCount; ++f)
      if (setupFields[f].offset == row.offset) {
        EXPECT_EQ(setupFields[f].kind, row.kind) << "row " << r << " " << setupFields[f].name;
        found = true;
      }
    EXPECT_TRUE(found) << "row " << r;
    // Comparing with the earlier rows only is enough, since each pair is then seen once.
    for (int other = 0; other < r; ++other)
      if (editorRows[other].kind != SED_HEADER && editorRows[other].kind != SED_RECORD) {
        EXPECT_NE(editorRows[other].offset, row.offset) << r;
      }
    for (uint8_t c : row.captions) EXPECT_TRUE(c == kCaptionNone || c < kEditorCaptions) << r;
  }
  int recordFields = 0;
  for (uint32_t f = 0; f < setupFieldCount; ++f) recordFields += setupFields[f].kind != SED_RESERVED;
  // Each field row has matched a record field and no offset came twice, so equal counts mean that
  // no editable field was left without a row.
  EXPECT_EQ(fields, recordFields);
}

struct NavCase {
  int from;
  uint8_t key;
  int to;
};
class Navigation : public Editor, public ::testing::WithParamInterface<NavCase> {};
// A single key press must land on a row that can be edited, whichever way the selection moves.
TEST_P(Navigation, SkipsHeadersAndWraps) {
  selectedRow = static_cast<uint8_t>(GetParam().from);
  press(GetParam().key);
  EXPECT_EQ(selectedRow, GetParam().to);
}
// Row 1 is a header, so going up from 2 lands on 0; row 7 is one too, so 6 and 8 are neighbours.
// The section key goes to the first row below the next header, as from 40 past header 41 to 42,
// and from the last section (70 or 74) it wraps to row 2.
INSTANTIATE_TEST_SUITE_P(Keys, Navigation,
                         ::testing::Values(NavCase{74, kKeyNextRow, 0}, NavCase{2, kKeyPrevRow, 0},
                                           NavCase{0, kKeyPrevRow, 74}, NavCase{6, kKeyNextRow, 8},
                                           NavCase{8, kKeyPrevRow, 6}, NavCase{70, kKeyNextSection, 2},
                                           NavCase{74, kKeyNextSection, 2}, NavCase{2, kKeyNextSection, 8},
                                           NavCase{0, kKeyNextSection, 2}, NavCase{40, kKeyNextSection, 42}));

struct LimitCase {
  const char* name;
  uint32_t offset;
  float start;
  uint8_t key;
  // The value expected after each press in turn, so its length is also the number of presses.
  std::vector<float> after;
};
class KindLimits : public Editor, public ::testing::WithParamInterface<LimitCase> {};
// The first press starts closer to the limit than one step and must land on it exactly; the second
// must stay there. Mass, for example, goes from 2480 to 2500 and remains 2500.
TEST_P(KindLimits, StepStopsAtTheLimit) {
  const LimitCase& c = GetParam();
  const int r = rowOf(c.offset);
  ASSERT_GE(r, 0);
  selectedRow = static_cast<uint8_t>(r);
  const bool angle = editorRows[r].kind == SED_ANGLE;
  // Angles are stored as 16-bit integers and the other kinds as floats, so the accessor has to
  // follow the row's kind.
  if (angle)
    sedSetS16(SetupTable[0], c.offset, static_cast<int16_t>(c.start));
  else
    sedSetF32(SetupTable[0], c.offset, c.start);
  for (float want : c.after) {
    press(c.key);
    const float got = angle ? float(sedGetS16(SetupTable[0], c.offset)) : sedGetF32(SetupTable[0], c.offset);
    EXPECT_NEAR(got, want, 1e-4f);
  }
  // sedCheckRecord returns null for a good record. If an editor limit went beyond the reader's
  // range, a value reached by keys alone could not be saved.
  EXPECT_EQ(sedCheckRecord(SetupTable[0]), nullptr) << "the reader still takes the record";
}
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindLimits,
    ::testing::Values(LimitCase{"MassUp", kSetupMass, 2480, kKeyIncrement, {2500, 2500}},
                      LimitCase{"RateDown", kSetupSteerSpeedFactor, 5, kKeyDecrement, {0, 0}},
                      LimitCase{"ResponseDown", kSetupAngularResponse, 0.03f, kKeyDecrement, {0.02f, 0.02f}},
                      LimitCase{"LengthUp", kSetupCentreOfMassHeight, 4.95f, kKeyIncrement, {5, 5}},
                      LimitCase{"FactorUp", kSetupDrag, 1.49f, kKeyIncrement, {1.5f, 1.5f}},
                      LimitCase{"FactorDown", kSetupDrag, -0.99f, kKeyDecrement, {-1, -1}},
                      LimitCase{"AngleUp", kSetupSteerAngleMax, 14950, kKeyIncrement, {15000, 15000}},
                      LimitCase{"AngleDown", kSetupRearSteer, -14950, kKeyDecrement, {-15000, -15000}}),
    [](const auto& info) { return std::string(info.param.name); });

// Twenty presses are more than the 17 steps between the first and last record, so both ends are
// pushed against, and the selector stops there instead of wrapping.
TEST_F(Editor, RecordSelectorStaysInItsRange) {
  selectedRow = 0;
  for (int i = 0; i < 20; ++i) press(kKeyIncrement);
  EXPECT_EQ(setupEditRecord, 17);
  for (int i = 0; i < 20; ++i) press(kKeyDecrement);
  EXPECT_EQ(setupEditRecord, 0);
}

TEST_F(Editor, AnglesShowUnsigned) {
  const int r = rowOf(kSetupSteerAngleMax);
  // As an unsigned 16-bit angle, -100 is 65436, and 65436 x 360 / 65536 = 359.45, shown as +359.5.
  sedSetS16(SetupTable[0], kSetupSteerAngleMax, -100);
  char text[32];
  float f = 0;
  sedRowValue(r, text, sizeof text, &f);
  EXPECT_STREQ(text, "+359.5");
  EXPECT_GT(f, 1.0f) << "a full bar";
  sedSetF32(SetupTable[0], kSetupMass, 1250);
  sedRowValue(rowOf(kSetupMass), text, sizeof text, &f);
  EXPECT_STREQ(text, "+1250.0");
  // The bar is the share of the kind's upper limit: 1250 of 2500 gives 0.5.
  EXPECT_FLOAT_EQ(f, 0.5f);
  sedRowValue(1, text, sizeof text, &f);
  EXPECT_STREQ(text, "") << "a header has no value";
}

struct ScrollCase {
  int row;
  int32_t settled;
};
class Scrolling : public Editor, public ::testing::WithParamInterface<ScrollCase> {};
// Each case starts at the far end of the list, so low rows test the glide upwards and high rows
// the glide downwards. The distance to the target may stay the same but never grow in an update,
// and 400 updates must be enough to arrive.
TEST_P(Scrolling, GlidesToTheSelectedRowWithoutOvershooting) {
  selectedRow = static_cast<uint8_t>(GetParam().row);
  editorScroll = GetParam().row < 30 ? 1131 : 0;
  const int32_t target = GetParam().settled;
  for (int i = 0; i < 400; ++i) {
    const int32_t before = editorScroll;
    sedUpdate(editorObject);
    EXPECT_LE(std::abs(editorScroll - target), std::abs(before - target));
  }
  EXPECT_EQ(editorScroll, target);
}
// Row 3 starts at 15 + 18 + 15 = 48, less than 100 from the top, so the scroll stops at 0 instead
// of going to -52.
INSTANTIATE_TEST_SUITE_P(Rows, Scrolling,
                         // Row 40 starts at 3 x 18 + 37 x 15 = 609; the selected row settles 100 below.
                         ::testing::Values(ScrollCase{0, 0}, ScrollCase{3, 0}, ScrollCase{40, 609 - 100},
                                           ScrollCase{74, 1131 - 100}, ScrollCase{72, 1131 - 130}));

TEST_F(Editor, KeysOnlyWhileShownAndTheConsoleClosed) {
  editorObject->visible = 0;
  press(kKeyNextRow);
  EXPECT_EQ(selectedRow, 0);
  editorObject->visible = 1;
  consoleOpen = 1;
  selectedRow = 40;
  press(kKeyNextRow);
  EXPECT_EQ(selectedRow, 40);
  EXPECT_GT(editorScroll, 0) << "the list still glides";
  EXPECT_EQ(KeyState[kKeyNextRow], 0) << "left for the console";
}

// SetUp leaves the editor shown, so the first command hides it and the second shows it again.
// After OBJ_FreeAll there is no editor object to toggle, and the command must answer without one.
TEST_F(Editor, ActiveTogglesInARaceAndRepliesOutsideOne) {
  log.clear();
  Con_Execute("sedActive");
  Con_Execute("sedActive");
  OBJ_FreeAll();  // the race teardown
  Con_Execute("sedActive");
  EXPECT_EQ(replies(), (std::vector<std::string>{"Editor Disabled.", "Editor Enabled.",
                                                 "No set-up editor outside a race."}));
}

TEST_F(Editor, SaveChangesTheSteppedFieldAlone) {
  const std::vector<uint8_t> before = fileBytes();
  selectedRow = static_cast<uint8_t>(rowOf(kSetupMass));
  press(kKeyIncrement);
  log.clear();
  Con_Execute("sedSave");
  EXPECT_EQ(replies(), std::vector<std::string>{"Simulation data saved."});
  const std::vector<uint8_t> after = fileBytes();
  ASSERT_EQ(after.size(), before.size());
  // The edited record is record 0, so the field's offset in the record is also its offset in the
  // file. Its four bytes are left out here and must differ in the check after the loop.
  for (size_t i = 0; i < after.size(); ++i)
    if (i < kSetupMass || i >= kSetupMass + 4) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  EXPECT_NE(std::memcmp(&after[kSetupMass], &before[kSetupMass], 4), 0);
  EXPECT_FALSE(std::filesystem::exists(root_ / "simRACE.tmp"));
}

struct FailCase {
  const char* name;
  plat::files::FailPoint point;
  // Text the log must hold besides the reply, which is the same for all four steps.
  const char* step;
};
class SaveFails : public Editor, public ::testing::WithParamInterface<FailCase> {};
TEST_P(SaveFails, KeepsTheOldFileAndSaysSo) {
  const std::vector<uint8_t> before = fileBytes();
  // Makes the table differ from the file, so that a save which went through despite the failure
  // would show up in the byte comparison.
  sedSetF32(SetupTable[3], kSetupMass, 1000);
  plat::files::failNext(GetParam().point);
  log.clear();
  Con_Execute("sedSave");
  EXPECT_EQ(replies(), std::vector<std::string>{"Error saving setup."});
  EXPECT_EQ(fileBytes(), before);
  EXPECT_FALSE(std::filesystem::exists(root_ / "simRACE.tmp"));
  EXPECT_TRUE(log.contains(GetParam().step)) << GetParam().step;
}
INSTANTIATE_TEST_SUITE_P(Steps, SaveFails,
                         ::testing::Values(FailCase{"Create", plat::files::FailPoint::Create, "create failed"},
                                           FailCase{"Write", plat::files::FailPoint::Write, "write failed"},
                                           FailCase{"Sync", plat::files::FailPoint::Sync, "sync failed"},
                                           FailCase{"Rename", plat::files::FailPoint::Rename, "rename failed"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Editor, AnOutOfRangeTableIsNotSaved) {
  const std::vector<uint8_t> before = fileBytes();
  // Far above the mass limit of 2500, and in record 5 while record 0 is selected, so the check
  // before saving has to cover more than the record being edited.
  sedSetF32(SetupTable[5], kSetupMass, 99999);
  log.clear();
  Con_Execute("sedSave");
  EXPECT_EQ(replies(), std::vector<std::string>{"Error saving setup."});
  EXPECT_EQ(fileBytes(), before);
}

TEST_F(Editor, ACorruptFileIsRefusedAtLoadAndAtRaceStart) {
  std::vector<uint8_t> bad = makeSetupFile();
  std::memset(bad.data() + kSetupRecordSize + kSetupMass, 0xFF, 4);  // a NaN mass in record 1
  put(kSetupFileName, bad);
  // An edit held only in memory. The copy of the table is taken after it, so the final comparison
  // shows that neither the refused load nor the refused start touched the table, not even in the
  // records before or after the bad one.
  sedSetF32(SetupTable[2], kSetupDrag, 0.75f);
  const std::vector<uint8_t> table(&SetupTable[0][0], &SetupTable[0][0] + kSetupFileSize);
  log.clear();
  Con_Execute("sedLoad");
  EXPECT_EQ(replies(), std::vector<std::string>{"Error loading setup."});
  OBJ_FreeAll();
  EXPECT_EQ(sedCreateEditor(), 0);
  EXPECT_EQ(std::memcmp(SetupTable, table.data(), kSetupFileSize), 0);
}

}  // namespace
