// The game's five track meshes, "meshes\track1.d3d" to "meshes\track5.d3d", and the texture
// containers "meshes\track1.dds" to "meshes\track3.dds": their descriptions, and the step that
// builds, checks and writes them. Tracks 1 to 3 take the container of the same number, tracks
// 4 and 5 that of track 1.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include "d3dwriter.h"
#include "track.h"
#include "tracktex.h"

constexpr int kTrackCount = 5;
constexpr int kTrackTextureCount = 3;
extern const char* const kTrackMeshNames[kTrackCount];
extern const char* const kTrackTextureNames[kTrackTextureCount];
// The container each track's pages come from (an index into kTrackTextureNames).
extern const int kTrackTextureOf[kTrackCount];
extern const TrackLook kTrackLooks[kTrackTextureCount];

// 0 "RACE CIRCUIT" (a flowing road course), 1 "STREET CIRCUIT" (tight corners between walls),
// 2 "SPEED RING" (a fast banked ring, with placements), 3 "MOUNTAIN CIRCUIT" (climbs,
// descents and hairpins), 4 a short club circuit.
TrackDesc trackDescription(int track);

// Builds the mesh and checks it; throws std::runtime_error naming the track and its problems
// when the check fails, so nothing unsound is ever written.
D3dModel buildCheckedTrack(const TrackDesc& desc);

// Every track mesh and texture container, by game name, below dir.
void writeTracks(const std::filesystem::path& dir);
