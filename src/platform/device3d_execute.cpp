// Execute buffers of the execute-buffer device face: creation, lock, execute data, and the
// instruction stream (render states, copied pre-transformed vertices, triangles, exit) read
// through a checked little-endian reader, so a bad stream is refused and never overruns.
#include <cmath>
#include <cstring>

#include "platform/bytes.h"
#include "platform/device3d.h"
#include "platform/device3d_internal.h"

namespace plat::device3d {

namespace {

// Reads one vertex as eight little-endian 4-byte fields, 32 bytes in all, in the order they lie in
// the stream. The chain stops at the first read that fails, so on false the vertex may be partly
// filled and must not be drawn.
bool readTLVertex(ByteReader& in, D3DTLVERTEX& v) {
  return in.read_f32(v.sx) && in.read_f32(v.sy) && in.read_f32(v.sz) && in.read_f32(v.rhw) &&
         in.read_u32(v.color) && in.read_u32(v.specular) && in.read_f32(v.tu) && in.read_f32(v.tv);
}

// One run of the instruction stream over the buffer's vertices.
struct Run {
  // The device, buffer and data are borrowed, so a run must not outlive the execute call that
  // built it. Copies fill the vertex list, triangles gather indices into it, and a flush turns
  // those into one draw.
  Device::Object& device;
  const uint8_t* buffer;
  const D3DEXECUTEDATA& data;
  std::vector<D3DTLVERTEX> vertices;  // the processed vertex list
  std::vector<uint16_t> indices;      // triangles collected for one draw
  uint32_t triangles = 0;

  bool states(ByteReader& in, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t state, value;
      // The state number indexes a table of kRenderStates entries, so a larger one ends the run.
      // States set by earlier records stay set.
      if (!in.read_u32(state) || !in.read_u32(value) || state >= kRenderStates) return false;
      device.setState(state, value);
    }
    return true;
  }

  bool processVertices(ByteReader& in, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t flags, n, reserved;
      uint16_t start, dest;
      if (!in.read_u32(flags) || !in.read_u16(start) || !in.read_u16(dest) || !in.read_u32(n) || !in.read_u32(reserved)) return false;
      if ((flags & D3DPROCESSVERTICES_OPMASK) != D3DPROCESSVERTICES_COPY) return false;
      // Each start is tested before its subtraction, which could otherwise wrap, and n is never
      // added to anything. With 10 vertices and start 4, n may be at most 6; an n of 0xFFFFFFFF
      // added to 4 would wrap to 3 and pass.
      if (start > data.dwVertexCount || n > data.dwVertexCount - start || dest > vertices.size() ||
          n > vertices.size() - dest)
        return false;
      // Stays inside the buffer because setExecuteData has bounded the whole vertex region and the
      // test above keeps start and n within it.
      ByteReader source(buffer + data.dwVertexOffset + size_t(start) * kTLVertexSize,
                          size_t(n) * kTLVertexSize);
      for (uint32_t k = 0; k < n; ++k) {
        D3DTLVERTEX& v = vertices[dest + k];
        if (!readTLVertex(source, v)) return false;
        // Mended: a vertex without a usable 1/w (the clear's quad gives 0) is drawn as w = 1,
        // so nothing divides by zero.
        if (!(v.rhw > 0.0f) || !std::isfinite(v.rhw)) v.rhw = 1.0f;
      }
    }
    return true;
  }

  bool triangleList(ByteReader& in, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t a, b, c, flags;
      if (!in.read_u16(a) || !in.read_u16(b) || !in.read_u16(c) || !in.read_u16(flags)) return false;
      // Indices are tested here, before the draw uses them to reach into the vertex list. The
      // flags are read only to step to the next 8-byte record.
      if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) return false;
      indices.insert(indices.end(), {a, b, c});
    }
    return true;
  }

  bool flushTriangles(const Viewport::Object& viewport) {
    if (indices.empty()) return true;
    // Prepared at each flush and not once per run, since state instructions between two draws may
    // have changed what the pipeline needs.
    if (device.prepare(viewport) != D3D_OK) return false;
    const raster::Result r = device.pipeline.drawIndexedPrimitive(
        D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, vertices.data(), static_cast<uint32_t>(vertices.size()),
        indices.data(), static_cast<uint32_t>(indices.size()));
    // Counted before the result is looked at, so a failed draw also shows in the journal's total.
    triangles += static_cast<uint32_t>(indices.size() / 3);
    indices.clear();
    return r == raster::Result::Ok;
  }

  // Each instruction: opcode, record size, record count, then the records.
  uint32_t walk(const Viewport::Object& viewport) {
    ByteReader in(buffer + data.dwInstructionOffset, data.dwInstructionLength);
    for (;;) {
      uint8_t op, size;
      uint16_t count;
      if (!in.read_u8(op) || !in.read_u8(size) || !in.read_u16(count)) return D3DERR_EXECUTE_FAILED;
      // Exit is the only successful way out, and its size and count are ignored. A stream that
      // ends without it fails at the next opcode read, as does a buffer whose execute data was
      // never set, because its length is 0.
      if (op == D3DOP_EXIT) return flushTriangles(viewport) ? D3D_OK : D3DERR_EXECUTE_FAILED;
      // The records must fit in what is left: size 8 and count 3 need 24 bytes.
      if (size_t(size) * count > in.remaining()) return D3DERR_EXECUTE_FAILED;
      // Triangle instructions in a row share one draw. Any other instruction may change the states
      // or vertices the waiting triangles depend on, so they are drawn first.
      if (op != D3DOP_TRIANGLE && !flushTriangles(viewport)) return D3DERR_EXECUTE_FAILED;
      bool ok = false;
      // The record loops advance by the fields they read, not by the stated size, so the size must
      // match exactly. An unknown opcode or a wrong size leaves ok false and ends the run.
      if (op == D3DOP_STATERENDER && size == kStateSize) ok = states(in, count);
      if (op == D3DOP_PROCESSVERTICES && size == kProcessVerticesSize) ok = processVertices(in, count);
      if (op == D3DOP_TRIANGLE && size == kTriangleSize) ok = triangleList(in, count);
      if (!ok) return D3DERR_EXECUTE_FAILED;
    }
  }
};

}  // namespace

