// The video device: cards from the profile, DirectDraw objects, co-operative levels and display
// modes. Surfaces, blits and palettes are in video_surface.cpp.
#include "platform/video.h"

#include <algorithm>

#include "platform/video_internal.h"

namespace plat::video {

namespace {

int directDrawsAlive = 0;
// The object holding exclusive full-screen mode; null when none.
DirectDraw::Object* exclusiveHolder = nullptr;

// A null or all-zero GUID picks the first card marked primary. Any other GUID is compared with the
// non-primary cards only, so the primary card is not found by its own GUID.
const CardProfile* findCard(const Guid* guid) {
  for (const CardProfile& card : profile().cards) {
    if (guid == nullptr || guid->isNull()) {
      if (card.primary) return &card;
    } else if (!card.primary && card.guid == *guid) {
      return &card;
    }
  }
  return nullptr;
}

SurfaceDesc modeDesc(const ModeProfile& mode, uint32_t padding) {
  SurfaceDesc d;
  d.dwSize = kSurfaceDescSize;
  d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
  d.dwWidth = mode.width;
  d.dwHeight = mode.height;
  // The pitch is in bytes and includes the card's padding: 640 pixels at 16 bits with 32 bytes of
  // padding give 640 * 2 + 32 = 1312.
  d.lPitch = static_cast<int32_t>(mode.width * (mode.format.dwRGBBitCount / 8) + padding);
  d.dwRefreshRate = mode.refreshRate;
  d.ddpfPixelFormat = mode.format;
  return d;
}

}  // namespace

bool Guid::isNull() const { return *this == Guid{}; }

uint32_t Counted::release() {
  // The count is kept in a local because the object, refs_ included, is gone after the delete.
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

DirectDraw::Object::Object(const CardProfile& cardProfile) : card(cardProfile) { ++directDrawsAlive; }

DirectDraw::Object::~Object() {
  // Runs once the last shared owner lets go. Without this the holder would dangle, and other
  // objects would still be refused exclusive mode.
  if (exclusiveHolder == this) {
    exclusiveHolder = nullptr;
    stopPresenting();
  }
  --directDrawsAlive;
}

int liveDirectDraws() { return directDrawsAlive; }

uint32_t directDrawEnumerate(const DeviceEnumFn& callback) {
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const CardProfile& card : profile().cards) {
    const Guid* guid = card.primary ? nullptr : &card.guid;
    // A callback that stops early is not an error; the result is still DD_OK.
    if (!callback(guid, card.description.c_str(), card.name.c_str())) break;
  }
  return DD_OK;
}

uint32_t directDrawCreate(const Guid* guid, DirectDraw** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  const CardProfile* card = findCard(guid);
  // The two codes tell an unknown GUID from a profile that has no primary card.
  if (!card) return (guid && !guid->isNull()) ? DDERR_INVALIDDIRECTDRAWGUID : DDERR_NODIRECTDRAWHW;
  // getDisplayMode indexes the mode list unchecked and restoreDisplayMode selects index 0, so a
  // card without modes must not get past this point.
  if (card->createFails || card->modes.empty()) return DDERR_NODIRECTDRAWHW;
  *out = new DirectDraw(std::make_shared<DirectDraw::Object>(*card), 1);
  return DD_OK;
}

DirectDraw::DirectDraw(std::shared_ptr<Object> object, int faceVersion)
    : object_(std::move(object)), version_(faceVersion) {}
DirectDraw::~DirectDraw() = default;

uint32_t DirectDraw::queryDirectDraw2(DirectDraw** out) {
  // The new face shares object_, so a mode or co-operative level set through one face shows
  // through the other. Its own count starts at 1, and the caller has to release it.
  if (!out) return DDERR_INVALIDPARAMS;
  *out = new DirectDraw(object_, 2);
  return DD_OK;
}

uint32_t DirectDraw::getCaps(Caps* hardware, Caps* emulation) {
  if (!hardware && !emulation) return DDERR_INVALIDPARAMS;
  // Both sizes are checked before either record is written, so a refused call changes neither.
  if ((hardware && hardware->dwSize != kCapsSize) || (emulation && emulation->dwSize != kCapsSize))
    return DDERR_INVALIDPARAMS;
  const uint32_t freeBytes = object_->card.videoMemory - object_->videoUsed;
  if (hardware) {
    *hardware = object_->card.hardware;
    // The copy above replaced the whole record, so the size is put back and the memory figures are
    // filled in from the current use.
    hardware->dwSize = kCapsSize;
    hardware->dwVidMemTotal = object_->card.videoMemory;
    hardware->dwVidMemFree = freeBytes;
  }
  if (emulation) {
    *emulation = object_->card.emulation;
    emulation->dwSize = kCapsSize;
  }
  return DD_OK;
}

uint32_t DirectDraw::enumDisplayModes(uint32_t, const SurfaceDesc* filter, const ModeEnumFn& callback) {
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const ModeProfile& mode : object_->card.modes) {
    // A filter dimension counts only when its flag is set; the filter's other fields are ignored.
    if (filter && (filter->dwFlags & DDSD_WIDTH) && filter->dwWidth != mode.width) continue;
    if (filter && (filter->dwFlags & DDSD_HEIGHT) && filter->dwHeight != mode.height) continue;
    if (!callback(modeDesc(mode, object_->card.pitchPadding))) break;
  }
  return DD_OK;
}

