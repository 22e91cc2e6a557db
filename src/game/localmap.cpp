/*
 * Reads a map file, decodes it into the world and then resets the local player to stand in it; a
 * failed read returns before either is touched.
 */
#include "localmap.h"

#include <cstdio>
#include <cstdlib>

#include "camera.h"
#include "chunk.h"
#include "file.h"
#include "log.h"
#include "map.h"
#include "match.h"
#include "player.h"
#include "weapon.h"

// Puts the local player into a map of its own: no server, first person,
// standing above the map's centre with a full inventory.
static void localmap_spawn(void) {
    struct player* p = &players[local_player_id];
    // Clearing comes first, since the fields set below must survive it.
    player_clear(p);
    p->connected = 1;
    p->alive = 1;
    p->team = TEAM_FIRST;
    p->weapon = GUN_RIFLE;
    p->held_item = ITEM_BLOCK;
    p->block_color = {111, 111, 111};
    p->pos = {map_size_x / 2.0F, map_size_y - 1.0F, map_size_z / 2.0F};
    p->smooth_pos = p->pos;
    p->orientation = {1.0F, 0.0F, 0.0F};
    local_player_health = 100;
    local_player_blocks = 50;
    local_player_grenades = 3;
    gun_refill();
    camera_mode = VIEW_FIRST_PERSON;
    screen_state = SCREEN_NONE;
}

bool localmap_open(const char* path) {
    size_t length = 0;
    void* data = file_read(path, MAP_VXL_MAX_BYTES, &length);
    if(!data) {
        char line[512];
        snprintf(line, sizeof(line), "Cannot read the map file '%s': %s", path, file_last_error());
        log_error("%s", line);
        notice_show(line, 10.0F);
        return false;
    }
    bool decoded = map_vxl_load_world(data, length);
    // The buffer from file_read belongs to this function and is needed only for decoding.
    free(data);
    // Runs even after a failed decode, because whatever was read is still shown and the player
    // still spawns; only an unreadable file returns false.
    chunk_rebuild_all();
    if(!decoded)
        log_warn("%s is not a whole map; showing what could be read", path);
    localmap_spawn();
    log_info("Opened local map %s", path);
    return true;
}
