// Writes small TrueType fonts into a folder: the seeds of the face fuzz
// target, a few hundred bytes each instead of the shipped faces' hundreds
// of kilobytes, so that a run costs the parsing of a face and not of its
// thousands of glyphs. Each has the tables a face is opened with (the
// header, metrics, character map, outlines, names, the OS/2 and PostScript
// tables) plus the ones read beside them (kerning, hinting programs, the
// grid-fitting table):
//   outline.ttf    simple glyphs with straight and curved contours, short
//                  offsets, a format 4 character map
//   composite.ttf  the same with a glyph made of two others (one scaled),
//                  long offsets, a format 12 character map
// Usage: fontgen DIR
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void u8(Bytes& b, int v) {
    b.push_back((uint8_t)v);
}
void u16(Bytes& b, int v) {
    u8(b, v >> 8 & 0xFF);
    u8(b, v & 0xFF);
}
void u32(Bytes& b, uint32_t v) {
    u16(b, (int)(v >> 16));
    u16(b, (int)(v & 0xFFFF));
}
void tag(Bytes& b, const char* t) {
    for(int k = 0; k < 4; k++)
        u8(b, t[k]);
}

struct Point {
    int x, y;
    bool on;
};

// A simple glyph: contours of points, coordinates as 16-bit deltas.
Bytes simple_glyph(const std::vector<std::vector<Point>>& contours) {
    int x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
    for(const auto& c : contours)
        for(const Point& p : c)
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    Bytes g;
    u16(g, (int)contours.size());
    u16(g, x0), u16(g, y0), u16(g, x1), u16(g, y1);
    int end = -1;
    for(const auto& c : contours)
        u16(g, end += (int)c.size());
    u16(g, 0); // no instructions
    for(const auto& c : contours)
        for(const Point& p : c)
            u8(g, p.on ? 1 : 0);
    for(int axis = 0; axis < 2; axis++) {
        int last = 0;
        for(const auto& c : contours)
            for(const Point& p : c) {
                int v = axis ? p.y : p.x;
                u16(g, v - last);
                last = v;
            }
    }
    return g;
}

// A glyph of two others: the first as it is, the second moved and at half
// size.
Bytes composite_glyph(int first, int second) {
    Bytes g;
    u16(g, -1);
    u16(g, 0), u16(g, 0), u16(g, 900), u16(g, 700);
    u16(g, 0x0001 | 0x0002 | 0x0020); // word arguments, offsets, more follow
    u16(g, first);
    u16(g, 0), u16(g, 0);
    u16(g, 0x0001 | 0x0002 | 0x0008); // word arguments, offsets, a scale
    u16(g, second);
    u16(g, 500), u16(g, 100);
    u16(g, 0x2000); // 0.5 in 2.14
    return g;
}

struct Table {
    const char* tag;
    Bytes data;
};

uint32_t checksum(const Bytes& b) {
    uint32_t sum = 0;
    for(size_t k = 0; k < b.size(); k += 4) {
        uint32_t word = 0;
        for(size_t j = 0; j < 4; j++)
            word = word << 8 | (k + j < b.size() ? b[k + j] : 0);
        sum += word;
    }
    return sum;
}

// The tables behind a directory, each at a multiple of four bytes; the
// tags must come sorted.
Bytes font_file(const std::vector<Table>& tables) {
    Bytes f;
    int n = (int)tables.size(), power = 1, log2 = 0;
    while(power * 2 <= n)
        power *= 2, log2++;
    u32(f, 0x00010000);
    u16(f, n), u16(f, power * 16), u16(f, log2), u16(f, n * 16 - power * 16);
    size_t offset = 12 + 16 * (size_t)n;
    for(const Table& t : tables) {
        tag(f, t.tag);
        u32(f, checksum(t.data));
        u32(f, (uint32_t)offset);
        u32(f, (uint32_t)t.data.size());
        offset += (t.data.size() + 3) / 4 * 4;
    }
    for(const Table& t : tables) {
        f.insert(f.end(), t.data.begin(), t.data.end());
        while(f.size() % 4)
            f.push_back(0);
    }
    return f;
}

// Character map of 'A' on to glyphs 1..count, format 4 or 12.
Bytes cmap_table(int count, bool long_format) {
    Bytes c;
    u16(c, 0), u16(c, 1);
    u16(c, 3), u16(c, long_format ? 10 : 1), u32(c, 12);
    const int first = 'A', last = 'A' + count - 1;
    if(long_format) {
        u16(c, 12), u16(c, 0), u32(c, 16 + 12), u32(c, 0), u32(c, 1);
        u32(c, first), u32(c, last), u32(c, 1);
        return c;
    }
    // Two segments: the letters, then the closing 0xFFFF one.
    u16(c, 4), u16(c, 16 + 2 * 4 * 2), u16(c, 0);
    u16(c, 4), u16(c, 4), u16(c, 1), u16(c, 0);
    u16(c, last), u16(c, 0xFFFF), u16(c, 0);
    u16(c, first), u16(c, 0xFFFF);
    u16(c, (1 - first) & 0xFFFF), u16(c, 1);
    u16(c, 0), u16(c, 0);
    return c;
}

