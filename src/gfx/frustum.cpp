#include "frustum.h"

#include <cmath>

#include "matrix.h"

float frustum[6][4];

// out := a x b, column-major.
static void frustum_product(const float* a, const float* b, float* out) {
    for(int c = 0; c < 4; c++)
        for(int r = 0; r < 4; r++)
            out[4 * c + r] = a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] + a[12 + r] * b[4 * c + 3];
}

void frustum_update(void) {
    // Multiplied here rather than on the matrix stack, so that it does not
    // matter which of the three matrices is selected.
    float vm[16];
    float m[16];
    frustum_product(matrix_view, matrix_model, vm);
    frustum_product(matrix_projection, vm, m);
    // Rows of the column-major matrix; plane k = row3 -/+ row(k / 2).
    static const int rows[6] = {0, 0, 1, 1, 2, 2};
    static const float signs[6] = {-1.0F, 1.0F, 1.0F, -1.0F, -1.0F, 1.0F};
    for(int k = 0; k < 6; k++) {
        for(int c = 0; c < 4; c++)
            frustum[k][c] = m[3 + 4 * c] + signs[k] * m[rows[k] + 4 * c];
        float n = sqrtf(frustum[k][0] * frustum[k][0] + frustum[k][1] * frustum[k][1] + frustum[k][2] * frustum[k][2]);
        if(n > 0.0F)
            for(int c = 0; c < 4; c++)
                frustum[k][c] /= n;
    }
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
            if(f[0] * xs[c & 1] + f[1] * ys[(c >> 1) & 1] + f[2] * zs[c >> 2] + f[3] > 0.0F)
                corners_inside++;
        }
        if(corners_inside == 0)
            return 0;
        if(corners_inside == 8)
            planes_inside++;
    }
    return planes_inside == 6 ? 2 : 1;
}
