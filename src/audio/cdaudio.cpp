/*
 * Drives the CD device through MCI, with cdOpen as the gate: CD_Init must succeed before the play
 * and stop calls do anything. Plays go down from CD_PlayTrack through CD_PlayTrackRepeat to
 * CD_PlayRange, and cdRepeatTrack holds the track to repeat, 0 for none.
 */
#include "audio/cdaudio.h"

#include "core/errors.h"
#include "core/shell.h"
#include "platform/cdaudio.h"

namespace mci = plat::cdaudio;

uint8_t cdOpen = 0;
uint32_t cdDeviceId = 0;
uint32_t cdTrackCount = 0;
int32_t cdRepeatTrack = 0;

namespace {
// Kept for the module's life: the last length query stays in the status record.
mci::StatusParams statusRecord;
mci::PlayParams playRecord;
}  // namespace

int CD_Init() {
  // Closes a device left open by an earlier call, so a second start does not lose its id.
  CD_Release();
  mci::OpenParams open;
  open.deviceType = "cdaudio";
  if (mci::open(mci::MCI_OPEN_TYPE | mci::MCI_WAIT, open) != 0) {
    LOG_Printf("No CD in drive");
    cdOpen = 0;
    return 0;
  }
  cdDeviceId = open.deviceId;
  mci::SetParams set;
  set.timeFormat = mci::MCI_FORMAT_TMSF;
  if (mci::set(cdDeviceId, mci::MCI_SET_TIME_FORMAT, set) != 0) {
    mci::close(cdDeviceId);
    LOG_Printf("CD Error - MCI_SET_TIME_FORMAT Failed");
    cdOpen = 0;
    return 0;
  }
  statusRecord.item = mci::MCI_STATUS_NUMBER_OF_TRACKS;
  if (mci::status(cdDeviceId, mci::MCI_STATUS_ITEM, statusRecord) != 0) {
    mci::close(cdDeviceId);
    LOG_Printf("No CD in drive");
    cdOpen = 0;
    return 0;
  }
  cdTrackCount = static_cast<uint32_t>(statusRecord.returnValue);
  LOG_Printf("Found %d cd tracks", int(cdTrackCount));
  cdOpen = 1;
  LOG_Printf("CD Audio initialised");
  return 1;
}

void CD_Release() {
  if (!cdOpen) return;
  LOG_Printf("CD Audio released");
  mci::close(cdDeviceId);
  cdOpen = 0;
}

int CD_PlayRange(uint8_t first, uint8_t last) {
  if (!cdOpen) return 0;
  statusRecord.item = mci::MCI_STATUS_LENGTH;
  statusRecord.track = last;
  if (mci::status(cdDeviceId, mci::MCI_STATUS_ITEM | mci::MCI_TRACK | mci::MCI_WAIT, statusRecord) != 0)
    LOG_Printf("Status error!");
  const uint32_t length = static_cast<uint32_t>(statusRecord.returnValue);
  playRecord.callback = mainWindow;
  playRecord.from = first;
  // The length has minutes in its low byte, then seconds and frames; shifting it makes room for
  // the track number. Track 3 lasting 4:10 gives 0x0A04, so the end is 0x0A0403.
  playRecord.to = (length << 8) | last;
  LOG_Printf("Play from %08lX to %08lX", static_cast<unsigned long>(playRecord.from),
             static_cast<unsigned long>(playRecord.to));
  mci::play(cdDeviceId, mci::MCI_NOTIFY | mci::MCI_FROM | mci::MCI_TO, playRecord);
  return 1;  // Kept: whatever MCI answers
}

void CD_PlayTrackRepeat(int32_t track) {
  if (!cdOpen) return;
  cdRepeatTrack = track;
  // Any number outside the disc's tracks, 0 included, stops the disc.
  if (track >= 1 && static_cast<uint32_t>(track) <= cdTrackCount)
    CD_PlayRange(static_cast<uint8_t>(track), static_cast<uint8_t>(track));
  else
    mci::stop(cdDeviceId);
}

void CD_PlayTrack(int32_t track) {
  if (!cdOpen) return;
  CD_PlayTrackRepeat(track);
  // Cleared after the call, which has just set it, so the track plays once.
  cdRepeatTrack = 0;
}

void CD_Stop() {
  if (!cdOpen) return;
  mci::stop(cdDeviceId);
  cdRepeatTrack = 0;
}
