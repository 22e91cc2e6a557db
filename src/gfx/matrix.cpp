/*
 * Does the arithmetic of the fixed-function matrix calls on plain float arrays, so that results
 * can be used on the CPU before they reach OpenGL. A caller selects an array, resets or loads it,
 * then chains operations that change it in place. Transforms are multiplied on the right, except
 * by matrix_multiply, so the one issued last is the first to act on a vertex. The upload functions
 * read the named arrays and ignore the selection.
 */
#include "matrix.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "log.h"

float matrix_projection[16];
float matrix_view[16];
float matrix_model[16];
float* matrix_current = matrix_view;

static struct {
    float entries[MATRIX_STACK_DEPTH][16];
    // Number of saved matrices and so the index of the next free slot: 0 is empty,
    // MATRIX_STACK_DEPTH is full.
    int top;
} matrix_stack;

// out := a x b; out may alias neither input.
static void matrix_product(const float* a, const float* b, float* out) {
    // Column c of out is a applied to column c of b. For r = 1, c = 3: out[13] = a[1]*b[12] +
    // a[5]*b[13] + a[9]*b[14] + a[13]*b[15].
    for(int c = 0; c < 4; c++)
        for(int r = 0; r < 4; r++)
            out[4 * c + r] = a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2]
                + a[12 + r] * b[4 * c + 3];
}

// current := current x m.
static void matrix_post_multiply(const float* m) {
    // The product reads the whole current matrix while it writes, so it needs a temporary.
    float result[16];
    matrix_product(matrix_current, m, result);
    memcpy(matrix_current, result, sizeof(result));
}

void matrix_select(float* m) {
    matrix_current = m;
}

void matrix_identity(void) {
    memset(matrix_current, 0, 16 * sizeof(float));
    matrix_current[0] = matrix_current[5] = matrix_current[10] = matrix_current[15] = 1.0F;
}

void matrix_push(void) {
    if(matrix_stack.top >= MATRIX_STACK_DEPTH) {
        log_fatal("Matrix stack overflow!");
        return;
    }
    memcpy(matrix_stack.entries[matrix_stack.top++], matrix_current, 16 * sizeof(float));
}

void matrix_pop(void) {
    if(matrix_stack.top <= 0) {
        log_fatal("Matrix stack underflow!");
        return;
    }
    memcpy(matrix_current, matrix_stack.entries[--matrix_stack.top], 16 * sizeof(float));
}

void matrix_load(const float* m) {
    // memmove, because m may be the selected matrix itself.
    memmove(matrix_current, m, 16 * sizeof(float));
}

void matrix_multiply(const float* m) {
    float result[16];
    matrix_product(m, matrix_current, result);
    memcpy(matrix_current, result, sizeof(result));
}

void matrix_translate(float x, float y, float z) {
    // Only the last column changes and only the first three are read, so this works in place. The
    // step runs along the already transformed axes: after a scale by 2, x = 3 shifts by 6.
    for(int r = 0; r < 4; r++)
        matrix_current[12 + r] += x * matrix_current[r] + y * matrix_current[4 + r] + z * matrix_current[8 + r];
}

void matrix_rotate(float angle, float x, float y, float z) {
    float len = sqrtf(x * x + y * y + z * z);
    if(len == 0.0F)
        return;
    if(len != 1.0F) {
        x /= len;
        y /= len;
        z /= len;
    }
    // Degrees to radians. With 90 degrees about z, c = 0 and s = 1, so the first column becomes
    // (0, 1, 0): +X turns to +Y.
    float a = angle * 0.017453294F;
    float c = cosf(a), s = sinf(a), t = 1.0F - c;
    // Column-major: each line below is one column of the glRotatef matrix.
    const float r[16] = {
        x * x * t + c,     y * x * t + z * s, x * z * t - y * s, 0.0F, //
        x * y * t - z * s, y * y * t + c,     y * z * t + x * s, 0.0F, //
        x * z * t + y * s, y * z * t - x * s, z * z * t + c,     0.0F, //
        0.0F,              0.0F,              0.0F,              1.0F,
    };
    matrix_post_multiply(r);
}

void matrix_scale3(float x, float y, float z) {
    for(int r = 0; r < 4; r++) {
        matrix_current[r] *= x;
        matrix_current[4 + r] *= y;
        matrix_current[8 + r] *= z;
    }
}

void matrix_scale(float s) {
    // The first 12 floats are columns 0 to 2; the translation in column 3 keeps its size.
    for(int k = 0; k < 12; k++)
        matrix_current[k] *= s;
}

