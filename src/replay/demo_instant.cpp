#include "demo_instant.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera.h"
#include "display.h"
#include "grenade.h"
#include "hud.h"
#include "hud_input.h"
#include "hud_layout.h"
#include "log.h"
#include "match.h"
#include "network.h"
#include "pages.h"
#include "player.h"
#include "tracer.h"
#include "window.h"

// The picture stays on the moment of the kill this long before the match
// comes back.
#define INSTANT_HOLD 0.5

// The samples in time order from head - count, and their bodies and
// grenades, each sample's next to the one before's (wrapping round): the
// rings of bodies and grenades are as long as the samples could fill, so
// the held samples' never overlap.
#define INSTANT_BODIES (DEMO_INSTANT_SAMPLES * DEMO_INSTANT_PLAYERS)
#define INSTANT_GRENADES (DEMO_INSTANT_SAMPLES * DEMO_INSTANT_GRENADES)
static struct {
    struct demo_instant_stored samples[DEMO_INSTANT_SAMPLES];
    struct demo_instant_body bodies[INSTANT_BODIES];
    struct demo_instant_grenade grenades[INSTANT_GRENADES];
} instant_ring;

// The shots, by serial number (the ring slot is serial % DEMO_INSTANT_SHOTS),
// and which shot each live tracer record is (-1: none), with the record's
// creation time when it was taken.
static struct demo_instant_shot instant_shots[DEMO_INSTANT_SHOTS];
static struct {
    long long next; // serial of the next shot
    long long of[TRACER_POOL];
    float created[TRACER_POOL];
} instant_shot_index;

static struct {
    int head;  // the slot the next sample goes to
    int count; // samples held, the oldest at head - count
    double next_due;
    bool linked;       // the last frame saw a connected match
    float death_seen;  // local_player_death_time as last noticed
    bool frozen;       // no samples from the death until alive again
    bool many_warned;  // more players than a sample holds, logged once
    // The last death: the killer's slot and name then, what killed.
    bool death;
    int killer;
    char killer_name[sizeof(player::name)];
    char cause[96];
    double death_clock;
    // The replay.
    bool active;
    double at; // the sampled clock shown
    char banner[128], second[160];
    // A press that ended the replay: its release is swallowed too.
    int swallow_key, swallow_button;
    struct vec3f eye; // where the last picture looked from
} instant = {0, 0, 0.0, false, 0.0F, false, false, false, -1, "", "", 0.0, false, 0.0, "", "", -1, -1, {}};

// Sample i of the held ones in time order, 0 the oldest.
static const struct demo_instant_stored* instant_sample(int i) {
    int slot = (instant.head - instant.count + i + DEMO_INSTANT_SAMPLES) % DEMO_INSTANT_SAMPLES;
    return &instant_ring.samples[slot];
}

static const struct demo_instant_body* instant_body(const struct demo_instant_stored* s, int k) {
    return &instant_ring.bodies[(s->body_first + (uint32_t)k) % INSTANT_BODIES];
}

// The stored sample whole, as the picture takes it.
static void instant_unpack(const struct demo_instant_stored* s, struct demo_instant_sample* out) {
    out->clock = s->clock;
    out->count = s->count;
    out->grenade_count = s->grenade_count;
    for(int k = 0; k < s->count; k++)
        out->bodies[k] = *instant_body(s, k);
    for(int k = 0; k < s->grenade_count; k++)
        out->grenades[k] = instant_ring.grenades[(s->grenade_first + (uint32_t)k) % INSTANT_GRENADES];
}

static void instant_shots_reset(void) {
    instant_shot_index.next = 0;
    for(long long& of : instant_shot_index.of)
        of = -1;
}

void demo_instant_reset(void) {
    instant_shots_reset();
    // An empty ring holds no page: a match leaves almost 2 MiB of samples
    // resident, which the browser and the next match's start do not need.
    pages_zero(&instant_ring, sizeof(instant_ring));
    pages_zero(instant_shots, sizeof(instant_shots));
    instant.head = instant.count = 0;
    instant.next_due = 0.0;
    instant.frozen = false;
    instant.death = false;
    instant.killer = -1;
    instant.death_seen = local_player_death_time;
}

