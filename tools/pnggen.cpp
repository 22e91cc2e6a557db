// Draws the 27 images of the interface and the HUD and writes them as PNG
// files under <run dir>/png and <run dir>/png/ui. Every shape is a signed
// distance field sampled once per pixel, so edges are anti-aliased and the
// output is the same on every run and machine.
//
// Usage: pnggen <run dir>

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "texture.h"

namespace {

// Builds each picture from functions that map a point to a signed distance, paints them onto
// floating-point canvases and encodes the result as PNG. The shape helpers return Sdf closures,
// which the combining helpers merge or cut. The fill helpers turn distance into edge coverage and
// hand it to blend, so later fills lie over earlier ones and drawing order decides what shows. The
// make functions compose one or more canvases and pass them to save, while the flags go through a
// small interpreter that runs the steps of flag_designs inside clipped cells. Errors are printed
// and counted in failures rather than stopping the run, and main turns that count into the exit
// code, having set out_dir before the first drawing.
struct Color {
    float r, g, b, a;
};

// Pixels are stored row by row, so pixel (x, y) is px[y * w + x], and px must hold exactly w * h
// entries because the fill and save code index it without checks.
struct Canvas {
    int w, h;
    std::vector<Color> px; // straight (not premultiplied) colour
};

// Signed distance in pixels: negative inside.
using Sdf = std::function<float(float x, float y)>;
using Paint = std::function<Color(float x, float y)>;

// Takes the colour as 0xRRGGBB and scales each byte to 0..1; 0xB0774A gives r = 176 / 255, about
// 0.69. Bits above the lowest 24 are ignored, so alpha comes only from the second argument.
Color rgb(uint32_t hex, float a = 1.0F) {
    return {((hex >> 16) & 0xFF) / 255.0F, ((hex >> 8) & 0xFF) / 255.0F, (hex & 0xFF) / 255.0F, a};
}

// Interpolates all four channels, alpha included. t is not clamped here, so callers that derive it
// from a position pass it through clamp01 first; otherwise the colour would run past a or b.
Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Scales brightness and leaves alpha alone. Factors above 1 brighten, and the cap at 1 keeps a
// channel from leaving the range: 0.9 times 1.25 becomes 1, not 1.125.
Color shade(Color c, float k) {
    return {std::min(1.0F, c.r * k), std::min(1.0F, c.g * k), std::min(1.0F, c.b * k), c.a};
}

float clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// The default fill is fully transparent, so what no shape covers stays see-through in the PNG. The
// cast widens w before the multiplication, so the product is computed in size_t rather than int.
Canvas canvas_new(int w, int h, Color fill = {0, 0, 0, 0}) {
    return Canvas {w, h, std::vector<Color>((size_t)w * h, fill)};
}

// Source-over compositing of colour c with coverage k.
void blend(Color& dst, Color c, float k) {
    // The colour's own alpha and the edge coverage multiply into one effective alpha: a 0.5 alpha
    // colour on a half-covered pixel counts as 0.25.
    float a = c.a * k;
    if(a <= 0)
        return;
    // Alpha left after the new layer covers part of the old one. For a = 0.5 over an opaque pixel
    // this is 0.5 + 1 * 0.5 = 1; over an empty pixel it stays 0.5.
    float out_a = a + dst.a * (1 - a);
    if(out_a <= 0)
        return;
    // Both colours are weighted by their alpha and the sum is divided by the new alpha, because
    // the canvas keeps straight colour. Red at 0.5 over an empty pixel gives (1 * 0.5 + 0) / 0.5 =
    // 1, full red at half alpha; without the division it would darken towards black. dst.a must be
    // updated last, since all three channels read its old value.
    dst.r = (c.r * a + dst.r * dst.a * (1 - a)) / out_a;
    dst.g = (c.g * a + dst.g * dst.a * (1 - a)) / out_a;
    dst.b = (c.b * a + dst.b * dst.a * (1 - a)) / out_a;
    dst.a = out_a;
}

// Does the per-pixel work for fill_box. The bounds must already lie within the canvas, as the
// pixel index is not checked here.
void fill_tile(Canvas& cv, const Sdf& sdf, const Paint& paint, int x0, int y0, int x1, int y1) {
    for(int y = y0; y < y1; y++)
        for(int x = x0; x < x1; x++) {
            // Samples at the centre of the pixel, so a shape whose edges lie on whole coordinates
            // covers whole pixels with no blur.
            float fx = x + 0.5F, fy = y + 0.5F;
            // Turns distance into coverage over a band one pixel wide: -0.5 or less gives 1, an
            // edge running through the centre gives 0.5, and 0.5 or more gives 0.
            float k = clamp01(0.5F - sdf(fx, fy));
            if(k > 0)
                blend(cv.px[(size_t)y * cv.w + x], paint(fx, fy), k);
        }
}

// Fills the shape within the box [x0, x1) x [y0, y1) of the canvas. The
// distances never overstate how far a shape is, so a tile whose centre lies
// further from the shape than the tile's half diagonal is skipped whole.
void fill_box(Canvas& cv, const Sdf& sdf, const Paint& paint, int x0, int y0, int x1, int y1) {
    // Side of the square blocks tested as a whole. One distance call can replace up to 256, which
    // matters because most shapes are small compared with the canvas they are filled on.
    const int tile = 16;
    // Clipping to the canvas lets callers pass boxes that stick out; a box wholly outside leaves
    // an empty range and nothing is drawn.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, cv.w), y1 = std::min(y1, cv.h);
    for(int ty = y0; ty < y1; ty += tile)
        for(int tx = x0; tx < x1; tx += tile) {
            // Tiles at the right and bottom edges may be smaller than 16, so the centre and the
            // reach are worked out from their real size.
            int ex = std::min(tx + tile, x1), ey = std::min(ty + tile, y1);
            // Half the diagonal is the farthest a point of the tile can be from its centre, and
            // the extra pixel covers the soft edge that reaches 0.5 beyond the shape. A full tile
            // gives 0.5 * 22.63 + 1, about 12.3.
            float reach = 0.5F * std::hypot((float)(ex - tx), (float)(ey - ty)) + 1.0F;
            if(sdf((tx + ex) * 0.5F, (ty + ey) * 0.5F) > reach)
                continue;
            fill_tile(cv, sdf, paint, tx, ty, ex, ey);
        }
}

// Runs over the whole canvas and relies on the tile test in fill_box to pass quickly over the
// empty parts.
void fill(Canvas& cv, const Sdf& sdf, const Paint& paint) {
    fill_box(cv, sdf, paint, 0, 0, cv.w, cv.h);
}

// Wraps a plain colour as a Paint that ignores the position. The colour is captured by value, so
// the closure does not depend on the parameter.
void fill(Canvas& cv, const Sdf& sdf, Color c) {
    fill(cv, sdf, [c](float, float) { return c; });
}

// Fills the shape, then strokes its outline `width` wide around it.
void fill_outlined(Canvas& cv, const Sdf& sdf, Color c, Color outline, float width) {
    // Subtracting width from the distance grows the shape by that many pixels on all sides. The
    // grown shape is painted whole and the real one on top, so the outline shows only as a border;
    // c has to be opaque, or the outline colour would show through the middle.
    fill(cv, [sdf, width](float x, float y) { return sdf(x, y) - width; }, outline);
    fill(cv, sdf, c);
}

// Shapes ------------------------------------------------------------------

Sdf circle(float cx, float cy, float r) {
    // Distance to the centre minus the radius: negative inside, 0 on the rim.
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

Sdf ring(float cx, float cy, float r, float half_width) {
    // Measures how far a point is from the circle line itself, then thickens the line to both
    // sides. With r = 6 and half_width = 1.6 the band runs from 4.4 to 7.6 pixels from the centre.
    return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - half_width; };
}

Sdf ellipse(float cx, float cy, float rx, float ry) {
    // Scaled circle: close enough to a distance for the small eccentricities
    // used here.
    float k = std::min(rx, ry);
    // Scaling by the smaller radius keeps the value from overstating the distance, which the tile
    // skipping in fill_box needs. With radii 17 and 21, a point one pixel below the bottom gives
    // (22 / 21 - 1) * 17, about 0.81 instead of 1.
    return [=](float x, float y) { return (std::hypot((x - cx) / rx, (y - cy) / ry) - 1.0F) * k; };
}

Sdf box(float x0, float y0, float x1, float y1, float radius = 0) {
    // The half sizes are reduced by the radius here and the radius is taken off the distance at
    // the end, so rounding does not enlarge the box. For box(23, 8, 41, 56, 4) hx is 9 - 4 = 5,
    // and at x = 41 the result is 4 - 4 = 0, right on the edge. The radius should not exceed half
    // the shorter side.
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    return [=](float x, float y) {
        float dx = std::fabs(x - cx) - hx, dy = std::fabs(y - cy) - hy;
        // Only the positive excesses count, so beside an edge this is the plain distance to it and
        // past a corner it is the diagonal distance.
        float outside = std::hypot(std::max(dx, 0.0F), std::max(dy, 0.0F));
        // Inside the reduced box both excesses are negative and the larger one belongs to the
        // nearest edge; outside it this term is 0 and the previous line decides.
        return outside + std::min(std::max(dx, dy), 0.0F) - radius;
    };
}

float segment_distance(float x, float y, float ax, float ay, float bx, float by) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float len2 = dx * dx + dy * dy;
    // Position of the nearest point along the segment, held to 0..1 so points beyond an end
    // measure to that end. A segment of zero length would divide by zero, so it uses t = 0 and
    // acts as a single point.
    float t = len2 > 0 ? clamp01((px * dx + py * dy) / len2) : 0;
    return std::hypot(px - dx * t, py - dy * t);
}

// The ends are round and reach half_width past the given points, so a line that must stop at a
// fixed place has to be given shorter or be clipped with intersect.
Sdf line(float ax, float ay, float bx, float by, float half_width) {
    return [=](float x, float y) { return segment_distance(x, y, ax, ay, bx, by) - half_width; };
}

// A polyline of capsules through the points.
Sdf polyline(std::vector<float> pts, float half_width) {
    return [=](float x, float y) {
        // Starts at a huge distance so that the first segment replaces it. With fewer than two
        // points the loop does not run and the shape stays that far away, which means nothing is
        // painted.
        float d = 1e9F;
        // pts holds x and y in turn; k points at the end of a segment and k - 2 at its start, so
        // neighbouring segments share a point and their round ends form the joint.
        for(size_t k = 2; k + 1 < pts.size(); k += 2)
            d = std::min(d, segment_distance(x, y, pts[k - 2], pts[k - 1], pts[k], pts[k + 1]));
        return d - half_width;
    };
}

