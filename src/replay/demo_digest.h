#pragma once
// State digests per frame and pictures at chosen frames, so that a run and
// the replay of its recording can be compared frame by frame: hashes of
// the players and the view, of the block store and of what the HUD shows
// (scores, chat and kill lines, notice, health and inventory).
//
// Frames are numbered from 1 at the first frame since the process started
// or since the last demo_digest_restart: a recording that begins restarts
// the count at its first frame, a replay at its first recorded frame, so
// that the two count alike however many frames came before (a join's
// connecting screen). Main thread only.

#include <cstdint>

// The block store is hashed only every this many frames (a full pass over
// its 16 million cells); other frames write "-" for it.
#define DEMO_DIGEST_BLOCK_EVERY 30
#define DEMO_DIGEST_SHOTS 16

// Writes a digest line for every frame to `path` (created or truncated):
// "<frame> <clock> <players> <blocks or -> <hud>". False when it cannot be
// created (logged).
bool demo_digest_open(const char* path);
// Adds a frame whose picture is written as screenshots/frame_<N>.png right
// after it is drawn. False when the list is full.
bool demo_digest_shot_at(uint64_t frame);
// The next frame is number 1 (the rest of the current one is number 0
// and writes no line); the lines written so far are removed from the file.
void demo_digest_restart(void);
// The number of the current frame (0 before the first).
uint64_t demo_digest_frame_number(void);

// A picture of the current frame is asked for: the frame loop lets the
// chunk workers finish first, so that the picture shows the whole world
// however fast they were.
bool demo_digest_shot_due(void);
// The frame loop's two calls: after the frame's picture is drawn (takes a
// requested screenshot), and at its end (writes the digest line).
void demo_digest_after_display(void);
void demo_digest_frame(void);

// The three hashes as they stand.
uint64_t demo_digest_players(void);
uint64_t demo_digest_blocks(void);
uint64_t demo_digest_hud(void);
