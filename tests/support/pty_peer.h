#pragma once
// The far end of a real pseudo-terminal, played by the test: it can answer
// with any bytes at any moment, stay silent, or vanish.
#include <QByteArray>
#include <QString>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace snake::testing {

class PtyPeer {
public:
    PtyPeer() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        path_ = QString::fromLocal8Bit(::ptsname(master_));
        // Keep the terminal raw even before the console opens it, and keep one
        // slave descriptor open so the master never sees a hang-up meanwhile.
        slave_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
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
    const QString& path() const { return path_; }

    void send(const QByteArray& bytes) {
        if (master_ >= 0) (void)!::write(master_, bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    // Sends bytes later, from the event loop (so they arrive during a wait).
    void send_later(const QByteArray& bytes, int after_ms) {
        QTimer::singleShot(after_ms, [this, bytes] { send(bytes); });
    }
    // Everything the console has written so far, waiting at most timeout_ms
    // for the first byte.
    QByteArray received(int timeout_ms = 500) {
        QByteArray out;
        pollfd p{master_, POLLIN, 0};
        int wait = timeout_ms;
        while (master_ >= 0 && ::poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
            char buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, n);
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

private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};

}  // namespace snake::testing
