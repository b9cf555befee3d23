/*
 * Polls one game controller through SDL and feeds its sticks and buttons to interpreter_ as a
 * PadState. The constructor loads the library, starts the controller subsystem, opens the first
 * pad it can and starts a timer; from then on poll() handles plugging and unplugging before it
 * reads the pad. pad_ is null while no pad is open. If loading or starting fails, error_ holds the
 * reason and the timer does not run, so the object stays idle.
 */
#include "gamepad/gamepad.h"

#include <QLibrary>

#include <SDL.h>
#include <type_traits>

namespace snake {

// SDL and the sound and video libraries it brings cost the console about
// 2 MB of resident memory from its start; most operators never drive from a
// pad. So SDL is loaded when the first gamepad is made, and its functions
// are reached through this table.
struct Gamepad::Sdl {
    QLibrary library;
    // decltype takes the signature from the header without using the function, so this table does
    // not tie the program to the library at link time. The pointers stay null until load() finds
    // them.
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_PollEvent) PollEvent = nullptr;
    decltype(&SDL_NumJoysticks) NumJoysticks = nullptr;
    decltype(&SDL_IsGameController) IsGameController = nullptr;
    decltype(&SDL_JoystickInstanceID) JoystickInstanceID = nullptr;
    decltype(&SDL_GameControllerOpen) GameControllerOpen = nullptr;
    decltype(&SDL_GameControllerClose) GameControllerClose = nullptr;
    decltype(&SDL_GameControllerName) GameControllerName = nullptr;
    decltype(&SDL_GameControllerGetJoystick) GameControllerGetJoystick = nullptr;
    decltype(&SDL_GameControllerGetAttached) GameControllerGetAttached = nullptr;
    decltype(&SDL_GameControllerGetAxis) GameControllerGetAxis = nullptr;
    decltype(&SDL_GameControllerGetButton) GameControllerGetButton = nullptr;

    // Loads the library and every function; false with the reason otherwise.
    bool load(const QString& file, QString* error) {
        library.setFileName(file);
        if (!library.load()) {
            *error = QStringLiteral("SDL2 could not be loaded: %1").arg(library.errorString());
            return false;
        }
        bool all = true;
        // Tries the remaining names after a miss but reports the first one missing. The cast
        // accepts whatever address it gets, so the compiler cannot notice a name paired with the
        // wrong field.
        const auto take = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
            if (function == nullptr && all) {
                *error = QStringLiteral("SDL2 lacks %1").arg(QLatin1String(name));
                all = false;
            }
        };
        take(SetHint, "SDL_SetHint");
        take(InitSubSystem, "SDL_InitSubSystem");
        take(QuitSubSystem, "SDL_QuitSubSystem");
        take(GetError, "SDL_GetError");
        take(PollEvent, "SDL_PollEvent");
        take(NumJoysticks, "SDL_NumJoysticks");
        take(IsGameController, "SDL_IsGameController");
        take(JoystickInstanceID, "SDL_JoystickInstanceID");
        take(GameControllerOpen, "SDL_GameControllerOpen");
        take(GameControllerClose, "SDL_GameControllerClose");
        take(GameControllerName, "SDL_GameControllerName");
        take(GameControllerGetJoystick, "SDL_GameControllerGetJoystick");
        take(GameControllerGetAttached, "SDL_GameControllerGetAttached");
        take(GameControllerGetAxis, "SDL_GameControllerGetAxis");
        take(GameControllerGetButton, "SDL_GameControllerGetButton");
        return all;
    }
};

Gamepad::Gamepad(PadActions actions, const QString& sdl_library)
    : interpreter_(std::move(actions)), sdl_(std::make_unique<Sdl>()) {
    if (!sdl_->load(sdl_library, &error_)) return;
    const Sdl& sdl = *sdl_;
    // The console has its own signal handling; SDL must not take SIGINT.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // There is no SDL window to have focus: pads are read regardless.
    sdl.SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (sdl.InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        error_ = QString::fromUtf8(sdl.GetError());
        return;
    }
    initialised_ = true;
    open_first();
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(kPollMs);
}

Gamepad::~Gamepad() {
    timer_.stop();
    // The pad must be closed while its subsystem still runs, so the order matters; each step is
    // skipped if its counterpart did not happen.
    if (pad_) sdl_->GameControllerClose(pad_);
    if (initialised_) sdl_->QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

QString Gamepad::name() const {
    if (!pad_) return {};
    const char* n = sdl_->GameControllerName(pad_);
    return n ? QString::fromUtf8(n) : QStringLiteral("Gamepad");
}

void Gamepad::open_first() {
    for (int i = 0; i < sdl_->NumJoysticks() && !pad_; ++i) {
        if (!sdl_->IsGameController(i)) continue;
        pad_ = sdl_->GameControllerOpen(i);
        if (!pad_) continue;
        // The index i can shift as devices come and go, while the instance id stays with this pad
        // until it is unplugged, and removal events carry that id.
        pad_instance_ = sdl_->JoystickInstanceID(sdl_->GameControllerGetJoystick(pad_));
        interpreter_.reset();
        if (connection_listener_) connection_listener_(true);
    }
}

void Gamepad::close_pad() {
    sdl_->GameControllerClose(pad_);
    // The members are cleared before the listener is called, so it already finds name() empty. The
    // caller makes sure that pad_ is set.
    pad_ = nullptr;
    pad_instance_ = -1;
    interpreter_.reset();
    if (connection_listener_) connection_listener_(false);
}

void Gamepad::poll() {
    if (!initialised_) return;
    SDL_Event event;
    bool added = false;
    bool removed = false;
    // Only device changes matter; the state is read below.
    while (sdl_->PollEvent(&event)) {
        // For this event cdevice.which is a device index, not an instance id, so it is not
        // compared with pad_instance_.
        if (event.type == SDL_CONTROLLERDEVICEADDED) added = true;
        if (event.type == SDL_CONTROLLERDEVICEREMOVED && event.cdevice.which == pad_instance_) removed = true;
    }
    // Asks about the pad itself as well as going by the events, and closes before opening, so a
    // swap within one tick takes up the new pad at once.
    if (pad_ && (removed || !sdl_->GameControllerGetAttached(pad_))) close_pad();
    if (!pad_ && added) open_first();
    if (!pad_) return;
    const auto stick = [this](SDL_GameControllerAxis axis) {
        // Axis values run from -32768 to 32767, so full right gives 1 and full left a hair beyond
        // -1.
        return sdl_->GameControllerGetAxis(pad_, axis) / 32767.0;
    };
    const auto button = [this](SDL_GameControllerButton b) {
        return sdl_->GameControllerGetButton(pad_, b) != 0;
    };
    // A fresh snapshot each tick: buttons go on as held or not held, so a long press appears in
    // many updates.
    PadState s;
    // SDL's Y axis points down: forward is negative.
    s.speed_stick = -stick(SDL_CONTROLLER_AXIS_LEFTY);
    s.turn_stick = stick(SDL_CONTROLLER_AXIS_RIGHTX);
    s.start = button(SDL_CONTROLLER_BUTTON_A);
    s.halt = button(SDL_CONTROLLER_BUTTON_B);
    s.amplitude_down = button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    s.amplitude_up = button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    interpreter_.update(s);
}

}  // namespace snake
