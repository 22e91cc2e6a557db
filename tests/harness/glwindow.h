#pragma once
// The window and pixel helpers every GL test needs: one real window with its
// context (on the private display the test runs on), pixel read-back and a
// one-unit-per-pixel projection.

#include <cstdint>

// Resets `settings` to the defaults, sizes the window width x height without
// multisampling and opens it. Call once per test program (a gtest
// environment's SetUp is the usual place).
void gl_test_window(int width, int height);
// The colour at window pixel (x, y), y up, as 0x00BBGGRR.
uint32_t gl_pixel(int x, int y);
// Viewport and an orthographic projection of one unit per pixel, origin at
// the bottom left; identity model-view.
void gl_pixel_projection(int width, int height);

#include <string>
#include <vector>

// The window's pixels as RGBA rows, bottom row first (GL's order).
std::vector<unsigned char> gl_read_frame(int width, int height);
// Writes RGBA rows in GL's order as build/artifacts/<name>.png (top row
// first, opaque), for a person to look at; false when it cannot be written.
bool gl_save_artifact(const std::string& name, const std::vector<unsigned char>& rgba, int width, int height);
