// The CD-audio device through MCI's command set: open "cdaudio", time formats, status items,
// play from and to with a completion notice to a window, stop and close, with MCI's codes.
// There is no drive here: the data folder "cdaudio\" with "track01.wav", "track02.wav", ...
// is the disc (tracks count from 01 up to the first one missing or unreadable); no folder,
// or no track in it, is a drive without a disc. Tracks play through the sound mixer; the end
// of a play posts MM_MCINOTIFY from the mixing thread. Main thread, except that notice.
#pragma once
#include <cstdint>

#include "platform/window.h"

namespace plat::cdaudio {

// The disc's tracks below the data root, numbered from 1.
constexpr const char* kTrackNameFormat = "cdaudio\\track%02u.wav";
constexpr unsigned kMaxTracks = 99;

// Commands and flags (mciSendCommand's values).
constexpr uint32_t MCI_OPEN = 0x0803, MCI_CLOSE = 0x0804, MCI_PLAY = 0x0806, MCI_STOP = 0x0808;
constexpr uint32_t MCI_SET = 0x080D, MCI_STATUS = 0x0814;
constexpr uint32_t MCI_NOTIFY = 0x00000001, MCI_WAIT = 0x00000002, MCI_FROM = 0x00000004, MCI_TO = 0x00000008;
constexpr uint32_t MCI_TRACK = 0x00000010;
constexpr uint32_t MCI_OPEN_TYPE = 0x00002000;
constexpr uint32_t MCI_SET_TIME_FORMAT = 0x00000400;
constexpr uint32_t MCI_STATUS_ITEM = 0x00000100;
constexpr uint32_t MCI_STATUS_LENGTH = 0x00000001;
constexpr uint32_t MCI_STATUS_NUMBER_OF_TRACKS = 0x00000003;
constexpr uint32_t MCI_FORMAT_MILLISECONDS = 0, MCI_FORMAT_MSF = 2, MCI_FORMAT_TMSF = 10;
// Notices (first parameter of MM_MCINOTIFY; the second is the device identifier).
constexpr uintptr_t MCI_NOTIFY_SUCCESSFUL = 0x0001, MCI_NOTIFY_SUPERSEDED = 0x0002;
constexpr uintptr_t MCI_NOTIFY_ABORTED = 0x0004, MCI_NOTIFY_FAILURE = 0x0008;
// Errors (0 = success).
constexpr uint32_t MCIERR_INVALID_DEVICE_ID = 257, MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr uint32_t MCIERR_HARDWARE = 262, MCIERR_INVALID_DEVICE_NAME = 263;
constexpr uint32_t MCIERR_MISSING_PARAMETER = 273, MCIERR_DEVICE_NOT_READY = 276;
constexpr uint32_t MCIERR_OUTOFRANGE = 282, MCIERR_BAD_TIME_FORMAT = 293;

struct OpenParams {
  uintptr_t callback = 0;
  uint32_t deviceId = 0;  // filled by the open
  const char* deviceType = nullptr;
};
struct SetParams {
  uintptr_t callback = 0;
  uint32_t timeFormat = 0;
};
struct StatusParams {
  uintptr_t callback = 0;
  uintptr_t returnValue = 0;
  uint32_t item = 0;
  uint32_t track = 0;
};
struct PlayParams {
  uintptr_t callback = 0;  // the window the notice goes to
  uint32_t from = 0, to = 0;
};

// One operation for each command the game sends. The open accepts only the type "cdaudio";
// lengths are MSF (minutes bits 0-7, seconds 8-15, frames 16-23, 75 frames a second); play
// positions follow the time format (TMSF: track bits 0-7, minutes, seconds, frames).
uint32_t open(uint32_t flags, OpenParams& params);
uint32_t set(uint32_t device, uint32_t flags, const SetParams& params);
uint32_t status(uint32_t device, uint32_t flags, StatusParams& params);
uint32_t play(uint32_t device, uint32_t flags, const PlayParams& params);
uint32_t stop(uint32_t device);
uint32_t close(uint32_t device);

// Test switches: no drive at all (the open fails) and whether a play is sounding now.
void setDrivePresent(bool present);
bool playing();

// Closes the device and clears the switches.
void resetAll();

}  // namespace plat::cdaudio
