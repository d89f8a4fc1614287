/*
 * Plays a set of WAV files as the tracks of an audio CD and answers with MCI result codes. Opening
 * reads and checks the track files and puts a silent voice into the mixer; the first play turns
 * the tracks into one block of samples, and each play then sets that voice's start, end and
 * position within it. The main thread and the mixing thread share one state record, in which the
 * mixer lock guards the voice and the owed notice. A device must be open before the other
 * commands, and its time format must be TMSF before a play that names positions.
 */
#include "platform/cdaudio.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sound.h"
#include "platform/sound_mixer.h"
#include "platform/wav.h"

namespace plat::cdaudio {

namespace {

// At 44.1 kHz one CD frame is 588 sample frames. Track and voice positions count sample frames; CD
// frames appear in MSF and TMSF values.
constexpr uint32_t kFramesPerSecond = 75;  // CD frames
constexpr uint32_t kDiscRate = sound::kOutputRate;
constexpr uint32_t kDiscBlock = 4;  // 16-bit stereo

// Tracks lie end to end: first is the sum of the lengths before it, so the last track's first plus
// frames is the length of the disc.
struct Track {
  uint32_t first = 0;          // first sample frame on the disc
  uint32_t frames = 0;         // sample frames
  std::vector<uint8_t> image;  // the file, until the disc is converted
  wav::Layout layout;
};

struct State {
  bool open = false;
  uint32_t id = 0;
  // Rises with each open, so the id of a closed device no longer passes known().
  uint32_t nextId = 1;
  uint32_t timeFormat = MCI_FORMAT_MSF;
  // Whether the open got the mixer's output; close gives it back just in that case, which keeps
  // the two calls paired.
  bool heldOutput = false;
  std::vector<Track> tracks;
  bool converted = false;  // the disc's samples are in the voice
  sound::Voice voice;      // in the mix while open
  bool drivePresent = true;
  // Mixer lock held: the notice a running play owes.
  bool notifyPending = false;
  window::Handle notifyWindow = 0;
};
State cd;

// Reads a whole file of the data root; false when missing or unreadable.
bool readFile(const std::string& name, std::vector<uint8_t>& out) {
  files::File f;
  if (!f.open(name, files::Mode::Read)) return false;
  const int64_t size = f.size();
  // An empty file fails as well, and the upper limit is checked before the buffer is allocated.
  if (size <= 0 || size > int64_t(sound::DSBSIZE_MAX)) return false;
  out.resize(size_t(size));
  return f.read(out.data(), out.size()) == out.size() && !f.error();
}

int16_t sampleOf(const uint8_t* p, uint16_t bits) {
  // 8-bit WAV samples are unsigned around 128: 128 becomes 0, 0 becomes -32768 and 255 becomes
  // 32512. 16-bit samples are signed, low byte first.
  if (bits == 8) return static_cast<int16_t>((int(p[0]) - 128) * 256);
  return static_cast<int16_t>(uint16_t(p[0] | p[1] << 8));
}

// The track's length on the disc at 44.1 kHz, or 0 for a format the disc cannot hold.
uint32_t discFrames(const wav::Layout& l, uint64_t framesBefore) {
  const wav::WaveFormat& f = l.format;
  // These checks also keep zero out of the divisions by blockAlign and samplesPerSec below.
  if (f.formatTag != wav::kFormatPcm || (f.channels != 1 && f.channels != 2) ||
      (f.bitsPerSample != 8 && f.bitsPerSample != 16) || f.blockAlign != f.channels * f.bitsPerSample / 8 ||
      f.samplesPerSec < sound::DSBFREQUENCY_MIN || f.samplesPerSec > sound::DSBFREQUENCY_MAX)
    return 0;
  // 1000 frames at 22050 Hz become 2000 at 44.1 kHz. The product is taken in 64 bits because it
  // can pass 32, and a partial block at the end of the data is dropped.
  const uint64_t frames = uint64_t(l.dataSize / f.blockAlign) * kDiscRate / f.samplesPerSec;
  // The whole disc lives in one buffer, so the limit holds for the sum of the tracks, not for one
  // track.
  if (framesBefore + frames > sound::DSBSIZE_MAX / kDiscBlock) return 0;
  return uint32_t(frames);
}

// Writes a track into its place on the disc as 16-bit stereo (linear interpolation).
void convertTrack(const Track& t, std::vector<uint8_t>& disc) {
  const wav::WaveFormat& f = t.layout.format;
  const uint8_t* pcm = t.image.data() + t.layout.dataOffset;
  const uint32_t inFrames = t.layout.dataSize / f.blockAlign;
  const uint32_t sampleBytes = f.bitsPerSample / 8;
  uint8_t* out = disc.data() + size_t(t.first) * kDiscBlock;
  for (uint64_t i = 0; i < t.frames; ++i) {
    // At 22050 Hz, output frame 3 gives 66150, which is input frame 1 with a fraction of 0.5:
    // halfway between input frames 1 and 2.
    const uint64_t at = i * f.samplesPerSec;  // in units of 1/kDiscRate input frames
    const uint32_t idx = uint32_t(at / kDiscRate);
    // The last input frame has no successor, so it is blended with itself instead of reading past
    // the data.
    const uint32_t next = std::min(idx + 1, inFrames - 1);
    const float frac = float(at % kDiscRate) / float(kDiscRate);
    for (uint32_t c = 0; c < 2; ++c) {
      // A mono track feeds its one channel to both sides.
      const uint32_t ch = f.channels == 2 ? c : 0;
      const float a = sampleOf(pcm + size_t(idx) * f.blockAlign + ch * sampleBytes, f.bitsPerSample);
      const float b = sampleOf(pcm + size_t(next) * f.blockAlign + ch * sampleBytes, f.bitsPerSample);
      const auto v = static_cast<int16_t>(a + (b - a) * frac);
      out[size_t(i) * kDiscBlock + 2 * c] = uint8_t(uint16_t(v));
      out[size_t(i) * kDiscBlock + 2 * c + 1] = uint8_t(uint16_t(v) >> 8);
    }
  }
}

// The disc in the drive: "cdaudio\track01.wav" onward, up to the first missing or unreadable.
// The files are read and checked now; their samples are converted at the first play.
void readDisc(std::vector<Track>& tracks) {
  tracks.clear();
  uint64_t total = 0;
  for (uint32_t n = 1; n <= kMaxTracks; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, kTrackNameFormat, n);
    Track t;
    if (!readFile(name, t.image) || !wav::parse(t.image.data(), t.image.size(), t.layout)) break;
    t.first = uint32_t(total);
    t.frames = discFrames(t.layout, total);
    // Zero means a format the disc cannot hold, no samples, or no room left. The disc ends here
    // rather than skipping the file, so track n stays at index n - 1.
    if (t.frames == 0) break;
    total += t.frames;
    tracks.push_back(std::move(t));
  }
}

// Main thread: the disc's samples, made once per open.
void convertDisc() {
  if (cd.converted || cd.tracks.empty()) return;
  // The conversion runs before the lock is taken, so the mixing thread is not held up by it; just
  // the swap of the finished buffer needs the lock.
  auto disc =
      std::make_shared<std::vector<uint8_t>>(size_t(cd.tracks.back().first + cd.tracks.back().frames) * kDiscBlock);
  for (Track& t : cd.tracks) {
    convertTrack(t, *disc);
    t.image = {};
  }
  std::lock_guard<std::mutex> guard(sound::mixer::lock());
  cd.voice.pcm = std::move(disc);
  cd.converted = true;
}

// Packs a length as minutes, seconds and CD frames from the low byte up, rounding down to a whole
// CD frame. 5512500 sample frames are 9375 CD frames, or 2:05:00, packed as 0x0502. Minutes stop
// at 255 so they cannot spill into the seconds byte.
uint32_t frameToMsf(uint32_t frames) {
  const uint64_t cdFrames = uint64_t(frames) * kFramesPerSecond / kDiscRate;
  const uint32_t minutes = uint32_t(std::min<uint64_t>(cdFrames / (60 * kFramesPerSecond), 255));
  const uint32_t seconds = uint32_t(cdFrames / kFramesPerSecond % 60);
  const uint32_t rest = uint32_t(cdFrames % kFramesPerSecond);
  return minutes | seconds << 8 | rest << 16;
}

// A TMSF position as a disc frame; false outside the disc. A position at or past the track's
// stated length is its end.
bool tmsfToFrame(uint32_t tmsf, uint32_t& frame) {
  const uint32_t track = tmsf & 0xFF;
  if (track < 1 || track > cd.tracks.size()) return false;
  const Track& t = cd.tracks[track - 1];
  const uint32_t m = (tmsf >> 8) & 0xFF, s = (tmsf >> 16) & 0xFF, f = tmsf >> 24;
  if (s > 59 || f >= kFramesPerSecond) return false;
  // 0x00050102 is track 2 at 1:05:00, which is 65 * 44100 = 2866500 sample frames into that track.
  const uint64_t at = (uint64_t(m * 60 + s) * kFramesPerSecond + f) * kDiscRate / kFramesPerSecond;
  // The track's length goes through the same rounding that status reports, so a caller can pass
  // that length back as an end. A track of 100000 sample frames reads as 0:02:20, or 99960; that
  // position is taken as the true end, 100000, so the tail is not cut off.
  const uint32_t msf = frameToMsf(t.frames);
  const uint64_t length = (uint64_t((msf & 0xFF) * 60 + ((msf >> 8) & 0xFF)) * kFramesPerSecond + (msf >> 16)) *
                          kDiscRate / kFramesPerSecond;
  if (at > length) return false;
  frame = t.first + (at == length ? t.frames : uint32_t(at));
  return true;
}

// Mixing thread, lock held: a play ran to its end.
void playEnded(void*) {
  if (!cd.notifyPending) return;
  // Cleared before posting, so one play gives at most one notice.
  cd.notifyPending = false;
  window::postMessage(cd.notifyWindow, window::msg::MciNotify, MCI_NOTIFY_SUCCESSFUL, intptr_t(cd.id));
}

// Lock held: the notice owed by a play that ends otherwise.
void cutPending(uintptr_t notice) {
  // Posts to the stored window, so play has to call this before it stores a new one.
  if (!cd.notifyPending) return;
  cd.notifyPending = false;
  window::postMessage(cd.notifyWindow, window::msg::MciNotify, notice, intptr_t(cd.id));
}

bool known(uint32_t device) { return cd.open && device == cd.id; }

}  // namespace

