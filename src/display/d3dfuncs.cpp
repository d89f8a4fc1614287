/*
 * Sets up the two viewports and their transforms, clears the screen rectangle and runs the static
 * execute buffers, with devices, descriptions and buffers all held in the shared VidCtrl. Results
 * of device calls pass through DDRVAL, and most failures end in a fatal report. An execute buffer
 * is used in a fixed order: EB_Next picks it, EB_Lock gives its memory, EB_Unlock closes it,
 * EB_SetData says where vertices and instructions lie, and EB_Execute runs it. The Z-bufferless
 * clear follows that path itself, so the static buffers must be created before it.
 */
#include "display/d3dfuncs.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/errors.h"
#include "core/maths.h"
#include "core/shell.h"

namespace d3d = plat::device3d;

SceneBackground sceneBackground = {};

namespace {

constexpr const char* kSource = "d3dfuncs";
constexpr float kScaleX = 0.384615f;  // about 5/13: the width maps to x from -1.3 to 1.3
constexpr float kMaxZ1 = 100.0f;
constexpr uint32_t kQuadVertices = 4;
constexpr uint32_t kQuadInstructions = kQuadVertices * d3d::kTLVertexSize;  // right behind the vertices

// The result is stored in DDRVAL even on success, so the shared value always reflects the latest
// call checked here.
void fatalIfFailed(uint32_t result, const char* what, long line) {
  DDRVAL = result;
  if (DDRVAL != DD_OK) SYS_DirectXFatal(what, line, kSource);
}

// Writes little-endian values into a locked buffer, refusing to pass its end.
class StreamWriter {
 public:
  StreamWriter(uint8_t* data, size_t size, size_t at) : data_(data), size_(size), pos_(at) {}
  size_t pos() const { return pos_; }
  bool ok() const { return ok_; }
  void u8(uint8_t v) { put(v, 1); }
  void u16(uint16_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  void f32(float v) {
    uint32_t bits;
    // Copying the bits keeps the float's exact pattern without breaking the aliasing rules.
    std::memcpy(&bits, &v, sizeof bits);
    u32(bits);
  }
  // Each instruction starts with this 4-byte head. The size is that of one operand record, and
  // size times count must equal the operand bytes written after it, because the device uses them
  // to find the next instruction.
  void instruction(uint8_t opcode, uint8_t size, uint16_t count) {
    u8(opcode);
    u8(size);
    u16(count);
  }

 private:
  void put(uint32_t v, size_t bytes) {
    // The first value that does not fit is dropped whole and ok_ stays false, so later, smaller
    // values are dropped too and one check of ok() after the last write is enough.
    if (!ok_ || bytes > size_ - pos_) {
      ok_ = false;
      return;
    }
    for (size_t i = 0; i < bytes; ++i) data_[pos_ + i] = static_cast<uint8_t>(v >> (8 * i));
    pos_ += bytes;
  }
  uint8_t* data_;
  size_t size_;
  size_t pos_;
  bool ok_ = true;
};

uint32_t packedBackground() {
  const SceneBackground& b = sceneBackground;
  // Gives 0xAARRGGBB: red 0x10, green 0x20, blue 0x30 and alpha 0 make 0x00102030. The bytes are
  // widened before the shift, since alpha shifted by 24 could overflow a signed int.
  return uint32_t(b.alpha) << 24 | uint32_t(b.red) << 16 | uint32_t(b.green) << 8 | b.blue;
}

// Each corner takes eight 4-byte fields, 32 bytes, so the quad fills bytes 0 to 127. Field order
// and size must match the device's transformed vertex, as the instructions start at
// kQuadInstructions.
void writeQuad(StreamWriter& out, const D3DRECT& r, uint32_t color) {
  const int32_t corners[kQuadVertices][2] = {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}};
  for (const auto& c : corners) {
    out.f32(static_cast<float>(c[0]));
    out.f32(static_cast<float>(c[1]));
    out.f32(1.0f);  // sz
    out.f32(0.0f);  // rhw
    out.u32(color);
    out.u32(0);     // specular
    out.f32(0.0f);  // tu
    out.f32(0.0f);  // tv
  }
}

// Turns texture and blending off so that the quad replaces what is there. The same colour at all
// four corners makes Gouraud shading give an even fill.
void writeQuadInstructions(StreamWriter& out) {
  const uint32_t states[][2] = {{D3DRENDERSTATE_TEXTUREHANDLE, 0},
                                {D3DRENDERSTATE_BLENDENABLE, 0},
                                {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},
                                {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},
                                {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}};
  out.instruction(D3DOP_STATERENDER, d3d::kStateSize, std::size(states));
  for (const auto& s : states) {
    out.u32(s[0]);
    out.u32(s[1]);
  }
  out.instruction(D3DOP_PROCESSVERTICES, d3d::kProcessVerticesSize, 1);
  // The corners are already in screen pixels, so the vertices are only copied, neither transformed
  // nor lit.
  out.u32(D3DPROCESSVERTICES_COPY);
  out.u16(0);  // start
  out.u16(0);  // destination
  out.u32(kQuadVertices);
  out.u32(0);  // reserved
  // Both triangles share the diagonal from corner 0 to corner 2 and run in the same winding
  // direction, so together they cover the rectangle.
  const uint16_t triangles[][3] = {{0, 1, 2}, {0, 2, 3}};
  out.instruction(D3DOP_TRIANGLE, d3d::kTriangleSize, std::size(triangles));
  for (const auto& t : triangles) {
    for (uint16_t v : t) out.u16(v);
    out.u16(D3DTRIFLAG_EDGEENABLETRIANGLE);
  }
  out.instruction(D3DOP_EXIT, d3d::kStateSize, 0);
}

// The Z-bufferless clear: a background quad over the rectangle through the next static buffer.
void clearWithQuad(const D3DRECT& r) {
  StaticExecuteBuffer* entry = EB_Next();
  auto* data = static_cast<uint8_t*>(EB_Lock(entry));
  StreamWriter out(data, VidCtrl.ebDesc.dwBufferSize, 0);
  writeQuad(out, r, packedBackground());
  out = StreamWriter(data, VidCtrl.ebDesc.dwBufferSize, kQuadInstructions);
  writeQuadInstructions(out);
  // Unlocking comes before the check and before execution, because a locked buffer cannot be
  // executed.
  EB_Unlock(entry);
  if (!out.ok()) SYS_FatalError("Failed to clear the display buffer and Z buffers");
  // The length counts from the first instruction, not from the buffer's start: 44 bytes of states,
  // 20 of vertex processing, 20 of triangles and 4 for the exit make 88.
  EB_SetData(entry, kQuadVertices, kQuadInstructions, static_cast<uint32_t>(out.pos() - kQuadInstructions));
  EB_Execute(entry);
  // Mended: the buffer's states land in the execute-buffer face's own state block, so the
  // shared caches, which describe lpD3DDev2, are left as they are instead of zeroed.
}

D3DMATRIX toD3D(const Matrix& m) {
  D3DMATRIX out;
  // A plain byte copy, so Matrix must keep the same row order and float elements as D3DMATRIX.
  std::memcpy(out.m, m.m, sizeof out.m);
  return out;
}

}  // namespace

