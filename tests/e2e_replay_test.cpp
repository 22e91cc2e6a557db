// Record, then replay, with the client binary under Xvfb and real input: a
// match against the scripted server with the field's habits (a 4-byte map
// start, the version request, players already there, the 104-byte state,
// world updates 60 times a second) is recorded by the setting in
// config.ini while the player turns, walks, shoots, chats, sees a block
// built and is killed. `--replay` of the file then gives the same state
// digest (players, view, block store, HUD) at every frame and the same
// pictures, pixel for pixel, at the frames asked for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "demo_file.h"
#include "demowriter.h"
#include "file.h"
#include "harness.h"
#include "map.h"
#include "matchplay.h"
#include "packet.h"
#include "testmap.h"
#include "testserver.h"

namespace {

const uint8_t LOCAL = 5, FOE = 1;
const int GROUND_TOP = 20;

std::vector<uint8_t> ground_vxl() {
    std::vector<uint32_t> store((size_t)map_size_x * map_size_y * map_size_z, MAP_AIR);
    for(int y = 0; y <= GROUND_TOP; y++)
        for(int z = 0; z < map_size_z; z++)
            for(int x = 0; x < map_size_x; x++)
                store[map_index(x, y, z)] = 0x00406080u + (uint32_t)((x / 8 + z / 8) % 2) * 0x00101010u;
    return testmap_vxl(store);
}

struct packet_vec3 standing(float x, float y) {
    return {x, y, 63.0F - GROUND_TOP - 4.0F};
}

struct PacketCreatePlayer spawn(uint8_t id, uint8_t team, const char* name, struct packet_vec3 pos) {
    struct PacketCreatePlayer m = {};
    m.player_id = id;
    m.team = team;
    m.pos = pos;
    snprintf(m.name, sizeof(m.name), "%s", name);
    return m;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for(std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Frames whose pictures both runs save: every 10th from the 10th, as far
// as a slow machine's match may reach (the first ones show the map
// arriving).
std::vector<std::string> shot_arguments() {
    std::vector<std::string> args;
    for(int frame = 10; frame <= 160; frame += 10)
        args.insert(args.end(), {"--shot", std::to_string(frame)});
    return args;
}

// Plays the recorded match; everything the client is asked to do is
// waited for on the server's side, so the recording holds it.
void play_match(ClientRun& client, TestServer& server) {
    server.run({testserver_packet(spawn(LOCAL, 0, "Walker", standing(256.5F, 256.5F))),
                testserver_packet(spawn(FOE, 1, "Foe", standing(266.5F, 258.5F)))});
    ASSERT_TRUE(client.wait_log("Walker joined")) << client.log();
    ASSERT_TRUE(server.wait_until([&] { return !messages_with(server, PACKET_POSITION_DATA).empty(); },
                                  HARNESS_TIMEOUT));
    // Turn a little, walk forward until the server hears it.
    ASSERT_TRUE(client.mouse_move_relative(40, 12));
    size_t reports = messages_with(server, PACKET_ORIENTATION_DATA).size();
    ASSERT_TRUE(server.wait_until(
        [&] { return messages_with(server, PACKET_ORIENTATION_DATA).size() > reports + 2; }, HARNESS_TIMEOUT));
    ASSERT_TRUE(client.key_down("w"));
    ASSERT_TRUE(server.wait_until([&] { return !messages_with(server, PACKET_INPUT_DATA).empty(); },
                                  HARNESS_TIMEOUT));
    reports = messages_with(server, PACKET_POSITION_DATA).size();
    ASSERT_TRUE(server.wait_until(
        [&] { return messages_with(server, PACKET_POSITION_DATA).size() > reports; }, HARNESS_TIMEOUT));
    ASSERT_TRUE(client.key_up("w"));
    // Shoot while the button is held: the buttons reach the server.
    ASSERT_TRUE(client.mouse_down(1));
    bool fired = server.wait_until([&] { return !messages_with(server, PACKET_WEAPON_INPUT).empty(); },
                                   HARNESS_TIMEOUT);
    ASSERT_TRUE(client.mouse_up(1));
    ASSERT_TRUE(fired);
    // A block built by the foe, a chat line from him, the player's answer.
    server.run({testserver_packet(PacketSetColor{FOE, 230, 20, 20}),
                testserver_packet(PacketBlockAction{FOE, 0, {262, 256, 63 - GROUND_TOP - 1}}),
                testserver_packet(PacketChatMessage{FOE, 0, "gg"})});
    ASSERT_TRUE(client.wait_log(": gg")) << client.log();
    ASSERT_TRUE(client.key("t"));
    ASSERT_TRUE(client.type("wp"));
    ASSERT_TRUE(client.key("Return"));
    ASSERT_TRUE(server.wait_until([&] { return !messages_with(server, PACKET_CHAT_MESSAGE).empty(); },
                                  HARNESS_TIMEOUT));
    // The foe kills the player; a last line after it ends the match.
    server.run({testserver_packet(PacketKillAction{LOCAL, FOE, 0, 5}), testserver_system_chat("match over")});
    ASSERT_TRUE(client.wait_log("match over")) << client.log();
}

// The red recording sign at the right end of the bottom row's corner: the
// recording client shows it, its playback records nothing. Its place at
// 640 x 480 (columns 170 to 245, rows 424 to 462 from the top, with room
// for the outline).
bool in_rec_sign(unsigned x, unsigned y) {
    return x >= 170 && x < 245 && y >= 424 && y < 462;
}

// The same pictures but for the sign and for the recorder's own note
// ("Recording to demos/..."), which the live client draws under its chat
// lines and its playback does not: whatever else differs must lie in one
// band of at most two chat rows (the note may wrap) from the chat's left
// edge, above the bottom row, where the live picture shows the note's
// light red.
bool same_but_for_the_note(const Png& live, const Png& replay, std::string* why) {
    if(live.width != replay.width || live.height != replay.height) {
        *why = "sizes differ";
        return false;
    }
    unsigned x0 = live.width, y0 = live.height, x1 = 0, y1 = 0;
    for(unsigned y = 0; y < live.height; y++)
        for(unsigned x = 0; x < live.width; x++)
            if(!in_rec_sign(x, y) && live.pixel(x, y) != replay.pixel(x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    if(x1 < x0)
        return true;
    std::ostringstream box;
    box << "differences in columns " << x0 << ".." << x1 << ", rows " << y0 << ".." << y1;
    *why = box.str();
    if(x0 > 12 || x1 >= live.width * 3 / 4 || y1 - y0 >= 32 || y1 >= 424)
        return false;
    int note = 0;
    for(unsigned y = y0; y <= y1; y++)
        for(unsigned x = x0; x <= x1; x++) {
            std::array<uint8_t, 4> c = live.pixel(x, y);
            note += c[0] > 200 && c[1] < 150 && c[2] < 150;
        }
    return note > 50;
}

TEST(E2eReplay, ARecordedMatchReplaysFrameForFrame) {
    TestServer server;
    server.on_connect(testserver_greeting(testserver_field_greeting(LOCAL), ground_vxl()));
    ASSERT_TRUE(server.start(0));
    const std::string config = "[client]\nname = Walker\nxres = 640\nyres = 480\nwindowed = 1\nrecord_demos = 1\n";
    ClientRun client{800, 600};
    std::string live = client.run.file("live.txt");
    std::vector<std::string> args = {"--digest", live};
    std::vector<std::string> shots = shot_arguments();
    args.insert(args.end(), shots.begin(), shots.end());
    ASSERT_TRUE(match_join(client, server, config, args));
    play_match(client, server);
    if(HasFatalFailure())
        return;
    ASSERT_TRUE(client.close_window());
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status)) << client.log();
    std::vector<std::string> demos = list_files(client.run.file("demos"));
    ASSERT_EQ(demos.size(), 1u) << client.log();
    std::string demo = client.run.file("demos/" + demos[0]);
    std::vector<std::string> live_shots = list_files(client.run.file("screenshots"));

    // The replay on a client of its own: another run directory, no cache.
    ClientRun player{800, 600};
    std::string replay = player.run.file("replay.txt");
    write_file(player.run.file("config.ini"), config);
    args = {"--replay", demo, "--digest", replay};
    args.insert(args.end(), shots.begin(), shots.end());
    ASSERT_TRUE(player.start(args));
    ASSERT_TRUE(player.wait_log("End of the recording")) << player.log();
    ASSERT_TRUE(player.find_window());
    ASSERT_TRUE(player.close_window());
    ASSERT_TRUE(player.wait_exit(&status)) << player.log();

    std::vector<std::string> recorded = lines_of(read_file(live)), replayed = lines_of(read_file(replay));
    ASSERT_GT(recorded.size(), 30u);
    // The replaying client goes on drawing its menu after the end.
    ASSERT_GE(replayed.size(), recorded.size());
    for(size_t k = 0; k < recorded.size(); k++)
        ASSERT_EQ(replayed[k], recorded[k]) << "the first frame that differs";
    // The pictures of the frames both runs reached.
    int compared = 0;
    for(const std::string& name : live_shots) {
        Png a, b;
        ASSERT_TRUE(a.load(client.run.file("screenshots/" + name)));
        ASSERT_TRUE(b.load(player.run.file("screenshots/" + name))) << name << " was not saved on replay";
        std::string why;
        EXPECT_TRUE(same_but_for_the_note(a, b, &why)) << name << ": " << why;
        compared++;
        std::string artifacts = std::string(CUBEWARD_RUN_DIR) + "/../artifacts";
        mkdir(artifacts.c_str(), 0755);
        write_file(artifacts + "/e2e_replay_" + name, read_file(player.run.file("screenshots/" + name)));
    }
    EXPECT_GE(compared, 3);
}

} // namespace

namespace {

// The options that take a value say so when it is missing, before any
// window opens.
TEST(E2eReplayOptions, AnOptionWithoutItsValueIsRefused) {
    for(const char* option : {"--replay", "--digest", "--shot"}) {
        SpawnOptions options;
        TempDir dir;
        options.output_path = dir.file("out.txt");
        int status = run_command({std::string(CUBEWARD_RUN_DIR) + "/client", option}, nullptr, options);
        EXPECT_EQ(status, 1) << option;
        EXPECT_NE(read_file(options.output_path).find("needs a value"), std::string::npos) << option;
    }
}

// Export ------------------------------------------------------------------------

// A spawned player whose view turns a little every frame, recorded at 60
// frames a second: every video frame shows another picture. It stands
// 9 blocks from a foe of the greeting (who stands at 110, 256), who fires
// once at 2.5 s; before that only the join's sound plays (1.9 s long).
std::vector<uint8_t> turning_cursor(double x) {
    std::vector<uint8_t> bytes(DEMO_CURSOR_SIZE);
    demo_put_f64(demo_put_f64(bytes.data(), x), 300.0);
    return bytes;
}

std::string write_turning_recording(const TempDir& dir) {
    std::vector<TestServerAction> actions = testserver_greeting(testserver_field_greeting(LOCAL), ground_vxl());
    actions.push_back(testserver_packet(spawn(LOCAL, 0, "Walker", standing(116.5F, 262.5F))));
    actions.push_back(testserver_wait(2.5));
    actions.push_back(testserver_packet(PacketWeaponInput{FOE, 1}));
    actions.push_back(testserver_wait(0.05));
    actions.push_back(testserver_packet(PacketWeaponInput{FOE, 0}));
    actions.push_back(testserver_wait(1.45));
    DemoScriptOptions options;
    for(int frame = 1; frame <= 300; frame++)
        options.extra.push_back({frame, DEMO_CURSOR, turning_cursor(400.0 + frame * 16.0)});
    std::string path = dir.file("turning.demo");
    EXPECT_TRUE(demo_script_write(path, actions, options));
    return path;
}

// A windowed client that exports the turning recording to `video`, with
// the export's options.
bool start_export(ClientRun& client, const TempDir& dir, const std::string& video,
                  const std::vector<std::string>& options) {
    std::string demo = write_turning_recording(dir);
    write_file(client.run.file("config.ini"), "[client]\nxres = 640\nyres = 480\nwindowed = 1\n");
    std::vector<std::string> args = {"--replay", demo, "--export", video};
    args.insert(args.end(), options.begin(), options.end());
    return client.start(args);
}

// Peak signal-to-noise ratio of the colour channels, in dB.
double psnr(const Png& a, const Png& b) {
    if(a.width != b.width || a.height != b.height)
        return 0.0;
    double squares = 0.0;
    size_t count = 0;
    for(size_t k = 0; k < a.rgba.size(); k++) {
        if(k % 4 == 3)
            continue;
        double d = (double)a.rgba[k] - b.rgba[k];
        squares += d * d;
        count++;
    }
    double mse = squares / (double)std::max<size_t>(count, 1);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The video frame `n` of `video` as a PNG, by FFmpeg's own decoder.
bool video_frame(const std::string& video, int n, const std::string& png) {
    std::string select = "select=eq(n\\,";
    select += std::to_string(n);
    select += ")";
    return run_command({"ffmpeg", "-v", "error", "-y", "-i", video, "-vf", select,
                        "-frames:v", "1", png})
           == 0;
}

// The loudest sample of either channel between two times of interleaved
// 16-bit stereo at 48000 Hz.
int peak(const std::string& pcm, double from, double to) {
    size_t first = (size_t)(from * 48000) * 4, last = std::min(pcm.size(), (size_t)(to * 48000) * 4);
    int loudest = 0;
    for(size_t k = first; k + 1 < last; k += 2) {
        int16_t v = (int16_t)((uint8_t)pcm[k] | (uint8_t)pcm[k + 1] << 8);
        loudest = std::max(loudest, std::abs((int)v));
    }
    return loudest;
}

// The first millisecond from `from` on with a sample above 1000; 99 when
// none.
double onset(const std::string& pcm, double from) {
    for(double t = from; t * 48000 * 4 < (double)pcm.size(); t += 0.001)
        if(peak(pcm, t, t + 0.001) > 1000)
            return t;
    return 99.0;
}

// The sound of `video` as 16-bit stereo at 48000 Hz, by FFmpeg's own
// decoder; empty when it has none.
std::string decoded_sound(const std::string& video, const std::string& raw) {
    if(run_command({"ffmpeg", "-v", "error", "-y", "-i", video, "-vn", "-f", "s16le", "-acodec", "pcm_s16le", "-ac",
                    "2", "-ar", "48000", raw})
       != 0)
        return "";
    return read_file(raw);
}

std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line.substr(0, line.find('\n')));
    for(std::string field; std::getline(in, field, ',');)
        out.push_back(field);
    return out;
}

// Three seconds at 30 frames a second from a 60-frames-a-second recording:
// ffprobe reads the size, the rate and 90 frames; the frame at 1 s is the
// picture the replay shows at the recorded frame of 1 s (frame 61), within
// what the compression changes, and nearer to it than its neighbours. The
// sound is AAC at 48000 Hz in stereo, as long as the picture within a
// frame: the join's sound, silence, and the shot at its recorded time.
TEST(E2eReplayExport, AReplayBecomesAVideoOfItsOwnClock) {
    TempDir dir;
    ClientRun client{800, 600};
    std::string video = dir.file("clip.mp4");
    ASSERT_TRUE(start_export(client, dir, video, {"--to", "3", "--size", "320x240", "--fps", "30", "--shot", "61"}));
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status, 120)) << client.log();
    ASSERT_EQ(status, 0) << client.log();
    EXPECT_NE(client.log().find("Wrote 90 frames"), std::string::npos) << client.log();
    EXPECT_FALSE(file_exists((video + ".part").c_str()));

