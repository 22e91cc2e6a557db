// The fog messages on a real GL context: PacketFogColor and PacketStateData
// repaint the fog gradient in the new colour (once, at the frame's
// handlers_update) and upload it to the texture the world's fog is drawn
// with.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "chunk.h"
#include "config.h"
#include "handlers.h"
#include "main.h"
#include "map.h"
#include "match.h"
#include "network.h"
#include "packet.h"
#include "player.h"
#include "texture.h"
#include "window.h"

namespace {

struct Window : ::testing::Environment {
    void SetUp() override {
        ASSERT_EQ(chdir(CUBEWARD_RUN_DIR), 0);
        config_defaults(&settings);
        settings.xres = 64;
        settings.yres = 64;
        settings.multisamples = 0;
        window_init();
        window_set_input(&main_input);
        map_init();
        chunk_minimap_init();
        players_clear_all();
        network_init();
        texture_init(map_minimap, fog_color);
    }
};
const auto* window_env = ::testing::AddGlobalTestEnvironment(new Window);

// The texture as the GL holds it.
std::vector<uint32_t> uploaded_gradient() {
    std::vector<uint32_t> pixels(512 * 512);
    glBindTexture(GL_TEXTURE_2D, texture_gradient.texture_id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

void expect_gradient_in(uint32_t rgb) {
    ASSERT_NE(texture_gradient.texture_id, 0u);
    std::vector<uint32_t> gl = uploaded_gradient();
    // Clear at the centre, opaque from the render distance on, one colour.
    for(auto [x, y, alpha] : {std::tuple{256, 256, 0u}, {0, 0, 255u}, {0, 256, 255u}}) {
        uint32_t kept = texture_gradient.pixels[y * 512 + x];
        EXPECT_EQ(kept & 0xFFFFFF, rgb) << x << "," << y;
        EXPECT_EQ(kept >> 24, alpha) << x << "," << y;
        EXPECT_EQ(gl[y * 512 + x], kept) << "uploaded " << x << "," << y;
    }
}

TEST(GlHandlers, FogColorRepaintsTheFogGradient) {
    const uint8_t packet[] = {PACKET_FOG_COLOR, 0, 0x30, 0x80, 0xF0}; // blue, green, red
    network_dispatch(packet, sizeof(packet));
    handlers_update();
    expect_gradient_in(0x3080F0);
}

TEST(GlHandlers, StateDataRepaintsTheFogGradientToo) {
    struct PacketStateData state = {};
    state.fog_red = 10, state.fog_green = 20, state.fog_blue = 200;
    state.gamemode = GAMEMODE_CTF;
    uint8_t packet[1 + PACKET_PAYLOAD_MAX] = {PACKET_STATE_DATA};
    size_t length = packet_write(&state, packet + 1);
    network_dispatch(packet, length + 1);
    handlers_update();
    expect_gradient_in(0xC8140A);
}

} // namespace
