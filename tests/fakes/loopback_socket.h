#ifndef TARNWICK_TESTS_FAKES_LOOPBACK_SOCKET_H_
#define TARNWICK_TESTS_FAKES_LOOPBACK_SOCKET_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace tarnwick {

// For LoopbackSocket: the socket is bound and never listens, so its port refuses every
// connection and is given to nobody else while it is open.
inline constexpr int kNotListening = -1;

// 127.0.0.1 at `port` (0: any port).
inline sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// A close-on-exec TCP socket bound to a free port of 127.0.0.1, listening with `backlog`
// unless that is kNotListening. Sets `*port` and returns the descriptor; -1, with `*port`
// untouched, when the system refuses any step.
inline int LoopbackSocket(int backlog, int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      (backlog != kNotListening && listen(fd, backlog) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// A close-on-exec TCP socket connected to 127.0.0.1 at `port`; -1 when the connection fails.
inline int ConnectToLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = LoopbackAddress(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_LOOPBACK_SOCKET_H_
