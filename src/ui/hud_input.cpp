/*
 * Turns the in-game screen's key, button, wheel and cursor events into changes of the local
 * player, of the open choice or prompt, and into packets for the server. An open chat line takes
 * every key event; otherwise a released key goes through the general rows first and reaches the
 * tools, choices and colours only when none of those acted. Mouse buttons act on both edges,
 * because a grenade and a dragged block line begin with the press and end with the release. The
 * player's tool_raise_time links these paths: throwing or building restarts it, and the next
 * grenade, block line or empty click waits until HUD_TOOL_LOCK has passed.
 */
#include "hud_input.h"

#include <cstdio>
#include <cstring>

#include "aabb.h"
#include "camera.h"
#include "config.h"
#include "hud.h"
#include "hud_chat.h"
#include "log.h"
#include "map.h"
#include "match.h"
#include "network.h"
#include "packet.h"
#include "player.h"
#include "sound.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

// Held tool becomes usable this long after it was raised or last used.
#define HUD_TOOL_LOCK 0.5F
// Blocks farther than this (squared) from the camera cannot be built on.
#define HUD_BUILD_REACH2 25.0F
// A grenade explodes this long after its pin is pulled.
#define HUD_GRENADE_FUSE 3.0F

// Where the cursor was at the last event. The view turns by the difference, so
// hud_ingame_cursor_taken has to renew this whenever the cursor mode changes, or the next move
// would count the jump too.
static double mouse_previous_x;
static double mouse_previous_y;

static float hud_now(void) {
    return (float)player_clock();
}

static struct player* local(void) {
    return &players[local_player_id];
}

static void hud_play_local(const struct sound_wav* wav) {
    struct sound_source* s = sound_create(nullptr, SOUND_LOCAL, wav, 0.0F, 0.0F, 0.0F);
    s->player = local_player_id;
}

// Marks a tool change. The visible bar has side effects here: right_press drops aiming while it
// shows, and the wheel keeps the remembered previous tool.
static void hud_toolbar_show(struct player* p) {
    p->tool_switch_time = p->toolbar_time = hud_now();
    p->toolbar_visible = 1;
}

// Palette and colour pick -------------------------------------------------

static uint32_t color_value(struct player_color c) {
    return c.red | (uint32_t)c.green << 8 | (uint32_t)c.blue << 16;
}

static struct player_color color_of(uint32_t value) {
    return {(uint8_t)(value & 0xFF), (uint8_t)((value >> 8) & 0xFF), (uint8_t)((value >> 16) & 0xFF)};
}

// Moves the block colour one cell in the palette, i being the row and j the shade;
// texture_block_color takes them the other way round. Both wrap at the edges: adding 7 modulo 8 is
// a step back without a negative number, so shade 0 goes left to (0 + 7) % 8 = 7.
static void palette_step(int key) {
    struct player* p = local();
    int i, j;
    if(!hud_palette_cell(color_value(p->block_color), &i, &j)) {
        // A colour picked from the map is in no cell: start from the grey.
        p->block_color = color_of(texture_block_color(3, 0));
        return;
    }
    if(key == BINDING_CUBE_COLOR_LEFT)
        j = (j + 7) % 8;
    else if(key == BINDING_CUBE_COLOR_RIGHT)
        j = (j + 1) % 8;
    else if(key == BINDING_CUBE_COLOR_DOWN)
        i = (i + 1) % 8;
    else
        i = (i + 7) % 8;
    p->block_color = color_of(texture_block_color(j, i));
}

// A built block holds its palette colour with the variation of its place:
// picking it gives the palette colour back, so the palette shows it chosen.
static uint32_t color_picked(uint32_t stored, int x, int y, int z) {
    // The variation depends on the place, so each of the 64 cells is put through map_placed_color
    // at this very position and compared. The lowest row wins if several match, and a colour that
    // comes from no cell is returned as it is stored.
    for(int i = 0; i < 8; i++)
        for(int j = 0; j < 8; j++)
            if(map_placed_color(texture_block_color(j, i), x, y, z) == stored)
                return texture_block_color(j, i);
    return stored;
}

