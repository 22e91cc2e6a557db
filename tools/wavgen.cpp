// Synthesises every sound effect of the game as a 16-bit WAV file:
//     wavgen OUTPUT_DIRECTORY
// writes one file per entry of the sound table (footstep1.wav ... impact.wav).
// Each effect is built from a few plain ingredients: damped sines (thumps,
// rings), filtered noise (cracks, crunches, rushes), bubbles and tones. The
// noise comes from a fixed-seed generator, so the output is the same on
// every run.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sound.h"

namespace {

// Samples per second. It is an int, but the expressions that divide by it have a float on the
// other side, so no fraction is lost.
const int RATE = 44100;
const float PI = 3.14159265F;

// The layers of an effect are summed in here without regard to level; finish scales the result.
// Whether right is empty decides the channel count in write_wav, so an effect that adds to right
// makes a stereo file.
struct clip {
    std::vector<float> left;
    std::vector<float> right; // empty for a mono clip
};

// One generator is passed through a whole effect, so the draws form a single sequence: adding a
// draw, or lengthening a noise layer, changes the random values of the layers after it.
struct rng {
    uint32_t state;
};

// A linear congruential step that relies on 32-bit wraparound. The upper 24 bits fit a float
// exactly and give 0 to just under 2 before the shift down. From state 0 the next state is
// 1013904223, the upper bits are 3960563, and the result is about -0.528.
float rng_float(struct rng* r) { // -1 .. 1
    r->state = r->state * 1664525u + 1013904223u;
    return (float)(r->state >> 8) / 8388608.0F - 1.0F;
}

// Takes one draw and maps it linearly, -1 to lo and 1 to hi; hi itself is not reached before
// rounding.
float rng_range(struct rng* r, float lo, float hi) {
    return lo + (rng_float(r) * 0.5F + 0.5F) * (hi - lo);
}

// Grows the buffer with silence and never shortens it, so layers can be added in any order and
// overlap. The add functions call it before they write, since they index past the old end.
void ensure(std::vector<float>& b, size_t n) {
    if(b.size() < n)
        b.resize(n, 0.0F);
}

// Converts seconds to a sample index, rounding down: 0.005 s is 220.5 samples and gives 220. The
// time must not be negative, as the result is unsigned.
size_t at(float t) {
    return (size_t)(t * RATE);
}

// Smoothing factor for y += a * (x - y) with its corner at hz. It lies between 0 and 1 for a
// positive hz, so the filter cannot overshoot: 60 Hz gives about 0.0085, 14000 Hz about 0.86.
float one_pole(float hz) {
    return 1.0F - expf(-2.0F * PI * hz / RATE);
}

// Chamberlin state-variable filter, band-pass output.
struct svf {
    // Filter memory carried from sample to sample. It starts at zero for each layer, and two
    // filters running side by side need one each.
    float low, band;
};

// Advances the filter by one sample, so it must be called once per sample in order. A smaller damp
// gives a narrower, louder band that rings longer.
float svf_band(struct svf* s, float x, float hz, float damp) {
    // The centre is capped at 6300 Hz, which holds f to about 0.87; this filter form becomes
    // unstable when f grows too large.
    float f = 2.0F * sinf(PI * fminf(hz, RATE / 7.0F) / RATE);
    float high = x - s->low - damp * s->band;
    // The order matters: band is updated from the old low, then low from the new band. Using the
    // old band for both would change the filter's stability.
    s->band += f * high;
    s->low += f * s->band;
    return s->band;
}

// Rises linearly to 1 at the end of the attack, then falls to about 37% after each further tau.
// With an attack of 0 the first branch is not taken for t >= 0, so nothing is divided by zero.
float envelope(float t, float attack, float tau) {
    if(t < attack)
        return t / attack;
    return expf(-(t - attack) / tau);
}

// A sine whose pitch glides from f0 to f1 while it dies away: kicks, thuds.
void add_thump(std::vector<float>& b, float t0, float f0, float f1, float tau, float amp) {
    // Six time constants bring the decay to about 0.25% of its peak, quiet enough to stop there.
    size_t start = at(t0), n = at(tau * 6.0F);
    ensure(b, start + n);
    float phase = 0.0F;
    for(size_t i = 0; i < n; i++) {
        float t = (float)i / RATE;
        // The pitch falls with the same tau as the loudness. From 130 to 65 Hz it has reached
        // about 89 Hz after one tau.
        float f = f1 + (f0 - f1) * expf(-t / tau);
        // The phase is summed step by step because the frequency changes; sin(2 pi f t) with a
        // moving f would give the wrong pitch.
        phase += 2.0F * PI * f / RATE;
        b[start + i] += amp * envelope(t, 0.001F, tau) * sinf(phase);
    }
}

// Noise between hp and lp Hz with a linear attack and an exponential decay.
void add_noise(std::vector<float>& b, struct rng* r, float t0, float attack, float tau, float amp, float lp,
               float hp) {
    // The attack comes on top of the six time constants, so a slow attack does not cut the decay
    // short.
    size_t start = at(t0), n = at(attack + tau * 6.0F);
    ensure(b, start + n);
    float a_lp = one_pole(lp), a_hp = one_pole(hp), y = 0.0F, low = 0.0F;
    for(size_t i = 0; i < n; i++) {
        float t = (float)i / RATE;
        // The first smoother removes what lies above lp. The second follows the slow part below
        // hp, and subtracting it leaves the band between. Both slopes are gentle, so the edges are
        // soft.
        y += a_lp * (rng_float(r) - y);
        low += a_hp * (y - low);
        b[start + i] += amp * envelope(t, attack, tau) * (y - low);
    }
}

// Band-passed noise whose centre glides from f0 to f1 under a bell-shaped
// envelope: rushes of air, slides of metal on metal.
void add_sweep(std::vector<float>& b, struct rng* r, float t0, float dur, float f0, float f1, float damp,
               float amp) {
    size_t start = at(t0), n = at(dur);
    ensure(b, start + n);
    struct svf s = {};
    for(size_t i = 0; i < n; i++) {
        // Runs from 0 to just under 1. If dur is shorter than one sample the loop is skipped, so n
        // = 0 is never divided by.
        float u = (float)i / (float)n;
        float bell = sinf(PI * u);
        // The squared sine starts and ends at zero with a flat slope, so a sweep needs no separate
        // attack or release. Pitch moves linearly with u.
        b[start + i] += amp * bell * bell * svf_band(&s, rng_float(r), f0 + (f1 - f0) * u, damp);
    }
}

// A damped sine: one partial of something struck.
void add_ring(std::vector<float>& b, float t0, float hz, float tau, float amp) {
    // With equal start and end pitch the glide term is zero, which leaves a steady sine with the
    // thump's 1 ms attack.
    add_thump(b, t0, hz, hz, tau, amp);
}

// A short mechanical click: a tick of noise and two quick partials.
void add_click(std::vector<float>& b, struct rng* r, float t0, float hz, float amp) {
    add_noise(b, r, t0, 0.0003F, 0.0015F, amp * 0.7F, 12000.0F, 1500.0F);
    add_ring(b, t0, hz, 0.005F, amp * 0.6F);
    // A ratio of 1.53 is not a whole-number harmonic, so the two partials sound like a knock on
    // something hard and not like a note.
    add_ring(b, t0, hz * 1.53F, 0.003F, amp * 0.4F);
}

// An air bubble in water: a sine whose pitch rises as it closes.
void add_bubble(std::vector<float>& b, float t0, float hz, float tau, float amp) {
    size_t start = at(t0), n = at(tau * 5.0F);
    ensure(b, start + n);
    float phase = 0.0F;
    for(size_t i = 0; i < n; i++) {
        float t = (float)i / RATE;
        // The factor climbs linearly from 1 to 4 over the five time constants. A 1000 Hz bubble is
        // at 1600 Hz after one tau, and the highest pitches are already nearly silent.
        phase += 2.0F * PI * hz * (1.0F + 3.0F * t / (tau * 5.0F)) / RATE;
        b[start + i] += amp * envelope(t, 0.002F, tau) * sinf(phase);
    }
}

// Water thrown up and falling back: a hiss that darkens, with bubbles.
void add_splash(std::vector<float>& b, struct rng* r, float t0, float dur, float amp, int bubbles) {
    size_t start = at(t0), n = at(dur);
    ensure(b, start + n);
    struct svf s = {};
    for(size_t i = 0; i < n; i++) {
        float t = (float)i / RATE;
        // The centre starts at 3100 Hz and sinks towards 900 Hz. Its speed scales with dur, so
        // long and short splashes darken in the same proportion.
        float centre = 900.0F + 2200.0F * expf(-t / (dur * 0.3F));
        b[start + i] += amp * envelope(t, 0.012F, dur * 0.22F) * svf_band(&s, rng_float(r), centre, 0.9F);
    }
    // Bubbles start within the first 70% of the splash but may ring past its end; add_bubble
    // extends the buffer for them.
    for(int k = 0; k < bubbles; k++)
        add_bubble(b, t0 + rng_range(r, 0.01F, dur * 0.7F), rng_range(r, 450.0F, 1300.0F),
                   rng_range(r, 0.012F, 0.03F), amp * rng_range(r, 0.25F, 0.6F));
}

// A pitched tone with a few harmonics (1/k), vibrato, attack and release.
void add_tone(std::vector<float>& b, float t0, float dur, float hz, float amp, int harmonics, float vibrato) {
    size_t start = at(t0), n = at(dur);
    ensure(b, start + n);
    // Short tones get shorter ramps. Together the two take at most half of dur, so the tone
    // reaches full level: 0.045 s gives a 9 ms attack and a 13.5 ms release.
    float phase = 0.0F, attack = fminf(0.02F, dur * 0.2F), release = fminf(0.06F, dur * 0.3F);
    for(size_t i = 0; i < n; i++) {
        float t = (float)i / RATE;
        // Vibrato is a fraction of the pitch, swinging 5.5 times a second: 0.006 moves a 220 Hz
        // tone by about 1.3 Hz either way.
        phase += 2.0F * PI * hz * (1.0F + vibrato * sinf(2.0F * PI * 5.5F * t)) / RATE;
        float v = 0.0F;
        // Harmonics are multiples of one phase, so they stay locked to the fundamental through the
        // vibrato.
        for(int k = 1; k <= harmonics; k++)
            v += sinf(phase * (float)k) / (float)k;
        float e = fminf(1.0F, fminf(t / attack, (dur - t) / release));
        b[start + i] += amp * e * v;
    }
}

// A throaty vocal grunt: a buzzing source gliding from f0 to f1 shaped by
// two formants of an "uh".
void add_voice(std::vector<float>& b, struct rng* r, float t0, float dur, float f0, float f1, float amp) {
    size_t start = at(t0), n = at(dur);
    ensure(b, start + n);
    // Two filters hear the same source in parallel, and each keeps its own state.
    struct svf a = {}, c = {};
    float phase = 0.0F;
    for(size_t i = 0; i < n; i++) {
        float u = (float)i / (float)n;
        // The phase is counted in cycles here, not radians. Wrapping it to 0..1 lets the next line
        // turn it straight into a sawtooth, with a little noise added for breath.
        phase += (f0 + (f1 - f0) * u) / RATE;
        phase -= floorf(phase);
        float source = 2.0F * phase - 1.0F + 0.15F * rng_float(r);
        float v = svf_band(&a, source, 650.0F, 0.25F) + 0.6F * svf_band(&c, source, 1150.0F, 0.3F);
        // Fades in over the first twelfth and out over the last quarter of the sound.
        float e = fminf(1.0F, fminf(u * 12.0F, (1.0F - u) * 4.0F));
        b[start + i] += amp * e * v;
    }
}

// One shot of a gun: the supersonic crack, the muzzle blast and its tail.
struct gun {
    // Times are in seconds and lp and hz values in hertz. The guns below fill these fields by
    // position, so reordering them would silently change the sounds.
    float crack_tau, body_lp, body_tau, boom_hz, boom_tau, tail_lp, tail_tau, tail_amp;
};

// Crack, blast and boom start together; the tail follows 4 ms later and swells over 20 ms, so it
// doesn't blur the onset. The boom drops from 2.5 times boom_hz, for example from 137.5 to 55 Hz
// for fx_semishoot.
void add_gunshot(std::vector<float>& b, struct rng* r, const struct gun& g) {
    add_noise(b, r, 0.0F, 0.0002F, g.crack_tau, 1.0F, 14000.0F, 2500.0F);
    add_noise(b, r, 0.0F, 0.001F, g.body_tau, 0.9F, g.body_lp, 60.0F);
    add_thump(b, 0.0F, g.boom_hz * 2.5F, g.boom_hz, g.boom_tau, 0.8F);
    add_noise(b, r, 0.004F, 0.02F, g.tail_tau, g.tail_amp, g.tail_lp, 40.0F);
}

// Each effect. The seed parameter varies the noise between related effects.
void fx_footstep(struct clip* c, struct rng* r, int variant) {
    // Variants 0 to 3 lower the thump from 130 to 106 Hz, brighten and lengthen the crunch, and
    // raise the number of grit clicks from 3 to 6.
    float v = (float)variant;
    add_thump(c->left, 0.0F, 130.0F - v * 8.0F, 65.0F, 0.018F, 0.7F);
    add_noise(c->left, r, 0.0F, 0.002F, 0.022F + v * 0.003F, 0.6F, 2200.0F + v * 500.0F, 200.0F);
    for(int k = 0; k < 3 + variant; k++)
        add_click(c->left, r, rng_range(r, 0.005F, 0.05F), rng_range(r, 1800.0F, 4200.0F), 0.15F);
}

void fx_wade(struct clip* c, struct rng* r, int variant) {
    // Variants 0 to 3 last 0.32 to 0.41 s and carry 3 to 6 bubbles.
    add_splash(c->left, r, 0.0F, 0.32F + 0.03F * (float)variant, 0.8F, 3 + variant);
}

void fx_jump(struct clip* c, struct rng* r) {
    add_thump(c->left, 0.0F, 150.0F, 90.0F, 0.02F, 0.5F);
    add_noise(c->left, r, 0.0F, 0.002F, 0.02F, 0.4F, 2500.0F, 300.0F);
    add_sweep(c->left, r, 0.02F, 0.2F, 1500.0F, 3000.0F, 0.8F, 0.5F); // clothes
}

void fx_land(struct clip* c, struct rng* r) {
    add_thump(c->left, 0.0F, 110.0F, 42.0F, 0.045F, 1.0F);
    add_noise(c->left, r, 0.0F, 0.002F, 0.04F, 0.6F, 1400.0F, 80.0F);
    for(int k = 0; k < 5; k++)
        add_click(c->left, r, rng_range(r, 0.003F, 0.06F), rng_range(r, 1500.0F, 3500.0F), 0.15F);
}

void fx_waterjump(struct clip* c, struct rng* r) {
    add_splash(c->left, r, 0.0F, 0.4F, 0.8F, 6);
}

void fx_waterland(struct clip* c, struct rng* r) {
    add_thump(c->left, 0.0F, 90.0F, 45.0F, 0.04F, 0.5F);
    add_splash(c->left, r, 0.0F, 0.65F, 1.0F, 12);
}

void fx_explode(struct clip* c, struct rng* r) {
    add_noise(c->left, r, 0.0F, 0.0005F, 0.05F, 1.0F, 9000.0F, 100.0F);
    add_thump(c->left, 0.0F, 90.0F, 32.0F, 0.18F, 1.0F);
    add_noise(c->left, r, 0.005F, 0.03F, 0.45F, 0.9F, 350.0F, 20.0F);
    for(int k = 0; k < 40; k++) { // flying debris
        // The time is kept in a variable because it also sets the level: a click at 0.02 s has
        // about 0.24, one at 1 s about 0.02.
        float t = rng_range(r, 0.02F, 1.0F);
        add_click(c->left, r, t, rng_range(r, 600.0F, 2500.0F), 0.25F * expf(-t * 2.5F));
    }
}

void fx_waterexplode(struct clip* c, struct rng* r) {
    add_thump(c->left, 0.0F, 70.0F, 28.0F, 0.2F, 1.0F);
    add_noise(c->left, r, 0.0F, 0.01F, 0.25F, 0.6F, 300.0F, 20.0F);
    // The spray starts 50 ms after the blast, so the low thump is heard first.
    add_splash(c->left, r, 0.05F, 1.4F, 1.0F, 30);
}

void fx_grenadebounce(struct clip* c, struct rng* r) {
    add_thump(c->left, 0.0F, 240.0F, 160.0F, 0.012F, 0.5F);
    // The partials are not whole-number multiples of each other and the higher ones die sooner, as
    // in struck metal.
    add_ring(c->left, 0.0F, 2130.0F, 0.035F, 0.5F);
    add_ring(c->left, 0.0F, 3390.0F, 0.025F, 0.35F);
    add_ring(c->left, 0.0F, 5240.0F, 0.015F, 0.25F);
    add_noise(c->left, r, 0.0F, 0.0003F, 0.004F, 0.5F, 9000.0F, 1000.0F);
}

void fx_pin(struct clip* c, struct rng* r) {
    add_click(c->left, r, 0.0F, 2600.0F, 0.6F);
    add_sweep(c->left, r, 0.005F, 0.06F, 4000.0F, 6000.0F, 0.3F, 0.3F);
    add_ring(c->left, 0.07F, 4210.0F, 0.08F, 0.45F); // the spring lever flies
    add_ring(c->left, 0.07F, 6130.0F, 0.05F, 0.25F);
}

void fx_fallhurt(struct clip* c, struct rng* r) {
    add_thump(c->left, 0.0F, 100.0F, 35.0F, 0.05F, 1.0F);
    add_noise(c->left, r, 0.0F, 0.0005F, 0.015F, 0.8F, 5000.0F, 1200.0F); // crunch
    add_voice(c->left, r, 0.03F, 0.32F, 150.0F, 95.0F, 0.9F);
}

void fx_pickup(struct clip* c, struct rng*) {
    // Notes start 90 ms apart but the first two last 110 ms, so each runs slightly into the next
    // without a gap. The last one is held.
    const float notes[3] = {784.0F, 1047.0F, 1319.0F};
    for(int k = 0; k < 3; k++)
        add_tone(c->left, 0.09F * (float)k, k == 2 ? 0.32F : 0.11F, notes[k], 0.6F, 3, 0.0F);
}

void fx_horn(struct clip* c, struct rng*) {
    // The three tones sound at once and can add up to more than full scale; finish brings the sum
    // back to the effect's peak.
    const float chord[3] = {220.0F, 277.2F, 329.6F};
    for(float hz : chord)
        add_tone(c->left, 0.0F, 1.6F, hz, 0.4F, 8, 0.006F);
}

void fx_semishoot(struct clip* c, struct rng* r) {
    add_gunshot(c->left, r, {0.008F, 1600.0F, 0.07F, 55.0F, 0.06F, 700.0F, 0.22F, 0.35F});
}

void fx_smgshoot(struct clip* c, struct rng* r) {
    add_gunshot(c->left, r, {0.004F, 2800.0F, 0.03F, 85.0F, 0.03F, 1200.0F, 0.07F, 0.25F});
}

void fx_shotgunshoot(struct clip* c, struct rng* r) {
    add_gunshot(c->left, r, {0.012F, 900.0F, 0.13F, 38.0F, 0.12F, 450.0F, 0.4F, 0.5F});
}

// Metal parts sliding and latching.
void add_slide(std::vector<float>& b, struct rng* r, float t0, float dur, float amp) {
    add_sweep(b, r, t0, dur, 2500.0F, 4200.0F, 0.5F, amp);
}

void add_latch(std::vector<float>& b, struct rng* r, float t0, float hz, float amp) {
    add_click(b, r, t0, hz, amp);
    add_thump(b, t0, 320.0F, 200.0F, 0.012F, amp * 0.5F);
}

// Each slide ends where a latch falls: the one at 0.5 s lasts 0.12 s and latches at 0.62, the one
// at 0.9 s lasts 0.1 s and latches at 1.0. Shift such pairs together when changing the timing.
void fx_semireload(struct clip* c, struct rng* r) {
    add_latch(c->left, r, 0.05F, 2200.0F, 0.6F); // magazine release
    add_slide(c->left, r, 0.08F, 0.15F, 0.4F); // magazine out
    add_slide(c->left, r, 0.5F, 0.12F, 0.4F); // magazine in
    add_latch(c->left, r, 0.62F, 1400.0F, 0.9F);
    add_slide(c->left, r, 0.9F, 0.1F, 0.5F); // bolt back
    add_latch(c->left, r, 1.0F, 3000.0F, 0.7F);
    add_latch(c->left, r, 1.12F, 2500.0F, 0.9F); // bolt home
}

void fx_smgreload(struct clip* c, struct rng* r) {
    add_latch(c->left, r, 0.03F, 2600.0F, 0.5F);
    add_slide(c->left, r, 0.05F, 0.1F, 0.3F);
    add_slide(c->left, r, 0.3F, 0.08F, 0.3F);
    add_latch(c->left, r, 0.38F, 1800.0F, 0.8F);
    add_latch(c->left, r, 0.6F, 3200.0F, 0.7F); // cocking handle
}

void fx_shotgunreload(struct clip* c, struct rng* r) {
    add_slide(c->left, r, 0.0F, 0.09F, 0.35F); // shell pushed into the tube
    add_latch(c->left, r, 0.09F, 1600.0F, 0.8F);
    add_thump(c->left, 0.09F, 380.0F, 260.0F, 0.02F, 0.4F);
}

// Both strokes last 0.07 s and end in a latch, at 0.07 and 0.25 s.
void fx_cock(struct clip* c, struct rng* r) {
    add_slide(c->left, r, 0.0F, 0.07F, 0.4F); // pump back
    add_latch(c->left, r, 0.07F, 1800.0F, 1.0F);
    add_slide(c->left, r, 0.18F, 0.07F, 0.4F); // and forward
    add_latch(c->left, r, 0.25F, 2100.0F, 1.0F);
}

void fx_hitground(struct clip* c, struct rng* r) {
    add_thump(c->left, 0.0F, 150.0F, 70.0F, 0.03F, 0.8F);
    add_noise(c->left, r, 0.0F, 0.001F, 0.04F, 0.7F, 3200.0F, 250.0F);
    for(int k = 0; k < 6; k++)
        add_click(c->left, r, rng_range(r, 0.005F, 0.08F), rng_range(r, 1200.0F, 3000.0F), 0.2F);
}

void fx_hitplayer(struct clip* c, struct rng* r) {
    add_thump(c->left, 0.0F, 110.0F, 50.0F, 0.04F, 1.0F);
    add_noise(c->left, r, 0.0F, 0.0005F, 0.025F, 0.7F, 900.0F, 100.0F); // smack
    add_sweep(c->left, r, 0.01F, 0.12F, 700.0F, 450.0F, 0.4F, 0.6F); // squelch
}

void fx_build(struct clip* c, struct rng* r) {
    add_click(c->left, r, 0.0F, 1800.0F, 0.4F);
    add_ring(c->left, 0.0F, 420.0F, 0.04F, 0.8F); // wooden knock
    add_ring(c->left, 0.0F, 1160.0F, 0.02F, 0.4F);
    add_thump(c->left, 0.0F, 200.0F, 120.0F, 0.02F, 0.4F);
}

void fx_woosh(struct clip* c, struct rng* r) {
    add_sweep(c->left, r, 0.0F, 0.35F, 500.0F, 2600.0F, 0.35F, 1.0F);
}

void fx_whack(struct clip* c, struct rng* r) {
    add_thump(c->left, 0.0F, 130.0F, 60.0F, 0.035F, 1.0F);
    add_noise(c->left, r, 0.0F, 0.0005F, 0.01F, 0.6F, 6000.0F, 500.0F);
    add_ring(c->left, 0.0F, 910.0F, 0.12F, 0.4F); // the spade blade rings
    add_ring(c->left, 0.0F, 1470.0F, 0.08F, 0.3F);
    add_ring(c->left, 0.0F, 2330.0F, 0.05F, 0.2F);
}

void fx_death(struct clip* c, struct rng* r) {
    add_voice(c->left, r, 0.0F, 0.6F, 190.0F, 70.0F, 1.0F);
    // Begins 20 ms before the voice ends, so the fall overlaps the last of the cry.
    add_thump(c->left, 0.58F, 95.0F, 40.0F, 0.05F, 0.9F); // the body falls
    add_noise(c->left, r, 0.58F, 0.002F, 0.05F, 0.4F, 1200.0F, 80.0F);
}

void fx_beep1(struct clip* c, struct rng*) {
    add_tone(c->left, 0.0F, 0.12F, 880.0F, 0.6F, 1, 0.0F);
}

void fx_beep2(struct clip* c, struct rng*) {
    add_tone(c->left, 0.0F, 0.35F, 1760.0F, 0.6F, 1, 0.0F);
}

// The own shot reached a player: a short bright tick.
void fx_hitmark(struct clip* c, struct rng* r) {
    add_click(c->left, r, 0.0F, 4200.0F, 0.5F);
    add_tone(c->left, 0.0F, 0.045F, 2637.0F, 0.5F, 1, 0.0F);
}

// The own shot killed: two rising notes, longer than the tick.
void fx_killmark(struct clip* c, struct rng*) {
    add_tone(c->left, 0.0F, 0.07F, 1319.0F, 0.5F, 2, 0.0F);
    // Starts as the first note ends; both are already faded to nothing at that point, so the join
    // makes no click.
    add_tone(c->left, 0.07F, 0.14F, 1976.0F, 0.55F, 2, 0.0F);
}

void fx_switch(struct clip* c, struct rng* r) {
    add_sweep(c->left, r, 0.0F, 0.08F, 1200.0F, 2500.0F, 0.7F, 0.3F);
    add_click(c->left, r, 0.02F, 2500.0F, 0.7F);
    add_click(c->left, r, 0.07F, 2000.0F, 0.6F);
}

void fx_empty(struct clip* c, struct rng* r) {
    add_click(c->left, r, 0.0F, 3200.0F, 1.0F); // the hammer falls on nothing
    add_ring(c->left, 0.0F, 1900.0F, 0.01F, 0.4F);
}

// A short brass fanfare in stereo, each note placed a little apart.
void fx_intro(struct clip* c, struct rng*) {
    const float notes[5] = {523.3F, 659.3F, 784.0F, 659.3F, 1046.5F};
    const float starts[5] = {0.0F, 0.18F, 0.36F, 0.54F, 0.72F};
    for(int k = 0; k < 5; k++) {
        float dur = k == 4 ? 1.2F : 0.2F;
        // The position cycles through 0.35, 0.5 and 0.65. The two gains always add up to 0.5: the
        // first note gets 0.325 on the left and 0.175 on the right.
        float pan = 0.5F + 0.15F * (float)(k % 3 - 1);
        add_tone(c->left, starts[k], dur, notes[k], 0.5F * (1.0F - pan), 6, 0.004F);
        add_tone(c->right, starts[k], dur, notes[k], 0.5F * pan, 6, 0.004F);
    }
}

void fx_debris(struct clip* c, struct rng* r) {
    add_noise(c->left, r, 0.0F, 0.05F, 0.3F, 0.5F, 1500.0F, 60.0F);
    for(int k = 0; k < 35; k++) { // blocks knocking together as they break away
        float t = rng_range(r, 0.0F, 0.9F);
        add_thump(c->left, t, rng_range(r, 300.0F, 700.0F), rng_range(r, 150.0F, 300.0F),
                  rng_range(r, 0.008F, 0.025F), rng_range(r, 0.2F, 0.6F));
    }
}

void fx_bounce(struct clip* c, struct rng* r) {
    add_thump(c->left, 0.0F, 260.0F, 150.0F, 0.02F, 0.9F);
    add_ring(c->left, 0.0F, 700.0F, 0.015F, 0.4F);
    add_noise(c->left, r, 0.0F, 0.0005F, 0.01F, 0.3F, 4000.0F, 300.0F);
}

void fx_impact(struct clip* c, struct rng* r) {
    add_click(c->left, r, 0.0F, 4200.0F, 1.0F);
    add_noise(c->left, r, 0.002F, 0.001F, 0.03F, 0.6F, 3000.0F, 300.0F);
    for(int k = 0; k < 4; k++)
        add_click(c->left, r, rng_range(r, 0.02F, 0.12F), rng_range(r, 2000.0F, 4000.0F), 0.2F);
}

typedef void (*fx_plain)(struct clip*, struct rng*);
typedef void (*fx_variant)(struct clip*, struct rng*, int);

// Exactly one of plain and variant is set in each row. generate tries plain first and passes
// variant_index only to a variant function.
struct effect {
    const char* name;
    fx_plain plain;
    fx_variant variant;
    int variant_index;
    // As a fraction of full scale, so 1.0 uses the whole 16-bit range.
    float peak; // loudness relative to the loudest effect
};

// Looked up by name, so row order is free, but a name must match the sound table exactly. A sound
// without a row stops the run with an error.
const struct effect effects[] = {
    {"footstep1", nullptr, fx_footstep, 0, 0.45F},
    {"footstep2", nullptr, fx_footstep, 1, 0.45F},
    {"footstep3", nullptr, fx_footstep, 2, 0.45F},
    {"footstep4", nullptr, fx_footstep, 3, 0.45F},
    {"wade1", nullptr, fx_wade, 0, 0.45F},
    {"wade2", nullptr, fx_wade, 1, 0.45F},
    {"wade3", nullptr, fx_wade, 2, 0.45F},
    {"wade4", nullptr, fx_wade, 3, 0.45F},
    {"jump", fx_jump, nullptr, 0, 0.5F},
    {"land", fx_land, nullptr, 0, 0.6F},
    {"waterjump", fx_waterjump, nullptr, 0, 0.6F},
    {"waterland", fx_waterland, nullptr, 0, 0.7F},
    {"explode", fx_explode, nullptr, 0, 1.0F},
    {"waterexplode", fx_waterexplode, nullptr, 0, 1.0F},
    {"grenadebounce", fx_grenadebounce, nullptr, 0, 0.6F},
    {"pin", fx_pin, nullptr, 0, 0.6F},
    {"fallhurt", fx_fallhurt, nullptr, 0, 0.8F},
    {"pickup", fx_pickup, nullptr, 0, 0.6F},
    {"horn", fx_horn, nullptr, 0, 0.8F},
    {"semishoot", fx_semishoot, nullptr, 0, 0.95F},
    {"semireload", fx_semireload, nullptr, 0, 0.6F},
    {"smgshoot", fx_smgshoot, nullptr, 0, 0.85F},
    {"smgreload", fx_smgreload, nullptr, 0, 0.6F},
    {"shotgunshoot", fx_shotgunshoot, nullptr, 0, 1.0F},
    {"shotgunreload", fx_shotgunreload, nullptr, 0, 0.6F},
    {"cock", fx_cock, nullptr, 0, 0.6F},
    {"hitground", fx_hitground, nullptr, 0, 0.7F},
    {"hitplayer", fx_hitplayer, nullptr, 0, 0.8F},
    {"build", fx_build, nullptr, 0, 0.6F},
    {"woosh", fx_woosh, nullptr, 0, 0.5F},
    {"whack", fx_whack, nullptr, 0, 0.8F},
    {"death", fx_death, nullptr, 0, 0.8F},
    {"beep1", fx_beep1, nullptr, 0, 0.5F},
    {"beep2", fx_beep2, nullptr, 0, 0.5F},
    {"switch", fx_switch, nullptr, 0, 0.5F},
    {"hitmark", fx_hitmark, nullptr, 0, 0.5F},
    {"killmark", fx_killmark, nullptr, 0, 0.55F},
    {"empty", fx_empty, nullptr, 0, 0.5F},
    {"intro", fx_intro, nullptr, 0, 0.6F},
    {"debris", fx_debris, nullptr, 0, 0.8F},
    {"bounce", fx_bounce, nullptr, 0, 0.6F},
    {"impact", fx_impact, nullptr, 0, 0.7F},
};

// Returns the first row with this name, or null if there is none; the pointer refers to the static
// table and must not be freed.
const struct effect* effect_find(const char* name) {
    for(const struct effect& e : effects)
        if(!strcmp(e.name, name))
            return &e;
    return nullptr;
}

// Scales the clip to its peak, cuts the silent end and fades the last 5 ms
// out, so no file ends on a click.
void finish(struct clip* c, float peak) {
    // Both channels need the same length, since write_wav indexes right with left's size.
    if(!c->right.empty()) {
        size_t n = c->left.size() > c->right.size() ? c->left.size() : c->right.size();
        ensure(c->left, n);
        ensure(c->right, n);
    }
    // One maximum for both channels keeps the stereo balance. The tiny starting value prevents a
    // division by zero when the clip is silent.
    float loudest = 1e-6F;
    for(float v : c->left)
        loudest = fmaxf(loudest, fabsf(v));
    for(float v : c->right)
        loudest = fmaxf(loudest, fabsf(v));
    // The later of the two channels' last audible samples decides, so neither is cut early. A
    // silent clip ends up with length 0.
    size_t n = 0; // drop the inaudible end of long decays (below -60 dB)
    for(std::vector<float>* b : {&c->left, &c->right})
        for(size_t i = 0; i < b->size(); i++)
            if(fabsf((*b)[i]) > loudest * 0.001F && i + 1 > n)
                n = i + 1;
    c->left.resize(n);
    if(!c->right.empty())
        c->right.resize(n);
    size_t fade = at(0.005F);
    for(std::vector<float>* b : {&c->left, &c->right})
        for(size_t i = 0; i < b->size(); i++) {
            // Written as i + fade > n because n - fade would wrap around for a clip shorter than
            // the fade. The gain falls from 219/220 to 1/220 on the last sample.
            float tail = i + fade > n ? (float)(n - i) / (float)fade : 1.0F;
            (*b)[i] *= peak / loudest * tail;
        }
}

// Expects a clip that finish has processed. Returns 1 on success and 0 if the file can't be opened
// or not all frames are written.
int write_wav(const std::string& path, const struct clip* c) {
    int channels = c->right.empty() ? 1 : 2;
    size_t frames = c->left.size();
    // Samples are interleaved by frame: left, right, left, right for stereo.
    std::vector<short> samples(frames * channels);
    for(size_t i = 0; i < frames; i++)
        for(int ch = 0; ch < channels; ch++) {
            float v = (ch == 0 ? c->left : c->right)[i];
            // Guards the conversion to short, which would overflow if rounding pushed a sample
            // past full scale.
            v = fmaxf(-1.0F, fminf(1.0F, v));
            samples[i * channels + ch] = (short)lrintf(v * 32767.0F);
        }
    SF_INFO info = {};
    info.samplerate = RATE;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if(!file) {
        // With no file handle, sf_strerror reports the error of the failed open.
        fprintf(stderr, "wavgen: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return 0;
    }
    // This call counts in frames, not single samples, so a stereo file is compared with frames and
    // not with twice that number.
    sf_count_t written = sf_writef_short(file, samples.data(), (sf_count_t)frames);
    sf_close(file);
    return written == (sf_count_t)frames;
}

// Runs one sound from lookup through synthesis and finish to the file. Returns 0 after printing a
// message if the recipe is missing.
int generate(const std::string& directory, const struct sound_file* f, uint32_t seed) {
    const struct effect* e = effect_find(f->name);
    if(!e) {
        fprintf(stderr, "wavgen: no recipe for %s\n", f->name);
        return 0;
    }
    struct clip c;
    // The multiplication wraps at 32 bits and spreads neighbouring seeds far apart, so consecutive
    // sounds don't start from nearly equal states.
    struct rng r = {seed * 2654435761u + 12345u};
    if(e->plain)
        e->plain(&c, &r);
    else
        e->variant(&c, &r, e->variant_index);
    finish(&c, e->peak);
    return write_wav(directory + "/" + f->name + ".wav", &c);
}

} // namespace

int main(int argc, char** argv) {
    if(argc != 2) {
        fprintf(stderr, "usage: wavgen OUTPUT_DIRECTORY\n");
        return 2;
    }
    // The seed is the table position plus one, so moving a sound in the table changes its noise.
    // The first failure ends the run with 1 and leaves the files already written in place.
    for(int k = 0; k < SOUND_FILE_COUNT; k++)
        if(!generate(argv[1], sound_files + k, (uint32_t)k + 1))
            return 1;
    return 0;
}
