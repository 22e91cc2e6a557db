/*
 * Condenses the game's state into 64-bit hashes, one text line per frame, and saves pictures of
 * chosen frames. Each hash is a running value passed from one field to the next, so the order of
 * the calls is part of the result. One static record holds the output file, the frame origin and
 * the picture list. The frame number is the match's count minus that origin, and both the digest
 * lines and the pictures are chosen by it, so a restart shifts the two together.
 */
#include "demo_digest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "camera.h"
#include "handlers.h"
#include "hud.h"
#include "log.h"
#include "paths.h"
#include "map.h"
#include "match.h"
#include "player.h"
#include "screenshot.h"

static struct {
    // Null until an open succeeds; demo_digest_frame then returns before it computes any hash.
    FILE* file;
    uint64_t origin; // match_frames() before frame 1
    uint64_t shots[DEMO_DIGEST_SHOTS];
    int shot_count;
} digest;

#define FNV_OFFSET 0xcbf29ce484222325ull
#define FNV_PRIME 0x100000001b3ull

// FNV-1a: each byte is xored in before the multiply. The caller passes the hash so far, so several
// calls chain into one as if their bytes lay end to end.
static uint64_t hash_bytes(uint64_t h, const void* data, size_t length) {
    const uint8_t* b = (const uint8_t*)data;
    for(size_t k = 0; k < length; k++)
        h = (h ^ b[k]) * FNV_PRIME;
    return h;
}

// Hashes the object's bytes as they lie in memory, so changing a field's type or width changes the
// digest even where its value stays equal.
template <typename T> static uint64_t hash_value(uint64_t h, const T& value) {
    return hash_bytes(h, &value, sizeof(value));
}

// The fields the game moves on; not what drawing writes (the muzzle).
static uint64_t hash_player(uint64_t h, const struct player* p) {
    // Stops at the terminator: bytes left behind a shorter name must not make two equal players
    // differ.
    h = hash_bytes(h, p->name, strnlen(p->name, sizeof(p->name)));
    h = hash_value(h, p->pos);
    h = hash_value(h, p->orientation);
    h = hash_value(h, p->velocity);
    h = hash_value(h, p->smooth_pos);
    h = hash_value(h, p->score);
    // Gathered as single bytes so that one call covers all eight without padding between them.
    uint8_t bytes[] = {p->team, p->weapon, p->held_item, p->alive, p->input, p->buttons, p->in_air, p->in_water};
    h = hash_value(h, bytes);
    return hash_value(h, p->block_color);
}

uint64_t demo_digest_players(void) {
    uint64_t h = FNV_OFFSET;
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        if(!players[id].connected)
            continue;
        // The slot goes in as well: the same player in slot 5 instead of slot 3 gives another
        // hash, though empty slots add nothing.
        h = hash_value(h, id);
        h = hash_player(h, &players[id]);
    }
    float view[5] = {camera_x, camera_y, camera_z, camera_rot_x, camera_rot_y};
    h = hash_value(h, view);
    return hash_value(h, camera_mode);
}

uint64_t demo_digest_blocks(void) {
    // Column by column in the store's order, two blocks to a word. The main
    // thread is the store's only writer: its reads need no lock.
    uint64_t h = FNV_OFFSET;
    uint64_t words[map_size_y / 2];
    for(int z = 0; z < map_size_z; z++)
        for(int x = 0; x < map_size_x; x++) {
            map_copy_column_main(x, z, (uint32_t*)words);
            // One multiply for eight bytes, where hash_bytes would need eight, which matters over
            // the whole map. The result therefore differs from hash_bytes over the same memory.
            for(uint64_t w : words)
                h = (h ^ w) * FNV_PRIME;
        }
    return h;
}

static uint64_t hash_chat(uint64_t h) {
    for(int channel = 0; channel < 2; channel++) {
        for(int line = 1; line < 10; line++) {
            h = hash_bytes(h, chat[channel][line], strnlen(chat[channel][line], sizeof(chat[channel][line])));
            h = hash_value(h, chat_color[channel][line]);
        }
    }
    return h;
}

