#include "console/demo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/ctrlpanel.h"
#include "core/bytes.h"
#include "core/errors.h"
#include "core/objects.h"
#include "core/shell.h"
#include "platform/files.h"
#include "visual/visual.h"

uint8_t demoBuffer[kDemoFileBytes];
uint8_t demoMode = kDemoNone, demoRecording = 0, demoBufferFull = 0, demoArmed = 0;
uint32_t demoFrame = 0, demoLoadNumber = 0, demoSaveNumber = 0;

namespace {

struct DemoName {
  char text[24];
};

DemoName demoName(uint32_t number) {
  DemoName n;
  std::snprintf(n.text, sizeof n.text, "Demo_%03u.bin", number);
  return n;
}

bool demoExists(uint32_t number) {
  plat::files::File f;
  return f.open(demoName(number).text, plat::files::Mode::Read);
}

uint8_t* record(uint32_t index) { return demoBuffer + kDemoPoseBytes + index * kControlStateBytes; }

void putU16(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
}

void putU32(uint8_t* out, uint32_t v) {
  putU16(out, static_cast<uint16_t>(v));
  putU16(out + 2, static_cast<uint16_t>(v >> 16));
}

void putF32(uint8_t* out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  putU32(out, v);
}

struct Pose {
  float x, y, z;
  uint16_t xr, yr, zr, zero;
  int32_t visual;
};

Pose readPose() {
  ByteReader in(demoBuffer, kDemoPoseBytes);
  Pose p{};
  (void)(in.read_f32(p.x) && in.read_f32(p.y) && in.read_f32(p.z) && in.read_u16(p.xr) &&
      in.read_u16(p.yr) && in.read_u16(p.zr) && in.read_u16(p.zero) && in.read_i32(p.visual));
  return p;
}

void storePose(const WorldObject& o) {
  putF32(demoBuffer + 0, o.position.x);
  putF32(demoBuffer + 4, o.position.y);
  putF32(demoBuffer + 8, o.position.z);
  putU16(demoBuffer + 12, o.angles[ANGLE_XR]);
  putU16(demoBuffer + 14, o.angles[ANGLE_YR]);
  putU16(demoBuffer + 16, o.angles[ANGLE_ZR]);
  putU16(demoBuffer + 18, 0);
  putU32(demoBuffer + 20, static_cast<uint32_t>(o.visual));
}

// A start pose that can go back into object 0: finite values and one of the loaded visuals.
bool poseValid(const Pose& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && p.visual >= 0 && p.visual < visCount;
}

// Reads one whole demo file into the buffer; false (buffer unchanged) for a file of the wrong
// size or with an unusable start pose.
bool loadDemo(const char* name) {
  static uint8_t file[kDemoFileBytes];
  plat::files::File f;
  // Mended: the file must have the demo's exact size, and its start pose must be usable.
  if (!f.open(name, plat::files::Mode::Read) || f.size() != kDemoFileBytes ||
      f.read(file, sizeof file) != sizeof file)
    return false;
  std::memcpy(demoBuffer, file, sizeof file);
  if (poseValid(readPose())) return true;
  std::memset(demoBuffer, 0, sizeof demoBuffer);
  return false;
}

// The first existing file from demoLoadNumber on; the search stops after the last number.
// Mended: without a usable file the mode goes back to none, so no tick plays an empty buffer.
void startPlaybackMode() {
  while (demoLoadNumber < kDemoFileNumbers && !demoExists(demoLoadNumber)) ++demoLoadNumber;
  if (demoLoadNumber >= kDemoFileNumbers) {
    LOG_Printf("! DEMO: No demo file to play back");
    demoMode = kDemoNone;
    return;
  }
  const DemoName name = demoName(demoLoadNumber);
  if (!loadDemo(name.text)) {
    LOG_Printf("! DEMO: Bad demo file {%s}", name.text);
    demoMode = kDemoNone;
    return;
  }
  demoArmed = 1;
  Demo_StartPlayback();
}

// Copies the recorded sample and previous bits over the state; the latched fields stay those
// derived from the live controller.
void playRecord(uint32_t index, ControlState& state) {
  const uint8_t* r = record(index);
  INP_UnpackRecord(r, state);
  ByteReader in(r + kControlRecordBytes, 4);
  (void)in.read_u32(state.prevBits);
}

void playbackStep(ControlState& state) {
  if (demoFrame >= kDemoLastRecord) return Demo_PlaybackComplete();
  ByteReader in(record(demoFrame), 4);
  uint32_t bits = 0;
  (void)in.read_u32(bits);
  // Mended: the end marker is recognised before it is copied, so no tick takes it as input.
  if ((bits & kDemoEndMarker) == kDemoEndMarker) return Demo_PlaybackComplete();
  playRecord(demoFrame++, state);
}

void recordStep(const ControlState& state) {
  if (!demoRecording) return;
  if (demoFrame < kDemoLastRecord) {
    INP_PackState(state, record(demoFrame++));
  } else if (!demoBufferFull) {
    CP_Message("Demo Buffer Full");
    Demo_Save();
    demoBufferFull = 1;
  }
}

}  // namespace