static void color_pick(void) {
    struct player* p = local();
    hud_toolbar_show(p);
    struct block_pick pick;
    if(camera_block_pick(1, &pick)) {
        p->block_color = color_of(color_picked(map_get(pick.x, pick.y, pick.z), pick.x, pick.y, pick.z));
    } else {
        // With no block under the view the fog colour is taken. Its channels are scaled by 255 and
        // cut to whole numbers, so 0.5 becomes 127.
        p->block_color = {(uint8_t)(fog_color[0] * 255.0F), (uint8_t)(fog_color[1] * 255.0F),
                          (uint8_t)(fog_color[2] * 255.0F)};
    }
    network_send_color();
}

// Team and weapon choice --------------------------------------------------

static void send_join(uint8_t team, uint8_t weapon) {
    struct PacketPlayerInfo info = {};
    info.player_id = local_player_id;
    info.team = team;
    info.weapon = weapon;
    info.held_item = ITEM_GUN;
    info.score = 0;
    info.red = local()->block_color.red;
    info.green = local()->block_color.green;
    info.blue = local()->block_color.blue;
    snprintf(info.name, sizeof(info.name), "%s", settings.name);
    network_send_packet(&info);
}

// Counts from 0 for the first tool key. The result indexes arrays unchecked, so callers first
// limit the key with key_is_tool, and the tool bindings must stay consecutive.
static int choice_index(int key) {
    return key - BINDING_TOOL1;
}

// The choice key itself closes the choice, except while joining: a client
// that is connected but not yet in the match has to choose.
static void choice_close(void) {
    if(!(network_connected && !network_logged_in))
        screen_state = SCREEN_NONE;
}

// In the match the choice is sent at once as a team change. While joining, a playing team is only
// kept in pending_team and the weapon choice opens, since the join packet needs both; spectators
// skip that step and join with the rifle as a filler.
static void team_choice(int key) {
    if(key == BINDING_CHANGE_TEAM) {
        choice_close();
        return;
    }
    static const uint8_t teams[3] = {TEAM_FIRST, TEAM_SECOND, TEAM_SPECTATORS};
    uint8_t team = teams[choice_index(key)];
    if(network_logged_in) {
        struct PacketChangeTeam change = {local_player_id, team};
        network_send_packet(&change);
        screen_state = SCREEN_NONE;
    } else if(team != TEAM_SPECTATORS) {
        pending_team = team;
        screen_state = SCREEN_GUN_SELECT;
    } else {
        pending_team = TEAM_SPECTATORS;
        send_join(TEAM_SPECTATORS, GUN_RIFLE);
        screen_state = SCREEN_NONE;
    }
}

static void weapon_choice(int key) {
    if(key == BINDING_CHANGE_WEAPON) {
        choice_close();
        return;
    }
    // The key's index is itself the weapon id sent, so the order of the keys is the order of the
    // gun ids.
    uint8_t weapon = (uint8_t)choice_index(key);
    if(network_logged_in) {
        struct ChangeWeaponPacket change = {local_player_id, weapon};
        network_send_packet(&change);
    } else {
        // pending_team was set by team_choice, which is why the team has to be chosen before the
        // weapon during a join.
        send_join(pending_team, weapon);
    }
    screen_state = SCREEN_NONE;
}

// Keyboard ------------------------------------------------------------------

static bool key_is_tool(int key, int last) {
    return key >= BINDING_TOOL1 && key <= last;
}

static void tool_select(int key) {
    static const uint8_t tools[4] = {ITEM_SPADE, ITEM_BLOCK, ITEM_GUN, ITEM_GRENADE};
    struct player* p = local();
    uint8_t tool = tools[choice_index(key)];
    // Choosing the held tool again must not go further: it would make the previous tool equal to
    // the held one, and last_tool would then have nothing to return to.
    if(p->held_item == tool)
        return;
    local_player_previous_tool = p->held_item;
    p->held_item = tool;
    hud_play_local(&sound_switch);
    hud_toolbar_show(p);
}

// Swaps the held tool with the previous one, so a second use brings the first tool back.
static void last_tool(void) {
    struct player* p = local();
    uint8_t held = p->held_item;
    p->held_item = local_player_previous_tool;
    local_player_previous_tool = held;
    hud_toolbar_show(p);
}

// The setting stays within 0..10 and the sound module gets tenths of it, so 7 plays at 0.7. At
// either end the value stands still but the chat line still appears.
static void volume_change(int step) {
    int volume = settings.volume + step;
    settings.volume = volume > 10 ? 10 : volume < 0 ? 0 : volume;
    sound_volume(settings.volume * 0.1F);
    char line[32];
    snprintf(line, sizeof(line), "Volume: %i", settings.volume);
    chat_add(0, 0x0000FF, line);
}