static_assert(sizeof(instant_ring) + sizeof(instant_shots) == DEMO_INSTANT_BYTES, "the size the header states");

struct demo_instant_rings demo_instant_rings(void) {
    return {&instant_ring, sizeof(instant_ring), instant_shots, sizeof(instant_shots)};
}

struct demo_instant_held demo_instant_held(void) {
    if(instant.count == 0)
        return {0, 0.0, 0.0};
    return {instant.count, instant_sample(0)->clock, instant_sample(instant.count - 1)->clock};
}

// Sampling ------------------------------------------------------------------------

static void instant_take_body(struct demo_instant_body* b, const struct player* p, int id, float now) {
    b->pos = p->pos;
    b->smooth_pos = p->smooth_pos;
    // A body placed this frame (a spawn) is smoothed from nowhere: it
    // stands where it is.
    float dx = p->smooth_pos.x - p->pos.x, dy = p->smooth_pos.y - p->pos.y, dz = p->smooth_pos.z - p->pos.z;
    if(!(dx * dx + dy * dy + dz * dz <= 4.0F))
        b->smooth_pos = p->pos;
    b->orientation = p->orientation;
    b->orientation_lagged = p->orientation_lagged;
    b->raise_age = now - p->tool_raise_time;
    b->switch_age = now - p->tool_switch_time;
    b->primary_age = now - p->primary_start;
    b->swing_age = now - p->spade_swing_time;
    b->id = (uint8_t)id;
    b->team = p->team;
    b->weapon = p->weapon;
    b->held_item = p->held_item;
    b->alive = p->alive;
    b->input = p->input;
    b->buttons = p->buttons;
    b->spade_swinging = p->spade_swinging;
    b->spade_swing_kind = p->spade_swing_kind;
    b->block_color = p->block_color;
}

static void instant_take(double clock) {
    struct demo_instant_stored* s = &instant_ring.samples[instant.head];
    // The places after the newest sample's bodies and grenades.
    const struct demo_instant_stored* last = instant.count ? instant_sample(instant.count - 1) : nullptr;
    s->clock = clock;
    s->count = 0;
    s->body_first = last ? (last->body_first + last->count) % INSTANT_BODIES : 0;
    s->grenade_first = last ? (last->grenade_first + last->grenade_count) % INSTANT_GRENADES : 0;
    float now = (float)clock;
    for(int id = 0; id < PLAYER_SLOTS; id++) {
        const struct player* p = &players[id];
        if(!p->connected || p->team == TEAM_SPECTATORS)
            continue;
        if(s->count == DEMO_INSTANT_PLAYERS) {
            if(!instant.many_warned)
                log_warn("more than %d players in the match: the instant replay keeps the first %d",
                         DEMO_INSTANT_PLAYERS, DEMO_INSTANT_PLAYERS);
            instant.many_warned = true;
            break;
        }
        instant_take_body(&instant_ring.bodies[(s->body_first + s->count++) % INSTANT_BODIES], p, id, now);
    }
    s->grenade_count = 0;
    for(const struct grenade& g : grenades)
        if(g.active && s->grenade_count < DEMO_INSTANT_GRENADES)
            instant_ring.grenades[(s->grenade_first + s->grenade_count++) % INSTANT_GRENADES] = {g.pos, g.velocity};
    instant.head = (instant.head + 1) % DEMO_INSTANT_SAMPLES;
    instant.count = std::min(instant.count + 1, DEMO_INSTANT_SAMPLES);
}

static struct demo_instant_shot* instant_shot(long long serial) {
    bool held = serial >= 0 && serial < instant_shot_index.next && serial >= instant_shot_index.next - DEMO_INSTANT_SHOTS;
    return held ? &instant_shots[serial % DEMO_INSTANT_SHOTS] : nullptr;
}

