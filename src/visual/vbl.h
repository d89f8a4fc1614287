// Visuals list files (".VBL") and visuals files ("ObD"). A list file names the texture pages
// and the visuals files of one set of models; visLoadVBL empties the visual module, fits the
// pages into the free texture memory, loads them, and reads every visuals file into Visual
// trees, whose nodes take consecutive indices in load order. The front end loads
// "obj\Menu.VBL", the race one set by its conditions; the console can load or reload one.
#pragma once
#include <cstddef>
#include <cstdint>

struct TexturePage;

// List file: a header, page entries "PPP.M.NAME" (priority, mip count, page name) between
// whitespace, the visuals header, then visuals file names between whitespace.
constexpr char kVblPagesHeader[] = "[Texture Pages List]";
constexpr char kVblVisualsHeader[] = "[Visuals Files List]";
constexpr size_t kVblMaxToken = 115;  // characters of one entry or file name
constexpr size_t kVblPriorityDigits = 3;
constexpr size_t kVblEntryPrefix = 6;  // "PPP.M."

// Visuals file: magic, root name, page-map tag, page names ended by an empty one, then the
// root's body. A body is a run of tagged sections ended by "End".
constexpr char kObdMagic[4] = {'O', 'b', 'D', 0};
constexpr char kObdPageMapTag[4] = {'T', 'P', 'I', 0};
constexpr char kObdVisTag[4] = {'V', 'i', 's', 0};
constexpr char kObdKidTag[4] = {'K', 'i', 'd', 0};
constexpr char kObdNamedKidTag[4] = {'K', 'i', 'd', 1};
constexpr char kObdEndTag[4] = {'E', 'n', 'd', 0};
constexpr size_t kObdTagSize = 4;
constexpr size_t kObdPageNameMax = 31;  // characters of a page-map name
constexpr size_t kObdMaxPages = 32;
constexpr size_t kObdMatrixFloats = 12;  // rotation rows x, y, z, then the translation
// Polygon: flags, red, green, blue, vertex count n, page, u16 smoothing mask, u32 programmer's
// number, then n entries of u16 vertex index and u16 texture coordinates (u low, v high).
constexpr size_t kObdPolygonHeader = 12;
constexpr size_t kObdCornerSize = 4;
constexpr uint8_t kObdUntextured = 0xFF;
constexpr uint32_t kObdMaxVertices = 1024;
constexpr uint32_t kObdMaxTriangles = 1024;
constexpr size_t kObdMaxPolygonBytes = 16384;
// File flags of a polygon; 0x01, 0x02 and 0x80 have no effect.
constexpr uint8_t OBD_ENVMAP = 0x04;
constexpr uint8_t OBD_SELFLIT = 0x08;
constexpr uint8_t OBD_COLOURKEY = 0x10;
constexpr uint8_t OBD_SPECULAR = 0x20;
constexpr uint8_t OBD_TRANSLUCENT = 0x40;

// Load results kept in visLoadStatus.
constexpr uint32_t VIS_LOAD_OK = 0;
constexpr uint32_t VIS_LOAD_READ_ERROR = 0x1040001;
constexpr uint32_t VIS_LOAD_BAD_TAG = 0x1040002;

// Loads a list file; the number of visuals, or 0 on any failure (the module is then flushed).
uint16_t visLoadVBL(const char* name);
// Loads the list file loaded last again; 0 when there is none.
uint16_t visReloadVBL();
uint32_t visGetLoadStatus();

// Estimated texels of a page: its top level, then halves, over its mip count.
uint32_t visPageEstimate(const TexturePage& page);
// Shrinks the lowest-priority pages until the estimate of all count pages is below budget, or
// no page can shrink any more.
void visFitPages(TexturePage* pages, uint32_t count, uint32_t budget);
// Parses one visuals file already read into memory; VIS_LOAD_OK or the failure. On a failure
// the visuals it added are partly built; visLoadVBL flushes them.
uint32_t visParseFile(const uint8_t* data, size_t size);