static void exit_prompt_toggle(void) {
    exit_confirm = !exit_confirm;
    window_mousemode(exit_confirm ? 1 : 0);
    // Must follow the mode change, so that the stored position is the one the cursor has in its
    // new mode.
    hud_ingame_cursor_taken();
}

static void exit_game(void) {
    // Leaving the match leaves the server too, so the browser does not sit
    // on a live connection.
    network_disconnect();
    hud_change(&hud_serverlist);
}

static void camera_debug_teleport(void) {
    log_debug("%f,%f,%f,%f,%f", camera_x, camera_y, camera_z, camera_rot_y, camera_rot_x);
    local()->pos = {256.0F, 63.0F, 256.0F};
}

static bool color_key(int key) {
    return key == BINDING_CUBE_COLOR_UP || key == BINDING_CUBE_COLOR_DOWN || key == BINDING_CUBE_COLOR_LEFT ||
           key == BINDING_CUBE_COLOR_RIGHT;
}

// The rows that work whatever the player holds; true when one acted.
static bool keyboard_general(int key) {
    // The order of the rows matters where one key has two meanings. A row whose extra condition
    // fails lets the key fall through, in the end to keyboard_play, as the camera keys do while
    // connected.
    if(key == BINDING_QUIT_GAME) {
        exit_prompt_toggle();
    } else if(key >= BINDING_CAMERA1 && key <= BINDING_CAMERA4 && !network_connected) {
        // The camera keys map onto the views by offset, so both sets of ids must run in the same
        // order without gaps.
        camera_mode = (uint8_t)(VIEW_OVERVIEW + (key - BINDING_CAMERA1));
    } else if(key == BINDING_SNEAK && !network_connected) {
        camera_debug_teleport();
    } else if(key == BINDING_LAST_TOOL) {
        last_tool();
    } else if(key == BINDING_VOLUME_UP || key == BINDING_VOLUME_DOWN) {
        volume_change(key == BINDING_VOLUME_UP ? 1 : -1);
    } else if(key == BINDING_CHAT_COMMAND) {
        hud_chat_open(1, "/");
    } else if(key == BINDING_CHAT_GLOBAL) {
        hud_chat_open(1, "");
    } else if(key == BINDING_NO && exit_confirm) {
        exit_confirm = 0;
        window_mousemode(0);
        hud_ingame_cursor_taken();
    } else if(key == BINDING_YES && exit_confirm) {
        // This row stands before the plain BINDING_YES row below, which opens team chat; the other
        // way round the prompt could never be answered with yes.
        exit_game();
    } else if(key == BINDING_YES) {
        hud_chat_open(2, "");
    } else {
        return false;
    }
    return true;
}

// The rows of the tools, the choices and the colour pick, after the general
// ones.
static void keyboard_play(int key) {
    // The same number keys serve three purposes, told apart by screen_state: the first one takes
    // the spade, the first team or the first weapon. The choices stop at BINDING_TOOL3 because
    // they have three entries. As one chain, it handles each release once, so the key that opens a
    // choice does not close it in the same event.
    struct player* p = local();
    bool first_person = camera_mode == VIEW_FIRST_PERSON;
    if(color_key(key) && first_person && p->held_item == ITEM_BLOCK) {
        palette_step(key);
        network_send_color();
    } else if(key == BINDING_RELOAD && first_person && p->held_item == ITEM_GUN) {
        gun_start_reload();
    } else if(key_is_tool(key, BINDING_TOOL4) && screen_state == SCREEN_NONE && first_person) {
        tool_select(key);
    } else if(key == BINDING_CHANGE_TEAM && screen_state == SCREEN_NONE) {
        screen_state = SCREEN_TEAM_SELECT;
    } else if(key == BINDING_CHANGE_WEAPON && screen_state == SCREEN_NONE) {
        screen_state = SCREEN_GUN_SELECT;
    } else if((key_is_tool(key, BINDING_TOOL3) || key == BINDING_CHANGE_TEAM) &&
              screen_state == SCREEN_TEAM_SELECT) {
        team_choice(key);
    } else if((key_is_tool(key, BINDING_TOOL3) || key == BINDING_CHANGE_WEAPON) &&
              screen_state == SCREEN_GUN_SELECT) {
        weapon_choice(key);
    } else if(key == BINDING_CUBE_COLOR_SAMPLE && p->held_item == ITEM_BLOCK) {
        color_pick();
    }
}