    std::string probe;
    ASSERT_EQ(run_command({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                           "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "csv=p=0", video},
                          &probe),
              0);
    EXPECT_EQ(probe, "h264,320,240,30/1,90\n");

    std::string audio, picture;
    ASSERT_EQ(run_command({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=codec_name,sample_rate,channels,duration", "-of", "csv=p=0", video},
                          &audio),
              0);
    ASSERT_EQ(run_command({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration",
                           "-of", "csv=p=0", video},
                          &picture),
              0);
    std::vector<std::string> fields = csv_fields(audio);
    ASSERT_EQ(fields.size(), 4u) << audio << client.log();
    EXPECT_EQ(fields[0], "aac");
    EXPECT_EQ(fields[1], "48000");
    EXPECT_EQ(fields[2], "2");
    EXPECT_NEAR(std::stod(fields[3]), std::stod(picture), 1.0 / 30.0) << audio << picture;
    std::string pcm = decoded_sound(video, dir.file("sound.raw"));
    EXPECT_NEAR((double)pcm.size() / 4.0, 3.0 * 48000, 48000 / 30.0);
    // The join's sound, silence, and the shot from its recorded time on
    // (within a recorded frame and the codec's smearing).
    EXPECT_GT(peak(pcm, 0.0, 0.3), 1000) << "no sound at the join";
    EXPECT_LE(peak(pcm, 1.95, 2.45), 32) << "a sound where none plays";
    EXPECT_GT(peak(pcm, 2.5, 2.7), 2000) << "no shot after 2.5 s";
    // The shot's packet is in the frame of 2.5 s, its sound starts a frame on.
    EXPECT_NEAR(onset(pcm, 2.0), 2.51, 0.012) << "the shot is heard at the wrong time";

    Png shot;
    ASSERT_TRUE(shot.load(client.run.file("screenshots/frame_61.png"))) << client.log();
    std::map<int, double> match;
    for(int n : {29, 30, 31, 60}) {
        Png frame;
        std::string png = dir.file(std::to_string(n) + ".png");
        ASSERT_TRUE(video_frame(video, n, png) && frame.load(png)) << n;
        match[n] = psnr(shot, frame);
    }
    EXPECT_GT(match[30], 30.0);
    for(int n : {29, 31, 60})
        EXPECT_GT(match[30], match[n]) << "video frame " << n << " is nearer to the picture at 1 s than frame 30";
}

// A video from 2.4 s: the join's sound, over before it, is not in it; the
// shot is heard 0.11 s after its start, as in the whole video.
TEST(E2eReplayExport, AVideoFromTheMiddleHearsTheShotAtItsOwnTime) {
    TempDir dir;
    ClientRun client{800, 600};
    std::string video = dir.file("middle.mp4");
    ASSERT_TRUE(start_export(client, dir, video, {"--from", "2.4", "--to", "2.8", "--size", "64x48"}));
    int status = -1;
    ASSERT_TRUE(client.wait_exit(&status, 120)) << client.log();
    ASSERT_EQ(status, 0) << client.log();
    std::string pcm = decoded_sound(video, dir.file("sound.raw"));
    EXPECT_NEAR((double)pcm.size() / 4.0, 0.4 * 48000, 48000 / 30.0);
    EXPECT_LE(peak(pcm, 0.0, 0.09), 32) << "a sound before the shot";
    EXPECT_NEAR(onset(pcm, 0.0), 0.11, 0.012) << "the shot is heard at the wrong time";
}

// Options an export cannot use end the client with the reason.
TEST(E2eReplayExport, ImpossibleOptionsAreRefusedWithTheReason) {
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--export", dir.file("a.mp4")},
        {"--replay", dir.file("none.demo"), "--export", dir.file("a.mp4"), "--size", "321x240"},
        {"--replay", dir.file("none.demo"), "--export", dir.file("a.mp4"), "--fps", "fast"},
        {"--replay", dir.file("none.demo"), "--export", dir.file("a.mp4"), "--from", "5", "--to", "2"},
        {"--replay", dir.file("none.demo"), "--export", dir.file("a.mp4")},
    };
    for(const auto& args : cases) {
        ClientRun client{320, 240};
        ASSERT_TRUE(client.start(args));
        int status = -1;
        ASSERT_TRUE(client.wait_exit(&status)) << client.log();
        EXPECT_EQ(status, 1) << args.back();
        EXPECT_NE(client.log().find("Could not export the video"), std::string::npos) << client.log();
        EXPECT_FALSE(file_exists(dir.file("a.mp4").c_str()));
    }
}

} // namespace
