/*
 * Turns a Direct3D execute buffer into readable log lines. FDump_ExecuteBuffer cuts the vertex and
 * instruction ranges out of the buffer, limits each to the bytes present and passes them to
 * dumpVertices and then dumpInstructions, which splits each instruction into records for
 * dumpOperands. Every line goes through FDump_Printf, which drops it while frameDumpOn is 0. A
 * failed read just ends the walk or leaves out that record's line.
 */
#include "display/fdump.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "core/bytes.h"
#include "core/errors.h"
#include "platform/device3d.h"

// To get output for a frame, set this between FDump_Begin and FDump_End, since both put it back to
// 0.
uint8_t frameDumpOn = 0;

namespace {

struct Named {
  uint32_t value;
  const char* name;
};

// The # operator takes the argument before macro expansion, so the text is the Direct3D name even
// where that name is itself a macro.
#define NAMED(x) {x, #x}
constexpr Named kOpcodes[] = {NAMED(D3DOP_POINT),          NAMED(D3DOP_LINE),
                              NAMED(D3DOP_TRIANGLE),       NAMED(D3DOP_MATRIXLOAD),
                              NAMED(D3DOP_MATRIXMULTIPLY), NAMED(D3DOP_STATETRANSFORM),
                              NAMED(D3DOP_STATELIGHT),     NAMED(D3DOP_STATERENDER),
                              NAMED(D3DOP_PROCESSVERTICES), NAMED(D3DOP_TEXTURELOAD),
                              NAMED(D3DOP_EXIT),           NAMED(D3DOP_BRANCHFORWARD),
                              NAMED(D3DOP_SPAN),           NAMED(D3DOP_SETSTATUS)};
constexpr Named kRenderStates[] = {
    NAMED(D3DRENDERSTATE_TEXTUREHANDLE),    NAMED(D3DRENDERSTATE_ANTIALIAS),
    NAMED(D3DRENDERSTATE_TEXTUREADDRESS),   NAMED(D3DRENDERSTATE_TEXTUREPERSPECTIVE),
    NAMED(D3DRENDERSTATE_WRAPU),            NAMED(D3DRENDERSTATE_WRAPV),
    NAMED(D3DRENDERSTATE_ZENABLE),          NAMED(D3DRENDERSTATE_FILLMODE),
    NAMED(D3DRENDERSTATE_SHADEMODE),        NAMED(D3DRENDERSTATE_LINEPATTERN),
    NAMED(D3DRENDERSTATE_MONOENABLE),       NAMED(D3DRENDERSTATE_ROP2),
    NAMED(D3DRENDERSTATE_PLANEMASK),        NAMED(D3DRENDERSTATE_ZWRITEENABLE),
    NAMED(D3DRENDERSTATE_ALPHATESTENABLE),  NAMED(D3DRENDERSTATE_LASTPIXEL),
    NAMED(D3DRENDERSTATE_TEXTUREMAG),       NAMED(D3DRENDERSTATE_TEXTUREMIN),
    NAMED(D3DRENDERSTATE_SRCBLEND),         NAMED(D3DRENDERSTATE_DESTBLEND),
    NAMED(D3DRENDERSTATE_TEXTUREMAPBLEND),  NAMED(D3DRENDERSTATE_CULLMODE),
    NAMED(D3DRENDERSTATE_ZFUNC),            NAMED(D3DRENDERSTATE_ALPHAREF),
    NAMED(D3DRENDERSTATE_ALPHAFUNC),        NAMED(D3DRENDERSTATE_DITHERENABLE),
    NAMED(D3DRENDERSTATE_BLENDENABLE),      NAMED(D3DRENDERSTATE_FOGENABLE),
    NAMED(D3DRENDERSTATE_SPECULARENABLE),   NAMED(D3DRENDERSTATE_ZVISIBLE),
    NAMED(D3DRENDERSTATE_SUBPIXEL),         NAMED(D3DRENDERSTATE_SUBPIXELX),
    NAMED(D3DRENDERSTATE_STIPPLEDALPHA),    NAMED(D3DRENDERSTATE_FOGCOLOR),
    NAMED(D3DRENDERSTATE_FOGTABLEMODE),     NAMED(D3DRENDERSTATE_FOGTABLESTART),
    NAMED(D3DRENDERSTATE_FOGTABLEEND),      NAMED(D3DRENDERSTATE_FOGTABLEDENSITY),
    NAMED(D3DRENDERSTATE_STIPPLEENABLE),    NAMED(D3DRENDERSTATE_EDGEANTIALIAS),
    NAMED(D3DRENDERSTATE_COLORKEYENABLE),   NAMED(D3DRENDERSTATE_BORDERCOLOR),
    NAMED(D3DRENDERSTATE_TEXTUREADDRESSU),  NAMED(D3DRENDERSTATE_TEXTUREADDRESSV),
    NAMED(D3DRENDERSTATE_MIPMAPLODBIAS),    NAMED(D3DRENDERSTATE_ZBIAS),
    NAMED(D3DRENDERSTATE_RANGEFOGENABLE),   NAMED(D3DRENDERSTATE_ANISOTROPY),
    NAMED(D3DRENDERSTATE_FLUSHBATCH)};
constexpr Named kLightStates[] = {NAMED(D3DLIGHTSTATE_MATERIAL),   NAMED(D3DLIGHTSTATE_AMBIENT),
                                  NAMED(D3DLIGHTSTATE_COLORMODEL), NAMED(D3DLIGHTSTATE_FOGMODE),
                                  NAMED(D3DLIGHTSTATE_FOGSTART),   NAMED(D3DLIGHTSTATE_FOGEND),
                                  NAMED(D3DLIGHTSTATE_FOGDENSITY)};
constexpr Named kTransformStates[] = {NAMED(D3DTRANSFORMSTATE_WORLD), NAMED(D3DTRANSFORMSTATE_VIEW),
                                      NAMED(D3DTRANSFORMSTATE_PROJECTION)};
constexpr Named kProcessOps[] = {NAMED(D3DPROCESSVERTICES_TRANSFORMLIGHT), NAMED(D3DPROCESSVERTICES_TRANSFORM),
                                 NAMED(D3DPROCESSVERTICES_COPY)};
#undef NAMED

// Linear search; an unlisted value gives UNKNOWN rather than null, so callers can pass the result
// straight to %s.
template <size_t N>
const char* nameOf(const Named (&table)[N], uint32_t value) {
  for (const Named& n : table)
    if (n.value == value) return n.name;
  return "UNKNOWN";
}

// Both layouts are eight 4-byte fields, so one loop reads either. The index is printed in hex but
// dumpOperands prints vertex numbers in decimal: vertex 16 is V 0010 here and V1 16 in a triangle.
void dumpVertices(ByteReader in, uint32_t count, bool transformed) {
  FDump_Printf("-- Vertex Buffer Start");
  for (uint32_t v = 0; v < count; ++v) {
    float f[8];
    uint32_t colour = 0, specular = 0;
    bool ok = true;
    for (int k = 0; k < 8 && ok; ++k) {
      // Fields 4 and 5 of a transformed vertex are packed colours, read as integers to keep their
      // bits. f[4] and f[5] then stay unset, so the transformed line must not print them.
      if (transformed && (k == 4 || k == 5))
        ok = in.read_u32(k == 4 ? colour : specular);
      else
        ok = in.read_f32(f[k]);
    }
    if (!ok) return;
    if (transformed)
      FDump_Printf("V %04x X %f Y %f Z %f RHW %f Colour %08x Specular %08x  U %f V %f", v, double(f[0]),
                   double(f[1]), double(f[2]), double(f[3]), colour, specular, double(f[6]), double(f[7]));
    else
      FDump_Printf("V %04x X %f Y %f Z %f NX %f NY %f NZ %f U %f V %f", v, double(f[0]), double(f[1]),
                   double(f[2]), double(f[3]), double(f[4]), double(f[5]), double(f[6]), double(f[7]));
  }
}

// One record of an instruction, read from its own bytes.
void dumpOperands(uint8_t opcode, ByteReader r) {
  // The reads below are chained with &&, which fixes their order and stops at the first failure,
  // so a record too short for its opcode prints nothing.
  uint16_t a = 0, b = 0, c = 0, d = 0;
  uint32_t x = 0, y = 0, z = 0, w = 0;
  switch (opcode) {
    case D3DOP_POINT:
    case D3DOP_SPAN:
      if (r.read_u16(a) && r.read_u16(b)) FDump_Printf("\tCount %d First %d", a, b);
      return;
    case D3DOP_LINE:
      if (r.read_u16(a) && r.read_u16(b)) FDump_Printf("\tV1 %d V2 %d", a, b);
      return;
    case D3DOP_TRIANGLE:
      if (r.read_u16(a) && r.read_u16(b) && r.read_u16(c) && r.read_u16(d))
        FDump_Printf("\tV1 %d V2 %d V3 %d Flags %04x", a, b, c, d);
      return;
    case D3DOP_MATRIXLOAD:
    case D3DOP_TEXTURELOAD:
      if (r.read_u32(x) && r.read_u32(y)) FDump_Printf("\tDest %08x Src %08x", x, y);
      return;
    case D3DOP_MATRIXMULTIPLY:
      if (r.read_u32(x) && r.read_u32(y) && r.read_u32(z))
        FDump_Printf("\tDest %08x Src1 %08x Src2 %08x", x, y, z);
      return;
    case D3DOP_STATETRANSFORM:
    case D3DOP_STATELIGHT:
    case D3DOP_STATERENDER:
      if (!r.read_u32(x) || !r.read_u32(y)) return;
      // The same number names different states under different opcodes, so the opcode picks the
      // table. The value is shown as raw bits: a fog start of 1.0 appears as 3f800000.
      FDump_Printf("\t%s %08x",
                   opcode == D3DOP_STATERENDER  ? nameOf(kRenderStates, x)
                   : opcode == D3DOP_STATELIGHT ? nameOf(kLightStates, x)
                                                : nameOf(kTransformStates, x),
                   y);
      return;
    case D3DOP_PROCESSVERTICES:
      // The operation must be masked out before the lookup, or a further flag would turn a known
      // name into UNKNOWN.
      if (r.read_u32(x) && r.read_u16(a) && r.read_u16(b) && r.read_u32(y))
        FDump_Printf("\t%s%s Start %d Dest %d Count %d", nameOf(kProcessOps, x & D3DPROCESSVERTICES_OPMASK),
                     (x & ~D3DPROCESSVERTICES_OPMASK) ? " (and further flags)" : "", a, b, int(y));
      return;
    case D3DOP_BRANCHFORWARD:
      // Branches are printed, not followed; the dump goes on with the next instruction in the
      // buffer.
      if (r.read_u32(x) && r.read_u32(y) && r.read_u32(z) && r.read_u32(w))
        FDump_Printf("\tMask %08x Value %08x Negate %d Offset %d", x, y, int(z), int(w));
      return;
    case D3DOP_SETSTATUS:
      if (r.read_u32(x) && r.read_u32(y)) FDump_Printf("\tFlags %08x Status %08x", x, y);
      return;
    default:
      return;
  }
}

// Each instruction is a 4-byte header (opcode, record size, count) and then its records: two
// triangles of size 8 take 4 + 2 * 8 = 20 bytes. The walk ends at D3DOP_EXIT or at a header or
// record that does not fit.
void dumpInstructions(ByteReader in) {
  FDump_Printf("-- Execute buffer start");
  uint8_t opcode = 0, size = 0;
  uint16_t count = 0;
  while (in.read_u8(opcode) && in.read_u8(size) && in.read_u16(count)) {
    FDump_Printf("Instruction %s: %d follow of size %d", nameOf(kOpcodes, opcode), count, size);
    for (uint32_t k = 0; k < count; ++k) {
      ByteReader record;
      // The record gets its own reader of size bytes while the main reader moves on by that same
      // size. A record that dumpOperands reads only partly therefore does not shift the ones after
      // it.
      if (!in.sub(in.pos(), size, record) || !in.skip(size)) return;
      dumpOperands(opcode, record);
    }
    if (opcode == D3DOP_EXIT) return;
  }
}

}  // namespace

