#include "gamepad/gamepad.h"

#include <SDL.h>

namespace snake {

namespace {

double stick(SDL_GameController* pad, SDL_GameControllerAxis axis) {
    return SDL_GameControllerGetAxis(pad, axis) / 32767.0;
}

bool button(SDL_GameController* pad, SDL_GameControllerButton b) {
    return SDL_GameControllerGetButton(pad, b) != 0;
}

}  // namespace

Gamepad::Gamepad(PadActions actions) : interpreter_(std::move(actions)) {
    // The console has its own signal handling; SDL must not take SIGINT.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // There is no SDL window to have focus: pads are read regardless.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        error_ = QString::fromUtf8(SDL_GetError());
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
    if (pad_) SDL_GameControllerClose(pad_);
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

QString Gamepad::name() const {
    if (!pad_) return {};
    const char* n = SDL_GameControllerName(pad_);
    return n ? QString::fromUtf8(n) : QStringLiteral("Gamepad");
}

void Gamepad::open_first() {
    for (int i = 0; i < SDL_NumJoysticks() && !pad_; ++i) {
        if (!SDL_IsGameController(i)) continue;
        pad_ = SDL_GameControllerOpen(i);
        if (!pad_) continue;
        pad_instance_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad_));
        interpreter_.reset();
        if (connection_listener_) connection_listener_(true);
    }
}

void Gamepad::close_pad() {
    SDL_GameControllerClose(pad_);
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
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_CONTROLLERDEVICEADDED) added = true;
        if (event.type == SDL_CONTROLLERDEVICEREMOVED && event.cdevice.which == pad_instance_) removed = true;
    }
    if (pad_ && (removed || !SDL_GameControllerGetAttached(pad_))) close_pad();
    if (!pad_ && added) open_first();
    if (!pad_) return;
    PadState s;
    // SDL's Y axis points down: forward is negative.
    s.speed_stick = -stick(pad_, SDL_CONTROLLER_AXIS_LEFTY);
    s.turn_stick = stick(pad_, SDL_CONTROLLER_AXIS_RIGHTX);
    s.start = button(pad_, SDL_CONTROLLER_BUTTON_A);
    s.halt = button(pad_, SDL_CONTROLLER_BUTTON_B);
    s.amplitude_down = button(pad_, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    s.amplitude_up = button(pad_, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    interpreter_.update(s);
}

}  // namespace snake
