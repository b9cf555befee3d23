#pragma once
// Pseudo-terminals for the tests: a client end opened the way a serial
// program opens a port, reads and writes that give up after a time-out
// instead of hanging a test, and PtyPeer, the far end of a terminal played by
// the test (it can answer with any bytes at any moment, stay silent, or
// vanish). Plain POSIX; suites built with Qt also get Qt conveniences.
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>
#include <utility>

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QString>
#include <QTimer>
#endif

namespace snake::testing {

inline constexpr int kWaitMs = 5000;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Opens a serial device the way a console would: raw, non-blocking.
inline Fd open_raw(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return fd;
    termios tio{};
    if (tcgetattr(fd.get(), &tio) != 0) return Fd();
    cfmakeraw(&tio);
    if (tcsetattr(fd.get(), TCSANOW, &tio) != 0) return Fd();
    return fd;
}

inline int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

inline bool write_all(int fd, std::string_view bytes, int timeout_ms = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
    }
    return true;
}

// Reads until `count` bytes arrived, or until `stop` was read, end of file,
// an error or the timeout; returns what arrived.
inline std::string read_bytes(int fd, std::size_t count, int timeout_ms = kWaitMs, int stop = -1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string out;
    while (out.size() < count) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1) {
            out += c;
            if (static_cast<unsigned char>(c) == stop) break;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
    }
    return out;
}

inline std::string read_line(int fd, char terminator, int timeout_ms = kWaitMs) {
    return read_bytes(fd, 4096, timeout_ms, static_cast<unsigned char>(terminator));
}

// The far end of a real pseudo-terminal.
class PtyPeer {
public:
    PtyPeer() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        device_ = ::ptsname(master_);
        // Keep the terminal raw even before the console opens it, and keep one
        // slave descriptor open so the master never sees a hang-up meanwhile.
        slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        if (slave_ >= 0 && ::tcgetattr(slave_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(slave_, TCSANOW, &tio);
        }
    }
    ~PtyPeer() { vanish(); }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    const std::string& device() const { return device_; }
    int master() const { return master_; }

    void send(std::string_view bytes) {
        if (master_ >= 0) (void)!::write(master_, bytes.data(), bytes.size());
    }
    // Everything written to the terminal so far, waiting at most timeout_ms
    // for the first byte.
    std::string received_bytes(int timeout_ms = 500) {
        std::string out;
        pollfd p{master_, POLLIN, 0};
        int wait = timeout_ms;
        while (master_ >= 0 && ::poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
            char buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
            wait = 20;  // drain what follows closely
        }
        return out;
    }
    // The device disappears, as when a USB adapter is pulled out.
    void vanish() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
        slave_ = master_ = -1;
    }

#ifdef QT_CORE_LIB
    QString path() const { return QString::fromStdString(device_); }
    void send(const QByteArray& bytes) {
        send(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    void send(const char* bytes) { send(std::string_view(bytes)); }
    // Sends bytes later, from the event loop (so they arrive during a wait).
    void send_later(const QByteArray& bytes, int after_ms) {
        QTimer::singleShot(after_ms, [this, bytes] { send(bytes); });
    }
    QByteArray received(int timeout_ms = 500) {
        return QByteArray::fromStdString(received_bytes(timeout_ms));
    }
#endif

private:
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
};

}  // namespace snake::testing
