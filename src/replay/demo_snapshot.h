#pragma once
// What a recording started in the middle of a match begins with: the
// client's picture of the match written as the messages a server would
// have sent to bring a new client there (the map as it stands now, the
// match state, every player, the local player's spawn and inventory),
// so that playback builds it through the same handlers, followed by one
// DEMO_CLIENT_STATE record for what no message says (the screen, the
// camera, who is dead, where the random generators stood). Grenades in flight, debris and particles of that
// moment are not part of it. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

struct demo_writer;

// Writes the snapshot of now into the writer's pending records.
void demo_snapshot_write(struct demo_writer* writer);
// Applies a DEMO_CLIENT_STATE payload (length checked by the reader).
void demo_snapshot_apply(const uint8_t* payload, size_t length);
// The zlib stream of `length` bytes, as a map transfer carries it. False
// (logged) when the compressor cannot be had.
bool demo_snapshot_compress(const uint8_t* data, size_t length, std::vector<uint8_t>* stream);
