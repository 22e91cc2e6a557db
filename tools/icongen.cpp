// Draws the program's icon, a block in the team colours seen from above a
// corner, at the sizes of the hicolor icon theme and writes each as
// <out>/hicolor/<N>x<N>/apps/cubeward.png. Each face is a convex polygon
// sampled 8 x 8 times per pixel, so edges are smooth at 16 pixels and the
// output is the same on every run and machine.
//
// Usage: icongen <out dir>

#include <lodepng.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Point {
    float x, y;
};

struct Face {
    std::vector<Point> corners; // clockwise on screen, in 0..1 units
    uint32_t color;             // 0xRRGGBB
};

const int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Inside a convex polygon whose corners run clockwise (y down).
bool inside(const std::vector<Point>& p, float x, float y) {
    for(size_t k = 0; k < p.size(); k++) {
        Point a = p[k], b = p[(k + 1) % p.size()];
        if((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) < 0.0F)
            return false;
    }
    return true;
}

// The block: the outline first, the faces over it, later ones on top. The
// two sides carry the two team colours; the top a target mark, a rhombus
// ring in the face's own perspective.
std::vector<Face> icon_faces(void) {
    const Point top = {0.5F, 0.04F}, right = {0.94F, 0.28F}, centre = {0.5F, 0.52F}, left = {0.06F, 0.28F};
    const Point right_low = {0.94F, 0.74F}, bottom = {0.5F, 0.98F}, left_low = {0.06F, 0.74F};
    const Point middle = {0.5F, 0.28F};
    auto toward = [&](Point a, float t) { return Point {middle.x + (a.x - middle.x) * t, middle.y + (a.y - middle.y) * t}; };
    auto rhombus = [&](float t) { return std::vector<Point> {toward(top, t), toward(right, t), toward(centre, t), toward(left, t)}; };
    const float o = 0.035F; // outline width
    return {
        {{{top.x, top.y - o}, {right.x + o, right.y - o * 0.5F}, {right_low.x + o, right_low.y + o * 0.5F},
          {bottom.x, bottom.y + o}, {left_low.x - o, left_low.y + o * 0.5F}, {left.x - o, left.y - o * 0.5F}},
         0x1E232B},
        {{left, centre, bottom, left_low}, 0x3D6BD6},
        {{centre, right, right_low, bottom}, 0x34A048},
        {{top, right, centre, left}, 0xDCE0E6},
        {rhombus(0.55F), 0x1E232B},
        {rhombus(0.36F), 0xDCE0E6},
        {rhombus(0.14F), 0xD8423A},
    };
}

std::vector<unsigned char> icon_draw(int size) {
    const int samples = 8;
    std::vector<Face> faces = icon_faces();
    std::vector<unsigned char> rgba((size_t)size * size * 4, 0);
    for(int y = 0; y < size; y++)
        for(int x = 0; x < size; x++) {
            float r = 0, g = 0, b = 0, covered = 0;
            for(int sy = 0; sy < samples; sy++)
                for(int sx = 0; sx < samples; sx++) {
                    float u = (x + (sx + 0.5F) / samples) / size, v = (y + (sy + 0.5F) / samples) / size;
                    const Face* hit = nullptr;
                    for(const Face& f : faces)
                        if(inside(f.corners, u, v))
                            hit = &f;
                    if(!hit)
                        continue;
                    r += (float)((hit->color >> 16) & 0xFF);
                    g += (float)((hit->color >> 8) & 0xFF);
                    b += (float)(hit->color & 0xFF);
                    covered += 1;
                }
            if(covered == 0)
                continue;
            unsigned char* p = &rgba[((size_t)y * size + x) * 4];
            p[0] = (unsigned char)(r / covered + 0.5F);
            p[1] = (unsigned char)(g / covered + 0.5F);
            p[2] = (unsigned char)(b / covered + 0.5F);
            p[3] = (unsigned char)(255.0F * covered / (samples * samples) + 0.5F);
        }
    return rgba;
}

} // namespace

int main(int argc, char** argv) {
    if(argc != 2) {
        fprintf(stderr, "usage: icongen <out dir>\n");
        return 2;
    }
    for(int size : ICON_SIZES) {
        std::string name = std::to_string(size) + "x" + std::to_string(size);
        std::filesystem::path dir = std::filesystem::path(argv[1]) / "hicolor" / name / "apps";
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        std::string path = (dir / "cubeward.png").string();
        unsigned failed = lodepng::encode(path, icon_draw(size), (unsigned)size, (unsigned)size, LCT_RGBA, 8);
        if(error || failed) {
            fprintf(stderr, "icongen: cannot write %s: %s\n", path.c_str(),
                    failed ? lodepng_error_text(failed) : error.message().c_str());
            return 1;
        }
    }
    return 0;
}