// The scratch description is shared: another lock through it, here or in the picture loader,
// overwrites the pitch and size, so use them before that.
void* D3D_LockSurface(plat::video::Surface* surface) {
  VidCtrl.scratchDesc = plat::video::SurfaceDesc{};
  VidCtrl.scratchDesc.dwSize = plat::video::kSurfaceDescSize;
  fatalIfFailed(surface->lock(nullptr, &VidCtrl.scratchDesc, plat::video::DDLOCK_WAIT),
                "Failed to lock the surface", 51);
  return VidCtrl.scratchDesc.lpSurface;
}

// Width and height must not be zero, since both are divided by. For 640x480, viewport 1 gets
// scales of about 246.2 and 240, hence maxima of 1.3 and 1. Viewport 2 gets a clip volume from -1
// across 2 units and from 0.75 down 1.5 units, which carries the picture's aspect ratio.
void D3D_SetupViewports(D3DVIEWPORT* v1, D3DVIEWPORT2* v2, D3DRECT* rect, uint32_t x, uint32_t y,
                        uint32_t width, uint32_t height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  *v1 = D3DVIEWPORT{};
  v1->dwSize = d3d::kViewportSize;
  v1->dwX = x;
  v1->dwY = y;
  v1->dwWidth = width;
  v1->dwHeight = height;
  v1->dvScaleX = w * kScaleX;
  v1->dvScaleY = h / 2.0f;
  v1->dvMaxX = w / (2.0f * v1->dvScaleX);
  v1->dvMaxY = h / (2.0f * v1->dvScaleY);
  v1->dvMinZ = 0.0f;
  v1->dvMaxZ = kMaxZ1;
  *rect = D3DRECT{int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height)};
  *v2 = D3DVIEWPORT2{};
  v2->dwSize = d3d::kViewportSize;
  v2->dwX = x;
  v2->dwY = y;
  v2->dwWidth = width;
  v2->dwHeight = height;
  v2->dvClipX = -1.0f;
  v2->dvClipY = h / w;
  v2->dvClipWidth = 2.0f;
  v2->dvClipHeight = 2.0f * h / w;
  v2->dvMinZ = 0.0f;
  v2->dvMaxZ = 1.0f;
}

