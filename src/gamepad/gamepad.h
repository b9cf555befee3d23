#pragma once
// The gamepad, through SDL's game-controller API (mappings for the common
// pads included), loaded when the first Gamepad is made and initialised for
// game controllers only: no SDL window, no SDL signal handlers. Polled on a
// Qt timer at 50 Hz. The first pad found is used; one plugged in later is
// taken when none is in use; when the pad in use goes away the owner hears
// of it once.
#include "gamepad/pad_interpreter.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

struct _SDL_GameController;

namespace snake {

class Gamepad {
public:
    static constexpr int kPollMs = 20;

    // The SDL library, loaded when the first gamepad is made.
    static constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

    // Loads SDL from sdl_library and starts polling at once when SDL's game
    // controllers could be initialised.
    explicit Gamepad(PadActions actions, const QString& sdl_library = QString::fromLatin1(kSdlLibrary));
    ~Gamepad();
    Gamepad(const Gamepad&) = delete;
    Gamepad& operator=(const Gamepad&) = delete;

    // SDL could be loaded and its game controllers initialised; else
    // error() says why.
    bool available() const { return initialised_; }
    const QString& error() const { return error_; }

    bool connected() const { return pad_ != nullptr; }
    // The pad's name, as SDL knows it.
    QString name() const;

    // Told when a pad is taken (true) or the one in use goes away (false).
    void set_connection_listener(std::function<void(bool connected)> listener) {
        connection_listener_ = std::move(listener);
    }

    // Reads device changes and the pad's state now (the timer calls it).
    void poll();

private:
    struct Sdl;
    void open_first();
    void close_pad();

    PadInterpreter interpreter_;
    std::unique_ptr<Sdl> sdl_;
    bool initialised_ = false;
    QString error_;
    _SDL_GameController* pad_ = nullptr;
    int pad_instance_ = -1;
    std::function<void(bool)> connection_listener_;
    QTimer timer_;
};

}  // namespace snake
