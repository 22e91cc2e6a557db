#pragma once
// The body transforms the player drawing applies to a standing remote
// player at rest (no stride, no swing), written out for the model tests: a
// figure of body parts is posed on matrix_model and each part handed to a
// callback with the model matrix set for it.

#include <functional>

#include "matrix.h"
#include "model.h"

struct kv6_pose {
    float x, y, z; // the player's position (smooth_pos), world axes
    float ox, oy, oz; // look direction, normalised
    bool crouched;
    bool intel; // carrying an intel case on the back
};

using kv6_pose_part = std::function<void(struct kv6_model* model)>;

inline void kv6_pose_each(const struct kv6_pose& p, const kv6_pose_part& part) {
    struct kv6_model* torso = p.crouched ? &model_playertorsoc : &model_playertorso;
    struct kv6_model* leg = p.crouched ? &model_playerlegc : &model_playerleg;
    const float base_y = p.y + (p.crouched ? 0.79999995f : 0.85f);
    matrix_select(matrix_model);

    matrix_push();
    matrix_translate(p.x, base_y, p.z);
    matrix_pointAt(p.ox, p.oy, p.oz);
    matrix_rotate(90.0f, 0.0f, 1.0f, 0.0f);
    part(&model_playerhead);
    matrix_pop();

    matrix_push();
    matrix_translate(p.x, base_y, p.z - 0.01f);
    matrix_pointAt(p.ox, 0.0f, p.oz);
    matrix_rotate(90.0f, 0.0f, 1.0f, 0.0f);
    part(torso);
    matrix_pop();

    if(p.intel) {
        const float c = p.crouched ? 0.125f : 0.25f;
        matrix_push();
        matrix_translate(p.x, base_y, p.z);
        matrix_pointAt(-p.oz, 0.0f, p.ox);
        matrix_translate(torso->scale * 0.5f * (torso->xsiz - model_intel.xsiz),
                         torso->scale * (0.5f * torso->zsiz - torso->zpiv - model_intel.zsiz * c),
                         torso->scale * (torso->ypiv + model_intel.ypiv));
        matrix_scale(torso->scale / model_intel.scale);
        if(p.crouched)
            matrix_rotate(-45.0f, 1.0f, 0.0f, 0.0f);
        part(&model_intel);
        matrix_pop();
    }

    for(int side = 0; side < 2; side++) {
        const float g = p.crouched ? 0.6f : 1.0f;
        const float dx = (side ? leg->xsiz - torso->xsiz : torso->xsiz - leg->xsiz) * 0.05f;
        matrix_push();
        matrix_translate(p.x, base_y, p.z);
        matrix_pointAt(p.ox, 0.0f, p.oz);
        matrix_rotate(90.0f, 0.0f, 1.0f, 0.0f);
        matrix_translate(dx, -torso->zsiz * g * 0.1f, p.crouched ? -torso->zsiz * 0.075f : 0.0f);
        part(leg);
        matrix_pop();
    }

    matrix_push();
    matrix_translate(p.x, base_y, p.z);
    matrix_translate(0.0f, p.crouched ? -0.1f : -0.2f, 0.0f);
    matrix_pointAt(p.ox, p.oy, p.oz);
    matrix_rotate(90.0f, 0.0f, 1.0f, 0.0f);
    part(&model_playerarms);
    matrix_translate(-0.34f, 0.0f, 1.0f);
    part(&model_semi);
    matrix_pop();
}