// The live tracer pool against what was noted of it: a record that came
// alive (or was reused) is a new shot, one that went is a shot ended.
static void instant_take_shots(double clock) {
    for(int i = 0; i < TRACER_POOL; i++) {
        const struct tracer* t = &tracers[i];
        long long* of = &instant_shot_index.of[i];
        bool same = *of >= 0 && t->active && instant_shot_index.created[i] == t->created;
        if(*of >= 0 && !same) {
            if(struct demo_instant_shot* gone = instant_shot(*of))
                gone->ended = clock;
            *of = -1;
        }
        if(!t->active || same)
            continue;
        struct demo_instant_shot* s = &instant_shots[instant_shot_index.next % DEMO_INSTANT_SHOTS];
        // Where it was when it was made: it may have flown a step since.
        float back = 32.0F * (float)(clock - t->created);
        s->pos = {t->pos.x - t->velocity.x * back, t->pos.y - t->velocity.y * back, t->pos.z - t->velocity.z * back};
        s->velocity = t->velocity;
        s->created = t->created;
        s->ended = INFINITY;
        s->kind = t->kind;
        *of = instant_shot_index.next++;
        instant_shot_index.created[i] = t->created;
    }
}

int demo_instant_shots_at(double clock, struct tracer* out, int capacity) {
    int n = 0;
    long long first = std::max(0LL, instant_shot_index.next - DEMO_INSTANT_SHOTS);
    for(long long serial = first; serial < instant_shot_index.next && n < capacity; serial++) {
        const struct demo_instant_shot* s = &instant_shots[serial % DEMO_INSTANT_SHOTS];
        double age = clock - s->created;
        if(age < 0.0 || age > 0.5 || clock >= s->ended)
            continue;
        float ahead = 32.0F * (float)age;
        struct tracer* t = &out[n++];
        t->pos = {s->pos.x + s->velocity.x * ahead, s->pos.y + s->velocity.y * ahead, s->pos.z + s->velocity.z * ahead};
        t->velocity = s->velocity;
        t->kind = s->kind;
        t->created = (float)s->created;
        t->active = 1;
    }
    return n;
}

// A death the handlers announced since the last frame: who killed, and the
// samples from here on are kept as they are.
static void instant_note_death(double clock) {
    instant.death_seen = local_player_death_time;
    instant.death = true;
    instant.frozen = true;
    instant.death_clock = clock;
    int k = local_player_killer;
    instant.killer = k >= 0 && k < PLAYER_SLOTS && k != local_player_id ? k : -1;
    snprintf(instant.killer_name, sizeof(instant.killer_name), "%s", instant.killer >= 0 ? players[k].name : "");
    snprintf(instant.cause, sizeof(instant.cause), "%s", local_player_death_text);
}

void demo_instant_frame(double clock) {
    bool linked = network_connected && !network_map_loading && !network_playback();
    if(!linked) {
        // Another connection or another map: nothing of this one applies.
        if(instant.linked || instant.count)
            demo_instant_reset();
        instant.linked = false;
        return;
    }
    if(!instant.linked)
        demo_instant_reset();
    instant.linked = true;
    if(local_player_death_time != instant.death_seen) {
        // Killed again after a respawn while watching: the replay of the
        // death before is over.
        demo_instant_stop();
        instant_note_death(clock);
    }
    if(instant.frozen && !instant.active && players[local_player_id].alive)
        instant.frozen = false;
    if(instant.frozen)
        return;
    instant_take_shots(clock);
    if(clock < instant.next_due)
        return;
    const double period = 1.0 / DEMO_INSTANT_RATE;
    // Slower frames than the rate: one sample a frame, the pace from here.
    instant.next_due = instant.next_due + period > clock ? instant.next_due + period : clock + period;
    instant_take(clock);
}

// Starting and stopping -------------------------------------------------------------

static const struct demo_instant_body* instant_body_of(const struct demo_instant_stored* s, int id) {
    for(int i = 0; i < s->count; i++)
        if(instant_body(s, i)->id == id)
            return instant_body(s, i);
    return nullptr;
}

