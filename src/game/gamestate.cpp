#include "gamestate.h"

#include <cmath>

struct gamestate_record gamestate;

const struct packet_vec3 gamestate_position_unknown = {NAN, NAN, NAN};

// A server may leave a team's name empty (or not have sent it yet): the
// team is then named by its number rather than by nothing.
const char* gamestate_team_name(int team) {
    if(team == TEAM_FIRST)
        return gamestate.team_1.name[0] ? gamestate.team_1.name : "Team 1";
    if(team == TEAM_SECOND)
        return gamestate.team_2.name[0] ? gamestate.team_2.name : "Team 2";
    return "Spectator";
}

bool gamestate_team_color(int team, uint32_t* color) {
    const struct gamestate_team* t =
        team == TEAM_FIRST ? &gamestate.team_1 : team == TEAM_SECOND ? &gamestate.team_2 : nullptr;
    if(!t)
        return false;
    *color = (uint32_t)t->red | (uint32_t)t->green << 8 | (uint32_t)t->blue << 16;
    return true;
}