// Exact distance to a simple polygon, negative inside (even-odd rule).
Sdf polygon(std::vector<float> pts) {
    return [=](float x, float y) {
        size_t n = pts.size() / 2;
        float d = 1e9F;
        bool inside = false;
        // j trails i by one vertex and starts at the last, which closes the outline without
        // repeating the first point. With no points the loop does not run and the distance stays
        // 1e9.
        for(size_t i = 0, j = n - 1; i < n; j = i++) {
            float xi = pts[2 * i], yi = pts[2 * i + 1], xj = pts[2 * j], yj = pts[2 * j + 1];
            d = std::min(d, segment_distance(x, y, xi, yi, xj, yj));
            // Counts the edges crossed by a ray going right from the point; an odd count means
            // inside. The two strict comparisons give a vertex to only one side, so it is not
            // counted twice, and they are equal for a horizontal edge, which keeps yj - yi from
            // being zero in the division.
            if((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                inside = !inside;
        }
        // d is the unsigned distance to the nearest edge and the crossing test only supplies its
        // sign, so the direction in which the points are listed does not matter.
        return inside ? -d : d;
    };
}

// The smaller distance wins, so a point inside either shape is inside the result. Joining shapes
// before fill_outlined gives them one common border with no outline between them.
Sdf unite(Sdf a, Sdf b) {
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

// Negating b swaps its inside and outside, so the maximum keeps the points in a that are not in b.
Sdf subtract(Sdf a, Sdf b) {
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

// A point must be inside both shapes for the larger distance to be negative. Near corners the
// value can be less than the true distance but not more, so fill_box can still skip tiles by it.
Sdf intersect(Sdf a, Sdf b) {
    return [=](float x, float y) { return std::max(a(x, y), b(x, y)); };
}

// A five-pointed star, one point straight up.
Sdf star(float cx, float cy, float r) {
    std::vector<float> pts;
    for(int k = 0; k < 10; k++) {
        // Starts at -90 degrees, which is up because y points down, and goes round in steps of 36
        // degrees.
        float a = -1.5707964F + k * 0.62831855F;
        // Even steps are the tips and odd ones the notches, at 0.382 of the radius, the proportion
        // of a regular five-pointed star. So k = 5, straight down, is a notch.
        float rr = (k % 2) ? r * 0.382F : r;
        pts.push_back(cx + rr * std::cos(a));
        pts.push_back(cy + rr * std::sin(a));
    }
    return polygon(pts);
}

// An arc of a ring from angle a0 to a1 (radians, 0 = right, clockwise as
// y points down).
Sdf arc(float cx, float cy, float r, float half_width, float a0, float a1) {
    Sdf band = ring(cx, cy, r, half_width);
    // The arc is handled as a middle angle and a half span, so one comparison against the absolute
    // offset is enough. a1 must be larger than a0.
    float mid = (a0 + a1) / 2, half = (a1 - a0) / 2;
    return [=](float x, float y) {
        float a = std::atan2(y - cy, x - cx) - mid;
        // Wraps the offset to -pi..pi, so arcs that cross the jump of atan2 on the left work too.
        // For an arc from -1 to 4.1, mid is 1.55; a point at -3 has an offset of -4.55, which
        // wraps to about 1.73 and lies within the half span of 2.55.
        a = std::remainder(a, 6.2831855F);
        if(std::fabs(a) <= half)
            return band(x, y);
        // Outside the span the sign of the offset tells which end is closer, and the distance to
        // that end point gives the arc a round cap.
        float ea = mid + (a > 0 ? half : -half);
        float ex = cx + r * std::cos(ea), ey = cy + r * std::sin(ea);
        return std::hypot(x - ex, y - ey) - half_width;
    };
}

// Output ------------------------------------------------------------------

std::string out_dir;
// Problems counted by save, flag_color, flag_step and make_flags. It starts at 0 as a static
// object, and any other value at the end makes main return 1, so a bad flag or an unwritable file
// shows in the exit code while the other images are still drawn.
int failures;

// Converts the canvas to 8-bit RGBA and writes it below out_dir. The name carries its own
// subfolder, and that folder must exist already; main creates it.
void save(const Canvas& cv, const char* name) {
    std::vector<unsigned char> bytes((size_t)cv.w * cv.h * 4);
    for(size_t k = 0; k < cv.px.size(); k++) {
        const Color& c = cv.px[k];
        // Clamping comes before the conversion because a paint function may leave 0..1, and such a
        // value would not fit in the byte. lround picks the nearest step: 0.5 * 255 = 127.5
        // becomes 128.
        bytes[4 * k + 0] = (unsigned char)std::lround(clamp01(c.r) * 255);
        bytes[4 * k + 1] = (unsigned char)std::lround(clamp01(c.g) * 255);
        bytes[4 * k + 2] = (unsigned char)std::lround(clamp01(c.b) * 255);
        bytes[4 * k + 3] = (unsigned char)std::lround(clamp01(c.a) * 255);
    }
    std::string path = out_dir + "/" + name;
    unsigned error = lodepng::encode(path, bytes, (unsigned)cv.w, (unsigned)cv.h);
    // lodepng returns 0 on success. A failure is reported with the full path and counted, and the
    // caller goes on with the next image.
    if(error) {
        fprintf(stderr, "pnggen: %s: %s\n", path.c_str(), lodepng_error_text(error));
        failures++;
    }
}

const Color BLACK = {0, 0, 0, 1};
const Color WHITE = {1, 1, 1, 1};
// Near black and slightly see-through, so the border softens against the background but still
// separates an icon from it.
const Color OUTLINE = {0.05F, 0.05F, 0.07F, 0.85F};

// HUD icons (64 x 64, drawn at 32 x 32 scaled units) ----------------------

void make_health(void) {
    Canvas cv = canvas_new(64, 64);
    // Two overlapping bars joined into one shape, so the outline follows the cross and does not
    // cut through its middle.
    Sdf cross = unite(box(23, 8, 41, 56, 4), box(8, 23, 56, 41, 4));
    fill_outlined(cv, cross, rgb(0xE53935), OUTLINE, 3.5F);
    // A faint white layer over the part of the cross above y = 30; intersect keeps the highlight
    // from spilling outside the cross.
    fill(cv, intersect(cross, box(0, 0, 64, 30)), {1, 1, 1, 0.18F});
    save(cv, "png/health.png");
}

// An isometric cube: top, left and right faces of one colour in three
// shades, edges outlined.
void draw_cube(Canvas& cv, float cx, float cy, float r, Color c) {
    // Cosine and sine of 30 degrees times r, which put all six outer corners at distance r from
    // the centre. For r = 27, s is about 23.4 and t is 13.5.
    float s = r * 0.8660254F, t = r * 0.5F;
    Sdf top = polygon({cx, cy - r, cx + s, cy - t, cx, cy, cx - s, cy - t});
    Sdf left = polygon({cx - s, cy - t, cx, cy, cx, cy + r, cx - s, cy + t});
    Sdf right = polygon({cx, cy, cx + s, cy - t, cx + s, cy + t, cx, cy + r});
    Sdf hull = polygon({cx, cy - r, cx + s, cy - t, cx + s, cy + t, cx, cy + r, cx - s, cy + t, cx - s, cy - t});
    // The silhouette grown by 3 pixels goes first; the three faces then cover its inside and leave
    // only the border.
    fill(cv, [hull](float x, float y) { return hull(x, y) - 3.0F; }, OUTLINE);
    fill(cv, top, shade(c, 1.25F));
    fill(cv, left, c);
    fill(cv, right, shade(c, 0.7F));
    Color edge = {0, 0, 0, 0.35F};
    // The three edges that meet at the centre are drawn after the faces, since neighbouring faces
    // would otherwise paint over half of each line.
    fill(cv, line(cx, cy, cx, cy + r, 0.8F), edge);
    fill(cv, line(cx - s, cy - t, cx, cy, 0.8F), edge);
    fill(cv, line(cx + s, cy - t, cx, cy, 0.8F), edge);
}

void make_block(void) {
    Canvas cv = canvas_new(64, 64);
    // A radius of 27 plus the 3 pixel border reaches 30 from the centre at 32, so the cube stays
    // inside the 64 pixel image.
    draw_cube(cv, 32, 32, 27, rgb(0xB0774A));
    save(cv, "png/block.png");
}

void make_grenade(void) {
    Canvas cv = canvas_new(64, 64);
    Sdf body = ellipse(30, 38, 17, 21);
    fill_outlined(cv, body, rgb(0x5B6B34), OUTLINE, 3);
    // Segments of the body.
    for(int k = -1; k <= 1; k++)
        fill(cv, intersect(body, line(15, 38 + k * 11.0F, 47, 38 + k * 11.0F, 1.2F)), {0, 0, 0, 0.45F});
    // The upright grooves, 9 pixels apart. Like the level ones they are longer than the body and
    // cut to its outline by intersect.
    for(int k = -1; k <= 1; k++)
        fill(cv, intersect(body, line(30 + k * 9.0F, 17, 30 + k * 9.0F, 59, 1.2F)), {0, 0, 0, 0.45F});
    fill(cv, intersect(body, circle(24, 30, 8)), {1, 1, 1, 0.18F});
    // Fuse head, lever and ring.
    fill_outlined(cv, box(23, 10, 37, 19, 2), rgb(0x8A8F96), OUTLINE, 2.5F);
    // The lever is drawn after the fuse head so that it lies on top of it, and the ring follows
    // last for the same reason.
    fill_outlined(cv, polyline({36, 12, 47, 16, 50, 34}, 2.2F), rgb(0xA4A9B0), OUTLINE, 2);
    fill_outlined(cv, ring(20, 9, 6, 1.6F), rgb(0xC9CDD2), OUTLINE, 1.8F);
    save(cv, "png/grenade.png");
}

// A cartridge standing upright: brass case from y0 to y1, bullet above.
void draw_round(Canvas& cv, float cx, float top, float bottom, float half, float neck, Color tip) {
    // Height at which the bullet meets the case, 42 % of the way down. For top = 3 and bottom = 61
    // that is 3 + 58 * 0.42, about 27.4.
    float shoulder = top + (bottom - top) * 0.42F;
    // neck is half the bullet's width. The upper half of the ellipse forms the tip, and the box
    // carries the bullet 6 pixels below the shoulder, under the case that begins 4 below it, so no
    // gap opens between the two.
    Sdf bullet = unite(ellipse(cx, shoulder, neck, (shoulder - top) * 0.95F), box(cx - neck, shoulder, cx + neck,
                                                                                  shoulder + 6, 0));
    // The case, plus a rim at the bottom that is one pixel wider on each side. half is half the
    // case's width without the rim.
    Sdf brass = unite(box(cx - half, shoulder + 4, cx + half, bottom - 3, 1.5F),
                      box(cx - half - 1, bottom - 5, cx + half + 1, bottom, 1));
    // Outlines bullet and case as one shape by growing the nearer of the two, so no dark line
    // crosses where they meet.
    fill(cv, [=](float x, float y) { return std::min(bullet(x, y), brass(x, y)) - 2.5F; }, OUTLINE);
    fill(cv, bullet, tip);
    // Painted after the bullet to cover its lower end. The colour runs from light at the left of
    // the case to dark at the right; the rim sticks out past both ends of that range, so the
    // position is clamped.
    fill(cv, brass, [=](float x, float) { return mix(rgb(0xF2C14E), rgb(0xA8741A), clamp01((x - cx + half) / (2 * half))); });
    fill(cv, line(cx - half + 2.5F, shoulder + 7, cx - half + 2.5F, bottom - 7, 1.0F), {1, 1, 1, 0.45F});
}

void make_ammo(void) {
    Canvas semi = canvas_new(64, 64);
    draw_round(semi, 32, 3, 61, 8, 5.5F, rgb(0xC0704A));
    save(semi, "png/semiammo.png");

    Canvas smg = canvas_new(64, 64);
    // Centres at 14, 32 and 50. Each round reaches 6.5 + 1 + 2.5 = 10 pixels to either side, so
    // the group spans 4 to 60 and neighbours overlap only in their outlines.
    for(int k = 0; k < 3; k++)
        draw_round(smg, 14 + 18.0F * k, 16, 58, 6.5F, 6, rgb(0xB8B8B8));
    save(smg, "png/smgammo.png");

    Canvas shotgun = canvas_new(64, 64);
    // The hull ends at y = 46 and the metal base starts at 44; the base is filled later and hides
    // the seam.
    Sdf hull = box(19, 4, 45, 46, 3);
    Sdf base = unite(box(19, 44, 45, 56, 1), box(16, 54, 48, 60, 1.5F));
    fill(shotgun, [=](float x, float y) { return std::min(hull(x, y), base(x, y)) - 2.5F; }, OUTLINE);
    fill(shotgun, hull, [](float x, float) { return mix(rgb(0xE0483E), rgb(0x8E1C17), clamp01((x - 19) / 26)); });
    for(int k = 0; k < 4; k++)
        fill(shotgun, line(22 + 6.7F * k, 5, 25 + 6.7F * k, 12, 1), {0, 0, 0, 0.45F});
    // The gradient spans x = 16 to 48, the full width of the rim, where the hull's runs over its
    // own 26 pixels from 19.
    fill(shotgun, base, [](float x, float) { return mix(rgb(0xF2C14E), rgb(0xA8741A), clamp01((x - 16) / 32)); });
    fill(shotgun, line(23, 16, 23, 40, 1.2F), {1, 1, 1, 0.35F});
    save(shotgun, "png/shotgunammo.png");
}

// Scope overlays (1024 x 768, drawn over the whole window height) ----------

// Black outside the lens, with a soft dark rim inside it.
Canvas scope_base(float radius) {
    Canvas cv = canvas_new(1024, 768);
    float cx = 512, cy = 384;
    // The circle's distance with its sign turned round, so everything beyond the radius counts as
    // inside and is painted black while the lens stays transparent.
    fill(cv, [=](float x, float y) { return radius - std::hypot(x - cx, y - cy); }, BLACK);
    // The band is centred 14 pixels inside the rim and 14 wide to each side, so it covers exactly
    // the outermost 28 pixels of the lens.
    fill(cv, ring(cx, cy, radius - 14, 14),
         [=](float x, float y) {
             // Runs from 0 at the inner side of the band to 1 at the rim. Squaring it makes the
             // shadow begin softly: halfway, d = 0.5 gives an alpha of 0.225 against 0.9 at the
             // rim.
             float d = clamp01((std::hypot(x - cx, y - cy) - (radius - 28)) / 28);
             return Color {0, 0, 0, d * d * 0.9F};
         });
    return cv;
}

void make_scopes(void) {
    // The lens radius leaves 16 pixels of black above and below in a 768 pixel image. The lines of
    // the rifle scope run out to the same r, so they end at the black surround.
    const float cx = 512, cy = 384, r = 368;
    const Color ink = {0.02F, 0.02F, 0.02F, 0.95F};

    // Rifle: fine crosshair with heavy posts and range dots.
    Canvas semi = scope_base(r);
    // The four thin lines stop 14 pixels short of the centre, which leaves the aiming point itself
    // clear.
    fill(semi, line(cx - r, cy, cx - 14, cy, 1.5F), ink);
    fill(semi, line(cx + 14, cy, cx + r, cy, 1.5F), ink);
    fill(semi, line(cx, cy - r, cx, cy - 14, 1.5F), ink);
    fill(semi, line(cx, cy + 14, cx, cy + r, 1.5F), ink);
    // Heavy posts lie over the thin lines from 150 pixels outwards on the left and right, and the
    // next fill adds one below; the upper line stays thin.
    fill(semi, unite(line(cx - r, cy, cx - 150, cy, 5), line(cx + 150, cy, cx + r, cy, 5)), ink);
    fill(semi, line(cx, cy + 150, cx, cy + r, 5), ink);
    for(int k = 1; k <= 4; k++) {
        // Dots at 30, 60, 90 and 120 pixels, all short of the posts at 150. They mark left, right
        // and down, but not up.
        float d = 30.0F * k;
        fill(semi, unite(circle(cx - d, cy, 3.5F), circle(cx + d, cy, 3.5F)), ink);
        fill(semi, circle(cx, cy + d, 3.5F), ink);
    }
    save(semi, "png/semi.png");

    // SMG: a red dot in a thin circle with four ticks.
    Canvas smg = scope_base(r);
    const Color red = {0.95F, 0.12F, 0.1F, 0.95F};
    fill(smg, circle(cx, cy, 5), red);
    fill(smg, ring(cx, cy, 64, 1.8F), ink);
    // The ticks start on the ring's radius of 64 and run outwards to 84, so the space between dot
    // and ring stays free.
    fill(smg, unite(line(cx - 84, cy, cx - 64, cy, 2), line(cx + 64, cy, cx + 84, cy, 2)), ink);
    fill(smg, unite(line(cx, cy - 84, cx, cy - 64, 2), line(cx, cy + 64, cx, cy + 84, 2)), ink);
    save(smg, "png/smg.png");

    // Shotgun: a wide ghost ring with a centre bead.
    Canvas shotgun = scope_base(r);
    fill(shotgun, ring(cx, cy, 120, 5), ink);
    fill(shotgun, circle(cx, cy, 6), ink);
    for(int k = 0; k < 4; k++) {
        // Starts at 45 degrees and turns by 90, giving four diagonal marks. They begin at 130,
        // just outside the ring, whose outer edge is at 125.
        float a = 0.7853982F + k * 1.5707964F;
        float ca = std::cos(a), sa = std::sin(a);
        fill(shotgun, line(cx + 130 * ca, cy + 130 * sa, cx + 175 * ca, cy + 175 * sa, 3), ink);
    }
    save(shotgun, "png/shotgun.png");
}

// Small markers (crosshair pixel art, map markers) -----------------------

void make_white(void) {
    save(canvas_new(16, 16, WHITE), "png/white.png");
}

// Drawn at exactly 16 x 16 pixels, so it is pixel art: four white arms with
// a dark edge and a gap in the middle.
void make_target(void) {
    // One string per row with exactly 16 characters, since the loop reads art[y][x] for all 16
    // columns. X is white, # is the dark edge, and other characters leave the pixel transparent.
    static const char* const art[16] = {
        "................", "......#XX#......", "......#XX#......", "......#XX#......",
        "......#XX#......", "......####......", ".####......####.", ".#XXX#.XX.#XXX#.",
        ".#XXX#.XX.#XXX#.", ".####......####.", "......####......", "......#XX#......",
        "......#XX#......", "......#XX#......", "......#XX#......", "................",
    };
    // Pixels are written directly rather than through fill, so no anti-aliasing blurs the pattern.
    Canvas cv = canvas_new(16, 16);
    for(int y = 0; y < 16; y++)
        for(int x = 0; x < 16; x++) {
            char c = art[y][x];
            if(c == 'X')
                cv.px[y * 16 + x] = WHITE;
            else if(c == '#')
                cv.px[y * 16 + x] = {0, 0, 0, 0.6F};
        }
    save(cv, "png/target.png");
}

// A red arc at the top edge: the side the hit came from (the HUD turns it).
void make_indicator(void) {
    // Pointing straight up is the unrotated position: the arc runs from about -126 to -54 degrees,
    // centred on -90, which is up because y points down.
    Canvas cv = canvas_new(256, 256);
    const float c = 128;
    fill(cv, arc(c, c, 104, 10, -2.2F, -0.94F), [=](float x, float y) {
        // Angular distance from straight up, used to fade the arc towards its ends: alpha is 0.9
        // in the middle and about 0.33 at the ends, where a is 0.63.
        float a = std::fabs(std::atan2(y - c, x - c) + 1.5707964F);
        return Color {1.0F, 0.15F, 0.1F, 0.9F - a * 0.9F};
    });
    // A small arrowhead whose base at y = 20 lies inside the band, which spans y = 14 to 34 at the
    // top, so the two look joined.
    fill(cv, polygon({c - 16, 20, c, 4, c + 16, 20}), {1.0F, 0.15F, 0.1F, 0.95F});
    save(cv, "png/indicator.png");
}

// 32 x 32 markers, white so that the map tints them with team colours; the
// dark outline keeps them visible on any map colour.
void make_markers(void) {
    Canvas player = canvas_new(32, 32);
    // An arrowhead pointing up; the fourth point, (16, 21), pulls in the back edge to form the
    // notch.
    fill_outlined(player, polygon({16, 2.5F, 27.5F, 28.5F, 16, 21, 4.5F, 28.5F}), WHITE, OUTLINE, 2);
    save(player, "png/player.png");

    Canvas medical = canvas_new(32, 32);
    fill_outlined(medical, unite(box(12, 4, 20, 28, 1.5F), box(4, 12, 28, 20, 1.5F)), WHITE, OUTLINE, 2);
    save(medical, "png/medical.png");

    Canvas intel = canvas_new(32, 32);
    // A frame made by cutting a smaller box from a larger one. Its lower part overlaps the case
    // that starts at y = 10, so joining them leaves only the bow visible.
    Sdf handle = subtract(box(10, 4, 22, 13, 3), box(13, 7, 19, 13, 1));
    fill_outlined(intel, unite(box(3, 10, 29, 28, 3), handle), WHITE, OUTLINE, 2);
    fill(intel, line(3, 18, 29, 18, 1.2F), {0, 0, 0, 0.55F});
    fill(intel, box(14, 16, 18, 21, 0.8F), {0, 0, 0, 0.55F});
    save(intel, "png/intel.png");

    Canvas command = canvas_new(32, 32);
    Sdf pole = box(7, 3, 10, 28, 1);
    Sdf flag = polygon({10, 4, 28, 9.5F, 10, 16});
    Sdf base = box(3, 26, 16, 30, 1.5F);
    // Pole, flag and base are joined first so that they get a single outline around the whole
    // marker.
    fill_outlined(command, unite(unite(pole, flag), base), WHITE, OUTLINE, 2);
    save(command, "png/command.png");

    // A streak pointing up: bright head, fading tail.
    Canvas tracer = canvas_new(32, 32);
    // t goes from 0 at y = 4 to 1 at y = 30 and lowers green, blue and alpha together. Halfway, at
    // y = 17, alpha is 0.575 and the colour has moved from pale yellow towards orange.
    fill(tracer, line(16, 5, 16, 29, 2.2F), [](float, float y) {
        float t = clamp01((y - 4) / 26);
        return Color {1.0F, 0.95F - 0.35F * t, 0.55F - 0.5F * t, 1.0F - 0.85F * t};
    });
    fill(tracer, circle(16, 5, 3), {1, 1, 0.85F, 1});
    save(tracer, "png/tracer.png");
}

// Menu pieces ---------------------------------------------------------------

void make_wait(void) {
    Canvas cv = canvas_new(128, 128);
    // Twelve dots 30 degrees apart, clockwise from the top. Both size and opacity shrink with k,
    // from radius 9 and alpha 1 to radius 4.6 and alpha 0.175, which suggests rotation even in a
    // still picture.
    for(int k = 0; k < 12; k++) {
        float a = k * 0.5235988F - 1.5707964F;
        float r = 9.0F - k * 0.4F;
        fill(cv, circle(64 + 46 * std::cos(a), 64 + 46 * std::sin(a), r), {1, 1, 1, 1.0F - k * 0.075F});
    }
    save(cv, "png/ui/wait.png");
}

void make_join(void) {
    Canvas cv = canvas_new(64, 64);
    // Disc, inner rim and triangle are stacked in this order; the white triangle would be hidden
    // if the disc came later.
    fill_outlined(cv, circle(32, 32, 27), rgb(0x2E9E4F), OUTLINE, 2.5F);
    fill(cv, ring(32, 32, 24, 1.2F), {1, 1, 1, 0.35F});
    fill(cv, polygon({25, 18, 46, 32, 25, 46}), WHITE);
    save(cv, "png/ui/join.png");
}

void make_reload(void) {
    Canvas cv = canvas_new(64, 64);
    // Spans 5.1 radians, about 292 degrees, and so leaves a gap of some 68 degrees at the upper
    // right.
    Sdf band = arc(32, 32, 20, 4.5F, -1.0F, 4.1F);
    // The point where the arc begins, about (42.8, 15.2). The arrowhead is placed relative to it,
    // so a change of the arc's start angle or radius must be repeated here.
    float ex = 32 + 20 * std::cos(-1.0F), ey = 32 + 20 * std::sin(-1.0F);
    Sdf head = polygon({ex - 11, ey - 8, ex + 10, ey - 5, ex + 1, ey + 13});
    fill_outlined(cv, unite(band, head), WHITE, OUTLINE, 2.5F);
    save(cv, "png/ui/reload.png");
}

// Three slices: caps of 16 pixels and a middle that stretches, so the
// middle is the same in every column.
void make_input(void) {
    Canvas cv = canvas_new(64, 64);
    // The light frame is the rim left visible round the darker box filled over it. The corner
    // curves of all three boxes end at x = 13 on the left and mirror that on the right, which
    // keeps them within the 16 pixel caps; larger radii would bend into the stretched middle.
    fill(cv, box(1, 4, 63, 60, 12), {0.75F, 0.78F, 0.85F, 0.95F});
    fill(cv, box(4, 7, 60, 57, 9), {0.04F, 0.05F, 0.08F, 0.8F});
    fill(cv, box(5, 8, 59, 20, 8), {1, 1, 1, 0.06F});
    save(cv, "png/ui/input.png");
}

void make_boxes(void) {
    Canvas empty = canvas_new(64, 64);
    fill(empty, box(6, 6, 58, 58, 10), {0.75F, 0.78F, 0.85F, 0.95F});
    fill(empty, box(10, 10, 54, 54, 7), {0.04F, 0.05F, 0.08F, 0.8F});
    // Copies the finished empty box, so the two images differ only by the tick and the box does
    // not shift when one replaces the other.
    Canvas check = empty;
    save(empty, "png/ui/box_empty.png");
    fill_outlined(check, polyline({17, 33, 28, 44, 48, 19}, 4.5F), rgb(0x4CD964), OUTLINE, 2);
    save(check, "png/ui/box_check.png");
}

void make_arrow(void) {
    Canvas cv = canvas_new(64, 64);
    Sdf tri = polygon({18, 10, 52, 32, 18, 54});
    // Adding 2 shrinks the white triangle by 2 pixels, and the outline then grows from that
    // smaller shape by 4.5. The dark border therefore ends 2.5 pixels outside the points given
    // above.
    fill_outlined(cv, [tri](float x, float y) { return tri(x, y) + 2.0F; }, WHITE, OUTLINE, 4.5F);
    save(cv, "png/ui/arrow.png");
}

// Splash (1024 x 768, 4:3 as drawn) --------------------------------------

uint32_t hash32(uint32_t x) {
    // Mixes the bits so that neighbouring inputs give unrelated values. Unsigned arithmetic wraps
    // in a defined way, so the pattern is the same on each run, and every step can be undone, so
    // different inputs do not collide. An input of 0 gives 0.
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// A square block seen from the side, bevelled: light top-left, dark
// bottom-right.
void draw_block_face(Canvas& cv, float x0, float y0, float size, Color c) {
    // Width of the bevel, 14 % of the block but at least 2 pixels so it stays visible on small
    // blocks; a 32 pixel block gets about 4.5.
    float b = std::max(2.0F, size * 0.14F);
    // The whole square is painted dark first, and what the next two fills leave uncovered becomes
    // the shadow at the right and bottom. The box limits the work to the block itself, with one
    // extra pixel for soft edges.
    fill_box(cv, box(x0, y0, x0 + size, y0 + size), [c](float, float) { return shade(c, 0.55F); }, (int)x0,
             (int)y0, (int)(x0 + size) + 1, (int)(y0 + size) + 1);
    // An L-shaped strip along the top and left. Its ends are cut diagonally, so light and dark
    // meet in a slanted corner as on a real bevel.
    fill(cv, polygon({x0, y0, x0 + size, y0, x0 + size - b, y0 + b, x0 + b, y0 + b, x0 + b, y0 + size - b, x0,
                      y0 + size}),
         shade(c, 1.3F));
    fill(cv, box(x0 + b, y0 + b, x0 + size - b, y0 + size - b), c);
}

void draw_terrain(Canvas& cv) {
    const float cell = 32;
    // 32 columns of 32 pixels fill the 1024 pixel width exactly.
    for(int col = 0; col < 32; col++) {
        // Two sine waves of different length hide the repetition. The sum stays between 2.5 and
        // 7.9, so after truncation a column has 2 to 7 blocks; column 0 gives about 6.26, hence 6.
        float n = 5.2F + 1.6F * std::sin(col * 0.37F) + 1.1F * std::sin(col * 0.91F + 1.3F);
        int height = (int)n;
        for(int k = 0; k < height; k++) {
            float y0 = 768 - (k + 1) * cell;
            // Picks a fixed pseudo-random value per block from its column and layer, so the
            // shading varies without a generator whose state would depend on drawing order.
            uint32_t h = hash32(col * 131u + k * 7u);
            // Maps the low byte of the hash to a brightness factor between 0.92 and 1.08.
            float jitter = 0.92F + (h & 0xFF) / 255.0F * 0.16F;
            // The top block is green, the two below it brown and the rest grey. With height 6, k =
            // 5 is green, 3 and 4 are brown, and 0 to 2 are grey.
            Color c = k == height - 1 ? rgb(0x5FA83A) : (k >= height - 3 ? rgb(0x8A5A35) : rgb(0x7D7F86));
            draw_block_face(cv, col * cell, y0, cell, shade(c, jitter));
        }
    }
}

// 5 x 7 block letters of the title.
const char* const title_glyphs[8][7] = {
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"},
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},
    {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."},
};

void draw_title(Canvas& cv, float x0, float y0, float cell) {
    // All shadows are drawn in the first pass and all letters in the second, so the shadow of one
    // block cannot darken a neighbour that is already painted.
    for(int pass = 0; pass < 2; pass++)
        for(int g = 0; g < 8; g++)
            for(int row = 0; row < 7; row++)
                for(int col = 0; col < 5; col++) {
                    if(title_glyphs[g][row][col] != '#')
                        continue;
                    // Each letter takes 6 cells, 5 for the glyph and 1 as a gap, so with 20 pixel
                    // cells the second letter starts 120 pixels after the first.
                    float x = x0 + (g * 6 + col) * cell, y = y0 + row * cell;
                    if(pass == 0) {
                        fill(cv, box(x + 5, y + 7, x + cell + 5, y + cell + 7, 2), {0, 0, 0, 0.45F});
                        continue;
                    }
                    // The gradient follows the row, from yellow in row 0 to orange in row 6, so
                    // each block has one flat colour.
                    Color c = mix(rgb(0xFFE066), rgb(0xF57C1F), row / 6.0F);
                    draw_block_face(cv, x, y, cell, c);
                }
}

void make_splash(void) {
    Canvas cv = canvas_new(1024, 768);
    // The box reaches a pixel past the canvas on all sides, so the border pixels are fully
    // covered. The sky gets lighter down to y = 640 and keeps its last colour below that.
    fill(cv, box(-1, -1, 1025, 769), [](float, float y) {
        return mix(rgb(0x0F1B33), rgb(0x79B4E0), clamp01(y / 640.0F));
    });
    // Distant blocky hills.
    for(int col = 0; col < 64; col++) {
        // Between 5 and 13 units of 16 pixels, so the hilltops lie between y = 560 and 688. The
        // height is not rounded here, unlike that of the foreground blocks.
        float n = 9.0F + 2.5F * std::sin(col * 0.21F + 0.4F) + 1.5F * std::sin(col * 0.57F);
        float top = 768 - 16 * n;
        fill(cv, box(col * 16.0F, top, col * 16.0F + 16, 768), rgb(0x3C5A7A, 0.85F));
    }
    // Comes after the hills because it has to cover their lower part.
    draw_terrain(cv);
    // Centres the title: 8 letters of 6 cells less the last gap make 47 cells, or 940 pixels, so
    // it starts at 512 - 470 = 42. It is 140 pixels high and ends at y = 330, above the bar.
    draw_title(cv, 512 - (8 * 6 - 1) * 20 / 2.0F, 190, 20);
    // A thin bar under the title.
    fill(cv, box(302, 360, 722, 366, 3), rgb(0xFFFFFF, 0.8F));
    save(cv, "png/splash.png");
}

// Menu background: a seamless 512 x 512 tile of stacked cubes --------------

// Face of the cube pattern under (x, y): 0 top, 1 left, 2 right, and the
// distance to the nearest cube edge (in pixels, approximately). k is the
// cube's edge length on screen.
int cube_face(float x, float y, float k, int* cell_i, int* cell_j, float* edge) {
    const float r3 = 1.7320508F;
    // Squeezes x by 0.866. In the squeezed space a hexagon is r3 * k wide, so in the image it is 2
    // * k wide, which lets both directions of the pattern fit a square tile.
    float xr = x * r3 / 2; // to a regular hexagon lattice
    float best = 1e9F, bx = 0, by = 0;
    int bi = 0, bj = 0;
    // Rows of hexagon centres are 1.5 * k apart. This first guess may be one row or column off, so
    // the loops also try the neighbours on both sides.
    int j0 = (int)std::floor(y / (1.5F * k));
    for(int j = j0 - 1; j <= j0 + 1; j++) {
        // Odd rows are shifted by half a hexagon. The test on the lowest bit also works for
        // negative rows, where j % 2 would give -1.
        float off = (j & 1) ? r3 * k / 2 : 0;
        int i0 = (int)std::floor((xr - off) / (r3 * k));
        for(int i = i0 - 1; i <= i0 + 1; i++) {
            float cx = r3 * k * i + off, cy = 1.5F * k * j;
            // The nearest centre owns the point, since the cells of such a lattice are regular
            // hexagons. Squared distances are enough for comparing.
            float d = (xr - cx) * (xr - cx) + (y - cy) * (y - cy);
            if(d < best)
                best = d, bx = xr - cx, by = y - cy, bi = i, bj = j;
        }
    }
    *cell_i = bi, *cell_j = bj;
    float ax = std::fabs(bx), ay = std::fabs(by);
    // Distance from the point to the hexagon's outer edge. Using absolute values folds the six
    // sides onto two, a vertical and a slanted one; at the centre the result is r3 * k / 2, and on
    // an edge it is 0.
    float boundary = r3 * k / 2 - std::max(ax, ax * 0.5F + ay * 0.8660254F);
    // The three inner edges run from the centre to the vertices at -150,
    // -30 and 90 degrees.
    const float dirs[3][2] = {{-0.8660254F, -0.5F}, {0.8660254F, -0.5F}, {0, 1}};
    // The nearest of the three spokes inside the hexagon, which together with the outline make it
    // look like a cube.
    float inner = 1e9F;
    for(const auto& d : dirs)
        inner = std::min(inner, segment_distance(bx, by, 0, 0, d[0] * k, d[1] * k));
    *edge = std::min(boundary, inner);
    // Angle in degrees with y pointing down. The spokes split the circle at -150, -30 and 90: the
    // upper third is the top face, and the part from -30 to 90 is the right one.
    float a = std::atan2(by, bx) * 57.29578F;
    if(a > -150 && a < -30)
        return 0;
    // What remains, from 90 degrees through 180 to -150, is the left face.
    return (a >= -30 && a < 90) ? 2 : 1;
}

void make_bg(void) {
    Canvas cv = canvas_new(512, 512);
    // A cube is 2 * k wide, so 6 fit across 512 pixels, and rows are 1.5 * k = 64 apart, so 8 fit
    // down. Eight is even, so the shift of the odd rows also carries on across the edge; another
    // size must keep both counts whole and the rows even.
    const float k = 512.0F / 12.0F;
    const uint32_t palette[4] = {0x6D7F99, 0x5F7388, 0x7A8AA3, 0x58708A};
    // Indexed by the result of cube_face, so the order must stay top, left, right.
    const float face_light[3] = {1.15F, 0.85F, 0.62F};
    for(int y = 0; y < 512; y++)
        for(int x = 0; x < 512; x++) {
            // Averages 3 x 3 samples per pixel, because the face and the colour change abruptly
            // and would otherwise leave jagged edges.
            Color sum = {0, 0, 0, 0};
            for(int sy = 0; sy < 3; sy++)
                for(int sx = 0; sx < 3; sx++) {
                    int i, j;
                    float edge;
                    int face = cube_face(x + (sx + 0.5F) / 3, y + (sy + 0.5F) / 3, k, &i, &j, &edge);
                    // The colour repeats with the tile: 6 cubes across, 8 rows.
                    uint32_t h = hash32((uint32_t)(((i % 6) + 6) % 6) * 17u + (uint32_t)(((j % 8) + 8) % 8));
                    Color c = shade(rgb(palette[h & 3]), face_light[face]);
                    // Darkens towards the edges: up to 0.6 pixels from an edge the mix is the full
                    // 0.8, and from 1.6 pixels on it is 0.
                    c = mix(c, rgb(0x1A2230), clamp01(1.6F - edge) * 0.8F);
                    sum.r += c.r / 9, sum.g += c.g / 9, sum.b += c.b / 9;
                }
            // Written directly with alpha 1, as the samples have already been averaged and there
            // is nothing beneath to blend with.
            cv.px[(size_t)y * 512 + x] = {sum.r, sum.g, sum.b, 1};
        }
    save(cv, "png/ui/bg.png");
}

// Country flags atlas (512 x 512): cells of 36 x 24 pixels, 14 to a row, in
// the order of texture_flag_codes; the fallback cell (unknown country) at
// row 20 of column 0. Each flag is a short program of drawing steps in flag
// units (x and y from 0 to 1 across the cell, radii in cell heights):
//   h c c ...        equal horizontal stripes     v c c ...   vertical
//   H 2c 1c ...      weighted horizontal stripes  V ...       vertical
//   N field cross [inner]  Nordic cross           U x1 y1     union flag in (0,0)-(x1,y1)
//   R c x0 y0 x1 y1  rectangle                    D c x y r   disc
//   S c x y r        five-pointed star            O c x y r t ring
//   T c depth        triangle from the hoist      F c depth   triangle from the fly
//   P c t            centred plus                 X c t       saltire
//   L c t            band from bottom-left to top-right
//   Y c x y x y ...  polygon                      K c x0 y0 x1 y1  grid of small stars
// Colours: one letter of flag_colors or #RRGGBB.
const struct {
    // Must equal texture_flag_codes at the same index, because the position alone decides the
    // atlas cell; make_flags compares the two.
    const char* code;
    // Steps are separated by semicolons and run from left to right, so backgrounds come first and
    // emblems after them.
    const char* design;
} flag_designs[TEXTURE_FLAG_COUNT] = {
    {"AD", "v b y r; D #C7A951 .5 .5 .12"},
    {"AE", "h g w k; R r 0 0 .25 1"},
    {"AF", "v k r g; D w .5 .5 .12"},
    {"AG", "R r 0 0 1 1; Y k .12 0 .88 0 .5 1; Y s .2 .33 .8 .33 .5 1; Y w .28 .62 .72 .62 .5 1; D y .5 .22 .1"},
    {"AI", "R n 0 0 1 1; U .5 .5; D w .75 .5 .2"},
    {"AL", "R r 0 0 1 1; D k .5 .5 .25"},
    {"AM", "h r b o"},
    {"AN", "R w 0 0 1 1; R r .42 0 .58 1; R b 0 .4 1 .6"},
    {"AO", "h r k; D y .5 .5 .15"},
    {"AQ", "R s 0 0 1 1; D w .5 .5 .25"},
    {"AR", "h s w s; D y .5 .5 .1"},
    {"AS", "R n 0 0 1 1; F r 1; F w .86; D #8B5A2B .6 .5 .1"},
    {"AT", "h r w r"},
    {"AU", "R n 0 0 1 1; U .5 .5; S w .25 .75 .13; S w .75 .3 .07; S w .85 .55 .07; S w .75 .85 .07"},
    {"AW", "R s 0 0 1 1; R y 0 .62 1 .68; R y 0 .74 1 .8; S r .17 .25 .12"},
    {"AX", "N b y r"},
    {"AZ", "h s r g; D w .47 .5 .13; D r .51 .5 .11; S w .6 .5 .06"},
    {"BA", "R b 0 0 1 1; Y y .28 0 .78 0 .78 1"},
    {"BB", "v b y b; Y k .42 .3 .58 .3 .5 .75"},
    {"BD", "R G 0 0 1 1; D r .45 .5 .3"},
    {"BE", "v k y r"},
    {"BF", "h r g; S y .5 .5 .15"},
    {"BG", "h w g r"},
    {"BH", "R r 0 0 1 1; R w 0 0 .3 1"},
    {"BI", "R r 0 0 1 1; Y g 0 0 .5 .5 0 1; Y g 1 0 .5 .5 1 1; X w .12; D w .5 .5 .25; S r .5 .5 .08"},
    {"BJ", "R g 0 0 .4 1; R y .4 0 1 .5; R r .4 .5 1 1"},
    {"BL", "v b w r"},
    {"BM", "R r 0 0 1 1; U .5 .5; D w .75 .5 .2"},
    {"BN", "R y 0 0 1 1; L w .14; L k .08; D r .5 .5 .18"},
    {"BO", "h r y g"},
    {"BR", "R g 0 0 1 1; Y y .5 .08 .92 .5 .5 .92 .08 .5; D n .5 .5 .22"},
    {"BS", "h s y s; T k .35"},
    {"BT", "Y y 0 0 1 0 0 1; Y o 1 0 1 1 0 1; D w .5 .5 .15"},
    {"BV", "N r w n"},
    {"BW", "R s 0 0 1 1; R w 0 .4 1 .6; R k 0 .44 1 .56"},
    {"BY", "H 2r 1g; R w 0 0 .1 1; R r .03 0 .07 1"},
    {"BZ", "R b 0 0 1 1; R r 0 0 1 .1; R r 0 .9 1 1; D w .5 .5 .3"},
    {"CA", "V 1r 2w 1r; S r .5 .5 .24"},
    {"CC", "R g 0 0 1 1; D y .27 .3 .15; S y .8 .5 .1"},
    {"CD", "R s 0 0 1 1; L y .22; L r .14; S y .15 .2 .12"},
    {"CF", "h b w g y; R r .42 0 .58 1; S y .12 .12 .09"},
    {"CG", "R y 0 0 1 1; Y g 0 0 .65 0 0 1; Y r 1 0 1 1 .35 1"},
    {"CH", "R r 0 0 1 1; P w .18"},
    {"CI", "v o w g"},
    {"CK", "R n 0 0 1 1; U .5 .5; O w .75 .5 .22 .03"},
    {"CL", "H 1w 1r; R b 0 0 .33 .5; S w .167 .25 .13"},
    {"CM", "v g r y; S y .5 .5 .12"},
    {"CN", "R r 0 0 1 1; S y .17 .27 .15; S y .33 .1 .05; S y .4 .2 .05; S y .4 .35 .05; S y .33 .45 .05"},
    {"CO", "H 2y 1b 1r"},
    {"CR", "H 1b 1w 2r 1w 1b"},
    {"CS", "h b w r"},
    {"CU", "h b w b w b; T r .45; S w .15 .5 .13"},
    {"CV", "R b 0 0 1 1; R w 0 .5 1 .67; R r 0 .56 1 .61; O y .38 .6 .2 .02"},
    {"CX", "Y g 0 0 1 0 0 1; Y b 1 0 1 1 0 1; D y .5 .5 .15"},
    {"CY", "R w 0 0 1 1; Y o .3 .3 .7 .25 .65 .5 .35 .5; R g .4 .6 .6 .65"},
    {"CZ", "h w r; T b .5"},
    {"DE", "h k r y"},
    {"DJ", "h s g; T w .5; S r .17 .5 .1"},
    {"DK", "N r w"},
    {"DM", "R g 0 0 1 1; R y .4 0 .6 1; R y 0 .4 1 .6; R k .45 0 .55 1; R k 0 .45 1 .55; D r .5 .5 .2"},
    {"DO", "R w 0 0 1 1; R b 0 0 .44 .42; R r .56 0 1 .42; R r 0 .58 .44 1; R b .56 .58 1 1"},
    {"DZ", "v g w; D r .5 .5 .22; D w .55 .5 .18; S r .6 .5 .08"},
    {"EC", "H 2y 1b 1r; D #8B5A2B .5 .5 .1"},
    {"EE", "h b k w"},
    {"EG", "h r w k; D y .5 .5 .08"},
    {"EH", "h k w g; T r .33; D r .55 .5 .1; D w .58 .5 .08"},
    {"ER", "H 1g 1s; Y r 0 0 1 .5 0 1; O y .25 .5 .15 .03"},
    {"ES", "H 1r 2y 1r; R r .25 .38 .33 .62"},
    {"ET", "h g y r; D b .5 .5 .2; S y .5 .5 .13"},
    {"FI", "N w b"},
    {"FJ", "R s 0 0 1 1; U .5 .5; R w .65 .3 .85 .7; R r .65 .3 .85 .4"},
    {"FK", "R n 0 0 1 1; U .5 .5; D w .73 .5 .2"},
    {"FM", "R s 0 0 1 1; S w .5 .25 .1; S w .5 .75 .1; S w .3 .5 .1; S w .7 .5 .1"},
    {"FO", "N w b r"},
    {"FR", "v b w r"},
    {"FX", "v b w r"},
    {"GA", "h g y b"},
    {"GB", "U 1 1"},
    {"GD", "R r 0 0 1 1; Y y .08 .12 .92 .12 .5 .5; Y y .08 .88 .92 .88 .5 .5; Y g .08 .12 .5 .5 .08 .88; Y g .92 .12 .5 .5 .92 .88; D r .5 .5 .1"},
    {"GE", "R w 0 0 1 1; R r .43 0 .57 1; R r 0 .4 1 .6"},
    {"GF", "Y g 0 0 1 0 0 1; Y y 1 0 1 1 0 1; S r .5 .5 .2"},
    {"GG", "R w 0 0 1 1; R r .43 0 .57 1; R r 0 .4 1 .6; R y .47 .3 .53 .7"},
    {"GH", "h r y g; S k .5 .5 .15"},
    {"GI", "H 2w 1r; R r .4 .2 .6 .6"},
    {"GL", "h w r; D r .38 .38 .14; D w .38 .62 .14"},
    {"GM", "H 3r 1w 2b 1w 3g"},
    {"GN", "v r y g"},
    {"GP", "v b w r"},
    {"GQ", "h g w r; T s .22"},
    {"GR", "h s w s w s w s w s; R s 0 0 .37 .56; R w 0 .22 .37 .33; R w .14 0 .22 .56"},
    {"GS", "R n 0 0 1 1; U .5 .5; D w .75 .5 .2"},
    {"GT", "v s w s; D g .5 .5 .1"},
    {"GU", "R r 0 0 1 1; R n .04 .06 .96 .94; D s .5 .5 .25"},
    {"GW", "H 1y 1g; R r 0 0 .33 1; S k .167 .5 .12"},
    {"GY", "R g 0 0 1 1; Y w 0 0 1 .5 0 1; Y y 0 .05 .92 .5 0 .95; Y k 0 0 .5 .5 0 1; Y r 0 .07 .43 .5 0 .93"},
    {"HK", "R r 0 0 1 1; S w .5 .5 .28"},
    {"HM", "R n 0 0 1 1; U .5 .5; S w .25 .75 .13; S w .75 .3 .07; S w .85 .55 .07; S w .75 .85 .07"},
    {"HN", "h b w b; S b .5 .5 .08"},
    {"HR", "h r w b; R r .42 .3 .58 .65; R w .46 .36 .5 .44"},
    {"HT", "h b r; R w .4 .35 .6 .65"},
    {"HU", "h r w g"},
    {"ID", "h r w"},
    {"IE", "v g w o"},
    {"IL", "R w 0 0 1 1; R b 0 .1 1 .22; R b 0 .78 1 .9; O b .5 .5 .15 .03"},
    {"IN", "h o w g; O n .5 .5 .12 .02"},
    {"IO", "h w b w b w b w b; U .5 .5"},
    {"IQ", "h r w k; S G .5 .5 .08"},
    {"IR", "h g w r; D r .5 .5 .08"},
    {"IS", "N b w r"},
    {"IT", "v g w r"},
    {"JE", "R w 0 0 1 1; X r .1; R r .4 .05 .6 .3"},
    {"JM", "R g 0 0 1 1; Y k 0 0 .5 .5 0 1; Y k 1 0 .5 .5 1 1; X y .1"},
    {"JO", "h k w g; T r .5; S w .17 .5 .07"},
    {"JP", "R w 0 0 1 1; D r .5 .5 .3"},
    {"KE", "H 6k 1w 6r 1w 6g; D r .5 .5 .22; R w .49 .2 .51 .8"},
    {"KG", "R r 0 0 1 1; D y .5 .5 .25; O r .5 .5 .15 .02"},
    {"KH", "H 1b 2r 1b; R w .38 .4 .62 .62"},
    {"KI", "H 1r 1b; D y .5 .5 .15; R w 0 .6 1 .66; R w 0 .75 1 .81"},
    {"KM", "h y w r b; T g .5; D w .15 .5 .15; D g .2 .5 .14"},
    {"KN", "Y g 0 0 1 0 0 1; Y r 1 0 1 1 0 1; L y .35; L k .25; S w .35 .6 .08; S w .65 .4 .08"},
    {"KP", "H 5b 1w 16r 1w 5b; D w .36 .5 .2; S r .36 .5 .18"},
    {"KR", "R w 0 0 1 1; D b .5 .5 .25; D r .5 .41 .16; R k .12 .15 .24 .3; R k .76 .15 .88 .3; R k .12 .7 .24 .85; R k .76 .7 .88 .85"},
    {"KW", "h g w r; Y k 0 0 .25 .33 .25 .67 0 1"},
    {"KY", "R n 0 0 1 1; U .5 .5; D w .75 .5 .2"},
    {"KZ", "R s 0 0 1 1; D y .5 .45 .18; R y .05 0 .1 1"},
    {"LA", "H 1r 2n 1r; D w .5 .5 .2"},
    {"LAN", "R #26323F 0 0 1 1; R #8FE388 .2 .55 .8 .61; R #8FE388 .47 .3 .53 .6; R #8FE388 .17 .55 .23 .82; R #8FE388 .77 .55 .83 .82; R #8FE388 .47 .55 .53 .82; R #8FE388 .38 .12 .62 .32"},
    {"LB", "H 1r 2w 1r; Y G .5 .3 .64 .68 .36 .68"},
    {"LC", "R s 0 0 1 1; Y w .5 .1 .75 .9 .25 .9; Y k .5 .2 .7 .9 .3 .9; Y y .5 .5 .75 .9 .25 .9"},
    {"LI", "h n r; D y .25 .3 .1"},
    {"LK", "R y 0 0 1 1; R g .05 .08 .18 .92; R o .18 .08 .31 .92; R R .36 .08 .95 .92"},
    {"LR", "h r w r w r w r w r w r; R n 0 0 .4 .45; S w .2 .23 .15"},
    {"LS", "H 2b 3w 2g; Y k .5 .35 .6 .6 .4 .6"},
    {"LT", "h y g r"},
    {"LU", "h r w s"},
    {"LV", "H 2R 1w 2R"},
    {"LY", "H 1r 2k 1g; D w .5 .5 .15; D k .53 .5 .13"},
    {"MA", "R r 0 0 1 1; S G .5 .5 .22"},
    {"MC", "h r w"},
    {"MD", "v b y r; R o .45 .35 .55 .65"},
    {"ME", "R y 0 0 1 1; R r .04 .06 .96 .94; D y .5 .5 .18"},
    {"MF", "v b w r"},
    {"MG", "H 1r 1g; R w 0 0 .33 1"},
    {"MH", "R b 0 0 1 1; L o .1; L w .05; S w .22 .3 .12"},
    {"MK", "R r 0 0 1 1; X y .15; R y .42 0 .58 1; R y 0 .42 1 .58; D y .5 .5 .15"},
    {"ML", "v g y r"},
    {"MM", "h y g r; S w .5 .55 .3"},
    {"MN", "v r s r; R y .1 .25 .23 .75"},
    {"MO", "R G 0 0 1 1; D w .5 .55 .2; S y .5 .25 .1"},
    {"MP", "R s 0 0 1 1; S w .5 .5 .2; O w .5 .5 .3 .04"},
    {"MQ", "v b w r"},
    {"MR", "R G 0 0 1 1; D y .5 .45 .25; D G .5 .36 .25; S y .5 .28 .07; R r 0 0 1 .12; R r 0 .88 1 1"},
    {"MS", "R n 0 0 1 1; U .5 .5; D s .75 .5 .2"},
    {"MT", "v w r; R #A0A0A0 .08 .1 .18 .3"},
    {"MU", "h r b y g"},
    {"MV", "R r 0 0 1 1; R G .25 .25 .75 .75; D w .5 .5 .15; D G .54 .5 .13"},
    {"MW", "h k r g; D r .5 .35 .16"},
    {"MX", "v g w r; D #8B5A2B .5 .5 .12"},
    {"MY", "h r w r w r w r w r w r w r w; R n 0 0 .5 .57; D y .2 .28 .15; D n .24 .28 .13; S y .35 .28 .09"},
    {"MZ", "H 6g 1w 6k 1w 6y; T r .45; S y .15 .5 .12"},
    {"NA", "Y b 0 0 1 0 0 1; Y g 1 0 1 1 0 1; L w .3; L r .2; D y .18 .22 .1"},
    {"NC", "h b r g; D y .4 .5 .3"},
    {"NE", "h o w g; D o .5 .5 .1"},
    {"NF", "V 7g 9w 7g; Y g .5 .2 .62 .8 .38 .8"},
    {"NG", "v g w g"},
    {"NI", "h b w b; D y .5 .5 .08"},
    {"NL", "h r w b"},
    {"NO", "N r w n"},
    {"NP", "R w 0 0 1 1; Y R .1 0 .75 .45 .4 .45 .75 1 .1 1; D w .3 .35 .07; D w .3 .75 .08"},
    {"NR", "R n 0 0 1 1; R y 0 .45 1 .55; S w .25 .75 .12"},
    {"NU", "R y 0 0 1 1; U .5 .5"},
    {"NZ", "R n 0 0 1 1; U .5 .5; S r .75 .3 .07; S r .68 .55 .07; S r .85 .5 .07; S r .75 .8 .07"},
    {"OM", "h w r g; R r 0 0 .3 1"},
    {"PA", "R w 0 0 1 1; R r .5 0 1 .5; R b 0 .5 .5 1; S b .25 .25 .1; S r .75 .75 .1"},
    {"PE", "v r w r"},
    {"PF", "H 1r 2w 1r; D r .5 .5 .15"},
    {"PG", "Y r 0 0 1 0 1 1; Y k 0 0 1 1 0 1; S w .25 .7 .06; S w .35 .55 .06; S w .15 .55 .06; D y .7 .3 .1"},
    {"PH", "h b r; T w .45; D y .15 .5 .08"},
    {"PK", "R G 0 0 1 1; R w 0 0 .25 1; D w .62 .5 .25; D G .67 .45 .22; S w .7 .38 .08"},
    {"PL", "h w r"},
    {"PM", "v b w r"},
    {"PN", "R n 0 0 1 1; U .5 .5; D g .75 .5 .2"},
    {"PR", "h r w r w r; T b .45; S w .15 .5 .12"},
    {"PS", "h k w g; T r .4"},
    {"PT", "V 2g 3r; D y .4 .5 .2; D r .4 .5 .13"},
    {"PW", "R s 0 0 1 1; D y .45 .5 .3"},
    {"PY", "h r w b; D y .5 .5 .08"},
    {"QA", "R R 0 0 1 1; R w 0 0 .3 1"},
    {"RE", "v b w r"},
    {"RO", "v b y r"},
    {"RS", "h r b w; R r .3 .3 .4 .6"},
    {"RU", "h w b r"},
    {"RW", "H 2s 1y 1g; D y .8 .28 .12"},
    {"SA", "R G 0 0 1 1; R w .25 .6 .75 .65; R w .2 .3 .8 .45"},
    {"SB", "Y b 0 0 1 0 0 1; Y g 1 0 1 1 0 1; L y .08; S w .12 .15 .05; S w .28 .15 .05; S w .2 .3 .05"},
    {"SC", "Y b 0 1 0 0 .33 0; Y y 0 1 .33 0 .67 0; Y r 0 1 .67 0 1 0 1 .33; Y w 0 1 1 .33 1 .67; Y g 0 1 1 .67 1 1"},
    {"SD", "h r w k; T g .33"},
    {"SE", "N b y"},
    {"SG", "h r w; D w .2 .27 .18; D r .25 .27 .16; S w .3 .2 .05; S w .38 .3 .05"},
    {"SH", "R n 0 0 1 1; U .5 .5; D w .75 .5 .2"},
    {"SI", "h w b r; R b .25 .2 .38 .5"},
    {"SJ", "N r w n"},
    {"SK", "h w b r; R w .22 .25 .48 .72; R r .24 .27 .46 .7"},
    {"SL", "h g w b"},
    {"SM", "h w s; D y .5 .5 .15"},
    {"SN", "v g y r; S g .5 .5 .15"},
    {"SO", "R s 0 0 1 1; S w .5 .5 .3"},
    {"SR", "H 2g 1w 4r 1w 2g; S y .5 .5 .17"},
    {"ST", "H 1g 1y 1g; T r .3; S k .5 .5 .1; S k .75 .5 .1"},
    {"SV", "h b w b; D y .5 .5 .1"},
    {"SY", "h r w k; S g .35 .5 .09; S g .65 .5 .09"},
    {"SZ", "H 3b 1y 6r 1y 3b; D w .5 .5 .2; D k .55 .5 .19"},
    {"TC", "R n 0 0 1 1; U .5 .5; D y .75 .5 .2"},
    {"TD", "v n y r"},
    {"TF", "R n 0 0 1 1; R b 0 0 .13 .33; R w .13 0 .27 .33; R r .27 0 .4 .33; S w .7 .6 .12"},
    {"TG", "h g y g y g; R r 0 0 .4 .6; S w .2 .3 .15"},
    {"TH", "H 1r 1w 2n 1w 1r"},
    {"TJ", "H 2r 3w 2g; D y .5 .5 .1"},
    {"TK", "R n 0 0 1 1; Y y .2 .7 .9 .85 .2 .9; S w .2 .3 .06; S w .35 .45 .06"},
    {"TL", "R r 0 0 1 1; T y .5; T k .33; S w .12 .5 .1"},
    {"TM", "R G 0 0 1 1; R R .15 0 .35 1; D w .5 .25 .1"},
    {"TN", "R r 0 0 1 1; D w .5 .5 .3; D r .52 .5 .2; D w .58 .5 .16; S r .56 .5 .1"},
    {"TO", "R r 0 0 1 1; R w 0 0 .45 .5; R r .17 .1 .27 .4; R r .07 .2 .37 .3"},
    {"TP", "R r 0 0 1 1; T y .5; T k .33; S w .12 .5 .1"},
    {"TR", "R r 0 0 1 1; D w .37 .5 .25; D r .42 .5 .2; S w .6 .5 .1"},
    {"TT", "R r 0 0 1 1; L w .2; L k .14"},
    {"TV", "R s 0 0 1 1; U .5 .5; S y .7 .7 .06; S y .85 .4 .06; S y .6 .3 .06; S y .8 .85 .06"},
    {"TW", "R r 0 0 1 1; R n 0 0 .5 .5; D w .25 .25 .14; D n .25 .25 .1; D w .25 .25 .08"},
    {"TZ", "Y g 0 0 1 0 0 1; Y s 1 0 1 1 0 1; L y .3; L k .2"},
    {"UA", "h b y"},
    {"UG", "h k y r k y r; D w .5 .5 .2"},
    {"UM", "h r w r w r w r w r w r w r; R n 0 0 .4 .54; K w 0 0 .4 .54"},
    {"US", "h r w r w r w r w r w r w r; R n 0 0 .4 .54; K w 0 0 .4 .54"},
    {"UY", "h w s w s w s w s w; R w 0 0 .38 .56; D y .19 .28 .12"},
    {"UZ", "H 6s 1r 6w 1r 6g; D w .12 .16 .09; D s .15 .16 .08"},
    {"VA", "v y w; D y .7 .5 .1"},
    {"VC", "V 1b 2y 1g; Y g .38 .5 .44 .35 .5 .5 .44 .65; Y g .5 .5 .56 .35 .62 .5 .56 .65; Y g .44 .65 .5 .5 .56 .65 .5 .8"},
    {"VE", "h y b r; K w .3 .4 .7 .6"},
    {"VG", "R n 0 0 1 1; U .5 .5; D g .75 .5 .2"},
    {"VI", "R w 0 0 1 1; D y .5 .5 .3; R b .4 .35 .6 .65"},
    {"VN", "R r 0 0 1 1; S y .5 .5 .32"},
    {"VU", "h r g; Y k 0 0 .45 .5 0 1; Y y 0 .1 .38 .5 0 .9; Y k 0 .18 .3 .5 0 .82; R k .4 .45 1 .55; R y .4 .47 1 .53"},
    {"WF", "R r 0 0 1 1; X w .06; R b 0 0 .13 .33; R w .13 0 .27 .33; R r .27 0 .4 .33"},
    {"WS", "R r 0 0 1 1; R n 0 0 .5 .5; S w .25 .25 .1"},
    {"XT", "h #9E9E9E #C8C8C8"},
    {"YE", "h r w k"},
    {"YT", "v b w r"},
    {"YU", "h b w r; S r .5 .5 .15"},
    {"ZA", "H 1r 1b; Y w 0 -.1 .5 .35 1 .35 1 .65 .5 .65 0 1.1; Y g 0 .04 .45 .42 1 .42 1 .58 .45 .58 0 .96; Y y 0 .12 .33 .5 0 .88; Y k 0 .2 .25 .5 0 .8"},
    {"ZM", "R g 0 0 1 1; R r .7 .4 .8 1; R k .8 .4 .9 1; R o .9 .4 1 1; D o .85 .25 .07"},
    {"ZW", "h g y r k r y g; T k .47; T w .43; S r .16 .5 .1"},
};

Color flag_color(const std::string& token) {
    static const struct {
        char key;
        uint32_t hex;
    } flag_colors[] = {
        {'r', 0xD52B1E}, {'R', 0x8D1B3D}, {'w', 0xFFFFFF}, {'b', 0x0038A8}, {'n', 0x012169}, {'s', 0x75AADB},
        {'g', 0x009A49}, {'G', 0x006233}, {'y', 0xFCD116}, {'o', 0xFF8200}, {'k', 0x000000},
    };
    // The # form is accepted only at its full length of seven characters; a shorter one falls
    // through to the letters and is normally reported as unknown.
    if(token.size() == 7 && token[0] == '#')
        return rgb((uint32_t)strtoul(token.c_str() + 1, nullptr, 16));
    // Looks at the last character only, so a weighted stripe such as 2r can be passed in unchanged
    // and still yields the colour r.
    for(const auto& c : flag_colors)
        if(!token.empty() && token.back() == c.key)
            return rgb(c.hex);
    // An unknown token is reported and counted, and the flag is still drawn in a glaring magenta
    // that is easy to spot in the atlas.
    fprintf(stderr, "pnggen: unknown flag colour '%s'\n", token.c_str());
    failures++;
    return rgb(0xFF00FF);
}

// One flag cell being drawn: unit coordinates to pixels, clipped to the cell.
struct FlagCell {
    // Points to the atlas, which the caller owns and which must outlive the cell. The other fields
    // give the cell's corner and size in pixels.
    Canvas* cv;
    float x, y, w, h;
    // Converts a fraction of the cell into an atlas position: in a cell at x = 36 with width 36,
    // 0.5 becomes 54. Values outside 0..1 are allowed, as paint clips.
    float px(float u) const { return x + u * w; }
    float py(float v) const { return y + v * h; }
    // All flag drawing ends here. Intersecting with the cell's box cuts off shapes that stick out,
    // such as diagonal bands, so they cannot run into the neighbouring flag; the loop bounds also
    // save a pass over the whole atlas. Cells must sit on whole pixels, or the casts would shift
    // the bounds.
    void paint(const Sdf& sdf, Color c) const {
        Sdf clipped = intersect(sdf, box(x, y, x + w, y + h));
        fill_box(*cv, clipped, [c](float, float) { return c; }, (int)x, (int)y, (int)(x + w), (int)(y + h));
    }
    void rect(Color c, float u0, float v0, float u1, float v1) const {
        paint(box(px(u0), py(v0), px(u1), py(v1)), c);
    }
};

void flag_stripes(const FlagCell& f, const std::vector<std::string>& args, bool weighted, bool vertical) {
    // The total has to be known before the first stripe can be placed, so the weights are gathered
    // in a pass of their own. weights[k - 1] belongs to args[k], as args[0] is the step's letter.
    std::vector<float> weights;
    float total = 0;
    for(size_t k = 1; k < args.size(); k++) {
        // strtof stops at the colour letter, so 2y gives 2; in the unweighted form each stripe
        // counts as 1.
        float wgt = weighted ? strtof(args[k].c_str(), nullptr) : 1.0F;
        weights.push_back(wgt);
        total += wgt;
    }
    float at = 0;
    for(size_t k = 1; k < args.size(); k++) {
        // Start and end as fractions of the flag. With 2y 1b 1r the total is 4, and the stripes
        // cover 0 to 0.5, 0.5 to 0.75 and 0.75 to 1.
        float a = at / total, b = (at + weights[k - 1]) / total;
        if(vertical)
            f.rect(flag_color(args[k]), a, 0, b, 1);
        else
            f.rect(flag_color(args[k]), 0, a, 1, b);
        at += weights[k - 1];
    }
}

void flag_nordic(const FlagCell& f, const std::vector<std::string>& args) {
    f.rect(flag_color(args[1]), 0, 0, 1, 1);
    // Half the thickness of the cross in cell heights; a cross with an inner colour is made wider
    // to leave room for it.
    float t = args.size() > 3 ? 0.125F : 0.1F;
    // The factor h / w converts from heights to widths, so both bars are equally thick in pixels:
    // 0.2 * 24 = 4.8 for the level one and 0.133 * 36 = 4.8 for the upright.
    f.rect(flag_color(args[2]), 0.3F, 0, 0.3F + 2 * t * f.h / f.w, 1);
    f.rect(flag_color(args[2]), 0, 0.5F - t, 1, 0.5F + t);
    if(args.size() > 3) {
        // The inner cross is half as thick and shares the centre line of the outer one, at 0.3 + t
        // * h / w across and 0.5 down.
        float s = t * 0.5F;
        f.rect(flag_color(args[3]), 0.3F + (t - s) * f.h / f.w, 0, 0.3F + (t + s) * f.h / f.w, 1);
        f.rect(flag_color(args[3]), 0, 0.5F - s, 1, 0.5F + s);
    }
}

void flag_union(const FlagCell& f, float u1, float v1) {
    // All thicknesses derive from the pixel height of the area, so the same code draws a full flag
    // for 1 1 and a canton for .5 .5.
    float x0 = f.px(0), y0 = f.py(0), x1 = f.px(u1), y1 = f.py(v1), hh = y1 - y0;
    Sdf area = box(x0, y0, x1, y1);
    const Color red = rgb(0xC8102E);
    f.paint(area, rgb(0x012169));
    Sdf diag = unite(line(x0, y0, x1, y1, hh * 0.1F), line(x0, y1, x1, y0, hh * 0.1F));
    // The diagonals end in round caps beyond the corners, so they are cut to the area; clipping to
    // the cell alone would let them spill out of a canton.
    f.paint(intersect(diag, area), WHITE);
    Sdf red_diag = unite(line(x0, y0, x1, y1, hh * 0.04F), line(x0, y1, x1, y0, hh * 0.04F));
    f.paint(intersect(red_diag, area), red);
    // Half widths of the white and the red cross. White goes first and red over it, leaving a
    // white border of 7 % of the height; the upright cross comes after the diagonals because it
    // lies on top of them.
    float mx = (x0 + x1) / 2, my = (y0 + y1) / 2, wide = hh * 0.17F, narrow = hh * 0.1F;
    f.paint(unite(box(mx - wide, y0, mx + wide, y1), box(x0, my - wide, x1, my + wide)), WHITE);
    f.paint(unite(box(mx - narrow, y0, mx + narrow, y1), box(x0, my - narrow, x1, my + narrow)), red);
}

float flag_arg(const std::vector<std::string>& args, size_t k) {
    // A missing argument reads as 0, which lets flag_step read numbers without first checking how
    // many a step has.
    return k < args.size() ? strtof(args[k].c_str(), nullptr) : 0.0F;
}

void flag_polygon(const FlagCell& f, const std::vector<std::string>& a) {
    std::vector<float> pts;
    // Points start at index 2, after the letter and the colour. The loop needs both x and y, so a
    // lone last number is ignored.
    for(size_t k = 2; k + 1 < a.size(); k += 2) {
        pts.push_back(f.px(flag_arg(a, k)));
        pts.push_back(f.py(flag_arg(a, k + 1)));
    }
    f.paint(polygon(pts), flag_color(a[1]));
}

void flag_star_grid(const FlagCell& f, Color c, float u0, float v0, float u1, float v1) {
    // Twenty tiny discs in 4 rows of 5 stand for the stars, since at a radius of 0.03 * 24 = 0.72
    // pixels a star's points could not be seen.
    for(int j = 0; j < 4; j++)
        for(int i = 0; i < 5; i++) {
            // The half step puts each disc in the middle of its part of the grid. From 0 to .4 the
            // first column lies at 0.04, the next at 0.12.
            float u = u0 + (u1 - u0) * (i + 0.5F) / 5, v = v0 + (v1 - v0) * (j + 0.5F) / 4;
            f.paint(circle(f.px(u), f.py(v), f.h * 0.03F), c);
        }
}

void flag_step(const FlagCell& f, const std::vector<std::string>& a) {
    const std::string& op = a[0];
    auto n = [&a](size_t k) { return flag_arg(a, k); };
    // Stripes, crosses and the union flag read their own arguments. Parsing a[1] as a colour for
    // them would report false errors, for example for the .5 in U .5 .5.
    Color c = a.size() > 1 && op != "N" && op != "U" && op != "h" && op != "v" && op != "H" && op != "V"
        ? flag_color(a[1])
        : WHITE;
    // Thickness in pixels for the plus, the saltire and the band. The plus treats it as the full
    // width and halves it, while the other two pass it to line as half the width.
    float t = n(2) * f.h;
    if(op == "h" || op == "v" || op == "H" || op == "V")
        flag_stripes(f, a, op == "H" || op == "V", op == "v" || op == "V");
    else if(op == "N")
        flag_nordic(f, a);
    else if(op == "U")
        flag_union(f, n(1), n(2));
    else if(op == "R")
        f.rect(c, n(2), n(3), n(4), n(5));
    else if(op == "D")
        f.paint(circle(f.px(n(2)), f.py(n(3)), n(4) * f.h), c);
    else if(op == "S")
        f.paint(star(f.px(n(2)), f.py(n(3)), n(4) * f.h), c);
    else if(op == "O")
        f.paint(ring(f.px(n(2)), f.py(n(3)), n(4) * f.h, n(5) * f.h), c);
    else if(op == "T")
        f.paint(polygon({f.px(0), f.py(0), f.px(n(2)), f.py(0.5F), f.px(0), f.py(1)}), c);
    else if(op == "F")
        f.paint(polygon({f.px(1), f.py(0), f.px(1 - n(2)), f.py(0.5F), f.px(1), f.py(1)}), c);
    else if(op == "P") {
        // The arms reach 0.32 of the cell's height from the centre in both directions, so the plus
        // stays square although the cell is not.
        float cx = f.px(0.5F), cy = f.py(0.5F), l = f.h * 0.32F;
        f.paint(unite(box(cx - t / 2, cy - l, cx + t / 2, cy + l), box(cx - l, cy - t / 2, cx + l, cy + t / 2)), c);
    } else if(op == "X")
        f.paint(unite(line(f.px(0), f.py(0), f.px(1), f.py(1), t), line(f.px(0), f.py(1), f.px(1), f.py(0), t)), c);
    else if(op == "L")
        f.paint(line(f.px(0), f.py(1), f.px(1), f.py(0), t), c);
    else if(op == "Y")
        flag_polygon(f, a);
    else if(op == "K")
        flag_star_grid(f, c, n(2), n(3), n(4), n(5));
    else {
        // A mistyped letter is reported and counted, and the remaining steps of the flag still
        // run.
        fprintf(stderr, "pnggen: unknown flag step '%s'\n", op.c_str());
        failures++;
    }
}

void draw_flag(const FlagCell& f, const char* design) {
    std::string text = design;
    size_t start = 0;
    // The last step has no semicolon after it, so its end is set to the text's length. start then
    // becomes one more than that length, which ends the loop.
    while(start <= text.size()) {
        size_t end = text.find(';', start);
        if(end == std::string::npos)
            end = text.size();
        std::vector<std::string> args;
        size_t p = start;
        while(p < end) {
            // Runs of spaces are skipped, so the space after a semicolon does not produce an empty
            // argument.
            while(p < end && text[p] == ' ')
                p++;
            size_t q = p;
            while(q < end && text[q] != ' ')
                q++;
            if(q > p)
                args.push_back(text.substr(p, q - p));
            p = q;
        }
        // An empty part, such as after a trailing semicolon, is passed over; flag_step reads a[0]
        // and needs at least one argument.
        if(!args.empty())
            flag_step(f, args);
        start = end + 1;
    }
}

// The cell shown for an unknown country: grey with a question mark.
void draw_flag_unknown(const FlagCell& f) {
    f.rect(rgb(0x8A9099), 0, 0, 1, 1);
    // Goes clockwise from the left over the top to about 52 degrees below the right, where the
    // stem takes over: the arc ends about 0.106 cell heights right of the centre, and the stem
    // starts at 0.1.
    Sdf hook = arc(f.px(0.5F), f.py(0.36F), f.h * 0.17F, f.h * 0.06F, -3.3F, 0.9F);
    Sdf stem = line(f.px(0.5F) + f.h * 0.1F, f.py(0.5F), f.px(0.5F), f.py(0.62F), f.h * 0.06F);
    f.paint(unite(unite(hook, stem), circle(f.px(0.5F), f.py(0.82F), f.h * 0.07F)), WHITE);
}

void make_flags(void) {
    Canvas cv = canvas_new(512, 512);
    for(int n = 0; n < TEXTURE_FLAG_COUNT; n++) {
        // The game finds a flag by its index, so a table out of step would show wrong countries.
        // The mismatch is counted but the flag is still drawn, so one run lists all of them.
        if(strcmp(flag_designs[n].code, texture_flag_codes[n]) != 0) {
            fprintf(stderr, "pnggen: flag %d is %s, the atlas expects %s\n", n, flag_designs[n].code,
                    texture_flag_codes[n]);
            failures++;
        }
        // Cells fill row by row; with 14 columns, n = 15 lands in column 1 of row 1, at (36, 24).
        // The flags have to stay within the first 20 rows, 280 cells, because the fallback takes
        // the first cell of row 20.
        float x = (float)(n % TEXTURE_FLAG_COLUMNS) * 36, y = (float)(n / TEXTURE_FLAG_COLUMNS) * 24;
        draw_flag(FlagCell {&cv, x, y, 36, 24}, flag_designs[n].design);
    }
    // 0.9375 * 512 = 480, the top of row 20, and the cell ends at 504, still inside the atlas.
    draw_flag_unknown(FlagCell {&cv, 0, 0.9375F * 512, 36, 24});
    save(cv, "png/ui/flags.png");
}

} // namespace

int main(int argc, char** argv) {
    // Wrong usage returns 2, which a script can tell from the 1 returned when drawing or writing
    // failed.
    if(argc != 2) {
        fprintf(stderr, "usage: pnggen <run dir>\n");
        return 2;
    }
    out_dir = argv[1];
    // Passing an error_code keeps create_directories from throwing. If a folder cannot be made,
    // the saves that need it fail, and those are reported and counted.
    std::error_code error;
    std::filesystem::create_directories(out_dir + "/png/ui", error);
    // The make functions share only out_dir and failures and each starts from new canvases, so
    // their order does not affect the images.
    make_health();
    make_block();
    make_grenade();
    make_ammo();
    make_scopes();
    make_white();
    make_target();
    make_indicator();
    make_markers();
    make_wait();
    make_join();
    make_reload();
    make_input();
    make_boxes();
    make_arrow();
    make_splash();
    make_bg();
    make_flags();
    return failures ? 1 : 0;
}