void hud_ingame_keyboard(int key, int action, int mods, int raw_key) {
    // The chat needs presses and repeats as well, for its paste chord and a held backspace, so it
    // comes before the release test. The key that opens the line has already been released by then
    // and types nothing into it.
    if(chat_input_mode != 0) {
        hud_chat_keyboard(key, action, mods, raw_key);
        return;
    }
    // Keys act when they are let go, so holding one does nothing yet.
    if(action != 0)
        return;
    if(!keyboard_general(key))
        keyboard_play(key);
}

// Followed player -----------------------------------------------------------

// Steps the followed id by +1 or -1 (wrapping) to the next player the
// follow camera may show; stays put when there is none.
static void follow_step(int direction) {
    int id = camera_follow_id;
    for(int tries = 0; tries < PLAYER_SLOTS; tries++) {
        // Adding PLAYER_SLOTS keeps the sum from going negative: from id 0 a step of -1 gives
        // PLAYER_SLOTS - 1. The last try comes back to the starting id, so the loop ends even when
        // nobody qualifies.
        id = (id + direction + PLAYER_SLOTS) % PLAYER_SLOTS;
        if(player_followable(&players[id])) {
            camera_follow_id = id;
            return;
        }
    }
}

// Jumps to the living, followable player closest to the camera, leaving out the one followed now.
// Squared distances are enough for comparing; on a tie the lower id stays, and with no candidate
// the followed id is unchanged.
static void follow_nearest(void) {
    int best = -1;
    float best_d2 = 0.0F;
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        const struct player* q = &players[id];
        if(id == camera_follow_id || !q->alive || !player_followable(q))
            continue;
        float dx = q->pos.x - camera_x, dy = q->pos.y - camera_y, dz = q->pos.z - camera_z;
        float d2 = dx * dx + dy * dy + dz * dz;
        if(best < 0 || d2 < best_d2) {
            best = id;
            best_d2 = d2;
        }
    }
    if(best >= 0)
        camera_follow_id = best;
}

// Mouse buttons ---------------------------------------------------------------

static void grenade_throw(struct player* p, float now) {
    // The caller has checked that a grenade is left, so the count cannot wrap below zero.
    local_player_grenades--;
    struct PacketGrenade g = {};
    g.player_id = local_player_id;
    struct packet_vec3 velocity = {0.0F, 0.0F, 0.0F};
    // The fuse burns from the press, when left_press set primary_start. Pin pulled at 10.0 and
    // thrown at 11.2 leaves 10.0 + 3.0 - 11.2 = 1.8 seconds. Held for the whole fuse or longer,
    // the packet keeps fuse 0 and no velocity.
    if(p->primary_start - now > -HUD_GRENADE_FUSE) {
        g.fuse = p->primary_start + HUD_GRENADE_FUSE - now;
        velocity = {p->orientation.x + p->velocity.x, p->orientation.y + p->velocity.y,
                    p->orientation.z + p->velocity.z};
    }
    g.pos = packet_point_to_map({p->pos.x, p->pos.y, p->pos.z});
    g.velocity = packet_vector_to_map(velocity);
    // The id sits in front of the payload because network_dispatch reads a whole packet, while
    // network_send gets the id as its own argument and the payload from the second byte on.
    uint8_t packet[1 + PACKET_PAYLOAD_MAX];
    packet[0] = PACKET_GRENADE;
    size_t length = packet_write(&g, packet + 1);
    network_send(PACKET_GRENADE, packet + 1, length);
    // The thrower's own grenade takes the same road as everybody else's.
    network_dispatch(packet, length + 1);
    p->tool_raise_time = now;
}

static void left_press(struct player* p, float now) {
    // Set for every tool and in every view, as grenade_throw later measures the fuse from it.
    p->primary_start = now;
    if(camera_mode == VIEW_FIRST_PERSON && p->held_item == ITEM_GUN) {
        if(gun_reloading)
            gun_cancel_reload();
        if(local_player_magazine == 0 && now - p->tool_raise_time >= HUD_TOOL_LOCK) {
            hud_play_local(&sound_empty);
            notice_show("RELOAD", 0.4F);
        }
    } else if(camera_mode == VIEW_FOLLOW) {
        follow_step(-1);
    }
}

