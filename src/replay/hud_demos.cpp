/*
 * Shows the recordings in HUD_DEMOS_DIRECTORY as a menu table and plays, renames, deletes or
 * exports them. hud_demos_scan rebuilds demos.entries from the directory; demos_measure_some then
 * fills in length, map and server a little in each drawn frame. Rows are known by their index in
 * that vector, so a rename or delete, which scans again, makes earlier indexes and entry pointers
 * stale. While a question is open it takes the keyboard first, and a rename borrows the chat input
 * line until demos_ask_end gives it back. Drawing and mouse input both place rows through
 * demos_row_bottom.
 */
#include "hud_demos.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config.h"
#include "demo_export.h"
#include "demo_file.h"
#include "file.h"
#include "offscreen.h"
#include "demo_play.h"
#include "display.h"
#include "font.h"
#include "hud.h"
#include "hud_layout.h"
#include "hud_menu.h"
#include "hud_serverlist.h"
#include "layout.h"
#include "log.h"
#include "match.h"
#include "packet.h"
#include "textline.h"
#include "player.h"
#include "window.h"

// The same table as the server list's, in the unit s.
#define ROW_PITCH 20.0F
// Heights count from the bottom of the window. Rows are drawn and hit only between TABLE_BOTTOM
// and TABLE_TOP; the header line stands above them.
#define TABLE_TOP 430.0F
#define TABLE_BOTTOM 50.0F
#define HEADER_Y 450.0F
#define DEMOS_COLUMNS 5
// One value more than there are columns: the last is the right edge, so column k is column_x[k +
// 1] - column_x[k] wide. That edge, 600, is also written out as the table's width in the hit test
// and the hover box.
static const float column_x[DEMOS_COLUMNS + 1] = {0.0F, 180.0F, 260.0F, 420.0F, 490.0F, 600.0F};
static const char* const column_names[DEMOS_COLUMNS] = {"Name", "Map", "Server", "Length", "Recorded"};

// Right of the title, which is longer than the other menus' titles.
static const struct hud_menu_tab demos_tabs[3] = {
    {"Server list", 330.0F, &hud_serverlist},
    {"Settings", 445.0F, &hud_settings},
    {"Controls", 540.0F, &hud_controls},
};

static struct {
    std::vector<struct hud_demo_entry> entries;
    float scroll; // 0 at the top, negative when scrolled down
} demos;

// The list --------------------------------------------------------------------

static bool demo_name(const char* name) {
    // At least one character must stand before ".demo". The code that cuts the last five
    // characters off an entry's name relies on this.
    size_t n = strlen(name);
    return n > 5 && !strcmp(name + n - 5, ".demo") && name[0] != '.';
}

static void demos_measure_close(void);