// Succeeds even with no track found; status and play then answer MCIERR_HARDWARE. The type is
// compared without regard to case.
uint32_t open(uint32_t flags, OpenParams& params) {
  if (!(flags & MCI_OPEN_TYPE) || !params.deviceType) return MCIERR_MISSING_PARAMETER;
  std::string type(params.deviceType);
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (type != "cdaudio" || !cd.drivePresent) return MCIERR_INVALID_DEVICE_NAME;
  // One device at a time: a second open ends the first, whose id stops working and whose pending
  // notice is dropped.
  if (cd.open) close(cd.id);
  readDisc(cd.tracks);
  cd.converted = false;
  cd.heldOutput = sound::mixer::acquireOutput("");
  {
    std::lock_guard<std::mutex> guard(sound::mixer::lock());
    cd.voice = sound::Voice{};
    // An empty buffer stands in until the first play converts the disc; begin and end at 0 match
    // it.
    cd.voice.pcm = std::make_shared<std::vector<uint8_t>>();
    cd.voice.channels = 2;
    cd.voice.bits = 16;
    cd.voice.blockAlign = kDiscBlock;
    cd.voice.ownRate = cd.voice.rate = kDiscRate;
    cd.voice.begin = cd.voice.end = 0;
    cd.voice.onEnd = playEnded;
    cd.notifyPending = false;
    sound::mixer::add(&cd.voice);
  }
  cd.open = true;
  cd.id = cd.nextId++;
  cd.timeFormat = MCI_FORMAT_MSF;
  params.deviceId = cd.id;
  return 0;
}