uint64_t demo_digest_hud(void) {
    uint64_t h = hash_chat(FNV_OFFSET);
    h = hash_bytes(h, notice.text, strnlen(notice.text, sizeof(notice.text)));
    uint8_t inventory[] = {local_player_health, local_player_blocks, local_player_grenades, local_player_id};
    h = hash_value(h, inventory);
    h = hash_value(h, screen_state);
    h = hash_value(h, gamestate.team_1);
    h = hash_value(h, gamestate.team_2);
    h = hash_value(h, gamestate.gamemode);
    if(gamestate.gamemode == GAMEMODE_CTF) {
        const struct gamestate_ctf* ctf = &gamestate.gamemode_ctf;
        uint8_t scores[] = {ctf->team_1_score, ctf->team_2_score, ctf->capture_limit, ctf->intels};
        h = hash_value(h, scores);
    }
    return h;
}

// Options ---------------------------------------------------------------------

bool demo_digest_open(const char* path) {
    // The new file is opened before the old one is closed, so a failure leaves the digests going
    // where they went.
    FILE* file = fopen(path, "w");
    if(!file) {
        log_error("cannot write the state digests to %s: %s", path, strerror(errno));
        return false;
    }
    if(digest.file)
        fclose(digest.file);
    // Whole lines, so that a reader never sees half of one.
    setvbuf(file, nullptr, _IOLBF, 0);
    digest.file = file;
    return true;
}

bool demo_digest_shot_at(uint64_t frame) {
    if(digest.shot_count >= DEMO_DIGEST_SHOTS)
        return false;
    digest.shots[digest.shot_count++] = frame;
    return true;
}

void demo_digest_restart(void) {
    // Moved even when no digest file is open, because the picture numbers count from it too.
    digest.origin = match_frames();
    // The lines of the frames before go: the file describes the frames a
    // recording holds, from its first.
    if(digest.file) {
        // Buffered text has to go out before the cut, or it would land in the emptied file later.
        // The rewind then puts the next line at offset 0 instead of behind a gap.
        fflush(digest.file);
        if(ftruncate(fileno(digest.file), 0) != 0)
            log_warn("cannot empty the state digest file: %s", strerror(errno));
        rewind(digest.file);
    }
}

uint64_t demo_digest_frame_number(void) {
    return match_frames() - digest.origin;
}

bool demo_digest_shot_due(void) {
    uint64_t frame = demo_digest_frame_number();
    // Entries stay in the list after use, so a number comes due again once a restart has set the
    // count back.
    for(int k = 0; k < digest.shot_count; k++)
        if(digest.shots[k] == frame)
            return true;
    return false;
}

void demo_digest_after_display(void) {
    uint64_t frame = demo_digest_frame_number();
    for(int k = 0; k < digest.shot_count; k++) {
        if(digest.shots[k] != frame)
            continue;
        mkdir(paths_screenshot_dir(), 0755);
        char path[PATHS_MAX + 32];
        snprintf(path, sizeof(path), "%s/frame_%llu.png", paths_screenshot_dir(), (unsigned long long)frame);
        if(screenshot_write(path))
            log_info("Frame %llu saved as %s", (unsigned long long)frame, path);
    }
}

void demo_digest_frame(void) {
    if(!digest.file)
        return;
    uint64_t frame = demo_digest_frame_number();
    // The rest of the frame in which the count restarted.
    if(frame == 0)
        return;
    char blocks[20] = "-";
    if(frame % DEMO_DIGEST_BLOCK_EVERY == 0)
        snprintf(blocks, sizeof(blocks), "%016llx", (unsigned long long)demo_digest_blocks());
    // 17 significant digits are enough to give back the exact double, so clocks that differ in the
    // last bit show as different text.
    fprintf(digest.file, "%llu %.17g %016llx %s %016llx\n", (unsigned long long)frame, match_clock(),
            (unsigned long long)demo_digest_players(), blocks, (unsigned long long)demo_digest_hud());
}