// Depth becomes q * (z - nearZ) and w becomes s * z, so after the divide nearZ maps to 0 and farZ
// to 1. With nearZ 100 and farZ 1000, q is s / 0.9, and z = 1000 gives 1000s / 1000s = 1. The two
// distances must differ and farZ must not be zero. Both axes scale by the same cosine, leaving the
// aspect ratio to viewport 2.
void D3D_SetProjection(Matrix* out, float nearZ, float farZ, uint16_t fieldOfView) {
  const uint16_t half = fieldOfView >> 1;
  const float c = cosTable[half], s = sinTable[half];
  const float q = s / (1.0f - nearZ / farZ);
  *out = Matrix{};
  out->m[0][0] = c;
  out->m[1][1] = c;
  out->m[2][2] = q;
  out->m[2][3] = s;
  out->m[3][2] = -q * nearZ;
  const D3DMATRIX m = toD3D(*out);
  // The matrix in out is filled even when there is no device; DDRVAL then keeps its old value.
  if (VidCtrl.lpD3DDev2) DDRVAL = VidCtrl.lpD3DDev2->setTransform(D3DTRANSFORMSTATE_PROJECTION, &m);
}

void D3D_SetViewTransform(const Matrix& view) {
  const D3DMATRIX m = toD3D(view);
  if (VidCtrl.lpD3DDev2) DDRVAL = VidCtrl.lpD3DDev2->setTransform(D3DTRANSFORMSTATE_VIEW, &m);
}

// The address of rect is kept in *current, so the rectangle must outlive its use there.
int D3D_CreateViewports(D3DVIEWPORT* v1Desc, d3d::Viewport** v1, D3DVIEWPORT2* v2Desc, d3d::Viewport** v2,
                        D3DRECT* rect, const D3DRECT** current, uint32_t x, uint32_t y, uint32_t width,
                        uint32_t height) {
  D3D_SetupViewports(v1Desc, v2Desc, rect, x, y, width, height);
  *current = rect;
  const auto must = [](uint32_t result, const char* text) {
    DDRVAL = result;
    if (DDRVAL != DD_OK) SYS_FatalError("%s", text);
  };
  must(VidCtrl.lpD3D->createViewport(v1), "Failed to create the Viewport");
  // Each viewport must belong to its device before its description can be set, so the order of
  // create, add and set matters.
  must(VidCtrl.lpD3DDev->addViewport(*v1), "Failed to add the Viewport");
  must((*v1)->setViewport(v1Desc), "Failed to set the Viewport");
  must(VidCtrl.lpD3D2->createViewport(v2), "Failed to create the Viewport2");
  must(VidCtrl.lpD3DDev2->addViewport(*v2), "Failed to add the Viewport2");
  must((*v2)->setViewport2(v2Desc), "Failed to set the Viewport2");
  DDRVAL = VidCtrl.lpD3DDev2->setCurrentViewport(*v2);
  return 1;
}

int D3D_ReleaseViewports(d3d::Viewport*& v1, d3d::Viewport*& v2) {
  if (!v1) return 1;
  // Mended: each released viewport's field is cleared, so a second release finds nothing.
  const uint32_t left1 = std::exchange(v1, nullptr)->release();
  // The release call returns the references still held, so zero means that the viewport is gone.
  if (left1) {
    LOG_Printf("Failed to release viewport (Ref %d)", left1);
    return 0;
  }
  const uint32_t left2 = v2 ? std::exchange(v2, nullptr)->release() : 0;
  if (left2) {
    LOG_Printf("Failed to release viewport2 (Ref %d)", left2);
    return 0;
  }
  LOG_Printf("Viewport released");
  return 1;
}