void Demo_Init(uint8_t mode) {
  demoMode = mode;
  switch (mode) {
    case kDemoNone:
      LOG_Printf("No Demo Mode Enabled");
      break;
    case kDemoPlaying:
      LOG_Printf("Demo Playback Enabled");
      startPlaybackMode();
      break;
    case kDemoRecordMode:
      LOG_Printf("Demo Record Enabled");
      CP_BindKey(dik::R, kBindOneShot, Demo_StartRecording);
      CP_BindKey(dik::T, kBindOneShot, Demo_StopRecording);
      CP_BindKey(dik::F, kBindOneShot, Demo_StartPlayback);
      break;
    default:
      break;
  }
}

void Demo_StartRecording() {
  if (demoRecording) return;
  demoMode = kDemoRecordMode;
  CP_Message("Recording Demo");
  demoFrame = 0;
  demoRecording = 1;
  demoBufferFull = 0;
  std::memset(demoBuffer, 0, sizeof demoBuffer);
  storePose(objectPool[0]);
  demoArmed = 0;
}

void Demo_StopRecording() {
  if (demoRecording) Demo_Save();
}

void Demo_StartPlayback() {
  if (!demoArmed) return;
  CP_Message("Playing back the demo");
  demoMode = kDemoPlaying;
  const Pose p = readPose();
  WorldObject& o = objectPool[0];
  o.position = Vec3{p.x, p.y, p.z};
  o.angles[ANGLE_XR] = p.xr;
  o.angles[ANGLE_YR] = p.yr;
  o.angles[ANGLE_ZR] = p.zr;
  o.visual = p.visual;
  demoFrame = 0;
}

void Demo_PlaybackComplete() {
  if (demoMode != kDemoPlaying) return;
  demoMode = kDemoNone;
  CP_Message("Demo Playback Complete");
  loopDone = 1;
}

void Demo_Save() {
  CP_Message("Recording Complete");
  demoRecording = 0;
  if (demoFrame < kDemoRecords) putU32(record(demoFrame++), kDemoEndMarker);
  // Mended: the search for a free name stops after the last number instead of running on.
  while (demoSaveNumber < kDemoFileNumbers && demoExists(demoSaveNumber)) ++demoSaveNumber;
  plat::files::File f;
  const DemoName name = demoName(demoSaveNumber);
  if (demoSaveNumber < kDemoFileNumbers && f.open(name.text, plat::files::Mode::Write)) {
    CP_Message("Saving Demo as (%s)", name.text);
    if (f.write(demoBuffer, sizeof demoBuffer) != sizeof demoBuffer)
      LOG_Printf("! DEMO: Failed to write {%s}", name.text);
    f.close();
  }
  demoArmed = 1;
}

uint32_t Demo_Frame(ControlState& state) {
  if (demoMode == kDemoPlaying) playbackStep(state);
  if (demoMode == kDemoRecordMode) recordStep(state);
  return state.bits;
}
