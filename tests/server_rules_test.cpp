// The practice server's rules and objectives as plain functions: damage by
// weapon and body part, falls, grenades, what may be built, intel pick-up,
// capture and drop, territory progress, and the LAN answer's text.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "map.h"
#include "player.h"
#include "sv_map.h"
#include "sv_mode.h"
#include "sv_net.h"
#include "sv_rules.h"

namespace {

TEST(ServerRulesTest, DamageByWeaponAndBodyPart) {
    struct Case {
        int weapon, part, damage;
    } cases[] = {
        {GUN_RIFLE, SV_HIT_HEAD, 100},   {GUN_RIFLE, SV_HIT_TORSO, 49}, {GUN_RIFLE, SV_HIT_ARMS, 33},
        {GUN_RIFLE, SV_HIT_LEGS, 33},    {GUN_SMG, SV_HIT_HEAD, 75},    {GUN_SMG, SV_HIT_TORSO, 29},
        {GUN_SMG, SV_HIT_LEGS, 18},      {GUN_SHOTGUN, SV_HIT_HEAD, 37}, {GUN_SHOTGUN, SV_HIT_TORSO, 27},
        {GUN_SHOTGUN, SV_HIT_ARMS, 16},  {GUN_RIFLE, SV_HIT_SPADE, 80}, {GUN_SHOTGUN, SV_HIT_SPADE, 80},
        {3, SV_HIT_TORSO, 0},            {GUN_RIFLE, 5, 0},             {-1, SV_HIT_HEAD, 0},
    };
    for(const Case& c : cases)
        EXPECT_EQ(sv_rules_hit_damage(c.weapon, c.part), c.damage) << c.weapon << " " << c.part;
    // Two rifle body shots are not a kill, three are; a full shotgun blast
    // to the body is.
    EXPECT_LT(2 * sv_rules_hit_damage(GUN_RIFLE, SV_HIT_TORSO), 100);
    EXPECT_GE(8 * sv_rules_hit_damage(GUN_SHOTGUN, SV_HIT_TORSO), 100);
    EXPECT_EQ(sv_rules_kill_kind(SV_HIT_HEAD), SV_KILL_HEADSHOT);
    EXPECT_EQ(sv_rules_kill_kind(SV_HIT_SPADE), SV_KILL_SPADE);
    EXPECT_EQ(sv_rules_kill_kind(SV_HIT_LEGS), SV_KILL_WEAPON);
}

TEST(ServerRulesTest, FallsHurtOnlyAboveTheHurtingSpeed) {
    EXPECT_EQ(sv_rules_fall_damage(0.0F), 0);
    EXPECT_EQ(sv_rules_fall_damage(0.58F), 0);
    EXPECT_GT(sv_rules_fall_damage(0.6F), 0);
    EXPECT_LT(sv_rules_fall_damage(0.6F), 20);
    EXPECT_LT(sv_rules_fall_damage(0.7F), sv_rules_fall_damage(0.9F));
    EXPECT_EQ(sv_rules_fall_damage(2.0F), 100);
    EXPECT_EQ(sv_rules_fall_damage(NAN), 0);
}

TEST(ServerRulesTest, GrenadesHurtLessFurtherAwayAndNothingBeyondTheRadius) {
    EXPECT_EQ(sv_rules_grenade_damage(0.0F), 100);
    EXPECT_EQ(sv_rules_grenade_damage(0.9F), 100);
    int last = 100;
    for(float d = 1.0F; d < SV_GRENADE_RADIUS; d += 0.5F) {
        int damage = sv_rules_grenade_damage(d);
        EXPECT_GT(damage, 0) << d;
        EXPECT_LE(damage, last) << d;
        last = damage;
    }
    EXPECT_EQ(sv_rules_grenade_damage(SV_GRENADE_RADIUS), 0);
    EXPECT_EQ(sv_rules_grenade_damage(50.0F), 0);
    EXPECT_EQ(sv_rules_grenade_damage(NAN), 0);
}

TEST(ServerRulesTest, BlockRules) {
    EXPECT_TRUE(sv_rules_buildable(0, 0, 0));
    EXPECT_TRUE(sv_rules_buildable(511, 511, 61));
    EXPECT_FALSE(sv_rules_buildable(0, 0, 62)); // the two bottom layers stay
    EXPECT_FALSE(sv_rules_buildable(512, 0, 10));
    EXPECT_FALSE(sv_rules_buildable(0, -1, 10));
    EXPECT_FALSE(sv_rules_buildable(0, 0, -1));
    EXPECT_TRUE(sv_rules_destroyable(61));
    EXPECT_FALSE(sv_rules_destroyable(62));
    // A line costs one block per cell it builds, at most 64.
    EXPECT_EQ(sv_rules_line_cost({10, 10, 10}, {10, 10, 10}), 1);
    EXPECT_EQ(sv_rules_line_cost({10, 10, 10}, {14, 10, 10}), 5);
    EXPECT_EQ(sv_rules_line_cost({10, 10, 10}, {10, 12, 8}), 5);
    EXPECT_EQ(sv_rules_line_cost({0, 0, 0}, {200, 0, 0}), 64);
    EXPECT_EQ(sv_rules_line_cost({10, 10, 10}, {10, 10, 63}), -1);
}

TEST(ServerRulesTest, FloorsAnywhereEvenFarOutsideTheMap) {
    map_init();
    map_set(5, 10, 5, 0x808080); // map z 53
    EXPECT_EQ(sv_map_floor_below(5.5F, 5.5F, 40.0F), 53.0F);
    EXPECT_EQ(sv_map_floor_below(5.5F, 5.5F, -20.0F), 53.0F);
    EXPECT_EQ(sv_map_floor_below(6.5F, 5.5F, 40.0F), 63.0F);
    const float far[][3] = {{-1e30F, 5, 40}, {5, 1e30F, 40}, {5, 5, 1e30F}, {NAN, 5, 40}, {5, 5, NAN}, {512, 5, 40}};
    for(const auto& p : far)
        EXPECT_EQ(sv_map_floor_below(p[0], p[1], p[2]), 63.0F) << p[0] << " " << p[1] << " " << p[2];
}

struct CtfField {
    struct sv_ctf ctf;
    CtfField() {
        struct packet_vec3 intel[2] = {{100, 256, 40}, {400, 256, 40}};
        struct packet_vec3 base[2] = {{80, 256, 40}, {430, 256, 40}};
        sv_ctf_reset(&ctf, intel, base, 3);
    }
};

// A body standing on ground at map height 40 (feet 2.25 below the point).
struct packet_vec3 standing(float x, float y) {
    return {x, y, 40.0F - 2.25F};
}

TEST(ServerRulesTest, IntelIsPickedUpNearItCapturedAtHomeAndDroppedOnDeath) {
    CtfField f;
    // Too far, or the own intel: nothing.
    EXPECT_EQ(sv_ctf_touch(&f.ctf, 3, 0, standing(403, 256)), SV_CTF_NONE);
    EXPECT_EQ(sv_ctf_touch(&f.ctf, 3, 0, standing(100, 256)), SV_CTF_NONE);
    // High above it: nothing.
    EXPECT_EQ(sv_ctf_touch(&f.ctf, 3, 0, {400.5F, 256, 30}), SV_CTF_NONE);
    EXPECT_EQ(sv_ctf_touch(&f.ctf, 3, 0, standing(401.5F, 256)), SV_CTF_PICKUP);
    EXPECT_EQ(f.ctf.carrier[1], 3);
    struct packet_ctf_state s;
    sv_ctf_state(&f.ctf, &s);
    EXPECT_EQ(s.intels, 2);
    EXPECT_EQ(s.team_2_carrier, 3);
    // Nobody else takes a carried intel.
    EXPECT_EQ(sv_ctf_touch(&f.ctf, 4, 0, standing(400, 256)), SV_CTF_NONE);

    // Dropped where the carrier fell, and picked up there again.
    EXPECT_EQ(sv_ctf_drop(&f.ctf, 3, {300, 250, 41}), 1);
    EXPECT_EQ(sv_ctf_drop(&f.ctf, 3, {300, 250, 41}), -1);
    EXPECT_EQ(f.ctf.carrier[1], -1);
    EXPECT_FLOAT_EQ(f.ctf.intel[1].x, 300);
    EXPECT_EQ(sv_ctf_touch(&f.ctf, 4, 0, {300.5F, 250, 41 - 2.25F}), SV_CTF_PICKUP);

    // Home: captured, scored, and the intel goes back to its own base.
    EXPECT_EQ(sv_ctf_touch(&f.ctf, 4, 0, standing(200, 256)), SV_CTF_NONE);
    EXPECT_EQ(sv_ctf_touch(&f.ctf, 4, 0, standing(81, 257)), SV_CTF_CAPTURE);
    EXPECT_EQ(f.ctf.score[0], 1);
    EXPECT_EQ(f.ctf.carrier[1], -1);
    EXPECT_FLOAT_EQ(f.ctf.intel[1].x, 400);
    sv_ctf_state(&f.ctf, &s);
    EXPECT_EQ(s.team_1_score, 1);
    EXPECT_EQ(s.intels, 0);
}

TEST(ServerRulesTest, TerritoriesAreTakenByALoneTeamAndHeldWhenContested) {
    struct sv_tc tc = {};
    tc.count = 2;
    tc.territories[0] = {{100, 100, 40}, 0, 0, 0.0F, 0};
    tc.territories[1] = {{300, 100, 40}, 1, 1, 0.0F, 0};
    // Team 2 alone at team 1's territory: the bar starts for team 2.
    EXPECT_EQ(sv_tc_step(&tc, 0, 0, 1, 0.1F), SV_TC_CHANGED);
    EXPECT_EQ(tc.territories[0].capturer, 1);
    EXPECT_EQ(tc.territories[0].rate, 1);
    EXPECT_NEAR(tc.territories[0].progress, 0.005F, 1e-6);
    // More players go faster (three at most); nothing changes the rate.
    EXPECT_EQ(sv_tc_step(&tc, 0, 0, 5, 1.0F), SV_TC_CHANGED);
    EXPECT_EQ(tc.territories[0].rate, 3);
    EXPECT_EQ(sv_tc_step(&tc, 0, 0, 4, 1.0F), SV_TC_NONE);
    // Contested: held still.
    float held = tc.territories[0].progress;
    EXPECT_EQ(sv_tc_step(&tc, 0, 2, 2, 1.0F), SV_TC_CHANGED);
    EXPECT_FLOAT_EQ(tc.territories[0].progress, held);
    // Left alone: falls back, then rests at 0.
    sv_tc_step(&tc, 0, 0, 0, 1.0F);
    EXPECT_LT(tc.territories[0].progress, held);
    for(int k = 0; k < 100; k++)
        sv_tc_step(&tc, 0, 0, 0, 1.0F);
    EXPECT_EQ(tc.territories[0].progress, 0.0F);
    EXPECT_EQ(tc.territories[0].rate, 0);
    // Taken in 1 / (3 x 0.05) seconds by three.
    int result = SV_TC_NONE;
    int steps = 0;
    while(result != SV_TC_CAPTURED && steps < 1000) {
        result = sv_tc_step(&tc, 0, 0, 3, 0.1F);
        steps++;
    }
    EXPECT_EQ(result, SV_TC_CAPTURED);
    EXPECT_NEAR(steps * 0.1F, 1.0F / 0.15F, 0.2F);
    EXPECT_EQ(tc.territories[0].owner, 1);
    EXPECT_TRUE(sv_tc_won(&tc, 1));
    EXPECT_FALSE(sv_tc_won(&tc, 0));
    struct packet_tc_state s;
    sv_tc_state(&tc, &s);
    EXPECT_EQ(s.territory_count, 2);
    EXPECT_EQ(s.territories[0].team, 1);
}

TEST(ServerRulesTest, LanAnswerIsJsonWhateverTheName) {
    const char* names[] = {"practice", "quote \" and \\ back", "tab\there", "\xC3\xA9t\xC3\xA9", ""};
    for(const char* name : names) {
        char out[512];
        size_t n = sv_net_lan_answer(out, sizeof out, name, "hills", "tc", 3, 32);
        auto j = nlohmann::json::parse(std::string(out, n), nullptr, false);
        ASSERT_TRUE(j.is_object()) << out;
        EXPECT_EQ(j["map"], "hills");
        EXPECT_EQ(j["game_mode"], "tc");
        EXPECT_EQ(j["players_current"], 3);
        EXPECT_EQ(j["players_max"], 32);
        EXPECT_TRUE(j["name"].is_string());
    }
    char small[16];
    size_t n = sv_net_lan_answer(small, sizeof small, "practice", "hills", "ctf", 1, 32);
    EXPECT_LT(n, sizeof small);
    EXPECT_EQ(strlen(small), n);
}

} // namespace
