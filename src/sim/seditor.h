// The set-up editor: a developer tool over the race view that lists every field of one set-up
// record in a 480 x 200 window (a label of captions, a value text and a bar per row) and steps
// the selected field from the keyboard. The layout is made once at program start, the editor
// object at every race set-up; "sedActive" shows or hides it and "sedSave" writes the table.
#pragma once
#include <cstdint>

struct WorldObject;

// A caption: a rectangle in texels on the caption page; at start-up x, y become the texture
// coordinates of its top-left corner and u1, v1 receive those of its bottom-right corner.
struct EditorCaption {
  float x, y, width, height;
  float u1, v1;
};
constexpr int kEditorCaptions = 67;
extern EditorCaption editorCaptions[kEditorCaptions + 1];  // a terminator with x = -1

// A row: the field's offset in the record, up to three captions (255 none) and the value kind.
struct EditorRow {
  uint32_t offset;
  uint8_t captions[3];
  uint8_t kind;  // SetupKind; SED_RESERVED ends the table
};
constexpr int kEditorRows = 75;
extern const EditorRow editorRows[kEditorRows + 1];

constexpr uint8_t kCaptionNone = 255;
constexpr uint8_t kCaptionDigit0 = 50, kCaptionPoint = 60, kCaptionPlus = 61, kCaptionMinus = 62;

extern WorldObject* editorObject;
extern uint8_t selectedRow;
extern uint8_t editorRowCount;
extern uint8_t editorCaptionCount;
extern int32_t editorScroll;
extern int32_t maxScroll;
extern float editorWindow[4];  // left, top, width, height
extern uint8_t captionPage;

// The editor's keys (DirectInput codes).
constexpr uint8_t kKeyNextRow = 0x1B, kKeyPrevRow = 0x1A, kKeyNextSection = 0x18;
constexpr uint8_t kKeyIncrement = 0x0D, kKeyDecrement = 0x0C;

// The layout (captions converted once per run) and the "sedSave", "sedLoad", "sedActive"
// commands.
void sedInitialize();
// The editor object of a race (hidden), then the set-up file read; the read's result.
int sedCreateEditor();
void sedUpdate(WorldObject* object);
void sedDraw(WorldObject* object);
void sedIncrement();
void sedDecrement();
float sedRowY(int row);
// The row containing a list position and, in offset, that row's start less the position.
int sedRowAt(int32_t position, float* offset);
// The value text and bar fraction of a row of record setupEditRecord; no text for a header.
void sedRowValue(int row, char* text, int size, float* fraction);
// The editor object of the running race, or null.
WorldObject* sedCurrentEditor();
uint8_t sedActive(uint32_t argc, char** argv);