void matrix_pointAt(float dx, float dy, float dz) {
    float len = sqrtf(dx * dx + dy * dy + dz * dz);
    if(len != 0.0F) {
        dx /= len;
        dy /= len;
        dz /= len;
    }
    // Yaw about Y, written out on the two columns it changes. For direction (0, 0, 1) the angle is
    // -90 degrees, c = 0 and s = -1, so column 0 takes the old column 2 and +X points along +Z.
    float a = -atan2f(dz, dx);
    float c = cosf(a), s = sinf(a);
    for(int r = 0; r < 4; r++) {
        float col0 = matrix_current[r], col2 = matrix_current[8 + r];
        matrix_current[r] = c * col0 - s * col2;
        matrix_current[8 + r] = s * col0 + c * col2;
    }
    // Pitch is multiplied on after the yaw, so it acts on the model first and tilts +X within the
    // XY plane before the yaw swings it round.
    if(dy != 0.0F) {
        // Rounding can push y'^2 a hair above 1; the square root of a
        // negative number would fill the matrix with NaN.
        float flat = sqrtf(fmaxf(0.0F, 1.0F - dy * dy));
        matrix_rotate(atan2f(dy, flat) * 57.29577791868204F, 0.0F, 0.0F, 1.0F);
    }
}

void matrix_ortho(float left, float right, float bottom, float top, float nearv, float farv) {
    float tx = -(right + left) / (right - left);
    float ty = -(top + bottom) / (top - bottom);
    float tz = -(farv + nearv) / (farv - nearv);
    float* m = matrix_current;
    // The translation must use the columns before they are scaled. For left 0 and right 800, tx =
    // -1 and the x scale is 0.0025, so x = 800 lands at 1.
    for(int r = 0; r < 4; r++) {
        m[12 + r] += tx * m[r] + ty * m[4 + r] + tz * m[8 + r];
        m[r] *= 2.0F / (right - left);
        m[4 + r] *= 2.0F / (top - bottom);
        m[8 + r] *= -2.0F / (farv - nearv);
    }
}

void matrix_perspective(float fovy, float aspect, float zNear, float zFar) {
    // The factor halves the angle and turns it into radians; 90 degrees gives k = 1.
    float k = 1.0F / tanf(fovy * 0.008726647F);
    float a = (zFar + zNear) / (zNear - zFar);
    float b = 2.0F * zFar * zNear / (zNear - zFar);
    float* m = matrix_current;
    for(int r = 0; r < 4; r++) {
        m[r] *= k / aspect;
        m[4 + r] *= k;
        // Columns 2 and 3 each depend on the other's old value, so column 2 is saved first. With
        // zNear 1 and zFar 3, a = -2 and b = -3: depth -1 maps to -1 and depth -3 to 3/3 = 1.
        float col2 = m[8 + r];
        m[8 + r] = a * col2 - m[12 + r];
        m[12 + r] = b * col2;
    }
}

static void normalise3(double* v) {
    double len = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if(len != 0.0) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

static void cross3(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void matrix_lookAt(double eyex, double eyey, double eyez, double centerx, double centery, double centerz, double upx,
                   double upy, double upz) {
    double f[3] = {centerx - eyex, centery - eyey, centerz - eyez};
    double up[3] = {upx, upy, upz};
    double s[3], u[3];
    normalise3(f);
    normalise3(up);
    // up must not be parallel to the view direction, or s and u become zero. s needs normalising
    // because its length is the sine of the angle between f and up; u is already of unit length.
    cross3(f, up, s);
    normalise3(s);
    cross3(s, f, u);

    // Rows s, u, -f post-multiplied, then the translation by -eye, all in
    // double so that a camera far from the origin keeps its precision.
    const double* rows[3] = {s, u, f};
    const double sign[3] = {1.0, 1.0, -1.0};
    double m[16];
    for(int r = 0; r < 4; r++) {
        for(int c = 0; c < 3; c++) {
            double sum = 0.0;
            for(int k = 0; k < 3; k++)
                sum += (double)matrix_current[4 * k + r] * sign[k] * rows[k][c];
            m[4 * c + r] = sum;
        }
        m[12 + r] = matrix_current[12 + r];
    }
    // Uses the rotated columns just computed, since the translation stands to the right of the
    // rotation.
    for(int r = 0; r < 4; r++)
        m[12 + r] += -eyex * m[r] - eyey * m[4 + r] - eyez * m[8 + r];
    for(int k = 0; k < 16; k++)
        matrix_current[k] = (float)m[k];
}

void matrix_vector(float* v) {
    const float* m = matrix_current;
    // Every row needs all four inputs, so v is overwritten only once the product is complete.
    float out[4];
    for(int r = 0; r < 4; r++)
        out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
    v[0] = out[0] / out[3];
    v[1] = out[1] / out[3];
    v[2] = out[2] / out[3];
    v[3] = out[3];
}

void matrix_upload(void) {
    // Load replaces and multiply appends on the right, so vertices pass through the model matrix
    // before the view.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(matrix_view);
    glMultMatrixf(matrix_model);
}

void matrix_upload_p(void) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(matrix_projection);
}