// MSF and milliseconds are accepted here, but play takes positions in TMSF alone.
uint32_t set(uint32_t device, uint32_t flags, const SetParams& params) {
  if (!known(device)) return MCIERR_INVALID_DEVICE_ID;
  if (!(flags & MCI_SET_TIME_FORMAT)) return MCIERR_MISSING_PARAMETER;
  if (params.timeFormat != MCI_FORMAT_TMSF && params.timeFormat != MCI_FORMAT_MSF &&
      params.timeFormat != MCI_FORMAT_MILLISECONDS)
    return MCIERR_BAD_TIME_FORMAT;
  cd.timeFormat = params.timeFormat;
  return 0;
}

// Lengths come back in MSF whatever time format is set, and they need no conversion of the disc.
uint32_t status(uint32_t device, uint32_t flags, StatusParams& params) {
  if (!known(device)) return MCIERR_INVALID_DEVICE_ID;
  if (!(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
  if (cd.tracks.empty()) return MCIERR_HARDWARE;  // no disc
  switch (params.item) {
    case MCI_STATUS_NUMBER_OF_TRACKS:
      params.returnValue = cd.tracks.size();
      return 0;
    case MCI_STATUS_LENGTH: {
      if (!(flags & MCI_TRACK)) {
        params.returnValue = frameToMsf(cd.tracks.back().first + cd.tracks.back().frames);
        return 0;
      }
      if (params.track < 1 || params.track > cd.tracks.size()) return MCIERR_OUTOFRANGE;
      params.returnValue = frameToMsf(cd.tracks[params.track - 1].frames);
      return 0;
    }
    default:
      return MCIERR_UNRECOGNIZED_COMMAND;
  }
}

uint32_t play(uint32_t device, uint32_t flags, const PlayParams& params) {
  if (!known(device)) return MCIERR_INVALID_DEVICE_ID;
  if (cd.tracks.empty()) return MCIERR_HARDWARE;
  if ((flags & (MCI_FROM | MCI_TO)) && cd.timeFormat != MCI_FORMAT_TMSF) return MCIERR_BAD_TIME_FORMAT;
  // Must come before the lock below, because it takes the same mutex itself.
  convertDisc();
  std::lock_guard<std::mutex> guard(sound::mixer::lock());
  // The voice position is 32.32 fixed point with the whole sample frame in the high half. Without
  // MCI_FROM the play goes on from there; without MCI_TO it runs to the end of the disc.
  uint32_t from = uint32_t(cd.voice.pos >> 32);
  uint32_t to = cd.tracks.back().first + cd.tracks.back().frames;
  if ((flags & MCI_FROM) && !tmsfToFrame(params.from, from)) return MCIERR_OUTOFRANGE;
  if ((flags & MCI_TO) && !tmsfToFrame(params.to, to)) return MCIERR_OUTOFRANGE;
  if (from >= to) return MCIERR_OUTOFRANGE;
  // The range checks are done by now, so a refused play leaves the running one and its notice
  // untouched.
  cutPending(MCI_NOTIFY_SUPERSEDED);
  cd.voice.begin = from;
  cd.voice.end = to;
  cd.voice.pos = uint64_t(from) << 32;
  cd.voice.looping = false;
  cd.voice.playing = true;
  if (flags & MCI_NOTIFY) {
    cd.notifyPending = true;
    cd.notifyWindow = params.callback;
  }
  return 0;
}

// Leaves the voice's position alone, so a later play without MCI_FROM resumes there.
uint32_t stop(uint32_t device) {
  if (!known(device)) return MCIERR_INVALID_DEVICE_ID;
  std::lock_guard<std::mutex> guard(sound::mixer::lock());
  cutPending(MCI_NOTIFY_ABORTED);
  cd.voice.playing = false;
  return 0;
}

uint32_t close(uint32_t device) {
  if (!known(device)) return MCIERR_INVALID_DEVICE_ID;
  {
    // A close owes no notice: the one pending is dropped with the play.
    std::lock_guard<std::mutex> guard(sound::mixer::lock());
    cd.notifyPending = false;
    cd.voice.playing = false;
    // The voice leaves the mix before its samples are released, all under one lock, so the mixing
    // thread cannot meet a voice without a buffer.
    sound::mixer::remove(&cd.voice);
    cd.voice.pcm.reset();
  }
  if (cd.heldOutput) sound::mixer::releaseOutput();
  cd.heldOutput = false;
  cd.open = false;
  cd.tracks.clear();
  return 0;
}

// Read by open alone: a device already open keeps working.
void setDrivePresent(bool present) { cd.drivePresent = present; }

bool playing() {
  std::lock_guard<std::mutex> guard(sound::mixer::lock());
  return cd.open && cd.voice.playing;
}

// The id counter goes on across a reset, so ids handed out before it stay invalid.
void resetAll() {
  if (cd.open) close(cd.id);
  const uint32_t nextId = cd.nextId;
  cd.drivePresent = true;
  cd.tracks.clear();
  cd.nextId = nextId;
}

}  // namespace plat::cdaudio