// The rectangle passed is read only on the Z-bufferless path, where it must not be null.
void D3D_Clear(const D3DRECT* rect, uint32_t flags) {
  if (VidCtrl.zBufferlessHsr) {
    // Only the target can be cleared; the device keeps no Z-buffer to clear.
    if (flags & D3DCLEAR_TARGET) clearWithQuad(*rect);
    return;
  }
  // Kept: the current screen's rectangle is cleared, not the one passed.
  fatalIfFailed(VidCtrl.viewport2->clear(1, VidCtrl.clearRect, flags),
                "Failed to clear the display buffer and Z buffers", 322);
}

int EB_CreateStatic(uint32_t count) {
  // Checked before VidCtrl is touched, so a refused count leaves the existing buffers and
  // description as they were.
  if (count > kMaxStaticBuffers) return 0;
  VidCtrl.nextStaticBuffer = 0;
  VidCtrl.ebDesc = D3DEXECUTEBUFFERDESC{};
  VidCtrl.ebDesc.dwSize = d3d::kExecuteBufferDescSize;
  VidCtrl.ebDesc.dwFlags = D3DDEB_BUFSIZE;
  VidCtrl.ebDesc.dwBufferSize = VidCtrl.bufferSize;
  for (uint32_t i = 0; i < count; ++i) {
    StaticExecuteBuffer& e = VidCtrl.staticBuffers[i];
    e.index = i;
    fatalIfFailed(VidCtrl.lpD3DDev->createExecuteBuffer(&VidCtrl.ebDesc, &e.buffer),
                  "Failed to create the execute buffer", 467);
  }
  VidCtrl.staticCount = count;
  LOG_Printf("%d Static Execute Buffers Created (Size %d)", count, VidCtrl.bufferSize);
  return 1;
}

int EB_DestroyStatic() {
  if (VidCtrl.staticCount == 0) return 1;
  const uint32_t count = std::min(VidCtrl.staticCount, kMaxStaticBuffers);
  for (uint32_t i = 0; i < count; ++i) {
    StaticExecuteBuffer& e = VidCtrl.staticBuffers[i];
    if (!e.buffer) continue;
    const uint32_t left = std::exchange(e.buffer, nullptr)->release();
    // The leftover reference count is passed as if it were a result code: any nonzero count is
    // fatal and ends up in DDRVAL.
    if (left) fatalIfFailed(left, "Failed to release the execute buffer", 506);
  }
  LOG_Printf("%d Static Execute Buffers Destroyed", count);
  VidCtrl.staticCount = 0;
  return 1;
}

StaticExecuteBuffer* EB_Next() {
  // The mask limits the choice to entries 0 and 1 however many buffers exist, so at least two must
  // have been created.
  StaticExecuteBuffer* e = &VidCtrl.staticBuffers[VidCtrl.nextStaticBuffer & 1];
  VidCtrl.nextStaticBuffer ^= 1;
  return e;
}

// The lock writes the memory address into the shared ebDesc, so the next lock of any entry
// replaces lpData there.
void* EB_Lock(StaticExecuteBuffer* entry) {
  fatalIfFailed(entry->buffer->lock(&VidCtrl.ebDesc), "Failed to lock the execute buffer", 566);
  return VidCtrl.ebDesc.lpData;
}

void EB_Unlock(StaticExecuteBuffer* entry) {
  fatalIfFailed(entry->buffer->unlock(), "Failed to unlock the execute buffer", 585);
}

// The instruction offset is in bytes from the buffer's start; the quad clear passes 4 vertices,
// offset 128 and length 88.
void EB_SetData(StaticExecuteBuffer* entry, uint32_t vertexCount, uint32_t instructionOffset,
                uint32_t instructionLength) {
  D3DEXECUTEDATA& d = VidCtrl.ebData;
  d.dwVertexCount = vertexCount;
  d.dwInstructionOffset = instructionOffset;
  d.dwInstructionLength = instructionLength;
  fatalIfFailed(entry->buffer->setExecuteData(&d), "Failed to set execute data", 629);
}

// Runs on lpD3DDev with viewport 1, not on lpD3DDev2, and uses the layout last given to EB_SetData
// for this buffer.
void EB_Execute(StaticExecuteBuffer* entry) {
  fatalIfFailed(VidCtrl.lpD3DDev->execute(entry->buffer, VidCtrl.viewport1, D3DEXECUTE_CLIPPED),
                "Failed to execute the requested render", 650);
}
