// CD audio through the MCI commands: the "cdaudio" device opened in track time format,
// plays of a range of tracks with a completion notice to the main window, and a track
// repeated whenever that notice reports a normal end (the window procedure calls back).
#pragma once
#include <cstdint>

extern uint8_t cdOpen;
extern uint32_t cdDeviceId;
extern uint32_t cdTrackCount;
extern int32_t cdRepeatTrack;

int CD_Init();
void CD_Release();
int CD_PlayRange(uint8_t first, uint8_t last);
void CD_PlayTrackRepeat(int32_t track);
void CD_PlayTrack(int32_t track);
void CD_Stop();