void FDump_Begin() { frameDumpOn = 0; }
void FDump_End() { frameDumpOn = 0; }

void FDump_Printf(const char* format, ...) {
  if (!frameDumpOn) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The finished text is an argument, not the format, so a percent sign in it is not interpreted
  // again.
  LOG_Printf("%s", line);  // the log ends every line with its line feed
}

void FDump_ExecuteBuffer(const void* buffer, size_t size, const D3DEXECUTEDATA& data, bool transformed) {
  const ByteReader whole(static_cast<const uint8_t*>(buffer), size);
  ByteReader part;
  // The inner min below keeps the subtraction from wrapping when the offset is past the end. With
  // 1000 bytes, offset 900 and 10 vertices of 32 bytes, min(320, 100) leaves 100 bytes: three
  // whole vertices are dumped and the fourth read fails.
  const size_t vertexBytes = size_t{data.dwVertexCount} * plat::device3d::kTLVertexSize;
  // Only what lies inside the buffer is read.
  if (whole.sub(data.dwVertexOffset, std::min(vertexBytes, size - std::min<size_t>(size, data.dwVertexOffset)), part))
    dumpVertices(part, data.dwVertexCount, transformed);
  if (whole.sub(data.dwInstructionOffset,
                std::min<size_t>(data.dwInstructionLength, size - std::min<size_t>(size, data.dwInstructionOffset)),
                part))
    dumpInstructions(part);
}
