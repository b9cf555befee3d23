#pragma once

// Small POSIX helpers for the tests: a client end on a serial device, and
// reads/writes that give up after a timeout instead of hanging a test.

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace snake::sim::testing_io {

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
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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

}  // namespace snake::sim::testing_io