static bool instant_refuse(const char* why) {
    log_info("%s", why);
    notice_show(why, 3.0F);
    return false;
}

bool demo_instant_start(void) {
    if(instant.active || network_playback() || !instant.linked)
        return false;
    const struct player* self = &players[local_player_id];
    if(!instant.death || self->alive)
        return instant_refuse("Nothing to replay: the replay shows your last death while you wait to respawn");
    if(instant.killer < 0)
        return instant_refuse("Nothing to replay: no other player killed you");
    const struct player* k = &players[instant.killer];
    if(!k->connected || strcmp(k->name, instant.killer_name) != 0)
        return instant_refuse("Nothing to replay: the player who killed you has left");
    // From the first sample of the last seconds with the killer alive in it
    // (not before the killer had spawned).
    int first = -1;
    for(int i = 0; i < instant.count && first < 0; i++) {
        const struct demo_instant_stored* s = instant_sample(i);
        if(s->clock >= instant.death_clock - DEMO_INSTANT_SECONDS && s->clock <= instant.death_clock
           && instant_body_of(s, instant.killer) && instant_body_of(s, instant.killer)->alive)
            first = i;
    }
    if(first < 0)
        return instant_refuse("Nothing to replay: nothing was seen before this death");
    instant.at = instant_sample(first)->clock;
    instant.active = true;
    instant.swallow_key = instant.swallow_button = -1;
    log_info("Instant replay of the death by %s", instant.killer_name);
    return true;
}

bool demo_instant_active(void) {
    return instant.active;
}

void demo_instant_stop(void) {
    if(!instant.active)
        return;
    instant.active = false;
    instant.banner[0] = instant.second[0] = '\0';
    // The cursor moved meanwhile: the live view turns from where it is now.
    hud_ingame_cursor_taken();
    log_info("Back to the match");
}

double demo_instant_before_kill(void) {
    return instant.active ? std::max(0.0, instant.death_clock - instant.at) : 0.0;
}

const char* demo_instant_banner(void) {
    return instant.banner;
}

const char* demo_instant_banner_second(void) {
    return instant.second;
}

int demo_instant_killer(void) {
    return instant.active ? instant.killer : -1;
}

// The picture ---------------------------------------------------------------------

