#pragma once
// The functions of MuJoCo the twin calls, from the library loaded when the
// first twin is made: a console on a real robot never needs the physics, and
// MuJoCo with OpenMP and its model readers costs resident memory from the
// start of every program that merely links it.
#include <mujoco/mujoco.h>
#include <string>

namespace snake::sim {

struct MujocoFunctions {
    decltype(&mj_defaultVFS) defaultVFS = nullptr;
    decltype(&mj_makeEmptyFileVFS) makeEmptyFileVFS = nullptr;
    decltype(&mj_findFileVFS) findFileVFS = nullptr;
    decltype(&mj_deleteVFS) deleteVFS = nullptr;
    decltype(&mj_loadXML) loadXML = nullptr;
    decltype(&mj_makeData) makeData = nullptr;
    decltype(&mj_deleteData) deleteData = nullptr;
    decltype(&mj_deleteModel) deleteModel = nullptr;
    decltype(&mj_name2id) name2id = nullptr;
    decltype(&mj_forward) forward = nullptr;
    decltype(&mj_step1) step1 = nullptr;
    decltype(&mj_step2) step2 = nullptr;
    decltype(&mj_objectVelocity) objectVelocity = nullptr;
    decltype(&mj_applyFT) applyFT = nullptr;
    decltype(&mj_contactForce) contactForce = nullptr;
    // MuJoCo's colliders by the two geoms' types, lower type first.
    mjfCollision (*collisions)[mjNGEOMTYPES] = nullptr;
};

// Loads the library on the first call and keeps it for the rest of the
// process (MuJoCo and OpenMP keep threads and state of their own and are
// not unloaded). Null, with *error saying why, when it cannot be loaded or
// lacks a function; every later call answers the same.
const MujocoFunctions* mujoco_functions(std::string* error);

}  // namespace snake::sim
