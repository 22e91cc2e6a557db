#pragma once
// Camera modes, mouse look and the view transform (the frustum the view
// gives: frustum.h).
//
// Each frame the renderer sets up the projection with camera_effective_fov,
// selects matrix_view, loads identity and calls camera_frame(dt), which moves
// the camera and multiplies the view into matrix_view; then frustum_update
// extracts the planes that frustum_box_test uses. In first person
// camera_frame also turns the key and mouse state into the local player's
// input and buttons. Main thread only.

#include <cstdint>

#include "frustum.h"
#include "player.h"

enum {
    VIEW_OVERVIEW = 0, // fixed, straight down on the map centre
    VIEW_FIRST_PERSON = 1, // the local player's eyes
    VIEW_FREE = 2, // free-flying spectator camera that collides with terrain
    VIEW_FOLLOW = 3, // third person behind camera_follow_id
};

extern uint8_t camera_mode;
// World axes.
extern float camera_x, camera_y, camera_z;
// Angle from straight up (0 up, pi/2 level, pi down) and azimuth, radians.
extern float camera_rot_x, camera_rot_y;
extern float camera_fov; // vertical, degrees
extern float camera_free_speed;
extern float camera_box_width;
extern float camera_box_height;
// Free camera movement per frame, kept between frames so it glides to a stop.
extern struct vec3f camera_free_velocity;
extern int32_t camera_follow_id;
extern float camera_follow_distance;
// Left, right and middle mouse button held, as the in-game screen's mouse
// handler sees them; the first-person camera turns them into the local
// player's buttons.
extern uint8_t button_map[3];
// The camera's movement this frame; the sound listener's velocity.
extern struct vec3f listener_velocity;

// Moves the camera for this frame in its mode and multiplies the view
// transform into the current matrix (matrix_view). Unknown modes do nothing.
void camera_frame(float dt);
// Hands where the camera stands to the modules below that follow it: the
// sound listener, the centre of the fog and the meshing order. camera_frame,
// camera_view_apply and camera_reset do it; whoever else moves the camera
// (a spawn, a replay's restore, the recoil, a test) calls it after.
void camera_publish(void);
// Mode, place, angles and motion as the program starts with them (a replay
// starts from there).
void camera_reset(void);
// Turns the camera to look where player q looks.
void camera_look_as(const struct player* q);
// Puts the camera behind player q along the camera's direction, as the
// follow view does: `distance` is that view's smoothed distance (snaps
// closer at once, backs off over time by dt), updated. Returns the point
// looked at.
struct vec3f camera_place_behind(const struct player* q, float* distance, float dt);
// The view of the camera as it stands (position and angles), multiplied
// into the current matrix, without moving anything: a still frame.
void camera_view_apply(void);
// The field of view for this frame: zoomed when aiming down the sights of a
// gun in first person without sprinting.
float camera_effective_fov(void);
// Clamps camera_rot_x into [0.005, 3.14] and wraps camera_rot_y into
// [0, 6.283).
void camera_limit_angles(void);
// Unit look direction of the current camera angles.
struct vec3f camera_direction(void);
// Turns the camera by a cursor movement in whole pixels (half as fast while
// aiming a gun in first person). The in-game cursor handler calls it, and
// skips it while the exit prompt is open.
void camera_mouse_look(int dx, int dy);