static void left_button(int action) {
    struct player* p = local();
    float now = hud_now();
    button_map[0] = action == WINDOW_PRESS;
    // A ready grenade is thrown on release. A press only sounds the pin and goes on to left_press,
    // which starts the fuse.
    if(camera_mode == VIEW_FIRST_PERSON && now - p->tool_raise_time >= HUD_TOOL_LOCK &&
       p->held_item == ITEM_GRENADE && local_player_grenades != 0) {
        if(action == WINDOW_RELEASE) {
            grenade_throw(p, now);
            return;
        }
        hud_play_local(&sound_pin);
    }
    if(action == WINDOW_PRESS)
        left_press(p, now);
}

bool hud_build_target(struct block_pick* pick) {
    if(!camera_block_pick(0, pick) || pick->y <= 1)
        return false;
    // Compared as squares, so the limit is just under 5 blocks: offsets of 3, 4 and 0 give 25 and
    // are refused. The camera's distance and the player's own reach must both allow the cell.
    float dx = pick->x - camera_x, dy = pick->y - camera_y, dz = pick->z - camera_z;
    // The server also measures from the player's position.
    return dx * dx + dy * dy + dz * dz < HUD_BUILD_REACH2 &&
           tool_block_in_reach(&players[local_player_id], pick->x, pick->y, pick->z);
}

// Writes the cell only on success, so right_press can pass blockline_start directly without a
// failed pick spoiling it.
static bool build_target(int32_t cell[3]) {
    struct block_pick pick;
    if(!hud_build_target(&pick))
        return false;
    cell[0] = pick.x;
    cell[1] = pick.y;
    cell[2] = pick.z;
    return true;
}

static void blockline_finish(struct player* p, float now) {
    int32_t end[3];
    if(!blockline_active || p->held_item != ITEM_BLOCK || !build_target(end))
        return;
    struct packet_block start = packet_block_to_map({blockline_start[0], blockline_start[1], blockline_start[2]});
    struct packet_block stop = packet_block_to_map({end[0], end[1], end[2]});
    // Only the number of cells is needed here, so no array is passed for them. Both ends are
    // already in map axes, the ones the packet carries.
    int n = map_cube_line(start.x, start.y, start.z, stop.x, stop.y, stop.z, nullptr);
    // A line is sent whole or not at all. With 10 blocks, a line of 4 leaves 6, while a line of 12
    // sends nothing and costs nothing; the test also keeps the subtraction from wrapping. The tool
    // lock restarts in both cases.
    if(n <= local_player_blocks) {
        struct PacketBlockLine line = {local_player_id, start, stop};
        network_send_packet(&line);
        local_player_blocks = (uint8_t)(local_player_blocks - n);
    }
    p->tool_raise_time = now;
}

static void right_press(struct player* p, float now) {
    if(p->held_item == ITEM_GUN) {
        // Hold to aim: the sights stay up while the button is down.
        if(settings.scope_hold)
            p->buttons |= BUTTON_SECONDARY;
        else
            p->buttons ^= BUTTON_SECONDARY;
        // No aiming while the tool bar shows a switch.
        if(p->toolbar_visible)
            p->buttons &= ~BUTTON_SECONDARY;
    }
    // Cleared before the new pick, so a press that finds no place to build cannot leave an older
    // line active.
    blockline_active = 0;
    if(p->held_item == ITEM_BLOCK && now - p->tool_raise_time >= HUD_TOOL_LOCK && build_target(blockline_start))
        blockline_active = 1;
    p->secondary_start = now;
    if(camera_mode == VIEW_FOLLOW)
        follow_step(1);
}

static void right_button(int action) {
    struct player* p = local();
    float now = hud_now();
    button_map[1] = action == WINDOW_PRESS;
    if(action == WINDOW_PRESS) {
        right_press(p, now);
    } else {
        // Only hold-to-aim ends with the release; when the button toggles, the sights stay until
        // the next press.
        if(settings.scope_hold && p->held_item == ITEM_GUN)
            p->buttons &= ~BUTTON_SECONDARY;
        // Has to run before the flag is cleared, since it builds only while a line is active.
        blockline_finish(p, now);
        blockline_active = 0;
    }
}

