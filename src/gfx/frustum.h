#pragma once
// The view frustum: six planes taken from the projection, view and model
// matrices as they stand (matrix.h), and a box test against them that the
// renderers cull with. The frame renderer calls frustum_update once the
// camera has set the view. Main thread only.

// Six planes (a, b, c, d) with inward unit normals: left, right, bottom,
// top, near, far.
extern float frustum[6][4];

// Planes of projection x view x model as the matrices stand now.
void frustum_update(void);
// Box x +- size, y - size .. y + height, z +- size against the frustum:
// 0 outside, 1 intersecting, 2 inside.
int frustum_box_test(float x, float y, float z, float size, float height);
