/*
 * Keeps the camera's place, angles and field of view as globals and derives from them the view
 * direction, the narrower view while aiming and the visibility of boxes. Mouse movement changes
 * the two angles and limits them at once, so camera_direction works from angles in range. The box
 * test reads the planes in frustum, which must be set for the current view before it is called.
 */
#include "camera.h"

#include <cmath>

#include "config.h"

uint8_t camera_mode = VIEW_FREE;
float camera_x = 256.0F;
float camera_y = 60.0F;
float camera_z = 256.0F;
float camera_rot_x = 1.79F;
float camera_rot_y = 2.04F;
float camera_fov = 70.0F;
float camera_free_speed = 32.0F;
float camera_box_width = 0.8F;
float camera_box_height = 0.8F;
struct vec3f camera_free_velocity = {0.0F, 0.0F, 0.0F};
int32_t camera_follow_id = 0;
float camera_follow_distance = 0.0F;
struct vec3f listener_velocity = {0.0F, 0.0F, 0.0F};
float frustum[6][4];

// Aiming down the sights of a gun in first person.
static bool camera_aiming(void) {
    const struct player* p = &players[local_player_id];
    return camera_mode == VIEW_FIRST_PERSON && p->held_item == ITEM_GUN && (p->buttons & BUTTON_SECONDARY);
}

float camera_effective_fov(void) {
    const struct player* p = &players[local_player_id];
    // Sprinting cancels the zoom even while aiming. A camera_fov of 70 becomes about 47.1 here.
    if(camera_aiming() && !(p->input & INPUT_SPRINT))
        return 2.0F * camera_fov * atanf(0.5F * tanf(camera_fov * 0.008726389F));
    return camera_fov;
}

void camera_limit_angles(void) {
    // Keeping the angle off both poles leaves sinf(camera_rot_x) above zero, so the view direction
    // always has a horizontal part and the azimuth keeps its meaning.
    if(camera_rot_x < 0.005F)
        camera_rot_x = 0.005F;
    if(camera_rot_x > 3.14F)
        camera_rot_x = 3.14F;
    // One turn is added or taken per call, which is enough while the azimuth is less than a turn
    // out of range.
    if(camera_rot_y > 6.283F)
        camera_rot_y -= 6.283F;
    if(camera_rot_y < 0.0F)
        camera_rot_y += 6.283F;
}

struct vec3f camera_direction(void) {
    return {sinf(camera_rot_x) * sinf(camera_rot_y), cosf(camera_rot_x), sinf(camera_rot_x) * cosf(camera_rot_y)};
}

void camera_mouse_look(int dx, int dy) {
    float g = camera_aiming() ? 0.5F : 1.0F;
    float k = settings.mouse_sensitivity * 0.0004F * g;
    camera_rot_y -= dx * k;
    camera_rot_x += dy * k;
    camera_limit_angles();
}

int frustum_box_test(float x, float y, float z, float size, float height) {
    float xs[2] = {x - size, x + size};
    float ys[2] = {y - size, y + height};
    float zs[2] = {z - size, z + size};
    int planes_inside = 0;
    for(int k = 0; k < 6; k++) {
        const float* f = frustum[k];
        int corners_inside = 0;
        for(int c = 0; c < 8; c++) {
            // The bits of c pick the corner: c = 5 (binary 101) takes xs[1], ys[0] and zs[1].
            if(f[0] * xs[c & 1] + f[1] * ys[(c >> 1) & 1] + f[2] * zs[c >> 2] + f[3] > 0.0F)
                corners_inside++;
        }
        // A box wholly behind one plane cannot be seen. One that lies outside without being wholly
        // behind any single plane still yields 1, so 1 means "perhaps visible".
        if(corners_inside == 0)
            return 0;
        if(corners_inside == 8)
            planes_inside++;
    }
    return planes_inside == 6 ? 2 : 1;
}
