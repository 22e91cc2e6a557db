#pragma once
// Software copies of the three fixed-function matrices, kept in our own
// memory so that frustum extraction and screen projection can read them
// back without asking the driver. A matrix is 16 floats in column-major
// order (element row r, column c at 4c + r), the layout glLoadMatrixf takes.
//
// Every operation works on the matrix matrix_current points to; "post-
// multiply by X" means current := current x X, the order of glTranslatef,
// glRotatef, glScalef and glOrtho.
//
// Main (render) thread only: the matrices, the stack and matrix_current are
// unsynchronised globals. Only the two upload functions touch OpenGL.

#define MATRIX_STACK_DEPTH 8

// Zero-filled at start: select one and set it to identity before use.
extern float matrix_projection[16];
extern float matrix_view[16];
extern float matrix_model[16];
// Starts at matrix_view.
extern float* matrix_current;

void matrix_select(float* m);
void matrix_identity(void);
// One stack of MATRIX_STACK_DEPTH entries shared by all three matrices: a
// push saves whatever is current, a pop writes into whatever is current, so
// pop with the same matrix selected as at the push. An overflowing push or
// an underflowing pop logs at FATAL and changes nothing; the program goes on.
void matrix_push(void);
void matrix_pop(void);
// current := m (16 floats, copied).
void matrix_load(const float* m);
// current := m x current (m on the left).
void matrix_multiply(const float* m);
void matrix_translate(float x, float y, float z);
// Degrees about the axis (normalised here; a zero axis changes nothing).
void matrix_rotate(float angle, float x, float y, float z);
void matrix_scale3(float x, float y, float z);
void matrix_scale(float s);
// Rotates so that the model's +X axis points along the direction.
void matrix_pointAt(float dx, float dy, float dz);
void matrix_ortho(float left, float right, float bottom, float top, float nearv, float farv);
// Vertical field of view in degrees.
void matrix_perspective(float fovy, float aspect, float zNear, float zFar);
// Computed in double precision, stored as floats.
void matrix_lookAt(double eyex, double eyey, double eyez, double centerx, double centery, double centerz, double upx,
                   double upy, double upz);
// v = (x, y, z, w) in and out: v' = current x v; x, y, z become v'/v'.w and
// w becomes v'.w. There is no guard against v'.w = 0.
void matrix_vector(float* v);
// Fixed-function modelview := matrix_view x matrix_model (leaves the mode at
// modelview).
void matrix_upload(void);
// Fixed-function projection := matrix_projection (leaves the mode at
// projection).
void matrix_upload_p(void);