void hud_ingame_mouseclick(int button, int action, int mods) {
    (void)mods;
    if(button == WINDOW_MOUSE_LMB) {
        left_button(action);
    } else if(button == WINDOW_MOUSE_RMB) {
        right_button(action);
    } else if(button == WINDOW_MOUSE_MMB) {
        button_map[2] = action == WINDOW_PRESS;
        if(action == WINDOW_PRESS && camera_mode == VIEW_FOLLOW)
            follow_nearest();
    }
}

// Wheel -------------------------------------------------------------------------

static bool tool_available(uint8_t tool) {
    switch(tool) {
    case ITEM_BLOCK:
        return local_player_blocks > 0;
    case ITEM_GUN:
        // An empty magazine does not rule the gun out as long as the reserve can refill it.
        return local_player_magazine + local_player_reserve != 0;
    case ITEM_GRENADE:
        return local_player_grenades > 0;
    default:
        return true;
    }
}

// The first available tool of the list, or `last` unchecked.
static uint8_t first_available(const uint8_t* tools, int count, uint8_t last) {
    for(int k = 0; k < count; k++)
        if(tool_available(tools[k]))
            return tools[k];
    return last;
}

// Upwards the wheel goes spade, grenade, gun, block and back to the spade. An empty tool is passed
// over: from the gun with no blocks left the next is the spade.
static uint8_t wheel_up(uint8_t held) {
    static const uint8_t from_spade[] = {ITEM_GRENADE};
    static const uint8_t from_gun[] = {ITEM_BLOCK};
    static const uint8_t from_grenade[] = {ITEM_GUN};
    switch(held) {
    case ITEM_SPADE:
        return first_available(from_spade, 1, ITEM_GUN);
    case ITEM_BLOCK:
        return ITEM_SPADE;
    case ITEM_GUN:
        return first_available(from_gun, 1, ITEM_SPADE);
    default:
        return first_available(from_grenade, 1, ITEM_BLOCK);
    }
}

// The reverse round: spade, block, gun, grenade, spade. Each list holds all the tools still ahead,
// so several empty ones can be skipped at once, and it ends on the spade, which is always
// available. With everything else used up the spade stays in hand.
static uint8_t wheel_down(uint8_t held) {
    static const uint8_t from_spade[] = {ITEM_BLOCK, ITEM_GUN, ITEM_GRENADE};
    static const uint8_t from_block[] = {ITEM_GUN, ITEM_GRENADE};
    static const uint8_t from_gun[] = {ITEM_GRENADE};
    switch(held) {
    case ITEM_SPADE:
        return first_available(from_spade, 3, ITEM_SPADE);
    case ITEM_BLOCK:
        return first_available(from_block, 2, ITEM_SPADE);
    case ITEM_GUN:
        return first_available(from_gun, 1, ITEM_SPADE);
    default:
        return ITEM_SPADE;
    }
}

void hud_ingame_mousescroll(double yoffset) {
    // A zero offset has to be dropped here, as the test further down would take it for a step
    // down.
    if(camera_mode != VIEW_FIRST_PERSON || yoffset == 0.0)
        return;
    struct player* p = local();
    // Only the first notch of a run records the previous tool. Rolling from spade over block to
    // gun while the bar shows keeps the spade, so last_tool returns to where the run began.
    if(!p->toolbar_visible)
        local_player_previous_tool = p->held_item;
    p->held_item = yoffset > 0.0 ? wheel_up(p->held_item) : wheel_down(p->held_item);
    hud_play_local(&sound_switch);
    hud_toolbar_show(p);
}

// Cursor ------------------------------------------------------------------------

void hud_ingame_cursor_taken(void) {
    window_mouseloc(&mouse_previous_x, &mouse_previous_y);
}

// Turns absolute positions into steps: from (400, 300) to (410, 295) the view gets 10 and -5.
void hud_ingame_mouselocation(double x, double y) {
    int dx = (int)(x - mouse_previous_x);
    int dy = (int)(y - mouse_previous_y);
    mouse_previous_x = x;
    mouse_previous_y = y;
    // The released cursor moves freely over the prompt; following it keeps
    // the view from jumping when the prompt closes.
    if(exit_confirm)
        return;
    camera_mouse_look(dx, dy);
}
