// Surfaces and palettes of the video device: creation (the flipping primary chain, Z-buffers,
// offscreen and texture surfaces, mip chains) in system or video memory, lock and unlock,
// attachments, the exchanging flip, blits with colour keys, loss and restore.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/raster.h"
#include "platform/video.h"
#include "platform/video_internal.h"

namespace plat::video {

namespace {

// Creates surfaces and palettes and carries out the operations on them in ordinary memory.
// Creation goes through primaryChain or plainSurface to makeChain, which allocates and links each
// surface and charges video memory to the owning device; destruction gives that charge back.
// Surface and Palette are thin faces sharing an object, so several faces can see one state.
// Operations that touch pixels first check for loss or a lock, then finish pending 3D drawing, and
// only then read, write or exchange storage. A list of live objects lets a simulated loss reach
// them, and restore clears the lost ones.
constexpr uint32_t kMaxSurfaceSide = 4096;
constexpr uint32_t kMemoryCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY;

// Holds plain pointers, so being listed keeps no surface alive. The object's constructor adds it
// and its destructor removes it.
std::vector<Surface::Object*>& liveSurfaceList() {
  static std::vector<Surface::Object*> list;
  return list;
}
// One-shot switch: the next restore consumes it, whichever surface that is.
bool failRestore = false;
uint64_t flips = 0;

// The memory a surface of this shape occupies: rows aligned to 4 bytes, plus the card's padding.
int32_t pitchFor(uint32_t width, uint32_t bits, uint32_t padding) {
  // Five 8-bit pixels take 5 bytes, rounded to 8; a padding of 3 is made 4, giving a pitch of 12.
  // The pitch must stay even because storage is made of 16-bit elements.
  const uint32_t rowBytes = (width * bits + 7) / 8;
  return static_cast<int32_t>(((rowBytes + 3) & ~3u) + ((padding + 1) & ~1u));
}

// Each mask must fit in the pixel and share no bit with those before it. A zero mask passes, which
// lets checkFormat hand in 0 for absent alpha; 0xF800 with 0x7C00 fails because they overlap.
bool masksValid(uint32_t bits, std::initializer_list<uint32_t> masks) {
  uint32_t seen = 0;
  const uint64_t limit = bits >= 32 ? 0xFFFFFFFFull : ((1ull << bits) - 1);
  for (uint32_t m : masks) {
    if ((seen & m) != 0 || m > limit) return false;
    seen |= m;
  }
  return true;
}

// DD_OK when the format is one a surface can have: 4- or 8-bit palettised, 16-, 24- or 32-bit
// RGB with disjoint masks (and an alpha mask when it says so), or a 16-bit Z-buffer.
uint32_t checkFormat(const PixelFormat& f) {
  // The order of tests matters: a Z-buffer's depth is in its own field, and a palettised format
  // may also carry DDPF_RGB, so both must be settled before the RGB rules apply.
  if (f.dwFlags & DDPF_ZBUFFER) return f.dwZBufferBitDepth == 16 ? DD_OK : DDERR_INVALIDPIXELFORMAT;
  if (f.dwFlags & DDPF_PALETTEINDEXED8) return f.dwRGBBitCount == 8 ? DD_OK : DDERR_INVALIDPIXELFORMAT;
  if (f.dwFlags & DDPF_PALETTEINDEXED4) return f.dwRGBBitCount == 4 ? DD_OK : DDERR_INVALIDPIXELFORMAT;
  if (!(f.dwFlags & DDPF_RGB)) return DDERR_INVALIDPIXELFORMAT;
  if (f.dwRGBBitCount != 16 && f.dwRGBBitCount != 24 && f.dwRGBBitCount != 32)
    return DDERR_INVALIDPIXELFORMAT;
  if (!f.dwRBitMask || !f.dwGBitMask || !f.dwBBitMask) return DDERR_INVALIDPIXELFORMAT;
  // Without DDPF_ALPHAPIXELS a leftover alpha mask is ignored rather than tested for overlap.
  const uint32_t alpha = (f.dwFlags & DDPF_ALPHAPIXELS) ? f.dwRGBAlphaBitMask : 0;
  if ((f.dwFlags & DDPF_ALPHAPIXELS) && !alpha) return DDERR_INVALIDPIXELFORMAT;
  return masksValid(f.dwRGBBitCount, {f.dwRBitMask, f.dwGBitMask, f.dwBBitMask, alpha})
             ? DD_OK
             : DDERR_INVALIDPIXELFORMAT;
}

PixelFormat zFormat(uint32_t depth) {
  PixelFormat f;
  f.dwSize = kPixelFormatSize;
  f.dwFlags = DDPF_ZBUFFER;
  f.dwZBufferBitDepth = depth;
  return f;
}

struct Shape {
  uint32_t caps, width, height;
  PixelFormat format;
};

// Places the surface in video memory when asked for or when it fits and nothing was asked,
// otherwise in system memory; records the memory caps it got.
uint32_t allocate(DirectDraw::Object& owner, const Shape& shape, Surface::Object& s) {
  // The requested memory caps are stripped here, and those describing where the surface really
  // landed are added at the end.
  s.caps = shape.caps & ~kMemoryCaps;
  s.width = shape.width;
  s.height = shape.height;
  s.format = shape.format;
  s.format.dwSize = kPixelFormatSize;
  // bitsPerPixel reads the format, so the format has to be stored before the pitch is worked out.
  s.pitch = pitchFor(shape.width, s.bitsPerPixel(), owner.card.pitchPadding);
  const uint64_t bytes = uint64_t(s.pitch) * shape.height;
  // The sum is 64-bit and cannot wrap. With 8 MB of video memory, 640x480x16 surfaces take 614400
  // bytes each: thirteen fit, and a fourteenth goes to system memory, or fails if video memory was
  // demanded.
  const bool fits = owner.videoUsed + bytes <= owner.card.videoMemory;
  const bool video = (shape.caps & DDSCAPS_VIDEOMEMORY) || (!(shape.caps & DDSCAPS_SYSTEMMEMORY) && fits);
  if (video && !fits) return DDERR_OUTOFVIDEOMEMORY;
  // The pitch is even, so halving loses no byte. New surfaces start zeroed.
  s.storage.assign(static_cast<size_t>(bytes / 2), 0);
  if (video) {
    // The charge is remembered per surface so that the destructor returns exactly this amount. A
    // refused surface has left before this point and returns nothing.
    s.videoBytes = static_cast<uint32_t>(bytes);
    owner.videoUsed += s.videoBytes;
    s.caps |= DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
  } else {
    s.caps |= DDSCAPS_SYSTEMMEMORY;
  }
  return DD_OK;
}

uint32_t makeSurface(const std::shared_ptr<DirectDraw::Object>& owner, const Shape& shape,
                     std::shared_ptr<Surface::Object>& out) {
  auto s = std::make_shared<Surface::Object>();
  s->owner = owner;
  // On failure the new object is destroyed here and out is left as it was.
  if (const uint32_t r = allocate(*owner, shape, *s); r != DD_OK) return r;
  out = std::move(s);
  return DD_OK;
}

// Builds a chain of `count` surfaces after the first, each made by shapeAt(level).
template <typename ShapeFn>
uint32_t makeChain(const std::shared_ptr<DirectDraw::Object>& owner, uint32_t count, ShapeFn shapeAt,
                   std::shared_ptr<Surface::Object>& first) {
  // Level 0 is the first surface and count is the number after it. If a later level fails, the
  // part already built hangs from first; when the caller drops it, the destructors return its
  // video memory.
  if (const uint32_t r = makeSurface(owner, shapeAt(0), first); r != DD_OK) return r;
  Surface::Object* last = first.get();
  for (uint32_t level = 1; level <= count; ++level) {
    if (const uint32_t r = makeSurface(owner, shapeAt(level), last->next); r != DD_OK) return r;
    last = last->next.get();
  }
  return DD_OK;
}

// Size and format come from the current display mode, so a description that gives its own is
// refused. A cooperative level must be set first, a device has one primary at a time, and back
// buffers also need exclusive mode.
uint32_t primaryChain(const std::shared_ptr<DirectDraw::Object>& owner, const SurfaceDesc& desc,
                      uint32_t caps, std::shared_ptr<Surface::Object>& out) {
  DirectDraw::Object& dd = *owner;
  if (dd.cooperativeLevel == 0) return DDERR_NOCOOPERATIVELEVELSET;
  if (dd.primaryExists) return DDERR_PRIMARYSURFACEALREADYEXISTS;
  if (desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
  const bool flipping = (caps & DDSCAPS_FLIP) != 0;
  uint32_t backBuffers = 0;
  if (flipping) {
    if (!(caps & DDSCAPS_COMPLEX) || !(desc.dwFlags & DDSD_BACKBUFFERCOUNT) || desc.dwBackBufferCount == 0)
      return DDERR_INVALIDCAPS;
    if (!dd.exclusive()) return DDERR_NOEXCLUSIVEMODE;
    backBuffers = desc.dwBackBufferCount;
  }
  const ModeProfile& mode = dd.card.modes[dd.mode];
  // The caller's choice of memory is dropped: the chain is always demanded in video memory and
  // fails with DDERR_OUTOFVIDEOMEMORY instead of falling back.
  const uint32_t chainCaps =
      (caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE)) | DDSCAPS_VIDEOMEMORY;
  const auto shapeAt = [&](uint32_t level) {
    // Only the first buffer behind the front is marked DDSCAPS_BACKBUFFER. To get from it to a
    // further one, getAttachedSurface must be asked for DDSCAPS_FLIP, which every surface of a
    // flipping chain carries.
    const uint32_t role = level == 0 ? DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_VISIBLE
                                     : (level == 1 ? DDSCAPS_BACKBUFFER : 0);
    return Shape{chainCaps | role, mode.width, mode.height, mode.format};
  };
  if (const uint32_t r = makeChain(owner, backBuffers, shapeAt, out); r != DD_OK) return r;
  // Set only once the whole chain exists, so a failed attempt does not block the next. Only the
  // front is marked, and its destruction clears the device's flag.
  out->primary = true;
  dd.primaryExists = true;
  return DD_OK;
}

uint32_t plainSurface(const std::shared_ptr<DirectDraw::Object>& owner, const SurfaceDesc& desc,
                      uint32_t caps, std::shared_ptr<Surface::Object>& out) {
  if ((caps & kMemoryCaps) == kMemoryCaps) return DDERR_INVALIDCAPS;
  if (!(desc.dwFlags & DDSD_WIDTH) || !(desc.dwFlags & DDSD_HEIGHT) || desc.dwWidth == 0 ||
      desc.dwHeight == 0)
    return DDERR_INVALIDPARAMS;
  if (desc.dwWidth > kMaxSurfaceSide || desc.dwHeight > kMaxSurfaceSide) return DDERR_TOOBIGSIZE;
  // The display format is the default for a surface that names none.
  PixelFormat format = owner->card.modes[owner->mode].format;
  if (caps & DDSCAPS_ZBUFFER) {
    if (!(desc.dwFlags & (DDSD_ZBUFFERBITDEPTH | DDSD_PIXELFORMAT))) return DDERR_INVALIDPARAMS;
    // An explicit depth field wins over the depth in the pixel format when both are given.
    format = zFormat((desc.dwFlags & DDSD_ZBUFFERBITDEPTH) ? desc.dwZBufferBitDepth
                                                           : desc.ddpfPixelFormat.dwZBufferBitDepth);
  } else if (desc.dwFlags & DDSD_PIXELFORMAT) {
    format = desc.ddpfPixelFormat;
  }
  if (const uint32_t r = checkFormat(format); r != DD_OK) return r;
  const bool mipmapped =
      (caps & DDSCAPS_MIPMAP) && (desc.dwFlags & DDSD_MIPMAPCOUNT) && desc.dwMipMapCount > 1;
  if (mipmapped && !(caps & DDSCAPS_COMPLEX)) return DDERR_INVALIDCAPS;
  const uint32_t levels = mipmapped ? desc.dwMipMapCount - 1 : 0;
  const auto shapeAt = [&](uint32_t level) {
    // Each level halves both sides, never below 1: 256x64 gives 128x32 at level 1, 2x1 at level 7
    // and 1x1 at level 8.
    return Shape{caps, std::max(desc.dwWidth >> level, 1u), std::max(desc.dwHeight >> level, 1u), format};
  };
  // Twelve further levels are enough, since the largest side, 4096, reaches 1 after twelve
  // halvings. The cap also keeps the shifts within 32 bits.
  return makeChain(owner, std::min(levels, 12u), shapeAt, out);
}

// Whole surface for null, else the rectangle if it is not empty and lies inside.
bool rectInside(const Rect* r, const Surface::Object& s, Rect& out) {
  if (!r) {
    out = Rect{0, 0, int32_t(s.width), int32_t(s.height)};
    return true;
  }
  // Negative edges are refused first, so the unsigned comparisons below cannot misread them.
  // Rectangles are never clipped: an empty, inverted or overhanging one is an error.
  if (r->left < 0 || r->top < 0 || r->right <= r->left || r->bottom <= r->top) return false;
  if (uint32_t(r->right) > s.width || uint32_t(r->bottom) > s.height) return false;
  out = *r;
  return true;
}

// Assembles the pixel low byte first, so one routine serves 1 to 4 bytes: 0x1F, 0xF8 reads as
// 0xF81F.
uint32_t readPixel(const uint8_t* p, uint32_t bytes) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

void writePixel(uint8_t* p, uint32_t bytes, uint32_t v) {
  for (uint32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Alpha masks are left out of the comparison, so 555 and 1555 surfaces can be blitted to each
// other and the top bit is copied as it is.
bool sameFormat(const PixelFormat& a, const PixelFormat& b) {
  return a.dwRGBBitCount == b.dwRGBBitCount && a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask &&
         a.dwBBitMask == b.dwBBitMask && (a.dwFlags & DDPF_ZBUFFER) == (b.dwFlags & DDPF_ZBUFFER);
}

// The value is a raw pixel in the surface's own format, cut to the pixel's size. The caller has
// already checked the rectangle, as nothing is clipped here.
void fillRect(Surface::Object& s, const Rect& r, uint32_t value) {
  const uint32_t bytes = s.bitsPerPixel() / 8;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    if (bytes == 2) {  // the display's pixels: a row of 16-bit elements
      // Storage is indexed in 16-bit elements, so the byte pitch is halved.
      uint16_t* row = s.storage.data() + size_t(y) * (s.pitch / 2);
      std::fill(row + r.left, row + r.right, static_cast<uint16_t>(value));
      continue;
    }
    for (int32_t x = r.left; x < r.right; ++x) writePixel(s.at(x, y), bytes, value);
  }
}

// Copies src's rectangle to dest at (x, y); with a key, source pixels inside the key's range
// are left out. The rows go through a copy so that a surface may blit onto itself.
void copyRect(Surface::Object& dest, int32_t x, int32_t y, Surface::Object& src, const Rect& r,
              const ColorKey* key) {
  const uint32_t bytes = src.bitsPerPixel() / 8;
  std::vector<uint8_t> row(size_t(r.right - r.left) * bytes);
  const auto rows = r.bottom - r.top;
  for (int32_t i = 0; i < rows; ++i) {
    // Moving rows 0 to 9 down to row 2 must start with row 9 going to 11; from the top, row 0
    // would overwrite row 2 before it was read. Overlap within a row is covered by the copy in
    // row.
    const int32_t sy = y <= r.top ? r.top + i : r.bottom - 1 - i;  // bottom-up when moving down
    const int32_t dy = y + (sy - r.top);
    std::memcpy(row.data(), src.at(r.left, sy), row.size());
    for (int32_t j = 0; j < r.right - r.left; ++j) {
      const uint32_t v = readPixel(row.data() + size_t(j) * bytes, bytes);
      // Both ends of the key range are inclusive, and the comparison is on the whole raw pixel
      // value.
      if (key && v >= key->dwColorSpaceLowValue && v <= key->dwColorSpaceHighValue) continue;
      writePixel(dest.at(x + j, dy), bytes, v);
    }
  }
}

uint32_t blitUsable(const Surface::Object& s) {
  if (const uint32_t r = s.usable(); r != DD_OK) return r;
  // Blits step in whole bytes, and a 4-bit pixel would give a step of 0.
  return s.bitsPerPixel() < 8 ? DDERR_UNSUPPORTED : DD_OK;
}

// Null until the 3D device installs its hook; finishDrawing then reports DD_OK without doing
// anything.
FinishDrawingFn finishHook = nullptr;

}  // namespace

void setFinishDrawing(FinishDrawingFn fn) { finishHook = fn; }
uint32_t finishDrawing(const Surface::Object* touched) { return finishHook ? finishHook(touched) : DD_OK; }

Surface::Object::Object() { liveSurfaceList().push_back(this); }

Surface::Object::~Object() {
  // The owner is held weakly, so a surface may outlive its device; there is then no account left
  // to settle.
  if (const auto dd = owner.lock()) {
    dd->videoUsed -= std::min(dd->videoUsed, videoBytes);
    if (primary) dd->primaryExists = false;
  }
  auto& list = liveSurfaceList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

uint32_t Surface::Object::bitsPerPixel() const {
  return (format.dwFlags & DDPF_ZBUFFER) ? format.dwZBufferBitDepth : format.dwRGBBitCount;
}

uint32_t Surface::Object::usable() const {
  // Loss is reported ahead of a lock, so a surface that is both answers DDERR_SURFACELOST.
  if (lost) return DDERR_SURFACELOST;
  return locked ? DDERR_SURFACEBUSY : DD_OK;
}

// The masks do not overlap, so the placed channels can simply be ORed. No alpha is added.
uint16_t packColor(const PixelFormat& f, uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint16_t>(raster::colourField(f.dwRBitMask, red) | raster::colourField(f.dwGBitMask, green) |
                               raster::colourField(f.dwBBitMask, blue));
}

uint32_t DirectDraw::createSurface(SurfaceDesc* desc, Surface** out) {
  if (!desc || !out || desc->dwSize != kSurfaceDescSize) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // Without DDSD_CAPS the caps field is ignored and a plain offscreen surface is made.
  const uint32_t caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : DDSCAPS_OFFSCREENPLAIN;
  std::shared_ptr<Surface::Object> made;
  // The object stays in a local pointer until creation succeeds, so a partly built chain is
  // released on the error return and the caller's pointer stays null.
  const uint32_t r = (caps & DDSCAPS_PRIMARYSURFACE) ? primaryChain(object_, *desc, caps, made)
                                                     : plainSurface(object_, *desc, caps, made);
  if (r != DD_OK) return r;
  *out = new Surface(std::move(made));
  return DD_OK;
}

uint32_t DirectDraw::createPalette(uint32_t flags, const PaletteEntry* entries, Palette** out) {
  if (!entries || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // The 8-bit flag wins if both are set. This count is also how many entries are read from the
  // caller's array.
  const uint32_t count = (flags & DDPCAPS_8BIT) ? 256 : (flags & DDPCAPS_4BIT) ? 16 : 0;
  if (count == 0) return DDERR_INVALIDPARAMS;
  auto p = std::make_shared<Palette::Object>();
  p->caps = flags;
  p->count = count;
  std::copy(entries, entries + count, p->entries.begin());
  *out = new Palette(std::move(p));
  return DD_OK;
}

Surface::Surface(std::shared_ptr<Object> object) : object_(std::move(object)) {}
Surface::~Surface() = default;

uint32_t Surface::querySurface3(Surface** out) {
  // The new face shares the same object, so a lock, key or palette set through one is seen through
  // the other.
  if (!out) return DDERR_INVALIDPARAMS;
  *out = new Surface(object_);
  return DD_OK;
}

uint32_t Surface::lock(const Rect* rect, SurfaceDesc* desc, uint32_t) {
  Object& s = *object_;
  if (!desc || desc->dwSize != kSurfaceDescSize) return DDERR_INVALIDPARAMS;
  if (const uint32_t r = s.usable(); r != DD_OK) return r;
  // Pending drawing must land before the caller gets a pointer, or it would change pixels while
  // the caller is using them.
  if (const uint32_t r = finishDrawing(&s); r != DD_OK) return r;
  Rect area;
  if (!rectInside(rect, s, area)) return DDERR_INVALIDRECT;
  // This overwrites the caller's whole description, so the pointer and its flag can only be added
  // afterwards.
  if (const uint32_t r = getSurfaceDesc(desc); r != DD_OK) return r;
  desc->dwFlags |= DDSD_LPSURFACE;
  // A 4-bit pixel has no byte address of its own, so its row start is given and the left edge
  // ignored. For 16-bit pixels with a pitch of 1280, left 10 and top 2 give byte 2 * 1280 + 20 =
  // 2580.
  desc->lpSurface = s.bitsPerPixel() < 8 ? s.bytes() + size_t(area.top) * s.pitch : s.at(area.left, area.top);
  // Even a partial rectangle locks the whole surface. It is set last, so a failed lock needs no
  // unlock.
  s.locked = true;
  return DD_OK;
}

uint32_t Surface::unlock(void*) {
  if (!object_->locked) return DDERR_NOTLOCKED;
  object_->locked = false;
  // What was done through the pointer is unknown, so each unlock counts as a change.
  ++object_->writes;
  return DD_OK;
}

uint32_t Surface::getSurfaceDesc(SurfaceDesc* out) {
  if (!out || out->dwSize != kSurfaceDescSize) return DDERR_INVALIDPARAMS;
  // Loss and locks are not checked: a description can be read in either state.
  const Object& s = *object_;
  SurfaceDesc d;
  d.dwSize = kSurfaceDescSize;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  d.dwWidth = s.width;
  d.dwHeight = s.height;
  d.lPitch = s.pitch;
  d.ddpfPixelFormat = s.format;
  d.ddsCaps.dwCaps = s.caps;
  if (s.format.dwFlags & DDPF_ZBUFFER) {
    d.dwFlags |= DDSD_ZBUFFERBITDEPTH;
    d.dwZBufferBitDepth = s.format.dwZBufferBitDepth;
  }
  if (s.hasSourceKey) {
    d.dwFlags |= DDSD_CKSRCBLT;
    d.ddckCKSrcBlt = s.sourceKey;
  }
  *out = d;
  return DD_OK;
}

// Looks only one link ahead, so a chain is walked by asking each returned surface in turn. The
// returned face shares ownership of the attached object.
uint32_t Surface::getAttachedSurface(const SurfaceCaps& caps, Surface** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  const Object& s = *object_;
  const std::shared_ptr<Object>* found = nullptr;
  if ((caps.dwCaps & DDSCAPS_ZBUFFER) && s.zBuffer) found = &s.zBuffer;
  if ((caps.dwCaps & (DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_MIPMAP)) && s.next &&
      (s.next->caps & caps.dwCaps) == (caps.dwCaps & ~kMemoryCaps))
    found = &s.next;
  if (!found) return DDERR_NOTFOUND;
  *out = new Surface(*found);
  return DD_OK;
}

uint32_t Surface::addAttachedSurface(Surface* attach) {
  if (!attach) return DDERR_INVALIDPARAMS;
  Object& s = *object_;
  const auto& z = attach->object();
  // Only Z-buffers can be attached this way; back buffers and mip levels are linked at creation.
  if (!(z->caps & DDSCAPS_ZBUFFER) || (s.caps & DDSCAPS_ZBUFFER) || z.get() == &s)
    return DDERR_CANNOTATTACHSURFACE;
  if (z->width != s.width || z->height != s.height) return DDERR_CANNOTATTACHSURFACE;
  if (s.zBuffer) return DDERR_SURFACEALREADYATTACHED;
  // Shared ownership keeps the Z-buffer alive after the caller's own face on it is gone.
  s.zBuffer = z;
  return DD_OK;
}

uint32_t Surface::deleteAttachedSurface(Surface* attach) {
  Object& s = *object_;
  // A null argument detaches whatever Z-buffer is there; otherwise it must be the attached one.
  if (!s.zBuffer || (attach && attach->object() != s.zBuffer)) return DDERR_SURFACENOTATTACHED;
  if (const uint32_t r = finishDrawing(&s); r != DD_OK) return r;
  s.zBuffer.reset();
  return DD_OK;
}

uint32_t Surface::flip(Surface* target, uint32_t) {
  Object& front = *object_;
  if (!front.primary || !front.next) return DDERR_NOTFLIPPABLE;
  if (target && target->object() != front.next) return DDERR_INVALIDPARAMS;
  const auto owner = front.owner.lock();
  if (!owner || !owner->exclusive()) return DDERR_NOEXCLUSIVEMODE;
  // The whole chain is checked before anything moves, so a lost or locked buffer leaves the flip
  // undone.
  for (Object* s = &front; s; s = s->next.get())
    if (const uint32_t r = s->usable(); r != DD_OK) return r;
  // Null asks for all surfaces, because the exchange below moves the pixels of the whole chain.
  // Only storage moves: a face on the back buffer still refers to the back buffer.
  if (const uint32_t r = finishDrawing(nullptr); r != DD_OK) return r;
  // Each buffer takes the memory of the one behind it; the front's goes to the last.
  for (Object* s = front.next.get(); s; s = s->next.get()) std::swap(front.storage, s->storage);
  ++flips;
  present(front);
  return DD_OK;
}

uint32_t Surface::blt(const Rect* dest, Surface* source, const Rect* sourceRect, uint32_t flags,
                      const BltFx* fx) {
  Object& d = *object_;
  if (const uint32_t r = blitUsable(d); r != DD_OK) return r;
  Rect to;
  if (!rectInside(dest, d, to)) return DDERR_INVALIDRECT;
  if (const uint32_t r = finishDrawing(&d); r != DD_OK) return r;
  if (flags & DDBLT_COLORFILL) {
    if (!fx || fx->dwSize != kBltFxSize) return DDERR_INVALIDPARAMS;
    // A fill needs no source and returns before the source checks.
    fillRect(d, to, fx->dwFillColor);
    ++d.writes;
    return DD_OK;
  }
  if (!source) return DDERR_INVALIDPARAMS;
  Object& s = *source->object();
  if (const uint32_t r = blitUsable(s); r != DD_OK) return r;
  // The source is read, so drawing pending into it must be finished as well as the destination's.
  if (const uint32_t r = finishDrawing(&s); r != DD_OK) return r;
  Rect from;
  if (!rectInside(sourceRect, s, from)) return DDERR_INVALIDRECT;
  // Blits do not stretch: 32x32 onto 64x64 is refused.
  if (from.right - from.left != to.right - to.left || from.bottom - from.top != to.bottom - to.top)
    return DDERR_NOSTRETCHHW;
  if (!sameFormat(d.format, s.format)) return DDERR_INVALIDPIXELFORMAT;
  if ((flags & DDBLT_KEYSRC) && !s.hasSourceKey) return DDERR_NOCOLORKEY;
  copyRect(d, to.left, to.top, s, from, (flags & DDBLT_KEYSRC) ? &s.sourceKey : nullptr);
  ++d.writes;
  return DD_OK;
}

uint32_t Surface::bltFast(int32_t x, int32_t y, Surface* source, const Rect* sourceRect, uint32_t flags) {
  if (!source) return DDERR_INVALIDPARAMS;
  if (flags & ~(DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT)) return DDERR_UNSUPPORTED;
  const Object& s = *source->object();
  const Rect from = sourceRect ? *sourceRect : Rect{0, 0, int32_t(s.width), int32_t(s.height)};
  // The destination takes the source's size and blt checks it without clipping: a 32-pixel-wide
  // source at x = 620 ends at 652 and is refused on a 640-wide surface.
  const Rect to{x, y, x + (from.right - from.left), y + (from.bottom - from.top)};
  const uint32_t bltFlags = (flags & DDBLTFAST_SRCCOLORKEY) ? DDBLT_KEYSRC : 0;
  return blt(&to, source, &from, bltFlags, nullptr);
}

uint32_t Surface::setColorKey(uint32_t flags, const ColorKey* key) {
  if (!(flags & DDCKEY_SRCBLT)) return DDERR_UNSUPPORTED;
  Object& s = *object_;
  // A null key turns keying off.
  s.hasSourceKey = key != nullptr;
  if (key) {
    s.sourceKey = *key;
    // Without DDCKEY_COLORSPACE the key is a single value, so the high end is set to the low one.
    if (!(flags & DDCKEY_COLORSPACE)) s.sourceKey.dwColorSpaceHighValue = key->dwColorSpaceLowValue;
  }
  return DD_OK;
}

uint32_t Surface::getColorKey(uint32_t flags, ColorKey* out) {
  if (!out || !(flags & DDCKEY_SRCBLT)) return DDERR_INVALIDPARAMS;
  if (!object_->hasSourceKey) return DDERR_NOCOLORKEY;
  *out = object_->sourceKey;
  return DD_OK;
}

uint32_t Surface::setPalette(Palette* palette) {
  Object& s = *object_;
  if (!(s.format.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4))) return DDERR_NOTPALETTIZED;
  // The palette is shared, not copied, so later setEntries calls show through this surface. Null
  // detaches it.
  s.palette = palette ? palette->object() : nullptr;
  return DD_OK;
}

uint32_t Surface::getPalette(Palette** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!object_->palette) return DDERR_NOPALETTEATTACHED;
  *out = new Palette(object_->palette);
  return DD_OK;
}

uint32_t Surface::isLost() { return object_->lost ? DDERR_SURFACELOST : DD_OK; }

uint32_t Surface::restore() {
  // Reading the switch also clears it, so only one restore fails.
  if (std::exchange(failRestore, false)) return DDERR_WRONGMODE;
  Object& s = *object_;
  if (s.primary) {
    const auto owner = s.owner.lock();
    // Only a primary with back buffers needs exclusive mode here; a lone one can be restored
    // without it.
    if (s.next && (!owner || !owner->exclusive())) return DDERR_NOEXCLUSIVEMODE;
  }
  if (const uint32_t r = finishDrawing(nullptr); r != DD_OK) return r;
  // A restored surface has its memory back, but not what it held. The primary brings back
  // its whole chain.
  for (Object* p = &s; p; p = s.primary ? p->next.get() : nullptr) {
    // Surfaces in the chain that were not lost keep their pixels. Called on a back buffer, the
    // loop handles that buffer alone.
    if (!p->lost) continue;
    p->lost = false;
    ++p->writes;
    std::fill(p->storage.begin(), p->storage.end(), 0);
  }
  return DD_OK;
}

Palette::Palette(std::shared_ptr<Object> object) : object_(std::move(object)) {}
Palette::~Palette() = default;

uint32_t Palette::getEntries(uint32_t, uint32_t start, uint32_t count, PaletteEntry* out) {
  // Start is tested first so that the subtraction cannot wrap, and start + count is never formed,
  // so it cannot overflow. With 256 entries, start 250 and count 10 fail because only 6 remain.
  if (!out || start > object_->count || count > object_->count - start) return DDERR_INVALIDPARAMS;
  std::copy_n(object_->entries.begin() + start, count, out);
  return DD_OK;
}

uint32_t Palette::setEntries(uint32_t, uint32_t start, uint32_t count, const PaletteEntry* in) {
  if (!in || start > object_->count || count > object_->count - start) return DDERR_INVALIDPARAMS;
  std::copy_n(in, count, object_->entries.begin() + start);
  return DD_OK;
}

void loseSurfaces() {
  finishDrawing(nullptr);  // what was drawn before the loss stays drawn
  // System-memory surfaces survive. The others are only marked here; their pixels are cleared by
  // restore.
  for (Surface::Object* s : liveSurfaceList())
    if (!(s->caps & DDSCAPS_SYSTEMMEMORY)) s->lost = true;
}

void failNextRestore() { failRestore = true; }
// Counts objects, not faces: a primary with one back buffer counts as two however many faces refer
// to it.
int liveSurfaces() { return static_cast<int>(liveSurfaceList().size()); }
uint64_t flipCount() { return flips; }

// Resets only the restore switch and the flip counter; surfaces already lost stay lost and the
// drawing hook stays installed.
void resetSwitches() {
  failRestore = false;
  flips = 0;
}

}  // namespace plat::video
