/*
 * Applies the rules of both modes to state structs the caller owns; it sends nothing itself, but
 * returns codes that say what happened and fills the state messages. In the ctf half an index is
 * the team an intel belongs to, so a pickup stores a player of the other team in carrier[t], and
 * -1 means nobody. In the tc half each step turns the head counts at a territory into a signed
 * rate, which moves its progress toward capture or back to zero.
 */
#include "sv_mode.h"

#include "sv_rules.h"

void sv_ctf_reset(struct sv_ctf* ctf, const struct packet_vec3 intel[2], const struct packet_vec3 base[2],
                  uint8_t limit) {
    for(int t = 0; t < 2; t++) {
        ctf->score[t] = 0;
        ctf->carrier[t] = -1;
        ctf->intel[t] = intel[t];
        // `intel` moves when a carrier drops it; `home` keeps the starting place for the return
        // after a capture.
        ctf->home[t] = intel[t];
        ctf->base[t] = base[t];
    }
    ctf->limit = limit;
}

int sv_ctf_touch(struct sv_ctf* ctf, int id, int team, struct packet_vec3 pos) {
    // Also keeps `1 - team` a valid index.
    if(team != 0 && team != 1)
        return SV_CTF_NONE;
    int enemy = 1 - team;
    // A carrier can only capture, and may do so while the own team's intel is away.
    if(ctf->carrier[enemy] == id) {
        if(!sv_rules_reaches(pos, ctf->base[team], SV_BASE_REACH))
            return SV_CTF_NONE;
        ctf->carrier[enemy] = -1;
        ctf->intel[enemy] = ctf->home[enemy];
        if(ctf->score[team] < 255)
            ctf->score[team]++;
        return SV_CTF_CAPTURE;
    }
    if(ctf->carrier[enemy] < 0 && sv_rules_reaches(pos, ctf->intel[enemy], SV_INTEL_REACH)) {
        ctf->carrier[enemy] = id;
        return SV_CTF_PICKUP;
    }
    return SV_CTF_NONE;
}

// Returns the team whose intel fell, not the dropper's: a team 0 player carrying intel 1 gives 1.
int sv_ctf_drop(struct sv_ctf* ctf, int id, struct packet_vec3 where) {
    for(int t = 0; t < 2; t++) {
        if(ctf->carrier[t] == id) {
            ctf->carrier[t] = -1;
            ctf->intel[t] = where;
            return t;
        }
    }
    return -1;
}

void sv_ctf_state(const struct sv_ctf* ctf, struct packet_ctf_state* out) {
    *out = {};
    out->team_1_score = ctf->score[0];
    out->team_2_score = ctf->score[1];
    out->capture_limit = ctf->limit;
    // A carrier field of 0 means either player 0 or nobody; these bits tell which. Carriers {-1,
    // 5} give bits 2 and fields 0 and 5.
    out->intels = (uint8_t)((ctf->carrier[0] >= 0 ? 1 : 0) | (ctf->carrier[1] >= 0 ? 2 : 0));
    out->team_1_carrier = (uint8_t)(ctf->carrier[0] >= 0 ? ctf->carrier[0] : 0);
    out->team_2_carrier = (uint8_t)(ctf->carrier[1] >= 0 ? ctf->carrier[1] : 0);
    out->team_1_intel = ctf->intel[0];
    out->team_2_intel = ctf->intel[1];
    out->team_1_base = ctf->base[0];
    out->team_2_base = ctf->base[1];
}

static int8_t sv_tc_rate(const struct sv_territory* t, int team_0, int team_1, int* team) {
    *team = -1;
    if(team_0 > 0 && team_1 > 0)
        return 0; // contested: held still
    if(team_0 == 0 && team_1 == 0)
        return t->progress > 0.0F ? -1 : 0;
    *team = team_0 > 0 ? 0 : 1;
    if(*team == t->owner)
        return t->progress > 0.0F ? -1 : 0; // the owners push the enemy's progress back
    int count = team_0 > 0 ? team_0 : team_1;
    return (int8_t)(count > 3 ? 3 : count);
}

int sv_tc_step(struct sv_tc* tc, int index, int team_0, int team_1, float dt) {
    struct sv_territory* t = &tc->territories[index];
    int team;
    int8_t rate = sv_tc_rate(t, team_0, team_1, &team);
    int result = SV_TC_NONE;
    // Draining never changes the capturer, so leftover progress stays with the side that made it.
    if(rate > 0 && team != t->capturer) {
        // A new side starts from nothing.
        t->capturer = (uint8_t)team;
        t->progress = 0.0F;
        result = SV_TC_CHANGED;
    }
    if(rate != t->rate)
        result = SV_TC_CHANGED;
    t->rate = rate;
    // One player needs 20 s for a full capture; three or more need about 6.7 s.
    t->progress += (float)rate * 0.05F * dt;
    if(t->progress <= 0.0F) {
        t->progress = 0.0F;
        // Clearing the rate here reports the end of draining once; the next step with nobody there
        // computes 0 again and stays quiet.
        if(t->rate < 0) {
            t->rate = 0;
            result = SV_TC_CHANGED;
        }
    }
    if(t->progress >= 1.0F) {
        t->owner = t->capturer;
        t->progress = 0.0F;
        t->rate = 0;
        return SV_TC_CAPTURED;
    }
    return result;
}

bool sv_tc_won(const struct sv_tc* tc, int team) {
    for(int k = 0; k < tc->count; k++)
        if(tc->territories[k].owner != team)
            return false;
    // Without territories the loop finds no objection, so an empty list must not count as won.
    return tc->count > 0;
}

void sv_tc_state(const struct sv_tc* tc, struct packet_tc_state* out) {
    *out = {};
    out->territory_count = (uint8_t)tc->count;
    for(int k = 0; k < tc->count && k < PACKET_TERRITORIES; k++) {
        out->territories[k].pos = tc->territories[k].pos;
        out->territories[k].team = tc->territories[k].owner;
    }
}