uint32_t DirectDraw::setCooperativeLevel(window::Handle w, uint32_t flags) {
  const bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
  const bool fullScreen = (flags & DDSCL_FULLSCREEN) != 0;
  const bool normal = (flags & DDSCL_NORMAL) != 0;
  // Accepts either exclusive with full-screen (0x11) or normal (0x8). Exclusive alone (0x10),
  // full-screen with normal (0x9), all three (0x19) and none of them (0) are refused.
  if (exclusive != fullScreen || (exclusive && normal) || (!exclusive && !normal)) return DDERR_INVALIDPARAMS;
  if (w != 0 && w != window::mainWindow()) return DDERR_INVALIDPARAMS;
  if (exclusive && w == 0) return DDERR_NOHWND;
  if (exclusive && exclusiveHolder && exclusiveHolder != object_.get()) return DDERR_EXCLUSIVEMODEALREADYSET;
  // Going to the normal level gives up exclusive mode only if this object holds it; another
  // object's hold stays in place.
  if (!exclusive && exclusiveHolder == object_.get()) {
    exclusiveHolder = nullptr;
    stopPresenting();
  }
  if (exclusive) exclusiveHolder = object_.get();
  object_->window = w;
  object_->cooperativeLevel = flags;
  return DD_OK;
}

uint32_t DirectDraw::setDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                    uint32_t refreshRate, uint32_t) {
  // Only another object's exclusive hold blocks the change; with no holder at all it goes ahead.
  if (exclusiveHolder && exclusiveHolder != object_.get()) return DDERR_NOEXCLUSIVEMODE;
  const auto& modes = object_->card.modes;
  const auto found = std::find_if(modes.begin(), modes.end(), [&](const ModeProfile& m) {
    // A refresh rate of 0 accepts any rate, so the first listed mode with the right size and depth
    // wins.
    return m.width == width && m.height == height && m.format.dwRGBBitCount == bitsPerPixel &&
           (refreshRate == 0 || m.refreshRate == refreshRate);
  });
  if (found == modes.end()) return DDERR_INVALIDMODE;
  object_->mode = static_cast<size_t>(found - modes.begin());
  return DD_OK;
}

uint32_t DirectDraw::restoreDisplayMode() {
  // The card's first listed mode is the one restored, whatever was set before.
  object_->mode = 0;
  return DD_OK;
}

uint32_t DirectDraw::getDisplayMode(SurfaceDesc* out) {
  // The caller must fill in dwSize beforehand, although the whole record is then overwritten.
  if (!out || out->dwSize != kSurfaceDescSize) return DDERR_INVALIDPARAMS;
  *out = modeDesc(object_->card.modes[object_->mode], object_->card.pitchPadding);
  return DD_OK;
}

uint32_t DirectDraw::getMonitorFrequency(uint32_t* hertz) {
  if (!hertz) return DDERR_INVALIDPARAMS;
  if (object_->card.monitorFrequency == 0) return DDERR_UNSUPPORTED;
  *hertz = object_->card.monitorFrequency;
  return DD_OK;
}

}  // namespace plat::video
