/*
 * Opens the MuJoCo shared library at run time and looks up by name each entry of a table of
 * pointers, through which callers then reach the physics. The outcome, a full table or an error
 * text, is worked out once and kept.
 */
#include "sim/mujoco_functions.h"

#include <dlfcn.h>
#include <type_traits>

namespace snake::sim {

namespace {

struct Loaded {
    MujocoFunctions functions;
    std::string error;  // empty: every function is there
};

Loaded load() {
    Loaded loaded;
    // RTLD_NOW makes unresolved symbols fail here, where the error can be reported, not in the
    // middle of a later call.
    void* library = dlopen(SNAKE_MUJOCO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        loaded.error = std::string("MuJoCo could not be loaded: ") + (why ? why : SNAKE_MUJOCO_LIBRARY);
        return loaded;
    }
    MujocoFunctions& f = loaded.functions;
    // The cast takes its type from the field, so the compiler cannot notice a name paired with the
    // wrong field. Only the first missing name is reported.
    const auto take = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        if (function == nullptr && loaded.error.empty()) loaded.error = std::string("MuJoCo lacks ") + name;
    };
    take(f.defaultVFS, "mj_defaultVFS");
    take(f.makeEmptyFileVFS, "mj_makeEmptyFileVFS");
    take(f.findFileVFS, "mj_findFileVFS");
    take(f.deleteVFS, "mj_deleteVFS");
    take(f.loadXML, "mj_loadXML");
    take(f.makeData, "mj_makeData");
    take(f.deleteData, "mj_deleteData");
    take(f.deleteModel, "mj_deleteModel");
    take(f.name2id, "mj_name2id");
    take(f.forward, "mj_forward");
    take(f.step1, "mj_step1");
    take(f.step2, "mj_step2");
    take(f.objectVelocity, "mj_objectVelocity");
    take(f.applyFT, "mj_applyFT");
    take(f.contactForce, "mj_contactForce");
    // This symbol is an array, not a function: the pointer reaches MuJoCo's own table, so writes
    // through it change the library's colliders.
    take(f.collisions, "mjCOLLISIONFUNC");
    return loaded;
}

}  // namespace

const MujocoFunctions* mujoco_functions(std::string* error) {
    // Once for the process, safely from any thread: the library is the
    // process's in any case.
    static const Loaded loaded = load();
    if (!loaded.error.empty()) {
        if (error) *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace snake::sim