// The last sample at or before the clock (the first when all are later), in
// time order.
static int instant_sample_at(double clock) {
    int lo = 0, hi = instant.count - 1;
    while(lo < hi) {
        int mid = (lo + hi + 1) / 2;
        if(instant_sample(mid)->clock <= clock)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

static struct vec3f instant_lerp(struct vec3f a, struct vec3f b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

static float instant_distance2(struct vec3f a, struct vec3f b) {
    float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return dx * dx + dy * dy + dz * dz;
}

// A body between its places in two neighbouring samples. A jump (a spawn)
// is not blended: the body is where the earlier sample has it.
static void instant_blend(struct demo_instant_body* b, const struct demo_instant_body* next, float t) {
    if(!(instant_distance2(b->pos, next->pos) <= 4.0F))
        return;
    b->pos = instant_lerp(b->pos, next->pos, t);
    b->smooth_pos = instant_lerp(b->smooth_pos, next->smooth_pos, t);
    struct vec3f o = instant_lerp(b->orientation, next->orientation, t);
    float length = sqrtf(o.x * o.x + o.y * o.y + o.z * o.z);
    if(length > 1e-3F)
        b->orientation = {o.x / length, o.y / length, o.z / length};
    b->orientation_lagged = instant_lerp(b->orientation_lagged, next->orientation_lagged, t);
}

bool demo_instant_pose(double clock, struct demo_instant_sample* out) {
    if(instant.count == 0)
        return false;
    int later = instant_sample_at(clock) + 1;
    const struct demo_instant_stored* a = instant_sample(later - 1);
    instant_unpack(a, out);
    out->clock = clock;
    if(later >= instant.count || a->clock > clock)
        return true;
    const struct demo_instant_stored* b = instant_sample(later);
    // Samples apart by more than a slow frame (the pause while dead) are
    // not blended across.
    double span = b->clock - a->clock;
    if(!(span > 0.0 && span <= 0.25))
        return true;
    float t = (float)((clock - a->clock) / span);
    t = std::min(1.0F, std::max(0.0F, t));
    for(int k = 0; k < out->count; k++)
        for(int n = 0; n < b->count; n++)
            if(instant_body(b, n)->id == out->bodies[k].id)
                instant_blend(&out->bodies[k], instant_body(b, n), t);
    return true;
}

struct vec3f demo_instant_eye(void) {
    return instant.eye;
}

// The live records while the picture borrows them.
static struct player instant_live[PLAYER_SLOTS];

static void instant_put_body(struct player* p, const struct demo_instant_body* b, float now) {
    p->pos = b->pos;
    p->smooth_pos = b->smooth_pos;
    p->orientation = b->orientation;
    p->orientation_lagged = b->orientation_lagged;
    p->tool_raise_time = now - b->raise_age;
    p->tool_switch_time = now - b->switch_age;
    p->primary_start = now - b->primary_age;
    p->spade_swing_time = now - b->swing_age;
    p->team = b->team;
    p->weapon = b->weapon;
    p->held_item = b->held_item;
    p->alive = b->alive;
    p->input = b->input;
    p->buttons = b->buttons;
    p->spade_swinging = b->spade_swinging;
    p->spade_swing_kind = b->spade_swing_kind;
    p->block_color = b->block_color;
    p->connected = 1;
}

// A slot nobody uses now nor in the sample: the local player's sampled
// body is drawn there, as anyone else's (the local slot is the live
// player's, drawn in first person or not at all).
static int instant_stand_in(const struct demo_instant_sample* s) {
    for(int id = PLAYER_SLOTS - 1; id >= 0; id--) {
        if(id == local_player_id || players[id].connected)
            continue;
        bool sampled = false;
        for(int i = 0; i < s->count && !sampled; i++)
            sampled = s->bodies[i].id == id;
        if(!sampled)
            return id;
    }
    return -1;
}

// The players as the sample has them, in place of the live ones; the
// killer's sampled body, or null when the sample lacks it.
static const struct player* instant_borrow(const struct demo_instant_sample* s) {
    memcpy(instant_live, players, sizeof(instant_live));
    int stand_in = instant_stand_in(s);
    for(int id = 0; id < PLAYER_SLOTS; id++)
        if(id != local_player_id)
            players[id].connected = 0;
    float now = (float)player_clock();
    const struct player* killer = nullptr;
    for(int i = 0; i < s->count; i++) {
        const struct demo_instant_body* b = &s->bodies[i];
        int slot = b->id == local_player_id ? stand_in : b->id;
        if(slot < 0)
            continue;
        instant_put_body(&players[slot], b, now);
            if(b->id == instant.killer)
            killer = &players[slot];
    }
    return killer;
}

// The live tracers and grenades while the picture borrows them.
static struct tracer instant_live_tracers[TRACER_POOL];
static struct grenade instant_live_grenades[GRENADE_TABLE];

// The pool and the table are their modules'; they are handed back
// untouched before anything else of the frame reads them.
static void instant_borrow_flying(const struct demo_instant_sample* s) {
    memcpy(instant_live_tracers, tracers, sizeof(instant_live_tracers));
    memset(tracers, 0, sizeof(instant_live_tracers));
    demo_instant_shots_at(instant.at, tracers, TRACER_POOL);
    memcpy(instant_live_grenades, grenades, sizeof(instant_live_grenades));
    memset(grenades, 0, sizeof(instant_live_grenades));
    for(int k = 0; k < s->grenade_count; k++) {
        grenades[k].active = 1;
        grenades[k].pos = s->grenades[k].pos;
        grenades[k].velocity = s->grenades[k].velocity;
    }
}

static void instant_give_back(void) {
    memcpy(players, instant_live, sizeof(instant_live));
    memcpy(tracers, instant_live_tracers, sizeof(instant_live_tracers));
    memcpy(grenades, instant_live_grenades, sizeof(instant_live_grenades));
}

// The killer's sampled body while the picture is drawn (null: none).
static const struct player* instant_eyes;

// The killer's tool in first person, drawn as the local player's is: the
// killer's body stands in the local slot for the one call.
static void instant_draw_killer_tool(void) {
    if(!instant_eyes)
        return;
    static struct player local;
    struct player* self = &players[local_player_id];
    local = *self;
    float height = local_player_body_height;
    *self = *instant_eyes;
    self->connected = 1;
    local_player_body_height = instant_eyes->smooth_pos.y;
    player_draw_local(true);
    *self = local;
    local_player_body_height = height;
}

struct instant_camera {
    uint8_t mode;
    float x, y, z, rot_x, rot_y;
};

static void instant_banner_text(void) {
    snprintf(instant.banner, sizeof(instant.banner), "%s", instant.cause[0] ? instant.cause : "Killed");
    int before = (int)std::ceil(std::max(0.0, instant.death_clock - instant.at));
    snprintf(instant.second, sizeof(instant.second), "Replay through %s's eyes: %d s before the kill%s  (any key: back)",
             instant.killer_name, before, players[local_player_id].alive ? ", you are back in the match" : "");
}

void demo_instant_draw(float dt) {
    if(!instant.active)
        return;
    if(!network_connected || network_map_loading || hud_active != &hud_ingame || instant.count == 0) {
        demo_instant_stop();
        return;
    }
    static struct demo_instant_sample pose;
    demo_instant_pose(instant.at, &pose);
    const struct demo_instant_sample* s = &pose;
    struct instant_camera live = {camera_mode, camera_x, camera_y, camera_z, camera_rot_x, camera_rot_y};
    instant_banner_text();
    const struct player* killer = instant_borrow(s);
    instant_borrow_flying(s);
    if(killer) {
        camera_mode = VIEW_FIRST_PERSON;
        camera_look_as(killer);
        camera_x = killer->smooth_pos.x;
        camera_y = killer->smooth_pos.y + player_eye_offset(killer);
        camera_z = killer->smooth_pos.z;
        display_still_hide_player(instant.killer);
        instant.eye = {camera_x, camera_y, camera_z};
    }
    instant_eyes = killer;
    display_still_draw_also(instant_draw_killer_tool);
    display_still(dt, true);
    display_still_draw_also(nullptr);
    instant_eyes = nullptr;
    display_still_hide_player(-1);
    instant_give_back();
    camera_mode = live.mode;
    camera_x = live.x, camera_y = live.y, camera_z = live.z;
    camera_rot_x = live.rot_x, camera_rot_y = live.rot_y;
    // The picture placed the listener at the killer's eyes: the sounds of
    // the live match are heard from the live view.
    camera_publish();
    hud_banner_render(instant.banner, instant.second);
    instant.at += dt;
    if(instant.at > instant.death_clock + INSTANT_HOLD)
        demo_instant_stop();
}

// Input -----------------------------------------------------------------------------

bool demo_instant_real_key(int key, int action) {
    int what = window_convert_action(action);
    if(!instant.active) {
        if(what == WINDOW_RELEASE && key == instant.swallow_key) {
            instant.swallow_key = -1;
            return true;
        }
        return false;
    }
    if(what == WINDOW_PRESS) {
        instant.swallow_key = key;
        demo_instant_stop();
        return true;
    }
    // Held keys repeat; a key held from before lets go in the game.
    return what == WINDOW_REPEAT;
}

bool demo_instant_real_button(int button, int action) {
    int what = window_convert_action(action);
    if(!instant.active) {
        if(what == WINDOW_RELEASE && button == instant.swallow_button) {
            instant.swallow_button = -1;
            return true;
        }
        return false;
    }
    if(what == WINDOW_PRESS) {
        instant.swallow_button = button;
        demo_instant_stop();
        return true;
    }
    return false;
}

bool demo_instant_real_motion(void) {
    return instant.active;
}
