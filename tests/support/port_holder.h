#pragma once
// Another program holding a serial port open, as a serial terminal would: a
// child process that opens the port with QSerialPort and keeps it until the
// holder goes.
#include <QSerialPort>
#include <QString>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace snake::testing {

class PortHolder {
public:
    explicit PortHolder(const QString& path) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            QSerialPort port(path);
            const char state = port.open(QIODevice::ReadWrite) ? 'y' : 'n';
            (void)!::write(ready[1], &state, 1);
            ::sleep(30);  // killed long before
            ::_exit(0);
        }
        char state = 0;
        holding_ = child_ > 0 && ::read(ready[0], &state, 1) == 1 && state == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~PortHolder() {
        if (child_ <= 0) return;
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool holding() const { return holding_; }

private:
    pid_t child_ = -1;
    bool holding_ = false;
};

}  // namespace snake::testing