// Builds the list anew, so each recording is measured again afterwards. A directory that cannot be
// opened gives an empty list, not an error.
void hud_demos_scan(void) {
    // Before the entries go: measuring.entry is an index into the list about to be cleared.
    demos_measure_close();
    demos.entries.clear();
    DIR* dir = opendir(HUD_DEMOS_DIRECTORY);
    if(!dir)
        return;
    while(struct dirent* e = readdir(dir)) {
        std::string path = std::string(HUD_DEMOS_DIRECTORY) + "/" + e->d_name;
        struct stat st;
        if(!demo_name(e->d_name) || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A length of -1 means not measured yet and -2 means damaged or unreadable; zero and above
        // is the length in seconds.
        demos.entries.push_back({e->d_name, (int64_t)st.st_mtime, (uint64_t)st.st_size, -1.0, "", ""});
    }
    closedir(dir);
    // Newest first. Times are whole seconds, so files can tie; the name then decides in descending
    // order, which for names beginning with the date also puts the later one first.
    std::sort(demos.entries.begin(), demos.entries.end(), [](const hud_demo_entry& a, const hud_demo_entry& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.name > b.name;
    });
}

int hud_demos_count(void) {
    return (int)demos.entries.size();
}

// Null for an index outside the list, including the -1 demos_row_at returns for no row. The
// pointer goes into the vector and holds only until the next scan.
const struct hud_demo_entry* hud_demos_entry(int index) {
    if(index < 0 || index >= hud_demos_count())
        return nullptr;
    return &demos.entries[index];
}

// The frame clocks seen so far in a recording being measured.
struct demo_span {
    // Both clocks mean something only once seen is set. A zeroed span without frames gives a
    // length of 0.
    double first, last;
    bool seen;
};

// The first map a server announced in the recording (its long form
// carries a name).
static void entry_map_of(struct hud_demo_entry* e, const struct demo_record* r) {
    struct PacketMapStart start;
    if(!e->map.empty() || r->kind != DEMO_PACKET || r->length == 0 || r->data[0] != PACKET_MAP_START)
        return;
    // The id byte is skipped before parsing. strnlen bounds the copy for a name that fills its
    // array without a terminator.
    if(packet_read(r->data + 1, r->length - 1, &start) && start.long_form && start.name[0])
        e->map.assign(start.name, strnlen(start.name, sizeof(start.name)));
}

// The first frame sets both ends and later ones move only last: clocks 12.5, 40.0 and 72.5 give a
// span of 60 seconds.
static void span_add(struct demo_span* span, const struct demo_record* r) {
    if(r->kind != DEMO_FRAME)
        return;
    span->last = demo_get_f64(r->data);
    if(!span->seen)
        span->first = span->last;
    span->seen = true;
}

// The reader's error text is dropped, so callers learn of a failure only by the null. The server
// is copied out because the header lives only in this function.
static struct demo_reader* span_open(const char* path, std::string* server = nullptr) {
    struct demo_header header;
    char error[320];
    struct demo_reader* reader = demo_reader_open(path, &header, error, sizeof(error));
    if(reader && server)
        *server = header.server;
    return reader;
}

// Reads the whole file in one call, unlike demos_measure_some. Returns -1 when it does not open
// and -2 when the records break off in error.
double hud_demos_measure(const char* path) {
    struct demo_reader* reader = span_open(path);
    if(!reader)
        return -1.0;
    struct demo_record r;
    struct demo_span span = {};
    int result;
    while((result = demo_reader_next(reader, &r)) == 1)
        span_add(&span, &r);
    demo_reader_close(reader);
    return result < 0 ? -2.0 : span.last - span.first;
}

void hud_demos_offer(void) {
    serverlist_set_recordings(&hud_demos);
}

bool hud_demos_play(int index) {
    const struct hud_demo_entry* e = hud_demos_entry(index);
    if(!e)
        return false;
    std::string path = std::string(HUD_DEMOS_DIRECTORY) + "/" + e->name;
    return demo_play_open(path.c_str());
}

// Without a slash among the allowed characters the name stays inside the recordings directory. A
// leading dot is refused because demo_name would then hide the file from the list.
static bool demos_name_allowed(const char* name) {
    size_t n = strlen(name);
    if(n == 0 || n > HUD_DEMOS_NAME_LIMIT || name[0] == '.' || name[0] == ' ')
        return false;
    for(size_t k = 0; k < n; k++) {
        char c = name[k];
        // isalnum is undefined for negative values, which a plain char can have for bytes above
        // 127, hence the cast.
        if(!isalnum((unsigned char)c) && c != ' ' && c != '-' && c != '_' && c != '.')
            return false;
    }
    return true;
}

// Takes the new name without its extension, which is added here. On failure the list is untouched
// and error holds a line to show; on success the list is scanned again, so the index may then
// belong to another recording.
bool hud_demos_rename(int index, const char* name, char* error, size_t error_size) {
    const struct hud_demo_entry* e = hud_demos_entry(index);
    if(!e) {
        snprintf(error, error_size, "There is no such recording");
        return false;
    }
    if(!demos_name_allowed(name)) {
        snprintf(error, error_size, "A name has letters, digits, spaces, - _ and . only");
        return false;
    }
    std::string from = std::string(HUD_DEMOS_DIRECTORY) + "/" + e->name;
    std::string to = std::string(HUD_DEMOS_DIRECTORY) + "/" + name + ".demo";
    // A hard link and an unlink: unlike a rename, the link never replaces a
    // recording that already has the name.
    if(link(from.c_str(), to.c_str()) != 0) {
        // The message for an existing name has no placeholder, so the strerror argument is
        // ignored. Giving a recording the name it already has ends here too.
        snprintf(error, error_size, errno == EEXIST ? "A recording of that name exists already" : "Cannot rename: %s",
                 strerror(errno));
        return false;
    }
    // Only after the link exists, so at every moment at least one name leads to the recording.
    unlink(from.c_str());
    log_info("Renamed %s to %s", from.c_str(), to.c_str());
    hud_demos_scan();
    return true;
}

static std::string demos_fit(const std::string& text, float size, float width);

// The window as it was when the export began: its pictures are drawn
// off-screen at that size while the progress shows in the window.
static struct {
    // The name points into a string local to hud_demos_export, so it can be read only while that
    // function runs.
    int width, height;
    const char* name;
} exporting;

// Lays the page out from the saved window size and not from settings, with 600 units to the
// window's height. With 50 of 200 frames written a quarter of the bar is filled; an unknown total
// of 0 leaves it empty.
static void demos_export_draw(int written, int total) {
    float w = (float)exporting.width, h = (float)exporting.height, s = h / 600.0F;
    glViewport(0, 0, exporting.width, exporting.height);
    glClearColor(0.05F, 0.05F, 0.1F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    display_ortho_2d(w, h);
    char line[160];
    snprintf(line, sizeof(line), "Exporting %s", exporting.name);
    font_select(FONT_FIXEDSYS);
    font_centered(w / 2.0F, h / 2.0F + 60.0F * s, 18.0F * s, demos_fit(line, 18.0F * s, w - 40.0F * s).c_str());
    float bar = std::min(w - 80.0F * s, 500.0F * s), left = (w - bar) / 2.0F;
    float done = total > 0 ? std::min(1.0F, (float)written / (float)total) : 0.0F;
    hud_menu_box(left, h / 2.0F + 10.0F * s, bar, 20.0F * s, 0.3F, 0.3F, 0.3F, 1.0F);
    hud_menu_box(left, h / 2.0F + 10.0F * s, bar * done, 20.0F * s, 0.3F, 0.8F, 0.3F, 1.0F);
    snprintf(line, sizeof(line), "%d of %d frames  (Escape stops)", written, total);
    font_centered(w / 2.0F, h / 2.0F - 30.0F * s, 16.0F * s, line);
}

// Every few frames the window shows how far the export is and its events
// are read (Escape among them).
static bool demos_export_progress(int written, int total) {
    // Frames 1, 6, 11 and so on, and the last one, redraw the window. The others only pass on
    // whether a stop was asked; false ends the export.
    if(written % 5 != 1 && written != total)
        return !demo_play_stop_asked();
    // Drawing to the window has to stay between the two offscreen_pause calls. It also sets the
    // viewport to the window's size, so the viewport is set again before the next picture is
    // drawn.
    offscreen_pause(true);
    demos_export_draw(written, total);
    window_update();
    offscreen_pause(false);
    glViewport(0, 0, settings.xres, settings.yres);
    return !demo_play_stop_asked();
}

// Takes the first free name in the order stem.mp4, stem_2.mp4, stem_3.mp4, so a second export of a
// recording leaves the earlier video alone.
static std::string demos_free_video_name(const std::string& stem) {
    std::string path = stem + ".mp4";
    for(int k = 2; file_exists(path.c_str()) && k < 1000; k++)
        path = stem + "_" + std::to_string(k) + ".mp4";
    return path;
}

// Runs the whole export before returning; demos_export_progress keeps the window drawn and its
// events read meanwhile. A negative frame count from demo_export_run is failure, with the reason
// in error.
bool hud_demos_export(int index, std::string* out, char* error, size_t error_size) {
    const struct hud_demo_entry* e = hud_demos_entry(index);
    if(!e) {
        snprintf(error, error_size, "There is no such recording");
        return false;
    }
    // A copy of its own, because exporting.name has to stay readable through the whole export.
    std::string name = e->name;
    std::string stem = std::string(HUD_DEMOS_DIRECTORY) + "/" + name.substr(0, name.size() - 5);
    std::string recording = stem + ".demo";
    *out = demos_free_video_name(stem);
    exporting = {settings.xres, settings.yres, name.c_str()};
    struct demo_export_options options;
    // Clearing the lowest bit rounds down to an even size, 1367 to 1366, so the video can be one
    // pixel smaller than the window each way.
    options.width = settings.xres & ~1;
    options.height = settings.yres & ~1;
    options.progress = demos_export_progress;
    int written = demo_export_run(recording.c_str(), out->c_str(), &options, error, error_size);
    // Reports the saved window size again, after a failed export as well as a finished one, so the
    // menu is laid out for the window once more.
    window_framebuffer_event(exporting.width, exporting.height);
    return written >= 0;
}

// A file that cannot be removed leaves the list as it is. After a success the list is scanned
// again and the rows below move up by one.
bool hud_demos_delete(int index) {
    const struct hud_demo_entry* e = hud_demos_entry(index);
    if(!e)
        return false;
    std::string path = std::string(HUD_DEMOS_DIRECTORY) + "/" + e->name;
    if(unlink(path.c_str()) != 0) {
        log_warn("Cannot delete %s: %s", path.c_str(), strerror(errno));
        return false;
    }
    log_info("Deleted %s", path.c_str());
    hud_demos_scan();
    return true;
}

// Drawing ---------------------------------------------------------------------

static float demos_row_bottom(int i, float s) {
    // With s = 1 and no scrolling, row 0 has its bottom at 450 - 40 = 410 and its top at 430,
    // which is TABLE_TOP. A negative scroll raises the rows, bringing later ones into the table.
    return HEADER_Y * s - (i + 2.0F) * ROW_PITCH * s - demos.scroll;
}

// The row under the window position (x, y down), or -1.
static int demos_row_at(double x, double y, float s) {
    float left = hud_menu_left(s);
    // Mouse positions count down from the top and the table counts up from the bottom.
    double up = settings.yres - y;
    if(x < left || x >= left + 600.0F * s || up < TABLE_BOTTOM * s || up >= TABLE_TOP * s)
        return -1;
    for(int i = 0; i < hud_demos_count(); i++) {
        float bottom = demos_row_bottom(i, s);
        // The lower edge belongs to the row and the upper one does not, so a point on the line
        // between two rows hits just one.
        if(up >= bottom && up < bottom + ROW_PITCH * s)
            return i;
    }
    return -1;
}

// The recording whose length is being read, a few milliseconds a frame: a
// long match is tens of megabytes, and reading it in one frame would stall
// the list. A rescan closes it (the entries it points into are gone).
#define DEMOS_MEASURE_BUDGET std::chrono::milliseconds(2)
#define DEMOS_MEASURE_BYTES ((size_t)1 << 20)
// entry and span have a meaning only while reader is set. The span is kept here because measuring
// one file can stretch over many frames.
static struct {
    struct demo_reader* reader;
    size_t entry;
    struct demo_span span;
} measuring;

// Can be called with nothing open, which lets hud_demos_scan call it without asking first.
static void demos_measure_close(void) {
    if(measuring.reader)
        demo_reader_close(measuring.reader);
    measuring.reader = nullptr;
}

// Opens the first recording not measured yet; false when there is none.
static bool demos_measure_next(void) {
    for(size_t i = 0; i < demos.entries.size(); i++) {
        struct hud_demo_entry& e = demos.entries[i];
        // Only -1 passes. The limit of -1.5 tells it from the damaged mark -2 without comparing
        // floats for equality.
        if(e.length >= 0.0 || e.length < -1.5)
            continue;
        measuring.reader = span_open((std::string(HUD_DEMOS_DIRECTORY) + "/" + e.name).c_str(), &e.server);
        if(!measuring.reader) {
            // Marked damaged so that the next frame does not try to open the same file again.
            e.length = -2.0;
            continue;
        }
        measuring.entry = i;
        measuring.span = {};
        return true;
    }
    return false;
}

// Called once per drawn frame and carries on where the last call stopped. Several short recordings
// can be finished in one call. The deadline is checked between batches, so a call can run over it
// by the batch in hand.
static void demos_measure_some(void) {
    auto deadline = std::chrono::steady_clock::now() + DEMOS_MEASURE_BUDGET;
    while(std::chrono::steady_clock::now() < deadline) {
        if(!measuring.reader && !demos_measure_next())
            return;
        struct demo_record r;
        size_t from = demo_reader_offset(measuring.reader);
        // Between looks at the clock: a bounded count of records and bytes.
        for(int k = 0; k < 256 && demo_reader_offset(measuring.reader) - from < DEMOS_MEASURE_BYTES; k++) {
            // A result of 1 is a record, a negative one is damage, and anything else ends the
            // recording normally.
            int result = demo_reader_next(measuring.reader, &r);
            if(result != 1) {
                // Records that stop making sense mark the file damaged.
                demos.entries[measuring.entry].length =
                    result < 0 ? -2.0 : measuring.span.last - measuring.span.first;
                // The break has to follow at once: the loop's condition asks the offset of a
                // reader that is null from here on.
                demos_measure_close();
                break;
            }
            span_add(&measuring.span, &r);
            entry_map_of(&demos.entries[measuring.entry], &r);
        }
    }
}

// The text cut with "..." to the column's width.
static std::string demos_fit(const std::string& text, float size, float width) {
    // Drops one byte at a time from the end and measures again with the dots included. If not even
    // one character fits, the result is "..." alone.
    if(font_length(size, text.c_str()) <= width)
        return text;
    std::string cut = text;
    while(!cut.empty() && font_length(size, (cut + "...").c_str()) > width)
        cut.pop_back();
    return cut + "...";
}

static void demos_draw_cell(const std::string& text, int column, float left, float y, float s) {
    // The 8 units are the gap to the next column: the name column, 180 wide, gives its text 172.
    float width = (column_x[column + 1] - column_x[column] - 8.0F) * s;
    font_render(left + column_x[column] * s, y, 16.0F * s, demos_fit(text, 16.0F * s, width).c_str());
}

static void demos_draw_row(const struct hud_demo_entry* e, float left, float y, float s) {
    demos_draw_cell(e->name.substr(0, e->name.size() - 5), 0, left, y, s);
    demos_draw_cell(e->map, 1, left, y, s);
    // Every address of this protocol starts with the scheme: the rest is
    // what tells servers apart.
    const char* server = e->server.c_str();
    demos_draw_cell(strncmp(server, "cbx://", 6) ? server : server + 6, 2, left, y, s);
    char text[48];
    // The same limit as in demos_measure_next keeps damaged entries apart from those still
    // waiting. A length of 125.9 seconds shows as 2:05.
    if(e->length < -1.5)
        snprintf(text, sizeof(text), "damaged");
    else if(e->length < 0.0)
        snprintf(text, sizeof(text), "...");
    else
        snprintf(text, sizeof(text), "%d:%02d", (int)e->length / 60, (int)e->length % 60);
    demos_draw_cell(text, 3, left, y, s);
    time_t when = (time_t)e->modified;
    struct tm local;
    localtime_r(&when, &local);
    strftime(text, sizeof(text), "%m-%d %H:%M", &local);
    demos_draw_cell(text, 4, left, y, s);
}

static void demos_draw_rows(float s) {
    float left = hud_menu_left(s);
    double mx, my;
    window_mouseloc(&mx, &my);
    int hover = demos_row_at(mx, my, s);
    for(int i = 0; i < hud_demos_count(); i++) {
        float bottom = demos_row_bottom(i, s);
        // A row that does not fit the table completely is skipped, so no text runs over the header
        // or the hint line.
        if(bottom < TABLE_BOTTOM * s || bottom + ROW_PITCH * s > TABLE_TOP * s)
            continue;
        if(i == hover)
            hud_menu_box(left, bottom + ROW_PITCH * s, 600.0F * s, ROW_PITCH * s, 1.0F, 1.0F, 1.0F, 0.2F);
        demos_draw_row(&demos.entries[i], left, bottom + 17.0F * s, s);
    }
}

static void demos_draw_headers(float s) {
    float left = hud_menu_left(s);
    glColor3f(1.0F, 1.0F, 0.0F);
    for(int k = 0; k < DEMOS_COLUMNS; k++)
        font_render(left + column_x[k] * s, HEADER_Y * s + 16.0F * s, 18.0F * s, column_names[k]);
    glColor3f(1.0F, 1.0F, 1.0F);
}

static void demos_draw_empty(float s) {
    if(hud_demos_count() > 0)
        return;
    glColor3f(0.8F, 0.8F, 0.8F);
    font_centered(settings.xres / 2.0F, settings.yres / 2.0F, 18.0F * s, "No recordings yet.");
    font_centered(settings.xres / 2.0F, settings.yres / 2.0F - 24.0F * s, 16.0F * s,
                  "Turn recording on in the settings, or press the record key in a match.");
    glColor3f(1.0F, 1.0F, 1.0F);
}

// A question over the list about one recording: delete it, or its new
// name typed into the line the browser's address line uses too (given
// back afterwards).
enum { DEMOS_ASK_NONE, DEMOS_ASK_DELETE, DEMOS_ASK_RENAME };
// saved_line is filled only for a rename. outcome outlives the question and is shown in place of
// the key help until the next question starts.
static struct {
    int mode;
    int entry;
    char saved_line[sizeof(chat[0][0])];
    char outcome[320]; // what the last question came to
} ask;

// Must be called to end a rename, or the borrowed chat line would keep the typed name. It leaves
// outcome alone, so callers write their result after it.
static void demos_ask_end(void) {
    if(ask.mode == DEMOS_ASK_RENAME) {
        memcpy(chat[0][0], ask.saved_line, sizeof(chat[0][0]));
        chat_input_mode = 0;
    }
    ask.mode = DEMOS_ASK_NONE;
}

// Does nothing when the mouse was over no row, as the index is then -1.
static void demos_ask_start(int mode, int entry) {
    const struct hud_demo_entry* e = hud_demos_entry(entry);
    if(!e)
        return;
    ask.mode = mode;
    ask.entry = entry;
    ask.outcome[0] = '\0';
    if(mode == DEMOS_ASK_RENAME) {
        // Saved before textline_set writes the old name, without its extension, into the same
        // buffer for editing.
        memcpy(ask.saved_line, chat[0][0], sizeof(chat[0][0]));
        struct textline line = match_chat_line();
        line.limit = HUD_DEMOS_NAME_LIMIT;
        textline_set(&line, e->name.substr(0, e->name.size() - 5).c_str());
        chat_input_mode = 1;
    }
}

// The question, or the hint of what the keys do, under the list.
static void demos_draw_ask(float s) {
    char text[sizeof(chat[0][0]) + 96];
    // Can be null when no question is open; the delete branch tests it before using the name.
    const struct hud_demo_entry* e = hud_demos_entry(ask.entry);
    if(ask.mode == DEMOS_ASK_DELETE && e)
        snprintf(text, sizeof(text), "Delete %s? Y/N", e->name.c_str());
    else if(ask.mode == DEMOS_ASK_RENAME)
        snprintf(text, sizeof(text), "Rename (Enter; Escape keeps the name): %s_", chat[0][0]);
    else if(ask.outcome[0])
        snprintf(text, sizeof(text), "%s", ask.outcome);
    else if(hud_demos_count() > 0)
        snprintf(text, sizeof(text), "On a row: click or Enter plays, E exports a video, F2 renames, Delete deletes");
    else
        return;
    float left = hud_menu_left(s);
    glColor3f(ask.mode == DEMOS_ASK_NONE ? 0.8F : 1.0F, ask.mode == DEMOS_ASK_NONE ? 0.8F : 1.0F, 0.6F);
    float size = 16.0F * s, width = 600.0F * s, top = (TABLE_BOTTOM - 8.0F) * s;
    if(ask.mode != DEMOS_ASK_NONE || ask.outcome[0]) {
        // A question with a long name is cut.
        font_render(left, top, size, demos_fit(text, size, width).c_str());
    } else {
        // The keys' help is read whole: on two lines, broken after the last
        // comma that lets the first one fit.
        const std::string whole = text;
        std::string first = whole, second;
        // Each turn moves the break to the next comma while the first line still fits. For "a, b,
        // c" with room for "a, b," the first line is "a, b," and the second "c". A text that fits
        // whole never enters the loop.
        for(size_t at = whole.find(", "); font_length(size, text) > width && at != std::string::npos;
            at = whole.find(", ", at + 1)) {
            std::string head(text, at + 1);
            if(font_length(size, head.c_str()) > width)
                break;
            // The comma stays with the first line; the second starts two characters later, past
            // the comma and the space.
            first = head;
            second = text + at + 2;
        }
        float fitted = hud_text_fit(size, first.c_str(), width);
        font_render(left, top, fitted, first.c_str());
        layout_add_text("hint1", left, top, fitted, first.c_str());
        if(!second.empty()) {
            fitted = hud_text_fit(size, second.c_str(), width);
            font_render(left, top - 20.0F * s, fitted, second.c_str());
            layout_add_text("hint2", left, top - 20.0F * s, fitted, second.c_str());
        }
    }
    glColor3f(1.0F, 1.0F, 1.0F);
}

// Why the last playback ended or could not start, fading out as the
// notice's time runs out.
static void demos_draw_notice(float s) {
    float now = (float)player_clock();
    // Also skipped when the clock stands before the notice's start, which would otherwise count as
    // time left.
    if(notice.duration <= 0.0F || now - notice.start >= notice.duration || now < notice.start)
        return;
    float w = (float)settings.xres, base = (settings.yres - 60.0F * s) / 2.0F;
    // At least 360 units wide; a longer text widens the box and keeps 20 units free on each side.
    float width = std::max(360.0F * s, font_length(18.0F * s, notice.text) + 40.0F * s);
    hud_menu_box((w - width) / 2.0F, base + 60.0F * s, width, 60.0F * s, 0.1F, 0.1F, 0.4F, 0.9F);
    font_centered(w / 2.0F, base + 38.0F * s, 18.0F * s, notice.text);
}

// The notice is drawn last to lie over the table. Measuring comes after the drawing, so what it
// finds shows in the next frame.
static void hud_demos_render_2D(float scalex, float s) {
    (void)scalex;
    hud_menu_frame("Recordings", s);
    hud_menu_tabs(demos_tabs, 3, s);
    demos_draw_headers(s);
    demos_draw_rows(s);
    demos_draw_empty(s);
    demos_draw_ask(s);
    demos_draw_notice(s);
    demos_measure_some();
}

// Input -----------------------------------------------------------------------

static bool key_is(int raw_key, const char* name) {
    // A key without a name gives null and matches nothing. Case is ignored, so "y" and "Y" are the
    // same key.
    const char* shown = window_key_name(raw_key);
    return shown && !strcasecmp(shown, name);
}

// Keys go to the line editor until it reports cancel or submit.
static void demos_answer_rename(int key, int mods, int raw_key) {
    struct textline line = match_chat_line();
    line.limit = HUD_DEMOS_NAME_LIMIT;
    int result = textline_key(&line, key, mods, raw_key);
    if(result == TEXTLINE_CANCEL) {
        demos_ask_end();
    } else if(result == TEXTLINE_SUBMIT) {
        char name[sizeof(chat[0][0])];
        // Copied before demos_ask_end, which puts the saved chat line back into this same buffer.
        memcpy(name, chat[0][0], sizeof(name));
        char error[160] = "";
        int entry = ask.entry;
        demos_ask_end();
        // The question has ended by now, so the outcome written here is what the hint line shows
        // next.
        if(hud_demos_rename(entry, name, error, sizeof(error)))
            snprintf(ask.outcome, sizeof(ask.outcome), "Renamed to %s", name);
        else
            snprintf(ask.outcome, sizeof(ask.outcome), "%s", error);
    }
}

// Keys other than Y, N and Escape leave the question standing.
static void demos_answer_delete(int raw_key) {
    if(key_is(raw_key, "y")) {
        // The name is copied because deleting scans the list again, after which the entry is gone
        // and the index may belong to another recording.
        std::string name = hud_demos_entry(ask.entry) ? hud_demos_entry(ask.entry)->name : "";
        int entry = ask.entry;
        demos_ask_end();
        snprintf(ask.outcome, sizeof(ask.outcome), hud_demos_delete(entry) ? "Deleted %s" : "Could not delete %s",
                 name.c_str());
    } else if(key_is(raw_key, "n") || key_is(raw_key, "Escape")) {
        demos_ask_end();
    }
}

static void demos_export_row(int row) {
    std::string out;
    char error[256] = "";
    bool written = hud_demos_export(row, &out, error, sizeof(error));
    if(written)
        snprintf(ask.outcome, sizeof(ask.outcome), "Exported the video to %s", out.c_str());
    else
        snprintf(ask.outcome, sizeof(ask.outcome), "Could not export the video: %s", error);
}

// Uses the pointer's present position, since a key press has no position of its own; clicks use
// the one of their event.
static int demos_hovered_row(void) {
    double x, y;
    window_mouseloc(&x, &y);
    return demos_row_at(x, y, display_ui_unit());
}

// Releases are ignored. An open question gets every key, so Escape then answers the question and
// does not leave the screen.
static void hud_demos_keyboard(int key, int action, int mods, int raw_key) {
    if(action == 0)
        return;
    if(ask.mode == DEMOS_ASK_RENAME)
        return demos_answer_rename(key, mods, raw_key);
    if(ask.mode == DEMOS_ASK_DELETE)
        return demos_answer_delete(raw_key);
    if(key == BINDING_CUBE_COLOR_UP)
        demos.scroll += 20.0F;
    else if(key == BINDING_CUBE_COLOR_DOWN)
        demos.scroll -= 20.0F;
    else if(key_is(raw_key, "Escape"))
        hud_change(&hud_serverlist);
    else if(key_is(raw_key, "F2"))
        demos_ask_start(DEMOS_ASK_RENAME, demos_hovered_row());
    else if(key_is(raw_key, "Delete"))
        demos_ask_start(DEMOS_ASK_DELETE, demos_hovered_row());
    else if(key_is(raw_key, "E") && demos_hovered_row() >= 0)
        demos_export_row(demos_hovered_row());
    else if(key_is(raw_key, "Enter") && demos_hovered_row() >= 0)
        hud_demos_play(demos_hovered_row());
    // Keeps the first row from sinking below the top of the table.
    demos.scroll = std::min(demos.scroll, 0.0F);
}

static void hud_demos_mousescroll(double yoffset) {
    // A wheel step of -1 moves the list on by 20 pixels, about one row at s = 1.
    demos.scroll = std::min(demos.scroll + (float)yoffset * 20.0F, 0.0F);
}

static void hud_demos_mouseclick(int button, int action, int mods) {
    (void)button;
    (void)mods;
    if(action != WINDOW_PRESS)
        return;
    // A click elsewhere answers no.
    if(ask.mode != DEMOS_ASK_NONE) {
        demos_ask_end();
        // The click that dismisses a question ends here, so it does not also start the recording
        // under it.
        return;
    }
    float s = display_ui_unit();
    double x, y;
    window_mouse_event_position(&x, &y);
    int row = demos_row_at(x, y, s);
    if(row >= 0)
        hud_demos_play(row);
    else
        hud_menu_tab_click(demos_tabs, 3, x, y, s);
}

// Scans on every entry to the screen, so recordings made since the last visit are listed. The
// outcome of an earlier question is cleared too.
static void hud_demos_init(void) {
    window_mousemode(1);
    chat_input_mode = 0;
    demos.scroll = 0.0F;
    ask = {};
    hud_demos_scan();
}

// The initialisers go by position, so they must keep the order of the fields of struct hud. The
// null ones are hooks this screen does not have.
struct hud hud_demos = {
    hud_demos_init,
    nullptr,
    hud_demos_render_2D,
    hud_demos_keyboard,
    nullptr,
    hud_demos_mouseclick,
    hud_demos_mousescroll,
    0,
    0,
};