Bytes head_table(bool long_offsets) {
    Bytes h;
    u32(h, 0x00010000), u32(h, 0x00010000), u32(h, 0), u32(h, 0x5F0F3CF5);
    u16(h, 0x000B), u16(h, 1024);
    for(int k = 0; k < 4; k++)
        u32(h, 0); // created, modified
    u16(h, 0), u16(h, -200), u16(h, 900), u16(h, 800);
    u16(h, 0), u16(h, 8), u16(h, 2), u16(h, long_offsets ? 1 : 0), u16(h, 0);
    return h;
}

Bytes hhea_table(int glyphs) {
    Bytes h;
    u32(h, 0x00010000);
    u16(h, 800), u16(h, -200), u16(h, 0), u16(h, 1000);
    u16(h, 0), u16(h, 0), u16(h, 900), u16(h, 1), u16(h, 0), u16(h, 0);
    for(int k = 0; k < 4; k++)
        u16(h, 0);
    u16(h, 0), u16(h, glyphs);
    return h;
}

Bytes maxp_table(int glyphs) {
    Bytes m;
    u32(m, 0x00010000);
    u16(m, glyphs), u16(m, 16), u16(m, 2), u16(m, 16), u16(m, 2), u16(m, 2);
    u16(m, 0), u16(m, 1), u16(m, 1), u16(m, 0), u16(m, 16), u16(m, 4), u16(m, 2), u16(m, 1);
    return m;
}

Bytes name_table() {
    const std::string family = "Seed";
    Bytes n;
    u16(n, 0), u16(n, 1), u16(n, 6 + 12);
    u16(n, 3), u16(n, 1), u16(n, 0x409), u16(n, 1), u16(n, (int)family.size() * 2), u16(n, 0);
    for(char ch : family)
        u16(n, ch);
    return n;
}

Bytes os2_table() {
    Bytes o;
    u16(o, 1), u16(o, 600), u16(o, 700), u16(o, 5), u16(o, 0);
    for(int k = 0; k < 10; k++)
        u16(o, 100); // sub- and superscript sizes and places, strikeout
    u16(o, 0);       // family class
    for(int k = 0; k < 10; k++)
        u8(o, 0); // panose
    for(int k = 0; k < 4; k++)
        u32(o, 0);
    tag(o, "NONE");
    u16(o, 0x40), u16(o, 'A'), u16(o, 'Z');
    u16(o, 800), u16(o, -200), u16(o, 0), u16(o, 800), u16(o, 200);
    u32(o, 1), u32(o, 0);
    return o;
}

Bytes post_table() {
    Bytes p;
    u32(p, 0x00030000), u32(p, 0), u16(p, -100), u16(p, 50);
    for(int k = 0; k < 5; k++)
        u32(p, 0);
    return p;
}

// One kerning pair between the first two letters.
Bytes kern_table() {
    Bytes k;
    u16(k, 0), u16(k, 1);
    u16(k, 0), u16(k, 6 + 8 + 6), u16(k, 0x0001);
    u16(k, 1), u16(k, 6), u16(k, 0), u16(k, 0);
    u16(k, 1), u16(k, 2), u16(k, -50);
    return k;
}

Bytes gasp_table() {
    Bytes g;
    u16(g, 0), u16(g, 1), u16(g, 0xFFFF), u16(g, 0x0002);
    return g;
}

// Hinting programs a face reads when it opens (never run: glyphs are
// loaded without hinting): PUSHB 0, POP.
Bytes program() {
    return {0xB0, 0x00, 0x21};
}

Bytes cvt_table() {
    Bytes c;
    u16(c, 0), u16(c, 800);
    return c;
}

Bytes make_font(bool composite) {
    std::vector<Bytes> glyphs;
    glyphs.push_back({}); // .notdef, empty
    glyphs.push_back(simple_glyph({{{100, 0, true}, {100, 700, true}, {600, 700, true}, {600, 0, true}},
                                   {{200, 100, true}, {500, 100, true}, {500, 600, true}, {200, 600, true}}}));
    glyphs.push_back(simple_glyph({{{50, 0, true}, {350, 900, false}, {650, 0, true}, {350, 300, false}}}));
    if(composite)
        glyphs.push_back(composite_glyph(1, 2));
    const int count = (int)glyphs.size();
    Bytes glyf, loca, hmtx;
    for(const Bytes& g : glyphs) {
        if(composite)
            u32(loca, (uint32_t)glyf.size());
        else
            u16(loca, (int)(glyf.size() / 2));
        glyf.insert(glyf.end(), g.begin(), g.end());
        while(glyf.size() % 4)
            glyf.push_back(0);
        u16(hmtx, 700), u16(hmtx, 50);
    }
    if(composite)
        u32(loca, (uint32_t)glyf.size());
    else
        u16(loca, (int)(glyf.size() / 2));
    return font_file({{"OS/2", os2_table()},
                      {"cmap", cmap_table(count - 1, composite)},
                      {"cvt ", cvt_table()},
                      {"fpgm", program()},
                      {"gasp", gasp_table()},
                      {"glyf", glyf},
                      {"head", head_table(composite)},
                      {"hhea", hhea_table(count)},
                      {"hmtx", hmtx},
                      {"kern", kern_table()},
                      {"loca", loca},
                      {"maxp", maxp_table(count)},
                      {"name", name_table()},
                      {"post", post_table()},
                      {"prep", program()}});
}

bool write(const std::string& path, const Bytes& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if(!f)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if(argc != 2) {
        fprintf(stderr, "usage: fontgen DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    if(!write(dir + "/outline.ttf", make_font(false)) || !write(dir + "/composite.ttf", make_font(true))) {
        fprintf(stderr, "fontgen: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