ExecuteBuffer::Object::Object() { countObject(1); }
ExecuteBuffer::Object::~Object() { countObject(-1); }

ExecuteBuffer::ExecuteBuffer(std::shared_ptr<Object> object) : object_(std::move(object)) {}
ExecuteBuffer::~ExecuteBuffer() = default;

uint32_t Device::createExecuteBuffer(D3DEXECUTEBUFFERDESC* desc, ExecuteBuffer** out) {
  // Cleared before any check, so the caller finds null after every failure.
  if (out) *out = nullptr;
  if (version_ != 1) return video::kResultNoInterface;
  if (!desc || !out || desc->dwSize != kExecuteBufferDescSize || !(desc->dwFlags & D3DDEB_BUFSIZE) ||
      desc->dwBufferSize == 0)
    return DDERR_INVALIDPARAMS;
  const uint32_t limit = object_->driver.hardware.dwMaxBufferSize;
  // A driver limit of 0 means no limit.
  if (limit != 0 && desc->dwBufferSize > limit) return D3DERR_EXECUTE_CREATE_FAILED;
  auto b = std::make_shared<ExecuteBuffer::Object>();
  b->memory.assign(desc->dwBufferSize, 0);
  *out = new ExecuteBuffer(std::move(b));
  return D3D_OK;
}

uint32_t ExecuteBuffer::lock(D3DEXECUTEBUFFERDESC* desc) {
  if (!desc || desc->dwSize != kExecuteBufferDescSize) return DDERR_INVALIDPARAMS;
  // Locks do not nest. While one is held, execute refuses the buffer too, so the stream is not run
  // while the caller is writing it.
  if (object_->locked) return D3DERR_EXECUTE_LOCKED;
  object_->locked = true;
  desc->dwFlags |= D3DDEB_LPDATA | D3DDEB_BUFSIZE;
  desc->dwBufferSize = static_cast<uint32_t>(object_->memory.size());
  // The caller writes straight into the buffer's memory, which is sized once at creation and not
  // resized by lock or unlock.
  desc->lpData = object_->memory.data();
  return D3D_OK;
}

uint32_t ExecuteBuffer::unlock() {
  if (!object_->locked) return D3DERR_EXECUTE_NOT_LOCKED;
  object_->locked = false;
  return D3D_OK;
}

uint32_t ExecuteBuffer::setExecuteData(const D3DEXECUTEDATA* data) {
  if (!data || data->dwSize != kExecuteDataSize) return DDERR_INVALIDPARAMS;
  const uint64_t size = object_->memory.size();
  // Summed in 64 bits: an offset of 0xFFFFFFF0 plus 32 bytes would wrap to 16 in 32 bits and seem
  // to fit. The run builds its pointers from these offsets without testing them again, so this
  // check must stay. Refused data leaves the earlier data in force.
  const uint64_t vertexEnd = uint64_t(data->dwVertexOffset) + uint64_t(data->dwVertexCount) * kTLVertexSize;
  const uint64_t instructionEnd = uint64_t(data->dwInstructionOffset) + data->dwInstructionLength;
  if (vertexEnd > size || instructionEnd > size) return DDERR_INVALIDPARAMS;
  object_->data = *data;
  return D3D_OK;
}

uint32_t ExecuteBuffer::getExecuteData(D3DEXECUTEDATA* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = object_->data;
  return D3D_OK;
}

uint32_t Device::execute(ExecuteBuffer* buffer, Viewport* viewport, uint32_t) {
  if (version_ != 1) return video::kResultNoInterface;
  if (!buffer || !viewport || !object_->owns(viewport->object().get())) return DDERR_INVALIDPARAMS;
  if (!object_->inScene) return D3DERR_SCENE_NOT_IN_SCENE;
  ExecuteBuffer::Object& b = *buffer->object();
  if (b.locked) return D3DERR_EXECUTE_LOCKED;
  if (object_->target->lost) return DDERR_SURFACELOST;
  // The vertex list has as many entries as the buffer's vertex region, so a copy's source and
  // destination have the same upper bound.
  Run run{*object_, b.memory.data(), b.data, std::vector<D3DTLVERTEX>(b.data.dwVertexCount), {}};
  const uint32_t r = run.walk(*viewport->object());
  // Noted for failed runs as well, with the triangles flushed up to the failure.
  note(CallRecord::Execute, this, run.triangles);
  return r;
}

}  // namespace plat::device3d
